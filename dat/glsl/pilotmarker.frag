/* A pilot on the radar: a filled triangle pointing along its heading (+x). */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p = marker_px();
   float r = marker_r() - 0.5;
   float d = sd_triangle( p, vec2( r, 0.0 ), vec2( -r * 0.7, r * 0.7 ),
                          vec2( -r * 0.7, -r * 0.7 ) );
   colour_out = marker_colour( sdf_alpha( d ) );
}
