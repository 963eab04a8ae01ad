/*
 * Dynamic array: appending, erasing, copying and iterating.
 */
#include <benchmark/benchmark.h>

#include "array.h"

/* An array holding 0 .. n-1. */
template <typename T> static T *filled( int n )
{
   T *a = array_create_size( T, n );
   for ( int i = 0; i < n; i++ )
      array_push_back( &a, (T)i );
   return a;
}

/* Appends n elements one at a time, from capacity 1 (doubling) or with room for all. */
static void BM_ArrayPushBack( benchmark::State &state )
{
   const int n        = state.range( 0 );
   const int reserved = state.range( 1 );
   for ( auto _ : state ) {
      int *a = array_create_size( int, reserved ? n : 1 );
      for ( int i = 0; i < n; i++ )
         array_push_back( &a, i );
      benchmark::DoNotOptimize( a );
      array_free( a );
   }
   state.SetItemsProcessed( state.iterations() * n );
}
BENCHMARK( BM_ArrayPushBack )
   ->ArgsProduct( { benchmark::CreateRange( 8, 1 << 20, 8 ), { 0, 1 } } );

/* Removes the first element until empty: the worst case of the tail move. */
static void BM_ArrayEraseFront( benchmark::State &state )
{
   const int n = state.range( 0 );
   for ( auto _ : state ) {
      state.PauseTiming();
      int *a = filled<int>( n );
      state.ResumeTiming();
      while ( array_size( a ) > 0 )
         array_erase( &a, &a[0], &a[1] );
      array_free( a );
   }
   state.SetItemsProcessed( state.iterations() * n );
}
BENCHMARK( BM_ArrayEraseFront )->Range( 8, 1 << 13 );

static void BM_ArrayCopy( benchmark::State &state )
{
   const int n = state.range( 0 );
   double   *a = filled<double>( n );
   for ( auto _ : state ) {
      double *c = array_copy( double, a );
      benchmark::DoNotOptimize( c );
      array_free( c );
   }
   array_free( a );
   state.SetBytesProcessed( state.iterations() * n * sizeof( double ) );
}
BENCHMARK( BM_ArrayCopy )->Range( 8, 1 << 20 );

/* Sums through the size read from the hidden header on every step. */
static void BM_ArrayIterate( benchmark::State &state )
{
   const int n = state.range( 0 );
   int      *a = filled<int>( n );
   for ( auto _ : state ) {
      long sum = 0;
      for ( int i = 0; i < array_size( a ); i++ )
         sum += a[i];
      benchmark::DoNotOptimize( sum );
   }
   array_free( a );
   state.SetItemsProcessed( state.iterations() * n );
}
BENCHMARK( BM_ArrayIterate )->Range( 8, 1 << 20 );
