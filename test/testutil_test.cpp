/*
 * The suite's own machinery: the runner that tells a crash of the leak
 * checker from a failing test, and libraries staying mapped until the leak
 * check.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>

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
