/*
 * Drawing primitives under Xvfb: everything is drawn into a framebuffer of
 * the screen's size and read back.  The framebuffer is sRGB, so a linear
 * channel of 0.5 reads back as about 188.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <SDL2/SDL_image.h>
#include <physfs.h>
#include <stdlib.h>
#include <vector>

#include <algorithm>
#include <sstream>
#include <string>

#include "conf.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_tex.h"
#include "opengl_vbo.h"
#include "testutil.h"
#include "threadpool.h"

/* Present only in sanitizer builds. */
extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

namespace {

struct Rgb {
   int r, g, b;
};

class Render : public ::testing::Test {
protected:
   static inline GLuint fbo = 0, fbo_tex = 0;

   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      ASSERT_EQ( gl_screen.logical_w, gl_screen.pixel_w );
      ASSERT_EQ( gl_fboCreate( &fbo, &fbo_tex, gl_screen.pixel_w,
                               gl_screen.pixel_h ),
                 1 );
   }
   static void TearDownTestSuite( void )
   {
      glDeleteFramebuffers( 1, &fbo );
      glDeleteTextures( 1, &fbo_tex );
      gl_screen.cur_fbo = 0;
      testutil_glStop();
   }
   void SetUp( void ) override
   {
      /* llvmpipe's generated drawing code allocates state that the driver
       * keeps until exit; its frames cannot be named in a suppression. */
      if ( __lsan_disable != NULL )
         __lsan_disable();
      gl_screen.cur_fbo = fbo;
      glBindFramebuffer( GL_FRAMEBUFFER, fbo );
      glClearColor( 0., 0., 0., 1. );
      glClear( GL_COLOR_BUFFER_BIT );
      gl_setCamera( 0., 0., 1. );
   }
   void TearDown( void ) override
   {
      expectStateContract();
      glFinish();
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }

   static Rgb pixel( int x, int y )
   {
      unsigned char p[4];
      glReadPixels( x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p );
      return { p[0], p[1], p[2] };
   }
   static bool near( Rgb a, Rgb b, int tol = 3 )
   {
      return abs( a.r - b.r ) <= tol && abs( a.g - b.g ) <= tol &&
             abs( a.b - b.b ) <= tol;
   }
   static bool black( Rgb a ) { return near( a, { 0, 0, 0 } ); }
   /* How many pixels of a box are not black. */
   static int lit( int x, int y, int w, int h )
   {
      std::vector<unsigned char> buf( w * h * 4 );
      glReadPixels( x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, buf.data() );
      int n = 0;
      for ( int i = 0; i < w * h; i++ )
         if ( buf[4 * i] + buf[4 * i + 1] + buf[4 * i + 2] > 6 )
            n++;
      return n;
   }
   /* Every drawing call leaves the same GL state behind. */
   static void expectStateContract( void )
   {
      GLint v = -1;
      glGetIntegerv( GL_CURRENT_PROGRAM, &v );
      EXPECT_EQ( v, 0 );
      glGetIntegerv( GL_ACTIVE_TEXTURE, &v );
      EXPECT_EQ( v, GL_TEXTURE0 );
      glGetIntegerv( GL_BLEND_SRC_RGB, &v );
      EXPECT_EQ( v, GL_SRC_ALPHA );
      glGetIntegerv( GL_BLEND_DST_RGB, &v );
      EXPECT_EQ( v, GL_ONE_MINUS_SRC_ALPHA );
      for ( int i = 0; i < 4; i++ ) {
         glGetVertexAttribiv( i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &v );
         EXPECT_EQ( v, 0 ) << "attribute " << i;
      }
   }
};

const Colour cHalfRed = { 0.5f, 0.f, 1.f, 1.f };
const Rgb    rgbHalfRed = { 188, 0, 255 };

TEST_F( Render, FilledRectangleColourAndExtent )
{
   gl_renderRect( 100., 50., 200., 100., &cHalfRed );
   EXPECT_TRUE( near( pixel( 100, 50 ), rgbHalfRed ) );
   EXPECT_TRUE( near( pixel( 299, 149 ), rgbHalfRed ) );
   EXPECT_TRUE( near( pixel( 200, 100 ), rgbHalfRed ) );
   EXPECT_TRUE( black( pixel( 99, 100 ) ) );
   EXPECT_TRUE( black( pixel( 300, 100 ) ) );
   EXPECT_TRUE( black( pixel( 200, 49 ) ) );
   EXPECT_TRUE( black( pixel( 200, 150 ) ) );
   EXPECT_EQ( lit( 90, 40, 220, 120 ), 200 * 100 );

   /* The viewport moves the origin. */
   glClear( GL_COLOR_BUFFER_BIT );
   gl_viewport( 10, 20, 500, 500 );
   gl_renderRect( 0., 0., 5., 5., &cWhite );
   gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
   EXPECT_TRUE( near( pixel( 10, 20 ), { 255, 255, 255 } ) );
   EXPECT_TRUE( black( pixel( 9, 19 ) ) );
   EXPECT_EQ( lit( 0, 0, 40, 40 ), 25 );
}

TEST_F( Render, OutlineIsClosed )
{
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, 100.5, 100.5 );
   gl_Matrix4_Scale( &H, 50., 30. );
   gl_renderRectH( &H, &cWhite, 0 );
   /* All four sides and not the inside. */
   EXPECT_FALSE( black( pixel( 125, 100 ) ) );
   EXPECT_FALSE( black( pixel( 125, 130 ) ) );
   EXPECT_FALSE( black( pixel( 100, 115 ) ) );
   EXPECT_FALSE( black( pixel( 150, 115 ) ) );
   EXPECT_TRUE( black( pixel( 125, 115 ) ) );
}

/* The sheet: 4 columns, 2 rows of 8x8 cells, each its own colour; row 0 is
 * the top row of the image. */
const Rgb cellColour[2][4] = {
   { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 0 } },
   { { 255, 0, 255 }, { 0, 255, 255 }, { 128, 0, 0 }, { 0, 128, 0 } } };

Texture *makeSheet( void )
{
   SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat( 0, 32, 16, 32,
                                                    SDL_PIXELFORMAT_RGBA32 );
   for ( int r = 0; r < 2; r++ )
      for ( int c = 0; c < 4; c++ ) {
         SDL_Rect    rect = { 8 * c, 8 * r, 8, 8 };
         const Rgb &col  = cellColour[r][c];
         SDL_FillRect( s, &rect, SDL_MapRGBA( s->format, col.r, col.g, col.b, 255 ) );
      }
   return gl_loadImagePad( NULL, s, TEX_FLIPPED, 32, 16, 4, 2, 1 );
}

TEST_F( Render, SpriteCellsComeFromTheirPlaceInTheSheet )
{
   Texture *sheet = makeSheet();
   ASSERT_NE( sheet, nullptr );
   /* World (0, 0) is the middle of the screen at zoom 1. */
   int cx = gl_screen.vp_w / 2, cy = gl_screen.vp_h / 2;
   for ( int r = 0; r < 2; r++ )
      for ( int c = 0; c < 4; c++ ) {
         glClear( GL_COLOR_BUFFER_BIT );
         gl_blitSprite( sheet, 0., 0., c, r, NULL );
         EXPECT_TRUE( near( pixel( cx, cy ), cellColour[r][c] ) ) << c << "," << r;
         EXPECT_EQ( lit( cx - 10, cy - 10, 20, 20 ), 64 );
      }

   /* The cell chosen for a facing is the one drawn. */
   int col, row;
   gl_getSpriteFromDir( &col, &row, sheet, M_PI / 4. * 5. );
   EXPECT_EQ( col, 1 );
   EXPECT_EQ( row, 1 );
   glClear( GL_COLOR_BUFFER_BIT );
   gl_blitSprite( sheet, 0., 0., col, row, NULL );
   EXPECT_TRUE( near( pixel( cx, cy ), cellColour[1][1] ) );

   /* A whole flipped image shows its first row at the top. */
   glClear( GL_COLOR_BUFFER_BIT );
   gl_blitTexture( sheet, 0., 0., 32., 16., 0., 0., 1., 1., NULL, 0. );
   EXPECT_TRUE( near( pixel( 2, 14 ), cellColour[0][0] ) );
   EXPECT_TRUE( near( pixel( 2, 2 ), cellColour[1][0] ) );
   /* gl_blitScale takes the bottom-left cell. */
   glClear( GL_COLOR_BUFFER_BIT );
   gl_blitScale( sheet, 0., 0., 16., 16., NULL );
   EXPECT_TRUE( near( pixel( 8, 8 ), cellColour[1][0] ) );
   gl_freeTexture( sheet );
}

TEST_F( Render, SpritesOffScreenAreCulled )
{
   Texture *sheet = makeSheet();
   GLuint   q;
   glGenQueries( 1, &q );
   const struct {
      double x;
      int    drawn;
   } cases[] = {
      { 0., 1 },
      /* Its left edge 6 pixels past the right of the screen: within a size. */
      { gl_screen.vp_w / 2. + 10., 1 },
      { gl_screen.vp_w / 2. + 30., 0 },
      /* Its left edge 4 pixels left of the screen: still partly visible. */
      { -gl_screen.vp_w / 2., 1 },
      { -gl_screen.vp_w / 2. - 6., 0 },
   };
   for ( const auto &c : cases ) {
      GLuint prims = 0;
      glBeginQuery( GL_PRIMITIVES_GENERATED, q );
      gl_blitSprite( sheet, c.x, 0., 0, 0, NULL );
      glEndQuery( GL_PRIMITIVES_GENERATED );
      glGetQueryObjectuiv( q, GL_QUERY_RESULT, &prims );
      EXPECT_EQ( prims > 0, c.drawn == 1 ) << c.x;
   }
   glDeleteQueries( 1, &q );
   gl_freeTexture( sheet );
}

/*
 * A sprite at no real place is culled, and one whose quad is larger than
 * an int counts pixels (a pack figure scaled it) is drawn without a
 * scissor, never turned into whole pixels that overflow; the scissor is
 * left off after each.  The honest side: a sprite scaled a hundred times
 * still covers the screen's centre.
 */
TEST_F( Render, SpritesAtNoPlaceOrBeyondAnIntOverflowNothing )
{
   Texture *sheet = makeSheet(), *other = makeSheet();
   GLuint   q;
   glGenQueries( 1, &q );
   const struct {
      double x, y, scale;
      int    drawn; /* 1 drawn, 0 not, -1 either */
   } cases[] = {
      { 0., 0., 100., 1 },
      { NAN, 0., 1., 0 },
      { 0., NAN, 1., 0 },
      { INFINITY, 0., 1., 0 },
      { 0., -INFINITY, 1., 0 },
      { 1e300, 0., 1., 0 },
      { 0., 0., NAN, 0 },
      { 0., 0., 1e300, -1 },
      { 0., 0., 2147483648., -1 },
      { 1e12, 0., 1e10, -1 },
   };
   for ( const auto &c : cases ) {
      for ( int blend = 0; blend < 2; blend++ ) {
         GLuint prims = 0;
         glClear( GL_COLOR_BUFFER_BIT );
         glBeginQuery( GL_PRIMITIVES_GENERATED, q );
         if ( c.scale == 1. )
            gl_blitSprite( sheet, c.x, c.y, 0, 0, NULL );
         else
            gl_blitSpriteInterpolateScale( sheet, blend ? other : NULL, 0.5, c.x, c.y, c.scale,
                                           c.scale, 0, 0, NULL );
         glEndQuery( GL_PRIMITIVES_GENERATED );
         glGetQueryObjectuiv( q, GL_QUERY_RESULT, &prims );
         if ( c.drawn >= 0 ) {
            EXPECT_EQ( prims > 0, c.drawn == 1 ) << c.x << ", " << c.y << " x" << c.scale;
         }
         EXPECT_FALSE( glIsEnabled( GL_SCISSOR_TEST ) );
      }
   }
   glClear( GL_COLOR_BUFFER_BIT );
   gl_blitSpriteInterpolateScale( sheet, NULL, 1., 0., 0., 100., 100., 0, 0, NULL );
   EXPECT_TRUE( near( pixel( gl_screen.vp_w / 2, gl_screen.vp_h / 2 ), cellColour[0][0] ) );
   glDeleteQueries( 1, &q );
   gl_freeTexture( sheet );
   gl_freeTexture( other );
}

/* The vertex shader runs and the triangles of what draw() sends; shaded is
 * -1 where the driver does not count its runs. */
struct SentCounts {
   long shaded, triangles;
};

template <typename F> SentCounts countSent( F draw )
{
   /* The pipeline statistic of vertex shader runs. */
   const GLenum VERTEX_SHADER_RUNS = 0x82F0;
   GLuint       q[2];
   glGenQueries( 2, q );
   glGetError();
   glBeginQuery( VERTEX_SHADER_RUNS, q[0] );
   bool counted = ( glGetError() == GL_NO_ERROR );
   glBeginQuery( GL_PRIMITIVES_GENERATED, q[1] );
   draw();
   glEndQuery( GL_PRIMITIVES_GENERATED );
   if ( counted )
      glEndQuery( VERTEX_SHADER_RUNS );
   GLuint shaded = 0, tris = 0;
   if ( counted )
      glGetQueryObjectuiv( q[0], GL_QUERY_RESULT, &shaded );
   glGetQueryObjectuiv( q[1], GL_QUERY_RESULT, &tris );
   glDeleteQueries( 2, q );
   return { counted ? (long)shaded : -1, (long)tris };
}

/* Queued sprites give each corner once: a whole quad is shaded at its four
 * corners, not at the six of its two triangles.  Nothing is left bound. */
TEST_F( Render, QueuedSpritesShadeEachCornerOnce )
{
   Texture *sheet = makeSheet();
   ASSERT_NE( sheet, nullptr );
   const int  N    = 40;
   SentCounts sent = countSent( [&]() {
      gl_spriteBatchBegin();
      for ( int i = 0; i < N; i++ )
         gl_blitSprite( sheet, -400. + 20. * i, 10. * ( i % 5 ), i % 4, i % 2, NULL );
      gl_spriteBatchEnd();
   } );
   EXPECT_EQ( sent.triangles, 2 * N );
   if ( sent.shaded >= 0 )
      EXPECT_LE( sent.shaded, 4 * N );
   GLint bound = -1;
   glGetIntegerv( GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound );
   EXPECT_EQ( bound, 0 );
   /* The sprites look as drawn one by one. */
   std::vector<unsigned char> queued( (size_t)gl_screen.pixel_w * gl_screen.pixel_h * 4 );
   glReadPixels( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h, GL_RGBA, GL_UNSIGNED_BYTE,
                 queued.data() );
   glClear( GL_COLOR_BUFFER_BIT );
   for ( int i = 0; i < N; i++ )
      gl_blitSprite( sheet, -400. + 20. * i, 10. * ( i % 5 ), i % 4, i % 2, NULL );
   std::vector<unsigned char> alone( queued.size() );
   glReadPixels( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h, GL_RGBA, GL_UNSIGNED_BYTE,
                 alone.data() );
   EXPECT_TRUE( queued == alone );
   gl_freeTexture( sheet );
}

TEST_F( Render, InterpolatedSpritesBlendTwoSheets )
{
   Texture *a = makeSheet(), *b = makeSheet();
   int      cx = gl_screen.vp_w / 2, cy = gl_screen.vp_h / 2;
   const struct {
      double inter;
      Rgb    expect;
   } cases[] = {
      { 1., cellColour[0][0] },
      { 0., cellColour[0][0] },
   };
   for ( const auto &c : cases ) {
      glClear( GL_COLOR_BUFFER_BIT );
      gl_blitSpriteInterpolateScale( a, b, c.inter, 0., 0., 2., 2., 0, 0, NULL );
      EXPECT_TRUE( near( pixel( cx, cy ), c.expect ) );
      EXPECT_EQ( lit( cx - 20, cy - 20, 40, 40 ), 256 );
   }
   /* A half blend of red (a) and a white sheet mixes in linear light. */
   SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat( 0, 32, 16, 32,
                                                    SDL_PIXELFORMAT_RGBA32 );
   SDL_FillRect( s, NULL, SDL_MapRGBA( s->format, 255, 255, 255, 255 ) );
   Texture *white = gl_loadImagePad( NULL, s, TEX_FLIPPED, 32, 16, 4, 2, 1 );
   glClear( GL_COLOR_BUFFER_BIT );
   gl_blitSpriteInterpolateScale( a, white, 0.5, 0., 0., 1., 1., 0, 0, NULL );
   EXPECT_TRUE( near( pixel( cx, cy ), { 255, 188, 188 } ) );
   gl_freeTexture( white );
   gl_freeTexture( a );
   gl_freeTexture( b );
}

TEST_F( Render, LinesAndCircles )
{
   gl_drawLine( 100., 100.5, 110., 100.5, &cWhite );
   EXPECT_TRUE( near( pixel( 105, 100 ), { 255, 255, 255 }, 20 ) );
   EXPECT_TRUE( black( pixel( 105, 102 ) ) );
   EXPECT_TRUE( black( pixel( 105, 98 ) ) );
   EXPECT_TRUE( black( pixel( 98, 100 ) ) );
   EXPECT_TRUE( black( pixel( 112, 100 ) ) );

   glClear( GL_COLOR_BUFFER_BIT );
   gl_drawCircle( 300., 300., 20., &cWhite, 1 );
   EXPECT_TRUE( near( pixel( 300, 300 ), { 255, 255, 255 } ) );
   EXPECT_TRUE( black( pixel( 300, 322 ) ) );
   int filled = lit( 270, 270, 60, 60 );
   EXPECT_NEAR( filled, M_PI * 20 * 20, 100 );

   glClear( GL_COLOR_BUFFER_BIT );
   gl_drawCircle( 300., 300., 20., &cWhite, 0 );
   EXPECT_TRUE( black( pixel( 300, 300 ) ) );
   EXPECT_FALSE( black( pixel( 300, 318 ) ) );
   EXPECT_LT( lit( 270, 270, 60, 60 ), filled / 4 );
}

TEST_F( Render, ClippingKeepsDrawingInside )
{
   gl_clipRect( 10, 10, 20, 20 );
   gl_renderRect( 0., 0., 100., 100., &cWhite );
   gl_clipRectEnd();
   EXPECT_EQ( lit( 0, 0, 100, 100 ), 400 );
   EXPECT_FALSE( glIsEnabled( GL_SCISSOR_TEST ) );
}

/* Every marker shader draws something inside its quad and nothing outside. */
TEST_F( Render, MarkersDrawInsideTheirQuads )
{
   const SimpleShader *first = &shaders.status, *last = &shaders.progressbar;
   for ( const SimpleShader *s = first; s <= last; s++ ) {
      /* The two box-shaped ones are drawn uncentred over their rectangle. */
      int centred = ( s != &shaders.status && s != &shaders.progressbar );
      glClear( GL_COLOR_BUFFER_BIT );
      glUseProgram( s->program );
      glUniform1f( s->dt, 0.3f );
      glUniform1i( s->parami, 1 );
      glUniform1f( s->paramf, 2.f );
      glUniform2f( s->paramv, 0.5f, 0.f );
      gl_renderShader( 200., 200., 20., 20., 0., s, &cWhite, centred );
      int x0 = centred ? 180 : 200, y0 = centred ? 180 : 200, n = centred ? 40 : 20;
      EXPECT_GT( lit( x0, y0, n, n ), 10 ) << "marker " << ( s - first );
      EXPECT_EQ( lit( 0, 0, 1280, 720 ), lit( x0, y0, n, n ) ) << "marker " << ( s - first );
   }
   /* The progress bar is filled up to its progress. */
   glClear( GL_COLOR_BUFFER_BIT );
   glUseProgram( shaders.progressbar.program );
   glUniform1f( shaders.progressbar.paramf, 0.f );
   glUniform2f( shaders.progressbar.paramv, 0.25f, 0.f );
   gl_renderShader( 100., 100., 400., 20., 0., &shaders.progressbar, &cWhite, 0 );
   Rgb filled = pixel( 150, 110 ), empty = pixel( 400, 110 );
   EXPECT_GT( filled.r, empty.r + 50 );
}

TEST_F( Render, SmoothProgramDrawsVertexColours )
{
   const GLfloat verts[] = { 0, 0, 100, 0, 0, 100 };
   const GLfloat cols[]  = { 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1 };
   Vbo          *v = gl_vboCreateStatic( sizeof( verts ), verts );
   Vbo          *c = gl_vboCreateStatic( sizeof( cols ), cols );
   gl_beginSmoothProgram( &gl_view_matrix );
   gl_vboActivateAttribOffset( v, shaders.smooth.vertex, 2, GL_FLOAT, 0 );
   gl_vboActivateAttribOffset( c, shaders.smooth.vertex_color, 4, GL_FLOAT, 0 );
   glDrawArrays( GL_TRIANGLES, 0, 3 );
   gl_endSmoothProgram();
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
   EXPECT_TRUE( near( pixel( 10, 10 ), { 255, 0, 0 } ) );
   EXPECT_TRUE( black( pixel( 90, 90 ) ) );
   gl_vboDestroy( v );
   gl_vboDestroy( c );
}

/* Pseudo-random bytes, the same every run. */
unsigned int noiseNext( unsigned int *seed )
{
   *seed = *seed * 1103515245u + 12345u;
   return *seed >> 16;
}

/* An RGBA surface of noise with alpha 0 everywhere but where a test sets it. */
SDL_Surface *clearNoise( int w, int h, unsigned int seed )
{
   SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat( 0, w, h, 32, SDL_PIXELFORMAT_RGBA32 );
   for ( int y = 0; y < h; y++ )
      for ( int x = 0; x < w; x++ ) {
         Uint8 *p = (Uint8 *)s->pixels + y * s->pitch + 4 * x;
         for ( int c = 0; c < 3; c++ )
            p[c] = (Uint8)noiseNext( &seed );
         p[3] = 0;
      }
   return s;
}

/* Gives the texels of the box x0..x1, y0..y1 (rows from the top) alpha. */
void showRect( SDL_Surface *s, int x0, int y0, int x1, int y1, unsigned int seed )
{
   for ( int y = y0; y < y1; y++ )
      for ( int x = x0; x < x1; x++ )
         ( (Uint8 *)s->pixels )[y * s->pitch + 4 * x + 3] = (Uint8)( 1 + noiseNext( &seed ) % 255 );
}

TEST_F( Render, ShownBoxesHoldEveryTexelSamplingCanReach )
{
   /* Two cells of 16 x 16; rows counted from the top. */
   SDL_Surface *s = clearNoise( 32, 16, 1 );
   showRect( s, 5, 6, 6, 7, 2 );   /* one texel of cell 0 */
   showRect( s, 15, 8, 16, 9, 3 ); /* cell 0's last column: within reach of cell 1 */
   Texture *t = gl_loadImagePad( NULL, s, TEX_FLIPPED | TEX_MIPMAPS, 32, 16, 2, 1, 1 );
   ASSERT_NE( t, nullptr );
   const int R = TEX_SHOWN_REACH;
   /* Along the diagonals a texel (x, y) grown by R spans x + y - 2R to
    * x + y + 2 + 2R and x - y - 1 - 2R to x - y + 1 + 2R. */
   const struct {
      int cell;
      int box[4];
      int slant[4];
   } cases[] = {
      { 0,
        { 5 - R, 6 - R, 16, std::min( 16, 9 + R ) },
        { 11 - 2 * R, 23 + 2 + 2 * R, -1 - 1 - 2 * R, 7 + 1 + 2 * R } },
      /* Cell 1 starts at x 16: the texel at 15 is its column -1. */
      { 1, { 0, 8 - R, -1 + R + 1, 9 + R }, { 7 - 2 * R, 7 + 2 + 2 * R, -9 - 1 - 2 * R, -9 + 1 + 2 * R } },
   };
   for ( const auto &c : cases ) {
      int box[4], slant[4];
      ASSERT_TRUE( gl_texShown( t, c.cell, 0, box ) );
      ASSERT_TRUE( gl_texShownSlant( t, c.cell, 0, slant ) );
      for ( int i = 0; i < 4; i++ ) {
         EXPECT_EQ( box[i], c.box[i] ) << "cell " << c.cell << " side " << i;
         EXPECT_EQ( slant[i], c.slant[i] ) << "cell " << c.cell << " diagonal bound " << i;
      }
   }
   gl_freeTexture( t );

   /* A cell with nothing in reach is empty; a plain image has no boxes. */
   s = clearNoise( 64, 16, 4 );
   showRect( s, 2, 2, 4, 4, 5 );
   t = gl_loadImagePad( NULL, s, TEX_FLIPPED, 64, 16, 4, 1, 0 );
   int box[4];
   ASSERT_TRUE( gl_texShown( t, 2, 0, box ) );
   EXPECT_TRUE( box[0] >= box[2] || box[1] >= box[3] );
   gl_freeTexture( t );
   t = gl_loadImagePad( NULL, s, TEX_FLIPPED | TEX_MIPMAPS, 64, 16, 1, 1, 1 );
   EXPECT_FALSE( gl_texShown( t, 0, 0, box ) );
   EXPECT_FALSE( gl_texShownSlant( t, 0, 0, box ) );
   gl_freeTexture( t );
}

/* How a sprite of CutScene is drawn: whole under a scissor that covers
 * the screen already, cut alone by gl_clipSprite, or queued. */
enum class SpriteWay { WHOLE, CUT, QUEUED };

/*
 * Sheets whose cells hold shapes that leave most of them empty (small,
 * touching a neighbour, at the sheet's edge, none), the engine sheet's
 * shape shifted so the two boxes differ, over a background of noise.
 */
struct CutScene {
   static const int CW = 40, CH = 36, W = 4 * CW, H = 2 * CH;
   Texture         *plain = NULL, *a = NULL, *b = NULL, *back = NULL;
   GLuint           q     = 0;

   /* Slanted, the cells hold shapes a turned ship's would: bands along
    * either diagonal, a disc, a wedge, leaving the corners of their boxes
    * empty. */
   explicit CutScene( bool slanted = false )
   {
      const int shapes[8][4] = {
         { 10, 10, 18, 20 }, { 0, 5, 6, 30 },   { 30, 0, 40, 8 },   { 15, 15, 16, 16 },
         { 2, 28, 38, 36 },  { 0, 0, 40, 36 },  { 20, 10, 40, 12 }, { 0, 0, 0, 0 },
      };
      SDL_Surface *sa = clearNoise( W, H, 10 ), *sb = clearNoise( W, H, 20 );
      for ( int i = 0; i < 8; i++ ) {
         int ox = ( i % 4 ) * CW, oy = ( i / 4 ) * CH;
         const int *r = shapes[i];
         if ( slanted ) {
            showSlanted( sa, ox, oy, i, 0, 30 + i );
            showSlanted( sb, ox, oy, i, 3, 40 + i );
            continue;
         }
         showRect( sa, ox + r[0], oy + r[1], ox + r[2], oy + r[3], 30 + i );
         showRect( sb, ox + r[0] / 2, oy + r[1], ox + r[2] / 2, oy + r[3], 40 + i );
      }
      /* An explosion's sheet: no mipmaps, drawn cell by cell. */
      plain = gl_loadImagePad( NULL, sa, TEX_FLIPPED, W, H, 4, 2, 0 );
      a     = gl_loadImagePad( NULL, sa, TEX_FLIPPED | TEX_MIPMAPS, W, H, 4, 2, 1 );
      b     = gl_loadImagePad( NULL, sb, TEX_FLIPPED | TEX_MIPMAPS, W, H, 4, 2, 1 );
      SDL_Surface *bg = clearNoise( 64, 64, 50 );
      showRect( bg, 0, 0, 64, 64, 51 );
      back = gl_loadImagePad( NULL, bg, TEX_FLIPPED, 64, 64, 1, 1, 1 );
      glGenQueries( 1, &q );
   }
   ~CutScene( void )
   {
      glDeleteQueries( 1, &q );
      gl_setCamera( 0., 0., 1. );
      gl_freeTexture( back );
      gl_freeTexture( plain );
      gl_freeTexture( a );
      gl_freeTexture( b );
   }
   bool ok( void ) const { return plain != NULL && a != NULL && b != NULL && back != NULL; }

   /* Gives alpha to the texels of slanted shape i (moved shift columns
    * right) in the cell at (ox, oy). */
   static void showSlanted( SDL_Surface *s, int ox, int oy, int i, int shift, unsigned int seed )
   {
      for ( int y = 0; y < CH; y++ )
         for ( int x = 0; x < CW; x++ ) {
            int  u = x - shift, v = y, in = 0;
            switch ( i ) {
            case 0: in = abs( u * CH - v * CW ) <= 3 * CW; break;             /* band \ */
            case 1: in = abs( u * CH - ( CH - 1 - v ) * CW ) <= 2 * CW; break; /* band / */
            case 2: in = ( u - 18 ) * ( u - 18 ) + ( v - 17 ) * ( v - 17 ) <= 144; break;
            case 3: in = u >= 4 && v >= 4 && u + v <= 30; break;              /* wedge */
            case 4: in = abs( u * CH - v * CW ) <= CW && v >= 10 && v < 26; break;
            case 5: in = abs( ( u - 20 ) * CH + ( v - 18 ) * CW ) <= 4 * CW; break;
            case 6: in = ( u - 30 ) * ( u - 30 ) + ( v - 8 ) * ( v - 8 ) <= 36; break;
            default: break; /* nothing */
            }
            if ( in )
               showRect( s, ox + x, oy + y, ox + x + 1, oy + y + 1, seed + x + y * CW );
         }
   }

   /* Every cell along a row, each at its own fraction of a pixel; inter
    * below 0 draws the plain sheet at the scale of the zoom.  Gives the
    * pixels, and the samples the sprites passed. */
   std::vector<unsigned char> draw( double scale, double zoom, double off, double inter,
                                    SpriteWay way, GLuint *samples )
   {
      int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
      gl_setCamera( 0., 0., 1. );
      glClear( GL_COLOR_BUFFER_BIT );
      gl_blitTexture( back, 0., 0., w, h, 0., 0., 1., 1., NULL, 0. );
      if ( way == SpriteWay::WHOLE ) {
         glScissor( 0, 0, w, h );
         glEnable( GL_SCISSOR_TEST );
      }
      gl_setCamera( 0., 0., zoom );
      glBeginQuery( GL_SAMPLES_PASSED, q );
      if ( way == SpriteWay::QUEUED )
         gl_spriteBatchBegin();
      for ( int i = 0; i < 8; i++ ) {
         double x = ( i - 4 ) * 130. + off * i, y = off - 20. * i;
         if ( inter < 0. )
            gl_blitSprite( plain, x, y, i % 4, i / 4, NULL );
         else
            gl_blitSpriteInterpolateScale( a, b, inter, x, y, scale, scale, i % 4, i / 4, NULL );
      }
      if ( way == SpriteWay::QUEUED )
         gl_spriteBatchEnd();
      glEndQuery( GL_SAMPLES_PASSED );
      glGetQueryObjectuiv( q, GL_QUERY_RESULT, samples );
      if ( way == SpriteWay::WHOLE )
         gl_clipRectEnd();
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      return px;
   }

   /* The row drawn whole and queued, and the samples passed each of the
    * three ways. */
   struct Ways {
      std::vector<unsigned char> whole, queued;
      GLuint                     wholeSamples = 0, cutSamples = 0, queuedSamples = 0;
   };
   Ways drawWays( double scale, double zoom, double off, double inter )
   {
      Ways r;
      r.whole  = draw( scale, zoom, off, inter, SpriteWay::WHOLE, &r.wholeSamples );
      r.queued = draw( scale, zoom, off, inter, SpriteWay::QUEUED, &r.queuedSamples );
      draw( scale, zoom, off, inter, SpriteWay::CUT, &r.cutSamples );
      return r;
   }
};

/* Whether two pictures of the screen differ only by rounding: at most one
 * pixel in a thousand at all, none by more than 2 of 255 in a channel but
 * for up to flips pixels (where a pixel's centre falls exactly on a texel's
 * edge, rounding may read the texel next to it). */
::testing::AssertionResult withinRounding( const std::vector<unsigned char> &ref,
                                           const std::vector<unsigned char> &got,
                                           int flips_allowed = 0 )
{
   int    differ = 0, worst = 0, flips = 0;
   size_t n      = ref.size() / 4;
   for ( size_t i = 0; i < n; i++ ) {
      int d = 0;
      for ( int c = 0; c < 3; c++ )
         d = std::max( d, abs( ref[4 * i + c] - got[4 * i + c] ) );
      differ += ( d > 0 );
      worst = std::max( worst, d );
      flips += ( d > 2 );
   }
   if ( flips <= flips_allowed && differ * 1000 <= (int)n )
      return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << differ << " pixels differ, " << flips
                                        << " by more than 2, by up to " << worst;
}

TEST_F( Render, SpritesCutToWhatCanShowDrawTheSamePixels )
{
   CutScene scene;
   ASSERT_TRUE( scene.ok() );
   int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   const double scales[] = { 1., 1.5, 2.37 };
   const double zooms[]  = { 1., 1.25 };
   const double offs[]   = { 0., 0.25, 0.5, 0.71 };
   /* Below 0: the plain sheet, at the scale of the zoom. */
   const double inters[] = { 1., 0., 0.35, -1. };
   for ( double sc : scales )
      for ( double z : zooms )
         for ( double o : offs )
            for ( double in : inters ) {
               GLuint whole = 0, cut = 0;
               auto   ref = scene.draw( sc, z, o, in, SpriteWay::WHOLE, &whole );
               auto   got = scene.draw( sc, z, o, in, SpriteWay::CUT, &cut );
               auto   d   = testutil_comparePixels( ref, got, w, h, "sprite-whole.png",
                                                    "sprite-cut.png" );
               EXPECT_EQ( d.differ, 0 ) << "scale " << sc << " zoom " << z << " offset " << o
                                        << " inter " << in;
               EXPECT_LT( cut, whole ) << "scale " << sc << " zoom " << z;
            }

   /* Smaller than 1:1 the sampler reads farther: the whole quad is drawn. */
   for ( double in : { 1., -1. } ) {
      GLuint whole = 0, cut = 0;
      scene.draw( 0.75, 0.75, 0.3, in, SpriteWay::WHOLE, &whole );
      scene.draw( 0.75, 0.75, 0.3, in, SpriteWay::CUT, &cut );
      EXPECT_EQ( cut, whole ) << in;
   }
}

/* Calls f( scale, zoom, offset, inter ) for every case of the four tables. */
template <size_t A, size_t B, size_t C, size_t D, typename F>
void eachSpriteCase( const double ( &scales )[A], const double ( &zooms )[B],
                     const double ( &offs )[C], const double ( &inters )[D], F f )
{
   for ( double sc : scales )
      for ( double z : zooms )
         for ( double o : offs )
            for ( double in : inters )
               f( sc, z, o, in );
}

/* Queued sprites are cut by their quads, not the scissor: their texture
 * coordinates move by rounding, and no more. */
TEST_F( Render, QueuedSpritesAreCutAndDrawTheSamePixelsWithinRounding )
{
   CutScene scene;
   ASSERT_TRUE( scene.ok() );
   const double scales[] = { 1., 1.5, 2.37 };
   const double zooms[]  = { 1., 1.25, 0.75 };
   /* 0 at zoom 1.25 puts pixel centres exactly on texel edges. */
   const double offs[]   = { 0., 0.25, 0.71 };
   const double inters[] = { 1., 0., 0.35, -1. };
   eachSpriteCase( scales, zooms, offs, inters, [&]( double sc, double z, double o, double in ) {
      auto   r       = scene.drawWays( sc, z, o, in );
      GLuint whole = r.wholeSamples, queued = r.queuedSamples, cut = r.cutSamples;
      int    aligned = ( o == 0. && z != 1. );
      EXPECT_TRUE( withinRounding( r.whole, r.queued, aligned ? 10 : 0 ) )
         << "scale " << sc << " zoom " << z << " offset " << o << " inter " << in;
      /* As much is cut as by the scissor, give or take a pixel's edge. */
      EXPECT_LE( queued, cut + cut / 20 ) << "scale " << sc << " zoom " << z;
      if ( sc * z >= 1. && ( in >= 0. || z >= 1. ) )
         EXPECT_LT( queued, whole ) << "scale " << sc << " zoom " << z;
   } );
   GLint v = -1;
   glGetIntegerv( GL_ACTIVE_TEXTURE, &v );
   EXPECT_EQ( v, GL_TEXTURE0 );
}

/* Shapes along the diagonals leave the corners of their boxes empty: a
 * queued sprite leaves them out too where it can, and draws what the whole
 * quad draws but for rounding.  A mipmapped sheet is only cut so at 1:1. */
TEST_F( Render, QueuedSpritesCutAtTheirEmptyCornersDrawTheSamePixels )
{
   CutScene scene( true );
   ASSERT_TRUE( scene.ok() );
   const double scales[] = { 1., 1.5, 2.37 };
   const double zooms[]  = { 1., 1.25, 0.8 };
   /* None puts pixel centres on texel edges, where rounding picks either
    * texel (the sprites cut to their boxes are tried there). */
   const double offs[]   = { 0.35, 0.71 };
   const double inters[] = { 1., 0., 0.35, -1. };
   eachSpriteCase( scales, zooms, offs, inters, [&]( double sc, double z, double o, double in ) {
      auto   r = scene.drawWays( sc, z, o, in );
      GLuint queued = r.queuedSamples, boxed = r.cutSamples;
      EXPECT_TRUE( withinRounding( r.whole, r.queued ) )
         << "scale " << sc << " zoom " << z << " offset " << o << " inter " << in;
      /* The scissor cuts to the box alone; the corners cut here are a
       * twentieth of it and more. */
      double mag = ( in < 0. ) ? z : sc * z;
      if ( mag == 1. || ( in < 0. && mag > 1. ) )
         EXPECT_LT( queued * 20, boxed * 19 ) << "scale " << sc << " zoom " << z << " offset "
                                              << o << " inter " << in << ": " << queued
                                              << " of " << boxed;
      else
         EXPECT_LE( queued, boxed + boxed / 20 )
            << "scale " << sc << " zoom " << z << " offset " << o << " inter " << in;
   } );
}

/* A scene's sheets written to a directory as PNG files and mounted at
 * "glow/": loaded from there they wait undecoded until drawn, as a pack's
 * ship sheets do. */
struct PackedSheets {
   std::string dir;
   bool        ok = false;

   explicit PackedSheets( const CutScene &scene )
   {
      dir = testutil_tmpdir();
      ok  = !dir.empty() && save( scene.a, "body.png" ) && save( scene.b, "engine.png" ) &&
           PHYSFS_mount( dir.c_str(), "glow", 1 ) != 0;
   }
   ~PackedSheets( void )
   {
      if ( ok )
         PHYSFS_unmount( dir.c_str() );
   }
   bool save( const Texture *t, const char *name )
   {
      std::vector<unsigned char> px = testutil_texPixels( t );
      int                        w = (int)t->w, h = (int)t->h;
      if ( px.size() != (size_t)w * h * 4 )
         return false;
      SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom( px.data(), w, h, 32, 4 * w,
                                                          SDL_PIXELFORMAT_RGBA32 );
      bool saved = s != NULL && IMG_SavePNG( s, ( dir + "/" + name ).c_str() ) == 0;
      SDL_FreeSurface( s );
      return saved;
   }
   /* Fresh copies of the body and engine sheets, undecoded. */
   static Texture *body( void ) { return gl_newSprite( "glow/body.png", 4, 2, TEX_MIPMAPS ); }
   static Texture *engine( void )
   {
      return gl_newSprite( "glow/engine.png", 4, 2, TEX_MIPMAPS );
   }
};

/* At full engine glow (inter 0) a ship shows its engine sheet alone: its
 * body sheet is not decoded for it.  Part way, or without an engine sheet,
 * the body is.  Whichever way the sprites go, the picture is the one drawn
 * with both sheets uploaded beforehand. */
TEST_F( Render, ABodySheetIsDecodedOnlyWhenItShows )
{
   CutScene scene;
   ASSERT_TRUE( scene.ok() );
   PackedSheets packed( scene );
   ASSERT_TRUE( packed.ok );
   int          w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   const struct {
      bool   engine;
      double inter;
      bool   bodyDecoded, engineDecoded;
   } cases[] = {
      { true, 0., false, true },   { true, 1e-9, true, true }, { true, 0.35, true, true },
      { true, 1., true, false },   { false, 0., true, false }, { false, 0.35, true, false },
   };
   const SpriteWay ways[]  = { SpriteWay::WHOLE, SpriteWay::CUT, SpriteWay::QUEUED };
   const double    views[][2] = { { 1., 1. }, { 2.37, 1.25 }, { 1., 0.75 } };
   for ( SpriteWay way : ways )
      for ( const auto &v : views )
         for ( const auto &c : cases ) {
            Texture *upA = scene.a, *upB = scene.b;
            GLuint   samples;
            scene.b  = c.engine ? upB : NULL;
            auto ref = scene.draw( v[0], v[1], 0.25, c.inter, way, &samples );

            Texture *body   = PackedSheets::body();
            Texture *engine = c.engine ? PackedSheets::engine() : NULL;
            ASSERT_NE( body, nullptr );
            ASSERT_NE( body->pending, nullptr );
            ASSERT_TRUE( !c.engine || ( engine != NULL && engine->pending != NULL ) );
            scene.a  = body;
            scene.b  = engine;
            auto got = scene.draw( v[0], v[1], 0.25, c.inter, way, &samples );
            scene.a  = upA;
            scene.b  = upB;

            std::ostringstream what;
            what << "way " << (int)way << " scale " << v[0] << " zoom " << v[1] << " inter "
                 << c.inter << ( c.engine ? "" : " without engine sheet" );
            auto d = testutil_comparePixels( ref, got, w, h, "glow-uploaded.png",
                                             "glow-pending.png" );
            EXPECT_GT( d.lit, 0 ) << what.str();
            EXPECT_EQ( d.differ, 0 ) << what.str();
            EXPECT_EQ( body->pending == NULL, c.bodyDecoded ) << what.str();
            EXPECT_EQ( body->texture != 0, c.bodyDecoded ) << what.str();
            if ( engine != NULL )
               EXPECT_EQ( engine->pending == NULL, c.engineDecoded ) << what.str();
            gl_freeTexture( body );
            gl_freeTexture( engine );
         }
}

/* A body sheet uploaded once keeps its pixels while its ship glows in full
 * and shows only its engine sheet: it is still drawn as far as the sweep
 * of idle sheets is concerned.  Once the ship is gone it goes. */
TEST_F( Render, ABodySheetHiddenByTheGlowIsNotSweptWhileItsShipShows )
{
   CutScene scene;
   ASSERT_TRUE( scene.ok() );
   PackedSheets packed( scene );
   ASSERT_TRUE( packed.ok );
   /* A clock of its own, far from any other sweep's; the idle limit is 5 s. */
   const Uint32 IDLE = 5000;
   Uint32       now  = 50000000;
   Texture     *body = PackedSheets::body(), *engine = PackedSheets::engine();
   ASSERT_NE( body, nullptr );
   ASSERT_NE( engine, nullptr );
   gl_texSweep( now, IDLE );
   gl_blitSpriteInterpolateScale( body, engine, 0.5, 0., 0., 1., 1., 1, 0, NULL );
   ASSERT_NE( body->texture, 0u );
   GLuint name = body->texture;
   for ( int i = 0; i < 5; i++ ) {
      now += 2000;
      gl_texSweep( now, IDLE );
      gl_blitSpriteInterpolateScale( body, engine, 0., 0., 0., 1., 1., 1, 0, NULL );
   }
   EXPECT_EQ( body->texture, name );
   EXPECT_EQ( body->pending, nullptr );
   now += IDLE + 1000;
   EXPECT_GE( gl_texSweep( now, IDLE ), 2 );
   EXPECT_EQ( body->texture, 0u );
   EXPECT_NE( body->pending, nullptr );
   EXPECT_EQ( engine->texture, 0u );
   gl_freeTexture( body );
   gl_freeTexture( engine );
}

/* Every worker of the pool held until let go, so that a job given to the
 * pool after them waits in its queue. */
struct PoolBlock {
   SDL_sem     *go = SDL_CreateSemaphore( 0 );
   SDL_atomic_t left{};
   int          n = threadpool_maxThreads();

   PoolBlock( void )
   {
      SDL_AtomicSet( &left, n );
      for ( int i = 0; i < n; i++ )
         threadpool_newJob( hold, this );
   }
   ~PoolBlock( void )
   {
      release();
      while ( SDL_AtomicGet( &left ) > 0 )
         SDL_Delay( 1 );
      SDL_DestroySemaphore( go );
   }
   void release( void )
   {
      for ( ; n > 0; n-- )
         SDL_SemPost( go );
   }
   static int hold( void *data )
   {
      PoolBlock *b = (PoolBlock *)data;
      SDL_SemWait( b->go );
      SDL_AtomicAdd( &b->left, -1 );
      return 0;
   }
};

/* A ship's sheets prepared as it arrives decode on the pool.  While their
 * job waits, the frame leaves the ship out rather than wait for it; once
 * decoded, with the mipmaps, opacity and boxes made beside the decoding,
 * it draws the pixels of sheets uploaded beforehand, every way sprites go. */
TEST_F( Render, PreparedSheetsDecodeOnThePoolAndNoFrameWaitsForThem )
{
   CutScene scene;
   ASSERT_TRUE( scene.ok() );
   PackedSheets packed( scene );
   ASSERT_TRUE( packed.ok );
   threadpool_init();
   int             was    = gl_texDecodeAhead( 1 );
   int             w      = gl_screen.pixel_w, h = gl_screen.pixel_h;
   const SpriteWay ways[] = { SpriteWay::WHOLE, SpriteWay::CUT, SpriteWay::QUEUED };
   for ( SpriteWay way : ways )
      for ( double zoom : { 1., 0.6 } ) {
         GLuint samples = 0;
         auto   ref     = scene.draw( 1., zoom, 0.25, 0.35, way, &samples );
         Texture *upA = scene.a, *upB = scene.b, *body, *engine;
         std::ostringstream what;
         what << "way " << (int)way << " zoom " << zoom;
         {
            /* One sheet loaded before decoding ahead is on, as a ship's
             * are, one after, its job given to the pool at its load. */
            PoolBlock block;
            gl_texDecodeAhead( 0 );
            body = PackedSheets::body();
            gl_texDecodeAhead( 1 );
            engine = PackedSheets::engine();
            ASSERT_NE( body, nullptr );
            ASSERT_NE( engine, nullptr );
            scene.a = body;
            scene.b = engine;
            EXPECT_TRUE( gl_texReady( body ) ); /* decoded when drawn, as before */
            gl_texPrepare( body );
            gl_texPrepare( engine );
            EXPECT_FALSE( gl_texReady( body ) ) << what.str();
            EXPECT_FALSE( gl_texReady( engine ) ) << what.str();
            scene.draw( 1., zoom, 0.25, 0.35, way, &samples );
            EXPECT_EQ( samples, 0u ) << what.str();
            EXPECT_NE( body->pending, nullptr ) << what.str();
         }
         for ( int i = 0; i < 10000 && !( gl_texReady( body ) && gl_texReady( engine ) ); i++ )
            SDL_Delay( 1 );
         ASSERT_TRUE( gl_texReady( body ) && gl_texReady( engine ) ) << what.str();
         auto got = scene.draw( 1., zoom, 0.25, 0.35, way, &samples );
         auto d   = testutil_comparePixels( ref, got, w, h, "prepared-uploaded.png",
                                            "prepared-pool.png" );
         EXPECT_GT( d.lit, 0 ) << what.str();
         EXPECT_EQ( d.differ, 0 ) << what.str();
         EXPECT_EQ( body->pending, nullptr ) << what.str();
         EXPECT_EQ( body->opaque, upA->opaque ) << what.str();
         scene.a = upA;
         scene.b = upB;
         gl_freeTexture( body );
         gl_freeTexture( engine );
      }
   gl_texDecodeAhead( was );
}

/* Opaque sheets of distinct noise: a sprite drawn in the wrong order where
 * two overlap shows the wrong sheet, far beyond rounding. */
TEST_F( Render, QueuedSpritesKeepTheirOrderWhereTheyOverlap )
{
   const int    S = 32;
   Texture     *sheet[3];
   for ( int k = 0; k < 3; k++ ) {
      SDL_Surface *s = clearNoise( 2 * S, S, 60 + k );
      showRect( s, 0, 0, 2 * S, S, 70 + k );
      for ( int y = 0; y < S; y++ )
         for ( int x = 0; x < 2 * S; x++ )
            ( (Uint8 *)s->pixels )[y * s->pitch + 4 * x + 3] = 255;
      sheet[k] = gl_loadImagePad( NULL, s, TEX_FLIPPED | TEX_MIPMAPS, 2 * S, S, 2, 1, 1 );
      ASSERT_NE( sheet[k], nullptr );
   }
   const Colour tint = { 0.5f, 1.f, 0.75f, 0.8f };
   /* Sheet, blend partner (-1: none), inter, position, tint.  Runs of the
    * same sheets are broken by overlaps and joined across gaps. */
   const struct {
      int           k, kb;
      double        inter, x, y;
      const Colour *c;
   } sprites[] = {
      { 0, -1, 1., 0., 0., NULL },       { 1, -1, 1., 10., 5., NULL },
      { 0, -1, 1., 20., 0., NULL },      { 0, -1, 1., 300., 0., NULL },
      { 1, -1, 1., 310., 8., &tint },    { 0, 1, 0.4, 315., 12., NULL },
      { 0, 1, 0.6, -300., 0., NULL },    { 2, -1, 1., -290., 6., NULL },
      { 0, 1, 0.2, -280., -4., &tint },  { 1, -1, 1., 25., -3., NULL },
      { 0, 2, 0., -200., 100., NULL },   { 2, -1, 1., -190., 100., NULL },
   };
   int  w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   auto draw = [&]( bool queued ) {
      glClear( GL_COLOR_BUFFER_BIT );
      if ( !queued ) {
         glScissor( 0, 0, w, h );
         glEnable( GL_SCISSOR_TEST );
      } else
         gl_spriteBatchBegin();
      for ( const auto &sp : sprites )
         gl_blitSpriteInterpolateScale( sheet[sp.k], sp.kb < 0 ? NULL : sheet[sp.kb], sp.inter,
                                        sp.x, sp.y, 1., 1., ( sp.k + (int)sp.x ) & 1, 0, sp.c );
      if ( queued )
         gl_spriteBatchEnd();
      else
         gl_clipRectEnd();
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      return px;
   };
   auto ref = draw( false );
   auto got = draw( true );
   EXPECT_TRUE( withinRounding( ref, got ) );
   for ( Texture *t : sheet )
      gl_freeTexture( t );
}

/* Runs of two kinds drawn by the queue, noted in the order drawn: kind,
 * key and how many shapes (one byte of vertices each). */
struct DrawnRun {
   char kind;
   int  key, shapes;
   bool operator==( const DrawnRun &o ) const
   {
      return kind == o.kind && key == o.key && shapes == o.shapes;
   }
};
std::vector<DrawnRun> drawnRuns;

void drawRunA( const GLuint key[2], const void *, size_t bytes, const GLuint *, int )
{
   drawnRuns.push_back( { 'a', (int)key[0], (int)bytes } );
}
void drawRunB( const GLuint key[2], const void *, size_t bytes, const GLuint *, int )
{
   drawnRuns.push_back( { 'b', (int)key[0], (int)bytes } );
}
const GlRunKind runKindA = { drawRunA };
const GlRunKind runKindB = { drawRunB };

/* One queue holds shapes of both kinds (say ships and the trails over
 * them): a shape joins the last run of its kind and key unless something
 * queued after that run meets it, whatever its kind, so overlapping shapes
 * keep their order without drawing what came before them. */
TEST_F( Render, RunsOfKindsKeepTheOrderOfWhatOverlaps )
{
   const GlBox left = { 0., 0., 10., 10. }, leftToo = { 5., 5., 15., 15. };
   const GlBox right = { 100., 0., 110., 10. }, far = { 500., 500., 510., 510. };
   struct Shape {
      char         kind;
      int          key;
      const GlBox *box;
   };
   const struct {
      const char               *what;
      std::vector<Shape>        shapes;
      std::vector<DrawnRun>     drawn;
   } cases[] = {
      { "apart, every kind joins its run",
        { { 'a', 1, &left }, { 'b', 7, &left }, { 'a', 1, &right }, { 'b', 7, &right } },
        { { 'a', 1, 2 }, { 'b', 7, 2 } } },
      { "a ship under a trail comes after it",
        { { 'a', 1, &left }, { 'b', 7, &left }, { 'a', 1, &leftToo }, { 'b', 7, &leftToo } },
        { { 'a', 1, 1 }, { 'b', 7, 1 }, { 'a', 1, 1 }, { 'b', 7, 1 } } },
      { "a ship joins its run past a trail elsewhere",
        { { 'a', 1, &left }, { 'b', 7, &right }, { 'a', 1, &leftToo }, { 'b', 7, &far } },
        { { 'a', 1, 2 }, { 'b', 7, 2 } } },
      { "other keys meet runs too",
        { { 'a', 1, &left }, { 'a', 2, &leftToo }, { 'a', 1, &left }, { 'b', 3, &far },
          { 'a', 2, &far } },
        { { 'a', 1, 1 }, { 'a', 2, 1 }, { 'a', 1, 1 }, { 'b', 3, 1 }, { 'a', 2, 1 } } },
      { "the same key of another kind is another run",
        { { 'a', 4, &left }, { 'b', 4, &right }, { 'a', 4, &far } },
        { { 'a', 4, 2 }, { 'b', 4, 1 } } },
   };
   for ( const auto &c : cases ) {
      drawnRuns.clear();
      for ( const Shape &sh : c.shapes ) {
         GlRun *run = gl_runQueue( sh.kind == 'a' ? &runKindA : &runKindB, (GLuint)sh.key, 0,
                                   sh.box );
         size_t before;
         *(char *)gl_runVerts( run, 1, &before ) = 0;
      }
      gl_runFlush();
      EXPECT_EQ( drawnRuns, c.drawn ) << c.what;
      /* The flush emptied the queue. */
      drawnRuns.clear();
      gl_runFlush();
      EXPECT_TRUE( drawnRuns.empty() ) << c.what;
   }
}

} // namespace
