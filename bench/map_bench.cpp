/*
 * Route finding across a generated 500-system universe.
 */
#include <benchmark/benchmark.h>

#include "../test/support/map_route_fixture.h"
#include "map.h"

/* A 20 × 25 grid of systems, each joined to its right and lower neighbour,
 * plus a few long shortcuts so routes branch. */
static void bench_universe( void )
{
   std::vector<FixtureJump> j;
   const int                w = 20, h = 25;
   for ( int y = 0; y < h; y++ )
      for ( int x = 0; x < w; x++ ) {
         int i = y * w + x;
         if ( x + 1 < w )
            fixture_link( j, i, i + 1 );
         if ( y + 1 < h )
            fixture_link( j, i, i + w );
         if ( i % 37 == 0 && i + 163 < w * h )
            fixture_link( j, i, i + 163 );
      }
   fixture_universe( w * h, j );
}

/* Corner to corner: the longest routes, every system expanded. */
static void BM_MapRouteAcross( benchmark::State &state )
{
   bench_universe();
   for ( auto _ : state ) {
      StarSystem **r = map_getJumpPath( "S0", "S499", state.range( 0 ), 1, NULL );
      benchmark::DoNotOptimize( r );
      array_free( r );
   }
   fixture_free();
}
BENCHMARK( BM_MapRouteAcross )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMicrosecond );

/* Many random pairs, as the find dialogue and mission highlights ask. */
static void BM_MapRouteRandomPairs( benchmark::State &state )
{
   bench_universe();
   std::vector<std::string> names;
   for ( int i = 0; i < 500; i++ )
      names.push_back( "S" + std::to_string( i ) );
   unsigned seed = 12345;
   for ( auto _ : state ) {
      seed         = seed * 1103515245u + 12345u;
      int a        = ( seed >> 8 ) % 500;
      seed         = seed * 1103515245u + 12345u;
      int b        = ( seed >> 8 ) % 500;
      StarSystem **r = map_getJumpPath( names[a].c_str(), names[b].c_str(), 0, 1, NULL );
      benchmark::DoNotOptimize( r );
      array_free( r );
   }
   fixture_free();
}
BENCHMARK( BM_MapRouteRandomPairs )->Unit( benchmark::kMicrosecond );
