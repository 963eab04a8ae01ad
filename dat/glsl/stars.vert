/* Star and dust layers.  Each point is two identical vertices; relspeed is
 * its parallax.  The layer wraps around a field of wh pixels centred on the
 * screen; star_xy is the accumulated camera offset.  While streaking, the
 * second vertex of each pair is pushed back along xy to draw a line. */
uniform mat4 projection;
uniform vec2 star_xy;
uniform vec2 wh;
uniform vec2 xy;
uniform float scale;
in vec4 vertex;
in float brightness;
in float relspeed;
in vec3 color;
out vec4 colour;

void main( void )
{
   vec2 p = vertex.xy + star_xy * relspeed;
   p      = mod( p + 0.5 * wh, wh ) - 0.5 * wh;
   if ( gl_VertexID % 2 == 1 )
      p += xy * relspeed;
   colour       = vec4( color, brightness );
   gl_PointSize = scale;
   gl_Position  = projection * vec4( p, 0.0, 1.0 );
}
