/*
 * The whole game in flight: the real engine under Xvfb through the
 * whole-game harness (simulated clock, so frames are not held back to the
 * frame-rate cap), a new pilot in space and N AI ships of the pack's
 * factions spawned around the player, N = 50, 100, 200, 400, 600 and 800 in
 * turn.  For each N it prints the uncapped frame time (the wall time of
 * one turn of the main loop: update, drawing and buffer swap), its median
 * and its worst after the first second in the system, and the CPU the
 * whole process used meanwhile, in cores.  The goals: at most 8 ms a
 * frame with 200 ships, at most 0.015 ms more per added ship, no frame
 * over 50 ms, and no more than linear growth from 400 ships to 800.
 *
 * The wall time follows the load of a shared machine; the processor time
 * a frame costs follows far less.  So each count also prints it, split
 * between the software renderer's threads (Mesa's llvmpipe, which shade
 * the pixels) and the rest of the process (the game's thread, which also
 * runs the driver's vertex and set-up work): two builds compare best by
 * these figures.  A frame is as long as the busiest of its threads, so the
 * busiest renderer thread's time per frame is printed too (the work of a
 * frame bunched in a few tiles of the screen lands on one thread), and how
 * long per frame the game thread was blocked, neither running nor waiting
 * for a processor (for the renderer to finish what it was given, most
 * often, or for the display server): what makes a frame long on an idle
 * machine even where a loaded one hides it.
 *
 * Where the driver counts them, each count also prints the fragments the
 * renderer shaded per frame (thousands): a count of its work that the load
 * of the machine does not move, for comparing how much two builds shade.
 * Beside it, what the game thread hands the driver per frame, whose vertex
 * shading, clipping, set-up and binning run on that thread: the draw calls,
 * the vertices sent and shaded, the primitives sent and those that reach
 * the clipper (thousands; -1 where not counted).
 *
 * With KELVARAN_BENCH_SHOTS naming a directory, the last measured frame of
 * each count is also saved there as "flight-<N>.ppm": the harness seeds
 * the whole session, the menu before New Game included, and runs it on the
 * simulated clock, so two builds that draw alike give the same pictures
 * (tools/compare_ppm.py compares them).
 */
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "array.h"
#include "opengl.h"
#include "opengl_tex.h"
#include "faction.h"
#include "flight.h"
#include "game_harness.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "ship.h"
#include "testutil.h"

namespace {

/* The ship counts measured in turn; KELVARAN_BENCH_SHIPS may name others
 * ("400,800"), for profiling one count at a time. */
std::vector<int> COUNTS = { 50, 100, 200, 400, 600, 800 };
int              NCOUNTS = (int)COUNTS.size();
/* Game seconds to let the fights start, then to measure. */
const double WARMUP_S  = 1.;
const double MEASURE_S = 3.;

struct Row {
   int    ships;       /* pilots in the system while measured */
   double mean_ms;     /* mean frame */
   double median_ms;   /* median frame */
   double worst_ms;    /* longest frame */
   double cores;       /* process CPU time over wall time */
   double raster_ms;   /* CPU of the renderer's threads per frame */
   double busiest_ms;  /* CPU of the busiest renderer thread per frame */
   double scenes;      /* times per frame each renderer thread was handed work */
   double faults;      /* page faults per frame */
   double blocked_ms;  /* time the game thread was blocked per frame */
   double other_ms;    /* CPU of the rest of the process per frame */
   double shaded_k;    /* fragments shaded per frame, thousands (-1: not counted) */
   double draws;       /* draw calls per frame */
   double stats_k[4];  /* per frame, thousands, as STATS (-1: not counted) */
};

int                       countIdx = 0;
std::vector<unsigned int> spawned;
std::vector<double>       frames; /* wall seconds of each measured frame */
double                    lastWall = 0., startWall = 0., startCpu = 0., startRaster = 0.;
double                    startFaults = 0.;
std::map<std::string, double> startThreads; /* renderer thread CPU by thread id */
double                    startBlocked = 0., startSleeps = 0.;
std::vector<Row>          rows;
const char               *failure  = NULL;

/* Page faults the process took so far: memory it was handed anew and
 * touched, each fault a trip through the kernel. */
double faultsNow( void )
{
   struct rusage ru;
   getrusage( RUSAGE_SELF, &ru );
   return (double)ru.ru_minflt + (double)ru.ru_majflt;
}

double cpuNow( void )
{
   struct rusage ru;
   getrusage( RUSAGE_SELF, &ru );
   return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec +
          ru.ru_stime.tv_usec * 1e-6;
}

/* The busiest renderer thread's CPU seconds since the start counts. */
double busiestSince( const std::map<std::string, double> &start )
{
   std::map<std::string, double> now;
   flight_rasterCpuNow( &now );
   double most = 0.;
   for ( const auto &t : now ) {
      auto   s = start.find( t.first );
      double d = t.second - ( s != start.end() ? s->second : 0. );
      most     = std::max( most, d );
   }
   return most;
}

/* Seconds the game thread has been blocked so far, give or take a
 * constant: the wall clock less its time on a processor and waiting for
 * one, read from its schedstat in nanoseconds. */
double blockedNow( void )
{
   FILE *f = fopen( "/proc/thread-self/schedstat", "r" );
   if ( f == NULL )
      return 0.;
   unsigned long long run = 0, wait = 0;
   int                got = fscanf( f, "%llu %llu", &run, &wait );
   fclose( f );
   return ( got == 2 ) ? flight_wallNow() - ( run + wait ) * 1e-9 : 0.;
}

void script( void )
{
   double now = flight_wallNow();
   switch ( game.stage ) {
   case 0: /* Into space, out of harm's way. */
      if ( game_newGame( "Bench" ) ) {
         pilot_setFlag( player.p, PILOT_INVINCIBLE );
         /* Frames as the game has them: none waits for a sheet decoding
          * on the pool (the harness's pictures wait, to repeat exactly). */
         gl_texDrawWaits( 0 );
         game_nextStage();
      }
      break;
   case 1:
      if ( !flight_spawn( COUNTS[countIdx], 400., 2000., &spawned ) ) {
         failure = "the pack lacks a benchmark ship or faction";
         quit    = 1;
         return;
      }
      game_nextStage();
      break;
   case 2:
      if ( game.frames >= WARMUP_S / GAME_FRAME ) {
         frames.clear();
         startWall = now;
         startCpu  = cpuNow();
         startFaults = faultsNow();
         startSleeps = 0.;
         startRaster = flight_rasterCpuNow( &startThreads, &startSleeps );
         startBlocked = blockedNow();
         flight_countBegin();
         game_nextStage();
      }
      break;
   case 3:
      frames.push_back( now - lastWall );
      if ( game.frames >= MEASURE_S / GAME_FRAME ) {
         Row r  = {};
         r.ships = array_size( pilot_stack );
         for ( double f : frames )
            r.mean_ms += f * 1000. / frames.size();
         std::sort( frames.begin(), frames.end() );
         r.median_ms = frames[frames.size() / 2] * 1000.;
         r.worst_ms  = frames.back() * 1000.;
         double cpu  = cpuNow() - startCpu;
         r.faults    = ( faultsNow() - startFaults ) / frames.size();
         r.cores     = cpu / ( now - startWall );
         r.raster_ms = ( flight_rasterCpuNow() - startRaster ) * 1000. / frames.size();
         r.other_ms  = cpu * 1000. / frames.size() - r.raster_ms;
         r.busiest_ms = busiestSince( startThreads ) * 1000. / frames.size();
         double sleeps = 0.;
         int    nthreads = 0;
         flight_rasterCpuNow( NULL, &sleeps, &nthreads );
         r.scenes = ( nthreads > 0 ) ? ( sleeps - startSleeps ) / nthreads / frames.size() : 0.;
         r.blocked_ms = ( blockedNow() - startBlocked ) * 1000. / frames.size();
         double stats[FLIGHT_NSTATS];
         double shaded = flight_countEnd( stats );
         r.shaded_k    = ( shaded < 0. ) ? -1. : shaded / 1000. / frames.size();
         r.draws       = (double)flight_draws / frames.size();
         for ( int i = 0; i < FLIGHT_NSTATS; i++ )
            r.stats_k[i] = ( stats[i] < 0. ) ? -1. : stats[i] / 1000. / frames.size();
         rows.push_back( r );
         {
            char shot[32];
            snprintf( shot, sizeof( shot ), "flight-%d.ppm", COUNTS[countIdx] );
            flight_saveShot( shot );
         }
         for ( unsigned int id : spawned )
            if ( pilot_get( id ) != NULL )
               pilot_delete( pilot_get( id ) );
         spawned.clear();
         if ( ++countIdx == NCOUNTS )
            quit = 1;
         else
         {
            game.stage  = 1; /* the next count, still in flight */
            game.frames = 0;
         }
      }
      break;
   }
   lastWall = now;
}

/* The counts KELVARAN_BENCH_SHIPS names, if it names any. */
void chooseCounts( void )
{
   const char *env = getenv( "KELVARAN_BENCH_SHIPS" );
   if ( env == NULL || env[0] == '\0' )
      return;
   std::vector<int> chosen;
   for ( const char *p = env; *p != '\0'; ) {
      char *end;
      long  n = strtol( p, &end, 10 );
      if ( end == p || n <= 0 ) {
         fprintf( stderr, "game_bench: ignoring KELVARAN_BENCH_SHIPS='%s'\n", env );
         return;
      }
      chosen.push_back( (int)n );
      p = ( *end == ',' ) ? end + 1 : end;
   }
   COUNTS  = chosen;
   NCOUNTS = (int)COUNTS.size();
}

void BM_GameFlight( benchmark::State &state )
{
   chooseCounts();
   for ( auto _ : state ) {
      countIdx = 0;
      rows.clear();
      game.limit = (int)( 600. / GAME_FRAME );
      game_run( script );
   }
   if ( failure != NULL || (int)rows.size() != NCOUNTS ) {
      state.SkipWithError( failure != NULL ? failure : "the game ended before every count" );
      return;
   }
   printf( "%8s %8s %10s %10s %10s %7s %11s %11s %7s %11s %7s %7s %10s %8s", "spawned", "pilots",
           "mean ms", "median ms", "worst ms", "cores", "raster cpu", "busiest", "scenes",
           "other cpu", "blocked", "faults", "shaded k", "draws" );
   for ( int i = 0; i < FLIGHT_NSTATS; i++ )
      printf( " %8s k", FLIGHT_STATS_NAME[i] );
   printf( "\n" );
   for ( int i = 0; i < NCOUNTS; i++ ) {
      const Row &r = rows[i];
      printf( "%8d %8d %10.2f %10.2f %10.2f %7.2f %11.2f %11.2f %7.2f %11.2f %7.2f %7.0f %10.1f %8.1f",
              COUNTS[i], r.ships, r.mean_ms, r.median_ms, r.worst_ms, r.cores, r.raster_ms,
              r.busiest_ms, r.scenes, r.other_ms, r.blocked_ms, r.faults, r.shaded_k, r.draws );
      for ( int k = 0; k < FLIGHT_NSTATS; k++ )
         printf( " %10.2f", r.stats_k[k] );
      printf( "\n" );
      char name[32];
      snprintf( name, sizeof( name ), "ms@%d", COUNTS[i] );
      state.counters[name] = r.median_ms;
      snprintf( name, sizeof( name ), "worst@%d", COUNTS[i] );
      state.counters[name] = r.worst_ms;
   }
   /* Linear growth from 400 ships on would give at most twice the frame of 400. */
   for ( int i = 0; i < NCOUNTS; i++ )
      if ( COUNTS[i] == 400 ) {
         double growth = rows[NCOUNTS - 1].median_ms / rows[i].median_ms;
         printf( "frame at %d ships over the frame at 400: %.2f (linear: %.2f at most)\n",
                 COUNTS[NCOUNTS - 1], growth, COUNTS[NCOUNTS - 1] / 400. );
         state.counters["growth"] = growth;
      }
   double worst = 0.;
   for ( const Row &r : rows )
      worst = std::max( worst, r.worst_ms );
   printf( "worst frame after the first second in the system: %.2f ms (goal: 50 at most)\n",
           worst );
   state.counters["worst ms"] = worst;
   /* Growth per ship needs two counts. */
   if ( COUNTS[NCOUNTS - 1] == COUNTS[0] )
      return;
   double per = ( rows[NCOUNTS - 1].median_ms - rows[0].median_ms ) /
                ( COUNTS[NCOUNTS - 1] - COUNTS[0] );
   printf( "frame cost per added ship (%d -> %d): %.4f ms\n", COUNTS[0], COUNTS[NCOUNTS - 1],
           per );
   state.counters["ms/ship"] = per;
   const Row &lo = rows[0], &hi = rows[NCOUNTS - 1];
   double     n  = COUNTS[NCOUNTS - 1] - COUNTS[0];
   printf( "processor time per frame per added ship: renderer %.4f ms, rest %.4f ms\n",
           ( hi.raster_ms - lo.raster_ms ) / n, ( hi.other_ms - lo.other_ms ) / n );
   printf( "sent per frame per added ship: %.3f draws", ( hi.draws - lo.draws ) / n );
   for ( int i = 0; i < FLIGHT_NSTATS; i++ )
      if ( lo.stats_k[i] >= 0. )
         printf( ", %.2f %s", 1000. * ( hi.stats_k[i] - lo.stats_k[i] ) / n,
                 FLIGHT_STATS_NAME[i] );
   printf( "\n" );
}
BENCHMARK( BM_GameFlight )->Iterations( 1 )->Unit( benchmark::kSecond )->UseRealTime();

} // namespace
