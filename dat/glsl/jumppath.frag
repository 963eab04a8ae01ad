/* A jump route segment along x: chevrons marching along +x with dt. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p   = marker_px();
   float h   = dimensions.y;
   float x   = mod( p.x - dt * 20.0, h * 2.0 ) - h;
   float d   = abs( x + abs( p.y ) * 0.6 ) - h * 0.25;
   float cut = sd_box( p, dimensions - 0.5 );
   colour_out = marker_colour( sdf_alpha( max( d, cut ) ) );
}
