/*
 * The player's possessions: credits at their limits, new, traded-in and
 * swapped ships, outfits in storage, licences and escorts at take-off.
 */
#include "shop_fixture.h"

#include "dialogue.h"
#include "commodity.h"

// Adds nothing to the shop fixture, whose store(), answers and captions the tests below use.
class PlayerShips : public ShopTest {};

TEST_F( PlayerShips, CreditsSaturateAtZeroAndTwoToTheFiftyThird )
{
   // Up to this value a double holds every whole number exactly.
   const int64_t top = (int64_t)1 << 53;
   const struct {
      int64_t start, add, expect;
   } cases[] = {
      { top - 10, 100, top }, { 50, -50, 0 }, { 50, -51, 0 }, { 50, 0, 50 },
      { 50, -49, 1 },         { 0, INT64_MIN + 1, 0 },      { top, 1, top },
   };
   // Credits are set afresh each time, so no case builds on another. Sums past either end stop
   // there: 50 - 51 gives 0, and top - 10 + 100 gives top. The most negative amount is INT64_MIN +
   // 1, which can still be negated without overflow.
   for ( const auto &c : cases ) {
      player.p->credits = c.start;
      EXPECT_EQ( player_modCredits( c.add ), c.expect ) << c.start << " + " << c.add;
      EXPECT_EQ( player.p->credits, c.expect );
   }
}

TEST_F( PlayerShips, ABoughtShipIsStoredUnderAFreeName )
{
   Pilot *flown = player.p;
   ASSERT_NE( store( "Packrat", "Second Wind" ), nullptr );
   EXPECT_EQ( player.p, flown );
   ASSERT_EQ( array_size( player_stack ), 1 );
   /* The default name was taken by the flown ship: the next number is used. */
   EXPECT_STREQ( player_stack[0].p->name, "Second Wind 2" );
   EXPECT_TRUE( pilot_isFlag( player_stack[0].p, PILOT_EMPTY ) );
   EXPECT_EQ( player.p->credits, 100000 );
}

TEST_F( PlayerShips, TradingInForTheSameNameGoesThroughATemporaryName )
{
   int64_t credits = player.p->credits;
   // Answers for the name dialogue have to be queued before player_newShip asks.
   answers         = { "Second Wind" };
   ASSERT_NE( player_newShip( ship_get( "Kestrel" ), NULL, 1, 0 ), nullptr );
   EXPECT_STREQ( player.p->ship->name, "Kestrel" );
   EXPECT_STREQ( player.p->name, "Second Wind" );
   EXPECT_EQ( player.p->credits, credits );
   /* The old ship (renamed "temp-2" on the way) is gone. */
   EXPECT_EQ( array_size( player_stack ), 0 );
   // The pilot stack must lead to the new ship too, not just player.p.
   EXPECT_EQ( pilot_get( PLAYER_ID ), player.p );
}

/* A bought ship flies armed: its automatic weapon sets are made when it is swapped to. */
TEST_F( PlayerShips, ASwappedToShipHasItsWeaponSets )
{
   Pilot *stored = store( "Kestrel", "Falcon" );
   ASSERT_NE( stored, nullptr );
   // Without a fitted weapon there would be nothing to put in a set, and the counts below would
   // prove nothing.
   ASSERT_GT( array_size( stored->outfit_weapon ), 0 );
   ASSERT_NE( stored->outfit_weapon[0].outfit, nullptr );
   player_swapShip( "Falcon", 1 );
   ASSERT_EQ( player.p, stored );
   int entries = 0;
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ )
      entries += array_size( player.p->weapon_sets[i].slots );
   EXPECT_GT( entries, 0 );
   EXPECT_GE( player.p->outfit_weapon[0].weapset, 0 );
}

TEST_F( PlayerShips, SwappingWithTooMuchCargoLeavesTheCargoBehind )
{
   Pilot *stored = store( "Skiff", "Dinghy" );
   ASSERT_NE( stored, nullptr );
   const Commodity *food = commodity_get( "Food" );
   ASSERT_NE( food, nullptr );
   const struct {
      // The limit is the free space of the stored Dinghy: one unit more must stay behind, exactly
      // that much must move.
      int  load;
      bool moves;
   } cases[] = { { stored->cargo_free + 1, false }, { stored->cargo_free, true } };
   // The first round ends with the player in the Dinghy and the Second Wind stored, so the second
   // round swaps back the other way.
   for ( const auto &c : cases ) {
      Pilot *old = player.p;
      // Both holds are emptied because the load refused in the first round is still aboard the
      // ship left behind.
      pilot_cargoRmAll( player.p, 1 );
      pilot_cargoRmAll( player_stack[0].p, 1 );
      ASSERT_EQ( pilot_cargoAddRaw( old, food, c.load, 0 ), c.load );
      // Capturing starts after loading, so only the swap's own messages count.
      LogCapture log;
      player_swapShip( old == stored ? "Second Wind" : "Dinghy", 1 );
      Pilot *now = player.p;
      ASSERT_NE( now, old );
      EXPECT_EQ( pilot_cargoOwned( now, food ), c.moves ? c.load : 0 ) << c.load;
      EXPECT_EQ( pilot_cargoOwned( old, food ), c.moves ? 0 : c.load ) << c.load;
      EXPECT_EQ( log.contains( "Unable to copy cargo over" ), !c.moves );
      EXPECT_EQ( pilot_get( PLAYER_ID ), now );
      // The ship left behind takes the place of the one swapped to, so index 0 stays valid for the
      // next round.
      EXPECT_EQ( player_stack[0].p, old );
      EXPECT_EQ( now->credits, old->credits );
   }
}

TEST_F( PlayerShips, UniqueOutfitsAndLicencesAreOwnedOnce )
{
   const Outfit *beacon  = outfit_get( "Homing Beacon" );
   const Outfit *licence = outfit_get( "Heavy Weapon License" );
   ASSERT_NE( beacon, nullptr );
   ASSERT_NE( licence, nullptr );
   EXPECT_EQ( player_addOutfit( beacon, 1 ), 1 );
   EXPECT_EQ( player_addOutfit( beacon, 1 ), 0 );
   EXPECT_EQ( player_outfitOwned( beacon ), 1 );
   EXPECT_EQ( player_addOutfit( licence, 1 ), 1 );
   EXPECT_TRUE( player_hasLicense( "Heavy Weapon License" ) );
   EXPECT_EQ( array_size( player_licenses ), 1 );
   // A repeated licence still reports 1, unlike the beacon, but the list does not grow.
   EXPECT_EQ( player_addOutfit( licence, 1 ), 1 );
   EXPECT_EQ( array_size( player_licenses ), 1 );
   // Licences are kept in their own list and never show up among the outfits.
   EXPECT_EQ( array_size( player_outfits ), 1 ); /* The beacon alone. */
}

TEST_F( PlayerShips, ANonPersistentEscortDisappearsAtTakeOff )
{
   const struct {
      int persist;
      int left;
   } cases[] = { { 0, 0 }, { 1, 1 } };
   for ( const auto &c : cases ) {
      Escort e  = {};
      // The name must be on the heap, since it is released with free().
      e.ship    = strdup( "Drover" );
      e.type    = ESCORT_TYPE_MERCENARY;
      e.persist = c.persist;
      // The pointer is reset to NULL after each round, so every case starts with a new array.
      if ( player.p->escorts == NULL )
         player.p->escorts = array_create( Escort );
      array_push_back( &player.p->escorts, e );
      EXPECT_EQ( player_addEscorts(), 0 );
      EXPECT_EQ( array_size( player.p->escorts ), c.left );
      // array_free releases only the array, so the names of the escorts that stayed are freed
      // first.
      for ( int i = 0; i < array_size( player.p->escorts ); i++ )
         free( player.p->escorts[i].ship );
      array_free( player.p->escorts );
      player.p->escorts = NULL;
   }
}

TEST_F( PlayerShips, NamingLikeAStoredShipIsRefusedWithTheCollisionDialogue )
{
   ASSERT_NE( store( "Skiff", "Dinghy" ), nullptr );
   // The first answer matches the ship already in storage and leads to the collision dialogue.
   answers = { "Dinghy", "" };
   EXPECT_EQ( player_newShip( ship_get( "Packrat" ), NULL, 0, 0 ), nullptr );
   EXPECT_EQ( array_size( player_stack ), 1 );
   // The size is asserted because both entries are read by index next. The name prompt has to come
   // before the collision one.
   ASSERT_EQ( captions.size(), 2u );
   EXPECT_EQ( captions[0], "Ship Name" );
   EXPECT_EQ( captions[1], "Name collision" );
}
