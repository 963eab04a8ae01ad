/* The player: an outlined chevron pointing along its heading (+x) with a
 * filled tip, distinct from the other pilots' solid triangles. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  p    = marker_px();
   float r    = marker_r() - 1.0;
   vec2  tip  = vec2( r, 0.0 );
   vec2  back1 = vec2( -r * 0.8, r * 0.75 );
   vec2  back2 = vec2( -r * 0.8, -r * 0.75 );
   vec2  notch = vec2( -r * 0.35, 0.0 );
   float outline = min( min( sd_segment( p, tip, back1 ), sd_segment( p, tip, back2 ) ),
                        min( sd_segment( p, back1, notch ), sd_segment( p, back2, notch ) ) ) - 1.0;
   float core    = sd_triangle( p, tip, vec2( r * 0.2, r * 0.3 ), vec2( r * 0.2, -r * 0.3 ) );
   colour_out = marker_colour( sdf_alpha( min( outline, core ) ) );
}
