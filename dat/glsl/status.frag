/* An equipment slot's fit status, drawn uncentred over the slot box
 * (pos runs from 0 to 1 across it): parami 1 shows a green check mark
 * (the outfit fits), 0 a red cross (it is refused).  The colour's alpha
 * fades the whole mark; its hue is fixed. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  box  = dimensions;
   vec2  p    = pos * box - 0.5 * box;
   float s    = min( box.x, box.y ) * 0.3;
   float w    = max( 1.0, s * 0.15 );
   vec3  rgb;
   float d;
   if ( parami != 0 ) {
      rgb = vec3( 0.1, 0.8, 0.2 );
      d   = min( sd_segment( p, vec2( -s, 0.0 ), vec2( -s * 0.3, -s * 0.7 ) ),
                 sd_segment( p, vec2( -s * 0.3, -s * 0.7 ), vec2( s, s * 0.7 ) ) ) - w;
   } else {
      rgb = vec3( 0.8, 0.1, 0.1 );
      d   = min( sd_segment( p, vec2( -s, -s ), vec2( s, s ) ),
                 sd_segment( p, vec2( -s, s ), vec2( s, -s ) ) ) - w;
   }
   /* A faint wash over the box behind the mark. */
   float a    = max( sdf_alpha( d ), 0.15 );
   colour_out = vec4( rgb, color.a * a );
}
