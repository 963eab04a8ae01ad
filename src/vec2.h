/*
 * The engine's 2-D vector: components with their modulus and angle kept in step.
 */
#pragma once

/* A 2-D vector; mod and angle always agree with x and y. */
typedef struct Vec2_ {
   double x;     /* world units */
   double y;     /* world units */
   double mod;   /* length (negative only when set in polar form so) */
   double angle; /* radians, not normalised */
} Vec2;

/* Sets the components; the modulus is their hypot and the angle their atan2. */
void vect_cset( Vec2 *v, double x, double y );
/* Sets a modulus and an angle in radians; the components follow. */
void vect_pset( Vec2 *v, double mod, double angle );
/* Sets every field to 0. */
void vect_reset( Vec2 *v );
