/*
 * Saved games: the list of "saves/", file names, and whole games written
 * and restored on the real data pack (every element round-trips, a crash
 * while saving never loses the game, damaged or hostile files are refused
 * without touching the running game).
 */
#include <SDL2/SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <physfs.h>
#include <string>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <tuple>
#include <vector>

#include "array.h"
#include "claim.h"
#include "data/qlua/testenv.h"
#include "commodity.h"
#include "conf.h"
#include "event.h"
#include "faction.h"
#include "font.h"
#include "fuzz.h"
#include "gui.h"
#include "hook.h"
#include "land.h"
#include "load.h"
#include "log.h"
#include "map.h"
#include "menu.h"
#include "mission.h"
#include "news.h"
#include "opengl.h"
#include "osd.h"
#include "outfit.h"
#include "pilot_cargo.h"
#include "player.h"
#include "player_save.h"
#include "qorv.h"
#include "qlua.h"
#include "qlua_planet.h"
#include "qlua_var.h"
#include "qstring.h"
#include "qxml.h"
#include "render.h"
#include "save.h"
#include "save_game_fixture.h"
#include "shiplog.h"
#include "space.h"
#include "start.h"
#include "testutil.h"
#include "toolkit.h"
#include "unidiff.h"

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

/* A file another search path offers under "saves/" is not one loading would open. */
TEST_F( SaveList, ListsOnlyTheWriteDirectorysFiles )
{
   std::string other = testutil_tmpdir();
   ASSERT_TRUE( testutil_writeFile( other + "/saves/mallory.qs", SAVE_A ) );
   ASSERT_TRUE( PHYSFS_mount( other.c_str(), NULL, 0 ) );
   save( "a.qs", SAVE_A, 100 );
   load_refresh();
   ASSERT_EQ( array_size( load_saves ), 1 );
   EXPECT_STREQ( load_saves[0].path, "saves/a.qs" );
}

/* Writes a host file gzip-compressed, as a compressed save is. */
static bool writeCompressed( const std::string &path, const std::string &text )
{
   if ( !testutil_writeFile( path, "" ) )
      return false;
   gzFile gz = gzopen( path.c_str(), "wb" );
   if ( gz == NULL )
      return false;
   bool ok = gzwrite( gz, text.data(), (unsigned)text.size() ) == (int)text.size();
   return gzclose( gz ) == Z_OK && ok;
}

/* SAVE_A with more inside its player element. */
static std::string saveWithPlayerHolding( const std::string &more )
{
   std::string s = SAVE_A;
   s.insert( s.find( "</player>" ), more );
   return s;
}

/* The list reads a file up to its player element, and no further: what
 * follows (the bulk of a long game) costs the list nothing, and a header
 * that inflates beyond any honest one is refused. */
TEST_F( SaveList, ReadsOnlyTheHeaderAndCapsItsText )
{
   /* After the player, not even well-formed: never read. */
   save( "tail.qs", std::string( SAVE_A ).replace( strlen( SAVE_A ) - 13, 13, "<vars><var" ),
         300 );
   /* A few kilobytes that inflate to 18 MB of text, or to a million
    * elements, before the list's details end. */
   std::string nine( (size_t)9 << 20, 'x' );
   ASSERT_TRUE( writeCompressed( dir + "/saves/bomb.qs",
                                 saveWithPlayerHolding( "<pad>" + nine + "</pad><pad>" + nine +
                                                        "</pad>" ) ) );
   std::string pads;
   for ( int i = 0; i < 1000000; i++ )
      pads += "<p/>";
   ASSERT_TRUE( writeCompressed( dir + "/saves/nodes.qs", saveWithPlayerHolding( pads ) ) );
   /* The honest side: a pilot owning 100 000 lots of outfits (megabytes of
    * header) lists. */
   std::string lots = "<outfits>";
   for ( int i = 0; i < 100000; i++ )
      lots += "<outfit quantity=\"" + std::to_string( i + 1 ) + "\">Pike Rocket</outfit>";
   lots += "</outfits>";
   ASSERT_TRUE( writeCompressed( dir + "/saves/rich.qs", saveWithPlayerHolding( lots ) ) );
   struct utimbuf t = { 200, 200 };
   utime( ( dir + "/saves/rich.qs" ).c_str(), &t );

   LogCapture log;
   EXPECT_EQ( load_refresh(), 0 );
   ASSERT_EQ( array_size( load_saves ), 2 );
   EXPECT_STREQ( load_saves[0].path, "saves/tail.qs" );
   EXPECT_STREQ( load_saves[0].ship_model, "Courier" );
   EXPECT_STREQ( load_saves[1].path, "saves/rich.qs" );
   EXPECT_EQ( load_saves[1].credits, 12345 );
   EXPECT_TRUE( log.contains( "Unable to parse save path 'saves/bomb.qs'." ) );
   EXPECT_TRUE( log.contains( "Saved game 'saves/nodes.qs' cannot be loaded: its beginning is "
                              "too large for a saved game." ) )
      << log.err();
}

/* A pipe or a device in "saves/" could make a reader wait for ever. */
TEST_F( SaveList, SkipsWhatIsNotARegularFileWithAWarning )
{
   save( "a.qs", SAVE_A, 100 );
   ASSERT_EQ( mkfifo( ( dir + "/saves/pipe.qs" ).c_str(), 0600 ), 0 );
   LogCapture log;
   EXPECT_EQ( load_refresh(), 0 );
   ASSERT_EQ( array_size( load_saves ), 1 );
   EXPECT_STREQ( load_saves[0].path, "saves/a.qs" );
   EXPECT_TRUE( log.contains( "Save 'saves/pipe.qs' is not a regular file, skipping." ) )
      << log.err();
}

TEST( SaveFileName, PilotAndSnapshotNamesNeverShareAFile )
{
   struct {
      const char *pilot, *snap, *path;
   } cases[] = {
      { "Ada", NULL, "saves/Ada.qs" },
      { "a/b.c", NULL, "saves/a!2fb!2ec.qs" },
      { "a-b", NULL, "saves/a-b.qs" },
      { "a-b", "c", "saves/a!2db-c.qs.snapshot" },
      { "a", "b-c", "saves/a-b-c.qs.snapshot" },
      { "\xc3\xa9", "x", "saves/!ffffffc3!ffffffa9-x.qs.snapshot" },
   };
   for ( const auto &c : cases ) {
      char out[4096];
      ASSERT_EQ( save_fileName( out, sizeof( out ), c.pilot, c.snap ), 0 ) << c.pilot;
      EXPECT_STREQ( out, c.path );
   }
   /* A name whose safe form would have to be cut is refused. */
   std::string longname( 1000, '/' );
   char        out[4096];
   EXPECT_EQ( save_fileName( out, sizeof( out ), longname.c_str(), NULL ), -1 );
   EXPECT_EQ( save_fileName( out, sizeof( out ), "Ada", longname.c_str() ), -1 );
}

/* ==================================================================== */
/* Whole games on the real data pack                                    */
/* ==================================================================== */

/* Strips what legitimately differs between two saves of one game: the
 * clock stamps, and the order of script variables (Lua's table order). */
static std::string stable( const std::string &xml )
{
   static const std::regex stamps( "<(last_played|time_played)>[0-9]*</[a-z_]*>" );
   std::string             s = std::regex_replace( xml, stamps, "" );
   for ( size_t a = s.find( "<lua>" ); a != std::string::npos; a = s.find( "<lua>", a + 1 ) ) {
      size_t b = s.find( "</lua>", a );
      if ( b == std::string::npos )
         break;
      std::vector<std::string> lines;
      size_t                   p = a + 5;
      for ( size_t q; ( q = s.find( '\n', p ) ) != std::string::npos && q < b; p = q + 1 )
         lines.push_back( s.substr( p, q - p ) );
      std::sort( lines.begin(), lines.end() );
      std::string sorted;
      for ( const auto &l : lines )
         sorted += l + "\n";
      s.replace( a + 5, p - ( a + 5 ), sorted );
   }
   return s;
}

TEST_F( SaveGame, RoundTripKeepsEveryElement )
{
   newGame( "Ada" );
   populate();
   withoutRefuel();
   ASSERT_EQ( save_all(), 0 );
   std::string first = readSave( "Ada.qs" );
   ASSERT_NE( first, "" );

   /* Spoil the running game: the restore must bring everything back. */
   player_modCredits( 999 );
   var_cleanup();
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   checkPopulated();
   EXPECT_NEAR( player.p->fuel, player.p->fuel_max / 3., 1e-4 );

   ASSERT_EQ( save_all(), 0 );
   std::string second = readSave( "Ada.qs" );
   EXPECT_EQ( stable( first ), stable( second ) );
   /* The first save after a load keeps the loaded file as its backup. */
   EXPECT_EQ( readSave( "Ada.qs.backup" ), first );
}

TEST_F( SaveGame, TheLandingOfARestoreRefuelsOnlyTheFlownShip )
{
   newGame( "Ada" );
   populate();
   Pilot *stored = player_stack[0].p;
   stored->fuel  = stored->fuel_max / 4.;
   ASSERT_EQ( save_all(), 0 );
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   ASSERT_TRUE( planet_hasService( land_planet, PLANET_SERVICE_REFUEL ) );
   EXPECT_EQ( player.p->fuel, player.p->fuel_max );
   ASSERT_EQ( array_size( player_stack ), 1 );
   stored = player_stack[0].p;
   EXPECT_NEAR( stored->fuel, stored->fuel_max / 4., 1e-4 );
}

/* The mission's "land" hook pays for the parcel and ends the mission when
 * the player lands at its destination; the landing that ends a restore is
 * no arrival and must not run it. */
TEST_F( SaveGame, TheLandingOfARestoreRunsNoLandHook )
{
   newGame( "Ada" );
   populate();
   lua_pushplanet( qorvL, (LuaPlanet)( startPlanet() - planet_stack ) );
   qlua_setenv( player_missions[0]->env, "dest_planet" );
   ASSERT_EQ( save_all(), 0 );
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   EXPECT_EQ( player.p->credits, FIX_CREDITS );
   ASSERT_NE( player_missions[0]->data, nullptr );

   /* A real arrival there does deliver, and says so in a dialogue the
    * player closes. */
   land_cleanup();
   SDL_Event ret{};
   ret.type                = SDL_KEYDOWN;
   ret.key.state           = SDL_PRESSED;
   ret.key.keysym.sym      = SDLK_RETURN;
   ret.key.keysym.scancode = SDL_SCANCODE_RETURN;
   SDL_PushEvent( &ret );
   land( startPlanet(), 0 );
   EXPECT_EQ( player.p->credits, FIX_CREDITS + 20000 );
   EXPECT_EQ( player_missions[0]->data, nullptr );
}

/* Every event the pack starts on landing or loading does start: the game
 * a restore builds saves as the file it came from, however often it is
 * reloaded (nothing the landing starts is kept twice). */
TEST_F( SaveGame, AReloadedGameSavesAsItWasLoaded )
{
   for ( int i = 0; i < array_size( event_data ); i++ )
      event_data[i].chance = 1.;
   newGame( "Ada" );
   populate();
   ASSERT_EQ( save_all(), 0 );
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   ASSERT_EQ( save_all(), 0 );
   std::string a = readSave( "Ada.qs" );
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   ASSERT_EQ( save_all(), 0 );
   std::string b = readSave( "Ada.qs" );
   EXPECT_EQ( stable( a ), stable( b ) );
   checkPopulated();
}

TEST_F( SaveGame, ACrashWhileSavingLeavesTheOldOrTheNewSaveWhole )
{
   newGame( "Ada" );
   ASSERT_EQ( save_all(), 0 );
   ASSERT_EQ( save_all(), 0 );
   std::string old = readSave( "Ada.qs" );
   player_modCredits( 12345 );
   int64_t total = 3 * (int64_t)old.size() + 64;
   int     newseen = 0;
   for ( int64_t k = 0; k <= total; k += total / 60 + 1 ) {
      /* Every try starts from the old file and its backup. */
      ASSERT_TRUE( testutil_writeFile( home + "/saves/Ada.qs", old ) );
      ASSERT_TRUE( testutil_writeFile( home + "/saves/Ada.qs.backup", old ) );
      fflush( NULL );
      pid_t pid = fork();
      if ( pid == 0 ) {
         save_stopAfter = k;
         _exit( save_all() == 0 ? 0 : 1 );
      }
      int status;
      ASSERT_EQ( waitpid( pid, &status, 0 ), pid );
      std::string now = readSave( "Ada.qs" );
      if ( now != old ) {
         newseen = 1;
         ASSERT_TRUE( parses( now ) ) << "cut at " << k;
         EXPECT_NE( now.find( "</qorv_save>" ), std::string::npos );
      }
      EXPECT_EQ( readSave( "Ada.qs.backup" ), old ) << "cut at " << k;
   }
   EXPECT_TRUE( newseen );
}

/* A saving process killed at arbitrary moments, plain and compressed. */
TEST_F( SaveGame, KilledWhileSavingLeavesWholeFiles )
{
   newGame( "Ada" );
   populate();
   for ( int compress = 0; compress <= 1; compress++ ) {
      conf.save_compress = compress;
      ASSERT_EQ( save_all(), 0 );
      ASSERT_EQ( save_all(), 0 ); /* Now a backup exists too. */
      for ( int i = 0; i < 12; i++ ) {
         fflush( NULL );
         pid_t pid = fork();
         if ( pid == 0 ) {
            for ( ;; ) {
               player_modCredits( 1 );
               save_all();
            }
         }
         /* A fixed spread of delays, from within the first save to many saves in. */
         usleep( 1000 + i * 2500 );
         kill( pid, SIGKILL );
         int status;
         ASSERT_EQ( waitpid( pid, &status, 0 ), pid );
         EXPECT_TRUE( SaveGame::parsesFile( home + "/saves/Ada.qs" ) ) << i;
         EXPECT_TRUE( SaveGame::parsesFile( home + "/saves/Ada.qs.backup" ) ) << i;
      }
   }
}

TEST_F( SaveGame, DamagedOrHostileFilesAreRefusedBeforeTheGameIsTouched )
{
   newGame( "Ada" );
   populate();
   ASSERT_EQ( save_all(), 0 );
   std::string good = readSave( "Ada.qs" );
   struct {
      const char *from, *to, *why;
   } cases[] = {
      { "<credits>", "<credits>-", "credits" },
      { "<credits>", "<credits>99999999999999999999", "credits" },
      { "<fuel>", "<fuel>-", "fuel" },
      { "<fuel>", "<fuel>nan", "fuel" },
      { "<commodity quantity=\"", "<commodity quantity=\"-", "negative" },
      { "<outfit quantity=\"", "<outfit quantity=\"-", "negative" },
      { "<outfit quantity=\"", "<outfit quantity=\"1e30", "too large" },
      { "qorv_save>", "other_root>", "not a saved game" },
      { "<player name", "<player name=\"x\"/><player name", "more than one player" },
      /* Saving it again would write "saves/.qs", which no list shows. */
      { "<player name=\"Ada\"", "<player name=\"\"", "name cannot be used" },
   };
   double standing = faction_getPlayer( faction_get( FIX_FACTION ) );
   for ( const auto &c : cases ) {
      std::string bad = good;
      size_t      at  = bad.find( c.from );
      ASSERT_NE( at, std::string::npos ) << c.from;
      /* Every occurrence, so that a renamed element still closes. */
      for ( ; at != std::string::npos; at = bad.find( c.from, at + strlen( c.to ) ) )
         bad.replace( at, strlen( c.from ), c.to );
      ASSERT_TRUE( testutil_writeFile( home + "/saves/Bad.qs", bad ) );
      EXPECT_EQ( load_gameInternal( "saves/Bad.qs", NULL ), -1 ) << c.to;
      EXPECT_NE( std::string( load_lastError() ).find( c.why ), std::string::npos )
         << load_lastError();
      /* The running game is as it was. */
      ASSERT_NE( player.p, nullptr );
      EXPECT_STREQ( player.name, "Ada" );
      EXPECT_EQ( player.p->credits, 54321 );
      EXPECT_EQ( faction_getPlayer( faction_get( FIX_FACTION ) ), standing );
   }
   if ( ::testing::Test::HasFailure() )
      return;
   ASSERT_TRUE( testutil_writeFile( home + "/saves/Bad.qs", "<qorv_save" ) );
   EXPECT_EQ( load_gameInternal( "saves/Bad.qs", NULL ), -1 );
   EXPECT_EQ( load_gameInternal( "saves/Gone.qs", NULL ), -1 );
   EXPECT_STREQ( load_lastError(), "Saved game file seems to have been deleted." );
   EXPECT_STREQ( player.name, "Ada" );
}

/* A save has no document type: one that declares any (here entities that
 * multiply a 47 KB file to gigabytes in its pilot's name) is refused before
 * anything of it is used, by the list and by the restore.  A child process
 * bounds the tries, as one that hangs would take the suite with it. */
TEST_F( SaveGame, DocumentTypesAreRefusedUnread )
{
   newGame( "Ada" );
   ASSERT_EQ( save_all(), 0 );
   std::string good = readSave( "Ada.qs" );
   size_t      root = good.find( "<qorv_save>" );
   ASSERT_NE( root, std::string::npos );
   std::string uses;
   for ( int i = 0; i < 10000; i++ )
      uses += "&big;";
   struct {
      std::string doctype, name;
   } cases[] = {
      /* 1: entities */
      { "<!DOCTYPE qorv_save [<!ENTITY big \"" + std::string( 10000, 'A' ) + "\">]>\n", uses },
      /* 2: plain */
      { "<!DOCTYPE qorv_save>\n", "Ada" },
      /* 3: external */
      { "<!DOCTYPE qorv_save SYSTEM \"file:///dev/zero\">\n", "Ada" },
   };
   std::vector<std::string> bads;
   for ( const auto &c : cases ) {
      std::string bad = good;
      bad.replace( bad.find( "<player name=\"Ada\"" ), strlen( "<player name=\"Ada\"" ),
                   "<player name=\"" + c.name + "\"" );
      bad.insert( root, c.doctype );
      bads.push_back( bad );
   }
   /* One child tries each in turn (each child starts the game anew). */
   int status = testutil_runBoundedAfresh(
      [&]() {
         for ( size_t k = 0; k < bads.size(); k++ ) {
            int tried = 10 * (int)( k + 1 );
            if ( !testutil_writeFile( home + "/saves/Bad.qs", bads[k] ) )
               return tried;
            if ( load_gameInternal( "saves/Bad.qs", NULL ) != -1 )
               return tried + 1;
            if ( strstr( load_lastError(), "declares a document type" ) == NULL )
               return tried + 2;
            if ( player.name == NULL || strcmp( player.name, "Ada" ) != 0 )
               return tried + 3;
            LogCapture log;
            load_refresh();
            for ( int i = 0; i < array_size( load_saves ); i++ )
               if ( strcmp( load_saves[i].path, "saves/Bad.qs" ) == 0 )
                  return tried + 4;
            if ( !log.contains( "declares a document type" ) )
               return tried + 5;
         }
         return 0;
      },
      180 );
   EXPECT_EQ( status, 0 ) << "-1: the list or the restore froze; else ten times the case "
                             "(above) plus 1: restored, 2: no reason given, 3: the running "
                             "game changed, 4: listed, 5: no warning";
}

/* Reading a pipe named like a save would wait for a writer for ever. */
TEST_F( SaveGame, APipeInPlaceOfTheSaveIsRefused )
{
   newGame( "Ada" );
   ASSERT_EQ( save_all(), 0 );
   ASSERT_EQ( mkfifo( ( home + "/saves/Pipe.qs" ).c_str(), 0600 ), 0 );
   int status = testutil_runBoundedAfresh(
      [&]() {
         LogCapture log;
         if ( load_gameInternal( "saves/Pipe.qs", NULL ) != -1 )
            return 10;
         if ( strstr( load_lastError(), "not a regular file" ) == NULL )
            return 11;
         return log.contains( "Save 'saves/Pipe.qs' is not a regular file, skipping." ) ? 0 : 12;
      },
      60 );
   EXPECT_EQ( status, 0 ) << "-1: the restore froze";
}

/* A pipe in place of the save gets no backup copy (reading it would wait
 * for ever) and is replaced by the save. */
TEST_F( SaveGame, SavingOverAPipeReplacesIt )
{
   newGame( "Ada" );
   ASSERT_EQ( save_all(), 0 );
   std::string path = home + "/saves/Ada.qs";
   ASSERT_EQ( unlink( path.c_str() ), 0 );
   ASSERT_EQ( mkfifo( path.c_str(), 0600 ), 0 );
   int status = testutil_runBoundedAfresh(
      [&]() {
         LogCapture log;
         if ( save_all() != 0 )
            return 10;
         if ( !log.contains( "is not a regular file, skipping." ) )
            return 11;
         return SaveGame::parsesFile( path ) ? 0 : 12;
      },
      60 );
   EXPECT_EQ( status, 0 ) << "-1: the save froze";
}

/* A link or a pipe left under a save's temporary names (as an unpacked save
 * pack can carry) is never written through nor waited on: the save and its
 * backup are written under names of their own and renamed into place, plain
 * and compressed, and the file outside stays as it was. */
TEST_F( SaveGame, TrapsUnderTheTemporaryNamesAreNeverWrittenThrough )
{
   newGame( "Ada" );
   ASSERT_EQ( save_all(), 0 );
   const std::string outside = testutil_tmpdir() + "/outside";
   ASSERT_TRUE( testutil_writeFile( outside, "outside\n" ) );
   for ( int compress = 0; compress <= 1; compress++ )
      for ( TestutilTrap trap : { TRAP_SYMLINK, TRAP_HARDLINK, TRAP_PIPE } ) {
         SCOPED_TRACE( std::string( testutil_trapNames[trap] ) + ( compress ? ", compressed" : "" ) );
         for ( const char *name : { "/saves/Ada.qs.tmp", "/saves/Ada.qs.backup.tmp" } )
            ASSERT_TRUE( testutil_plantTrap( trap, home + name, outside ) ) << name;
         conf.save_compress = compress;
         player_modCredits( 1 );
         const std::string before = readSave( "Ada.qs" );
         int status = testutil_runBoundedAfresh(
            [&]() {
               if ( save_all() != 0 )
                  return 10;
               return ( SaveGame::parsesFile( home + "/saves/Ada.qs" ) &&
                        readSave( "Ada.qs.backup" ) == before )
                         ? 0
                         : 11;
            },
            60 );
         EXPECT_EQ( status, 0 ) << "-1: the save froze";
         EXPECT_EQ( testutil_readFile( outside ), "outside\n" );
      }
}

/* While a big file is read, a quit asked for stops the reading and leaves
 * the running game as it was.  A game of as many script variables as a
 * save holds (150 000, some 7.5 MB) is an honest one and loads; one of a
 * million (50 MB, far more than the game writes) is refused once read,
 * the running game still untouched. */
TEST_F( SaveGame, ABigSaveLoadsAndAQuitStopsItsReading )
{
   newGame( "Ada" );
   ASSERT_EQ( save_all(), 0 );
   const std::string ada = readSave( "Ada.qs" );
   auto withVars = [&]( const char *name, int n ) {
      std::string big  = ada;
      std::string vars = "<vars>\n";
      for ( int i = 0; i < n; i++ )
         vars += "  <var name=\"v" + std::to_string( i ) + "\" type=\"num\">" +
                 std::to_string( i ) + ".000000</var>\n";
      size_t at = big.find( "<vars/>" );
      EXPECT_NE( at, std::string::npos );
      big.replace( at, strlen( "<vars/>" ), vars + " </vars>" );
      EXPECT_TRUE( testutil_writeFile( home + "/saves/" + name, big ) );
   };
   withVars( "Big.qs", 1000000 );
   withoutRefuel();

   SDL_Event ev = {};
   ev.type      = SDL_QUIT;
   ASSERT_EQ( SDL_PushEvent( &ev ), 1 );
   EXPECT_EQ( load_gameInternal( "saves/Big.qs", NULL ), -1 );
   EXPECT_TRUE( quit );
   EXPECT_NE( strstr( load_lastError(), "stopped" ), nullptr ) << load_lastError();
   EXPECT_STREQ( player.name, "Ada" );
   EXPECT_EQ( var_get( "v0" ), nullptr );

   quit = 0;
   EXPECT_EQ( load_gameInternal( "saves/Big.qs", NULL ), -1 );
   EXPECT_NE( strstr( load_lastError(), "a saved game may take" ), nullptr ) << load_lastError();
   EXPECT_STREQ( player.name, "Ada" );
   EXPECT_EQ( var_get( "v0" ), nullptr );

   withVars( "Many.qs", 150000 );
   ASSERT_EQ( load_gameInternal( "saves/Many.qs", NULL ), 0 ) << load_lastError();
   EXPECT_EQ( var_count(), 150000 );
   ASSERT_NE( var_get( "v149999" ), nullptr );
   EXPECT_EQ( var_get( "v149999" )->d.num, 149999. );
}

/* Replaces the text of the first element of that name. */
static void setElem( std::string &s, const std::string &name, const std::string &value )
{
   size_t a = s.find( "<" + name + ">" ), b = s.find( "</" + name + ">", a );
   ASSERT_NE( a, std::string::npos ) << name;
   a += name.size() + 2;
   s.replace( a, b - a, value );
}

TEST_F( SaveGame, ValuesFromAFileAreKeptInRange )
{
   newGame( "Ada" );
   ASSERT_EQ( save_all(), 0 );
   std::string s = readSave( "Ada.qs" );
   s.replace( s.find( "</player>" ), 0, "<gui>../../evil</gui>" );
   setElem( s, "fuel", "7.25" );
   setElem( s, "credits", "9007199254740992" );
   s.replace( s.find( "</factions>" ), 0,
              "<faction name=\"Kelvar Concord\"><standing>1e9</standing></faction>"
              "<faction name=\"Lantern Guild\"><standing>-1e9</standing></faction>" );
   ASSERT_TRUE( testutil_writeFile( home + "/saves/Ada.qs", s ) );
   withoutRefuel();
   LogCapture log;
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   EXPECT_EQ( player.gui, nullptr );
   EXPECT_TRUE( log.contains( "../../evil" ) );
   EXPECT_EQ( faction_getPlayer( faction_get( FIX_FACTION ) ), 100. );
   EXPECT_EQ( faction_getPlayer( faction_get( "Lantern Guild" ) ), -100. );
   EXPECT_EQ( player.p->credits, (int64_t)1 << 53 );
   ASSERT_GE( player.p->fuel_max, 7.25 );
   EXPECT_DOUBLE_EQ( player.p->fuel, 7.25 );
}

TEST_F( SaveGame, DuplicateIdsFromAFileNeverRunTheWrongOwner )
{
   newGame( "Ada" );
   populate();
   unsigned int mid = player_missions[0]->id;
   ASSERT_EQ( save_all(), 0 );
   std::string s = readSave( "Ada.qs" );
   /* A second copy of the mission, its event and its hooks under the same ids. */
   auto dup = [&]( const char *open, const char *close ) {
      size_t a = s.find( open ), b = s.find( close, a );
      ASSERT_NE( a, std::string::npos ) << open;
      std::string el = s.substr( a, b + strlen( close ) - a );
      s.insert( b + strlen( close ), el );
   };
   dup( "<mission ", "</mission>" );
   dup( "<event ", "</event>" );
   dup( "<hook ", "</hook>" );
   size_t h = s.find( "<hooks>" );
   s.insert( h + 7, "<hook type=\"misn\"><parent>" + std::to_string( mid ) +
                       "</parent><func>boom</func><id>90</id><stack>p_hail</stack></hook>" );
   ASSERT_TRUE( testutil_writeFile( home + "/saves/Ada.qs", s ) );
   LogCapture log;
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   int missions = 0;
   for ( int i = 0; i < MISSION_MAX; i++ )
      missions += ( player_missions[i]->data != NULL );
   EXPECT_EQ( missions, 1 );
   EXPECT_EQ( array_size( event_active ), 1 );
   EXPECT_TRUE( log.contains( "is used twice" ) );
   /* A saved hook of a pilot stack is restored like any other: the
    * mission holds its landing hook and the hail hook. */
   EXPECT_EQ( hook_countOwner( HOOK_TYPE_MISSION, mid ), 2 );
}

/*
 * The hooks a save writes are the ones a load restores: one on a pilot
 * stack that is saved (a hail) comes back and keeps its event alive; one
 * on a stack that is never saved (a death) is not written, and an event
 * whose only hook it was is gone after the load.
 */
TEST_F( SaveGame, SavedPilotStackHooksComeBack )
{
   newGame( "Ada" );
   populate();
   static const struct {
      unsigned int id;
      const char  *stack;
      int          kept;
   } cases[] = { { 78, "p_hail", 1 }, { 79, "p_death", 0 }, { 80, "p_land", 1 } };
   for ( const auto &c : cases ) {
      unsigned int eid = c.id;
      ASSERT_EQ( event_create( event_dataID( "Welcome to the Reach" ), &eid ), 0 );
      event_get( eid )->save = 1;
      hook_addEvent( eid, "hailed", c.stack );
   }
   ASSERT_EQ( save_all(), 0 );
   std::string s = readSave( "Ada.qs" );
   LogCapture log;
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.stack );
      EXPECT_EQ( s.find( std::string( "<stack>" ) + c.stack + "</stack>" ) != std::string::npos,
                 c.kept == 1 );
      EXPECT_EQ( event_get( c.id ) != nullptr, c.kept == 1 );
      EXPECT_EQ( hook_countOwner( HOOK_TYPE_EVENT, c.id ), c.kept );
   }
   EXPECT_EQ( log.err().find( "Detected event 'Welcome to the Reach' without any hooks" ) !=
                 std::string::npos,
              true );
}

TEST_F( SaveGame, UpdaterRefundsAndReplacesMissingItems )
{
   newGame( "Ada" );
   ASSERT_EQ( save_all(), 0 );
   std::string s = readSave( "Ada.qs" );
   s.replace( s.find( "<outfits/>" ), 10,
              "<outfits><outfit quantity=\"4\">Old Widget</outfit><outfit quantity=\"2.9\">"
              "Old Gadget</outfit><outfit quantity=\"1\">Old Thing</outfit></outfits>" );
   ASSERT_TRUE( testutil_writeFile( home + "/saves/Ada.qs", s ) );
   /* The pack's updater knows none of these: a fixture updater answers. */
   std::string upd = testutil_tmpdir();
   ASSERT_TRUE( testutil_writeFile(
      upd + "/save_updater.lua",
      "function outfit( n ) if n == 'Old Widget' then return 2.5 elseif n == 'Old Gadget' "
      "then return '" +
         std::string( FIX_OUTFIT ) + "' end end function ship( n ) end" ) );
   ASSERT_TRUE( PHYSFS_mount( upd.c_str(), NULL, 0 ) );
   int64_t before = player.p->credits;
   LogCapture log;
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   EXPECT_EQ( player.p->credits, before + 12 );
   EXPECT_EQ( player_outfitOwned( outfit_get( FIX_OUTFIT ) ), 2 );
   EXPECT_TRUE( log.contains( "Outfit 'Old Thing' in player save not found!" ) );
}

/* ==================================================================== */
/* Golden saves and the fuzzer                                          */
/* ==================================================================== */

/* The points along the road where the golden saves were written. */
static const char *GOLDEN[] = { "new_game", "trading", "mid_mission", "diffs" };

/*
 * Writes the golden saves into test/data/saves (run by hand with
 * --gtest_also_run_disabled_tests when the save format gains something; an
 * old golden save must keep loading, so never rewrite one to make a test pass).
 */
TEST_F( SaveGame, DISABLED_WriteGoldenSaves )
{
   for ( const char *g : GOLDEN ) {
      newGame( "Ada" );
      if ( strcmp( g, "trading" ) == 0 ) {
         const Commodity *food = commodity_get( FIX_CARGO );
         pilot_cargoAddRaw( player.p, food, 12, 0 );
         player_modCredits( -12 * 150 );
      } else if ( strcmp( g, "mid_mission" ) == 0 )
         populate();
      else if ( strcmp( g, "diffs" ) == 0 ) {
         ASSERT_EQ( diff_apply( FIX_DIFF ), 0 );
         ASSERT_EQ( diff_apply( "Dawnmark Station Opens" ), 0 );
      }
      ASSERT_EQ( save_all(), 0 );
      ASSERT_TRUE( testutil_writeFile( std::string( TEST_DATA_DIR "/saves/" ) + g + ".qs",
                                       readSave( "Ada.qs" ) ) );
   }
}

/* Puts a golden save in place as the pilot's save. */
static void useGolden( const std::string &home, const char *g )
{
   ASSERT_TRUE( testutil_writeFile(
      home + "/saves/Ada.qs",
      testutil_readFile( std::string( TEST_DATA_DIR "/saves/" ) + g + ".qs" ) ) );
}

TEST_F( SaveGame, GoldenSavesStillLoad )
{
   withoutRefuel();
   for ( const char *g : GOLDEN ) {
      SCOPED_TRACE( g );
      useGolden( home, g );
      LogCapture log;
      ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
      ASSERT_NE( player.p, nullptr );
      EXPECT_STREQ( player.name, "Ada" );
      EXPECT_STREQ( player.p->ship->name, start_ship() );
      EXPECT_TRUE( landed );
      EXPECT_EQ( land_planet, startPlanet() );
      if ( strcmp( g, "new_game" ) == 0 ) {
         EXPECT_EQ( player.p->credits, FIX_CREDITS );
         EXPECT_EQ( array_size( player.p->commodities ), 0 );
      } else if ( strcmp( g, "trading" ) == 0 ) {
         EXPECT_EQ( player.p->credits, FIX_CREDITS - 12 * 150 );
         EXPECT_EQ( pilot_cargoOwned( player.p, commodity_get( FIX_CARGO ) ), 12 );
      } else if ( strcmp( g, "mid_mission" ) == 0 ) {
         checkPopulated();
         EXPECT_NEAR( player.p->fuel, player.p->fuel_max / 3., 1e-4 );
      } else {
         EXPECT_TRUE( diff_isApplied( FIX_DIFF ) );
         EXPECT_TRUE( diff_isApplied( "Dawnmark Station Opens" ) );
      }
   }
}

/* Loads one file as the pilot's save: a clear refusal with the game left
 * alone, or a sane game. */
static void fuzzOne( SaveGame *t, const std::string &home, const std::string &text,
                     const std::string &label )
{
   ASSERT_TRUE( testutil_writeFile( home + "/saves/Fuzz.qs", text ) );
   std::string before = ( player.name != NULL ) ? player.name : "";
   int         ret    = load_gameInternal( "saves/Fuzz.qs", NULL );
   if ( ret != 0 ) {
      EXPECT_NE( load_lastError()[0], '\0' ) << label;
      EXPECT_EQ( before, player.name != NULL ? player.name : "" ) << label;
      return;
   }
   ASSERT_NE( player.p, nullptr ) << label;
   ASSERT_NE( player.name, nullptr ) << label;
   EXPECT_GE( player.p->credits, 0 ) << label;
   EXPECT_LE( player.p->credits, (int64_t)1 << 53 ) << label;
   EXPECT_GE( player.p->fuel, 0. ) << label;
   EXPECT_TRUE( landed ) << label;
   for ( int i = 0; i < array_size( player.p->commodities ); i++ )
      EXPECT_GE( player.p->commodities[i].quantity, 0 ) << label;
   /* Whatever was restored can be saved again. */
   EXPECT_EQ( save_all(), 0 ) << label;
   (void)t;
}

/* The fuzz run of each golden save is cut into shards that CTest runs side
 * by side, none of them long.  Every shard draws the same sequence of
 * mutations from the save's own seed and tries only its slice of it, so the
 * shards together try exactly the inputs of one unbroken run, and a round's
 * number and generator state replay it whatever the sharding. */
static const int SAVE_FUZZ_SHARDS = 4;

class SaveFuzz : public SaveGame,
                 public ::testing::WithParamInterface<std::tuple<const char *, int>> {};

TEST_P( SaveFuzz, MutatedSavesAreRefusedOrGiveASaneGame )
{
   const char *golden = std::get<0>( GetParam() );
   const int   shard  = std::get<1>( GetParam() );
   FuzzRng     rng    = fuzz_rng( golden );
   const int   rounds = fuzz_rounds( 300 );
   const int   first  = (int)( (int64_t)rounds * shard / SAVE_FUZZ_SHARDS );
   const int   last   = (int)( (int64_t)rounds * ( shard + 1 ) / SAVE_FUZZ_SHARDS );
   /* A long campaign tries the loader, not the system it lands in: no
    * faction's traffic spawns there, so the system's half minute of warm-up
    * on arrival, most of a restore's time, simulates the player's ships
    * alone.  The CI run keeps the traffic. */
   if ( fuzz_campaign() )
      for ( int f = 0; f < array_size( faction_stack ); f++ ) {
         qlua_freeEnv( faction_stack[f]->sched_env );
         faction_stack[f]->sched_env = QLUA_NOREF;
      }
   newGame( "Ada" );
   std::string text = testutil_readFile( std::string( TEST_DATA_DIR "/saves/" ) + golden + ".qs" );
   ASSERT_NE( text, "" );
   for ( int i = 0; i < last; i++ ) {
      uint64_t    state = rng.s;
      std::string m     = fuzz_mutateXml( text, rng );
      if ( i < first )
         continue; /* Another shard's input. */
      LogCapture quiet;
      fuzzOne( this, home, m,
               std::string( golden ) + " round " + std::to_string( i ) + " rng " +
                  std::to_string( state ) );
      /* Windows closed by a restore (the landing's) go as a frame of the
       * game would free them: kept, each would slow every later lookup. */
      toolkit_purgeDead();
      if ( ::testing::Test::HasFatalFailure() ) {
         /* Kept for the corpus: copy it into test/data/saves/fuzz/. */
         testutil_writeFile( home + "/failed.qs", m );
         return;
      }
   }
}

INSTANTIATE_TEST_SUITE_P(
   Golden, SaveFuzz,
   ::testing::Combine( ::testing::ValuesIn( GOLDEN ), ::testing::Range( 0, SAVE_FUZZ_SHARDS ) ),
   []( const ::testing::TestParamInfo<SaveFuzz::ParamType> &info ) {
      return std::string( std::get<0>( info.param ) ) + "_" +
             std::to_string( std::get<1>( info.param ) + 1 ) + "of" +
             std::to_string( SAVE_FUZZ_SHARDS );
   } );

/* Every file that once broke the restore stays a test case. */
TEST_F( SaveGame, FuzzCorpusCasesStayFixed )
{
   newGame( "Ada" );
   char **files = PHYSFS_enumerateFiles( "saves" );
   PHYSFS_freeList( files );
   std::vector<std::string> corpus = fuzz_corpus( TEST_DATA_DIR "/saves/fuzz", ".qs" );
   EXPECT_FALSE( corpus.empty() );
   for ( size_t i = 0; i < corpus.size(); i++ ) {
      LogCapture quiet;
      fuzzOne( this, home, corpus[i], "case" + std::to_string( i ) );
   }
}

/* The load window over several pilots, a snapshot and a backup. */
TEST_F( SaveGame, LoadWindowListsPilotsSnapshotsAndBackups )
{
   newGame( "Bob" );
   ASSERT_EQ( save_all(), 0 );
   newGame( "Ada" );
   ASSERT_EQ( save_all(), 0 );
   player_modCredits( 1000000 );
   ASSERT_EQ( save_all(), 0 );
   ASSERT_EQ( save_snapshotWrite( "Before the war", 0 ), 0 );
   EXPECT_EQ( save_snapshotWrite( "Before the war", 0 ), 1 );
   /* Distinct modification times give a fixed order. */
   const char *order[] = { "Ada.qs", "Ada-Before the war.qs.snapshot", "Ada.qs.backup",
                           "Bob.qs" };
   for ( int i = 0; i < 4; i++ ) {
      struct utimbuf t = { 1000 - i * 10, 1000 - i * 10 };
      ASSERT_EQ( utime( ( home + "/saves/" + order[i] ).c_str(), &t ), 0 ) << order[i];
   }
   load_loadGameMenu();
   unsigned int wid = window_get( "wdwLoadGameMenu" );
   ASSERT_NE( wid, 0u );
   EXPECT_TRUE( menu_isOpen( MENU_LOAD ) );
   const char *labels[] = { "Ada", "Before the war (Ada)", "Ada #r(Backup)#0", "Bob" };
   for ( int i = 0; i < 4; i++ )
      EXPECT_STREQ( toolkit_setListPos( wid, "lstSaves", i ), labels[i] );
   toolkit_setListPos( wid, "lstSaves", 0 );
   char details[1024];
   load_describe( &load_saves[0], details, sizeof( details ) );
   EXPECT_NE( std::string( details ).find( "Ship Model:#0 Skiff" ), std::string::npos );
   EXPECT_NE( std::string( details ).find( "Credits:#0 1.05" ), std::string::npos ) << details;

   glClearColor( 0., 0., 0., 1. );
   glClear( GL_COLOR_BUFFER_BIT );
   toolkit_render();
   int                        w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   std::vector<unsigned char> px( (size_t)w * h * 4 );
   glReadBuffer( GL_BACK );
   glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
   testutil_saveShot( px.data(), w, h, "save_load_window_list.png" );
   /* The window's body is drawn in the middle of the screen. */
   const unsigned char *c = &px[( (size_t)( h / 2 ) * w + w / 2 ) * 4];
   EXPECT_GT( c[0] + c[1] + c[2], 30 );
   window_destroy( wid );
   menu_open &= ~MENU_LOAD;
}

TEST( SaveTime, ClockPartsReadBack )
{
   struct {
      const char *xml;
      GameTime    t;
      double      rem;
      int         bad, any;
   } cases[] = {
      { "<time><years>412</years><days>57</days><seconds>12</seconds><Remainder>345.25</Remainder></time>",
        412 * QTIME_CYCLE + 57 * QTIME_PERIOD + 12345, 0.25, 0, 1 },
      { "<time><SCU>603</SCU><STP>1200</STP><STU>100</STU><Remainder>0.5</Remainder></time>",
        603 * QTIME_CYCLE + 120 * QTIME_PERIOD + 100 * QTIME_SECOND, 0.5, 0, 1 },
      /* Without a remainder the time is malformed but still read, one unit earlier. */
      { "<time><SCU>603</SCU><STP>1200</STP><STU>100</STU></time>",
        603 * QTIME_CYCLE + 120 * QTIME_PERIOD + 100 * QTIME_SECOND, 0., 1, 1 },
      { "<time/>", 0, 0., 1, 0 },
      { "<time><years>-5</years><days>1</days><seconds>1</seconds><Remainder>0</Remainder></time>",
        QTIME_PERIOD + QTIME_SECOND, 0., 1, 1 },
      { "<time><years>99999999999999999</years><days>1</days><seconds>1</seconds><Remainder>nan</Remainder></time>",
        QTIME_PERIOD + QTIME_SECOND, 0., 1, 1 },
   };
   for ( const auto &c : cases ) {
      xmlDocPtr doc = xmlReadMemory( c.xml, (int)strlen( c.xml ), NULL, NULL, 0 );
      ASSERT_NE( doc, nullptr );
      double   rem;
      int      bad, any;
      GameTime t = player_parseTime( xmlDocGetRootElement( doc ), &rem, &bad, &any );
      EXPECT_EQ( t, c.t ) << c.xml;
      EXPECT_DOUBLE_EQ( rem, c.rem ) << c.xml;
      EXPECT_EQ( bad, c.bad ) << c.xml;
      EXPECT_EQ( any, c.any ) << c.xml;
      xmlFreeDoc( doc );
   }
}

TEST_F( SaveGame, CompressedSavesLoadAndANewerVersionStripsShips )
{
   newGame( "Ada" );
   populate();
   withoutRefuel();
   conf.save_compress = 1;
   ASSERT_EQ( save_all(), 0 );
   std::string gz = readSave( "Ada.qs" );
   ASSERT_GE( gz.size(), 2u );
   EXPECT_EQ( (unsigned char)gz[0], 0x1f );
   EXPECT_EQ( (unsigned char)gz[1], 0x8b );
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   checkPopulated();
   EXPECT_NEAR( player.p->fuel, player.p->fuel_max / 3., 1e-4 );

   /* A save of a minor version newer: fitted outfits go to storage, defaults are fitted. */
   int fitted = 0;
   for ( int i = 0; i < array_size( player.p->outfits ); i++ )
      fitted += ( player.p->outfits[i]->outfit == outfit_get( "Spark Repeater" ) );
   ASSERT_GT( fitted, 0 );
   int stored = player_outfitOwned( outfit_get( "Spark Repeater" ) );
   LogCapture log;
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", "0.13.0" ), 0 ) << load_lastError();
   EXPECT_TRUE( log.contains( "New save data detected. Sanitizing ships for slots" ) );
   EXPECT_GE( player_outfitOwned( outfit_get( "Spark Repeater" ) ), stored + fitted );
   EXPECT_STREQ( player.loaded_version, "0.13.0" );
}

/* A pilot who never bought a second ship, loaded from a newer version:
 * the flown ship is sanitized and the game goes on. */
TEST_F( SaveGame, ANewerVersionWithoutStoredShipsLoads )
{
   newGame( "Ada" );
   withoutRefuel();
   ASSERT_EQ( save_all(), 0 );
   player_cleanup();
   ASSERT_EQ( array_size( player_stack ), 0 );
   LogCapture log;
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", "0.13.0" ), 0 ) << load_lastError();
   EXPECT_TRUE( log.contains( "New save data detected. Sanitizing ships for slots" ) );
   ASSERT_NE( player.p, nullptr );
   EXPECT_STREQ( player.name, "Ada" );
   EXPECT_EQ( array_size( player_stack ), 0 );
}

/* A name repeated to a number of characters (each a whole UTF-8 letter). */
static std::string repeated( const char *letter, int n )
{
   std::string s;
   for ( int i = 0; i < n; i++ )
      s += letter;
   return s;
}

/* Every name the New Game dialogue accepts (up to 60 characters) has a save
 * file that the file system can hold, with its backup and temporary files. */
static const struct {
   std::string name;
   bool        usable;
} PILOT_NAMES[] = {
   { repeated( "A", 60 ), true },
   { repeated( "/", 60 ), true },
   { "\xd0\x90\xd0\xbb\xd0\xb5\xd0\xba\xd1\x81\xd0\xb0\xd0\xbd\xd0\xb4\xd1\x80 "
     "\xd0\x9f\xd1\x83\xd1\x88\xd0\xba\xd0\xb8\xd0\xbd",
     true }, /* Cyrillic, 16 letters */
   { repeated( "\xd0\x96", 60 ), true },         /* Cyrillic, 60 letters */
   { repeated( "\xe8\x88\xb9", 60 ), true },     /* CJK */
   { repeated( "\xf0\x9f\x9a\x80", 60 ), true }, /* emoji */
   { "a/b\\c:d.e\t..*?|<>\"", true },            /* separators */
   { "..", true },
   { "Zo\xc3\xab", true },
   { "", false },
};

TEST( SaveFileName, EveryNameUpToSixtyLettersFitsAFile )
{
   for ( const auto &c : PILOT_NAMES ) {
      EXPECT_EQ( save_nameUsable( c.name.c_str() ), c.usable ) << c.name;
      char out[4096];
      if ( !c.usable || save_fileName( out, sizeof( out ), c.name.c_str(), NULL ) != 0 )
         continue;
      std::string base = std::string( out ).substr( strlen( "saves/" ) );
      EXPECT_LE( base.size() + strlen( ".backup.tmp" ), 255u ) << c.name;
      EXPECT_EQ( base.find( '/' ), std::string::npos ) << c.name;
      EXPECT_NE( base, ".qs" );
   }
   /* A name whose escaped form fits keeps the form existing saves bear. */
   char out[4096];
   ASSERT_EQ( save_fileName( out, sizeof( out ), "Zo\xc3\xab", NULL ), 0 );
   EXPECT_STREQ( out, "saves/Zo!ffffffc3!ffffffab.qs" );
   /* A longer one keeps its letters, and so do its snapshots. */
   std::string zh = repeated( "\xe8\x88\xb9", 60 );
   ASSERT_EQ( save_fileName( out, sizeof( out ), zh.c_str(), NULL ), 0 );
   EXPECT_EQ( std::string( out ), "saves/" + zh + ".qs" );
   ASSERT_EQ( save_fileName( out, sizeof( out ), zh.c_str(), "x" ), 0 );
   EXPECT_EQ( std::string( out ), "saves/" + zh + "-x.qs.snapshot" );
}

/* Each usable name saves, is listed under its name and loads back.  One
 * game takes each name in turn: a new game per name would differ from it in
 * nothing a save is named or listed by, and costs a system's warm-up. */
TEST_F( SaveGame, EveryUsableNameSavesListsAndLoads )
{
   withoutRefuel();
   newGame( "Ada" );
   for ( const auto &c : PILOT_NAMES ) {
      if ( !c.usable )
         continue;
      SCOPED_TRACE( c.name );
      free( player.name );
      player.name = strdup( c.name.c_str() );
      ASSERT_EQ( save_all(), 0 );
      ASSERT_EQ( save_all(), 0 ); /* The second save makes the backup. */
      load_refresh();
      const SaveInfo *found = NULL;
      for ( int i = 0; i < array_size( load_saves ); i++ )
         if ( load_saves[i].player_name != NULL && c.name == load_saves[i].player_name &&
              strstr( load_saves[i].path, ".backup" ) == NULL )
            found = &load_saves[i];
      ASSERT_NE( found, nullptr );
      std::string path = found->path;
      player_cleanup();
      ASSERT_EQ( load_gameInternal( path.c_str(), NULL ), 0 ) << load_lastError();
      EXPECT_EQ( c.name, player.name );
   }
   load_free();
}

/* A save killed while it wrote leaves a temporary file under the longest
 * name a pilot may have (sixty letters of four bytes): the next save
 * clears it out of its way.  What stands under the temporary names that a
 * save did not leave (a link leading outside) is never written through:
 * the save takes a short name of its own beside it instead. */
TEST_F( SaveGame, AStaleTemporaryFileOfTheLongestNameIsReplaced )
{
   const std::string pilot = repeated( "\xf0\x9f\x9a\x80", 60 );
   newGame( pilot.c_str() );
   char path[4096];
   ASSERT_EQ( save_fileName( path, sizeof( path ), pilot.c_str(), NULL ), 0 );
   const std::string save = home + "/" + path;
   ASSERT_EQ( save_all(), 0 );
   const std::string outside = testutil_tmpdir() + "/outside";
   ASSERT_TRUE( testutil_writeFile( outside, "outside\n" ) );
   for ( bool trap : { false, true } ) {
      SCOPED_TRACE( trap ? "links planted" : "left by a killed save" );
      for ( const std::string &tmp : { save + ".tmp", save + ".backup.tmp" } ) {
         unlink( tmp.c_str() );
         if ( trap )
            ASSERT_TRUE( testutil_plantTrap( TRAP_SYMLINK, tmp, outside ) ) << tmp;
         else
            ASSERT_TRUE( testutil_writeFile( tmp, "<qorv_save>" ) ) << tmp;
      }
      player_modCredits( 1 );
      const std::string before = testutil_readFile( save );
      LogCapture log;
      ASSERT_EQ( save_all(), 0 ) << log.err();
      EXPECT_STREQ( save_lastError(), "" );
      EXPECT_TRUE( parsesFile( save ) );
      EXPECT_EQ( testutil_readFile( save + ".backup" ), before );
      for ( const std::string &tmp : { save + ".tmp", save + ".backup.tmp" } ) {
         struct stat st;
         EXPECT_EQ( lstat( tmp.c_str(), &st ) == 0, trap ) << tmp;
      }
      EXPECT_EQ( testutil_readFile( outside ), "outside\n" );
   }
   /* No temporary file is left behind. */
   for ( const auto &e : std::filesystem::directory_iterator( home + "/saves" ) ) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE( std::filesystem::is_symlink( e.path() ) || n.find( ".tmp" ) == std::string::npos )
         << n;
   }
}

/* A player who moved "saves" to another disk, with a link in its place,
 * saves there, keeps backups and snapshots there, sees them listed and
 * loads them; the link stays as it was. */
TEST_F( SaveGame, ASavesFolderThePlayerLinkedElsewhereIsUsedWhole )
{
   withoutRefuel();
   const std::string disk = testutil_tmpdir() + "/saves";
   ASSERT_TRUE( std::filesystem::create_directories( disk ) );
   ASSERT_EQ( symlink( disk.c_str(), ( home + "/saves" ).c_str() ), 0 );
   newGame( "Ada" );
   LogCapture log;
   ASSERT_EQ( save_all(), 0 ) << save_lastError();
   player_modCredits( 5 );
   ASSERT_EQ( save_all(), 0 ) << save_lastError();
   ASSERT_EQ( save_snapshotWrite( "Dock", 1 ), 0 ) << save_lastError();
   EXPECT_EQ( save_snapshotWrite( "Dock", 0 ), 1 ); /* It exists: asked before overwriting. */
   EXPECT_TRUE( save_exists( "saves/Ada.qs" ) );
   EXPECT_TRUE( parsesFile( disk + "/Ada.qs" ) );
   EXPECT_TRUE( parsesFile( disk + "/Ada.qs.backup" ) );
   EXPECT_TRUE( parsesFile( disk + "/Ada-Dock.qs.snapshot" ) );
   EXPECT_TRUE( std::filesystem::is_symlink( home + "/saves" ) );

   EXPECT_EQ( load_refresh(), 0 );
   std::vector<std::string> listed;
   for ( int i = 0; i < array_size( load_saves ); i++ )
      listed.push_back( load_saves[i].path );
   std::sort( listed.begin(), listed.end() );
   EXPECT_EQ( listed, ( std::vector<std::string>{ "saves/Ada-Dock.qs.snapshot", "saves/Ada.qs",
                                                  "saves/Ada.qs.backup" } ) );
   player_cleanup();
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   EXPECT_STREQ( player.name, "Ada" );
   EXPECT_EQ( player.p->credits, FIX_CREDITS + 5 );
   ASSERT_EQ( load_gameInternal( "saves/Ada-Dock.qs.snapshot", NULL ), 0 ) << load_lastError();
   load_free();
   EXPECT_EQ( log.err(), "" );
}

/* A save that cannot be written records why, in the words the player is
 * shown: the disk the player's link to "saves" led to is gone. */
TEST_F( SaveGame, AFailedSaveRecordsWhy )
{
   newGame( "Ada" );
   const std::string disk = testutil_tmpdir() + "/gone";
   ASSERT_EQ( symlink( disk.c_str(), ( home + "/saves" ).c_str() ), 0 );
   LogCapture log;
   EXPECT_EQ( save_all(), -1 );
   EXPECT_NE( strstr( save_lastError(), "saves" ), nullptr ) << save_lastError();
   EXPECT_NE( strstr( save_lastError(), strerror( ENOENT ) ), nullptr ) << save_lastError();
   EXPECT_TRUE( log.contains( save_lastError() ) );
   EXPECT_EQ( save_snapshotWrite( "Dock", 1 ), -1 );
   EXPECT_NE( strstr( save_lastError(), strerror( ENOENT ) ), nullptr ) << save_lastError();
   /* Once the disk is back, the game saves. */
   ASSERT_TRUE( std::filesystem::create_directories( disk ) );
   EXPECT_EQ( save_all(), 0 ) << save_lastError();
   EXPECT_STREQ( save_lastError(), "" );
}

/* The player's pilots in the pilot stack. */
static int playerPilots( void )
{
   int n = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      n += pilot_isFlag( pilot_stack[i], PILOT_PLAYER );
   return n;
}

/* A save that holds its flown and stored ships many times over loads each
 * ship once, and leaves nothing behind for the next load. */
TEST_F( SaveGame, DuplicateShipsAreDroppedAndLeaveNothingBehind )
{
   withoutRefuel();
   std::string text = testutil_readFile( std::string( TEST_DATA_DIR "/saves/mid_mission.qs" ) );
   size_t      a = text.find( "  <ship name=\"Second Wind\"" );
   size_t      b = text.find( "</ship>", a ) + strlen( "</ship>\n" );
   size_t      c = text.find( "   <ship name=\"Mule\"" );
   size_t      d = text.find( "</ship>", c ) + strlen( "</ship>\n" );
   ASSERT_TRUE( a != std::string::npos && c != std::string::npos && a < b && b < c && c < d );
   std::string flown = text.substr( a, b - a ), stored = text.substr( c, d - c );
   std::string many  = text.substr( 0, b );
   for ( int i = 0; i < 200; i++ )
      many += flown;
   many += text.substr( b, d - b );
   for ( int i = 0; i < 200; i++ )
      many += stored + flown;
   many += text.substr( d );
   ASSERT_TRUE( testutil_writeFile( home + "/saves/Many.qs", many ) );
   useGolden( home, "new_game" );

   newGame( "Ada" );
   LogCapture log;
   ASSERT_EQ( load_gameInternal( "saves/Many.qs", NULL ), 0 ) << load_lastError();
   EXPECT_TRUE( log.contains( "Player ship 'Second Wind' is a second flown ship, dropping it." ) );
   EXPECT_TRUE( log.contains( "Player ship 'Mule' is saved twice, dropping the copy." ) );
   EXPECT_TRUE( log.contains( "Player ship 'Second Wind' is saved twice, dropping the copy." ) );
   EXPECT_STREQ( player.p->name, "Second Wind" );
   ASSERT_EQ( array_size( player_stack ), 1 );
   EXPECT_STREQ( player_stack[0].p->name, "Mule" );
   EXPECT_EQ( playerPilots(), 1 );

   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   EXPECT_EQ( playerPilots(), 1 );
   EXPECT_EQ( array_size( player_stack ), 0 );
}

/*
 * A script that opened every file it could and printed without end leaves
 * the game its descriptors and its disk: the game saves, and its
 * configuration is written, however few descriptors the process may hold.
 */
TEST_F( SaveGame, SavingWorksAfterAScriptTookEveryFileAndPrintedWithoutEnd )
{
   newGame( "Ada" );
   populate();
   ASSERT_EQ( save_all(), 0 );
   qlua_env env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   log_redirect();
   int           saved, config;
   std::string   conf = home + "/conf.lua";
   struct rlimit old;
   ASSERT_EQ( getrlimit( RLIMIT_NOFILE, &old ), 0 );
   {
      /* Room for what is open now, the scripts' share and a few more. */
      TestutilQuiet quiet;
      int           open_now = 0;
      if ( DIR *d = opendir( "/proc/self/fd" ) ) {
         while ( struct dirent *e = readdir( d ) )
            open_now += ( e->d_name[0] != '.' );
         closedir( d );
      }
      struct rlimit low = old;
      low.rlim_cur      = (rlim_t)open_now + 128 + 32;
      ASSERT_EQ( setrlimit( RLIMIT_NOFILE, &low ), 0 );
      testenv_run( env, "T = {}\n"
                        "for i = 1, 20000 do\n"
                        "   local f = file.new( 'start.xml' )\n"
                        "   if f:open( 'r' ) then T[#T + 1] = f end\n"
                        "end" );
      testenv_run( env, "local s = string.rep( 'x', 2000 )\n"
                        "for i = 1, 66000 do print( s ) end" );
      saved  = save_all();
      config = conf_saveConfig( conf.c_str() );
      setrlimit( RLIMIT_NOFILE, &old );
   }
   log_clean();
   qlua_freeEnv( env );
   EXPECT_EQ( saved, 0 );
   EXPECT_EQ( config, 0 );
   EXPECT_NE( readSave( "Ada.qs" ), "" );
   EXPECT_LT( testutil_readFile( home + "/logs/stdout.txt" ).size(), (size_t)5 << 20 );
}

/* ==================================================================== */
/* What a save cannot hold                                              */
/* ==================================================================== */

/* A save that cannot be built (a writer step fails, or the parser that
 * builds its tree refuses a text too long for it) is abandoned whole: the
 * old save and its backup stay byte for byte, the failure is warned, and
 * the game goes on and saves again once the cause is gone. */
TEST_F( SaveGame, AWriterFailingMidwayKeepsTheOldSaveAndItsBackup )
{
   newGame( "Ada" );
   populate();
   ASSERT_EQ( save_all(), 0 );
   player_modCredits( 1 );
   ASSERT_EQ( save_all(), 0 ); /* Now a backup exists too. */
   const std::string old = readSave( "Ada.qs" ), backup = readSave( "Ada.qs.backup" );
   ASSERT_NE( backup, "" );
   ASSERT_NE( old, backup );
   player_modCredits( 777 );
   auto expectKept = [&]( const std::string &what ) {
      EXPECT_EQ( readSave( "Ada.qs" ), old ) << what;
      EXPECT_EQ( readSave( "Ada.qs.backup" ), backup ) << what;
      EXPECT_NE( access( ( home + "/saves/Ada.qs.tmp" ).c_str(), F_OK ), 0 ) << what;
   };

   /* A writer error injected at a spread of steps, from the first on. */
   for ( long n : { 0L, 1L, 7L, 60L, 250L } ) {
      LogCapture log;
      xmlw_failAfter = n;
      EXPECT_EQ( save_all(), -1 ) << n;
      xmlw_failAfter = -1;
      EXPECT_TRUE( log.contains( "Aborting save..." ) ) << n;
      EXPECT_TRUE( log.contains( "xmlw: unable to" ) ) << n;
      expectKept( "step " + std::to_string( n ) );
   }

   /* Texts a save cannot hold, set behind the scripts' back: too long for
    * the parser as an element's text and as an attribute value (which the
    * library would drop without failing the step that wrote it), and a
    * byte that XML has no place for, which the library finds only later. */
   const std::string huge( 11000000, 'x' );
   const char       *titles[] = { huge.c_str(), "a\001b" };
   Mission          *m        = player_missions[0];
   char             *title    = m->title;
   for ( const char *t : titles ) {
      m->title = strdup( t );
      LogCapture log;
      EXPECT_EQ( save_all(), -1 );
      EXPECT_TRUE( log.contains( "Aborting save..." ) );
      expectKept( "mission title of " + std::to_string( strlen( t ) ) + " bytes" );
      free( m->title );
   }
   m->title   = title;
   qlua_var v = {};
   v.name     = strdup( huge.c_str() );
   v.type     = QLUA_VAR_NIL;
   var_add( &v, 1 );
   {
      LogCapture log;
      EXPECT_EQ( save_all(), -1 );
      EXPECT_TRUE( log.contains( "Aborting save..." ) );
      EXPECT_TRUE( log.contains( "a text of 11000000 bytes, more than 2000000" ) ) << log.err();
      expectKept( "variable name" );
   }
   var_cleanup();

   /* The game goes on, and saves once the cause is gone. */
   ASSERT_EQ( save_all(), 0 );
   EXPECT_NE( readSave( "Ada.qs" ), old );
   EXPECT_EQ( readSave( "Ada.qs.backup" ), old );
}

/* Runs code in a script environment: "" or the error, the stack as before. */
static std::string runIn( qlua_env env, const std::string &code )
{
   int         top = lua_gettop( qorvL );
   std::string err;
   if ( qlua_dobufenv( env, code.data(), code.size(), "@test" ) != 0 )
      err = lua_tostring( qorvL, -1 ) != NULL ? lua_tostring( qorvL, -1 ) : "?";
   lua_settop( qorvL, top );
   return err;
}

/* A script global a save cannot hold is left out with a warning naming
 * the script and the limit, and the rest of the game saves whole: a
 * megabyte of text, plain or in base64, and tables nested as deep as a
 * save holds come back. */
TEST_F( SaveGame, ScriptGlobalsASaveCannotHoldAreLeftOut )
{
   newGame( "Ada" );
   populate();
   Mission *m = player_missions[0];
   ASSERT_EQ( runIn( m->env,
                             "huge = string.rep('x', 11000000)\n"
                             "hugeb = string.rep('\\1', 1600000)\n"
                             "mb = string.rep('y', 1000000)\n"
                             "mbb = string.rep('\\1\\2', 500000)\n"
                             "t = { __save = true }\n"
                             "local c = t\n"
                             "for i = 2, 250 do c.n = {}; c = c.n end\n"
                             "c.leaf = 1\n"
                             "ok = { __save = true }\n"
                             "c = ok\n"
                             "for i = 2, 200 do c.n = {}; c = c.n end\n"
                             "c.leaf = 2\n" ),
              "" );
   LogCapture log;
   ASSERT_EQ( save_all(), 0 );
   EXPECT_TRUE( log.contains( "Script 'Parcel Run': 'huge' takes 11000000 bytes in a saved game, "
                              "more than the 2000000 it may; it is not saved." ) )
      << log.err();
   EXPECT_TRUE( log.contains( "Script 'Parcel Run': 'hugeb' takes" ) ) << log.err();
   EXPECT_TRUE( log.contains( "nested deeper than 200 tables" ) ) << log.err();
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   m = player_missions[0];
   ASSERT_EQ( runIn( m->env,
                             "local c, d = ok, 1\n"
                             "while c.n do c = c.n; d = d + 1 end\n"
                             "assert(d == 200 and c.leaf == 2)\n"
                             "assert(mb == string.rep('y', 1000000))\n"
                             "assert(mbb == string.rep('\\1\\2', 500000))\n"
                             "assert(huge == nil and hugeb == nil)\n"
                             "c, d = t, 1\n"
                             "while c.n do c = c.n; d = d + 1 end\n"
                             "assert(d == 200)\n" ),
              "" );
}

/* A save's loader takes no text longer than its writer writes: the element
 * holding one is skipped as a bad one, and the rest of the game loads. */
TEST_F( SaveGame, ALoadedTextLongerThanASaveHoldsIsSkipped )
{
   newGame( "Ada" );
   populate();
   ASSERT_EQ( save_all(), 0 );
   std::string text = readSave( "Ada.qs" );
   size_t      at   = text.find( "<vars>" );
   ASSERT_NE( at, std::string::npos );
   text.insert( at + 6, "<var name=\"long\" type=\"str\">" + std::string( 2000001, 'x' ) +
                           "</var><var name=\"edge\" type=\"str\">" +
                           std::string( 2000000, 'x' ) + "</var>" );
   ASSERT_TRUE( testutil_writeFile( home + "/saves/Ada.qs", text ) );
   LogCapture log;
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   EXPECT_TRUE( log.contains( "element 'var' holds a text longer than 2000000 bytes" ) )
      << log.err();
   EXPECT_EQ( var_get( "long" ), nullptr );
   ASSERT_NE( var_get( "edge" ), nullptr );
   EXPECT_EQ( strlen( var_get( "edge" )->d.str ), 2000000u );
   checkPopulated();
}

/* The loader measures a text as the writer writes it, escapes and all: a
 * text that would take more than a save holds once written again is
 * skipped with the warning, one that takes exactly that much loads, and
 * whatever loaded saves again.  A text split around an element inside
 * the one holding it is no text of that element. */
TEST_F( SaveGame, ALoadedTextIsMeasuredAsItWouldBeWritten )
{
   newGame( "Ada" );
   populate();
   ASSERT_EQ( save_all(), 0 );
   const std::string base = readSave( "Ada.qs" );
   auto rep = []( const std::string &s, size_t n ) {
      std::string r;
      r.reserve( s.size() * n );
      for ( size_t i = 0; i < n; i++ )
         r += s;
      return r;
   };
   const std::string half = std::string( 1500000, 'h' ), lf( 400001, '\n' );
   /* Each case: the element put into <vars>, the variable it holds and
    * its length once loaded, or -1 when it is skipped with the warning. */
   const struct {
      const char *what;
      std::string var;
      const char *name;
      long        len;
   } cases[] = {
      { "text of escapes", "<var name=\"amp\" type=\"str\">" + rep( "&amp;", 400001 ) + "</var>",
        "amp", -1 },
      { "text of escapes at the limit",
        "<var name=\"amp\" type=\"str\">" + rep( "&amp;", 400000 ) + "</var>", "amp", 400000 },
      { "text of quotes", "<var name=\"q\" type=\"str\">" + rep( "&quot;", 333334 ) + "</var>",
        "q", -1 },
      { "attribute of line feeds",
        "<var name=\"" + rep( "&#10;", 400001 ) + "\" type=\"nil\"/>", lf.c_str(), -1 },
      { "text in two parts",
        "<var name=\"two\" type=\"str\">" + half + "<![CDATA[" + half + "]]></var>", "two", -1 },
      { "text around an element",
        "<var name=\"mixed\" type=\"str\">" + half + "<x/>" + half + "</var>", "mixed", 0 },
   };
   for ( const auto &c : cases ) {
      std::string text = base;
      size_t      at   = text.find( "<vars>" );
      ASSERT_NE( at, std::string::npos );
      text.insert( at + 6, c.var );
      ASSERT_TRUE( testutil_writeFile( home + "/saves/Ada.qs", text ) );
      for ( int round = 0; round < 2; round++ ) {
         LogCapture log;
         ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << c.what << load_lastError();
         checkPopulated();
         const qlua_var *v = var_get( c.name );
         if ( c.len < 0 ) {
            EXPECT_EQ( v, nullptr ) << c.what;
            if ( round == 0 )
               EXPECT_TRUE( log.contains( "element 'var' holds a text longer than 2000000 bytes" ) )
                  << c.what << ": " << log.err();
         } else {
            ASSERT_NE( v, nullptr ) << c.what;
            EXPECT_EQ( (long)strlen( v->d.str ), c.len ) << c.what;
         }
         /* Whatever loaded saves again. */
         EXPECT_EQ( save_all(), 0 ) << c.what << ", round " << round;
      }
   }
}

/* A ship's name from a save is no longer than the naming dialogue takes,
 * counted in letters; a name of that length is kept whole. */
TEST_F( SaveGame, SavedShipNamesAreCutToWhatTheDialogueTakes )
{
   newGame( "Ada" );
   populate();
   ASSERT_EQ( save_all(), 0 );
   std::string text = readSave( "Ada.qs" );
   std::string zh;
   for ( int i = 0; i < 100000; i++ )
      zh += "\xd0\x96"; /* A Cyrillic letter, two bytes. */
   std::string sixty( 60, 'M' );
   auto rename = [&]( const std::string &from, const std::string &to ) {
      size_t at = text.find( "<ship name=\"" + from + "\"" );
      ASSERT_NE( at, std::string::npos ) << from;
      text.replace( at + 12, from.size(), to );
   };
   rename( start_shipname(), zh );
   rename( "Mule", sixty );
   ASSERT_TRUE( testutil_writeFile( home + "/saves/Ada.qs", text ) );
   LogCapture log;
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   EXPECT_TRUE( log.contains( "longer than 60 characters" ) ) << log.err();
   ASSERT_NE( player.p, nullptr );
   EXPECT_EQ( std::string( player.p->name ), zh.substr( 0, 120 ) );
   ASSERT_EQ( array_size( player_stack ), 1 );
   EXPECT_EQ( std::string( player_stack[0].p->name ), sixty );
   ASSERT_EQ( save_all(), 0 );
}

/* Every door by which a script puts text into the save refuses what a
 * save cannot hold, and the largest honest text goes through each and
 * comes back from the save. */
TEST_F( SaveGame, EveryScriptTextASaveHoldsIsChecked )
{
   newGame( "Ada" );
   populate();
   Mission    *m     = player_missions[0];
   const char *doors[] = {
      "misn.setTitle(%s)",
      "misn.setDesc(%s)",
      "misn.setReward(%s)",
      "misn.osdCreate(%s, {'a'})",
      "misn.osdCreate('o', {'a', %s})",
      "misn.cargoNew(%s, 'd')",
      "misn.cargoNew('Box', %s)",
      "misn.claim(%s)",
      "shiplog.create(%s, 'title')",
      "shiplog.create('id', %s)",
      "shiplog.append('trade', %s)",
      "news.add(%s, 't', 'd')",
      "news.add('Kelvar Concord', %s, 'd')",
      "news.add('Kelvar Concord', 't', %s)",
      "hook.land(%s)",
      "var.push(%s, 1)",
      "var.push('v', %s)",
      "player.pilot():rename(%s)",
      "player.addShip(ship.get('Packrat'), %s, true)",
   };
   const struct {
      const char *arg, *error;
   } attacks[] = {
      { "string.rep('x', 11000000)", "Text takes 11000000 bytes in a saved game" },
      { "'a\\1b'", "Text holds a byte that a saved game cannot hold" },
      { "'\\248\\136\\128\\128\\128'", "Text holds a byte that a saved game cannot hold" },
   };
   for ( const char *d : doors )
      for ( const auto &a : attacks ) {
         char code[256];
         snprintf( code, sizeof( code ), d, a.arg );
         EXPECT_NE( runIn( m->env, code ).find( a.error ), std::string::npos ) << code;
      }
   ASSERT_EQ( save_all(), 0 );

   /* A megabyte of text through the mission's texts, log and variables. */
   ASSERT_EQ( runIn( m->env, "local mb = string.rep('y', 1000000) .. '<&\"\\t\\n>'\n"
                             "misn.setTitle(mb); misn.setDesc(mb)\n"
                             "shiplog.create('big', mb); shiplog.append('big', mb)\n"
                             "var.push('big', mb)\n" ),
              "" );
   ASSERT_EQ( save_all(), 0 );
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   std::string mb = std::string( 1000000, 'y' ) + "<&\"\t\n>";
   EXPECT_EQ( std::string( player_missions[0]->title ), mb );
   EXPECT_EQ( std::string( player_missions[0]->desc ), mb );
   ASSERT_NE( var_get( "big" ), nullptr );
   EXPECT_EQ( std::string( var_get( "big" )->d.str ), mb );
}

/* A save holds at most SAVE_MAX bytes.  Each door by which a script
 * stores text refuses the store that would make the save pass it, naming
 * the limit, however many texts within the limit of one it takes; the
 * globals of a script, which no call stores, are left out once they pass
 * it, with a warning, and the save is written within it and loads. */
TEST_F( SaveGame, WhatScriptsPutInASaveIsBoundedAsAWhole )
{
   const char *doors[] = {
      "var.push('v' .. i, s)",
      "shiplog.append('trade', s .. i)",
      "news.add('Kelvar Concord', s .. i, 'd')",
   };
   const std::string limit = "more than the " + std::to_string( SAVE_MAX ) + " it may";
   for ( const char *d : doors ) {
      newGame( "Ada" );
      populate();
      std::string code = "local s = string.rep('x', 1900000)\n"
                         "for i = 1, 250 do\n"
                         "   " + std::string( d ) + "\n"
                         "end\n";
      EXPECT_NE( runIn( player_missions[0]->env, code ).find( limit ), std::string::npos ) << d;
      ASSERT_EQ( save_all(), 0 ) << d;
      EXPECT_LE( readSave( "Ada.qs" ).size(), (size_t)SAVE_MAX ) << d;
      EXPECT_GT( readSave( "Ada.qs" ).size(), (size_t)SAVE_MAX - 4000000 ) << d;
      ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << d << load_lastError();
      checkPopulated();
   }

   /* Globals: 200 texts of 1.9 MB (as many as a mission's share of the
    * scripts' memory holds with room to spare), as many as fit kept, and
    * whatever the stores left them, however full the save already is. */
   for ( int full = 0; full < 2; full++ ) {
      newGame( "Ada" );
      populate();
      if ( full )
         EXPECT_NE( runIn( player_missions[0]->env,
                           "for i = 1, 250 do var.push('v' .. i, string.rep('y', 1900000)) end" )
                       .find( limit ),
                    std::string::npos );
      std::string globals;
      for ( int i = 1; i <= 200; i++ )
         globals += "g" + std::to_string( i ) + " = string.rep('x', " +
                    std::to_string( 1900000 + i ) + ")\n";
      ASSERT_EQ( runIn( player_missions[0]->env, globals ), "" );
      LogCapture log;
      ASSERT_EQ( save_all(), 0 );
      EXPECT_TRUE( log.contains( "its saved values would pass the " + std::to_string( SAVE_MAX ) +
                                 " bytes a saved game may hold" ) )
         << log.err();
      std::string text = readSave( "Ada.qs" );
      EXPECT_LE( text.size(), (size_t)SAVE_MAX );
      ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
      checkPopulated();
   }
}

/* The largest honest use: four texts at the most one text may take, each
 * through its own door, fit a save with room to spare and come back. */
TEST_F( SaveGame, FourTextsOfTheLargestSizeFitASave )
{
   newGame( "Ada" );
   populate();
   const std::string big = "local s = string.rep('z', " + std::to_string( XML_TEXT_MAX ) + ")\n";
   ASSERT_EQ( runIn( player_missions[0]->env, big +
                                                 "var.push('a', s); var.push('b', s)\n"
                                                 "misn.setDesc(s); shiplog.append('trade', s)\n" ),
              "" );
   ASSERT_EQ( save_all(), 0 );
   EXPECT_LT( readSave( "Ada.qs" ).size() + 250000, (size_t)SAVE_MAX );
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   const std::string z( XML_TEXT_MAX, 'z' );
   ASSERT_NE( var_get( "a" ), nullptr );
   ASSERT_NE( var_get( "b" ), nullptr );
   EXPECT_EQ( std::string( var_get( "a" )->d.str ), z );
   EXPECT_EQ( std::string( var_get( "b" )->d.str ), z );
   EXPECT_EQ( std::string( player_missions[0]->desc ), z );
   /* And the game goes on storing what is small. */
   EXPECT_EQ( runIn( player_missions[0]->env, "var.push('c', 'small')" ), "" );
}

/*
 * A save larger than any the game writes, from someone else, is refused
 * when loaded, with the bound named, and the running game and the file
 * stay as they were.  It is judged by what writing it again would take,
 * whatever it takes on the disk: sixty texts of 1 999 000 bytes (each
 * within its limit) compressed to a few hundred kilobytes, six of them
 * plain, and six texts of ampersands kept in CDATA sections, 2.4 MB in the
 * file that the writer's escapes make 12 MB.  Loaded, such a save was written back
 * whole at every take-off and refused every store of the pack's missions.
 */
TEST_F( SaveGame, ASaveLargerThanTheGameWritesIsRefusedAndLeftAsItWas )
{
   newGame( "Ada" );
   populate();
   withoutRefuel();
   ASSERT_EQ( save_all(), 0 );
   const std::string base = readSave( "Ada.qs" );
   /* The file with n variables of the same text (as the file holds it). */
   auto withVars = [&]( int n, const std::string &text ) {
      std::string vars;
      for ( int i = 0; i < n; i++ )
         vars += "<var name=\"big" + std::to_string( i ) + "\" type=\"str\">" + text + "</var>\n";
      std::string s  = base;
      size_t      at = s.find( "<vars>" );
      EXPECT_NE( at, std::string::npos );
      return s.insert( at + 6, vars );
   };
   const std::string sixty = withVars( 60, std::string( 1999000, 'x' ) ),
                     six   = withVars( 6, std::string( 1999000, 'x' ) ),
                     amps  = withVars( 6, "<![CDATA[" + std::string( 400000, '&' ) + "]]>" );
   const struct {
      const char        *what;
      const std::string &text;
      bool               compressed;
      long               again; /* the bytes it would take to write again, at least */
   } cases[] = {
      { "sixty texts compressed", sixty, true, 60L * 1999000 },
      { "six texts", six, false, 6L * 1999000 },
      { "texts of escapes", amps, false, 6L * 2000000 },
   };
   const std::string path = home + "/saves/Other.qs";
   for ( const auto &c : cases ) {
      ASSERT_TRUE( c.compressed ? writeCompressed( path, c.text )
                                : testutil_writeFile( path, c.text ) );
      const std::string file = testutil_readFile( path );
      if ( c.compressed )
         EXPECT_LT( file.size(), (size_t)1 << 20 ) << c.what;
      LogCapture log;
      EXPECT_EQ( load_gameInternal( "saves/Other.qs", NULL ), -1 ) << c.what;
      const std::string why = load_lastError();
      EXPECT_NE( why.find( "Saved game 'saves/Other.qs' cannot be loaded: it would take " ),
                 std::string::npos )
         << c.what << ": " << why;
      EXPECT_NE( why.find( "more than the " + std::to_string( LOAD_SAVE_MAX ) +
                           " a saved game may take." ),
                 std::string::npos )
         << c.what << ": " << why;
      long again = atol( why.c_str() + why.find( "would take " ) + strlen( "would take " ) );
      EXPECT_GE( again, c.again ) << c.what;
      EXPECT_TRUE( log.contains( why ) ) << c.what;
      /* Nothing of the file was taken, and nothing written. */
      checkPopulated();
      EXPECT_EQ( var_get( "big0" ), nullptr ) << c.what;
      EXPECT_TRUE( testutil_readFile( path ) == file ) << c.what;
      EXPECT_TRUE( readSave( "Other.qs.backup" ).empty() ) << c.what;
      EXPECT_TRUE( readSave( "Ada.qs" ) == base ) << c.what;
   }
}

/*
 * The largest save the game writes still loads, plain and compressed: the
 * scripts' stores fill it until the game refuses them (to within a
 * kilobyte of SAVE_MAX), then the player's possessions grow past it (fifty
 * more ships in storage).  It comes back whole, with room to spare under
 * the bound, and the game goes on: a store is refused as before, and what
 * is taken out makes room again.
 */
TEST_F( SaveGame, TheLargestSaveTheGameWritesLoads )
{
   for ( int compressed = 0; compressed < 2; compressed++ ) {
      SCOPED_TRACE( compressed ? "compressed" : "plain" );
      newGame( "Ada" );
      populate();
      withoutRefuel();
      ASSERT_EQ( runIn( player_missions[0]->env,
                        "for _, n in ipairs({ 1900000, 100000, 1000 }) do\n"
                        "   local s, i = string.rep('x', n), 0\n"
                        "   while pcall(var.push, 'v' .. n .. '_' .. i, s) do i = i + 1 end\n"
                        "end\n" ),
                 "" );
      char flags[PILOT_FLAGS_MAX] = {};
      flags[PILOT_PLAYER]         = 1;
      for ( int i = 0; i < 50; i++ )
         array_push_back( &player_stack,
                          PlayerShip_t{ pilot_createEmpty( ship_get( FIX_STORED ),
                                                           ( "Mule " + std::to_string( i ) ).c_str(),
                                                           faction_get( "Player" ), flags ) } );
      conf.save_compress = compressed;
      ASSERT_EQ( save_all(), 0 );
      conf.save_compress = 0;
      const std::string file = readSave( "Ada.qs" );
      LogCapture log;
      ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
      EXPECT_EQ( array_size( player_stack ), 51 );
      EXPECT_NE( var_get( "v1000_0" ), nullptr );
      /* Written again, it takes what it took, past SAVE_MAX and far under the bound
       * (give or take the digits of the playing time, which counts real seconds). */
      ASSERT_EQ( save_all(), 0 );
      size_t again = compressed ? 0 : readSave( "Ada.qs" ).size();
      if ( !compressed ) {
         EXPECT_NEAR( (double)again, (double)file.size(), 16. );
         EXPECT_GT( again, (size_t)SAVE_MAX );
         EXPECT_LT( again + ( (size_t)1 << 20 ), (size_t)LOAD_SAVE_MAX );
      }
      EXPECT_NE( runIn( player_missions[0]->env, "var.push('more', string.rep('y', 1000))" )
                    .find( "more than the " + std::to_string( SAVE_MAX ) + " it may" ),
                 std::string::npos );
      EXPECT_EQ( runIn( player_missions[0]->env, "var.pop('v1900000_0')\n"
                                                  "var.push('more', string.rep('y', 1000))" ),
                 "" );
   }
}

/* A script's text in a form of UTF-8 that is no XML character (five
 * bytes, a surrogate, beyond U+10FFFF) is saved in base64, as a key and as
 * a value, and comes back byte for byte: written as it is, it failed every
 * save. */
TEST_F( SaveGame, GlobalsNoXmlCanHoldAreSavedInBase64 )
{
   newGame( "Ada" );
   populate();
   const std::string texts = "{ '\\248\\136\\128\\128\\128', '\\237\\160\\128', "
                             "'\\244\\144\\128\\128', 'plain' }";
   ASSERT_EQ( runIn( player_missions[0]->env, "odd = { __save = true }\n"
                                                "for i, s in ipairs(" + texts + ") do\n"
                                                "   odd[i] = s; odd[s] = i\n"
                                                "end\n" ),
              "" );
   ASSERT_EQ( save_all(), 0 );
   ASSERT_EQ( load_gameInternal( "saves/Ada.qs", NULL ), 0 ) << load_lastError();
   EXPECT_EQ( runIn( player_missions[0]->env, "for i, s in ipairs(" + texts + ") do\n"
                                               "   assert(odd[i] == s and odd[s] == i)\n"
                                               "end\n" ),
              "" );
}
