/* The player on the radar. */
#include "lib/marker.glsl"
#include "lib/radar_shapes.glsl"

void main( void )
{
   colour_out = marker_colour( radar_player( marker_px(), marker_r() ) );
}
