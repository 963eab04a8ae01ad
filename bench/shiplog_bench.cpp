/*
 * Appending to the ship log: the duplicate check walks the entries of the
 * current time, and a limited log trims its oldest entry.
 */
#include <benchmark/benchmark.h>
#include <stdio.h>

#include "shiplog.h"

static void BM_shiplog_appendLimited( benchmark::State &state )
{
   qorv_time  = 0;
   int32_t id = shiplog_create( "bench", "Bench", 0, (int)state.range( 0 ) );
   char    text[32];
   int     i = 0;
   for ( auto _ : state ) {
      qorv_time++;
      snprintf( text, sizeof( text ), "entry %d", i++ );
      shiplog_appendByID( id, text );
   }
   shiplog_clear();
}
BENCHMARK( BM_shiplog_appendLimited )->Arg( 10 )->Arg( 1000 );

static void BM_shiplog_appendSameTime( benchmark::State &state )
{
   qorv_time  = 0;
   int32_t id = shiplog_create( "bench", "Bench", 0, (int)state.range( 0 ) );
   char    text[32];
   int     i = 0;
   for ( auto _ : state ) {
      snprintf( text, sizeof( text ), "entry %d", i++ );
      shiplog_appendByID( id, text );
   }
   shiplog_clear();
}
BENCHMARK( BM_shiplog_appendSameTime )->Arg( 100 );
