/* Engine and projectile trails, drawn many segments at a time (see
 * trail.vert).  colour and life are interpolated along the ribbon between
 * the segment's newer and older points, s is the distance along the trail
 * (pixels) and y the place across it; dt is the trail's age in seconds, r
 * its random number, nebu_col the nebula colour.  style picks one of the
 * trail functions below; they are also the subroutines of trail_func, so
 * a trail type names its style by the subroutine's index. */
#ifdef HAS_GL_ARB_shader_subroutine
#extension GL_ARB_shader_subroutine : require
#endif
#include "lib/math.glsl"
#include "lib/noise.glsl"

uniform vec3 nebu_col;
in vec4 colour_v;
in vec3 param_v;
flat in int style_v;
flat in vec2 trail_v;
out vec4 colour_out;
/* The trail's age and random number.  main sets them before any style
 * reads them; the zeros tell the compiler, which reads the styles first,
 * that they are never read unset. */
float dt = 0.0;
float r  = 0.0;

#ifdef HAS_GL_ARB_shader_subroutine
subroutine vec4 trail_func_t( vec4 colour, float t, float s, float y );
subroutine uniform trail_func_t trail_func;
#endif

/* Soft profile across the ribbon: 1 in the middle, 0 at the edges. */
float profile( float y )
{
   return smoothstep( 1.0, 0.0, abs( y ) );
}

/* colour: interpolated colour; t: remaining life; s: distance along the
 * trail in pixels; y: -1..1 across the ribbon. */
vec4 style_default( vec4 colour, float t, float s, float y )
{
   colour.a *= t * profile( y );
   return colour;
}

vec4 style_pulse( vec4 colour, float t, float s, float y )
{
   float pulse = 0.6 + 0.4 * sin( s * 0.1 - dt * 8.0 + r * M_TAU );
   colour.a *= t * pulse * profile( y );
   return colour;
}

vec4 style_wave( vec4 colour, float t, float s, float y )
{
   float centre = 0.45 * sin( s * 0.06 - dt * 6.0 + r * M_TAU ) * t;
   colour.a *= t * smoothstep( 0.45, 0.0, abs( y - centre ) );
   return colour;
}

vec4 style_flame( vec4 colour, float t, float s, float y )
{
   float n    = vnoise2( vec2( s * 0.08 - dt * 12.0, y * 2.0 + r * 50.0 ) );
   float core = smoothstep( 0.6, 0.0, abs( y ) );
   colour.rgb = mix( colour.rgb, vec3( 1.0, 0.9, 0.5 ), core * t * 0.6 );
   colour.a *= t * profile( y * ( 0.8 + 0.6 * n ) ) * ( 0.5 + 0.5 * n );
   return colour;
}

vec4 style_nebula( vec4 colour, float t, float s, float y )
{
   float n    = fbm3( vec3( s * 0.02, y * 0.8, dt * 0.5 + r * 10.0 ) );
   colour.rgb = mix( colour.rgb, nebu_col, 0.6 * n );
   colour.a *= t * profile( y ) * ( 0.4 + 0.6 * n );
   return colour;
}

vec4 style_arc( vec4 colour, float t, float s, float y )
{
   /* A jagged bolt that changes shape twenty times a second. */
   float flick  = floor( dt * 20.0 );
   float centre = ( vnoise2( vec2( s * 0.05, flick + r * 100.0 ) ) - 0.5 ) * 1.4;
   float d      = abs( y - centre );
   colour.rgb   = mix( colour.rgb, vec3( 1.0 ), smoothstep( 0.15, 0.0, d ) );
   colour.a *= t * smoothstep( 0.3, 0.0, d );
   return colour;
}

vec4 style_bubbles( vec4 colour, float t, float s, float y )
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

#ifdef HAS_GL_ARB_shader_subroutine
subroutine( trail_func_t ) vec4 trail_default( vec4 colour, float t, float s, float y )
{
   return style_default( colour, t, s, y );
}
subroutine( trail_func_t ) vec4 trail_pulse( vec4 colour, float t, float s, float y )
{
   return style_pulse( colour, t, s, y );
}
subroutine( trail_func_t ) vec4 trail_wave( vec4 colour, float t, float s, float y )
{
   return style_wave( colour, t, s, y );
}
subroutine( trail_func_t ) vec4 trail_flame( vec4 colour, float t, float s, float y )
{
   return style_flame( colour, t, s, y );
}
subroutine( trail_func_t ) vec4 trail_nebula( vec4 colour, float t, float s, float y )
{
   return style_nebula( colour, t, s, y );
}
subroutine( trail_func_t ) vec4 trail_arc( vec4 colour, float t, float s, float y )
{
   return style_arc( colour, t, s, y );
}
subroutine( trail_func_t ) vec4 trail_bubbles( vec4 colour, float t, float s, float y )
{
   return style_bubbles( colour, t, s, y );
}
#endif

vec4 trail_style( int style, vec4 colour, float t, float s, float y )
{
   if ( style == 1 )
      return style_pulse( colour, t, s, y );
   if ( style == 2 )
      return style_wave( colour, t, s, y );
   if ( style == 3 )
      return style_flame( colour, t, s, y );
   if ( style == 4 )
      return style_nebula( colour, t, s, y );
   if ( style == 5 )
      return style_arc( colour, t, s, y );
   if ( style == 6 )
      return style_bubbles( colour, t, s, y );
   return style_default( colour, t, s, y );
}

void main( void )
{
   dt      = trail_v.x;
   r       = trail_v.y;
   float t = clamp( param_v.y, 0.0, 1.0 );
   float s = param_v.z;
   float y = param_v.x * 2.0 - 1.0;
#ifdef TRAIL_STYLE
   /* A program made for one style: a software rasteriser runs every branch
    * a fragment might take, so only that style's code is left in. */
   colour_out = trail_style( TRAIL_STYLE, colour_v, t, s, y );
#else
#ifdef HAS_GL_ARB_shader_subroutine
   /* No batch asks for it: this keeps trail_func and its subroutines in
    * the program, where the loader looks the types' indices up. */
   if ( style_v < 0 ) {
      colour_out = trail_func( colour_v, t, s, y );
      return;
   }
#endif
   colour_out = trail_style( style_v, colour_v, t, s, y );
#endif
}
