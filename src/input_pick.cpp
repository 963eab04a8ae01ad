/*
 * Input: mouse picking in space.  A click targets the pilot, planet, jump
 * point or asteroid under the pointer (or, at the screen's edge, the one in
 * that direction); a second click on the target acts on it; a right click
 * follows or flies there.  Clicks reach this from space, the radar and the
 * overlay map.
 */
#include <math.h>

#include "array.h"
#include "board.h"
#include "camera.h"
#include "conf.h"
#include "gettext.h"
#include "gui.h"
#include "input.h"
#include "log.h"
#include "map.h"
#include "map_overlay.h"
#include "opengl.h"
#include "pilot.h"
#include "pilot_ew.h"
#include "player.h"
#include "space.h"

/* Smallest angle between a screen-edge click and an off-screen object that still picks it. */
#define INPUT_PICK_TOLERANCE 0.04908738521234052
/* Pixels from the screen edge within which a click picks by direction. */
#define INPUT_EDGE_MARGIN 15.
/* A right click this far away (squared) or farther flies there. */
#define INPUT_FLY_DIST2 2250000.

static const void *input_lastClicked    = NULL; /* Per game: object of the last recorded click. */
static Uint32      input_mouseClickLast = 0;    /* Tick of that click. */

/* A click on the object already targeted counts as a double click when quick enough. */
static int input_isDoubleClicked( const void *clicked )
{
   if ( conf.mouse_doubleclick <= 0. )
      return 1;
   Uint32 limit = input_mouseClickLast + (Uint32)( conf.mouse_doubleclick * 1000. );
   return input_lastClicked == clicked && input_now() <= limit;
}

static void input_clicked( const void *clicked )
{
   if ( conf.mouse_doubleclick <= 0. )
      return;
   input_lastClicked    = clicked;
   input_mouseClickLast = input_now();
}

int input_clickedPilot( unsigned int id )
{
   Pilot *t = pilot_get( id );
   if ( t == NULL || player.p == NULL )
      return 1;
   if ( id == player.p->target && input_isDoubleClicked( t ) ) {
      /* A wreck is boarded (approached first when too far); anyone else is hailed. */
      if ( pilot_isFlag( t, PILOT_DISABLED ) || pilot_isFlag( t, PILOT_BOARDABLE ) ) {
         if ( player_board() == 1 )
            player_autonavBoard( id );
      } else
         player_hail();
   } else
      player_targetSet( id );
   input_clicked( t );
   return 1;
}

/* Starts the approach to a planet, landing on it unless only approaching. */
static void input_approachPlanet( const Planet *pnt, int basic )
{
   if ( basic )
      player_setFlag( PLAYER_BASICAPPROACH );
   else
      player_rmFlag( PLAYER_BASICAPPROACH );
   player_autonavPnt( pnt->name );
}

int input_clickedPlanet( int planet, int autonav )
{
   Planet *pnt = cur_system->planets[planet];
   if ( !planet_isKnown( pnt ) )
      return 0;
   if ( autonav ) {
      if ( player_autonavLanding() )
         player_message( "%s", _( "#oAutonav: auto-landing sequence aborted." ) );
      player_setFlag( PLAYER_BASICAPPROACH );
      player_targetPlanetSet( planet, 0 );
      input_approachPlanet( pnt, 1 );
      return 1;
   }
   if ( planet == player.p->nav_planet && input_isDoubleClicked( pnt ) ) {
      player_preemption = 0;
      int r             = player_land( 0, 0 );
      if ( r == 3 ) {
         input_approachPlanet( pnt, 1 );
         return 1;
      }
      if ( r == 1 || r == 2 ) {
         int land = planet_hasService( pnt, PLANET_SERVICE_LAND ) != 0;
         input_approachPlanet( pnt, !land );
         if ( land )
            player_message( "%s", _( "#oAutonav: auto-landing sequence engaged." ) );
      }
   } else
      player_targetPlanetSet( planet, 0 );
   input_clicked( pnt );
   return 1;
}

int input_clickedJump( int jump, int autonav )
{
   JumpPoint *jp = &cur_system->jumps[jump];
   if ( !jp_isKnown( jp ) || jp_isFlag( jp, JP_HIDDEN ) )
      return 0;
   if ( jump != player.p->nav_hyperspace )
      map_select( jp->target, 0 );
   if ( jump == player.p->nav_hyperspace && input_isDoubleClicked( jp ) ) {
      player_targetHyperspaceSet( jump );
      player_autonavStart();
      return 1;
   }
   player_targetHyperspaceSet( jump );
   /* A right click goes on to fly toward the clicked position. */
   if ( autonav )
      return 0;
   input_clicked( jp );
   return 1;
}

static double input_dist2( double x0, double y0, double x1, double y1 )
{
   return ( x1 - x0 ) * ( x1 - x0 ) + ( y1 - y0 ) * ( y1 - y0 );
}

/* The pick radius of an asteroid: its image, or the minimum when it has none. */
static double input_asteroidRadius( const Asteroid *a, double zoom, double ro_min )
{
   const AsteroidType *at = ( a->type >= 0 && a->type < array_size( asteroid_types ) )
                               ? &asteroid_types[a->type]
                               : NULL;
   if ( at == NULL || a->gfxID < 0 || a->gfxID >= array_size( at->gfxs ) ) {
      WARN_AS( "input_clickPos", "Gfx index out of range" );
      return ro_min;
   }
   const Texture *g = at->gfxs[a->gfxID];
   return fmax( fmax( zoom * g->w, zoom * g->h ), ro_min );
}

/* What a pick found: at most one object besides the pilot. */
typedef struct InputPick_ {
   int planet, jump, field, asteroid; /* -1 for none. */
} InputPick;

int input_clickPos( int button, double x, double y, double zoom, double rp_min, double ro_min )
{
   Pilot *pp = player.p;
   if ( pp == NULL || cur_system == NULL )
      return 0;
   unsigned int pid;
   double       dp = pilot_getNearestPos( pp, &pid, x, y, 1 );

   InputPick pick = { -1, -1, -1, -1 };
   double    d    = INFINITY;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      const Planet *pnt = cur_system->planets[i];
      double        dd  = input_dist2( x, y, pnt->pos.x, pnt->pos.y );
      if ( pnt->real && planet_isKnown( pnt ) && dd < d ) {
         d           = dd;
         pick.planet = i;
      }
   }
   double range = pp->rdr_range * cur_system->rdr_range_mod;
   for ( int i = 0; i < array_size( cur_system->asteroids ); i++ ) {
      const AsteroidField *f = &cur_system->asteroids[i];
      for ( int k = 0; k < f->nb; k++ ) {
         const Asteroid *a  = &f->asteroids[k];
         double          dd = input_dist2( x, y, a->pos.x, a->pos.y );
         if ( a->state == ASTEROID_LOST || dd >= d ||
              input_dist2( pp->solid->pos.x, pp->solid->pos.y, a->pos.x, a->pos.y ) >=
                 range * range )
            continue;
         d    = dd;
         pick = { -1, -1, i, k };
      }
   }
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ ) {
      const JumpPoint *jp = &cur_system->jumps[i];
      double           dd = input_dist2( x, y, jp->pos.x, jp->pos.y );
      if ( jp_isKnown( jp ) && dd < d ) {
         d    = dd;
         pick = { -1, i, -1, -1 };
      }
   }

   const Pilot *t  = pilot_get( pid );
   double       sw = ( t != NULL && t->ship->gfx_space != NULL ) ? t->ship->gfx_space->sw : 0.;
   double       rp = fmax( 0.6 * zoom * sw, rp_min );
   double       ro = 0.;
   if ( pick.planet >= 0 )
      ro = fmax( 1.5 * zoom * cur_system->planets[pick.planet]->radius, ro_min );
   else if ( pick.jump >= 0 )
      ro = fmax( 1.5 * zoom * cur_system->jumps[pick.jump].radius, ro_min );
   else if ( pick.asteroid >= 0 )
      ro = input_asteroidRadius( &cur_system->asteroids[pick.field].asteroids[pick.asteroid], zoom,
                                 ro_min );
   /* The pilot loses to an object under the pointer that is nearer. */
   if ( pid == PLAYER_ID || dp > rp * rp || ( ro * ro > d && dp > d ) )
      pid = PLAYER_ID;
   if ( d > ro * ro )
      pick = { -1, -1, -1, -1 };

   if ( button == SDL_BUTTON_LEFT ) {
      if ( pid != PLAYER_ID )
         return input_clickedPilot( pid );
      if ( pick.planet >= 0 )
         return input_clickedPlanet( pick.planet, 0 );
      if ( pick.jump >= 0 )
         return input_clickedJump( pick.jump, 0 );
      if ( pick.asteroid >= 0 ) {
         player_targetAsteroidSet( pick.field, pick.asteroid );
         input_clicked( &cur_system->asteroids[pick.field].asteroids[pick.asteroid] );
         return 1;
      }
      return 0;
   }
   if ( button != SDL_BUTTON_RIGHT )
      return 0;
   if ( pid != PLAYER_ID && conf.rightclick_follow ) {
      player_targetSet( pid );
      player_autonavPil( pid );
      return 1;
   }
   if ( pick.planet >= 0 && input_clickedPlanet( pick.planet, 1 ) )
      return 1;
   if ( pick.jump >= 0 && input_clickedJump( pick.jump, 1 ) )
      return 1;
   if ( input_dist2( x, y, pp->solid->pos.x, pp->solid->pos.y ) >= INPUT_FLY_DIST2 &&
        !pilot_isFlag( pp, PILOT_MANUAL_CONTROL ) && !pilot_isFlag( pp, PILOT_DISABLED ) )
      player_autonavPos( x, y );
   return 1;
}

/*
 * A click at the screen's edge picks what lies beyond it in that direction:
 * ships off screen first, then the planet, asteroid or jump point nearest to
 * the direction.  Returns 1 when the click was taken.
 */
static int input_clickEdge( int button, double sx, double sy )
{
   const Pilot *pp = player.p;
   double       W = gl_screen.logical_w, H = gl_screen.logical_h;
   double       px = pp->solid->pos.x, py = pp->solid->pos.y;
   double       rx = px + sx - W / 2., ry = py + sy - H / 2.;
   double       a = atan2( H / 2. - sy, W / 2. - sx ), a2 = a + M_PI;

   unsigned int best = PLAYER_ID;
   double       dp   = angle_diff( a, a2 );
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *q = pilot_stack[i];
      if ( q == pp || !pilot_validTarget( pp, q ) || pilot_inRangePilot( pp, q ) == 0 ||
           gui_onScreenPilot( q ) )
         continue;
      double delta = angle_diff( a, atan2( py - q->solid->pos.y, px - q->solid->pos.x ) );
      if ( fabs( dp ) > fabs( delta ) ) {
         best = q->id;
         dp   = delta;
      }
   }

   InputPick pick  = { -1, -1, -1, -1 };
   double    theta = a2;
   double    d     = angle_diff( a, a2 );
   auto      consider = [&]( const Vec2 *pos, int replace_on_tie, InputPick what ) {
      double ang   = atan2( ry - pos->y, rx - pos->x );
      double delta = angle_diff( a, ang );
      if ( replace_on_tie ? fabs( d ) > fabs( delta ) : fabs( delta ) < fabs( d ) ) {
         pick  = what;
         d     = delta;
         theta = ang;
      }
   };
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i]->real )
         consider( &cur_system->planets[i]->pos, 0, { i, -1, -1, -1 } );
   d = angle_diff( a, theta );
   for ( int i = 0; i < array_size( cur_system->asteroids ); i++ ) {
      const AsteroidField *f = &cur_system->asteroids[i];
      for ( int k = 0; k < f->nb; k++ )
         if ( f->asteroids[k].state != ASTEROID_LOST )
            consider( &f->asteroids[k].pos, 1, { -1, -1, i, k } );
   }
   d = angle_diff( a, theta );
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      consider( &cur_system->jumps[i].pos, 1, { -1, i, -1, -1 } );

   double dobj = fabs( angle_diff( a, theta ) );
   if ( best != PLAYER_ID && ( fabs( dp ) > INPUT_PICK_TOLERANCE || fabs( dp ) > dobj ) )
      best = PLAYER_ID;
   if ( best != PLAYER_ID ) {
      if ( button == SDL_BUTTON_LEFT )
         return input_clickedPilot( best );
      if ( conf.rightclick_follow ) {
         player_targetSet( best );
         player_autonavPil( best );
         return 1;
      }
      return 0;
   }
   if ( dobj > INPUT_PICK_TOLERANCE )
      return 0;
   int right = ( button == SDL_BUTTON_RIGHT );
   if ( pick.planet >= 0 )
      return input_clickedPlanet( pick.planet, right );
   if ( pick.jump >= 0 )
      return input_clickedJump( pick.jump, right );
   if ( pick.asteroid >= 0 ) {
      player_targetAsteroidSet( pick.field, pick.asteroid );
      input_clicked( &cur_system->asteroids[pick.field].asteroids[pick.asteroid] );
      return 1;
   }
   return 0;
}

/* A click on the radar picks at the world position it shows; 1 when taken. */
static int input_clickRadar( int button, double sx, double sy )
{
   const Radar *r = &gui_radar;
   if ( !gui_isLoaded() || r->closed )
      return 0;
   double mx = sx - gui_viewport_x, my = sy - gui_viewport_y;
   double cx, cy;
   if ( r->shape == RADAR_CIRCLE ) {
      if ( r->w * r->w < ( mx - r->x ) * ( mx - r->x ) + ( my - r->y ) * ( my - r->y ) )
         return 0;
      cx = r->x;
      cy = r->y;
   } else {
      cx = r->x + r->w / 2.;
      cy = r->y + r->h / 2.;
      if ( fabs( mx - cx ) * 2. > r->w || fabs( my - cy ) * 2. > r->h )
         return 0;
   }
   double s = r->res;
   return input_clickPos( button, player.p->solid->pos.x + ( mx - cx ) * s,
                          player.p->solid->pos.y + ( my - cy ) * s, 1., 10. * s, 15. * s );
}

int input_clickOverlay( int button, double sx, double sy )
{
   double x, y;
   if ( cur_system == NULL || !ovr_worldPos( sx, sy, &x, &y ) )
      return 0;
   return input_clickPos( button, x, y, 1., 10. * ovr_res, 15. * ovr_res );
}

void input_clickSpace( int button, double sx, double sy )
{
   if ( player.p == NULL || cur_system == NULL )
      return;
   double W = gl_screen.logical_w, H = gl_screen.logical_h;
   if ( ( sx <= INPUT_EDGE_MARGIN || sy <= INPUT_EDGE_MARGIN || sy >= H - INPUT_EDGE_MARGIN ||
          sx >= W - INPUT_EDGE_MARGIN ) &&
        input_clickEdge( button, sx, sy ) )
      return;
   if ( input_clickRadar( button, sx, sy ) )
      return;
   double x, y;
   gl_screenToGameCoords( &x, &y, (int)sx, (int)sy );
   double z = 1. / cam_getZoom();
   if ( !input_clickPos( button, x, y, z, 10. * z, 15. * z ) )
      player_targetClear();
}
