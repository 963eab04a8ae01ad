/*
 * Script module diff, on the fixture pack of the universe diffs.
 */
#include "data/qlua/testenv.h"
#include "array.h"
#include "economy.h"
#include "faction.h"
#include "unidiff.h"

namespace {

// PHYSFS_unmount finds an archive by the name it was mounted under, so mounting and unmounting
// share this string.
const char *PACK = TEST_DATA_DIR "/unidiff/pack";

class QluaDiffTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      // The pack has to be mounted before the two loaders run, since they read their files through
      // PhysicsFS. TearDown goes in the opposite order.
      PHYSFS_mount( PACK, NULL, 1 );
      factions_load();
      diff_loadAvailable();
   }
   void TearDown() override
   {
      diff_free();
      factions_free();
      PHYSFS_unmount( PACK );
      LuaEnvTest::TearDown();
   }
   // Reads the flag from the faction itself, so the tests see the effect of a diff without going
   // through Lua. A missing Guild also gives false, which is why the first test asserts true
   // before applying anything.
   bool guildHidden( void )
   {
      int64_t id = faction_get( "Guild" );
      for ( int i = 0; i < array_size( faction_stack ); i++ )
         if ( faction_stack[i]->id == id )
            return faction_stack[i]->flags & FACTION_INVISIBLE;
      return false;
   }
};

TEST_F( QluaDiffTest, ApplyIsAppliedAndRemove )
{
   qlua_env env = stdEnv( 1 );
   ASSERT_TRUE( guildHidden() );
   EXPECT_EQ( run( env, "diff.apply('Later')\nreturn diff.isApplied('Later')" ), "true" );
   EXPECT_FALSE( guildHidden() );
   /* A second apply changes nothing. */
   EXPECT_EQ( run( env, "diff.apply('Later')\nreturn #'x'" ), "1" );
   EXPECT_EQ( array_size( diff_stack ), 1 );
   // Any nonzero value would do. It lets the check below tell a reset counter from one that was
   // zero all along.
   econ_queued = 4;
   EXPECT_EQ( run( env, "diff.remove('Later')\nreturn diff.isApplied('Later')" ), "false" );
   EXPECT_TRUE( guildHidden() );
   EXPECT_EQ( econ_queued, 0 ); /* prices were just recomputed */
   /* Removing what is not applied does nothing. */
   EXPECT_EQ( run( env, "diff.remove('Later')" ), "" );
}

TEST_F( QluaDiffTest, ReadOnlyAndBadArguments )
{
   qlua_env ro = stdEnv( 0 );
   EXPECT_EQ( run( ro, "diff.apply('Later')" ),
              "ERR: t:1: Cannot call diff_applyL in read-only environment." );
   EXPECT_EQ( run( ro, "diff.remove('Later')" ),
              "ERR: t:1: Cannot call diff_removeL in read-only environment." );
   EXPECT_EQ( run( ro, "return diff.isApplied('Later')" ), "false" );
   qlua_env rw = stdEnv( 1 );
   // The wording of the argument error is left open; it is enough that one is raised.
   EXPECT_NE( run( rw, "diff.apply({})" ).find( "ERR: " ), std::string::npos );
   LogCapture log;
   // An unknown diff is logged and not raised as a Lua error, so the chunk runs on to isApplied.
   EXPECT_EQ( run( rw, "diff.apply('Missing')\nreturn diff.isApplied('Missing')" ), "false" );
   EXPECT_TRUE( log.contains( "UniDiff 'Missing' not found in unidiff/!" ) );
}

} // namespace
