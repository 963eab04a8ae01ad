/*
 * Checks the random number generator from its raw 32-bit outputs up to the values derived from
 * them: unit reals, integers in a range and normally distributed draws. The generator is one
 * shared state behind free functions, so each test that draws seeds it first and does not depend
 * on the order of the tests. Fixed seeds make the statistical loops repeatable. The pure
 * conversions are called directly with chosen inputs, because random draws would hardly ever hit
 * their end points.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <math.h>
#include <random>

#include "rng.h"

/* The warm-up of ten regenerations skips the first nine states' outputs of
 * the reference sequence for the same seed. */
static const int WARMUP_SKIPPED = 9 * 624;

TEST( Rng, MatchesReferenceSequence )
{
   std::mt19937 ref( 5489 );
   ref.discard( WARMUP_SKIPPED );
   rng_seed( 5489 );
   /* Crosses several regenerations. */
   for ( int i = 0; i < 2000; i++ )
      ASSERT_EQ( randint(), ref() ) << "output " << i;
}

TEST( Rng, TenThousandthReferenceOutput )
{
   /* The 10000th output of MT19937 seeded with 5489 is 4123659995. */
   rng_seed( 5489 );
   uint32_t v = 0;
   // Runs 10000 - 5616 = 4384 draws, so the last one kept is the 10000th of the reference
   // sequence.
   for ( int i = WARMUP_SKIPPED; i < 10000; i++ )
      v = randint();
   EXPECT_EQ( v, 4123659995u );
}

TEST( Rng, SeededFromDeviceDiffers )
{
   rng_init();
   uint32_t a[4] = { randint(), randint(), randint(), randint() };
   rng_init();
   uint32_t b[4] = { randint(), randint(), randint(), randint() };
   // Four words are compared, as a single 32-bit word could match by chance.
   EXPECT_NE( memcmp( a, b, sizeof( a ) ), 0 );
}

TEST( Rng, UnitInterval )
{
   EXPECT_EQ( rng_toUnit( 0 ), 0.0 );
   // The largest output maps to exactly 1.0, so the interval is closed and scaling to integers
   // must cope with it.
   EXPECT_EQ( rng_toUnit( 4294967295u ), 1.0 );
   rng_seed( 1 );
   for ( int i = 0; i < 10000; i++ ) {
      double r = randfp();
      ASSERT_GE( r, 0.0 );
      ASSERT_LE( r, 1.0 );
   }
}

TEST( Rng, IntegerDrawsStayInRange )
{
   struct {
      double u;
      int    lo, hi, want;
   } cases[] = {
      { 0.0, 3, 7, 3 },
      { 1.0, 3, 7, 7 }, /* a draw of exactly 1 must not give 8 */
      { 0.999999, 3, 7, 7 },
      { 0.5, 0, 9, 5 },
      { 1.0, 7, 3, 7 }, /* ends in either order */
      { 1.0, -5, 0, 0 },
      { 0.0, -5, 0, -5 },
      { 1.0, INT_MIN, INT_MAX, INT_MAX },
      { 0.0, INT_MIN, INT_MAX, INT_MIN },
      { 1.0, 4, 4, 4 },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( rng_scale( c.u, c.lo, c.hi ), c.want )
         << c.u << " in " << c.lo << ".." << c.hi;

   rng_seed( 7 );
   int seen[3] = { 0, 0, 0 };
   for ( int i = 0; i < 3000; i++ ) {
      int v = RNG( 1, 3 );
      ASSERT_GE( v, 1 );
      ASSERT_LE( v, 3 );
      seen[v - 1]++;
   }
   for ( int s : seen )
      EXPECT_GT( s, 0 );
}

TEST( Rng, NormalInverse )
{
   struct {
      double p, x;
   } cases[] = {
      { 0.5, 0.0 },
      { 0.975, 1.959963984540054 },
      { 0.02, -2.053748910631823 },   /* lower tail */
      { 0.99, 2.326347874040841 },    /* upper tail */
      { 0.15865525393145707, -1.0 },
      { 0.0013498980316301, -3.0 },
   };
   for ( const auto &c : cases ) {
      // A stale error shows that a successful call resets errno to 0 itself.
      errno    = EINVAL;
      double x = NormalInverse( c.p );
      EXPECT_NEAR( x, c.x, 1e-7 ) << "p " << c.p;
      EXPECT_EQ( errno, 0 );
   }

   // Outside 0..1 the result is 0.0, also the valid answer for 0.5, so only errno tells them
   // apart.
   errno = 0;
   EXPECT_EQ( NormalInverse( 1.5 ), 0.0 );
   EXPECT_EQ( errno, EDOM );
   errno = 0;
   EXPECT_EQ( NormalInverse( -0.1 ), 0.0 );
   EXPECT_EQ( errno, EDOM );
   errno = 0;
   EXPECT_EQ( NormalInverse( 0.0 ), -HUGE_VAL );
   EXPECT_EQ( errno, ERANGE );
   errno = 0;
   EXPECT_EQ( NormalInverse( 1.0 ), HUGE_VAL );
   EXPECT_EQ( errno, ERANGE );
}

TEST( Rng, SigmaDrawsStayWithinTheirBand )
{
   rng_seed( 42 );
   // Leaves room for rounding at the edges of each band.
   const double eps = 1e-6;
   for ( int i = 0; i < 5000; i++ ) {
      ASSERT_LE( fabs( rng_1sigma() ), 1.0 + eps );
      ASSERT_LE( fabs( rng_2sigma() ), 2.0 + eps );
      ASSERT_LE( fabs( rng_3sigma() ), 3.0 + eps );
   }
}
