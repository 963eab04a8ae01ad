/*
 * The main menu's cost per frame: the real engine under Xvfb through the
 * whole-game harness (simulated clock, seeded game, no frame cap), left at
 * the main menu with its live system behind it.  After a few seconds of
 * warming up it times a span of frames and prints the processor time the
 * whole process (the driver's rendering threads included) spent per frame,
 * and what that makes at the 60 frames a second of the default cap.  The
 * scene is the same on every run, so two builds compare frame for frame;
 * bench/startup_bench measures the real capped menu.  The quiet variant
 * first sends the system's ships away and stops new ones arriving: the
 * menu with nothing moving in view, as an idle menu often is.
 *
 *    xvfb-run -a -s "-screen 0 1280x720x24" build-rel/bench/game_menu_bench
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/resource.h>
#include <time.h>

#include "array.h"
#include "camera.h"
#include "game_harness.h"
#include "menu.h"
#include "pilot.h"
#include "qorv.h"
#include "space.h"

namespace {

const double WARMUP_S  = 3.;
const double MEASURE_S = 10.;

double startCpu = 0., startWall = 0., cpuPerFrame = -1., wallPerFrame = -1.;
int    quiet    = 0; /* Whether the system is sent quiet once the menu is up. */

double cpuNow( void )
{
   struct rusage ru;
   getrusage( RUSAGE_SELF, &ru );
   return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec +
          ru.ru_stime.tv_usec * 1e-6;
}

void script( void )
{
   switch ( game.stage ) {
   case 0:
      if ( !menu_isOpen( MENU_MAIN ) ) {
         if ( game.frames > game_seconds( 30. ) )
            game_fail( "the main menu never opened" );
         return;
      }
      if ( quiet && space_spawn ) {
         space_spawn = 0;
         for ( int i = 0; i < array_size( pilot_stack ); i++ )
            pilot_delete( pilot_stack[i] );
      }
      if ( game.frames >= game_seconds( WARMUP_S ) ) {
         startCpu  = cpuNow();
         startWall = game_wallTime();
         game_nextStage();
      }
      break;
   case 1:
      if ( game.frames >= game_seconds( MEASURE_S ) ) {
         cpuPerFrame  = ( cpuNow() - startCpu ) / game.frames;
         wallPerFrame = ( game_wallTime() - startWall ) / game.frames;
         quit         = 1;
      }
      break;
   }
}

void menuFrame( benchmark::State &state, int quiet_system )
{
   quiet       = quiet_system;
   cpuPerFrame = -1.;
   for ( auto _ : state )
      game_run( script );
   space_spawn = 1;
   if ( cpuPerFrame < 0. ) {
      state.SkipWithError( game_failure()[0] != '\0' ? game_failure()
                                                     : "the menu was not measured" );
      return;
   }
   printf( "menu frame: %.3f ms CPU (all threads), %.3f ms wall; %.3f cores at 60 fps\n",
           cpuPerFrame * 1e3, wallPerFrame * 1e3, cpuPerFrame * 60. );
   state.counters["cpu_ms"]      = cpuPerFrame * 1e3;
   state.counters["wall_ms"]     = wallPerFrame * 1e3;
   state.counters["cores@60fps"] = cpuPerFrame * 60.;
}

void BM_MenuFrame( benchmark::State &state )
{
   menuFrame( state, 0 );
}

void BM_MenuFrameQuiet( benchmark::State &state )
{
   menuFrame( state, 1 );
}

BENCHMARK( BM_MenuFrame )->Iterations( 1 )->Unit( benchmark::kSecond )->UseRealTime();
BENCHMARK( BM_MenuFrameQuiet )->Iterations( 1 )->Unit( benchmark::kSecond )->UseRealTime();

} // namespace
