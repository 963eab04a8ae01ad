#include <gtest/gtest.h>

#include <SDL.h>
#include <atomic>
#include <functional>

#include "testutil.h"
#include "threadpool.h"

namespace {
std::atomic<int> started{ 0 }, finished{ 0 };
SDL_sem         *gate = NULL;

/* Polls a condition until it holds or a generous deadline passes. */
bool eventually( const std::function<bool()> &cond, Uint32 ms = 10000 )
{
   Uint32 end = SDL_GetTicks() + ms;
   while ( !cond() ) {
      if ( SDL_TICKS_PASSED( SDL_GetTicks(), end ) )
         return false;
      SDL_Delay( 1 );
   }
   return true;
}

int quick_job( void *data )
{
   (void)data;
   finished++;
   return 0;
}

int gated_job( void *data )
{
   (void)data;
   started++;
   SDL_SemWait( gate );
   finished++;
   return 0;
}

/* Starts the pool, or, when an earlier test in this process did, waits
 * until its workers have stopped again. */
void start_pool( void )
{
   LogCapture log;
   threadpool_init();
   ASSERT_TRUE( eventually( [] { return threadpool_running() == 0; } ) );
   started  = 0;
   finished = 0;
}
} // namespace

TEST( Threadpool, InitTwiceOnlyWarns )
{
   threadpool_init();
   EXPECT_EQ( threadpool_maxThreads(), SDL_GetCPUCount() + 1 );
   LogCapture log;
   threadpool_init();
   EXPECT_TRUE( log.contains( "Warning: [threadpool_init] Threadpool has already "
                              "been initialized!\n" ) )
      << log.err();
   EXPECT_EQ( threadpool_maxThreads(), SDL_GetCPUCount() + 1 );
}

TEST( Threadpool, MoreJobsThanWorkersAreAllRun )
{
   start_pool();
   gate      = SDL_CreateSemaphore( 0 );
   int max   = threadpool_maxThreads();
   int total = max + 3;
   for ( int i = 0; i < total; i++ )
      ASSERT_EQ( threadpool_newJob( gated_job, NULL ), 0 );

   /* Every worker busy: the extra jobs wait in the queue. */
   ASSERT_TRUE( eventually( [&] { return started == max; } ) );
   SDL_Delay( 50 );
   EXPECT_EQ( started, max );
   EXPECT_EQ( threadpool_running(), max );

   for ( int i = 0; i < total; i++ )
      SDL_SemPost( gate );
   EXPECT_TRUE( eventually( [&] { return finished == total; } ) )
      << finished << " of " << total;
   EXPECT_LE( threadpool_running(), max );
   /* Only once no job can wait on it any more. */
   if ( finished == total ) {
      SDL_DestroySemaphore( gate );
      gate = NULL;
   }
}

TEST( Threadpool, IdleWorkerStopsAndIsRestarted )
{
   start_pool();
   ASSERT_EQ( threadpool_newJob( quick_job, NULL ), 0 );
   ASSERT_TRUE( eventually( [] { return finished == 1; } ) );
   EXPECT_EQ( threadpool_running(), 1 );

   /* After half a second without jobs the idle worker is told to stop. */
   ASSERT_TRUE( eventually( [] { return threadpool_running() == 0; } ) );

   /* Its record can start a new worker. */
   ASSERT_EQ( threadpool_newJob( quick_job, NULL ), 0 );
   EXPECT_TRUE( eventually( [] { return finished == 2; } ) );
}

TEST( Threadpool, JobWithoutFunctionIsRefused )
{
   threadpool_init();
   LogCapture log;
   EXPECT_EQ( threadpool_newJob( NULL, NULL ), -1 );
}
