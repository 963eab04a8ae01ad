/* Target reticle on a ship: four corner brackets that breathe slowly.
 * dt is the HUD animation time; paramf the target's radius (unused beyond
 * the quad size, which already follows it). */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p   = abs( marker_px() );
   float r   = marker_r() - 1.5;
   float k   = r * ( 0.92 + 0.04 * sin( dt * 3.0 ) );
   float len = r * 0.35;
   float d   = min( sd_segment( p, vec2( k, k ), vec2( k - len, k ) ),
                    sd_segment( p, vec2( k, k ), vec2( k, k - len ) ) ) - 1.0;
   colour_out = marker_colour( sdf_alpha( d ) );
}
