/*
 * Update steps per second of a system crowded with AI ships: the bundled
 * pack loaded, 1000 equipped ships of the pack's factions flown by their
 * factions' profiles (patrols, traders, raiders, civilians) in one system,
 * each step running the whole think cycle, steering, weapons and
 * projectiles.  The goal is at least 60 steps per second on one core in a
 * Release build, and 4000 ships costing no more than about four times 1000
 * (a fixed number of steps each, so that both sizes are measured at the
 * same point of their fights).  Needs a display (run under Xvfb): loading the pack needs a
 * GL context for its images.
 */
#include <benchmark/benchmark.h>
#include <physfs.h>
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

/* One update step of play, in the main loop's order. */
void step( void )
{
   const double dt = 1. / 60.;
   weapons_updateLayer( WEAPON_LAYER_BG, dt );
   weapons_updateLayer( WEAPON_LAYER_FG, dt );
   pilots_update( dt );
}

void BM_AiSystemStep( benchmark::State &state )
{
   if ( !packLoaded() ) {
      state.SkipWithError( "no display: run under Xvfb" );
      return;
   }
   rng_init();
   space_init( "Tessaly" );
   pilots_clean( 0 ); /* Only the benchmark's own ships. */
   space_spawn = 0;
   int n = (int)state.range( 0 );
   for ( int i = 0; i < n; i++ ) {
      const FleetKind &k = FLEET_MIX[i % FLEET_MIX_N];
      const Ship *s = ship_get( k.ship );
      int64_t     f = faction_get( k.faction );
      if ( s == NULL || f < 0 ) {
         state.SkipWithError( "the pack lacks a benchmark ship or faction" );
         return;
      }
      Vec2 pos, vel;
      double a = 2. * M_PI * i / n, r = 2000. + 6000. * ( ( i * 7919 ) % n ) / n;
      vect_cset( &pos, r * cos( a ), r * sin( a ) );
      vect_cset( &vel, 0., 0. );
      char flags[PILOT_FLAGS_MAX] = {};
      pilot_create( s, NULL, f, NULL, a, &pos, &vel, flags, 0, -1 );
   }
   /* A few seconds first, so that fights, trails and projectiles are going. */
   for ( int k = 0; k < 180; k++ ) {
      step();
   }
   for ( auto _ : state ) {
      step();
   }
   state.counters["ships"]       = array_size( pilot_stack );
   state.counters["steps/s"]     = benchmark::Counter( state.iterations(),
                                                       benchmark::Counter::kIsRate );
   pilots_clean( 0 );
}
BENCHMARK( BM_AiSystemStep )->Arg( 1000 )->Arg( 4000 )->Iterations( 120 )->Unit( benchmark::kMillisecond )->UseRealTime();

} // namespace
