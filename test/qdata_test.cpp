/*
 * Checks reading, listing, copying, SDL streams and start-up set-up on top of a real PhysicsFS,
 * using packs from the test data folder and temporary directories. PhysicsFS and conf are global
 * to the process, so the fixture starts each test with an initialised PhysicsFS and empty conf
 * paths, and undoes both afterwards. Tests then either mount directories themselves or point conf
 * at them and call the qdata set-up functions. Results are judged by return values, by file
 * contents and by the captured log.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <string>
#include <vector>

#include "array.h"
#include "conf.h"
#include "qdata.h"
#include "semver.h"
#include "testutil.h"

static const std::string pack  = TEST_DATA_DIR "/qdata/pack";
static const std::string pack2 = TEST_DATA_DIR "/qdata/pack2";

class QData : public ::testing::Test {
protected:
   void SetUp( void ) override
   {
      // A fatal failure here makes googletest skip the test body, though TearDown still runs.
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      semver_initBinary();
      conf.data     = NULL;
      conf.datapath = NULL;
   }
   void TearDown( void ) override
   {
      // Tests store c_str() pointers of their local strings in conf. Those strings are gone by
      // now, so the pointers must not reach the next test.
      conf.data     = NULL;
      conf.datapath = NULL;
      semver_exitBinary();
      PHYSFS_deinit();
   }
   /* Fresh write directory, mounted in front like at start-up. */
   std::string mountWriteDir( void )
   {
      std::string w = testutil_tmpdir();
      EXPECT_TRUE( PHYSFS_setWriteDir( w.c_str() ) );
      // The last argument 0 puts the directory at the front of the search path. The returned
      // native path lets a test create files behind PhysicsFS and read them back through it.
      EXPECT_TRUE( PHYSFS_mount( w.c_str(), NULL, 0 ) );
      return w;
   }
};

// Takes over the list: the strings are copied first, since qdata_listFree ends the life of the
// originals.
static std::vector<std::string> listOf( char **list )
{
   std::vector<std::string> v;
   for ( int i = 0; i < array_size( list ); i++ )
      v.push_back( list[i] );
   qdata_listFree( list );
   return v;
}

TEST_F( QData, ReadWholeFile )
{
   ASSERT_TRUE( PHYSFS_mount( pack.c_str(), NULL, 1 ) );
   size_t len;
   char  *buf = qdata_read( "a/x.txt", &len );
   ASSERT_NE( buf, nullptr );
   EXPECT_EQ( len, 12u );
   EXPECT_STREQ( buf, "x from pack\n" );
   free( buf );

   std::string w = mountWriteDir();
   // An empty file still yields a terminated buffer, which sets it apart from a failed read that
   // returns NULL.
   testutil_writeFile( w + "/empty", "" );
   buf = qdata_read( "empty", &len );
   ASSERT_NE( buf, nullptr );
   EXPECT_EQ( len, 0u );
   EXPECT_EQ( buf[0], '\0' );
   free( buf );
}

TEST_F( QData, ReadFailuresWarn )
{
   ASSERT_TRUE( PHYSFS_mount( pack.c_str(), NULL, 1 ) );
   static const struct {
      const char *path;
      const char *warning;
   } cases[] = {
      { "missing.txt", "Warning: [qdata_read] Error occurred while opening "
                       "'missing.txt': " },
      { "a", "Warning: [qdata_read] Error occurred while opening 'a': It is "
             "not a regular file\n" },
   };
   for ( const auto &c : cases ) {
      LogCapture log;
      // Starting at 99 proves that a failed read itself sets the length to 0.
      size_t     len = 99;
      EXPECT_EQ( qdata_read( c.path, &len ), nullptr );
      EXPECT_EQ( len, 0u );
      EXPECT_NE( log.err().find( c.warning ), std::string::npos ) << log.err();
   }
}

TEST_F( QData, ListMergesTheSearchPath )
{
   ASSERT_TRUE( PHYSFS_mount( pack.c_str(), NULL, 1 ) );
   ASSERT_TRUE( PHYSFS_mount( pack2.c_str(), NULL, 1 ) );
   // The vectors are compared exactly, so a wrong order or a path listed twice fails too.
   std::vector<std::string> want = { "a/b/y.txt", "a/x.txt", "a/z.txt" };
   EXPECT_EQ( listOf( qdata_listRecursive( "a" ) ), want );
   EXPECT_EQ( listOf( qdata_listRecursive( "a/" ) ), want );
   EXPECT_TRUE( listOf( qdata_listRecursive( "nothing/here" ) ).empty() );

   /* The first search-path entry wins for the contents. */
   size_t len;
   char  *buf = qdata_read( "a/x.txt", &len );
   EXPECT_STREQ( buf, "x from pack\n" );
   free( buf );
}

TEST_F( QData, CopyInsideTheFileSystem )
{
   std::string w = mountWriteDir();
   /* Block-sized and odd sizes both copy whole. */
   for ( size_t size : { (size_t)0, (size_t)100, (size_t)8192, (size_t)20000 } ) {
      std::string data( size, 'q' );
      // The pattern steps by 7 and wraps at a byte (index 37 gives 259, stored as 3), so
      // neighbouring bytes differ and a dropped or shifted byte shows.
      for ( size_t i = 0; i < size; i++ )
         data[i] = (char)( i * 7 );
      testutil_writeFile( w + "/src.bin", data );
      EXPECT_EQ( qdata_copyIfExists( "src.bin", "dst.bin" ), 0 );
      EXPECT_EQ( testutil_readFile( w + "/dst.bin" ), data ) << size;
   }
   LogCapture log;
   // A missing source is an error here, with -1 and a warning, while qfile_copyIfExists returns 0
   // for one.
   EXPECT_EQ( qdata_copyIfExists( "nope.bin", "dst2.bin" ), -1 );
   EXPECT_TRUE( log.contains(
      "Warning: [qdata_copyIfExists] Failure to copy 'nope.bin' to "
      "'dst2.bin': " ) );
   EXPECT_FALSE( PHYSFS_exists( "dst2.bin" ) );
}

TEST_F( QData, SdlStream )
{
   ASSERT_TRUE( PHYSFS_mount( pack.c_str(), NULL, 1 ) );
   EXPECT_EQ( PHYSFSRWOPS_openRead( "missing" ), nullptr );
   // rfind with position 0 can match at the start alone, so this is a prefix test.
   EXPECT_EQ( std::string( SDL_GetError() ).rfind( "PhysicsFS error: ", 0 ),
              0u );

   SDL_RWops *rw = PHYSFSRWOPS_openRead( "a/x.txt" );
   ASSERT_NE( rw, nullptr );
   EXPECT_EQ( SDL_RWsize( rw ), 12 );
   char buf[16] = { 0 };
   // Counts are in objects, not bytes: 3 objects of 2 bytes move the position to 6. One step on
   // gives 7, and 5 back from the end of 12 is 7 again, leaving 5 bytes for the oversized read.
   EXPECT_EQ( SDL_RWread( rw, buf, 2, 3 ), 3u );
   EXPECT_EQ( std::string( buf, 6 ), "x from" );
   EXPECT_EQ( SDL_RWtell( rw ), 6 );
   EXPECT_EQ( SDL_RWseek( rw, 1, RW_SEEK_CUR ), 7 );
   EXPECT_EQ( SDL_RWseek( rw, -5, RW_SEEK_END ), 7 );
   EXPECT_EQ( SDL_RWread( rw, buf, 1, 16 ), 5u );
   EXPECT_EQ( std::string( buf, 5 ), "pack\n" );
   EXPECT_EQ( SDL_RWread( rw, buf, 1, 1 ), 0u ); /* end of file */

   EXPECT_EQ( SDL_RWseek( rw, -1, RW_SEEK_SET ), -1 );
   EXPECT_STREQ( SDL_GetError(), "Attempt to seek past start of file." );
   EXPECT_EQ( SDL_RWseek( rw, 0, 42 ), -1 );
   EXPECT_STREQ( SDL_GetError(), "Invalid 'whence' parameter." );
   // The stream was opened for reading, so a write stores nothing and sets the error.
   EXPECT_EQ( SDL_RWwrite( rw, "zz", 1, 2 ), 0u );
   EXPECT_EQ( std::string( SDL_GetError() ).rfind( "PhysicsFS error: ", 0 ),
              0u );
   EXPECT_EQ( SDL_RWclose( rw ), 0 );
}

TEST_F( QData, WriteDirFromDatapath )
{
   // None of the three nested folders exists yet, so the set-up has to create them.
   std::string dir = testutil_tmpdir() + "/made/by/setup";
   conf.datapath   = (char *)dir.c_str();
   qdata_setupWriteDir();
   ASSERT_NE( PHYSFS_getWriteDir(), nullptr );
   EXPECT_EQ( std::string( PHYSFS_getWriteDir() ).rfind( dir, 0 ), 0u );
}

/* A pack in a temporary directory with the given "VERSION" contents. */
static std::string makePack( const std::string &version )
{
   std::string d = testutil_tmpdir();
   testutil_writeFile( d + "/VERSION", version );
   testutil_writeFile( d + "/start.xml", "<start/>" );
   return d;
}

TEST_F( QData, VersionCheck )
{
   // 0.12.0 passes silently, another patch number or a pre-release gives two warnings, and another
   // minor number three. "0.13.0" is cut to "0.13." and still counts as a minor difference.
   static const struct {
      const char *version;
      int         warnings;
   } cases[] = {
      { "0.12.0\n", 0 }, { "0.12.1\n", 2 }, { "0.11.0\n", 3 },
      { "0.13.0", 3 },   /* the last character is cut, newline or not */
      { "", 3 },         /* empty: version 0.0.0, a minor difference */
      { "\n", 3 },       { "0.12.0-rc1\n", 2 },
   };
   for ( const auto &c : cases ) {
      std::string d = makePack( c.version );
      std::string w = testutil_tmpdir();
      conf.data     = (char *)d.c_str();
      conf.datapath = (char *)w.c_str();
      qdata_setupWriteDir();
      // Capturing starts after the write directory is set up, so the log holds the output of
      // qdata_setupReadDirs alone.
      LogCapture log;
      qdata_setupReadDirs();
      EXPECT_TRUE( log.out().find( "Found game data successfully." ) !=
                   std::string::npos );
      std::string err = log.err();
      int         n   = 0;
      // Stepping p one past each match lets the next find reach the following warning; npos ends
      // the loop.
      for ( size_t p = 0; ( p = err.find( "Warning: [qdata_testVersion]", p ) ) !=
                          std::string::npos;
            p++ )
         n++;
      EXPECT_EQ( n, c.warnings ) << "VERSION '" << c.version << "'\n" << err;
      /* The write directory comes first in the search path. */
      char **sp = PHYSFS_getSearchPath();
      EXPECT_EQ( std::string( sp[0] ).rfind( w, 0 ), 0u );
      PHYSFS_freeList( sp );
      // Restarting drops this case's mounts and write directory before the next one, and leaves
      // PhysicsFS running for TearDown.
      PHYSFS_deinit();
      PHYSFS_init( NULL );
   }
}

TEST_F( QData, UnparsableVersionOnlyWarns )
{
   // The last character is cut, leaving "banana!". That fails to parse, which is logged without
   // ending the process or comparing versions.
   std::string d = makePack( "banana!x" );
   conf.data     = (char *)d.c_str();
   LogCapture log;
   qdata_setupReadDirs();
   EXPECT_TRUE( log.contains( "Failed to parse version string 'banana!'" ) );
   EXPECT_FALSE( log.contains( "Warning: [qdata_testVersion]" ) );
}

TEST_F( QData, FatalPackProblems )
{
   // In this style the child process runs the test again from its start up to the fatal call, so
   // it builds its own pack.
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   std::string major = makePack( "1.12.0\n" );
   conf.data         = (char *)major.c_str();
   // The exit happens in the child, so the parent carries on to the second case with its own state
   // unchanged.
   EXPECT_DEATH( qdata_setupReadDirs(),
                 "Please get a compatible qdata version!" );

   std::string none = TEST_DATA_DIR "/qdata/nopack";
   conf.data        = (char *)none.c_str();
   EXPECT_DEATH( qdata_setupReadDirs(), "Unable to find game data" );
}
