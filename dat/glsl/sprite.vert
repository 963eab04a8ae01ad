/* Sprite cells, many per draw: corners already placed in clip space (the
 * same sums the single quad's projection would make, so whole quads land
 * on the same pixels) with their texture coordinates, each sprite with its
 * own colour and blend of two sheets. */
in vec4 vertex;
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
   gl_Position = vertex;
}
