/*
 * What the editor tests share: the bundled pack fully loaded with a window,
 * fonts and the toolkit, editor output in a temporary directory, synthetic
 * mouse events handed straight to an editor's plane, and frames read back.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "array.h"
#include "conf.h"
#include "font.h"
#include "load.h"
#include "map.h"
#include "opengl.h"
#include "qlua.h"
#include "qorv.h"
#include "render.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

/* A plane's mouse handler. */
typedef int ( *EditorMouse )( unsigned int, SDL_Event *, double, double, double,
                              double, double, double, void * );

class Editors : public ::testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      if ( __lsan_disable != NULL )
         __lsan_disable();
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      lua_init();
      render_init();
      gl_fontInit( &gl_defFont, NULL, conf.font_size_def, "fonts/", 0 );
      gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, "fonts/", 0 );
      toolkit_init();
      map_init();
      load_all();
   }
   static void TearDownTestSuite( void )
   {
      unload_all();
      map_exit();
      toolkit_exit();
      gl_freeFont( &gl_smallFont );
      gl_freeFont( &gl_defFont );
      render_exit();
      lua_exit();
      testutil_glStop();
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }
   void SetUp( void ) override
   {
      std::string out = testutil_tmpdir();
      for ( auto [field, sub] : { std::pair{ &conf.dev_save_sys, "/ssys/" },
                                  std::pair{ &conf.dev_save_asset, "/assets/" },
                                  std::pair{ &conf.dev_save_map, "/maps/" } } ) {
         free( *field );
         *field = strdup( ( out + sub ).c_str() );
      }
      conf.devautosave = 0;
      SDL_SetModState( KMOD_NONE );
   }
   void TearDown( void ) override
   {
      SDL_SetModState( KMOD_NONE );
      toolkit_purgeDead();
   }

   /* Hands one event to a plane of size w × h at (mx, my), moved by (rx, ry). */
   static int mouse( EditorMouse fn, unsigned int wid, Uint32 type, double mx,
                     double my, double w, double h, double rx = 0., double ry = 0. )
   {
      SDL_Event e{};
      e.type = type;
      if ( type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP )
         e.button.button = SDL_BUTTON_LEFT;
      if ( type == SDL_MOUSEWHEEL )
         e.wheel.y = (Sint32)rx;
      return fn( wid, &e, mx, my, w, h, rx, ry, NULL );
   }

   /* Draws the windows and reads the frame back (bottom row first). */
   static std::vector<unsigned char> frame( const char *shot )
   {
      glClear( GL_COLOR_BUFFER_BIT );
      toolkit_render();
      int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      glReadBuffer( GL_BACK );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      testutil_saveShot( px.data(), w, h, shot );
      return px;
   }
   /* Pixels of a screen box that are not near black. */
   static int lit( const std::vector<unsigned char> &px, int x0, int y0, int x1, int y1 )
   {
      int n = 0, w = gl_screen.pixel_w;
      for ( int y = y0; y < y1; y++ )
         for ( int x = x0; x < x1; x++ ) {
            const unsigned char *p = &px[( (size_t)y * w + x ) * 4];
            n += ( p[0] + p[1] + p[2] > 60 );
         }
      return n;
   }
};
