/*
 * The engine's 2-D vector.
 */
#include "vec2.h"

#include <math.h>

// Writes all four fields in every setter, so the Cartesian and polar forms agree: (3, 4) gives
// modulus 5 and angle about 0.927.
void vect_cset( Vec2 *v, double x, double y )
{
   v->x     = x;
   v->y     = y;
   v->mod   = hypot( x, y );
   v->angle = atan2( y, x );
}

void vect_pset( Vec2 *v, double mod, double angle )
{
   v->mod   = mod;
   v->angle = angle;
   v->x     = mod * cos( angle );
   v->y     = mod * sin( angle );
}

void vect_reset( Vec2 *v )
{
   v->x     = 0.;
   v->y     = 0.;
   v->mod   = 0.;
   v->angle = 0.;
}
