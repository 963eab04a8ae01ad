/*
 * The space background.  Nothing is drawn yet.
 */
#include "background.h"

float star_x = 0.f, star_y = 0.f; /* Per system. */
float dust_x = 0.f, dust_y = 0.f; /* Per system. */

static int nstars = 0; /* Per system. */
static int ndust  = 0; /* Per system. */

void background_initStars( int n )
{
   nstars = n;
}

void background_initDust( int n )
{
   ndust = n;
}

int background_create( const char *name )
{
   (void)name;
   return 0;
}

void background_render( double dt )
{
   (void)dt;
}

void background_renderOverlay( double dt )
{
   (void)dt;
}

void background_renderStars( double dt )
{
   (void)dt;
}

void background_clear( void )
{
}

void background_free( void )
{
   background_clear();
   nstars = 0;
   ndust  = 0;
}
