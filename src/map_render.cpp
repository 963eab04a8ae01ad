/*
 * Star map: drawing the chart (layers shared with the editors) and the
 * player's own layers on top (route, mission markers, prices, rings).
 */
#include "map.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "array.h"
#include "commodity.h"
#include "economy.h"
#include "faction.h"
#include "font.h"
#include "gettext.h"
#include "land.h"
#include "mission.h"
#include "opengl.h"
#include "opengl_render.h"
#include "player.h"
#include "qorv.h"
#include "qtime.h"

double map_systemRadius( double zoom )
{
   return std::clamp( round( 8. * zoom ), 6., 20. );
}

/* Uploads up to six coloured vertices into the map's buffer and draws them. */
static void map_drawVertices( GLenum mode, const GLfloat *pos, const GLfloat *col, int n )
{
   // Room for six vertices of two position and four colour floats each. A larger n would run past
   // the end, and nothing here checks it.
   GLfloat data[36];
   for ( int i = 0; i < 2 * n; i++ )
      data[i] = pos[i];
   // The colours start where the positions end, at float 2n. For six vertices that is float 12,
   // byte 48, and the attribute offset given to GL below has to match it.
   for ( int i = 0; i < 4 * n; i++ )
      data[2 * n + i] = col[i];
   gl_vboSubData( map_vbo, (GLsizei)( sizeof( GLfloat ) * 6 * n ), data );
   gl_beginSmoothProgram( &gl_view_matrix );
   gl_vboActivateAttribOffset( map_vbo, shaders.smooth.vertex, 2, GL_FLOAT, 0 );
   /* The colours follow the positions in the same (still bound) buffer. */
   glVertexAttribPointer( shaders.smooth.vertex_color, 4, GL_FLOAT, GL_FALSE, 0,
                          (const void *)( sizeof( GLfloat ) * 2 * n ) );
   glDrawArrays( mode, 0, n );
   gl_endSmoothProgram();
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
}

/*
 * A band from A to B as a 6-vertex strip, half-width wa at A and wb at B,
 * coloured per end and at the middle.  Core-profile GL has no wide lines, so
 * lanes and route alike are drawn as bands.
 */
static void map_drawBand( double ax, double ay, double bx, double by, double wa, double wb,
                          const GLfloat ca[4], const GLfloat cm[4], const GLfloat cb[4] )
{
   double dx = bx - ax, dy = by - ay;
   double len = hypot( dx, dy );
   // Two ends on the same spot give no direction, and the divisions below would be by zero, so no
   // band is drawn.
   if ( len <= 0. )
      return;
   // The unit normal is the direction turned by a quarter circle: an offset of (3, 4) has length 5
   // and normal (-0.8, 0.6). Scaled by the half-width, it moves each point out to both edges.
   double  nx = -dy / len, ny = dx / len;
   double  mx = ( ax + bx ) / 2., my = ( ay + by ) / 2., wm = ( wa + wb ) / 2.;
   // Vertices come in pairs, one on each edge, at A, the middle and B, which is the order a
   // triangle strip needs. The middle pair gives the band a third colour stop, so each half fades
   // separately.
   GLfloat pos[12] = {
      (GLfloat)( ax + wa * nx ), (GLfloat)( ay + wa * ny ), (GLfloat)( ax - wa * nx ),
      (GLfloat)( ay - wa * ny ), (GLfloat)( mx + wm * nx ), (GLfloat)( my + wm * ny ),
      (GLfloat)( mx - wm * nx ), (GLfloat)( my - wm * ny ), (GLfloat)( bx + wb * nx ),
      (GLfloat)( by + wb * ny ), (GLfloat)( bx - wb * nx ), (GLfloat)( by - wb * ny ),
   };
   GLfloat col[24];
   // Both vertices of a pair get the same colour, so the colour varies along the band and not
   // across it.
   for ( int i = 0; i < 4; i++ ) {
      col[i] = col[4 + i] = ca[i];
      col[8 + i] = col[12 + i] = cm[i];
      col[16 + i] = col[20 + i] = cb[i];
   }
   map_drawVertices( GL_TRIANGLE_STRIP, pos, col, 6 );
}

/* A colour as four floats with its own alpha. */
static void map_rgba( GLfloat out[4], const Colour *c, double a )
{
   out[0] = c->r;
   out[1] = c->g;
   out[2] = c->b;
   out[3] = (GLfloat)a;
}

void map_renderDecorators( int editor, double x0, double y0, double alpha )
{
   // Even at full layer alpha a decorator is drawn at one third opacity, so the chart stays
   // readable over it.
   Colour col = { 1., 1., 1., (float)( alpha / 3. ) };
   for ( int i = 0; i < array_size( decorator_stack ); i++ ) {
      const MapDecorator *d = &decorator_stack[i];
      if ( d->image == NULL )
         continue;
      // The editor sees every decorator that has an image. The player sees one only once a known
      // system that is not hidden lies near it, and the search stops at the first such system.
      int visible = editor;
      for ( int j = 0; !visible && j < array_size( systems_stack ); j++ ) {
         const StarSystem *s = &systems_stack[j];
         // The reach is tested on each axis separately, so it is a square: with a radius of 100, a
         // system 90 away on both axes reveals the decorator although it is about 127 away.
         visible = !sys_isFlag( s, SYSTEM_HIDDEN ) && sys_isKnown( s ) &&
                   fabs( d->x - s->pos.x ) < d->detection_radius &&
                   fabs( d->y - s->pos.y ) < d->detection_radius;
      }
      if ( !visible )
         continue;
      // The scaled size is cut to whole pixels, and half of it is taken off the position below to
      // centre the image.
      double sw = (int)( d->image->sw * map_zoom );
      double sh = (int)( d->image->sh * map_zoom );
      gl_blitScale( d->image, d->x * map_zoom + x0 - sw / 2., d->y * map_zoom + y0 - sh / 2.,
                    sw, sh, &col );
   }
}

void map_renderFactionDisks( int editor, double x0, double y0, double r, double alpha )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      if ( sys_isFlag( sys, SYSTEM_HIDDEN ) || ( !editor && !sys_isKnown( sys ) ) ||
           array_size( sys->planets ) == 0 )
         continue;
      // Looks for one faction to stand for the whole system, with -1 meaning none found yet.
      // Planets of factions 3, 0 and 3 give 3, since a later planet without a faction does not
      // count against it.
      int64_t f = -1;
      for ( int k = 0; k < array_size( sys->planets ); k++ ) {
         const Planet *p = sys->planets[k];
         if ( !p->real )
            continue;
         // A planet or faction the player has not discovered must not colour the disk, as that
         // would give it away.
         if ( !editor && ( !planet_isKnown( p ) ||
                           ( p->faction > 0 && !faction_isKnown( p->faction ) ) ) )
            continue;
         if ( f < 0 )
            f = p->faction;
         else if ( p->faction != f && p->faction > 0 ) {
            // Two different owners make the planets undecided, so the system's own faction is used
            // and the search ends.
            f = sys->faction;
            break;
         }
      }
      if ( f <= 0 )
         continue;
      const Colour *fc = faction_colour( f );
      if ( fc == NULL )
         continue;
      Colour col = *fc;
      col.a      = (float)( 0.6 * alpha );
      // The size grows with the square root of the presence, so strong systems do not swamp the
      // map: at zoom 1 a presence of 0 gives 25 and one of 100 gives 40. A negative presence
      // counts as 0, which keeps the root valid.
      double sz  = 0.5 * map_zoom * ( 3. * sqrt( std::max( sys->ownerpresence, 0. ) ) + 50. );
      glUseProgram( shaders.factiondisk.program );
      // The shader gets the system circle's radius as a share of the disk's size, for example 8 /
      // 40 = 0.2.
      glUniform1f( shaders.factiondisk.paramf, (GLfloat)( r / sz ) );
      gl_renderShader( sys->pos.x * map_zoom + x0, sys->pos.y * map_zoom + y0, sz, sz, 0.,
                       &shaders.factiondisk, &col, 1 );
   }
   glUseProgram( 0 );
}

/* The lane colour of a jump seen from its own end. */
static const Colour *map_laneColour( const JumpPoint *jp, int editor )
{
   // This test comes before the hidden one, so an unknown hidden jump looks like any other unknown
   // end and is not given away.
   if ( jp_isFlag( jp, JP_EXITONLY ) || ( !editor && !jp_isKnown( jp ) ) )
      return &cBlack;
   if ( jp_isFlag( jp, JP_HIDDEN ) )
      return &cHyperspaceHiddenLine;
   return &cHyperspaceLine;
}

void map_renderJumps( int editor, double x0, double y0, double r )
{
   // The width follows the zoom between 1 and 4 pixels, is scaled for the screen and then halved,
   // because map_drawBand takes half-widths.
   double hw = std::min( std::max( 2. * map_zoom, 1. ), 4. ) * gl_screen.scale / 2.;
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      if ( sys_isFlag( sys, SYSTEM_HIDDEN ) || ( !editor && !sys_isKnown( sys ) ) )
         continue;
      // When both systems pass the test above, a lane with a jump at each end is met twice, once
      // from either side, and drawn both times with its ends swapped.
      for ( int j = 0; j < array_size( sys->jumps ); j++ ) {
         const JumpPoint  *jp = &sys->jumps[j];
         const StarSystem *t  = jp->target;
         if ( t == NULL || sys_isFlag( t, SYSTEM_HIDDEN ) )
            continue;
         const JumpPoint *back = jp->returnJump;
         // Knowing the jump at either end is enough to show the lane. The unknown end is then
         // black, which tells the player that it has not been found from that side.
         if ( !editor && !jp_isKnown( jp ) && ( back == NULL || !jp_isKnown( back ) ) )
            continue;
         const Colour *nearc = map_laneColour( jp, editor );
         // With no jump back there is no state to show at the far end, so it takes the plain lane
         // colour.
         const Colour *farc  = ( back == NULL ) ? &cHyperspaceLine : map_laneColour( back, editor );
         double        ax = sys->pos.x * map_zoom + x0, ay = sys->pos.y * map_zoom + y0;
         double        bx = t->pos.x * map_zoom + x0, by = t->pos.y * map_zoom + y0;
         // A long-range jump would cross much of the chart, so only a stub is drawn at each end,
         // pointing at the other system. It is eight system radii long, 64 pixels for a radius of
         // 8, and fades from opaque to nothing.
         if ( jp_isFlag( jp, JP_LONGRANGE ) ) {
            double  len = hypot( bx - ax, by - ay );
            double  ux = ( bx - ax ) / len, uy = ( by - ay ) / len;
            GLfloat c0[4], c1[4], f0[4], f1[4];
            map_rgba( c0, nearc, 1. );
            map_rgba( c1, nearc, 0. );
            map_rgba( f0, farc, 1. );
            map_rgba( f1, farc, 0. );
            GLfloat cm[4], fm[4];
            for ( int k = 0; k < 4; k++ ) {
               cm[k] = ( c0[k] + c1[k] ) / 2.f;
               fm[k] = ( f0[k] + f1[k] ) / 2.f;
            }
            map_drawBand( ax, ay, ax + 8. * r * ux, ay + 8. * r * uy, hw, hw, c0, cm, c1 );
            map_drawBand( bx, by, bx - 8. * r * ux, by - 8. * r * uy, hw, hw, f0, fm, f1 );
            continue;
         }
         GLfloat cn[4], cf[4], cm[4];
         map_rgba( cn, nearc, 0.8 );
         map_rgba( cf, farc, 0.8 );
         for ( int k = 0; k < 3; k++ ) {
            // The middle is the square of the mean of the roots, which is darker than a plain
            // average: channels of 0 and 1 meet at 0.25 and not at 0.5. Equal ends keep their
            // colour unchanged.
            double m = ( sqrt( cn[k] ) + sqrt( cf[k] ) ) / 2.;
            cm[k]    = (GLfloat)( m * m );
         }
         cm[3] = 0.8f;
         map_drawBand( ax, ay, bx, by, hw, hw, cn, cm, cf );
      }
   }
}

/* The disk colour of a known system, or null when it shows no disk. */
static const Colour *map_systemColour( const StarSystem *sys, int editor )
{
   if ( !system_hasPlanet( sys ) )
      return NULL;
   int64_t f    = 0;
   double  best = 0.;
   int     seen = 0, decided = 0;
   for ( int k = 0; k < array_size( sys->planets ) && !decided; k++ ) {
      const Planet *p = sys->planets[k];
      if ( !p->real || ( !editor && !planet_isKnown( p ) ) )
         continue;
      seen = 1;
      // A planet of the system's own faction settles the colour at once, whatever the other
      // presences are. Failing that, the planet owner with the highest presence above zero wins,
      // so presences of 40 and 70 pick the second.
      if ( p->faction == sys->faction ) {
         f       = p->faction;
         decided = 1;
      } else if ( p->faction <= 0 || ( !editor && !faction_isKnown( p->faction ) ) )
         continue;
      else {
         double pres = system_getPresence( sys, p->faction );
         if ( pres > best ) {
            best = pres;
            f    = p->faction;
         }
      }
   }
   // No planet the player knows of means no disk at all, so the system shows only its outline and
   // does not hint at undiscovered planets.
   if ( !seen )
      return NULL;
   // The editor tells only owned systems from unowned ones, and takes no account of services.
   if ( editor )
      return ( f > 0 ) ? &cNeutral : &cInert;
   unsigned int svc[MAPSVC_COUNT];
   map_systemServices( sys, svc );
   int landElsewhere = 0;
   // The restricted colour needs bit 2 set for the restricted kind and for no other, so a single
   // other kind with that bit brings back the faction colour.
   for ( int c = 0; c < MAPSVC_COUNT; c++ )
      if ( c != MAPSVC_RESTRICTED && ( svc[c] & 2 ) )
         landElsewhere = 1;
   if ( ( svc[MAPSVC_RESTRICTED] & 2 ) && !landElsewhere )
      return &cRestricted;
   return faction_getColour( f );
}

void map_renderSystems( int editor, double bx, double by, double x0, double y0, double w,
                        double h, double r )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      if ( sys_isFlag( sys, SYSTEM_HIDDEN ) )
         continue;
      if ( !editor && !map_isShown( sys ) )
         continue;
      double tx = sys->pos.x * map_zoom + x0, ty = sys->pos.y * map_zoom + y0;
      // map_priceShown repeats this test for the price disks. Change both together, or prices will
      // appear beside systems that are not drawn.
      if ( tx < bx || ty < by || tx - r > bx + w || ty - r > by + h )
         continue;
      // In discover mode the outline is left to the branch below, after the check for known
      // systems, so an unknown system is not drawn there. In the other modes an unknown system
      // that is shown gets its outline and nothing more.
      if ( map_mode != MAPMODE_DISCOVER || editor )
         gl_drawCircle( tx, ty, r, &cInert, 0 );
      if ( !editor && !sys_isKnown( sys ) )
         continue;
      if ( !editor && map_mode == MAPMODE_DISCOVER ) {
         gl_drawCircle( tx, ty, r, &cInert, 0 );
         if ( sys_isFlag( sys, SYSTEM_EXPLORED ) ) {
            gl_drawCircle( tx, ty, 0.65 * r, &cBlack, 1 );
            gl_drawCircle( tx, ty, 0.5 * r, &cGold, 1 );
         }
         continue;
      }
      const Colour *c = map_systemColour( sys, editor );
      if ( c == NULL )
         continue;
      // The black disk is a little larger than the coloured one, 5.2 against 4 pixels for a radius
      // of 8, and so leaves a dark rim around the colour.
      gl_drawCircle( tx, ty, 0.65 * r, &cBlack, 1 );
      gl_drawCircle( tx, ty, 0.5 * r, c, 1 );
   }
}

void map_renderNames( int editor, double bx, double by, double x0, double y0, double w,
                      double h, double alpha )
{
   // From this zoom down the systems lie too close together for readable names.
   if ( map_zoom <= 0.5 )
      return;
   const Font *font = ( map_zoom >= 1.5 ) ? &gl_defFont : &gl_smallFont;
   double      r    = map_systemRadius( map_zoom );
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      if ( sys_isFlag( sys, SYSTEM_HIDDEN ) ||
           ( !editor && !sys_isFlag( sys, SYSTEM_KNOWN | SYSTEM_MARKED ) ) )
         continue;
      const char *name = _( sys->name );
      double      x    = sys->pos.x * map_zoom + x0 + map_nameOffset( sys, editor, r, font->h );
      double      y    = sys->pos.y * map_zoom + y0 - font->h / 2.;
      // The measured text width is part of the test, so a name that starts left of the area but
      // reaches into it is still drawn.
      if ( x + gl_printWidthRaw( font, name ) < bx || y + font->h < by || x > bx + w ||
           y > by + h )
         continue;
      // A system can get this far without being known, and its name is then grey.
      Colour col = sys_isKnown( sys ) ? cFontWhite : cFontGrey;
      col.a      = (float)alpha;
      gl_printRaw( font, x, y, &col, -1., name );
   }
   // The rest labels the jumps with their radar range modifiers, for the editor only and only when
   // zoomed in.
   if ( !editor || map_zoom <= 1. )
      return;
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      for ( int j = 0; j < array_size( sys->jumps ); j++ ) {
         const JumpPoint *jp = &sys->jumps[j];
         if ( jp->target == NULL )
            continue;
         double dx = jp->target->pos.x - sys->pos.x, dy = jp->target->pos.y - sys->pos.y;
         double d  = hypot( dx, dy );
         if ( d <= 0. )
            continue;
         // The label sits three tenths of the way along the lane, but at least 15 pixels out so
         // that it clears the system: at zoom 2 a lane of 100 units puts it 60 pixels away.
         double dist = std::max( 0.3 * map_zoom * d, 15. );
         char   buf[32];
         // An express jump shows an infinity sign. Any other shows its difference from 1 as a
         // signed percentage, so a modifier of 1.25 reads +25%.
         if ( jp_isFlag( jp, JP_EXPRESS ) )
            snprintf( buf, sizeof( buf ), "#g∞#0" );
         else
            snprintf( buf, sizeof( buf ), "%+.f%%", ( jp->rdr_range_mod - 1. ) * 100. );
         Colour col = cGrey70;
         col.a      = (float)alpha;
         gl_printRaw( &gl_smallFont, round( sys->pos.x * map_zoom + x0 + dist * dx / d ),
                      round( sys->pos.y * map_zoom + y0 + dist * dy / d ), &col, -1., buf );
      }
   }
}

// Styles n route segments, where reach is the number of jumps the fuel covers, or -1 for no limit.
// With n = 3 and reach = 2, the first is kind 0 at width 8w, the second kind 1 narrowing from 8w
// to 4w, and the third kind 2 at 4w.
void map_routeSegments( MapRouteSegment *out, int n, int reach, double w )
{
   int left = reach;
   for ( int i = 0; i < n; i++ ) {
      MapRouteSegment *s = &out[i];
      // left falls on every pass, so it equals reach only on the first segment. With a reach of 0
      // that segment is not kind 0 but, like all the others, kind 2.
      if ( left == reach && reach != 0 )
         s->kind = 0;
      else if ( left < 1 && reach != -1 )
         s->kind = 2;
      else
         s->kind = 1;
      if ( s->kind == 2 )
         s->wa = s->wb = 4. * w;
      else if ( left >= 2 || reach == -1 ) {
         s->wa = s->wb = 8. * w;
      } else {
         // The last segment the fuel covers narrows to the width of the unreachable ones, so the
         // band has no step where the fuel ends.
         s->wa = 8. * w;
         s->wb = 4. * w;
      }
      left--;
   }
}

/* The planned route as bands, coloured by what the fuel covers. */
static void map_renderPath( double x0, double y0, double blink )
{
   if ( map_alpha_path <= 0. || array_size( map_path ) == 0 || cur_system == NULL )
      return;
   int reach = 0;
   // Without a ship the reach stays 0 and the whole route shows as out of range. A ship that uses
   // no fuel gets -1, which also avoids dividing by zero. The quotient is cut down to whole jumps:
   // 250 fuel at 100 a jump is 2.
   if ( player.p != NULL )
      reach = ( player.p->fuel_consumption <= 0. )
                 ? -1
                 : (int)( player.p->fuel / player.p->fuel_consumption );
   // Stretches the blink, which runs from 0.5 to 1, to a range of 0.125 to 1, so the route pulses
   // more strongly than the rings do.
   double alpha = ( blink * 1.75 - 0.75 ) * map_alpha_path;
   int    n     = array_size( map_path );
   MapRouteSegment *segs = new MapRouteSegment[n];
   map_routeSegments( segs, n, reach, std::min( map_zoom, 1.5 ) );
   const StarSystem *prev = cur_system;
   int               k    = 0;
   for ( int i = 0; i < n; i++ ) {
      const StarSystem *s = map_path[i];
      // Skipping a hidden system leaves prev where it was, so the next band starts from the last
      // system shown. k moves on only for drawn bands, so the styles are handed out to those in
      // order.
      if ( sys_isFlag( prev, SYSTEM_HIDDEN ) || sys_isFlag( s, SYSTEM_HIDDEN ) )
         continue;
      const MapRouteSegment *g = &segs[k++];
      const Colour *c = ( g->kind == 0 ) ? &cHyperspacePathStart
                        : ( g->kind == 1 ) ? &cHyperspacePathReachable
                                           : &cHyperspacePathUnreachable;
      GLfloat col[4];
      map_rgba( col, c, alpha );
      map_drawBand( prev->pos.x * map_zoom + x0, prev->pos.y * map_zoom + y0,
                    s->pos.x * map_zoom + x0, s->pos.y * map_zoom + y0, g->wa, g->wb, col, col,
                    col );
      prev = s;
   }
   delete[] segs;
}

/* The number of mission markers around a system (0 when it has none drawn). */
static int map_markerCount( const StarSystem *sys )
{
   if ( !sys_isFlag( sys, SYSTEM_MARKED | SYSTEM_CMARKED ) )
      return 0;
   int n = 0;
   // map_renderMarkers spreads the markers around the circle by this total. A kind counted here
   // but not drawn there would leave a gap in the ring.
   for ( int k = 0; k < 5; k++ )
      n += sys->markers[k];
   return n;
}

/* Where the cur-th of a system's num mission markers sits from the system's
 * centre, its angle, and its size (the half width of its square). */
static void map_markerPlace( int num, int cur, double r, double dist, double size, double *dx,
                             double *dy, double *angle, double *half )
{
   // Starting angles for one to five markers, with entry 0 unused; larger groups start straight
   // up. Two markers sit at 45 and 225 degrees, three at 30, 150 and 270. num must not be 0,
   // because the step between markers is divided by it.
   static const double base[] = { M_PI / 2., M_PI / 4., M_PI / 4., M_PI / 6., M_PI / 4.,
                                  M_PI / 10. };
   double alpha0 = ( num >= 1 && num <= 5 ) ? base[num] : M_PI / 2.;
   *angle        = alpha0 + cur * 2. * M_PI / num;
   *dx           = dist * r * cos( *angle );
   *dy           = dist * r * sin( *angle );
   *half         = size * r;
}

/* Distance and size of the cur-th marker of a system: the available-mission
 * markers first, the highlighted one of them larger. */
static void map_markerLook( const StarSystem *sys, int cur, double *dist, double *size )
{
   // This relies on the available-mission markers holding the lowest indices. For a radius of 8 a
   // small marker sits 20 pixels out with a half width of 12, and a large one 24 out with 16.
   int small = cur < sys->markers[MAP_MARKER_AVAIL] &&
               !( cur == 0 && sys_isFlag( sys, SYSTEM_PMARKED ) );
   *dist     = small ? 2.5 : 3.;
   *size     = small ? 1.5 : 2.;
}

/* Draws one mission marker around a system. */
static void map_drawMarker( double x, double y, double r, double a, int num, int cur,
                            int avail, const Colour *c, double dist, double size )
{
   double dx, dy, angle, half;
   map_markerPlace( num, cur, r, dist, size, &dx, &dy, &angle, &half );
   Colour col = *c;
   col.a      = (float)a;
   glUseProgram( shaders.sysmarker.program );
   glUniform1i( shaders.sysmarker.parami, avail );
   gl_renderShader( x + dx, y + dy, half, half, angle, &shaders.sysmarker, &col, 1 );
   glUseProgram( 0 );
}

/*
 * A mission marker beside a system would cover the start of its name: the
 * name then starts past every marker that reaches into its line (a marker's
 * ring fills its square).
 */
double map_nameOffset( const StarSystem *sys, int editor, double r, double fh )
{
   double off = 12. * map_zoom;
   int    n   = editor ? 0 : map_markerCount( sys );
   // Markers that are not drawn take no room, so the name keeps its usual place. map_render must
   // therefore set this alpha before it draws the names.
   if ( map_alpha_markers <= 0. )
      n = 0;
   // Uses the same look and place functions as the drawing, so the two agree. With zoom 1, radius
   // 8, a font 10 high and one large marker at 45 degrees, dx and dy are about 17 and the half
   // width 16. The marker reaches into the line, and the name moves from 12 to about 36.
   for ( int m = 0; m < n; m++ ) {
      double dist, size, dx, dy, angle, half;
      map_markerLook( sys, m, &dist, &size );
      map_markerPlace( n, m, r, dist, size, &dx, &dy, &angle, &half );
      if ( fabs( dy ) - half < fh / 2. && dx + half + 3. > off )
         off = dx + half + 3.;
   }
   return off;
}

/* The mission markers around marked systems. */
static void map_renderMarkers( double x0, double y0, double r, double a )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      int               n   = map_markerCount( sys );
      if ( n <= 0 )
         continue;
      double x = sys->pos.x * map_zoom + x0, y = sys->pos.y * map_zoom + y0;
      int    m = 0;
      // m numbers the markers across all kinds, and this kind has to come first, because
      // map_markerLook takes the lowest indices for available missions.
      for ( int k = 0; k < sys->markers[MAP_MARKER_AVAIL]; k++ ) {
         double dist, size;
         map_markerLook( sys, m, &dist, &size );
         map_drawMarker( x, y, r, a, n, m++, 1,
                         ( k == 0 && sys_isFlag( sys, SYSTEM_PMARKED ) ) ? &cMarkerNewHilight
                                                                         : &cMarkerNew,
                         dist, size );
      }
      const struct {
         int           type;
         const Colour *c;
      } order[] = { { SYSMARKER_PLOT, &cMarkerPlot },
                    { SYSMARKER_HIGH, &cMarkerHigh },
                    { SYSMARKER_LOW, &cMarkerLow },
                    { SYSMARKER_COMPUTER, &cMarkerComputer } };
      // These kinds continue the numbering in a fixed order, so a marker does not change place
      // between frames while the counts stay the same. The distance and size are those
      // map_markerLook gives for a large marker, which the name layout depends on.
      for ( const auto &o : order )
         for ( int k = 0; k < sys->markers[o.type]; k++ )
            map_drawMarker( x, y, r, a, n, m++, 0, o.c, 3., 2. );
   }
}

/* Lowest, highest and mean price of a commodity over a system's known
 * selling planets; 0 when none sells it. */
static int map_systemPrices( const StarSystem *sys, const Commodity *c, double *lo,
                             double *hi, double *avg )
{
   int n = 0;
   *lo = *hi = *avg = 0.;
   for ( int k = 0; k < array_size( sys->planets ); k++ ) {
      const Planet *p = sys->planets[k];
      if ( !p->real || !planet_isKnown( p ) )
         continue;
      for ( int j = 0; j < array_size( p->commodities ); j++ ) {
         if ( p->commodities[j] != c )
            continue;
         // The first price sets both bounds, since the starting zeros would otherwise remain as
         // the lowest. Prices of 100, 140 and 120 give 100, 140 and a mean of 120.
         double v = (double)economy_getPriceAtTime( c, p, qorv_time );
         *lo      = ( n == 0 ) ? v : std::min( *lo, v );
         *hi      = ( n == 0 ) ? v : std::max( *hi, v );
         *avg += v;
         n++;
      }
   }
   // With no seller all three results stay 0, and map_renderCommod relies on that to tell a
   // missing price.
   if ( n > 0 )
      *avg /= n;
   return n;
}

/* A system's price label and disk. */
static void map_priceMark( const StarSystem *sys, double x0, double y0, double r,
                           const Colour *c, const char *label )
{
   double x = sys->pos.x * map_zoom + x0, y = sys->pos.y * map_zoom + y0;
   gl_drawCircle( x, y, r, c, 1 );
   if ( label != NULL )
      gl_printRaw( &gl_smallFont, ( sys->pos.x + 12. ) * map_zoom + x0,
                   y - gl_smallFont.h / 2., c, -1., label );
}

/* Whether a system gets a price mark: known, not hidden, on screen, with a planet. */
static int map_priceShown( const StarSystem *sys, double bx, double by, double x0, double y0,
                           double w, double h, double r )
{
   double tx = sys->pos.x * map_zoom + x0, ty = sys->pos.y * map_zoom + y0;
   return !sys_isFlag( sys, SYSTEM_HIDDEN ) && sys_isKnown( sys ) && system_hasPlanet( sys ) &&
          !( tx < bx || ty < by || tx - r > bx + w || ty - r > by + h );
}

static void map_renderCommod( double bx, double by, double x0, double y0, double w, double h,
                              double r )
{
   if ( cur_commod < 0 || cur_commod >= array_size( commod_known ) || map_selected < 0 )
      return;
   const Commodity *c   = commod_known[cur_commod];
   char             buf[64];
   double           lo, hi, avg;
   // Mode 0 compares each system's mean price with the galaxy average. Any other mode shows what a
   // trade with the selected system would bring.
   if ( cur_commod_mode == 0 ) {
      for ( int i = 0; i < array_size( systems_stack ); i++ ) {
         const StarSystem *sys = &systems_stack[i];
         if ( !map_priceShown( sys, bx, by, x0, y0, w, h, r ) )
            continue;
         if ( map_systemPrices( sys, c, &lo, &hi, &avg ) == 0 || avg <= 0. ) {
            map_priceMark( sys, x0, y0, r, &cGrey10, NULL );
            continue;
         }
         // The ratio is always the larger price over the smaller, so it starts at 1 and only the
         // tint tells cheap from dear. A mean of 100 against an average of 120 gives 1.2 and a
         // blend weight of tanh(1), about 0.76, which nears 1 as the gap grows. Without an average
         // the ratio is 1 and the weight 0.
         double        g = commod_av_gal_price;
         double        ratio;
         const Colour *tint;
         if ( g > avg ) {
            ratio = g / avg;
            tint  = &cFontBlue;
         } else {
            ratio = ( g > 0. ) ? avg / g : 1.;
            tint  = &cFontOrange;
         }
         Colour col;
         col_blend( &col, tint, &cFontYellow, (float)tanh( ( ratio - 1. ) * 5. ) );
         snprintf( buf, sizeof( buf ), _( "%.0f ¢/kt" ), avg );
         map_priceMark( sys, x0, y0, r, &col, buf );
      }
      return;
   }

   const StarSystem *sel      = &systems_stack[map_selected];
   double            base_min = 0., base_max = 0.;
   // While the player is landed in the selected system, the price on that very planet is the base,
   // as that is where the player would trade. Lowest and highest are then the same.
   if ( sel == cur_system && landed && land_planet != NULL ) {
      for ( int j = 0; j < array_size( land_planet->commodities ); j++ )
         if ( land_planet->commodities[j] == c )
            base_min = base_max = (double)economy_getPriceAtTime( c, land_planet, qorv_time );
   }
   // A highest price still at 0 means the planet did not settle it, so the range over the whole
   // selected system is used instead.
   if ( base_max == 0. && sys_isKnown( sel ) && system_hasPlanet( sel ) ) {
      map_systemPrices( sel, c, &lo, &hi, &avg );
      base_min = lo;
      base_max = hi;
   }
   if ( base_max == 0. ) {
      char line1[64];
      // The message is split by hand at its newline, and each half is centred in a box 300 wide
      // around the system. A translation without a newline simply gives one line.
      snprintf( line1, sizeof( line1 ), _( "No price info for\n%s here" ), _( c->name ) );
      char *nl = strchr( line1, '\n' );
      if ( nl != NULL )
         *nl = '\0';
      double sx = sel->pos.x * map_zoom + x0;
      gl_printMidRaw( &gl_smallFont, 300, sx - 150., ( sel->pos.y + 10. ) * map_zoom + y0,
                      &cRed, -1., line1 );
      if ( nl != NULL )
         gl_printMidRaw( &gl_smallFont, 300, sx - 150., ( sel->pos.y - 15. ) * map_zoom + y0,
                         &cRed, -1., nl + 1 );
      for ( int i = 0; i < array_size( systems_stack ); i++ )
         if ( map_priceShown( &systems_stack[i], bx, by, x0, y0, w, h, r ) )
            map_priceMark( &systems_stack[i], x0, y0, r, &cGrey10, NULL );
      return;
   }
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      if ( !map_isShown( sys ) || !map_priceShown( sys, bx, by, x0, y0, w, h, r ) )
         continue;
      if ( map_systemPrices( sys, c, &lo, &hi, &avg ) == 0 || hi == 0. ) {
         map_priceMark( sys, x0, y0, r, &cGrey10, NULL );
         continue;
      }
      Colour col;
      // The best gain from buying at the selected system and selling here: its lowest price
      // against the highest one here. With a base of 100 to 130 and 90 to 150 here it shows +50,
      // with a weight of tanh(1), about 0.76.
      double d = hi - base_min;
      if ( d > 0. ) {
         snprintf( buf, sizeof( buf ), _( "%+.0f ¢/kt" ), d );
         col_blend( &col, &cFontYellow, &cFontOrange, (float)tanh( 2. * d / base_min ) );
         // The label is drawn apart from the disk because map_priceMark uses one colour for both,
         // while here only the disk is blended and the text keeps the full tint.
         map_priceMark( sys, x0, y0, r, &col, NULL );
         gl_printRaw( &gl_smallFont, ( sys->pos.x + 12. ) * map_zoom + x0,
                      sys->pos.y * map_zoom + y0 - gl_smallFont.h / 2., &cFontOrange, -1.,
                      buf );
      } else {
         // Nothing here sells above the base's lowest price, so the trade is shown the other way
         // round, as the lowest price here less the highest at the base. It cannot be positive: a
         // base of 100 to 130 and 80 to 95 here give -50, meaning it pays to buy here and sell
         // there.
         d = lo - base_max;
         snprintf( buf, sizeof( buf ), _( "%+.0f ¢/kt" ), d );
         col_blend( &col, &cFontBlue, &cFontYellow, (float)tanh( -2. * d / base_max ) );
         map_priceMark( sys, x0, y0, r, &col, NULL );
         gl_printRaw( &gl_smallFont, ( sys->pos.x + 12. ) * map_zoom + x0,
                      sys->pos.y * map_zoom + y0 - gl_smallFont.h / 2., &cFontBlue, -1., buf );
      }
   }
}

/* A pair of rings, white inside black, around a system. */
static void map_renderRings( const StarSystem *sys, double x0, double y0, double rin,
                             double rout, double a )
{
   // Works on copies, so that setting the alpha leaves the shared colours untouched.
   Colour white = cWhite, black = cBlack;
   white.a = black.a = (float)a;
   double x = sys->pos.x * map_zoom + x0, y = sys->pos.y * map_zoom + y0;
   gl_drawCircle( x, y, rin, &white, 0 );
   gl_drawCircle( x, y, rout, &black, 0 );
}

void map_render( double bx, double by, double w, double h, void *data )
{
   (void)data;
   // These alphas are shared state that the layers read for themselves, as map_renderPath and
   // map_nameOffset do, so they must be set before anything is drawn.
   switch ( map_mode ) {
   case MAPMODE_DISCOVER:
      map_alpha_decorators = 0.;
      map_alpha_faction    = map_minimal ? 0. : 0.5;
      map_alpha_path       = 0.1;
      map_alpha_names      = 1.;
      map_alpha_markers    = 0.5;
      break;
   case MAPMODE_COMMODITY:
      map_alpha_decorators = 0.;
      map_alpha_faction    = 0.;
      map_alpha_path       = 0.1;
      map_alpha_names      = 0.;
      map_alpha_markers    = 0.1;
      break;
   default:
      map_alpha_decorators = map_minimal ? 0. : 1.;
      map_alpha_faction    = map_minimal ? 0. : 1.;
      map_alpha_path       = 1.;
      map_alpha_names      = 1.;
      map_alpha_markers    = 1.;
      break;
   }
   double r     = map_systemRadius( map_zoom );
   // The screen position of the map's origin, chosen so that the view position lands in the
   // middle: an area 800 wide starting at 0 with a view position of 100 gives 300. Rounding keeps
   // the chart on whole pixels while it is moved.
   double x0    = round( bx + w / 2. - map_xpos );
   double y0    = round( by + h / 2. - map_ypos );
   // A triangle wave over 1500 ticks: blink is 1 at the start, 0.5 at tick 750 and back near 1 at
   // the end, so the cycle repeats without a jump.
   double t     = (double)( qorv_ticks() % 1500 );
   double blink = ( fabs( 750. - t ) / 750. + 1. ) * 0.5;

   gl_renderRect( bx, by, w, h, &cBlack );
   if ( map_alpha_decorators > 0. )
      map_renderDecorators( 0, x0, y0, map_alpha_decorators );
   if ( map_alpha_faction > 0. )
      map_renderFactionDisks( 0, x0, y0, r, map_alpha_faction );
   // Lanes come first, then the route, then the systems, so the route lies over the lanes and the
   // disks cover the ends of both.
   map_renderJumps( 0, x0, y0, r );
   map_renderPath( x0, y0, blink );
   map_renderSystems( 0, bx, by, x0, y0, w, h, r );
   if ( map_mode != MAPMODE_COMMODITY && map_alpha_names > 0. )
      map_renderNames( 0, bx, by, x0, y0, w, h, map_alpha_names );
   if ( map_alpha_markers > 0. )
      map_renderMarkers( x0, y0, r, blink * map_alpha_markers );
   if ( map_mode == MAPMODE_COMMODITY )
      map_renderCommod( bx, by, x0, y0, w, h, r );
   // The selected system's rings lie inside the current one's, at 12 and 14 pixels against 16 and
   // 18 for a radius of 8, so both pairs can be seen when they surround the same system.
   if ( map_selected >= 0 && map_selected < array_size( systems_stack ) )
      map_renderRings( &systems_stack[map_selected], x0, y0, 1.5 * r, 1.75 * r, blink );
   if ( cur_system != NULL )
      map_renderRings( cur_system, x0, y0, 2. * r, 2.25 * r, blink );
}
