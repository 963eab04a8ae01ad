/*
 * Special effects.  No effect type exists yet.
 */
#include "spfx.h"

int spfx_load( void )
{
   return 0;
}

void spfx_free( void )
{
   spfx_clear();
}

void spfx_update( double dt )
{
   (void)dt;
}

void spfx_render( int layer, double dt )
{
   (void)layer;
   (void)dt;
}

void spfx_shake( double mod )
{
   (void)mod;
}

void spfx_clear( void )
{
}
