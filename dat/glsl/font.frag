/* Text whose glyphs come from one atlas (see "lib/font.glsl"). */
uniform sampler2D atlas0;
#include "lib/font.glsl"

float font_field( void )
{
   return texture( atlas0, tex_coord0 ).r;
}
