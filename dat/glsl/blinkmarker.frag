/* Blinking target mark on the radar. */
#include "lib/marker.glsl"
#include "lib/radar_shapes.glsl"

void main( void )
{
   colour_out = marker_colour( radar_blink( marker_px(), marker_r() ) );
}
