/* A faction's area on the star map: a disk fading out towards its edge.
 * paramf in [0, 1] is how much of the radius is solid before the fade. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p     = marker_px();
   float r     = marker_r();
   float inner = clamp( paramf, 0.0, 1.0 ) * r;
   float t     = clamp( ( length( p ) - inner ) / max( r - inner, 1.0 ), 0.0, 1.0 );
   float a     = 1.0 - t * t * ( 3.0 - 2.0 * t );
   colour_out  = marker_colour( a * sdf_alpha( sd_circle( p, r - 0.5 ) ) );
}
