/*
 * Sensors: the per-frame target queries over a crowded system, every pilot
 * asking once (as the AI and the HUD do).
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "array.h"
#include "faction.h"
#include "pilot_ew.h"
#include "rng.h"

/* n pilots scattered over a 10000-unit square, half hostile to the player's side. */
static void pilots_scatter( int n )
{
   rng_seed( 1 );
   pilot_stack = array_create( Pilot * );
   for ( int i = 0; i < n; i++ ) {
      Pilot *p     = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id        = i + 2;
      p->faction   = FACTION_PLAYER;
      p->solid     = solid_create( 1., 0., NULL, NULL, 0 );
      p->solid->pos = { 10000. * randfp(), 10000. * randfp() };
      ss_statsInit( &p->stats );
      p->rdr_range = 3000.;
      p->heat_T    = 250.;
      p->heat_C    = 1000.;
      if ( i % 2 )
         pilot_setFlag( p, PILOT_HOSTILE );
      array_push_back( &pilot_stack, p );
   }
}

static void BM_NearestEnemyAll( benchmark::State &state )
{
   const int n = state.range( 0 );
   pilots_scatter( n );
   for ( auto _ : state )
      for ( int i = 0; i < n; i++ )
         benchmark::DoNotOptimize( pilot_getNearestEnemy( pilot_stack[i] ) );
   state.SetItemsProcessed( state.iterations() * n );
   pilots_free();
}
BENCHMARK( BM_NearestEnemyAll )->RangeMultiplier( 4 )->Range( 16, 256 );

static void BM_NearestPosAll( benchmark::State &state )
{
   const int n = state.range( 0 );
   pilots_scatter( n );
   for ( auto _ : state )
      for ( int i = 0; i < n; i++ ) {
         unsigned int id;
         benchmark::DoNotOptimize( pilot_getNearestPos( pilot_stack[i], &id, 5000., 5000., 1 ) );
      }
   state.SetItemsProcessed( state.iterations() * n );
   pilots_free();
}
BENCHMARK( BM_NearestPosAll )->RangeMultiplier( 4 )->Range( 16, 256 );
