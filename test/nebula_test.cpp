/*
 * The nebula under Xvfb: preparation for a system, the clock, the render
 * target and the puffs' drift.
 */
#include <gtest/gtest.h>
#include <math.h>

#include "camera.h"
#include "conf.h"
#include "nebula.h"
#include "opengl.h"
#include "opengl_vbo.h"
#include "rng.h"
#include "testutil.h"

/* Present only in sanitizer builds. */
extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
// A weak symbol that nothing defines has a null address, so both functions have to be tested
// before they are called.
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

namespace {

// The GL context is shared by the whole suite, while the nebula is built and freed around each
// test from the same seed and settings. Tests may therefore change the settings, the puffs and the
// drift without affecting the next one.
class Nebula : public ::testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
   }
   static void TearDownTestSuite( void ) { testutil_glStop(); }
   void SetUp( void ) override
   {
      // Allocations made from here until TearDown are left out of leak reports. The two calls must
      // stay paired.
      if ( __lsan_disable != NULL )
         __lsan_disable();
      // Seeding comes before nebu_init so that any random values drawn there repeat from run to
      // run.
      rng_seed( 3 );
      conf.bg_brightness = 1.;
      conf.nebu_scale    = 4.;
      ASSERT_EQ( nebu_init(), 0 );
      puff_x = puff_y = 0.;
   }
   void TearDown( void ) override
   {
      nebu_exit();
      // Pending GL work is completed before leak tracking is switched back on.
      glFinish();
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }
};

TEST_F( Nebula, PrepFollowsDensity )
{
   // The count is half the density, rounded down: 3 gives 1.5 and so 1 puff, 1 gives none. The
   // sight radius shrinks as density grows, from 900 at density 100 to 400 at 600.
   struct {
      double density;
      int    puffs;
   } cases[] = { { 100., 50 }, { 1., 0 }, { 3., 1 }, { 600., 300 } };
   for ( const auto &c : cases ) {
      nebu_prep( c.density, 0.3 );
      // Starting from -1 keeps an unwritten count from passing as the expected 0.
      int n = -1;
      nebu_getPuffs( &n );
      EXPECT_EQ( n, c.puffs ) << c.density;
      EXPECT_DOUBLE_EQ( nebu_getSightRadius(), 1000. - c.density );
      EXPECT_EQ( nebu_getTime(), 0. );
   }
   nebu_prep( 100., 0.3 );
   int               n;
   const NebulaPuff *p = nebu_getPuffs( &n );
   for ( int i = 0; i < n; i++ ) {
      // Puffs may lie up to 300 beyond either side of the screen, the same margin that the wrap
      // uses.
      EXPECT_GE( p[i].x, -300. );
      EXPECT_LE( p[i].x, gl_screen.vp_w + 300. );
      EXPECT_GE( p[i].height, 0.2 );
      EXPECT_LE( p[i].height, 1.2 );
      EXPECT_GE( p[i].image, 0 );
      EXPECT_LT( p[i].image, NEBULA_PUFFS );
   }
}

TEST_F( Nebula, ClockStartsNegativeAndRunsWithDensity )
{
   EXPECT_LE( nebu_getTime(), 0. );
   EXPECT_GE( nebu_getTime(), -1000. );
   nebu_prep( 100., 0.5 );
   // Two seconds at 0.04 per second give 0.08, counted from the zero that nebu_prep set.
   nebu_render( 2. );
   /* (2 × 100 + 200) × 0.0001 per second. */
   EXPECT_NEAR( nebu_getTime(), 0.08, 1e-12 );
   nebu_render( 0. );
   EXPECT_NEAR( nebu_getTime(), 0.08, 1e-12 );
}

TEST_F( Nebula, RenderTargetFollowsScale )
{
   EXPECT_TRUE( nebu_usesFBO() );
   EXPECT_EQ( nebu_resize(), 0 ); /* nothing changed */
   // At scale 1 the nebula needs no smaller target of its own, so resizing drops the one that
   // scale 4 used.
   conf.nebu_scale = 1.;
   EXPECT_EQ( nebu_resize(), 0 );
   EXPECT_FALSE( nebu_usesFBO() );
   conf.nebu_scale = 4.;
}

TEST_F( Nebula, PuffsDriftAndWrapOncePerFrame )
{
   nebu_prep( 100., 0.5 );
   int         n;
   NebulaPuff *p    = (NebulaPuff *)nebu_getPuffs( &n );
   int         i    = 0;
   // Heights run from 0.2 to 1.2, so a puff below 1 has to be searched for.
   while ( i < n && !( p[i].height < 1. ) )
      i++;
   ASSERT_LT( i, n );
   double h = p[i].height;
   // The drift is puff_x times the height, at least 2 here, which takes the puff past the margin
   // at vp_w + 300. With vp_w 1280 and height 0.5: 1579 + 5 = 1584, less 1880, gives -296.
   p[i].x   = gl_screen.vp_w + 299.;
   p[i].y   = 10000.; /* out of range too, but only one wrap a frame */
   puff_x   = 10.;
   nebu_renderPuffs( 1 );
   EXPECT_DOUBLE_EQ( p[i].x, gl_screen.vp_w + 299. + 10. * h -
                                ( gl_screen.vp_w + 600. ) );
   EXPECT_DOUBLE_EQ( p[i].y, 10000. );
}

TEST_F( Nebula, PassesDrawTheHue )
{
   GLuint fbo, tex;
   ASSERT_EQ( gl_fboCreate( &fbo, &tex, gl_screen.pixel_w, gl_screen.pixel_h ),
              1 );
   // Both the recorded target and the GL binding are set, so a pass that binds its own target can
   // come back to this one.
   gl_screen.cur_fbo = fbo;
   glBindFramebuffer( GL_FRAMEBUFFER, fbo );
   glClear( GL_COLOR_BUFFER_BIT );
   nebu_prep( 300., 0. ); /* hue 0: red */
   nebu_render( 0.1 );
   unsigned char px[4];
   glReadPixels( 640, 360, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px );
   EXPECT_GT( px[0], px[2] );
   EXPECT_GT( px[0], 8 );
   conf.bg_brightness = 0.;
   glClear( GL_COLOR_BUFFER_BIT );
   nebu_render( 0.1 );
   glReadPixels( 640, 360, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px );
   // With no background brightness the same pixel must be almost black; 2 leaves room for
   // rounding.
   EXPECT_LE( px[0], 2 );
   gl_screen.cur_fbo = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, 0 );
   glDeleteFramebuffers( 1, &fbo );
   glDeleteTextures( 1, &tex );
}

} // namespace
