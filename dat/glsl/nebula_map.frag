/* A nebula patch on the star map: a round cloud of one hue fading at the
 * edge.  globalpos offsets the noise so neighbouring patches differ;
 * alpha scales the whole patch. */
#include "lib/math.glsl"
#include "lib/noise.glsl"

uniform float hue;
uniform float eddy_scale;
uniform float time;
uniform vec2 globalpos;
uniform float alpha;
in vec2 pos;
out vec4 colour_out;

void main( void )
{
   vec2  c    = pos * 2.0 - 1.0;
   vec2  uv   = ( pos + globalpos / max( eddy_scale, 1.0 ) ) * 3.0;
   float f    = fbm3( vec3( uv, time ) );
   float edge = 1.0 - smoothstep( 0.5, 1.0, length( c ) );
   vec3  col  = hsv2rgb( vec3( hue, 0.7, 0.8 ) );
   colour_out = vec4( col, alpha * edge * ( 0.3 + 0.7 * f ) );
}
