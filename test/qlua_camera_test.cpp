/*
 * Script module camera, headless: position, targets, zoom and shake.
 */
#include "camera.h"
#include "conf.h"
#include "data/qlua/testenv.h"
#include "qlua_camera.h"

// Runs camera scripts in a writable and in a read-only environment and compares their results,
// joined by "|", with expected text. The camera and zoom_override are global, so SetUp puts them
// back to the origin, zoom 1 and no override before each test. Within a test the cases run in
// order on that shared state.
class QluaCameraTest : public LuaEnvTest {
protected:
   qlua_env cameraEnv( int rw )
   {
      qlua_env env = stdEnv( rw );
      qlua_register( env, "camera", cameraL_methods, 0 );
      return env;
   }
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      conf_setDefaults();
      zoom_override = 0;
      cam_setTargetPos( 0., 0., 0 );
      cam_setZoom( 1. );
   }
};

TEST_F( QluaCameraTest, PositionAndZoom )
{
   qlua_env      env     = cameraEnv( 1 );
   // getZoom returns the current zoom followed by the limits 2 and 1, so asking for 4 still reads
   // 2. Later rows expect "100|200" because the first one moved the camera there.
   const LuaCase cases[] = {
      { "camera.set(vec2.new(100, 200)); return camera.get():get()", "100|200" },
      { "local v = camera.get(); return v:mod() == math.sqrt(100^2 + 200^2)", "true" },
      /* Flying moves nothing until the camera updates. */
      { "camera.set(vec2.new(5000, 0), true); return camera.get():get()", "100|200" },
      /* Without a player there is nobody to follow. */
      { "camera.set(); camera.set(nil, true, 10); return camera.get():get()",
        "100|200" },
      { "camera.setZoom(2, true); return camera.getZoom()", "2|2|1" },
      { "camera.setZoom(4, true); return camera.getZoom()", "2|2|1" },
      { "camera.shake(); camera.shake(3); return true", "true" },
      { "camera.shake('hard')", "ERR: t:1: Invalid parameter for camL_shake." },
   };
   EXPECT_LUA_CASES( env, cases );
   EXPECT_EQ( zoom_override, 1 );
   EXPECT_EQ( run( env, "camera.setZoom(0.5); return true" ), "true" );
   EXPECT_DOUBLE_EQ( cam_getZoomTarget(), 1. ); /* clamped to zoom_near */
   // Calling setZoom without a value gives up the script's override.
   EXPECT_EQ( run( env, "camera.setZoom(); return true" ), "true" );
   EXPECT_EQ( zoom_override, 0 );
   EXPECT_DOUBLE_EQ( cam_getZoomTarget(), 1. );
}

TEST_F( QluaCameraTest, ReadOnlyEnvironment )
{
   // With 0 the calls that change the camera raise an error, while getZoom still answers.
   qlua_env      env     = cameraEnv( 0 );
   const LuaCase cases[] = {
      { "camera.set(vec2.new(1, 1))",
        "ERR: t:1: Cannot call camL_set in read-only environment." },
      { "camera.setZoom(2)",
        "ERR: t:1: Cannot call camL_setZoom in read-only environment." },
      { "camera.shake()", "ERR: t:1: Cannot call camL_shake in read-only environment." },
      { "return camera.getZoom()", "1|2|1" },
   };
   EXPECT_LUA_CASES( env, cases );
}
