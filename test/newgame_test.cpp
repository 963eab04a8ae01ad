/*
 * The whole program on the real data pack: New Game from the main menu, the
 * player types a name and flies with the default keys.  Input arrives only
 * as injected SDL events and the frame clock is simulated, so the run
 * advances on game time whatever the machine's load.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "menu.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const double FRAME = 1. / 60.; /* Simulated seconds per frame. */

double simNow = 0.;  /* Simulated monotonic clock. */
int    stage  = 0;   /* Step of the scripted session. */
int    frames = 0;   /* Frames spent in the current stage. */
int    total  = 0;   /* Frames since start-up. */

/* What the session saw. */
struct Seen {
   int    menu_seen;
   int    dialogue_seen;
   char   name[64];
   double x0, y0, x1, y1;
   double dir0, dir1;
   int    reached_end;
   char   sys0[64], sys1[64]; /* Systems before and after the jump. */
   double fuel0, fuel1;
   int    jumped;
} seen;

void pushKey( SDL_Keycode key, int down )
{
   SDL_Event e          = {};
   e.type               = down ? SDL_KEYDOWN : SDL_KEYUP;
   e.key.state          = down ? SDL_PRESSED : SDL_RELEASED;
   e.key.keysym.sym     = key;
   e.key.keysym.scancode = SDL_GetScancodeFromKey( key );
   e.key.windowID       = 0;
   SDL_PushEvent( &e );
}

void pushText( const char *text )
{
   SDL_Event e = {};
   e.type      = SDL_TEXTINPUT;
   snprintf( e.text.text, sizeof( e.text.text ), "%s", text );
   SDL_PushEvent( &e );
}

void nextStage( void )
{
   stage++;
   frames = 0;
}

/* One step of the scripted player, run once per frame from the clock. */
void script( void )
{
   frames++;
   total++;
   if ( total > 20000 ) { /* A stuck session ends instead of hanging. */
      quit = 1;
      return;
   }
   switch ( stage ) {
   case 0: /* The main menu is up: press its New Game hotkey. */
      if ( menu_isOpen( MENU_MAIN ) && frames > 10 ) {
         seen.menu_seen = 1;
         pushKey( SDLK_n, 1 );
         pushKey( SDLK_n, 0 );
         nextStage();
      }
      break;
   case 1: /* The name dialogue is open: type a name and accept it. */
      if ( !menu_isOpen( MENU_MAIN ) && toolkit_open && frames > 10 ) {
         seen.dialogue_seen = 1;
         pushText( "Zed" );
         nextStage();
      }
      break;
   case 2:
      if ( frames > 5 ) {
         pushKey( SDLK_RETURN, 1 );
         pushKey( SDLK_RETURN, 0 );
         nextStage();
      }
      break;
   case 3: /* In space: accelerate for two seconds (the default layout flies on WASD). */
      if ( player.p != NULL && !toolkit_open && frames > 30 ) {
         snprintf( seen.name, sizeof( seen.name ), "%s", player.name );
         seen.x0   = player.p->solid->pos.x;
         seen.y0   = player.p->solid->pos.y;
         seen.dir0 = player.p->solid->dir;
         pushKey( SDLK_w, 1 );
         nextStage();
      }
      break;
   case 4:
      if ( frames > 120 ) {
         pushKey( SDLK_w, 0 );
         seen.x1 = player.p->solid->pos.x;
         seen.y1 = player.p->solid->pos.y;
         pushKey( SDLK_a, 1 );
         nextStage();
      }
      break;
   case 5: /* Half a second of turning left. */
      if ( frames > 30 ) {
         pushKey( SDLK_a, 0 );
         seen.dir1        = player.p->solid->dir;
         seen.reached_end = 1;
         pushKey( SDLK_h, 1 );
         pushKey( SDLK_h, 0 );
         nextStage();
      }
      break;
   case 6: /* A jump point is targeted: put the ship on it, at rest, and press the jump key. */
      if ( frames > 10 ) {
         if ( player.p->nav_hyperspace < 0 ) {
            quit = 1;
            break;
         }
         const JumpPoint *jp = &cur_system->jumps[player.p->nav_hyperspace];
         snprintf( seen.sys0, sizeof( seen.sys0 ), "%s", cur_system->name );
         seen.fuel0               = player.p->fuel;
         player.p->solid->pos     = jp->pos;
         player.p->solid->vel.x   = 0.;
         player.p->solid->vel.y   = 0.;
         pushKey( SDLK_j, 1 );
         pushKey( SDLK_j, 0 );
         nextStage();
      }
      break;
   case 7: /* The drive charges, the ship jumps and arrives in the neighbouring system. */
      if ( strcmp( cur_system->name, seen.sys0 ) != 0 ) {
         snprintf( seen.sys1, sizeof( seen.sys1 ), "%s", cur_system->name );
         seen.fuel1  = player.p->fuel;
         seen.jumped = !pilot_isFlag( player.p, PILOT_HYPERSPACE );
         quit        = 1;
      } else if ( frames > 60 * 60 )
         quit = 1;
      break;
   }
}

int simMonotonic( struct timespec *ts )
{
   simNow += FRAME;
   script();
   ts->tv_sec  = (time_t)floor( simNow );
   ts->tv_nsec = (long)llround( ( simNow - floor( simNow ) ) * 1e9 );
   return 0;
}
Uint32 simTicks( void ) { return (Uint32)( simNow * 1000. ); }
void   simSleep( double s ) { simNow += s; }

} // namespace

TEST( NewGame, NameThePilotAndFly )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   std::string home = testutil_tmpdir();
   setenv( "HOME", home.c_str(), 1 );
   setenv( "XDG_CONFIG_HOME", ( home + "/config" ).c_str(), 1 );
   setenv( "XDG_DATA_HOME", ( home + "/data" ).c_str(), 1 );
   QorvClock clock = { simMonotonic, simTicks, simSleep };
   qorv_setClock( &clock );
   char  arg0[] = "kelvaran";
   char  arg1[] = "-d";
   char  arg2[] = KELVARAN_SOURCE_DIR "/dat";
   char *argv[] = { arg0, arg1, arg2, NULL };
   qorv_main( 3, argv );

   EXPECT_TRUE( seen.menu_seen );
   EXPECT_TRUE( seen.dialogue_seen );
   ASSERT_TRUE( seen.reached_end ) << "stuck at stage " << stage;
   EXPECT_STREQ( seen.name, "Zed" );
   /* Two seconds of thrust move the ship well away from where it started. */
   EXPECT_GT( hypot( seen.x1 - seen.x0, seen.y1 - seen.y0 ), 10. );
   /* The left key turns the ship. */
   EXPECT_GT( fabs( remainder( seen.dir1 - seen.dir0, 2. * M_PI ) ), 0.1 );
   /* "h" targets a jump point and "j" on it jumps into the neighbouring system. */
   ASSERT_STRNE( seen.sys0, "" ) << "no jump point targeted";
   EXPECT_STRNE( seen.sys1, "" ) << "no arrival, stuck at stage " << stage;
   EXPECT_STRNE( seen.sys1, seen.sys0 );
   EXPECT_TRUE( seen.jumped );
   EXPECT_LT( seen.fuel1, seen.fuel0 );
}
