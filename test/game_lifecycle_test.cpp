/*
 * One run, many games: a pilot finishes the Lantern Guild's survey (a
 * unique mission) and sees the welcome (a unique event), then goes after
 * the lost surveyor into the Quiet.  The next game, begun from the title
 * screen or by Restart after death, offers the survey and the welcome
 * again and holds nothing of the old one: no hook, timer, marker, claim,
 * objective, running mission or knowledge of the map.  Loading one saved
 * pilot and then another leaves nothing of the first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <physfs.h>
#include <string>
#include <vector>

#include "claim.h"
#include "event.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "game_ui.h"
#include "hook.h"
#include "load.h"
#include "map.h"
#include "menu.h"
#include "qlua.h"
#include "qorv.h"
#include "testutil.h"

namespace {

const char *const GUILD_PORT   = "Oskar Yards";
const char *const SURVEY       = "Lantern Survey";
const char *const RESCUE       = "Lost Surveyor";
const char *const WELCOME      = "Welcome to the Reach";
const char *const WELCOME_TEXT = "Welcome to Kelvar Reach";
const char *const HOME         = "Tessaly";
/* Hook ids are handed out one after another from 1: a session of these
 * tests makes far fewer. */
const uint64_t HOOK_SCAN = 200000;

/* What a game holds that the next one must not inherit. */
struct Leftovers {
   std::vector<uint64_t>     hooks;
   int                       timers = 0;
   std::vector<unsigned int> osds;
   std::vector<std::string>  missions, marked, known;
};

Leftovers snapshot( void )
{
   Leftovers l;
   for ( uint64_t id = 1; id < HOOK_SCAN; id++ ) {
      const Hook *h = hook_get( id );
      if ( h == NULL || h->deleted )
         continue;
      l.hooks.push_back( id );
      l.timers += h->is_timer;
   }
   for ( int i = 0; i < MISSION_MAX; i++ ) {
      const Mission *m = player_missions[i];
      if ( m->id == 0 || m->data == NULL )
         continue;
      l.missions.push_back( m->data->name );
      if ( m->osd != 0 )
         l.osds.push_back( m->osd );
   }
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *s = &systems_stack[i];
      if ( sys_isFlag( s, SYSTEM_MARKED ) )
         l.marked.push_back( s->name );
      if ( sys_isKnown( s ) )
         l.known.push_back( s->name );
   }
   return l;
}

/* A system the start of every game knows: home and the lanes out of it. */
int knownAtStart( const StarSystem *s )
{
   const StarSystem *home = system_get( HOME );
   if ( s == home )
      return 1;
   for ( int i = 0; home != NULL && i < array_size( home->jumps ); i++ )
      if ( home->jumps[i].target == s )
         return 1;
   return 0;
}

/* Whatever of the old game is still there, one item a line ("" for nothing).
 * At the start of a new game nothing may be claimed and only home and its
 * lanes known; a loaded game brings its own claims and map. */
std::string stale( const Leftovers &old, int fresh_start )
{
   std::string out;
   for ( uint64_t id : old.hooks ) {
      const Hook *h = hook_get( id );
      if ( h != NULL && !h->deleted )
         out += "hook " + std::to_string( id ) + " on " + h->stack + "\n";
   }
   for ( unsigned int id : old.osds ) {
      LogCapture quiet; /* A missing list is warned about. */
      if ( osd_get( id ) != NULL )
         out += "objectives " + std::to_string( id ) + "\n";
   }
   for ( const std::string &name : old.missions )
      if ( runningMission( name.c_str() ) != NULL )
         out += "mission " + name + "\n";
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *s = &systems_stack[i];
      if ( sys_isFlag( s, SYSTEM_MARKED ) )
         out += std::string( "marker on " ) + s->name + "\n";
      if ( fresh_start && claim_isClaimed( i ) )
         out += std::string( "claim on " ) + s->name + "\n";
      if ( fresh_start && sys_isKnown( s ) && !knownAtStart( s ) )
         out += std::string( "known " ) + s->name + "\n";
   }
   if ( array_size( map_path ) > 0 )
      out += "route\n";
   if ( player.p != NULL && missionCargo() > 0 )
      out += "mission cargo\n";
   if ( mission_isDone( mission_getID( SURVEY ) ) )
      out += "survey done\n";
   return out;
}

/* What the sessions saw. */
struct Seen {
   int         welcome_done, survey_done, rescue_running;
   Leftovers   old;
   int         new_game, welcome_again, survey_offered;
   std::string leftovers;
   int         restart_button;
   int         alder_survey, birch_loaded;
   std::string alder_name, birch_name;
   int         stage_reached;
} seen;

void next( int stage )
{
   game.stage  = stage;
   game.frames = 0;
}

/* Lands at the guild's port and opens its bar; 1 once there. */
int guildBar( int frames )
{
   if ( frames < game_seconds( 1. / 2. ) || !game_landAt( GUILD_PORT, frames ) || !land_loaded ||
        !onBeat( frames, 1. / 3., 0. ) || game_dismissDialogues() )
      return 0;
   game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
   return 1;
}

/* Ends a running mission the way its own script would on success. */
void finishMission( Mission *m )
{
   static const char code[] = "misn.finish( true )";
   lua_State        *L      = qorvL;
   ASSERT_EQ( luaL_loadbuffer( L, code, sizeof( code ) - 1, "=lifecycle" ), 0 );
   lua_rawgeti( L, LUA_REGISTRYINDEX, m->env );
   lua_setfenv( L, -2 );
   misn_setEnv( m );
   misn_runFunc( m, "lifecycle", 0 );
}

/* Stages 0 to 3 of every first game: a new pilot from the title screen
 * flies to the guild's port and says yes to the scholar in its bar; 1 once
 * the survey should be running. */
int takeSurvey( const char *name )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( newPilot( name, frames ) ) {
         game.limit = game_seconds( 300. );
         teleportTo( "Oskar" );
         next( 1 );
      }
      break;
   case 1:
      if ( guildBar( frames ) )
         next( 2 );
      break;
   case 2:
      if ( frames >= game_seconds( 1. / 3. ) && barApproach( "Lantern Scholar", frames ) == 1 )
         next( 3 );
      break;
   case 3:
      if ( frames == game_seconds( 1. / 3. ) )
         game_tap( SDLK_y );
      return frames == game_seconds( 5. / 6. );
   }
   return 0;
}

/* A pilot plays the old game: the welcome, the survey finished, then after
 * the lost surveyor in the Quiet.  Stages 0 to 9; the script moves on to
 * stage 10 with the leftovers recorded. */
void oldGame( const char *name )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
   case 1:
   case 2:
   case 3: /* The readings are taken at once. */
      if ( takeSurvey( name ) ) {
         Mission *m = runningMission( SURVEY );
         if ( m == NULL ) {
            quit = 1;
            break;
         }
         finishMission( m );
         seen.survey_done = mission_isDone( mission_getID( SURVEY ) );
         game_tap( SDLK_t );
         next( 4 );
      }
      break;
   case 4: /* The navigator waits in the bar from the next landing on. */
      if ( frames > game_seconds( 1. ) && !landed )
         next( 5 );
      break;
   case 5:
      if ( guildBar( frames ) )
         next( 6 );
      break;
   case 6: {
      if ( frames < game_seconds( 1. / 3. ) )
         break;
      int r = barApproach( "Lantern Navigator", frames );
      if ( r < 0 && frames > game_seconds( 5. / 3. ) )
         quit = 1;
      else if ( r == 1 )
         next( 7 );
      break;
   }
   case 7:
      if ( frames == game_seconds( 1. / 3. ) )
         game_tap( SDLK_y );
      if ( frames == game_seconds( 5. / 6. ) ) {
         seen.rescue_running = runningMission( RESCUE ) != NULL;
         game_tap( SDLK_t );
         next( 8 );
      }
      break;
   case 8: /* Into the Quiet, where the survey ship drifts. */
      if ( frames == game_seconds( 1. ) && !landed )
         teleportTo( "Quiet" );
      if ( frames > game_seconds( 2. ) && pilotNamed( "Lantern Surveyor" ) != NULL && !toolkit_open ) {
         seen.welcome_done = event_isDone( event_dataID( WELCOME ) );
         seen.old          = snapshot();
         next( 10 );
      }
      break;
   }
}

/* The next game, once its pilot flies: nothing old, the welcome again, and
 * the survey offered at the guild's bar. */
void nextGame( int frames )
{
   switch ( game.stage ) {
   case 20:
      if ( frames > game_seconds( 1. / 2. ) && messagesWith( WELCOME_TEXT ) > 0 ) {
         seen.new_game      = 1;
         seen.leftovers     = stale( seen.old, 1 );
         seen.welcome_again = 1;
         teleportTo( "Oskar" );
         next( 21 );
      } else if ( frames > game_seconds( 10. ) )
         quit = 1;
      break;
   case 21:
      if ( guildBar( frames ) )
         next( 22 );
      break;
   case 22:
      if ( frames >= game_seconds( 1. / 3. ) ) {
         seen.survey_offered = barApproach( "Lantern Scholar", frames ) >= 0;
         quit                = 1;
      }
      break;
   }
}

void newGameScript( void )
{
   const int frames = game.frames;
   seen.stage_reached = game.stage;
   if ( game.stage < 10 ) {
      oldGame( "Elder" );
      return;
   }
   switch ( game.stage ) {
   case 10: /* Back to the title screen through the small menu. */
      if ( smallMenuKey( SDLK_x, frames + game_seconds( 1. ) ) ) {
         naming_step = 0;
         next( 11 );
      }
      break;
   case 11:
      if ( newPilot( "Younger", frames ) )
         next( 20 );
      else if ( frames > game_seconds( 10. ) )
         quit = 1;
      break;
   default:
      nextGame( frames );
      break;
   }
}

void restartScript( void )
{
   const int frames = game.frames;
   seen.stage_reached = game.stage;
   if ( game.stage < 10 ) {
      oldGame( "Fallen" );
      return;
   }
   switch ( game.stage ) {
   case 10: /* The pilot never kept a save (the take-offs' one goes), then dies. */
      PHYSFS_delete( "saves/Fallen.qs" );
      PHYSFS_delete( "saves/Fallen.qs.backup" );
      player.p->armour = 0.;
      pilot_dead( player.p, 0 );
      next( 11 );
      break;
   case 11:
      if ( menu_isOpen( MENU_DEATH ) && frames > game_seconds( 1. / 6. ) ) {
         game_screenshot( "lifecycle_death.png" );
         seen.restart_button = window_getwgt( window_get( "wdwRIP" ), "btnRestart" ) != NULL;
         game_tap( SDLK_r );
         naming_step = 1;
         next( 12 );
      } else if ( frames > game_seconds( 30. ) )
         quit = 1;
      break;
   case 12:
      if ( newPilot( "Reborn", frames ) )
         next( 20 );
      else if ( frames > game_seconds( 10. ) )
         quit = 1;
      break;
   default:
      nextGame( frames );
      break;
   }
}

/* Row of the saved pilot of that name in the load window's list, or -1. */
int saveRow( const char *name )
{
   for ( int i = 0; i < array_size( load_saves ); i++ )
      if ( load_saves[i].player_name != NULL && strcmp( load_saves[i].player_name, name ) == 0 )
         return i;
   return -1;
}

/* In the open load window, picks that pilot and loads it; 1 once asked. */
int loadPilot( const char *name, int frames )
{
   unsigned int wid = window_get( "wdwLoadGameMenu" );
   if ( !menu_isOpen( MENU_LOAD ) || wid == 0 || frames < game_seconds( 1. / 6. ) )
      return 0;
   int row = saveRow( name );
   if ( row < 0 ) {
      quit = 1;
      return 0;
   }
   if ( toolkit_getListPos( wid, "lstSaves" ) != row ) {
      if ( onBeat( frames, 1. / 6., 0. ) )
         game_clickRow( wid, "lstSaves", row );
      return 0;
   }
   game_clickWidget( wid, "btnLoad" );
   return 1;
}

/* Alder saves with the survey running, Birch saves with nothing; Alder is
 * loaded, then Birch. */
void loadScript( void )
{
   const int frames = game.frames;
   seen.stage_reached = game.stage;
   switch ( game.stage ) {
   case 0:
   case 1:
   case 2:
   case 3: /* With the survey, take off: the take-off saves. */
      if ( takeSurvey( "Alder" ) ) {
         game_tap( SDLK_t );
         next( 4 );
      }
      break;
   case 4: /* Back to the title screen. */
      if ( smallMenuKey( SDLK_x, frames ) ) {
         naming_step = 0;
         next( 6 );
      }
      break;
   case 6:
      if ( newPilot( "Birch", frames ) )
         next( 7 );
      break;
   case 7: { /* Birch lands at home and takes off, which saves. */
      const char *port = game_firstPort();
      if ( port == NULL ) {
         quit = 1;
         break;
      }
      if ( !game_landAt( port, frames ) || !land_loaded || !onBeat( frames, 1. / 3., 0. ) ||
           game_dismissDialogues() )
         break;
      game_tap( SDLK_t );
      next( 8 );
      break;
   }
   case 8: /* From the small menu, load Alder. */
      if ( smallMenuKey( SDLK_l, frames ) )
         next( 10 );
      break;
   case 10:
      if ( loadPilot( "Alder", frames ) )
         next( 11 );
      else if ( frames > game_seconds( 10. ) )
         quit = 1;
      break;
   case 11:
      if ( player.p != NULL && landed && land_loaded && player.name != NULL &&
           strcmp( player.name, "Alder" ) == 0 && onBeat( frames, 1. / 3., 0. ) && !game_dismissDialogues() ) {
         seen.alder_name   = player.name;
         seen.alder_survey = runningMission( SURVEY ) != NULL;
         seen.old          = snapshot();
         game_tap( SDLK_t );
         next( 12 );
      } else if ( frames > game_seconds( 15. ) )
         quit = 1;
      break;
   case 12: /* Then Birch. */
      if ( smallMenuKey( SDLK_l, frames ) )
         next( 14 );
      break;
   case 14:
      if ( loadPilot( "Birch", frames ) )
         next( 15 );
      else if ( frames > game_seconds( 10. ) )
         quit = 1;
      break;
   case 15:
      if ( player.p != NULL && landed && land_loaded && player.name != NULL &&
           strcmp( player.name, "Birch" ) == 0 && onBeat( frames, 1. / 3., 0. ) && !game_dismissDialogues() ) {
         seen.birch_loaded = 1;
         seen.birch_name   = player.name;
         seen.leftovers    = stale( seen.old, 0 );
         quit              = 1;
      } else if ( frames > game_seconds( 15. ) )
         quit = 1;
      break;
   }
}

/* The old game really made what the next one must be rid of. */
void expectOldGame( void )
{
   EXPECT_TRUE( seen.welcome_done );
   EXPECT_TRUE( seen.survey_done );
   EXPECT_TRUE( seen.rescue_running );
   EXPECT_FALSE( seen.old.hooks.empty() );
   EXPECT_FALSE( seen.old.osds.empty() );
   EXPECT_NE( std::find( seen.old.marked.begin(), seen.old.marked.end(), "Quiet" ),
              seen.old.marked.end() );
   EXPECT_NE( std::find( seen.old.known.begin(), seen.old.known.end(), "Quiet" ),
              seen.old.known.end() );
}

void expectNextGame( void )
{
   EXPECT_TRUE( seen.new_game ) << "stuck at stage " << seen.stage_reached;
   EXPECT_EQ( seen.leftovers, "" );
   EXPECT_TRUE( seen.welcome_again );
   EXPECT_TRUE( seen.survey_offered ) << "stuck at stage " << seen.stage_reached;
}

} // namespace

TEST( GameLifecycle, NewGameAfterAFinishedCampaignStartsClean )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   GameFrameStep step( 2 ); /* Games played, lost and loaded one after another. */
   seen        = Seen{};
   naming_step = 0;
   game_run( newGameScript );
   ASSERT_GE( seen.stage_reached, 10 ) << "the old game got stuck";
   expectOldGame();
   expectNextGame();
}

TEST( GameLifecycle, RestartAfterDeathStartsClean )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   GameFrameStep step( 2 ); /* Games played, lost and loaded one after another. */
   seen        = Seen{};
   naming_step = 0;
   game_run( restartScript );
   ASSERT_GE( seen.stage_reached, 10 ) << "the old game got stuck";
   expectOldGame();
   EXPECT_TRUE( seen.restart_button );
   expectNextGame();
}

TEST( GameLifecycle, LoadingAnotherPilotLeavesNothingOfTheFirst )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   GameFrameStep step( 2 ); /* Games played, lost and loaded one after another. */
   seen        = Seen{};
   naming_step = 0;
   game_run( loadScript );
   EXPECT_EQ( seen.alder_name, "Alder" ) << "stuck at stage " << seen.stage_reached;
   EXPECT_TRUE( seen.alder_survey );
   EXPECT_FALSE( seen.old.hooks.empty() );
   EXPECT_FALSE( seen.old.marked.empty() );
   EXPECT_TRUE( seen.birch_loaded ) << "stuck at stage " << seen.stage_reached;
   EXPECT_EQ( seen.birch_name, "Birch" );
   EXPECT_EQ( seen.leftovers, "" );
}
