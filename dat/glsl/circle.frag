/* A circle filling the quad: filled when parami is 1, else a one-pixel outline. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p = marker_px();
   float r = marker_r();
   float d = ( parami != 0 ) ? sd_circle( p, r - 0.5 ) : sd_ring( p, r - 1.0, 0.5 );
   colour_out = marker_colour( sdf_alpha( d ) );
}
