/*
 * The player's landing checks, jump requests, escape jumps and target
 * refusals, on a hand-made system.
 */
#include <gtest/gtest.h>

#include <physfs.h>

#include "array.h"
#include "conf.h"
#include "land.h"
#include "player.h"
#include "pilot_stack_fixture.h"
#include "space.h"
#include "testutil.h"

namespace {

/* The player at the origin in a system of two planets and three jump points. */
class PlayerLand : public PilotStackTest {
protected:
   // The system stays inside the fixture and becomes cur_system in SetUp. The second one is left
   // zeroed and only gives the jump points something to lead to.
   StarSystem sys = {}, other = {};
   // sys.planets holds pointers to these two, so a test that edits pl[i] changes what the landing
   // code sees at once.
   Planet     pl[2] = {};

   void SetUp() override
   {
      PilotStackTest::SetUp();
      memset( player.flags, 0, sizeof( player.flags ) );
      sys.rdr_range_mod = 1.;
      sys.planets       = array_create( Planet * );
      sys.jumps         = array_create( JumpPoint );
      // The far planet comes first, so a choice by list order would give a different answer from a
      // choice by distance.
      const double px[2] = { 5000., 100. };
      for ( int i = 0; i < 2; i++ ) {
         pl[i].id            = i;
         pl[i].name          = (char *)( i == 0 ? "Far" : "Near" );
         pl[i].pos.x         = px[i];
         pl[i].radius        = 200.;
         pl[i].real          = 1;
         pl[i].rdr_range_mod = 100.;
         pl[i].services      = PLANET_SERVICE_LAND;
         pl[i].can_land      = 1;
         pl[i].flags         = PLANET_KNOWN;
         array_push_back( &sys.planets, &pl[i] );
      }
      // The closest point, at 300, is exit-only. An automatic choice near the origin therefore has
      // to pass over index 0 and settle on index 1 at 400.
      const double jx[3] = { 300., 400., 3000. };
      const int    jf[3] = { JP_KNOWN | JP_EXITONLY, JP_KNOWN, JP_KNOWN };
      for ( int i = 0; i < 3; i++ ) {
         JumpPoint jp = {};
         jp.target    = &other;
         jp.pos.x     = jx[i];
         jp.radius    = 200.;
         jp.flags     = jf[i];
         // Jump points are stored by value, unlike the planets, so a later change has to go
         // through sys.jumps[i].
         array_push_back( &sys.jumps, jp );
      }
      cur_system = &sys;
      me         = addPilot( PLAYER_ID, 0, 0., 0. );
      // An index of -1 means no target, which leaves the choice to the code under test.
      me->nav_planet       = -1;
      me->nav_hyperspace   = -1;
      // Tank and consumption are equal, so the ship starts with fuel for exactly one jump.
      me->fuel             = 100.;
      me->fuel_consumption = 100.;
      me->stats.jump_distance = 1.;
      me->stats.time_mod      = 1.;
      hull.time_mod           = 1.;
   }
   void TearDown() override
   {
      memset( player.flags, 0, sizeof( player.flags ) );
      // This releases only the list of pointers, since the planets themselves are members of the
      // fixture.
      array_free( sys.planets );
      array_free( sys.jumps );
      // The system dies with the fixture, so the global pointer must not outlive it.
      cur_system = NULL;
      land_cleanup();
      PilotStackTest::TearDown();
   }
   Pilot *me = nullptr;
};

} // namespace

TEST_F( PlayerLand, LandingCheckRefusals )
{
   // Each case changes one thing and names the expected result: 0 may land, 1 cannot land at
   // present, 2 the planet refuses, 3 landing is impossible here. Both limits are inclusive: with
   // a radius of 200 a distance of 200 passes and 201 fails, and a velocity of (15, 20) has speed
   // 25 and passes while 25.01 fails.
   const struct {
      const char *what;
      // A plain function pointer takes only lambdas without captures, so everything a case may
      // touch is handed in as an argument.
      void ( *setup )( PlayerLand *, Pilot *, Planet * );
      int expect;
   } cases[] = {
      { "script forbids", []( PlayerLand *, Pilot *, Planet * ) { player_setFlag( PLAYER_NOLAND ); }, 3 },
      { "stabilizers", []( PlayerLand *, Pilot *m, Planet * ) { pilot_setFlag( m, PILOT_NOLAND ); }, 3 },
      { "scripted control", []( PlayerLand *, Pilot *m, Planet * ) { pilot_setFlag( m, PILOT_MANUAL_CONTROL ); }, 3 },
      { "already landing", []( PlayerLand *, Pilot *m, Planet * ) { pilot_setFlag( m, PILOT_LANDING ); }, 3 },
      { "disabled", []( PlayerLand *, Pilot *m, Planet * ) { pilot_setFlag( m, PILOT_DISABLED ); }, 1 },
      { "taking off", []( PlayerLand *, Pilot *m, Planet * ) { pilot_setFlag( m, PILOT_TAKEOFF ); }, 1 },
      { "no landing service", []( PlayerLand *, Pilot *m, Planet *p ) { m->nav_planet = 1; p->services = 0; }, 3 },
      { "out of range", []( PlayerLand *, Pilot *m, Planet *p ) { m->nav_planet = 1; p->rdr_range_mod = 0.01; }, 1 },
      { "too far", []( PlayerLand *, Pilot *m, Planet *p ) { m->nav_planet = 1; p->pos.x = 201.; }, 1 },
      { "edge of radius", []( PlayerLand *, Pilot *m, Planet *p ) { m->nav_planet = 1; p->pos.x = 200.; }, 0 },
      { "speed 25", []( PlayerLand *, Pilot *m, Planet * ) { m->nav_planet = 1; m->solid->vel.x = 15.; m->solid->vel.y = 20.; }, 0 },
      { "too fast", []( PlayerLand *, Pilot *m, Planet * ) { m->nav_planet = 1; m->solid->vel.x = 25.01; }, 1 },
      { "hostile inhabited", []( PlayerLand *, Pilot *m, Planet *p ) {
           m->nav_planet = 1; p->services |= PLANET_SERVICE_INHABITED; p->can_land = 0; }, 2 },
      { "bribed", []( PlayerLand *, Pilot *m, Planet *p ) {
           m->nav_planet = 1; p->services |= PLANET_SERVICE_INHABITED; p->can_land = 0; p->bribed = 1; }, 0 },
      { "override wins", []( PlayerLand *, Pilot *m, Planet *p ) {
           // Same hostile planet as two cases above, with can_land still 0. Only the positive
           // override differs, so it alone turns the 2 into a 0.
           m->nav_planet = 1; p->services |= PLANET_SERVICE_INHABITED; p->can_land = 0; p->land_override = 1; }, 0 },
   };
   for ( const auto &c : cases ) {
      // This also drops PLAYER_LANDPERM, so permission won by one case cannot leak into the next.
      memset( player.flags, 0, sizeof( player.flags ) );
      memset( me->flags, 0, sizeof( me->flags ) );
      // The memset above wiped this flag along with the rest, so it has to be set again for the
      // ship to count as the player's.
      pilot_setFlag( me, PILOT_PLAYER );
      me->nav_planet = -1;
      me->solid->vel.x = me->solid->vel.y = 0.;
      // The copy undoes whatever the case does to services, position, range or bribes. Writing it
      // back in place keeps the pointer in sys.planets valid.
      Planet saved    = pl[1];
      c.setup( this, me, &pl[1] );
      EXPECT_EQ( player_checkLand( 0, 1 ), c.expect ) << c.what;
      // Permission is compared only for 0 and 2, where the result settles it. A result of 1 can
      // come with permission, as for a planet that agrees but is too far away.
      if ( c.expect == 0 || c.expect == 2 )
         EXPECT_EQ( player_isFlag( PLAYER_LANDPERM ) != 0, c.expect == 0 ) << c.what;
      pl[1] = saved;
   }
}

TEST_F( PlayerLand, NoPlanetsMeansNowhereToLand )
{
   // Erasing the elements keeps the array itself allocated, so TearDown can still free it.
   array_erase( &sys.planets, array_begin( sys.planets ), array_end( sys.planets ) );
   EXPECT_EQ( player_checkLand( 0, 1 ), 3 );
}

TEST_F( PlayerLand, AutomaticTargetPrefersLandableThenNearer )
{
   /* The near planet refuses, so the far one that allows landing wins. */
   pl[1].can_land = 0;
   EXPECT_EQ( player_checkLand( 0, 1 ), 1 ); /* Chosen, permission given, but far away. */
   EXPECT_EQ( me->nav_planet, 0 );
   EXPECT_EQ( player_preemption, 0 );

   /* Both landable: the nearer one. */
   player_targetPlanetSet( -1, 1 );
   // The near planet is 100 away with a radius of 200 and the ship is at rest, so once chosen it
   // can be landed on straight away.
   pl[1].can_land = 1;
   EXPECT_EQ( player_checkLand( 0, 1 ), 0 );
   EXPECT_EQ( me->nav_planet, 1 );

   /* A negative override takes a planet out of the choice; unknown ones never count. */
   player_targetPlanetSet( -1, 1 );
   // can_land is still 1 from the step before, so this shows that the override outweighs it. With
   // the far planet unknown as well, no candidate is left.
   pl[1].land_override = -1;
   pl[0].flags         = 0;
   EXPECT_EQ( player_checkLand( 0, 1 ), 3 );
   EXPECT_EQ( me->nav_planet, -1 );
}

TEST_F( PlayerLand, LandingStartsTheTimerAndTheDueLandingLands )
{
   me->nav_planet     = 1;
   // Thrust and turning start above zero so that the zeros checked below must come from the
   // landing request.
   me->solid->thrust  = 50.;
   me->solid->dir_vel = 1.;
   conf.dt_mod        = 0.5;
   me->stats.time_mod = 2.;
   hull.time_mod      = 3.;
   EXPECT_EQ( player_land( 0, 1 ), 0 );
   EXPECT_TRUE( pilot_isFlag( me, PILOT_LANDING ) );
   EXPECT_DOUBLE_EQ( me->ptimer, 6. );
   EXPECT_DOUBLE_EQ( me->landing_delay, 6. );
   EXPECT_EQ( me->solid->thrust, 0. );
   EXPECT_EQ( me->solid->dir_vel, 0. );
   /* A second request while landing is impossible. */
   EXPECT_EQ( player_land( 0, 1 ), 3 );

   // The due landing is called directly instead of running the timer down. It needs this flag set
   // beforehand, uses it up, and lands on the planet in nav_planet.
   player_setFlag( PLAYER_LANDACK );
   player_landDue();
   EXPECT_FALSE( player_isFlag( PLAYER_LANDACK ) );
   EXPECT_EQ( landed, 1 );
   EXPECT_EQ( land_planet, &pl[1] );
   // conf is global and the fixture does not restore this field, so later tests would inherit 0.5.
   conf.dt_mod = 1.;
}

TEST_F( PlayerLand, JumpRequests )
{
   // A target or flag of -1 means none is set. At x = 250 the point at 400 is 150 away, inside its
   // radius of 200, so the jump starts; from -300 it is 700 away and is only selected. With that
   // target set, x = 600 is exactly at the edge and 601 is outside.
   const struct {
      const char *what;
      double      x, fuel;
      int         target, flag, expect, prep;
   } cases[] = {
      /* Untargeted: the nearest known jump that is not exit-only, jumping when inside its radius. */
      { "auto inside", 250., 100., -1, -1, 1, 1 },
      { "auto outside", -300., 100., -1, -1, 0, 0 },
      { "fuel exactly one jump", 400., 100., 1, -1, 1, 1 },
      { "fuel short", 400., 99.9, 1, -1, 0, 0 },
      { "edge of radius", 600., 100., 1, -1, 1, 1 },
      { "too far", 601., 100., 1, -1, 0, 0 },
      { "drive offline", 400., 100., 1, PILOT_NOJUMP, 0, 0 },
      { "disabled", 400., 100., 1, PILOT_DISABLED, 0, 0 },
      { "scripted", 400., 100., 1, PILOT_MANUAL_CONTROL, 0, 0 },
   };
   for ( const auto &c : cases ) {
      // A PILOT_HYP_PREP left from an earlier case would make the next call abort that jump
      // instead of starting one.
      memset( me->flags, 0, sizeof( me->flags ) );
      pilot_setFlag( me, PILOT_PLAYER );
      me->nav_hyperspace = c.target;
      me->solid->pos.x   = c.x;
      me->fuel           = c.fuel;
      if ( c.flag >= 0 )
         pilot_setFlag( me, c.flag );
      EXPECT_EQ( player_jump( 0 ), c.expect ) << c.what;
      EXPECT_EQ( pilot_isFlag( me, PILOT_HYP_PREP ) != 0, c.prep != 0 ) << c.what;
      if ( c.target < 0 )
         EXPECT_EQ( me->nav_hyperspace, 1 ) << c.what;
   }
   /* A second press aborts the sequence. */
   memset( me->flags, 0, sizeof( me->flags ) );
   me->nav_hyperspace = 1;
   me->solid->pos.x   = 400.;
   me->fuel           = 100.;
   ASSERT_EQ( player_jump( 0 ), 1 );
   EXPECT_EQ( player_jump( 0 ), 0 );
   EXPECT_FALSE( pilot_isFlag( me, PILOT_HYP_PREP ) );
}

TEST_F( PlayerLand, NoKnownJumpPointToTarget )
{
   // The points stay in the list and lose only the known bit, so the automatic choice has entries
   // to look at but none to accept.
   for ( int i = 0; i < array_size( sys.jumps ); i++ )
      sys.jumps[i].flags &= ~JP_KNOWN;
   EXPECT_EQ( player_jump( 1 ), 0 );
   EXPECT_EQ( me->nav_hyperspace, -1 );
}

TEST_F( PlayerLand, EscapeJumpNeedsFuelAndStopsTheShip )
{
   // Half the fuel of one jump.
   me->fuel = 50.;
   player_localJump();
   EXPECT_FALSE( pilot_isFlag( me, PILOT_LOCALJUMP ) );

   me->fuel           = 100.;
   me->solid->thrust  = 50.;
   me->solid->dir_vel = 1.;
   player_localJump();
   EXPECT_TRUE( pilot_isFlag( me, PILOT_LOCALJUMP ) );
   EXPECT_TRUE( pilot_isFlag( me, PILOT_HYP_PREP ) );
   EXPECT_TRUE( pilot_isFlag( me, PILOT_HYPERSPACE ) );
   EXPECT_EQ( me->solid->thrust, 0. );
   EXPECT_EQ( me->solid->dir_vel, 0. );
   EXPECT_GE( me->ptimer, 3.75 );
   EXPECT_LE( me->ptimer, 5. );
   EXPECT_EQ( me->timer[0], -2. );
   EXPECT_EQ( me->fuel, 100. ); /* The hyperspace update takes no fuel for it either. */
}

/* An invalid index is refused with a warning and the old target stays. */
TEST_F( PlayerLand, InvalidTargetIndexKeepsTheOldTarget )
{
   // Valid planets are 0 and 1, valid jump points 0 to 2. So 2 is wrong only for a planet, which
   // is why the jump half skips it. -1 is missing because it legally clears the target.
   const int bad[] = { -2, -100, 2, 3 };
   for ( int id : bad ) {
      me->nav_planet     = 1;
      me->nav_hyperspace = 1;
      LogCapture log;
      player_targetPlanetSet( id, 1 );
      EXPECT_EQ( me->nav_planet, 1 ) << id;
      EXPECT_TRUE( log.contains( "invalid ID" ) ) << id;
      // Both setters warn with the same words, so the planet's warning would otherwise satisfy the
      // jump point check.
      log.clear();
      if ( id != 2 ) {
         player_targetHyperspaceSet( id );
         EXPECT_EQ( me->nav_hyperspace, 1 ) << id;
         EXPECT_TRUE( log.contains( "invalid ID" ) ) << id;
      }
   }
   player_targetPlanetSet( -1, 1 );
   EXPECT_EQ( me->nav_planet, -1 );
}

TEST( PlayerScreenshot, NumbersRunOutAt999 )
{
   std::string dir = testutil_tmpdir();
   // PhysFS is shared by the whole process and a second init fails, so it is started only if no
   // earlier test did.
   if ( !PHYSFS_isInit() )
      ASSERT_TRUE( PHYSFS_init( NULL ) );
   // PhysFS writes to the write directory but reads through the search path, so the same directory
   // has to be given to both.
   ASSERT_TRUE( PHYSFS_setWriteDir( dir.c_str() ) );
   ASSERT_TRUE( PHYSFS_mount( dir.c_str(), NULL, 0 ) );
   ASSERT_TRUE( PHYSFS_mkdir( "screenshots" ) );
   char path[256];
   /* 000 and 001 exist: the next free number is 2. */
   for ( int i = 0; i < 2; i++ ) {
      snprintf( path, sizeof( path ), "%s/screenshots/screenshot%03d.png", dir.c_str(), i );
      ASSERT_TRUE( testutil_writeFile( path, "x" ) );
   }
   EXPECT_EQ( player_screenshotFree( path, sizeof( path ) ), 2 );
   // The path is relative to the PhysFS root, without the temporary directory.
   EXPECT_STREQ( path, "screenshots/screenshot002.png" );
   // Together with 000 and 001 this fills 000 to 998, which makes 999 files and leaves no number
   // to hand out.
   for ( int i = 2; i < 999; i++ ) {
      snprintf( path, sizeof( path ), "%s/screenshots/screenshot%03d.png", dir.c_str(), i );
      ASSERT_TRUE( testutil_writeFile( path, "x" ) );
   }
   EXPECT_EQ( player_screenshotFree( path, sizeof( path ) ), -1 );
   LogCapture log;
   player_screenshot();
   EXPECT_TRUE( log.contains( "You have reached the maximum amount of screenshots [999]" ) );
   PHYSFS_unmount( dir.c_str() );
}
