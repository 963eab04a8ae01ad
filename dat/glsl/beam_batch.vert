/* Beam weapons, many per draw: each corner already placed in clip space (the
 * same sums a single beam's projection makes, so a beam lands on the same
 * pixels), with its place on the unit square and its beam's colour,
 * dimensions (range, width), animation time and random number, which
 * "beam.frag" reads as BEAM_BATCH_KIND defines. */
in vec4 vertex;
in vec2 vertex_pos;
in vec4 vertex_color;
in vec4 vertex_beam; /* range, width, time, random number */
out vec2 pos;
flat out vec4 color;
flat out vec2 dimensions;
flat out float dt;
flat out float r;

void main( void )
{
   pos         = vertex_pos;
   color       = vertex_color;
   dimensions  = vertex_beam.xy;
   dt          = vertex_beam.z;
   r           = vertex_beam.w;
   gl_Position = vertex;
}
