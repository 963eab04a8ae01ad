/* A star system on the map.  parami picks the kind:
 *   0 an outlined ring (an ordinary system),
 *   1 a filled disk with a ring (an inhabited system),
 *   2 a ring with a dot in the middle (a marked system),
 *   3 a dashed ring (a system not yet visited). */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p = marker_px();
   float r = marker_r();
   float d = sd_ring( p, r - 1.0, 0.75 );
   if ( parami == 1 )
      d = min( d, sd_circle( p, r * 0.6 ) );
   else if ( parami == 2 )
      d = min( d, sd_circle( p, r * 0.3 ) );
   else if ( parami == 3 ) {
      float a = atan( p.y, p.x );
      d = max( d, -0.5 * sin( a * 8.0 ) * r );
   }
   colour_out = marker_colour( sdf_alpha( d ) );
}
