/* Distance-field text with an optional outline, shared by the glyph
 * programs, which differ only in how many atlases a draw samples:
 * font_field gives the glyph's texel.
 *
 * The atlas's red channel holds the glyph's distance field: 0.5 on the
 * edge, towards 1 inside the glyph and towards 0 outside.  m is the change
 * of that value per screen pixel, which turns it into a distance in screen
 * pixels.  The outline is one pixel wide around the glyph, drawn in the
 * run's outline colour (alpha 0 when there is none).  Depth is written
 * lower for the glyph body than for its outline, so with the depth test on
 * a later glyph's outline never covers an earlier glyph's body. */
flat in float m;
flat in vec4 color;
flat in vec4 outline0;
flat in float unit; /* the texture unit of the glyph's atlas */
in vec2 tex_coord0;
out vec4 colour_out;

const float OUTLINE_WIDTH = 1.0;

float font_field( void );

void main( void )
{
   float d     = font_field();
   float dist  = ( d - 0.5 ) / max( m, 1e-6 ); /* screen pixels, inside > 0 */
   float body  = clamp( dist + 0.5, 0.0, 1.0 );
   float outer = clamp( dist + 0.5 + OUTLINE_WIDTH, 0.0, 1.0 );

   /* The body laid over its outline. */
   float a_body = body * color.a;
   float a_line = outer * outline0.a;
   float alpha  = a_body + a_line * ( 1.0 - a_body );
   if ( alpha <= 0.002 )
      discard;
   vec3 rgb = ( color.rgb * a_body + outline0.rgb * a_line * ( 1.0 - a_body ) ) / alpha;
   colour_out   = vec4( rgb, alpha );
   gl_FragDepth = 0.5 - 0.25 * body;
}
