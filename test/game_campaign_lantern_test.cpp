/*
 * The Lantern Guild's chain played through the real engine: the scholar in
 * the bar at Oskar Yards gives a survey beacon to carry into the Quiet and
 * hold there; back home the navigator asks for the lost survey ship, which
 * the pilot finds, boards with the board key and whose crew it brings home.
 * The next landing opens Dawnmark Station.  Travel between systems goes
 * through the game's own teleport command; within a system the ship is
 * carried to its goal.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "console.h"
#include "faction.h"
#include "font.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "land.h"
#include "mission.h"
#include "npc.h"
#include "opengl.h"
#include "osd.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "qtime.h"
#include "shiplog.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"
#include "unidiff.h"

namespace {

const char *const GUILD_PORT = "Oskar Yards";

struct Seen {
   int     survey_accepted, survey_cargo, survey_osd_active_enter, survey_osd_active_read;
   int64_t survey_paid;
   double  standing0, standing_survey;
   int     survey_cargo_after;
   int     rescue_accepted, wreck_found, boarded, rescue_cargo;
   int64_t rescue_paid;
   int     rescue_done;
   double  standing_rescue;
   int     dawnmark, dawnmark_log, dawnmark_station;
   int64_t credits;
   GameTime hold_start;
   double   hold_seconds; /* Game time on station until the readings were done. */
   int     landings;
} seen;

double guild( void )
{
   return faction_getPlayer( faction_get( "Lantern Guild" ) );
}

/* Lands at the guild's port, in the bar tab; 1 once there. */
int landHome( int frames )
{
   if ( !game_landAt( GUILD_PORT, frames ) || !land_loaded || frames % game_seconds( 1. / 3. ) != 0 || game_dismissDialogues() )
      return 0;
   return 1;
}

void next( int stage )
{
   game.stage  = stage;
   game.frames = 0;
}

void script( void )
{
   const int frames = game.frames;
   if ( getenv( "CAMPAIGN_TRACE" ) != NULL && frames % game_seconds( 5 ) == game_seconds( 5 ) - 1 ) {
      fprintf( stderr, "stage %d landed %d sys %s osd %d t %f\n", game.stage, landed,
               cur_system ? cur_system->name : "-", missionOsdActive( "Lantern Survey" ), (double)SDL_GetTicks() );
      game_screenshot( "lantern_trace.png" );
   }
   if ( game.stage > 0 && player.p == NULL ) {
      game_fail( "the player has no ship" );
      return;
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Lamplighter" ) ) {
         game.limit = game_seconds( 300 );
         seen.standing0 = guild();
         teleportTo( "Oskar" );
         next( 1 );
      }
      break;
   case 1: /* Into the bar at the guild's port. */
      if ( frames > game_seconds( 0.5 ) && landHome( frames ) ) {
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         next( 2 );
      }
      break;
   case 2: /* The scholar offers the survey: approach and say yes. */
      if ( frames < game_seconds( 1. / 3. ) || barApproach( "Lantern Scholar", frames ) != 1 )
         break;
      next( 3 );
      break;
   case 3:
      if ( frames == game_seconds( 1. / 3. ) )
         game_tap( SDLK_y );
      if ( frames == game_seconds( 5. / 6. ) ) {
         seen.survey_accepted = runningMission( "Lantern Survey" ) != NULL;
         seen.survey_cargo    = missionCargo();
         game_tap( SDLK_t );
         next( 4 );
      }
      break;
   case 4: /* Into the Quiet: the beacon wakes on arrival. */
      if ( frames == game_seconds( 1 ) && !landed )
         teleportTo( "Quiet" );
      if ( frames == game_seconds( 2 ) ) {
         seen.survey_osd_active_enter = missionOsdActive( "Lantern Survey" );
         seen.hold_start              = qorv_time;
         next( 5 );
      }
      break;
   case 5: /* Half a minute on station, at the game's own top speed. */
      speedUp( frames );
      if ( missionOsdActive( "Lantern Survey" ) == 2 || frames == game_seconds( 60 ) ) {
         seen.hold_seconds = (double)( qorv_time - seen.hold_start ) / QORV_TIME_RATE;
         seen.survey_osd_active_read = missionOsdActive( "Lantern Survey" );
         seen.credits                = player.p->credits;
         teleportTo( "Oskar" );
         next( 6 );
      }
      break;
   case 6: /* Home: the readings are paid on landing. */
      if ( frames > game_seconds( 0.5 ) && landHome( frames ) ) {
         seen.survey_paid        = player.p->credits - seen.credits;
         seen.survey_cargo_after = missionCargo();
         seen.standing_survey    = guild();
         game_tap( SDLK_t );
         next( 7 );
      }
      break;
   case 7: /* The navigator waits in the bar from the next landing on. */
      if ( frames > game_seconds( 1 ) && !landed )
         next( 8 );
      break;
   case 8:
      if ( frames > game_seconds( 0.5 ) && landHome( frames ) ) {
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         next( 9 );
      }
      break;
   case 9: {
      if ( frames < game_seconds( 1. / 3. ) )
         break;
      int r = barApproach( "Lantern Navigator", frames );
      if ( r < 0 && frames > game_seconds( 5. / 3. ) ) {
         game_fail( "no Lantern Navigator in the bar" );
         break;
      }
      if ( r == 1 )
         next( 10 );
      break;
   }
   case 10:
      if ( frames == game_seconds( 1. / 3. ) )
         game_tap( SDLK_y );
      if ( frames == game_seconds( 5. / 6. ) ) {
         seen.rescue_accepted = runningMission( "Lost Surveyor" ) != NULL;
         game_tap( SDLK_t );
         next( 11 );
      }
      break;
   case 11: /* The survey ship drifts dark in the Quiet. */
      if ( frames == game_seconds( 1 ) && !landed )
         teleportTo( "Quiet" );
      if ( frames > game_seconds( 2 ) ) {
         Pilot *wreck = pilotNamed( "Lantern Surveyor" );
         if ( wreck == NULL )
            break;
         seen.wreck_found = 1;
         /* Alongside it, matching its drift; then target and board. */
         player.p->solid->pos   = wreck->solid->pos;
         player.p->solid->pos.x += 30.;
         player.p->solid->vel   = wreck->solid->vel;
         if ( frames % game_seconds( 0.5 ) == 0 ) {
            if ( player.p->target != wreck->id )
               game_tap( SDLK_t );
            else
               game_tap( SDLK_b );
         }
         if ( runningMission( "Lost Surveyor" ) != NULL && missionOsdActive( "Lost Surveyor" ) == 2 ) {
            seen.boarded      = 1;
            seen.rescue_cargo = missionCargo();
            next( 12 );
         }
      }
      break;
   case 12:
      if ( frames < game_seconds( 0.5 ) || game_dismissDialogues() )
         break;
      seen.credits = player.p->credits;
      teleportTo( "Oskar" );
      next( 13 );
      break;
   case 13:
      if ( frames > game_seconds( 0.5 ) && landHome( frames ) ) {
         seen.rescue_paid     = player.p->credits - seen.credits;
         seen.rescue_done     = runningMission( "Lost Surveyor" ) == NULL;
         seen.standing_rescue = guild();
         seen.landings++;
         seen.dawnmark = diff_isApplied( "Dawnmark Station Opens" );
         if ( seen.dawnmark || seen.landings > 2 ) {
            seen.dawnmark_log     = shiplog_getID( "dawnmark" ) >= 0;
            seen.dawnmark_station = planet_get( "Dawnmark Station" ) != NULL &&
                                    planet_get( "Dawnmark Station" )->real;
            quit = 1;
            break;
         }
         game_tap( SDLK_t );
         next( 14 );
      }
      break;
   case 14:
      if ( frames > game_seconds( 1 ) && !landed )
         next( 13 );
      break;
   default:
      quit = 1;
   }
}

TEST( GameCampaign, LanternChainOpensDawnmark )
{
   GameFrameStep step( 3 ); /* A chain of trips and landings. */
   seen = Seen{};
   game_run( script );
   EXPECT_STREQ( game_failure(), "" );
   EXPECT_TRUE( seen.survey_accepted );
   EXPECT_EQ( seen.survey_cargo, 1 );
   EXPECT_EQ( seen.survey_osd_active_enter, 1 );
   EXPECT_EQ( seen.survey_osd_active_read, 2 );
   EXPECT_GE( seen.hold_seconds, 29. ); /* Not before the half minute. */
   EXPECT_EQ( seen.survey_paid, 45000 );
   EXPECT_EQ( seen.survey_cargo_after, 0 );
   EXPECT_GT( seen.standing_survey, seen.standing0 );
   EXPECT_TRUE( seen.rescue_accepted );
   EXPECT_TRUE( seen.wreck_found );
   EXPECT_TRUE( seen.boarded );
   EXPECT_EQ( seen.rescue_cargo, 1 );
   EXPECT_EQ( seen.rescue_paid, 70000 );
   EXPECT_TRUE( seen.rescue_done );
   EXPECT_GT( seen.standing_rescue, seen.standing_survey );
   EXPECT_TRUE( seen.dawnmark );
   EXPECT_TRUE( seen.dawnmark_log );
   EXPECT_TRUE( seen.dawnmark_station );
}

} // namespace
