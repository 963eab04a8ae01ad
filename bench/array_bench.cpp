/*
 * Dynamic array: appending, erasing, copying and iterating.
 */
#include <benchmark/benchmark.h>

#include "array.h"

/* Appends n elements one at a time, from the default capacity of 1. */
static void BM_ArrayPushBack( benchmark::State &state )
{
   const int n = state.range( 0 );
   for ( auto _ : state ) {
      int *a = array_create( int );
      for ( int i = 0; i < n; i++ )
         array_push_back( &a, i );
      benchmark::DoNotOptimize( a );
      array_free( a );
   }
   state.SetItemsProcessed( state.iterations() * n );
}
BENCHMARK( BM_ArrayPushBack )->Range( 8, 1 << 20 );

/* Appends into an array made with room for all elements. */
static void BM_ArrayPushBackReserved( benchmark::State &state )
{
   const int n = state.range( 0 );
   for ( auto _ : state ) {
      int *a = array_create_size( int, n );
      for ( int i = 0; i < n; i++ )
         array_push_back( &a, i );
      benchmark::DoNotOptimize( a );
      array_free( a );
   }
   state.SetItemsProcessed( state.iterations() * n );
}
BENCHMARK( BM_ArrayPushBackReserved )->Range( 8, 1 << 20 );

/* Removes the first element until empty: the worst case of the tail move. */
static void BM_ArrayEraseFront( benchmark::State &state )
{
   const int n = state.range( 0 );
   for ( auto _ : state ) {
      state.PauseTiming();
      int *a = array_create_size( int, n );
      for ( int i = 0; i < n; i++ )
         array_push_back( &a, i );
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
   double   *a = array_create_size( double, n );
   for ( int i = 0; i < n; i++ )
      array_push_back( &a, i );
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
   int      *a = array_create_size( int, n );
   for ( int i = 0; i < n; i++ )
      array_push_back( &a, i );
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
