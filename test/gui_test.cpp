/*
 * HUD: the game viewport and its corner angles, loading HUD scripts (module
 * timing, failures), calling their functions and the update notifications.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <physfs.h>

#include "gui.h"
#include "pilot.h"
#include "player.h"
#include "opengl.h"
#include "testutil.h"

TEST( Gui, ViewportAndCornerAngles )
{
   gui_setViewport( 10., 20., 400., 200. );
   EXPECT_EQ( gl_view_x, 10 );
   EXPECT_EQ( gl_view_y, 20 );
   EXPECT_EQ( gl_view_w, 400 );
   EXPECT_EQ( gl_view_h, 200 );
   EXPECT_EQ( gl_screen.vp_w, 400 );
   EXPECT_EQ( gui_viewport_x, 10. );
   EXPECT_EQ( gui_viewport_y, 20. );
   /* Angles from the centre to the corners, all in [0, 2pi). */
   EXPECT_NEAR( gui_tr, atan2( 100., 200. ), 1e-12 );
   EXPECT_NEAR( gui_tl, atan2( 100., -200. ), 1e-12 );
   EXPECT_NEAR( gui_bl, atan2( -100., -200. ) + 2. * M_PI, 1e-12 );
   EXPECT_NEAR( gui_br, atan2( -100., 200. ) + 2. * M_PI, 1e-12 );
   EXPECT_TRUE( gui_tr < gui_tl && gui_tl < gui_bl && gui_bl < gui_br );
}

class GuiScript : public ::testing::Test {
protected:
   void SetUp() override
   {
      PHYSFS_init( NULL );
      PHYSFS_mount( TEST_DATA_DIR "/gui", NULL, 1 );
      lua_init();
   }
   void TearDown() override
   {
      gui_cleanup();
      lua_exit();
      PHYSFS_deinit();
   }
   /* A global of the HUD environment as a boolean. */
   bool global( const char *name )
   {
      qlua_getenv( gui_env, name );
      bool b = lua_toboolean( qorvL, -1 );
      lua_pop( qorvL, 1 );
      return b;
   }
};

TEST_F( GuiScript, LoadsRunsCreateAndCallsFunctions )
{
   gui_xoff = 12.;
   ASSERT_EQ( gui_load( "good" ), 0 );
   EXPECT_EQ( gui_xoff, 0. );
   ASSERT_TRUE( gui_isLoaded() );
   EXPECT_TRUE( global( "created" ) );
   EXPECT_FALSE( global( "top_saw_tk" ) );
   EXPECT_TRUE( global( "create_saw_tk" ) );

   LogCapture log;
   EXPECT_NE( gui_doFunc( "fails" ), 0 );
   EXPECT_TRUE( log.contains( "Warning: [gui_runFunc] GUI 'good' Lua -> 'fails': " ) );
   EXPECT_TRUE( log.contains( "boom" ) );
   EXPECT_NE( gui_doFunc( "nothing" ), 0 );
   EXPECT_TRUE( gui_isLoaded() );
   gui_cleanup();
   EXPECT_FALSE( gui_isLoaded() );
}

TEST_F( GuiScript, Failures )
{
   LogCapture log;
   EXPECT_EQ( gui_load( "none" ), -1 );
   EXPECT_TRUE( log.contains( "Warning: [gui_load] Unable to find GUI 'gui/none.lua'." ) );
   EXPECT_EQ( gui_load( "syntax" ), -1 );
   EXPECT_TRUE( log.contains( "Warning: [gui_load] Failed to load GUI Lua: gui/syntax.lua\n" ) );
   EXPECT_FALSE( gui_isLoaded() );
   /* A failing create drops the script and the load says so. */
   EXPECT_EQ( gui_load( "refuses" ), -1 );
   EXPECT_FALSE( gui_isLoaded() );
   EXPECT_TRUE( log.contains( "GUI 'refuses' Lua -> 'create': " ) );
   EXPECT_EQ( gui_load( NULL ), 0 );
}

TEST_F( GuiScript, GenericUpdatesFollowWhatChanged )
{
   ASSERT_EQ( gui_load( "good" ), 0 );
   Solid a{}, b{};
   Pilot me{}, them{};
   me.id = 1, me.target = 2, me.solid = &a;
   them.id = 2, them.target = 2, them.solid = &b;
   player.p = &me;
   player_rmFlag( PLAYER_CREATING );
   gui_setGeneric( &them ); /* the target changed */
   gui_setGeneric( &me );   /* the player's own ship changed */
   player_setFlag( PLAYER_CREATING );
   gui_setGeneric( &me ); /* nothing while the player is being made */
   player_rmFlag( PLAYER_CREATING );
   qlua_getenv( gui_env, "calls" );
   EXPECT_STREQ( lua_tostring( qorvL, -1 ), "tcs" );
   lua_pop( qorvL, 1 );
   player.p = nullptr;
}
