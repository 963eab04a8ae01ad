/* A filled pie slice of a circle between angle1 and angle2 (radians,
 * counter-clockwise from +x); radius is the circle's radius in pixels. */
#include "lib/math.glsl"

uniform vec4 color;
uniform float radius;
uniform float angle1;
uniform float angle2;
in vec2 pos;
out vec4 colour_out;

void main( void )
{
   vec2  p     = pos * radius;
   float a     = mod( atan( p.y, p.x ) - angle1, M_TAU );
   float len   = mod( angle2 - angle1, M_TAU );
   float inarc = ( a <= len || angle2 - angle1 >= M_TAU ) ? 1.0 : 0.0;
   colour_out  = vec4( color.rgb, color.a * inarc * sdf_alpha( length( p ) - radius + 0.5 ) );
}
