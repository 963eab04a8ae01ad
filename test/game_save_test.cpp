/*
 * The whole program on the real data pack: a new game is landed and saved
 * by quitting; a second run loads it from the main menu's Load Game window
 * and finds the pilot as it was; after the ship is destroyed the death
 * menu's Continue restores the save again.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "array.h"
#include "land.h"
#include "load.h"
#include "menu.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "game_harness.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

/* What the sessions saw. */
struct Seen {
   char    planet[64];
   int64_t credits;
   int     saved_landed;
   int     load_window;
   int     listed;
   char    loaded_name[64];
   char    loaded_planet[64];
   int64_t loaded_credits;
   int     death_menu;
   int     continued;
   int64_t continued_credits;
} seen;

/* The nearest planet of the system the player may land on. */
const Planet *landablePlanet( void )
{
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i]->services & PLANET_SERVICE_LAND )
         return cur_system->planets[i];
   return NULL;
}

/* First run: New Game, land, quit (which saves while landed). */
void firstRun( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( menu_isOpen( MENU_MAIN ) && frames > 10 ) {
         game_tap( SDLK_n );
         game_nextStage();
      }
      break;
   case 1:
      if ( !menu_isOpen( MENU_MAIN ) && toolkit_open && frames > 10 ) {
         game_text( "Saver" );
         game_nextStage();
      }
      break;
   case 2:
      if ( frames > 5 ) {
         game_tap( SDLK_RETURN );
         game_nextStage();
      }
      break;
   case 3: /* In space: the planet is far, so the ship is put beside it at rest. */
      if ( player.p != NULL && !toolkit_open && frames > 30 ) {
         const Planet *p = landablePlanet();
         if ( p == NULL ) {
            quit = 1;
            break;
         }
         player.p->solid->pos = p->pos;
         vect_reset( &player.p->solid->vel );
         game_nextStage();
      }
      break;
   case 4: /* Ask to land until the landing happens. */
      if ( landed ) {
         snprintf( seen.planet, sizeof( seen.planet ), "%s", land_planet->name );
         seen.credits = player.p->credits;
         game_nextStage();
      } else if ( frames % 30 == 29 )
         game_tap( SDLK_l );
      else if ( frames > 1200 )
         quit = 1;
      break;
   case 5: /* The window manager asks to quit: the quit question comes up. */
      if ( frames > 10 ) {
         SDL_Event e = {};
         e.type      = SDL_QUIT;
         SDL_PushEvent( &e );
         game_nextStage();
      }
      break;
   case 6:
      if ( menu_isOpen( MENU_ASKQUIT ) && frames > 10 ) {
         seen.saved_landed = landed;
         game_tap( SDLK_y );
         game_nextStage();
      } else if ( frames > 600 )
         quit = 1;
      break;
   default:
      if ( frames > 600 )
         quit = 1;
      break;
   }
}

/* Second run: Load Game from the main menu, then die and continue. */
void secondRun( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( menu_isOpen( MENU_MAIN ) && frames > 10 ) {
         game_tap( SDLK_l );
         game_nextStage();
      }
      break;
   case 1:
      if ( menu_isOpen( MENU_LOAD ) && frames > 10 ) {
         seen.load_window = 1;
         seen.listed      = array_size( load_saves );
         game_screenshot( "save_load_window.png" );
         game_tap( SDLK_RETURN );
         game_nextStage();
      } else if ( frames > 300 )
         quit = 1;
      break;
   case 2:
      if ( player.p != NULL && landed && !menu_isOpen( MENU_MAIN ) && frames > 10 ) {
         snprintf( seen.loaded_name, sizeof( seen.loaded_name ), "%s", player.name );
         snprintf( seen.loaded_planet, sizeof( seen.loaded_planet ), "%s", land_planet->name );
         seen.loaded_credits = player.p->credits;
         game_screenshot( "save_loaded.png" );
         /* Spend some money, take off and lose the ship. */
         player_modCredits( -1000 );
         takeoff( 0 );
         game_nextStage();
      } else if ( frames > 600 )
         quit = 1;
      break;
   case 3:
      if ( !landed && player.p != NULL && frames > 30 ) {
         game_screenshot( "save_space_after_load.png" );
         /* The hull gives out. */
         player.p->armour = 0.;
         pilot_dead( player.p, 0 );
         game_nextStage();
      }
      break;
   case 4:
      if ( menu_isOpen( MENU_DEATH ) && frames > 10 ) {
         seen.death_menu = 1;
         game_tap( SDLK_c );
         game_nextStage();
      } else if ( frames > 1800 )
         quit = 1;
      break;
   case 5:
      if ( player.p != NULL && landed && !player_isFlag( PLAYER_DESTROYED ) ) {
         seen.continued         = 1;
         seen.continued_credits = player.p->credits;
         quit                   = 1;
      } else if ( frames > 600 )
         quit = 1;
      break;
   }
}

} // namespace

TEST( GameSave, QuitWhileLandedThenLoadAndContinueAfterDeath )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   std::string home = game_run( firstRun );
   ASSERT_STRNE( seen.planet, "" ) << "never landed, stuck at stage " << game.stage;
   EXPECT_TRUE( seen.saved_landed );

   game_run( secondRun, home );
   EXPECT_TRUE( seen.load_window ) << "stuck at stage " << game.stage;
   EXPECT_GE( seen.listed, 1 );
   EXPECT_STREQ( seen.loaded_name, "Saver" ) << "stuck at stage " << game.stage;
   EXPECT_STREQ( seen.loaded_planet, seen.planet );
   EXPECT_EQ( seen.loaded_credits, seen.credits );
   EXPECT_TRUE( seen.death_menu ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( seen.continued ) << "stuck at stage " << game.stage;
   EXPECT_EQ( seen.continued_credits, seen.credits );
}
