/*
 * Pilots: the stack lookup, clean-up, targeting rules, the player's view of
 * a pilot's attitude, aiming and projectile flight time.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include "array.h"
#include "faction.h"
#include "pilot.h"

/* A pilot of the player's own faction at (x, y) moving at (vx, vy). */
static Pilot pilot_at( double x, double y, double vx, double vy )
{
   /* The bodies outlive the copies the tests make of the pilots. */
   static Solid bodies[16];
   static int   next = 0;
   Pilot        p    = {};
   p.faction         = FACTION_PLAYER;
   p.solid           = &bodies[next++ % 16];
   p.solid->pos.x = x;
   p.solid->pos.y = y;
   p.solid->vel.x = vx;
   p.solid->vel.y = vy;
   return p;
}

TEST( Pilot, StackLookupAndClean )
{
   pilot_stack = array_create( Pilot * );
   const int flags[] = { PILOT_PLAYER, -1, PILOT_PERSIST, PILOT_DELETE };
   for ( unsigned int i = 0; i < 4; i++ ) {
      Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id    = i + 1;
      p->solid = solid_create( 1., 0., NULL, NULL, 0 );
      if ( flags[i] >= 0 )
         pilot_setFlag( p, flags[i] );
      array_push_back( &pilot_stack, p );
   }
   EXPECT_EQ( pilot_get( 2 )->id, 2u );
   EXPECT_EQ( pilot_get( 4 ), nullptr ); /* marked for deletion */
   EXPECT_EQ( pilot_get( 9 ), nullptr );
   pilots_clean( 1 );
   ASSERT_EQ( array_size( pilot_stack ), 2 );
   EXPECT_EQ( pilot_stack[1]->id, 3u );
   pilots_clean( 0 );
   ASSERT_EQ( array_size( pilot_stack ), 1 );
   EXPECT_EQ( pilot_stack[0]->id, 1u );
   pilots_free();
   EXPECT_EQ( pilot_stack, nullptr );
}

TEST( Pilot, TargetsAndAttitude )
{
   Pilot me = pilot_at( 0., 0., 0., 0. ), them = pilot_at( 0., 0., 0., 0. );
   pilot_setTarget( &me, 7 );
   EXPECT_EQ( me.target, 7u );
   pilot_setFlag( &them, PILOT_VISIBLE ); /* detected whatever the sensors */
   EXPECT_TRUE( pilot_validTarget( &me, &them ) );
   for ( int f : { PILOT_DELETE, PILOT_DEAD, PILOT_INVISIBLE, PILOT_HIDE } ) {
      Pilot t = them;
      pilot_setFlag( &t, f );
      EXPECT_FALSE( pilot_validTarget( &me, &t ) ) << f;
   }
   /* A disabled ship stays a target: it is the one to board. */
   Pilot wreck = them;
   pilot_setFlag( &wreck, PILOT_DISABLED );
   EXPECT_TRUE( pilot_validTarget( &me, &wreck ) );
   pilot_rmFlag( &them, PILOT_VISIBLE );
   /* The player's side: hostile only when flagged so and not bribed. */
   EXPECT_FALSE( pilot_isHostile( &them ) );
   EXPECT_TRUE( pilot_isFriendly( &them ) );
   pilot_setFlag( &them, PILOT_HOSTILE );
   EXPECT_TRUE( pilot_isHostile( &them ) );
   EXPECT_FALSE( pilot_isFriendly( &them ) );
   pilot_setFlag( &them, PILOT_BRIBED );
   EXPECT_FALSE( pilot_isHostile( &them ) );
   pilot_setFlag( &them, PILOT_FRIENDLY );
   EXPECT_TRUE( pilot_isFriendly( &them ) );
}

TEST( Pilot, AimAndFlightTime )
{
   Pilot me = pilot_at( 1., 1., 0., 0. ), target = pilot_at( 1., 5., 0., 0. );
   /* At rest, straight at the target. */
   EXPECT_NEAR( pilot_aimAngle( &me, &target ), M_PI / 2., 1e-12 );
   /* Shots at speed 1 towards a target 4 units away at rest take 4 s. */
   EXPECT_NEAR( pilot_weapFlyTime( NULL, &me, 1., 5., 0., 0. ), 4., 1e-12 );
   /* A target running away as fast as the shot is never reached. */
   EXPECT_EQ( pilot_weapFlyTime( NULL, &me, 1., 5., 0., 1. ), HUGE_VAL );
}
