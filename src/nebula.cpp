/*
 * The nebula.  Nothing is drawn yet.
 */
#include "nebula.h"

double puff_x = 0., puff_y = 0.; /* Per system. */

static double nebu_view = 0.; /* Per system: sight radius. */

int nebu_init( void )
{
   return 0;
}

void nebu_exit( void )
{
}

void nebu_prep( double density, double hue )
{
   (void)hue;
   nebu_view = ( density > 0. ) ? 1000. - density : 0.;
}

double nebu_getSightRadius( void )
{
   return nebu_view;
}

void nebu_render( double dt )
{
   (void)dt;
}

void nebu_renderOverlay( double dt )
{
   (void)dt;
}
