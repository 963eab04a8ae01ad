/*
 * The window and context under Xvfb: sizes and scales after resizes, the
 * coordinate conversions, the shader table, framebuffers and matrices.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#if defined( __SANITIZE_ADDRESS__ )
/* The sanitiser's allocator keeps its own count (mallinfo2 reads zero). */
extern "C" size_t __sanitizer_get_current_allocated_bytes( void );
#endif
#include <math.h>
#include <physfs.h>
#include <random>
#include <string>
#include <string.h>
#include <vector>

#include "conf.h"
#include "mat4.h"
#include "opengl.h"
#include "opengl_shader.h"
#include "opengl_vbo.h"
#include "testutil.h"

namespace {

TEST( Matrix4, Operations )
{
   Matrix4 m = gl_Matrix4_Identity();
   gl_Matrix4_Rotate2d( &m, M_PI / 2. );
   EXPECT_NEAR( m.m[0], 0., 1e-6 );
   EXPECT_NEAR( m.m[1], 1., 1e-6 );
   EXPECT_NEAR( m.m[4], -1., 1e-6 );
   EXPECT_NEAR( m.m[5], 0., 1e-6 );
   EXPECT_EQ( m.m[10], 1.f );
   EXPECT_EQ( m.m[15], 1.f );

   m = gl_Matrix4_Identity();
   gl_Matrix4_Translate( &m, 3., 4. );
   EXPECT_EQ( m.m[12], 3.f );
   EXPECT_EQ( m.m[13], 4.f );
   EXPECT_EQ( m.m[14], 0.f );
   EXPECT_EQ( m.m[15], 1.f );

   /* The screen projection: corners of 1280x720 land on the clip corners. */
   Matrix4 o = gl_Matrix4_Ortho( 0., 1280., 0., 720., -1., 1. );
   const struct {
      double x, y, cx, cy;
   } corners[] = { { 0, 0, -1, -1 }, { 1280, 720, 1, 1 }, { 640, 360, 0, 0 } };
   for ( const auto &c : corners ) {
      double cx, cy;
      gl_Matrix4_Apply( &o, c.x, c.y, &cx, &cy );
      EXPECT_NEAR( cx, c.cx, 1e-6 );
      EXPECT_NEAR( cy, c.cy, 1e-6 );
   }
   EXPECT_EQ( o.m[10], -1.f );

   /* Translate, rotate and scale compose as right-multiplications:
    * the unit point (1, 0) goes to T + R·S·(1, 0). */
   m = gl_Matrix4_Identity();
   gl_Matrix4_Translate( &m, 10., 20. );
   gl_Matrix4_Rotate2d( &m, M_PI / 2. );
   gl_Matrix4_Scale( &m, 5., 2. );
   double x, y;
   gl_Matrix4_Apply( &m, 1., 0., &x, &y );
   EXPECT_NEAR( x, 10., 1e-5 );
   EXPECT_NEAR( y, 25., 1e-5 );
   Matrix4 t = gl_Matrix4_Identity(), s = gl_Matrix4_Identity();
   gl_Matrix4_Translate( &t, 10., 20. );
   gl_Matrix4_Scale( &s, 5., 2. );
   Matrix4 ts = gl_Matrix4_Mult( &t, &s ), ts2 = t;
   gl_Matrix4_Scale( &ts2, 5., 2. );
   EXPECT_EQ( memcmp( &ts, &ts2, sizeof( ts ) ), 0 );
}

/*
 * Whether swaps wait for the display, judged from their timing at 60 Hz:
 * each case starts from an accepted swap interval, plays swaps given as
 * (work before the swap, the swap's own time) in milliseconds, and reads
 * the verdict.
 */
TEST( GlSwapJudge, SwapsAreTrustedToWaitUntilTheirTimingShowsOtherwise )
{
   struct Swap {
      double work, swap;
   };
   struct {
      const char       *name;
      int               accepted; /* The window system took the interval. */
      std::vector<Swap> swaps;
      int               waits;
   } cases[] = {
      { "nothing timed yet", 1, {}, 1 },
      { "the interval refused", 0, { { 3., 13.7 } }, 0 },
      { "early swaps held to the refresh", 1, std::vector<Swap>( 20, { 3., 13.7 } ), 1 },
      { "early swaps returning at once", 1, std::vector<Swap>( 4, { 3., 0.3 } ), 0 },
      { "three quick ones are not yet a majority", 1, std::vector<Swap>( 3, { 3., 0.3 } ), 1 },
      /* Swaps asked for late and returning at once tell nothing. */
      { "late swaps, quick", 1, std::vector<Swap>( 20, { 15., 0.3 } ), 1 },
      { "a long frame between quick ones tells nothing", 1,
        { { 3., 0.3 }, { 3., 0.3 }, { 3., 0.3 }, { 3., 0.3 }, { 3., 0.3 }, { 30., 0.3 },
          { 3., 0.3 } },
        0 },
      /* Swaps seen not to wait, then asked for late (the cap paces the
       * frames) and waiting half a period or more by themselves. */
      { "the display found to wait again", 1,
        { { 3., 0.3 }, { 3., 0.3 }, { 3., 0.3 }, { 3., 0.3 }, { 14., 9. }, { 15., 12. },
          { 13., 10. }, { 14., 9. }, { 14., 1. }, { 15., 11. } },
        1 },
      { "half the swaps held", 1,
        { { 3., 13.7 }, { 3., 0.3 }, { 3., 13.7 }, { 3., 0.3 }, { 3., 13.7 }, { 3., 0.3 },
          { 3., 13.7 }, { 3., 0.3 } },
        0 },
   };
   glInfo saved = gl_screen;
   for ( const auto &c : cases ) {
      gl_screen.caps = c.accepted ? OPENGL_VSYNC : 0;
      gl_swapJudgeStart( 1. / 60. );
      for ( const Swap &s : c.swaps )
         gl_swapTimed( s.work * 1e-3, s.swap * 1e-3 );
      EXPECT_EQ( gl_screen.swap_waits, c.waits ) << c.name;
   }
   gl_screen = saved;
}

class GlScreen : public ::testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1024, 768 ) );
   }
   static void TearDownTestSuite( void )
   {
      testutil_glStop();
   }
   void TearDown( void ) override { conf.scalefactor = 1.; }

   static void resize( int w, int h, double scalefactor )
   {
      conf.scalefactor = scalefactor;
      SDL_SetWindowSize( gl_screen.window, w, h );
      gl_resize();
   }
};

TEST_F( GlScreen, ContextIsCore31WithShaders )
{
   GLint major = 0, minor = 0, flags = 0;
   glGetIntegerv( GL_MAJOR_VERSION, &major );
   glGetIntegerv( GL_MINOR_VERSION, &minor );
   glGetIntegerv( GL_CONTEXT_FLAGS, &flags );
   EXPECT_EQ( major * 10 + minor, 31 );
   EXPECT_TRUE( flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT );
   EXPECT_GE( gl_screen.multitex_max, 2 );
   EXPECT_TRUE( gl_screen.caps & OPENGL_DOUBLEBUF );

   /* Every program of the table was built and kept its marker uniforms. */
   const GLuint *programs[] = {
      &shaders.circle_partial.program, &shaders.solid.program,
      &shaders.trail.program,          &shaders.smooth.program,
      &shaders.texture.program,        &shaders.texture_interpolate.program,
      &shaders.nebula_overlay.program, &shaders.nebula_background.program,
      &shaders.nebula_map.program,     &shaders.stars.program,
      &shaders.font.program,           &shaders.beam.program,
      &shaders.jump.program,           &shaders.material.program,
      &shaders.colorblind.program,     &shaders.shake.program,
      &shaders.gamma_correction.program, &shaders.radarmarkers.program,
      &shaders.font2.program,          &shaders.font4.program };
   for ( const GLuint *p : programs )
      EXPECT_NE( shaders_ready( *p ), 0u );
   const SimpleShader *first = &shaders.status, *last = &shaders.progressbar;
   EXPECT_EQ( last - first, 18 );
   for ( const SimpleShader *s = first; s <= last; s++ ) {
      EXPECT_NE( shaders_ready( s->program ), 0u );
      EXPECT_GE( s->vertex, 0 );
      EXPECT_GE( s->projection, 0 );
   }
   EXPECT_GE( shaders.font.tex_coord, 0 );
   EXPECT_GE( shaders.font.outline, 0 );
   EXPECT_GE( shaders.font.colour, 0 );
   EXPECT_GE( shaders.font.param, 0 );
   EXPECT_GE( shaders.font.atlas0, 0 );
   EXPECT_GE( shaders.font2.atlas1, 0 );
   EXPECT_GE( shaders.font4.atlas3, 0 );
   EXPECT_GE( shaders.radarmarkers.param, 0 );
   EXPECT_GE( shaders.radarmarkers.dt, 0 );
   EXPECT_GE( shaders.trail.nebu_col, 0 );
   EXPECT_GE( shaders.gamma_correction.gamma, 0 );
   EXPECT_GE( shaders.colorblind.mode, 0 );
   EXPECT_GE( shaders.circle.parami, 0 );
   EXPECT_GE( shaders.progressbar.paramv, 0 );

   /* Subroutines are looked up only where the context offers them. */
   if ( gl_screen.caps & OPENGL_SUBROUTINES ) {
      EXPECT_GE( shaders.trail.trail_func, 0 );
      EXPECT_NE( shaders.beam.beam_fuzzy, GL_INVALID_INDEX );
      EXPECT_NE( shaders.jump.jump_wind, GL_INVALID_INDEX );
   } else {
      EXPECT_EQ( shaders.trail.trail_func, 0 );
      EXPECT_EQ( shaders.jump.jump_wind, 0u );
   }
}

TEST_F( GlScreen, ResizeKeepsTheLogicalScreenAtLeast1280x720 )
{
   const struct {
      int    w, h;
      double scalefactor;
      int    lw, lh;
      double scale;
   } cases[] = {
      { 1920, 1080, 1., 1920, 1080, 1. },
      { 1024, 768, 1., 1280, 960, 1.25 },
      { 2560, 1440, 2., 1280, 720, 0.5 },
      { 1280, 720, 1., 1280, 720, 1. },
      { 800, 800, 1., 1280, 1280, 1.6 },
   };
   for ( const auto &c : cases ) {
      resize( c.w, c.h, c.scalefactor );
      EXPECT_EQ( gl_screen.pixel_w, c.w );
      EXPECT_EQ( gl_screen.logical_w, c.lw ) << c.w << "x" << c.h;
      EXPECT_EQ( gl_screen.logical_h, c.lh ) << c.w << "x" << c.h;
      EXPECT_DOUBLE_EQ( gl_screen.scale, c.scale );
      EXPECT_EQ( gl_screen.vp_w, c.lw );
      EXPECT_EQ( gl_view_w, c.lw );
      EXPECT_DOUBLE_EQ( gl_screen.px_scale_x, (double)c.lw / c.w );
      /* The view matrix maps the logical screen onto clip space. */
      double x, y;
      gl_Matrix4_Apply( &gl_view_matrix, c.lw, c.lh, &x, &y );
      EXPECT_NEAR( x, 1., 1e-5 );
      EXPECT_NEAR( y, 1., 1e-5 );
      /* Both screen framebuffers follow the drawable size. */
      for ( int i = 0; i < 2; i++ ) {
         ASSERT_NE( gl_screen.fbo[i], (GLuint)FBO_NONE );
         GLint w = 0;
         glBindTexture( GL_TEXTURE_2D, gl_screen.fbo_tex[i] );
         glGetTexLevelParameteriv( GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w );
         EXPECT_EQ( w, c.w );
      }
      glBindTexture( GL_TEXTURE_2D, 0 );
   }
   resize( 1280, 720, 1. );
}

TEST_F( GlScreen, CoordinateConversions )
{
   resize( 1024, 768, 1. );
   int sx, sy;
   /* The window's top-left pixel is the top of the screen. */
   gl_windowToScreenPos( &sx, &sy, 0, 0 );
   EXPECT_EQ( sx, 0 );
   EXPECT_EQ( sy, (int)( gl_screen.pixel_h * gl_screen.px_scale_y ) );
   gl_windowToScreenPos( &sx, &sy, 512, 767 );
   EXPECT_EQ( sx, 640 );
   EXPECT_EQ( sy, 1 );

   /* World to screen and back, with a camera and a HUD offset. */
   gl_setCamera( 100., -50., 2. );
   gl_setGuiOffset( 30., -10. );
   double x, y, wx, wy;
   gl_gameToScreenCoords( &x, &y, 110., -40. );
   EXPECT_DOUBLE_EQ( x, 640. + 30. + 20. );
   EXPECT_DOUBLE_EQ( y, 480. - 10. + 20. );
   gl_screenToGameCoords( &wx, &wy, (int)x, (int)y );
   EXPECT_DOUBLE_EQ( wx, 110. );
   EXPECT_DOUBLE_EQ( wy, -40. );
   gl_setCamera( 0., 0., 1. );
   gl_setGuiOffset( 0., 0. );

   /* A viewport only moves the origin of the view matrix. */
   gl_viewport( 100, 50, 200, 100 );
   gl_Matrix4_Apply( &gl_view_matrix, 0., 0., &x, &y );
   EXPECT_NEAR( x, -1. + 2. * 100. / gl_screen.logical_w, 1e-5 );
   EXPECT_NEAR( y, -1. + 2. * 50. / gl_screen.logical_h, 1e-5 );
   gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
   resize( 1280, 720, 1. );
}

TEST_F( GlScreen, IncompleteFramebufferWarns )
{
   GLuint     fbo = 0, tex = 0;
   LogCapture log;
   EXPECT_EQ( gl_fboCreate( &fbo, &tex, 0, 16 ), 0 );
   EXPECT_TRUE( log.contains( "Error setting up framebuffer!" ) );
   GLint bound = -1;
   glGetIntegerv( GL_FRAMEBUFFER_BINDING, &bound );
   EXPECT_EQ( (GLuint)bound, gl_screen.cur_fbo );
   glDeleteFramebuffers( 1, &fbo );
   glDeleteTextures( 1, &tex );

   log.clear();
   EXPECT_EQ( gl_fboCreate( &fbo, &tex, 16, 16 ), 1 );
   EXPECT_EQ( log.err(), "" );
   glDeleteFramebuffers( 1, &fbo );
   glDeleteTextures( 1, &tex );
}

/* Draws the unit square with a program of the marker layout (solid) over a
 * cleared 32x32 viewport and reads the pixels back. */
std::vector<unsigned char> drawSolid( GLuint program, GLint vertex,
                                      GLint projection, GLint color )
{
   glViewport( 0, 0, 32, 32 );
   glClearColor( 0.f, 0.f, 0.f, 1.f );
   glClear( GL_COLOR_BUFFER_BIT );
   glUseProgram( program );
   Matrix4 H = gl_Matrix4_Ortho( 0., 32., 0., 32., -1., 1. );
   gl_Matrix4_Translate( &H, 4., 6. );
   gl_Matrix4_Scale( &H, 20., 17. );
   gl_Matrix4_Uniform( projection, &H );
   glUniform4f( color, 0.8f, 0.4f, 0.2f, 0.7f );
   glEnableVertexAttribArray( vertex );
   gl_vboActivateAttribOffset( gl_squareVBO, vertex, 2, GL_FLOAT, 0 );
   glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   glDisableVertexAttribArray( vertex );
   glUseProgram( 0 );
   std::vector<unsigned char> px( 32 * 32 * 4 );
   glReadPixels( 0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
   return px;
}

TEST_F( GlScreen, ProgramsAreBuiltOnFirstUseAndDrawTheSame )
{
   /* A fresh table: named programs, attributes in their places, nothing
    * compiled yet (the start-up of every GL test pays for none of it). */
   shaders_unload();
   shaders_load();
   EXPECT_NE( shaders.solid.program, 0u );
   EXPECT_FALSE( shaders_isBuilt( shaders.solid.program ) );
   EXPECT_FALSE( shaders_isBuilt( shaders.trail.program ) );
   EXPECT_EQ( shaders.solid.vertex, 0 );
   EXPECT_EQ( shaders.font.outline, 3 );
   EXPECT_EQ( shaders.solid.color, -1 );

   /* The same sources linked the old way, all at once. */
   GLuint eager = gl_program_vert_frag( "project.vert", "solid.frag" );
   ASSERT_NE( eager, 0u );
   std::vector<unsigned char> want =
      drawSolid( eager, glGetAttribLocation( eager, "vertex" ),
                 glGetUniformLocation( eager, "projection" ),
                 glGetUniformLocation( eager, "color" ) );
   glDeleteProgram( eager );

   /* Selecting the program builds it; the draw reads the locations after
    * that, as every draw of the game does. */
   LogCapture log;
   glUseProgram( shaders.solid.program );
   EXPECT_TRUE( shaders_isBuilt( shaders.solid.program ) );
   EXPECT_GE( shaders.solid.color, 0 );
   EXPECT_GE( shaders.solid.projection, 0 );
   std::vector<unsigned char> got =
      drawSolid( shaders.solid.program, shaders.solid.vertex,
                 shaders.solid.projection, shaders.solid.color );
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
   EXPECT_EQ( log.err(), "" );
   EXPECT_EQ( got, want );
   /* The square really drew: its inside is neither the clear colour nor
    * the whole viewport. */
   EXPECT_NE( got[( 10 * 32 + 10 ) * 4], 0 );
   EXPECT_EQ( got[( 30 * 32 + 30 ) * 4], 0 );

   /* Only what was used is built; asking for a program builds it too. */
   EXPECT_FALSE( shaders_isBuilt( shaders.nebula_map.program ) );
   EXPECT_EQ( shaders_ready( shaders.nebula_map.program ),
              shaders.nebula_map.program );
   EXPECT_TRUE( shaders_isBuilt( shaders.nebula_map.program ) );
   EXPECT_GE( shaders.nebula_map.alpha, 0 );
   /* Programs of nobody's table pass through untouched. */
   EXPECT_EQ( shaders_ready( 0 ), 0u );
   EXPECT_TRUE( shaders_isBuilt( 12345u ) );
}

/* A program given back is gone from the driver; the table holds an unbuilt
 * one in its place, which its next use builds and which draws the same. */
TEST_F( GlScreen, ADroppedProgramIsBuiltAgainOnItsNextUse )
{
   shaders_unload();
   shaders_load();
   /* Unbuilt programs and programs of nobody's table are left alone. */
   GLuint unbuilt = shaders.solid.program;
   EXPECT_EQ( shaders_drop( unbuilt ), unbuilt );
   EXPECT_EQ( shaders.solid.program, unbuilt );
   EXPECT_EQ( shaders_drop( 0 ), 0u );
   EXPECT_EQ( shaders_drop( 12345u ), 12345u );

   glUseProgram( shaders.solid.program );
   std::vector<unsigned char> first =
      drawSolid( shaders.solid.program, shaders.solid.vertex,
                 shaders.solid.projection, shaders.solid.color );
   GLuint built = shaders.solid.program;
   ASSERT_TRUE( shaders_isBuilt( built ) );

   GLuint fresh = shaders_drop( built );
   EXPECT_EQ( fresh, shaders.solid.program );
   EXPECT_FALSE( glIsProgram( built ) && fresh != built ) << "the old one is deleted";
   EXPECT_FALSE( shaders_isBuilt( shaders.solid.program ) );
   EXPECT_EQ( shaders.solid.color, -1 );
   EXPECT_EQ( shaders.solid.vertex, 0 );

   LogCapture log;
   glUseProgram( shaders.solid.program );
   EXPECT_TRUE( shaders_isBuilt( shaders.solid.program ) );
   std::vector<unsigned char> again =
      drawSolid( shaders.solid.program, shaders.solid.vertex,
                 shaders.solid.projection, shaders.solid.color );
   EXPECT_EQ( again, first );
   EXPECT_NE( again[( 10 * 32 + 10 ) * 4], 0 );
   EXPECT_EQ( log.err(), "" );
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
   /* The other programs are untouched and still build on their own. */
   EXPECT_FALSE( shaders_isBuilt( shaders.progressbar.program ) );
   shaders_ready( shaders.progressbar.program );
   EXPECT_TRUE( shaders_isBuilt( shaders.progressbar.program ) );
}

/* A style's place is read from the table's list, with the program left
 * unbuilt, and it is where the built program keeps that subroutine. */
TEST_F( GlScreen, SubroutinePlacesAreFoundByNameWithoutBuilding )
{
   ASSERT_TRUE( gl_screen.caps & OPENGL_SUBROUTINES );
   shaders_unload();
   shaders_load();
   const struct {
      GLuint        program;
      const GLuint *subs; /* the built program's indices, in its table order */
      const char   *name;
      int           place;
   } cases[] = {
      { shaders.beam.program, &shaders.beam.beam_default, "beam_default", 0 },
      { shaders.beam.program, &shaders.beam.beam_default, "beam_helix", 3 },
      { shaders.beam.program, &shaders.beam.beam_default, "beam_fuzzy", 6 },
      { shaders.trail.program, &shaders.trail.trail_default, "trail_nebula", 4 },
      { shaders.jump.program, &shaders.jump.jump_default, "jump_wind", 4 },
      /* Another program's style, an unknown name, a program without styles. */
      { shaders.beam.program, &shaders.beam.beam_default, "trail_pulse", -1 },
      { shaders.trail.program, &shaders.trail.trail_default, "trail_none", -1 },
      { shaders.solid.program, nullptr, "beam_default", -1 },
      { 12345u, nullptr, "beam_default", -1 },
      { shaders.beam.program, &shaders.beam.beam_default, nullptr, -1 },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( shaders_subroutinePlace( c.program, c.name ), c.place )
         << ( c.name ? c.name : "(null)" );
   EXPECT_FALSE( shaders_isBuilt( shaders.beam.program ) );
   EXPECT_FALSE( shaders_isBuilt( shaders.trail.program ) );
   EXPECT_FALSE( shaders_isBuilt( shaders.jump.program ) );
   for ( const auto &c : cases ) {
      if ( c.place < 0 )
         continue;
      GLuint program = shaders_ready( c.program );
      EXPECT_EQ( c.subs[c.place], glGetSubroutineIndex( program, GL_FRAGMENT_SHADER, c.name ) )
         << c.name;
   }
}

/* Bytes the process has allocated and not freed. */
static size_t heapInUse( void )
{
#if defined( __SANITIZE_ADDRESS__ )
   return __sanitizer_get_current_allocated_bytes();
#else
   struct mallinfo2 mi = mallinfo2();
   return mi.uordblks + mi.hblkhd;
#endif
}

/*
 * The compiler's library of built-in functions, which the driver makes at
 * a compile, is handed back after the link: what a build leaves allocated
 * is the program, not the compiler.  A context without the release keeps
 * it (nothing to check there).
 */
TEST_F( GlScreen, LinkingHandsTheCompilersLibraryBack )
{
   if ( !SDL_GL_ExtensionSupported( "GL_ARB_ES2_compatibility" ) )
      GTEST_SKIP() << "the driver cannot release its compiler";
   shaders_unload();
   shaders_load();
   /* A first build, so that what stays for good is there already. */
   shaders_ready( shaders.solid.program );
   const struct {
      GLuint     *program;
      const char *name;
   } cases[] = { { &shaders.nebula_map.program, "nebula_map" },
                 { &shaders.beam.program, "beam" },
                 { &shaders.stars.program, "stars" } };
   for ( const auto &c : cases ) {
      /* The compile makes the library afresh (megabytes on this driver):
       * the last link handed it back. */
      size_t before = heapInUse();
      char   prefix[] = "#version 140\n";
      GLuint vs       = gl_shader_compileFile( GL_VERTEX_SHADER, "project.vert", prefix );
      GLuint fs       = gl_shader_compileFile( GL_FRAGMENT_SHADER, "solid.frag", prefix );
      size_t compiled = heapInUse();
      GLuint p        = gl_program_make( vs, fs );
      ASSERT_NE( p, 0u );
      size_t linked = heapInUse();
      glDeleteProgram( p );
      shaders_ready( *c.program );
      size_t built = heapInUse();
      EXPECT_GT( compiled, before + ( 2u << 20 ) ) << c.name;
      /* This link hands it back, and so does a build of the table. */
      EXPECT_LT( linked, before + ( 2u << 20 ) ) << c.name;
      EXPECT_LT( built, before + ( 3u << 20 ) ) << c.name;
   }
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
}

/* Links a throw-away program of the plain colour sources. */
static void buildThrowAway( void )
{
   char   prefix[] = "#version 140\n";
   GLuint p        = gl_program_make(
      gl_shader_compileFile( GL_VERTEX_SHADER, "project.vert", prefix ),
      gl_shader_compileFile( GL_FRAGMENT_SHADER, "solid.frag", prefix ) );
   ASSERT_NE( p, 0u );
   glDeleteProgram( p );
}

/* While the compiler is held, a run of builds makes its library once and
 * keeps it; the end of the hold hands it back. */
TEST_F( GlScreen, AHeldCompilerKeepsItsLibraryUntilTheHoldEnds )
{
   if ( !SDL_GL_ExtensionSupported( "GL_ARB_ES2_compatibility" ) )
      GTEST_SKIP() << "the driver cannot release its compiler";
   shaders_unload();
   shaders_load();
   buildThrowAway();
   size_t before = heapInUse();
   shaders_holdCompiler( 1 );
   buildThrowAway();
   size_t first = heapInUse();
   EXPECT_GT( first, before + ( 2u << 20 ) );
   buildThrowAway();
   EXPECT_LT( heapInUse(), first + ( 1u << 20 ) ) << "made again while held";
   shaders_holdCompiler( 0 );
   EXPECT_LT( heapInUse(), before + ( 1u << 20 ) );
   buildThrowAway();
   EXPECT_LT( heapInUse(), before + ( 1u << 20 ) ) << "kept after the hold";
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
}

TEST_F( GlScreen, BrokenPackShaderIsFatalWhenItIsBuilt )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   /* The broken source shadows the pack's own; the program is built, and
    * fails, on its first use. */
   EXPECT_DEATH(
      {
         shaders_unload();
         shaders_load();
         PHYSFS_mount( TEST_DATA_DIR "/opengl_shader/broken", NULL, 0 );
         glUseProgram( shaders.solid.program );
      },
      "solid.frag\n(.|\n)*Failed to link vertex shader 'project.vert' and "
      "fragment shader 'solid.frag'!" );
}

TEST_F( GlScreen, CompileErrorsListTheSourceAndLinkFailsCleanly )
{
   const char bad[] = "#version 140\nvoid main( void ) {\n  oops;\n}";
   LogCapture log;
   GLuint     s = gl_shader_compile( GL_FRAGMENT_SHADER, bad, sizeof( bad ) - 1,
                                     "bad.frag" );
   EXPECT_EQ( s, 0u );
   EXPECT_NE( log.out().find( "\n001: #version 140\n002: void main( void ) {"
                              "\n003:   oops;\n004: }\n" ),
              std::string::npos )
      << log.out();
   EXPECT_NE( log.err().find( "bad.frag\n" ), std::string::npos );
   /* A missing stage makes the link fail without leaking the other one. */
   EXPECT_EQ( gl_program_make( 0, 0 ), 0u );
}

/* A source that builds but draws remarks from the compiler (here a global
 * read in a function before main sets it) is listed, and the remarks are
 * shown with it.  The driver may keep compiled shaders on disk and then
 * says nothing about a source it has seen, so each run's source is new. */
TEST_F( GlScreen, RemarksOnASourceThatBuildsAreShownWithItsListing )
{
   std::random_device rd;
   std::string        src = "#version 140\n// run " + std::to_string( rd() ) +
                     std::to_string( rd() ) +
                     "\nout vec4 c;\nfloat g;\nfloat f( void ) { return g; }\n"
                     "void main( void ) {\n  g = 0.5;\n  c = vec4( f() );\n}";
   LogCapture log;
   GLuint     s = gl_shader_compile( GL_FRAGMENT_SHADER, src.c_str(),
                                     (GLint)src.size(), "remarks.frag" );
   EXPECT_NE( s, 0u );
   glDeleteShader( s );
   EXPECT_NE( log.out().find( "\n004: float g;\n005: float f( void ) { return g; }" ),
              std::string::npos )
      << log.out();
   EXPECT_NE( log.err().find( "Shader 'remarks.frag' built with remarks:\n" ),
              std::string::npos )
      << log.err();
   EXPECT_NE( log.err().find( "`g' used uninitialized" ), std::string::npos ) << log.err();
}

/* The pack's sources give the compiler nothing to remark on. */
TEST_F( GlScreen, PackTrailStylesBuildWithoutRemarks )
{
   char prefix[128];
   /* Each style's own program, then the one of them all. */
   for ( int style = 0; style <= 7; style++ ) {
      std::random_device rd;
      if ( style < 7 )
         snprintf( prefix, sizeof( prefix ),
                   "#version 140\n// run %u%u\n#define TRAIL_STYLE %d\n", rd(), rd(), style );
      else
         snprintf( prefix, sizeof( prefix ), "#version 140\n// run %u%u\n", rd(), rd() );
      LogCapture log;
      GLuint     s = gl_shader_compileFile( GL_FRAGMENT_SHADER, "trail.frag", prefix );
      EXPECT_NE( s, 0u ) << style;
      glDeleteShader( s );
      EXPECT_EQ( log.err(), "" ) << style;
      EXPECT_EQ( log.out(), "" ) << style;
   }
}

TEST_F( GlScreen, StageFromAFileNamesTheFileItCannotBuild )
{
   const char prefix[] = "#version 140\n\n";
   /* The bundled source compiles. */
   GLuint good = gl_shader_compileFile( GL_FRAGMENT_SHADER, "solid.frag", prefix );
   EXPECT_NE( good, 0u );
   glDeleteShader( good );

   const struct {
      const char *dir; /* mounted in front of the pack, or null */
      const char *name;
      const char *warning;
   } cases[] = {
      { TEST_DATA_DIR "/opengl_shader/broken", "solid.frag", "solid.frag\n" },
      { NULL, "no_such_stage.frag", "Shader 'glsl/no_such_stage.frag' not found." },
   };
   for ( const auto &c : cases ) {
      if ( c.dir != NULL )
         PHYSFS_mount( c.dir, NULL, 0 );
      LogCapture log;
      EXPECT_EQ( gl_shader_compileFile( GL_FRAGMENT_SHADER, c.name, prefix ), 0u ) << c.name;
      EXPECT_NE( log.err().find( c.warning ), std::string::npos ) << log.err();
      if ( c.dir != NULL )
         PHYSFS_unmount( c.dir );
   }
}

TEST_F( GlScreen, BaseBuffersHoldTheUnitShapes )
{
   const struct {
      Vbo  **vbo;
      int    size;
      GLfloat last[2];
   } bufs[] = {
      { &gl_squareVBO, 32, { 1, 1 } },      { &gl_circleVBO, 32, { 1, 1 } },
      { &gl_squareEmptyVBO, 40, { 0, 0 } }, { &gl_lineVBO, 16, { 1, 0 } },
      { &gl_triangleVBO, 32, { -0.25f, -0.4330127f } },
   };
   for ( const auto &b : bufs ) {
      ASSERT_NE( *b.vbo, nullptr );
      EXPECT_EQ( ( *b.vbo )->size, b.size );
      EXPECT_EQ( ( *b.vbo )->kind, VBO_STATIC );
      GLfloat data[2];
      glBindBuffer( GL_ARRAY_BUFFER, ( *b.vbo )->id );
      GLfloat *p = (GLfloat *)glMapBufferRange( GL_ARRAY_BUFFER, b.size - 8, 8,
                                                GL_MAP_READ_BIT );
      ASSERT_NE( p, nullptr );
      memcpy( data, p, sizeof( data ) );
      glUnmapBuffer( GL_ARRAY_BUFFER );
      EXPECT_FLOAT_EQ( data[0], b.last[0] );
      EXPECT_FLOAT_EQ( data[1], b.last[1] );
   }
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
   EXPECT_EQ( gl_renderVBO->kind, VBO_STREAM );
   gl_vboDestroy( NULL );
}

} // namespace
