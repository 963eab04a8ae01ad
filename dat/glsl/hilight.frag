/* Mission highlight on the radar: a soft glowing ring pulsing with dt. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p     = marker_px();
   float r     = marker_r();
   float pulse = 0.75 + 0.25 * sin( dt * 4.0 );
   float glow  = exp( -abs( length( p ) - r * 0.7 * pulse ) / max( r * 0.12, 1.0 ) );
   colour_out  = marker_colour( glow * sdf_alpha( sd_circle( p, r - 0.5 ) ) );
}
