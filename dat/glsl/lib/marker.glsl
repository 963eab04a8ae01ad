/* The inputs every marker shader shares.  Drawn centred, pos runs from -1
 * to 1 and the quad spans dimensions (half-size in screen pixels) each way,
 * so pos * dimensions is the fragment's offset from the centre in pixels. */
#include "lib/math.glsl"
#include "lib/sdf.glsl"

#ifdef MARKER_BATCH
/* Many markers in one draw: each brings its own colour, size and
 * parameter with its vertices. */
flat in vec4 color;
flat in vec2 dimensions;
flat in int parami;
flat in int kind;
uniform float dt;
#else
uniform vec4 color;
uniform vec2 dimensions;
uniform float dt;
uniform int parami;
uniform float paramf;
uniform vec2 paramv;
#endif
in vec2 pos;
out vec4 colour_out;

/* The fragment's offset from the centre in screen pixels. */
vec2 marker_px( void )
{
   return pos * dimensions;
}

/* Radius of the marker in pixels (the smaller half-size). */
float marker_r( void )
{
   return min( dimensions.x, dimensions.y );
}

/* The colour at a coverage. */
vec4 marker_colour( float a )
{
   return vec4( color.rgb, color.a * a );
}
