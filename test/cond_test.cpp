/*
 * Script conditions: Lua truth of an expression in the shared read-only
 * environment, and errors as -1 with a warning.
 */
#include "cond.h"
#include "data/qlua/testenv.h"

class CondTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      ASSERT_EQ( cond_init(), 0 );
   }
   void TearDown() override
   {
      cond_exit();
      LuaEnvTest::TearDown();
   }
};

TEST_F( CondTest, Truth )
{
   const struct {
      const char *expr;
      int         want;
   } cases[] = {
      { "true", 1 },   { "nil", 0 },       { "false", 0 },   { "0", 1 },
      { "''", 1 },     { "true, false", 0 }, { "false, 1", 1 }, { "", 1 },
      { "1 < 2", 1 },  { "var.peek('unset') == nil", 1 },
   };
   for ( const auto &c : cases ) {
      EXPECT_EQ( cond_check( c.expr ), c.want ) << c.expr;
      EXPECT_EQ( lua_gettop( qorvL ), 0 ) << c.expr;
   }
}

TEST_F( CondTest, ErrorsWarnAndGiveMinusOne )
{
   const struct {
      const char *expr;
      const char *warning;
   } cases[] = {
      { "var.push('x', 1)",
        "Lua conditional error: Cannot call varL_push in read-only environment." },
      { "1 +", "Lua conditional error: [string \"Lua Conditional\"]:1: "
               "unexpected symbol near '<eof>'" },
      { "nosuch.field", "attempt to index global 'nosuch' (a nil value)" },
   };
   for ( const auto &c : cases ) {
      LogCapture log;
      EXPECT_EQ( cond_check( c.expr ), -1 ) << c.expr;
      EXPECT_TRUE( log.contains( "Warning: [cond_check] " ) ) << log.err();
      EXPECT_TRUE( log.contains( c.warning ) ) << log.err();
      EXPECT_EQ( lua_gettop( qorvL ), 0 ) << c.expr;
   }
}

TEST_F( CondTest, GlobalsPersistBetweenConditions )
{
   EXPECT_EQ( cond_check( "(function() seen = 1 end)() or true" ), 1 );
   EXPECT_EQ( cond_check( "seen == 1" ), 1 );
}

TEST_F( CondTest, CallerStackIsKept )
{
   /* A script call that checks conditions must find its own values again. */
   lua_pushstring( qorvL, "caller" );
   lua_pushnumber( qorvL, 7 );
   EXPECT_EQ( cond_check( "true" ), 1 );
   EXPECT_EQ( cond_check( "1 +" ), -1 );
   ASSERT_EQ( lua_gettop( qorvL ), 2 );
   EXPECT_STREQ( lua_tostring( qorvL, 1 ), "caller" );
   EXPECT_EQ( lua_tonumber( qorvL, 2 ), 7 );
   lua_settop( qorvL, 0 );
}

/* The script state closed and made anew in one process (a second test, a
 * second game): the conditions' environment is made again in the new state,
 * never taken from the closed one. */
TEST_F( CondTest, ConditionsRunInEachNewScriptState )
{
   int status = testutil_runBounded(
      [&]() {
         LogCapture quiet;
         for ( int round = 0; round < 3; round++ ) {
            if ( cond_check( "var.peek( 'unset' ) == nil" ) != 1 )
               return 10 + round;
            lua_exit();
            lua_init();
         }
         return 0;
      },
      60 );
   EXPECT_EQ( status, 0 ) << "a crash gives a signal's number past 128";
}
