/*
 * What the toolkit's tests share: a 1280 × 720 window with the built-in
 * fonts, an sRGB framebuffer to read pixels back from, synthetic SDL events
 * in screen coordinates, and a clean window stack for every test.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "conf.h"
#include "dialogue.h"
#include "font.h"
#include "gettext.h"
#include "opengl.h"
#include "opengl_vbo.h"
#include "qorv.h"
#include "testutil.h"
#include "toolkit.h"

/* Present only in sanitizer builds. */
extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

struct Rgb {
   int r, g, b;
};

class Toolkit : public ::testing::Test {
protected:
   static inline GLuint fbo = 0, fbo_tex = 0;

   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      ASSERT_EQ( gl_screen.logical_w, 1280 );
      ASSERT_EQ( gl_screen.logical_h, 720 );
      ASSERT_EQ( gl_fontInit( &gl_defFont, FONT_DEFAULT_PATH, 14,
                              FONT_PATH_PREFIX, 0 ),
                 0 );
      ASSERT_EQ( gl_fontInit( &gl_smallFont, FONT_DEFAULT_PATH, 11,
                              FONT_PATH_PREFIX, 0 ),
                 0 );
      ASSERT_EQ( gl_fboCreate( &fbo, &fbo_tex, gl_screen.pixel_w,
                               gl_screen.pixel_h ),
                 1 );
      toolkit_init();
   }
   static void TearDownTestSuite( void )
   {
      toolkit_exit();
      glDeleteFramebuffers( 1, &fbo );
      glDeleteTextures( 1, &fbo_tex );
      gl_screen.cur_fbo = 0;
      gl_freeFont( &gl_smallFont );
      gl_freeFont( &gl_defFont );
      testutil_glStop();
   }
   void SetUp( void ) override
   {
      /* llvmpipe keeps state allocated by its generated code until exit. */
      if ( __lsan_disable != NULL )
         __lsan_disable();
      /* Long enough that a slow machine never splits a double click. */
      conf.mouse_doubleclick = 60.;
      gl_screen.cur_fbo      = fbo;
      glBindFramebuffer( GL_FRAMEBUFFER, fbo );
      glClearColor( 0., 0., 0., 1. );
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   }
   void TearDown( void ) override
   {
      for ( Window *w = windows; w != NULL; w = w->next )
         window_destroy( w->id );
      dialogue_open        = 0;
      toolkit_delayCounter = 0;
      toolkit_update();
      unpause_game();
      glFinish();
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }

   /* Events in screen coordinates (y up) of the 1280 × 720 test window. */
   static SDL_Event key( SDL_Keycode k, Uint16 mod = 0, bool down = true )
   {
      SDL_Event e;
      memset( &e, 0, sizeof( e ) );
      e.type             = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.keysym.sym   = k;
      e.key.keysym.mod   = mod;
      e.key.state        = down ? SDL_PRESSED : SDL_RELEASED;
      return e;
   }
   static SDL_Event text( const char *s )
   {
      SDL_Event e;
      memset( &e, 0, sizeof( e ) );
      e.type = SDL_TEXTINPUT;
      strncpy( e.text.text, s, sizeof( e.text.text ) - 1 );
      return e;
   }
   static SDL_Event button( int x, int y, bool down, int b = SDL_BUTTON_LEFT )
   {
      SDL_Event e;
      memset( &e, 0, sizeof( e ) );
      e.type          = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.button = (Uint8)b;
      e.button.x      = x;
      e.button.y      = gl_screen.pixel_h - y;
      return e;
   }
   static SDL_Event motion( int x, int y )
   {
      SDL_Event e;
      memset( &e, 0, sizeof( e ) );
      e.type     = SDL_MOUSEMOTION;
      e.motion.x = x;
      e.motion.y = gl_screen.pixel_h - y;
      return e;
   }
   /* Feeds an event to the top window as the event loop does; 1 when consumed. */
   static int send( SDL_Event e ) { return toolkit_input( &e ); }
   /* A left click (press and release) at a screen position. */
   static void click( int x, int y, int b = SDL_BUTTON_LEFT )
   {
      send( button( x, y, true, b ) );
      send( button( x, y, false, b ) );
   }
   static void type( SDL_Keycode k, Uint16 mod = 0 )
   {
      send( key( k, mod, true ) );
      send( key( k, mod, false ) );
   }

   static Rgb pixel( int x, int y )
   {
      unsigned char p[4];
      glReadPixels( x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p );
      return { p[0], p[1], p[2] };
   }
   /* A grey of the given 8-bit sRGB level, within a tolerance. */
   static bool grey( Rgb p, int level, int tol = 3 )
   {
      return abs( p.r - level ) <= tol && abs( p.g - level ) <= tol &&
             abs( p.b - level ) <= tol;
   }
};
