#include <gtest/gtest.h>
#include <math.h>

#include "physics.h"

TEST( Physics, AngleDiff )
{
   struct {
      double a, b, want;
   } cases[] = {
      { 0., 3. * M_PI / 2., -M_PI / 2. },
      { 0.1, 2. * M_PI - 0.1, -0.2 },
      { -1., 1., 2. }, /* small negative arguments are not normalised */
      { 7., 0., angle_diff( 7. - 2. * M_PI, 0. ) },
      { -7., 0., angle_diff( -7. + 4. * M_PI - 2. * M_PI, 0. ) },
      { 1., 1., 0. },
   };
   for ( const auto &c : cases )
      EXPECT_NEAR( angle_diff( c.a, c.b ), c.want, 1e-12 ) << c.a << " -> " << c.b;
}

TEST( Physics, TurnStopsOnItsTarget )
{
   for ( int type : { 0, 1 } ) {
      Solid *s      = solid_create( 1., 0.1, NULL, NULL, type );
      s->dir_vel    = -1.;
      s->dir_target = 0.;
      s->update( s, 0.5 );
      EXPECT_EQ( s->dir, 0. ) << "integrator " << type;
      EXPECT_TRUE( isinf( s->dir_target ) );
      /* Without a target the turn wraps into [0, 2pi). */
      s->update( s, 0.5 );
      EXPECT_NEAR( s->dir, 2. * M_PI - 0.5, 1e-9 );
      solid_free( s );
   }
}

TEST( Physics, CreationKeepsOutOfRangeHeadingsUntilTheFirstStep )
{
   Solid *a = solid_create( 1., 7., NULL, NULL, 0 );
   Solid *b = solid_create( 1., -1., NULL, NULL, 1 );
   EXPECT_NEAR( a->dir, 7. - 2. * M_PI, 1e-12 );
   EXPECT_EQ( b->dir, -1. );
   EXPECT_TRUE( isinf( a->dir_target ) );
   EXPECT_EQ( a->speed_max, -1. );
   EXPECT_EQ( a->update, solid_update_rk4 );
   EXPECT_EQ( b->update, solid_update_euler );
   a->update( a, 0.01 );
   b->update( b, 0.01 );
   for ( Solid *s : { a, b } ) {
      EXPECT_GE( s->dir, 0. );
      EXPECT_LT( s->dir, 2. * M_PI );
   }
   solid_free( a );
   solid_free( b );
}

TEST( Physics, SpeedLimitDecaysExponentially )
{
   Vec2 v;
   vect_cset( &v, 100., 0. );
   Solid *s     = solid_create( 1., 0., NULL, &v, 0 );
   s->speed_max = 0.;
   for ( int i = 0; i < 1000; i++ )
      s->update( s, 0.001 );
   EXPECT_NEAR( s->vel.mod, 100. * exp( -3. ), 0.5 );
   EXPECT_NEAR( s->vel.angle, 0., 1e-9 );
   solid_free( s );
}

TEST( Physics, ThrustAcceleratesAlongTheHeading )
{
   for ( int type : { 0, 1 } ) {
      Solid *s  = solid_create( 2., M_PI / 2., NULL, NULL, type );
      s->thrust = 10.; /* 5 units per second squared */
      s->update( s, 0.01 );
      EXPECT_NEAR( s->vel.x, 0., 1e-12 );
      EXPECT_NEAR( s->vel.y, 0.05, 1e-12 );
      EXPECT_NEAR( s->vel.mod, hypot( s->vel.x, s->vel.y ), 1e-15 );
      s->update( s, 0.01 ); /* the RK4 step moves by the velocity at its start */
      EXPECT_GT( s->pos.y, 0. );
      EXPECT_NEAR( s->pos.x, 0., 1e-12 );
      solid_free( s );
   }
}

/*
 * A body that hostile figures made faster than an int counts (or whose
 * speed is no number) takes at most a thousand sub-steps and overflows
 * nothing; a fast honest body (arriving from hyperspace, 20000 units a
 * second) still moves as far as its speed says.
 */
TEST( Physics, SubStepsOfABodyFasterThanAnIntAreCounted )
{
   const double speeds[] = { 2e4, 2147483648. * 100., 1e12, 1e300, INFINITY, NAN };
   for ( double speed : speeds ) {
      Vec2 v;
      vect_cset( &v, speed, 0. );
      Solid *s = solid_create( 1., 0., NULL, &v, 0 );
      s->update( s, 1. / 30. );
      if ( speed < 1e13 ) {
         EXPECT_NEAR( s->pos.x, speed / 30., speed * 1e-4 ) << speed;
      }
      solid_free( s );
   }
}
