/*
 * Pilot cargo: merging ordinary cargo, mission cargo entries, removal, the
 * free space and mass bookkeeping, and moving a hold to another ship.
 */
#include "pilot_cargo.h"
#include "pilot_stack_fixture.h"
#include "testutil.h"

// Every test starts from one pilot with an empty hold and 50 units of free space; the tests then
// check return values, the list and the totals together.
class PilotCargo : public PilotStackTest {
protected:
   // foodCopy is a distinct object that shares its name with food, so a lookup comparing pointers
   // would miss it.
   Commodity food = {}, ore = {}, foodCopy = {};
   Pilot    *p    = NULL;

   void SetUp() override
   {
      PilotStackTest::SetUp();
      food.name     = (char *)"Food";
      ore.name      = (char *)"Ore";
      foodCopy.name = (char *)"Food";
      p             = addPilot( 2, 3, 0., 0. );
      p->cargo_free = 50;
      // A factor other than 1 keeps cargo mass and body mass apart: 10 units of cargo give a
      // mass_cargo of 10 but a body mass of 1 + 2 * 10 = 21.
      p->stats.cargo_inertia = 2.;
   }
   /* Free space, cargo mass and body mass agree with a hold of q kilotonnes. */
   void expectHold( const Pilot *pl, int q, int capacity = 50 )
   {
      EXPECT_EQ( pl->cargo_free, capacity - q );
      EXPECT_EQ( pl->mass_cargo, q );
      EXPECT_DOUBLE_EQ( pl->solid->mass, 1. + 2. * q );
   }
};

TEST_F( PilotCargo, OrdinaryMergesMissionStaysApart )
{
   EXPECT_EQ( pilot_cargoAddRaw( p, &food, 10, 0 ), 10 );
   EXPECT_EQ( pilot_cargoAddRaw( p, &food, 10, 0 ), 10 );
   ASSERT_EQ( array_size( p->commodities ), 1 );
   EXPECT_EQ( p->commodities[0].quantity, 20 );
   // A nonzero last argument is a mission id and keeps this food out of the ordinary entry of 20,
   // though both count towards the 30 in the hold.
   EXPECT_EQ( pilot_cargoAddRaw( p, &food, 10, 5 ), 10 );
   ASSERT_EQ( array_size( p->commodities ), 2 );
   expectHold( p, 30 );
   EXPECT_EQ( pilot_cargoOwned( p, &foodCopy ), 20 ); /* by name */

   // Only the 20 ordinary units can go, so a request for 25 returns 20 and the mission entry of 10
   // stays.
   EXPECT_EQ( pilot_cargoRm( p, &food, 25 ), 20 );
   ASSERT_EQ( array_size( p->commodities ), 1 );
   EXPECT_EQ( p->commodities[0].id, 5u );
   expectHold( p, 10 );
   EXPECT_EQ( pilot_cargoRm( p, &ore, 5 ), 0 );
   expectHold( p, 10 );
}

TEST_F( PilotCargo, PartialRemovalAndNothingAdded )
{
   EXPECT_EQ( pilot_cargoAddRaw( p, &food, 0, 0 ), 0 );
   EXPECT_EQ( p->commodities, nullptr );
   pilot_cargoAddRaw( p, &ore, 12, 0 );
   EXPECT_EQ( pilot_cargoRm( p, &ore, 5 ), 5 );
   EXPECT_EQ( pilot_cargoOwned( p, &ore ), 7 );
   expectHold( p, 7 );
   EXPECT_EQ( pilot_cargoRm( p, &ore, 7 ), 7 );
   EXPECT_EQ( p->commodities, nullptr ); /* an emptied list is released */
   expectHold( p, 0 );
}

TEST_F( PilotCargo, RemoveAllKeepsMissionCargoUnlessCleaning )
{
   pilot_cargoAddRaw( p, &food, 10, 0 );
   pilot_cargoAddRaw( p, &ore, 4, 7 );
   pilot_cargoAddRaw( p, &ore, 6, 0 );
   // The ordinary 10 + 6 are removed and reported; the 4 units under id 7 stay until the second
   // argument is 1.
   EXPECT_EQ( pilot_cargoRmAll( p, 0 ), 16 );
   ASSERT_EQ( array_size( p->commodities ), 1 );
   EXPECT_EQ( p->commodities[0].id, 7u );
   expectHold( p, 4 );
   EXPECT_EQ( pilot_cargoRmAll( p, 1 ), 4 );
   EXPECT_EQ( p->commodities, nullptr );
   expectHold( p, 0 );
}

TEST_F( PilotCargo, MissionCargoById )
{
   pilot_cargoAddRaw( p, &food, 3, 8 );
   // Here 1 means that no entry has this id, and 0 below means success.
   EXPECT_EQ( pilot_rmMissionCargo( p, 9, 0 ), 1 );
   expectHold( p, 3 );
   EXPECT_EQ( pilot_cargoRm( p, &food, 3 ), 0 ); /* mission cargo leaves only by its id */
   EXPECT_EQ( pilot_rmMissionCargo( p, 8, 1 ), 0 );
   EXPECT_EQ( p->commodities, nullptr );
   expectHold( p, 0 );
}

TEST_F( PilotCargo, OverfillingGoesNegative )
{
   // The raw add does not clamp to the free space, so 50 - 60 leaves -10; a caller that needs a
   // limit must check first.
   EXPECT_EQ( pilot_cargoAddRaw( p, &ore, 60, 0 ), 60 );
   EXPECT_EQ( p->cargo_free, -10 );
}

TEST_F( PilotCargo, MoveToAnotherShip )
{
   Pilot *dest      = addPilot( 3, 3, 0., 0. );
   dest->cargo_free = 20;
   pilot_cargoAddRaw( p, &food, 25, 0 );
   pilot_cargoAddRaw( p, &ore, 5, 3 );
   {
      LogCapture log;
      // The load of 25 + 5 exceeds the 20 free, and the move is all or nothing: neither hold
      // changes.
      EXPECT_EQ( pilot_cargoMove( dest, p ), -1 );
      EXPECT_TRUE( log.contains( "Unable to copy cargo over from pilot 'Test' to 'Test'. "
                                 "Leaving cargo as is." ) );
   }
   EXPECT_EQ( array_size( p->commodities ), 2 );
   EXPECT_EQ( dest->commodities, nullptr );

   dest->cargo_free = 40;
   pilot_cargoAddRaw( dest, &food, 5, 0 );
   // With 40 - 5 = 35 free the 30 fit; ordinary food merges to 5 + 25, while the ore keeps its
   // mission id.
   EXPECT_EQ( pilot_cargoMove( dest, p ), 0 );
   EXPECT_EQ( p->commodities, nullptr );
   ASSERT_EQ( array_size( dest->commodities ), 2 );
   EXPECT_EQ( pilot_cargoOwned( dest, &food ), 30 );
   EXPECT_EQ( dest->commodities[1].id, 3u );
}
