/*
 * The script module "ai": steering against its formulas, and the fighting
 * operations (targets, weapon sets, shooting, distress).
 */
#include <algorithm>
#include <math.h>
#include <vector>

#include "ai_fixture.h"
#include "faction.h"
#include "pgrid.h"
#include "rng.h"
#include "ship.h"
#include "shipstats.h"
#include "space.h"

// Runs short scripts against the ai module on behalf of a chosen pilot, then compares returned
// values, pilot fields and shared request flags with results worked out by hand. run() yields the
// error text, empty on success, and num() the value of an expression; inside a script, P3 stands
// for the pilot with id 3. Tests start from me, id 2, at the origin, and add further pilots as
// needed. A derived fixture puts a small star system around that pilot for landing and jumping.
class QluaAi : public AiFixture {
protected:
   // Made before the other pilots, so it sits at index 0 of pilot_stack and the next one added is
   // pilot_stack[1].
   Pilot *me;
   void   SetUp() override
   {
      AiFixture::SetUp();
      me = pilot( 2, 0., 0., "dummy" );
   }
   void velocity( Pilot *p, double vx, double vy ) { vect_cset( &p->solid->vel, vx, vy ); }
};

TEST_F( QluaAi, AccelAndTurn )
{
   // Full thrust is 100 and full turn rate 2. Thrust is not capped, so accel( 2 ) gives 200, while
   // turn holds its factor to -1..1, so turn( -3 ) gives -2. A numeric string counts as a number.
   const struct {
      const char *code;
      double      thrust, dir_vel;
   } cases[] = {
      { "ai.accel( 0.5 )", 50., 0. },  { "ai.accel()", 100., 0. },
      { "ai.accel( 2 )", 200., 0. },   { "ai.accel( '0.25' )", 25., 0. },
      { "ai.turn( 0.25 )", 0., 0.5 },  { "ai.turn( -3 )", 0., -2. },
      { "ai.turn( 3 )", 0., 2. },      { "ai.turn( -0.5 )", 0., -1. },
   };
   for ( const auto &c : cases ) {
      // Clearing both fields lets each row also show that accel leaves the turn alone and turn
      // leaves the thrust alone.
      me->solid->thrust = me->solid->dir_vel = 0.;
      EXPECT_EQ( run( me, c.code ), "" ) << c.code;
      EXPECT_DOUBLE_EQ( me->solid->thrust, c.thrust ) << c.code;
      EXPECT_DOUBLE_EQ( me->solid->dir_vel, c.dir_vel ) << c.code;
   }
   EXPECT_NE( run( me, "ai.accel( {} )" ), "" );
}

TEST_F( QluaAi, FaceTurnsProportionallyNearTheTarget )
{
   EXPECT_NEAR( num( me, "ai.face( vec2.new( math.cos( math.rad( 30 ) ), math.sin( math.rad( 30 ) ) ) )" ),
                30., 1e-9 );
   // 30 degrees is 0.524 rad; ten times that exceeds 1, so the turn saturates at the full rate.
   EXPECT_DOUBLE_EQ( me->solid->dir_vel, 2. );
   EXPECT_NEAR( num( me, "ai.face( vec2.new( 100 * math.cos( math.rad( 3 ) ), 100 * math.sin( math.rad( 3 ) ) ) )" ),
                3., 1e-9 );
   // 3 degrees is 0.0524 rad, times the gain of 10 is 0.524 of the full rate 2, about 1.05.
   EXPECT_NEAR( me->solid->dir_vel, 10. * 3. * M_PI / 180. * 2., 1e-9 );
   /* Facing away, and an offset of zero that does not turn. */
   EXPECT_NEAR( num( me, "ai.face( vec2.new( 10, 0 ), true )" ), 180., 1e-9 );
   // The call before left a turn behind, which would hide whether this one adds any.
   me->solid->dir_vel = 0.;
   EXPECT_EQ( num( me, "ai.face( vec2.new( 0, 0 ) )" ), 0. );
   EXPECT_EQ( me->solid->dir_vel, 0. );
   /* Compensating on the spot faces against the drift. */
   velocity( me, 10., 0. );
   EXPECT_NEAR( num( me, "ai.face( vec2.new( 0, 0 ), false, true )" ), 180., 1e-9 );
   /* A pilot stands for its position; anything else is refused. */
   Pilot *t = pilot( 3, 0., 50. );
   (void)t;
   EXPECT_NEAR( num( me, "ai.face( P3 )" ), 90., 1e-9 );
   EXPECT_NE( run( me, "ai.face( 5 )" ).find( "Invalid parameter for aiL_face." ), std::string::npos );
}

TEST_F( QluaAi, FaceWithCompensationAimsAgainstSidewaysDrift )
{
   velocity( me, 0., 1. ); /* drifting sideways to a target straight ahead */
   // The drift counts a hundredfold, so a speed of 1 bends the aim by atan( 0.1 ), about 5.71
   // degrees. The result is the size of the angle, hence fabs.
   double d = num( me, "ai.face( vec2.new( 1000, 0 ), false, true )" );
   /* offset - 100 * (0, 1) = (1000, -100) */
   EXPECT_NEAR( d, fabs( atan2( -100., 1000. ) ) * 180. / M_PI, 1e-9 );
}

TEST_F( QluaAi, InterceptAndDirections )
{
   /* Behind: a full turn and exactly 180. */
   EXPECT_EQ( num( me, "ai.iface( vec2.new( -100, 10 ) )" ), 180. );
   // The real bearing of (-100, 10) is about 174.3 degrees, but a point this far behind is
   // answered with a flat 180 and the full rate.
   EXPECT_EQ( me->solid->dir_vel, 2. );
   EXPECT_EQ( num( me, "ai.idir( vec2.new( -100, 10 ) )" ), 180. );
   /* Stationary point straight ahead: nothing to turn. */
   me->solid->dir_vel = 5.;
   EXPECT_EQ( num( me, "ai.iface( vec2.new( 100, 0 ) )" ), 0. );
   EXPECT_EQ( me->solid->dir_vel, 0. );
   /* A target crossing to the left: lead angle towards its motion. */
   Pilot *t = pilot( 3, 1000., 0. );
   velocity( t, 0., 200. );
   double s    = 200.;
   // With s = 200 the divisor is 1 + 1 = 2, so lead is -(pi / 2) * (1 - 1 / 2) = -pi / 4, or 45
   // degrees. Faster targets push it towards 90 degrees without reaching it.
   double lead = -( M_PI / 2. ) * ( 1. - 1. / ( 1. + 0.005 * s ) );
   double h    = angle_diff( 0., lead );
   EXPECT_NEAR( num( me, "ai.idir( P3 )" ), h * 180. / M_PI, 1e-9 );
   EXPECT_NEAR( num( me, "ai.iface( P3 )" ), fabs( h ) * 180. / M_PI, 1e-9 );
   // The turn rate has the opposite sign to the angle idir reports; iface itself returns just the
   // size.
   EXPECT_EQ( me->solid->dir_vel, ( h > 0. ) ? -2. : 2. );
   EXPECT_NEAR( num( me, "ai.dir( vec2.new( 0, -5 ) )" ), -90., 1e-9 );
   for ( const char *code : { "ai.iface()", "ai.idir()", "ai.dir()" } )
      EXPECT_NE( run( me, code ).find( "Too few arguments for" ), std::string::npos ) << code;
   EXPECT_NE( run( me, "ai.idir( 'x' )" ).find( "Invalid parameter for aiL_idir." ), std::string::npos );
   velocity( me, 0., 10. ); /* heading 0, moving at 90: from the motion to the heading */
   EXPECT_NEAR( num( me, "ai.drift_facing()" ), -90., 1e-9 );
}

TEST_F( QluaAi, StoppingAndSpeedChecks )
{
   EXPECT_EQ( num( me, "ai.minbrakedist()" ), 0. );
   // Speeds below 5 count as stopped: 4.9 is zeroed by stop(), while 5 is left as it is.
   velocity( me, 4.9, 0. );
   EXPECT_EQ( num( me, "ai.isstopped() and 1 or 0" ), 1. );
   run( me, "ai.stop()" );
   EXPECT_EQ( me->solid->vel.x, 0. );
   // The vector keeps its length beside x and y, so stopping has to clear both or readers of mod
   // would still see motion.
   EXPECT_EQ( me->solid->vel.mod, 0. );
   velocity( me, 5., 0. );
   run( me, "ai.stop()" );
   EXPECT_EQ( me->solid->vel.x, 5. );
   EXPECT_EQ( num( me, "ai.isstopped() and 1 or 0" ), 0. );

   /* a = 10, v = 100, t = 10: (1.1 pi / 2 + 10) * 100 - 0.5 * 10 * 100 */
   velocity( me, 100., 0. );
   // Half a turn at rate 2 takes pi / 2, stretched by 1.1 and flown at full speed before braking.
   // The total is about 672.8.
   EXPECT_NEAR( num( me, "ai.minbrakedist()" ), ( 1.1 * M_PI / 2. + 10. ) * 100. - 500., 1e-9 );
   /* Against a pilot: w = min(v, own top speed - its speed) */
   Pilot *t = pilot( 3, 500., 0. );
   velocity( t, 150., 0. );
   // Here w = min( 100, 200 - 150 ) = 50 and t = 5, which gives about 211.4.
   EXPECT_NEAR( num( me, "ai.minbrakedist( P3 )" ), ( 1.1 * M_PI / 2. + 5. ) * 50. - 125., 1e-9 );
   /* top speed 200, thrust / 3 / mass = 10/3: limit 195 + 3.33 */
   velocity( me, 198., 0. );
   EXPECT_EQ( num( me, "ai.ismaxvel() and 1 or 0" ), 0. );
   velocity( me, 199., 0. );
   EXPECT_EQ( num( me, "ai.ismaxvel() and 1 or 0" ), 1. );
}

TEST_F( QluaAi, DistancesAndRelativeSpeed )
{
   Pilot *t = pilot( 3, 30., 40. );
   velocity( t, -3., -4. );
   EXPECT_DOUBLE_EQ( num( me, "ai.dist( P3 )" ), 50. );
   // The target heads straight for me, so a closing speed is negative.
   EXPECT_DOUBLE_EQ( num( me, "ai.relvel( P3 )" ), -5. );
   velocity( me, 3., 4. );
   EXPECT_DOUBLE_EQ( num( me, "ai.relvel( P3 )" ), -10. );
   // With true my own velocity is left out, and just the target's 5 remains of the 10.
   EXPECT_DOUBLE_EQ( num( me, "ai.relvel( P3, true )" ), -5. );
   /* Flying along +x, the target 40.7 to the left: truncated to 40. */
   velocity( me, 10., 0. );
   EXPECT_EQ( num( me, "ai.flyby_dist( vec2.new( 100, 40.7 ) )" ), 40. );
   // Left is positive and right negative. Truncation goes towards zero; rounding down would give
   // -41.
   EXPECT_EQ( num( me, "ai.flyby_dist( vec2.new( 100, -40.7 ) )" ), -40. );
   EXPECT_NE( run( me, "ai.dist( true )" ).find( "Invalid parameter for aiL_getdistance." ),
              std::string::npos );
}

TEST_F( QluaAi, FormationSteeringTakesFractionalGains )
{
   Pilot *lead = pilot( 3, 100., 0. );
   velocity( lead, 0., 10. );
   /* Bearing 90 + velocity angle 90 = 180: goal (0, 0) relative (100 - 50, 0) */
   EXPECT_EQ( run( me, "v = ai.follow_accurate( P3, 50, 90, 0.5, 0.25 )" ), "" );
   // The position error 50 times 0.5 gives 25 along x; the leader's velocity (0, 10) against my
   // zero, times 0.25, gives 2.5 along y.
   EXPECT_NEAR( num( me, "v:get()" ), ( 50. - 0. ) * 0.5 + 0., 1e-9 );
   EXPECT_NEAR( num( me, "select( 2, v:get() )" ), 10. * 0.25, 1e-9 );
   /* absolute: bearing 90, goal (100, 50) */
   EXPECT_EQ( run( me, "v = ai.follow_accurate( P3, 50, 90, 1, 0, 'absolute' )" ), "" );
   EXPECT_NEAR( num( me, "v:get()" ), 100., 1e-9 );
   EXPECT_NEAR( num( me, "select( 2, v:get() )" ), 50., 1e-9 );
   /* keepangle ignores the angle: bearing from the leader to me is 180. */
   EXPECT_EQ( run( me, "v = ai.follow_accurate( P3, 50, 33, 1, 0, 'keepangle' )" ), "" );
   EXPECT_NEAR( num( me, "v:get()" ), 50., 1e-9 );
   EXPECT_NEAR( num( me, "select( 2, v:get() )" ), 0., 1e-9 );

   EXPECT_EQ( run( me, "v = ai.face_accurate( vec2.new( 10, 0 ), vec2.new( 2, 0 ), 10, 90, 0.5, 1.5 )" ), "" );
   // The goal lies 10 from (10, 0) at 90 degrees, so at (10, 10). Position adds 5 on both axes and
   // velocity 3 on x: (8, 5).
   EXPECT_NEAR( num( me, "v:get()" ), 10. * 0.5 + 2. * 1.5, 1e-9 );
   EXPECT_NEAR( num( me, "select( 2, v:get() )" ), 10. * 0.5, 1e-9 );
   EXPECT_NE( run( me, "ai.face_accurate( 1, vec2.new( 2, 0 ), 10, 90, 1, 1 )" )
                 .find( "Invalid parameter for aiL_face_accurate." ),
              std::string::npos );
}

TEST_F( QluaAi, CarefulFaceAvoidsOnlyDetectedEnemies )
{
   // There is no other pilot to avoid, so the plain bearing comes back.
   EXPECT_NEAR( num( me, "ai.careful_face( vec2.new( 0, 100 ) )" ), 90., 1e-9 );
   // A negative number is accepted and answers 0, whereas 0 itself is refused below.
   EXPECT_EQ( num( me, "ai.careful_face( -1 )" ), 0. );
   for ( const char *code : { "ai.careful_face( 0 )", "ai.careful_face( 'x' )" } )
      EXPECT_NE( run( me, code ).find( "Invalid parameter for aiL_careful_face." ), std::string::npos )
         << code;
}

TEST_F( QluaAi, WeaponSetNumbersStayInsideTheSets )
{
   // Numbers past either end and fractions must raise an error, not be rounded or used as an
   // index.
   for ( const char *code : { "ai.weapset( 15 )", "ai.weapset( -1 )", "ai.weapset( 1.5 )",
                              "ai.getweaprange( 15 )", "ai.getweapspeed( -1 )", "ai.getweapammo( 99 )",
                              "ai.weapset( {} )" } )
      EXPECT_NE( run( me, code ).find( "Invalid parameter for" ), std::string::npos ) << code;
   EXPECT_NE( run( me, "ai.weapset( 'nonsense' )" ).find( "'nonsense' is not a valid weapon set name." ),
              std::string::npos );
   // The two entries are levels. Leaving the level out adds them, 100 + 50 = 150, and a missing or
   // nil set means active_set.
   me->weapon_sets[3].range[0] = 100.;
   me->weapon_sets[3].range[1] = 50.;
   me->weapon_sets[3].speed[1] = 7.;
   me->active_set              = 3;
   EXPECT_EQ( num( me, "ai.getweaprange()" ), 150. );
   EXPECT_EQ( num( me, "ai.getweaprange( nil, 1 )" ), 50. );
   EXPECT_EQ( num( me, "ai.getweaprange( 3, 0 )" ), 100. );
   EXPECT_EQ( num( me, "ai.getweapspeed( 3, 1 )" ), 7. );
   EXPECT_EQ( num( me, "ai.getweaprange( 0 )" ), 0. );
   EXPECT_EQ( num( me, "ai.getweapammo()" ), 0. ); /* no launchers */
}

TEST_F( QluaAi, ShootAndDistressAreRequests )
{
   // pilot_flags is shared and gathers bits across calls, so the primary bit seen after shoot(
   // true ) may stem from the first shoot().
   pilot_flags = 0;
   EXPECT_EQ( run( me, "ai.shoot()" ), "" );
   EXPECT_EQ( pilot_flags, AI_PRIMARY );
   EXPECT_EQ( run( me, "ai.shoot( true )" ), "" );
   EXPECT_EQ( pilot_flags, AI_PRIMARY | AI_SECONDARY );
   pilot_flags = 0;
   // During cooldown shoot() still succeeds as a call but adds no request.
   pilot_setFlag( me, PILOT_COOLDOWN );
   EXPECT_EQ( run( me, "ai.shoot( true )" ), "" );
   EXPECT_EQ( pilot_flags, 0 );

   // A missing argument is refused, while an explicit nil is accepted further down.
   EXPECT_NE( run( me, "ai.distress()" ).find( "Invalid parameter for aiL_distress." ), std::string::npos );
   EXPECT_NE( run( me, "ai.distress( {} )" ).find( "Invalid parameter for aiL_distress." ), std::string::npos );
   EXPECT_EQ( pilot_flags, 0 );
   EXPECT_EQ( run( me, "ai.distress( 'Mayday' )" ), "" );
   EXPECT_STREQ( aiL_distressmsg, "Mayday" );
   EXPECT_EQ( pilot_flags, AI_DISTRESS );
   EXPECT_EQ( run( me, "ai.distress( nil )" ), "" );
   EXPECT_STREQ( aiL_distressmsg, "" );

   EXPECT_EQ( run( me, "ai.set_shoot_indicator( 1 ); assert( ai.shoot_indicator() )" ), "" );
   EXPECT_EQ( run( me, "ai.set_shoot_indicator( nil ); assert( not ai.shoot_indicator() )" ), "" );
}

TEST_F( QluaAi, PilotPicks )
{
   EXPECT_EQ( num( me, "ai.pilot():id()" ), 2. );
   EXPECT_EQ( run( me, "assert( ai.rndpilot() == nil and ai.nearestpilot() == nil )" ), "" );
   // Half a unit separates the two distances; rounding to whole units would make them tie.
   pilot( 3, 999.5, 0. );
   pilot( 4, 0., 1000. );
   EXPECT_EQ( num( me, "ai.nearestpilot():id()" ), 3. );
   /* Never the pilot itself, never past the end of the stack. */
   EXPECT_EQ( run( me, "for i = 1, 200 do local p = ai.rndpilot(); assert( p and p:id() ~= 2 ) end" ), "" );
   EXPECT_EQ( num( me, "ai.relsize( P3 )" ), 0.5 );
   // The shield brings this pilot's total to 600, which divides my 200 and gives one third.
   pilot_stack[1]->shield_max = 300.;
   EXPECT_DOUBLE_EQ( num( me, "ai.relhp( P3 )" ), 200. / 600. );
   EXPECT_EQ( run( me, "ai.settarget( P3 )" ), "" );
   EXPECT_EQ( me->target, 3u );
   EXPECT_EQ( run( me, "assert( not ai.canboard( P3 ) )" ), "" );
   pilot_setFlag( pilot_stack[1], PILOT_DISABLED );
   EXPECT_EQ( run( me, "assert( ai.canboard( P3 ) )" ), "" );
}

TEST_F( QluaAi, EnemySelection )
{
   /* A visible player-side pilot is an enemy of a hostile one. */
   pilot_setFlag( me, PILOT_HOSTILE );
   me->faction = 2;
   Pilot *a = pilot( 3, 100., 0. );
   Pilot *b = pilot( 4, 300., 0. );
   for ( Pilot *t : { a, b } ) {
      t->faction = FACTION_PLAYER;
      pilot_setFlag( t, PILOT_VISIBLE );
   }
   // This mass puts the farther pilot alone in the 40 to 60 window, so the size filter must
   // override distance.
   b->solid->mass = 50.;
   EXPECT_EQ( num( me, "ai.getenemy():id()" ), 3. );
   EXPECT_EQ( num( me, "ai.getenemy_size( 40, 60 ):id()" ), 4. );
   /* Negative bounds hold at 0 instead of wrapping round. */
   EXPECT_EQ( num( me, "ai.getenemy_size( -5, 20 ):id()" ), 3. );
   // Both bounds become 0, a window neither pilot fits. That gives nil, whereas reversed bounds
   // are an error.
   EXPECT_EQ( run( me, "assert( ai.getenemy_size( -5, -1 ) == nil )" ), "" );
   EXPECT_NE( run( me, "ai.getenemy_size( 100, 50 )" ).find( "Invalid Bounds" ), std::string::npos );
   EXPECT_NE( run( me, "ai.getenemy_size( 1 )" ).find( "Too few arguments for aiL_getenemy_size." ),
              std::string::npos );
   /* Fractional factors are fine; a small range factor makes distance decide. */
   EXPECT_EQ( num( me, "ai.getenemy_heuristic( 0.5, 0.5, 0.5, 0.5 ):id()" ), 3. );
   EXPECT_EQ( run( me, "assert( ai.isenemy( P3 ) )" ), "" );
   // A disabled pilot is passed over, so the choice moves on to the one at 300.
   pilot_setFlag( a, PILOT_DISABLED );
   EXPECT_EQ( num( me, "ai.getenemy():id()" ), 4. );
}

/* A system of two planets (one landable) and two jumps (one hidden). */
class QluaAiNav : public QluaAi {
protected:
   // cur_system and me->ship point into these members, so they are valid no longer than the
   // fixture.
   StarSystem sys    = {};
   Planet     pl[2]  = {};
   Ship       ship   = {};
   void       SetUp() override
   {
      QluaAi::SetUp();
      sys.id      = 4;
      sys.planets = array_create( Planet * );
      for ( int i = 0; i < 2; i++ ) {
         pl[i].id     = 10 + i;
         pl[i].radius = 50.;
         pl[i].faction = me->faction;
         array_push_back( &sys.planets, &pl[i] );
      }
      vect_cset( &pl[0].pos, 10., 0. );
      vect_cset( &pl[1].pos, 3000., 0. );
      pl[0].services = PLANET_SERVICE_INHABITED | PLANET_SERVICE_LAND;
      pl[1].services = PLANET_SERVICE_INHABITED;
      // Jumps are stored by value, unlike the planets, so jp can be altered and pushed again; the
      // second keeps the radius 200.
      sys.jumps      = array_create( JumpPoint );
      JumpPoint jp   = {};
      jp.targetid    = 7;
      jp.radius      = 200.;
      vect_cset( &jp.pos, 1000., 0. );
      array_push_back( &sys.jumps, jp );
      jp.targetid = 8;
      jp.flags    = JP_HIDDEN;
      vect_cset( &jp.pos, 100., 0. );
      array_push_back( &sys.jumps, jp );
      cur_system              = &sys;
      ship.time_mod           = 1.5;
      me->ship                = &ship;
      // -1 means nothing is selected, which lets the tests see when a call makes a choice.
      me->nav_planet          = -1;
      me->nav_hyperspace      = -1;
      me->stats.jump_distance = 1.;
      me->fuel                = 100.;
      me->fuel_consumption    = 100.;
   }
   void TearDown() override
   {
      // Cleared before the arrays are freed, so the global does not outlive what it points to.
      cur_system = NULL;
      array_free( sys.planets );
      array_free( sys.jumps );
      QluaAi::TearDown();
   }
};

TEST_F( QluaAiNav, Landing )
{
   EXPECT_NE( run( me, "ai.land()" ).find( "Pilot 'P2' cannot land." ), std::string::npos );
   // From here the second planet is 1000 away and the first 1990. nearestplanet takes the nearer
   // although it offers no landing.
   vect_cset( &me->solid->pos, 2000., 0. );
   EXPECT_EQ( run( me, "assert( ai.nearestplanet() )" ), "" );
   EXPECT_EQ( me->nav_planet, 1 );
   vect_cset( &me->solid->pos, 0., 0. );
   /* The only landable one, however far. */
   EXPECT_EQ( run( me, "assert( ai.planetfrompos( vec2.new( 5000, 0 ) ) )" ), "" );
   EXPECT_EQ( me->nav_planet, 0 );
   me->nav_planet = -1;
   EXPECT_EQ( run( me, "assert( ai.landplanet( true ) )" ), "" );
   EXPECT_EQ( me->nav_planet, 0 );
   EXPECT_EQ( run( me, "assert( ai.canLand() )" ), "" );
   // The pilot is within the 50 radius of planet 0, so speed decides: 30 is too fast and returns
   // false, 20 lands.
   velocity( me, 30., 0. );
   EXPECT_EQ( run( me, "assert( ai.land() == false )" ), "" );
   EXPECT_FALSE( pilot_isFlag( me, PILOT_LANDING ) );
   velocity( me, 20., 0. );
   EXPECT_EQ( run( me, "assert( ai.land() == true )" ), "" );
   EXPECT_TRUE( pilot_isFlag( me, PILOT_LANDING ) );
   EXPECT_EQ( me->ptimer, 3. );
   EXPECT_EQ( me->landing_delay, 3. );
   pilot_setFlag( me, PILOT_NOLAND );
   EXPECT_EQ( run( me, "assert( not ai.canLand() and ai.landplanet() == nil )" ), "" );
}

TEST_F( QluaAiNav, Jumps )
{
   /* The hidden jump is nearer but never chosen. */
   EXPECT_EQ( run( me, "local j = ai.nearhyptarget(); assert( j == ai.rndhyptarget() ); J = j" ), "" );
   EXPECT_EQ( me->nav_hyperspace, -1 );
   EXPECT_EQ( run( me, "v = ai.sethyptarget( J )" ), "" );
   EXPECT_EQ( me->nav_hyperspace, 0 );
   EXPECT_LE( num( me, "v:dist( vec2.new( 1000, 0 ) )" ), 100. );
   // In Lua "x and nil or 5" is 5 whatever x is, so a number is passed as the jump.
   EXPECT_NE( run( me, "ai.sethyptarget( jump.get and nil or 5 )" ), "" );

   // Refusals are ranked: the second row has no fuel and is also 1000 from the jump, yet gives -3.
   // At 900 the jump is 100 away, inside its radius 200, and nil means success. A flag of -1 sets
   // none.
   const struct {
      int         flag;
      double      fuel;
      double      x;
      const char *result;
   } cases[] = {
      { PILOT_NOJUMP, 0., 1000., "-2" }, /* no jumping wins over no fuel */
      { -1, 0., 0., "-3" },
      { -1, 100., 0., "-1" },            /* too far from the jump */
      { -1, 100., 900., "nil" },
   };
   for ( const auto &c : cases ) {
      // The rows share one pilot, so flags from an earlier row have to go first.
      pilot_rmFlag( me, PILOT_NOJUMP );
      pilot_rmFlag( me, PILOT_HYP_PREP );
      if ( c.flag >= 0 )
         pilot_setFlag( me, c.flag );
      me->fuel = c.fuel;
      vect_cset( &me->solid->pos, c.x, 0. );
      EXPECT_EQ( run( me, std::string( "assert( tostring( ai.hyperspace() ) == '" ) + c.result + "' )" ), "" )
         << c.result;
   }
   // This relies on the successful row being last, as it leaves the preparation flag set for the
   // next check.
   EXPECT_TRUE( pilot_isFlag( me, PILOT_HYP_PREP ) );
   EXPECT_EQ( num( me, "ai.localjump()" ), 0. ); /* already preparing */
   pilot_rmFlag( me, PILOT_HYP_PREP );
   EXPECT_EQ( num( me, "ai.localjump()" ), 1. );
   EXPECT_TRUE( pilot_isFlag( me, PILOT_LOCALJUMP ) && pilot_isFlag( me, PILOT_HYPERSPACE ) );
   EXPECT_GE( me->ptimer, 3.75 );
   EXPECT_LE( me->ptimer, 5. );
}

TEST_F( QluaAi, CreditsOnlyAtCreationMessagesOnceAndGatherables )
{
   // Credits can be set just while the status is AI_STATUS_CREATE; otherwise the call is ignored
   // without an error. The status is global, so it is put back afterwards.
   aiL_status = AI_STATUS_NORMAL;
   me->credits = 5;
   EXPECT_EQ( run( me, "ai.setcredits( 900 )" ), "" );
   EXPECT_EQ( me->credits, 5 );
   aiL_status = AI_STATUS_CREATE;
   EXPECT_EQ( run( me, "ai.setcredits( 900 )" ), "" );
   aiL_status = AI_STATUS_NORMAL;
   EXPECT_EQ( me->credits, 900 );

   lua_newtable( qorvL );
   lua_pushnumber( qorvL, 1 );
   lua_rawseti( qorvL, -2, 1 );
   // luaL_ref pops the table and keeps it alive in the registry; the pilot holds the reference
   // number.
   me->messages       = luaL_ref( qorvL, LUA_REGISTRYINDEX );
   me->messages_state = qlua_state(); /* a queue of this state */
   // Reading hands over the queue and empties it, so the second call finds nothing.
   EXPECT_EQ( run( me, "assert( #ai.messages() == 1 and #ai.messages() == 0 )" ), "" );

   // No value at all is returned here, which select( '#' ) tells apart from a nil.
   EXPECT_EQ( run( me, "assert( select( '#', ai.gatherablepos( -1 ) ) == 0 )" ), "" );
   EXPECT_EQ( run( me, "assert( ai.getgatherable() == nil )" ), "" );
   // The asteroid index 3.7 is cut to 3, and the pilot's target becomes the pilot itself.
   EXPECT_EQ( run( me, "ai.setasterotarget( 2, 3.7 )" ), "" );
   EXPECT_EQ( me->nav_anchor, 2 );
   EXPECT_EQ( me->nav_asteroid, 3 );
   EXPECT_EQ( me->target, me->id );
}

/* The enemy searches choose the same pilot whether or not the pilot grid
 * offers the candidates, on a crowd with ties and mixed sizes. */
TEST_F( QluaAi, EnemySearchesChooseTheSameThroughTheGrid )
{
   // A fixed seed gives the same crowd on each run, so a mismatch can be reproduced.
   rng_seed( 3 );
   for ( int i = 0; i < 150; i++ ) {
      double x = 4000. * ( 2. * randfp() - 1. ), y = 4000. * ( 2. * randfp() - 1. );
      if ( i % 3 == 0 ) { /* on a lattice: equal distances */
         // floor snaps down to multiples of 200: 730 becomes 600 and -730 becomes -800. Ties then
         // have to be broken alike on both routes.
         x = 200. * floor( x / 200. );
         y = 200. * floor( y / 200. );
      }
      Pilot *p        = pilot( 3 + i, x, y, "dummy" );
      p->rdr_range    = 300. + 2500. * randfp();
      p->heat_C       = 1000.;
      p->heat_T       = 250.;
      p->solid->mass  = 10. + 90. * randfp();
      p->armour_max   = 50. + 200. * randfp();
      ss_statsInit( &p->stats );
      p->faction = FACTION_PLAYER;
      if ( randfp() < 0.5 )
         pilot_setFlag( p, PILOT_HOSTILE );
   }
   const char *searches[] = {
      "ai.getenemy()",
      "ai.getenemy_size( 20, 60 )",
      "ai.getenemy_heuristic( 0.8, 0.8, 0.8, 3e6 )",
      "ai.getenemy_heuristic( 0.5, 0.5, 0.5, 0.5 )",
      "ai.getenemy_heuristic( 0, 1, 0, 1e9 )",
   };
   for ( const char *s : searches ) {
      // ids[0] collects the choices without the grid held, ids[1] with it.
      std::vector<double> ids[2];
      for ( int h = 0; h < 2; h++ ) {
         if ( h == 1 )
            pgrid_hold();
         // Index 0 is me, which was not given the random properties.
         for ( int i = 1; i < array_size( pilot_stack ); i++ )
            ids[h].push_back( num( pilot_stack[i],
                                   std::string( "( function() local t = " ) + s +
                                      "; return t and t:id() or 0 end )()" ) );
         // Each hold is released before the next search starts, so its first pass runs without the
         // grid again.
         if ( h == 1 )
            pgrid_release();
      }
      EXPECT_EQ( ids[1], ids[0] ) << s;
      // Two lists of nothing but zeros would match as well, so at least one pilot must find an
      // enemy.
      EXPECT_NE( std::count( ids[0].begin(), ids[0].end(), 0. ), (long)ids[0].size() ) << s;
   }
}
