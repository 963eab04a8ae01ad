/*
 * The player: the record, the time-compression ceiling, clean-up, the
 * interface sounds and the start of a new game.
 */
#include "player.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "camera.h"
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

Player_t player;                   /* Per game. */
int      player_engine_group = -1; /* Whole run. */
int      player_gui_group    = -1; /* Whole run. */
int      player_hyper_group  = -1; /* Whole run. */
static int player_soundReserved = 0; /* Whole run. */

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

void player_cleanup( void )
{
   player_setFlag( PLAYER_CLEANUP );
   var_cleanup();
   diff_clear();
   shiplog_clear();
   news_exit();
   land_cleanup();
   mesg_clear();
   gui_cleanup();
   ovr_open = 0;
   ovr_mrkClear();
   /* Every pilot goes, the player's ship among them. */
   pilots_clean( 0 );
   if ( player.p != NULL ) {
      for ( int i = 0; i < array_size( pilot_stack ); i++ )
         if ( pilot_stack[i] == player.p ) {
            array_erase( &pilot_stack, &pilot_stack[i], &pilot_stack[i + 1] );
            break;
         }
      pilot_free( player.p );
   }
   free( player.name );
   free( player.gui );
   free( player.loaded_version );
   omsg_cleanup();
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

/*
 * A new game makes the start system live around the start position.  Naming
 * the player and building the first ship come with the player's ships.
 */
void player_new( void )
{
   player_initSound();
   player_cleanup();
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
   LOG( "A new game starts in '%s'; the player has no ship yet.",
        start_system() != NULL ? start_system() : "" );
}

/* Targeting sounds and the HUD come with the player's flight controls. */
void player_targetSet( unsigned int id )
{
   if ( player.p != NULL )
      pilot_setTarget( player.p, id );
}

/* The player's flight controls and autonav are not built yet. */
/* The player's controls. */
void player_think( Pilot *pplayer, double dt )
{
   (void)pplayer;
   (void)dt;
}

/* The player's update: the pilot update of its ship. */
void player_update( Pilot *pplayer, double dt )
{
   pilot_update( pplayer, dt );
}

/* The player's sound upkeep. */
void player_updateSpecific( Pilot *pplayer, double dt )
{
   (void)pplayer;
   (void)dt;
}

/* Sets the player's thrust. */
void player_accel( double acc )
{
   (void)acc;
}

/* Ends autonav. */
void player_autonavEnd( void )
{
}

/* Resets autonav's time compression. */
void player_autonavResetSpeed( void )
{
}

/* Decides on autonav's time compression. */
int player_autonavShouldResetSpeed( void )
{
   return 0;
}
