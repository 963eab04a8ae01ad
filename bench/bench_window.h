/*
 * The window that drawing benchmarks draw into: opened once, on the bundled
 * pack with the default settings.  False without a display (run under
 * xvfb-run) or when the window does not open.
 */
#pragma once

#include <physfs.h>
#include <stdlib.h>

#include "conf.h"
#include "opengl.h"

inline bool bench_openWindow( void )
{
   static int open = -1;
   if ( open < 0 ) {
      open = 0;
      if ( getenv( "DISPLAY" ) != NULL && PHYSFS_init( NULL ) &&
           PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) ) {
         conf_setDefaults();
         open = ( gl_init() == 0 );
      }
   }
   return open == 1;
}
