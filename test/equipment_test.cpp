/*
 * The equipment tab: the lists, ship details, selling ships with unique
 * outfits, renaming and stripping a ship.
 */
#include "shop_fixture.h"

#include "commodity.h"

// Drives the equipment tab both through direct calls for selling, renaming and ship details, and
// through a real window whose lists, buttons and slot widget are inspected or clicked. The
// player's ship, the ship stack, storage and credits are shared state, so tests set or read the
// counts they compare against. Opening the tab builds its lists, and storing another ship while it
// is open rebuilds them, so widgets are looked up again after such a change. Tests that open the
// tab end with its cleanup.
class EquipmentTab : public ShopTest {};

TEST_F( EquipmentTab, SellingAShipKeepsOrPaysForItsUniqueOutfits )
{
   const Outfit *beacon = outfit_get( "Homing Beacon" );
   listen( "ship_sell" );
   const struct {
      int stored; /* A beacon already in storage. */
      int paid;   /* The beacon's price is added to the ship's worth. */
   } cases[] = { { 0, 0 }, { 1, 1 } };
   for ( const auto &c : cases ) {
      Pilot *p = store( "Packrat", "Mule" );
      ASSERT_NE( p, nullptr );
      PilotOutfitSlot *slot = NULL;
      // There is no early exit, so the last empty utility slot is the one used.
      for ( int i = 0; i < array_size( p->outfit_utility ); i++ )
         if ( p->outfit_utility[i].outfit == NULL )
            slot = &p->outfit_utility[i];
      ASSERT_NE( slot, nullptr );
      // The beacon goes straight into the slot without passing through storage, so storage can be
      // set up independently for each case.
      pilot_addOutfitRaw( p, beacon, slot );
      pilot_calcStats( p );
      // The first case ends with a beacon in storage, which has to go before the second one sets
      // its own count.
      player_rmOutfit( beacon, 10 );
      if ( c.stored )
         player_addOutfit( beacon, 1 );
      // Read before the sale, while the ship can still be looked up by name.
      int64_t worth     = player_shipPrice( "Mule" );
      // Starting from zero makes the balance after the sale equal to the proceeds.
      player.p->credits = 0;
      heard.clear();
      EXPECT_EQ( equipment_sellShipNamed( "Mule" ), worth + ( c.paid ? beacon->price : 0 ) );
      EXPECT_EQ( player.p->credits, worth + ( c.paid ? beacon->price : 0 ) );
      // One beacon is left in both cases: either the ship's own was kept, or the one already
      // stored stayed and the ship's was paid for.
      EXPECT_EQ( player_outfitOwned( beacon ), 1 );
      EXPECT_EQ( array_size( player_stack ), 0 );
      ASSERT_EQ( heard.size(), 1u );
      EXPECT_EQ( heard[0], "Packrat,Mule" );
   }
   EXPECT_EQ( equipment_sellShipNamed( "Second Wind" ), -1 ); /* The flown ship. */
}

TEST_F( EquipmentTab, RenamingToAnotherShipsNameIsRefused )
{
   ASSERT_NE( store( "Packrat", "Mule" ), nullptr );
   EXPECT_EQ( equipment_renameTo( player.p, "Second Wind" ), 0 ); /* Its own: silently nothing. */
   EXPECT_TRUE( captions.empty() );
   answers = { "" };
   EXPECT_EQ( equipment_renameTo( player.p, "Mule" ), 0 );
   ASSERT_EQ( captions.size(), 1u );
   EXPECT_EQ( captions[0], "Name Collision" );
   // The refused rename must leave the old name in place.
   EXPECT_STREQ( player.p->name, "Second Wind" );
   EXPECT_EQ( equipment_renameTo( player.p, "Lucky" ), 1 );
   EXPECT_STREQ( player.p->name, "Lucky" );
}

TEST_F( EquipmentTab, DetailsMarkFiguresAgainstTheHull )
{
   char buf[STRMAX];
   equipment_shipDetails( buf, sizeof( buf ), player.p );
   std::string t = buf;
   EXPECT_NE( t.find( "#nName:#0 Second Wind\n#nModel:#0 Skiff (" ), std::string::npos ) << t;
   EXPECT_NE( t.find( " jump" ), std::string::npos ) << t;
   /* Fuel below one jump is invalid; no fuel use at all means endless jumps. */
   double fuel = player.p->fuel_max, use = player.p->fuel_consumption;
   // Half the fuel of one jump, so the tank is too small for a single one.
   player.p->fuel_max = use / 2.;
   equipment_shipDetails( buf, sizeof( buf ), player.p );
   EXPECT_NE( std::string( buf ).find( "#nFuel:#0 #D!! " ), std::string::npos ) << buf;
   // The tank is restored before fuel use is set to zero, so that the second text depends on one
   // change at a time.
   player.p->fuel_max         = fuel;
   player.p->fuel_consumption = 0.;
   equipment_shipDetails( buf, sizeof( buf ), player.p );
   EXPECT_NE( std::string( buf ).find( "(∞ jumps)" ), std::string::npos ) << buf;
   player.p->fuel_consumption = use;
}

TEST_F( EquipmentTab, TheTabListsTheFlownShipFirstWithItsBadge )
{
   unsigned int wid = window_createFlags( "wdwLand", "Tessaly Prime", -1, -1, 1280, 720, 0 );
   equipment_open( wid );
   const Widget *ships = iar_getWidget( wid, "iarAvailShips" );
   ASSERT_NE( ships, nullptr );
   ASSERT_EQ( ships->dat.iar.ncells, 1 );
   EXPECT_STREQ( ships->dat.iar.cells[0].label, "Second Wind" );
   EXPECT_GE( ships->dat.iar.cells[0].layer_count, 1 );
   EXPECT_EQ( equipment_shownShip(), player.p );
   /* The flown ship can be neither sold nor swapped to. */
   EXPECT_TRUE( window_getwgt( wid, "btnSellShip" )->dat.btn.disabled );
   EXPECT_TRUE( window_getwgt( wid, "btnChangeShip" )->dat.btn.disabled );

   player_addOutfit( outfit_get( "Spark Repeater" ), 2 );
   player_addOutfit( outfit_get( "Homing Beacon" ), 1 );
   ASSERT_NE( store( "Packrat", "Mule" ), nullptr ); /* Rebuilds the lists while landed. */
   // The rebuild may have replaced the widget, so the earlier pointer is not used again.
   ships = iar_getWidget( wid, "iarAvailShips" );
   ASSERT_EQ( ships->dat.iar.ncells, 2 );
   EXPECT_STREQ( ships->dat.iar.cells[1].label, "Mule" );
   const Widget *outfits = iar_getWidget( wid, "iarAvailOutfits" );
   // Equal outfits share a cell: two guns and one beacon make two cells, and the number of guns
   // appears as the cell's count.
   ASSERT_EQ( outfits->dat.iar.ncells, 2 );
   window_tabWinSetActive( wid, "tabOutfits", 1 ); /* Weapons only. */
   outfits = iar_getWidget( wid, "iarAvailOutfits" );
   ASSERT_EQ( outfits->dat.iar.ncells, 1 );
   EXPECT_STREQ( outfits->dat.iar.cells[0].label, "Spark Repeater" );
   EXPECT_EQ( outfits->dat.iar.cells[0].count, 2 );
   // Selecting the second cell makes the stored ship the shown one, and this in turn enables
   // selling.
   toolkit_setImageArrayPos( wid, "iarAvailShips", 1 );
   EXPECT_EQ( equipment_shownShip(), player_stack[0].p );
   EXPECT_FALSE( window_getwgt( wid, "btnSellShip" )->dat.btn.disabled );
   window_destroy( wid );
   equipment_cleanup();
}

TEST_F( EquipmentTab, TheEquipmentTabShowsShipsSlotsAndStorage )
{
   player_addOutfit( outfit_get( "Spark Repeater" ), 2 );
   player_addOutfit( outfit_get( "Homing Beacon" ), 1 );
   player_addOutfit( outfit_get( "Aegis Shield Capacitor" ), 1 );
   ASSERT_NE( store( "Kestrel", "Falcon" ), nullptr );
   ASSERT_NE( store( "Packrat", "Mule" ), nullptr );
   unsigned int wid = tabWindow( 2 );
   equipment_open( wid );
   toolkit_setImageArrayPos( wid, "iarAvailOutfits", 1 );
   equipment_widget()->selected_slot = 0; /* Its mount shows on the preview. */
   std::vector<unsigned char> px = shoot( "equipment.png" );
   // This proves just that a frame was read back. Whether the tab looks right has to be judged
   // from the picture.
   EXPECT_FALSE( px.empty() );
   equipment_cleanup();
}

/* Clicks on the slot widget as the player makes them, in screen pixels. */
TEST_F( EquipmentTab, ClicksOnSlotsSelectAndMoveOutfits )
{
   unsigned int wid = tabWindow( 2 );
   equipment_open( wid );
   const Window *page = window_wget( wid );
   const Widget *cst  = window_getwgt( wid, "cstEquipment" );
   ASSERT_NE( cst, nullptr );
   // Uses the size of the real widget, so the boxes computed here are the ones that the click has
   // to hit.
   EquipLayout l = equipment_layout( player.p, cst->w, cst->h );
   ASSERT_GT( l.n[0], 0 );
   const Outfit *gun = player.p->outfit_weapon[0].outfit;
   ASSERT_NE( gun, nullptr );
   auto click = [&]( int button ) {
      SDL_Event e{};
      e.type          = SDL_MOUSEBUTTONDOWN;
      e.button.button = button;
      e.button.state  = SDL_PRESSED;
      e.button.x      = (int)( page->x + cst->x + l.col_x[0] + l.size / 2 );
      // Mouse events count y from the top of the screen, while window and widget positions count
      // from the bottom. On a screen 720 high, a point 500 above the bottom is sent as 220.
      e.button.y      = gl_screen.pixel_h - (int)( page->y + cst->y + l.top_y + l.size / 2 );
      return toolkit_input( &e );
   };
   EXPECT_TRUE( click( SDL_BUTTON_LEFT ) );
   EXPECT_EQ( equipment_widget()->selected_slot, 0 );
   EXPECT_EQ( player.p->outfit_weapon[0].outfit, gun );
   // Later checks are relative to this count, so they hold whatever storage contained before.
   int stored = player_outfitOwned( gun );
   EXPECT_TRUE( click( SDL_BUTTON_RIGHT ) );
   EXPECT_EQ( player.p->outfit_weapon[0].outfit, nullptr );
   EXPECT_EQ( player_outfitOwned( gun ), stored + 1 );
   /* The stored list follows: the gun is there to be fitted again. */
   const Widget *outfits = iar_getWidget( wid, "iarAvailOutfits" );
   ASSERT_EQ( outfits->dat.iar.ncells, 1 );
   EXPECT_STREQ( outfits->dat.iar.cells[0].label, _( gun->name ) );
   // Fitting takes the outfit selected in the list, so the gun has to be picked before the right
   // click.
   toolkit_setImageArrayPos( wid, "iarAvailOutfits", 0 );
   EXPECT_TRUE( click( SDL_BUTTON_RIGHT ) );
   EXPECT_EQ( player.p->outfit_weapon[0].outfit, gun );
   EXPECT_EQ( player_outfitOwned( gun ), stored );
   // Destroys the outer window by name, as the id held here is that of the tab's page.
   window_destroy( window_get( "wdwLand" ) );
   equipment_cleanup();
}
