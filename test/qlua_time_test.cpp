/*
 * Script module time: game-time values, their arithmetic and texts, and the
 * game clock.
 */
#include "data/qlua/testenv.h"
#include "economy.h"
#include "hook.h"
#include "qlua_time.h"

// Runs short Lua scripts against the time module and compares their results as text, several
// values joined by '|' and errors led by 'ERR: '. The scripts work on globals shared with the C++
// side: they read the clock from qorv_time, and time.inc also affects hook_time_accum and
// econ_queued. SetUp zeroes the first two for each test, while econ_queued is set where it is
// needed.
class QluaTimeTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      qorv_time       = 0;
      hook_time_accum = 0;
   }
};

TEST_F( QluaTimeTest, Values )
{
   qlua_env env   = stdEnv( 1 );
   // In ticks this is 108000000000 + 4500000000 + 50000000. The 50000 seconds are half a period of
   // 100000, hence the .5 in the texts.
   qorv_time      = 3 * QTIME_CYCLE + 45 * QTIME_PERIOD + 50000 * QTIME_SECOND;
   // t:add(u) changes t and returns a separate value: t becomes 3000, and r:sub(u) then takes only
   // r back to 1000. With no decimals the cycles are left out and 45.5 rounds to 46; NaN counts as
   // no decimals.
   const LuaCase cases[] = {
      { "return time.create(1, 0, 0):tonumber()", "36000000000" },
      { "return time.create(0, 1, 0):tonumber()", "100000000" },
      { "return time.create(0, 0, 1):tonumber()", "1000" },
      { "return time.create(0, 0, -1):tonumber()", "-1000" },
      { "local t, u = time.create(0, 0, 1), time.create(0, 0, 2)\n"
        "local s = t + u\n"
        "return t:tonumber(), u:tonumber(), s:tonumber()",
        "1000|2000|3000" },
      { "local t, u = time.create(0, 0, 1), time.create(0, 0, 2)\n"
        "local r = t:add(u); r:sub(u)\n"
        "return t:tonumber(), r:tonumber()",
        "3000|1000" },
      { "local t = time.create(0, 0, 5); t:sub(time.create(0, 0, 1)); return t:tonumber(), "
        "(t - time.create(0, 0, 4)):tonumber()",
        "4000|0" },
      { "local t = time.create(0, 0, 1) + 5",
        "ERR: t:1: bad argument #2 to '__add' (time expected, got number)" },
      { "local a, b = time.create(0, 0, 1), time.create(0, 0, 2)\n"
        "return a < b, a <= b, a == b, a == time.create(0, 0, 1), b < a",
        "true|true|false|true|false" },
      { "return tostring(time.create(1, 45, 50000))", "GCT\u00a01:045.5" },
      { "return time.create(0, 1, 50000):str(0)", "2\u00a0d" },
      { "return time.str(nil, 2), time.str()", "GCT\u00a03:045.50|GCT\u00a03:045.5" },
      /* At most eight decimals, as many as its seconds have, and none for
       * a count below zero: a script's wider count would have the
       * formatter build a number of that many digits. */
      { "return time.str(nil, 8), time.str(nil, 7.9)",
        "GCT\u00a03:045.50000000|GCT\u00a03:045.5000000" },
      { "return time.str(nil, 9), time.str(nil, 40), time.str(nil, 1e9), time.str(nil, math.huge)",
        "GCT\u00a03:045.50000000|GCT\u00a03:045.50000000|GCT\u00a03:045.50000000|"
        "GCT\u00a03:045.50000000" },
      { "return time.str(nil, -3), time.str(nil, -math.huge), time.str(nil, 0/0)",
        "46\u00a0d|46\u00a0d|46\u00a0d" },
      { "return time.create(0, 0, 1):str(30)", "0.00010000\u00a0h" },
      { "return time.get():tonumber() == 3 * 36000000000 + 45 * 100000000 + 50000000",
        "true" },
      { "return time.fromnumber(1.9):tonumber(), time.fromnumber(-1.9):tonumber()",
        "1|-1" },
      { "return time.fromnumber(1e300):tonumber() > 0", "true" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaTimeTest, WrapsInsteadOfOverflowing )
{
   qlua_env env = stdEnv( 1 );
   // The cycles alone come to about 7.7e19 ticks, past the 9.2e18 a signed 64-bit integer holds,
   // so create is already out of range before the sum. Only the result's type is checked, not its
   // value.
   EXPECT_EQ( run( env, "local big = time.create(2147483647, 2147483647, 2147483647)\n"
                        "local s = big + big\n"
                        "return type(s:tonumber())" ),
              "number" );
}

TEST_F( QluaTimeTest, IncMovesTheClock )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   econ_queued = 3;
   EXPECT_EQ( run( rw, "time.inc(time.create(0, 1, 0))" ), "" );
   EXPECT_EQ( qorv_time, QTIME_PERIOD );
   EXPECT_EQ( econ_queued, 0 );
   EXPECT_EQ( hook_time_accum, QTIME_PERIOD );
   // A step back takes the clock to 100000000 - 1000 = 99999000, but the time gathered for hooks
   // stays.
   EXPECT_EQ( run( rw, "time.inc(time.create(0, 0, -1))" ), "" );
   EXPECT_EQ( qorv_time, QTIME_PERIOD - QTIME_SECOND );
   EXPECT_EQ( hook_time_accum, QTIME_PERIOD );
   // Nonzero again, so that a refused call which still touched the queue would show.
   econ_queued = 2;
   EXPECT_EQ( run( ro, "time.inc(time.create(0, 0, 1))" ),
              "ERR: t:1: Cannot call time_inc in read-only environment." );
   EXPECT_EQ( qorv_time, QTIME_PERIOD - QTIME_SECOND );
   EXPECT_EQ( econ_queued, 2 );
}
