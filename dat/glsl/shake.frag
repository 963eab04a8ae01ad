/* Screen shake: the frame is displaced by shake_pos (a fraction of the
 * screen) and smeared along shake_vel, more strongly as shake_force grows. */
uniform sampler2D MainTex;
uniform vec2 shake_pos;
uniform vec2 shake_vel;
uniform float shake_force;
in vec2 tex_coord;
out vec4 colour_out;

void main( void )
{
   vec2 base  = tex_coord + shake_pos;
   vec2 smear = shake_vel * clamp( shake_force, 0.0, 1.0 ) * 2.0;
   vec4 sum   = vec4( 0.0 );
   for ( int i = 0; i < 5; i++ )
      sum += texture( MainTex, base - smear * ( float( i ) / 4.0 ) );
   colour_out = sum / 5.0;
}
