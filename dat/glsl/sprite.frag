/* A sprite cell tinted by its colour. */
uniform sampler2D sampler;
in vec2 tex_coord;
flat in vec4 color;
out vec4 colour_out;

void main( void )
{
   colour_out = color * texture( sampler, tex_coord );
}
