/*
 * The suite's own machinery: the runner that tells a crash of the leak
 * checker from a failing test, libraries staying mapped until the leak
 * check, and the bounded children that never share a window or device
 * with their parent.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <AL/alc.h>
#include <dlfcn.h>
#include <filesystem>
#include <regex>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "testutil.h"

namespace {

const char *runner = KELVARAN_SOURCE_DIR "/test/support/run_test.sh";

struct RunnerCase {
   const char *what;
   /* Shell code of each run in turn (the last repeats). */
   std::vector<std::string> runs;
   int         status; /* The runner's exit status. */
   int         times;  /* How often the command ran. */
};

const char *tracerCrash =
   "echo 'Tracer caught signal 11: addr=0x0 pc=0x0 sp=0x0' >&2; "
   "echo '==1==LeakSanitizer has encountered a fatal error.' >&2; exit 1";
const char *leakReport =
   "echo '==1==ERROR: LeakSanitizer: detected memory leaks' >&2; exit 1";

} // namespace

TEST( TestRunner, RerunsOnlyWhenTheLeakCheckDidNotRun )
{
   const RunnerCase cases[] = {
      { "passes", { "echo listing; exit 0" }, 0, 1 },
      { "tracer crash, then passes", { tracerCrash, "exit 0" }, 0, 2 },
      { "tracer crash twice, then passes", { tracerCrash, tracerCrash, "exit 0" }, 0, 3 },
      { "tracer crash every time", { tracerCrash }, 1, 4 },
      { "tracer crash, then a real failure", { tracerCrash, "exit 3" }, 3, 2 },
      { "a leak report", { leakReport, "exit 0" }, 1, 1 },
      { "a leak report as the tracer fails",
        { std::string( "echo '==1==ERROR: LeakSanitizer: detected memory "
                       "leaks' >&2; " ) +
             tracerCrash,
          "exit 0" },
        1, 1 },
      { "a failing test", { "exit 1", "exit 0" }, 1, 1 },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.what );
      std::string dir = testutil_tmpdir();
      ASSERT_FALSE( dir.empty() );
      /* The fake test counts its runs and acts as its run number says. */
      std::string script = "#!/bin/sh\necho x >> " + dir + "/runs\n"
                           "n=$(wc -l < " + dir + "/runs)\n";
      for ( size_t i = 0; i < c.runs.size(); i++ )
         script += ( i + 1 < c.runs.size()
                        ? "if [ \"$n\" -eq " + std::to_string( i + 1 ) +
                             " ]; then " + c.runs[i] + "; fi\n"
                        : c.runs[i] + "\n" );
      ASSERT_TRUE( testutil_writeFile( dir + "/fake", script ) );
      std::string cmd = std::string( runner ) + " sh " + dir + "/fake --gtest_filter=x >" +
                        dir + "/out 2>" + dir + "/err";
      int status = system( cmd.c_str() );
      ASSERT_TRUE( WIFEXITED( status ) );
      EXPECT_EQ( WEXITSTATUS( status ), c.status );
      EXPECT_EQ( testutil_readFile( dir + "/runs" ).size(), 2u * c.times );
      /* What the test printed reaches the runner's caller unchanged. */
      if ( c.status == 0 && c.times == 1 )
         EXPECT_EQ( testutil_readFile( dir + "/out" ), "listing\n" );
      if ( c.times >= 2 )
         EXPECT_NE( testutil_readFile( dir + "/err" ).find( "could not run" ),
                    std::string::npos );
   }
}

TEST( TestRunner, LibrariesStayMappedUntilExit )
{
#if defined( __SANITIZE_ADDRESS__ )
   /* Any library of the system GL stack that nothing has loaded yet. */
   const char *candidates[] = { "libglapi.so.0", "libsensors.so.5",
                                "libpciaccess.so.0" };
   for ( const char *lib : candidates ) {
      if ( dlopen( lib, RTLD_NOW | RTLD_NOLOAD ) != NULL )
         continue;
      void *h = dlopen( lib, RTLD_NOW | RTLD_LOCAL );
      if ( h == NULL )
         continue;
      EXPECT_EQ( dlclose( h ), 0 );
      EXPECT_NE( dlopen( lib, RTLD_NOW | RTLD_NOLOAD ), nullptr ) << lib;
      return;
   }
   GTEST_SKIP() << "no unloaded system library to try";
#else
   GTEST_SKIP() << "only sanitizer builds keep libraries mapped";
#endif
}

/* With a file named, the runner appends the processor and wall seconds of
 * each test and its command, and the test's status passes through. */
TEST( TestRunner, WritesEachTestsTimesWhenAsked )
{
   std::string dir = testutil_tmpdir();
   ASSERT_FALSE( dir.empty() );
   std::string cmd = "KELVARAN_TEST_TIMES=" + dir + "/times KELVARAN_TEST_TIMED= " +
                     std::string( runner ) + " sh -c 'exit 3' --gtest_filter=A.B%C";
   for ( int run = 0; run < 2; run++ ) {
      int status = system( cmd.c_str() );
      ASSERT_TRUE( WIFEXITED( status ) );
      EXPECT_EQ( WEXITSTATUS( status ), 3 );
   }
   std::string line = "[0-9]+\\.[0-9]+ [0-9]+\\.[0-9]+ [0-9]+\\.[0-9]+ sh -c exit 3 "
                      "--gtest_filter=A\\.B%C\n";
   EXPECT_TRUE( std::regex_match( testutil_readFile( dir + "/times" ),
                                  std::regex( line + line ) ) )
      << testutil_readFile( dir + "/times" );
}

/* What a bounded child gives: its value, the signal that ended it, or -1
 * when it outlived its bound; and a child that ends through exit() runs
 * none of the test's exit handlers (its folders are left alone). */
TEST( Bounded, AChildGivesItsValueItsSignalOrItsTimeout )
{
   std::string dir = testutil_tmpdir();
   EXPECT_EQ( testutil_runBounded( []() { return 7; }, 60 ), 7 );
   EXPECT_EQ( testutil_runBounded( []() { return raise( SIGKILL ), 0; }, 60 ), 128 + SIGKILL );
   EXPECT_EQ( testutil_runBounded(
                 []() {
                    pause();
                    return 0;
                 },
                 1 ),
              -1 );
   EXPECT_EQ( testutil_runBounded(
                 []() {
                    exit( 3 );
                    return 0;
                 },
                 60 ),
              3 );
   EXPECT_TRUE( std::filesystem::is_directory( dir ) );
}

/* A fork with a window, GL context or audio device open is refused and
 * fails the test; once they are closed, the fork is made. */
TEST( Bounded, AForkIsRefusedWhileAWindowOrAnAudioDeviceIsOpen )
{
   static int status;
   ASSERT_EQ( testutil_openDevice(), nullptr );
   ASSERT_TRUE( testutil_glStart( 64, 64 ) );
   EXPECT_NONFATAL_FAILURE( status = testutil_runBounded( []() { return 0; }, 60 ),
                            "called with a GL context open" );
   EXPECT_EQ( status, -3 );
   testutil_glStop();
   EXPECT_EQ( testutil_openDevice(), nullptr );

   ALCdevice *dev = alcOpenDevice( NULL );
   ASSERT_NE( dev, nullptr );
   ALCcontext *ctx = alcCreateContext( dev, NULL );
   ASSERT_NE( ctx, nullptr );
   alcMakeContextCurrent( ctx );
   EXPECT_NONFATAL_FAILURE( status = testutil_runBounded( []() { return 0; }, 60 ),
                            "called with an audio device open" );
   EXPECT_EQ( status, -3 );
   alcMakeContextCurrent( NULL );
   alcDestroyContext( ctx );
   alcCloseDevice( dev );

   EXPECT_EQ( testutil_runBounded( []() { return 5; }, 60 ), 5 );
}

/* With a window open, the case runs again in a new process that opens its
 * own, up to the call it was started for: there the window is the one this
 * process opened, and each call gives its own body's value. */
TEST( Bounded, AfreshRunsTheCaseAgainWithAWindowOfItsOwn )
{
   ASSERT_TRUE( testutil_glStart( 64, 64 ) );
   const pid_t opener = getpid();
   EXPECT_EQ( testutil_runBoundedAfresh(
                 [&]() {
                    return ( getpid() == opener && testutil_openDevice() != nullptr ) ? 0 : 1;
                 },
                 120 ),
              0 );
   EXPECT_EQ( testutil_runBoundedAfresh( []() { return 4; }, 120 ), 4 );
   testutil_glStop();
}

/* A case that, run again, never comes to the call it was started for gives
 * 125, never a pass.  (Here the new process takes another way: it inherits
 * the mark set before the call.) */
TEST( Bounded, AfreshWithoutComingToItsCallGivesAnError )
{
   const bool again = getenv( "KELVARAN_TEST_TAKEN" ) != NULL;
   setenv( "KELVARAN_TEST_TAKEN", "1", 1 );
   int status = again ? 0 : testutil_runBoundedAfresh( []() { return 0; }, 120 );
   unsetenv( "KELVARAN_TEST_TAKEN" );
   EXPECT_EQ( status, again ? 0 : 125 );
}
