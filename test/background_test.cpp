/*
 * The space background under Xvfb: layer sizes, image layers, background
 * scripts and their error reports, and what reaches the screen.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <stdlib.h>

#include "array.h"
#include "background.h"
#include "camera.h"
#include "conf.h"
#include "opengl.h"
#include "opengl_tex.h"
#include "opengl_vbo.h"
#include "qlua.h"
#include "rng.h"
#include "testutil.h"

/* Present only in sanitizer builds. */
extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
// A weak symbol that nothing defines has a null address, so both functions have to be compared
// with NULL before a call.
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

namespace {

// Fixture that shares one GL context and one offscreen framebuffer across the suite, while each
// test gets a new Lua state, a fixed random seed, a camera at the origin and a black target. Tests
// draw into the framebuffer and judge the result by counting lit pixels.
class Background : public ::testing::Test {
protected:
   // Static because the fixture object is rebuilt for each test while the framebuffer lasts for
   // the whole suite.
   static inline GLuint fbo = 0, fbo_tex = 0;

   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE(
         testutil_glStart( 1280, 720, { TEST_DATA_DIR "/background" } ) );
      ASSERT_EQ( gl_fboCreate( &fbo, &fbo_tex, gl_screen.pixel_w,
                               gl_screen.pixel_h ),
                 1 );
   }
   static void TearDownTestSuite( void )
   {
      glDeleteFramebuffers( 1, &fbo );
      glDeleteTextures( 1, &fbo_tex );
      // The global would otherwise still name the framebuffer deleted above.
      gl_screen.cur_fbo = 0;
      testutil_glStop();
   }
   void SetUp( void ) override
   {
      /* llvmpipe keeps state of its generated code until exit. */
      if ( __lsan_disable != NULL )
         __lsan_disable();
      lua_init();
      rng_seed( 7 );
      conf.bg_brightness = 1.;
      cam_setTargetPos( 0., 0., 0. );
      // The recorded framebuffer and the one actually bound are set together, so code that
      // consults either draws into the same target.
      gl_screen.cur_fbo = fbo;
      glBindFramebuffer( GL_FRAMEBUFFER, fbo );
      glClearColor( 0., 0., 0., 1. );
      glClear( GL_COLOR_BUFFER_BIT );
   }
   void TearDown( void ) override
   {
      // The background goes first, while the Lua state its script callbacks belong to still
      // exists. Leak tracking comes back on only after glFinish, which keeps pending driver work
      // inside the untracked span opened in SetUp.
      background_free();
      lua_exit();
      glFinish();
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }

   /* How many pixels of a box are not black. */
   static int lit( int x, int y, int w, int h )
   {
      // Four bytes per pixel; the alpha byte is read but not judged. A channel must exceed 8 of
      // 255 to count, so nearly black pixels are treated as dark.
      std::vector<unsigned char> p( (size_t)w * h * 4 );
      glReadPixels( x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.data() );
      int n = 0;
      for ( size_t i = 0; i < p.size(); i += 4 )
         if ( p[i] > 8 || p[i + 1] > 8 || p[i + 2] > 8 )
            n++;
      return n;
   }
   static int centreLit( void )
   {
      // A 4 by 4 block around the middle; on a 1280 by 720 target it starts at (638, 358).
      return lit( gl_screen.pixel_w / 2 - 2, gl_screen.pixel_h / 2 - 2, 4, 4 );
   }
};

TEST_F( Background, LayerSizesFollowScreenZoomAndStarCount )
{
   // Halving the far zoom doubles the visible width and height, so the layers need about four
   // times the points: 1281 stars against 320, and 85 dust against 21.
   conf.zoom_far = 0.5;
   background_initStars( 300 );
   background_initDust();
   EXPECT_EQ( background_starCount(), 1281u );
   EXPECT_EQ( background_dustCount(), 85u );
   conf.zoom_far = 1.;
   background_initStars( 300 );
   background_initDust();
   EXPECT_EQ( background_starCount(), 320u );
   EXPECT_EQ( background_dustCount(), 21u );
   background_initStars( 0 );
   EXPECT_EQ( background_starCount(), 0u );
   background_renderStars( 1 ); /* an empty layer draws nothing */
   EXPECT_EQ( lit( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h ), 0 );
   // SetUp does not touch this setting, so whatever is left here carries over into later tests.
   conf.zoom_far = 0.5;
}

TEST_F( Background, StarsAndDustReachTheScreen )
{
   background_initStars( 1000 );
   background_initDust();
   background_renderStars( 1 );
   int stars = lit( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h );
   /* Half the points are drawn, spread over a field about twenty times the
    * screen's area at the default zoom limits. */
   EXPECT_GT( stars, (int)background_starCount() / 100 );
   EXPECT_LE( stars, (int)background_starCount() / 2 );
   // Wiped so that the next count can only come from the second draw.
   glClear( GL_COLOR_BUFFER_BIT );
   background_renderStars( 0 );
   EXPECT_GT( lit( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h ), 0 );
   GLint prog = -1;
   glGetIntegerv( GL_CURRENT_PROGRAM, &prog );
   // Zero means that drawing left no shader program bound for whatever draws next.
   EXPECT_EQ( prog, 0 );
}

TEST_F( Background, ImagesSortByMoveAndCountIds )
{
   Texture     *t     = gl_newImage( "gfx/bkg/sun_amber.webp", 0 );
   Colour       red   = { 1.f, 0.f, 0.f, 1.f };
   unsigned int first = background_addImage( t, 0., 0., 0.5, 1., NULL, 0 );
   unsigned int next  = background_addImage( t, 0., 0., 0.1, 1., &red, 0 );
   background_addImage( t, 0., 0., 0.3, 1., NULL, 1 );
   EXPECT_EQ( next, first + 1 );
   ASSERT_EQ( array_size( bkg_image_arr_bk ), 2 );
   // The list is kept in ascending order of move, not of insertion: 0.1 was added after 0.5 yet
   // comes first. Its green of 0 shows that the red tint travelled with the entry.
   EXPECT_DOUBLE_EQ( bkg_image_arr_bk[0].move, 0.1 );
   EXPECT_EQ( bkg_image_arr_bk[0].col.g, 0.f );
   EXPECT_DOUBLE_EQ( bkg_image_arr_bk[1].move, 0.5 );
   EXPECT_EQ( array_size( bkg_image_arr_ft ), 1 );
   // Clearing empties both lists but keeps the id counter. The foreground image took next + 1, so
   // the image added afterwards gets next + 2.
   background_clear();
   EXPECT_EQ( array_size( bkg_image_arr_bk ), 0 );
   EXPECT_EQ( array_size( bkg_image_arr_ft ), 0 );
   /* Numbering goes on after a clear. */
   EXPECT_EQ( background_addImage( t, 0., 0., 0., 1., NULL, 0 ), next + 2 );
   gl_freeTexture( t );
}

/* Where an image lands depends on its move and the camera. */
TEST_F( Background, ImageParallax )
{
   Texture *t = gl_newImage( "gfx/bkg/sun_amber.webp", 0 );
   // An image sits (x - cam) * move away from the centre. Move 0 cancels any camera distance, and
   // move 1 with x 0 and camera 300 puts it 300 px off, far enough to leave the centre dark.
   struct {
      double move, x, cam;
      bool   centred;
   } cases[] = {
      { 0., 0., 5000., true },     /* fixed on screen */
      { 1., 300., 300., true },    /* moves with the world */
      { 1., 0., 300., false },
      { 0.5, 600., 300., false },  /* (600 - 300) * 0.5 = 150 px off */
      { 0.5, 600., 600., true },
   };
   for ( const auto &c : cases ) {
      // Both the pixels and the image list are reset, or an image from the previous case could
      // light the centre.
      glClear( GL_COLOR_BUFFER_BIT );
      background_clear();
      background_addImage( t, c.x, 0., c.move, 1., NULL, 0 );
      cam_setTargetPos( c.cam, 0., 0 );
      background_renderImages( bkg_image_arr_bk );
      EXPECT_EQ( centreLit() > 0, c.centred )
         << "move " << c.move << " x " << c.x << " camera " << c.cam;
   }
   gl_freeTexture( t );
}

TEST_F( Background, BrightnessZeroHidesImagesOnly )
{
   Texture *t = gl_newImage( "gfx/bkg/sun_amber.webp", 0 );
   // Without stars, the images are what can light the centre, so a dark centre later means that
   // both the back and the front one were hidden.
   background_initStars( 0 );
   background_addImage( t, 0., 0., 0., 1., NULL, 0 );
   background_addImage( t, 0., 0., 0., 1., NULL, 1 );
   background_render( 0. );
   EXPECT_GT( centreLit(), 0 );
   glClear( GL_COLOR_BUFFER_BIT );
   conf.bg_brightness = 0.;
   background_render( 0. );
   EXPECT_EQ( centreLit(), 0 );
   gl_freeTexture( t );
}

TEST_F( Background, ScriptsAddImagesThroughBkg )
{
   ASSERT_EQ( background_load( "t_images" ), 0 );
   ASSERT_EQ( array_size( bkg_image_arr_bk ), 2 );
   ASSERT_EQ( array_size( bkg_image_arr_ft ), 1 );
   EXPECT_DOUBLE_EQ( bkg_image_arr_bk[0].move, 0.1 );
   EXPECT_DOUBLE_EQ( bkg_image_arr_bk[0].x, 10. );
   EXPECT_DOUBLE_EQ( bkg_image_arr_bk[0].scale, 2. );
   // The ids give the order of the script's calls: the entry now second was added just before the
   // one now first, so sorting by move swapped them.
   EXPECT_EQ( bkg_image_arr_bk[1].id + 1, bkg_image_arr_bk[0].id );
   EXPECT_EQ( bkg_image_arr_ft[0].col.g, 0.f );
   EXPECT_EQ( bkg_image_arr_ft[0].col.r, 1.f );
}

TEST_F( Background, ScriptErrorsAreWarned )
{
   // The result tells how far a script got: -1 when it could not be found or parsed, 2 when it was
   // loaded but raised an error while running.
   struct {
      const char *name;
      int         ret;
      const char *warning;
   } cases[] = {
      { "t_missing", -1,
        "Warning: [background_create] Background script 'bkg/t_missing.lua' not found." },
      { "t_syntax", -1,
        "Warning: [background_create] Error loading background file: "
        "bkg/t_syntax.lua\nbkg/t_syntax.lua:2: " },
      { "t_syntax", -1, "\nMost likely Lua file has improper syntax, please check" },
      { "t_fails", 2,
        "Warning: [background_load] Background -> 'background' : "
        "bkg/t_fails.lua:2: no sky today" },
      { "t_errobj", 2,
        "Warning: [background_load] Background -> 'background' : unknown error" },
   };
   for ( const auto &c : cases ) {
      // A new capture per case keeps a warning from an earlier script from satisfying this one.
      // The match is on part of the log, so an expected text may stop where the parser's own
      // wording begins.
      LogCapture log;
      EXPECT_EQ( background_load( c.name ), c.ret ) << c.name;
      EXPECT_TRUE( log.contains( c.warning ) ) << log.err();
   }
}

/* Background scripts get the image, colour, background and camera modules,
 * not the drawing set. */
TEST_F( Background, ScriptsSeeOnlyTheirModules )
{
   LogCapture log;
   // The result 2 is the one for a script that raised an error: the list of types reaches the log
   // as its error message, one word for each name looked up.
   EXPECT_EQ( background_load( "t_modules" ), 2 );
   EXPECT_TRUE( log.contains( "Background -> 'background' : "
                              "table table table table nil nil nil nil nil" ) )
      << log.err();
}

TEST_F( Background, RenderCallbacksGetDtAndReportErrors )
{
   ASSERT_EQ( background_load( "t_render" ), 0 );
   LogCapture log;
   // Different times for the two calls show which one fed each callback. The renderfg report must
   // appear although renderbg has already failed, so one failing callback does not stop the next.
   background_render( 0.5 );
   background_renderOverlay( 0.25 );
   EXPECT_TRUE( log.contains( "Warning: [background_render] Background script "
                              "'renderbg' error:\nbkg/t_render.lua:5: bg 0.5" ) )
      << log.err();
   EXPECT_TRUE( log.contains( "Warning: [background_render] Background script "
                              "'renderfg' error:\nbkg/t_render.lua:8: fg 0.5" ) );
   EXPECT_TRUE( log.contains( "Warning: [background_renderOverlay] Background "
                              "script 'renderov' error:\nbkg/t_render.lua:11: "
                              "ov 0.25" ) );
   /* A missing script leaves no callbacks behind. */
   background_load( "t_missing" );
   // Drops the warning about the missing script, so that the empty log checked below speaks for
   // the two render calls alone.
   log.clear();
   background_render( 0.5 );
   background_renderOverlay( 0.5 );
   EXPECT_EQ( log.err(), "" );
}

TEST_F( Background, DefaultPackScriptLoadsCleanly )
{
   LogCapture log;
   background_initDefault();
   // No name is given, so the default background is loaded; it has to add at least one back image,
   // and none of the loads may log anything.
   EXPECT_EQ( background_load( NULL ), 0 );
   EXPECT_GT( array_size( bkg_image_arr_bk ), 0 );
   for ( const char *name : { "binary", "cluster" } )
      EXPECT_EQ( background_load( name ), 0 ) << name;
   EXPECT_EQ( log.err(), "" );
}

} // namespace
