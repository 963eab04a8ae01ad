/*
 * The pack's story events seen through the real engine: the welcome that
 * greets a new pilot once, the news wires and the locals of a spaceport
 * bar, and Frontier Fever, which a landing may start
 * through the news wires and which pays a bonus to the pilot who then sells
 * medigel on Brannock.  Trading goes through the commodity exchange with
 * the mouse and keys; travel between systems goes through the game's own
 * teleport command.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "commodity.h"
#include "console.h"
#include "economy.h"
#include "qtime.h"
#include "event.h"
#include "faction.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "gui.h"
#include "land.h"
#include "news.h"
#include "npc.h"
#include "pilot.h"
#include "pilot_cargo.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

/* Whether an event of that name is running. */
int eventRunning( const char *name )
{
   for ( int i = 0; i < array_size( event_active ); i++ )
      if ( strcmp( event_data[event_active[i].data].name, name ) == 0 )
         return 1;
   return 0;
}

void next( int stage )
{
   game.stage  = stage;
   game.frames = 0;
}

/* Lands at the port and waits out any dialogue over it; 1 once there. */
int landAt( const char *port, int frames )
{
   return game_landAt( port, frames ) && land_loaded && frames % game_seconds( 1. / 3. ) == 0 &&
          !game_dismissDialogues();
}

const char *const WELCOME = "Welcome to Kelvar Reach";

struct Welcome {
   int shown_at_start; /* Lines of the welcome once in space. */
   int done_at_start;
   int running_at_start;
   int shown_after_landing; /* After a landing and a take-off. */
   int fresh_at_start;      /* None of it before the new game. */
   int lanes, lanes_known;  /* Open lanes out of the home system, and those on the map. */
} welcome;

void welcomeScript( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( frames == 1 )
         welcome.fresh_at_start = messagesWith( WELCOME ) == 0;
      if ( game_newGame( "Newcomer" ) ) {
         game.limit = game_seconds( 120 );
         next( 1 );
      }
      break;
   case 1: /* The greeting comes on the first safe frame. */
      if ( frames == game_seconds( 1 ) ) {
         welcome.shown_at_start   = messagesWith( WELCOME );
         welcome.done_at_start    = event_isDone( event_dataID( "Welcome to the Reach" ) );
         welcome.running_at_start = eventRunning( "Welcome to the Reach" );
         for ( int i = 0; i < array_size( cur_system->jumps ); i++ ) {
            const JumpPoint *j = &cur_system->jumps[i];
            if ( jp_isFlag( j, JP_HIDDEN | JP_EXITONLY ) )
               continue;
            welcome.lanes++;
            welcome.lanes_known += jp_isKnown( j ) && sys_isKnown( j->target );
         }
         game_screenshot( "welcome.png" );
         next( 2 );
      }
      break;
   case 2: /* A landing and a take-off do not greet again. */
      if ( frames > game_seconds( 0.5 ) && landAt( "Tessaly Prime", frames ) ) {
         game_tap( SDLK_t );
         next( 3 );
      }
      break;
   case 3:
      if ( frames > game_seconds( 1 ) && !landed && !game_dismissDialogues() ) {
         welcome.shown_after_landing = messagesWith( WELCOME );
         quit = 1;
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameCampaign, WelcomeGreetsANewPilotOnce )
{
   welcome = Welcome{};
   LogCapture log;
   game_run( welcomeScript );
   EXPECT_TRUE( welcome.fresh_at_start );
   EXPECT_EQ( welcome.shown_at_start, 1 );
   EXPECT_TRUE( welcome.done_at_start );
   EXPECT_FALSE( welcome.running_at_start );
   EXPECT_EQ( welcome.shown_after_landing, 1 );
   /* The lanes out of the home system are on the map from the start. */
   EXPECT_GT( welcome.lanes, 1 );
   EXPECT_EQ( welcome.lanes_known, welcome.lanes );
   EXPECT_FALSE( log.contains( "Welcome to the Reach" ) ) << "the event warned";
}

const char *const CONCORD_LOCALS[] = { "Concord Officer", "Assembly Clerk", "Off-Duty Pilot" };

struct Bar {
   int  generic, concord; /* Articles on each wire. */
   int  shown;            /* Whether the bar's news text holds a generic story. */
   int  locals;           /* Concord locals seated. */
   char approached[64];
   char dialogue[64];     /* Title of the window the approach opened. */
   int  locals_after_takeoff;
   int  patrons_running_after;
} bar;

int articlesOn( const char *wire )
{
   int n = 0;
   for ( const news_t *a = news_list; a != NULL && a->id != 0; a = a->next )
      if ( a->tag != NULL && strcmp( a->tag, wire ) == 0 )
         n++;
   return n;
}

int genericShown( void )
{
   const char *text = news_text();
   for ( const news_t *a = news_list; text != NULL && a != NULL && a->id != 0; a = a->next )
      if ( a->tag != NULL && strcmp( a->tag, "wire: Generic" ) == 0 && strstr( text, a->title ) != NULL )
         return 1;
   return 0;
}

int concordLocals( void )
{
   int n = 0;
   for ( int i = 0; i < array_size( npc_array ); i++ )
      for ( const char *name : CONCORD_LOCALS )
         if ( strcmp( npc_array[i].name, name ) == 0 )
            n++;
   return n;
}

void barScript( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Regular" ) ) {
         game.limit = game_seconds( 120 );
         next( 1 );
      }
      break;
   case 1: /* Into the capital's bar: the wires are stocked on landing. */
      if ( frames > game_seconds( 0.5 ) && landAt( "Tessaly Prime", frames ) ) {
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         next( 2 );
      }
      break;
   case 2: /* Approach whichever local sits first. */
      if ( frames < game_seconds( 1. / 3. ) )
         break;
      if ( bar.approached[0] == '\0' ) {
         bar.generic = articlesOn( "wire: Generic" );
         bar.concord = articlesOn( "wire: Kelvar Concord" );
         bar.shown   = genericShown();
         bar.locals  = concordLocals();
         for ( int i = 0; i < array_size( npc_array ) && bar.approached[0] == '\0'; i++ )
            for ( const char *name : CONCORD_LOCALS )
               if ( strcmp( npc_array[i].name, name ) == 0 )
                  snprintf( bar.approached, sizeof( bar.approached ), "%s", name );
         if ( bar.approached[0] == '\0' ) {
            quit = 1;
            break;
         }
      }
      if ( barApproach( bar.approached, frames ) == 1 )
         next( 3 );
      break;
   case 3: /* The local shares a tip in a dialogue of its own. */
      if ( frames == game_seconds( 1. / 3. ) ) {
         Window *top = game_topWindow();
         snprintf( bar.dialogue, sizeof( bar.dialogue ), "%s", top != NULL ? top->displayname : "" );
         game_screenshot( "bar_tip.png" );
         game_tap( SDLK_RETURN );
      } else if ( frames == game_seconds( 2. / 3. ) ) {
         game_tap( SDLK_t );
         next( 4 );
      }
      break;
   case 4: /* The locals stay behind when the pilot takes off. */
      if ( frames > game_seconds( 1 ) && !landed && !game_dismissDialogues() ) {
         bar.locals_after_takeoff  = concordLocals();
         bar.patrons_running_after = eventRunning( "Spaceport Patrons" );
         quit = 1;
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameCampaign, TheBarHasNewsAndLocalsWithTips )
{
   bar = Bar{};
   game_run( barScript );
   EXPECT_EQ( bar.generic, 2 );
   EXPECT_EQ( bar.concord, 2 );
   EXPECT_TRUE( bar.shown );
   EXPECT_GE( bar.locals, 1 );
   EXPECT_LE( bar.locals, 3 );
   ASSERT_STRNE( bar.approached, "" );
   EXPECT_STREQ( bar.dialogue, bar.approached );
   EXPECT_EQ( bar.locals_after_takeoff, 0 );
   EXPECT_FALSE( bar.patrons_running_after );
}

const char *const MARKET  = "Tessaly Prime";
const char *const OUTPOST = "Brannock";

struct Fever {
   int     landings;   /* At the market, waiting for the news. */
   int     started;
   int     news_items; /* Articles of the fever once it started. */
   int     medigel;    /* Tonnes bought. */
   int     sold;       /* Tonnes left after selling. */
   int64_t credits_before, credits_after;
   int     price;      /* Brannock's medigel price when selling. */
   double  standing_before, standing_after;
   int     running_after;
   int     bonus_message;
   int     bonus_dialogue;
} fever;

int feverArticles( void )
{
   int n = 0;
   for ( const news_t *a = news_list; a != NULL && a->id != 0; a = a->next )
      if ( a->title != NULL && strcmp( a->title, "Fever on Brannock" ) == 0 )
         n++;
   return n;
}

/* The index of the commodity in the port's exchange, or -1. */
int tradeIndex( const char *name )
{
   for ( int i = 0; land_planet != NULL && i < array_size( land_planet->commodities ); i++ )
      if ( strcmp( land_planet->commodities[i]->name, name ) == 0 )
         return i;
   return -1;
}

double concord( void )
{
   return faction_getPlayer( faction_get( "Kelvar Concord" ) );
}

void feverScript( void )
{
   const int frames = game.frames;
   if ( getenv( "CAMPAIGN_TRACE" ) != NULL && frames % game_seconds( 5 ) == game_seconds( 5 ) - 1 )
      fprintf( stderr, "stage %d landings %d landed %d sys %s\n", game.stage, fever.landings,
               landed, cur_system ? cur_system->name : "-" );
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Medic" ) ) {
         game.limit = game_seconds( 400 );
         next( 1 );
      }
      break;
   case 1: /* Land at the market until a landing brings the news. */
      if ( frames > game_seconds( 0.5 ) && landAt( MARKET, frames ) ) {
         fever.landings++;
         if ( eventRunning( "Frontier Fever" ) ) {
            fever.started    = 1;
            fever.news_items = feverArticles();
            game_clickTab( land_wid, "tabLand", "Commodity" );
            next( 3 );
         } else if ( fever.landings < 40 ) {
            game_tap( SDLK_t );
            next( 2 );
         } else
            quit = 1;
      }
      break;
   case 2:
      if ( frames > game_seconds( 1 ) && !landed )
         next( 1 );
      break;
   case 3: /* Buy a batch of medigel with the buy key. */
      if ( frames == game_seconds( 0.5 ) ) {
         int i = tradeIndex( "Medigel" );
         if ( i < 0 ) {
            quit = 1;
            break;
         }
         game_selectTrade( land_getWid( LAND_WINDOW_COMMODITY ), i );
      } else if ( frames == game_seconds( 1 ) )
         game_tap( SDLK_b );
      else if ( frames == game_seconds( 4. / 3. ) ) {
         fever.medigel = pilot_cargoOwned( player.p, commodity_get( "Medigel" ) );
         game_tap( SDLK_t );
         next( 4 );
      }
      break;
   case 4: /* Off to the outpost. */
      if ( frames == game_seconds( 1 ) && !landed )
         teleportTo( OUTPOST );
      if ( frames > game_seconds( 1.5 ) && landAt( OUTPOST, frames ) ) {
         game_clickTab( land_wid, "tabLand", "Commodity" );
         next( 5 );
      }
      break;
   case 5: /* Sell it all: the exchange's pay plus the relief fund's bonus. */
      if ( frames == game_seconds( 0.5 ) ) {
         int i = tradeIndex( "Medigel" );
         if ( i < 0 ) {
            quit = 1;
            break;
         }
         game_selectTrade( land_getWid( LAND_WINDOW_COMMODITY ), i );
      } else if ( frames == game_seconds( 1 ) ) {
         fever.credits_before  = player.p->credits;
         fever.standing_before = concord();
         fever.price = (int)economy_getPriceAtTime( commodity_get( "Medigel" ), land_planet, qorv_time );
         game_tap( SDLK_s );
      } else if ( frames == game_seconds( 1.5 ) ) {
         /* The bonus is told in a dialogue over the exchange. */
         game_screenshot( "fever_bonus.png" );
         fever.bonus_dialogue = game_dismissDialogues();
      } else if ( frames == game_seconds( 2. ) ) {
         fever.credits_after  = player.p->credits;
         fever.standing_after = concord();
         fever.sold           = pilot_cargoOwned( player.p, commodity_get( "Medigel" ) );
         fever.running_after  = eventRunning( "Frontier Fever" );
         fever.bonus_message  = messagesWith( "relief fund pays a bonus" );
         game_screenshot( "fever_sold.png" );
         quit = 1;
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameCampaign, FrontierFeverPaysForMedigelOnBrannock )
{
   GameFrameStep step( 3 ); /* Trips between ports. */
   fever = Fever{};
   game_run( feverScript );
   ASSERT_TRUE( fever.started ) << "no fever in " << fever.landings << " landings";
   EXPECT_EQ( fever.news_items, 1 ); /* On the wire every port hears. */
   ASSERT_GE( fever.medigel, 5 );
   EXPECT_EQ( fever.sold, 0 );
   EXPECT_EQ( fever.credits_after - fever.credits_before,
              (int64_t)fever.price * fever.medigel + 30000 );
   EXPECT_GT( fever.standing_after, fever.standing_before );
   EXPECT_FALSE( fever.running_after );
   EXPECT_EQ( fever.bonus_message, 1 );
   EXPECT_TRUE( fever.bonus_dialogue );
}

} // namespace
