/*
 * A new pilot's first hour of work, played through the real engine on the
 * pack's jobs and stories.
 *
 * A wanted raider who died is never posted again in that game, after a
 * load too, and one already hunted is not posted twice.  A story is shown
 * once in every bar that hears it.  A freight contract's offer says what
 * its deadline allows in take-offs and jumps, and a pilot who takes a
 * bounty in the next system on the way, flies there, wins it, is paid for
 * it and delivers, is in time.  A lone Skiff's first jobs, seed after
 * seed, meet their own quarry and nobody else, and the danger the offer
 * read is the danger met, the quarry's holed ship counted as holed.  The
 * pay of every job kind rises with the danger its offer reads.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "console.h"
#include "event.h"
#include "faction.h"
#include "game_campaign_fixture.h"
#include "game_fight_fixture.h"
#include "game_harness.h"
#include "hook.h"
#include "land.h"
#include "land_missions.h"
#include "map.h"
#include "menu.h"
#include "mission.h"
#include "news.h"
#include "npc.h"
#include "pilot.h"
#include "player.h"
#include "qtime.h"
#include "rng.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const HOME_PORT   = "Tessaly Prime";
const char *const HOME_SYSTEM = "Tessaly";
const char *const DRIFT       = "Vashti Drift";
const char *const BOUNTY      = "Bounty";
const char *const SWEEP       = "Border Sweep";
const char *const FREIGHT     = "Freight Contract";

/* The danger labels, lowest first, after "none" for a job that sends the
 * pilot against nobody. */
const char *const DANGER[] = { "Danger: low.", "Danger: moderate.", "Danger: high.", "Danger: deadly." };
const char *const RANK[]   = { "none", "low", "moderate", "high", "deadly" };

void next( int stage )
{
   game.stage  = stage;
   game.frames = 0;
}

/* The opening every script here shares: no ship past New Game is a
 * failure (but at `loading`, a stage that loads a save), and New Game is
 * played as `name`, the session limited to `limit` game seconds and the
 * ship kept from dying when `nodeath`.  0 once the script's own stages
 * may run. */
int opening( const char *name, double limit, int nodeath, int loading = -1 )
{
   if ( game.stage > 0 && game.stage != loading && player.p == NULL ) {
      game_fail( "the player has no ship at stage %d", game.stage );
      return 1;
   }
   if ( game.stage > 0 )
      return 0;
   if ( game_newGame( name ) ) {
      game.limit = game_seconds( limit );
      if ( nodeath )
         pilot_setFlag( player.p, PILOT_NODEATH );
      next( 1 );
   }
   return 1;
}

/* The rank of the danger an offer's description opens with: 0 when it
 * reads none, 1 low .. 4 deadly. */
int rankOf( const char *desc )
{
   for ( int i = 0; i < 4; i++ )
      if ( desc != NULL && strncmp( desc, DANGER[i], strlen( DANGER[i] ) ) == 0 )
         return i + 1;
   return 0;
}

/* A live ship of that mission's (its quarry), or null. */
Pilot *quarryOf( unsigned int misn_id )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      if ( pilot_stack[i] != player.p && !pilot_isFlag( pilot_stack[i], PILOT_DEAD ) &&
           ownedBy( pilot_stack[i], misn_id ) )
         return pilot_stack[i];
   return NULL;
}

/* Jumps to a neighbouring system as a pilot does: the jump targeted with
 * its key, then autonav to it and through.  With `near`, the ship is first
 * set down beside the jump point (a test of the arrival, not the
 * crossing).  1 once in the system. */
int jumpTo( const char *dest, int frames, int near )
{
   if ( strcmp( cur_system->name, dest ) == 0 && !pilot_isFlag( player.p, PILOT_HYPERSPACE ) )
      return 1;
   int h = player.p->nav_hyperspace;
   if ( h < 0 || strcmp( cur_system->jumps[h].target->name, dest ) != 0 ) {
      if ( onBeat( frames, 0.5, 0. ) )
         game_tap( SDLK_h );
      return 0;
   }
   int jumping = player_isFlag( PLAYER_AUTONAV ) || pilot_isFlag( player.p, PILOT_HYP_PREP ) ||
                 pilot_isFlag( player.p, PILOT_HYPERSPACE ) || pilot_isFlag( player.p, PILOT_HYP_BEGIN );
   const Vec2 *jp = &cur_system->jumps[h].pos;
   if ( near && !jumping && hypot( jp->x - player.p->solid->pos.x, jp->y - player.p->solid->pos.y ) > 1000. ) {
      player.p->solid->pos   = *jp;
      player.p->solid->pos.x += 200.;
      player.p->solid->vel.x = player.p->solid->vel.y = 0.;
   }
   if ( !jumping && onBeat( frames, 1., 0.25 ) )
      game_tap( SDLK_j );
   return 0;
}

/* Lands at a port of the system as a pilot does: targeted with its key
 * and the landing asked for, which autonav flies; what greets the pilot
 * read and closed.  1 once landed. */
int landByKey( const char *port, int frames )
{
   if ( landed ) {
      /* The landing's own dialogues (a job's pay) come before its window. */
      if ( !land_loaded ) {
         if ( onBeat( frames, 1. / 3., 0. ) )
            game_dismissDialogues();
         return 0;
      }
      return onBeat( frames, 1. / 3., 0. ) && !game_dismissDialogues();
   }
   int i = game_planetIndex( port );
   if ( i < 0 || !onBeat( frames, 1., 0.5 ) || game_dismissDialogues() )
      return 0;
   if ( player.p->nav_planet != i )
      game_tap( SDLK_p );
   else if ( !player_isFlag( PLAYER_AUTONAV ) && !pilot_isFlag( player.p, PILOT_LANDING ) )
      game_tap( SDLK_l );
   return 0;
}

/* Landed, the landing window built and nothing over it. */
int settledAt( const char *port, int frames )
{
   return game_landAt( port, frames ) && land_loaded && onBeat( frames, 1. / 3., 0. ) &&
          !game_dismissDialogues();
}

/* The system of a mission's first marker. */
const char *markedSystem( const Mission *m )
{
   return array_size( m->markers ) > 0 ? systems_stack[m->markers[0].sys].name : "";
}

/* An offer of the capital's computer of that job (and, when given, words
 * of its description), accepted over the next generations; its running
 * mission, or null. */
Mission *takeOffer( const char *job, const char *words, std::string *desc )
{
   for ( int look = 0; look < 40; look++ ) {
      misn_genComputer();
      for ( int i = 0; i < mission_ncomputer; i++ ) {
         const Mission *m = &mission_computer[i];
         if ( m->data == NULL || strcmp( m->data->name, job ) != 0 || m->desc == NULL ||
              ( words != NULL && strstr( m->desc, words ) == NULL ) )
            continue;
         if ( desc != NULL )
            *desc = m->desc;
         misn_acceptIndex( i );
         return runningMission( job );
      }
   }
   return NULL;
}

/* ---- A dead raider is not wanted again. ---- */

constexpr int OFFER_LOOKS = 60; /* Generations of the computer read at each look. */

struct Wanted {
   std::vector<std::string> names;    /* The raiders hunted, in turn. */
   std::string              offered;  /* Every bounty offer read, one title a line. */
   std::vector<std::string> again;    /* Offers naming a raider hunted or dead at that look. */
   int                      bounties; /* Bounty offers read. */
   int                      hunts, loads;
   std::vector<int>         told; /* Each hunt's end as the message log told it, and its pay. */
   unsigned int             misn_id;
   std::string              target_system;
} wanted;

/* Reads the computer's bounty offers over many generations: none may name
 * a raider of `names` (those hunted or dead by now). */
void readBountyOffers( const char *when )
{
   for ( int look = 0; look < OFFER_LOOKS; look++ ) {
      misn_genComputer();
      for ( int i = 0; i < mission_ncomputer; i++ ) {
         const Mission *m = &mission_computer[i];
         if ( m->data == NULL || strcmp( m->data->name, BOUNTY ) != 0 || m->title == NULL )
            continue;
         wanted.bounties++;
         wanted.offered += std::string( m->title ) + "\n";
         for ( const std::string &n : wanted.names )
            if ( strstr( m->title, n.c_str() ) != NULL || ( m->desc != NULL && strstr( m->desc, n.c_str() ) ) )
               wanted.again.push_back( std::string( when ) + ": " + m->title );
      }
   }
}

void wantedScript( void )
{
   const int frames = game.frames;
   if ( opening( "Hunter", 300., 0, 9 ) )
      return;
   switch ( game.stage ) {
   case 1: /* At the capital: a bounty taken, then the offers read while it runs. */
      if ( frames < game_seconds( 0.5 ) || !settledAt( HOME_PORT, frames ) )
         break;
      {
         rng_seed( 7200 + (uint32_t)wanted.hunts );
         Mission *m = takeOffer( BOUNTY, NULL, NULL );
         if ( m == NULL ) {
            game_fail( "no bounty offered" );
            break;
         }
         wanted.misn_id       = m->id;
         wanted.target_system = markedSystem( m );
         wanted.names.push_back( std::string( m->title ).substr( strlen( "Bounty: " ) ) );
         readBountyOffers( "while hunted" );
      }
      game_tap( SDLK_t );
      next( 2 );
      break;
   case 2: /* To the raider's system. */
      if ( frames == game_seconds( 1 ) && !landed ) {
         teleportTo( wanted.target_system.c_str() );
         next( 3 );
      }
      break;
   case 3: { /* He shows up: the first hunt is the pilot's kill, the second a stranger's. */
      Pilot *t = quarryOf( wanted.misn_id );
      if ( t == NULL ) {
         if ( frames > game_seconds( 10 ) )
            game_fail( "the wanted raider never showed" );
         break;
      }
      t->armour = 0.;
      pilot_dead( t, wanted.hunts == 0 ? PLAYER_ID : 0 );
      next( 4 );
      break;
   }
   case 4: /* Home, paid for the kill, and the offers read again. */
      if ( frames == game_seconds( 1 ) )
         teleportTo( HOME_SYSTEM );
      if ( frames < game_seconds( 1.5 ) || !settledAt( HOME_PORT, frames ) )
         break;
      {
         const std::string &n = wanted.names.back();
         wanted.told.push_back( wanted.hunts == 0
                                   ? messagesWith( ( n + " is dead. Collect the bounty at " + HOME_PORT ).c_str() ) +
                                        messagesWith( ( "The Concord pays" ) )
                                   : messagesWith( ( n + " was shot down by someone else. The bounty lapses." ).c_str() ) );
      }
      readBountyOffers( "after the death" );
      wanted.hunts++;
      next( wanted.hunts < 2 ? 1 : 5 );
      break;
   case 5: /* Off the pad (the game is saved), and that save loaded. */
      if ( frames == game_seconds( 0.5 ) )
         game_tap( SDLK_t );
      if ( frames > game_seconds( 1 ) && !landed )
         next( 6 );
      break;
   case 6:
      if ( smallMenuKey( SDLK_l, frames ) )
         next( 9 );
      break;
   case 9:
      if ( loadedAt( HOME_PORT, frames ) ) {
         wanted.loads++;
         readBountyOffers( "after a load" );
         quit = 1;
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameFirstHour, ADeadRaiderIsNeverWantedAgain )
{
   LogCapture log;
   wanted = Wanted{};
   game_run( wantedScript );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;
   ASSERT_EQ( wanted.names.size(), 2u );
   EXPECT_EQ( wanted.loads, 1 );
   const std::string &mine = wanted.names[0], &theirs = wanted.names[1];
   EXPECT_NE( mine, theirs );
   /* The game told each death as it came: the kill and its pay, and a
    * stranger's kill. */
   EXPECT_EQ( wanted.told, ( std::vector<int>{ 2, 1 } ) );
   /* Bounties are still posted, on other raiders: one hunted is not posted
    * twice, and none who died is posted again, after a load too. */
   EXPECT_GT( wanted.bounties, 5 * OFFER_LOOKS / 4 ) << wanted.offered;
   std::string again;
   for ( const std::string &a : wanted.again )
      again += a + "\n";
   EXPECT_TRUE( wanted.again.empty() ) << again;
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
}

/* ---- A story once a bar. ---- */

const char *const STORIES[] = { "Fever on Brannock", "Dawnmark Station Opens in the Quiet" };
const char *const BARS[]    = { "Tessaly Prime", "Halvard Station", "Brannock", "Dawnmark Station" };
constexpr int     NBARS     = 4;

struct Bars {
   int         bar;
   int         shown[NBARS][2]; /* Times each story shows in each bar's news. */
   std::string faction[NBARS];
} bars;

int occurrences( const char *text, const char *what )
{
   int n = 0;
   for ( const char *s = text; s != NULL && ( s = strstr( s, what ) ) != NULL; s += strlen( what ) )
      n++;
   return n;
}

void barsScript( void )
{
   const int frames = game.frames;
   if ( opening( "Reader", 200., 0 ) )
      return;
   switch ( game.stage ) {
   case 1: /* The fever breaks out, and the Guild opens its station. */
      if ( frames == game_seconds( 0.5 ) ) {
         for ( const char *e : { "Frontier Fever", "Dawnmark Station Opens" } ) {
            unsigned int id = 0;
            if ( event_create( event_dataID( e ), &id ) != 0 )
               game_fail( "%s did not start", e );
         }
         next( 2 );
      }
      break;
   case 2: /* Into each bar in turn. */
      if ( bars.bar >= NBARS ) {
         quit = 1;
         break;
      }
      if ( frames == game_seconds( 0.5 ) )
         teleportTo( BARS[bars.bar] );
      if ( frames > game_seconds( 1 ) && settledAt( BARS[bars.bar], frames ) ) {
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         for ( int s = 0; s < 2; s++ )
            bars.shown[bars.bar][s] = occurrences( news_text(), STORIES[s] );
         bars.faction[bars.bar] = faction_name( land_planet->faction );
         next( 3 );
      } else if ( frames > game_seconds( 30 ) )
         game_fail( "no landing at %s", BARS[bars.bar] );
      break;
   case 3:
      if ( frames == game_seconds( 0.5 ) ) {
         if ( bars.bar == 0 )
            game_screenshot( "firsthour_bar_news.png" );
         game_tap( SDLK_t );
      }
      if ( frames > game_seconds( 1 ) && !landed ) {
         bars.bar++;
         next( 2 );
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameFirstHour, ABarShowsEachStoryOnce )
{
   LogCapture log;
   bars = Bars{};
   game_run( barsScript );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;
   ASSERT_EQ( bars.bar, NBARS );
   for ( int b = 0; b < NBARS; b++ )
      for ( int s = 0; s < 2; s++ )
         EXPECT_EQ( bars.shown[b][s], 1 ) << STORIES[s] << " in the bar of " << BARS[b] << " ("
                                          << bars.faction[b] << ")";
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
}

/* ---- Freight with a bounty on the way. ---- */

struct Freight {
   std::string offer;         /* The freight offer's description. */
   std::string port, system;  /* Where it goes. */
   int         takeoffs, jumps;        /* What the offer says its deadline allows... */
   int         way_takeoffs, way_jumps; /* ...and the way there takes. */
   unsigned int freight_id, bounty_id;
   int         row;           /* The offer's row on the computer. */
   int         bounty_won, bounty_paid, delivered, lapsed;
   double      periods;       /* Game time from the offer to the delivery. */
   int64_t     offered_at;
} freight;

/* A freight contract to another port of the capital's system. */
int findFreight( void )
{
   for ( int look = 0; look < 60; look++ ) {
      misn_genComputer();
      for ( int i = 0; i < mission_ncomputer; i++ ) {
         const Mission *m = &mission_computer[i];
         if ( m->data == NULL || strcmp( m->data->name, FREIGHT ) != 0 || m->desc == NULL ||
              strcmp( markedSystem( m ), HOME_SYSTEM ) != 0 )
            continue;
         freight.offer  = m->desc;
         freight.system = markedSystem( m );
         freight.port   = m->markers[0].planet != NULL ? m->markers[0].planet : "";
         return i;
      }
   }
   return -1;
}

/* The counts of "<lead> N take-off(s) and M jump(s)" in an offer ("no
 * jump" for none); -1 each when the offer says nothing of the kind. */
void countsAfter( const char *lead, int *takeoffs, int *jumps )
{
   *takeoffs = *jumps = -1;
   const char *t = strstr( freight.offer.c_str(), lead );
   if ( t == NULL || sscanf( t + strlen( lead ), "%d take-off", takeoffs ) != 1 )
      return;
   const char *j = strstr( t, " and " );
   if ( j != NULL && sscanf( j, " and %d jump", jumps ) != 1 && strncmp( j, " and no jump", 12 ) == 0 )
      *jumps = 0;
}

void freightScript( void )
{
   const int frames = game.frames;
   if ( opening( "Hauler", 900., 1 ) )
      return;
   if ( game.stage > 1 && runningMission( FREIGHT ) == NULL && !freight.delivered )
      freight.lapsed = messagesWith( "has lapsed" ) > 0;
   switch ( game.stage ) {
   case 1: /* A freight offer, shown on the computer. */
      if ( frames < game_seconds( 0.5 ) || !settledAt( HOME_PORT, frames ) )
         break;
      rng_seed( 7300 );
      freight.row = findFreight();
      if ( freight.row < 0 ) {
         game_fail( "no freight within %s offered", HOME_SYSTEM );
         break;
      }
      countsAfter( "time for ", &freight.takeoffs, &freight.jumps );
      countsAfter( "The way there takes ", &freight.way_takeoffs, &freight.way_jumps );
      game_clickTab( land_wid, "tabLand", "Missions" );
      next( 10 );
      break;
   case 10:
      if ( frames == game_seconds( 0.5 ) )
         game_clickRow( land_getWid( LAND_WINDOW_MISSION ), "lstMission", freight.row );
      if ( frames == game_seconds( 1 ) ) {
         game_screenshot( "firsthour_freight_offer.png" );
         freight.offered_at = qorv_time;
         misn_acceptIndex( freight.row );
         Mission *f = runningMission( FREIGHT );
         if ( f == NULL ) {
            game_fail( "the freight was not accepted" );
            break;
         }
         freight.freight_id = f->id;
         next( 11 );
      }
      break;
   case 11: /* And a Gnat's bounty in the Drift beside it. */
      {
         Mission *b = takeOffer( BOUNTY, DRIFT, NULL );
         if ( b == NULL || strstr( b->desc, "Gnat" ) == NULL ) {
            game_fail( "no Gnat's bounty in %s offered", DRIFT );
            break;
         }
         freight.bounty_id = b->id;
      }
      game_tap( SDLK_t );
      next( 2 );
      break;
   case 2: /* Off the pad and into the Drift. */
      if ( landed || frames < game_seconds( 1 ) )
         break;
      resetShip();
      if ( jumpTo( DRIFT, frames, 0 ) )
         next( 3 );
      break;
   case 3: { /* The bounty won. */
      if ( missionOsdActive( BOUNTY ) == 1 ) {
         releaseKeys();
         freight.bounty_won = 1;
         next( 4 );
         break;
      }
      if ( nearDeath() )
         resetShip();
      Pilot *t = quarryOf( freight.bounty_id );
      if ( t != NULL )
         newcomer( t, frames );
      if ( frames > game_seconds( 300 ) )
         game_fail( "the bounty was not won" );
      break;
   }
   case 4: /* Back, and paid for it at the capital. */
      if ( jumpTo( HOME_SYSTEM, frames, 0 ) && landByKey( HOME_PORT, frames ) ) {
         freight.bounty_paid = runningMission( BOUNTY ) == NULL;
         game_tap( SDLK_t );
         next( 5 );
      }
      break;
   case 5: /* The crates delivered. */
      if ( frames < game_seconds( 1 ) )
         break;
      if ( landed && runningMission( FREIGHT ) == NULL && !freight.lapsed ) {
         freight.delivered = 1;
         freight.periods   = (double)( qorv_time - freight.offered_at ) / QTIME_PERIOD;
         quit              = 1;
         break;
      }
      if ( landByKey( freight.port.c_str(), frames ) )
         quit = 1;
      break;
   default:
      quit = 1;
   }
}

TEST( GameFirstHour, AFreightDeadlineSaysWhatItAllowsAndLeavesTimeForABountyOnTheWay )
{
   GameFrameStep step( 7 ); /* A round trip flown by autonav. */
   LogCapture    log;
   freight = Freight{};
   game_run( freightScript );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;
   /* The offer speaks the pilot's terms: the way there, one take-off and
    * no jump, and the spare for a round trip to a neighbour and a landing
    * on the way. */
   EXPECT_EQ( freight.way_takeoffs, 1 ) << freight.offer;
   EXPECT_EQ( freight.way_jumps, 0 ) << freight.offer;
   EXPECT_GE( freight.takeoffs, 2 ) << freight.offer;
   EXPECT_GE( freight.jumps, 2 ) << freight.offer;
   /* And it holds: the bounty won and paid on the way, the crates arrive. */
   EXPECT_TRUE( freight.bounty_won );
   EXPECT_TRUE( freight.bounty_paid );
   EXPECT_FALSE( freight.lapsed );
   EXPECT_TRUE( freight.delivered );
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   fprintf( stderr, "freight to %s: %s\ndelivered after %.2f periods with a bounty in %s on the way\n",
            freight.port.c_str(), freight.offer.c_str(), freight.periods, DRIFT );
}

/* ---- A lone Skiff's first jobs. ---- */

constexpr int      SEEDS     = 5;
constexpr uint32_t SEED_BASE = 7100;
constexpr double   HUNT_MAX  = 150.;
constexpr double   REACH     = 4000.; /* A raider's hunting reach. */

struct FirstJob {
   std::string               job, system;
   int                       label;   /* The offer's danger rank. */
   int                       met;     /* The rank of what was met on arrival, -1 unread. */
   int                       whole;   /* The rank of the same hulls unharmed. */
   std::vector<unsigned int> joined;  /* Hostiles not the job's that came within reach while the quarry lived. */
   std::string               joined_ships;
   std::string               how;
   double                    lowest; /* The least of the Skiff's armour in the fight, per cent. */
};

struct FirstJobs {
   const char           *job; /* The kind of job flown. */
   std::vector<FirstJob> rounds;
   unsigned int          misn_id;
} first;

/* The first job of the kind the capital's computer offers, accepted. */
int takeFirstJob( FirstJob *j )
{
   std::string desc;
   Mission    *m = takeOffer( first.job, NULL, &desc );
   if ( m == NULL )
      return 0;
   j->job    = first.job;
   j->system = markedSystem( m );
   j->label  = rankOf( desc.c_str() );
   return (int)m->id;
}

/* Hostiles that are not the job's own, coming within reach. */
void watchJoined( FirstJob *j )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *p = pilot_stack[i];
      if ( p == player.p || pilot_isFlag( p, PILOT_DEAD ) || !pilot_isHostile( p ) || distanceTo( p ) > REACH )
         continue;
      int known = ownedBy( p, first.misn_id );
      for ( unsigned int id : j->joined )
         known |= id == p->id;
      if ( known )
         continue;
      j->joined.push_back( p->id );
      j->joined_ships += std::string( j->joined_ships.empty() ? "" : ", " ) + p->ship->name +
                         ( pilot_isFlag( p, PILOT_VISPLAYER ) ? " (ambush)" : "" );
   }
}

/* The danger of what the pilot meets, weighed by the pack's own helper:
 * every ship the pilot was set against (the job's, its holing counted as
 * it flies), and the same hulls as if whole. */
void weighMet( FirstJob *j )
{
   LogCapture log;
   cli_runLine( "local d = require \"missions.lib.danger\"\n"
                "local met, whole = {}, {}\n"
                "for _i, p in ipairs( pilot.get() ) do\n"
                "   if p ~= player.pilot() and p:exists() and p:hostile() and p:flags().hostile then\n"
                "      local holed = p:intrinsicGet( \"speed_mod\" ) < 0\n"
                "      met[#met + 1] = holed and { ship = p:ship(), holed = true } or p:ship()\n"
                "      whole[#whole + 1] = p:ship()\n"
                "   end\n"
                "end\n"
                "print( string.format( \"met %d whole %d\", d.level( met ), d.level( whole ) ) )" );
   const char *at = strstr( log.out().c_str(), "met " );
   if ( at == NULL || sscanf( at, "met %d whole %d", &j->met, &j->whole ) != 2 )
      j->met = j->whole = -1;
}

void firstEnds( const char *how )
{
   releaseKeys();
   first.rounds.back().how = how;
   resetShip();
   next( 1 );
}

void firstScript( void )
{
   const int frames = game.frames;
   if ( opening( "Rookie", SEEDS * ( HUNT_MAX + 60. ), 1 ) )
      return;
   switch ( game.stage ) {
   case 1: /* Home, and the first combat job offered taken. */
      if ( (int)first.rounds.size() >= SEEDS ) {
         quit = 1;
         break;
      }
      if ( frames == game_seconds( 0.5 ) && strcmp( cur_system->name, HOME_SYSTEM ) != 0 )
         teleportTo( HOME_SYSTEM );
      if ( frames < game_seconds( 1 ) || !settledAt( HOME_PORT, frames ) )
         break;
      for ( int i = 0; i < MISSION_MAX; i++ )
         if ( player_missions[i] != NULL && player_missions[i]->id != 0 )
            mission_cleanup( player_missions[i] );
      rng_seed( SEED_BASE + (uint32_t)first.rounds.size() );
      first.rounds.push_back( FirstJob{} );
      first.rounds.back().met = first.rounds.back().whole = -1;
      first.rounds.back().lowest = 100.;
      first.misn_id = (unsigned int)takeFirstJob( &first.rounds.back() );
      if ( first.misn_id == 0 ) {
         game_fail( "no %s offered", first.job );
         break;
      }
      game_tap( SDLK_t );
      next( 2 );
      break;
   case 2: { /* Through the jump into the job's system (Ember Reach by way of the Drift). */
      if ( landed || frames < game_seconds( 1 ) )
         break;
      const std::string &dest = first.rounds.back().system;
      if ( frames == game_seconds( 1 ) && dest != DRIFT )
         teleportTo( DRIFT );
      resetShip();
      if ( frames > game_seconds( 1 ) && jumpTo( dest.c_str(), frames, 1 ) )
         next( 3 );
      else if ( frames > game_seconds( 60 ) )
         game_fail( "never got to %s", dest.c_str() );
      break;
   }
   case 3: { /* The fight, as a newcomer flies it, with whoever else comes. */
      FirstJob   &j = first.rounds.back();
      if ( missionOsdActive( j.job.c_str() ) == 1 ) {
         firstEnds( "won" );
         break;
      }
      if ( runningMission( j.job.c_str() ) == NULL ) {
         firstEnds( "lapsed" );
         break;
      }
      if ( nearDeath() ) {
         firstEnds( "lost" );
         break;
      }
      if ( frames > game_seconds( HUNT_MAX ) ) {
         firstEnds( "not found in time" );
         break;
      }
      Pilot *t = quarryOf( first.misn_id );
      if ( t == NULL ) {
         releaseKeys();
         break;
      }
      if ( j.met < 0 )
         weighMet( &j );
      j.lowest = fmin( j.lowest, 100. * player.p->armour / player.p->armour_max );
      watchJoined( &j );
      newcomer( t, frames );
      break;
   }
   default:
      quit = 1;
   }
}

/* Flies the first job of that kind a lone Skiff is offered, seed after seed. */
void playFirstJobs( const char *job )
{
   GameFrameStep step( 4 ); /* Jumps and fights. */
   LogCapture    log;
   first     = FirstJobs{};
   first.job = job;
   game_run( firstScript );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;
   ASSERT_EQ( (int)first.rounds.size(), SEEDS );
   std::string report;
   int         won = 0;
   for ( size_t i = 0; i < first.rounds.size(); i++ ) {
      const FirstJob &j = first.rounds[i];
      won += j.how == "won";
      report += "seed " + std::to_string( SEED_BASE + i ) + ": " + j.job + " in " + j.system + ", offered " +
                RANK[j.label] + ", met " + ( j.met > 0 ? RANK[j.met] : "?" ) + ": " + j.how + " (armour down to " +
                std::to_string( (int)j.lowest ) + " %); joined by " + ( j.joined_ships.empty() ? "nobody" : j.joined_ships ) + "\n";
   }
   for ( const FirstJob &j : first.rounds ) {
      /* Nobody joins the job's own quarry... */
      EXPECT_TRUE( j.joined.empty() ) << report;
      /* ...which is as dangerous as its offer read, counted as holed. */
      EXPECT_EQ( j.met, j.label ) << report;
      EXPECT_LT( j.met, j.whole ) << report;
   }
   EXPECT_GE( won, SEEDS - 1 ) << report;
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   fprintf( stderr, "a lone Skiff's first %s, a newcomer at the keys: won %d of %d\n%s", job, won, SEEDS,
            report.c_str() );
}

TEST( GameFirstHour, ALoneSkiffsFirstBountiesMeetTheirRaiderAloneAtTheDangerOffered )
{
   playFirstJobs( BOUNTY );
}

TEST( GameFirstHour, ALoneSkiffsFirstSweepsMeetTheirRaiderAloneAtTheDangerOffered )
{
   playFirstJobs( SWEEP );
}

/* ---- Danger pays. ---- */

struct Pay {
   std::string kind;
   int         rank, jumps;
   int64_t     reward;
};

struct Payroll {
   std::vector<Pay> offers;
   int              ship;     /* Ships flown to the computer so far. */
   int              convoys;  /* Landings at the convoy's port. */
} payroll;

/* The ships the offers are read in: a Skiff sees low fights, a Kestrel
 * moderate ones, a Lanner high ones. */
const char *const PAY_SHIPS[] = { "Skiff", "Kestrel", "Lanner" };
constexpr int     NPAY_SHIPS  = 3;

int jumpsTo( const char *sys )
{
   StarSystem **path = map_getJumpPath( cur_system->name, sys, 1, 0, NULL );
   int          n    = array_size( path );
   array_free( path );
   return n;
}

/* An offer's pay for the whole job, its reward paid `times` over; one
 * that marks nothing on the map goes to `sys`. */
void notePay( const Mission *m, const char *sys = NULL, int times = 1 )
{
   if ( m->data == NULL || m->reward == NULL || ( array_size( m->markers ) == 0 && sys == NULL ) )
      return;
   payroll.offers.push_back( Pay{ m->data->name, rankOf( m->desc ),
                                  jumpsTo( array_size( m->markers ) > 0 ? markedSystem( m ) : sys ),
                                  times * rewardCredits( m->reward ) } );
}

void payrollScript( void )
{
   const int frames = game.frames;
   if ( opening( "Payroll", 300., 0 ) )
      return;
   switch ( game.stage ) {
   case 1: /* The capital's computer read in each ship. */
      if ( frames < game_seconds( 0.5 ) || !settledAt( HOME_PORT, frames ) )
         break;
      /* Charts of the whole Reach, so that jobs further off are offered too. */
      if ( payroll.ship == 0 )
         cli_runLine( "for _i, s in ipairs( system.getAll() ) do\n"
                      "   s:setKnown( true )\n"
                      "   for _j, j in ipairs( s:jumps() ) do j:setKnown( true ) end\n"
                      "end" );
      if ( payroll.ship > 0 ) {
         char line[160];
         snprintf( line, sizeof( line ), "player.swapShip(player.addShip(\"%s\", \"Hull %d\", true))",
                   PAY_SHIPS[payroll.ship], payroll.ship );
         cli_runLine( line );
      }
      rng_seed( 7400 + (uint32_t)payroll.ship );
      for ( int look = 0; look < OFFER_LOOKS; look++ ) {
         misn_genComputer();
         for ( int i = 0; i < mission_ncomputer; i++ )
            notePay( &mission_computer[i] );
      }
      payroll.ship++;
      if ( payroll.ship >= NPAY_SHIPS ) {
         game_tap( SDLK_t );
         next( 2 );
      }
      break;
   case 2: /* The convoy's port, landed at until its master is in the bar. */
      if ( frames == game_seconds( 1 ) && !landed )
         teleportTo( "Ciren Market" );
      if ( frames < game_seconds( 1.5 ) || !settledAt( "Ciren Market", frames ) )
         break;
      payroll.convoys++;
      /* The convoy marks nothing before it is taken: it goes to Tessaly,
       * and pays its reward for each of its three freighters. */
      for ( int i = 0; i < array_size( npc_missions ); i++ )
         if ( strcmp( npc_missions[i].data->name, "Convoy to Tessaly" ) == 0 )
            notePay( &npc_missions[i], HOME_SYSTEM, 3 );
      for ( const Pay &p : payroll.offers )
         if ( p.kind == "Convoy to Tessaly" ) {
            quit = 1;
            return;
         }
      if ( payroll.convoys > 10 ) {
         quit = 1;
         break;
      }
      game_tap( SDLK_t );
      next( 2 );
      break;
   default:
      quit = 1;
   }
}

TEST( GameFirstHour, PayRisesWithTheDangerAnOfferReads )
{
   LogCapture log;
   payroll = Payroll{};
   game_run( payrollScript );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;
   /* The least and most each kind pays at each danger, by jumps. */
   struct Span {
      int64_t lo = INT64_MAX, hi = 0;
   };
   std::map<std::string, std::map<int, std::map<int, Span>>> table; /* kind, rank, jumps */
   std::map<int, std::map<int, Span>>                        byRank; /* jumps, rank */
   for ( const Pay &p : payroll.offers ) {
      for ( Span *s : { &table[p.kind][p.rank][p.jumps], &byRank[p.jumps][p.rank] } ) {
         s->lo = std::min( s->lo, p.reward );
         s->hi = std::max( s->hi, p.reward );
      }
   }
   std::string report;
   for ( const auto &kind : table )
      for ( const auto &rank : kind.second ) {
         report += kind.first + ", " + RANK[rank.first] + ":";
         for ( const auto &j : rank.second ) {
            char cell[96];
            snprintf( cell, sizeof( cell ), " %d jump%s %lld-%lld k", j.first, j.first == 1 ? "" : "s",
                      (long long)j.second.lo / 1000, (long long)j.second.hi / 1000 );
            report += cell;
         }
         report += "\n";
      }
   /* Every kind was read, fights at every danger short of deadly. */
   for ( const char *k : { "Parcel Run", "Passage", FREIGHT, BOUNTY, SWEEP, "Convoy to Tessaly" } )
      EXPECT_TRUE( table.count( k ) ) << k << "\n" << report;
   for ( int r = 1; r <= 3; r++ )
      EXPECT_TRUE( table[BOUNTY].count( r ) || table[SWEEP].count( r ) ) << RANK[r] << "\n" << report;
   /* Over the same jumps, every job at a danger pays more than every job at
    * any lower one, whatever their kinds: a fight pays more than a haul. */
   for ( const auto &j : byRank )
      for ( const auto &lower : j.second )
         for ( const auto &higher : j.second )
            if ( lower.first < higher.first )
               EXPECT_LT( lower.second.hi, higher.second.lo )
                  << j.first << " jumps: " << RANK[lower.first] << " pays up to " << lower.second.hi << ", "
                  << RANK[higher.first] << " from " << higher.second.lo << "\n"
                  << report;
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   fprintf( stderr, "pay by kind and danger (credits, least-most, by jumps from the offer):\n%s", report.c_str() );
}

} // namespace
