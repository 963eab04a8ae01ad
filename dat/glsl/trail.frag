/* Engine and projectile trails: one quad per pair of neighbouring points.
 * pos.x runs from the newer point q (0) to the older p (1) and pos.y across
 * the ribbon (0..1, centre 0.5).  c1/c2 and t1/t2 are the colours and
 * remaining lives (1 new, 0 dead) at q and p; pos2/pos1 hold the distance
 * along the trail (pixels) and the width scale at q and p; dt is the
 * trail's age in seconds, r its random number, nebu_col the nebula colour.
 * The style is the subroutine trail_func, or trail_default without them. */
#ifdef HAS_GL_ARB_shader_subroutine
#extension GL_ARB_shader_subroutine : require
#endif
#include "lib/math.glsl"
#include "lib/noise.glsl"

uniform vec4 c1;
uniform vec4 c2;
uniform float t1;
uniform float t2;
uniform float dt;
uniform vec2 pos1;
uniform vec2 pos2;
uniform float r;
uniform vec3 nebu_col;
in vec2 pos;
out vec4 colour_out;

#ifdef HAS_GL_ARB_shader_subroutine
subroutine vec4 trail_func_t( vec4 colour, float t, float s, float y );
subroutine uniform trail_func_t trail_func;
#define TRAIL_STYLE subroutine( trail_func_t )
#else
#define TRAIL_STYLE
#endif

/* Soft profile across the ribbon: 1 in the middle, 0 at the edges. */
float profile( float y )
{
   return smoothstep( 1.0, 0.0, abs( y ) );
}

/* colour: interpolated colour; t: remaining life; s: distance along the
 * trail in pixels; y: -1..1 across the ribbon. */
TRAIL_STYLE vec4 trail_default( vec4 colour, float t, float s, float y )
{
   colour.a *= t * profile( y );
   return colour;
}

TRAIL_STYLE vec4 trail_pulse( vec4 colour, float t, float s, float y )
{
   float pulse = 0.6 + 0.4 * sin( s * 0.1 - dt * 8.0 + r * M_TAU );
   colour.a *= t * pulse * profile( y );
   return colour;
}

TRAIL_STYLE vec4 trail_wave( vec4 colour, float t, float s, float y )
{
   float centre = 0.45 * sin( s * 0.06 - dt * 6.0 + r * M_TAU ) * t;
   colour.a *= t * smoothstep( 0.45, 0.0, abs( y - centre ) );
   return colour;
}

TRAIL_STYLE vec4 trail_flame( vec4 colour, float t, float s, float y )
{
   float n    = vnoise2( vec2( s * 0.08 - dt * 12.0, y * 2.0 + r * 50.0 ) );
   float core = smoothstep( 0.6, 0.0, abs( y ) );
   colour.rgb = mix( colour.rgb, vec3( 1.0, 0.9, 0.5 ), core * t * 0.6 );
   colour.a *= t * profile( y * ( 0.8 + 0.6 * n ) ) * ( 0.5 + 0.5 * n );
   return colour;
}

TRAIL_STYLE vec4 trail_nebula( vec4 colour, float t, float s, float y )
{
   float n    = fbm3( vec3( s * 0.02, y * 0.8, dt * 0.5 + r * 10.0 ) );
   colour.rgb = mix( colour.rgb, nebu_col, 0.6 * n );
   colour.a *= t * profile( y ) * ( 0.4 + 0.6 * n );
   return colour;
}

TRAIL_STYLE vec4 trail_arc( vec4 colour, float t, float s, float y )
{
   /* A jagged bolt that changes shape twenty times a second. */
   float flick  = floor( dt * 20.0 );
   float centre = ( vnoise2( vec2( s * 0.05, flick + r * 100.0 ) ) - 0.5 ) * 1.4;
   float d      = abs( y - centre );
   colour.rgb   = mix( colour.rgb, vec3( 1.0 ), smoothstep( 0.15, 0.0, d ) );
   colour.a *= t * smoothstep( 0.3, 0.0, d );
   return colour;
}

TRAIL_STYLE vec4 trail_bubbles( vec4 colour, float t, float s, float y )
{
   /* One bubble per cell along the trail, of a random size and offset. */
   float cell  = 12.0;
   float k     = floor( s / cell );
   float u     = ( fract( s / cell ) - 0.5 ) * 2.0;
   float rad   = 0.3 + 0.5 * hash12( vec2( k, r * 97.0 ) );
   float off   = ( hash12( vec2( k + 7.0, r * 13.0 ) ) - 0.5 ) * ( 1.0 - rad );
   float d     = length( vec2( u, ( y - off ) ) ) - rad;
   float rim   = smoothstep( 0.25, 0.0, abs( d ) ) + 0.3 * step( d, 0.0 );
   colour.a *= t * clamp( rim, 0.0, 1.0 );
   return colour;
}

void main( void )
{
   vec4  colour = mix( c1, c2, pos.x );
   float t      = clamp( mix( t1, t2, pos.x ), 0.0, 1.0 );
   float s      = mix( pos2.x, pos1.x, pos.x );
   float y      = pos.y * 2.0 - 1.0;
#ifdef HAS_GL_ARB_shader_subroutine
   colour_out = trail_func( colour, t, s, y );
#else
   colour_out = trail_default( colour, t, s, y );
#endif
}
