/* Highlight of a position on the overlay map: rings running outwards. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p    = marker_px();
   float r    = marker_r();
   float x    = length( p ) / r;
   float wave = 0.5 + 0.5 * cos( ( x - dt * 0.5 ) * 3.0 * M_TAU );
   float fade = 1.0 - smoothstep( 0.6, 1.0, x );
   colour_out = marker_colour( wave * wave * fade );
}
