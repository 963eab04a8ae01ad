/* Glyph quads, many per draw, each corner already placed in clip space by
 * its run's matrix; each glyph with its own colour, its run's outline
 * colour, its distance-field scale and the texture unit of its atlas. */
in vec4 vertex;
in vec2 tex_coord;
in vec4 colour;  /* the glyph's colour (colour codes change it within a run) */
in vec4 outline; /* the run's outline colour, alpha 0 for none */
in vec2 param;   /* distance-field change per screen pixel, atlas unit */
out vec2 tex_coord0;
flat out vec4 color;
flat out float m;
flat out vec4 outline0;
flat out float unit;

void main( void )
{
   tex_coord0  = tex_coord;
   color       = colour;
   m           = param.x;
   outline0    = outline;
   unit        = param.y;
   gl_Position = vertex;
}
