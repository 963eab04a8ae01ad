/* Hash-based value noise, cheap enough for full-screen passes. */
float hash12( vec2 p )
{
   vec3 p3 = fract( vec3( p.xyx ) * 0.1031 );
   p3 += dot( p3, p3.yzx + 33.33 );
   return fract( ( p3.x + p3.y ) * p3.z );
}

float hash13( vec3 p3 )
{
   p3 = fract( p3 * 0.1031 );
   p3 += dot( p3, p3.zyx + 31.32 );
   return fract( ( p3.x + p3.y ) * p3.z );
}

/* Smooth value noise in [0, 1]. */
float vnoise2( vec2 p )
{
   vec2 i = floor( p ), f = fract( p );
   vec2 u = f * f * ( 3.0 - 2.0 * f );
   return mix( mix( hash12( i ), hash12( i + vec2( 1.0, 0.0 ) ), u.x ),
               mix( hash12( i + vec2( 0.0, 1.0 ) ), hash12( i + vec2( 1.0, 1.0 ) ), u.x ),
               u.y );
}

float vnoise3( vec3 p )
{
   vec3 i = floor( p ), f = fract( p );
   vec3 u = f * f * ( 3.0 - 2.0 * f );
   float a = mix( hash13( i ), hash13( i + vec3( 1.0, 0.0, 0.0 ) ), u.x );
   float b = mix( hash13( i + vec3( 0.0, 1.0, 0.0 ) ), hash13( i + vec3( 1.0, 1.0, 0.0 ) ), u.x );
   float c = mix( hash13( i + vec3( 0.0, 0.0, 1.0 ) ), hash13( i + vec3( 1.0, 0.0, 1.0 ) ), u.x );
   float d = mix( hash13( i + vec3( 0.0, 1.0, 1.0 ) ), hash13( i + vec3( 1.0, 1.0, 1.0 ) ), u.x );
   return mix( mix( a, b, u.y ), mix( c, d, u.y ), u.z );
}

/* Four octaves of vnoise3, in [0, 1]. */
float fbm3( vec3 p )
{
   float s = 0.0, amp = 0.5;
   for ( int i = 0; i < 4; i++ ) {
      s += amp * vnoise3( p );
      p = p * 2.03 + vec3( 17.0, 5.0, 3.0 );
      amp *= 0.5;
   }
   return s / 0.9375;
}
