/* Geometry through the projection; pos is the untransformed vertex (0..1 for the unit square, -1..1 for the centred one). */
uniform mat4 projection;
in vec4 vertex;
out vec2 pos;

void main( void )
{
   pos         = vertex.xy;
   gl_Position = projection * vertex;
}
