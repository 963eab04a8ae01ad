/*
 * Frame steps for tests that drive modal dialogues: everything but the
 * toolkit's windows is skipped, and the windows step is the test's own.
 */
#pragma once

#include "render.h"

/* Makes every frame run only windows (and present nothing) until render_setOps( NULL ). */
inline void render_windowsOnly( void ( *windows )( void ) )
{
   static RenderOps ops = *render_defaultOps();
   ops.background       = []( double, double ) {};
   ops.hooks_bg         = []( void ) {};
   ops.system           = []( double ) {};
   ops.spfx             = []( int, double ) {};
   ops.weapons          = []( int, double ) {};
   ops.pilots           = []( double ) {};
   ops.death            = []( double ) {};
   ops.player           = []( double ) {};
   ops.overlays         = []( double, double ) {};
   ops.reticles         = []( void ) {};
   ops.pilot_overlays   = []( double ) {};
   ops.hooks_fg         = []( void ) {};
   ops.postprocess      = []( int, double ) {};
   ops.hud              = []( double ) {};
   ops.overlay_map      = []( double ) {};
   ops.texts            = []( double ) {};
   ops.windows          = windows;
   ops.present          = []( void ) {};
   render_setOps( &ops );
}
