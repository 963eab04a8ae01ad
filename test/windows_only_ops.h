/*
 * Frame steps for tests that draw only some of the frame: every step
 * skipped, and for tests that drive modal dialogues, everything but the
 * toolkit's windows skipped, the windows step being the test's own.
 */
#pragma once

#include "render.h"

/* The frame's steps with every one skipped, presenting nothing. */
inline RenderOps render_noOps( void )
{
   RenderOps ops      = *render_defaultOps();
   ops.background     = []( double, double ) {};
   ops.hooks_bg       = []( void ) {};
   ops.system         = []( double ) {};
   ops.spfx           = []( int, double ) {};
   ops.weapons        = []( int, double ) {};
   ops.pilots         = []( double ) {};
   ops.death          = []( double ) {};
   ops.player         = []( double ) {};
   ops.overlays       = []( double, double ) {};
   ops.reticles       = []( void ) {};
   ops.pilot_overlays = []( double ) {};
   ops.hooks_fg       = []( void ) {};
   ops.postprocess    = []( int, double ) {};
   ops.hud            = []( double ) {};
   ops.overlay_map    = []( double ) {};
   ops.texts          = []( double ) {};
   ops.windows        = []( void ) {};
   ops.present        = []( void ) {};
   return ops;
}

/* Makes every frame run only windows (and present nothing) until render_setOps( NULL ). */
inline void render_windowsOnly( void ( *windows )( void ) )
{
   RenderOps ops = render_noOps();
   ops.windows   = windows;
   render_setOps( &ops );
}
