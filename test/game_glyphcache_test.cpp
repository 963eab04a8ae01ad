/*
 * The glyph cache among the player's own files.  The player keeps files of
 * their own beside the game's cache folder, and made its "glyphs" folder a
 * link to a folder of old files of theirs.  Starts of the game that file
 * more glyph fields than the cache may hold (its bound lowered for the
 * test) follow the link and keep the cache to its bound by removing its
 * own fields, and never one of the player's files.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "font_field.h"
#include "game_harness.h"
#include "qorv.h"
#include "testutil.h"

namespace {

/* The bound of the test: a start files more fields than this. */
constexpr int BOUND = 40;

int finished;

/* New Game, a moment in space with the HUD, and the end of the session. */
void play( void )
{
   const int frames = game.frames;
   if ( frames > game_seconds( 60 ) )
      game_fail( "stuck at stage %d", game.stage );
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Glyphs" ) )
         game_nextStage();
      break;
   case 1:
      if ( frames > game_seconds( 1. ) ) {
         finished = 1;
         quit     = 1;
      }
      break;
   default:
      break;
   }
}

/* One start on home, its cache bounded to BOUND fields, in a bounded
 * child; the log is written to log.  0 when the session came to its end. */
int startOnce( const std::string &home, const std::string &log )
{
   return testutil_runBounded(
      [&]() {
         setenv( "XDG_CACHE_HOME", ( home + "/cache" ).c_str(), 1 );
         font_fieldMaxFiles = BOUND;
         LogCapture capture;
         finished = 0;
         game_run( play, home );
         testutil_writeFile( log, capture.out() + capture.err() );
         return ( finished && game_failure()[0] == '\0' ) ? 0 : 10;
      },
      300 );
}

/* How many of a folder's entries are regular files named as fields. */
int fieldsIn( const std::string &dir )
{
   int  n = 0;
   DIR *d = opendir( dir.c_str() );
   if ( d == NULL )
      return 0;
   for ( struct dirent *e = readdir( d ); e != NULL; e = readdir( d ) ) {
      struct stat st;
      bool        hex = strlen( e->d_name ) == 32 &&
                 strspn( e->d_name, "0123456789abcdef" ) == 32;
      if ( hex && lstat( ( dir + "/" + e->d_name ).c_str(), &st ) == 0 && S_ISREG( st.st_mode ) )
         n++;
   }
   closedir( d );
   return n;
}

} // namespace

TEST( GameGlyphCache, ThePlayersFilesBesideAndUnderTheCacheAreNeverRemoved )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   const std::string home = testutil_tmpdir(), work = testutil_tmpdir();
   const std::string game_cache = home + "/cache/kelvaran", old = home + "/old-photos";
   /* The player's files: a year old, beside the cache folder, in a folder
    * of their own beside it, and in the folder "glyphs" leads to. */
   std::map<std::string, std::string> mine;
   for ( int i = 0; i < 300; i++ )
      mine[old + "/IMG_" + std::to_string( 1000 + i ) + ".jpg"] = "photo " + std::to_string( i );
   mine[old + "/0123456789abcdef0123456789abcdef.jpg"] = "a photo named by its digest";
   mine[game_cache + "/notes.txt"]                        = "the player's notes";
   mine[game_cache + "/0123456789abcdef0123456789abcdef"] = "a file named as a field, beside";
   for ( int i = 0; i < 20; i++ )
      mine[game_cache + "/mine/" + std::to_string( i )] = "kept " + std::to_string( i );
   const struct timespec year_ago[2] = { { time( NULL ) - 365 * 86400, 0 },
                                         { time( NULL ) - 365 * 86400, 0 } };
   for ( const auto &[path, text] : mine ) {
      ASSERT_TRUE( testutil_writeFile( path, text ) );
      ASSERT_EQ( utimensat( AT_FDCWD, path.c_str(), year_ago, 0 ), 0 );
   }
   ASSERT_EQ( symlink( old.c_str(), ( game_cache + "/glyphs" ).c_str() ), 0 );

   for ( int start = 0; start < 2; start++ ) {
      const std::string log = work + "/log" + std::to_string( start );
      ASSERT_EQ( startOnce( home, log ), 0 ) << testutil_readFile( log );
      for ( const auto &[path, text] : mine )
         ASSERT_EQ( testutil_readFile( path ), text ) << path << " was removed or changed";
      /* The cache followed the link and keeps its bound over its own fields. */
      struct stat st;
      ASSERT_EQ( lstat( ( game_cache + "/glyphs" ).c_str(), &st ), 0 );
      EXPECT_TRUE( S_ISLNK( st.st_mode ) );
      int fields = fieldsIn( old );
      EXPECT_LE( fields, BOUND ) << "start " << start;
      EXPECT_GE( fields, BOUND * 3 / 4 ) << "start " << start;
      const std::string logged = testutil_readFile( log );
      EXPECT_NE( logged.find( "holds 301 files that are not its own; they are left alone" ),
                 std::string::npos )
         << logged;
      EXPECT_NE( logged.find( "fields used longest ago" ), std::string::npos ) << logged;
   }
}
