/* Full-screen nebula passes: the unit square covers the whole target;
 * projection maps it to pixels centred on the screen, which the fragment
 * shaders use as their noise coordinates. */
uniform mat4 projection;
in vec4 vertex;
out vec2 pos;

void main( void )
{
   pos         = ( projection * vertex ).xy;
   gl_Position = vec4( vertex.xy * 2.0 - 1.0, 0.0, 1.0 );
}
