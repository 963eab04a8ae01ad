/*
 * Autonav: flies the player's ship to a jump point (and on along the star
 * map's route), to a position, to a planet (and lands), alongside a pilot or
 * to a disabled ship to board it, and raises the game speed while it flies.
 *
 * Time compression rises toward tc_max from the moment autonav starts and
 * is brought back down ("ramp-down") early enough that the ship arrives at
 * the base speed; a hostile ship within weapons reach, or damage taken near
 * one, snaps it back at once.  The ramps themselves run once per frame in
 * the event loop; this module only decides.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "comm.h"
#include "board.h"
#include "conf.h"
#include "gettext.h"
#include "log.h"
#include "map.h"
#include "pilot_ew.h"
#include "player.h"
#include "qorv.h"
#include "sound.h"
#include "space.h"
#include "toolkit.h"

#define AUTONAV_FACE_TOLERANCE ( 5. * M_PI / 180. ) /* Thrust only when facing this well. */
#define AUTONAV_FOLLOW_BEHIND  100.  /* How far behind a moving pilot autonav follows. */
#define AUTONAV_FOLLOW_THRUST  300.  /* Steering vector below which no thrust is given. */
#define AUTONAV_BOARD_WIDTH    0.8   /* Boarding reach, in target sprite widths. */
#define AUTONAV_BOARD_SPEED    25.   /* Largest relative speed for boarding. */
#define AUTONAV_JUMP_ALIGN     0.008726646259971648 /* Half a degree. */

static double lasts  = 0.; /* Shield fraction at the last danger check (per autonav run). */
static double lasta  = 0.; /* Armour fraction at the last danger check (per autonav run). */
static int    hailed = 0;  /* The planet has been hailed during this approach. */
static int    informed = 0; /* The landing refusal has been shown. */

double player_autonavBaseSpeed( void )
{
   const Pilot *p = player.p;
   if ( p == NULL || p->ship == NULL )
      return conf.dt_mod * player.speed;
   return conf.dt_mod * p->stats.time_mod * p->ship->time_mod * player.speed;
}

/* Acceleration from full thrust; 0 for a ship that cannot thrust. */
static double player_autonavAccel( const Pilot *p )
{
   return ( p->solid->mass > 0. && p->thrust > 0. ) ? p->thrust / p->solid->mass : 0.;
}

static double player_shieldFrac( const Pilot *p )
{
   return ( p->shield_max > 0. ) ? p->shield / p->shield_max : 0.;
}

static double player_armourFrac( const Pilot *p )
{
   return ( p->armour_max > 0. ) ? p->armour / p->armour_max : 0.;
}

/* player_acc follows the thrust autonav chose, so the HUD and engine sound agree. */
static void player_autonavMirrorThrust( const Pilot *p )
{
   player_acc = ( p->thrust > 0. ) ? p->solid->thrust / p->thrust : 0.;
}

int player_autonavSetup( void )
{
   Pilot *p = player.p;
   if ( p == NULL || pilot_isFlag( p, PILOT_MANUAL_CONTROL ) || pilot_isFlag( p, PILOT_DISABLED ) )
      return 0;
   pilot_rmFlag( p, PILOT_BRAKING );
   pilot_rmFlag( p, PILOT_COOLDOWN_BRAKE );
   if ( pilot_isFlag( p, PILOT_COOLDOWN ) )
      pilot_cooldownEnd( p, NULL );
   if ( !player_isFlag( PLAYER_AUTONAV ) ) {
      tc_mod        = player_autonavBaseSpeed();
      player.tc_max = player_dt_max();
   }
   free( player.autonavmsg );
   player.autonavmsg = NULL;
   tc_rampdown       = 0;
   tc_down           = 0.;
   lasts             = player_shieldFrac( p );
   lasta             = player_armourFrac( p );
   hailed            = 0;
   informed          = 0;
   player_setFlag( PLAYER_AUTONAV );
   dt_mod = tc_mod;
   if ( !sound_disabled )
      sound_setSpeed( tc_mod );
   player.autonav_timer = 0.;
   return 1;
}

/* Cancels a jump sequence the player began by hand before autonav takes over. */
static void player_autonavAbortJump( void )
{
   Pilot *p = player.p;
   if ( !pilot_isFlag( p, PILOT_HYP_PREP ) )
      return;
   pilot_hyperspaceAbort( p );
   player_message( "%s", _( "#oAutonav: auto-hyperspace sequence aborted." ) );
}

/* The jump start shared by the autonav key and the star map's button. */
static void player_autonavStartJump( void )
{
   Pilot *p = player.p;
   if ( p->fuel < p->fuel_consumption ) {
      player_message( "%s", _( "#rNot enough fuel to jump for autonav." ) );
      return;
   }
   if ( pilot_isFlag( p, PILOT_NOJUMP ) ) {
      player_message( "%s", _( "#rHyperspace drive is offline." ) );
      return;
   }
   if ( !player_autonavSetup() )
      return;
   player_message( "%s", _( "#oAutonav: auto-hyperspace sequence engaged." ) );
   player.autonav = AUTONAV_JUMP_APPROACH;
}

void player_autonavStart( void )
{
   Pilot *p = player.p;
   if ( p == NULL || pilot_isFlag( p, PILOT_MANUAL_CONTROL ) || pilot_isFlag( p, PILOT_DISABLED ) )
      return;
   int jump   = p->nav_hyperspace >= 0;
   int planet = p->nav_planet >= 0 && cur_system != NULL &&
                p->nav_planet < array_size( cur_system->planets );
   if ( jump && ( !planet || player_preemption ) )
      player_autonavStartJump();
   else if ( planet ) {
      player_setFlag( PLAYER_BASICAPPROACH );
      player_autonavPnt( cur_system->planets[p->nav_planet]->name );
   }
}

void player_autonavStartWindow( unsigned int wid, const char *str )
{
   Pilot *p = player.p;
   if ( p != NULL && !pilot_isFlag( p, PILOT_MANUAL_CONTROL ) &&
        !pilot_isFlag( p, PILOT_DISABLED ) ) {
      player_preemption = 1;
      if ( p->nav_hyperspace >= 0 || p->nav_planet >= 0 )
         player_autonavStartJump();
   }
   map_window_close( wid, str );
}

void player_autonavPnt( const char *name )
{
   Pilot *p   = player.p;
   int    ind = -1;
   for ( int i = 0; cur_system != NULL && name != NULL && i < array_size( cur_system->planets );
         i++ )
      if ( strcmp( cur_system->planets[i]->name, name ) == 0 )
         ind = i;
   if ( ind < 0 ) {
      WARN( "Planet '%s' is not in the current system", name != NULL ? name : "" );
      return;
   }
   if ( !player_autonavSetup() )
      return;
   const Planet *pnt = cur_system->planets[ind];
   player_autonavAbortJump();
   informed           = pilot_inRangePlanet( p, ind );
   player.autonav     = AUTONAV_PNT_APPROACH;
   player.autonavmsg  = strdup( _( pnt->name ) );
   player.autonavcol  = planet_getColourChar( pnt );
   player.autonav_pos = pnt->pos;
}

void player_autonavPos( double x, double y )
{
   if ( !player_autonavSetup() )
      return;
   player_autonavAbortJump();
   player.autonav     = AUTONAV_POS_APPROACH;
   player.autonavmsg  = strdup( p_( "autonav_target", "position" ) );
   player.autonavcol  = '0';
   vect_cset( &player.autonav_pos, x, y );
}

/* A pilot autonav may fly to: alive and within the player's sensors. */
static Pilot *player_autonavSensed( unsigned int id )
{
   Pilot *t = pilot_get( id );
   if ( t == NULL || player.p == NULL || t == player.p || !pilot_inRangePilot( player.p, t ) )
      return NULL;
   return t;
}

void player_autonavPil( unsigned int id )
{
   Pilot *t = player_autonavSensed( id );
   if ( t == NULL || !player_autonavSetup() )
      return;
   player_autonavAbortJump();
   player.autonav    = AUTONAV_PLT_FOLLOW;
   player.autonavmsg = strdup( t->name );
   player.autonavcol = '0';
   player_message( _( "#oAutonav: following %s." ), t->name );
}

void player_autonavBoard( unsigned int id )
{
   Pilot *t = player_autonavSensed( id );
   if ( t == NULL || !player_autonavSetup() )
      return;
   player_message( _( "#oAutonav: boarding %s." ), t->name );
   player.autonav    = AUTONAV_PLT_BOARD;
   player.autonavmsg = strdup( t->name );
   player.autonavcol = '0';
}

/* Stops autonav: flag, thrust and speed; the message and jump cancel are the caller's. */
static void player_autonavStop( void )
{
   player_rmFlag( PLAYER_AUTONAV );
   player_acc = 0.;
   if ( player.p != NULL )
      player.p->solid->thrust = 0.;
   player_autonavResetSpeed();
   free( player.autonavmsg );
   player.autonavmsg = NULL;
}

void player_autonavAbort( const char *reason, int force )
{
   Pilot *p = player.p;
   if ( p == NULL || pilot_isFlag( p, PILOT_HYPERSPACE ) ||
        ( !force && pilot_isFlag( p, PILOT_MANUAL_CONTROL ) ) || !player_isFlag( PLAYER_AUTONAV ) )
      return;
   if ( reason != NULL )
      player_message( _( "#rAutonav aborted: %s" ), reason );
   else
      player_message( "%s", _( "#rAutonav aborted" ) );
   player_autonavStop();
   if ( pilot_isFlag( p, PILOT_HYP_PREP ) )
      pilot_hyperspaceAbort( p );
}

void player_autonavEnd( void )
{
   if ( !player_isFlag( PLAYER_AUTONAV ) ) {
      free( player.autonavmsg );
      player.autonavmsg = NULL;
      return;
   }
   player_autonavStop();
}

int player_autonavLanding( void )
{
   return player_isFlag( PLAYER_AUTONAV ) && !player_isFlag( PLAYER_BASICAPPROACH ) &&
          ( player.autonav == AUTONAV_PNT_APPROACH || player.autonav == AUTONAV_PNT_BRAKE );
}

int player_autonavJumping( void )
{
   return player_isFlag( PLAYER_AUTONAV ) &&
          ( player.autonav == AUTONAV_JUMP_APPROACH || player.autonav == AUTONAV_JUMP_BRAKE );
}

void player_autonavResetSpeed( void )
{
   double base = player_autonavBaseSpeed();
   tc_mod      = base;
   tc_rampdown = 0;
   dt_mod      = player_isFlag( PLAYER_CINEMATICS ) ? player.speed : base;
   if ( !sound_disabled )
      sound_setSpeed( dt_mod );
}

/* Seconds to cover d at the current speed; a ship at rest never arrives
 * unless it is already there. */
static double player_autonavEta( double d )
{
   const Pilot *p = player.p;
   double       v = fmin( p->solid->vel.mod, 1.5 * p->speed );
   if ( v > 0. )
      return d / v;
   return ( d > 0. ) ? INFINITY : 0.;
}

static void player_autonavStartRampdown( void )
{
   tc_down     = ( tc_mod - player_autonavBaseSpeed() ) / 3.;
   tc_rampdown = 1;
}

void player_autonavRampdown( double d )
{
   if ( tc_rampdown )
      return;
   double base = player_autonavBaseSpeed();
   double t    = player_autonavEta( d );
   if ( t == INFINITY )
      return;
   if ( ( 1. - 0.075 * base ) * t < 1.5 * ( tc_mod - base ) + 3. )
      player_autonavStartRampdown();
}

/*
 * Steers toward pos at full thrust once facing it.  The arrival test
 * subtracts what the ship needs to turn round and brake from the distance,
 * so that "arrived" means "start braking now".
 */
int player_autonavApproach( const Vec2 *pos, double *d, int stop )
{
   Pilot *p    = player.p;
   double dx   = pos->x - p->solid->pos.x, dy = pos->y - p->solid->pos.y;
   double dist = hypot( dx, dy );
   double e    = pilot_face( p, atan2( dy, dx ) );
   if ( fabs( e ) >= AUTONAV_FACE_TOLERANCE ) {
      if ( p->solid->thrust > 0. )
         p->solid->thrust = 0.;
   } else
      p->solid->thrust = p->thrust;

   double a  = player_autonavAccel( p );
   double v  = p->solid->vel.mod;
   double u  = fmin( v, p->speed );
   double w  = fmin( v, 1.5 * p->speed );
   double t  = ( a > 0. ) ? w / a : 0.;
   double tt = ( p->turn > 0. ) ? 1.1 * M_PI / p->turn : 0.;
   double dd = dist + 0.5 * a * t * t - ( t + tt ) * u;
   if ( d != NULL )
      *d = stop ? dd : dist;
   if ( dd < 0. ) {
      p->solid->thrust = 0.;
      player_acc       = 0.;
      return 1;
   }
   player_autonavMirrorThrust( p );
   return 0;
}

/* Where the ship would come to rest if it braked now. */
static Vec2 player_autonavStopPoint( const Pilot *p )
{
   Vec2   pos = p->solid->pos;
   double v   = p->solid->vel.mod;
   if ( v < PILOT_STOPPED_SPEED )
      return pos;
   v               = fmin( v, p->speed );
   double a        = player_autonavAccel( p );
   double travel   = p->solid->vel.angle;
   double turn     = ( p->turn > 0. ) ? p->turn : INFINITY;
   double brake    = ( a > 0. ) ? v / a : 0.;
   double T        = fabs( angle_diff( p->solid->dir, travel + M_PI ) ) / turn;
   double s        = ( brake / 2. + T ) * v;
   if ( p->stats.misc_reverse_thrust ) {
      double tf = fabs( angle_diff( p->solid->dir, travel ) ) / turn;
      if ( tf + 2.5 * brake < T + brake )
         s = ( 1.25 * brake + tf ) * v;
   }
   pos.x += s * cos( travel );
   pos.y += s * sin( travel );
   return pos;
}

/*
 * Braking at a jump point steers the stopping point into the jump radius
 * rather than stopping wherever the ship happens to be: a ship drifting past
 * the point is turned so that its thrust also cancels the sideways drift.
 */
int player_autonavBrake( void )
{
   Pilot *p   = player.p;
   int    ret = -1;
   if ( player.autonav == AUTONAV_JUMP_BRAKE && cur_system != NULL && p->nav_hyperspace >= 0 &&
        p->nav_hyperspace < array_size( cur_system->jumps ) ) {
      const JumpPoint *jp   = &cur_system->jumps[p->nav_hyperspace];
      Vec2             stop = player_autonavStopPoint( p );
      if ( hypot( stop.x - jp->pos.x, stop.y - jp->pos.y ) > jp->radius ) {
         double jdir = atan2( jp->pos.y - p->solid->pos.y, jp->pos.x - p->solid->pos.x );
         double e    = angle_diff( p->solid->vel.angle, jdir );
         if ( fabs( e ) < AUTONAV_FACE_TOLERANCE ) {
            p->solid->thrust = 0.;
            ret              = 1;
         } else if ( fabs( e ) > 2. * M_PI / 3. ) {
            pilot_face( p, jdir );
            p->solid->thrust = p->thrust;
            ret              = 0;
         } else {
            double lim = M_PI / 4.;
            double f   = pilot_face( p, jdir + fmin( lim, fmax( -lim, e ) ) );
            p->solid->thrust = ( fabs( f ) < lim ) ? p->thrust : 0.;
            ret              = 0;
         }
      }
   }
   if ( ret < 0 )
      ret = pilot_brake( p );
   player_autonavMirrorThrust( p );
   return ret;
}

/* The jump-brake state of a ship that jumps without braking. */
static void player_autonavInstantJump( Pilot *p )
{
   const JumpPoint *jp   = &cur_system->jumps[p->nav_hyperspace];
   double           dx   = jp->pos.x - p->solid->pos.x, dy = jp->pos.y - p->solid->pos.y;
   double           dist = hypot( dx, dy );
   double           cone = ( dist > 0. ) ? atan( jp->radius / dist ) : M_PI;
   if ( fabs( angle_diff( p->solid->vel.angle, atan2( dy, dx ) ) ) > cone ) {
      if ( player_autonavBrake() ) {
         if ( space_canHyperspace( p ) )
            player_jump( 0 );
         player.autonav = AUTONAV_JUMP_APPROACH;
      }
      return;
   }
   const StarSystem *dest = jp->target;
   double a = atan2( dest->pos.y - cur_system->pos.y, dest->pos.x - cur_system->pos.x );
   if ( fabs( pilot_face( p, a ) ) < AUTONAV_JUMP_ALIGN )
      p->solid->dir_vel = 0.;
   if ( space_canHyperspace( p ) ) {
      player_jump( 0 );
      player.autonav = AUTONAV_JUMP_APPROACH;
   }
}

/* Steers alongside (or onto) a pilot, matching its velocity. */
static void player_autonavFollow( Pilot *p, const Pilot *t, int behind )
{
   double k = 5.;
   if ( p->thrust > 0. && p->turn > 0. ) {
      k = ( p->speed / p->thrust * p->solid->mass + M_PI / p->turn ) * 10.84;
      k = ( k < 15.82 ) ? 5. : k - 10.82;
   }
   Vec2 aim = t->solid->pos;
   if ( behind && t->solid->vel.mod > 0. && !pilot_isFlag( t, PILOT_DISABLED ) &&
        !pilot_isFlag( t, PILOT_BOARDABLE ) ) {
      aim.x -= AUTONAV_FOLLOW_BEHIND * cos( t->solid->vel.angle );
      aim.y -= AUTONAV_FOLLOW_BEHIND * sin( t->solid->vel.angle );
   }
   double vx = ( aim.x - p->solid->pos.x ) * 10. + k * ( t->solid->vel.x - p->solid->vel.x );
   double vy = ( aim.y - p->solid->pos.y ) * 10. + k * ( t->solid->vel.y - p->solid->vel.y );
   double e  = pilot_face( p, atan2( vy, vx ) );
   p->solid->thrust =
      ( fabs( e ) < AUTONAV_FACE_TOLERANCE && hypot( vx, vy ) > AUTONAV_FOLLOW_THRUST ) ? p->thrust
                                                                                       : 0.;
   player_autonavMirrorThrust( p );
}

static double player_distTo( const Pilot *p, const Pilot *t )
{
   return hypot( t->solid->pos.x - p->solid->pos.x, t->solid->pos.y - p->solid->pos.y );
}

/* The planet state's negotiation: asks for landing clearance once per approach. */
static int player_autonavNegotiate( Pilot *p )
{
   if ( hailed || player_isFlag( PLAYER_BASICAPPROACH ) || player_isFlag( PLAYER_LANDPERM ) ||
        p->nav_planet < 0 || p->nav_planet >= array_size( cur_system->planets ) )
      return 0;
   const Planet *pnt = cur_system->planets[p->nav_planet];
   if ( !pnt->can_land && !pnt->bribed && pnt->land_override <= 0 ) {
      if ( !pilot_inRangePlanet( p, p->nav_planet ) || pilot_isFlag( p, PILOT_MANUAL_CONTROL ) )
         return 0;
      /* The player negotiates on the comm: closing it lands when bribed, else aborts. */
      comm_openPlanet( cur_system->planets[p->nav_planet], 1 );
      if ( pnt->faction == 0 ) {
         player_autonavAbort( NULL, 0 );
         return 1;
      }
      if ( !informed ) {
         player_land( 0, 0 );
         informed = 1;
      }
      player_message( "%s", _( "#oAutonav: hailing planet; please negotiate land clearance." ) );
      hailed = 1;
      return 0;
   }
   return player_land( 0, 0 ) == 0;
}

/* The pilot autonav follows or boards; without one autonav is aborted. */
static Pilot *player_autonavTarget( Pilot *p )
{
   Pilot *t = pilot_get( p->target );
   if ( t == NULL || t == p ) {
      player_autonavAbort( NULL, 0 );
      return NULL;
   }
   return t;
}

/* One step of the engaged autonav state. */
static void player_autonav( Pilot *p )
{
   int    n = array_size( map_path );
   double d = 0.;
   switch ( player.autonav ) {
   case AUTONAV_JUMP_APPROACH: {
      const JumpPoint *jp = &cur_system->jumps[p->nav_hyperspace];
      if ( player_autonavApproach( &jp->pos, &d, 0 ) )
         player.autonav = AUTONAV_JUMP_BRAKE;
      else if ( !tc_rampdown && n <= 1 ) {
         double base = player_autonavBaseSpeed();
         double t    = player_autonavEta( d );
         if ( t != INFINITY && ( tc_mod - base ) * 1.5 + 3. > t * ( 1.2 - 0.1 * base ) )
            player_autonavStartRampdown();
      }
      break;
   }
   case AUTONAV_JUMP_BRAKE:
      if ( p->stats.misc_instant_jump )
         player_autonavInstantJump( p );
      else if ( player_autonavBrake() ) {
         if ( space_canHyperspace( p ) )
            player_jump( 0 );
         player.autonav = AUTONAV_JUMP_APPROACH;
      }
      if ( !tc_rampdown && n <= 1 )
         player_autonavStartRampdown();
      break;
   case AUTONAV_POS_APPROACH:
      if ( player_autonavApproach( &player.autonav_pos, &d, 1 ) ) {
         player_message( "%s", _( "#oAutonav: arrived at position." ) );
         player_autonavEnd();
      } else
         player_autonavRampdown( d );
      break;
   case AUTONAV_PNT_APPROACH:
      if ( player_autonavNegotiate( p ) || !player_isFlag( PLAYER_AUTONAV ) )
         break;
      if ( player_autonavApproach( &player.autonav_pos, &d, 1 ) ) {
         if ( !player_isFlag( PLAYER_BASICAPPROACH ) )
            player.autonav = AUTONAV_PNT_BRAKE;
         else {
            player_rmFlag( PLAYER_BASICAPPROACH );
            player_message( _( "#oAutonav: arrived at #%c%s#0." ), player.autonavcol,
                            player.autonavmsg != NULL ? player.autonavmsg : "" );
            player_autonavEnd();
         }
      } else
         player_autonavRampdown( d );
      break;
   case AUTONAV_PNT_BRAKE:
      if ( player_autonavBrake() ) {
         int r = player_land( 0, 0 );
         if ( r == 1 )
            player.autonav = AUTONAV_PNT_APPROACH;
         else if ( r != 0 )
            player_autonavAbort( NULL, 0 );
      } else if ( !tc_rampdown )
         player_autonavStartRampdown();
      break;
   case AUTONAV_PLT_FOLLOW: {
      Pilot *t = player_autonavTarget( p );
      if ( t == NULL )
         break;
      if ( !pilot_inRangePilot( p, t ) ) {
         player_autonavAbort( _( "Follow target has been lost" ), 0 );
         break;
      }
      player_autonavFollow( p, t, 1 );
      if ( pilot_isFlag( t, PILOT_DISABLED ) || pilot_isFlag( t, PILOT_BOARDABLE ) )
         player_autonavRampdown( player_distTo( p, t ) );
      break;
   }
   case AUTONAV_PLT_BOARD: {
      Pilot *t = player_autonavTarget( p );
      if ( t == NULL )
         break;
      if ( pilot_isFlag( t, PILOT_NOBOARD ) ) {
         player_autonavAbort( _( "Target ship cannot be boarded." ), 0 );
         break;
      }
      if ( !pilot_isFlag( t, PILOT_DISABLED ) && !pilot_isFlag( t, PILOT_BOARDABLE ) ) {
         player_autonavAbort( _( "Target ship cannot currently be boarded." ), 0 );
         break;
      }
      player_autonavFollow( p, t, 0 );
      double dist  = player_distTo( p, t );
      double reach = ( t->ship != NULL && t->ship->gfx_space != NULL )
                        ? AUTONAV_BOARD_WIDTH * t->ship->gfx_space->sw
                        : 0.;
      double rv    = hypot( t->solid->vel.x - p->solid->vel.x, t->solid->vel.y - p->solid->vel.y );
      player_autonavRampdown( dist );
      if ( dist > reach || rv > AUTONAV_BOARD_SPEED )
         break;
      int r = player_board();
      if ( r == 0 )
         player_autonavEnd();
      else if ( r != 1 )
         player_autonavAbort( NULL, 0 );
      break;
   }
   default:
      player_autonavAbort( NULL, 0 );
      break;
   }
}

void player_autonavThink( Pilot *pplayer, double dt )
{
   if ( player.autonav_timer > 0. )
      player.autonav_timer -= dt;
   if ( player_isFlag( PLAYER_CINEMATICS ) )
      player_autonavResetSpeed();
   else
      player_autonavShouldResetSpeed();

   if ( player.autonav == AUTONAV_JUMP_APPROACH || player.autonav == AUTONAV_JUMP_BRAKE ) {
      if ( cur_system == NULL || pplayer->nav_hyperspace < 0 ||
           pplayer->nav_hyperspace >= array_size( cur_system->jumps ) )
         player_autonavAbort( _( "Hyperspace target changed to current system" ), 0 );
      else if ( pplayer->fuel < pplayer->fuel_consumption )
         player_autonavAbort( _( "Not enough fuel for autonav to continue" ), 0 );
      else
         player_autonav( pplayer );
   } else
      player_autonav( pplayer );

   if ( player_isFlag( PLAYER_REVERSE ) && pplayer->stats.misc_reverse_thrust )
      pplayer->solid->thrust = -0.4 * pplayer->thrust;
}

/* A hostile ship is dangerous once either side's weapons reach the other. */
static int player_autonavDangerous( const Pilot *pp, const Pilot *q, double r )
{
   int q_aims = pilot_isFlag( q, PILOT_HOSTILE ) && pilot_inRangePilot( q, pp ) != 0;
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ ) {
      double mine = pp->weapon_sets[i].range[0] + pp->weapon_sets[i].range[1];
      if ( isfinite( mine ) && mine >= r )
         return 1;
      double theirs = q->weapon_sets[i].range[0] + q->weapon_sets[i].range[1];
      if ( q_aims && isfinite( theirs ) && theirs >= r )
         return 1;
   }
   return 0;
}

int player_autonavShouldResetSpeed( void )
{
   Pilot *pp = player.p;
   if ( pp == NULL )
      return 0;
   double shield = player_shieldFrac( pp ), armour = player_armourFrac( pp );
   int    reset  = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *q = pilot_stack[i];
      if ( q == pp || pilot_isFlag( q, PILOT_FRIENDLY ) || !pilot_isHostile( q ) ||
           pilot_isFlag( q, PILOT_DISABLED ) || pilot_inRangePilot( pp, q ) != 1 )
         continue;
      if ( conf.autonav_ignore_passive && !pilot_isFlag( q, PILOT_HOSTILE ) )
         continue;
      double r = hypot( q->solid->pos.x - pp->solid->pos.x, q->solid->pos.y - pp->solid->pos.y );
      if ( !player_autonavDangerous( pp, q, r ) )
         continue;
      /* Only the first dangerous ship counts: one is enough to decide. */
      if ( conf.autonav_abort > 0.995 )
         reset = 1;
      else if ( ( shield < lasts && shield < conf.autonav_abort ) || armour < lasta ) {
         reset                = 1;
         player.autonav_timer = fmax( player.autonav_timer, 2. );
      }
      break;
   }
   lasts = shield;
   lasta = armour;
   if ( reset || player.autonav_timer > 0. ) {
      player_autonavResetSpeed();
      return 1;
   }
   return 0;
}
