/*
 * Overlay map of the current system.  It never opens yet.
 */
#include "map_overlay.h"

int ovr_isOpen( void )
{
   return 0;
}

void ovr_render( double dt )
{
   (void)dt;
}

void ovr_refresh( void )
{
}

void ovr_mrkClear( void )
{
}

void ovr_mrkFree( void )
{
   ovr_mrkClear();
}
