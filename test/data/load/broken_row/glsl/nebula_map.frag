/* The star map's nebula, which nothing draws before a game, does not compile. */
out vec4 colour_out;

void main( void )
{
   colour_out = no_such_colour;
}
