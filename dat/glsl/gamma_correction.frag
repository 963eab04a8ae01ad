/* Gamma correction of the finished frame.  The curve applies to the
 * displayed (sRGB-encoded) brightness, as a monitor's gamma does: the
 * linear colour is encoded, raised to 1 / gamma and decoded again, so
 * gamma above 1 brightens the mid-tones and leaves black and white. */
#include "lib/math.glsl"

uniform sampler2D MainTex;
uniform float gamma;
in vec2 tex_coord;
out vec4 colour_out;

void main( void )
{
   vec4 c   = texture( MainTex, tex_coord );
   vec3 enc = linear_to_srgb( c.rgb );
   enc      = pow( enc, vec3( 1.0 / max( gamma, 0.01 ) ) );
   colour_out = vec4( srgb_to_linear( enc ), c.a );
}
