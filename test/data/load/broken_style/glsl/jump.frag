/* The jump effect whose programs made for one style do not compile, while
 * the program of every style does. */
uniform float progress;
uniform float direction;
uniform vec2 dimensions;
in vec2 pos;
out vec4 colour_out;

void main( void )
{
#ifdef JUMP_KIND
   colour_out = no_such_colour;
#else
   colour_out = vec4( vec3( progress ), 1.0 );
#endif
}
