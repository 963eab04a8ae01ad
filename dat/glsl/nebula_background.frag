/* The nebula behind everything: slowly churning clouds of one hue.
 * hue in [0, 1) is a full turn; eddy_scale is the size of the eddies in
 * pixels; time drives the churn; brightness scales it (0 is black). */
#include "lib/math.glsl"
#include "lib/noise.glsl"

uniform float hue;
uniform float brightness;
uniform float eddy_scale;
uniform float time;
in vec2 pos;
out vec4 colour_out;

void main( void )
{
   vec2  uv  = pos / max( eddy_scale, 1.0 );
   float f   = fbm3( vec3( uv * 4.0, time ) );
   float g   = fbm3( vec3( uv * 9.0 + 3.7, time * 1.7 ) );
   float v   = 0.15 + 0.55 * f * f + 0.15 * g;
   vec3  col = hsv2rgb( vec3( hue + 0.03 * ( g - 0.5 ), 0.7, v ) );
   colour_out = vec4( col * brightness, 1.0 );
}
