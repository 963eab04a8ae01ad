/* The nebula in front of the ships: clear around the screen centre out to
 * the horizon (pixels), thickening into cloud beyond it; eddy_scale sets
 * the cloud size, time the churn, brightness the strength. */
#include "lib/math.glsl"
#include "lib/noise.glsl"

uniform float hue;
uniform float brightness;
uniform float horizon;
uniform float eddy_scale;
uniform float time;
in vec2 pos;
out vec4 colour_out;

void main( void )
{
   vec2  uv   = pos / max( eddy_scale, 1.0 );
   float f    = fbm3( vec3( uv * 3.0, time * 1.3 ) );
   float dist = length( pos ) / max( horizon, 1.0 );
   float fog  = smoothstep( 0.6, 1.2, dist + 0.3 * ( f - 0.5 ) );
   vec3  col  = hsv2rgb( vec3( hue, 0.6, 0.5 + 0.4 * f ) );
   colour_out = vec4( col, fog * brightness );
}
