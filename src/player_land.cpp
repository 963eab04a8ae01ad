/*
 * The player's landing requests, jump requests, escape jumps and the arrival
 * in the next system once the jump completes.
 */
#include <SDL2/SDL_image.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "ai.h"
#include "array.h"
#include "camera.h"
#include "conf.h"
#include "economy.h"
#include "event.h"
#include "gettext.h"
#include "gui.h"
#include "hook.h"
#include "land.h"
#include "log.h"
#include "map.h"
#include "mission.h"
#include "opengl.h"
#include "opengl_tex.h"
#include "pilot.h"
#include "pilot_ew.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qfile.h"
#include "qtime.h"
#include "rng.h"
#include "sound.h"
#include "space.h"

/* Squared distance between two points. */
static double player_dist2( const Vec2 *a, const Vec2 *b )
{
   double dx = a->x - b->x, dy = a->y - b->y;
   return dx * dx + dy * dy;
}

/* Why a script forbids landing, shown with the refusal (per game, owned). */
char *player_nolandMsg = NULL;
/* A targeted jump point wins over a targeted planet for autonav (per game). */
int player_preemption = 0;

static int player_soundOk( void )
{
   return !sound_disabled;
}

static void player_playNav( void )
{
   if ( player_soundOk() && player_gui_group >= 0 )
      sound_playGroup( player_gui_group, snd_nav, 1 );
}

/* The best planet to land on: landable beats not landable, then the nearer one. */
static int player_bestLandPlanet( void )
{
   int    best = -1, best_ok = 0;
   double best_d = 0.;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      const Planet *p = cur_system->planets[i];
      if ( !planet_isKnown( p ) || !planet_hasService( p, PLANET_SERVICE_LAND ) ||
           p->land_override < 0 )
         continue;
      int    ok = p->can_land || p->land_override > 0;
      double d  = player_dist2( &player.p->solid->pos, &p->pos );
      if ( best < 0 || ( ok && !best_ok ) || ( ok == best_ok && d < best_d ) ) {
         best    = i;
         best_ok = ok;
         best_d  = d;
      }
   }
   return best;
}

int player_checkLand( int loud, int silent )
{
   Pilot *pp = player.p;
   if ( pp == NULL || landed || pilot_isFlag( pp, PILOT_MANUAL_CONTROL ) ||
        pilot_isFlag( pp, PILOT_LANDING ) )
      return 3;
   if ( cur_system == NULL || array_size( cur_system->planets ) == 0 ) {
      if ( loud )
         player_message( "%s", _( "#rThere are no planets to land on." ) );
      return 3;
   }
   if ( player_isFlag( PLAYER_NOLAND ) ) {
      if ( loud )
         player_message( "#r%s", player_nolandMsg != NULL ? player_nolandMsg : "" );
      return 3;
   }
   if ( pilot_isFlag( pp, PILOT_NOLAND ) ) {
      if ( loud )
         player_message( "%s", _( "#rDocking stabilizers malfunctioning: cannot land." ) );
      return 3;
   }
   if ( pilot_isFlag( pp, PILOT_DISABLED ) || pilot_isFlag( pp, PILOT_TAKEOFF ) )
      return 1;

   int autotarget = 0;
   if ( pp->nav_planet < 0 ) {
      int best = player_bestLandPlanet();
      if ( best < 0 ) {
         if ( loud )
            player_message( "%s", _( "#rNo suitable planet to land on found." ) );
         return 3;
      }
      player_targetPlanetSet( best, silent );
      player_preemption = 0;
      autotarget        = 1;
   }

   Planet *planet = cur_system->planets[pp->nav_planet];
   if ( !planet_hasService( planet, PLANET_SERVICE_LAND ) ) {
      if ( loud )
         player_message( "%s", _( "#rYou can't land here." ) );
      return 3;
   }
   if ( !pilot_inRangePlanet( pp, pp->nav_planet ) ) {
      if ( loud )
         player_message( _( "#r%s is out of comm range, unable to contact." ),
                         _( planet->name ) );
      return 1;
   }

   if ( player_isFlag( PLAYER_LANDPERM ) ) {
      double r = planet->radius;
      if ( player_dist2( &pp->solid->pos, &planet->pos ) > r * r ) {
         if ( loud )
            player_message( _( "#rYou are too far away to land on %s." ), _( planet->name ) );
         return 1;
      }
      double vx = pp->solid->vel.x, vy = pp->solid->vel.y;
      if ( vx * vx + vy * vy > 625. ) {
         if ( loud )
            player_message( _( "#rYou are going too fast to land on %s." ), _( planet->name ) );
         return 1;
      }
      return 0;
   }

   int refused = 0;
   if ( !planet_hasService( planet, PLANET_SERVICE_INHABITED ) )
      player_message( _( "#oReady to land on %s." ), _( planet->name ) );
   else {
      const char *msg = planet->land_msg;
      if ( !planet->can_land && planet->land_override <= 0 ) {
         if ( planet->bribed && planet->land_override == 0 )
            msg = planet->bribe_ack_msg;
         else
            refused = 1;
      }
      player_message( "#%c%s>#0 %s", planet_getColourChar( planet ), _( planet->name ),
                      msg != NULL ? _( msg ) : "" );
   }
   if ( refused )
      return 2;
   player_setFlag( PLAYER_LANDPERM );
   if ( !silent && !autotarget )
      player_playNav();
   return player_checkLand( 0, 1 );
}

int player_land( int loud, int silent )
{
   int r = player_checkLand( loud, silent );
   if ( r != 0 )
      return r;

   Pilot *pp = player.p;
   player_autonavEnd();
   if ( pilot_isFlag( pp, PILOT_AFTERBURNER ) ) {
      pilot_afterburnOver( pp );
   }
   player_accel( 0. );
   if ( pilot_outfitOffAll( pp ) > 0 )
      pilot_calcStats( pp );
   if ( player_engine_group >= 0 )
      sound_pauseGroup( player_engine_group );
   if ( player_hyper_group >= 0 )
      sound_pauseGroup( player_hyper_group );
   pilot_setFlag( pp, PILOT_LANDING );
   pp->ptimer = 2. * ( conf.dt_mod * pp->stats.time_mod * pp->ship->time_mod );
   pp->landing_delay = pp->ptimer;
   pp->solid->thrust = 0.;
   pp->solid->dir_vel = 0.;
   return 0;
}

/* The nearest known jump point that is not exit-only, or -1. */
static int player_nearestJump( void )
{
   int    best   = -1;
   double best_d = 0.;
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ ) {
      const JumpPoint *jp = &cur_system->jumps[i];
      if ( !jp_isKnown( jp ) || jp_isFlag( jp, JP_EXITONLY ) )
         continue;
      double d = player_dist2( &player.p->solid->pos, &jp->pos );
      if ( best < 0 || d < best_d ) {
         best   = i;
         best_d = d;
      }
   }
   return best;
}

int player_jump( int loud )
{
   Pilot *pp = player.p;
   if ( pp == NULL || cur_system == NULL || pilot_isFlag( pp, PILOT_HYPERSPACE ) ||
        pilot_isFlag( pp, PILOT_MANUAL_CONTROL ) || pilot_isFlag( pp, PILOT_DISABLED ) )
      return 0;

   if ( pp->nav_hyperspace < 0 ) {
      int j = player_nearestJump();
      if ( j < 0 ) {
         if ( loud )
            player_message( "%s", _( "#rNo known jump point found." ) );
         return 0;
      }
      /* Selecting first: a system the map cannot route to would drop the new target. */
      map_select( cur_system->jumps[j].target, 0 );
      player_targetHyperspaceSet( j );
      const JumpPoint *jp = &cur_system->jumps[j];
      if ( player_dist2( &pp->solid->pos, &jp->pos ) > jp->radius * jp->radius )
         return 0;
   }

   if ( pilot_isFlag( pp, PILOT_HYP_PREP ) ) {
      pilot_hyperspaceAbort( pp );
      player_message( "%s", _( "#rAborting hyperspace sequence." ) );
      return 0;
   }
   if ( pilot_isFlag( pp, PILOT_NOJUMP ) ) {
      if ( loud )
         player_message( "%s", _( "#rHyperspace drive is offline." ) );
      return 0;
   }
   if ( pp->fuel < pp->fuel_consumption ) {
      if ( loud )
         player_message( "%s", _( "#rYou do not have enough fuel to hyperspace jump." ) );
      return 0;
   }
   if ( !pilot_canJump( pp ) ) {
      if ( loud )
         player_message( "%s",
                         _( "#rYou are too far from a jump point to initiate hyperspace." ) );
      return 0;
   }
   pilot_setFlag( pp, PILOT_HYP_PREP );
   pilot_rmFlag( pp, PILOT_LOCALJUMP );
   player_message( "%s", _( "#oPreparing for hyperspace." ) );
   player_accel( 0. );
   PilotWeaponSet *ws = &pp->weapon_sets[pp->active_set];
   pilot_weaponSetShootStop( pp, ws, 0 );
   pilot_weaponSetShootStop( pp, ws, 1 );
   return 1;
}

/* Can the ship start an escape jump at all? */
static int player_localJumpBlocked( const Pilot *pp )
{
   return pp->fuel < pp->fuel_consumption || pilot_isFlag( pp, PILOT_TAKEOFF ) ||
          pilot_isFlag( pp, PILOT_LANDING ) || pilot_isFlag( pp, PILOT_HYPERSPACE ) ||
          pilot_isFlag( pp, PILOT_DISABLED );
}

void player_localJump( void )
{
   Pilot *pp = player.p;
   if ( pp == NULL )
      return;
   if ( pp->fuel_consumption > pp->fuel ) {
      player_message( "%s", _( "#rNot enough fuel to perform escape jump." ) );
      return;
   }
   if ( player_localJumpBlocked( pp ) )
      return;
   player_restoreControl( 1, NULL );
   if ( pilot_isFlag( pp, PILOT_MANUAL_CONTROL ) || player_localJumpBlocked( pp ) ||
        pilot_isFlag( pp, PILOT_HYP_PREP ) )
      return;
   pp->solid->thrust  = 0.;
   pp->solid->dir_vel = 0.;
   pp->ptimer         = 5. * ( 0.75 + 0.25 * randfp() );
   pilot_setFlag( pp, PILOT_LOCALJUMP );
   pilot_setFlag( pp, PILOT_HYP_PREP );
   pilot_setFlag( pp, PILOT_HYPERSPACE );
   /* Tells the hyperspace update that the jump sound has already played. */
   pp->timer[0] = -2.;
}

/*
 * Runs once the jump completes, at the end of the update step so that no
 * script runs while the pilot list is being walked.
 */
void player_jumpArrive( void )
{
   Pilot *pp = player.p;
   if ( pp == NULL || cur_system == NULL )
      return;
   hooks_run( "jumpout" );
   if ( gui_isLoaded() ) {
      gui_updateNav();
      gui_updateTarget();
   }
   player_targetPlanetSet( -1, 1 );
   pp->nav_asteroid = -1;
   econ_queued      = 0;

   int64_t dt = (int64_t)trunc( 100000. * pp->stats.jump_delay ) * QTIME_SECOND;
   qorv_time += dt;
   if ( dt > 0 )
      hook_time_accum += dt;

   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      Planet *p = cur_system->planets[i];
      gl_freeTexture( p->gfx_space );
      p->gfx_space = NULL;
   }

   StarSystem *from = cur_system;
   StarSystem *to   = NULL;
   if ( pp->nav_hyperspace >= 0 && pp->nav_hyperspace < array_size( from->jumps ) )
      to = from->jumps[pp->nav_hyperspace].target;
   if ( to == NULL ) {
      WARN( "Player arrived from hyperspace without a destination system" );
      player_rmFlag( PLAYER_HYP_END );
      return;
   }
   space_init( to->name );
   space_calcJumpInPos( cur_system, from, &pp->solid->pos, &pp->solid->vel, &pp->solid->dir );
   cam_setTargetPilot( pp->id, 0 );
   for ( int f = PILOT_HYP_PREP; f <= PILOT_HYPERSPACE; f++ )
      pilot_rmFlag( pp, f );
   pp->ptimer = 1.;
   pp->fuel -= pp->fuel_consumption;
   map_jump();

   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( p == pp || !pilot_isFlag( p, PILOT_PERSIST ) )
         continue;
      space_calcJumpInPos( cur_system, from, &p->solid->pos, &p->solid->vel, &p->solid->dir );
      ai_freetask( p->task );
      p->task = NULL;
   }

   if ( player_isFlag( PLAYER_AUTONAV ) ) {
      if ( pp->nav_hyperspace < 0 ) {
         player_message( _( "#oAutonav arrived at the %s system." ), _( cur_system->name ) );
         player_autonavEnd();
      } else {
         int left = array_size( map_path );
         player_message( n_( "#oAutonav continuing until destination (%d jump left).",
                             "#oAutonav continuing until destination (%d jumps left).", left ),
                         left );
      }
   }

   hooks_run( "jumpin" );
   hooks_run( "enter" );
   events_trigger( EVENT_TRIGGER_ENTER );
   missions_run( MIS_AVAIL_SPACE, -1, NULL, NULL );
   if ( player_soundOk() && snd_hypJump >= 0 && player_hyper_group >= 0 )
      sound_playGroup( player_hyper_group, snd_hypJump, 1 );
   player_rmFlag( PLAYER_HYP_END );
}

/* A landing that came due this step. */
void player_landDue( void )
{
   if ( player.p != NULL && player.p->nav_planet >= 0 && !landed && cur_system != NULL &&
        player.p->nav_planet < array_size( cur_system->planets ) )
      land( cur_system->planets[player.p->nav_planet], 0 );
   player_rmFlag( PLAYER_LANDACK );
}

/* Next screenshot number to try (whole run). */
static int screenshot_cur = 0;

/* Encodes a surface as PNG into a new buffer (*len bytes, freed by the
 * caller); null when it cannot. */
static void *player_encodePNG( SDL_Surface *s, Sint64 *len )
{
   /* A PNG of raw rows never outgrows them by more than the zlib block and filter overhead. */
   size_t cap = (size_t)s->pitch * s->h;
   cap += cap / 100 + (size_t)s->h + 4096;
   void      *buf = malloc( cap );
   SDL_RWops *rw  = ( buf != NULL ) ? SDL_RWFromMem( buf, (int)cap ) : NULL;
   int        ok  = ( rw != NULL && IMG_SavePNG_RW( s, rw, 0 ) == 0 );
   if ( ok )
      *len = SDL_RWtell( rw );
   if ( rw != NULL )
      SDL_RWclose( rw );
   if ( !ok ) {
      free( buf );
      return NULL;
   }
   return buf;
}

/* Why the last screenshot was not taken, as the player is told it. */
static char screenshot_why[512];

/* Records why a screenshot is not taken and warns of it, reported as
 * func; with abort set, after the warning that it is given up. */
static void player_screenshotFailAs( const char *func, int abort, const char *fmt, ... )
{
   va_list ap;
   va_start( ap, fmt );
   vsnprintf( screenshot_why, sizeof( screenshot_why ), fmt, ap );
   va_end( ap );
   if ( abort )
      WARN_AS( func, "Aborting screenshot" );
   WARN_AS_FMT( func, "%s", screenshot_why );
}
#define player_screenshotFail( ... ) player_screenshotFailAs( __func__, __VA_ARGS__ )

/* Writes n bytes to a file of the write directory, through the gate of
 * the engine's files; 0 on success. */
static int player_writeFile( const char *path, const void *buf, Sint64 n )
{
   char host[QFILE_PATH_MAX];
   if ( qfile_writePath( host, path ) < 0 )
      return -1;
   return qfile_writeFile( buf, (size_t)n, host );
}

/* The next free screenshot file name, or -1 when all are taken. */
int player_screenshotFree( char *path, size_t len )
{
   for ( ; screenshot_cur < 999; screenshot_cur++ ) {
      snprintf( path, len, "screenshots/screenshot%03d.png", screenshot_cur );
      char        host[QFILE_PATH_MAX];
      struct stat st;
      if ( qfile_writePath( host, path ) < 0 || qfile_lstat( host, &st ) != 0 )
         return screenshot_cur;
   }
   return -1;
}

/* Adds the size of a regular file of the screenshots' folder. */
static void player_screenshotAdd( const char *name, const struct stat *st, void *data )
{
   (void)name;
   if ( S_ISREG( st->st_mode ) )
      *(int64_t *)data += st->st_size;
}

int64_t player_screenshotsBytes( void )
{
   char    dir[QFILE_PATH_MAX];
   int64_t bytes = 0;
   if ( qfile_writePath( dir, "screenshots" ) >= 0 )
      qfile_listDir( dir, player_screenshotAdd, &bytes );
   return bytes;
}

/* Makes sure "screenshots" exists in the write directory (or where the
 * player's link to it leads); 0, or -1 with the reason recorded. */
static int player_screenshotDir( void )
{
   char host[QFILE_PATH_MAX];
   if ( qfile_writePath( host, "screenshots" ) >= 0 && qfile_makeFolder( host ) == 0 )
      return 0;
   player_screenshotFail( 1, _( "Dir '%s' does not exist and unable to create: %s" ), host,
                          strerror( errno ) );
   return -1;
}

/*
 * Writes the window to the next free screenshot file.  With a bound (>= 0)
 * the folder's files together may not pass it: a full folder refuses before
 * the window is read, and the new file is counted at its encoded size.
 */
static int player_screenshotWrite( int64_t bound )
{
   screenshot_why[0] = '\0';
   if ( player_screenshotDir() != 0 )
      return -1;
   char path[PATH_MAX];
   if ( player_screenshotFree( path, sizeof( path ) ) < 0 ) {
      player_screenshotFail( 0, "%s", _( "You have reached the maximum amount of screenshots [999]" ) );
      return -1;
   }
   int64_t used = ( bound >= 0 ) ? player_screenshotsBytes() : 0;
   if ( bound >= 0 && used >= bound ) {
      player_screenshotFail( 0, _( "Screenshots may not take more than %d MiB." ),
                             (int)( bound >> 20 ) );
      return -1;
   }
   int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   if ( w <= 0 || h <= 0 ) {
      player_screenshotFail( 1, "%s", _( "The window could not be read." ) );
      return -1;
   }
   size_t   pitch = (size_t)w * 3;
   uint8_t *px    = (uint8_t *)malloc( pitch * h );
   SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat( 0, w, h, 24, SDL_PIXELFORMAT_RGB24 );
   if ( px == NULL || s == NULL ) {
      free( px );
      SDL_FreeSurface( s );
      player_screenshotFail( 1, "%s", _( "The window could not be read." ) );
      return -1;
   }
   glPixelStorei( GL_PACK_ALIGNMENT, 1 );
   glReadPixels( 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px );
   /* GL's first row is the bottom one. */
   for ( int i = 0; i < h; i++ )
      memcpy( (uint8_t *)s->pixels + (size_t)i * s->pitch, px + ( h - 1 - i ) * pitch, pitch );
   free( px );
   Sint64 len = 0;
   void  *png = player_encodePNG( s, &len );
   SDL_FreeSurface( s );
   int ret = -1;
   if ( png == NULL )
      player_screenshotFail( 1, "%s", _( "The window could not be read." ) );
   else if ( bound >= 0 && used + len > bound )
      player_screenshotFail( 0, _( "Screenshots may not take more than %d MiB." ),
                             (int)( bound >> 20 ) );
   else if ( player_writeFile( path, png, len ) != 0 )
      player_screenshotFail( 1, _( "Cannot write '%s': %s" ), path, qfile_why( errno ) );
   else {
      screenshot_cur++;
      ret = 0;
   }
   free( png );
   return ret;
}

void player_screenshot( void )
{
   /* The player who pressed the key is told why none was taken. */
   if ( player_screenshotWrite( -1 ) != 0 )
      player_message( _( "#rAborting screenshot: %s" ), screenshot_why );
}

int player_screenshotBounded( void )
{
   return player_screenshotWrite( PLAYER_SCREENSHOTS_MAX_BYTES );
}
