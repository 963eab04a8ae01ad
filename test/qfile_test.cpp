#include <gtest/gtest.h>
#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

/*
 * The engine's own files: under the name a file is read, written, touched
 * or copied to, an attacker may have left a symbolic link, a hard link to a
 * file elsewhere or a pipe, and a linked folder may stand on the way.
 * Nothing outside is ever written or read, no call waits on a pipe, and
 * each refusal is told.  A bounded child runs each call, since the fault
 * is a call that never returns.
 */
TEST( QFile, TrapsUnderAFilesNameAreNeverFollowed )
{
   /* The three traps of testutil_plantTrap, and a linked folder. */
   enum Trap { SYMLINK = TRAP_SYMLINK, HARDLINK = TRAP_HARDLINK, PIPE = TRAP_PIPE, LINKED_FOLDER };
   enum Call { READ, WRITE, TOUCH, COPY_TO };
   static const char *const trapName[] = { "symbolic link", "hard link", "pipe", "linked folder" };
   static const char *const callName[] = { "read", "write", "touch", "copy to" };
   for ( Trap trap : { SYMLINK, HARDLINK, PIPE, LINKED_FOLDER } )
      for ( Call call : { READ, WRITE, TOUCH, COPY_TO } ) {
         SCOPED_TRACE( std::string( trapName[trap] ) + ", " + callName[call] );
         const std::string root = testutil_tmpdir(), outside = testutil_tmpdir();
         const std::string secret = outside + "/secret", source = root + "/source";
         ASSERT_TRUE( testutil_writeFile( secret, "outside\n" ) );
         ASSERT_TRUE( testutil_writeFile( source, "new text\n" ) );
         ASSERT_EQ( mkdir( ( root + "/dir" ).c_str(), 0700 ), 0 );
         std::string file = root + "/dir/file";
         if ( trap != LINKED_FOLDER )
            ASSERT_TRUE( testutil_plantTrap( (TestutilTrap)trap, file, secret ) );
         else {
            /* The file's own name is free; its folder leads outside. */
            ASSERT_EQ( symlink( outside.c_str(), ( root + "/linked" ).c_str() ), 0 );
            file = root + "/linked/secret";
         }
         /* Where a file is replaced whole, its temporary names too. */
         for ( const std::string &tmp :
               { file + ".tmp", file + "." + std::to_string( getpid() ) + ".tmp" } )
            if ( trap != LINKED_FOLDER )
               ASSERT_EQ( symlink( ( outside + "/tmp" ).c_str(), tmp.c_str() ), 0 );
         int status = testutil_runBounded(
            [&]() {
               /* root is the write directory, so the gate walks from there. */
               if ( !PHYSFS_init( NULL ) || !PHYSFS_setWriteDir( root.c_str() ) )
                  return 30;
               LogCapture log;
               int        ret = 0;
               switch ( call ) {
               case READ: {
                  size_t size;
                  char  *buf = qfile_readFile( &size, file.c_str() );
                  /* A file with other names is still only read. */
                  if ( buf != NULL && ( trap != HARDLINK || std::string( buf ) != "outside\n" ) )
                     ret = 20;
                  free( buf );
                  if ( buf == NULL && !log.contains( file ) )
                     ret = 21;
                  return ret;
               }
               case WRITE:
                  ret = qfile_writeFile( "new text\n", 9, file.c_str() );
                  break;
               case TOUCH:
                  ret = qfile_touch( file.c_str() );
                  break;
               case COPY_TO:
                  ret = qfile_copyIfExists( source.c_str(), file.c_str() );
                  break;
               }
               /* Written whole under a new name and renamed over the trap's
                * name, or refused and told. */
               if ( ret == 0 && call != TOUCH && trap != LINKED_FOLDER &&
                    testutil_readFile( file ) != "new text\n" )
                  return 22;
               if ( ret != 0 && !log.contains( file ) )
                  return 23;
               if ( call == TOUCH && trap != LINKED_FOLDER && ret == 0 )
                  return 24;
               return ( trap == LINKED_FOLDER && ret == 0 ) ? 25 : 0;
            },
            20 );
         EXPECT_EQ( status, 0 ) << "-1: the call waited for ever";
         EXPECT_EQ( testutil_readFile( secret ), "outside\n" );
         EXPECT_NE( access( ( outside + "/tmp" ).c_str(), F_OK ), 0 );
      }
}

/* The honest path: a file written is read back, a file replaced keeps the
 * permissions its owner gave it and leaves no temporary file, and a file
 * touched keeps what it holds. */
TEST( QFile, AnOrdinaryFileIsReplacedWhole )
{
   const std::string root = testutil_tmpdir(), file = root + "/sub/data";
   ASSERT_EQ( mkpath( ( root + "/sub" ).c_str() ), 0 );
   ASSERT_TRUE( testutil_writeFile( file, "old" ) );
   ASSERT_EQ( chmod( file.c_str(), 0600 ), 0 );
   struct stat was;
   ASSERT_EQ( stat( file.c_str(), &was ), 0 );
   ASSERT_EQ( qfile_writeFile( "new", 3, file.c_str() ), 0 );
   EXPECT_EQ( testutil_readFile( file ), "new" );
   struct stat now;
   ASSERT_EQ( stat( file.c_str(), &now ), 0 );
   EXPECT_EQ( now.st_mode & 07777, 0600u );
   EXPECT_NE( now.st_ino, was.st_ino ); /* a new file, renamed into place */
   EXPECT_EQ( qfile_touch( file.c_str() ), 0 );
   EXPECT_EQ( testutil_readFile( file ), "new" );
   size_t size;
   char  *buf = qfile_readFile( &size, file.c_str() );
   ASSERT_NE( buf, nullptr );
   EXPECT_EQ( std::string( buf, size ), "new" );
   free( buf );
   EXPECT_EQ( access( ( file + ".tmp" ).c_str(), F_OK ), -1 );
   /* A temporary file left by a write that was killed is cleared out of
    * the way, and the write goes on. */
   ASSERT_TRUE( testutil_writeFile( file + ".tmp", "left" ) );
   ASSERT_EQ( qfile_writeFile( "newer", 5, file.c_str() ), 0 );
   EXPECT_EQ( testutil_readFile( file ), "newer" );
   EXPECT_EQ( access( ( file + ".tmp" ).c_str(), F_OK ), -1 );
}

/* What the gate's helpers see through a folder: the names listed there. */
static void listName( const char *name, const struct stat *st, void *data )
{
   (void)st;
   static_cast<std::string *>( data )->append( name ).append( ";" );
}

/*
 * The game's own folders just below its write and cache directories may be
 * links the player made (a saves folder moved to another disk): each is
 * written, read, listed and cleared through the link as it stands, while
 * below it a link under a name or in place of a folder is still never
 * followed, and a folder of any other name stays refused when linked.  The
 * directories are fixed on first use, so the case runs in its own process.
 */
TEST( QFileDeathTest, TheGamesOwnFoldersMayBeLinksThePlayerMade )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   auto check = []() {
      const std::string home = testutil_tmpdir(), elsewhere = testutil_tmpdir();
      setenv( "XDG_CACHE_HOME", ( home + "/cache" ).c_str(), 1 );
      const std::string write = home + "/data", cache = qfile_cachePath();
      if ( mkpath( write.c_str() ) != 0 || mkpath( cache.c_str() ) != 0 ||
           !PHYSFS_init( NULL ) || !PHYSFS_setWriteDir( write.c_str() ) )
         exit( 30 );
      static const struct {
         bool        cache;  /* Below the cache directory, else the write directory. */
         const char *folder;
         bool        own;    /* One of the game's own folders there. */
      } cases[] = {
         { false, "saves", true },       { false, "screenshots", true },
         { false, "logs", true },        { true, "glyphs", true },
         { true, "collisions", true },   { true, "images", true },
         { false, "scriptfiles", false }, { false, "glyphs", false },
         { true, "saves", false },
      };
      int failed = 0;
      auto expect = [&]( bool ok, const std::string &what ) {
         if ( !ok ) {
            fprintf( stderr, "failed: %s\n", what.c_str() );
            failed++;
         }
      };
      for ( const auto &c : cases ) {
         const std::string base   = c.cache ? cache : write + "/";
         const std::string where  = elsewhere + "/" + ( c.cache ? "c-" : "w-" ) + c.folder;
         const std::string folder = base + c.folder, name = std::string( c.folder ) + ": ";
         const std::string secret = where + ".secret";
         mkpath( where.c_str() );
         testutil_writeFile( secret, "outside\n" );
         if ( symlink( where.c_str(), folder.c_str() ) != 0 )
            exit( 31 );
         int wrote = qfile_writeFile( "new", 3, ( folder + "/x" ).c_str() );
         expect( ( wrote == 0 ) == c.own, name + "a file written" );
         if ( !c.own ) {
            expect( testutil_readFile( where + "/x" ) == "", name + "nothing written through" );
            continue;
         }
         expect( testutil_readFile( where + "/x" ) == "new", name + "the file where the link leads" );
         size_t size = 0;
         char  *buf  = qfile_readFile( &size, ( folder + "/x" ).c_str() );
         expect( buf != NULL && std::string( buf, size ) == "new", name + "read back" );
         free( buf );
         struct stat st;
         expect( qfile_lstat( ( folder + "/x" ).c_str(), &st ) == 0 && S_ISREG( st.st_mode ),
                 name + "its status" );
         expect( qfile_touch( ( folder + "/y" ).c_str() ) == 0, name + "a file touched" );
         std::string listed;
         expect( qfile_listDir( folder.c_str(), listName, &listed ) == 0 &&
                    listed.find( "x;" ) != std::string::npos &&
                    listed.find( "y;" ) != std::string::npos,
                 name + "listed: " + listed );
         /* Below it the gate holds as anywhere: a link under a name or as a
          * folder is never followed. */
         symlink( secret.c_str(), ( where + "/trap" ).c_str() );
         symlink( elsewhere.c_str(), ( where + "/sub" ).c_str() );
         expect( qfile_touch( ( folder + "/trap" ).c_str() ) != 0, name + "a link under a name" );
         expect( qfile_writeFile( "new", 3, ( folder + "/sub/z" ).c_str() ) != 0,
                 name + "a linked folder below" );
         expect( testutil_readFile( secret ) == "outside\n", name + "the file outside" );
         expect( access( ( elsewhere + "/z" ).c_str(), F_OK ) != 0, name + "nothing made outside" );
         expect( qfile_remove( ( folder + "/x" ).c_str() ) == 0 &&
                    access( ( where + "/x" ).c_str(), F_OK ) != 0,
                 name + "a file removed" );
         struct stat link;
         expect( lstat( folder.c_str(), &link ) == 0 && S_ISLNK( link.st_mode ),
                 name + "the link as it was" );
      }
      exit( failed > 0 ? 1 : 0 );
   };
   EXPECT_EXIT( check(), ::testing::ExitedWithCode( 0 ), "" );
}

/*
 * A temporary file is made under the plain name when nothing holds it: a
 * file left there by a write that was killed (a regular file of this user
 * with no other name, which no writer holds) is cleared first.  A file a
 * writer holds, one with another name or of another user is left as it is
 * for a short name of the process's own, and so is a name too long for
 * the file system: every file that fits gets a temporary file.
 */
TEST( QFile, ATemporaryFileLeftBehindIsClearedAndNothingElse )
{
   const std::string root = testutil_tmpdir();
   const std::string file = root + "/data", tmp = file + ".tmp";
   enum Held { LEFT_BEHIND, HELD_BY_A_WRITER, SECOND_NAME, OTHER_USER };
   static const char *const what[] = { "left behind", "held by a writer", "with a second name",
                                       "of another user" };
   for ( Held held : { LEFT_BEHIND, HELD_BY_A_WRITER, SECOND_NAME, OTHER_USER } ) {
      SCOPED_TRACE( what[held] );
      unlink( tmp.c_str() );
      int  writer = -1;
      char name[QFILE_PATH_MAX + 32];
      if ( held == HELD_BY_A_WRITER ) {
         writer = qfile_openTemp( file.c_str(), name, sizeof( name ) );
         ASSERT_GE( writer, 0 );
         ASSERT_EQ( std::string( name ), tmp );
      } else
         ASSERT_TRUE( testutil_writeFile( tmp, "left" ) );
      if ( held == SECOND_NAME )
         ASSERT_EQ( link( tmp.c_str(), ( root + "/other" ).c_str() ), 0 );
      if ( held == OTHER_USER && ( geteuid() != 0 || chown( tmp.c_str(), 65534, 65534 ) != 0 ) )
         continue; /* Only the superuser can give a file away. */
      int fd = qfile_openTemp( file.c_str(), name, sizeof( name ) );
      ASSERT_GE( fd, 0 );
      bool plain = std::string( name ) == tmp;
      EXPECT_EQ( plain, held == LEFT_BEHIND ) << name;
      if ( held != LEFT_BEHIND ) {
         EXPECT_EQ( access( tmp.c_str(), F_OK ), 0 );
         EXPECT_LE( strlen( strrchr( name, '/' ) ), strlen( "/.4194304-63.tmp" ) ) << name;
      }
      ASSERT_EQ( write( fd, "new", 3 ), 3 );
      ASSERT_EQ( qfile_replace( fd, name, file.c_str() ), 0 );
      EXPECT_EQ( testutil_readFile( file ), "new" );
      EXPECT_NE( access( name, F_OK ), 0 );
      if ( writer >= 0 )
         qfile_dropTemp( writer, tmp.c_str() );
      unlink( ( root + "/other" ).c_str() );
   }
   /* The longest name the file system takes still gets a temporary file. */
   const std::string longest = root + "/" + std::string( 255, 'n' );
   ASSERT_TRUE( testutil_writeFile( longest, "old" ) );
   EXPECT_EQ( qfile_writeFile( "new", 3, longest.c_str() ), 0 );
   EXPECT_EQ( testutil_readFile( longest ), "new" );
}
