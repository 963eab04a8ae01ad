/*
 * Script module transform.
 */
#include "data/qlua/testenv.h"
#include "qlua_transform.h"

using QluaTransformTest = LuaEnvTest;

TEST_F( QluaTransformTest, Module )
{
   qlua_env env = qlua_newEnv( 1 );
   qlua_loadGFX( env );
   // The right-hand factor of a product acts first: (1, 1) scales to (2, 2), then moves to (7, 2).
   // In get() the first index is the column, so an ortho's offsets sit in g[4]; its scales are 2 /
   // (2 - 0) = 1 and 2 / (4 - 0) = 0.5, and a zero width gives inf instead of an error. Rotation
   // is compared within 1e-7 because math.pi / 2 is inexact. Equality tells -0.0 from 0, which a
   // plain numeric comparison would not.
   const LuaCase cases[] = {
      { "local I = transform.new(); return I == transform.new(I), I == transform.new(5)",
        "true|true" },
      { "return transform.new():translate(10, 20):applyPoint(1, 2, 0)", "11|22|0" },
      { "return transform.new():translate(10, 20):applyDim(1, 2, 0)", "1|2|0" },
      { "return transform.new():translate(1, 2, 3):applyPoint(0, 0, 0)", "1|2|3" },
      { "return transform.new():scale(2, 3):applyPoint(1, 1, 1)", "2|3|1" },
      { "return transform.new():scale(2, 3, 4):applyPoint(1, 1, 1)", "2|3|4" },
      { "local x, y, z = transform.new():rotate2d(math.pi/2):applyPoint(1, 0, 0)\n"
        "return math.abs(x) < 1e-7, math.abs(y - 1) < 1e-7, z",
        "true|true|0" },
      { "local m = transform.new():translate(5, 0) * transform.new():scale(2, 2)\n"
        "return m:applyPoint(1, 1, 0)",
        "7|2|0" },
      { "local g = transform.ortho(0, 2, 0, 4, -1, 1):get()\n"
        "return g[1][1], g[2][2], g[3][3], g[4][1], g[4][2], g[4][3], g[4][4], g[1][2]",
        "1|0.5|-1|-1|-1|-0|1|0" },
      { "local t = transform.new(); local u = t:translate(1, 1); return t == u, #t:get()",
        "false|4" },
      { "return transform.new():scale(-0.0, 1) == transform.new():scale(0, 1)", "false" },
      { "return (transform.scale(5, 1, 1))",
        "ERR: t:1: bad argument #1 to 'scale' (transform expected, got number)" },
      { "return transform.ortho(0, 0, 0, 1, 0, 1):get()[1][1]", "inf" },
   };
   EXPECT_LUA_CASES( env, cases );
}
