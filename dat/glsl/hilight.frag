/* Mission highlight on the radar, pulsing with dt. */
#include "lib/marker.glsl"
#include "lib/radar_shapes.glsl"

void main( void )
{
   colour_out = marker_colour( radar_hilight( marker_px(), marker_r(), dt ) );
}
