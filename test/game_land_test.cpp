/*
 * The trader's road on the real data pack: a new pilot lands at the start
 * system's capital, buys a hold of the commodity that sells best next door,
 * takes off, jumps to the neighbour, lands and sells it at a profit.  Every
 * action is an injected key or click; the ship is only carried across the
 * system (flight is not what is tested here).
 */
#include <gtest/gtest.h>

#include <string.h>

#include "array.h"
#include "commodity.h"
#include "economy.h"
#include "game_harness.h"
#include "game_ui.h"
#include "land.h"
#include "menu.h"
#include "opengl.h"
#include "pilot_cargo.h"
#include "player.h"
#include "qorv.h"
#include "qtime.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const HOME_PORT = "Tessaly Prime";
const char *const NEXT_SYS  = "Ciren";
const char *const NEXT_PORT = "Ciren Market";

struct Seen {
   int     landed_home, landed_next;
   char    tabs[256];
   int64_t credits_start, credits_bought, credits_sold;
   int     tonnes;
   char    commodity[64];
   int     took_off;
   int     jumped;
} seen;

/* The commodity of the home port that sells for the most more next door. */
int bestTrade( void )
{
   const Planet *home = planet_get( HOME_PORT );
   const Planet *next = planet_get( NEXT_PORT );
   int           best = -1;
   int64_t       gain = 0;
   for ( int i = 0; i < array_size( home->commodities ); i++ )
      for ( int k = 0; k < array_size( next->commodities ); k++ ) {
         if ( home->commodities[i] != next->commodities[k] )
            continue;
         int64_t g = economy_getPriceAtTime( next->commodities[k], next, qorv_time ) -
                     economy_getPriceAtTime( home->commodities[i], home, qorv_time );
         if ( g > gain ) {
            gain = g;
            best = i;
         }
      }
   return best;
}

void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0: /* New Game from the main menu, as a person would start it. */
      if ( game_newGame( "Trader" ) )
         game_nextStage();
      break;
   case 1: /* In space at the start: land at the capital. */
      if ( player.p == NULL || ( toolkit_open && !landed ) || frames < game_seconds( 0.5 ) )
         break;
      seen.credits_start = player.p->credits;
      if ( game_landAt( HOME_PORT, frames ) && land_loaded && frames % game_seconds( 1. / 3. ) == 0 &&
           !game_dismissDialogues() ) {
         seen.landed_home = 1;
         Widget *tab      = window_getwgt( land_wid, "tabLand" );
         for ( int i = 0; tab != NULL && i < tab->dat.tab.tab_count; i++ ) {
            strcat( seen.tabs, tab->dat.tab.tab_names[i] );
            strcat( seen.tabs, ";" );
         }
         game_screenshot( "land_main.png" );
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         game_nextStage();
      }
      break;
   case 2: /* The bar shows, the mission computer, then the exchange. */
      if ( frames == game_seconds( 0.5 ) ) {
         game_screenshot( "land_bar.png" );
         game_clickTab( land_wid, "tabLand", "Missions" );
      } else if ( frames == game_seconds( 0.75 ) ) {
         game_screenshot( "land_missions.png" );
         game_clickTab( land_wid, "tabLand", "Commodity" );
      } else if ( frames == game_seconds( 1 ) ) {
         /* Step the selection to the best trade with the arrow keys. */
         int best = bestTrade();
         if ( best < 0 ) {
            quit = 1;
            break;
         }
         snprintf( seen.commodity, sizeof( seen.commodity ), "%s",
                   planet_get( HOME_PORT )->commodities[best]->name );
         game_selectTrade( land_getWid( LAND_WINDOW_COMMODITY ), best );
         game.limit = game.total + game_seconds( 240 );
      } else if ( frames == game_seconds( 5. / 3. ) ) {
         /* Shift: a 100-tonne batch, more than the hold takes. */
         game_key( SDLK_LSHIFT, 1 );
      } else if ( frames == game_seconds( 1.75 ) ) {
         game_tap( SDLK_b );
      } else if ( frames == game_seconds( 11. / 6. ) ) {
         game_key( SDLK_LSHIFT, 0 );
      } else if ( frames == game_seconds( 13. / 6. ) ) {
         game_screenshot( "land_exchange.png" );
         seen.credits_bought = player.p->credits;
         seen.tonnes = pilot_cargoOwned( player.p, commodity_get( seen.commodity ) );
         game_clickWidget( land_getWid( LAND_WINDOW_COMMODITY ), "btnCommodityClose" );
         game_nextStage();
      }
      break;
   case 3: /* Take off (a refused save may warn), then jump next door. */
      if ( frames % game_seconds( 1. / 3. ) != 0 || game_dismissDialogues() )
         break;
      if ( landed || player.p == NULL )
         break; /* Still on the ground, or the ship not yet out in space. */
      seen.took_off = 1;
      {
         /* Carried to the jump point, its sensors find it; then target and jump. */
         int k = 0;
         while ( k < array_size( cur_system->jumps ) &&
                 strcmp( cur_system->jumps[k].target->name, NEXT_SYS ) != 0 )
            k++;
         if ( k >= array_size( cur_system->jumps ) ) {
            quit = 1;
            break;
         }
         player.p->solid->pos   = cur_system->jumps[k].pos;
         player.p->solid->vel.x = player.p->solid->vel.y = 0.;
         if ( player.p->nav_hyperspace != k ) {
            game_tap( SDLK_h );
            break;
         }
      }
      game_tap( SDLK_j );
      game_nextStage();
      break;
   case 4:
      if ( strcmp( cur_system->name, NEXT_SYS ) == 0 &&
           !pilot_isFlag( player.p, PILOT_HYPERSPACE ) && frames % game_seconds( 1. / 3. ) == 0 ) {
         seen.jumped = 1;
         game_nextStage();
      } else if ( frames % game_seconds( 1 ) == 0 && !pilot_isFlag( player.p, PILOT_HYP_PREP ) &&
                  !pilot_isFlag( player.p, PILOT_HYPERSPACE ) &&
                  !pilot_isFlag( player.p, PILOT_HYP_BEGIN ) )
         game_tap( SDLK_j );
      break;
   case 5: /* Land next door and sell the whole hold. */
      if ( game_landAt( NEXT_PORT, frames ) && land_loaded && frames % game_seconds( 1. / 3. ) == 0 &&
           !game_dismissDialogues() ) {
         seen.landed_next = 1;
         game_clickTab( land_wid, "tabLand", "Commodity" );
         game_nextStage();
      }
      break;
   case 6:
      if ( frames == game_seconds( 0.5 ) ) {
         Planet *p = land_planet;
         if ( p == NULL ) {
            game_fail( "not landed at %s", NEXT_PORT );
            break;
         }
         int i = 0;
         while ( i < array_size( p->commodities ) &&
                 strcmp( p->commodities[i]->name, seen.commodity ) != 0 )
            i++;
         game_selectTrade( land_getWid( LAND_WINDOW_COMMODITY ), i );
      } else if ( frames == game_seconds( 5. / 6. ) ) {
         game_key( SDLK_LSHIFT, 1 );
      } else if ( frames == game_seconds( 11. / 12. ) ) {
         game_tap( SDLK_s );
      } else if ( frames == game_seconds( 1 ) ) {
         game_screenshot( "land_shift.png" );
         game_key( SDLK_LSHIFT, 0 );
      } else if ( frames == game_seconds( 4. / 3. ) ) {
         seen.credits_sold = player.p->credits;
         game_screenshot( "land_sold.png" );
         game_clickWidget( land_getWid( LAND_WINDOW_COMMODITY ), "btnCommodityClose" );
         game_nextStage();
      }
      break;
   case 7:
      if ( frames % game_seconds( 1. / 3. ) != 0 || game_dismissDialogues() )
         break;
      if ( !landed )
         quit = 1;
      break;
   }
}

} // namespace

TEST( GameLand, TradeBetweenNeighbours )
{
   GameFrameStep step( 2 ); /* Trips between ports. */
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   game.limit = game_seconds( 300 );
   game_run( script );

   EXPECT_STREQ( game_failure(), "" );
   ASSERT_TRUE( seen.landed_home ) << "stuck at stage " << game.stage;
   EXPECT_STREQ( seen.tabs, "Landing Main;Spaceport Bar;Missions;Outfits;Shipyard;"
                            "Equipment;Commodity;" );
   ASSERT_STRNE( seen.commodity, "" ) << "no commodity sells better next door";
   /* A 100-tonne batch filled the hold. */
   EXPECT_GT( seen.tonnes, 10 );
   EXPECT_LT( seen.credits_bought, seen.credits_start );
   EXPECT_TRUE( seen.took_off );
   EXPECT_TRUE( seen.jumped ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( seen.landed_next ) << "stuck at stage " << game.stage;
   EXPECT_GT( seen.credits_sold, seen.credits_start ) << "the trade did not pay";
   EXPECT_EQ( game.stage, 7 );
}
