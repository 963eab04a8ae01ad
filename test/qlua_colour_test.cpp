/*
 * Script module colour.
 */
#include "data/qlua/testenv.h"
#include "qlua_colour.h"

using QluaColourTest = LuaEnvTest;

TEST_F( QluaColourTest, Module )
{
   qlua_env env = qlua_newEnv( 1 );
   qlua_loadGFX( env );
   const LuaCase cases[] = {
      { "return colour.new():rgb()", "1|1|1" },
      { "return colour.new() == colour.new(1, 1, 1, 1)", "true" },
      { "local r = colour.new(0.5, 0.5, 0.5):rgb(); return math.abs(r - 0.214) < 0.001",
        "true" },
      { "return colour.new('0.5', 1, 1):alpha()", "1" },
      { "return colour.new(1, 1, 1, 0.25):alpha()", "0.25" },
      { "local c = colour.new(1, 1); return c",
        "ERR: t:1: bad argument #3 to 'new' (number expected, got no value)" },
      { "return colour.new('white'):alpha(), colour.new('White', 0.5):alpha()",
        "1|0.5" },
      { "local c = colour.new('nosuchcolour'); return c",
        "ERR: t:1: Colour 'nosuchcolour' does not exist!" },
      { "local c = colour.new({}); return c", "ERR: t:1: Invalid parameter for colL_new." },
      { "local c = colour.new(); c:setHSV(120, 1, 1)\n"
        "local h, s, v = c:hsv(); local r, g, b = c:rgb()\n"
        "return math.floor(h + 0.5), s, v, r, g, b",
        "120|1|1|0|1|0" },
      { "local c = colour.new(); c:setRGB(0.25, 0.5, 1); c:setAlpha(0.5)\n"
        "local r, g, b = c:rgb(); return r, g, b, c:alpha()",
        "0.25|0.5|1|0.5" },
      { "local c = colour.new(0.5, 0.2, 0.9, 0.3)\n"
        "local g = c:linearToGamma(); local r = g:gammaToLinear():rgb()\n"
        "return math.abs(r - c:rgb()) < 1e-6, g:rgb() > c:rgb(), g:alpha() == c:alpha()",
        "true|true|true" },
      { "local c = colour.new(0, 0, 0); c:setRGB(0, 0, 1); return c:hsv()", "240|1|1" },
      { "return colour.new(0, 0, 0):hsv()", "0|0|0" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaColourTest, ReadOnlyEnvironmentRefusesChanges )
{
   qlua_env env = qlua_newEnv( 0 );
   qlua_loadGFX( env );
   // colour.new is refused in env, so the colour under test is made in a second, read-write
   // environment and handed over.
   qlua_env rw = qlua_newEnv( 1 );
   qlua_loadGFX( rw );
   ASSERT_EQ( run( rw, "c = colour.new(); return true" ), "true" );
   // The stack has to balance here: qlua_getenv leaves c on top, qlua_setenv takes it from there,
   // and the final pop removes the _G pushed first.
   lua_getglobal( qorvL, "_G" );
   qlua_getenv( rw, "c" );
   qlua_setenv( env, "c" );
   lua_pop( qorvL, 1 );
   // The constructor and the three setters are refused with the name of the C function in the
   // message, while the getter still works on the same handle.
   const LuaCase cases[] = {
      { "colour.new()", "ERR: t:1: Cannot call colL_new in read-only environment." },
      { "c:setRGB(1, 1, 1)",
        "ERR: t:1: Cannot call colL_setrgb in read-only environment." },
      { "c:setHSV(1, 1, 1)",
        "ERR: t:1: Cannot call colL_sethsv in read-only environment." },
      { "c:setAlpha(1)",
        "ERR: t:1: Cannot call colL_setalpha in read-only environment." },
      { "return c:alpha()", "1" },
   };
   EXPECT_LUA_CASES( env, cases );
}
