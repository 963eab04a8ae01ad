/*
 * The whole program on the real data pack: a new pilot opens the Lua
 * console with its key and teleports to a neighbouring system by typing a
 * script call; the HUD shows the fuel the ship carries.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "array.h"
#include "menu.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "game_harness.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

struct Seen {
   char   from[64], to[64], target[64];
   double fuel0, fuel1;
   int    console_seen;
   int    arrived;
} seen;

void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0: /* New Game from the main menu, as a person would start it. */
      if ( game_newGame( "Tess" ) )
         game_nextStage();
      break;
   case 1: /* In space: the HUD is up; open the console. */
      if ( player.p != NULL && !toolkit_open && frames > game_seconds( 1 ) ) {
         game_screenshot( "teleport_before.png" );
         snprintf( seen.from, sizeof( seen.from ), "%s", cur_system->name );
         if ( array_size( cur_system->jumps ) == 0 ) {
            quit = 1;
            break;
         }
         snprintf( seen.target, sizeof( seen.target ), "%s",
                   cur_system->jumps[0].target->name );
         seen.fuel0 = player.p->fuel;
         game_tap( SDLK_F2 );
         game_nextStage();
      }
      break;
   case 2:
      if ( window_exists( "wdwLuaConsole" ) && frames > game_seconds( 1. / 6. ) ) {
         seen.console_seen = 1;
         char line[256];
         snprintf( line, sizeof( line ), "player.teleport(\"%s\")", seen.target );
         game_text( line );
         game_nextStage();
      }
      break;
   case 3:
      if ( frames > game_seconds( 1. / 12. ) ) {
         game_tap( SDLK_RETURN );
         game_nextStage();
      }
      break;
   case 4:
      if ( frames > game_seconds( 1. / 6. ) ) {
         game_tap( SDLK_ESCAPE );
         game_nextStage();
      }
      break;
   case 5: /* Back in space, in the other system. */
      if ( !toolkit_open && frames > game_seconds( 1 ) ) {
         snprintf( seen.to, sizeof( seen.to ), "%s", cur_system->name );
         seen.fuel1   = player.p->fuel;
         seen.arrived = 1;
         game_screenshot( "teleport_after.png" );
         quit = 1;
      } else if ( frames > game_seconds( 10 ) )
         quit = 1;
      break;
   }
}

} // namespace

TEST( GameTeleport, ConsoleTeleportsToANeighbour )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   GameFrameStep step( 2 ); /* A flight after the jump. */
   game.limit = game_seconds( 100 );
   game_run( script );
   ASSERT_STRNE( seen.from, "" ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( seen.console_seen );
   ASSERT_TRUE( seen.arrived ) << "stuck at stage " << game.stage;
   EXPECT_STREQ( seen.to, seen.target );
   EXPECT_STRNE( seen.to, seen.from );
   /* A teleport is no jump: no fuel is spent. */
   EXPECT_EQ( seen.fuel1, seen.fuel0 );
}
