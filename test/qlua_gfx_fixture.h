/*
 * What the script graphics tests share: a window at 1280 × 720 with the
 * built-in fonts and post-processing, a fresh Lua state per test, a runner
 * that joins a chunk's results into one string, and pixel read-back.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

#include "conf.h"
#include "font.h"
#include "opengl.h"
#include "qlua.h"
#include "render.h"
#include "testutil.h"

/* Present only in sanitizer builds. */
extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

/* One window pixel (0-255 per channel). */
struct GfxPixel {
   int r, g, b;
};

class QluaGfxFixture : public ::testing::Test {
public:
   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720, { TEST_DATA_DIR "/qlua_gfx" } ) );
      ASSERT_EQ( gl_fontInit( &gl_defFont, FONT_DEFAULT_PATH,
                              conf.font_size_def, FONT_PATH_PREFIX, 0 ),
                 0 );
      ASSERT_EQ( gl_fontInit( &gl_smallFont, FONT_DEFAULT_PATH,
                              conf.font_size_small, FONT_PATH_PREFIX, 0 ),
                 0 );
      render_init();
   }
   static void TearDownTestSuite( void )
   {
      render_exit();
      gl_freeFont( &gl_defFont );
      gl_freeFont( &gl_smallFont );
      testutil_glStop();
   }
   void SetUp( void ) override
   {
      /* The GL driver's own allocations are not ours to account for. */
      if ( __lsan_disable != NULL )
         __lsan_disable();
      lua_init();
      clear();
   }
   void TearDown( void ) override
   {
      lua_exit();
      glFinish();
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }

   /* An environment with the standard and graphics sets. */
   static qlua_env gfxEnv( int rw )
   {
      qlua_env env = qlua_newEnv( rw );
      qlua_loadStandard( env );
      qlua_loadGFX( env );
      return env;
   }

   /* Runs code in env: its results joined by "|", or "ERR: " and the message. */
   static std::string run( qlua_env env, const char *code )
   {
      lua_State  *L   = qorvL;
      int         top = lua_gettop( L );
      std::string out;
      if ( qlua_dobufenv( env, code, strlen( code ), "=t" ) != 0 )
         out = std::string( "ERR: " ) + lua_tostring( L, -1 );
      else
         for ( int i = top + 1; i <= lua_gettop( L ); i++ ) {
            if ( i > top + 1 )
               out += "|";
            out += lua_isnil( L, i ) ? "nil"
                   : lua_isboolean( L, i )
                      ? ( lua_toboolean( L, i ) ? "true" : "false" )
                      : ( lua_tostring( L, i ) != NULL ? lua_tostring( L, i )
                                                       : luaL_typename( L, i ) );
         }
      lua_settop( L, top );
      return out;
   }

   /* Clears the window to opaque black with the engine's usual state. */
   static void clear( void )
   {
      gl_screen.cur_fbo = 0;
      glBindFramebuffer( GL_FRAMEBUFFER, 0 );
      glDisable( GL_SCISSOR_TEST );
      glScissor( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h );
      glViewport( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h );
      glBlendEquation( GL_FUNC_ADD );
      glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
      glClearColor( 0.f, 0.f, 0.f, 1.f );
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   }

   /* The window pixel at (x, y), bottom left origin. */
   static GfxPixel pixel( int x, int y )
   {
      unsigned char px[4];
      glBindFramebuffer( GL_READ_FRAMEBUFFER, 0 );
      glReadBuffer( GL_BACK );
      glReadPixels( x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px );
      return { px[0], px[1], px[2] };
   }

   /* The brightest channel sum in the window box (x, y, w, h). */
   static int brightest( int x, int y, int w, int h )
   {
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      glBindFramebuffer( GL_READ_FRAMEBUFFER, 0 );
      glReadBuffer( GL_BACK );
      glPixelStorei( GL_PACK_ALIGNMENT, 1 );
      glReadPixels( x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      int best = 0;
      for ( size_t i = 0; i < px.size(); i += 4 )
         best = std::max( best, px[i] + px[i + 1] + px[i + 2] );
      return best;
   }
};

/* For a bounded child: ends this process (status 99) once its resident
 * memory passes mib. */
inline void gfxWatchResident( long mib )
{
   testutil_watchResident( mib * 1024, 99 );
}

/* A pixel matcher with the tolerance of the sRGB framebuffer. */
inline ::testing::AssertionResult gfxPixelIs( const GfxPixel &p, int r, int g,
                                              int b )
{
   if ( abs( p.r - r ) <= 3 && abs( p.g - g ) <= 3 && abs( p.b - b ) <= 3 )
      return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure()
          << "pixel (" << p.r << ", " << p.g << ", " << p.b << ") is not ("
          << r << ", " << g << ", " << b << ")";
}
