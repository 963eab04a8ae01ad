/*
 * Autonav's danger check, run every step while autonav flies: one pass over
 * a crowded system with the player's ship among n others, half of them
 * hostile and none close enough to matter (the worst case: no early stop).
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "array.h"
#include "conf.h"
#include "player.h"
#include "rng.h"
#include "space.h"

static void BM_AutonavDangerCheck( benchmark::State &state )
{
   const int  n   = state.range( 0 );
   StarSystem sys = {};
   sys.rdr_range_mod = 1.;
   cur_system        = &sys;
   rng_seed( 1 );
   pilot_stack = array_create( Pilot * );
   for ( int i = 0; i <= n; i++ ) {
      Pilot *p      = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id         = i + 1;
      p->solid      = solid_create( 1., 0., NULL, NULL, 0 );
      p->solid->pos = { 20000. * randfp() - 10000., 20000. * randfp() - 10000. };
      ss_statsInit( &p->stats );
      p->rdr_range = 30000.;
      p->heat_T    = 250.;
      p->heat_C    = 1000.;
      p->shield = p->shield_max = p->armour = p->armour_max = 100.;
      if ( i % 2 )
         pilot_setFlag( p, PILOT_HOSTILE );
      array_push_back( &pilot_stack, p );
   }
   player.p           = pilot_stack[0];
   player.speed       = 1.;
   conf.autonav_abort = 0.5;
   for ( auto _ : state )
      benchmark::DoNotOptimize( player_autonavShouldResetSpeed() );
   state.SetItemsProcessed( state.iterations() * n );
   player.p = NULL;
   pilots_free();
   cur_system = NULL;
}
BENCHMARK( BM_AutonavDangerCheck )->RangeMultiplier( 4 )->Range( 16, 1024 );
