/* Simulation of colour-vision deficiencies on the finished frame, in
 * linear RGB.  mode:
 *   0 rod monochromacy: luminance only;
 *   1 cone monochromacy (blue-cone): luminance with a faint trace of the
 *     original colour, as the remaining S cones and rods give;
 *   2 protanopia, 3 deuteranopia, 4 tritanopia: the dichromat matrices of
 *     Machado, Oliveira and Fernandes (2009) at severity 1;
 *   5 protanomaly, 6 deuteranomaly, 7 tritanomaly: the same model at
 *     severity 0.6. */
uniform sampler2D MainTex;
uniform int mode;
in vec2 tex_coord;
out vec4 colour_out;

/* Each matrix is written row by row; rgb * M applies it to a column vector. */
const mat3 PROTANOPIA = mat3( 0.152286, 1.052583, -0.204868,
                              0.114503, 0.786281, 0.099216,
                              -0.003882, -0.048116, 1.051998 );
const mat3 DEUTERANOPIA = mat3( 0.367322, 0.860646, -0.227968,
                                0.280085, 0.672501, 0.047413,
                                -0.011820, 0.042940, 0.968881 );
const mat3 TRITANOPIA = mat3( 1.255528, -0.076749, -0.178779,
                              -0.078411, 0.930809, 0.147602,
                              0.004733, 0.691367, 0.303900 );
const mat3 PROTANOMALY = mat3( 0.385450, 0.769005, -0.154455,
                               0.100526, 0.829802, 0.069673,
                               -0.007442, -0.022190, 1.029632 );
const mat3 DEUTERANOMALY = mat3( 0.547494, 0.607765, -0.155259,
                                 0.181692, 0.781742, 0.036566,
                                 -0.010410, 0.027275, 0.983136 );
const mat3 TRITANOMALY = mat3( 1.104996, -0.046633, -0.058363,
                               -0.032137, 0.971635, 0.060503,
                               0.001336, 0.317922, 0.680742 );

const vec3 LUMA = vec3( 0.2126, 0.7152, 0.0722 );

void main( void )
{
   vec4 c   = texture( MainTex, tex_coord );
   vec3 rgb = c.rgb;
   if ( mode == 0 )
      rgb = vec3( dot( rgb, LUMA ) );
   else if ( mode == 1 )
      rgb = mix( vec3( dot( rgb, LUMA ) ), rgb, 0.2 );
   else if ( mode == 2 )
      rgb = rgb * PROTANOPIA;
   else if ( mode == 3 )
      rgb = rgb * DEUTERANOPIA;
   else if ( mode == 4 )
      rgb = rgb * TRITANOPIA;
   else if ( mode == 5 )
      rgb = rgb * PROTANOMALY;
   else if ( mode == 6 )
      rgb = rgb * DEUTERANOMALY;
   else if ( mode == 7 )
      rgb = rgb * TRITANOMALY;
   colour_out = vec4( clamp( rgb, 0.0, 1.0 ), c.a );
}
