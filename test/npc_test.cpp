/*
 * Bar characters: order, script characters and approaching them.
 */
#include "data/hook/campaign.h"

using NpcTest = CampaignTest;

// Characters are added out of order and sorted. Zed comes first on the lowest priority despite his
// name, Al goes before Bo at equal priority, and the two Als are separated by id, the earlier
// first.
TEST_F( NpcTest, OrderByPriorityNameThenId )
{
   // Characters can only be added while landed.
   landed = 1;
   const struct {
      const char *name;
      int         priority;
   } add[] = { { "Bo", 50 }, { "Al", 50 }, { "Al", 50 }, { "Zed", 10 } };
   for ( const auto &a : add )
      npc_addScript( NPC_TYPE_EVENT, 1, "f", a.name, a.priority, NULL, "d", NULL );
   npc_sort();
   ASSERT_EQ( array_size( npc_array ), 4 );
   EXPECT_STREQ( npc_array[0].name, "Zed" );
   EXPECT_STREQ( npc_array[1].name, "Al" );
   EXPECT_STREQ( npc_array[2].name, "Al" );
   EXPECT_LT( npc_array[1].id, npc_array[2].id );
   EXPECT_STREQ( npc_array[3].name, "Bo" );
}

TEST_F( NpcTest, ScriptCharacters )
{
   mission_start( "Acceptor" );
   unsigned int owner = player_missions[0]->id;
   /* In space nothing is added. */
   EXPECT_EQ( npc_addScript( NPC_TYPE_MISSION, owner, "onping", "Ann", 50, NULL,
                             "A pilot.", NULL ),
              0u );
   landed          = 1;
   unsigned int id = npc_addScript( NPC_TYPE_MISSION, owner, "onping", "Ann",
                                    50, NULL, "A pilot.", NULL );
   ASSERT_NE( id, 0u );
   // Reads off what has been traced so far, so that the check below sees only the approach.
   trace();
   EXPECT_EQ( npc_approach( 0 ), 0 );
   EXPECT_EQ( trace(), "ping:" + std::to_string( id ) + ":nil;" );
   /* Only the owner removes it; ending the mission removes its characters. */
   EXPECT_EQ( npc_rmScript( NPC_TYPE_EVENT, owner, id ), -1 );
   // The event makes the mission end, and its character goes with it.
   raise( "stop" );
   EXPECT_EQ( array_size( npc_array ), 0 );
}

TEST_F( NpcTest, GiverNeedsItsCharacter )
{
   landed       = 1;
   // All other fields, the portrait included, start as null. The strings are literals, so this
   // mission must not be passed to code that frees them.
   Mission m    = {};
   m.data       = &mission_stack[0];
   m.npc        = (char *)"Ann";
   m.npc_desc   = (char *)"A pilot.";
   LogCapture log;
   EXPECT_EQ( npc_add_giver( &m ), 0u );
   EXPECT_TRUE( log.contains( "trying to create NPC with no portrait!" ) );
   // The refused giver left no character behind, so index 5 is out of range.
   EXPECT_EQ( npc_approach( 5 ), -1 );
}
