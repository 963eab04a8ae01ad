/* Target reticle on a planet or jump point: a thin ring with four ticks
 * turning slowly (dt is the HUD animation time). */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p    = rotate2d( marker_px(), dt * 0.5 );
   float r    = marker_r() - 1.5;
   float ring = sd_ring( p, r * 0.9, 0.5 );
   vec2  q    = abs( p );
   float tick = min( sd_segment( q, vec2( r * 0.8, 0.0 ), vec2( r, 0.0 ) ),
                     sd_segment( q, vec2( 0.0, r * 0.8 ), vec2( 0.0, r ) ) ) - 1.0;
   colour_out = marker_colour( sdf_alpha( min( ring, tick ) ) );
}
