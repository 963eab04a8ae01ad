/* A jump point: an outlined arrow head pointing along +x (the caller rotates it). */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p  = marker_px();
   float r  = marker_r() - 1.0;
   vec2  a  = vec2( r, 0.0 );
   vec2  b  = vec2( -r * 0.6, r * 0.8 );
   vec2  c  = vec2( -r * 0.6, -r * 0.8 );
   float t  = sd_triangle( p, a, b, c );
   float d  = abs( t ) - 0.75;
   /* A notch in the back edge makes the direction readable when small. */
   d = max( d, -sd_circle( p - vec2( -r * 0.6, 0.0 ), r * 0.25 ) );
   colour_out = marker_colour( sdf_alpha( d ) );
}
