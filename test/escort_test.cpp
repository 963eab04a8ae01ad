/*
 * Escorts: orders reach the escorts that still exist; a leader without
 * escorts reports it; an unknown ship class makes no escort.
 */
#include "escort.h"
#include "pilot_stack_fixture.h"
#include "qlua.h"
#include "testutil.h"

// Checks escort orders by counting entries in Lua message tables, on pilots from the base
// fixture's stack. The Lua state is opened after that stack is set up and closed after it is torn
// down, so references held by pilots never outlive it. A test must give a pilot a queue before
// counting its messages.
class Escorts : public PilotStackTest {
protected:
   void SetUp() override
   {
      PilotStackTest::SetUp();
      lua_init();
   }
   void TearDown() override
   {
      PilotStackTest::TearDown();
      lua_exit();
   }
   /* Gives the pilot an empty message queue. */
   static void queue( Pilot *p )
   {
      // luaL_ref pops the new table and keeps it in the registry, so the Lua stack stays balanced.
      lua_newtable( qorvL );
      p->messages = luaL_ref( qorvL, LUA_REGISTRYINDEX );
   }
   static int queued( const Pilot *p )
   {
      lua_rawgeti( qorvL, LUA_REGISTRYINDEX, p->messages );
      int n = (int)lua_objlen( qorvL, -1 );
      lua_pop( qorvL, 1 );
      return n;
   }
};

TEST_F( Escorts, CommandsReachLivingEscorts )
{
   Pilot *lead = addPilot( 2, 3, 0., 0. );
   Pilot *a    = addPilot( 3, 3, 0., 0. );
   Pilot *gone = addPilot( 4, 3, 0., 0. );
   EXPECT_EQ( escort_command( lead, "e_hold", 0 ), 1 );
   queue( a );
   queue( gone );
   pilot_setFlag( gone, PILOT_DELETE );
   lead->escorts = array_create( Escort );
   // Id 3 is alive, 4 is flagged for deletion and 9 was never added.
   for ( unsigned int id : { 3u, 4u, 9u } ) {
      Escort e = { strdup( "Ship" ), ESCORT_TYPE_MERCENARY, id, 1 };
      array_push_back( &lead->escorts, e );
   }
   EXPECT_EQ( escort_command( lead, "e_hold", 0 ), 0 );
   EXPECT_EQ( escort_command( lead, "e_return", 0 ), 0 );
   // Two commands, one message each.
   EXPECT_EQ( queued( a ), 2 );
   EXPECT_EQ( queued( gone ), 0 );
}

TEST_F( Escorts, UnknownShipMakesNoEscort )
{
   Pilot     *lead = addPilot( 2, FACTION_PLAYER, 0., 0. );
   Vec2       v    = { 0., 0. };
   LogCapture quiet;
   EXPECT_EQ( escort_create( lead, "No Such Ship", &v, &v, 0., ESCORT_TYPE_BAY, 1, -1 ), 0u );
   EXPECT_EQ( lead->escorts, nullptr );
}
