/* Crosshairs: a ring with four ticks pointing inwards, gap in the middle.
 * paramf is the stroke width in pixels (the ship's aiming guide uses 2). */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p = marker_px();
   float r = marker_r();
   float w = max( paramf, 1.0 ) * 0.5;
   float ring = sd_ring( p, r - w - 0.5, w );
   vec2  q    = abs( p );
   float tick = min( sd_segment( q, vec2( r * 0.35, 0.0 ), vec2( r - w, 0.0 ) ),
                     sd_segment( q, vec2( 0.0, r * 0.35 ), vec2( 0.0, r - w ) ) ) - w;
   colour_out = marker_colour( sdf_alpha( min( ring, tick ) ) );
}
