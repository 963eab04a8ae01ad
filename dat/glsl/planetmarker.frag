/* A planet on the radar; parami not 0 marks one that can be landed on. */
#include "lib/marker.glsl"
#include "lib/radar_shapes.glsl"

void main( void )
{
   colour_out = marker_colour( radar_planet( marker_px(), marker_r(), parami ) );
}
