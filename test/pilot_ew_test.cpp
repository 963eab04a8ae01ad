/*
 * Sensors and target queries: detection ranges and blips, targetability,
 * weapon tracking, nearest target and enemy, followers, lead aiming and
 * where new pilots enter a system.
 */
#include <math.h>

#include "faction.h"
#include "pilot_ew.h"
#include "pilot_stack_fixture.h"
#include "rng.h"
#include "testutil.h"

using PilotEw = PilotStackTest;

TEST_F( PilotEw, DetectionByRange )
{
   Pilot *me = addPilot( 2, 3, 0., 0. );
   Pilot *t  = addPilot( 3, 3, 0., 0. );
   const struct {
      double dist;
      int    expect;
   } cases[] = { { 0., 1 }, { 999., 1 }, { 1000., -1 }, { 1050., -1 }, { 1099., -1 },
                 { 1100., 0 }, { 5000., 0 } };
   for ( const auto &c : cases ) {
      t->solid->pos.x = c.dist;
      EXPECT_EQ( pilot_inRangePilot( me, t ), c.expect ) << c.dist;
   }
   /* The target's signature and the system's radar factor scale the range. */
   t->solid->pos.x                = 1500.;
   t->stats.rdr_enemy_range_mod   = 2.;
   EXPECT_EQ( pilot_inRangePilot( me, t ), 1 );
   StarSystem sys                 = {};
   sys.rdr_range_mod              = 0.5;
   cur_system                     = &sys;
   EXPECT_EQ( pilot_inRangePilot( me, t ), 0 );
   cur_system = NULL;
}

TEST_F( PilotEw, AlwaysDetected )
{
   Pilot *pl  = addPilot( 1, FACTION_PLAYER, 0., 0. );
   Pilot *ai  = addPilot( 2, 3, 0., 0. );
   Pilot *far = addPilot( 3, 3, 1e6, 0. );
   EXPECT_EQ( pilot_inRangePilot( ai, far ), 0 );
   pilot_setFlag( far, PILOT_VISPLAYER );
   EXPECT_EQ( pilot_inRangePilot( pl, far ), 1 );
   EXPECT_EQ( pilot_inRangePilot( ai, far ), 0 );
   pilot_rmFlag( far, PILOT_VISPLAYER );
   pilot_setFlag( far, PILOT_VISIBLE );
   EXPECT_EQ( pilot_inRangePilot( ai, far ), 1 );
   pilot_rmFlag( far, PILOT_VISIBLE );
   far->parent = ai->id; /* its own escort */
   EXPECT_EQ( pilot_inRangePilot( ai, far ), 1 );
}

TEST_F( PilotEw, HeatTermAtItsLimitStaysFinite )
{
   Pilot *me = addPilot( 2, 3, 0., 0. );
   Pilot *t  = addPilot( 3, 3, 900., 0. );
   t->heat_C = 250.;
   t->heat_T = 600.;
   EXPECT_EQ( pilot_inRangePilot( me, t ), 1 );
   t->solid->pos.x = 2000.;
   EXPECT_EQ( pilot_inRangePilot( me, t ), 0 );
   EXPECT_TRUE( isfinite( pilot_weaponTrack( me, t, 1000., 3000. ) ) );
   /* Away from the limit the temperature does change the range. */
   t->heat_C       = 1000.;
   t->solid->pos.x = 900.;
   EXPECT_EQ( pilot_inRangePilot( me, t ), 0 ); /* H = 350 / -750 + 1 */
}

TEST_F( PilotEw, ValidTargetKeepsDisabledShips )
{
   Pilot *me = addPilot( 2, 3, 0., 0. );
   Pilot *t  = addPilot( 3, 3, 100., 0. );
   EXPECT_TRUE( pilot_validTarget( me, t ) );
   pilot_setFlag( t, PILOT_DISABLED );
   EXPECT_TRUE( pilot_validTarget( me, t ) );
   pilot_setFlag( t, PILOT_INVINCIBLE );
   EXPECT_TRUE( pilot_validTarget( me, t ) );
   for ( int f : { PILOT_DELETE, PILOT_DEAD, PILOT_INVISIBLE, PILOT_HIDE } ) {
      Pilot *u = addPilot( 10 + f, 3, 100., 0. );
      pilot_setFlag( u, f );
      EXPECT_FALSE( pilot_validTarget( me, u ) ) << f;
   }
   t->solid->pos.x = 1050.; /* a blip */
   EXPECT_TRUE( pilot_validTarget( me, t ) );
   t->solid->pos.x = 1200.;
   EXPECT_FALSE( pilot_validTarget( me, t ) );
}

TEST_F( PilotEw, WeaponTrackFallsOffLinearly )
{
   Pilot *me = addPilot( 2, 3, 0., 0. );
   Pilot *t  = addPilot( 3, 3, 0., 0. );
   const double cases[][2] = { { 0., 1. },    { 1000., 1. }, { 2000., .5 },
                               { 2500., .25 }, { 3000., 0. }, { 4000., 0. } };
   for ( const auto &c : cases ) {
      t->solid->pos.y = c[0];
      EXPECT_NEAR( pilot_weaponTrack( me, t, 1000., 3000. ), c[1], 1e-12 ) << c[0];
   }
   EXPECT_EQ( pilot_weaponTrack( NULL, t, 1000., 3000. ), 0. );
   EXPECT_EQ( pilot_weaponTrack( me, NULL, 1000., 3000. ), 0. );
}

TEST_F( PilotEw, NearestPosition )
{
   Pilot       *me = addPilot( 2, FACTION_PLAYER, 0., 0. );
   unsigned int id = 7;
   EXPECT_EQ( pilot_getNearestPos( me, &id, 0., 0., 0 ), 0. );
   EXPECT_EQ( id, 1u );

   Pilot *a = addPilot( 3, 3, 300., 0. );
   Pilot *b = addPilot( 4, 3, 100., 0. );
   addPilot( 5, FACTION_PLAYER, 10., 0. ); /* same side as me */
   Pilot *hidden = addPilot( 6, 3, 5., 0. );
   pilot_setFlag( hidden, PILOT_HIDE );
   EXPECT_EQ( pilot_getNearestPos( me, &id, 0., 0., 0 ), 100. * 100. );
   EXPECT_EQ( id, b->id );
   EXPECT_EQ( pilot_getNearestPos( me, &id, 290., 0., 0 ), 10. * 10. );
   EXPECT_EQ( id, a->id );
   pilot_setFlag( b, PILOT_DISABLED );
   pilot_getNearestPos( me, &id, 0., 0., 0 );
   EXPECT_EQ( id, a->id );
   /* Including everybody brings back the disabled ship and the own side. */
   pilot_getNearestPos( me, &id, 0., 0., 1 );
   EXPECT_EQ( id, 5u );
}

TEST_F( PilotEw, NearestPositionCanBeThePlayer )
{
   Pilot *ai = addPilot( 2, 3, 0., 0. );
   addPilot( 1, FACTION_PLAYER, 10., 0. );
   addPilot( 3, 3, 100., 0. );
   unsigned int id = 0;
   EXPECT_EQ( pilot_getNearestPos( ai, &id, 0., 0., 0 ), 100. );
   EXPECT_EQ( id, 1u );
}

TEST_F( PilotEw, NearestEnemyNeedsFullDetection )
{
   /* A pilot hostile to the player against the player's side. */
   Pilot *me     = addPilot( 2, FACTION_PLAYER, 0., 0. );
   Pilot *blip   = addPilot( 3, FACTION_PLAYER, 1050., 0. );
   Pilot *target = addPilot( 4, FACTION_PLAYER, 800., 0. );
   Pilot *twin   = addPilot( 5, FACTION_PLAYER, -800., 0. );
   addPilot( 6, FACTION_PLAYER, 10., 0. ); /* not hostile */
   pilot_setFlag( blip, PILOT_HOSTILE );
   EXPECT_EQ( pilot_getNearestEnemy( me ), 0u );
   pilot_setFlag( target, PILOT_HOSTILE );
   pilot_setFlag( twin, PILOT_HOSTILE );
   EXPECT_EQ( pilot_getNearestEnemy( me ), target->id ); /* first of two at the same distance */
   pilot_setFlag( target, PILOT_DISABLED );
   EXPECT_EQ( pilot_getNearestEnemy( me ), twin->id );
   pilot_setFlag( twin, PILOT_INVINCIBLE );
   EXPECT_EQ( pilot_getNearestEnemy( me ), 0u );
   /* The other way round: a hostile ship sees the player's side as enemies. */
   EXPECT_EQ( pilot_getNearestEnemy( twin ), 2u );
}

TEST_F( PilotEw, RecursiveFollowers )
{
   Pilot *lead = addPilot( 2, 3, 0., 0. );
   Pilot *mid  = addPilot( 3, 3, 0., 0. );
   addPilot( 4, 3, 0., 0. );
   auto addEscort = []( Pilot *p, unsigned int id ) {
      if ( p->escorts == NULL )
         p->escorts = array_create( Escort );
      Escort e = { strdup( "Ship" ), ESCORT_TYPE_MERCENARY, id, 1 };
      array_push_back( &p->escorts, e );
   };
   addEscort( lead, 3 );
   addEscort( lead, 9 ); /* gone */
   addEscort( mid, 4 );
   unsigned int *f = pilot_getRecursiveFollowers( lead );
   ASSERT_EQ( array_size( f ), 3 );
   EXPECT_EQ( f[0], 3u );
   EXPECT_EQ( f[1], 4u );
   EXPECT_EQ( f[2], 9u );
   array_free( f );
}

TEST_F( PilotEw, AimLeadsAMovingTarget )
{
   Pilot *me = addPilot( 2, 3, 1., 1. );
   Pilot *t  = addPilot( 3, 3, 1., 5. );
   EXPECT_NEAR( pilot_aimAngle( me, t ), M_PI / 2., 1e-12 );

   /* A shot of speed 20 meets a target 100 away crossing at 10 after 100 / sqrt(300) s. */
   me->solid->pos   = { 0., 0. };
   t->solid->pos    = { 100., 0. };
   t->solid->vel    = { 0., 10. };
   me->weapon_sets[0].speed[0] = 12.;
   me->weapon_sets[0].speed[1] = 8.;
   EXPECT_NEAR( pilot_aimAngle( me, t ), M_PI / 6., 1e-9 );
   /* A shot too slow to catch it aims straight at it. */
   me->weapon_sets[0].speed[0] = 5.;
   me->weapon_sets[0].speed[1] = 0.;
   EXPECT_NEAR( pilot_aimAngle( me, t ), 0., 1e-12 );
}

/* A system of three jump points whose return jumps sit in a second system. */
class PilotEwSpawn : public ::testing::Test {
protected:
   StarSystem sys = {}, other = {};
   JumpPoint  back[3] = {};

   void SetUp() override
   {
      sys.radius = 1000.;
      sys.jumps  = array_create( JumpPoint );
      for ( int i = 0; i < 3; i++ ) {
         JumpPoint jp  = {};
         jp.target     = &other;
         jp.returnJump = &back[i];
         jp.flags      = JP_HIDDEN;
         array_push_back( &sys.jumps, jp );
      }
      cur_system = &sys;
   }
   void TearDown() override
   {
      array_free( sys.jumps );
      cur_system = NULL;
   }
};

TEST_F( PilotEwSpawn, HiddenJumpsOnly )
{
   LogCapture quiet; /* no faction is loaded to list enemies */
   rng_seed( 5 );
   for ( int i = 0; i < 20; i++ ) {
      Vec2       pos;
      Planet    *pnt;
      JumpPoint *jp;
      pilot_choosePoint( &pos, &pnt, &jp, 3, 0, 0 );
      EXPECT_EQ( pnt, nullptr );
      ASSERT_NE( jp, nullptr );
      EXPECT_TRUE( jp >= &back[0] && jp <= &back[2] );
   }
   Vec2       pos;
   Planet    *pnt;
   JumpPoint *jp;
   pilot_choosePoint( &pos, &pnt, &jp, 3, 0, 1 );
   EXPECT_EQ( jp, nullptr );
   EXPECT_NEAR( hypot( pos.x, pos.y ), 1500., 1e-9 );

   /* An exit-only way back is never an entry, whatever the rules. */
   for ( auto &b : back )
      b.flags = JP_EXITONLY;
   pilot_choosePoint( &pos, &pnt, &jp, 3, 1, 1 );
   EXPECT_EQ( jp, nullptr ); /* guerillas then come from deep space */
   EXPECT_NEAR( hypot( pos.x, pos.y ), 1500., 1e-9 );
   pilot_choosePoint( &pos, &pnt, &jp, 3, 1, 0 );
   EXPECT_NE( jp, nullptr ); /* others fall back on any way back */
}
