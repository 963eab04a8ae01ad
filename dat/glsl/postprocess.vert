/* Full-screen pass: the unit square's corner (0, 0) is the top left of the
 * screen, so the texture coordinate is flipped to read the image upright. */
uniform mat4 ClipSpaceFromLocal;
in vec4 VertexPosition;
out vec2 tex_coord;

void main( void )
{
   tex_coord   = vec2( VertexPosition.x, 1.0 - VertexPosition.y );
   gl_Position = ClipSpaceFromLocal * VertexPosition;
}
