/*
 * Special effects and trails under Xvfb: the pack's types, instance
 * lifetimes, the shake's spring, the trails' points, how a trail's
 * ribbon bends and what a scene of trails looks like.
 */
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "array.h"
#include "conf.h"
#include "camera.h"
#include "opengl.h"
#include "opengl_shader.h"
#include "opengl_vbo.h"
#include "render.h"
#include "rng.h"
#include "spfx.h"
#include "log.h"
#include "mat4.h"
#include "opengl_render.h"
#include "shot.h"
#include "testutil.h"

/* Present only in sanitizer builds. */
extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

namespace {

class Spfx : public ::testing::Test {
protected:
   static inline std::string loadErr;
   static inline int         trailBuiltAtLoad = -1;

   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720, { TEST_DATA_DIR "/spfx" } ) );
      render_init();
      LogCapture log;
      rng_seed( 11 );
      spfx_load();
      loadErr          = log.err();
      trailBuiltAtLoad = shaders_isBuilt( shaders.trail.program );
   }
   static void TearDownTestSuite( void )
   {
      spfx_free();
      render_exit();
      testutil_glStop();
   }
   void SetUp( void ) override
   {
      if ( __lsan_disable != NULL )
         __lsan_disable();
   }
   void TearDown( void ) override
   {
      /* Let every instance and trail run out. */
      for ( int i = 0; i < 300; i++ )
         spfx_update( 0.02, 0.02 );
      spfx_clear();
      glFinish();
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }
};

TEST_F( Spfx, PackTypesLoad )
{
   for ( const char *name : { "ExpS", "ExpM", "ExpL", "Exp200", "Exp600",
                              "Dbr0", "Dbr1", "Dbr2" } )
      EXPECT_GE( spfx_get( name ), 0 ) << name;
   EXPECT_EQ( spfx_get( "Dbr3" ), -1 );
   /* Only the fixture's broken type is warned about. */
   EXPECT_EQ( loadErr,
              "Warning: [spfx_base_parse] SPFX 't_bad' has unknown node 'colour'.\n"
              "Warning: [spfx_base_parse] SPFX 't_bad' missing/invalid 'anim' element\n"
              "Warning: [spfx_base_parse] SPFX 't_bad' missing/invalid 'ttl' element\n"
              "Warning: [spfx_base_parse] SPFX 't_bad' missing/invalid 'gfx or "
              "shader' element\n" );
   const TrailSpec *def   = trailSpec_getRaw( "default" );
   const TrailSpec *pulse = trailSpec_getRaw( "pulse" );
   ASSERT_NE( def, nullptr );
   ASSERT_NE( pulse, nullptr );
   /* Inherited colours are copied once converted, scales multiplied once. */
   EXPECT_EQ( pulse->style[MODE_IDLE].col.b, def->style[MODE_IDLE].col.b );
   EXPECT_FLOAT_EQ( def->style[MODE_IDLE].scale, 4.f );
   EXPECT_FLOAT_EQ( trailSpec_getRaw( "flame" )->style[MODE_GLOW].scale, 1.4f * 6.f );
   LogCapture log;
   EXPECT_EQ( trailSpec_getRaw( "none" ), nullptr );
   EXPECT_TRUE( log.contains( "Trail type 'none' not found in stack" ) );
}

TEST_F( Spfx, TrailTypesTakeTheirSubroutinesStyleWithoutBuildingTheTrailProgram )
{
   ASSERT_TRUE( gl_screen.caps & OPENGL_SUBROUTINES );
   /* Loading the types leaves the shared program to its first use. */
   EXPECT_EQ( trailBuiltAtLoad, 0 );
   /* A type's style is the place, among the program's subroutines, of the
    * one it names: the index the driver gives that name. */
   const struct {
      const char *trail, *sub;
   } cases[] = { { "default", "trail_default" }, { "pulse", "trail_pulse" },
                 { "flame", "trail_flame" },     { "missile", "trail_wave" },
                 { "nebula", "trail_nebula" } };
   GLuint         program = shaders_ready( shaders.trail.program );
   const GLuint  *subs    = &shaders.trail.trail_default;
   const unsigned nsubs   = (unsigned)( &shaders.trail.trail_bubbles - subs ) + 1;
   for ( const auto &c : cases ) {
      const TrailSpec *spec = trailSpec_getRaw( c.trail );
      ASSERT_NE( spec, nullptr ) << c.trail;
      ASSERT_LT( spec->type, nsubs ) << c.trail;
      GLuint idx = glGetSubroutineIndex( program, GL_FRAGMENT_SHADER, c.sub );
      ASSERT_NE( idx, GL_INVALID_INDEX ) << c.sub;
      EXPECT_EQ( subs[spec->type], idx ) << c.trail;
   }
}

TEST_F( Spfx, BadAddsAreRefused )
{
   LogCapture log;
   spfx_add( spfx_count(), 0., 0., 0., 0., SPFX_LAYER_FRONT );
   spfx_add( -1, 0., 0., 0., 0., SPFX_LAYER_FRONT );
   spfx_add( spfx_get( "ExpS" ), 0., 0., 0., 0., 3 );
   EXPECT_EQ( spfx_layerCount( SPFX_LAYER_FRONT ), 0 );
   /* The same warning twice is printed once and counted. */
   log_reportRepeats();
   EXPECT_EQ( log.err().rfind( "Warning: [spfx_add] Trying to add spfx with invalid effect!\n"
                               "Warning: [spfx_add] Invalid SPFX layer.\n"
                               "Repeated 1 more times: ",
                               0 ),
              0u )
      << log.err();
   EXPECT_TRUE( log.contains( "more times: Warning: [spfx_add] Trying to add spfx with invalid effect!" ) )
      << log.err();
}

TEST_F( Spfx, InstancesLiveTheirTime )
{
   /* Life equal to one cycle: exactly 1 s. */
   spfx_add( spfx_get( "ExpM" ), 0., 0., 10., 0., SPFX_LAYER_MIDDLE );
   spfx_update( 0.99, 0.99 );
   EXPECT_EQ( spfx_layerCount( SPFX_LAYER_MIDDLE ), 1 );
   spfx_render( SPFX_LAYER_MIDDLE, 0. );
   spfx_update( 0.02, 0.02 );
   EXPECT_EQ( spfx_layerCount( SPFX_LAYER_MIDDLE ), 0 );
   /* ttl 500 with anim 1000: between 0.5 and 1.5 s. */
   for ( int i = 0; i < 20; i++ )
      spfx_add( spfx_get( "t_ttl" ), 0., 0., 0., 0., SPFX_LAYER_BACK );
   spfx_update( 0.49, 0.49 );
   EXPECT_EQ( spfx_layerCount( SPFX_LAYER_BACK ), 20 );
   spfx_update( 1.02, 1.02 );
   EXPECT_EQ( spfx_layerCount( SPFX_LAYER_BACK ), 0 );
}

/* An effect drifts with the speed it was given, each step adding its
 * share, and a later one keeps its own place in the layer. */
TEST_F( Spfx, InstancesDriftWithTheirSpeed )
{
   spfx_add( spfx_get( "ExpM" ), 100., -50., 10., -20., SPFX_LAYER_MIDDLE );
   spfx_update( 0.25, 0.25 );
   spfx_add( spfx_get( "ExpM" ), -3., 4., 0., 0., SPFX_LAYER_MIDDLE );
   spfx_update( 0.25, 0.25 );
   std::vector<double> centres;
   spfx_layerBoxes(
      SPFX_LAYER_MIDDLE,
      []( void *data, double x0, double y0, double x1, double y1 ) {
         std::vector<double> *c = (std::vector<double> *)data;
         c->push_back( 0.5 * ( x0 + x1 ) );
         c->push_back( 0.5 * ( y0 + y1 ) );
      },
      &centres );
   ASSERT_EQ( centres.size(), 4u );
   EXPECT_NEAR( centres[0], 105., 1e-9 );
   EXPECT_NEAR( centres[1], -60., 1e-9 );
   EXPECT_NEAR( centres[2], -3., 1e-9 );
   EXPECT_NEAR( centres[3], 4., 1e-9 );
}

TEST_F( Spfx, ShakeCapsDecaysAndSettles )
{
   spfx_shake( 0.5 );
   spfx_shake( 0.7 );
   EXPECT_DOUBLE_EQ( spfx_shakeStrength(), 1. );
   EXPECT_TRUE( spfx_shakeActive() );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_GAME ), 1 );
   for ( int i = 0; i < 100; i++ )
      spfx_update( 0.01, 0.01 );
   EXPECT_NEAR( spfx_shakeStrength(), 0.7, 1e-9 );
   for ( int i = 0; i < 2000 && spfx_shakeActive(); i++ )
      spfx_update( 0.01, 0.01 );
   EXPECT_EQ( spfx_shakeStrength(), 0. );
   EXPECT_FALSE( spfx_shakeActive() );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_GAME ), 0 );
}

TEST_F( Spfx, TrailsKeepPointsAndFadeOut )
{
   const TrailSpec *spec = trailSpec_getRaw( "missile" ); /* ttl 0.8 */
   Trail           *t    = spfx_trail_create( spec );
   /* One point left behind each 5 % of the lifetime (every third frame here). */
   for ( int i = 0; i < 120; i++ ) {
      spfx_trail_sample( t, i, 0., MODE_IDLE );
      spfx_update( 1. / 60., 1. / 60. );
   }
   EXPECT_GE( trail_size( t ), 15u );
   EXPECT_LE( trail_size( t ), 23u );
   EXPECT_FLOAT_EQ( trail_at( t, t->iwrite - 1 ).x, 119.f );

   /* "none" samples always leave a point (a break in the ribbon). */
   size_t n = trail_size( t );
   spfx_trail_sample( t, 500., 0., MODE_NONE );
   spfx_trail_sample( t, 501., 0., MODE_NONE );
   EXPECT_EQ( trail_size( t ), n + 2 );

   spfx_trail_remove( t );
   spfx_update( 0.5, 0.5 );
   EXPECT_EQ( array_size( trail_spfx_stack ), 1 );
   spfx_update( 0.5, 0.5 );
   EXPECT_EQ( array_size( trail_spfx_stack ), 0 );
}

/* Looks at (x, y) of the world at zoom 1, the trails' zoom included. */
void viewAt( double x, double y )
{
   gl_setCamera( x, y, 1. );
   camera_Z = 1.;
}

/* An offscreen frame of the screen's size, cleared to black and drawn to
 * while alive. */
struct BlackFrame {
   GLuint fbo = 0, tex = 0;
   bool   ok  = false;
   BlackFrame( void )
   {
      ok = gl_fboCreate( &fbo, &tex, gl_screen.pixel_w, gl_screen.pixel_h ) == 1;
      if ( !ok )
         return;
      glBindFramebuffer( GL_FRAMEBUFFER, fbo );
      glClearColor( 0., 0., 0., 1. );
      glClear( GL_COLOR_BUFFER_BIT );
   }
   ~BlackFrame( void )
   {
      if ( !ok )
         return;
      glBindFramebuffer( GL_FRAMEBUFFER, 0 );
      glDeleteFramebuffers( 1, &fbo );
      glDeleteTextures( 1, &tex );
   }
};

/* The trails' points as they would be with every live point aged at every
 * step: what spfx_trail_life must give bit for bit, however long a trail
 * went undrawn and whatever the steps' lengths. */
struct EagerTrail {
   const TrailSpec        *spec;
   std::vector<TrailPoint> pts; /* by counter */
   size_t                  iread = 0;
   void sample( double x, double y, int mode )
   {
      if ( mode != MODE_NONE && spec->style[mode].col.a <= 0.f )
         return;
      TrailPoint p = { (float)x, (float)y, 1.f, (int16_t)mode, 0 };
      if ( pts.size() > iread )
         pts.back() = p;
      if ( mode != MODE_NONE && pts.size() - iread >= 2 && pts[pts.size() - 2].life >= 0.95f )
         return;
      pts.push_back( p );
   }
   void age( double dt )
   {
      float d = (float)( dt / spec->ttl );
      while ( iread < pts.size() && pts[iread].life < d )
         iread++;
      for ( size_t j = iread; j < pts.size(); j++ )
         pts[j].life -= d;
   }
};

TEST_F( Spfx, TrailPointsAgeAsIfAgedAtEveryStep )
{
   static const double dts[] = { 1. / 60., 1. / 60., 1. / 30., 0., 1. / 144., 0.05, 1. / 60. };
   static const int    modes[] = { MODE_IDLE, MODE_GLOW, MODE_AFTERBURN, MODE_NONE, MODE_IDLE };
   const char *names[] = { "missile", "default", "nebula" };
   std::vector<Trail *>     trails;
   std::vector<EagerTrail> eager;
   for ( const char *n : names ) {
      const TrailSpec *spec = trailSpec_getRaw( n );
      ASSERT_NE( spec, nullptr ) << n;
      trails.push_back( spfx_trail_create( spec ) );
      eager.push_back( EagerTrail{ spec, {}, 0 } );
   }
   BlackFrame frame;
   rng_seed( 5 );
   for ( int f = 0; f < 700; f++ ) {
      for ( size_t k = 0; k < trails.size(); k++ ) {
         /* Sampled most steps, now and then twice or not at all, and not at
          * all for a long stretch (longer than any log of steps). */
         int n = ( f > 300 && f < 420 ) ? 0 : RNG( 0, 2 );
         for ( int j = 0; j < n; j++ ) {
            double x = 10. * f + j, y = 40. * k;
            int    m = modes[RNG( 0, 4 )];
            spfx_trail_sample( trails[k], x, y, m );
            eager[k].sample( x, y, m );
         }
      }
      double dt = dts[f % 7];
      spfx_update( dt, dt );
      for ( EagerTrail &e : eager )
         e.age( dt );
      /* Drawing brings the points up to date on the way. */
      if ( frame.ok && f % 97 == 0 ) {
         gl_setCamera( 10. * f, 0., 1. );
         spfx_render( SPFX_LAYER_BACK, 0. );
      }
      for ( size_t k = 0; k < trails.size(); k++ ) {
         const Trail      *t = trails[k];
         const EagerTrail &e = eager[k];
         ASSERT_EQ( trail_size( t ), e.pts.size() - e.iread ) << names[k] << " step " << f;
         for ( size_t i = 0; i < trail_size( t ); i++ ) {
            const TrailPoint &p = trail_at( t, t->iread + i );
            const TrailPoint &q = e.pts[e.iread + i];
            ASSERT_EQ( spfx_trail_life( t, t->iread + i ), q.life ) << names[k] << " step " << f;
            ASSERT_EQ( p.x, q.x );
            ASSERT_EQ( p.mode, q.mode );
         }
      }
   }
   for ( Trail *t : trails )
      spfx_trail_remove( t );
   spfx_clear();
}

/* A trail's cover box holds every live point at every step, and what it
 * keeps of dead points stays within about a ring of them: a trail flown in
 * a straight line at a steady speed, with steps of different lengths. */
TEST_F( Spfx, TrailBoxHoldsTheLivePointsAndForgetsTheDead )
{
   static const double dts[] = { 1. / 60., 1. / 60., 1. / 30., 0., 1. / 144., 0.05, 1. / 60. };
   const char         *names[] = { "missile", "default" };
   for ( const char *n : names ) {
      Trail *t = spfx_trail_create( trailSpec_getRaw( n ) );
      for ( int f = 0; f < 900; f++ ) {
         spfx_trail_sample( t, 10. * f, -5. * f, f % 50 == 0 ? MODE_NONE : MODE_IDLE );
         spfx_update( dts[f % 7], dts[f % 7] );
         if ( trail_size( t ) == 0 )
            continue;
         for ( size_t i = t->iread; i < t->iwrite; i++ ) {
            ASSERT_LE( t->cover[0], trail_at( t, i ).x ) << n << " step " << f;
            ASSERT_LE( t->cover[1], trail_at( t, i ).y ) << n << " step " << f;
            ASSERT_GE( t->cover[2], trail_at( t, i ).x ) << n << " step " << f;
            ASSERT_GE( t->cover[3], trail_at( t, i ).y ) << n << " step " << f;
         }
         /* The oldest point lies furthest back; one step moves 10 in x. */
         double back = trail_at( t, t->iread ).x - t->cover[0];
         ASSERT_LE( back, 10. * 4. * trail_capacity( t ) ) << n << " step " << f;
      }
      spfx_trail_remove( t );
   }
   spfx_clear();
}

/* The red of a frame pixel, x and y from the screen's centre. */
int redAt( int dx, int dy )
{
   unsigned char px[4];
   glReadPixels( gl_screen.pixel_w / 2 + dx, gl_screen.pixel_h / 2 + dy, 1, 1, GL_RGBA,
                 GL_UNSIGNED_BYTE, px );
   return px[0];
}

TEST_F( Spfx, TrailsBendWithoutGapsOrDoubledCorners )
{
   if ( shaders.trail.program == 0 )
      GTEST_SKIP() << "no trail shader";
   BlackFrame frame;
   ASSERT_TRUE( frame.ok );
   viewAt( 0., 0. );

   /* A ship flying right, then turning a square corner upwards at the
    * centre: 20 px wide, fresh and opaque. */
   const TrailSpec *spec = trailSpec_getRaw( "default" );
   ASSERT_NE( spec, nullptr );
   ASSERT_NEAR( spec->style[MODE_JUMPING].scale, 10., 1e-6 );
   Trail *t = spfx_trail_create( spec );
   const double pts[][2] = { { -200., 0. }, { -100., 0. }, { 0., 0. }, { 0., 100. }, { 0., 200. } };
   for ( const auto &p : pts ) {
      spfx_trail_sample( t, p[0], p[1], MODE_JUMPING );
      spfx_update( 0.1, 0.1 );
   }
   ASSERT_EQ( trail_size( t ), 5u );
   spfx_trail_draw( t );

   /* The outer corner is filled in, as far out as the ribbon's edges meet. */
   EXPECT_GT( redAt( 4, -4 ), 0 );
   EXPECT_GT( redAt( 8, -8 ), 0 );
   /* The inner corner is drawn once: as bright as the same place across the
    * straight ribbon on either side of it. */
   int inner = redAt( -5, 5 ), before = redAt( -40, 5 ), after = redAt( -5, 40 );
   EXPECT_GT( inner, 0 );
   EXPECT_NEAR( inner, before, 0.15 * before + 3 );
   EXPECT_NEAR( inner, after, 0.15 * after + 3 );
   /* Nothing past the edges. */
   EXPECT_EQ( redAt( -40, 14 ), 0 );
   EXPECT_EQ( redAt( 14, 40 ), 0 );

   std::vector<unsigned char> px( (size_t)gl_screen.pixel_w * gl_screen.pixel_h * 4 );
   glReadPixels( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
   testutil_saveShot( px.data(), gl_screen.pixel_w, gl_screen.pixel_h, "trail_corner.png" );

   spfx_trail_remove( t );
}

/* A ribbon gives each corner of its segments once: a segment is shaded at
 * its four corners, not at the six of its two triangles, and the quads
 * draw as many triangles as ever. */
TEST_F( Spfx, TrailSegmentsShadeEachCornerOnce )
{
   if ( shaders.trail.program == 0 )
      GTEST_SKIP() << "no trail shader";
   BlackFrame frame;
   ASSERT_TRUE( frame.ok );
   viewAt( 0., 0. );
   Trail    *t = spfx_trail_create( trailSpec_getRaw( "default" ) );
   const int N = 12;
   for ( int i = 0; i < N; i++ ) {
      spfx_trail_sample( t, -300. + 50. * i, 20. * sin( i ), MODE_GLOW );
      spfx_update( 0.1, 0.1 );
   }
   ASSERT_EQ( trail_size( t ), (size_t)N );
   /* The head stays doubled until the next sample moves it: the newest
    * segment has no length and draws nothing. */
   const unsigned segs = N - 2;

   /* The pipeline statistic of vertex shader runs. */
   const GLenum VERTEX_SHADER_RUNS = 0x82F0;
   GLuint       q[2], shaded = 0, tris = 0;
   glGenQueries( 2, q );
   glGetError();
   glBeginQuery( VERTEX_SHADER_RUNS, q[0] );
   bool counted = ( glGetError() == GL_NO_ERROR );
   glBeginQuery( GL_PRIMITIVES_GENERATED, q[1] );
   spfx_trail_draw( t );
   glEndQuery( GL_PRIMITIVES_GENERATED );
   if ( counted ) {
      glEndQuery( VERTEX_SHADER_RUNS );
      glGetQueryObjectuiv( q[0], GL_QUERY_RESULT, &shaded );
   }
   glGetQueryObjectuiv( q[1], GL_QUERY_RESULT, &tris );
   glDeleteQueries( 2, q );
   EXPECT_EQ( tris, 2u * segs );
   if ( counted )
      EXPECT_LE( shaded, 4u * segs );
   GLint bound = -1;
   glGetIntegerv( GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound );
   EXPECT_EQ( bound, 0 );
   spfx_trail_remove( t );
}

/*
 * A scene of trails of every pack type, bending, fading, switching modes
 * and broken by "none" samples, under a zoomed and moved camera, drawn
 * both by the back layer (all trails at once) and one by one (a trail on
 * top of its ship).  Its pixels are compared with "trails_scene.png",
 * taken from the drawing made one quad per segment.  Rounding on the way
 * may move a channel by a step (one in 255 was the most measured); a
 * pixel whose channel moves by more than TRAIL_TOLERANCE is counted and
 * only a few such pixels, on the edges of the ribbons, are allowed.
 */
#define TRAIL_TOLERANCE 2
#define TRAIL_BAD_PIXELS_MAX 20

std::vector<unsigned char> drawTrailScene( double camx = 40., double camy = -30. )
{
   rng_seed( 5 );
   gl_setCamera( camx, camy, 1.5 );
   camera_Z = 1.5;
   const char *types[] = { "default", "pulse", "flame", "missile", "nebula" };
   std::vector<Trail *> trails;
   for ( const char *name : types ) {
      const TrailSpec *spec = trailSpec_getRaw( name );
      EXPECT_NE( spec, nullptr ) << name;
      if ( spec != NULL )
         trails.push_back( spfx_trail_create( spec ) );
   }
   trails.back()->ontop = 1;
   for ( int f = 0; f < 90; f++ ) {
      for ( size_t k = 0; k < trails.size(); k++ ) {
         double s    = f / 90.;
         double x    = -330. + 600. * s + 40. * k;
         double y    = -160. + 70. * k + 60. * sin( 6. * s + k ) + 90. * s * s;
         int    mode = ( f / 20 + (int)k ) % MODE_NONE;
         if ( k == 1 && ( f == 40 || f == 41 ) )
            mode = MODE_NONE;
         spfx_trail_sample( trails[k], x, y, mode );
      }
      spfx_update( 1. / 60., 1. / 60. );
   }
   spfx_render( SPFX_LAYER_BACK, 0. );
   spfx_trail_draw( trails.back() );
   std::vector<unsigned char> px( (size_t)gl_screen.pixel_w * gl_screen.pixel_h * 4 );
   glReadPixels( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h, GL_RGBA, GL_UNSIGNED_BYTE,
                 px.data() );
   for ( Trail *t : trails )
      spfx_trail_remove( t );
   return px;
}

TEST_F( Spfx, TrailSceneLooksAsBefore )
{
   if ( shaders.trail.program == 0 )
      GTEST_SKIP() << "no trail shader";
   BlackFrame frame;
   ASSERT_TRUE( frame.ok );
   std::vector<unsigned char> px = drawTrailScene();
   int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   EXPECT_TRUE( shot_looksAsBefore( px.data(), w, h, "trails_scene.png",
                                    TEST_DATA_DIR "/spfx/trails_scene.png", TRAIL_TOLERANCE,
                                    TRAIL_BAD_PIXELS_MAX, 20000 ) );
}

/*
 * The same scene with the camera moved so that the ribbons run in over
 * the screen's left edge: what shows is what the drawing of every segment
 * gave ("trails_edge.png"), with the tolerance above; and with the camera
 * far away nothing reaches the rasterizer at all.
 */
TEST_F( Spfx, TrailsOffScreenAreSkippedWithoutChangingTheRest )
{
   if ( shaders.trail.program == 0 )
      GTEST_SKIP() << "no trail shader";
   BlackFrame frame;
   ASSERT_TRUE( frame.ok );
   std::vector<unsigned char> px = drawTrailScene( 400., -30. );
   int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   EXPECT_TRUE( shot_looksAsBefore( px.data(), w, h, "trails_edge.png",
                                    TEST_DATA_DIR "/spfx/trails_edge.png", TRAIL_TOLERANCE,
                                    TRAIL_BAD_PIXELS_MAX, 5000 ) );

   GLuint q, n = 1;
   glGenQueries( 1, &q );
   glBeginQuery( GL_PRIMITIVES_GENERATED, q );
   drawTrailScene( 40000., -30. );
   glEndQuery( GL_PRIMITIVES_GENERATED );
   glGetQueryObjectuiv( q, GL_QUERY_RESULT, &n );
   glDeleteQueries( 1, &q );
   EXPECT_EQ( n, 0u ) << "segments far off screen were drawn";
}

/*
 * Whole trails far off screen are passed over, by the back layer and one by
 * one: none of their segments reaches the rasterizer.  When the camera then
 * comes to them, the same trails, untouched in between, are drawn with
 * exactly the pixels they give when drawn without ever having been away --
 * whether only their wide end, only their thin tail or all of them shows.
 */
TEST_F( Spfx, TrailsAwayFromTheScreenAreDrawnOnceTheCameraComes )
{
   if ( shaders.trail.program == 0 )
      GTEST_SKIP() << "no trail shader";
   const char          *types[] = { "default", "pulse", "flame", "missile", "nebula" };
   std::vector<Trail *> trails;
   for ( const char *name : types ) {
      const TrailSpec *spec = trailSpec_getRaw( name );
      ASSERT_NE( spec, nullptr ) << name;
      trails.push_back( spfx_trail_create( spec ) );
   }
   /* Parallel ribbons 1000 units long, each with all its modes. */
   for ( int f = 0; f < 50; f++ )
      for ( size_t k = 0; k < trails.size(); k++ )
         spfx_trail_sample( trails[k], -500. + 20. * f, -200. + 100. * k,
                            ( f / 10 + (int)k ) % MODE_NONE );
   int  w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   auto draw = [&]( double camx, double camy ) {
      viewAt( camx, camy );
      glClear( GL_COLOR_BUFFER_BIT );
      for ( Trail *t : trails )
         t->ontop = 0;
      trails[1]->ontop = 1;
      spfx_render( SPFX_LAYER_BACK, 0. );
      spfx_trail_draw( trails[1] );
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      return px;
   };
   BlackFrame frame;
   ASSERT_TRUE( frame.ok );
   /* The camera on each end, then on the middle. */
   const double spots[][2] = { { -1100., 0. }, { 1050., 0. }, { 0., 0. } };
   std::vector<std::vector<unsigned char>> fresh;
   for ( const auto &c : spots )
      fresh.push_back( draw( c[0], c[1] ) );
   for ( size_t i = 0; i < fresh.size(); i++ ) {
      GLuint q, n = 1;
      glGenQueries( 1, &q );
      glBeginQuery( GL_PRIMITIVES_GENERATED, q );
      draw( 0., 30000. );
      glEndQuery( GL_PRIMITIVES_GENERATED );
      glGetQueryObjectuiv( q, GL_QUERY_RESULT, &n );
      glDeleteQueries( 1, &q );
      EXPECT_EQ( n, 0u ) << "trails far off screen were drawn";
      std::vector<unsigned char> back = draw( spots[i][0], spots[i][1] );
      int lit = 0;
      for ( size_t k = 0; k < back.size(); k += 4 )
         lit += ( back[k] | back[k + 1] | back[k + 2] ) != 0;
      EXPECT_GT( lit, 1000 ) << "camera at " << spots[i][0];
      EXPECT_TRUE( back == fresh[i] ) << "camera at " << spots[i][0];
   }
   for ( Trail *t : trails )
      spfx_trail_remove( t );
}

/*
 * A trail is culled by a box that sampling grows and that is made again
 * from the live points only once many have died.  A ship coming in from far
 * away moves its trail's head onto the screen (each sample moves the head
 * and only now and then leaves a point), and its far points die while it
 * stays: at every step the box holds every live point, and the trail's
 * segments on screen are drawn.
 */
TEST_F( Spfx, TrailsComingOnScreenAreDrawnWhateverTheyLeftFarBehind )
{
   if ( shaders.trail.program == 0 )
      GTEST_SKIP() << "no trail shader";
   BlackFrame frame;
   ASSERT_TRUE( frame.ok );
   int  w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   auto lit = [&]( Trail *t ) {
      viewAt( 0., 0. );
      glClear( GL_COLOR_BUFFER_BIT );
      t->ontop = 0;
      spfx_render( SPFX_LAYER_BACK, 0. );
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      int n = 0;
      for ( size_t k = 0; k < px.size(); k += 4 )
         n += ( px[k] | px[k + 1] | px[k + 2] ) != 0;
      return n;
   };
   /* Whether the box holds every live point. */
   auto covered = []( const Trail *t ) {
      for ( size_t i = t->iread; i < t->iwrite; i++ ) {
         const TrailPoint *p = &trail_at( t, i );
         if ( p->x < t->cover[0] || p->y < t->cover[1] || p->x > t->cover[2] ||
              p->y > t->cover[3] )
            return false;
      }
      return true;
   };
   Trail *t = spfx_trail_create( trailSpec_getRaw( "default" ) ); /* ttl 1.5 */
   /* Far away long enough for many points to die there. */
   for ( int f = 0; f < 600; f++ ) {
      spfx_trail_sample( t, 20000. + 10. * f, 50., MODE_GLOW );
      ASSERT_TRUE( covered( t ) ) << "frame " << f;
      spfx_update( 1. / 60., 1. / 60. );
      ASSERT_TRUE( covered( t ) ) << "frame " << f;
   }
   ASSERT_GT( t->iread, 2 * trail_size( t ) );
   ASSERT_EQ( lit( t ), 0 );
   /* In one sample the head jumps onto the screen: the segment from the
    * last point left far away crosses the screen. */
   size_t n = trail_size( t );
   spfx_trail_sample( t, -100., 50., MODE_GLOW );
   ASSERT_EQ( trail_size( t ), n ) << "the head was meant to move, not to leave a point";
   EXPECT_GT( lit( t ), 1000 );
   /* Staying there, the trail leaves its far points to die. */
   for ( int f = 0; f < 150; f++ ) {
      spfx_trail_sample( t, -100. + f, 50., MODE_GLOW );
      spfx_update( 1. / 60., 1. / 60. );
      ASSERT_TRUE( covered( t ) ) << "frame " << f;
      int shown = lit( t );
      EXPECT_GT( shown, 0 ) << "frame " << f;
      if ( shown == 0 )
         break;
   }
   EXPECT_LT( trail_at( t, t->iread ).x, 100.f ) << "the far points were meant to die";
   spfx_trail_remove( t );
}

/*
 * Trails of every style crossing at the centre of the screen, and others
 * lying apart, drawn together by the back layer give exactly the pixels of
 * drawing each in turn: putting the trails of one style in one draw never
 * moves a trail over one of another style that it crosses.
 */
TEST_F( Spfx, TrailsDrawnTogetherKeepTheirOrderWhereTheyCross )
{
   if ( shaders.trail.program == 0 )
      GTEST_SKIP() << "no trail shader";
   rng_seed( 7 );
   gl_setCamera( 0., 0., 1. );
   camera_Z                 = 1.;
   const char *types[]      = { "default", "pulse", "flame", "missile", "nebula" };
   const int   NCROSS       = 10; /* through the centre; then five apart */
   std::vector<Trail *> trails;
   for ( int k = 0; k < NCROSS + 5; k++ ) {
      const TrailSpec *spec = trailSpec_getRaw( types[k % 5] );
      ASSERT_NE( spec, nullptr ) << types[k % 5];
      trails.push_back( spfx_trail_create( spec ) );
   }
   for ( int f = 0; f < 40; f++ ) {
      double s = f / 39. * 2. - 1.;
      for ( int k = 0; k < (int)trails.size(); k++ ) {
         double a = k * M_PI / NCROSS;
         double x = ( k < NCROSS ) ? 450. * s * cos( a ) : -520. + 260. * ( k - NCROSS ) + 80. * s;
         double y = ( k < NCROSS ) ? 280. * s * sin( a ) : 300.;
         spfx_trail_sample( trails[k], x, y, ( k + f / 10 ) % MODE_NONE );
      }
      spfx_update( 1. / 60., 1. / 60. );
   }

   int                        w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   std::vector<unsigned char> together( (size_t)w * h * 4 ), inTurn( together.size() );
   BlackFrame                 frame;
   ASSERT_TRUE( frame.ok );
   spfx_render( SPFX_LAYER_BACK, 0. );
   glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, together.data() );
   glClear( GL_COLOR_BUFFER_BIT );
   for ( Trail *t : trails )
      spfx_trail_draw( t );
   glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, inTurn.data() );
   for ( Trail *t : trails )
      spfx_trail_remove( t );

   TestutilPixelDiff d =
      testutil_comparePixels( together, inTurn, w, h, "trails_together.png", "trails_in_turn.png" );
   EXPECT_GT( d.lit, 20000 );
   EXPECT_EQ( d.differ, 0 ) << "pixels drawn otherwise than one trail after the other";
}

/*
 * Each style of the jump effect drawn over the screen by the program made
 * for it gives exactly the pixels of the program of every style with the
 * style's subroutine, and no two styles look alike.
 */
TEST_F( Spfx, JumpStylesKeepTheirPixelsInTheirOwnPrograms )
{
   const Shader_jump *shd = &shaders.jump;
   if ( shd->program == 0 )
      GTEST_SKIP() << "no jump shader";
   shaders_ready( shd->program ); /* its subroutine indices */
   ASSERT_TRUE( ( gl_screen.caps & OPENGL_SUBROUTINES ) && shd->jump_func >= 0 )
      << "the driver has no subroutines: the styles cannot be compared";
   const int        NSTYLES = 5;
   static SpfxStyleProgram own[NSTYLES]; /* spfx_free deletes and forgets them */
   int              w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   std::vector<std::vector<unsigned char>> mine( NSTYLES );
   std::vector<unsigned char>              shared( (size_t)w * h * 4 );
   BlackFrame                              frame;
   ASSERT_TRUE( frame.ok );
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Scale( &H, gl_screen.logical_w, gl_screen.logical_h );
   /* Draws the effect half way in with a program and reads it back. */
   auto draw = [&]( GLuint program, std::vector<unsigned char> &px ) {
      glClear( GL_COLOR_BUFFER_BIT );
      gl_Matrix4_Uniform( glGetUniformLocation( program, "projection" ), &H );
      glUniform1f( glGetUniformLocation( program, "progress" ), 0.7f );
      glUniform1f( glGetUniformLocation( program, "direction" ), 0.4f );
      glUniform2f( glGetUniformLocation( program, "dimensions" ), gl_screen.logical_w,
                   gl_screen.logical_h );
      GLint vertex = glGetAttribLocation( program, "vertex" );
      glEnableVertexAttribArray( vertex );
      gl_vboActivateAttribOffset( gl_squareVBO, vertex, 2, GL_FLOAT, 0 );
      glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
      glDisableVertexAttribArray( vertex );
      glUseProgram( 0 );
      px.resize( (size_t)w * h * 4 );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
   };
   for ( int k = 0; k < NSTYLES; k++ ) {
      ASSERT_EQ( spfx_styleProgram( &own[k], "project_pos.vert", "jump.frag", "JUMP_KIND", k,
                                    "jump_func", "jump_default" ),
                 1 )
         << "style " << k;
      EXPECT_EQ( spfx_styleProgram( &own[k], "project_pos.vert", "jump.frag", "JUMP_KIND", k,
                                    "jump_func", "jump_default" ),
                 0 )
         << "style " << k << " made twice";
      spfx_styleProgramUse( &own[k] );
      draw( own[k].program, mine[k] );
      GLuint sub = ( &shd->jump_default )[k];
      glUseProgram( shd->program );
      glUniformSubroutinesuiv( GL_FRAGMENT_SHADER, 1, &sub );
      draw( shd->program, shared );

      TestutilPixelDiff d =
         testutil_comparePixels( mine[k], shared, w, h, "jump_own.png", "jump_shared.png" );
      EXPECT_GT( d.lit, 2000 ) << "style " << k;
      EXPECT_EQ( d.differ, 0 ) << "style " << k << " drawn otherwise by its own program";
   }
   for ( int k = 1; k < NSTYLES; k++ )
      for ( int j = 0; j < k; j++ )
         EXPECT_TRUE( mine[k] != mine[j] ) << "styles " << j << " and " << k << " look alike";
   /* Dropping the data forgets them: the next ask makes the program again. */
   spfx_free();
   EXPECT_EQ( own[0].program, 0u );
   spfx_load();
}

/*
 * A kind of style program gives each style its own program with that
 * program's locations, made once; a style whose program cannot be made is
 * drawn by the shared program with its locations and the style's (or the
 * first) subroutine.
 */
TEST_F( Spfx, StyleKindsChooseTheStylesOwnProgramOrTheSharedOne )
{
   const Shader_jump *shd = &shaders.jump;
   if ( shd->program == 0 )
      GTEST_SKIP() << "no jump shader";
   typedef struct Record_ {
      SpfxStyleProgram sp;
      GLint            vertex, projection, progress, direction, dimensions;
   } Record;
   const int     NSTYLES = 5;
   static Record own[NSTYLES]; /* spfx_free deletes and forgets them */
   for ( int styleSubs = 0; styleSubs <= 1; styleSubs++ ) {
      const SpfxStyleKind kind = {
         "project_pos.vert", "jump.frag", "JUMP_KIND", "jump_func", "jump_default",
         { "vertex", NULL }, { "projection", "progress", "direction", "dimensions", NULL },
         sizeof( Record ), offsetof( Record, vertex ), shd, styleSubs,
      };
      for ( int k = 0; k < NSTYLES; k++ ) {
         SCOPED_TRACE( testing::Message() << "style " << k << " styleSubs " << styleSubs );
         /* Its own program, made on the first ask and kept. */
         Record got;
         memset( &got, 0xff, sizeof( got ) );
         spfx_styleChoose( &kind, own, k, &got );
         GLuint made = own[k].sp.program;
         ASSERT_NE( made, 0u );
         EXPECT_NE( made, shd->program );
         EXPECT_EQ( got.sp.program, made );
         EXPECT_EQ( got.vertex, glGetAttribLocation( made, "vertex" ) );
         EXPECT_EQ( got.projection, glGetUniformLocation( made, "projection" ) );
         EXPECT_EQ( got.progress, glGetUniformLocation( made, "progress" ) );
         EXPECT_EQ( got.direction, glGetUniformLocation( made, "direction" ) );
         EXPECT_EQ( got.dimensions, glGetUniformLocation( made, "dimensions" ) );
         EXPECT_GE( got.dimensions, 0 );
         Record again;
         spfx_styleChoose( &kind, own, k, &again );
         EXPECT_EQ( memcmp( &again, &got, sizeof( got ) ), 0 ) << "made twice";

         /* One that cannot be made: the shared program, built, with its
          * own locations and subroutine. */
         glDeleteProgram( own[k].sp.program );
         own[k].sp.program = 0;
         own[k].sp.failed  = 1;
         spfx_styleChoose( &kind, own, k, &got );
         EXPECT_EQ( got.sp.program, shd->program );
         EXPECT_TRUE( shaders_isBuilt( shd->program ) );
         EXPECT_EQ( got.vertex, shd->vertex );
         EXPECT_EQ( got.projection, shd->projection );
         EXPECT_EQ( got.progress, shd->progress );
         EXPECT_EQ( got.direction, shd->direction );
         EXPECT_EQ( got.dimensions, shd->dimensions );
         EXPECT_GE( got.dimensions, 0 );
         int subs = ( gl_screen.caps & OPENGL_SUBROUTINES ) && shd->jump_func >= 0;
         EXPECT_EQ( got.sp.hasSub, subs );
         if ( subs )
            EXPECT_EQ( got.sp.sub, ( &shd->jump_default )[styleSubs ? k : 0] );
      }
      /* Dropping the data forgets them: the next ask makes them again. */
      spfx_free();
      EXPECT_EQ( own[0].sp.program, 0u );
      EXPECT_EQ( own[0].sp.failed, 0 );
      spfx_load();
   }
}

/* In a context of its own, so that no trail program of the suite above is
 * made in it yet. */
class TrailPrograms : public ::testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      render_init();
      spfx_load();
   }
   static void TearDownTestSuite( void )
   {
      spfx_free();
      render_exit();
      testutil_glStop();
   }

   /* One trail of a type, bent through the middle of the screen, drawn
    * alone on black. */
   static std::vector<unsigned char> drawOne( const TrailSpec *spec )
   {
      rng_seed( 3 );
      gl_setCamera( 0., 0., 1. );
      camera_Z = 1.;
      Trail *t = spfx_trail_create( spec );
      for ( int f = 0; f < 30; f++ ) {
         double s = f / 29. * 2. - 1.;
         spfx_trail_sample( t, 400. * s, 150. * sin( 3. * s ), MODE_IDLE );
         spfx_update( 1. / 60., 1. / 60. );
      }
      int                        w = gl_screen.pixel_w, h = gl_screen.pixel_h;
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      BlackFrame                 frame;
      EXPECT_TRUE( frame.ok );
      spfx_trail_draw( t );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      spfx_trail_remove( t );
      spfx_clear();
      return px;
   }
};

/*
 * Loading makes the trail programs of the styles the loaded types draw
 * with, not of all seven; afterwards no trail draw builds a program, a
 * loaded type's nor one of a style no type has, which draws with the
 * program of every style the pixels its own program would give.
 */
TEST_F( TrailPrograms, LoadingMakesOnlyTheLoadedStylesAndNoDrawMakesMore )
{
   ASSERT_TRUE( gl_screen.caps & OPENGL_SUBROUTINES );
   const char *types[] = { "default", "pulse", "flame", "missile", "nebula" };
   unsigned    used    = 0;
   for ( const char *name : types ) {
      const TrailSpec *spec = trailSpec_getRaw( name );
      ASSERT_NE( spec, nullptr ) << name;
      used |= 1u << spec->type;
   }
   int nused = __builtin_popcount( used );
   ASSERT_LT( nused, 7 ) << "the pack's trails use every style: none is left to test";

   shaders_buildAll(); /* the table, as loading builds it */
   int built = shaders_builds();
   spfx_trailProgramsReady();
   EXPECT_EQ( shaders_builds() - built, nused ) << "a program for every style";

   built = shaders_builds();
   LogCapture log;
   for ( const char *name : types ) {
      std::vector<unsigned char> px  = drawOne( trailSpec_getRaw( name ) );
      int                        lit = 0;
      for ( size_t i = 0; i < px.size(); i += 4 )
         lit += ( px[i] | px[i + 1] | px[i + 2] ) != 0;
      EXPECT_GT( lit, 500 ) << name;
   }
   EXPECT_EQ( shaders_builds(), built ) << "a loaded type's draw built a program";

   /* A type of every other style, as a script might make. */
   static TrailSpec other[7];
   std::vector<std::vector<unsigned char>> shared( 7 );
   for ( unsigned k = 0; k < 7; k++ ) {
      if ( used & ( 1u << k ) )
         continue;
      other[k]      = *trailSpec_getRaw( "default" );
      other[k].name = (char *)"other";
      other[k].type = k;
      shared[k]     = drawOne( &other[k] );
   }
   EXPECT_EQ( shaders_builds(), built ) << "a draw built a program";
   EXPECT_EQ( log.err(), "" );

   /* Without loading's choice (as a tool that never loads the game) the
    * same draw makes the style's own program: the same pixels. */
   spfx_free();
   spfx_load();
   int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   for ( unsigned k = 0; k < 7; k++ ) {
      if ( used & ( 1u << k ) )
         continue;
      built                          = shaders_builds();
      std::vector<unsigned char> own = drawOne( &other[k] );
      EXPECT_EQ( shaders_builds(), built + 1 ) << "style " << k;
      TestutilPixelDiff d = testutil_comparePixels( own, shared[k], w, h, "trail_own.png",
                                                    "trail_shared.png" );
      EXPECT_GT( d.lit, 2000 ) << "style " << k;
      EXPECT_EQ( d.differ, 0 ) << "style " << k << " drawn otherwise by the shared program";
   }
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
}

} // namespace
