/*
 * Bounded children: a case whose failure is a process that never returns
 * runs the doubtful part in a child process the test can wait for and kill.
 * Here rather than in testutil.cpp, which the benchmarks link without a
 * test framework: a refusal fails the running test.
 */
#include "test_env.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <AL/alc.h>
#include <SDL2/SDL.h>

extern char **environ;

namespace {
/* Whole run: in a process started by testutil_runBoundedAfresh, the call of
 * the case it was started for (from one); 0 in any other process. */
int afresh_target = 0;
/* Per case: calls of testutil_runBoundedAfresh so far. */
int afresh_calls = 0;

const char *const AFRESH_VAR = "KELVARAN_BOUNDED_CALL";

/* Counts each case's calls from its start, and ends a process started for
 * a call that its case never came to.  There the failures are kept to be
 * told only then: a check of an earlier call's 0 may fail harmlessly. */
class AfreshCounter : public ::testing::EmptyTestEventListener {
   std::string failures;

   void OnTestStart( const ::testing::TestInfo & ) override { afresh_calls = 0; }
   void OnTestPartResult( const ::testing::TestPartResult &r ) override
   {
      if ( afresh_target != 0 && r.failed() )
         failures += std::string( r.file_name() != NULL ? r.file_name() : "" ) + ":" +
                     std::to_string( r.line_number() ) + ": " + r.message() + "\n";
   }
   void OnTestEnd( const ::testing::TestInfo &info ) override
   {
      if ( afresh_target == 0 )
         return;
      fprintf( stderr, "%s%s.%s ended without coming to its bounded call %d again\n",
               failures.c_str(), info.test_suite_name(), info.name(), afresh_target );
      fflush( NULL );
      testutil_cleanupNow();
      _exit( 125 );
   }
};

/* Waits up to seconds for the child: its status as testutil_runBounded gives it. */
int waitBounded( pid_t pid, int seconds )
{
   const struct timespec step = { 0, 20 * 1000 * 1000 };
   for ( int i = 0; i < seconds * 50; i++ ) {
      int status;
      if ( waitpid( pid, &status, WNOHANG ) == pid )
         return WIFEXITED( status ) ? WEXITSTATUS( status ) : 128 + WTERMSIG( status );
      nanosleep( &step, NULL );
   }
   kill( pid, SIGKILL );
   waitpid( pid, NULL, 0 );
   return -1;
}

/* Whether an environment entry is one of the test framework's settings
 * that would change what the new process runs or where it writes. */
bool frameworkSetting( const char *entry )
{
   return strncmp( entry, "GTEST_", 6 ) == 0 || strncmp( entry, AFRESH_VAR, strlen( AFRESH_VAR ) ) == 0;
}
} // namespace

void testutil_boundedInit( void )
{
   const char *target = getenv( AFRESH_VAR );
   if ( target != NULL ) {
      afresh_target = atoi( target );
      /* Only this process is the one started for the call. */
      unsetenv( AFRESH_VAR );
   }
   ::testing::TestEventListeners &l = ::testing::UnitTest::GetInstance()->listeners();
   /* The case's progress is the parent's to tell. */
   if ( afresh_target != 0 )
      delete l.Release( l.default_result_printer() );
   l.Append( new AfreshCounter );
}

const char *testutil_openDevice( void )
{
   if ( SDL_WasInit( SDL_INIT_VIDEO ) != 0 )
      return SDL_GL_GetCurrentContext() != NULL ? "a GL context" : "a window (an X connection)";
   if ( SDL_WasInit( SDL_INIT_AUDIO ) != 0 || alcGetCurrentContext() != NULL )
      return "an audio device";
   return NULL;
}

int testutil_runBounded( const std::function<int( void )> &body, int seconds )
{
   const char *open = testutil_openDevice();
   if ( open != NULL ) {
      ADD_FAILURE() << "testutil_runBounded was called with " << open
                    << " open in this process; fork before opening it, or use "
                       "testutil_runBoundedAfresh";
      return -3;
   }
   fflush( NULL );
   pid_t pid = fork();
   if ( pid == 0 )
      _exit( body() );
   if ( pid < 0 )
      return -2;
   return waitBounded( pid, seconds );
}

int testutil_runBoundedAfresh( const std::function<int( void )> &body, int seconds )
{
   int call = ++afresh_calls;
   if ( afresh_target != 0 ) {
      if ( call < afresh_target )
         return 0;
      int status = body();
      fflush( NULL );
      testutil_cleanupNow();
      _exit( status );
   }

   const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
   if ( info == NULL ) {
      ADD_FAILURE() << "testutil_runBoundedAfresh was called outside a test case";
      return -3;
   }
   /* Everything the new process needs is made before the fork: the child of
    * a process with threads may only call what is safe after a fork. */
   std::string              filter = std::string( "--gtest_filter=" ) + info->test_suite_name() +
                       "." + info->name();
   std::string              mark   = std::string( AFRESH_VAR ) + "=" + std::to_string( call );
   std::vector<std::string> args   = { "/proc/self/exe", filter, "--gtest_also_run_disabled_tests" };
   std::vector<char *>      argv, envp;
   for ( std::string &a : args )
      argv.push_back( &a[0] );
   argv.push_back( NULL );
   for ( char **e = environ; *e != NULL; e++ )
      if ( !frameworkSetting( *e ) )
         envp.push_back( *e );
   envp.push_back( &mark[0] );
   envp.push_back( NULL );

   fflush( NULL );
   pid_t parent = getpid();
   pid_t pid    = fork();
   if ( pid == 0 ) {
      /* Not left running by a test that is killed. */
      prctl( PR_SET_PDEATHSIG, SIGKILL );
      if ( getppid() != parent )
         _exit( 126 );
      execve( "/proc/self/exe", argv.data(), envp.data() );
      _exit( 127 );
   }
   if ( pid < 0 )
      return -2;
   return waitBounded( pid, seconds );
}
