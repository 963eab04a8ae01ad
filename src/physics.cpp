/*
 * Physics bodies and their integrators.
 */
#include "physics.h"

#include <math.h>
#include <stdlib.h>
#include <float.h>

#include <algorithm>

#include "log.h"

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

Solid *solid_create( double mass, double dir, const Vec2 *pos, const Vec2 *vel,
                     int type )
{
   Solid *s = (Solid *)calloc( 1, sizeof( Solid ) );
   if ( s == NULL )
      ERR( "Out of Memory" );
   solid_init( s, mass, dir, pos, vel, type );
   return s;
}

void solid_init( Solid *s, double mass, double dir, const Vec2 *pos, const Vec2 *vel,
                 int type )
{
   s->mass = mass;
   /* A heading out of range keeps its sign; the first step wraps it. */
   if ( dir > 2. * M_PI || dir < 0. )
      dir = fmod( dir, 2. * M_PI );
   s->dir        = dir;
   s->dir_vel    = 0.;
   s->dir_target = HUGE_VAL;
   if ( vel != NULL )
      s->vel = *vel;
   else
      vect_reset( &s->vel );
   if ( pos != NULL )
      s->pos = *pos;
   else
      vect_reset( &s->pos );
   s->thrust    = 0.;
   s->speed_max = -1.;
   s->update    = ( type == 1 ) ? solid_update_euler : solid_update_rk4;
}

void solid_free( Solid *solid )
{
   free( solid );
}

double angle_diff( double a, double b )
{
   /* Only arguments of a full turn or more are reduced; smaller negative
    * ones are used as given. */
   auto reduce = []( double x ) {
      if ( fabs( x ) >= 2. * M_PI ) {
         double r = fmod( x, 2. * M_PI );
         if ( x < 0. )
            r += 2. * M_PI;
         return r;
      }
      return x;
   };
   double d = reduce( b ) - reduce( a );
   if ( d >= M_PI )
      d -= 2. * M_PI;
   if ( d <= -M_PI )
      d += 2. * M_PI;
   return d;
}

/* Stops a turn on its target heading when this step reached or passed it. */
static void solid_stopOnTarget( Solid *s, double start, double turned )
{
   if ( fabs( s->dir_target ) <= DBL_MAX ) {
      double d = angle_diff( start, s->dir_target );
      if ( d == 0. ||
           ( ( turned >= 0. ) == ( d >= 0. ) && fabs( d ) <= fabs( turned ) ) )
         s->dir = s->dir_target;
   }
   s->dir_target = HUGE_VAL;
}

void solid_update_euler( Solid *s, double dt )
{
   double start  = s->dir;
   double turned = s->dir_vel * dt;
   s->dir += turned;
   solid_stopOnTarget( s, start, turned );
   if ( s->dir >= 2. * M_PI )
      s->dir -= 2. * M_PI;
   if ( s->dir < 0. )
      s->dir += 2. * M_PI;

   double a  = s->thrust / s->mass;
   double dx = a * cos( s->dir ) * dt;
   double dy = a * sin( s->dir ) * dt;
   double px = s->pos.x + ( dx * 0.5 + s->vel.x ) * dt;
   double py = s->pos.y + ( dy * 0.5 + s->vel.y ) * dt;
   vect_cset( &s->vel, s->vel.x + dx, s->vel.y + dy );
   vect_cset( &s->pos, px, py );
}

/* The most sub-steps a body takes per update. */
#define PHYSICS_SUBSTEPS_MAX 1000

/*
 * Sub-stepped integration: one sub-step per 100 units of speed and one per
 * 10 ms of a long frame, so fast bodies and slow frames stay stable.  The
 * soft speed limit brakes any excess with rate 3 per second.
 */
void solid_update_rk4( Solid *s, double dt )
{
   /* Counted in a double and capped: a body that hostile figures made
    * faster than an int counts would otherwise overflow it, or spend the
    * frame in sub-steps (a thousand cover 100000 units a second). */
   double subs = trunc( s->vel.mod ) * 0.01;
   int    n    = ( subs < PHYSICS_SUBSTEPS_MAX ) ? (int)subs : PHYSICS_SUBSTEPS_MAX;
   if ( dt > 0.01 )
      n = std::max( n, (int)( dt * 100. ) );
   else
      n = std::max( n, 1 );
   double h  = dt / n;
   double a0 = s->thrust / s->mass;
   double px = s->pos.x, py = s->pos.y;
   double vx = s->vel.x, vy = s->vel.y;
   double dir   = s->dir;
   double start = s->dir;
   double grow  = h * ( 6. + 9. * h + 5. * h * h + h * h * h ) / 6.;

   for ( int i = 0; i < n; i++ ) {
      double ax = a0 * cos( dir );
      double ay = a0 * sin( dir );
      if ( s->speed_max >= 0. ) {
         double v = hypot( vx, vy );
         if ( v > s->speed_max ) {
            double brake = 3. * ( v - s->speed_max );
            double ang   = atan2( vy, vx ) + M_PI;
            ax += brake * cos( ang );
            ay += brake * sin( ang );
         }
      }
      px += vx * grow;
      py += vy * grow;
      vx += ax * h;
      vy += ay * h;
      dir += s->dir_vel * h;
   }
   vect_cset( &s->vel, vx, vy );
   vect_cset( &s->pos, px, py );
   s->dir = dir;
   solid_stopOnTarget( s, start, s->dir_vel * h * n );
   if ( s->dir >= 2. * M_PI )
      s->dir -= 2. * M_PI;
   else if ( s->dir < 0. )
      s->dir += 2. * M_PI;
}
