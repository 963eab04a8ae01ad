/* The hyperspace jump over the whole screen: pos runs from 0 to 1 across
 * it and dimensions is the screen size in pixels.  progress goes from 0
 * (start) to 1 (the jump itself); direction is the ship's heading (radians)
 * along which the streaks run.  The style is the subroutine jump_func, or
 * jump_default without them. */
#ifdef HAS_GL_ARB_shader_subroutine
#extension GL_ARB_shader_subroutine : require
#endif
#include "lib/math.glsl"
#include "lib/noise.glsl"

uniform float progress;
uniform float direction;
uniform vec2 dimensions;
in vec2 pos;
out vec4 colour_out;

#ifdef HAS_GL_ARB_shader_subroutine
subroutine vec4 jump_func_t( vec2 p, float prog );
subroutine uniform jump_func_t jump_func;
#define JUMP_STYLE subroutine( jump_func_t )
#else
#define JUMP_STYLE
#endif

/* Streaks along x: thin lines in random lanes, longer as prog grows. */
float streaks( vec2 p, float prog, float density )
{
   float lane = floor( p.y / density );
   float h    = hash12( vec2( lane, 3.0 ) );
   float len  = mix( 20.0, 600.0, prog * prog );
   float x    = mod( p.x + h * 1000.0 + prog * 2000.0 * ( 0.5 + h ), len + 300.0 );
   float on   = step( x, len ) * step( 0.35, h );
   float y    = abs( fract( p.y / density ) - 0.5 ) * density;
   return on * smoothstep( 1.5, 0.0, y ) * ( x / max( len, 1.0 ) );
}

/* p: pixels from the screen centre, rotated so the heading is +x. */
JUMP_STYLE vec4 jump_default( vec2 p, float prog )
{
   float s     = streaks( p, prog, 6.0 );
   float flash = smoothstep( 0.8, 1.0, prog );
   return vec4( vec3( 1.0 ), clamp( s * prog + flash, 0.0, 1.0 ) );
}

JUMP_STYLE vec4 jump_nebula( vec2 p, float prog )
{
   float n     = fbm3( vec3( p * 0.004 + vec2( -prog * 4.0, 0.0 ), prog ) );
   float s     = streaks( p, prog, 8.0 );
   float flash = smoothstep( 0.85, 1.0, prog );
   vec3  col   = mix( vec3( 0.5, 0.3, 0.8 ), vec3( 1.0 ), s );
   return vec4( col, clamp( ( 0.6 * n + s ) * prog + flash, 0.0, 1.0 ) );
}

JUMP_STYLE vec4 jump_organic( vec2 p, float prog )
{
   vec2  q     = p + 40.0 * vec2( vnoise2( p * 0.01 + prog * 3.0 ), vnoise2( p * 0.01 - prog * 3.0 ) );
   float s     = streaks( q, prog, 7.0 );
   float flash = smoothstep( 0.8, 1.0, prog );
   return vec4( vec3( 0.7, 1.0, 0.8 ), clamp( s * prog + flash, 0.0, 1.0 ) );
}

JUMP_STYLE vec4 jump_circular( vec2 p, float prog )
{
   /* A tunnel of rings rushing outwards from the centre. */
   float d     = length( p ) / length( dimensions * 0.5 );
   float rings = 0.5 + 0.5 * cos( ( d * 8.0 - prog * 20.0 ) * M_TAU * 0.5 );
   float a     = pow( rings, 8.0 ) * d * prog;
   float flash = smoothstep( 0.85, 1.0, prog );
   return vec4( vec3( 0.8, 0.9, 1.0 ), clamp( a + flash, 0.0, 1.0 ) );
}

JUMP_STYLE vec4 jump_wind( vec2 p, float prog )
{
   /* Fine streaks blowing across the whole screen, no flash. */
   float s = streaks( p, prog, 4.0 );
   return vec4( vec3( 0.9, 0.95, 1.0 ), clamp( s * prog * 0.8, 0.0, 1.0 ) );
}

#ifdef JUMP_KIND
/* A program made for one style defines JUMP_KIND as its place in this list. */
vec4 jump_kind( int kind, vec2 p, float prog )
{
   if ( kind == 1 )
      return jump_nebula( p, prog );
   if ( kind == 2 )
      return jump_organic( p, prog );
   if ( kind == 3 )
      return jump_circular( p, prog );
   if ( kind == 4 )
      return jump_wind( p, prog );
   return jump_default( p, prog );
}
#endif

void main( void )
{
   vec2  p    = rotate2d( ( pos - 0.5 ) * dimensions, -direction );
   float prog = clamp( progress, 0.0, 1.0 );
#if defined( JUMP_KIND )
   /* A software rasteriser runs every branch a fragment might take, so a
    * program made for one style leaves only that style's code in. */
   colour_out = jump_kind( JUMP_KIND, p, prog );
#elif defined( HAS_GL_ARB_shader_subroutine )
   colour_out = jump_func( p, prog );
#else
   colour_out = jump_default( p, prog );
#endif
}
