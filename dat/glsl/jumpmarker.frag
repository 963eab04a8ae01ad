/* A jump point on the radar (the caller rotates it). */
#include "lib/marker.glsl"
#include "lib/radar_shapes.glsl"

void main( void )
{
   colour_out = marker_colour( radar_jump( marker_px(), marker_r() ) );
}
