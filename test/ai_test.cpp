/*
 * AI profiles: loading the scripts of "ai/" with their memory defaults and
 * function references, the warnings for broken ones, the equipment script,
 * lookup and freeing.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <string>

#include "ai.h"
#include "array.h"
#include "testutil.h"

class AiTest : public ::testing::Test {
protected:
   void SetUp() override
   {
      PHYSFS_init( NULL );
      lua_init();
   }
   void TearDown() override
   {
      ai_exit();
      lua_exit();
      PHYSFS_deinit();
   }
   void mount( const char *pack )
   {
      PHYSFS_mount( ( std::string( TEST_DATA_DIR "/ai/" ) + pack ).c_str(), NULL, 1 );
   }
};

TEST_F( AiTest, LoadsEveryProfileAndWarnsAboutBrokenOnes )
{
   mount( "pack" );
   LogCapture log;
   EXPECT_EQ( ai_load(), 0 );
   /* broken.lua is dropped, notes.txt and ".lua" are not profiles. */
   ASSERT_EQ( array_size( profiles ), 2 );
   EXPECT_NE( ai_getProfile( "brave" ), nullptr );
   AI_Profile *lazy = ai_getProfile( "lazy" );
   ASSERT_NE( lazy, nullptr );
   EXPECT_NE( lazy->ref_control, QLUA_NOREF );
   EXPECT_EQ( lazy->ref_control_manual, QLUA_NOREF );
   EXPECT_EQ( lazy->ref_refuel, QLUA_NOREF );
   EXPECT_NE( equip_env, QLUA_NOREF );

   const std::string err = log.err();
   EXPECT_NE( err.find( "Warning: [ai_loadProfile] Error loading AI file: ai/broken.lua\n" ),
              std::string::npos ) << err;
   EXPECT_NE( err.find( "Warning: [ai_load] Error loading AI profile 'ai/broken.lua'" ),
              std::string::npos ) << err;
   for ( const char *f : { "control_manual", "refuel" } )
      EXPECT_NE( err.find( std::string( "Warning: [ai_loadProfile] AI Profile 'ai/lazy.lua' "
                                        "is missing '" ) + f + "' function!" ),
                 std::string::npos ) << err;
   EXPECT_EQ( err.find( "brave" ), std::string::npos ) << err;

   /* Top-level assignments to mem are the defaults of every pilot. */
   AI_Profile *brave = ai_getProfile( "brave" );
   ASSERT_NE( brave, nullptr );
   lua_State *L = qorvL;
   qlua_getenv( brave->env, "__mem" );
   lua_getfield( L, -1, "def" );
   lua_getfield( L, -1, "range" );
   EXPECT_EQ( lua_tonumber( L, -1 ), 3000. );
   qlua_getenv( brave->env, "mem" );
   EXPECT_TRUE( lua_rawequal( L, -1, -3 ) );
   qlua_getenv( brave->env, "ai" );
   EXPECT_TRUE( lua_istable( L, -1 ) );
   lua_pop( L, 5 );

   EXPECT_EQ( ai_getProfile( "Brave" ), nullptr );
   EXPECT_TRUE( log.contains( "Warning: [ai_getProfile] AI Profile 'Brave' not found in AI stack" ) );

   ai_exit();
   EXPECT_EQ( profiles, nullptr );
   EXPECT_EQ( equip_env, QLUA_NOREF );
}

TEST_F( AiTest, MissingEquipmentScriptFails )
{
   mount( "noequip" );
   LogCapture log;
   EXPECT_EQ( ai_load(), -1 );
   EXPECT_EQ( array_size( profiles ), 1 );
   EXPECT_TRUE( log.contains( "Warning: [ai_loadEquip] Error loading file: "
                              "factions/equip/generic.lua" ) );
}
