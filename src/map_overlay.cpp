/*
 * Overlay map: the current system drawn over the game view, its labels laid
 * out to keep clear of objects and of each other, and the script markers.
 */
#include "map_overlay.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "array.h"
#include "colour.h"
#include "conf.h"
#include "font.h"
#include "gettext.h"
#include "gui.h"
#include "input.h"
#include "map.h"
#include "mat4.h"
#include "opengl_shader.h"
#include "opengl.h"
#include "opengl_render.h"
#include "pilot.h"
#include "player.h"
#include "qlua_mem.h"
#include "qlua_meter.h"
#include "qorv.h"
#include "space.h"

#define OVR_OPEN_HOLD_MS 300 /* A release later than this closes again. */
#define OVR_MARKER_RADIUS 15.f
/* Processor time (ns, optimised build) a layout takes per pair of objects,
 * at most: a pair's label and objects are compared up to 30 times. */
#define OVR_LAYOUT_PAIR_NS 400.

int        ovr_open     = 0;    /* Per game. */
OvrMarker *ovr_markers  = NULL; /* Per game. */
double     ovr_res      = 50.;  /* Per layout: world units per pixel. */
static int mrk_idgen    = 0;    /* Whole run: last marker id. */
static int ovr_bounds[4];       /* Per HUD: top, right, bottom, left. */
static Uint32 ovr_opened = 0;   /* When the key last opened it (ms). */

int ovr_isOpen( void )
{
   return ovr_open;
}

/* The drawing area: the screen less the HUD's margins. */
static void ovr_area( double *x, double *y, double *w, double *h )
{
   *x = ovr_bounds[3];
   *y = ovr_bounds[2];
   *w = std::max( 1, gl_screen.logical_w - ovr_bounds[1] - ovr_bounds[3] );
   *h = std::max( 1, gl_screen.logical_h - ovr_bounds[0] - ovr_bounds[2] );
}

/* One object taking part in label placement (screen units, origin centre). */
typedef struct OvrObj_ {
   double         x, y;  /* Position. */
   float         *r;     /* Radius, written back. */
   float         *offx, *offy, *width; /* Label; null for unlabelled. */
   const char    *text;
   int            fixed; /* Markers: never shrunk. */
} OvrObj;

/* Cost of a label box against every object: how far they overlap. */
static double ovr_boxOverlap( double bx0, double by0, double bx1, double by1, double ox0,
                              double oy0, double ox1, double oy1 )
{
   double cost = 0.;
   double bcx = ( bx0 + bx1 ) / 2., bcy = ( by0 + by1 ) / 2.;
   double ocx = ( ox0 + ox1 ) / 2., ocy = ( oy0 + oy1 ) / 2.;
   if ( by0 + 5. <= oy1 && oy0 + 5. <= by1 ) {
      double d = ( ocx <= bcx ) ? ox1 - bx0 : bx1 - ox0;
      if ( d > 0. )
         cost += d;
   }
   if ( bx0 + 5. <= ox1 && ox0 + 5. <= bx1 ) {
      double d = ( ocy <= bcy ) ? oy1 - by0 : by1 - oy0;
      if ( d > 0. )
         cost += d;
   }
   return cost;
}

/* Lays the labels out: shrinks overlapping radii, picks the clearest side
 * for each label, then nudges labels apart a few times. */
static void ovr_layout( std::vector<OvrObj> &obj )
{
   const double fh = gl_smallFont.h;
   const double H  = fh + 10.;
   int          n  = (int)obj.size();
   /* Laid out inside a script's call (a marker added or removed while the
    * map is open), the work is the call's: it grows with the square of the
    * objects.  What is begun is finished; the call stops after. */
   (void)qlua_chargeQuiet( (double)n * n * OVR_LAYOUT_PAIR_NS / QLUA_STEP_NS );

   /* Shrink objects that overlap until none does. */
   std::vector<std::pair<int, int>> pairs;
   for ( int i = 0; i < n; i++ )
      for ( int j = i + 1; j < n; j++ )
         if ( !obj[i].fixed && !obj[j].fixed &&
              hypot( obj[i].x - obj[j].x, obj[i].y - obj[j].y ) < *obj[i].r + *obj[j].r )
            pairs.push_back( { i, j } );
   while ( !pairs.empty() ) {
      std::vector<char> mark( n, 0 );
      double            q = 0.;
      std::vector<std::pair<int, int>> keep;
      for ( auto &pr : pairs ) {
         double d   = hypot( obj[pr.first].x - obj[pr.second].x, obj[pr.first].y - obj[pr.second].y );
         double sum = *obj[pr.first].r + *obj[pr.second].r;
         double r   = d / sum;
         if ( r >= 1. )
            continue;
         mark[pr.first] = mark[pr.second] = 1;
         q = std::max( q, r - 1.19e-7 );
         keep.push_back( pr );
      }
      pairs = keep;
      if ( pairs.empty() || q <= 0. )
         break;
      for ( int i = 0; i < n; i++ )
         if ( mark[i] )
            *obj[i].r = (float)( *obj[i].r * q );
   }
   for ( auto &o : obj )
      *o.r = std::max( *o.r, 4.f );

   /* First positions: right, left, above, below; cheapest wins. */
   for ( auto &o : obj ) {
      if ( o.text == NULL )
         continue;
      double W = *o.width, r = *o.r;
      double cand[4][2] = { { r + 5.1, -fh / 2. },
                            { -r - 0.1 - ( W + 10. ), -fh / 2. },
                            { -W / 2., r + 5.1 },
                            { -W / 2., -r - 0.1 - H } };
      double best = HUGE_VAL;
      for ( int c = 0; c < 4; c++ ) {
         double bx0 = o.x + cand[c][0] - 5., by0 = o.y + cand[c][1] - 5.;
         double cost = 0.;
         for ( const auto &p : obj )
            cost += ovr_boxOverlap( bx0, by0, bx0 + W + 10., by0 + H, p.x - *p.r, p.y - *p.r,
                                    p.x + *p.r, p.y + *p.r );
         if ( cost < best ) {
            best    = cost;
            *o.offx = (float)cand[c][0];
            *o.offy = (float)cand[c][1];
         }
         if ( cost == 0. )
            break;
      }
   }

   /* Nudge labels away from what they still cover. */
   std::vector<double> dx( n, 0. ), dy( n, 0. );
   std::vector<double> fx( (size_t)n * 2 * n, 0. ), fy( (size_t)n * 2 * n, 0. );
   for ( int it = 0; it < 15; it++ ) {
      double              maxchange = 0.;
      std::vector<double> ndx( dx ), ndy( dy );
      for ( int i = 0; i < n; i++ ) {
         const OvrObj &o = obj[i];
         if ( o.text == NULL )
            continue;
         double bx0 = o.x + *o.offx + dx[i] - 5., by0 = o.y + *o.offy + dy[i] - 5.;
         double bx1 = bx0 + *o.width + 10., by1 = by0 + H;
         double bcx = ( bx0 + bx1 ) / 2., bcy = ( by0 + by1 ) / 2.;
         double sx = 0., sy = 0.;
         for ( int j = 0; j < 2 * n; j++ ) {
            double ox0, oy0, ox1, oy1;
            if ( j < n ) {
               const OvrObj &p = obj[j];
               ox0 = p.x - *p.r;
               oy0 = p.y - *p.r;
               ox1 = p.x + *p.r;
               oy1 = p.y + *p.r;
            } else {
               int k = j - n;
               if ( k == i || obj[k].text == NULL )
                  continue;
               ox0 = obj[k].x + *obj[k].offx + dx[k] - 5.;
               oy0 = obj[k].y + *obj[k].offy + dy[k] - 5.;
               ox1 = ox0 + *obj[k].width + 10.;
               oy1 = oy0 + H;
            }
            double &ffx = fx[(size_t)i * 2 * n + j];
            double &ffy = fy[(size_t)i * 2 * n + j];
            if ( by0 + 5. <= oy1 && oy0 + 5. <= by1 )
               ffx = ( ( ox0 + ox1 ) / 2. <= bcx ) ? std::max( 0., ffx + ( ox1 - bx0 ) )
                                                  : std::min( 0., ffx + ( ox0 - bx1 ) );
            else
               ffx = 0.;
            if ( bx0 + 5. <= ox1 && ox0 + 5. <= bx1 )
               ffy = ( ( oy0 + oy1 ) / 2. <= bcy ) ? std::max( 0., ffy + ( oy1 - by0 ) )
                                                  : std::min( 0., ffy + ( oy0 - by1 ) );
            else
               ffy = 0.;
            sx += ffx;
            sy += ffy;
         }
         ndx[i]    = 0.015 * sx;
         ndy[i]    = 0.045 * sy;
         maxchange = std::max( maxchange, fabs( ndx[i] - dx[i] ) + fabs( ndy[i] - dy[i] ) );
      }
      dx = ndx;
      dy = ndy;
      if ( maxchange <= 1.3 )
         break;
   }
   for ( int i = 0; i < n; i++ )
      if ( obj[i].text != NULL ) {
         *obj[i].offx += (float)dx[i];
         *obj[i].offy += (float)dy[i];
      }
}

/* Labels of jump points and planets (rebuilt by every layout). */
static std::vector<std::string> ovr_labels;

void ovr_refresh( void )
{
   if ( cur_system == NULL )
      return;
   double ax, ay, aw, ah;
   ovr_area( &ax, &ay, &aw, &ah );
   double maxx = 0., maxy = 0.;
   std::vector<OvrObj> obj;
   ovr_labels.clear();
   ovr_labels.reserve( array_size( cur_system->jumps ) + array_size( cur_system->planets ) );
   std::vector<std::pair<OvrObj, int>> pending; /* object, kind 0 jump 1 planet 2 marker */

   for ( int i = 0; i < array_size( cur_system->jumps ); i++ ) {
      JumpPoint *jp = &cur_system->jumps[i];
      maxx = std::max( maxx, fabs( jp->pos.x ) );
      maxy = std::max( maxy, fabs( jp->pos.y ) );
      if ( !jp_isKnown( jp ) || jp_isFlag( jp, JP_EXITONLY ) )
         continue;
      std::string label = jp_isFlag( jp, JP_HIDDEN ) ? "* " : "";
      label += ( jp->target != NULL && sys_isKnown( jp->target ) ) ? _( jp->target->name )
                                                                   : _( "Unknown" );
      ovr_labels.push_back( label );
      jp->mo.radius = ( jumppoint_gfx != NULL ) ? (float)( jumppoint_gfx->sw / 2. ) : 16.f;
      OvrObj o = { jp->pos.x, jp->pos.y, &jp->mo.radius, &jp->mo.text_offx, &jp->mo.text_offy,
                   &jp->mo.text_width, NULL, 0 };
      pending.push_back( { o, 0 } );
   }
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      Planet *p = cur_system->planets[i];
      maxx = std::max( maxx, fabs( p->pos.x ) );
      maxy = std::max( maxy, fabs( p->pos.y ) );
      if ( !p->real || !planet_isKnown( p ) )
         continue;
      ovr_labels.push_back( std::string( planet_getSymbol( p ) ) + _( p->name ) );
      p->mo.radius = (float)( p->radius / 2. );
      OvrObj o = { p->pos.x, p->pos.y, &p->mo.radius, &p->mo.text_offx, &p->mo.text_offy,
                   &p->mo.text_width, NULL, 0 };
      pending.push_back( { o, 1 } );
   }
   for ( int i = 0; i < array_size( ovr_markers ); i++ ) {
      OvrMarker *m = &ovr_markers[i];
      maxx = std::max( maxx, fabs( m->x ) );
      maxy = std::max( maxy, fabs( m->y ) );
      if ( m->text == NULL )
         continue;
      m->radius = OVR_MARKER_RADIUS;
      OvrObj o  = { m->x, m->y, &m->radius, &m->text_offx, &m->text_offy, &m->text_width,
                    m->text, 1 };
      pending.push_back( { o, 2 } );
   }
   if ( pending.empty() ) {
      ovr_res = 50.;
      return;
   }
   ovr_res = 2.4 * std::max( maxx / aw, maxy / ah );
   if ( ovr_res <= 0. )
      ovr_res = 50.;

   size_t label = 0;
   for ( auto &pr : pending ) {
      OvrObj o = pr.first;
      if ( pr.second != 2 )
         o.text = ovr_labels[label++].c_str();
      o.x /= ovr_res;
      o.y /= ovr_res;
      if ( pr.second == 0 )
         *o.r = ( *o.r / ovr_res > 3. ) ? (float)( *o.r / ovr_res + 2. ) : 5.f;
      else if ( pr.second == 1 )
         *o.r = ( *o.r / ovr_res > 5.5 ) ? (float)( *o.r / ovr_res + 2. ) : 7.5f;
      *o.width = (float)gl_printWidthRaw( &gl_smallFont, o.text );
      *o.offx = *o.offy = 0.f;
      obj.push_back( o );
   }
   ovr_layout( obj );
}

void ovr_key( double value )
{
   if ( value > 0. ) {
      if ( ovr_open )
         ovr_setOpen( 0 );
      else {
         ovr_setOpen( 1 );
         ovr_opened = input_now();
      }
   } else if ( value < 0. && ovr_open && input_now() - ovr_opened > OVR_OPEN_HOLD_MS )
      ovr_setOpen( 0 );
}

void ovr_setOpen( int open )
{
   /* The open map is one of the holders that keep the cursor shown. */
   if ( open && !ovr_open ) {
      ovr_open = 1;
      input_mouseShow();
      ovr_refresh();
   } else if ( !open && ovr_open ) {
      ovr_open = 0;
      input_mouseHide();
   }
}

/* The player's arrow, when it lies wholly inside the area (aw × ah around the view origin). */
static void ovr_renderPlayer( double aw, double ah )
{
   const Pilot *p = player.p;
   double       x = p->solid->pos.x / ovr_res, y = p->solid->pos.y / ovr_res;
   double       s = std::max( 14., 1.5 * p->ship->rdr_scale * ( 100. / ovr_res + 1. ) );
   if ( fabs( x ) + s / 2. > aw / 2. || fabs( y ) + s / 2. > ah / 2. )
      return;
   gui_marker( &shaders.playermarker, x, y, s, p->solid->dir, &cRadar_player );
}

/*
 * The whole system at overlay scale, through the radar's own marker
 * renderers so that a thing looks and is coloured the same on both: the
 * view origin moves to the area's centre, which is the system's centre.
 */
void ovr_render( double dt )
{
   (void)dt;
   if ( !ovr_open || cur_system == NULL || player.p == NULL )
      return;
   double ax, ay, aw, ah;
   ovr_area( &ax, &ay, &aw, &ah );
   glClear( GL_DEPTH_BUFFER_BIT );
   if ( conf.map_overlay_opacity > 0. ) {
      Colour dark = cBlack;
      dark.a      = (float)conf.map_overlay_opacity;
      gl_renderRect( ax, ay, aw, ah, &dark );
   }
   Matrix4 saved = gl_view_matrix;
   gl_Matrix4_Translate( &gl_view_matrix, ax + aw / 2., ay + ah / 2. );
   gui_markersBegin();
   const RadarShape shape = RADAR_RECT;
   const double     res   = ovr_res;

   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i]->real )
         gui_renderPlanetHilight( i, shape, aw, ah, res, 1 );
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      if ( pilot_stack[i] != player.p )
         gui_renderPilotHilight( pilot_stack[i], shape, aw, ah, res, 1 );

   int hyp = player.p->nav_hyperspace, pnt = player.p->nav_planet;
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      if ( i != hyp && !jp_isFlag( &cur_system->jumps[i], JP_EXITONLY ) )
         gui_renderJumpPoint( i, shape, aw, ah, res, 1 );
   if ( hyp >= 0 && hyp < array_size( cur_system->jumps ) &&
        !jp_isFlag( &cur_system->jumps[hyp], JP_EXITONLY ) )
      gui_renderJumpPoint( hyp, shape, aw, ah, res, 1 );
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( i != pnt && cur_system->planets[i]->real )
         gui_renderPlanet( i, shape, aw, ah, res, 1 );
   if ( pnt >= 0 && pnt < array_size( cur_system->planets ) && cur_system->planets[pnt]->real )
      gui_renderPlanet( pnt, shape, aw, ah, res, 1 );

   for ( int i = 0; i < array_size( ovr_markers ); i++ ) {
      const OvrMarker *m = &ovr_markers[i];
      double           x = m->x / res, y = m->y / res;
      gui_marker( &shaders.hilight, x, y, 18., 0., &cRadar_hilight );
      if ( m->text != NULL ) {
         gui_markersFlush();
         gl_printRaw( &gl_smallFont, x + m->text_offx, y + m->text_offy, &cRadar_hilight, -1.,
                      m->text );
      }
   }

   /* What follows needs the player's ship in space (sensor range, heading). */
   if ( player.p->solid == NULL || player.p->ship == NULL ) {
      gui_markersEnd();
      gl_view_matrix = saved;
      return;
   }
   gui_renderAsteroids( shape, aw, ah, res, 1 );
   gui_renderPilots( shape, aw, ah, res, 1 );

   if ( player.autonav == AUTONAV_POS_APPROACH && player_isFlag( PLAYER_AUTONAV ) )
      gui_marker( &shaders.hilight, player.autonav_pos.x / res, player.autonav_pos.y / res, 7., 0.,
                  &cRadar_hilight );
   ovr_renderPlayer( aw, ah );
   gui_markersEnd();
   gl_view_matrix = saved;
}

int ovr_worldPos( double sx, double sy, double *x, double *y )
{
   double ax, ay, aw, ah;
   ovr_area( &ax, &ay, &aw, &ah );
   if ( !ovr_open || sx < ax || sx > ax + aw || sy < ay || sy > ay + ah )
      return 0;
   *x = ( sx - ( ax + aw / 2. ) ) * ovr_res;
   *y = ( sy - ( ay + ah / 2. ) ) * ovr_res;
   return 1;
}

int ovr_click( double sx, double sy )
{
   int ind  = -1;
   int kind = ovr_pick( sx, sy, &ind );
   if ( kind == 0 || player.p == NULL )
      return 0;
   if ( kind == 1 )
      player.p->nav_planet = ind;
   else {
      /* A jump chosen here is the route's first leg too. */
      map_select( cur_system->jumps[ind].target, 0 );
      player.p->nav_hyperspace = ind;
   }
   if ( gui_isLoaded() )
      gui_doFunc( "update_nav" );
   return 1;
}

/* The known planet or jump point nearest a screen point (within 20 pixels):
 * 1 planet, 2 jump, 0 none; its index in *ind. */
int ovr_pick( double sx, double sy, int *ind )
{
   if ( !ovr_open || cur_system == NULL )
      return 0;
   double ax, ay, aw, ah;
   ovr_area( &ax, &ay, &aw, &ah );
   double cx = ax + aw / 2., cy = ay + ah / 2.;
   double best = 20. * 20.;
   int    kind = 0;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      const Planet *p = cur_system->planets[i];
      if ( !p->real || !planet_isKnown( p ) )
         continue;
      double dx = cx + p->pos.x / ovr_res - sx, dy = cy + p->pos.y / ovr_res - sy;
      if ( dx * dx + dy * dy < best ) {
         best = dx * dx + dy * dy;
         kind = 1;
         *ind = i;
      }
   }
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ ) {
      const JumpPoint *jp = &cur_system->jumps[i];
      if ( !jp_isKnown( jp ) || jp_isFlag( jp, JP_EXITONLY ) )
         continue;
      double dx = cx + jp->pos.x / ovr_res - sx, dy = cy + jp->pos.y / ovr_res - sy;
      if ( dx * dx + dy * dy < best ) {
         best = dx * dx + dy * dy;
         kind = 2;
         *ind = i;
      }
   }
   return kind;
}

void ovr_setBounds( int top, int right, int bottom, int left )
{
   ovr_bounds[0] = top;
   ovr_bounds[1] = right;
   ovr_bounds[2] = bottom;
   ovr_bounds[3] = left;
}

int64_t ovr_mrkBytes( size_t len )
{
   return (int64_t)sizeof( OvrMarker ) + (int64_t)len + 1;
}

int ovr_mrkAdd( const char *text, double x, double y, int64_t held )
{
   if ( ovr_markers == NULL )
      ovr_markers = array_create( OvrMarker );
   OvrMarker *m = &array_grow( &ovr_markers );
   *m           = OvrMarker{};
   m->id        = ++mrk_idgen;
   m->text      = ( text != NULL ) ? strdup( text ) : NULL;
   m->x         = x;
   m->y         = y;
   m->held      = held;
   if ( ovr_open )
      ovr_refresh();
   return m->id;
}

/* Frees what a marker owns and gives back what it counted. */
static void ovr_mrkFreeOne( OvrMarker *m )
{
   free( m->text );
   qlua_memRelease( m->held );
   m->text = NULL;
   m->held = 0;
}

void ovr_mrkRm( int id )
{
   for ( int i = 0; i < array_size( ovr_markers ); i++ ) {
      if ( ovr_markers[i].id != id )
         continue;
      ovr_mrkFreeOne( &ovr_markers[i] );
      array_erase( &ovr_markers, &ovr_markers[i], &ovr_markers[i + 1] );
      break;
   }
   if ( ovr_open )
      ovr_refresh();
}

void ovr_mrkClear( void )
{
   for ( int i = 0; i < array_size( ovr_markers ); i++ )
      ovr_mrkFreeOne( &ovr_markers[i] );
   if ( ovr_markers != NULL )
      array_erase( &ovr_markers, array_begin( ovr_markers ), array_end( ovr_markers ) );
}

void ovr_mrkFree( void )
{
   ovr_mrkClear();
   array_free( ovr_markers );
   ovr_markers = NULL;
}
