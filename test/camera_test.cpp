/*
 * Camera motion: following with look-ahead, flights, and the zoom.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <physfs.h>
#include <stdlib.h>

#include "array.h"
#include "camera.h"
#include "conf.h"
#include "nebula.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "sound.h"
#include "space.h"

class Camera : public ::testing::Test {
protected:
   Pilot *p = nullptr;

   void SetUp( void ) override
   {
      conf.zoom_far         = 0.5;
      conf.zoom_near        = 1.0;
      conf.zoom_speed       = 0.25;
      conf.zoom_manual      = 0;
      dt_mod                = 1.;
      zoom_override         = 0;
      gl_screen.logical_w   = 1280;
      gl_screen.logical_h   = 720;
      pilot_stack           = array_create( Pilot * );
      p                     = addPilot( 1, 0., 0. );
      player.p              = p;
      cam_setTargetPos( 0., 0., 0 );
      cam_setZoom( 1. );
   }
   void TearDown( void ) override
   {
      pilots_free();
      player.p   = nullptr;
      cur_system = nullptr;
   }
   Pilot *addPilot( unsigned int id, double x, double y )
   {
      Pilot *np       = (Pilot *)calloc( 1, sizeof( Pilot ) );
      np->id          = id;
      np->target      = id;
      np->solid       = solid_create( 1., 0., NULL, NULL, 0 );
      np->solid->pos.x = x;
      np->solid->pos.y = y;
      array_push_back( &pilot_stack, np );
      return np;
   }
};

TEST_F( Camera, LookAheadFollowsTheMotion )
{
   struct {
      double vx, vy, dir;
      double x, y; /* camera after one 0.1 s step */
   } cases[] = {
      /* Speed 100: look-ahead 150, cut to 50; m = 0.05. */
      { 100., 0., 0., 2.5, 0. },
      /* Speed 40: look-ahead 60 (squared 3600) stays. */
      { 40., 0., 0., 3., 0. },
      /* Backwards: no look-ahead at all. */
      { -100., 0., 0., 0., 0. },
      /* Sideways: half the look-ahead (150 / 2 = 75, squared 5625, cut to 50). */
      { 0., 100., 0., 0., 2.5 },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.vx );
      p->solid->vel.x = c.vx;
      p->solid->vel.y = c.vy;
      p->solid->dir   = c.dir;
      cam_setTargetPilot( 1, 0 );
      cam_update( 0.1 );
      double x, y;
      cam_getPos( &x, &y );
      EXPECT_NEAR( x, c.x, 1e-9 );
      EXPECT_NEAR( y, c.y, 1e-9 );
      EXPECT_EQ( cam_getTarget(), 1u );
   }
}

TEST_F( Camera, TargetOffsetAndLostPilot )
{
   Pilot *t  = addPilot( 2, 40., 0. );
   p->target = 2;
   cam_setTargetPilot( 1, 0 );
   cam_update( 0.1 );
   double x, y;
   cam_getPos( &x, &y );
   EXPECT_NEAR( x, 40. * 0.05, 1e-9 );

   /* A followed pilot that disappears leaves the camera standing. */
   (void)t;
   pilot_setFlag( p, PILOT_DELETE );
   cam_update( 0.1 );
   EXPECT_EQ( cam_getTarget(), 0u );
   double x2, y2;
   cam_getPos( &x2, &y2 );
   EXPECT_DOUBLE_EQ( x2, x );
}

TEST_F( Camera, FlightIsSpeedLimitedAndEndsNearTheGoal )
{
   cam_setTargetPos( 10000., 0., 2500 );
   /* Update steps are at most 1/30 s long. */
   const double dt = 1. / 30.;
   double       x = 0., y = 0., prev = 0.;
   for ( int i = 0; i < 30; i++ ) {
      cam_update( dt );
      cam_getPos( &x, &y );
      EXPECT_LE( x - prev, 2500. * dt + 1e-9 );
      prev = x;
   }
   EXPECT_NEAR( x, 2500., 1e-6 );
   for ( int i = 0; i < 300; i++ )
      cam_update( dt );
   cam_getPos( &x, &y );
   EXPECT_LT( fabs( 10000. - x ), 100. );
   /* Arrived: the camera stands still from now on. */
   double x2;
   cam_update( dt );
   cam_getPos( &x2, &y );
   EXPECT_DOUBLE_EQ( x2, x );
}

TEST_F( Camera, Zoom )
{
   struct {
      const char *name;
      double      start;
      double      target_x; /* 0: no target */
      int         manual;
      double      target_z;
      double      dt;
      double      expect;
   } cases[] = {
      /* No target: up towards zoom_near by at most 0.25 per second. */
      { "auto in", 0.5, 0., 0, 0., 1., 0.75 },
      /* A distant target: out at up to 0.5 per second. */
      { "auto out", 1.0, 20000., 0, 0., 0.5, 0.75 },
      /* Manual: out twice as fast as in. */
      { "manual out", 1.0, 0., 1, 0.6, 0.2, 0.9 },
      { "manual in", 0.6, 0., 1, 1.0, 0.2, 0.65 },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.name );
      conf.zoom_manual = c.manual;
      if ( c.target_x != 0. ) {
         addPilot( 2, c.target_x, 0. );
         p->target = 2;
      } else
         p->target = 1;
      cam_setZoomTarget( c.target_z );
      cam_setTargetPilot( 1, 0 );
      cam_setZoom( c.start );
      cam_update( c.dt );
      EXPECT_NEAR( cam_getZoom(), c.expect, 1e-9 );
      EXPECT_NEAR( gl_cameraZoom(), c.expect, 1e-9 );
   }
   cam_setZoom( 2. );
   EXPECT_DOUBLE_EQ( cam_getZoom(), 1.0 );
   cam_setZoom( 0.1 );
   EXPECT_DOUBLE_EQ( cam_getZoom(), 0.5 );
   cam_setZoomTarget( 0.1 );
   EXPECT_DOUBLE_EQ( cam_getZoomTarget(), 0.5 );
}

TEST_F( Camera, NebulaNarrowsTheZoom )
{
   StarSystem sys{};
   sys.nebu_density = 999.5;
   nebu_prep( sys.nebu_density, 0. );
   cur_system = &sys;
   /* The view distance makes f larger than zoom_near: both limits become it. */
   cam_setTargetPilot( 1, 0 );
   cam_setZoom( 0.5 );
   cam_update( 0.01 );
   EXPECT_DOUBLE_EQ( cam_getZoom(), 1.0 );
}

TEST_F( Camera, SoundListenerFollowsTheCamera )
{
   ASSERT_TRUE( PHYSFS_init( NULL ) );
   PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 );
   conf.nosound = 0;
   ASSERT_EQ( sound_init(), 0 );
   ASSERT_FALSE( sound_disabled );
   ALfloat x, y, z;

   cam_setTargetPos( 300., -200., 0 );
   alGetListener3f( AL_POSITION, &x, &y, &z );
   EXPECT_FLOAT_EQ( x, 300.f );
   EXPECT_FLOAT_EQ( y, -200.f );
   EXPECT_FLOAT_EQ( z, 100.f );

   /* Following a pilot, the listener takes its position and velocity. */
   p->solid->pos.x = 50.;
   p->solid->vel.x = 10.;
   cam_setTargetPilot( 1, 0 );
   cam_update( 0.1 );
   alGetListener3f( AL_POSITION, &x, &y, &z );
   EXPECT_FLOAT_EQ( x, 50.f );
   EXPECT_FLOAT_EQ( y, 0.f );
   alGetListener3f( AL_VELOCITY, &x, &y, &z );
   EXPECT_FLOAT_EQ( x, 10.f );
   sound_exit();
   PHYSFS_deinit();
}
