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
#include "game_harness.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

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

/* One step of the scripted player, run once per frame from the clock. */
void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0: /* The main menu is up: press its New Game hotkey. */
      if ( menu_isOpen( MENU_MAIN ) && frames > 10 ) {
         seen.menu_seen = 1;
         game_tap( SDLK_n );
         game_nextStage();
      }
      break;
   case 1: /* The name dialogue is open: type a name and accept it. */
      if ( !menu_isOpen( MENU_MAIN ) && toolkit_open && frames > 10 ) {
         seen.dialogue_seen = 1;
         game_text( "Zed" );
         game_nextStage();
      }
      break;
   case 2:
      if ( frames > 5 ) {
         game_tap( SDLK_RETURN );
         game_nextStage();
      }
      break;
   case 3: /* In space: accelerate for two seconds (the default layout flies on WASD). */
      if ( player.p != NULL && !toolkit_open && frames > 30 ) {
         snprintf( seen.name, sizeof( seen.name ), "%s", player.name );
         seen.x0   = player.p->solid->pos.x;
         seen.y0   = player.p->solid->pos.y;
         seen.dir0 = player.p->solid->dir;
         game_key( SDLK_w, 1 );
         game_nextStage();
      }
      break;
   case 4:
      if ( frames > 120 ) {
         game_key( SDLK_w, 0 );
         seen.x1 = player.p->solid->pos.x;
         seen.y1 = player.p->solid->pos.y;
         game_key( SDLK_a, 1 );
         game_nextStage();
      }
      break;
   case 5: /* Half a second of turning left. */
      if ( frames > 30 ) {
         game_key( SDLK_a, 0 );
         seen.dir1        = player.p->solid->dir;
         seen.reached_end = 1;
         game_screenshot( "newgame_flight.png" );
         game_tap( SDLK_h );
         game_nextStage();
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
         game_tap( SDLK_j );
         game_nextStage();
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

} // namespace

TEST( NewGame, NameThePilotAndFly )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   game_run( script );

   EXPECT_TRUE( seen.menu_seen );
   EXPECT_TRUE( seen.dialogue_seen );
   ASSERT_TRUE( seen.reached_end ) << "stuck at stage " << game.stage;
   EXPECT_STREQ( seen.name, "Zed" );
   /* Two seconds of thrust move the ship well away from where it started. */
   EXPECT_GT( hypot( seen.x1 - seen.x0, seen.y1 - seen.y0 ), 10. );
   /* The left key turns the ship. */
   EXPECT_GT( fabs( remainder( seen.dir1 - seen.dir0, 2. * M_PI ) ), 0.1 );
   /* "h" targets a jump point and "j" on it jumps into the neighbouring system. */
   ASSERT_STRNE( seen.sys0, "" ) << "no jump point targeted";
   EXPECT_STRNE( seen.sys1, "" ) << "no arrival, stuck at stage " << game.stage;
   EXPECT_STRNE( seen.sys1, seen.sys0 );
   EXPECT_TRUE( seen.jumped );
   EXPECT_LT( seen.fuel1, seen.fuel0 );
}
