/*
 * Script module canvas under Xvfb: drawing into a canvas and drawing it
 * back, selecting and returning, copies of the window, and errors.
 */
#include <physfs.h>

#include "qlua_canvas.h"
#include "qlua_gfx_fixture.h"

namespace {

using QluaCanvas = QluaGfxFixture;

GLint boundFramebuffer( void )
{
   GLint fbo;
   glGetIntegerv( GL_DRAW_FRAMEBUFFER_BINDING, &fbo );
   return fbo;
}

/*
 * Canvases count against the scripts' memory with their GL texture: eight
 * of 8192 × 8192 (half a gigabyte each) are refused with a script error,
 * where the old code held gigabytes.  Screen-sized ones, what a script
 * draws effects into, fit many times over and are given back when
 * collected.  A canvas's texture a script keeps counts as the canvas did:
 * the old code gave the count back with the canvas and kept the texture.
 */
TEST_F( QluaCanvas, CanvasesCountAgainstTheScriptMemory )
{
   int status = testutil_runBoundedAfresh(
      [&]() {
         gfxWatchResident( 1536 );
         /* What is tested is the memory: the software renderer clearing
          * canvases of 4096 x 4096 in the sanitizer build on a busy machine
          * comes near the processor time backstop. */
         qlua_setTimeLimit( 60000 );
         qlua_env    env = gfxEnv( 1 );
         std::string got = run( env, "keep = {} local n, err = 0, 'none' for i = 1, 8 do\n"
                                     "   local ok, c = pcall( canvas.new, 8192, 8192 )\n"
                                     "   if ok then keep[#keep + 1] = c n = n + 1 else err = c end end\n"
                                     "return n, err" );
         if ( got.find( "not enough memory" ) == std::string::npos ) {
            fprintf( stderr, "got: %s\n", got.c_str() );
            return 1;
         }
         /* A canvas's texture kept after the canvas is dropped still counts. */
         got = run( env, "keep = nil collectgarbage()\n"
                         "keep = {} local err = 'none' for i = 1, 12 do\n"
                         "   local ok, t = pcall( function() return canvas.new( 4096, 4096 ):getTex() end )\n"
                         "   if ok then keep[#keep + 1] = t else err = t end end\n"
                         "return #keep, err" );
         if ( got.find( "not enough memory" ) == std::string::npos ) {
            fprintf( stderr, "got: %s\n", got.c_str() );
            return 2;
         }
         return 0;
      },
      300 );
   EXPECT_EQ( status, 0 ) << "-1: never returned; 99: took too much memory";

   qlua_env env = gfxEnv( 1 );
   EXPECT_EQ( run( env, "keep = {} for i = 1, 6 do keep[i] = canvas.new( 1920, 1080 ) end\n"
                        "keep[7] = gfx.screenshot() return #keep" ),
              "7" );
   QluaMem mem;
   qlua_memStats( &mem );
   EXPECT_GE( mem.native, (int64_t)6 * 1920 * 1080 * 8 );
   EXPECT_LT( mem.native + mem.heap, mem.max / 2 );
   run( env, "keep = nil" );
   lua_gc( qorvL, LUA_GCCOLLECT, 0 );
   qlua_memStats( &mem );
   EXPECT_EQ( mem.native, 0 );
}

TEST_F( QluaCanvas, DrawIntoACanvasAndBack )
{
   qlua_env env = gfxEnv( 1 );
   /* The canvas spans the screen's coordinates: its left half is x < 640. */
   ASSERT_EQ( run( env, "c = canvas.new( 128, 128 )\n"
                        "canvas.set( c )\n"
                        "c:clear( colour.new( 0, 0, 1 ) )\n"
                        "gfx.renderRect( 0, 0, 640, 720, colour.new( 1, 0, 0 ) )\n"
                        "canvas.set()\n"
                        "gfx.renderTex( c:getTex(), 500, 300 )" ),
              "" );
   EXPECT_EQ( gl_screen.cur_fbo, 0u );
   EXPECT_EQ( boundFramebuffer(), 0 );
   EXPECT_TRUE( gfxPixelIs( pixel( 530, 364 ), 255, 0, 0 ) );
   EXPECT_TRUE( gfxPixelIs( pixel( 600, 364 ), 0, 0, 255 ) );
   EXPECT_TRUE( gfxPixelIs( pixel( 640, 364 ), 0, 0, 0 ) );
   /* Nothing drawn into the canvas reached the window. */
   EXPECT_TRUE( gfxPixelIs( pixel( 100, 100 ), 0, 0, 0 ) );
   glDisable( GL_SCISSOR_TEST );

   struct {
      const char *code, *expect;
   } cases[] = {
      { "return c:getTex():dim()", "128|128|128|128" },
      { "return c == c, c == canvas.new( 128, 128 )", "true|false" },
      { "local x = canvas.new( 0, 10 ); return x", "ERR: t:1: Error setting up framebuffer!" },
      { "local x = canvas.new( 100000, 10 ); return x", "ERR: t:1: Error setting up framebuffer!" },
      /* Not cut down to 128 × 128. */
      { "local x = canvas.new( 2^32 + 128, 2^32 + 128 ); return x",
        "ERR: t:1: Error setting up framebuffer!" },
      { "canvas.set( 5 )", "ERR: t:1: Unexpected parameter" },
      { "canvas.clear( c, 5 )", "ERR: t:1: bad argument #2 to 'clear' (colour expected, got number)" },
      { "local t = canvas.getTex( 3 ); return t",
        "ERR: t:1: bad argument #1 to 'getTex' (canvas expected, got number)" },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( run( env, c.code ), c.expect ) << c.code;
}

/* While post-processing draws the frame into a screen framebuffer, that is what is copied. */
TEST_F( QluaCanvas, ScreenshotTakesTheFrameBeingDrawn )
{
   qlua_env env = gfxEnv( 1 );
   GLuint   frame = gl_screen.fbo[0];
   gl_screen.cur_fbo = frame;
   glBindFramebuffer( GL_FRAMEBUFFER, frame );
   glClear( GL_COLOR_BUFFER_BIT );
   ASSERT_EQ( run( env, "gfx.renderRect( 0, 0, 1280, 720, colour.new( 0, 1, 0 ) )\n"
                        "shot = canvas.new( 8, 8 )\n"
                        "gfx.screenshot( shot )\n"
                        "other = canvas.new( 8, 8 ); canvas.set( other )\n"
                        "shot2 = gfx.screenshot()\n"
                        "canvas.set()" ),
              "" );
   EXPECT_EQ( boundFramebuffer(), (GLint)frame );
   for ( const char *name : { "shot", "shot2" } ) {
      qlua_getenv( env, name );
      const LuaCanvas   *lc = lua_tocanvas( qorvL, -1 );
      std::vector<float> px( (size_t)lc->tex->w * lc->tex->h * 4 );
      glBindTexture( GL_TEXTURE_2D, lc->tex->texture );
      glGetTexImage( GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, px.data() );
      glBindTexture( GL_TEXTURE_2D, 0 );
      lua_pop( qorvL, 1 );
      EXPECT_GT( px[1], 0.9f ) << name;
      EXPECT_LT( px[0], 0.1f ) << name;
   }
   gl_screen.cur_fbo = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, 0 );
   glDisable( GL_SCISSOR_TEST );
}

TEST_F( QluaCanvas, CanvasTexturesAreWrittenUpright )
{
   std::string dir = testutil_tmpdir();
   PHYSFS_setWriteDir( dir.c_str() );
   PHYSFS_mount( dir.c_str(), NULL, 0 );
   qlua_env env = gfxEnv( 1 );
   /* The bottom half red, the top half blue; the data's first row is the image's bottom. */
   EXPECT_EQ( run( env, "local c = canvas.new( 4, 4 )\n"
                        "canvas.set( c )\n"
                        "c:clear( colour.new( 0, 0, 1 ) )\n"
                        "gfx.renderRect( 0, 0, 1280, 360, colour.new( 1, 0, 0 ) )\n"
                        "canvas.set()\n"
                        "c:getTex():writeData( 'canvas.png' )\n"
                        "local d, w, h = tex.readData( 'canvas.png' )\n"
                        "return w, h, d:get( 0 ), d:get( 2 ), d:get( 48 ), d:get( 50 )" ),
              "4|4|1|0|0|1" );
   PHYSFS_unmount( dir.c_str() );
   glDisable( GL_SCISSOR_TEST );
}

/* What drawing goes to while a script runs: the framebuffer and the viewport's width. */
GLuint probedFbo;
GLint  probedWidth;
int    probeTarget( lua_State *L )
{
   (void)L;
   probedFbo = gl_screen.cur_fbo;
   GLint vp[4];
   glGetIntegerv( GL_VIEWPORT, vp );
   probedWidth = vp[2];
   return 0;
}

TEST_F( QluaCanvas, ReturnsToTheTargetBeforeTheFirstSelection )
{
   qlua_env env = gfxEnv( 1 );
   lua_pushcfunction( qorvL, probeTarget );
   qlua_setenv( env, "probe" );
   ASSERT_EQ( run( env, "a, b = canvas.new( 16, 16 ), canvas.new( 32, 32 )" ), "" );
   /* As while post-processing draws the frame into a screen framebuffer. */
   GLuint frame      = gl_screen.fbo[0];
   gl_screen.cur_fbo = frame;
   glBindFramebuffer( GL_FRAMEBUFFER, frame );
   ASSERT_EQ( run( env, "canvas.set( a ); canvas.set( b ); probe(); canvas.set( nil )" ), "" );
   EXPECT_NE( probedFbo, frame );
   EXPECT_EQ( probedWidth, 32 );
   EXPECT_EQ( gl_screen.cur_fbo, frame );
   EXPECT_EQ( boundFramebuffer(), (GLint)frame );
   GLint vp[4];
   glGetIntegerv( GL_VIEWPORT, vp );
   EXPECT_EQ( vp[2], gl_screen.pixel_w );

   /* A canvas collected while selected gives the target back. */
   ASSERT_EQ( run( env, "do local x = canvas.new( 8, 8 ); canvas.set( x ) end\n"
                        "collectgarbage(); collectgarbage()" ),
              "" );
   EXPECT_EQ( gl_screen.cur_fbo, frame );
   EXPECT_EQ( boundFramebuffer(), (GLint)frame );
   gl_screen.cur_fbo = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, 0 );
   glDisable( GL_SCISSOR_TEST );
}

/*
 * A selection belongs to the call that made it: a call that ends with a
 * canvas selected (an error between set( c ) and set(), or a forgotten
 * set()) leaves drawing where the first selection found it, the target,
 * the viewport and the scissor (here the box a frame drawn in parts keeps),
 * with one warning naming the script and function.  A call that returns to
 * the screen itself is not warned of.  The old code left the canvas
 * selected, and everything after drew into its 64 × 64 corner.
 */
TEST_F( QluaCanvas, ACanvasLeftSelectedIsPutBackAfterTheCall )
{
   qlua_env env = gfxEnv( 1 );
   lua_pushcfunction( qorvL, probeTarget );
   qlua_setenv( env, "probe" );
   ASSERT_EQ( run( env, "c, d = canvas.new( 64, 64 ), canvas.new( 32, 32 )\n"
                        "function draw( k ) canvas.set( c ) if k then error( 'slip' ) end end" ),
              "" );
   const struct {
      const char *code;
      int         warned;
   } cases[] = {
      { "draw( true )", 1 },
      { "draw( false )", 1 },
      { "canvas.set( c ) canvas.set( d ) local x = nil + 1", 1 },
      { "draw( false ) canvas.set()", 0 },
      { "canvas.set( c ) canvas.set( d ) probe() canvas.set()", 0 },
      { "pcall( draw, true ) canvas.set()", 0 },
   };
   for ( const auto &c : cases ) {
      GLuint frame      = gl_screen.fbo[0];
      gl_screen.cur_fbo = frame;
      glBindFramebuffer( GL_FRAMEBUFFER, frame );
      glScissor( 10, 20, 300, 200 );
      glEnable( GL_SCISSOR_TEST );
      LogCapture log;
      run( env, c.code );
      EXPECT_FALSE( canvas_isSelected() ) << c.code;
      EXPECT_EQ( gl_screen.cur_fbo, frame ) << c.code;
      EXPECT_EQ( boundFramebuffer(), (GLint)frame ) << c.code;
      GLint vp[4], box[4];
      glGetIntegerv( GL_VIEWPORT, vp );
      glGetIntegerv( GL_SCISSOR_BOX, box );
      EXPECT_EQ( vp[2], gl_screen.pixel_w ) << c.code;
      EXPECT_EQ( vp[3], gl_screen.pixel_h ) << c.code;
      if ( c.warned ) {
         EXPECT_TRUE( glIsEnabled( GL_SCISSOR_TEST ) ) << c.code;
         EXPECT_EQ( box[0], 10 ) << c.code;
         EXPECT_EQ( box[3], 200 ) << c.code;
      }
      std::string err  = log.err();
      size_t      at   = err.find( "left a canvas selected" );
      int         seen = 0;
      for ( ; at != std::string::npos; at = err.find( "left a canvas selected", at + 1 ) )
         seen++;
      EXPECT_EQ( seen, c.warned ) << c.code << ": " << err;
      if ( c.warned )
         EXPECT_TRUE( log.contains( "Script 't' left a canvas selected in 'main chunk'" ) ) << err;
   }
   gl_screen.cur_fbo = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, 0 );
   glDisable( GL_SCISSOR_TEST );
}

/* A script may call the collector's entry itself: the canvas it freed is
 * refused everywhere after, and collecting it again does nothing. */
TEST_F( QluaCanvas, ACanvasFreedByItsScriptIsRefused )
{
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, "c = canvas.new( 8, 8 ) canvas.__gc( c )" ), "" );
   const char *calls[] = { "canvas.set( c )", "c:getTex()", "c:clear()", "gfx.screenshot( c )" };
   for ( const char *call : calls )
      EXPECT_EQ( run( env, call ), "ERR: t:1: Canvas is invalid." ) << call;
   EXPECT_EQ( run( env, "canvas.__gc( c ) return c == c" ), "true" );
   EXPECT_EQ( run( env, "canvas.set( nil )" ), "" );
   gl_screen.cur_fbo = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, 0 );
   glDisable( GL_SCISSOR_TEST );
}

TEST_F( QluaCanvas, ScreenshotCopiesTheWindowUpsideDown )
{
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, "gfx.renderRect( 0, 0, 100, 100, colour.new( 1, 0, 0 ) )\n"
                        "shot = gfx.screenshot()\n"
                        "small = canvas.new( 64, 36 )\n"
                        "return gfx.screenshot( small ) == small, shot:getTex():dim()" ),
              "true|1280|720|1280|720" );
   EXPECT_EQ( boundFramebuffer(), 0 );
   struct {
      const char *name;
      int         w, h, x, red_row, dark_row;
   } shots[] = {
      { "shot", 1280, 720, 50, 720 - 1 - 50, 50 },
      { "small", 64, 36, 2, 36 - 1 - 2, 2 },
   };
   for ( const auto &s : shots ) {
      qlua_getenv( env, s.name );
      const LuaCanvas *lc = lua_tocanvas( qorvL, -1 );
      std::vector<float> px( (size_t)s.w * s.h * 4 );
      glBindTexture( GL_TEXTURE_2D, lc->tex->texture );
      glGetTexImage( GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, px.data() );
      glBindTexture( GL_TEXTURE_2D, 0 );
      lua_pop( qorvL, 1 );
      const float *red  = &px[4 * ( (size_t)s.red_row * s.w + s.x )];
      const float *dark = &px[4 * ( (size_t)s.dark_row * s.w + s.x )];
      EXPECT_GT( red[0], 0.9f ) << s.name;
      EXPECT_LT( red[1], 0.1f ) << s.name;
      EXPECT_LT( dark[0], 0.1f ) << s.name;
   }
}

} // namespace
