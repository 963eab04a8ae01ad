/* One flat colour. */
uniform vec4 color;
out vec4 colour_out;

void main( void )
{
   colour_out = color;
}
