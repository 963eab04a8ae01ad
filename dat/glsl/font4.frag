/* Text whose glyphs come from up to four atlases, on texture units 0 to 3
 * (see "lib/font.glsl" and "font2.frag"). */
uniform sampler2D atlas0;
uniform sampler2D atlas1;
uniform sampler2D atlas2;
uniform sampler2D atlas3;
#include "lib/font.glsl"

float font_field( void )
{
   if ( unit < 0.5 )
      return texture( atlas0, tex_coord0 ).r;
   if ( unit < 1.5 )
      return texture( atlas1, tex_coord0 ).r;
   if ( unit < 2.5 )
      return texture( atlas2, tex_coord0 ).r;
   return texture( atlas3, tex_coord0 ).r;
}
