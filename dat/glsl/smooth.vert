/* Geometry with a colour per vertex. */
uniform mat4 projection;
in vec4 vertex;
in vec4 vertex_color;
out vec4 colour;

void main( void )
{
   colour      = vertex_color;
   gl_Position = projection * vertex;
}
