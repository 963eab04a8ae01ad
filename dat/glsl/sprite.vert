/* Sprite cells, many per draw: corners in screen coordinates (placed by
 * projection) with their texture coordinates, each sprite with its own
 * colour and blend of two sheets. */
uniform mat4 projection;
in vec2 vertex;
in vec2 vertex_tex;
in vec4 colour;
in float blend;
out vec2 tex_coord;
flat out vec4 color;
flat out float inter;

void main( void )
{
   tex_coord   = vertex_tex;
   color       = colour;
   inter       = blend;
   gl_Position = projection * vec4( vertex, 0.0, 1.0 );
}
