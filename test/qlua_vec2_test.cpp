/*
 * The value-type pattern and the vec2 module.
 */
#include "data/qlua/testenv.h"
#include "qlua_vec2.h"

using QluaVec2Test = LuaEnvTest;

TEST_F( QluaVec2Test, Module )
{
   qlua_env      env     = stdEnv( 1 );
   // new falls back to 0, 0 unless both arguments are numbers or strings that convert to them.
   // newP keeps a negative modulus as given, so mod() is -2 while dist() measures 2 from the
   // origin. The + operator refuses a plain number, but the add method accepts two coordinates. ==
   // compares identity, not coordinates. A table is refused even with vec2 as its metatable. After
   // setP at 90 degrees x is compared with a tolerance, since the cosine does not come out as an
   // exact 0.
   const LuaCase cases[] = {
      { "local v = vec2.new(3, 4); local x, y = v:get(); return x, y, v:mod(), v:polar()",
        "3|4|5|5|53.13010235415598" },
      { "return vec2.new(1):get()", "0|0" },
      { "return vec2.new(1, 'a'):get()", "0|0" },
      { "return vec2.new('3', '4'):get()", "3|4" },
      { "return vec2.new(-1, 0):polar()", "1|180" },
      { "return vec2.new(0, -1):polar()", "1|-90" },
      { "local v = vec2.newP(-2, 0); local x = v:get(); return x, v:mod(), v:polar()",
        "-2|-2|-2|0" },
      { "return vec2.newP(-2, 0):dist()", "2" },
      { "return vec2.newP():mod()", "0" },
      { "local v = vec2.new(1, 1) + 5", "ERR: t:1: Invalid parameter for vectorL_add." },
      { "local v = vec2.new(1, 1) - 5", "ERR: t:1: Invalid parameter for vectorL_sub." },
      { "return vec2.new(1, 1):add(1, 2):get()", "2|3" },
      { "return vec2.new(1, 1):sub(vec2.new(1, 2)):get()", "0|-1" },
      { "local v = vec2.new(1, 1); v:sub('x')",
        "ERR: t:1: Invalid parameter for vectorL_sub__." },
      { "local v = 5 + vec2.new(1, 1)",
        "ERR: t:1: bad argument #1 to '__add' (vec2 expected, got number)" },
      { "return (vec2.new(1, 2) * 3):get()", "3|6" },
      { "return (vec2.new(4, 2) / 2):get()", "2|1" },
      { "local x, y = (vec2.new(1, -1) / 0):get(); return x, y, (vec2.new(1, 0) / 0):mod()",
        "inf|-inf|inf" },
      { "local v = vec2.new(); v:set(6, 8); return v:mod()", "10" },
      { "local v = vec2.new(); v:setP(2, 90); local x, y = v:get(); "
        "return math.abs(x) < 1e-12, y",
        "true|2" },
      { "return vec2.new(1, 1):dist(vec2.new(4, 5)), vec2.new(1, 1):dist2(vec2.new(4, 5))",
        "5|25" },
      { "return vec2.new(3, 4):dist2()", "25" },
      { "return (vec2.new(3, 4):dist(nil))",
        "ERR: t:1: bad argument #1 to 'dist' (vec2 expected, got nil)" },
      { "return vec2.new(1, 2) == vec2.new(1, 2)", "false" },
      { "local v = vec2.new(1, 2); return v == v", "true" },
      { "return (vec2.mod({}))",
        "ERR: t:1: bad argument #1 to 'mod' (vec2 expected, got table)" },
      { "return (vec2.mod(setmetatable({}, vec2)))",
        "ERR: t:1: bad argument #1 to 'mod' (vec2 expected, got table)" },
      { "return (vec2.new(1, 1):mul('x'))",
        "ERR: t:1: bad argument #1 to 'mul' (number expected, got string)" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaVec2Test, InPlaceMethodsChangeOnlyTheirValue )
{
   qlua_env env = stdEnv( 1 );
   // add changes v itself, to 4, 6, and returns a separate value: scaling u by 10 gives 40 and
   // leaves v at 4. The modulus of v follows the change, as the square root of 16 + 36.
   EXPECT_EQ( run( env, "local v, w = vec2.new(1, 2), vec2.new(3, 4)\n"
                        "local u = v:add(w)\n"
                        "local vx, vy = v:get()\n"
                        "u:mul(10)\n"
                        "local ux = u:get()\n"
                        "return vx, vy, (v:get()), ux, u ~= v, v:mod()" ),
              "4|6|4|40|true|7.2111025509279782" );
}

TEST_F( QluaVec2Test, PushAndCheckFromC )
{
   // The returned environment is not needed; the rest works directly on the stack of qorvL.
   stdEnv( 1 );
   lua_State *L = qorvL;
   Vec2       v;
   vect_cset( &v, 3., 4. );
   // p points at the value held by Lua and stays valid while that value is on the stack.
   Vec2 *p = lua_pushvector( L, v );
   p->x    = 7.; /* the pushed value is a copy */
   EXPECT_EQ( v.x, 3. );
   EXPECT_TRUE( lua_isvector( L, -1 ) );
   // mod is a stored field: it still holds the 5 worked out from 3, 4, although x was overwritten
   // with 7 directly.
   EXPECT_EQ( luaL_checkvector( L, -1 )->mod, 5. );
   lua_pushnumber( L, 1. );
   EXPECT_FALSE( lua_isvector( L, -1 ) );
   // Same size as a vector but no metatable, so size alone must not make a userdata pass as one.
   lua_newuserdata( L, sizeof( Vec2 ) );
   EXPECT_FALSE( lua_isvector( L, -1 ) );
   // Empties the stack, after which Lua may collect the values and p must not be used.
   lua_settop( L, 0 );
}
