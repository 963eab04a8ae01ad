/*
 * Random numbers: MT19937 with an inverse normal distribution on top.
 */
#include "rng.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <sys/time.h>

#define MT_N 624 /* Words of state. */
#define MT_M 397 /* Offset of the twisted partner word. */

static uint32_t MT[MT_N];     /* Whole run: generator state. */
static int      mt_pos = MT_N; /* Whole run: next word to use; MT_N regenerates. */

static void mt_initState( uint32_t seed );
static void mt_generate( void );
static void mt_warmUp( void );
static double normal_tail( double p );
static double rng_normal( double p, double w );

/* Fills the state from one word by the standard MT19937 initialisation. */
static void mt_initState( uint32_t seed )
{
   MT[0] = seed;
   for ( uint32_t i = 1; i < MT_N; i++ )
      MT[i] = 1812433253u * ( MT[i - 1] ^ ( MT[i - 1] >> 30 ) ) + i;
}

/* Regenerates the whole state in place. */
static void mt_generate( void )
{
   for ( int i = 0; i < MT_N; i++ ) {
      uint32_t y = ( MT[i] & 0x80000000u ) | ( MT[( i + 1 ) % MT_N] & 0x7fffffffu );
      MT[i]      = MT[( i + MT_M ) % MT_N] ^ ( y >> 1 );
      if ( y & 1 )
         MT[i] ^= 0x9908b0dfu;
   }
   mt_pos = 0;
}

/* Ten regenerations spread a poor seed over the whole state before use. */
static void mt_warmUp( void )
{
   for ( int i = 0; i < 10; i++ )
      mt_generate();
   mt_pos = 0;
}

void rng_init( void )
{
   int   ok = 0;
   FILE *f  = fopen( "/dev/urandom", "rb" );
   if ( f != NULL ) {
      ok = ( fread( MT, 1, sizeof( MT ), f ) == sizeof( MT ) );
      fclose( f );
   }
   if ( !ok ) {
      struct timeval tv;
      gettimeofday( &tv, NULL );
      mt_initState( (uint32_t)tv.tv_sec * 1000000u + (uint32_t)tv.tv_usec );
   }
   mt_warmUp();
}

void rng_seed( uint32_t seed )
{
   mt_initState( seed );
   mt_warmUp();
}

uint32_t randint( void )
{
   if ( mt_pos >= MT_N )
      mt_generate();
   uint32_t y = MT[mt_pos++];
   y ^= y >> 11;
   y ^= ( y << 7 ) & 0x9d2c5680u;
   y ^= ( y << 15 ) & 0xefc60000u;
   y ^= y >> 18;
   return y;
}

double rng_toUnit( uint32_t r )
{
   /* Divided by 2^32 - 1, so 1 itself is a possible draw. */
   return (double)r / 4294967295.0;
}

double randfp( void )
{
   return rng_toUnit( randint() );
}

int rng_scale( double u, int lo, int hi )
{
   if ( lo > hi ) {
      int t = lo;
      lo    = hi;
      hi    = t;
   }
   /* 64 bits: the span of the whole int range does not fit in an int. */
   int64_t span = (int64_t)hi - (int64_t)lo + 1;
   int64_t v    = (int64_t)lo + (int64_t)( (double)span * u );
   /* u = 1 would land one past the high end; it belongs to the last value. */
   if ( v > hi )
      v = hi;
   if ( v < lo )
      v = lo;
   return (int)v;
}

int rng_int( int lo, int hi )
{
   return rng_scale( randfp(), lo, hi );
}

/* Acklam's lower-tail form for a probability p below 0.02425. */
static double normal_tail( double p )
{
   static const double c[] = { -7.784894002430293e-03, -3.223964580411365e-01,
                               -2.400758277161838e+00, -2.549732539343734e+00,
                               4.374664141464968e+00,  2.938163982698783e+00 };
   static const double d[] = { 7.784695709041462e-03, 3.224671290700398e-01,
                               2.445134137142996e+00, 3.754408661907416e+00 };
   double q = sqrt( -2.0 * log( p ) );
   return ( ( ( ( ( c[0] * q + c[1] ) * q + c[2] ) * q + c[3] ) * q + c[4] ) * q + c[5] ) /
          ( ( ( ( d[0] * q + d[1] ) * q + d[2] ) * q + d[3] ) * q + 1.0 );
}

/*
 * Acklam's rational approximation of the inverse normal distribution,
 * refined by one step of Halley's method to full double precision.
 */
double NormalInverse( double p )
{
   static const double a[] = { -3.969683028665376e+01, 2.209460984245205e+02,
                               -2.759285104469687e+02, 1.383577518672690e+02,
                               -3.066479806614716e+01, 2.506628277459239e+00 };
   static const double b[] = { -5.447609879822406e+01, 1.615858368580409e+02,
                               -1.556989798598866e+02, 6.680131188771972e+01,
                               -1.328068155288572e+01 };
   const double p_low  = 0.02425;
   const double p_high = 1.0 - p_low;

   if ( p < 0.0 || p > 1.0 || isnan( p ) ) {
      errno = EDOM;
      return 0.0;
   }
   if ( p == 0.0 ) {
      errno = ERANGE;
      return -HUGE_VAL;
   }
   if ( p == 1.0 ) {
      errno = ERANGE;
      return HUGE_VAL;
   }
   errno = 0;

   double x;
   if ( p < p_low ) {
      x = normal_tail( p );
   }
   else if ( p > p_high ) {
      x = -normal_tail( 1.0 - p );
   }
   else {
      double q = p - 0.5;
      double r = q * q;
      x = ( ( ( ( ( a[0] * r + a[1] ) * r + a[2] ) * r + a[3] ) * r + a[4] ) * r + a[5] ) * q /
          ( ( ( ( ( b[0] * r + b[1] ) * r + b[2] ) * r + b[3] ) * r + b[4] ) * r + 1.0 );
   }

   double e = 0.5 * erfc( -x / sqrt( 2.0 ) ) - p;
   double u = e * sqrt( 2.0 * M_PI ) * exp( x * x / 2.0 );
   x        = x - u / ( 1.0 + x * u / 2.0 );
   return x;
}

/* A normal draw over the central band [p, p + w] of the distribution. */
static double rng_normal( double p, double w )
{
   return NormalInverse( p + randfp() * w );
}

double rng_1sigma( void )
{
   return rng_normal( 0.158655255, 0.68268949 );
}

double rng_2sigma( void )
{
   return rng_normal( 0.022750132, 0.954499736 );
}

double rng_3sigma( void )
{
   return rng_normal( 0.0013498985, 0.997300203 );
}
