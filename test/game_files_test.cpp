/*
 * The engine's own files against what an unpacked save pack or a stray
 * program can leave under their names.  A first session plays as a person
 * does (New Game, a screenshot, a landing, a take-off that saves, a second
 * landing and a quit that saves again, writes the configuration back and
 * keeps its logs), while the gate of the engine's files lists every name it
 * is asked for: so the names come from where the engine makes them, and a
 * file added later is attacked too.  Then, for each kind of trap (a
 * symbolic link, a hard link, a pipe), every one of those names is made a
 * trap leading to a file of its own outside the game's folders, and the
 * same session is played again in a bounded child: it must come to its end
 * (nothing hangs), leave every file outside as it was, and log each trap it
 * met.
 */
#include <gtest/gtest.h>
#include <errno.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "game_harness.h"
#include "game_ui.h"
#include "menu.h"
#include "qfile.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

/* Per session: the gate's names in the order first asked, and how far the
 * session came. */
std::vector<std::string> asked;
std::set<std::string>    askedOnce;
int                      finished;

void remember( const char *path )
{
   if ( askedOnce.insert( path ).second )
      asked.push_back( path );
}

/* New Game, a screenshot, land, take off (saving), land and quit (saving). */
void play( void )
{
   const int frames = game.frames;
   if ( frames > game_seconds( 60 ) )
      game_fail( "stuck" );
   switch ( game.stage ) {
   case 0:
      /* A pilot of the name already saved: yes, overwrite it. */
      if ( window_exists( "dlgYesNo" ) && frames % game_seconds( 1. / 3. ) == 0 )
         game_tap( SDLK_y );
      if ( game_newGame( "Gate" ) )
         game_nextStage();
      break;
   case 1:
      game_tap( SDLK_KP_MULTIPLY ); /* The screenshot key. */
      game_nextStage();
      break;
   case 2:
   case 5:
      if ( game_firstPort() != NULL && game_landAt( game_firstPort(), frames ) && land_loaded &&
           frames % game_seconds( 1. / 3. ) == 0 && !game_dismissDialogues() )
         game_nextStage();
      break;
   case 3:
      game_clickWidget( land_getWid( LAND_WINDOW_MAIN ), "btnTakeoff" );
      game_nextStage();
      break;
   case 4: /* In space again; a failed save's alert is read and closed. */
      if ( frames % game_seconds( 1. / 3. ) == 0 && !game_dismissDialogues() && !landed &&
           player.p != NULL && frames > game_seconds( 0.5 ) )
         game_nextStage();
      break;
   case 6: {
      SDL_Event e = {};
      e.type      = SDL_QUIT;
      SDL_PushEvent( &e );
      game_nextStage();
      break;
   }
   case 7:
      if ( menu_isOpen( MENU_ASKQUIT ) && frames > game_seconds( 1. / 6. ) ) {
         game_tap( SDLK_y );
         finished = 1;
         game_nextStage();
      }
      break;
   default:
      break;
   }
}

/* Plays the session on home in a bounded child; the names the gate was
 * asked for are written to names, and the log to log.  The child's status:
 * 0 when the session came to its end. */
int playBounded( const std::string &home, const std::string &names, const std::string &log )
{
   return testutil_runBounded(
      [&]() {
         setenv( "XDG_CACHE_HOME", ( home + "/cache" ).c_str(), 1 );
         LogCapture capture;
         asked.clear();
         askedOnce.clear();
         finished    = 0;
         qfile_watch = remember;
         game_run( play, home );
         qfile_watch = nullptr;
         std::ofstream out( names );
         for ( const std::string &p : asked )
            out << p << "\n";
         std::ofstream( log ) << capture.out() << capture.err();
         return ( finished && game_failure()[0] == '\0' ) ? 0 : 10;
      },
      600 );
}

std::vector<std::string> readLines( const std::string &path )
{
   std::vector<std::string> lines;
   std::ifstream            in( path );
   for ( std::string l; std::getline( in, l ); )
      if ( !l.empty() )
         lines.push_back( l );
   return lines;
}

/* Whether path still holds the trap of the kind that was planted. */
bool stillTrap( TestutilTrap kind, const std::string &path )
{
   struct stat st;
   if ( lstat( path.c_str(), &st ) != 0 )
      return false;
   switch ( kind ) {
   case TRAP_SYMLINK:
      return S_ISLNK( st.st_mode );
   case TRAP_HARDLINK:
      return S_ISREG( st.st_mode ) && st.st_nlink > 1;
   case TRAP_PIPE:
      return S_ISFIFO( st.st_mode );
   }
   return false;
}

} // namespace

TEST( GameFiles, TrapsUnderEveryNameOfTheEnginesFilesAreNeverFollowed )
{
   GameFrameStep step( 3 );
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   /* The first session makes every file afresh and the second replaces
    * them (keeping backups); both list their names. */
   const std::string first = testutil_tmpdir(), work = testutil_tmpdir();
   std::vector<std::string> names;
   std::set<std::string>    seen;
   for ( const char *run : { "0", "1" } ) {
      ASSERT_EQ( playBounded( first, work + "/names" + run, work + "/log" + run ), 0 )
         << testutil_readFile( work + "/log" + run );
      for ( const std::string &p : readLines( work + "/names" + run ) )
         if ( p.rfind( first + "/", 0 ) == 0 && seen.insert( p ).second )
            names.push_back( p.substr( first.size() + 1 ) );
   }
   /* Each kind of file the engine keeps is among them. */
   for ( const char *kind :
         { "config/kelvaran/conf.lua", "conf.lua.backup", "data/kelvaran/saves/Gate.qs",
           "saves/Gate.qs.backup",
           "saves/Gate.qs.tmp", "logs/stdout.txt", "_stdout.txt", "screenshots/screenshot",
           "cache/kelvaran/glyphs/", "cache/kelvaran/images/" } ) {
      bool found = false;
      for ( const std::string &n : names )
         found |= n.find( kind ) != std::string::npos;
      EXPECT_TRUE( found ) << kind << " was never asked for";
   }

   for ( TestutilTrap kind : { TRAP_SYMLINK, TRAP_HARDLINK, TRAP_PIPE } ) {
      SCOPED_TRACE( testutil_trapNames[kind] );
      const std::string home = testutil_tmpdir(), outside = testutil_tmpdir();
      fs::copy( first, home, fs::copy_options::recursive | fs::copy_options::copy_symlinks );
      std::vector<std::string> planted;
      for ( size_t i = 0; i < names.size(); i++ ) {
         const std::string target = outside + "/" + std::to_string( i );
         const std::string text   = "outside " + std::to_string( i ) + "\n";
         ASSERT_TRUE( testutil_writeFile( target, text ) );
         if ( testutil_plantTrap( kind, home + "/" + names[i], target ) )
            planted.push_back( names[i] );
      }
      ASSERT_EQ( planted.size(), names.size() );

      const std::string log = work + "/log-" + std::to_string( kind );
      int status = playBounded( home, work + "/names-" + std::to_string( kind ), log );
      EXPECT_EQ( status, 0 ) << "-1: the game hung; 10: the session did not come to its end\n"
                             << testutil_readFile( log );
      /* Nothing was written outside. */
      for ( size_t i = 0; i < names.size(); i++ )
         EXPECT_TRUE( testutil_readFile( outside + "/" + std::to_string( i ) ) ==
                      "outside " + std::to_string( i ) + "\n" )
            << names[i] << " was written through";
      /* A trap the engine opened again and left in place was logged. */
      std::string logged = testutil_readFile( log );
      std::set<std::string> again;
      for ( const std::string &p : readLines( work + "/names-" + std::to_string( kind ) ) )
         if ( p.rfind( home + "/", 0 ) == 0 )
            again.insert( p.substr( home.size() + 1 ) );
      int told = 0;
      for ( const std::string &n : planted ) {
         bool temporary = n.size() > 4 && n.compare( n.size() - 4, 4, ".tmp" ) == 0;
         if ( temporary || again.count( n ) == 0 || !stillTrap( kind, home + "/" + n ) )
            continue;
         if ( kind == TRAP_HARDLINK && n.find( "/saves/" ) != std::string::npos )
            continue; /* Read as the plain file it is; replaced whole by a save. */
         EXPECT_NE( logged.find( fs::path( n ).filename().string() ), std::string::npos )
            << n << " was met and left, untold";
         told++;
      }
      /* The logs at least are written in place, so their traps are met and left. */
      EXPECT_GE( told, 2 );
   }
}
