/*
 * Options: video handlers.
 */
#include "options.h"

#include <math.h>

#include <SDL2/SDL.h>

#include "background.h"
#include "conf.h"
#include "font.h"
#include "gui.h"
#include "map_overlay.h"
#include "menu.h"
#include "opengl.h"
#include "player.h"
#include "qorv.h"
#include "render.h"
#include "space.h"
#include "toolkit.h"

#define OPT_STARS_DEFAULT 1000

int           opt_restart          = 0;  /* Whole run. */
static double opt_orig_scalefactor = 1.; /* Scale the screen was last laid out with. */

/* Rounds to two decimals, as the faders show values. */
static double opt_round2( double v )
{
   return round( v * 100. ) / 100.;
}

/* The window's size (the display mode's when full screen with mode setting) and state. */
static void opt_getMode( int *w, int *h, int *fullscreen )
{
   *fullscreen = ( SDL_GetWindowFlags( gl_screen.window ) & SDL_WINDOW_FULLSCREEN ) != 0;
   SDL_DisplayMode mode;
   if ( *fullscreen && conf.modesetting &&
        SDL_GetWindowDisplayMode( gl_screen.window, &mode ) == 0 ) {
      *w = mode.w;
      *h = mode.h;
   } else
      SDL_GetWindowSize( gl_screen.window, w, h );
}

/* Rebuilds everything sized by the screen. */
static void opt_relayout( void )
{
   gl_resize();
   background_initStars( cur_system != NULL ? cur_system->stars : OPT_STARS_DEFAULT );
   fps_x = 15.;
   fps_y = (double)gl_screen.logical_h - gl_defFont.h - 15.;
   if ( gui_isLoaded() ) {
      const char *name = gui_pick();
      gui_cleanup();
      if ( name != NULL )
         gui_load( name );
   }
   if ( ovr_isOpen() )
      ovr_refresh();
   toolkit_reposition();
   if ( menu_isOpen( MENU_MAIN ) )
      menu_main_resize();
   opt_orig_scalefactor = conf.scalefactor;
}

int opt_setVideoMode( int w, int h, int fullscreen, int confirm )
{
   if ( gl_screen.window == NULL )
      return 1;
   int old_w, old_h, old_f;
   opt_getMode( &old_w, &old_h, &old_f );
   conf.width      = w;
   conf.height     = h;
   conf.fullscreen = fullscreen;
   int s           = gl_setupFullscreen();
   if ( ( w != old_w || h != old_h ) && !fullscreen && s == 0 ) {
      if ( SDL_GetWindowFlags( gl_screen.window ) & SDL_WINDOW_MAXIMIZED )
         SDL_RestoreWindow( gl_screen.window );
      SDL_SetWindowSize( gl_screen.window, w, h );
      SDL_SetWindowPosition( gl_screen.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED );
   }
   int dw, dh;
   SDL_GL_GetDrawableSize( gl_screen.window, &dw, &dh );
   if ( conf.scalefactor != opt_orig_scalefactor || dw != gl_screen.pixel_w ||
        dh != gl_screen.pixel_h )
      opt_relayout();
   int new_w, new_h, new_f;
   opt_getMode( &new_w, &new_h, &new_f );
   /* Asking whether to keep the mode needs the dialogues; a failed switch
    * still asks for a restart. */
   if ( confirm && ( s != 0 || new_f != fullscreen ) )
      opt_restart = 1;
   if ( w != old_w || h != old_h )
      conf.explicit_size = 1;
   return 0;
}

void opt_setGamma( double gamma )
{
   conf.gamma_correction = opt_round2( gamma );
   render_setGamma( conf.gamma_correction );
}

void opt_checkColorblind( int on )
{
   conf.colorblind = on;
   gl_colorblind( on, conf.colorblind_mode );
}

void opt_videoColorblindMode( int mode )
{
   conf.colorblind_mode = mode;
   gl_colorblind( conf.colorblind, mode );
}
