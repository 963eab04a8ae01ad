/*
 * The shopper's road on the real data pack: a new pilot lands at the start
 * system's capital, buys a better gun at the outfitter, fits it with the
 * equipment tab's slot widget, buys and names a new hull at the shipyard,
 * swaps to it and takes off.  Every action is an injected key or click on
 * the positions the toolkit's own records give; the ship is only carried to
 * the port (flight is not what is tested here).
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "array.h"
#include "equipment.h"
#include "equipment_slots.h"
#include "game_harness.h"
#include "game_ui.h"
#include "info.h"
#include "land.h"
#include "opengl.h"
#include "outfit.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qorv.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const HOME_PORT = "Tessaly Prime";
const char *const GUN       = "Hailstone Autocannon";
const char *const HULL      = "Kestrel";
const char *const NEW_NAME  = "Swift Reply";
const char *const OLD_NAME  = "Second Wind";

struct Seen {
   int     landed;
   int64_t credits_start, credits_bought, price;
   int     stored_after_buy;
   int     fitted, stored_after_fit;
   int64_t credits_fitted;
   int     buy_usable, trade_usable; /* The shipyard's buttons for the chosen hull. */
   int     bought_hull;
   int     swapped;
   char    flown_hull[64];
   int     old_in_stack, old_keeps_gun;
   int     took_off;
   double  speed;
   int     armed;    /* The flown ship has weapon sets after the swap. */
   int     free_set; /* The weapon set edited in the ship computer. */
   int     set_gun, info_closed;
} seen;

/* Clicks the first cell of an image array (its top left corner). */
void clickFirstCell( unsigned int wid, const char *name )
{
   const Widget *wgt = window_getwgt( wid, name );
   if ( wgt != NULL )
      game_clickWidget( wid, name, 50., wgt->h - 50. );
}

/* Moves an image array's selection from its first cell to cell k by arrow keys. */
void stepToCell( int k )
{
   for ( int i = 0; i < k; i++ )
      game_tap( SDLK_RIGHT );
}

/* Index of the cell with that label in an image array, or -1. */
int cellIndex( unsigned int wid, const char *name, const char *label )
{
   const Widget *wgt = window_getwgt( wid, name );
   for ( int i = 0; wgt != NULL && i < wgt->dat.iar.ncells; i++ )
      if ( wgt->dat.iar.cells[i].label != NULL && strcmp( wgt->dat.iar.cells[i].label, label ) == 0 )
         return i;
   return -1;
}

/* Clicks the header of the landing tab with that label. */
void clickTab( const char *label )
{
   game_clickTab( land_wid, "tabLand", label );
}

/* The name of the topmost window, "" when none. */
const char *topName( void )
{
   Window *top = game_topWindow();
   return ( top != NULL ) ? top->name : "";
}

/* Dismisses a message over the landing window; 1 when one was there. */
int dismissMessage( void )
{
   if ( strcmp( topName(), "dlgMsg" ) != 0 )
      return 0;
   game_tap( SDLK_RETURN );
   return 1;
}

int countOutfit( const Pilot *p, const char *name )
{
   int n = 0;
   for ( int i = 0; i < array_size( p->outfits ); i++ )
      if ( p->outfits[i]->outfit != NULL && strcmp( p->outfits[i]->outfit->name, name ) == 0 )
         n++;
   return n;
}

/* The first empty weapon slot of the flown ship. */
int emptyWeaponSlot( void )
{
   int k = 0;
   while ( k < array_size( player.p->outfit_weapon ) && player.p->outfit_weapon[k].outfit != NULL )
      k++;
   return k;
}

/* Clicks the box of slot k of a slot widget showing the flown ship (or only hovers it). */
void clickSlot( unsigned int wid, int k, int button, int hover = 0 )
{
   const Widget *wgt = window_getwgt( wid, "cstEquipment" );
   if ( wgt == NULL || player.p == NULL )
      return;
   EquipLayout l = equipment_layout( player.p, wgt->w, wgt->h );
   int         c = 0, i = k;
   while ( c < 2 && i >= l.n[c] )
      i -= l.n[c++];
   double x = l.col_x[c] + l.size / 2.;
   double y = l.top_y - i * ( 20. + l.size ) + l.size / 2.;
   if ( hover ) {
      int sx, sy;
      game_widgetPoint( wid, wgt, x, y, &sx, &sy );
      game_mouseMove( sx, sy );
   } else
      game_clickWidget( wid, "cstEquipment", x, y, button );
}

void script( void )
{
   const int    frames = game.frames;
   unsigned int owid   = land_getWid( LAND_WINDOW_OUTFITS );
   unsigned int ewid   = land_getWid( LAND_WINDOW_EQUIPMENT );
   unsigned int swid   = land_getWid( LAND_WINDOW_SHIPYARD );
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Shopper" ) )
         game_nextStage();
      break;
   case 1: /* Land at the capital. */
      if ( frames < game_seconds( 0.5 ) )
         break;
      if ( !landed )
         seen.credits_start = player.p->credits;
      if ( game_landAt( HOME_PORT, frames ) && land_loaded && frames % game_seconds( 1. / 3. ) == 0 && !dismissMessage() ) {
         seen.landed = 1;
         clickTab( "Outfits" );
         game_nextStage();
      }
      break;
   case 2: /* Find the gun with the filter, select it and buy one. */
      if ( frames == game_seconds( 1. / 3. ) )
         game_clickWidget( owid, "inpFilterOutfits" );
      else if ( frames == game_seconds( 5. / 12. ) )
         game_text( GUN );
      else if ( frames == game_seconds( 2. / 3. ) )
         clickFirstCell( owid, "iarOutfits" );
      else if ( frames == game_seconds( 5. / 6. ) ) {
         game_screenshot( "shop_outfits.png" );
         game_clickWidget( owid, "btnBuyOutfit" );
      } else if ( frames == game_seconds( 7. / 6. ) && !dismissMessage() ) {
         seen.credits_bought   = player.p->credits;
         seen.stored_after_buy = player_outfitOwned( outfit_get( GUN ) );
         seen.price            = outfit_get( GUN )->price;
         clickTab( "Equipment" );
         game_nextStage();
      }
      break;
   case 3: /* Select the stored gun and right-click the free weapon slot. */
      if ( frames == game_seconds( 1. / 3. ) )
         clickFirstCell( ewid, "iarAvailOutfits" );
      else if ( frames == game_seconds( 0.5 ) )
         clickSlot( ewid, emptyWeaponSlot(), SDL_BUTTON_RIGHT, 1 );
      else if ( frames == game_seconds( 17. / 30. ) ) {
         game_screenshot( "shop_fit_hint.png" );
         clickSlot( ewid, emptyWeaponSlot(), SDL_BUTTON_RIGHT );
      } else if ( frames == game_seconds( 5. / 6. ) ) {
         game_screenshot( "shop_equipment.png" );
         seen.fitted           = countOutfit( player.p, GUN );
         seen.stored_after_fit = player_outfitOwned( outfit_get( GUN ) );
         seen.credits_fitted   = player.p->credits;
         /* No hull is within the start credits (the cheapest costs more than
          * the whole purse): the pilot is given enough for the one bought. */
         player_modCredits( 200000 );
         clickTab( "Shipyard" );
         game_nextStage();
      }
      break;
   case 4: /* Select the hull by the arrow keys, buy it and name it. */
      if ( frames == game_seconds( 1. / 3. ) )
         clickFirstCell( swid, "iarShipyard" );
      else if ( frames == game_seconds( 5. / 12. ) )
         stepToCell( cellIndex( swid, "iarShipyard", HULL ) );
      else if ( frames == game_seconds( 2. / 3. ) ) {
         game_screenshot( "shop_shipyard.png" );
         const Widget *buy = window_getwgt( swid, "btnBuyShip" );
         const Widget *trade = window_getwgt( swid, "btnTradeShip" );
         if ( buy == NULL || trade == NULL ) {
            game_fail( "the shipyard has no Buy or Trade In button" );
            break;
         }
         seen.buy_usable   = !buy->dat.btn.disabled;
         seen.trade_usable = !trade->dat.btn.disabled;
         game_clickWidget( swid, "btnBuyShip" );
      } else if ( frames == game_seconds( 1 ) && strcmp( topName(), "dlgYesNo" ) == 0 ) {
         game_screenshot( "shop_buy_confirm.png" );
         game_tap( SDLK_y );
      }
      else if ( frames == game_seconds( 4. / 3. ) && strcmp( topName(), "dlgInput" ) == 0 ) {
         /* The input starts with the hull's name as a proposal: clear it. */
         for ( int i = 0; i < 32; i++ )
            game_tap( SDLK_BACKSPACE );
         game_text( NEW_NAME );
      } else if ( frames == game_seconds( 1.5 ) ) {
         game_screenshot( "shop_buy_name.png" );
         game_tap( SDLK_RETURN );
      }
      else if ( frames > game_seconds( 11. / 6. ) && frames % game_seconds( 1. / 6. ) == 0 && !dismissMessage() ) {
         seen.bought_hull = player_getShip( NEW_NAME ) != NULL;
         clickTab( "Equipment" );
         game_nextStage();
      }
      break;
   case 5: /* Select the new ship and swap to it. */
      if ( frames == game_seconds( 1. / 3. ) )
         clickFirstCell( ewid, "iarAvailShips" );
      else if ( frames == game_seconds( 5. / 12. ) )
         stepToCell( cellIndex( ewid, "iarAvailShips", NEW_NAME ) );
      else if ( frames == game_seconds( 2. / 3. ) )
         game_clickWidget( ewid, "btnChangeShip" );
      else if ( frames > game_seconds( 1 ) && frames % game_seconds( 1. / 6. ) == 0 && !dismissMessage() ) {
         seen.swapped = strcmp( player.p->name, NEW_NAME ) == 0;
         seen.armed   = array_size( player.p->weapon_sets[player.p->active_set].slots ) > 0;
         snprintf( seen.flown_hull, sizeof( seen.flown_hull ), "%s", player.p->ship->name );
         for ( int i = 0; i < array_size( player_stack ); i++ )
            if ( strcmp( player_stack[i].p->name, OLD_NAME ) == 0 ) {
               seen.old_in_stack  = 1;
               seen.old_keeps_gun = countOutfit( player_stack[i].p, GUN );
            }
         game_screenshot( "shop_swapped.png" );
         game_clickWidget( ewid, "btnCloseEquipment" );
         game_nextStage();
      }
      break;
   case 6: /* Take off and fly a few seconds. */
      if ( landed || player.p == NULL || dismissMessage() )
         break;
      seen.took_off = 1;
      if ( frames == game_seconds( 1 ) )
         game_key( SDLK_w, 1 );
      else if ( frames == game_seconds( 4 ) ) {
         seen.speed = hypot( player.p->solid->vel.x, player.p->solid->vel.y );
         game_key( SDLK_w, 0 );
         game_tap( SDLK_i );
         game_nextStage();
      }
      break;
   case 7: /* The ship computer's weapons tab: an unused set takes the first gun. */
      if ( frames == game_seconds( 1. / 3. ) )
         game_clickTab( info_wid, "tabInfo", "Weapons" );
      else if ( frames == game_seconds( 7. / 12. ) )
         game_clickWidget( info_page( INFO_WEAPONS ), "lstWeapSets" );
      else if ( frames == game_seconds( 2. / 3. ) ) {
         /* The first set the automatic sets left unused. */
         seen.free_set = 0;
         while ( seen.free_set < 9 && array_size( player.p->weapon_sets[seen.free_set].slots ) > 0 )
            seen.free_set++;
         game_tap( SDLK_HOME );
         for ( int i = 0; i < seen.free_set; i++ )
            game_tap( SDLK_DOWN );
      } else if ( frames == game_seconds( 5. / 6. ) )
         clickSlot( info_page( INFO_WEAPONS ), 0, SDL_BUTTON_LEFT );
      else if ( frames == game_seconds( 11. / 12. ) )
         game_mouseMove( 10, 10 ); /* The tooltip goes with the mouse. */
      else if ( frames == game_seconds( 13. / 12. ) ) {
         game_screenshot( "shop_info_weapons.png" );
         const PilotWeaponSet *ws = &player.p->weapon_sets[seen.free_set];
         seen.set_gun  = array_size( ws->slots ) == 1 && ws->slots[0].slot == &player.p->outfit_weapon[0] &&
                         ws->slots[0].level == 0;
         game_tap( SDLK_i );
      } else if ( frames == game_seconds( 4. / 3. ) ) {
         seen.info_closed = ( info_wid == 0 );
         quit             = 1;
      }
      break;
   }
}

} // namespace

TEST( GameShop, BuyFitSwapAndFly )
{
   GameFrameStep step( 3 ); /* Shopping, then a flight. */
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   game.limit = game_seconds( 200 );
   LogCapture log;
   game_run( script );
   EXPECT_STREQ( game_failure(), "" );
   /* The landing window finds the local map a refuelling port offers. */
   EXPECT_FALSE( log.contains( "does not exist" ) );

   ASSERT_TRUE( seen.landed ) << "stuck at stage " << game.stage;
   EXPECT_EQ( seen.stored_after_buy, 1 );
   EXPECT_EQ( seen.credits_start - seen.credits_bought, seen.price );
   EXPECT_EQ( seen.fitted, 1 ) << "the gun is not on the flown ship";
   EXPECT_EQ( seen.stored_after_fit, 0 );
   EXPECT_EQ( seen.credits_fitted, seen.credits_bought ) << "fitting is free";
   EXPECT_TRUE( seen.buy_usable );
   EXPECT_TRUE( seen.trade_usable );
   EXPECT_TRUE( seen.bought_hull ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( seen.swapped );
   EXPECT_STREQ( seen.flown_hull, HULL );
   EXPECT_TRUE( seen.old_in_stack );
   EXPECT_EQ( seen.old_keeps_gun, 1 ) << "the old ship lost its fitted gun";
   EXPECT_TRUE( seen.took_off );
   EXPECT_GT( seen.speed, 10. );
   EXPECT_TRUE( seen.armed ) << "the new ship has nothing on its fire keys";
   EXPECT_TRUE( seen.set_gun ) << "the weapons tab's slot widget did not edit the set";
   EXPECT_TRUE( seen.info_closed );
   EXPECT_EQ( game.stage, 7 );
}
