/*
 * The whole-game harness (see game_harness.h).
 */
#include "game_harness.h"

#include <SDL2/SDL_image.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#include "menu.h"
#include "player.h"
#include "qorv.h"
#include "toolkit.h"
#include "testutil.h"

GameSession game;

namespace {

double       simNow = 0.;       /* Simulated monotonic clock. */
int          newGameStep   = 0; /* Progress of game_newGame. */
int          newGameFrames = 0;
void ( *gameScript )( void ) = nullptr;

/* Called by the engine's clock once per frame. */
int simMonotonic( struct timespec *ts )
{
   simNow += GAME_FRAME;
   game.frames++;
   game.total++;
   if ( game.total > game.limit ) /* A stuck session ends instead of hanging. */
      quit = 1;
   else if ( gameScript != nullptr )
      gameScript();
   ts->tv_sec  = (time_t)floor( simNow );
   ts->tv_nsec = (long)llround( ( simNow - floor( simNow ) ) * 1e9 );
   return 0;
}
Uint32 simTicks( void ) { return (Uint32)( simNow * 1000. ); }
void   simSleep( double s ) { simNow += s; }

} // namespace

void game_nextStage( void )
{
   game.stage++;
   game.frames = 0;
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
      if ( menu_isOpen( MENU_MAIN ) && newGameFrames > 10 ) {
         game_tap( SDLK_n );
         newGameStep   = 1;
         newGameFrames = 0;
      }
      return 0;
   case 1: /* The name dialogue. */
      if ( !menu_isOpen( MENU_MAIN ) && toolkit_open && newGameFrames > 10 ) {
         game_text( name );
         newGameStep   = 2;
         newGameFrames = 0;
      }
      return 0;
   case 2:
      if ( newGameFrames > 5 ) {
         game_tap( SDLK_RETURN );
         newGameStep   = 3;
         newGameFrames = 0;
      }
      return 0;
   default: /* In space once the ship exists and the dialogue is gone. */
      return player.p != NULL && !toolkit_open && newGameFrames > 30;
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
   game       = GameSession{ 0, 0, 0, game.limit > 0 ? game.limit : 20000 };
   gameScript = script;
   quit       = 0;
   newGameStep = newGameFrames = 0;
   static QorvClock clock = { simMonotonic, simTicks, simSleep };
   qorv_setClock( &clock );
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
