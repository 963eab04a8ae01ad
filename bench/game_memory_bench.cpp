/*
 * Memory of the whole game after a long flight: the real engine under Xvfb
 * through the whole-game harness, a new pilot in space flying ten minutes
 * of game time among the systems' own traffic, moved on to the next system
 * of a tour every two minutes (the console's teleport, which enters a
 * system as a jump does: new background, new traffic, new images).  It
 * prints the resident memory (VmRSS) at every game minute and the peak
 * (VmHWM) at the end.  The goal: a peak of at most 200 MiB, and no steady
 * growth from minute to minute.
 *
 *    xvfb-run -a -s "-screen 0 1280x720x24" build-rel/bench/game_memory_bench
 */
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <vector>

#include "console.h"
#include "game_harness.h"
#include "opengl_tex.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "testutil.h"

namespace {

const double      FLIGHT_S = 600.; /* game seconds of flight */
const double      LEG_S    = 120.; /* game seconds in each system */
const char *const TOUR[]   = { "Morrow", "Ciren", "Oskar", "Tessaly" };
const int         NTOUR    = sizeof( TOUR ) / sizeof( TOUR[0] );

std::vector<double> rss;     /* MiB at each game minute */
std::vector<double> texMiB;  /* pixels of the textures then, MiB */
std::vector<int>    texN;    /* textures holding pixels then */
double              hwm     = -1.;
const char         *failure = NULL;

/* A "Vm...:" line of this process's status, in MiB; negative when unread. */
double statusMiB( const char *key )
{
   long kib = testutil_statusKib( key );
   return ( kib < 0 ) ? -1. : (double)kib / 1024.;
}

void sample( void )
{
   int    n;
   size_t b;
   gl_texResident( &n, &b );
   rss.push_back( statusMiB( "VmRSS" ) );
   texN.push_back( n );
   texMiB.push_back( (double)b / ( 1024. * 1024. ) );
}

void script( void )
{
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Bench" ) ) {
         /* The flight measures memory, not survival. */
         pilot_setFlag( player.p, PILOT_INVINCIBLE );
         sample();
         game_nextStage();
      }
      break;
   case 1: {
      if ( player.p == NULL ) {
         failure = "the player's ship is gone";
         quit    = 1;
         return;
      }
      int f = game.frames;
      if ( f > 0 && f % game_seconds( 60. ) == 0 )
         sample();
      if ( f > 0 && f % game_seconds( LEG_S ) == 0 && f < game_seconds( FLIGHT_S ) ) {
         char line[128];
         snprintf( line, sizeof( line ), "player.teleport(\"%s\")",
                   TOUR[( f / game_seconds( LEG_S ) - 1 ) % NTOUR] );
         cli_runLine( line );
      }
      if ( f >= game_seconds( FLIGHT_S ) ) {
         hwm  = statusMiB( "VmHWM" );
         quit = 1;
      }
      break;
   }
   }
}

void BM_GameFlightMemory( benchmark::State &state )
{
   for ( auto _ : state ) {
      rss.clear();
      texN.clear();
      texMiB.clear();
      game.limit = game_seconds( FLIGHT_S + 120. );
      game_run( script );
   }
   if ( failure != NULL || hwm < 0. ) {
      state.SkipWithError( failure != NULL ? failure : "the flight ended early" );
      return;
   }
   printf( "%8s %10s %10s %12s\n", "minute", "VmRSS MiB", "textures", "texture MiB" );
   for ( size_t i = 0; i < rss.size(); i++ )
      printf( "%8zu %10.1f %10d %12.1f\n", i, rss[i], texN[i], texMiB[i] );
   printf( "VmHWM after %.0f game seconds: %.1f MiB\n", FLIGHT_S, hwm );
   state.counters["VmHWM_MiB"]     = hwm;
   state.counters["VmRSS_end_MiB"] = rss.empty() ? 0. : rss.back();
}
BENCHMARK( BM_GameFlightMemory )->Iterations( 1 )->Unit( benchmark::kSecond )->UseRealTime();

} // namespace
