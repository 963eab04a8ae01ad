/*
 * Update steps per second of a system crowded with AI ships: the bundled
 * pack loaded, 1000 equipped ships of the pack's factions flown by their
 * factions' profiles (patrols, traders, raiders, civilians) in one system,
 * each step running the whole think cycle, steering, weapons and
 * projectiles.  The goal is at least 60 steps per second on one core in a
 * Release build, and 4000 ships costing no more than about four times 1000
 * (a fixed number of steps each, so that both sizes are measured at the
 * same point of their fights).  The generator has a fixed seed, so that two
 * builds fly the same fights and their steps compare.  Needs a display (run
 * under Xvfb): loading the pack needs a GL context for its images.
 *
 * With KELVARAN_BENCH_DIGEST set, each run prints a digest of where every
 * ship ended up and whom it targets: two builds that decide alike print the
 * same digest.
 */
#include <algorithm>
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>

#include "ai.h"
#include "array.h"
#include "conf.h"
#include "faction.h"
#include "fleet_mix.h"
#include "load.h"
#include "opengl.h"
#include "pilot.h"
#include "qlua.h"
#include "rng.h"
#include "ship.h"
#include "sound.h"
#include "space.h"
#include "spfx.h"
#include "weapon.h"

namespace {

bool packLoaded( void )
{
   static int state = 0; /* 1 loaded, -1 cannot. */
   if ( state != 0 )
      return state > 0;
   state = -1;
   if ( getenv( "DISPLAY" ) == NULL )
      return false;
   PHYSFS_init( NULL );
   if ( !PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) )
      return false;
   conf_setDefaults();
   sound_disabled = music_disabled = 1;
   conf.width  = 640;
   conf.height = 480;
   if ( gl_init() != 0 )
      return false;
   lua_init();
   load_all();
   state = 1;
   return true;
}

/* One update step of play, in the main loop's order: spent projectiles
 * and effects are cleared as the game clears them, so that they do not pile
 * up over the run. */
void step( void )
{
   const double dt = 1. / 60.;
   weapons_updateLayer( WEAPON_LAYER_BG, dt );
   weapons_updateLayer( WEAPON_LAYER_FG, dt );
   weapons_purgeLayer( &wbackLayer );
   weapons_purgeLayer( &wfrontLayer );
   spfx_update( dt, dt );
   pilots_update( dt );
}

/* FNV-1a over the ships' ids, positions and targets, in stack order. */
void printDigest( int n )
{
   if ( getenv( "KELVARAN_BENCH_DIGEST" ) == NULL )
      return;
   uint64_t h   = 1469598103934665603ull;
   auto     mix = [&h]( const void *d, size_t len ) {
      for ( size_t i = 0; i < len; i++ ) {
         h ^= ( (const unsigned char *)d )[i];
         h *= 1099511628211ull;
      }
   };
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *p = pilot_stack[i];
      mix( &p->id, sizeof( p->id ) );
      mix( &p->target, sizeof( p->target ) );
      mix( &p->solid->pos, sizeof( p->solid->pos ) );
   }
   fprintf( stderr, "digest %d: %d ships, %016llx\n", n, array_size( pilot_stack ),
            (unsigned long long)h );
}

/* The ships of one ring of the benchmark's scenario, and how far apart the
 * centres of the rings of the tiled scenario lie: far enough apart that no
 * ship of one ring sees one of another. */
#define FLEET_RING      1000
#define FLEET_RING_STEP 40000.

/* Spawns n ships of the fleet mix on rings of ring ships each (the last may
 * hold fewer) around centres a row of FLEET_RING_STEP apart, then steps a
 * few seconds so that fights, trails and projectiles are going; false (with
 * the benchmark told why) when the pack lacks a ship or faction.  A ring
 * reaches from 2000 to 8000 from its centre, whatever its number of ships. */
bool spawnFleet( benchmark::State &state, int n, int ring )
{
   rng_seed( 20261215 );
   space_init( "Tessaly" );
   pilots_clean( 0 ); /* Only the benchmark's own ships. */
   space_spawn = 0;
   for ( int i = 0; i < n; i++ ) {
      const FleetKind &k = FLEET_MIX[i % FLEET_MIX_N];
      const Ship *s = ship_get( k.ship );
      int64_t     f = faction_get( k.faction );
      if ( s == NULL || f < 0 ) {
         state.SkipWithError( "the pack lacks a benchmark ship or faction" );
         return false;
      }
      int    j = i % ring, m = std::min( ring, n - ( i - j ) );
      double cx = FLEET_RING_STEP * ( i / ring );
      Vec2   pos, vel;
      double a = 2. * M_PI * j / m, r = 2000. + 6000. * ( ( j * 7919 ) % m ) / m;
      vect_cset( &pos, cx + r * cos( a ), r * sin( a ) );
      vect_cset( &vel, 0., 0. );
      char flags[PILOT_FLAGS_MAX] = {};
      pilot_create( s, NULL, f, NULL, a, &pos, &vel, flags, 0, -1 );
   }
   for ( int k = 0; k < 180; k++ ) {
      step();
   }
   return true;
}

/* Steps the benchmark's number of ships in rings of ring ships. */
void runFleet( benchmark::State &state, int ring )
{
   if ( !packLoaded() ) {
      state.SkipWithError( "no display: run under Xvfb" );
      return;
   }
   int n = (int)state.range( 0 );
   if ( !spawnFleet( state, n, ring ) )
      return;
   double shots = 0.;
   for ( auto _ : state ) {
      step();
      shots += array_size( wbackLayer ) + array_size( wfrontLayer );
   }
   printDigest( n );
   /* How much fighting the step carried: denser crowds fire more per ship. */
   state.counters["shots"]       = shots / state.iterations();
   state.counters["ships"]       = array_size( pilot_stack );
   state.counters["steps/s"]     = benchmark::Counter( state.iterations(),
                                                       benchmark::Counter::kIsRate );
   pilots_clean( 0 );
}

/* Every ship on one ring: a bigger fleet is also a denser one, each of its
 * ships meeting more others. */
void BM_AiSystemStep( benchmark::State &state )
{
   runFleet( state, (int)state.range( 0 ) );
}
BENCHMARK( BM_AiSystemStep )->Arg( 1000 )->Arg( 4000 )->Iterations( 120 )->Unit( benchmark::kMillisecond )->UseRealTime();

/* Rings of the 1000-ship scenario side by side: every ring flies the same
 * fights, so that 4000 ships do four times the work of 1000, and what the
 * step costs beyond that is the engine's own growth. */
void BM_AiSystemStepTiled( benchmark::State &state )
{
   runFleet( state, FLEET_RING );
}
BENCHMARK( BM_AiSystemStepTiled )->Arg( 1000 )->Arg( 4000 )->Iterations( 120 )->Unit( benchmark::kMillisecond )->UseRealTime();

} // namespace
