/* Glyph quads: positions in rendered pixels, placed and scaled by projection. */
uniform mat4 projection;
in vec4 vertex;
in vec2 tex_coord;
out vec2 tex_coord0;

void main( void )
{
   tex_coord0  = tex_coord;
   gl_Position = projection * vertex;
}
