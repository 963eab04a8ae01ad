/* Radar markers, many per draw: each vertex carries its position and its
 * corner of the marker's square (-1..1), the marker's colour, and its
 * half-size, kind and integer parameter. */
uniform mat4 projection;
in vec4 vertex; /* position (x, y), corner (z, w) */
in vec4 colour;
in vec4 param;  /* half-size (x, y), kind, integer parameter */
out vec2 pos;
flat out vec4 color;
flat out vec2 dimensions;
flat out int parami;
flat out int kind;

void main( void )
{
   pos         = vertex.zw;
   color       = colour;
   dimensions  = param.xy;
   kind        = int( param.z + 0.5 );
   parami      = int( param.w + 0.5 );
   gl_Position = projection * vec4( vertex.xy, 0.0, 1.0 );
}
