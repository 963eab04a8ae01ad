/*
 * A whole-game scene as a benchmark: the real engine on dat/ through the
 * test suite's harness (test/support/game_harness.h), New Game played with
 * its keys, then the wall time of every frame in the start system, uncapped
 * and on the harness's fixed game step, with whatever the system spawns.
 * Reports the mean frame time and the frames per second.
 *
 * The harness opens its own Xvfb; run it as
 *    build-rel/bench/game_bench
 * KELVARAN_BENCH_FRAMES sets the number of frames measured (default 600,
 * twenty seconds of game time), after a second of warming up.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "game_harness.h"
#include "player.h"
#include "qorv.h"

namespace {

int    measured = 600; /* Frames measured. */
int    warmed   = 0;   /* Frame of the session at which measuring began. */
double started  = 0.;  /* Wall time then. */
double took     = 0.;  /* Wall time of the measured frames. */

void scene( void )
{
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Bench" ) )
         game_nextStage();
      break;
   case 1: /* A second in space to settle, then the clock starts. */
      if ( game.frames >= game_seconds( 1 ) ) {
         warmed  = game.total;
         started = game_wallTime();
         game_nextStage();
      }
      break;
   default:
      if ( player.p == NULL ) {
         game_fail( "the player's ship is gone" );
         break;
      }
      if ( game.total - warmed >= measured ) {
         took = game_wallTime() - started;
         quit = 1;
      }
      break;
   }
}

void BM_GameScene( benchmark::State &state )
{
   /* The environment a test run has. */
   setenv( "MESA_GL_VERSION_OVERRIDE", "3.1FC", 0 );
   setenv( "MESA_GLSL_VERSION_OVERRIDE", "140", 0 );
   setenv( "ALSOFT_DRIVERS", "null", 0 );
   setenv( "SDL_AUDIODRIVER", "dummy", 0 );
   const char *n = getenv( "KELVARAN_BENCH_FRAMES" );
   if ( n != NULL && atoi( n ) > 0 )
      measured = atoi( n );
   for ( auto _ : state ) {
      took = 0.;
      game_run( scene );
      if ( took <= 0. ) {
         state.SkipWithError( game_failure()[0] != '\0' ? game_failure()
                                                         : "the scene never started" );
         return;
      }
      state.SetIterationTime( took );
   }
   state.counters["frame_ms"] = took * 1000. / measured;
   state.counters["fps"]      = measured / took;
}
/* One session is one game: the engine starts once per process. */
BENCHMARK( BM_GameScene )->Iterations( 1 )->UseManualTime()->Unit( benchmark::kMillisecond );

} // namespace
