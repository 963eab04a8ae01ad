/*
 * Autonav: starting and aborting, the approach and braking distances, the
 * ramp-down of time compression and the danger check, on a hand-made
 * system with the player's ship among hand-made pilots.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <physfs.h>

#include "array.h"
#include "conf.h"
#include "font.h"
#include "gui.h"
#include "land.h"
#include "map.h"
#include "player.h"
#include "mesg_ring_fixture.h"
#include "pilot_stack_fixture.h"
#include "qorv.h"
#include "space.h"

namespace {

/* The player at the origin of a system with one planet at (3000, 0) and one
 * jump point at (0, 3000); messages go to a real message ring. */
class Autonav : public PilotStackTest {
protected:
   // The system the tests run in, and the empty one its jump point leads to. Both are members
   // because cur_system, the jump point and map_path hold their addresses.
   StarSystem sys = {}, other = {};
   Planet     pnt = {};
   // A copy of the whole global configuration, taken before SetUp changes it and written back by
   // TearDown, so that settings such as autonav_abort do not leak into other tests.
   PlayerConf saved;

   // Every global the tests rely on gets a known value here, since the player, the configuration
   // and the map live longer than one fixture. The system is complete and current before the
   // player's pilot is added to it.
   void SetUp() override
   {
      PilotStackTest::SetUp();
      saved = conf;
      mesgRingStart();

      memset( player.flags, 0, sizeof( player.flags ) );
      player.speed      = 1.;
      player.autonav    = 0;
      player_preemption = 0;
      conf.dt_mod       = 1.;
      conf.compression_velocity = 2500.;
      conf.compression_mult     = 200.;
      conf.autonav_abort        = 0.;
      conf.autonav_ignore_passive = 0;
      sys.rdr_range_mod = 1.;
      sys.planets       = array_create( Planet * );
      sys.jumps         = array_create( JumpPoint );
      // A literal, so the planet must never be passed to code that frees its name.
      pnt.name          = (char *)"Gaia";
      pnt.pos.x         = 3000.;
      pnt.radius        = 200.;
      pnt.real          = 1;
      pnt.rdr_range_mod = 100.;
      pnt.services      = PLANET_SERVICE_LAND;
      pnt.can_land      = 1;
      pnt.flags         = PLANET_KNOWN;
      array_push_back( &sys.planets, &pnt );
      JumpPoint jp = {};
      jp.target    = &other;
      jp.pos.y     = 3000.;
      jp.radius    = 200.;
      jp.flags     = JP_KNOWN;
      // The array takes a copy of jp, so the local may go out of scope. The planet list differs:
      // it holds a pointer to the member pnt.
      array_push_back( &sys.jumps, jp );
      cur_system = &sys;

      me                   = addPilot( PLAYER_ID, 0, 0., 0. );
      // Navigation targets are indices into the system's lists and -1 means none. Index 0 is
      // therefore a real target, the only planet or jump point here.
      me->nav_planet       = -1;
      me->nav_hyperspace   = -1;
      // Exactly one jump's worth: 100 is enough to start and 99 is not.
      me->fuel             = 100.;
      me->fuel_consumption = 100.;
      // Round figures keep the expected values easy to work out. Thrust 100 on mass 1 accelerates
      // by 100, so stopping from top speed takes 1 s and 100² / (2 × 100) = 50 units, and turning
      // about at π per second takes another second.
      me->speed            = 100.;
      me->thrust           = 100.;
      me->turn             = M_PI;
      me->solid->mass      = 1.;
      me->shield = me->shield_max = 100.;
      me->armour = me->armour_max = 100.;
      me->stats.jump_distance = 1.;
      me->stats.time_mod      = 1.;
      hull.time_mod           = 1.;
   }
   // Autonav ends first, while the system and the pilot it may refer to still exist. Only the
   // lists are freed, because the planet in them is a member.
   void TearDown() override
   {
      player_autonavEnd();
      memset( player.flags, 0, sizeof( player.flags ) );
      player_acc = 0.;
      array_free( map_path );
      map_path = NULL;
      array_free( sys.planets );
      array_free( sys.jumps );
      cur_system = NULL;
      conf       = saved;
      mesgRingStop();
      land_cleanup();
      PilotStackTest::TearDown();
   }
   void setVel( double vx, double vy )
   {
      vect_cset( &me->solid->vel, vx, vy );
   }
   Pilot *me = nullptr;
};

} // namespace

TEST_F( Autonav, StartTakesTheJumpOrThePlanetOrRefuses )
{
   // Each row gives the targets, the fuel and the ship's condition, then whether autonav engages,
   // in which state and with which message. A NULL message means that the text is not checked, not
   // that there must be none.
   const struct {
      int         jump, planet, preempt, fuel, nojump, disabled;
      int         engaged, state, basic;
      const char *msg;
   } cases[] = {
      { 1, 0, 0, 100, 0, 0, 1, AUTONAV_JUMP_APPROACH, 0, "auto-hyperspace sequence engaged" },
      { 1, 1, 1, 100, 0, 0, 1, AUTONAV_JUMP_APPROACH, 0, "auto-hyperspace sequence engaged" },
      /* A planet target wins unless the jump preempts it; the key only approaches. */
      { 1, 1, 0, 100, 0, 0, 1, AUTONAV_PNT_APPROACH, 1, NULL },
      { 0, 1, 0, 100, 0, 0, 1, AUTONAV_PNT_APPROACH, 1, NULL },
      { 1, 0, 0, 99, 0, 0, 0, 0, 0, "Not enough fuel to jump for autonav." },
      { 1, 0, 0, 100, 1, 0, 0, 0, 0, "Hyperspace drive is offline." },
      { 1, 0, 0, 100, 0, 1, 0, 0, 0, NULL },
      { 0, 0, 0, 100, 0, 0, 0, 0, 0, NULL },
   };
   for ( const auto &c : cases ) {
      mesg_clear();
      memset( player.flags, 0, sizeof( player.flags ) );
      // None of the states expected below, so a start that engages without choosing a state fails
      // the check.
      player.autonav       = 99;
      me->nav_hyperspace   = c.jump ? 0 : -1;
      me->nav_planet       = c.planet ? 0 : -1;
      player_preemption    = c.preempt;
      me->fuel             = c.fuel;
      // Written straight into the flag array so that each row both sets and clears them. A flag
      // left from the row before would refuse the next start.
      me->flags[PILOT_NOJUMP]   = c.nojump;
      me->flags[PILOT_DISABLED] = c.disabled;
      player_autonavStart();
      SCOPED_TRACE( testing::Message() << "jump " << c.jump << " planet " << c.planet
                                       << " preempt " << c.preempt << " fuel " << c.fuel );
      EXPECT_EQ( player_isFlag( PLAYER_AUTONAV ), c.engaged );
      if ( c.engaged ) {
         EXPECT_EQ( (int)player.autonav, c.state );
         EXPECT_EQ( player_isFlag( PLAYER_BASICAPPROACH ), c.basic );
      }
      if ( c.msg != NULL )
         EXPECT_TRUE( mesgRingHas( c.msg ) ) << c.msg;
      // Leaves autonav off, so the next row's result comes from its own start.
      player_autonavEnd();
   }
}

TEST_F( Autonav, StepAbortsForTheReasonsGiven )
{
   Pilot *other_p = addPilot( 2, 0, 500., 0. );
   const struct {
      int         state, jump, fuel, target_far, noboard;
      const char *msg;
   } cases[] = {
      { AUTONAV_JUMP_APPROACH, 0, 100, 0, 0, "Hyperspace target changed to current system" },
      { AUTONAV_JUMP_BRAKE, 1, 50, 0, 0, "Not enough fuel for autonav to continue" },
      { AUTONAV_PLT_FOLLOW, 1, 100, 1, 0, "Follow target has been lost" },
      { AUTONAV_PLT_BOARD, 1, 100, 0, 1, "Target ship cannot be boarded." },
      { AUTONAV_PLT_BOARD, 1, 100, 0, 0, "Target ship cannot currently be boarded." },
   };
   for ( const auto &c : cases ) {
      mesg_clear();
      // The setup call switches autonav on without the checks of player_autonavStart. That lets a
      // row begin in a state with a fault already present, such as fuel 50 when a jump takes 100,
      // as if it had arisen on the way.
      ASSERT_TRUE( player_autonavSetup() );
      player.autonav            = c.state;
      me->nav_hyperspace        = c.jump ? 0 : -1;
      me->fuel                  = c.fuel;
      me->target                = other_p->id;
      // Put back to 500 in the other rows, so only the lost-target row has its target out of
      // range.
      other_p->solid->pos.x     = c.target_far ? 1e6 : 500.;
      other_p->flags[PILOT_NOBOARD] = c.noboard;
      player_think( me, 1. / 30. );
      EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) ) << c.msg;
      EXPECT_TRUE( mesgRingHas( c.msg ) ) << c.msg;
      // The step that aborts must not leave the engine running, as nothing would steer the ship
      // afterwards.
      EXPECT_EQ( me->solid->thrust, 0. );
   }
}

TEST_F( Autonav, ApproachArrivesWhenOnlyTheBrakingDistanceIsLeft )
{
   /* Top speed 100, acceleration 100, half a turn per second. */
   const struct {
      // Facing is in radians, with the target at angle 0. At speed 100 the stop term comes to 210
      // - 50 = 160 units, so 300 leaves 140 to go while 100 is already 60 short and counts as
      // arrived.
      double dist, speed, facing;
      int    arrived;
      double thrust;
   } cases[] = {
      { 500., 0., 0., 0, 100. },            /* At rest: full thrust toward it. */
      { 300., 100., 0., 0, 100. },          /* 300 + 50 - 2.1 × 100 = 140 left. */
      { 100., 100., 0., 1, 0. },            /* 100 + 50 - 210 < 0: brake now. */
      { 500., 0., M_PI / 2., 0, 0. },       /* Not facing it: no thrust. */
      { 500., 0., 4. * M_PI / 180., 0, 100. }, /* Within 5°: thrust. */
   };
   for ( const auto &c : cases ) {
      me->solid->pos.x = 0.;
      me->solid->dir   = c.facing;
      setVel( c.speed, 0. );
      // Cleared so that no row can pass or fail on the thrust of the one before.
      me->solid->thrust = 0.;
      Vec2   to;
      vect_cset( &to, c.dist, 0. );
      double d;
      EXPECT_EQ( player_autonavApproach( &to, &d, 1 ), c.arrived ) << c.dist << " " << c.speed;
      EXPECT_DOUBLE_EQ( me->solid->thrust, c.thrust ) << c.dist << " " << c.speed;
      // The player's acceleration is a fraction of full thrust: 100 / 100 = 1 when thrusting,
      // otherwise 0.
      EXPECT_DOUBLE_EQ( player_acc, c.thrust / 100. );
      /* Without the stop term the measure is the plain distance. */
      player_autonavApproach( &to, &d, 0 );
      EXPECT_DOUBLE_EQ( d, c.dist );
   }
}

TEST_F( Autonav, RampdownNeverDividesByAStandstill )
{
   // The time left is distance over speed, here 500 / 100 = 5 s, weighted by 0.925 to 4.625 s. The
   // ramp starts when that is below 1.5 × (tc - 1) + 3, which is 6 for a compression of 3 but 3.75
   // for 1.5. In the last row 0.925 s is below 3.
   const struct {
      double speed, d, tc;
      int    ramps;
   } cases[] = {
      { 0., 0., 3., 1 },     /* At rest and there: bring the speed down. */
      { 0., 500., 3., 0 },   /* At rest and far: nothing to time yet. */
      { 100., 500., 3., 1 }, /* 0.925 × 5 s < 1.5 × 2 + 3. */
      { 100., 500., 1.5, 0 }, /* 4.625 s > 3.75. */
      { 500., 500., 1., 1 }, /* A second away at base speed still ramps. */
   };
   for ( const auto &c : cases ) {
      ASSERT_TRUE( player_autonavSetup() );
      setVel( c.speed, 0. );
      // The top speed is never below the row's actual speed, and it stays above zero for a ship at
      // rest.
      me->speed = fmax( c.speed, 100. );
      tc_mod    = c.tc;
      player_autonavRampdown( c.d );
      EXPECT_EQ( tc_rampdown, c.ramps ) << c.speed << " " << c.d;
      // Checked for every row, since a division by zero speed would show up here as infinity or
      // NaN even where no ramp starts.
      EXPECT_TRUE( isfinite( tc_down ) );
      // The rate brings compression down to 1 in three seconds: from 3 it is 2 / 3 per second, and
      // from 1 it is 0.
      if ( c.ramps )
         EXPECT_DOUBLE_EQ( tc_down, ( c.tc - 1. ) / 3. );
      player_autonavEnd();
   }
}

TEST_F( Autonav, JumpApproachKeepsCompressionUntilTheLastJump )
{
   /* 400 units short of the jump point at top speed, compression at 4. */
   for ( int left : { 3, 1 } ) {
      // Frees the path of the round before; TearDown frees the last one.
      array_free( map_path );
      map_path = array_create( StarSystem * );
      for ( int i = 0; i < left; i++ )
         array_push_back( &map_path, &other );
      me->nav_hyperspace = 0;
      ASSERT_TRUE( player_autonavSetup() );
      player.autonav   = AUTONAV_JUMP_APPROACH;
      me->solid->pos.y = 2600.;
      me->solid->dir   = M_PI / 2.;
      setVel( 0., 100. );
      tc_mod = 4.;
      player_think( me, 1. / 30. );
      // The distance alone would call for a ramp in both rounds: 0.925 × 4 s = 3.7 s is below 1.5
      // × 3 + 3 = 7.5. Only the number of jumps left on the route makes the difference.
      EXPECT_EQ( tc_rampdown, left <= 1 ) << left << " jumps left";
      // Still approaching, so the ramp seen above was not caused by a change to braking.
      EXPECT_EQ( (int)player.autonav, AUTONAV_JUMP_APPROACH );
      player_autonavEnd();
   }
}

TEST_F( Autonav, PositionApproachEndsOnArrivalAndPlanetApproachStopsWithoutLanding )
{
   player_autonavPos( 1000., 0. );
   ASSERT_TRUE( player_isFlag( PLAYER_AUTONAV ) );
   EXPECT_EQ( (int)player.autonav, AUTONAV_POS_APPROACH );
   /* Arrival means the braking distance is used up, so the ship must be moving. */
   me->solid->pos.x = 999.;
   // One unit is left, while stopping from 50 needs 50² / (2 × 100) = 12.5 even without turning
   // round, so a single step must report arrival.
   setVel( 50., 0. );
   player_think( me, 1. / 30. );
   EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );
   EXPECT_TRUE( mesgRingHas( "arrived at position" ) );

   /* The autonav key toward a planet only approaches it. */
   me->nav_planet   = 0;
   me->solid->pos.x = 2990.;
   player_autonavStart();
   ASSERT_TRUE( player_isFlag( PLAYER_AUTONAV ) );
   player_think( me, 1. / 30. );
   EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );
   // Ending within the planet's radius is not enough to land when only an approach was asked for.
   EXPECT_FALSE( pilot_isFlag( me, PILOT_LANDING ) );
   EXPECT_TRUE( mesgRingHas( "arrived at" ) );

   /* The landing approach asks for clearance, brakes and then lands (the
    * think step only steers, so the test stops the ship itself). */
   player_rmFlag( PLAYER_BASICAPPROACH );
   // The key start above marked the approach as basic, which would stop this one short of landing,
   // so the flag is dropped first.
   player_autonavPnt( "Gaia" );
   // The limit makes a sequence that never lands fail the checks below instead of looping for
   // ever.
   for ( int i = 0; i < 10 && !pilot_isFlag( me, PILOT_LANDING ); i++ ) {
      if ( player.autonav == AUTONAV_PNT_BRAKE )
         setVel( 0., 0. );
      player_think( me, 1. / 30. );
   }
   EXPECT_TRUE( pilot_isFlag( me, PILOT_LANDING ) );
   EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );
}

TEST_F( Autonav, PlanetTargetChangeTurnsAutoLandingIntoApproach )
{
   player_autonavPnt( "Gaia" );
   me->nav_planet = 0;
   // Without this the test would prove little: a sequence that was a plain approach from the start
   // would also pass the flag checks below.
   ASSERT_TRUE( player_autonavLanding() );
   // Losing the planet target must not end autonav. It carries on as a plain approach and tells
   // the player that the landing is off.
   player_targetPlanetSet( -1, 1 );
   EXPECT_TRUE( player_isFlag( PLAYER_AUTONAV ) );
   EXPECT_TRUE( player_isFlag( PLAYER_BASICAPPROACH ) );
   EXPECT_TRUE( mesgRingHas( "auto-landing sequence aborted" ) );
}

TEST_F( Autonav, DangerResetsCompressionOnlyNearAHostile )
{
   Pilot *foe = addPilot( 2, 0, 400., 0. );
   pilot_setFlag( foe, PILOT_HOSTILE );
   // The foe's reach, which decides what counts as near: at 400 it can hit the player at the
   // origin, at 900 it cannot.
   foe->weapon_sets[0].range[0] = 500.;
   const struct {
      double abort, foe_x, shield_after;
      int    reset;
   } cases[] = {
      { 1., 400., 100., 1 },    /* Any hostile in reach resets at once. */
      { 1., 900., 100., 0 },    /* Out of its reach: nothing. */
      { 0.5, 400., 100., 0 },   /* Below the threshold only damage counts. */
      { 0.5, 400., 40., 1 },    /* Shield fell below the threshold near it. */
      { 0.5, 900., 40., 0 },    /* Damage with no hostile in reach. */
   };
   for ( const auto &c : cases ) {
      conf.autonav_abort = c.abort;
      // The shield is full when autonav is set up and takes the row's value afterwards, so the
      // check sees a drop during the flight. 40 of 100 is 0.4, below the threshold of 0.5.
      me->shield         = 100.;
      ASSERT_TRUE( player_autonavSetup() );
      foe->solid->pos.x = c.foe_x;
      me->shield        = c.shield_after;
      tc_mod            = 5.;
      EXPECT_EQ( player_autonavShouldResetSpeed(), c.reset ) << c.abort << " " << c.foe_x;
      // A reset goes straight to 1 with no ramp, and otherwise the compression is left untouched.
      EXPECT_EQ( tc_mod, c.reset ? 1. : 5. );
      player_autonavEnd();
   }
}

TEST_F( Autonav, CompressionRisesToTheCeilingInFiveSecondsAndRampsDown )
{
   ASSERT_TRUE( player_autonavSetup() );
   player.tc_max = 6.;
   real_dt       = 1.;
   // With a ceiling of 6 the rise is (6 - 1) / 5 = 1 per real second. The fifth step reaches the
   // ceiling and the sixth must not pass it.
   const double up[] = { 2., 3., 4., 5., 6., 6. };
   for ( double expect : up ) {
      qorv_timeCompression();
      EXPECT_DOUBLE_EQ( tc_mod, expect );
      EXPECT_DOUBLE_EQ( dt_mod, expect );
   }
   // 5 / 3 per second needs three seconds to get back to 1. The two steps of 2 s would take off
   // 6.67 in all, so the result also shows that compression stops at 1 and does not fall below.
   tc_down     = ( tc_mod - 1. ) / 3.;
   tc_rampdown = 1;
   real_dt     = 2.;
   qorv_timeCompression();
   qorv_timeCompression();
   EXPECT_DOUBLE_EQ( tc_mod, 1. );
   // Even without a reason the abort is announced, and it must bring the game speed back to
   // normal.
   player_autonavAbort( NULL, 0 );
   EXPECT_TRUE( mesgRingHas( "Autonav aborted" ) );
   EXPECT_DOUBLE_EQ( dt_mod, 1. );
}

TEST_F( Autonav, FollowAndBoardNeedATargetInRange )
{
   Pilot *t = addPilot( 2, 0, 200., 0. );
   player_autonavPil( 2 );
   EXPECT_TRUE( player_isFlag( PLAYER_AUTONAV ) );
   EXPECT_EQ( (int)player.autonav, AUTONAV_PLT_FOLLOW );
   EXPECT_TRUE( mesgRingHas( "following Test" ) );
   /* Any target change stops following. */
   player_targetSet( 2 );
   // The id is the one already followed, so setting the same target again also ends the following.
   EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );

   // Autonav is off by now, so the check below shows that boarding a target out of range never
   // engages it.
   t->solid->pos.x = 1e6;
   player_autonavBoard( 2 );
   EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );
}

TEST_F( Autonav, FaceKeyTurnsToPilotAsteroidThenPlanetOrJumpByPrecedence )
{
   addPilot( 2, 0, -100., 0. ); /* Behind the ship. */
   Asteroid rock = {};
   rock.pos.y    = -500.; /* Below it. */
   AsteroidField field = {};
   field.asteroids     = &rock;
   field.nb            = 1;
   // The array copies the field, but its asteroid pointer still leads to the local rock. Only the
   // list itself may be freed at the end.
   sys.asteroids       = array_create( AsteroidField );
   array_push_back( &sys.asteroids, field );
   // With this flag set and autonav off, the think step turns the ship toward the target, which
   // the loop reads from dir_target.
   player_setFlag( PLAYER_FACE );
   /* The planet lies at angle 0, the jump point at a quarter turn. */
   const struct {
      int         pilot, asteroid, planet, jump, preempt;
      double      angle;
      const char *what;
   } cases[] = {
      { 1, 1, 1, 1, 1, M_PI, "a pilot target comes first" },
      { 0, 1, 1, 1, 1, -M_PI / 2., "then the asteroid" },
      { 0, 0, 1, 1, 0, 0., "then the planet" },
      { 0, 0, 1, 1, 1, M_PI / 2., "unless the jump point takes precedence" },
      { 0, 0, 1, 0, 1, 0., "precedence without a jump target leaves the planet" },
      { 0, 0, 0, 1, 0, M_PI / 2., "the jump point alone" },
   };
   for ( const auto &c : cases ) {
      // The player's own id stands for no pilot target.
      me->target           = c.pilot ? 2 : PLAYER_ID;
      me->nav_anchor       = c.asteroid ? 0 : -1;
      me->nav_asteroid     = c.asteroid ? 0 : -1;
      me->nav_planet       = c.planet ? 0 : -1;
      me->nav_hyperspace   = c.jump ? 0 : -1;
      player_preemption    = c.preempt;
      // Not an angle any row expects, so a step that sets no direction fails instead of passing on
      // the row before.
      me->solid->dir_target = 99.;
      player_think( me, 0.01 );
      EXPECT_NEAR( me->solid->dir_target, c.angle, 1e-9 ) << c.what;
   }
   array_free( sys.asteroids );
   sys.asteroids = NULL;
}

TEST_F( Autonav, NavTargetsSetJumpPrecedenceAndRestartTheBlinking )
{
   addPilot( 2, 0, 100., 0. );
   // The steps build on each other and must stay in this order. Clearing the planet can hand back
   // to the jump only because the first step's jump target is still set.
   const struct {
      const char *what;
      void ( *act )( void );
      int preempt;
   } steps[] = {
      { "a jump target wins", [] { player_targetHyperspaceSet( 0 ); }, 1 },
      { "a planet target then wins", [] { player_targetPlanetSet( 0, 1 ); }, 0 },
      { "clearing the planet hands back to the jump", [] { player_targetPlanetSet( -1, 1 ); }, 1 },
      { "a pilot target leaves the choice alone", [] { player_targetSet( 2 ); }, 1 },
   };
   for ( const auto &s : steps ) {
      // Any value other than 0 will do; each target change must restart both timers, whichever
      // kind of target it sets.
      blink_pilot = blink_planet = 0.7;
      s.act();
      EXPECT_EQ( player_preemption, s.preempt ) << s.what;
      EXPECT_EQ( blink_pilot, 0. ) << s.what;
      EXPECT_EQ( blink_planet, 0. ) << s.what;
   }

   /* Clearing goes pilot first, then (no planet left) the jump point, which
    * also drops the precedence and the map's route and selection. */
   player_targetClear();
   // The first call drops only the pilot target, and the jump target has to survive it.
   EXPECT_EQ( me->target, (unsigned int)PLAYER_ID );
   EXPECT_EQ( me->nav_hyperspace, 0 );
   map_path = array_create( StarSystem * );
   array_push_back( &map_path, &other );
   // Different from the id of the current system, which is 0, so the check below sees the
   // selection move back.
   map_selected      = 3;
   blink_planet      = 0.7;
   player_targetClear();
   EXPECT_EQ( me->nav_hyperspace, -1 );
   EXPECT_EQ( player_preemption, 0 );
   EXPECT_EQ( map_selected, sys.id );
   // The route is emptied, and TearDown releases the array itself.
   EXPECT_EQ( array_size( map_path ), 0 );
   EXPECT_EQ( blink_planet, 0. );
}
