#include <filesystem>
#include <gtest/gtest.h>
#include <physfs.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <regex>
#include <set>
#include <string>
#include <sys/statvfs.h>
#include <thread>
#include <vector>

#include "log.h"
#include "logshare.h"
#include "scriptdir.h"
#include "testutil.h"

namespace fs = std::filesystem;

TEST( Log, MessagesAreCutTo2044Bytes )
{
   static const struct {
      size_t len;
      size_t printed;
   } cases[] = { { 2043, 2043 }, { 2044, 2044 }, { 2045, 2044 }, { 5000, 2044 } };
   for ( const auto &c : cases ) {
      LogCapture  log;
      std::string msg( c.len, 'm' );
      int         n = logprintf( stdout, 1, "%s", msg.c_str() );
      EXPECT_EQ( n, (int)c.printed + 1 );
      EXPECT_EQ( log.out(), std::string( c.printed, 'm' ) + "\n" );
   }
   EXPECT_EQ( logprintf( stdout, 1, NULL ), 0 );
}

TEST( Log, WarningIsOneLineNamingTheFunction )
{
   LogCapture log;
   WARN( "Something %s", "odd" );
   EXPECT_EQ( log.err(), "Warning: [TestBody] Something odd\n" );
   WARN_AS( "qdata_read", "Error occurred while opening '%s': %s", "x", "y" );
   EXPECT_TRUE( log.contains(
      "Warning: [qdata_read] Error occurred while opening 'x': y\n" ) );
   EXPECT_EQ( log.out(), "" );
}

/* A text quoted whole is read no further than a message holds: here one
 * with no end before a page nobody may read. */
TEST( Log, QuotedTextsAreReadOnlyAsFarAsAMessageHolds )
{
   long  page = sysconf( _SC_PAGESIZE );
   char *map  = (char *)mmap( NULL, 2 * page, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0 );
   ASSERT_NE( map, MAP_FAILED );
   ASSERT_EQ( mprotect( map + page, page, PROT_NONE ), 0 );
   size_t len = 2100 > page ? page : 2100;
   char  *s   = map + page - len; /* No terminator before the locked page. */
   memset( s, 'n', len );
   {
      LogCapture log;
      WARN_AS( "outfit_get", "Outfit '%s' not found in stack.", s );
      logprintf( stdout, 1, "%-3s|%s", "ab", s );
      EXPECT_EQ( log.err().size(), 2045u );
      EXPECT_EQ( log.out().size(), 2045u );
   }
   munmap( map, 2 * page );
   /* What a format asks for itself stays as it was. */
   static const struct {
      const char *fmt, *arg, *want;
   } cases[] = { { "[%5s]", "ab", "[   ab]" },     { "[%-4s]", "ab", "[ab  ]" },
                 { "[%.1s]", "ab", "[a]" },        { "[%%s %s]", "ab", "[%s ab]" },
                 { "[%s%%]", "ab", "[ab%]" } };
   for ( const auto &c : cases ) {
      LogCapture log;
      logprintf( stdout, 0, c.fmt, c.arg );
      EXPECT_EQ( log.out(), c.want ) << c.fmt;
   }
   /* A conversion whose flags alone fill a message is used as it stands. */
   std::string flags = "%" + std::string( 2100, '-' ) + "s";
   LogCapture  log;
   logprintf( stdout, 0, flags.c_str(), "ab" );
   EXPECT_EQ( log.out(), "ab" );
}

TEST( Log, RepeatedWarningsAreCountedNotRepeated )
{
   LogCapture log;
   for ( int i = 0; i < 1000; i++ ) {
      WARN_AS( "font_makeChar", "Unable to load character '%#x'!", 0x416 );
      WARN_AS( "ai_run", "Pilot '%s' ai error: %s", i % 2 ? "Arrow" : "Beacon", "boom" );
   }
   WARN_AS( "font_makeChar", "Unable to load character '%#x'!", 0x417 );
   EXPECT_EQ( log.err(), "Warning: [font_makeChar] Unable to load character '0x416'!\n"
                         "Warning: [ai_run] Pilot 'Beacon' ai error: boom\n"
                         "Warning: [ai_run] Pilot 'Arrow' ai error: boom\n"
                         "Warning: [font_makeChar] Unable to load character '0x417'!\n" );
   log.clear();
   log_reportRepeats();
   EXPECT_EQ( log.err(),
              "Repeated 999 more times: Warning: [font_makeChar] Unable to load character '0x416'!\n"
              "Repeated 499 more times: Warning: [ai_run] Pilot 'Beacon' ai error: boom\n"
              "Repeated 499 more times: Warning: [ai_run] Pilot 'Arrow' ai error: boom\n" );
   /* Once reported, a warning is printed again the next time it comes. */
   log.clear();
   WARN_AS( "font_makeChar", "Unable to load character '%#x'!", 0x416 );
   EXPECT_EQ( log.err(), "Warning: [font_makeChar] Unable to load character '0x416'!\n" );
}

TEST( Log, ManyDistinctWarningsAreNeitherLostNorCountedWrongly )
{
   /* More distinct lines than are remembered: each is printed once, every
    * repeat is accounted for, whatever had to be reported early. */
   LogCapture log;
   const int  distinct = 700;
   for ( int round = 0; round < 3; round++ )
      for ( int i = 0; i < distinct; i++ )
         WARN_AS( "test", "line %d", i );
   log_reportRepeats();
   std::string err     = log.err();
   int         printed = 0, counted = 0;
   std::regex  rep( "Repeated ([0-9]+) more times: " );
   for ( size_t at = 0; ( at = err.find( "Warning: [test] line ", at ) ) != std::string::npos; at++ )
      printed++;
   for ( std::sregex_iterator it( err.begin(), err.end(), rep ), end; it != end; ++it ) {
      counted += std::stoi( ( *it )[1] );
      printed--; /* The report quotes the line it counts. */
   }
   EXPECT_EQ( printed + counted, 3 * distinct );
   EXPECT_GE( printed, distinct );
}

TEST( LogDeathTest, FatalErrorNamesTheSource )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   EXPECT_DEATH( ERR( "Broken %d", 7 ),
                 "ERROR test/log_test.cpp:[0-9]+ \\[.*\\]: Broken 7" );
}

class LogFiles : public ::testing::Test {
protected:
   std::string dir;
   void        SetUp( void ) override
   {
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      dir = testutil_tmpdir();
      ASSERT_TRUE( PHYSFS_setWriteDir( dir.c_str() ) );
      ASSERT_TRUE( PHYSFS_mount( dir.c_str(), NULL, 0 ) );
   }
   void TearDown( void ) override
   {
      log_clean();
      log_copy( 0 );
      PHYSFS_deinit();
   }
   std::vector<std::string> logNames( void )
   {
      std::vector<std::string> v;
      if ( fs::exists( dir + "/logs" ) )
         for ( const auto &e : fs::directory_iterator( dir + "/logs" ) )
            v.push_back( e.path().filename() );
      std::sort( v.begin(), v.end() );
      return v;
   }
};

TEST_F( LogFiles, EarlyLinesComeFirstAndDatedCopiesStay )
{
   log_copy( 1 );
   LOGR( "banner" );
   WARN( "early trouble" );
   logprintf( stdout, 0, "pre" );
   logprintf( stdout, 1, "fix" );
   log_redirect();
   LOGR( "late" );
   std::string long_msg( 5000, 'z' );
   LOGR( "%s", long_msg.c_str() );

   std::string out = testutil_readFile( dir + "/logs/stdout.txt" );
   EXPECT_EQ( out, "banner\nprefix\nlate\n" + std::string( 2044, 'z' ) + "\n" );
   EXPECT_EQ( testutil_readFile( dir + "/logs/stderr.txt" ),
              "Warning: [TestBody] early trouble\n" );

   log_clean();
   std::vector<std::string> names = logNames();
   ASSERT_EQ( names.size(), 4u );
   std::regex dated( "[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}_"
                     "(stdout|stderr)\\.txt" );
   EXPECT_TRUE( std::regex_match( names[0], dated ) ) << names[0];
   EXPECT_TRUE( std::regex_match( names[1], dated ) ) << names[1];
   EXPECT_EQ( names[2], "stderr.txt" );
   EXPECT_EQ( names[3], "stdout.txt" );
   EXPECT_EQ( testutil_readFile( dir + "/logs/" + names[1] ), out );
}

TEST_F( LogFiles, EmptyStreamLeavesNoFile )
{
   log_copy( 1 );
   LOGR( "only stdout" );
   log_redirect();
   log_clean();
   std::vector<std::string> names = logNames();
   ASSERT_EQ( names.size(), 2u );
   EXPECT_NE( names[0].find( "_stdout.txt" ), std::string::npos );
   EXPECT_EQ( names[1], "stdout.txt" );
}

/* What an attacker leaves under a log's name (a symbolic link, a hard link
 * to a file elsewhere, a pipe) is never written through nor waited on, in
 * the logs' folder or in the folder the player's link to it leads to: the
 * log goes without that file, the refusal is told, and the file outside
 * stays as it was. */
TEST_F( LogFiles, TrapsUnderALogsNameAreNeverFollowed )
{
   static const char *const traps[] = { "symbolic link", "hard link", "pipe",
                                        "symbolic link in a linked folder" };
   for ( int trap = 0; trap < 4; trap++ ) {
      SCOPED_TRACE( traps[trap] );
      const std::string outside = testutil_tmpdir();
      fs::remove_all( dir + "/logs" );
      if ( trap == 3 )
         ASSERT_EQ( symlink( testutil_tmpdir().c_str(), ( dir + "/logs" ).c_str() ), 0 );
      else
         ASSERT_TRUE( fs::create_directory( dir + "/logs" ) );
      for ( const char *name : { "stdout.txt", "stderr.txt" } ) {
         const std::string target = outside + "/" + name, path = dir + "/logs/" + name;
         ASSERT_TRUE( testutil_writeFile( target, "outside\n" ) );
         ASSERT_TRUE( testutil_plantTrap( (TestutilTrap)( trap % 3 ), path, target ) ) << name;
      }
      int status = testutil_runBounded(
         [&]() {
            LogCapture log;
            log_copy( 1 );
            LOGR( "a line" );
            WARN( "a warning" );
            log_redirect();
            LOGR( "a later line" );
            log_clean();
            return log.contains( "Log file 'logs/stdout.txt' is not used" ) &&
                         log.contains( "Log file 'logs/stderr.txt' is not used" )
                      ? 0
                      : 10;
         },
         20 );
      EXPECT_EQ( status, 0 ) << "-1: the log waited for ever";
      for ( const char *name : { "stdout.txt", "stderr.txt" } )
         EXPECT_EQ( testutil_readFile( outside + "/" + name ), "outside\n" ) << name;
      size_t n = 0;
      for ( auto it = fs::directory_iterator( outside ); it != fs::directory_iterator(); ++it )
         n++;
      EXPECT_EQ( n, 2u ) << "a file was made outside";
      fs::remove_all( dir + "/logs" );
   }
}

/* A player who keeps the logs on another disk, with a link in place of
 * the logs' folder, gets them there: both logs, their dated copies, and
 * the link as it was. */
TEST_F( LogFiles, ALogsFolderThePlayerLinkedElsewhereIsWritten )
{
   const std::string elsewhere = testutil_tmpdir();
   fs::remove_all( dir + "/logs" );
   ASSERT_EQ( symlink( elsewhere.c_str(), ( dir + "/logs" ).c_str() ), 0 );
   LogCapture capture;
   log_copy( 1 );
   LOGR( "before the files" );
   log_redirect();
   LOGR( "a line" );
   WARN( "a warning" );
   log_clean();
   EXPECT_FALSE( capture.contains( "is not used" ) ) << capture.err();
   EXPECT_TRUE( fs::is_symlink( dir + "/logs" ) );
   EXPECT_EQ( testutil_readFile( elsewhere + "/stdout.txt" ), "before the files\na line\n" );
   EXPECT_NE( testutil_readFile( elsewhere + "/stderr.txt" ).find( "a warning" ), std::string::npos );
   int dated = 0;
   for ( const auto &e : fs::directory_iterator( elsewhere ) )
      dated += e.path().filename().string().find( "_std" ) != std::string::npos;
   EXPECT_EQ( dated, 2 );
}

TEST_F( LogFiles, BufferDroppedWithoutRedirect )
{
   log_copy( 0 ); /* never on: writes nothing */
   log_copy( 1 );
   LOGR( "dropped" );
   log_copy( 0 );
   log_clean();
   EXPECT_TRUE( logNames().empty() );
   EXPECT_FALSE( fs::exists( dir + "/logs" ) );
}

/* Worker threads log while the main thread buffers and then opens the files. */
TEST_F( LogFiles, ThreadsLogSafely )
{
   const int threads = 8, lines = 300;
   log_copy( 1 );
   std::vector<std::thread> pool;
   for ( int t = 0; t < threads; t++ )
      pool.emplace_back( [t]() {
         for ( int i = 0; i < lines; i++ )
            logprintf( ( i % 2 ) ? stdout : stderr, 1, "thread %d line %d", t,
                       i );
      } );
   for ( int i = 0; i < 50; i++ )
      LOGR( "main %d", i );
   log_redirect();
   for ( auto &th : pool )
      th.join();
   log_clean();

   std::string out = testutil_readFile( dir + "/logs/stdout.txt" );
   std::string err = testutil_readFile( dir + "/logs/stderr.txt" );
   std::regex  line( "(thread [0-9]+|main) (line )?[0-9]+" );
   int         n = 0;
   for ( const std::string &text : { out, err } ) {
      size_t start = 0, end;
      while ( ( end = text.find( '\n', start ) ) != std::string::npos ) {
         std::string l = text.substr( start, end - start );
         EXPECT_TRUE( std::regex_match( l, line ) ) << l;
         n++;
         start = end + 1;
      }
      EXPECT_EQ( start, text.size() );
   }
   EXPECT_EQ( n, threads * lines + 50 );
}

/* Every run keeps a dated copy of its logs; earlier runs' beyond the latest
 * few are removed, and nothing else in the directory is touched. */
TEST_F( LogFiles, OnlyTheLatestDatedCopiesStay )
{
   std::vector<std::string> planted;
   for ( int i = 0; i < 40; i++ ) {
      char name[64];
      snprintf( name, sizeof( name ), "2020-01-%02d_00-00-00_%s.txt", 1 + i / 2,
                ( i % 2 ) ? "stderr" : "stdout" );
      planted.push_back( name );
      ASSERT_TRUE( testutil_writeFile( dir + "/logs/" + name, "old run\n" ) );
   }
   const char *const others[] = { "notes.txt", "2020-01-01_stdout.txt", "x2020-01-01_00-00-00_stdout.txt" };
   for ( const char *o : others )
      ASSERT_TRUE( testutil_writeFile( dir + "/logs/" + o, "kept\n" ) );
   log_redirect();
   LOGR( "this run" );
   WARN( "this run" );
   log_clean();

   std::vector<std::string> names = logNames();
   std::set<std::string>    have( names.begin(), names.end() );
   for ( const char *o : others )
      EXPECT_TRUE( have.count( o ) ) << o;
   EXPECT_TRUE( have.count( "stdout.txt" ) && have.count( "stderr.txt" ) );
   int dated_out = 0, dated_err = 0;
   for ( const std::string &n : names ) {
      dated_out += std::regex_match( n, std::regex( "[0-9-]{10}_[0-9-]{8}_stdout\\.txt" ) );
      dated_err += std::regex_match( n, std::regex( "[0-9-]{10}_[0-9-]{8}_stderr\\.txt" ) );
   }
   EXPECT_EQ( dated_out, LOG_DATED_KEEP );
   EXPECT_EQ( dated_err, LOG_DATED_KEEP );
   /* The latest earlier runs stay with this one; the oldest are gone. */
   EXPECT_TRUE( have.count( "2020-01-20_00-00-00_stdout.txt" ) );
   EXPECT_TRUE( have.count( "2020-01-12_00-00-00_stderr.txt" ) );
   EXPECT_FALSE( have.count( "2020-01-11_00-00-00_stdout.txt" ) );
   EXPECT_FALSE( have.count( "2020-01-01_00-00-00_stderr.txt" ) );
   /* A run that logged to no file leaves the directory as it was. */
   log_copy( 0 );
   log_clean();
   EXPECT_EQ( logNames(), names );
}

/* Script lines count against the scripts' disk account: on a disk already
 * down to the saves' reserve not one is logged, one line says why, and
 * the engine's own lines go on. */
TEST_F( LogFiles, ScriptLinesLeaveTheDisksReserve )
{
   struct statvfs vfs;
   ASSERT_EQ( statvfs( dir.c_str(), &vfs ), 0 );
   int64_t freeNow       = (int64_t)vfs.f_bavail * (int64_t)vfs.f_frsize;
   scriptdir_diskReserve = freeNow + ( (int64_t)256 << 20 );
   log_redirect();
   std::string line( 1000, 's' );
   {
      TestutilQuiet quiet;
      log_scriptBegin();
      for ( int i = 0; i < 3000; i++ ) {
         LOGR( "%s", line.c_str() );
         WARN( "%s", line.c_str() );
      }
      log_scriptEnd();
      LOGR( "engine line" );
   }
   scriptdir_diskReserve = (int64_t)64 << 20;
   std::string out = testutil_readFile( dir + "/logs/stdout.txt" );
   EXPECT_EQ( out, "Script output is no longer logged: Script files may not take the disk's last " +
                      std::to_string( ( freeNow >> 20 ) + 256 ) + " MiB.\nengine line\n" );
   EXPECT_EQ( testutil_readFile( dir + "/logs/stderr.txt" ), "" );
   EXPECT_EQ( logshare_bytes(), 0 );
}

/*
 * The log's share is an account of its own: a script that filled the quota
 * of its files, as it may, is still heard in the log files and on the
 * terminal, its print and its warn alike.
 */
TEST_F( LogFiles, AScriptWithItsFilesFullIsStillLogged )
{
   const char *why = NULL;
   ScriptFile *f   = scriptdir_openWrite( "full.bin", 8, &why );
   ASSERT_NE( f, nullptr ) << why;
   std::string chunk( (size_t)1 << 20, 'f' );
   for ( int64_t i = 0; i < ( SCRIPTDIR_MAX_BYTES >> 20 ); i++ )
      ASSERT_EQ( scriptdir_write( f, chunk.data(), (int64_t)chunk.size(), &why ),
                 (int64_t)chunk.size() )
         << why;
   EXPECT_EQ( scriptdir_write( f, "x", 1, &why ), -1 ) << "the files are full";
   EXPECT_EQ( scriptdir_close( f ), 0 );

   log_redirect();
   {
      LogCapture log;
      log_scriptPrint( "still printing" );
      log_scriptWarn( "still warning" );
      EXPECT_EQ( log.out(), "still printing\n" );
      EXPECT_EQ( log.err(), "Warning: [cli_warn] still warning\n" );
   }
   EXPECT_EQ( testutil_readFile( dir + "/logs/stdout.txt" ), "still printing\n" );
   EXPECT_EQ( testutil_readFile( dir + "/logs/stderr.txt" ),
              "Warning: [cli_warn] still warning\n" );
   int64_t bytes, entries;
   scriptdir_usage( &bytes, &entries );
   EXPECT_EQ( bytes, SCRIPTDIR_MAX_BYTES ) << "log lines are not script files";
   EXPECT_EQ( logshare_bytes(), (int64_t)( 15 + 34 ) );
}

/*
 * Past the scripts' share, a script's own words go nowhere but the console,
 * while a warning the engine gives inside a script call still reaches the
 * terminal (but no log file), and the engine's lines outside a call are
 * logged as ever.
 */
TEST_F( LogFiles, EngineWarningsInAScriptCallAlwaysReachTheTerminal )
{
   log_redirect();
   std::string line( 1000, 's' );
   LogCapture  log;
   {
      TestutilQuiet quiet;
      log_scriptBegin();
      for ( int64_t i = 0; i <= LOGSHARE_MAX / 1000; i++ )
         log_scriptPrint( line.c_str() );
      log.clear();
      log_scriptPrint( "dropped print" );
      log_scriptWarn( "dropped warn" );
      WARN_AS( "pilot_get", "Pilot %u not found.", 77u );
      log_scriptEnd();
      LOGR( "engine line" );
   }
   EXPECT_EQ( log.out(), "engine line\n" );
   EXPECT_EQ( log.err(), "Warning: [pilot_get] Pilot 77 not found.\n" );
   log_clean();
   std::string out = testutil_readFile( dir + "/logs/stdout.txt" );
   std::string err = testutil_readFile( dir + "/logs/stderr.txt" );
   EXPECT_NE( out.find( "Script output is no longer logged: scripts printed 4 MiB.\n"
                        "engine line\n" ),
              std::string::npos );
   EXPECT_EQ( out.find( "dropped" ), std::string::npos );
   EXPECT_EQ( err, "" );
   EXPECT_LE( (int64_t)out.size(), LOGSHARE_MAX + 200 );
}
