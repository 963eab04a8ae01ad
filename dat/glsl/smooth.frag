/* The interpolated vertex colour. */
in vec4 colour;
out vec4 colour_out;

void main( void )
{
   colour_out = colour;
}
