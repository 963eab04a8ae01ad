/*
 * Script module shiplog.
 */
#include "data/qlua/testenv.h"
#include "shiplog.h"

// Checks that scripts can create ship logs and append to them, by looking into the global shipLog.
// That state does not belong to an environment, so TearDown clears it and each test can count on
// its first log having index 0.
class QluaShiplogTest : public LuaEnvTest {
protected:
   void TearDown() override
   {
      shiplog_clear();
      LuaEnvTest::TearDown();
   }
};

TEST_F( QluaShiplogTest, CreateAndAppend )
{
   qlua_env env = stdEnv( 0 ); /* the log needs no write access */
   EXPECT_EQ( run( env, "shiplog.create('cargo', 'Cargo runs', false, 2)\n"
                        "return shiplog.append('cargo', 'one')" ),
              "true" );
   int32_t id = shiplog_getID( "cargo" );
   ASSERT_EQ( id, 0 );
   EXPECT_STREQ( shipLog.titles[0], "Cargo runs" );
   EXPECT_EQ( shipLog.max_entries[0], 2 );
   // Creating 'cargo' again with true as third argument drops the entry appended above, so newest
   // is null. The C variable shipLog is no script global, hence the nil.
   EXPECT_EQ( run( env, "shiplog.create('cargo', 'x', true)\nreturn shipLog" ), "nil" );
   EXPECT_EQ( shipLog.newest, nullptr );
}

TEST_F( QluaShiplogTest, AppendToAnUnknownLogMakesTheErrorLog )
{
   qlua_env env = stdEnv( 1 );
   EXPECT_EQ( run( env, "return shiplog.append('never', 'hello')" ), "true" );
   EXPECT_STREQ( shipLog.titles[0], "Error Log: Please Report" );
}

TEST_F( QluaShiplogTest, BadArgumentsRaise )
{
   qlua_env env = stdEnv( 1 );
   EXPECT_NE( run( env, "shiplog.create(nil, 'x')" ).find( "ERR: " ), std::string::npos );
   EXPECT_NE( run( env, "shiplog.append('a')" ).find( "ERR: " ), std::string::npos );
   EXPECT_NE( run( env, "shiplog.create('a', 'b', false, 'many')" ).find( "ERR: " ),
              std::string::npos );
}
