/*
 * The whole program on the real data pack: a new pilot lands with the land
 * key, takes off with the Take Off button (which saves the game), lands
 * again and quits (which saves again); a second run loads the game from
 * the main menu's Load Game window and finds the pilot as it quit; after
 * taking off again (the "t" key) and losing the ship, the death menu's
 * Continue restores that last take-off's save.  A take-off whose save
 * fails leaves its alert open, and a quit request still ends the game.
 */
#include <gtest/gtest.h>

#include <physfs.h>
#include <string.h>

#include "array.h"
#include "land.h"
#include "load.h"
#include "menu.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "qxml.h"
#include "space.h"
#include "game_harness.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

/* What the sessions saw. */
struct Seen {
   char        planet[64];
   int64_t     credits;
   std::string takeoff_save; /* The file right after the first take-off. */
   GameTime    quit_time; /* The clock when the first run quit, landed again. */
   int         quit_asked;
   std::string quit_save; /* The file once the first run quit. */
   int         load_window;
   int         listed;
   char        loaded_name[64];
   char        loaded_planet[64];
   int64_t     loaded_credits;
   GameTime    loaded_time;
   double      loaded_fuel, loaded_fuel_max;
   int         took_off_again;
   GameTime    second_save_time;
   int         death_menu;
   int         continued;
   char        continued_planet[64];
   int64_t     continued_credits;
   GameTime    continued_time;
} seen;

/* The pilot's save file as it is now, or "". */
std::string saveFile( void )
{
   return testutil_readFile( std::string( PHYSFS_getWriteDir() ) + "/saves/Saver.qs" );
}

/* The first planet of the system the player may land on. */
int landableIndex( void )
{
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i]->services & PLANET_SERVICE_LAND )
         return i;
   return -1;
}

/* Dismisses a dialogue that a landing's events put up (over the landing
 * window or over space). */
int dismissDialogues( void )
{
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( !( w->flags & ( WINDOW_KILL | WINDOW_NORENDER ) ) && w->id != land_wid ) {
         game_tap( SDLK_RETURN );
         return 1;
      }
   return 0;
}

/* Clicks the middle of a widget of a (tab) window, as the mouse would. */
void clickWidget( unsigned int wid, const char *name )
{
   Window *w   = toolkit_getWindow( wid );
   Widget *wgt = window_getwgt( wid, name );
   if ( w == NULL || wgt == NULL )
      return;
   game_click( w->x + wgt->x + wgt->w / 2,
               gl_screen.logical_h - ( w->y + wgt->y + wgt->h / 2 ) );
}

/* Carries the ship to the port (flying over would take minutes) and asks
 * to land with the target and land keys; 1 once landed. */
int landHere( int frames )
{
   if ( landed )
      return 1;
   int i = landableIndex();
   if ( i < 0 || frames > game_seconds( 60 ) )
      quit = 1;
   else if ( frames % game_seconds( 2. / 3. ) == 1 && !pilot_isFlag( player.p, PILOT_LANDING ) &&
             !pilot_isFlag( player.p, PILOT_TAKEOFF ) ) {
      player.p->solid->pos   = cur_system->planets[i]->pos;
      player.p->solid->vel.x = player.p->solid->vel.y = 0.;
      game_tap( player.p->nav_planet != i ? SDLK_p : SDLK_l );
   }
   return 0;
}

/* Stages 0 and 1 of a session: New Game with a pilot of that name, who
 * lands; the script goes on from stage 2 once landed. */
void newPilotLands( const char *name )
{
   if ( game.stage == 0 && game_newGame( name ) )
      game_nextStage();
   else if ( game.stage == 1 && landHere( game.frames ) )
      game_nextStage();
}

/* First run: New Game, land, take off (which saves), land again and quit
 * (which saves again). */
void firstRun( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
   case 1:
      newPilotLands( "Saver" );
      break;
   case 2: /* Landed: the Take Off button. */
      if ( !land_loaded || frames % game_seconds( 1. / 3. ) != 0 || dismissDialogues() )
         break;
      snprintf( seen.planet, sizeof( seen.planet ), "%s", land_planet->name );
      seen.credits = player.p->credits;
      game_screenshot( "save_landed.png" );
      clickWidget( land_getWid( LAND_WINDOW_MAIN ), "btnTakeoff" );
      game_nextStage();
      break;
   case 3: /* In space: the take-off saved. */
      if ( frames > game_seconds( 10 ) )
         quit = 1;
      if ( frames % game_seconds( 1. / 3. ) != 0 || dismissDialogues() || landed )
         break;
      seen.takeoff_save = saveFile();
      game_nextStage();
      break;
   case 4:
      if ( landHere( frames ) )
         game_nextStage();
      break;
   case 5: /* Landed again: the window manager asks to quit. */
      if ( !land_loaded || frames % game_seconds( 1. / 3. ) != 0 || dismissDialogues() )
         break;
      seen.quit_time = qorv_time;
      {
         SDL_Event e = {};
         e.type      = SDL_QUIT;
         SDL_PushEvent( &e );
      }
      game_nextStage();
      break;
   case 6:
      if ( menu_isOpen( MENU_ASKQUIT ) && frames > game_seconds( 1. / 6. ) ) {
         seen.quit_asked = 1;
         game_tap( SDLK_y );
         game_nextStage();
      } else if ( frames > game_seconds( 10 ) )
         quit = 1;
      break;
   default:
      if ( frames > game_seconds( 10 ) )
         quit = 1;
      break;
   }
}

/* Second run: Load Game from the main menu, take off, die and continue. */
void secondRun( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( menu_isOpen( MENU_MAIN ) && frames > game_seconds( 1. / 6. ) ) {
         seen.quit_save = saveFile();
         game_tap( SDLK_l );
         game_nextStage();
      }
      break;
   case 1:
      if ( menu_isOpen( MENU_LOAD ) && frames > game_seconds( 1. / 6. ) ) {
         seen.load_window = 1;
         seen.listed      = array_size( load_saves );
         game_screenshot( "save_load_window.png" );
         game_tap( SDLK_RETURN );
         game_nextStage();
      } else if ( frames > game_seconds( 5 ) )
         quit = 1;
      break;
   case 2:
      if ( frames > game_seconds( 10 ) ) {
         quit = 1;
         break;
      }
      if ( player.p == NULL || !landed || !land_loaded || menu_isOpen( MENU_MAIN ) ||
           frames % game_seconds( 1. / 3. ) != 0 || dismissDialogues() )
         break;
      snprintf( seen.loaded_name, sizeof( seen.loaded_name ), "%s", player.name );
      snprintf( seen.loaded_planet, sizeof( seen.loaded_planet ), "%s", land_planet->name );
      seen.loaded_credits  = player.p->credits;
      seen.loaded_time     = qorv_time;
      seen.loaded_fuel     = player.p->fuel;
      seen.loaded_fuel_max = player.p->fuel_max;
      game_screenshot( "save_loaded.png" );
      game_tap( SDLK_t );
      game_nextStage();
      break;
   case 3: /* Taken off (and saved again): the hull gives out. */
      if ( frames > game_seconds( 10 ) ) {
         quit = 1;
         break;
      }
      if ( landed || player.p == NULL || frames < game_seconds( 0.5 ) || dismissDialogues() )
         break;
      seen.took_off_again = 1;
      game_screenshot( "save_space_after_load.png" );
      {
         /* The time the take-off's save holds, read back from the list. */
         load_refresh();
         for ( int i = 0; i < array_size( load_saves ); i++ )
            if ( strcmp( load_saves[i].path, "saves/Saver.qs" ) == 0 )
               seen.second_save_time = load_saves[i].date;
      }
      player.p->armour = 0.;
      pilot_dead( player.p, 0 );
      game_nextStage();
      break;
   case 4:
      if ( menu_isOpen( MENU_DEATH ) && frames > game_seconds( 1. / 6. ) ) {
         seen.death_menu = 1;
         game_tap( SDLK_c );
         game_nextStage();
      } else if ( frames > game_seconds( 30 ) )
         quit = 1;
      break;
   case 5:
      if ( player.p != NULL && landed && !player_isFlag( PLAYER_DESTROYED ) ) {
         seen.continued = 1;
         snprintf( seen.continued_planet, sizeof( seen.continued_planet ), "%s",
                   land_planet->name );
         seen.continued_credits = player.p->credits;
         seen.continued_time    = qorv_time;
         quit                   = 1;
      } else if ( frames > game_seconds( 10 ) )
         quit = 1;
      break;
   }
}

} // namespace

TEST( GameSave, TakeOffSavesThenLoadAndContinueAfterDeath )
{
   GameFrameStep step( 3 ); /* Two sessions of flying, landing and dying. */
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   std::string home = game_run( firstRun );
   ASSERT_STRNE( seen.planet, "" ) << "never landed, stuck at stage " << game.stage;
   ASSERT_NE( seen.takeoff_save, "" ) << "the take-off saved nothing";
   EXPECT_TRUE( seen.quit_asked ) << "stuck at stage " << game.stage;

   game_run( secondRun, home );
   /* Quitting while landed saved over the take-off's save, and that is the
    * game loaded. */
   EXPECT_NE( seen.quit_save, "" );
   EXPECT_NE( seen.quit_save, seen.takeoff_save );
   EXPECT_TRUE( seen.load_window ) << "stuck at stage " << game.stage;
   EXPECT_GE( seen.listed, 1 );
   EXPECT_STREQ( seen.loaded_name, "Saver" ) << "stuck at stage " << game.stage;
   EXPECT_STREQ( seen.loaded_planet, seen.planet );
   EXPECT_EQ( seen.loaded_credits, seen.credits );
   EXPECT_EQ( seen.loaded_time, seen.quit_time );
   /* The landing of the load refuels, as every landing on this port does. */
   EXPECT_EQ( seen.loaded_fuel, seen.loaded_fuel_max );
   EXPECT_TRUE( seen.took_off_again ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( seen.death_menu ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( seen.continued ) << "stuck at stage " << game.stage;
   EXPECT_STREQ( seen.continued_planet, seen.planet );
   EXPECT_EQ( seen.continued_credits, seen.credits );
   /* Continue turns the clock back to the time the take-off saved. */
   EXPECT_GT( seen.second_save_time, 0 );
   EXPECT_EQ( seen.continued_time / 1000, seen.second_save_time / 1000 );
}

namespace {

/* What the failing save's session saw. */
struct Failed {
   int alert;       /* The failed save's alert was open. */
   int asked;       /* The first quit request asked its question. */
   int quit_frame;  /* game.total when the second request was made; -1 before. */
   int last_frame;  /* game.total when the script last ran. */
} failed;

/* Pushes a quit request, as the window manager makes one. */
void requestQuit( void )
{
   SDL_Event e = {};
   e.type      = SDL_QUIT;
   SDL_PushEvent( &e );
}

/* A new pilot lands and takes off with every save failing: the take-off's
 * alert opens, and two quit requests are made over it (the second while
 * the first one's question is showing), which end the game. */
void failingSaveRun( void )
{
   const int frames  = game.frames;
   failed.last_frame = game.total;
   switch ( game.stage ) {
   case 0:
   case 1:
      newPilotLands( "Failer" );
      break;
   case 2: /* Landed: every save fails from now on, then Take Off. */
      if ( !land_loaded || frames % game_seconds( 1. / 3. ) != 0 || dismissDialogues() )
         break;
      xmlw_failAfter = 0;
      clickWidget( land_getWid( LAND_WINDOW_MAIN ), "btnTakeoff" );
      game_nextStage();
      break;
   case 3: /* The alert of the failed save is up: the first request. */
      if ( window_exists( "dlgMsg" ) && frames > game_seconds( 1. / 6. ) ) {
         failed.alert = 1;
         requestQuit();
         game_nextStage();
      } else if ( frames > game_seconds( 10 ) )
         game_fail( "no alert of the failed save" );
      break;
   case 4: /* Its question is up: the second request. */
      if ( menu_isOpen( MENU_ASKQUIT ) && frames > game_seconds( 1. / 6. ) ) {
         failed.asked      = 1;
         failed.quit_frame = game.total;
         requestQuit();
         game_nextStage();
      } else if ( frames > game_seconds( 10 ) )
         game_fail( "the quit request asked nothing" );
      break;
   default:
      if ( frames > game_seconds( 10 ) )
         game_fail( "the game did not end after its quit requests" );
      break;
   }
}

} // namespace

TEST( GameSave, AQuitRequestEndsTheGameOverAFailedSavesAlert )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   failed            = Failed{};
   failed.quit_frame = -1;
   game_run( failingSaveRun );
   xmlw_failAfter = -1;
   EXPECT_TRUE( failed.alert ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( failed.asked ) << "stuck at stage " << game.stage;
   EXPECT_STREQ( game_failure(), "" );
   ASSERT_GE( failed.quit_frame, 0 );
   /* The game ended within a few frames of the request. */
   EXPECT_LE( failed.last_frame - failed.quit_frame, game_seconds( 1 ) );
}
