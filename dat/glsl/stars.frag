/* A star or dust grain: its colour at its brightness. */
in vec4 colour;
out vec4 colour_out;

void main( void )
{
   colour_out = colour;
}
