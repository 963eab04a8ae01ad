/*
 * The equipment slot widget: box layout and hit tests, hints, and moving
 * outfits between a ship and storage (unique outfits included).
 */
#include "shop_fixture.h"

#include "equipment_slots.h"
#include "escort.h"

// Checks the slot widget mostly without a window: a test fills an EquipSlotWidget by hand, passes
// it to the equipment functions with window id 0, and compares the ship's slots with the player's
// storage. Slots are addressed by one running index that counts weapons first, then utility, then
// structure, and the two helpers search by that index. Swapping works as a toggle: a filled slot
// is emptied into storage, and an empty one takes the selected outfit out of it. Only the last
// test opens a window, because it judges drawn pixels.
class SlotWidget : public ShopTest {};

/* The widget's index of a pilot's slot. */
static int indexOf( const Pilot *p, const PilotOutfitSlot *s )
{
   // The bound comes from the pilot's combined outfit list, so this needs a fully built pilot. The
   // bare one in the layout test fills just the three typed arrays.
   for ( int i = 0; i < array_size( p->outfits ); i++ )
      if ( equipment_slotGet( p, i ) == s )
         return i;
   return -1;
}

/* The first slot of the pilot holding o (or empty when o is null) of a type. */
static int findSlot( const Pilot *p, const Outfit *o, OutfitSlotType type )
{
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const PilotOutfitSlot *s = equipment_slotGet( p, i );
      if ( s->outfit == o && s->sslot->slot.type == type )
         return i;
   }
   // Callers must check for -1 before using the result as an index, since a hull may have no
   // matching slot.
   return -1;
}

TEST_F( SlotWidget, BoxSizeFollowsTheLongestColumn )
{
   // A zeroed pilot is enough here, because layout and hit tests need just the three slot arrays.
   Pilot        p = {};
   PilotOutfitSlot w[10] = {}, u[3] = {}, s[3] = {};
   p.outfit_weapon    = array_create( PilotOutfitSlot );
   p.outfit_utility   = array_create( PilotOutfitSlot );
   p.outfit_structure = array_create( PilotOutfitSlot );
   for ( auto &x : w )
      array_push_back( &p.outfit_weapon, x );
   for ( int i = 0; i < 3; i++ ) {
      array_push_back( &p.outfit_utility, u[i] );
      array_push_back( &p.outfit_structure, s[i] );
   }
   // Ten weapons in a height of 500 leave 50 per row, and less the gap of 20 that is a box of 30.
   // The width would allow 180 / 3 - 20 = 40, so the height decides. Each box is centred in its 60
   // wide column, giving x = 15 and 135, and the top box starts at 500 - 10 - 30 = 460.
   EquipLayout l = equipment_layout( &p, 180., 500. );
   EXPECT_DOUBLE_EQ( l.size, 30. );
   EXPECT_DOUBLE_EQ( l.col_x[0], 15. );
   EXPECT_DOUBLE_EQ( l.col_x[2], 135. );
   EXPECT_DOUBLE_EQ( l.top_y, 460. );
   /* A short widget: the width limits the boxes instead. */
   EXPECT_DOUBLE_EQ( equipment_layout( &p, 60., 5000. ).size, 0. );
   /* Hit boxes reach 10 beyond each box, so neighbours touch. */
   const struct {
      // Coordinates are the widget's own, with y growing upwards. Slot 1 has its box at y = 410
      // and its hit area spans 400 to 450, so (20, 445) belongs to it. Between columns a strip
      // stays free: the first reaches to x = 55 and the second begins at 65, so (60, 200) hits
      // nothing.
      double x, y;
      int    slot;
   } cases[] = {
      { 15., 460., 0 },  { 44.9, 489.9, 0 }, { 5., 450., 0 },   { 20., 445., 1 },
      { 20., 5., 9 },    { 80., 460., 10 }, { 140., 420., 14 }, { 60., 200., -1 },
      { 178., 470., -1 }, { 170., 470., 13 },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( equipment_slotAt( &p, 180., 500., c.x, c.y ), c.slot ) << c.x << "," << c.y;
   EXPECT_EQ( equipment_slotGet( &p, 10 ), &p.outfit_utility[0] );
   EXPECT_EQ( equipment_slotGet( &p, 15 ), &p.outfit_structure[2] );
   // There are 10 + 3 + 3 = 16 slots, so 15 is the last valid index and the one after it yields
   // null.
   EXPECT_EQ( equipment_slotGet( &p, 16 ), nullptr );
   array_free( p.outfit_weapon );
   array_free( p.outfit_utility );
   array_free( p.outfit_structure );
}

TEST_F( SlotWidget, AUniqueOutfitLeavesStorageWhenFittedAndIsNeverLost )
{
   const Outfit   *beacon = outfit_get( "Homing Beacon" );
   EquipSlotWidget wgt    = {};
   wgt.ship_shown         = player.p;
   wgt.editable           = 1;
   wgt.selected_outfit    = beacon;
   player_addOutfit( beacon, 1 );
   int slot = findSlot( player.p, NULL, OUTFIT_SLOT_UTILITY );
   ASSERT_GE( slot, 0 );
   equipment_swapSlot( 0, &wgt, slot );
   EXPECT_EQ( equipment_slotGet( player.p, slot )->outfit, beacon );
   /* Fitting took it out of storage: it cannot go on a second ship. */
   EXPECT_EQ( player_outfitOwned( beacon ), 0 );
   // The total includes fitted outfits while the plain count covers storage, which is why one is 1
   // and the other 0.
   EXPECT_EQ( player_outfitOwnedTotal( beacon ), 1 );

   /* A second beacon in storage (as an old save may hold): removing the
    * fitted one would have nowhere to go, so it stays fitted. */
   ASSERT_EQ( player_addOutfit( beacon, 1 ), 1 );
   // The slot is filled, so this click asks for removal. Storage already holds a beacon and takes
   // no second one, so the swap has to leave everything as it was.
   equipment_swapSlot( 0, &wgt, slot );
   EXPECT_EQ( equipment_slotGet( player.p, slot )->outfit, beacon );
   EXPECT_EQ( player_outfitOwnedTotal( beacon ), 2 );

   // With storage emptied the same click succeeds, and the fitted beacon becomes the stored one.
   player_rmOutfit( beacon, 1 );
   equipment_swapSlot( 0, &wgt, slot );
   EXPECT_EQ( equipment_slotGet( player.p, slot )->outfit, nullptr );
   EXPECT_EQ( player_outfitOwned( beacon ), 1 );
}

TEST_F( SlotWidget, FittingNeedsOneInStorageAndRemovingStoresIt )
{
   const Outfit   *gun = outfit_get( "Spark Repeater" );
   // The editable flag stays 0 and the swaps are still expected to work, so the swap function does
   // not depend on it.
   EquipSlotWidget wgt = {};
   wgt.ship_shown      = player.p;
   wgt.selected_outfit = gun;
   int slot            = findSlot( player.p, NULL, OUTFIT_SLOT_WEAPON );
   if ( slot < 0 ) { /* The start hull comes armed: empty a weapon slot first. */
      slot = findSlot( player.p, player.p->outfit_weapon[0].outfit, OUTFIT_SLOT_WEAPON );
      const Outfit *was = equipment_slotGet( player.p, slot )->outfit;
      // A filled slot is emptied even though another outfit is selected; the two are not exchanged
      // in one click.
      equipment_swapSlot( 0, &wgt, slot );
      EXPECT_EQ( player_outfitOwned( was ), 1 );
      player_rmOutfit( was, 1 );
   }
   ASSERT_GE( slot, 0 );
   // Asks for far more than could be stored, to be certain that none is left.
   player_rmOutfit( gun, 100 );
   equipment_swapSlot( 0, &wgt, slot ); /* None stored: nothing happens. */
   EXPECT_EQ( equipment_slotGet( player.p, slot )->outfit, nullptr );
   player_addOutfit( gun, 2 );
   equipment_swapSlot( 0, &wgt, slot );
   EXPECT_EQ( equipment_slotGet( player.p, slot )->outfit, gun );
   EXPECT_EQ( player_outfitOwned( gun ), 1 );
   // The slot now holds the gun, so the same call removes it and the stored count goes from 1 back
   // to 2.
   equipment_swapSlot( 0, &wgt, slot );
   EXPECT_EQ( player_outfitOwned( gun ), 2 );
}

TEST_F( SlotWidget, AutomaticFittingPrefersTheSmallestFreeSlot )
{
   Pilot *p = store( "Kestrel", "Falcon" );
   ASSERT_NE( p, nullptr );
   // Every slot has to be free, otherwise the smallest one might be taken and the comparison below
   // would not hold.
   equipment_strip( p );
   const Outfit *gun = outfit_get( "Spark Repeater" ); /* A small weapon. */
   EquipSlotWidget wgt = {};
   wgt.ship_shown      = p;
   wgt.selected_outfit = gun;
   player_addOutfit( gun, 1 );
   int used = equipment_autoFit( 0, &wgt );
   ASSERT_GE( used, 0 );
   // Starts at the largest size and works down to the hull's minimum. This relies on the enum
   // values growing with the size.
   OutfitSlotSize smallest = OUTFIT_SLOT_SIZE_LARGE;
   for ( int i = 0; i < array_size( p->outfit_weapon ); i++ )
      if ( p->outfit_weapon[i].sslot->slot.size < smallest )
         smallest = p->outfit_weapon[i].sslot->slot.size;
   EXPECT_EQ( equipment_slotGet( p, used )->sslot->slot.size, smallest );
   EXPECT_EQ( equipment_slotGet( p, used )->outfit, gun );
   EXPECT_EQ( indexOf( p, equipment_slotGet( p, used ) ), used );
}

TEST_F( SlotWidget, HintsSayWhatAClickWouldDo )
{
   const Outfit   *beacon = outfit_get( "Homing Beacon" );
   EquipSlotWidget wgt    = {};
   wgt.ship_shown         = player.p;
   wgt.editable           = 1;
   const Colour *c        = NULL;
   int           empty    = findSlot( player.p, NULL, OUTFIT_SLOT_UTILITY );
   ASSERT_GE( empty, 0 );
   // With nothing selected an empty slot has nothing to offer, so there is no hint.
   EXPECT_EQ( equipment_hint( &wgt, equipment_slotGet( player.p, empty ), &c ), nullptr );
   wgt.selected_outfit = beacon;
   EXPECT_STREQ( equipment_hint( &wgt, equipment_slotGet( player.p, empty ), &c ), "Right click to add" );
   EXPECT_EQ( c, &cFontBlue );
   player_addOutfit( beacon, 1 );
   equipment_swapSlot( 0, &wgt, empty );
   EXPECT_STREQ( equipment_hint( &wgt, equipment_slotGet( player.p, empty ), &c ), "Right click to remove" );
   int other = findSlot( player.p, NULL, OUTFIT_SLOT_UTILITY );
   if ( other >= 0 ) { /* A second beacon is refused, in yellow. */
      EXPECT_STREQ( equipment_hint( &wgt, equipment_slotGet( player.p, other ), &c ),
                    "Can only install unique outfit once." );
      EXPECT_EQ( c, &cFontYellow );
   }
}

TEST_F( SlotWidget, RemovingAFighterBayEmptiesItAndRecallsItsFighters )
{
   ASSERT_NE( player_newShip( ship_get( "Aerie" ), "Nest", 1, 1 ), nullptr );
   Pilot *p    = player.p;
   int    slot = -1;
   // Stops at the first fighter bay, since the condition also tests whether a slot has been found.
   for ( int i = 0; i < array_size( p->outfits ) && slot < 0; i++ ) {
      const PilotOutfitSlot *s = equipment_slotGet( p, i );
      if ( s->outfit != NULL && s->outfit->type == OUTFIT_TYPE_FIGHTER_BAY )
         slot = i;
   }
   ASSERT_GE( slot, 0 );
   PilotOutfitSlot *bay = equipment_slotGet( p, slot );
   // Kept separately because the slot's own pointer is null after the swap, while the checks at
   // the end still need the bay outfit.
   const Outfit    *hangar = bay->outfit;
   pilot_fillAmmo( p );
   // The bay has to hold fighters first, or finding it at 0 afterwards would prove nothing.
   ASSERT_GT( bay->u.ammo.quantity, 0 );
   Vec2         at = p->solid->pos;
   // The bay's id ties the fighter to this slot, and that link decides which fighters go when the
   // bay is removed.
   unsigned int id = escort_create( p, hangar->u.bay.ammo->u.ftr.ship, &at, &p->solid->vel,
                                    0., ESCORT_TYPE_BAY, 1, bay->id );
   Pilot *fighter = pilot_get( id );
   ASSERT_NE( fighter, nullptr );
   ASSERT_EQ( fighter->dockslot, bay->id );

   EquipSlotWidget wgt = {};
   wgt.ship_shown      = p;
   equipment_swapSlot( 0, &wgt, slot );
   EXPECT_EQ( bay->outfit, nullptr );
   EXPECT_EQ( bay->u.ammo.quantity, 0 );
   // The fighter is marked for deletion and not yet destroyed, so its pointer can still be read
   // here.
   EXPECT_TRUE( pilot_isFlag( fighter, PILOT_DELETE ) );
   EXPECT_EQ( player_outfitOwned( hangar ), 1 );
   EXPECT_EQ( player_outfitOwned( hangar->u.bay.ammo ), 0 ); /* Fighters are not kept. */
}

/* The mark over an empty slot of the selected outfit's type: green where it
 * fits, red where it is refused (a second unique beacon). */
TEST_F( SlotWidget, TheMarkOverAnEmptySlotShowsWhetherTheOutfitFits )
{
   const Outfit   *beacon = outfit_get( "Homing Beacon" );
   unsigned int    wid    = window_createFlags( "wdwLand", "Tessaly Prime", -1, -1, 1280, 720, 0 );
   EquipSlotWidget wgt;
   equipment_slotWidget( wid, &wgt, 20, 180, 620 );
   wgt.ship_shown      = player.p;
   wgt.editable        = 1;
   wgt.selected_outfit = beacon;
   int first           = findSlot( player.p, NULL, OUTFIT_SLOT_UTILITY );
   ASSERT_GE( first, 0 );
   const Window *w   = window_wget( wid );
   const Widget *cst = window_getwgt( wid, "cstEquipment" );
   EquipLayout   l   = equipment_layout( player.p, cst->w, cst->h );
   /* Green minus red over the box of a utility slot in a shot. */
   auto greenness = [&]( const std::vector<unsigned char> &px, int slot ) {
      // Subtracting the number of weapon slots turns the running index into a row of the utility
      // column: with 2 weapons, slot 3 is row 1.
      int  i = slot - l.n[0];
      int  x = (int)( w->x + cst->x + l.col_x[1] );
      // Rows go downwards from the top box, each one box plus the gap of 20 lower. The frame is
      // read bottom row first, so this y indexes the pixels without flipping.
      int  y = (int)( w->y + cst->y + l.top_y - i * ( 20. + l.size ) );
      long g = 0;
      for ( int dy = 0; dy < (int)l.size; dy++ )
         for ( int dx = 0; dx < (int)l.size; dx++ ) {
            const unsigned char *p = &px[( (size_t)( y + dy ) * gl_screen.pixel_w + x + dx ) * 4];
            g += (long)p[1] - (long)p[0];
         }
      return g / (long)( l.size * l.size );
   };
   // Taken before any beacon is fitted, so the later refused slot is still shown as acceptable.
   std::vector<unsigned char> before = shoot( "slot_mark_fits.png" );
   player_addOutfit( beacon, 1 );
   equipment_swapSlot( 0, &wgt, first );
   int second = findSlot( player.p, NULL, OUTFIT_SLOT_UTILITY );
   if ( second < 0 )
      GTEST_SKIP() << "the start hull has one free utility slot";
   // A non-null result is the reason for a refusal. It confirms that the second slot really is
   // refused before its colour is judged.
   ASSERT_NE( pilot_canEquip( player.p, equipment_slotGet( player.p, second ), beacon ), nullptr );
   std::vector<unsigned char> after = shoot( "slot_mark_refused.png" );
   // The same slot is empty in both shots, so the mark makes the difference. The margin of 10 per
   // pixel keeps small drawing differences from passing as a change of colour.
   EXPECT_GT( greenness( before, second ), greenness( after, second ) + 10 );
   window_destroy( wid );
}
