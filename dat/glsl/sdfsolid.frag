/* A solid line along x: the quad is the segment plus half a pixel at each end;
 * paramf is the line's thickness in pixels. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p = marker_px();
   float d = sd_box( p, vec2( dimensions.x - 0.5, max( paramf, 0.0 ) * 0.5 ) );
   colour_out = marker_colour( sdf_alpha( d ) );
}
