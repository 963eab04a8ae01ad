/*
 * The player: the record, the time-compression ceiling, clean-up, the
 * interface sounds and the start of a new game.
 */
#include "player.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "ai.h"
#include "asteroid.h"
#include "commodity.h"
#include "array.h"
#include "dialogue.h"
#include "economy.h"
#include "font.h"
#include "event.h"
#include "faction.h"
#include "gettext.h"
#include "map.h"
#include "menu.h"
#include "mission.h"
#include "music.h"
#include "opengl.h"
#include "pgrid.h"
#include "pilot_ew.h"
#include "toolkit.h"
#include "qorv.h"
#include "semver.h"
#include <stdarg.h>
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "qstring.h"
#include "save.h"
#include "qtime.h"
#include "rng.h"
#include "ship.h"
#include "camera.h"
#include "claim.h"
#include "input.h"
#include "comm.h"
#include "conf.h"
#include "gui.h"
#include "land.h"
#include "log.h"
#include "map_overlay.h"
#include "news.h"
#include "omsg.h"
#include "qlua_var.h"
#include "pilot.h"
#include "qorv.h"
#include "shiplog.h"
#include "sound.h"
#include "space.h"
#include "start.h"
#include "unidiff.h"

#define PLAYER_RADAR_RES 100.
#define PLAYER_MESG_TIME 45.    /* Seconds a message line shows. */
#define PLAYER_REVERSE_THRUST -0.4 /* Thrust of reverse thrusters. */
#define PLAYER_FACE_MOUSE 50.  /* Mouse offset below which mouse flight leaves steering to the keys. */

Player_t player;                   /* Per game. */
int      player_engine_group = -1; /* Whole run. */
int      player_gui_group    = -1; /* Whole run. */
int      player_hyper_group  = -1; /* Whole run. */
static int player_soundReserved = 0; /* Whole run. */
double player_left  = 0.; /* Per game. */
int    player_hailCounter = 0;  /* Per game. */
double player_hailTimer   = 0.; /* Per game. */
double player_right = 0.; /* Per game. */
double player_acc   = 0.; /* Per game. */

/* Sound ids of the interface sounds (whole run). */
int snd_target, snd_jump, snd_nav, snd_hail, snd_hypPowUp, snd_hypEng,
   snd_hypPowDown, snd_hypPowUpJump, snd_hypJump;
static int player_lastEngineSound = -1;

/* Sound is running: enabled and with its sounds loaded. */
static int player_soundOn( void )
{
   return !sound_disabled && sound_count() > 0;
}

double player_dt_max( void )
{
   Pilot *p = player.p;
   if ( p == NULL || p->ship == NULL )
      return conf.dt_mod;
   /* Faster ships get less compression so that distances pass at a similar pace. */
   double denom = p->speed + ( ( p->solid->mass > 0. ) ? p->thrust / ( 3. * p->solid->mass ) : 0. );
   double c     = ( denom > 0. ) ? conf.compression_velocity / denom : conf.compression_mult;
   if ( c > conf.compression_mult && conf.compression_mult >= 1. )
      c = conf.compression_mult;
   return fmax( c, p->stats.time_mod * conf.dt_mod * p->ship->time_mod );
}

/*
 * Ends the running game so that the next one (new, loaded or none behind
 * the main menu) starts from nothing: whatever the old pilot made, its
 * missions and events with their hooks, markers and objectives, claims,
 * knowledge of the map and finished lists, goes here.  The order matters:
 * missions and events are cleaned up while the player's ship still exists
 * (their cargo leaves it) and before the pilots, whose hooks they may own.
 */
void player_cleanup( void )
{
   player_setFlag( PLAYER_CLEANUP );
   input_releaseKeys();
   diff_clear();
   econ_queued = 0;
   var_cleanup();
   missions_cleanup();
   events_exit();
   space_clearKnown();
   land_cleanup();
   /* The old game's route and selection go with it; the next game selects
    * its own system once it has one, where a selection kept without its
    * route would leave the map's autonav with nowhere to go. */
   map_reset();
   factions_clearDynamic();
   player_acc = player_left = player_right = 0.;
   if ( player.p != NULL )
      player_targetSet( PLAYER_ID );
   player_rmFlag( PLAYER_NOLAND );
   player_hailCounter = 0;
   player_hailTimer   = 0.;
   mesg_clear();
   /* Standings and faction flags start over from the pack's values; a saved
    * game brings its own afterwards. */
   factions_restoreDefaults();
   free( player.name );
   free( player_nolandMsg );
   player_nolandMsg = NULL;
   shiplog_clear();
   news_exit();
   gui_cleanup();
   ovr_setOpen( 0 );
   ovr_mrkClear();
   player_freePossessions();
   claim_clear();
   /* Every pilot goes, the player's ship among them. */
   pilots_clean( 0 );
   if ( player.p != NULL ) {
      for ( int i = 0; i < array_size( pilot_stack ); i++ )
         if ( pilot_stack[i] == player.p ) {
            array_erase( &pilot_stack, &pilot_stack[i], &pilot_stack[i + 1] );
            pgrid_invalidate();
            break;
         }
      pilot_free( player.p );
   }
   free( player.gui );
   free( player.loaded_version );
   omsg_cleanup();
   free( player.autonavmsg );
   dt_mod = 1.;
   if ( player_soundOn() ) {
      sound_stopAll();
      sound_setSpeed( 1. );
   }
   memset( &player, 0, sizeof( player ) );
   player.speed = 1.;
   player_setFlag( PLAYER_CREATING );
}

void player_initSound( void )
{
   if ( player_soundReserved )
      return;
   player_soundReserved = 1;
   /* Without a sound device every id stays 0. */
   if ( !player_soundOn() )
      return;
   player_engine_group = sound_createGroup( 1 );
   player_gui_group    = sound_createGroup( 4 );
   player_hyper_group  = sound_createGroup( 4 );
   sound_speedGroup( player_gui_group, 0 );
   snd_target       = sound_get( "target" );
   snd_jump         = sound_get( "jump" );
   snd_nav          = sound_get( "nav" );
   snd_hail         = sound_get( "hail" );
   snd_hypPowUp     = sound_get( "hyperspace_powerup" );
   snd_hypEng       = sound_get( "hyperspace_engine" );
   snd_hypPowDown   = sound_get( "hyperspace_powerdown" );
   snd_hypPowUpJump = sound_get( "hyperspace_powerupjump" );
   snd_hypJump      = sound_get( "hyperspace_jump" );
}

void player_soundStop( void )
{
   if ( player_engine_group >= 0 )
      sound_stopGroup( player_engine_group );
   if ( player_gui_group >= 0 )
      sound_stopGroup( player_gui_group );
   if ( player_hyper_group >= 0 )
      sound_stopGroup( player_hyper_group );
   player_lastEngineSound = -1;
}

/* Asks for the player's name; null when cancelled or when the player would
 * not overwrite an existing pilot of that name (then the question is asked anew). */
static char *player_askName( int *retry )
{
   *retry     = 0;
   char *name = dialogue_inputName( _( "Player Name" ), PLAYER_NAME_MAX, "%s",
                                    _( "Please write your name:" ) );
   if ( name == NULL )
      return NULL;
   /* A pilot that could never be saved would lose all its progress. */
   char path[STRMAX];
   if ( !save_nameUsable( name ) || save_fileName( path, sizeof( path ), name, NULL ) != 0 ) {
      dialogue_alert( _( "The name '%s' cannot be used to save your game: please choose a "
                         "shorter name." ),
                      name );
      free( name );
      *retry = 1;
      return NULL;
   }
   if ( save_exists( path ) &&
        !dialogue_YesNo( _( "Overwrite" ),
                         _( "You already have a pilot named %s. Overwrite?" ), name ) ) {
      free( name );
      *retry = 1;
      return NULL;
   }
   return name;
}

/* Clears the record and makes the start system live around the start position. */
static void player_newReset( void )
{
   player_initSound();
   player_cleanup();
   player_left = player_right = player_acc = 0.;
   player.radar_res = PLAYER_RADAR_RES;
   gui_radar.res    = PLAYER_RADAR_RES;
   mesg_clear();
   player.last_played = player.date_created = player.session_start = time( NULL );
   space_init( start_system() );
   double x, y;
   start_position( &x, &y );
   cam_setTargetPos( x, y, 0 );
   if ( player_soundOn() )
      sound_updateListener( x, y, 0., 0. );
   cam_setZoom( fmin( conf.zoom_near, conf.zoom_far ) );
   mesg_clear();
   player.date_created = time( NULL );
}

/* Places the first ship and sets up everything a fresh game starts with. */
static void player_newStart( void )
{
   const Ship *ship = ( start_ship() != NULL ) ? ship_get( start_ship() ) : NULL;
   if ( ship == NULL ) {
      WARN( _( "Ship not properly set by module." ) );
      return;
   }
   if ( player_newShip( ship, start_shipname(), 0, start_shipname() != NULL ) == NULL )
      return;
   double x, y;
   start_position( &x, &y );
   vect_cset( &player.p->solid->pos, x, y );
   pgrid_invalidate();
   vect_reset( &player.p->solid->vel );
   player.p->solid->dir = randfp() * 2. * M_PI;
   space_init( start_system() );
   player.speed = 1.;
   player_autonavResetSpeed();
   player.p->credits = start_credits();
   pilot_weaponAuto( player.p );

   map_reset();
   static int prices_ready = 0; /* Whole run. */
   if ( !prices_ready ) {
      economy_initialiseCommodityPrices();
      prices_ready = 1;
   }
   if ( !music_disabled )
      music_choose( "ambient" );

   if ( start_mission() != NULL && mission_start( start_mission() ) < 0 )
      WARN( _( "Failed to run start mission '%s'." ), start_mission() );
   if ( start_event() != NULL && event_create( event_dataID( start_event() ), NULL ) != 0 )
      WARN( _( "Failed to run start event '%s'." ), start_event() );
   events_trigger( EVENT_TRIGGER_LOAD );
   gui_load( gui_pick() );
}

/*
 * A new game: the start system goes live first so the name dialogue shows
 * over it, then the player is named and given the start ship.  Declining to
 * overwrite an existing pilot, or a name that no save file could bear, asks
 * again from a clean start.
 */
void player_new( void )
{
   char *name;
   for ( ;; ) {
      player_newReset();
      int retry;
      name = player_askName( &retry );
      if ( name != NULL )
         break;
      if ( !retry ) {
         menu_main();
         return;
      }
   }
   player.name = name;
   qorv_time      = start_date();
   qorv_remainder = 0.;
   player_message( _( "Welcome to %s!" ), APPNAME );
   player_message( "v%s", KELVARAN_VERSION );
   player_newStart();
   LOG( "A new game starts in '%s' for '%s'.",
        start_system() != NULL ? start_system() : "", player.name );
}

/* A pilot the player may target: alive, visible and within sensor range. */
static int player_validTarget( const Pilot *p )
{
   if ( pilot_isFlag( p, PILOT_DELETE ) || pilot_isFlag( p, PILOT_DEAD ) ||
        pilot_isFlag( p, PILOT_INVISIBLE ) || pilot_isFlag( p, PILOT_HIDE ) )
      return 0;
   return pilot_inRangePilot( player.p, p ) != 0;
}

/* Hostile to the player, as targeting and autonav see it. */
static int player_hostile( const Pilot *p )
{
   if ( pilot_isFlag( p, PILOT_FRIENDLY ) )
      return 0;
   if ( p->faction == player.p->faction || areAllies( player.p->faction, p->faction ) )
      return pilot_isFlag( p, PILOT_HOSTILE ) && !pilot_isFlag( p, PILOT_BRIBED );
   return !pilot_isFlag( p, PILOT_BRIBED ) &&
          ( pilot_isFlag( p, PILOT_HOSTILE ) || areEnemies( player.p->faction, p->faction ) );
}

/* The HUD's target markers blink afresh from their visible phase. */
static void player_blinkRestart( void )
{
   blink_pilot  = 0.;
   blink_planet = 0.;
}

void player_targetSet( unsigned int id )
{
   if ( player.p == NULL )
      return;
   if ( player.p->target != id ) {
      pilot_setTarget( player.p, id );
      player.p->nav_asteroid = -1;
      if ( id != PLAYER_ID ) {
         player_blinkRestart();
         if ( player_soundOn() && player_gui_group >= 0 )
            sound_playGroup( player_gui_group, snd_target, 1 );
      }
   }
   gui_updateTarget();
   if ( player_isFlag( PLAYER_AUTONAV ) && player.autonav == AUTONAV_PLT_FOLLOW )
      player_autonavAbort( NULL, 0 );
}

/* Squared distance from the player's ship. */
static double player_dist2( const Pilot *p )
{
   double dx = p->solid->pos.x - player.p->solid->pos.x;
   double dy = p->solid->pos.y - player.p->solid->pos.y;
   return dx * dx + dy * dy;
}

/* The direction from the ship to a point. */
static double player_angleTo( const Pilot *p, const Vec2 *to )
{
   return atan2( to->y - p->solid->pos.y, to->x - p->solid->pos.x );
}

/* The nearest pilot passing the filter, or the player's own id. */
static unsigned int player_nearest( int ( *accept )( const Pilot *p ) )
{
   unsigned int best = PLAYER_ID;
   double       d    = INFINITY;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *p = pilot_stack[i];
      if ( p == player.p || !player_validTarget( p ) || !accept( p ) )
         continue;
      double dd = player_dist2( p );
      if ( dd < d ) {
         d    = dd;
         best = p->id;
      }
   }
   return best;
}

static int player_anyPilot( const Pilot *p ) { (void)p; return 1; }
static int player_activeStranger( const Pilot *p )
{
   return !pilot_isFlag( p, PILOT_DISABLED ) && p->faction != player.p->faction;
}
static int player_activeHostile( const Pilot *p )
{
   return !pilot_isFlag( p, PILOT_DISABLED ) && player_hostile( p ) &&
          pilot_inRangePilot( player.p, p ) == 1;
}

void player_targetNearest( void )
{
   if ( player.p == NULL )
      return;
   unsigned int id = player_nearest( player_anyPilot );
   const Pilot *t  = pilot_get( id );
   /* A wreck far away is a poor choice when someone active is around. */
   if ( t != NULL && id != PLAYER_ID && pilot_isFlag( t, PILOT_DISABLED ) &&
        player_dist2( t ) > 500. * 500. ) {
      unsigned int alt = player_nearest( player_activeStranger );
      if ( alt != PLAYER_ID )
         id = alt;
   }
   player_targetSet( id );
}

void player_targetHostile( void )
{
   if ( player.p == NULL )
      return;
   player_targetSet( player_nearest( player_activeHostile ) );
}

/* Steps through the pilot stack from the current target in direction dir. */
static void player_targetStep( int dir, int hostile )
{
   if ( player.p == NULL )
      return;
   if ( player.p->target == PLAYER_ID ) {
      if ( hostile )
         player_targetHostile();
      else
         player_targetNearest();
      return;
   }
   int n     = array_size( pilot_stack );
   int start = -1;
   for ( int i = 0; i < n; i++ )
      if ( pilot_stack[i]->id == player.p->target )
         start = i;
   unsigned int id = PLAYER_ID;
   for ( int k = 1; start >= 0 && k < n; k++ ) {
      const Pilot *p = pilot_stack[( ( start + dir * k ) % n + n ) % n];
      if ( p == player.p || !player_validTarget( p ) )
         continue;
      int stranger = p->faction != player.p->faction || pilot_isFlag( p, PILOT_DISABLED );
      if ( hostile ? ( p->faction != player.p->faction && player_hostile( p ) ) : stranger ) {
         id = p->id;
         break;
      }
   }
   player_targetSet( id );
}

void player_targetNext( int hostile ) { player_targetStep( 1, hostile ); }
void player_targetPrev( int hostile ) { player_targetStep( -1, hostile ); }

void player_targetClear( void )
{
   if ( player.p == NULL )
      return;
   player_blinkRestart();
   if ( player.p->target != PLAYER_ID || player.p->nav_asteroid >= 0 ) {
      player.p->nav_asteroid = -1;
      player_targetSet( PLAYER_ID );
   } else if ( player.p->nav_planet >= 0 )
      player.p->nav_planet = -1;
   else if ( !pilot_isFlag( player.p, PILOT_HYP_PREP ) ) {
      /* Without a jump target the map's selection goes back home. */
      player.p->nav_hyperspace = -1;
      player_preemption        = 0;
      map_selectCur();
   }
   gui_updateNav();
}

void player_targetEscort( int prev )
{
   if ( player.p == NULL )
      return;
   /* Only escorts out in space are cycled through: a kept fighter's entry
    * outlives its pilot while the ship is landed. */
   int n = array_size( player.p->escorts ), cur = -1;
   for ( int i = 0; i < n; i++ )
      if ( player.p->escorts[i].id == player.p->target )
         cur = i;
   int next = ( cur < 0 ) ? ( prev ? n - 1 : 0 ) : ( prev ? cur - 1 : cur + 1 );
   while ( next >= 0 && next < n && pilot_get( player.p->escorts[next].id ) == NULL )
      next += prev ? -1 : 1;
   unsigned int id = ( next >= 0 && next < n ) ? player.p->escorts[next].id : PLAYER_ID;
   pilot_setTarget( player.p, id );
   if ( id != PLAYER_ID && player_soundOn() && player_gui_group >= 0 )
      sound_playGroup( player_gui_group, snd_target, 1 );
   gui_updateTarget();
}

/* Plays the navigation sound unless silent. */
static void player_navSound( int silent )
{
   if ( !silent && player_soundOn() && player_gui_group >= 0 )
      sound_playGroup( player_gui_group, snd_nav, 1 );
}

void player_targetPlanetSet( int id, int silent )
{
   if ( player.p == NULL || cur_system == NULL )
      return;
   if ( id < -1 || id >= array_size( cur_system->planets ) ) {
      WARN( _( "Trying to set player's planet target to invalid ID '%d'" ), id );
      return;
   }
   if ( pilot_isFlag( player.p, PILOT_LANDING ) )
      return;
   if ( player.p->nav_planet != id ) {
      player_rmFlag( PLAYER_LANDPERM );
      if ( player_autonavLanding() ) {
         player_setFlag( PLAYER_BASICAPPROACH );
         player_message( "%s", _( "#oAutonav: auto-landing sequence aborted." ) );
      }
      if ( id >= 0 )
         player_navSound( silent );
   }
   player.p->nav_planet = id;
   /* Clearing the planet leaves a targeted jump point in charge. */
   player_preemption = ( id < 0 );
   player_blinkRestart();
   gui_updateNav();
}

void player_targetAsteroidSet( int field, int asteroid )
{
   Pilot *pp = player.p;
   if ( pp == NULL || pilot_isFlag( pp, PILOT_LANDING ) )
      return;
   if ( field < 0 || asteroid < 0 || cur_system == NULL ||
        field >= array_size( cur_system->asteroids ) ||
        asteroid >= cur_system->asteroids[field].nb ) {
      pp->nav_anchor   = -1;
      pp->nav_asteroid = -1;
      player_targetSet( PLAYER_ID );
      return;
   }
   if ( pp->nav_anchor != field || pp->nav_asteroid != asteroid ) {
      player_navSound( 0 );
      const Asteroid *a = &cur_system->asteroids[field].asteroids[asteroid];
      if ( !pp->stats.misc_asteroid_scan )
         player_message( "%s", _( "Asteroid targeted" ) );
      else if ( a->type < 0 || a->type >= array_size( asteroid_types ) ||
                array_size( asteroid_types[a->type].material ) == 0 )
         player_message( "%s", _( "Asteroid targeted; composition: empty" ) );
      else {
         const AsteroidType *at = &asteroid_types[a->type];
         char                buf[STRMAX];
         int l = scnprintf( buf, sizeof( buf ), "%s", _( "Asteroid targeted; composition:" ) );
         for ( int i = 0; i < array_size( at->material ); i++ )
            l += scnprintf( &buf[l], sizeof( buf ) - l,
                            n_( "\n%s (%d part)", "\n%s (%d parts)", at->quantity[i] ),
                            _( at->material[i]->name ), at->quantity[i] );
         player_message( "%s", buf );
      }
   }
   pp->nav_anchor   = field;
   pp->nav_asteroid = asteroid;
   if ( pp->target != PLAYER_ID )
      pilot_setTarget( pp, PLAYER_ID );
   gui_updateTarget();
}

void player_targetPlanet( int silent )
{
   if ( player.p == NULL || cur_system == NULL ||
        pilot_isFlag( player.p, PILOT_MANUAL_CONTROL ) )
      return;
   int n = array_size( cur_system->planets );
   /* The next known planet after the current one, wrapping to the first known. */
   for ( int i = player.p->nav_planet + 1; i < n; i++ )
      if ( planet_isKnown( cur_system->planets[i] ) ) {
         player_targetPlanetSet( i, silent );
         return;
      }
   for ( int i = 0; i < n; i++ )
      if ( planet_isKnown( cur_system->planets[i] ) ) {
         player_targetPlanetSet( i, silent );
         return;
      }
   player_targetPlanetSet( -1, silent );
}

void player_targetHyperspaceSet( int id )
{
   if ( player.p == NULL || cur_system == NULL )
      return;
   if ( id < -1 || id >= array_size( cur_system->jumps ) ) {
      WARN( _( "Trying to set player's hyperspace target to invalid ID '%d'" ), id );
      return;
   }
   if ( pilot_isFlag( player.p, PILOT_HYPERSPACE ) )
      return;
   if ( id != player.p->nav_hyperspace ) {
      if ( pilot_isFlag( player.p, PILOT_HYP_BEGIN ) ) {
         player_soundStop();
         if ( player_soundOn() && player_hyper_group >= 0 )
            sound_playGroup( player_hyper_group, snd_hypPowDown, 1 );
      }
      pilot_rmFlag( player.p, PILOT_HYP_BEGIN );
      pilot_rmFlag( player.p, PILOT_HYP_PREP );
      if ( id >= 0 )
         player_navSound( 0 );
      player_blinkRestart();
   }
   player.p->nav_hyperspace = id;
   player_preemption        = ( id >= 0 );
   gui_updateNav();
}

void player_targetHyperspace( void )
{
   if ( player.p == NULL || cur_system == NULL ||
        pilot_isFlag( player.p, PILOT_MANUAL_CONTROL ) )
      return;
   int n  = array_size( cur_system->jumps );
   int id = -1;
   for ( int i = player.p->nav_hyperspace + 1; i < n; i++ )
      if ( jp_isKnown( &cur_system->jumps[i] ) ) {
         id = i;
         break;
      }
   if ( id < 0 && player.p->nav_hyperspace >= 0 )
      for ( int i = 0; i < n; i++ )
         if ( jp_isKnown( &cur_system->jumps[i] ) &&
              !jp_isFlag( &cur_system->jumps[i], JP_EXITONLY ) ) {
            id = i;
            break;
         }
   player_targetHyperspaceSet( id );
   if ( id >= 0 )
      map_select( cur_system->jumps[id].target, 0 );
   else
      map_select( NULL, 0 );
}

void player_weapSetPress( int id, double value, int repeat )
{
   if ( repeat || player.p == NULL )
      return;
   const Pilot *p = player.p;
   if ( value >= 0. &&
        ( pilot_isFlag( p, PILOT_HYP_PREP ) || pilot_isFlag( p, PILOT_HYPERSPACE ) ||
          pilot_isFlag( p, PILOT_LANDING ) || pilot_isFlag( p, PILOT_TAKEOFF ) ||
          pilot_isFlag( p, PILOT_MANUAL_CONTROL ) || toolkit_open ) )
      return;
   pilot_weapSetPress( player.p, id, ( value >= 0. ) ? 1 : -1 );
}

void player_restoreControl( int reason, const char *reason_msg )
{
   if ( player.p == NULL )
      return;
   if ( reason != 2 && !( reason == 1 && paused ) ) {
      player_autonavAbort( reason_msg, 0 );
      if ( reason == 3 )
         return;
   }
   pilot_rmFlag( player.p, PILOT_BRAKING );
   pilot_rmFlag( player.p, PILOT_COOLDOWN_BRAKE );
   if ( pilot_isFlag( player.p, PILOT_COOLDOWN ) )
      pilot_cooldownEnd( player.p, reason_msg );
}

/* Thrust backwards with reverse thrusters; 0 when the ship has none. */
static int player_reverseThrust( Pilot *p )
{
   if ( !player_isFlag( PLAYER_REVERSE ) || !p->stats.misc_reverse_thrust )
      return 0;
   p->solid->thrust = PLAYER_REVERSE_THRUST * p->thrust;
   return 1;
}

/* Turns towards what the face key points at; 0 when there is nothing to face. */
static int player_faceTarget( Pilot *p )
{
   const Pilot *t = pilot_get( p->target );
   if ( t != NULL && t != p ) {
      pilot_face( p, player_angleTo( p, &t->solid->pos ) );
      return 1;
   }
   if ( cur_system == NULL )
      return 0;
   if ( p->nav_anchor >= 0 && p->nav_anchor < array_size( cur_system->asteroids ) &&
        p->nav_asteroid >= 0 && p->nav_asteroid < cur_system->asteroids[p->nav_anchor].nb ) {
      const Asteroid *a = &cur_system->asteroids[p->nav_anchor].asteroids[p->nav_asteroid];
      pilot_face( p, player_angleTo( p, &a->pos ) );
      return 1;
   }
   int jump = p->nav_hyperspace >= 0 && p->nav_hyperspace < array_size( cur_system->jumps );
   if ( p->nav_planet >= 0 && p->nav_planet < array_size( cur_system->planets ) &&
        !( player_preemption && jump ) ) {
      pilot_face( p, player_angleTo( p, &cur_system->planets[p->nav_planet]->pos ) );
      return 1;
   }
   if ( jump ) {
      pilot_face( p, player_angleTo( p, &cur_system->jumps[p->nav_hyperspace].pos ) );
      return 1;
   }
   return 0;
}

/* One fire key on a weapon-set level: fires while held (only a switched
 * set fires from the keys) and stops the level once on release. */
static int player_fireLevel( Pilot *p, PilotWeaponSet *ws, int level, int key, int last )
{
   if ( player_isFlag( key ) ) {
      player_setFlag( last );
      return ( ws->type == WEAPSET_TYPE_CHANGE ) ? pilot_weapSetFire( p, ws, level ) : 0;
   }
   if ( player_isFlag( last ) ) {
      pilot_weaponSetShootStop( p, ws, level );
      player_rmFlag( last );
   }
   return 0;
}

/* Fire keys on the active weapon set; nonzero when anything fired. */
static int player_fire( Pilot *p )
{
   PilotWeaponSet *ws    = &p->weapon_sets[p->active_set];
   int             fired = player_fireLevel( p, ws, 0, PLAYER_PRIMARY, PLAYER_PRIMARY_L ) +
                 player_fireLevel( p, ws, 1, PLAYER_SECONDARY, PLAYER_SECONDARY_L );
   /* Shooting interrupts an active cooldown; one still braking only stops braking. */
   if ( fired > 0 && pilot_isFlag( p, PILOT_COOLDOWN_BRAKE ) ) {
      pilot_rmFlag( p, PILOT_COOLDOWN_BRAKE );
      pilot_rmFlag( p, PILOT_BRAKING );
   } else if ( fired > 0 && pilot_isFlag( p, PILOT_COOLDOWN ) )
      pilot_cooldownEnd( p, NULL );
   return fired;
}

static void player_steer( Pilot *pplayer );

/*
 * The player's think step: autonav or steering by hand, then the fire keys.
 * Thrust and turning are written to the body every step so that a released
 * key stops the ship's turn at once.
 */
void player_think( Pilot *pplayer, double dt )
{
   if ( pilot_isFlag( pplayer, PILOT_DEAD ) ) {
      pplayer->solid->thrust  = 0.;
      pplayer->solid->dir_vel = 0.;
      return;
   }
   if ( pplayer->ai != NULL )
      ai_think( pplayer, dt );
   if ( pilot_isFlag( pplayer, PILOT_MANUAL_CONTROL ) )
      return;

   if ( player_isFlag( PLAYER_AUTONAV ) )
      player_autonavThink( pplayer, dt );
   else
      player_steer( pplayer );
   if ( player_fire( pplayer ) > 0 ) {
      player.autonav_timer = fmax( player.autonav_timer, 1. );
      player_autonavResetSpeed();
   }
}

/* Steering by hand: mouse flight, the face key, reverse, the turn keys, in that order. */
static void player_steer( Pilot *pplayer )
{
   int steered = 0;
   pplayer->solid->thrust = player_acc * pplayer->thrust;
   if ( player_isFlag( PLAYER_MFLY ) ) {
      double cx, cy;
      cam_getPos( &cx, &cy );
      double x = ( player.mousex - gui_xoff - gl_screen.logical_w / 2. ) / cam_getZoom() +
                 cx - pplayer->solid->pos.x;
      double y = ( player.mousey - gui_yoff - gl_screen.logical_h / 2. ) / cam_getZoom() +
                 cy - pplayer->solid->pos.y;
      if ( hypot( x, y ) > PLAYER_FACE_MOUSE ) {
         pilot_face( pplayer, atan2( y, x ) );
         steered = 1;
      }
   }
   if ( !steered && player_isFlag( PLAYER_FACE ) )
      steered = player_faceTarget( pplayer );
   if ( !steered && player_isFlag( PLAYER_REVERSE ) && !pplayer->stats.misc_reverse_thrust ) {
      /* Without reverse thrusters braking means turning round. */
      pilot_face( pplayer, atan2( pplayer->solid->vel.y, pplayer->solid->vel.x ) + M_PI );
      steered = 2;
   }
   if ( !steered ) {
      double amount = ( player_isFlag( PLAYER_TURN_LEFT ) ? -player_left : 0. ) +
                      ( player_isFlag( PLAYER_TURN_RIGHT ) ? player_right : 0. );
      amount                  = fmin( 1., fmax( -1., amount ) );
      pplayer->solid->dir_vel = -amount * pplayer->turn;
   }
   if ( player_isFlag( PLAYER_REVERSE ) )
      player_reverseThrust( pplayer );
}

/* The engine loop fitting what the ship does: afterburner, jump drive, hull engine or none. */
static int player_engineSound( const Pilot *p )
{
   if ( pilot_isFlag( p, PILOT_AFTERBURNER ) && p->afterburner != NULL &&
        p->afterburner->outfit != NULL )
      return p->afterburner->outfit->u.afb.sound;
   if ( fabs( p->solid->thrust ) <= 0.001 )
      return -1;
   if ( pilot_isFlag( p, PILOT_HYPERSPACE ) )
      return snd_hypEng;
   return p->ship->sound;
}

/* A hail keeps sounding every few seconds until answered or given up. */
void player_updateHails( double dt )
{
   if ( player_hailCounter <= 0 )
      return;
   player_hailTimer -= dt;
   if ( player_hailTimer >= 0. )
      return;
   if ( player_soundOn() && player_gui_group >= 0 )
      sound_playGroup( player_gui_group, snd_hail, 1 );
   player_hailCounter--;
   player_hailTimer = 3.;
}

/* Some pilot still waits for an answer. */
static int player_anyHailing( void )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      if ( pilot_isFlag( pilot_stack[i], PILOT_HAILING ) )
         return 1;
   return 0;
}

void player_hail( void )
{
   if ( player.p == NULL )
      return;
   if ( player.p->target != PLAYER_ID )
      comm_openPilot( player.p->target );
   else if ( player.p->nav_planet >= 0 && cur_system != NULL ) {
      Planet *pl = cur_system->planets[player.p->nav_planet];
      if ( pilot_inRangePlanet( player.p, player.p->nav_planet ) )
         comm_openPlanet( pl, 0 );
      else
         player_message( _( "#r%s is out of comm range, unable to contact." ), _( pl->name ) );
   } else
      player_message( "%s", _( "#rNo target selected to hail." ) );
   if ( !player_anyHailing() ) {
      player_hailCounter = 0;
      player_hailTimer   = 0.;
   }
}

void player_autohail( void )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( p->id == PLAYER_ID || !pilot_isFlag( p, PILOT_HAILING ) )
         continue;
      player_targetSet( p->id );
      player_hail();
      return;
   }
   player_hailCounter = 0;
   player_hailTimer   = 0.;
   player_message( "%s", _( "#rYou haven't been hailed by any pilots." ) );
}

/* The player's update: the pilot update of its ship, then the engine loop. */
void player_update( Pilot *pplayer, double dt )
{
   pilot_update( pplayer, dt );
   if ( player_isFlag( PLAYER_DESTROYED ) )
      return;
   player_updateHails( dt );
   if ( !player_soundOn() || player_engine_group < 0 )
      return;
   int snd = player_engineSound( pplayer );
   if ( snd == player_lastEngineSound )
      return;
   sound_stopGroup( player_engine_group );
   if ( snd >= 0 )
      sound_playGroup( player_engine_group, snd, 0 );
   player_lastEngineSound = snd;
}

/* The player's sound upkeep. */
void player_updateSpecific( Pilot *pplayer, double dt )
{
   (void)pplayer;
   (void)dt;
}

void player_accel( double acc )
{
   if ( player.p == NULL || pilot_isFlag( player.p, PILOT_HYP_PREP ) ||
        pilot_isFlag( player.p, PILOT_HYPERSPACE ) )
      return;
   player_acc = acc;
   /* Thrust set behind a window or while paused must not start the engines' sound. */
   if ( ( paused || toolkit_open ) && player_soundOn() ) {
      if ( player_engine_group >= 0 )
         sound_pauseGroup( player_engine_group );
      if ( player_hyper_group >= 0 )
         sound_pauseGroup( player_hyper_group );
   }
}
