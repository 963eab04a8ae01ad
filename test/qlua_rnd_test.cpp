/*
 * Script module rnd: ranges of the draws and permutations.
 */
#include "data/qlua/testenv.h"
#include "rng.h"

using QluaRndTest = LuaEnvTest;

TEST_F( QluaRndTest, DrawsStayInRange )
{
   qlua_env env = stdEnv( 1 );
   // A fixed seed gives the same draws on each run, so a failure can be repeated.
   rng_seed( 12345 );
   /* Each snippet draws many times and reports whether every draw fitted. */
   const LuaCase cases[] = {
      { "for i = 1, 500 do local r = rnd.rnd() if r < 0 or r > 1 then return r end end return true",
        "true" },
      { "for i = 1, 500 do if rnd.rnd(0) ~= 0 then return false end end return true", "true" },
      { "local seen = {} for i = 1, 500 do local r = rnd.rnd(5, 2)\n"
        "if r < 2 or r > 5 or r ~= math.floor(r) then return r end seen[r] = true end\n"
        "return seen[2] and seen[3] and seen[4] and seen[5]",
        "true" },
      { "for i = 1, 500 do local r = rnd.rnd(-3) if r < -3 or r > 0 then return r end end return true",
        "true" },
      { "for i = 1, 500 do local r = rnd.uniform(3) if r < 0 or r > 3 then return r end end return true",
        "true" },
      { "for i = 1, 500 do local r = rnd.uniform(5, 1) if r < 1 or r > 5 then return r end end return true",
        "true" },
      { "for i = 1, 500 do if math.abs(rnd.sigma()) > 1.000001 or math.abs(rnd.twosigma()) > 2.000001\n"
        "or math.abs(rnd.threesigma()) > 3.000001 then return false end end return true",
        "true" },
   };
   // A failing range snippet mostly returns the stray number itself, which then shows in the test
   // output. Bounds may come in either order: rnd(5, 2) draws whole numbers from 2 to 5, and each
   // of the four must turn up. A single negative bound gives a range up to 0. The sigma checks
   // allow a hair over the limit for rounding.
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaRndTest, Permutation )
{
   qlua_env      env     = stdEnv( 1 );
   // Results are sorted or summed because their order is random: 1 to 50 adds up to 1275. The
   // string '3' counts as the number 3. The parentheses in the last two cases prevent a tail call,
   // which keeps "t:1:" in the error.
   const LuaCase cases[] = {
      { "return #rnd.permutation(0), #rnd.permutation(-3), #rnd.permutation({})", "0|0|0" },
      { "local p = rnd.permutation('3'); table.sort(p); return #p, p[1], p[2], p[3]",
        "3|1|2|3" },
      { "local p = rnd.permutation({'a', 'b', 'c', 'd'}); table.sort(p); return table.concat(p)",
        "abcd" },
      { "local p = rnd.permutation(50); local s = 0 for i = 1, 50 do s = s + p[i] end return #p, s",
        "50|1275" },
      { "return (rnd.permutation())", "ERR: t:1: Too few arguments for rnd_permutation." },
      { "return (rnd.permutation(true))", "ERR: t:1: Invalid parameter for rnd_permutation." },
   };
   EXPECT_LUA_CASES( env, cases );
}
