/*
 * Random numbers: one MT19937 generator shared by the whole game, uniform
 * draws in [0, 1] and normal draws clipped to one, two or three sigma.
 *
 * Only the main thread draws; the generator is not locked.
 */
#pragma once

#include <stdint.h>

/* Seeds the generator from /dev/urandom (the time of day when that fails). */
void rng_init( void );
/* Seeds the generator from one word by the MT19937 initialisation, then warms it up. */
void rng_seed( uint32_t seed );
/* The next raw tempered 32-bit output. */
uint32_t randint( void );
/* The next uniform draw in [0, 1]; both ends are possible. */
double randfp( void );
/* Maps a raw output onto [0, 1] the way randfp does (4294967295 gives exactly 1). */
double rng_toUnit( uint32_t r );
/* Maps a uniform value u in [0, 1] onto the integers lo..hi (either order); u = 1 gives the high end. */
int rng_scale( double u, int lo, int hi );
/* A uniform integer draw in lo..hi, both included (either order). */
int rng_int( int lo, int hi );
/* The value x with Phi(x) = p for the standard normal distribution; sets errno. */
double NormalInverse( double p );
/* Normal draws cut to within one, two or three standard deviations of 0. */
double rng_1sigma( void );
double rng_2sigma( void );
double rng_3sigma( void );

/* Shorthand for integer draws in L..H that never leave the range. */
#define RNG( L, H ) rng_int( ( L ), ( H ) )
/* Shorthand for a uniform draw in [0, 1]. */
#define RNGF() randfp()
