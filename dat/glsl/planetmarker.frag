/* A planet on the radar: a ring; a planet that can be landed on (parami not 0)
 * also gets a filled centre. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p = marker_px();
   float r = marker_r();
   float d = sd_ring( p, r - 1.0, 0.75 );
   if ( parami != 0 )
      d = min( d, sd_circle( p, r * 0.45 ) );
   colour_out = marker_colour( sdf_alpha( d ) );
}
