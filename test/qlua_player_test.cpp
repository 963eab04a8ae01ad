/*
 * Script module player: landing requests, cinematics and the read-only rule.
 */
#include "data/qlua/testenv.h"

#include <string.h>

#include "array.h"
#include "opengl.h"
#include "player.h"
#include "qlua_planet.h"
#include "space.h"

class QluaPlayerTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      Planet *p = planet_new();
      p->name   = strdup( "Dock" );
      p->real   = 1;
   }
   void TearDown() override
   {
      space_landQueuePlanet = NULL;
      planets_free();
      memset( player.flags, 0, sizeof( player.flags ) );
      LuaEnvTest::TearDown();
   }
};

TEST_F( QluaPlayerTest, LandQueuesThePlanet )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   lua_pushplanet( qorvL, 0 );
   lua_setglobal( qorvL, "dock" );
   EXPECT_EQ( run( ro, "player.land(dock)" ),
              "ERR: t:1: Cannot call playerL_land in read-only environment." );
   EXPECT_EQ( space_landQueuePlanet, nullptr );
   EXPECT_EQ( run( rw, "player.land(dock)" ), "" );
   EXPECT_EQ( space_landQueuePlanet, &planet_stack[0] );
   EXPECT_EQ( run( rw, "return player.isLanded(), player.pilot():id()" ),
              "ERR: t:1: Pilot is invalid." );
}

TEST_F( QluaPlayerTest, CinematicsHideTheHudAndWidenTheView )
{
   qlua_env env      = stdEnv( 1 );
   gl_screen.vp_w    = 800;
   gl_screen.vp_h    = 600;
   gl_view_x         = 50;
   gl_view_y         = 40;
   EXPECT_EQ( run( env, "player.cinematics(true, 5)" ),
              "ERR: t:1: Second parameter to cinematics should be a table of options or omitted!" );
   EXPECT_FALSE( player_isFlag( PLAYER_CINEMATICS ) );
   EXPECT_EQ( run( env, "player.cinematics(true, {no2x=true})" ), "" );
   EXPECT_TRUE( player_isFlag( PLAYER_CINEMATICS ) );
   EXPECT_TRUE( player_isFlag( PLAYER_CINEMATICS_GUI ) );
   EXPECT_TRUE( player_isFlag( PLAYER_CINEMATICS_2X ) );
   EXPECT_EQ( gl_view_x, 0 );
   EXPECT_EQ( gl_view_y, 0 );
   EXPECT_EQ( gl_view_w, 800 );
   EXPECT_EQ( gl_view_h, 600 );
   EXPECT_EQ( run( env, "player.cinematics(false)" ), "" );
   EXPECT_FALSE( player_isFlag( PLAYER_CINEMATICS ) );
   EXPECT_FALSE( player_isFlag( PLAYER_CINEMATICS_GUI ) );
}

TEST_F( QluaPlayerTest, MessagesNeedAReadWriteEnvironment )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   EXPECT_EQ( run( ro, "player.msg('no')" ),
              "ERR: t:1: Cannot call playerL_msg in read-only environment." );
   /* Without a message log (no HUD yet) the text goes nowhere, quietly. */
   EXPECT_EQ( run( rw, "player.msg('#oHello')" ), "" );
   EXPECT_EQ( run( rw, "player.msg()" ),
              "ERR: t:1: bad argument #1 to 'msg' (string expected, got no value)" );
}
