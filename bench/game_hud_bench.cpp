/*
 * A heavy script HUD in the real game: a mod's event draws 300 short
 * numbers a frame with gfx.print from a renderfg hook (the numbers change
 * every frame, half in the small font, as a HUD of gauges and counters
 * would), over a flight among ships of the pack's factions.  The frames
 * follow the wall clock, as in the game shipped: first at the default
 * frame cap, then with the cap lifted.  In each, the flight is measured in
 * turns without the texts and with them (settled a second, the first
 * stretch three, then measured for KELVARAN_BENCH_SECONDS, default 6),
 * twice over.  For each stretch the bench prints the frames' median, 99th
 * percentile and worst (the wall time of one turn of the main loop, its
 * sleep under the cap included); the processor time per frame of the
 * game's thread and of the software renderer's threads (Mesa's llvmpipe);
 * the pages the game's thread faulted in per frame (memory handed to it
 * anew, each page a trip through the kernel); the draw calls and the
 * fragments shaded per frame (a count of the renderer's work that the load
 * does not move); and with the texts the median, 99th percentile and worst
 * of the print loop itself (the hook's 300 prints, timed from inside the
 * script).
 *
 * The load of a shared machine moves these figures: run it a few times
 * and compare ranges.  With KELVARAN_BENCH_SHOTS naming a directory, one
 * frame of the texts drawn on the simulated clock before the measuring
 * starts is saved there as "hud-texts.ppm" (the harness seeds the whole
 * session, so two builds that draw alike give the same picture;
 * tools/compare_ppm.py compares them).
 */
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conf.h"
#include "console.h"
#include "flight.h"
#include "game_harness.h"
#include "opengl_tex.h"
#include "qlua.h"
#include "qorv.h"

namespace {

/* The mod: an event whose renderfg hook prints 300 numbers while the
 * bench's switch in the shared cache is on, timing its loop through the
 * bench's mark function. */
const char *MOD_EVENT = R"(--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Heavy HUD">
 <trigger>none</trigger>
 <chance>0</chance>
</event>
--]]
local cols = { colour.new( 0.6, 0.9, 1.0 ), colour.new( 1.0, 0.8, 0.3 ),
               colour.new( 0.5, 1.0, 0.5, 0.8 ) }
local frame = 0

function create()
   hook.renderfg( "draw" )
end

function draw()
   local c = kelv.cache().hud
   if c == nil or not c.on then
      return
   end
   frame = frame + 1
   c.mark( 0 )
   for i = 1, 300 do
      local x = 24 + ( i % 15 ) * 82
      local y = 60 + math.floor( i / 15 ) * 30
      local v = ( frame * 37 + i * 101 ) % 100000
      local text
      if i % 3 == 0 then
         text = string.format( "%.1f", v / 10 )
      elseif i % 3 == 1 then
         text = tostring( v )
      else
         text = v .. "%"
      end
      gfx.print( i % 2 == 0, text, x, y, cols[i % 3 + 1] )
   end
   c.mark( 1 )
end
)";

const double SETTLE_S  = 1.;
double       MEASURE_S = 6.;
const int    ROUNDS    = 2;
const int    SHIPS     = 24;

/* One measured stretch: the cap, the texts on or off. */
struct Stretch {
   bool                capped;
   bool                texts;
   double              game_ms;   /* the game thread's processor time per frame */
   double              raster_ms; /* the software renderer's threads' per frame */
   double              faults;    /* pages the game thread faulted in per frame */
   double              draws;     /* draw calls per frame */
   double              shaded_k;  /* fragments shaded per frame, thousands (-1: not counted) */
   std::vector<double> frames;    /* wall ms of each frame */
   std::vector<double> loops;     /* ms of each print loop (texts only) */
};

std::vector<Stretch>      stretches;
std::vector<double>       loopNow; /* print loops of the stretch being measured */
double                    loopStart = 0., loopFaults = 0., lastWall = 0., stretchStart = 0.;
double                    cpuStart = 0., rasterStart = 0., faultsStart = 0.;
bool                      measuring = false;
int                       turn      = 0; /* index of the stretch being run */
std::vector<unsigned int> spawned;
const char               *failure = NULL;
/* With KELVARAN_BENCH_LOOPS set, each measured print loop's start and end
 * on the monotonic clock go to stderr with the pages the game thread
 * faulted in meanwhile ("loop <start> <end> <faults>", seconds), to pick a
 * profile's samples of the slow ones (perf record -k mono). */
bool logLoops = false;

/* Processor seconds of the calling thread so far. */
double threadCpuNow( void )
{
   struct timespec ts;
   clock_gettime( CLOCK_THREAD_CPUTIME_ID, &ts );
   return ts.tv_sec + ts.tv_nsec * 1e-9;
}

/* Minor page faults of the calling thread so far: memory handed to it anew. */
double threadFaultsNow( void )
{
   struct rusage ru;
   getrusage( RUSAGE_THREAD, &ru );
   return (double)ru.ru_minflt;
}

/* mark( 0 ) as the print loop starts, mark( 1 ) as it ends. */
int hudMark( lua_State *L )
{
   double now = flight_wallNow();
   if ( lua_tointeger( L, 1 ) == 0 ) {
      loopStart  = now;
      loopFaults = threadFaultsNow();
   } else if ( measuring ) {
      loopNow.push_back( ( now - loopStart ) * 1000. );
      if ( logLoops )
         fprintf( stderr, "loop %.6f %.6f %.0f\n", loopStart, now, threadFaultsNow() - loopFaults );
   }
   return 0;
}

/* Sets the mod's switch in the shared cache, making the table first. */
void setTexts( bool on )
{
   lua_State *L = qorvL;
   lua_rawgeti( L, LUA_REGISTRYINDEX, cache_table );
   lua_getfield( L, -1, "hud" );
   if ( !lua_istable( L, -1 ) ) {
      lua_pop( L, 1 );
      lua_newtable( L );
      lua_pushcfunction( L, hudMark );
      lua_setfield( L, -2, "mark" );
      lua_pushvalue( L, -1 );
      lua_setfield( L, -3, "hud" );
   }
   lua_pushboolean( L, on );
   lua_setfield( L, -2, "on" );
   lua_pop( L, 2 );
}

/* The stretches in order: capped then uncapped, each round plain then texts. */
bool stretchCapped( int k )
{
   return k < 2 * ROUNDS;
}
bool stretchTexts( int k )
{
   return k % 2 == 1;
}

void script( void )
{
   double now = flight_wallNow();
   switch ( game.stage ) {
   case 0: /* Into space, among ships, the mod's event started. */
      if ( game_newGame( "Hud" ) ) {
         pilot_setFlag( player.p, PILOT_INVINCIBLE );
         if ( !flight_spawn( SHIPS, 400., 1600., &spawned ) )
            failure = "the pack lacks a benchmark ship or faction";
         cli_runLine( "kelv.eventStart( 'Heavy HUD' )" );
         setTexts( true );
         game_nextStage();
      }
      break;
   case 1: /* A few frames of the texts on the simulated clock, the last one kept. */
      if ( game.frames == 3 ) {
         flight_saveShot( "hud-texts.ppm" );
         setTexts( false );
         /* Frames as the game has them from now on: none waits for a sheet
          * decoding on the pool (the picture waited, to repeat exactly). */
         gl_texDrawWaits( 0 );
         /* Flying in wide circles from now on. */
         game_key( SDLK_UP, 1 );
         game_key( SDLK_LEFT, 1 );
         game_wallClock = true;
         turn           = 0;
         game_nextStage();
      }
      break;
   case 2: /* A stretch starts: the cap and the texts set, settled a while. */
      conf.maxfps = stretchCapped( turn ) ? 60 : 0;
      setTexts( stretchTexts( turn ) );
      stretchStart = now;
      game_nextStage();
      break;
   case 3: /* The first stretch also lets the frames on the wall clock settle. */
      if ( now - stretchStart < SETTLE_S * ( turn == 0 ? 3. : 1. ) )
         break;
      stretches.push_back(
         Stretch{ stretchCapped( turn ), stretchTexts( turn ), 0., 0., 0., 0., -1., {}, {} } );
      loopNow.clear();
      cpuStart    = threadCpuNow();
      rasterStart = flight_rasterCpuNow();
      faultsStart = threadFaultsNow();
      flight_countBegin();
      measuring    = true;
      stretchStart = now;
      game_nextStage();
      break;
   case 4:
      stretches.back().frames.push_back( ( now - lastWall ) * 1000. );
      if ( now - stretchStart < MEASURE_S )
         break;
      measuring = false;
      {
         Stretch &st  = stretches.back();
         double   n   = (double)st.frames.size();
         st.loops     = loopNow;
         st.game_ms   = ( threadCpuNow() - cpuStart ) * 1000. / n;
         st.raster_ms = ( flight_rasterCpuNow() - rasterStart ) * 1000. / n;
         st.faults    = ( threadFaultsNow() - faultsStart ) / n;
         double stats[FLIGHT_NSTATS];
         double shaded = flight_countEnd( stats );
         st.draws      = (double)flight_draws / n;
         st.shaded_k   = ( shaded < 0. ) ? -1. : shaded / 1000. / n;
      }
      if ( ++turn == 4 * ROUNDS ) {
         setTexts( false );
         quit = 1;
      } else
         game.stage = 2;
      break;
   }
   if ( failure != NULL )
      quit = 1;
   lastWall = now;
}

/* The p-th quantile of v (sorted in place), 0 for none. */
double quantile( std::vector<double> &v, double p )
{
   if ( v.empty() )
      return 0.;
   std::sort( v.begin(), v.end() );
   size_t i = (size_t)ceil( p * (double)v.size() ) - ( p > 0. ? 1 : 0 );
   return v[std::min( i, v.size() - 1 )];
}

void BM_GameHeavyHud( benchmark::State &state )
{
   logLoops         = getenv( "KELVARAN_BENCH_LOOPS" ) != NULL;
   const char *secs = getenv( "KELVARAN_BENCH_SECONDS" );
   if ( secs != NULL && atof( secs ) > 0. )
      MEASURE_S = atof( secs );
   for ( auto _ : state ) {
      stretches.clear();
      std::string home = testutil_tmpdir();
      if ( !testutil_writeFile( home + "/data/kelvaran/events/heavy_hud.lua", MOD_EVENT ) ) {
         state.SkipWithError( "cannot write the mod" );
         return;
      }
      game.limit = 1 << 30;
      game_run( script, home );
   }
   if ( failure != NULL || (int)stretches.size() != 4 * ROUNDS ) {
      state.SkipWithError( failure != NULL ? failure : "the game ended before every stretch" );
      return;
   }
   printf( "%-9s %-6s %5s %7s %10s %8s %9s %8s %8s %7s %6s %9s %9s %8s %9s\n", "cap", "texts",
           "round", "frames", "median ms", "p99 ms", "worst ms", "game cpu", "raster", "faults",
           "draws", "shaded k", "loop med", "loop p99", "loop max" );
   for ( int k = 0; k < (int)stretches.size(); k++ ) {
      Stretch &s     = stretches[k];
      double   med   = quantile( s.frames, 0.5 );
      double   p99   = quantile( s.frames, 0.99 );
      double   worst = s.frames.empty() ? 0. : s.frames.back();
      printf( "%-9s %-6s %5d %7zu %10.2f %8.2f %9.2f %8.2f %8.2f %7.0f %6.0f %9.0f",
              s.capped ? "60 fps" : "none", s.texts ? "300" : "none", k % ( 2 * ROUNDS ) / 2 + 1,
              s.frames.size(), med, p99, worst, s.game_ms, s.raster_ms, s.faults, s.draws,
              s.shaded_k );
      if ( s.texts ) {
         double lmed = quantile( s.loops, 0.5 ), lp99 = quantile( s.loops, 0.99 );
         printf( " %9.2f %8.2f %9.2f", lmed, lp99, s.loops.empty() ? 0. : s.loops.back() );
      }
      printf( "\n" );
      char name[48];
      snprintf( name, sizeof( name ), "%s%s.r%d.med", s.capped ? "cap" : "free",
                s.texts ? "+hud" : "", k % ( 2 * ROUNDS ) / 2 + 1 );
      state.counters[name] = med;
      snprintf( name, sizeof( name ), "%s%s.r%d.worst", s.capped ? "cap" : "free",
                s.texts ? "+hud" : "", k % ( 2 * ROUNDS ) / 2 + 1 );
      state.counters[name] = worst;
   }
   double load[3] = {};
   FILE  *f       = fopen( "/proc/loadavg", "r" );
   if ( f != NULL ) {
      if ( fscanf( f, "%lf %lf %lf", &load[0], &load[1], &load[2] ) != 3 )
         load[0] = -1.;
      fclose( f );
   }
   printf( "load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2] );
}
BENCHMARK( BM_GameHeavyHud )->Iterations( 1 )->Unit( benchmark::kSecond )->UseRealTime();

} // namespace
