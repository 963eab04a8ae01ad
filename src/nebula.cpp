/*
 * The nebula.
 *
 * The puff images come from three octaves of 2-D gradient noise faded out
 * towards the rim of a disc; they are made once at start-up, so entering a
 * nebula only draws random numbers for placement.
 */
#include "nebula.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "camera.h"
#include "conf.h"
#include "log.h"
#include "mat4.h"
#include "menu.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_shader.h"
#include "opengl_tex.h"
#include "opengl_vbo.h"
#include "rng.h"
#include "spfx.h"

/* Puffs live this far beyond the viewport before wrapping round. */
#define NEBULA_PUFF_MARGIN 300

// Draws the fog of a nebula system: a shader pass behind the scene, a second one over it, and
// sprites that drift with the camera. nebu_init makes the sprite images and the render target, and
// nebu_prep then sets density, hue and sprite positions for one system. In a frame nebu_render
// comes first, because it advances the clock both passes read, and nebu_renderOverlay comes last,
// because it clears the camera movement that nebu_movePuffs has added up. Both passes end in
// nebu_drawPass, which stretches the result over the screen when the module's own framebuffer is
// in use.
double puff_x = 0., puff_y = 0.; /* Per frame. */

static double      nebu_density = 0.;   /* Per system. */
static double      nebu_hue     = 0.;   /* Per system. */
static double      nebu_view    = 0.;   /* Per system: 1000 - density. */
static double      nebu_dx      = 0.;   /* Per system: eddy scale. */
static double      nebu_dt      = 0.;   /* Per system: animation speed. */
static double      nebu_time    = 0.;   /* Whole run. */
static NebulaPuff *nebu_puffs   = NULL; /* Per system. */
static int         nebu_npuffs  = 0;
static Texture    *nebu_pufftexs[NEBULA_PUFFS]; /* Whole run. */
// The starting size of 0 matches no real screen, so the first nebu_resize builds the target;
// nebu_exit puts these values back so that a later nebu_init does the same.
static double      nebu_scale    = 4.;  /* Per screen size. */
static float       nebu_render_w = 0.f; /* Per screen size. */
static float       nebu_render_h = 0.f;
static int         nebu_dofbo    = 0;
static GLuint      nebu_fbo      = FBO_NONE;
static GLuint      nebu_tex      = FBO_NONE;
static Matrix4     nebu_render_P;

/* 2-D gradient noise over a shuffled lattice of 256 unit gradients. */
typedef struct NoiseMap_ {
   unsigned char map[256];
   float         grad[256][2];
} NoiseMap;

static void noise_init( NoiseMap *n )
{
   for ( int k = 0; k < 256; k++ ) {
      n->map[k] = (unsigned char)k;
      float u   = (float)randfp() - 0.5f;
      float v   = (float)randfp() - 0.5f;
      float l   = sqrtf( u * u + v * v );
      // A vector of zero length has no direction, so it stays zero instead of being divided by
      // zero.
      if ( l > 0.f ) {
         u /= l;
         v /= l;
      }
      n->grad[k][0] = u;
      n->grad[k][1] = v;
   }
   // Swapping keeps the table a permutation: each value from 0 to 255 stays in it exactly once.
   for ( int k = 255; k > 0; k-- ) {
      int           j = RNG( 0, 255 );
      unsigned char t = n->map[k];
      n->map[k]       = n->map[j];
      n->map[j]       = t;
   }
}

// Dot product of the corner's gradient with the offset from that corner to the sample. The masks
// repeat the lattice after 256 cells and also turn negative coordinates into valid indexes: -1 &
// 255 is 255.
static float noise_corner( const NoiseMap *n, int a, int b, float x, float y )
{
   const float *g = n->grad[n->map[( n->map[a & 255] + b ) & 255]];
   return g[0] * x + g[1] * y;
}

static float noise_get( const NoiseMap *n, float px, float py )
{
   int   ix  = (int)floorf( px ), iy = (int)floorf( py );
   float fx  = px - ix, fy = py - iy;
   float c00 = noise_corner( n, ix, iy, fx, fy );
   float c10 = noise_corner( n, ix + 1, iy, fx - 1.f, fy );
   float c01 = noise_corner( n, ix, iy + 1, fx, fy - 1.f );
   float c11 = noise_corner( n, ix + 1, iy + 1, fx - 1.f, fy - 1.f );
   // The weights flatten out at the cell edges, so neighbouring cells join without a visible seam:
   // a fraction of 0.25 weighs 0.15625, and 0.5 weighs 0.5.
   float wx  = fx * fx * ( 3.f - 2.f * fx );
   float wy  = fy * fy * ( 3.f - 2.f * fy );
   float a   = c00 + ( c10 - c00 ) * wx;
   float b   = c01 + ( c11 - c01 ) * wx;
   float v   = a + ( b - a ) * wy;
   return fmaxf( -0.99999f, fminf( 0.99999f, v ) );
}

/* One puff image of size × size: a soft turbulent disc, white with alpha. */
static SDL_Surface *noise_genNebulaPuffMap( int size )
{
   NoiseMap n;
   noise_init( &n );
   SDL_Surface *s = SDL_CreateRGBSurface( 0, size, size, 32, 0xff, 0xff00,
                                          0xff0000, 0xff000000 );
   if ( s == NULL ) {
      WARN( _( "Out of Memory" ) );
      return NULL;
   }
   int b = size / 2;
   for ( int r = 0; r < size; r++ ) {
      // Rows are stepped by the surface's pitch, since SDL may pad them beyond 4 * size bytes.
      Uint8 *row = (Uint8 *)s->pixels + r * s->pitch;
      for ( int c = 0; c < size; c++ ) {
         float x = (float)c / size, y = (float)r / size;
         // x and y stay below 1, so the three octaves span one, two and four lattice cells across
         // the image, each at half the weight of the one before. The absolute values fold the
         // noise at zero, which gives creases instead of smooth waves.
         float t = fabsf( noise_get( &n, x, y ) ) +
                   0.5f * fabsf( noise_get( &n, 2.f * x, 2.f * y ) ) +
                   0.25f * fabsf( noise_get( &n, 4.f * x, 4.f * y ) );
         t          = fminf( t, 0.99999f );
         float dist = sqrtf( (float)( ( c - b ) * ( c - b ) +
                                      ( r - b ) * ( r - b ) ) );
         // Opacity falls off linearly from the centre. For size 40, b is 20 and the factor is 0.95
         // at the centre, 0.45 at distance 10 and 0 at distance 19; the corners lie further out
         // and go negative, hence the clamp.
         float v    = t * ( (float)b - 1.f - dist ) / (float)b;
         if ( v < 0.f )
            v = 0.f;
         Uint8 *px = &row[4 * c];
         px[0] = px[1] = px[2] = 255;
         // 4278190080 is 255 * 2^24, so the shift leaves v * 255 rounded down: 0.5 gives 127. v is
         // below 1 here, so the product fits in 32 bits.
         px[3] = (Uint8)( (uint32_t)( v * 4278190080.0 ) >> 24 );
      }
   }
   return s;
}

static void nebu_generatePuffs( void )
{
   for ( int i = 0; i < NEBULA_PUFFS; i++ ) {
      int          size = 20 + (int)( 45. * randfp() );
      SDL_Surface *s    = noise_genNebulaPuffMap( size );
      // An image that could not be made leaves a null entry, which nebu_renderPuffs skips.
      nebu_pufftexs[i]  = ( s != NULL )
                             ? gl_loadImagePad( NULL, s, 0, size, size, 1, 1, 1 )
                             : NULL;
   }
}

int nebu_init( void )
{
   nebu_time = -1000. * randfp();
   nebu_generatePuffs();
   return nebu_resize();
}

void nebu_exit( void )
{
   for ( int i = 0; i < NEBULA_PUFFS; i++ ) {
      gl_freeTexture( nebu_pufftexs[i] );
      nebu_pufftexs[i] = NULL;
   }
   if ( nebu_dofbo ) {
      glDeleteFramebuffers( 1, &nebu_fbo );
      glDeleteTextures( 1, &nebu_tex );
   }
   nebu_fbo = nebu_tex = FBO_NONE;
   nebu_dofbo          = 0;
   nebu_scale          = 4.;
   nebu_render_w = nebu_render_h = 0.f;
   free( nebu_puffs );
   nebu_puffs  = NULL;
   nebu_npuffs = 0;
}

int nebu_resize( void )
{
   // An unchanged scale and size return early, so repeated calls rebuild nothing. At a scale of 4
   // a logical width of 1920 gets a target 480 pixels wide; at exactly 1 no framebuffer is made
   // and the passes draw straight into the bound one.
   double scale = conf.nebu_scale * gl_screen.scale;
   float  w     = (float)round( gl_screen.logical_w / scale );
   float  h     = (float)round( gl_screen.logical_h / scale );
   if ( scale == nebu_scale && w == nebu_render_w && h == nebu_render_h )
      return 0;

   nebu_scale    = scale;
   nebu_render_w = w;
   nebu_render_h = h;
   /* Only names this module made are deleted; FBO_NONE is no name. */
   if ( nebu_tex != FBO_NONE )
      glDeleteTextures( 1, &nebu_tex );
   if ( nebu_fbo != FBO_NONE )
      glDeleteFramebuffers( 1, &nebu_fbo );
   nebu_tex = nebu_fbo = FBO_NONE;
   nebu_dofbo          = ( scale != 1. );
   if ( nebu_dofbo )
      gl_fboCreate( &nebu_fbo, &nebu_tex, (GLsizei)w, (GLsizei)h );

   // Maps the unit square to target pixels centred on zero: with w = 480, x = 0 becomes -240 and x
   // = 1 becomes 240.
   memset( &nebu_render_P, 0, sizeof( nebu_render_P ) );
   nebu_render_P.m[0]  = w;
   nebu_render_P.m[5]  = h;
   nebu_render_P.m[10] = 1.f;
   nebu_render_P.m[12] = -w / 2.f;
   nebu_render_P.m[13] = -h / 2.f;
   nebu_render_P.m[15] = 1.f;
   /* The passes set it when they draw: a program is built on its first
    * use, and a resize must not build one no system has needed yet. */
   return 0;
}

/* Sets the nebula's hue in its programs and the trails' nebula colour. */
static void nebu_setHue( double hue )
{
   /* Without a window there are no programs to tell. */
   if ( shaders.nebula_background.program == 0 )
      return;
   // glUniform1f acts on the program in use, so each program is selected before its hue is set.
   // The overlay's program is checked separately, since it may be absent while the background's
   // exists.
   glUseProgram( shaders.nebula_background.program );
   glUniform1f( shaders.nebula_background.hue, (GLfloat)hue );
   if ( shaders.nebula_overlay.program != 0 ) {
      glUseProgram( shaders.nebula_overlay.program );
      glUniform1f( shaders.nebula_overlay.hue, (GLfloat)hue );
   }
   glUseProgram( 0 );
   Colour c;
   col_hsv2rgb( &c, (float)( 360. * hue ), 0.7f, 1.f );
   spfx_trail_setNebulaColour( &c );
}

void nebu_resetView( void )
{
   nebu_view = 1000. - nebu_density;
}

void nebu_prep( double density, double hue )
{
   nebu_hue = hue;
   nebu_setHue( hue );

   // Thicker fog shortens the view, speeds up the animation and shrinks the eddies. A density of
   // 500 gives a view of 500, a clock rate of 0.12 per second and 250 puffs; nebu_dx is 1500 at a
   // density of 1000 and is finite only for densities above 0.
   nebu_density = density;
   nebu_view    = 1000. - density;
   nebu_dt      = ( 2. * density + 200. ) * 0.0001;
   nebu_dx      = 15000. * pow( density, -1. / 3. );
   nebu_time    = 0.;

   nebu_npuffs = (int)( density * 0.5 );
   // The last system's puffs go away here, so a pointer from nebu_getPuffs must not be kept across
   // this call.
   free( nebu_puffs );
   nebu_puffs = ( nebu_npuffs > 0 ) ? (NebulaPuff *)calloc(
                                         nebu_npuffs, sizeof( NebulaPuff ) )
                                    : NULL;
   if ( nebu_puffs == NULL && nebu_npuffs > 0 ) {
      WARN( "Out of memory for %d nebula puffs.", nebu_npuffs );
      // The loops over the puffs trust the count alone, so it has to drop to 0 with the failed
      // array; the nebula then simply has no puffs.
      nebu_npuffs = 0;
   }
   for ( int i = 0; i < nebu_npuffs; i++ ) {
      NebulaPuff *p = &nebu_puffs[i];
      p->x     = RNG( -NEBULA_PUFF_MARGIN, gl_screen.vp_w + NEBULA_PUFF_MARGIN );
      p->y     = RNG( -NEBULA_PUFF_MARGIN, gl_screen.vp_h + NEBULA_PUFF_MARGIN );
      p->image = (int)( NEBULA_PUFFS * randfp() );
      if ( p->image >= NEBULA_PUFFS )
         p->image = NEBULA_PUFFS - 1;
      // With randfp between 0 and 1 the heights run from 0.2 to 1.2, so about four in five puffs
      // lie behind the ships.
      p->height = randfp() + 0.2;
      col_hsv2rgb( &p->col, (float)( 360. * hue + 0.1 * ( 2. * randfp() - 1. ) ),
                   0.6f, 1.f );
      p->col.a = 1.f;
   }
}

double nebu_getSightRadius( void )
{
   return nebu_view;
}

void nebu_movePuffs( double x, double y )
{
   puff_x += x;
   puff_y += y;
}

const NebulaPuff *nebu_getPuffs( int *n )
{
   *n = nebu_npuffs;
   return nebu_puffs;
}

double nebu_getTime( void )
{
   return nebu_time;
}

int nebu_usesFBO( void )
{
   return nebu_dofbo;
}

/* Stretches the nebula's texture over the screen's framebuffer. */
static void nebu_blitFBO( void )
{
   const Shader_texture *shd = &shaders.texture;
   // Bound before the program is checked, so that later drawing reaches the screen even when
   // nothing can be blitted.
   glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
   if ( shd->program == 0 )
      return;
   glUseProgram( shd->program );
   glBindTexture( GL_TEXTURE_2D, nebu_tex );
   glEnableVertexAttribArray( shd->vertex );
   gl_vboActivateAttribOffset( gl_squareVBO, shd->vertex, 2, GL_FLOAT, 0 );
   glUniform4f( shd->color, 1.f, 1.f, 1.f, 1.f );
   Matrix4 P;
   memset( &P, 0, sizeof( P ) );
   // Scales by 2 and shifts by -1, which takes the unit square to the whole of clip space, -1 to
   // 1.
   P.m[0] = P.m[5] = 2.f;
   P.m[10] = P.m[15] = 1.f;
   P.m[12] = P.m[13] = -1.f;
   gl_Matrix4_Uniform( shd->projection, &P );
   Matrix4 I = gl_Matrix4_Identity();
   gl_Matrix4_Uniform( shd->tex_mat, &I );
   glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   glDisableVertexAttribArray( shd->vertex );
   glBindTexture( GL_TEXTURE_2D, 0 );
}

/* Binds the nebula's framebuffer and clears it, when the passes use it. */
static void nebu_beginFBO( void )
{
   if ( !nebu_dofbo )
      return;
   glBindFramebuffer( GL_FRAMEBUFFER, nebu_fbo );
   // Uses the clear colour in force. nebu_renderOverlay therefore puts opaque black back after its
   // own transparent clear.
   glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
}

/* Draws the unit square with a nebula program whose uniforms are set. */
static void nebu_drawPass( GLint vertex )
{
   glEnableVertexAttribArray( vertex );
   gl_vboActivateAttribOffset( gl_squareVBO, vertex, 2, GL_FLOAT, 0 );
   glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   // The blit switches both framebuffer and program, so a caller must set its uniforms before
   // nebu_drawPass and select its program again for another pass.
   if ( nebu_dofbo )
      nebu_blitFBO();
   glDisableVertexAttribArray( vertex );
   glUseProgram( 0 );
}

void nebu_render( double dt )
{
   nebu_time += dt * nebu_dt;
   const Shader_nebula_background *shd = &shaders.nebula_background;
   if ( shd->program != 0 ) {
      nebu_beginFBO();
      glUseProgram( shd->program );
      gl_Matrix4_Uniform( shd->projection, &nebu_render_P );
      // camera_Z takes world units to screen size and the division takes that to target pixels, so
      // the pattern looks equally large at any target scale: a view of 500 at zoom 1 and scale 4
      // gives 125.
      glUniform1f( shd->eddy_scale,
                   (GLfloat)( nebu_view * camera_Z / nebu_scale ) );
      glUniform1f( shd->time, (GLfloat)nebu_time );
      glUniform1f( shd->brightness, (GLfloat)conf.bg_brightness );
      nebu_drawPass( shd->vertex );
   }
   if ( !menu_isOpen( MENU_MAIN ) )
      nebu_renderPuffs( 1 );
}

void nebu_renderOverlay( double dt )
{
   (void)dt;
   nebu_renderPuffs( 0 );
   const Shader_nebula_overlay *shd = &shaders.nebula_overlay;
   if ( shd->program != 0 ) {
      if ( nebu_dofbo ) {
         glBindFramebuffer( GL_FRAMEBUFFER, nebu_fbo );
         // This pass goes over a scene already drawn, so its target starts out fully transparent.
         glClearColor( 0.f, 0.f, 0.f, 0.f );
         glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
      }
      glUseProgram( shd->program );
      gl_Matrix4_Uniform( shd->projection, &nebu_render_P );
      glUniform1f( shd->horizon,
                   (GLfloat)( camera_Z * nebu_view / nebu_scale ) );
      glUniform1f( shd->eddy_scale,
                   (GLfloat)( camera_Z * nebu_dx / nebu_scale ) );
      glUniform1f( shd->time, (GLfloat)nebu_time );
      glUniform1f( shd->brightness, (GLfloat)conf.bg_brightness );
      nebu_drawPass( shd->vertex );
      glClearColor( 0.f, 0.f, 0.f, 1.f );
   }
   // Cleared only after both layers have had their turn; doing it earlier would leave the upper
   // puffs without the movement.
   puff_x = 0.;
   puff_y = 0.;
}

void nebu_renderPuffs( int below )
{
   double W = gl_screen.vp_w, H = gl_screen.vp_h;
   float  b = (float)conf.bg_brightness;
   for ( int i = 0; i < nebu_npuffs; i++ ) {
      NebulaPuff *p = &nebu_puffs[i];
      // A puff moves only in the pass of its own layer, so the frame's movement is not applied to
      // it twice.
      if ( below ? !( p->height < 1. ) : !( p->height > 1. ) )
         continue;
      // Higher puffs drift faster: a movement of 10 shifts a puff of height 0.5 by 5 and one of
      // height 1.2 by 12. On a viewport 1920 wide, a puff reaching 2230 is past the limit of 2220
      // and goes back by 2520 to -290, where it is still out of sight.
      p->x += puff_x * p->height;
      p->y += puff_y * p->height;
      /* At most one wrap per frame keeps the drift continuous. */
      if ( p->x > W + NEBULA_PUFF_MARGIN )
         p->x -= W + 2 * NEBULA_PUFF_MARGIN;
      else if ( p->y > H + NEBULA_PUFF_MARGIN )
         p->y -= H + 2 * NEBULA_PUFF_MARGIN;
      else if ( p->x < -NEBULA_PUFF_MARGIN )
         p->x += W + 2 * NEBULA_PUFF_MARGIN;
      else if ( p->y < -NEBULA_PUFF_MARGIN )
         p->y += H + 2 * NEBULA_PUFF_MARGIN;
      const Texture *t = nebu_pufftexs[p->image];
      if ( t == NULL )
         continue;
      // Brightness dims the colour but not the coverage: with b = 0.6 and a puff alpha of 1, the
      // result is 0.6 + 0.4 = 1.
      Colour c = { p->col.r * b, p->col.g * b, p->col.b * b,
                   p->col.a * b + ( 1.f - b ) };
      gl_blitTexture( t, p->x, p->y, t->sw, t->sh, 0., 0., t->srw, t->srh, &c,
                      0. );
   }
}
