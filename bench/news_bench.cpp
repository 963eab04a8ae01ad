/*
 * Gathering the news text from a long article list, and publishing into it.
 */
#include <benchmark/benchmark.h>
#include <stdio.h>

#include "news.h"

/* n generic articles, dated apart, none expiring. */
static void news_fill( int n )
{
   news_init();
   char title[32];
   for ( int i = 0; i < n; i++ ) {
      snprintf( title, sizeof( title ), "Story %d", i );
      new_article( title, "A paragraph of news about the Reach, long enough to wrap twice.",
                   ( i % 2 ) ? "Generic" : "Kelvar Concord", ( i * 7919 ) % 100000, 1LL << 50 );
   }
}

static void BM_generate_news( benchmark::State &state )
{
   news_fill( (int)state.range( 0 ) );
   for ( auto _ : state )
      generate_news( -1 );
   news_exit();
}
BENCHMARK( BM_generate_news )->Arg( 10 )->Arg( 1000 );

static void BM_new_article( benchmark::State &state )
{
   news_fill( (int)state.range( 0 ) );
   for ( auto _ : state ) {
      news_t *n = new_article( "T", "D", "Generic", 50000, 1LL << 50 );
      free_article( n->id );
   }
   news_exit();
}
BENCHMARK( BM_new_article )->Arg( 10 )->Arg( 1000 );
