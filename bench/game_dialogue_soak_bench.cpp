/*
 * A script's dialogue left open in the real game for minutes of wall time,
 * as a player who steps away leaves it: a new pilot in space, a script
 * opens a message dialogue and goes on after it.  While the dialogue waits
 * the loop draws 30 frames a wall-clock second (each frame sleeps the rest
 * of its 1/30 s, as the game's frame cap does), so the HUD and every other
 * per-frame script run as in play, and the script budget and its
 * processor-time backstop run on the real clocks.  Then Return closes it.
 *
 * Prints the wall and processor time the dialogue stayed open, every line
 * the game logged meanwhile (none is expected), whether the script went on
 * after the dialogue, and the heaviest single script call of the session
 * (instructions and processor time) beside the budget.
 *
 * KELVARAN_SOAK_SECONDS sets the wall time (default 600).
 */
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "console.h"
#include "game_harness.h"
#include "qlua.h"
#include "qorv.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

struct Soak {
   double  seconds;            /* Wall time to hold the dialogue. */
   double  openedAt, closedAt; /* Wall clock. */
   int64_t cpuOpen, cpuHeld;   /* Processor time of the game's thread, ns. */
   int     opened, returned, after;
   std::string logged;         /* What the game logged while it was open. */
} soak;
LogCapture *soakLog = nullptr;

int64_t threadCpuNs( void )
{
   struct timespec t;
   clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t );
   return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

void soakScript( void )
{
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Reader" ) )
         game_nextStage();
      break;
   case 1:
      if ( game.frames < game_seconds( 1. ) )
         break;
      game_nextStage();
      soakLog->clear();
      soak.openedAt = game_wallTime();
      soak.cpuOpen  = threadCpuNs();
      cli_runLine( "tk.msg( 'A long letter', 'Read it slowly.' ) soak_after = 42" );
      soak.returned = 1;
      qlua_getenv( cli_env, "soak_after" );
      soak.after = (int)lua_tointeger( qorvL, -1 );
      lua_pop( qorvL, 1 );
      quit = 1;
      break;
   case 2: { /* Inside the dialogue: a frame every 1/30 s of wall time. */
      if ( !window_exists( "dlgMsg" ) ) {
         if ( game.frames > game_seconds( 2. ) )
            game_fail( "the dialogue did not open" );
         break;
      }
      soak.opened = 1;
      struct timespec nap = { 0, 1000000000L / 30 };
      nanosleep( &nap, NULL );
      if ( game_wallTime() - soak.openedAt >= soak.seconds ) {
         soak.cpuHeld  = threadCpuNs() - soak.cpuOpen;
         soak.closedAt = game_wallTime();
         soak.logged   = soakLog->out() + soakLog->err();
         game_tap( SDLK_RETURN );
         game_nextStage();
      }
      break;
   }
   default:
      break;
   }
}

void BM_DialogueLeftOpen( benchmark::State &state )
{
   const char *env = getenv( "KELVARAN_SOAK_SECONDS" );
   for ( auto _ : state ) {
      soak         = Soak{};
      soak.seconds = ( env != NULL && atof( env ) > 0. ) ? atof( env ) : 600.;
      LogCapture log;
      soakLog    = &log;
      game.limit = game_seconds( 3600. * 24. );
      qlua_budgetPeakReset();
      game_run( soakScript );
      soakLog = nullptr;
   }
   QluaPeak peak;
   qlua_budgetPeak( &peak );
   printf( "dialogue open: %.1f s wall, %.1f s processor time of the game's thread\n",
           soak.closedAt - soak.openedAt, soak.cpuHeld / 1e9 );
   printf( "logged while open: %s\n", soak.logged.empty() ? "nothing" : soak.logged.c_str() );
   printf( "script went on after the dialogue: %s\n",
           ( soak.returned && soak.after == 42 ) ? "yes" : "NO" );
   printf( "heaviest call: %lld instructions (%s, '%s'), %.3f ms (%s, '%s'); budget %d\n",
           (long long)peak.steps, peak.steps_script, peak.steps_func, peak.cpu_ns / 1e6,
           peak.cpu_script, peak.cpu_func, QLUA_BUDGET );
   if ( !soak.opened || !soak.returned || soak.after != 42 || !soak.logged.empty() )
      state.SkipWithError( "the dialogue's script did not come through untouched" );
}
BENCHMARK( BM_DialogueLeftOpen )->Iterations( 1 )->Unit( benchmark::kSecond )->UseRealTime();

} // namespace
