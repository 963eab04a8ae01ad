/*
 * The player: the time-compression ceiling and the clean-up of the record.
 */
#include <gtest/gtest.h>

#include "array.h"
#include "conf.h"
#include "player.h"
#include "pilot_stack_fixture.h"

TEST( Player, TimeCompressionCeiling )
{
   PlayerConf saved          = conf;
   conf.dt_mod               = 0.8;
   conf.compression_velocity = 2500.;
   player.p                  = NULL;
   EXPECT_EQ( player_dt_max(), 0.8 );

   Ship  ship = {};
   Pilot p    = {};
   Solid body = {};
   p.ship     = &ship;
   p.solid    = &body;
   player.p   = &p;
   const struct {
      double speed, thrust, mass, mult, time_mod, dt_default, expect;
   } cases[] = {
      /* 2500 / (100 + 600 / 6) = 12.5, capped by the multiplier. */
      { 100., 600., 2., 5., 1., 1., 5. },
      /* A multiplier below 1 caps nothing. */
      { 100., 600., 2., 0.5, 1., 1., 12.5 },
      /* No mass: the thrust term is left out. */
      { 250., 600., 0., 50., 1., 1., 10. },
      /* The ship's own slow time wins when it is larger. */
      { 100., 600., 2., 5., 2., 8., 2. * 0.8 * 8. },
   };
   for ( const auto &c : cases ) {
      p.speed                = c.speed;
      p.thrust               = c.thrust;
      p.solid->mass           = c.mass;
      conf.compression_mult  = c.mult;
      p.stats.time_mod       = c.time_mod;
      ship.time_mod          = c.dt_default;
      EXPECT_DOUBLE_EQ( player_dt_max(), c.expect ) << c.speed << " " << c.mult;
   }
   player.p = NULL;
   conf     = saved;
}

TEST( Player, CleanupFreesThePlayersShipAndMarksCreation )
{
   pilot_stack = array_create( Pilot * );
   Pilot *mine = (Pilot *)calloc( 1, sizeof( Pilot ) );
   Pilot *other = (Pilot *)calloc( 1, sizeof( Pilot ) );
   mine->id    = 1;
   other->id   = 2;
   mine->solid  = solid_create( 1., 0., NULL, NULL, 0 );
   other->solid = solid_create( 1., 0., NULL, NULL, 0 );
   pilot_setFlag( mine, PILOT_PLAYER );
   array_push_back( &pilot_stack, mine );
   array_push_back( &pilot_stack, other );
   player.p     = mine;
   player.name  = strdup( "Ada" );
   player.speed = 4.;
   player_setFlag( PLAYER_AUTONAV );
   player_cleanup();
   EXPECT_EQ( player.p, nullptr );
   EXPECT_EQ( player.name, nullptr );
   EXPECT_EQ( player.speed, 1. );
   EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );
   EXPECT_TRUE( player_isFlag( PLAYER_CREATING ) );
   EXPECT_EQ( array_size( pilot_stack ), 0 );
   pilots_free();
}

namespace {

/* The player's ship among hand-made pilots, with the flight inputs cleared. */
class PlayerFlight : public PilotStackTest {
protected:
   void SetUp() override
   {
      PilotStackTest::SetUp();
      memset( player.flags, 0, sizeof( player.flags ) );
      player_left = player_right = player_acc = 0.;
      me         = addPilot( PLAYER_ID, 0, 0., 0. );
      me->turn   = 2.;
      me->thrust = 100.;
   }
   void TearDown() override
   {
      memset( player.flags, 0, sizeof( player.flags ) );
      player_left = player_right = player_acc = 0.;
      PilotStackTest::TearDown();
   }
   Pilot *me = nullptr;
};

} // namespace

TEST_F( PlayerFlight, TurnKeysAddUpAndThrustFollowsTheInput )
{
   const struct {
      int    left, right;
      double lamount, ramount, acc;
      double dir_vel, thrust;
   } cases[] = {
      { 1, 0, 1., 0., 0., 2., 0. },     /* Left turns anticlockwise. */
      { 0, 1, 0., 1., 1., -2., 100. },  /* Right turns clockwise. */
      { 1, 1, 1., 1., 0.5, 0., 50. },   /* Both full keys cancel. */
      { 1, 1, 0.25, 1., 0., -1.5, 0. }, /* An analogue left against a full right. */
      { 0, 0, 1., 1., 0., 0., 0. },     /* Amounts count only while the key is held. */
   };
   for ( const auto &c : cases ) {
      player.flags[PLAYER_TURN_LEFT]  = c.left;
      player.flags[PLAYER_TURN_RIGHT] = c.right;
      player_left                     = c.lamount;
      player_right                    = c.ramount;
      player_acc                      = c.acc;
      player_think( me, 0.1 );
      EXPECT_DOUBLE_EQ( me->solid->dir_vel, c.dir_vel ) << c.left << c.right << c.lamount;
      EXPECT_DOUBLE_EQ( me->solid->thrust, c.thrust ) << c.acc;
   }
}

TEST_F( PlayerFlight, ReverseWithoutThrustersTurnsRoundWithThemBrakes )
{
   vect_cset( &me->solid->vel, 0., 10. ); /* Moving along +y, facing +x. */
   player_setFlag( PLAYER_REVERSE );
   player_setFlag( PLAYER_TURN_LEFT );
   player_left = 1.;
   player_think( me, 0.1 );
   /* The turn keys are overridden: the ship turns clockwise to face -y. */
   EXPECT_LT( me->solid->dir_vel, 0. );

   me->stats.misc_reverse_thrust = 1;
   player_think( me, 0.1 );
   EXPECT_DOUBLE_EQ( me->solid->thrust, -0.4 * 100. );
   EXPECT_DOUBLE_EQ( me->solid->dir_vel, 2. ); /* With thrusters the keys steer. */
}

TEST_F( PlayerFlight, DeadShipNeitherThrustsNorTurns )
{
   player_acc = 1.;
   player_setFlag( PLAYER_TURN_LEFT );
   player_left = 1.;
   pilot_setFlag( me, PILOT_DEAD );
   me->solid->thrust  = 5.;
   me->solid->dir_vel = 5.;
   player_think( me, 0.1 );
   EXPECT_EQ( me->solid->thrust, 0. );
   EXPECT_EQ( me->solid->dir_vel, 0. );
}

TEST_F( PlayerFlight, AccelIsIgnoredOnceAJumpBegan )
{
   player_accel( 0.5 );
   EXPECT_EQ( player_acc, 0.5 );
   pilot_setFlag( me, PILOT_HYP_PREP );
   player_accel( 1. );
   EXPECT_EQ( player_acc, 0.5 );
}

TEST_F( PlayerFlight, NextTargetWithOneOtherPilotAlternates )
{
   addPilot( 2, 3, 100., 0. );
   const unsigned int expect[] = { 2, PLAYER_ID, 2, PLAYER_ID };
   for ( unsigned int id : expect ) {
      player_targetNext( 0 );
      EXPECT_EQ( me->target, id );
   }
}

TEST_F( PlayerFlight, TargetingPicksByDistanceAndStepsThroughTheStack )
{
   addPilot( 2, 3, 300., 0. );
   addPilot( 3, 3, 100., 0. );
   addPilot( 4, 3, -200., 0. );
   Pilot *hidden = addPilot( 5, 3, 10., 0. );
   pilot_setFlag( hidden, PILOT_INVISIBLE ); /* Never a valid target. */

   player_targetNearest();
   EXPECT_EQ( me->target, 3u );
   const struct {
      int          forward;
      unsigned int expect;
   } steps[] = { { 1, 4 }, { 1, 2 }, { 1, 3 }, { 0, 2 }, { 0, 4 } };
   for ( const auto &s : steps ) {
      if ( s.forward )
         player_targetNext( 0 );
      else
         player_targetPrev( 0 );
      EXPECT_EQ( me->target, s.expect ) << s.forward;
   }
   player_targetClear();
   EXPECT_EQ( me->target, (unsigned int)PLAYER_ID );
}

TEST_F( PlayerFlight, HostileTargetingSkipsPeacefulPilots )
{
   addPilot( 2, 3, 50., 0. );
   Pilot *foe = addPilot( 3, 3, 400., 0. );
   pilot_setFlag( foe, PILOT_HOSTILE );
   player_targetHostile();
   EXPECT_EQ( me->target, 3u );
   pilot_rmFlag( foe, PILOT_HOSTILE );
   player_targetHostile();
   EXPECT_EQ( me->target, (unsigned int)PLAYER_ID ); /* None clears the target. */
}
