/* The texture tinted by the colour. */
uniform vec4 color;
uniform sampler2D sampler;
in vec2 tex_coord;
out vec4 colour_out;

void main( void )
{
   colour_out = color * texture( sampler, tex_coord );
}
