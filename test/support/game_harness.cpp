/*
 * The whole-game harness (see game_harness.h).
 */
#include "game_harness.h"

#include <SDL2/SDL_image.h>
#include <atomic>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vector>

#include "menu.h"
#include "opengl_tex.h"
#include "player.h"
#include "qorv.h"
#include "rng.h"
#include "toolkit.h"
#include "testutil.h"
#include "test_env.h"

GameSession game;
int         game_updatesPerFrame = 1;
int         game_processorClock  = 0;
bool        game_wallClock       = false;
void ( *game_sleepScript )( void ) = nullptr;

namespace {

/* The simulated clock counts whole nanoseconds: a frame of GAME_FRAME is
 * then measured as at most GAME_FRAME, so the loop never splits it into two
 * update steps.  The ticks are read by the music thread too. */
const int64_t        FRAME_NS = (int64_t)( GAME_FRAME * 1e9 );
int64_t              simNs    = 0; /* Never goes back, across sessions too. */
int64_t              sessionNs = 0; /* simNs when the session started. */
std::atomic<Uint32>  simMs{ 0 };
int                  newGameStep   = 0; /* Progress of game_newGame. */
int                  newGameFrames = 0;
struct timespec      wallStart;
std::string          failure;           /* The first reason a script gave up. */
void ( *gameScript )( void ) = nullptr;
const uint32_t       GAME_SEED     = 20261215;

/* A frame of several update steps lasts exactly that many steps, so the
 * split gives each of them the length of a one-step frame. */
int64_t frameNs( void )
{
   return FRAME_NS * game_updatesPerFrame;
}

void simAdvance( int64_t ns )
{
   simNs += ns;
   simMs.store( (Uint32)( simNs / 1000000 ) );
}

/* Called by the engine's clock once per frame, and once before the first
 * frame, when the game has loaded and its loop starts. */
uint32_t gameSeed( void )
{
   const char *env = getenv( "KELVARAN_TEST_SEED" );
   return ( env != NULL && env[0] != '\0' ) ? (uint32_t)strtoul( env, NULL, 10 ) : GAME_SEED;
}

/* The process's processor time at the last frame on the processor clock;
 * -1 while the clock is not on it. */
int64_t cpuNs = -1;

/* How long the frame that ends now lasted. */
int64_t frameLength( void )
{
   if ( !game_processorClock ) {
      cpuNs = -1;
      return frameNs();
   }
   struct timespec ts;
   clock_gettime( CLOCK_PROCESS_CPUTIME_ID, &ts );
   int64_t now  = (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
   int64_t last = cpuNs;
   cpuNs        = now;
   return ( last < 0 ) ? frameNs() : now - last;
}

/* The wall clock in nanoseconds. */
int64_t wallNs( void )
{
   struct timespec t;
   clock_gettime( CLOCK_MONOTONIC, &t );
   return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* Once the session follows the wall clock: simNs minus the wall clock. */
int64_t wallOffset  = 0;
bool    wallStarted = false;

int simMonotonic( struct timespec *ts )
{
   /* Seeded again as the loop starts, so that what the loading drew
    * (which depends on the pack, not the test) leaves every session of a
    * run in the same state. */
   if ( game.total == 0 )
      rng_seed( gameSeed() );
   if ( !game_wallClock )
      simAdvance( frameLength() );
   else {
      if ( !wallStarted )
         wallOffset = simNs - wallNs();
      wallStarted = true;
      simAdvance( wallNs() + wallOffset - simNs );
   }
   game.frames++;
   game.total++;
   if ( game.total > game.limit ) { /* A stuck session ends instead of hanging. */
      if ( !quit )
         fprintf( stderr, "game_run: the session reached its limit of %d frames in stage %d\n",
                  game.limit, game.stage );
      quit = 1;
   } else if ( gameScript != nullptr )
      gameScript();
   ts->tv_sec  = (time_t)( simNs / 1000000000 );
   ts->tv_nsec = (long)( simNs % 1000000000 );
   return 0;
}
Uint32 simTicks( void ) { return simMs.load(); }
void   simSleep( double s )
{
   if ( !game_wallClock ) {
      simAdvance( (int64_t)( s * 1e9 ) );
      if ( game_sleepScript != nullptr )
         game_sleepScript();
      return;
   }
   struct timespec t = { (time_t)s, (long)( ( s - (double)(time_t)s ) * 1e9 ) };
   nanosleep( &t, NULL );
}

} // namespace

GameFrameStep::GameFrameStep( int updates ) : saved( game_updatesPerFrame )
{
   /* A frame longer than QORV_SKIP_FRAME would be dropped by the loop. */
   const int most       = (int)( QORV_SKIP_FRAME / GAME_FRAME );
   game_updatesPerFrame = ( updates < 1 ) ? 1 : ( updates > most ) ? most : updates;
}

GameFrameStep::~GameFrameStep()
{
   game_updatesPerFrame = saved;
}

void game_nextStage( void )
{
   game.stage++;
   game.frames = 0;
}

void game_fail( const char *fmt, ... )
{
   char    buf[512];
   va_list ap;
   va_start( ap, fmt );
   vsnprintf( buf, sizeof( buf ), fmt, ap );
   va_end( ap );
   fprintf( stderr, "game_run: stage %d, frame %d: %s\n", game.stage, game.frames, buf );
   if ( failure.empty() )
      failure = buf;
   quit = 1;
}

const char *game_failure( void )
{
   return failure.c_str();
}

double game_time( void )
{
   return (double)( simNs - sessionNs ) * 1e-9;
}

double game_wallTime( void )
{
   struct timespec now;
   clock_gettime( CLOCK_MONOTONIC, &now );
   return (double)( now.tv_sec - wallStart.tv_sec ) +
          (double)( now.tv_nsec - wallStart.tv_nsec ) * 1e-9;
}

void game_key( SDL_Keycode key, int down, Uint16 mod )
{
   SDL_Event e           = {};
   e.type                = down ? SDL_KEYDOWN : SDL_KEYUP;
   e.key.state           = down ? SDL_PRESSED : SDL_RELEASED;
   e.key.keysym.sym      = key;
   e.key.keysym.scancode = SDL_GetScancodeFromKey( key );
   /* A real keyboard also changes the modifier state SDL reports. */
   SDL_Keymod bit = KMOD_NONE;
   switch ( key ) {
   case SDLK_LSHIFT: bit = KMOD_LSHIFT; break;
   case SDLK_RSHIFT: bit = KMOD_RSHIFT; break;
   case SDLK_LCTRL: bit = KMOD_LCTRL; break;
   case SDLK_RCTRL: bit = KMOD_RCTRL; break;
   case SDLK_LALT: bit = KMOD_LALT; break;
   case SDLK_RALT: bit = KMOD_RALT; break;
   default: break;
   }
   if ( bit != KMOD_NONE )
      SDL_SetModState( (SDL_Keymod)( down ? ( SDL_GetModState() | bit )
                                          : ( SDL_GetModState() & ~bit ) ) );
   e.key.keysym.mod = (Uint16)( SDL_GetModState() | mod );
   SDL_PushEvent( &e );
}

void game_tap( SDL_Keycode key )
{
   game_key( key, 1 );
   game_key( key, 0 );
}

void game_text( const char *text )
{
   SDL_Event e = {};
   e.type      = SDL_TEXTINPUT;
   snprintf( e.text.text, sizeof( e.text.text ), "%s", text );
   SDL_PushEvent( &e );
}

void game_wheel( int dy )
{
   SDL_Event e = {};
   e.type      = SDL_MOUSEWHEEL;
   e.wheel.y   = dy;
   SDL_PushEvent( &e );
}

void game_mouseMove( int x, int y )
{
   SDL_Event e = {};
   e.type      = SDL_MOUSEMOTION;
   e.motion.x  = x;
   e.motion.y  = y;
   SDL_PushEvent( &e );
}

void game_click( int x, int y, int button )
{
   game_mouseMove( x, y );
   SDL_Event e     = {};
   e.type          = SDL_MOUSEBUTTONDOWN;
   e.button.button = (Uint8)button;
   e.button.state  = SDL_PRESSED;
   e.button.clicks = 1;
   e.button.x      = x;
   e.button.y      = y;
   SDL_PushEvent( &e );
   e.type         = SDL_MOUSEBUTTONUP;
   e.button.state = SDL_RELEASED;
   SDL_PushEvent( &e );
}

int game_newGame( const char *name )
{
   newGameFrames++;
   switch ( newGameStep ) {
   case 0: /* The main menu is up: its New Game hotkey. */
      if ( menu_isOpen( MENU_MAIN ) && newGameFrames > game_seconds( 1. / 6. ) ) {
         game_tap( SDLK_n );
         newGameStep   = 1;
         newGameFrames = 0;
      }
      return 0;
   case 1: /* The name dialogue. */
      if ( !menu_isOpen( MENU_MAIN ) && toolkit_open && newGameFrames > game_seconds( 1. / 6. ) ) {
         game_text( name );
         newGameStep   = 2;
         newGameFrames = 0;
      }
      return 0;
   case 2:
      if ( newGameFrames > game_seconds( 1. / 12. ) ) {
         game_tap( SDLK_RETURN );
         newGameStep   = 3;
         newGameFrames = 0;
      }
      return 0;
   default: /* In space once the ship exists and the dialogue is gone. */
      return player.p != NULL && !toolkit_open && newGameFrames > game_seconds( 0.5 );
   }
}

std::string game_run( void ( *script )( void ), const std::string &home_in )
{
   /* The screen is read back: no other test's window may cover the game's. */
   testutil_requireDisplay( true );
   std::string home = home_in.empty() ? testutil_tmpdir() : home_in;
   setenv( "HOME", home.c_str(), 1 );
   setenv( "XDG_CONFIG_HOME", ( home + "/config" ).c_str(), 1 );
   setenv( "XDG_DATA_HOME", ( home + "/data" ).c_str(), 1 );
   testutil_shareShaderCache();
   /* The game's own disk caches (glyph fields, judged images, collision
    * maps) are keyed by content and written aside and renamed: every
    * session of the suite may share them, as the driver's cache is shared,
    * rather than build them anew at each start. */
   if ( getenv( "XDG_CACHE_HOME" ) == NULL )
      setenv( "XDG_CACHE_HOME", KELVARAN_TEST_CACHE_DIR "/game", 1 );
   game       = GameSession{ 0, 0, 0, game.limit > 0 ? game.limit : game_seconds( 333. ) };
   gameScript = script;
   quit       = 0;
   game_processorClock = 0;
   game_sleepScript    = nullptr;
   newGameStep = newGameFrames = 0;
   failure.clear();
   sessionNs = simNs;
   game_wallClock = false;
   wallStarted    = false;
   clock_gettime( CLOCK_MONOTONIC, &wallStart );
   /* The engine seeds itself from this as it starts, before the system
    * behind the main menu is made: the whole session, menu scene
    * included, draws the same random numbers every run. */
   setenv( "KELVARAN_SEED", std::to_string( gameSeed() ).c_str(), 1 );
   static QorvClock clock = { simMonotonic, simTicks, simSleep };
   qorv_setClock( &clock );
   /* The simulated clock outruns the pool: a sheet decoding there would
    * show at another frame each run. */
   gl_texDrawWaits( 1 );
   char  arg0[] = "kelvaran";
   char  arg1[] = "-d";
   char  arg2[] = KELVARAN_SOURCE_DIR "/dat";
   char *argv[] = { arg0, arg1, arg2, NULL };
   qorv_main( 3, argv );
   gameScript = nullptr;
   return home;
}

/* The game's window sits at the display's origin: what Xvfb shows is the frame. */
void game_pixel( int x, int y, unsigned char rgb[3] )
{
   int  w = 0, h = 0;
   auto px = testutil_grabScreen( &w, &h );
   rgb[0] = rgb[1] = rgb[2] = 0;
   if ( x < 0 || y < 0 || x >= w || y >= h )
      return;
   memcpy( rgb, &px[( (size_t)y * w + x ) * 3], 3 );
}

int game_screenshot( const char *path )
{
   int  w = 0, h = 0;
   auto px = testutil_grabScreen( &w, &h );
   if ( px.empty() )
      return -1;
   SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom( px.data(), w, h, 24, w * 3,
                                                        SDL_PIXELFORMAT_RGB24 );
   if ( s == NULL )
      return -1;
   int ret = IMG_SavePNG( s, path );
   SDL_FreeSurface( s );
   return ret;
}
