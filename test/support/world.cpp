/*
 * The bundled pack's world for tests that draw it: a window and every
 * subsystem the loaded pack draws with, started and stopped in one place.
 * Apart from testutil.cpp because the toolkit's Window and X11's clash.
 */
#include "testutil.h"

#include <stddef.h>

#include "conf.h"
#include "font.h"
#include "gui.h"
#include "load.h"
#include "nebula.h"
#include "qlua.h"
#include "render.h"
#include "sound.h"
#include "toolkit.h"

extern "C" {
void __lsan_disable( void ) __attribute__( ( weak ) );
void __lsan_enable( void ) __attribute__( ( weak ) );
}

bool testutil_worldStart( void )
{
   if ( !testutil_glStart( 1280, 720 ) )
      return false;
   if ( __lsan_disable != NULL )
      __lsan_disable();
   lua_init();
   gl_fontInit( &gl_defFont, NULL, conf.font_size_def, "fonts/", 0 );
   gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, "fonts/", 0 );
   sound_init();
   render_init();
   if ( nebu_init() != 0 )
      return false;
   gui_init();
   toolkit_init();
   return true;
}

void testutil_worldStop( void )
{
   unload_all();
   toolkit_exit();
   gui_exit();
   nebu_exit();
   render_exit();
   sound_exit();
   gl_freeFont( &gl_defFont );
   gl_freeFont( &gl_smallFont );
   lua_exit();
   testutil_glStop();
   if ( __lsan_enable != NULL )
      __lsan_enable();
}
