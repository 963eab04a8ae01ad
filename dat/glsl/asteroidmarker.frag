/* An asteroid on the radar: a small lumpy filled rock. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p = marker_px();
   float r = marker_r() - 0.5;
   float a = atan( p.y, p.x );
   float bumps = 0.12 * sin( 3.0 * a + 1.3 ) + 0.08 * sin( 5.0 * a + 0.4 );
   float d = length( p ) - r * ( 0.8 + bumps );
   colour_out = marker_colour( sdf_alpha( d ) );
}
