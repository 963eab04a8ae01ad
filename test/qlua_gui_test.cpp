/*
 * Script module gui, headless: message log and radar set-up, mouse wishes,
 * ship computer tab names and the read-only refusal.
 */
#include "data/qlua/testenv.h"
#include "gui.h"
#include "player.h"
#include "qlua_gui.h"

// Each test gets a fresh fixture, but the gui and player state that the script calls touch is
// global and outlives a test.
class QluaGuiTest : public LuaEnvTest {
protected:
   // A nonzero rw gives a writable environment. With 0, the gui calls that change state raise a
   // Lua error.
   qlua_env guiEnv( int rw )
   {
      qlua_env env = stdEnv( rw );
      qlua_register( env, "gui", guiL_methods, 0 );
      return env;
   }
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      // Cleared here so that a 1 seen later can only come from the test's own script calls.
      gui_L_mclick = gui_L_mmove = 0;
      // Set above 300, so that the clamp in radarInit shows: 500 comes out as 300.
      player.radar_res = 500.;
   }
};

TEST_F( QluaGuiTest, MessageLogAndRadarSetUp )
{
   qlua_env env = guiEnv( 1 );
   EXPECT_EQ( run( env, "gui.mesgInit(600, 20, 30); return true" ), "true" );
   EXPECT_EQ( gui_mesg_w, 600 );
   EXPECT_EQ( gui_mesg_x, 20 );
   EXPECT_EQ( gui_mesg_y, 30 );
   EXPECT_EQ( gui_mesg_lines, 5 );
   // The fraction is dropped, so 600.7 is stored as 600. The fourth argument replaces the line
   // count of 5 used when it is left out.
   EXPECT_EQ( run( env, "gui.mesgInit(600.7, 20, 30, 8); return true" ), "true" );
   EXPECT_EQ( gui_mesg_w, 600 );
   EXPECT_EQ( gui_mesg_lines, 8 );

   // Starts closed, to prove that radarInit opens the radar again.
   gui_radar.closed = 1;
   // A circle takes its width for both sides, so the height 999 is ignored and h becomes 60.
   EXPECT_EQ( run( env, "return gui.radarInit(true, 60, 999)" ), "0" );
   EXPECT_EQ( gui_radar.shape, RADAR_CIRCLE );
   EXPECT_EQ( gui_radar.w, 60. );
   EXPECT_EQ( gui_radar.h, 60. );
   EXPECT_EQ( gui_radar.closed, 0 );
   EXPECT_EQ( gui_radar.res, 300. ); /* the player's range, clamped */
   EXPECT_EQ( run( env, "return gui.radarInit(false, 120, 90)" ), "0" );
   EXPECT_EQ( gui_radar.shape, RADAR_RECT );
   EXPECT_EQ( gui_radar.h, 90. );
   /* Closed, the radar only remembers where it is. */
   EXPECT_EQ( run( env, "gui.radarClose(); gui.radarRender(10, 20); return true" ), "true" );
   EXPECT_EQ( gui_radar.closed, 1 );
   EXPECT_EQ( gui_radar.x, 10. );
   EXPECT_EQ( gui_radar.y, 20. );
   EXPECT_EQ( run( env, "gui.radarOpen(); return true" ), "true" );
   EXPECT_EQ( gui_radar.closed, 0 );
}

TEST_F( QluaGuiTest, MouseWishesAndMenus )
{
   qlua_env      env     = guiEnv( 1 );
   const LuaCase cases[] = {
      { "gui.mouseClickEnable(); gui.mouseMoveEnable(1); return true", "true" },
      { "gui.menuInfo('Weapons'); gui.menuInfo(); return true", "true" },
      { "gui.menuInfo('map')", "ERR: t:1: Invalid ship computer window name 'map'." },
      { "return gui.overlayOpen()", "false" },
   };
   EXPECT_LUA_CASES( env, cases );
   EXPECT_EQ( gui_L_mclick, 1 );
   EXPECT_EQ( gui_L_mmove, 1 );
   // An explicit nil counts as false, whereas leaving the argument out, as in the first case
   // above, means enable.
   EXPECT_EQ( run( env, "gui.mouseClickEnable(false); gui.mouseMoveEnable(nil); return true" ),
              "true" );
   EXPECT_EQ( gui_L_mclick, 0 );
   EXPECT_EQ( gui_L_mmove, 0 );
}

TEST_F( QluaGuiTest, ReadOnlyEnvironment )
{
   qlua_env      env     = guiEnv( 0 );
   // The refusal names the C function, not the script's name for it. overlayOpen only asks for
   // state, so it still answers.
   const LuaCase cases[] = {
      { "gui.radarInit(true, 60)",
        "ERR: t:1: Cannot call guiL_radarInit in read-only environment." },
      { "gui.mesgInit(600, 20, 30)",
        "ERR: t:1: Cannot call guiL_mesgInit in read-only environment." },
      { "gui.viewport(0, 0, 10, 10)",
        "ERR: t:1: Cannot call guiL_viewport in read-only environment." },
      { "return gui.overlayOpen()", "false" },
   };
   EXPECT_LUA_CASES( env, cases );
}
