/* Constants and small helpers shared by the shaders. */
const float M_PI  = 3.14159265358979323846;
const float M_TAU = 6.28318530717958647692;

/* Rotates a point about the origin. */
vec2 rotate2d( vec2 p, float a )
{
   float c = cos( a ), s = sin( a );
   return vec2( c * p.x - s * p.y, s * p.x + c * p.y );
}

/* Coverage of a signed distance given in screen pixels (negative inside). */
float sdf_alpha( float d )
{
   return clamp( 0.5 - d, 0.0, 1.0 );
}

/* Hue in [0, 1), saturation and value to linear RGB. */
vec3 hsv2rgb( vec3 c )
{
   vec3 p = abs( fract( c.xxx + vec3( 1.0, 2.0 / 3.0, 1.0 / 3.0 ) ) * 6.0 - 3.0 );
   return c.z * mix( vec3( 1.0 ), clamp( p - 1.0, 0.0, 1.0 ), c.y );
}

/* sRGB encoding of a linear value and back. */
vec3 linear_to_srgb( vec3 c )
{
   c = clamp( c, 0.0, 1.0 );
   return mix( 12.92 * c, 1.055 * pow( c, vec3( 1.0 / 2.4 ) ) - 0.055,
               step( vec3( 0.0031308 ), c ) );
}
vec3 srgb_to_linear( vec3 c )
{
   c = clamp( c, 0.0, 1.0 );
   return mix( c / 12.92, pow( ( c + 0.055 ) / 1.055, vec3( 2.4 ) ),
               step( vec3( 0.04045 ), c ) );
}
