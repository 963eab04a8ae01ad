/*
 * The shipyard: the landing tab that sells hulls and trades in the flown
 * ship, with the selected hull's figures and a row of its slots.
 */
#include "land_shipyard.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "colour.h"
#include "dialogue.h"
#include "font.h"
#include "gettext.h"
#include "hook.h"
#include "land.h"
#include "land_outfits.h"
#include "map.h"
#include "opengl_render.h"
#include "player.h"
#include "qstring.h"
#include "ship.h"
#include "slots.h"
#include "tech.h"
#include "toolkit.h"

/* Per landing: the hulls offered and the one shown. */
static const Ship   **shipyard_list     = NULL;
// The hull the slot row draws and hit-tests. It points at an entry of shipyard_list, is not owned
// here, and is null when nothing is offered.
static const Ship    *shipyard_selected = NULL;
// The slot under the pointer. It lies inside the selected hull's own slot arrays, so it has to be
// dropped when another hull is selected.
static const ShipSlot *shipyard_mouseover = NULL;
// Pointer position at the last mouse motion, relative to the slot widget; the overlay adds the
// widget's origin back.
static double          shipyard_altx, shipyard_alty;

static void shipyard_renderSlots( double bx, double by, double bw, double bh, void *data );
static void shipyard_renderOverlaySlots( double bx, double by, double bw, double bh, void *data );
static int  shipyard_mouseSlots( unsigned int wid, SDL_Event *event, double x, double y, double w,
                                 double h, double rx, double ry, void *data );

// Turns the image array's position into a hull by index, which works because shipyard_open builds
// cell i from entry i of the sorted list. An empty list still shows one "None" cell, and the size
// check turns its position 0 into null.
static const Ship *shipyard_selectedHull( unsigned int wid )
{
   int i = toolkit_getImageArrayPos( wid, "iarShipyard" );
   if ( i < 0 || i >= array_size( shipyard_list ) )
      return NULL;
   return shipyard_list[i];
}

/* The licence as shown: marked when it blocks buying here. */
static void shipyard_licenseText( char *buf, size_t size, const char *license )
{
   // The marking follows the same rule as shipyard_licenseMissing, so the figures and the refusal
   // agree: a licence is marked when the player lacks it and the planet has no black market.
   // Change the two together.
   if ( license == NULL )
      snprintf( buf, size, "%s", _( "None" ) );
   else if ( player_hasLicense( license ) ||
             ( land_planet != NULL && planet_hasService( land_planet, PLANET_SERVICE_BLACKMARKET ) ) )
      snprintf( buf, size, "%s", _( license ) );
   else
      snprintf( buf, size, "#X* %s#0", _( license ) );
}

// A black market waives the licence; a null planet waives nothing. A hull without a licence is
// never held back here.
static int shipyard_licenseMissing( const Ship *s, const Planet *planet )
{
   return s->license != NULL && !player_hasLicense( s->license ) &&
          ( planet == NULL || !planet_hasService( planet, PLANET_SERVICE_BLACKMARKET ) );
}

// The tests go on after a failure, so a missing licence and a lack of money are both found in one
// pass. An unknown name is refused without adding a reason here.
int shipyard_canBuy( const char *name, const Planet *planet )
{
   const Ship *s = ship_get( name );
   if ( s == NULL )
      return 0;
   int ok = 1;
   if ( shipyard_licenseMissing( s, planet ) ) {
      land_errDialogueBuild( _( "License needed: %s." ), _( s->license ) );
      ok = 0;
   }
   if ( !outfits_canAfford( ship_buyPrice( s ) ) )
      ok = 0;
   return ok;
}

// Judges the hull against the flown ship, so it refuses when there is none. As in shipyard_canBuy
// the tests run to the end to gather reasons, but the planet is taken from land_planet.
int shipyard_canTrade( const char *name )
{
   const Ship *s = ship_get( name );
   if ( s == NULL || player.p == NULL )
      return 0;
   int ok = 1;
   if ( shipyard_licenseMissing( s, land_planet ) ) {
      land_errDialogueBuild( _( "You lack the %s." ), _( s->license ) );
      ok = 0;
   }
   // The player has to afford just the difference. A hull at 120000 against a flown ship worth
   // 90000 needs 30000; when the flown ship is worth more, the amount is negative.
   if ( !outfits_canAfford( ship_buyPrice( s ) - player_shipPrice( player.p->name ) ) )
      ok = 0;
   // The load is totalled over the commodities and held against the hull's bare cargo figure. With
   // 60 aboard and room for 50 the trade is refused with an excess of 10; an exact fit passes.
   int cargo = 0;
   for ( int i = 0; i < array_size( player.p->commodities ); i++ )
      cargo += player.p->commodities[i].quantity;
   if ( cargo > s->cargo ) {
      land_errDialogueBuild( n_( "You have %G t more cargo than the new ship can hold.",
                                 "You have %G t more cargo than the new ship can hold.",
                                 (int)( cargo - s->cargo ) ),
                             cargo - s->cargo );
      ok = 0;
   }
   return ok;
}

int shipyard_buyShip( const Ship *s )
{
   if ( s == NULL || land_errDialogue( s->name, "buyShip" ) )
      return 0;
   // Read once before the dialogue, so the sum the player confirms is the sum charged.
   int64_t price = ship_buyPrice( s );
   char    buf[ECON_CRED_STRLEN];
   credits2str( buf, price, 2 );
   if ( !dialogue_YesNo( _( "Are you sure?" ), _( "Do you really want to spend %s on a new ship?" ),
                         buf ) )
      return 0;
   /* Charged only once the ship exists: a cancelled name costs nothing. */
   if ( player_newShip( s, NULL, 0, 0 ) == NULL )
      return 0;
   player_modCredits( -price );
   // The sentinel ends the parameter list. The hook runs after the ship is created and paid for,
   // so its listeners find the purchase complete.
   HookParam hparam[2];
   hparam[0].type  = HOOK_PARAM_STRING;
   hparam[0].u.str = s->name;
   hparam[1].type  = HOOK_PARAM_SENTINEL;
   hooks_runParam( "ship_buy", hparam );
   return 1;
}

int shipyard_tradeShip( const Ship *s )
{
   if ( s == NULL || player.p == NULL || land_errDialogue( s->name, "tradeShip" ) )
      return 0;
   // Both amounts are read before player_newShip, because afterwards player.p->name need no longer
   // name the ship being given up.
   int64_t price = ship_buyPrice( s );
   int64_t worth = player_shipPrice( player.p->name );
   char    vbuf[ECON_CRED_STRLEN], dbuf[ECON_CRED_STRLEN];
   credits2str( vbuf, worth, 2 );
   int yes;
   // The cases choose the wording alone; one formula further down settles the credits for all of
   // them. Equal values get their own text because there is neither a payout nor a charge to name.
   if ( price == worth )
      yes = dialogue_YesNo( _( "Trade-In Confirmation" ),
                            _( "Your %s is worth %s, exactly as much as the new ship, so no credits "
                               "need be exchanged. Are you sure you want to trade your ship in?" ),
                            _( player.p->ship->name ), vbuf );
   else if ( price < worth ) {
      // Subtracted this way round so the text shows a positive payout: worth 90000 and price 70000
      // give 20000.
      credits2str( dbuf, worth - price, 2 );
      yes = dialogue_YesNo( _( "Trade-In Confirmation" ),
                            _( "Your %s is worth %s, more than the new ship. For your ship, you will "
                               "get the new %s and %s. Are you sure you want to trade your ship in?" ),
                            _( player.p->ship->name ), vbuf, _( s->name ), dbuf );
   } else {
      credits2str( dbuf, price - worth, 2 );
      yes = dialogue_YesNo( _( "Trade-In Confirmation" ),
                            _( "Your %s is worth %s, so the new ship will cost %s. Are you sure you "
                               "want to trade your ship in?" ),
                            _( player.p->ship->name ), vbuf, dbuf );
   }
   if ( !yes )
      return 0;
   // The third argument is 1 here and 0 in shipyard_buyShip. A null result returns before any
   // credits move.
   if ( player_newShip( s, NULL, 1, 0 ) == NULL )
      return 0;
   // The sign carries the direction. Worth 90000 against a price of 120000 gives -30000, a charge;
   // against 70000 it gives 20000, a payout.
   player_modCredits( worth - price );
   land_refuel();
   return 1;
}

// Serves both the Buy button and the image array. With no hull selected it passes null, which
// shipyard_buyShip turns down.
static void shipyard_buy( unsigned int wid, const char *str )
{
   (void)str;
   if ( !shipyard_buyShip( shipyard_selectedHull( wid ) ) )
      return;
   // The credits have changed, so the money line and the button states must be worked out again.
   shipyard_update( wid, NULL );
   // Kept last, after the tab's widgets have been used, since taking off can end the landing they
   // belong to.
   if ( land_takeoff )
      takeoff( 1 );
}

// Refreshes the tab after a completed trade; a refusal or a cancelled dialogue changes nothing and
// leaves it as it is.
static void shipyard_trade( unsigned int wid, const char *str )
{
   (void)str;
   if ( shipyard_tradeShip( shipyard_selectedHull( wid ) ) )
      shipyard_update( wid, NULL );
}

static void shipyard_find( unsigned int wid, const char *str )
{
   (void)str;
   outfits_openFind( wid, 0, 1 );
}

// Resets the per-landing state, creates the buttons and empty text widgets, fills and sorts the
// hull list, builds one cell per hull, then lets shipyard_update fill the texts. The image array
// must exist before that last call, which reads its position.
void shipyard_open( unsigned int wid )
{
   int W, H;
   window_dimWindow( wid, &W, &H );
   land_generated |= LAND_GEN_SHIPYARD;
   // Frees a list left from an earlier build before the pointers into it are reset.
   array_free( shipyard_list );
   shipyard_list      = NULL;
   shipyard_selected  = NULL;
   shipyard_mouseover = NULL;

   // The four buttons are 195 wide and step by 205, which leaves gaps of 10: offsets -10, -215,
   // -420 and -625.
   window_addButtonKey( wid, -10, 20, 195, 40, "btnCloseShipyard", _( "&Take Off" ),
                        land_buttonTakeoff, SDLK_t );
   window_addButtonKey( wid, -215, 20, 195, 40, "btnTradeShip", _( "T&rade-In" ), shipyard_trade,
                        SDLK_r );
   window_addButtonKey( wid, -420, 20, 195, 40, "btnBuyShip", _( "&Buy" ), shipyard_buy, SDLK_b );
   window_addButtonKey( wid, -625, 20, 195, 40, "btnFindShips", _( "&Find Ships" ), shipyard_find,
                        SDLK_f );
   window_addCust( wid, -100, -30, 224, 80, "cstSlots", 0, shipyard_renderSlots, shipyard_mouseSlots,
                   NULL );
   // The row labels start 5 left of the widget, and its width of 224 holds 12 slot squares, the
   // twelfth ending at 10 + 17 * 12 + 10 = 224. Without clipping, the labels and longer rows still
   // show in full.
   window_custSetClipping( wid, "cstSlots", 0 );
   window_custSetOverlay( wid, "cstSlots", shipyard_renderOverlaySlots );
   window_addText( wid, -4, -130, 320, H - 170, 0, "txtStats", &gl_defFont, NULL, NULL );
   // Both texts start in the same place with a token height; shipyard_update sizes and stacks them
   // once the figures are known.
   window_addText( wid, W - 812, -35, 452, 10, 0, "txtDDesc", &gl_defFont, NULL, NULL );
   window_addText( wid, W - 812, -35, 452, 10, 0, "txtDescription", &gl_smallFont, NULL, NULL );

   // Without a planet or tech the list stays null and the "None" cell below is used.
   if ( land_planet != NULL && land_planet->tech != NULL )
      shipyard_list = (const Ship **)tech_addGroupItem( NULL, TECH_TYPE_SHIP, land_planet->tech );
   int       n = array_size( shipyard_list );
   GridCell *cells;
   if ( n > 0 ) {
      // Sorting has to come before the cells are built, or a cell's position would no longer lead
      // to its own hull in shipyard_selectedHull.
      qsort( shipyard_list, n, sizeof( const Ship * ), ship_compareTech );
      cells = (GridCell *)calloc( n, sizeof( GridCell ) );
      for ( int i = 0; i < n; i++ ) {
         const Ship *s   = shipyard_list[i];
         cells[i].label  = strdup( _( s->name ) );
         cells[i].image  = ( s->gfx_store != NULL ) ? gl_dupTexture( s->gfx_store ) : NULL;
         cells[i].background = cBlack;
         outfits_cellLayers( &cells[i], s->gfx_overlays, 0, s->rarity );
      }
   } else {
      // One placeholder cell keeps the image array from being empty. Its image stays null from
      // calloc.
      n              = 1;
      cells          = (GridCell *)calloc( 1, sizeof( GridCell ) );
      cells[0].label = strdup( _( "None" ) );
      cells[0].background = cBlack;
   }
   // The array spans 20 to W - 832, which leaves 20 before the text column at W - 812.
   window_addImageArray( wid, 20, 20, W - 852, H - 60, "iarShipyard", 128, 128, cells, n,
                         shipyard_update, shipyard_buy, NULL );
   shipyard_update( wid, NULL );
   window_setFocus( wid, "iarShipyard" );
}

/* Appends to the figures, cut to the room left. */
static int shipyard_add( char *buf, int l, const char *fmt, double v )
{
   // With one byte or less left nothing more can be added, so the length is returned unchanged.
   // That lets callers chain calls without checking for a full buffer.
   if ( l >= STRMAX - 1 )
      return l;
   return l + scnprintf( &buf[l], STRMAX - l, fmt, v );
}

// Builds the text in one pass, with l as the running length that shipyard_add advances. Most
// figures are left out when zero; the mass, time constant, fuel use and ranges are printed
// whatever their value.
int shipyard_describe( char *buf, const Ship *s )
{
   char price[ECON_CRED_STRLEN], money[ECON_CRED_STRLEN], license[256];
   // Without a player the money counts as 0, so the text can still be built.
   int64_t credits = ( player.p != NULL ) ? player.p->credits : 0;
   price2str( price, ship_buyPrice( s ), credits, 2 );
   credits2str( money, credits, 2 );
   shipyard_licenseText( license, sizeof( license ), s->license );
   int l = scnprintf( buf, STRMAX,
                      _( "#nModel:#0 %s\n#nClass:#0 %s\n#nFabricator:#0 %s\n#nPrice:#0 %s\n"
                         "#nMoney:#0 %s\n#nLicense:#0 %s\n" ),
                      _( s->name ), _( s->class_ != NULL ? s->class_ : "" ),
                      _( s->fabricator != NULL ? s->fabricator : "" ), price, money, license );
   if ( s->cpu != 0. )
      l = shipyard_add( buf, l, p_( "ship_cpu", "\n#nCPU:#0 %.0f TFLOPS" ), s->cpu );
   l = shipyard_add( buf, l, p_( "ship_mass", "\n#nMass:#0 %G\u00a0kt" ), s->mass );
   if ( s->thrust != 0. )
      l = shipyard_add( buf, l, p_( "ship_acceleration", "\n#nAcceleration:#0 %G mAU/s²" ), s->thrust );
   if ( s->speed != 0. )
      l = shipyard_add( buf, l, p_( "ship_speed", "\n#nSpeed:#0 %G mAU/s" ), s->speed );
   // The hull keeps its turn rate in radians; a value of pi / 2 reads as 90 deg/s.
   if ( s->turn != 0. )
      l = shipyard_add( buf, l, p_( "ship_turn", "\n#nTurn:#0 %.0f deg/s" ), s->turn * 180. / M_PI );
   // A fraction shown as a percentage: 1.5 reads as 150%.
   l = shipyard_add( buf, l, p_( "ship_time_constant", "\n#nTime Constant:#0 %.0f%%\n" ),
                     100. * s->time_mod );
   if ( s->absorb != 0. )
      l = shipyard_add( buf, l, p_( "ship_absorb", "\n#nAbsorption:#0 %.0f%%" ), 100. * s->absorb );
   if ( s->shield != 0. )
      l = shipyard_add( buf, l, p_( "ship_shield", "\n#nShield:#0 %G GJ" ), s->shield );
   // The regeneration continues the shield's line when there is one. With no shield line to
   // follow, it starts its own line with a full label. Armour and fuel work the same way.
   if ( s->shield_regen != 0. )
      l = shipyard_add( buf, l,
                        s->shield != 0. ? p_( "ship_shield_regen", "; #nRegeneration:#0 %G GW" )
                                        : p_( "ship_shield_regen", "\n#nShield Regeneration:#0 %G GW" ),
                        s->shield_regen );
   if ( s->armour != 0. )
      l = shipyard_add( buf, l, p_( "ship_armor", "\n#nArmor:#0 %G GJ" ), s->armour );
   if ( s->armour_regen != 0. )
      l = shipyard_add( buf, l,
                        s->armour != 0. ? p_( "ship_armor_regen", "; #nRegeneration:#0 %G GW" )
                                        : p_( "ship_armor_regen", "\n#nArmor Regeneration:#0 %G GW" ),
                        s->armour_regen );
   // Printed for a regeneration alone too, even as 0 GJ, because the energy regeneration below has
   // just the continuing form and needs a line to follow.
   if ( s->energy != 0. || s->energy_regen != 0. )
      l = shipyard_add( buf, l, p_( "ship_energy", "\n#nEnergy:#0 %G GJ" ), s->energy );
   if ( s->energy_regen != 0. )
      l = shipyard_add( buf, l, p_( "ship_energy_regen", "; #nRegeneration:#0 %G GW" ), s->energy_regen );
   if ( s->cargo != 0. )
      l = shipyard_add( buf, l, p_( "ship_cargo", "\n#nCargo Space:#0 %.0f\u00a0kt" ), s->cargo );
   if ( s->fuel != 0. )
      l = shipyard_add( buf, l, p_( "ship_fuel", "\n#nFuel:#0 %G\u00a0kL" ), s->fuel );
   if ( s->fuel_regen != 0. )
      l = shipyard_add( buf, l,
                        s->fuel != 0. ? p_( "ship_fuel_regen", "; #nRegeneration:#0 %G\u00a0kL/s" )
                                      : p_( "ship_fuel_regen", "\n#nFuel Regeneration:#0 %G\u00a0kL/s" ),
                        s->fuel_regen );
   l = shipyard_add( buf, l, p_( "ship_fuel_use", "\n#nFuel Use:#0 %G\u00a0kL" ), s->fuel_consumption );
   l = shipyard_add( buf, l, p_( "ship_radar_range", "\n#nRadar Range:#0 %G mAU" ), s->rdr_range );
   l = shipyard_add( buf, l, p_( "ship_jump_detect_range", "\n#nJump Detect Range:#0 %G mAU" ),
                     s->rdr_jump_range );
   return l;
}

// Reads the selection afresh, then refills the texts, stacks the description under the figures and
// sets the buttons. It is also called directly after a purchase or a trade, when the selection is
// the same but the credits are not.
void shipyard_update( unsigned int wid, const char *str )
{
   (void)str;
   int W, H;
   window_dimWindow( wid, &W, &H );
   const Ship *s = shipyard_selectedHull( wid );
   if ( s == NULL ) {
      shipyard_selected = NULL;
      window_disableButton( wid, "btnBuyShip" );
      window_disableButton( wid, "btnTradeShip" );
      window_modifyText( wid, "txtDDesc", _( "#nModel:#0 None" ) );
      window_modifyText( wid, "txtStats", NULL );
      window_modifyText( wid, "txtDescription", NULL );
      return;
   }
   // The old pointer belongs to the previously shown hull; keeping it would show that hull's slot
   // text over the new row until the mouse moved.
   shipyard_mouseover = NULL;
   shipyard_selected  = s;
   window_modifyText( wid, "txtStats", s->stats_text );
   char buf[STRMAX];
   shipyard_describe( buf, s );
   window_modifyText( wid, "txtDDesc", buf );
   // The height must be measured at the widget's own width of 452, since wrapping decides the
   // number of lines.
   int D = gl_printHeightRaw( &gl_defFont, 452, buf );
   window_resizeWidget( wid, "txtDDesc", 452, D );
   window_moveWidget( wid, "txtDDesc", W - 812, -35 );
   window_modifyText( wid, "txtDescription", s->description != NULL ? _( s->description ) : NULL );
   // The description starts 40 below the figures and ends 60 above the window's bottom, where the
   // buttons' top edge lies (20 + 40). With H = 700 and D = 300 it starts 375 down and is 265
   // high. Figures too tall for that leave it a height of 0.
   window_resizeWidget( wid, "txtDescription", 452, ( H - D - 135 > 0 ) ? H - D - 135 : 0 );
   window_moveWidget( wid, "txtDescription", W - 812, -D - 75 );

   // Enabled first to undo the state left by the last hull, then softly disabled if the rules
   // refuse. The two checks also add their reasons to the refusal list.
   window_enableButton( wid, "btnBuyShip" );
   if ( !shipyard_canBuy( s->name, land_planet ) )
      window_disableButtonSoft( wid, "btnBuyShip" );
   window_enableButton( wid, "btnTradeShip" );
   if ( !shipyard_canTrade( s->name ) )
      window_disableButtonSoft( wid, "btnTradeShip" );
}

/*
 * The slot row
 */

static void shipyard_renderRow( double x, double y, const char *label, const ShipSlot *slots )
{
   gl_printMidRaw( &gl_smallFont, 30, x - 15., y - 2., &cFontWhite, -1., label );
   // k counts from 1 so that the first square lands 17 right of x, clear of the label.
   // shipyard_slotAt repeats this spacing and must change with it.
   for ( int k = 1; k <= array_size( slots ); k++ ) {
      const ShipSlot *s  = &slots[k - 1];
      double          sx = x + 17. * k;
      const Colour   *c  = outfits_slotColour( s->slot.size );
      toolkit_drawRect( sx, y, 10, 10, c, NULL );
      // One outline per slot, by rank: a slot both required and exclusive is drawn as required. A
      // plain slot takes its size colour.
      if ( s->required )
         toolkit_drawOutlineThick( sx, y, 10, 10, 1, 2, &cSlotRequired, NULL );
      else if ( s->slot.exclusive )
         toolkit_drawOutlineThick( sx, y, 10, 10, 1, 2, &cSlotExclusive, &cSlotExclusiveLight );
      else if ( s->slot.spid != 0 )
         toolkit_drawOutlineThick( sx, y, 10, 10, 1, 2, &cSlotTypedLight, &cSlotTyped );
      else
         toolkit_drawOutlineThick( sx, y, 10, 10, 1, 2, c, NULL );
      toolkit_drawOutlineThick( sx, y, 10, 10, 2, 1, &cBlack, NULL );
   }
}

static void shipyard_renderSlots( double bx, double by, double bw, double bh, void *data )
{
   (void)bw;
   (void)data;
   const Ship *s = shipyard_selected;
   if ( s == NULL )
      return;
   gl_printRaw( &gl_defFont, bx, by + bh - 15., &cFontWhite, -1., _( "Slots:" ) );
   shipyard_renderRow( bx + 10., by + bh - 35., p_( "outfit_type", " W " ), s->slots_weapon );
   shipyard_renderRow( bx + 10., by + bh - 55., p_( "outfit_type", " U " ), s->slots_utility );
   shipyard_renderRow( bx + 10., by + bh - 75., p_( "outfit_type", " S " ), s->slots_structure );
}

// The hit test for the squares shipyard_renderSlots draws, each widened by 2 on all sides. The
// first square spans 27 to 37 across and is hit between 25 and 39; the next is hit between 42 and
// 56, so zones never overlap.
const ShipSlot *shipyard_slotAt( const Ship *s, double mx, double my, double h )
{
   if ( s == NULL )
      return NULL;
   const ShipSlot *rows[3]   = { s->slots_weapon, s->slots_utility, s->slots_structure };
   // Each row's drawing height less the margin of 2. With h = 80 the rows are drawn at 45, 25 and
   // 5 and hit from 43, 23 and 3, over a height of 14.
   const double    bottom[3] = { h - 37., h - 57., h - 77. };
   for ( int r = 0; r < 3; r++ ) {
      if ( !( my > bottom[r] && my < bottom[r] + 14. ) )
         continue;
      for ( int k = 0; k < array_size( rows[r] ); k++ )
         if ( mx > 25. + 17. * k && mx < 39. + 17. * k )
            return &rows[r][k];
   }
   return NULL;
}

static int shipyard_mouseSlots( unsigned int wid, SDL_Event *event, double x, double y, double w,
                                double h, double rx, double ry, void *data )
{
   (void)wid;
   (void)w;
   (void)rx;
   (void)ry;
   (void)data;
   // Motion is just recorded here. Returning 0 in both cases leaves the event unclaimed.
   if ( event->type != SDL_MOUSEMOTION )
      return 0;
   shipyard_mouseover = shipyard_slotAt( shipyard_selected, x, y, h );
   shipyard_altx      = x;
   shipyard_alty      = y;
   return 0;
}

int shipyard_slotText( char *buf, int size, const ShipSlot *slot )
{
   int l = scnprintf( buf, size, _( "%s slot (%s)" ), outfits_slotKind( &slot->slot ),
                      _( outfit_slotSizeName( slot->slot.size ) ) );
   if ( slot->slot.exclusive )
      l += scnprintf( &buf[l], size - l, "%s", _( " #y[Exclusive]#0" ) );
   // An outfit's text takes precedence over the slot type's description, which appears when there
   // is no outfit or it has no summary.
   if ( slot->outfit != NULL && slot->outfit->summary != NULL ) {
      char alt[STRMAX];
      outfit_altText( alt, sizeof( alt ), slot->outfit );
      // The heading is copied out first because buf is both source and target of the next print,
      // and overlapping them is undefined. That print rewrites buf from the start, so l is set,
      // not added to.
      char head[STRMAX];
      scnprintf( head, sizeof( head ), "%s", buf );
      l = scnprintf( buf, size, _( "#n%s\n\n#nEquipped outfit:#0\n%s" ), head, alt );
   } else if ( slot->slot.spid != 0 )
      l += scnprintf( &buf[l], size - l, "\n\n%s", _( sp_description( slot->slot.spid ) ) );
   return l;
}

// Drawn as the widget's overlay, apart from the row itself. The stored position means something
// just while a slot is hovered, hence the early return.
static void shipyard_renderOverlaySlots( double bx, double by, double bw, double bh, void *data )
{
   (void)bw;
   (void)bh;
   (void)data;
   if ( shipyard_mouseover == NULL )
      return;
   char buf[STRMAX];
   shipyard_slotText( buf, sizeof( buf ), shipyard_mouseover );
   toolkit_drawAltText( bx + shipyard_altx, by + shipyard_alty, buf );
}

void shipyard_cleanup( void )
{
   // Frees the array but not the hulls it points at. The pointer must be cleared as well, because
   // shipyard_open frees the list again.
   array_free( shipyard_list );
   shipyard_list      = NULL;
   shipyard_selected  = NULL;
   shipyard_mouseover = NULL;
}
