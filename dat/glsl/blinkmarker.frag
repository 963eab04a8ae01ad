/* Blinking target mark: four arcs of a ring with gaps at the diagonals
 * (the caller blinks it by drawing it only part of the time). */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p = marker_px();
   float r = marker_r();
   float d = sd_ring( p, r - 1.5, 0.75 );
   /* Cut gaps at 45, 135, 225 and 315 degrees. */
   float a   = atan( p.y, p.x );
   float gap = abs( mod( a + M_PI / 4.0, M_PI / 2.0 ) - M_PI / 4.0 );
   d = max( d, ( 0.35 - gap ) * length( p ) );
   colour_out = marker_colour( sdf_alpha( d ) );
}
