/*
 * Physics bodies: the position, velocity, heading and thrust of everything
 * that moves in space (pilots and projectiles), the two integrators that
 * advance them, and the signed angle difference all steering code uses.
 * Angles are radians, time is seconds of game time, distances world units.
 */
#pragma once

#include "vec2.h"

/* One moving body, owned by the pilot or projectile that holds it. */
typedef struct Solid_ {
   double mass;       /* Kilotonnes. */
   double dir;        /* Facing, kept in [0, 2pi) by the integrators. */
   double dir_vel;    /* Turning speed in radians per second. */
   double dir_target; /* Heading at which turning stops this step; +inf for none. */
   Vec2   vel;        /* Velocity. */
   Vec2   pos;        /* Position. */
   double thrust;     /* Forward force along dir; negative for reverse. */
   double speed_max;  /* Soft speed limit of the RK4 step; negative for none. */
   void ( *update )( struct Solid_ *solid, double dt ); /* The integrator. */
} Solid;

/* A new body; pos and vel are copied when given (else zero).  Type 1 uses
 * the Euler step, anything else the RK4 step. */
Solid *solid_create( double mass, double dir, const Vec2 *pos, const Vec2 *vel,
                     int type );
/* Sets up a body in place, as solid_create does. */
void solid_init( Solid *s, double mass, double dir, const Vec2 *pos, const Vec2 *vel,
                 int type );
/* Frees a body made by solid_create. */
void solid_free( Solid *solid );
/* Advances a body by dt with the plain Euler step (no speed limit). */
void solid_update_euler( Solid *solid, double dt );
/* Advances a body by dt with sub-stepped integration and the soft speed limit. */
void solid_update_rk4( Solid *solid, double dt );
/* The signed turn from a to b, in (-pi, pi). */
double angle_diff( double a, double b );
