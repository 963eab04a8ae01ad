/* Text whose glyphs come from two atlases, on texture units 0 and 1 (see
 * "lib/font.glsl").  The software renderer samples every branch: a program
 * per count of atlases keeps a draw from sampling more than it uses. */
uniform sampler2D atlas0;
uniform sampler2D atlas1;
#include "lib/font.glsl"

float font_field( void )
{
   if ( unit < 0.5 )
      return texture( atlas0, tex_coord0 ).r;
   return texture( atlas1, tex_coord0 ).r;
}
