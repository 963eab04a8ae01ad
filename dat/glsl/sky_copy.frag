/* A copy of a framebuffer of the window's size: each pixel takes the texel
 * at its own position, unfiltered. */
uniform sampler2D MainTex;
out vec4 colour_out;

void main( void )
{
   colour_out = texelFetch( MainTex, ivec2( gl_FragCoord.xy ), 0 );
}
