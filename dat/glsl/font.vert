/* Glyph quads, many per draw: positions in rendered pixels from the start
 * of the run (placed and scaled by projection), each glyph with its own
 * colour and distance-field scale. */
uniform mat4 projection;
in vec4 vertex;
in vec2 tex_coord;
in vec4 colour; /* the glyph's colour (colour codes change it within a run) */
in float field; /* distance-field change per screen pixel */
out vec2 tex_coord0;
flat out vec4 color;
flat out float m;

void main( void )
{
   tex_coord0  = tex_coord;
   color       = colour;
   m           = field;
   gl_Position = projection * vertex;
}
