/* The loading-screen progress bar, drawn uncentred over its rectangle
 * (pos runs from 0 to 1 across it).
 *   paramf    a random number in [0, 1] drawn once per loading screen: it
 *             shifts the shimmer's phase so each load looks a little different;
 *   paramv.x  the progress, from 0 (empty) to 1 (full).
 * The colour tints the filled part; the empty part is a dim frame. */
#include "lib/marker.glsl"

void main( void )
{
   vec2  px   = pos * dimensions;
   float prog = clamp( paramv.x, 0.0, 1.0 );
   float edge = sd_box( px - 0.5 * dimensions, 0.5 * dimensions - 1.0 );
   float frame = sdf_alpha( abs( edge ) - 0.5 );
   float fill  = sdf_alpha( px.x - prog * dimensions.x ) * sdf_alpha( edge + 1.0 );
   float shimmer = 0.85 + 0.15 * sin( ( pos.x * 6.0 - pos.y + paramf * 10.0 ) * M_PI );
   vec3  rgb  = mix( color.rgb * 0.3, color.rgb * shimmer, fill );
   float a    = max( frame, max( fill, 0.25 ) );
   colour_out = vec4( rgb, color.a * a );
}
