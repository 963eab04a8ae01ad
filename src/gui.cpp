/*
 * HUD: the script-driven head-up display.  No HUD script runs yet.
 */
#include "gui.h"

#include <stddef.h>

double gui_xoff = 0.; /* Per HUD. */
double gui_yoff = 0.; /* Per HUD. */

int gui_init( void )
{
   return 0;
}

void gui_exit( void )
{
   gui_cleanup();
}

void gui_render( double dt )
{
   (void)dt;
}

void gui_cleanup( void )
{
   gui_xoff = 0.;
   gui_yoff = 0.;
}

const char *gui_pick( void )
{
   return NULL;
}

int gui_load( const char *name )
{
   (void)name;
   return -1;
}

int gui_isLoaded( void )
{
   return 0;
}

int gui_doFunc( const char *func )
{
   (void)func;
   return 0;
}

void gui_setViewport( double x, double y, double w, double h )
{
   (void)x;
   (void)y;
   (void)w;
   (void)h;
}
