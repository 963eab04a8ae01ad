/* A steady soft glow around a circle of two thirds of the marker's radius. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p    = marker_px();
   float r    = marker_r();
   float glow = exp( -abs( length( p ) - r * 0.66 ) / max( r * 0.1, 1.0 ) );
   colour_out = marker_colour( glow * sdf_alpha( sd_circle( p, r - 0.5 ) ) );
}
