/* Blinn-Phong shading of a model part from its material: ambient Ka,
 * diffuse Kd and map_Kd, specular Ks, map_Ks and exponent Ns, emission Ke
 * and map_Ke, bump map map_Bump scaled by bm, dissolve d (opacity).  Ni
 * (optical density) has no visible effect without refraction and is
 * ignored.  One white key light from the upper left of the screen.
 *
 * A material without a map is drawn with a 1 x 1 stand-in of white (of 0
 * for the bump map).  The engine builds this program again for such
 * materials with NO_MAP_KS, NO_MAP_KE or NO_MAP_BUMP defined: each puts
 * that constant in place of the map's reads, which leaves every sum as it
 * was (times 1, plus 0) and spares the reads. */
uniform sampler2D map_Kd;
uniform sampler2D map_Ks;
uniform sampler2D map_Ke;
uniform sampler2D map_Bump;
uniform float Ns;
uniform vec3 Ka;
uniform vec3 Kd;
uniform vec3 Ks;
uniform vec3 Ke;
uniform float Ni;
uniform float d;
uniform float bm;
in vec3 normal;
in vec2 tex_coord;
in vec3 position;
out vec4 colour_out;

const vec3 LIGHT_DIR = vec3( -0.4, 0.5, 0.77 );
const vec3 VIEW_DIR  = vec3( 0.0, 0.0, 1.0 );

void main( void )
{
#ifdef NO_MAP_BUMP
   vec3 n = normalize( normal );
#else
   /* The bump map tilts the normal by its slope. */
   float h0 = texture( map_Bump, tex_coord ).r;
   float hx = textureOffset( map_Bump, tex_coord, ivec2( 1, 0 ) ).r;
   float hy = textureOffset( map_Bump, tex_coord, ivec2( 0, 1 ) ).r;
   vec3  n  = normalize( normal - bm * vec3( hx - h0, hy - h0, 0.0 ) );
#endif

   vec3  l    = normalize( LIGHT_DIR );
   vec3  h    = normalize( l + VIEW_DIR );
   vec4  kd   = texture( map_Kd, tex_coord );
#ifdef NO_MAP_KS
   vec3  ks   = Ks;
#else
   vec3  ks   = Ks * texture( map_Ks, tex_coord ).rgb;
#endif
#ifdef NO_MAP_KE
   vec3  ke   = Ke;
#else
   vec3  ke   = Ke * texture( map_Ke, tex_coord ).rgb;
#endif
   float diff = max( dot( n, l ), 0.0 );
   float spec = ( diff > 0.0 ) ? pow( max( dot( n, h ), 0.0 ), max( Ns, 1.0 ) ) : 0.0;

   vec3 col = Ka * kd.rgb * 0.2 + Kd * kd.rgb * diff + ks * spec + ke;
   colour_out = vec4( col, d * kd.a );
}
