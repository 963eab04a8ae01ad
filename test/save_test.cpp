/*
 * Saved games: the list of "saves/" (what is listed, its order, the header
 * fields) and reading script variables back from a save.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <string>
#include <utime.h>

#include "array.h"
#include "load.h"
#include "qlua.h"
#include "qlua_var.h"
#include "save.h"
#include "testutil.h"

class SaveList : public ::testing::Test {
protected:
   std::string dir;
   void SetUp() override
   {
      dir = testutil_tmpdir();
      PHYSFS_init( NULL );
      PHYSFS_setWriteDir( dir.c_str() );
      PHYSFS_mount( dir.c_str(), NULL, 1 );
   }
   void TearDown() override
   {
      load_free();
      PHYSFS_deinit();
   }
   void save( const std::string &name, const std::string &xml, time_t mtime )
   {
      std::string path = dir + "/saves/" + name;
      ASSERT_TRUE( testutil_writeFile( path, xml ) );
      struct utimbuf t = { mtime, mtime };
      utime( path.c_str(), &t );
   }
};

static const char *SAVE_A =
   "<?xml version=\"1.0\"?>\n<qorv_save>\n"
   " <version><qorv>0.12.0</qorv><data>Kelvaran</data>"
   "<player_name>Ada</player_name><annotation>Ada</annotation></version>\n"
   " <player name=\"Ada\"><location>Dock</location><location_system>Aro</location_system>"
   "<credits>12345</credits>"
   "<time><years>3</years><days>45</days><seconds>50</seconds></time>"
   "<ship name=\"Swift\" model=\"Courier\"/></player>\n"
   "</qorv_save>\n";

TEST_F( SaveList, ListsNewestFirstWithEachSaveBeforeItsBackup )
{
   save( "a.qs", SAVE_A, 100 );
   save( "a.qs.backup", SAVE_A, 110 );
   save( "b.qs.snapshot",
         "<qorv_save><version><player_name>Bob</player_name>"
         "<annotation>Before (Bob)</annotation></version>"
         "<player name=\"Bob\"><time><SCU>1</SCU><STP>200</STP><STU>7</STU></time></player>"
         "</qorv_save>",
         150 );
   save( "x.qs", "<qorv_save><player name=\"Xi\"/></qorv_save>", 50 );
   save( "broken.qs", "<qorv_save>", 10 );
   save( ".qs", SAVE_A, 20 );
   save( "notes.txt", SAVE_A, 300 );

   LogCapture log;
   EXPECT_EQ( load_refresh(), 0 );
   EXPECT_TRUE( log.contains( "Unable to parse save path 'saves/broken.qs'." ) );
   ASSERT_EQ( array_size( load_saves ), 4 );
   const char *paths[] = { "saves/b.qs.snapshot", "saves/a.qs", "saves/a.qs.backup",
                           "saves/x.qs" };
   for ( int i = 0; i < 4; i++ )
      EXPECT_STREQ( load_saves[i].path, paths[i] );

   const SaveInfo &a = load_saves[1];
   EXPECT_STREQ( a.name, "Ada" );
   EXPECT_STREQ( a.version, "0.12.0" );
   EXPECT_STREQ( a.data, "Kelvaran" );
   EXPECT_STREQ( a.planet, "Dock" );
   EXPECT_STREQ( a.system, "Aro" );
   EXPECT_EQ( a.credits, 12345 );
   EXPECT_EQ( a.date, 3 * 36000000000LL + 45 * 100000000LL + 50 * 1000LL );
   EXPECT_STREQ( a.ship_name, "Swift" );
   EXPECT_STREQ( a.ship_model, "Courier" );

   /* A snapshot lists under its annotation; old-style time counts tenths of periods. */
   const SaveInfo &b = load_saves[0];
   EXPECT_STREQ( b.name, "Before (Bob)" );
   EXPECT_STREQ( b.player_name, "Bob" );
   EXPECT_EQ( b.date, 36000000000LL + 20 * 100000000LL + 7000LL );

   /* Without an annotation the player's name stands in for both names. */
   EXPECT_STREQ( load_saves[3].name, "Xi" );
   EXPECT_STREQ( load_saves[3].player_name, "Xi" );
   EXPECT_EQ( load_saves[3].system, nullptr );
}

TEST_F( SaveList, EmptyDirectory )
{
   EXPECT_EQ( load_refresh(), 1 );
   EXPECT_EQ( array_size( load_saves ), 0 );
}

TEST_F( SaveList, RestoringReadsTheScriptVariables )
{
   lua_init();
   save( "v.qs",
         "<qorv_save><vars><var name=\"met_kaya\" type=\"bool\">1</var></vars></qorv_save>",
         10 );
   LogCapture log;
   /* The player's record cannot be restored yet: the load reports failure. */
   EXPECT_EQ( load_gameInternal( "saves/v.qs", NULL ), -1 );
   const qlua_var *v = var_get( "met_kaya" );
   ASSERT_NE( v, nullptr );
   EXPECT_EQ( v->d.b, 1 );
   EXPECT_EQ( load_gameInternal( "saves/none.qs", NULL ), -1 );
   EXPECT_TRUE( log.contains( "Unable to parse save path 'saves/none.qs'." ) );
   var_cleanup();
   lua_exit();
}
