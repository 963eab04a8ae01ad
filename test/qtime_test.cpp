/*
 * Checks how game times turn into text, running a table of times through both qtime_prettyBuf,
 * which fills a caller's buffer, and qtime_pretty, whose result must be freed, and then trying
 * time zero and a short buffer.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include "qtime.h"

#define NBSP "\u00a0"

namespace {
struct PrettyCase {
   GameTime    t;
   int         decimals;
   const char *text;
};

const PrettyCase pretty_cases[] = {
   { 50000 * QTIME_SECOND, 1, "5.0" NBSP "h" },
   { 3 * QTIME_PERIOD / 2, 1, "1.5" NBSP "d" },
   { QTIME_CYCLE + 455 * QTIME_PERIOD / 10, 1, "GCT" NBSP "1:045.5" },
   { QTIME_CYCLE + 455 * QTIME_PERIOD / 10, 2, "GCT" NBSP "1:045.50" },
   /* Without decimals the cycle is dropped and the period rounded. */
   { QTIME_CYCLE + 455 * QTIME_PERIOD / 10, 0, "46" NBSP "d" },
   { 35999 * QTIME_PERIOD / 100, 2, "359.99" NBSP "d" },
   { QTIME_CYCLE, 1, "GCT" NBSP "1:000.0" },
   { 603 * QTIME_CYCLE + 3 * QTIME_PERIOD, 1, "GCT" NBSP "603:003.0" },
   { 1, 3, "0.000" NBSP "h" },
};
} // namespace

TEST( QTime, PrettyForms )
{
   for ( const auto &c : pretty_cases ) {
      char buf[64];
      int  n = qtime_prettyBuf( buf, sizeof( buf ), c.t, c.decimals );
      EXPECT_STREQ( buf, c.text ) << "time " << c.t << " decimals " << c.decimals;
      EXPECT_EQ( n, (int)strlen( c.text ) );
      char *s = qtime_pretty( c.t, c.decimals );
      EXPECT_STREQ( s, c.text );
      free( s );
   }
}

TEST( QTime, ZeroMeansTheCurrentDate )
{
   GameTime saved = qorv_time;
   // The value is a global, so it is put back afterwards for later tests.
   qorv_time      = 2 * QTIME_CYCLE + 7 * QTIME_PERIOD;
   char buf[64];
   qtime_prettyBuf( buf, sizeof( buf ), 0, 1 );
   EXPECT_STREQ( buf, "GCT" NBSP "2:007.0" );
   qorv_time = saved;
}

TEST( QTime, SmallBufferIsCutNotOverrun )
{
   char buf[6] = "xxxxx";
   // Told of 4 bytes, the call writes GCT and the terminator and leaves buf[4] alone; it still
   // returns the uncut length, 12 bytes with the two of the no-break space.
   int  n      = qtime_prettyBuf( buf, 4, QTIME_CYCLE, 1 );
   EXPECT_EQ( n, (int)strlen( "GCT" NBSP "1:000.0" ) );
   EXPECT_STREQ( buf, "GCT" );
   EXPECT_EQ( buf[4], 'x' );
}
