/* A cell of two sprite sheets blended: inter 1 shows sampler1 alone, 0
 * sampler2 alone. */
uniform sampler2D sampler1;
uniform sampler2D sampler2;
in vec2 tex_coord;
flat in vec4 color;
flat in float inter;
out vec4 colour_out;

void main( void )
{
   vec4 a     = texture( sampler1, tex_coord );
   vec4 b     = texture( sampler2, tex_coord );
   colour_out = color * mix( b, a, inter );
}
