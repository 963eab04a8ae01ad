/* Glyph quads, many per draw: positions in rendered pixels from the start
 * of their run, each run (one print) placed and scaled by its own
 * projection and outlined in its own colour, each glyph with its own
 * colour and distance-field scale.  FONT_RUNS is also the engine's limit
 * of runs per draw. */
#define FONT_RUNS 16
uniform mat4 projection[FONT_RUNS];
uniform vec4 outline_color[FONT_RUNS];
in vec4 vertex;
in vec2 tex_coord;
in vec4 colour; /* the glyph's colour (colour codes change it within a run) */
in float field; /* distance-field change per screen pixel */
in float run;   /* the glyph's run, an index into the arrays above */
out vec2 tex_coord0;
flat out vec4 color;
flat out float m;
flat out vec4 outline;

void main( void )
{
   int r       = int( run );
   tex_coord0  = tex_coord;
   color       = colour;
   m           = field;
   outline     = outline_color[r];
   gl_Position = projection[r] * vertex;
}
