#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "conf.h"
#include "qfile.h"
#include "testutil.h"

TEST( QFile, ConcatPaths )
{
   static const struct {
      const char *a, *b, *c;
      const char *want;
   } cases[] = {
      { "abc/", "/def", NULL, "abc/def" },
      { "", "def", NULL, "def" },
      { "abc", "def", NULL, "abc/def" },
      { "/usr", "share/kelvaran", "dat", "/usr/share/kelvaran/dat" },
      { "a", "//b", NULL, "a//b" }, /* only one leading "/" is skipped */
   };
   for ( const auto &c : cases ) {
      char buf[QFILE_PATH_MAX];
      int  l = ( c.c != NULL ) ? qfile_concatPaths( buf, c.a, c.b, c.c )
                               : qfile_concatPaths( buf, c.a, c.b );
      EXPECT_STREQ( buf, c.want );
      EXPECT_EQ( l, (int)strlen( c.want ) );
   }
   char        buf[QFILE_PATH_MAX];
   std::string fits( QFILE_PATH_MAX - 5, 'x' ), toolong( QFILE_PATH_MAX, 'x' );
   EXPECT_EQ( qfile_concatPaths( buf, fits.c_str(), "abc" ), QFILE_PATH_MAX - 1 );
   EXPECT_EQ( qfile_concatPaths( buf, fits.c_str(), "abcd" ), -1 );
   EXPECT_EQ( qfile_concatPaths( buf, toolong.c_str() ), -1 );
}

TEST( QFile, MakePathAndTouch )
{
   std::string root = testutil_tmpdir();
   std::string deep = root + "/a/b/c/";
   EXPECT_EQ( mkpath( deep.c_str() ), 0 );
   struct stat st;
   ASSERT_EQ( stat( ( root + "/a/b/c" ).c_str(), &st ), 0 );
   EXPECT_TRUE( S_ISDIR( st.st_mode ) );
   EXPECT_EQ( mkpath( deep.c_str() ), 0 ); /* already there */
   EXPECT_EQ( qfile_dirMakeExist( ( root + "/x/y" ).c_str() ), 0 );
   EXPECT_EQ( qfile_fileExists( ( root + "/x/y" ).c_str() ), 1 );

   std::string f = root + "/a/file";
   EXPECT_EQ( qfile_fileExists( f.c_str() ), 0 );
   EXPECT_EQ( qfile_touch( f.c_str() ), 0 );
   EXPECT_EQ( qfile_fileExists( f.c_str() ), 1 );

   /* A file in the way of a directory. */
   LogCapture log;
   EXPECT_EQ( qfile_dirMakeExist( ( f + "/sub" ).c_str() ), -1 );
   EXPECT_TRUE( log.contains( "Warning: [qfile_dirMakeExist] Dir '" + f +
                              "/sub' does not exist and unable to create: " ) );
   EXPECT_EQ( qfile_touch( ( root + "/none/file" ).c_str() ), -1 );
   EXPECT_TRUE( log.contains( "Warning: [qfile_touch] Unable to touch file '" ) );
}

TEST( QFile, ReadWriteAndCopy )
{
   std::string root = testutil_tmpdir();
   std::string f    = root + "/data.bin";
   std::string data( 20000, '\0' );
   for ( size_t i = 0; i < data.size(); i++ )
      data[i] = (char)( i * 13 );
   EXPECT_EQ( qfile_writeFile( data.data(), data.size(), f.c_str() ), 0 );
   size_t size;
   char  *buf = qfile_readFile( &size, f.c_str() );
   ASSERT_NE( buf, nullptr );
   EXPECT_EQ( std::string( buf, size ), data );
   EXPECT_EQ( buf[size], '\0' );
   free( buf );

   std::string copy = root + "/copy.bin";
   EXPECT_EQ( qfile_copyIfExists( f.c_str(), copy.c_str() ), 0 );
   EXPECT_EQ( testutil_readFile( copy ), data );
   /* A missing source is nothing to copy. */
   EXPECT_EQ( qfile_copyIfExists( ( root + "/none" ).c_str(), copy.c_str() ),
              0 );
   EXPECT_EQ( testutil_readFile( copy ), data );

   LogCapture log;
   EXPECT_EQ( qfile_copyIfExists( f.c_str(), ( root + "/no/dir" ).c_str() ),
              -1 );
   EXPECT_TRUE( log.contains( "Warning: [qfile_copyIfExists] Failure to copy" ) );
   EXPECT_EQ( qfile_readFile( &size, root.c_str() ), nullptr );
   EXPECT_EQ( size, 0u );
   EXPECT_TRUE( log.contains( "Warning: [qfile_readFile] Error occurred while "
                              "opening '" +
                              root + "': It is not a regular file" ) );
   EXPECT_EQ( qfile_readFile( &size, ( root + "/none" ).c_str() ), nullptr );
   EXPECT_EQ( qfile_writeFile( "x", 1, NULL ), -1 );
   EXPECT_EQ( qfile_writeFile( "x", 1, ( root + "/no/dir" ).c_str() ), -1 );
   EXPECT_TRUE( log.contains( "Warning: [qfile_writeFile] Error occurred while "
                              "opening '" ) );
}

/* Two games writing one cache file at once (a cache shared by two runs) each
 * write their own copy aside: neither write fails, and the file is whole. */
TEST( QFile, TwoProcessesWritingOneFileBothSucceed )
{
   std::string f = testutil_tmpdir() + "/shared.bin";
   std::string data( 65536, '\0' );
   for ( size_t i = 0; i < data.size(); i++ )
      data[i] = (char)( i * 7 );
   pid_t kids[2];
   for ( pid_t &kid : kids ) {
      kid = fork();
      ASSERT_GE( kid, 0 );
      if ( kid == 0 ) {
         int failed = 0;
         for ( int i = 0; i < 100; i++ )
            failed += qfile_writeFile( data.data(), data.size(), f.c_str() ) != 0;
         _exit( failed > 0 );
      }
   }
   for ( pid_t kid : kids ) {
      int status = -1;
      ASSERT_EQ( waitpid( kid, &status, 0 ), kid );
      EXPECT_TRUE( WIFEXITED( status ) && WEXITSTATUS( status ) == 0 );
   }
   EXPECT_EQ( testutil_readFile( f ), data );
}

/* The directories are fixed on first use, so each case runs in its own process. */
TEST( QFileDeathTest, UserDirectories )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   static const struct {
      const char *xdg_config, *xdg_cache, *home, *datapath;
      const char *config, *cache;
   } cases[] = {
      { "", "", "/home/u", NULL, "/home/u/.config/kelvaran/",
        "/home/u/.cache/kelvaran/" },
      { "/x/conf", "/x/cache", "/home/u", NULL, "/x/conf/kelvaran/",
        "/x/cache/kelvaran/" },
      { "/x/conf", NULL, "/home/u", "/tmp/k", "/tmp/k/", "/tmp/k/" },
      { NULL, NULL, NULL, NULL, "./kelvaran/", "./kelvaran/" },
   };
   for ( const auto &c : cases ) {
      auto check = [&]() {
         auto set = []( const char *var, const char *v ) {
            if ( v != NULL )
               setenv( var, v, 1 );
            else
               unsetenv( var );
         };
         set( "XDG_CONFIG_HOME", c.xdg_config );
         set( "XDG_CACHE_HOME", c.xdg_cache );
         set( "HOME", c.home );
         conf.datapath = (char *)c.datapath;
         int ok = strcmp( qfile_configPath(), c.config ) == 0 &&
                  strcmp( qfile_cachePath(), c.cache ) == 0;
         fprintf( stderr, "config=%s cache=%s\n", qfile_configPath(),
                  qfile_cachePath() );
         exit( ok ? 0 : 1 );
      };
      EXPECT_EXIT( check(), ::testing::ExitedWithCode( 0 ), "" ) << c.config;
   }
}
