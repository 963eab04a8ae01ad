/* Trail segments, many per draw: each vertex carries its screen position in
 * homogeneous form (x, y, w; a segment's quad is a projective image of the
 * unit square, so the attributes below reach the fragments as they would
 * across that square), its colour and remaining life, its distance along
 * the trail, where it lies across the ribbon, the style and the trail's
 * age and random number. */
uniform mat4 projection;
in vec3 vertex;
in vec4 colour;
in vec4 param; /* across (0..1), life, distance (pixels), style */
in vec2 trail; /* age (s), random number */
out vec4 colour_v;
out vec3 param_v;
flat out int style_v;
flat out vec2 trail_v;

void main( void )
{
   colour_v    = colour;
   param_v     = param.xyz;
   style_v     = int( param.w + 0.5 );
   trail_v     = trail;
   gl_Position = projection * vec4( vertex.xy, 0.0, vertex.z );
}
