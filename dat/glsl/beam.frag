/* Beam weapons: the unit square runs along the beam (pos.x, 0 at the
 * emitter, 1 at full range) and across it (pos.y, centre line at 0.5);
 * dimensions are (range, width) in world units, dt the beam's animation
 * time, r its random number.  The style is the subroutine beam_func, or
 * beam_default without them; a program made for one style defines
 * BEAM_KIND as its place in the list below (beam_default first).  A
 * program drawing many beams of one style at once defines BEAM_BATCH_KIND
 * instead, and each beam's values come with its corners
 * ("beam_batch.vert"). */
#ifdef HAS_GL_ARB_shader_subroutine
#extension GL_ARB_shader_subroutine : require
#endif
#include "lib/math.glsl"
#include "lib/noise.glsl"

#ifdef BEAM_BATCH_KIND
#define BEAM_KIND BEAM_BATCH_KIND
flat in vec4 color;
flat in float dt;
flat in float r;
flat in vec2 dimensions;
#else
uniform vec4 color;
uniform float dt;
uniform float r;
uniform vec2 dimensions;
#endif
in vec2 pos;
out vec4 colour_out;

#ifdef HAS_GL_ARB_shader_subroutine
subroutine vec4 beam_func_t( vec4 colour, vec2 p, float y );
subroutine uniform beam_func_t beam_func;
#define BEAM_STYLE subroutine( beam_func_t )
#else
#define BEAM_STYLE
#endif

/* A bright core and a softer glow around a centre line at y = 0. */
float beam_profile( float y, float core )
{
   float a = abs( y );
   return clamp( smoothstep( core, 0.0, a ) + 0.5 * smoothstep( 1.0, 0.0, a ), 0.0, 1.0 );
}

/* p: position along the beam in world units (x) and across it (y, -w/2..w/2);
 * y: -1..1 across. */
BEAM_STYLE vec4 beam_default( vec4 colour, vec2 p, float y )
{
   colour.rgb = mix( colour.rgb, vec3( 1.0 ), smoothstep( 0.3, 0.0, abs( y ) ) * 0.5 );
   colour.a *= beam_profile( y, 0.3 );
   return colour;
}

BEAM_STYLE vec4 beam_wave( vec4 colour, vec2 p, float y )
{
   float centre = 0.5 * sin( p.x * 0.08 - dt * 10.0 );
   colour.a *= beam_profile( ( y - centre ) * 1.5, 0.3 );
   return colour;
}

BEAM_STYLE vec4 beam_arc( vec4 colour, vec2 p, float y )
{
   float flick  = floor( dt * 24.0 );
   float centre = ( vnoise2( vec2( p.x * 0.04, flick + r * 100.0 ) ) - 0.5 ) * 1.5;
   float d      = abs( y - centre );
   colour.rgb   = mix( colour.rgb, vec3( 1.0 ), smoothstep( 0.1, 0.0, d ) );
   colour.a *= smoothstep( 0.25, 0.0, d ) + 0.15 * beam_profile( y, 0.1 );
   return colour;
}

BEAM_STYLE vec4 beam_helix( vec4 colour, vec2 p, float y )
{
   float ph = p.x * 0.15 - dt * 12.0;
   float s1 = abs( y - 0.7 * sin( ph ) );
   float s2 = abs( y - 0.7 * sin( ph + M_PI ) );
   float a  = smoothstep( 0.2, 0.0, min( s1, s2 ) ) + 0.6 * smoothstep( 0.15, 0.0, abs( y ) );
   colour.a *= clamp( a, 0.0, 1.0 );
   return colour;
}

BEAM_STYLE vec4 beam_organic( vec4 colour, vec2 p, float y )
{
   float n = fbm3( vec3( p.x * 0.03 - dt * 2.0, y * 1.5, dt * 0.7 + r * 10.0 ) );
   colour.rgb *= 0.7 + 0.6 * n;
   colour.a *= beam_profile( y * ( 0.7 + 0.6 * n ), 0.4 );
   return colour;
}

BEAM_STYLE vec4 beam_unstable( vec4 colour, vec2 p, float y )
{
   float n     = vnoise2( vec2( p.x * 0.05 - dt * 20.0, dt * 7.0 + r * 30.0 ) );
   float width = 0.4 + 0.6 * n;
   colour.a *= beam_profile( y / width, 0.3 ) * ( 0.6 + 0.4 * n );
   return colour;
}

BEAM_STYLE vec4 beam_fuzzy( vec4 colour, vec2 p, float y )
{
   float n = vnoise2( vec2( p.x * 0.3 - dt * 30.0, y * 6.0 + r * 40.0 ) );
   colour.a *= beam_profile( y, 0.2 ) * ( 0.5 + 0.5 * n ) + 0.3 * smoothstep( 0.2, 0.0, abs( y ) );
   return colour;
}

#ifdef BEAM_KIND
vec4 beam_kind( int kind, vec4 colour, vec2 p, float y )
{
   if ( kind == 1 )
      return beam_wave( colour, p, y );
   if ( kind == 2 )
      return beam_arc( colour, p, y );
   if ( kind == 3 )
      return beam_helix( colour, p, y );
   if ( kind == 4 )
      return beam_organic( colour, p, y );
   if ( kind == 5 )
      return beam_unstable( colour, p, y );
   if ( kind == 6 )
      return beam_fuzzy( colour, p, y );
   return beam_default( colour, p, y );
}
#endif

void main( void )
{
   vec2  p = vec2( pos.x * dimensions.x, ( pos.y - 0.5 ) * dimensions.y );
   float y = pos.y * 2.0 - 1.0;
   vec4  c;
#if defined( BEAM_KIND )
   /* A software rasteriser runs every branch a fragment might take, so a
    * program made for one style leaves only that style's code in. */
   c = beam_kind( BEAM_KIND, color, p, y );
#elif defined( HAS_GL_ARB_shader_subroutine )
   c = beam_func( color, p, y );
#else
   c = beam_default( color, p, y );
#endif
   /* Fade in over the first few units and out towards the end of range. */
   c.a *= smoothstep( 0.0, 4.0, p.x ) * smoothstep( dimensions.x, dimensions.x * 0.85, p.x );
   colour_out = c;
}
