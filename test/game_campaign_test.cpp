/*
 * The pack's campaign played through the real engine.  A new pilot takes
 * delivery work from the mission computer at the capital (a parcel, a
 * freight contract, passengers), then carries each job to its port and is
 * paid on landing there.  Offers are picked with the mouse and the arrow
 * keys, and landing is asked with the game's keys; travel between systems
 * goes through the game's own teleport command.
 */
#include <gtest/gtest.h>

#include <utility>

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "console.h"
#include "faction.h"
#include "font.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "land.h"
#include "land_missions.h"
#include "mission.h"
#include "opengl.h"
#include "osd.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const HOME_PORT = "Tessaly Prime";
const char *const KINDS[]   = { "Parcel Run", "Freight Contract", "Passage" };
constexpr int     NKINDS    = 3;

/* One accepted job, as the computer offered it. */
struct Job {
   char    kind[64];
   char    title[128];
   char    planet[64], system[64];
   int64_t reward;
   char    reward_text[64]; /* The reward as offered. */
   int     osd_items;
   int     markers, computer_markers; /* Map markers right after accepting. */
   int     cargo_after_accept; /* Mission cargo tonnes right after accepting. */
   int64_t paid;               /* Credits gained on landing at the port. */
   char    told[1024];         /* The dialogues shown on landing there. */
   int     cargo_after_land;
   int     still_active;
   int     delivered;
};

struct Seen {
   Job     jobs[NKINDS];
   int     njobs;
   int     visits; /* Landings at the capital looking for work. */
   int     current;
   int64_t credits_before;
} seen;

/* The player's running mission of that title, or null. */
Mission *activeMission( const char *title )
{
   for ( int i = 0; i < MISSION_MAX; i++ ) {
      Mission *m = player_missions[i];
      if ( m != NULL && m->id != 0 && m->title != NULL && strcmp( m->title, title ) == 0 )
         return m;
   }
   return NULL;
}

/* Whether a job of that kind, or one to that port, is taken already (one
 * job a port keeps each landing's pay to one job). */
int taken( const char *kind, const char *planet )
{
   for ( int i = 0; i < seen.njobs; i++ )
      if ( strcmp( seen.jobs[i].kind, kind ) == 0 || strcmp( seen.jobs[i].planet, planet ) == 0 )
         return 1;
   return 0;
}

/* An offer of a kind not taken yet whose port is not the capital, or -1. */
int wantedOffer( void )
{
   for ( int i = 0; i < mission_ncomputer; i++ ) {
      const Mission *m = &mission_computer[i];
      if ( m->data == NULL || array_size( m->markers ) == 0 || m->markers[0].planet == NULL ||
           strcmp( m->markers[0].planet, HOME_PORT ) == 0 ||
           taken( m->data->name, m->markers[0].planet ) )
         continue;
      for ( int k = 0; k < NKINDS; k++ )
         if ( strcmp( m->data->name, KINDS[k] ) == 0 )
            return i;
   }
   return -1;
}

/* Every landing tab has a Take Off button on the same hotkey. */
void takeOff( void )
{
   game_tap( SDLK_t );
}

void script( void )
{
   const int frames = game.frames;
   if ( getenv( "CAMPAIGN_TRACE" ) != NULL && frames % game_seconds( 5 ) == game_seconds( 5 ) - 1 ) {
      fprintf( stderr, "stage %d jobs %d cur %d landed %d sys %s\n", game.stage, seen.njobs,
               seen.current, landed, cur_system ? cur_system->name : "-" );
      game_screenshot( "campaign_trace.png" );
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Courier" ) ) {
         game.limit = game_seconds( 200 );
         game_nextStage();
      }
      break;
   case 1: /* Land at the capital and open the mission computer. */
      if ( openComputer( HOME_PORT, frames ) ) {
         seen.visits++;
         game_nextStage();
      }
      break;
   case 2: { /* Step the selection to a wanted offer and accept it. */
      if ( frames % game_seconds( 0.25 ) != 0 || game_dismissDialogues() )
         break;
      unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
      int          i   = wantedOffer();
      if ( i < 0 ) {
         if ( frames == game_seconds( 0.5 ) )
            game_screenshot( "campaign_computer.png" );
         /* Nothing more here: go deliver, or look again after a take-off. */
         /* Freight has a deadline: once one is held, no more time is lost looking. */
         if ( seen.njobs >= NKINDS || taken( "Freight Contract", "" ) ||
              ( seen.njobs > 0 && seen.visits > 6 ) ) {
            takeOff();
            game.stage = 4;
            game.frames = 0;
         } else if ( seen.visits < 12 ) {
            takeOff();
            game.stage = 3;
            game.frames = 0;
         } else
            quit = 1;
         break;
      }
      int pos = toolkit_getListPos( wid, "lstMission" );
      if ( pos != i )
         game_clickRow( wid, "lstMission", i );
      else {
         const Mission *m   = &mission_computer[i];
         Job           *job = &seen.jobs[seen.njobs];
         snprintf( job->kind, sizeof( job->kind ), "%s", m->data->name );
         snprintf( job->title, sizeof( job->title ), "%s", m->title );
         snprintf( job->planet, sizeof( job->planet ), "%s", m->markers[0].planet );
         snprintf( job->system, sizeof( job->system ), "%s",
                   systems_stack[m->markers[0].sys].name );
         job->reward = rewardCredits( m->reward );
         snprintf( job->reward_text, sizeof( job->reward_text ), "%s", m->reward );
         seen.credits_before = player.p->credits;
         job->cargo_after_accept = missionCargo();
         game_clickWidget( wid, "btnAcceptMission" );
         game.stage = 5;
         game.frames = 0;
      }
      break;
   }
   case 5: /* Accepted (or refused for want of room): record it. */
      if ( frames < game_seconds( 1. / 3. ) || game_dismissDialogues() )
         break;
      {
         Job     *job = &seen.jobs[seen.njobs];
         Mission *m   = activeMission( job->title );
         if ( m != NULL ) {
            OSD *osd               = osd_get( m->osd );
            job->osd_items         = ( osd != NULL ) ? array_size( osd->items ) : 0;
            job->markers           = array_size( m->markers );
            for ( int k = 0; k < job->markers; k++ )
               job->computer_markers += m->markers[k].type == SYSMARKER_COMPUTER;
            job->cargo_after_accept = missionCargo() - job->cargo_after_accept;
            /* The job with a deadline is delivered first. */
            if ( strcmp( job->kind, "Freight Contract" ) == 0 && seen.njobs > 0 )
               std::swap( seen.jobs[0], *job );
            seen.njobs++;
         }
      }
      game.stage = 2;
      game.frames = 0;
      break;
   case 3: /* Took off to look again: land once more. */
      if ( frames > game_seconds( 1 ) && !landed ) {
         game.stage  = 1;
         game.frames = 0;
      }
      break;
   case 4: /* In space: go to the next job's system. */
      if ( frames < game_seconds( 1 ) || landed || game_dismissDialogues() )
         break;
      if ( seen.current >= seen.njobs ) {
         quit = 1;
         break;
      }
      teleportTo( seen.jobs[seen.current].system );
      seen.credits_before = player.p->credits;
      game.stage          = 6;
      game.frames         = 0;
      break;
   case 6: /* Land at the job's port: the pay arrives with the landing. */
      if ( frames < game_seconds( 0.5 ) )
         break;
      if ( landed ) {
         /* The pay is told in a dialogue over the landing window. */
         Window       *top = game_topWindow();
         const Widget *t   = ( top != NULL && strcmp( top->name, "dlgMsg" ) == 0 )
                                ? window_getwgt( top->id, "txtMsg" )
                                : NULL;
         Job          *job = &seen.jobs[seen.current];
         if ( t != NULL && t->dat.txt.text != NULL && strstr( job->told, t->dat.txt.text ) == NULL ) {
            size_t n = strlen( job->told );
            snprintf( &job->told[n], sizeof( job->told ) - n, "%s\n", t->dat.txt.text );
            if ( seen.current == 0 )
               game_screenshot( "campaign_paid.png" );
         }
      }
      if ( game_landAt( seen.jobs[seen.current].planet, frames ) && land_loaded &&
           frames % game_seconds( 1. / 3. ) == 0 && !game_dismissDialogues() ) {
         Job *job              = &seen.jobs[seen.current];
         job->delivered        = 1;
         job->paid             = player.p->credits - seen.credits_before;
         job->cargo_after_land = missionCargo();
         job->still_active     = activeMission( job->title ) != NULL;
         seen.current++;
         if ( seen.current >= seen.njobs ) {
            game_screenshot( "campaign_delivered.png" );
            quit = 1;
            break;
         }
         takeOff();
         game.stage  = 4;
         game.frames = 0;
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameCampaign, DeliveriesFromTheComputerPayOnArrival )
{
   GameFrameStep step( 3 ); /* Trips between ports. */
   seen = Seen{};
   LogCapture log;
   game_run( script );
   /* A finished job's objectives go once, with no second destroy. */
   EXPECT_FALSE( log.contains( "not found to destroy" ) );
   ASSERT_GT( seen.njobs, 0 ) << "no delivery job was on offer in " << seen.visits << " visits";
   EXPECT_EQ( seen.current, seen.njobs );
   int cargo_left = 0;
   for ( int i = 0; i < seen.njobs; i++ ) {
      const Job &j = seen.jobs[i];
      SCOPED_TRACE( j.title );
      EXPECT_TRUE( j.delivered );
      EXPECT_GT( j.reward, 0 );
      /* Paid exactly what was offered, once, and told so on landing, in the
       * offer's own words for the amount. */
      EXPECT_EQ( j.paid, j.reward );
      EXPECT_NE( strstr( j.told, j.planet ), nullptr ) << j.told;
      EXPECT_NE( strstr( j.told, j.reward_text ), nullptr ) << j.told << " / " << j.reward_text;
      EXPECT_FALSE( j.still_active );
      EXPECT_GE( j.osd_items, 1 );
      /* The offer's marker gives way to the job's own. */
      EXPECT_EQ( j.markers, 1 );
      EXPECT_EQ( j.computer_markers, 0 );
      if ( strcmp( j.kind, "Parcel Run" ) == 0 )
         EXPECT_EQ( j.cargo_after_accept, 0 );
      else
         EXPECT_GT( j.cargo_after_accept, 0 );
      cargo_left = j.cargo_after_land;
   }
   /* Nothing of any job is left in the hold at the end. */
   EXPECT_EQ( cargo_left, 0 );
}

} // namespace

namespace {

struct Ambush {
   int arrivals;
   int raiders; /* Hostile raiders in the system after an arrival. */
} ambush;

int hostileRaiders( void )
{
   int     n  = 0;
   int64_t dr = faction_get( "Drift Raiders" );
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      /* The ambushers are marked for the player's sensors; patrols of the border are not. */
      if ( p != player.p && p->faction == dr && pilot_isHostile( p ) &&
           pilot_isFlag( p, PILOT_VISPLAYER ) && !pilot_isFlag( p, PILOT_DEAD ) )
         n++;
   }
   return n;
}

/* Jumps back and forth into the border until raiders pounce (a chance per
 * arrival).  The pilot flies a Lanner: a band sized to it is more than one ship. */
void ambushScript( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Wary" ) ) {
         game.limit = game_seconds( 300 );
         game_nextStage();
      }
      break;
   case 1:
      if ( frames == game_seconds( 0.5 ) && ambush.arrivals == 0 )
         cli_runLine( "player.swapShip(player.addShip(\"Lanner\", \"Tern\", true))" );
      if ( frames == game_seconds( 0.5 ) ) {
         cli_runLine( ambush.arrivals % 2 == 0 ? "player.teleport(\"Vashti Drift\")"
                                               : "player.teleport(\"Ember Reach\")" );
         ambush.arrivals++;
      }
      /* The raiders are heard first and come some seconds after the warning. */
      if ( frames == game_seconds( 0.5 ) + game_seconds( 9 ) ) {
         ambush.raiders = hostileRaiders();
         if ( ambush.raiders > 0 )
            game_nextStage();
         else if ( ambush.arrivals < 20 )
            game.frames = 0;
         else
            quit = 1;
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameCampaign, RaidersAmbushArrivalsAtTheBorder )
{
   ambush = Ambush{};
   game_run( ambushScript );
   EXPECT_GE( ambush.raiders, 2 ) << "after " << ambush.arrivals << " arrivals";
}

} // namespace
