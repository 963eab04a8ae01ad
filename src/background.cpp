/*
 * The space background.
 *
 * Each point of the star and dust layers is stored as two identical
 * vertices so the same buffer can be drawn as points or, while streaking,
 * as lines whose second vertex the shader pushes back along the motion.
 */
#include "background.h"

#include <limits.h>
#include <math.h>
#include <physfs.h>
#include <stdlib.h>

#include "array.h"
#include "camera.h"
#include "conf.h"
#include "gui.h"
#include "log.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_shader.h"
#include "opengl_vbo.h"
#include "player.h"
#include "qdata.h"
#include "qlua_bkg.h"
#include "qlua_camera.h"
#include "qlua_colour.h"
#include "qlua_tex.h"
#include "qorv.h"
#include "qstring.h"
#include "render.h"
#include "rng.h"

/* Floats per vertex: x, y, brightness, relspeed, r, g, b. */
#define BKG_VERTEX_FLOATS 7
#define BKG_VERTEX_BYTES ( BKG_VERTEX_FLOATS * (int)sizeof( GLfloat ) )
/* Points per 1280 × 720 pixels at zoom 1: stars per system star, dust. */
#define BKG_STAR_DENSITY 1.0850694444444444e-6
#define BKG_DUST_DENSITY 2.170138888888889e-5
/* The dust streaks above this speed (world units per second). */
#define BKG_STREAK_SPEED 500.

float star_x = 0.f, star_y = 0.f; /* Whole run. */
float dust_x = 0.f, dust_y = 0.f; /* Whole run. */

background_image_t *bkg_image_arr_bk = NULL; /* Per system. */
background_image_t *bkg_image_arr_ft = NULL; /* Per system. */
unsigned int        bkg_idgen        = 0;    /* Whole run. */

static unsigned int nstars          = 0;    /* Per screen size and system. */
static unsigned int ndust           = 0;    /* Per screen size. */
static Vbo         *star_vertexVBO  = NULL; /* Per screen size and system. */
static Vbo         *dust_vertexVBO  = NULL; /* Per screen size. */
static qlua_env     bkg_def_env     = QLUA_NOREF; /* Per data load. */
static qlua_env     bkg_cur_env     = QLUA_NOREF; /* Per system. */
static int          bkg_L_renderbg  = QLUA_NOREF;
static int          bkg_L_renderfg  = QLUA_NOREF;
static int          bkg_L_renderov  = QLUA_NOREF;

/* Size of the field both point layers wrap around: what the farthest zoom can show. */
static void background_fieldSize( GLfloat *W, GLfloat *H )
{
   GLfloat w  = (GLfloat)gl_screen.logical_w + 500.f;
   GLfloat h  = (GLfloat)gl_screen.logical_h + 500.f;
   GLfloat zf = (GLfloat)conf.zoom_far;
   GLfloat zs = (GLfloat)conf.zoom_stars;
   *W         = w + ( w / zf - 1.f ) * zs;
   *H         = h + ( h / zf - 1.f ) * zs;
}

/* Points per layer: density times the screen area (with margin) the farthest zoom shows. */
static unsigned int background_pointCount( double density )
{
   double w  = gl_screen.logical_w;
   double h  = gl_screen.logical_h;
   double zf = 1. / conf.zoom_far;
   return (unsigned int)( ( w * h + 62500. ) * density * zf * zf );
}

/*
 * Fills a new static buffer with n points scattered over the field.  The
 * random draws keep a fixed order (position, brightness, relspeed, colour
 * range, colour) so that a seeded generator gives the same sky.
 */
static Vbo *background_makeLayer( unsigned int n, double bright_mul,
                                  double bright_add, int dust,
                                  double white_below )
{
   if ( n == 0 )
      return NULL;
   GLfloat W, H;
   background_fieldSize( &W, &H );
   size_t   count = (size_t)n * 2 * BKG_VERTEX_FLOATS;
   GLfloat *buf   = (GLfloat *)malloc( count * sizeof( GLfloat ) );
   if ( buf == NULL ) {
      WARN( "Out of memory for %u background points.", n );
      return NULL;
   }
   for ( unsigned int i = 0; i < n; i++ ) {
      GLfloat *v  = &buf[(size_t)i * 2 * BKG_VERTEX_FLOATS];
      v[0]        = (GLfloat)( randfp() * W - W / 2. );
      v[1]        = (GLfloat)( randfp() * H - H / 2. );
      double b    = bright_mul * randfp() + bright_add;
      v[2]        = (GLfloat)b;
      v[3]        = (GLfloat)( dust ? ( randfp() + 1. ) * 0.5
                                    : b + 0.2 * randfp() );
      int whitish = ( randfp() < white_below );
      for ( int c = 0; c < 3; c++ )
         v[4 + c] = (GLfloat)( whitish ? 0.2 * randfp() + 0.8
                                       : 0.8 * randfp() + 0.2 );
      for ( int k = 0; k < BKG_VERTEX_FLOATS; k++ )
         v[BKG_VERTEX_FLOATS + k] = v[k];
   }
   Vbo *vbo = gl_vboCreateStatic( (GLsizei)( (size_t)n * 2 * BKG_VERTEX_BYTES ),
                                  buf );
   free( buf );
   return vbo;
}

void background_initStars( int n )
{
   nstars = background_pointCount( BKG_STAR_DENSITY * n );
   gl_vboDestroy( star_vertexVBO );
   star_vertexVBO = background_makeLayer( nstars, 0.6, 0.2, 0, 0.25 );
}

void background_initDust( void )
{
   ndust = background_pointCount( BKG_DUST_DENSITY );
   gl_vboDestroy( dust_vertexVBO );
   dust_vertexVBO = background_makeLayer( ndust, 0.2, 0.05, 1, 0.5 );
}

unsigned int background_starCount( void )
{
   return nstars;
}

unsigned int background_dustCount( void )
{
   return ndust;
}

int background_isScripted( void )
{
   return bkg_L_renderbg != QLUA_NOREF || bkg_L_renderfg != QLUA_NOREF ||
          bkg_L_renderov != QLUA_NOREF;
}

uint64_t background_digest( void )
{
   uint64_t h = render_digest( 0, &star_x, sizeof( star_x ) );
   h          = render_digest( h, &star_y, sizeof( star_y ) );
   h          = render_digest( h, &dust_x, sizeof( dust_x ) );
   h          = render_digest( h, &dust_y, sizeof( dust_y ) );
   h          = render_digest( h, &nstars, sizeof( nstars ) );
   h          = render_digest( h, &ndust, sizeof( ndust ) );
   h          = render_digest( h, &star_vertexVBO, sizeof( star_vertexVBO ) );
   h          = render_digest( h, &dust_vertexVBO, sizeof( dust_vertexVBO ) );
   for ( const background_image_t *arr : { bkg_image_arr_bk, bkg_image_arr_ft } ) {
      int n = array_size( arr );
      h     = render_digest( h, &n, sizeof( n ) );
      if ( n > 0 )
         h = render_digest( h, arr, (size_t)n * sizeof( arr[0] ) );
   }
   return h;
}

/*
 * The dust streak of this frame: none unless the player's ship is alive;
 * while jumping it grows over the last three seconds of the countdown,
 * otherwise it starts above BKG_STREAK_SPEED and grows with the speed.
 */
static void background_streak( GLfloat *x, GLfloat *y )
{
   *x = *y        = 0.f;
   const Pilot *p = player.p;
   if ( p == NULL || player_isFlag( PLAYER_DESTROYED ) ||
        player_isFlag( PLAYER_CLEANUP ) )
      return;
   double vx = p->solid->vel.x, vy = p->solid->vel.y;
   double len;
   if ( pilot_isFlag( p, PILOT_HYPERSPACE ) ) {
      double t = p->ptimer;
      len      = ( t > 3. ) ? 0. : ( 3. - t ) / 3. * 250.;
   } else {
      double s = hypot( vx, vy ) * dt_mod;
      if ( s <= BKG_STREAK_SPEED )
         return;
      double k = 0.04 * s;
      len      = ( k < 25. ) ? 5. : k - 20.;
   }
   double a  = atan2( vy, vx );
   double sx = len * cos( a ), sy = len * sin( a );
   if ( fabs( sx ) < 2. && fabs( sy ) < 2. )
      return;
   *x = (GLfloat)sx;
   *y = (GLfloat)sy;
}

static void background_attrib( GLint loc, GLint size, size_t offset )
{
   if ( loc < 0 )
      return;
   glEnableVertexAttribArray( loc );
   glVertexAttribPointer( loc, size, GL_FLOAT, GL_FALSE, BKG_VERTEX_BYTES,
                          (const void *)offset );
}

void background_renderStars( int stars )
{
   const Shader_stars *shd = &shaders.stars;
   Vbo                *vbo = stars ? star_vertexVBO : dust_vertexVBO;
   unsigned int        n   = stars ? nstars : ndust;
   if ( shd->program == 0 || vbo == NULL || n == 0 )
      return;

   GLfloat px = (GLfloat)( 1. / gl_screen.scale );
   glUseProgram( shd->program );
   glLineWidth( px );
   glPointSize( px );

   double  a = stars ? 1. : 1. + ( camera_Z - 1. ) * conf.zoom_stars;
   Matrix4 P = gl_view_matrix;
   gl_Matrix4_Translate( &P, gl_screen.vp_w / 2., gl_screen.vp_h / 2. );
   gl_Matrix4_Scale( &P, a, a );

   GLfloat sx = 0.f, sy = 0.f;
   if ( !stars )
      background_streak( &sx, &sy );
   int streak = ( sx != 0.f || sy != 0.f );

   GLfloat W, H;
   background_fieldSize( &W, &H );
   glBindBuffer( GL_ARRAY_BUFFER, vbo->id );
   background_attrib( shd->vertex, 2, 0 );
   background_attrib( shd->brightness, 1, 2 * sizeof( GLfloat ) );
   background_attrib( shd->relspeed, 1, 3 * sizeof( GLfloat ) );
   background_attrib( shd->color, 3, 4 * sizeof( GLfloat ) );
   gl_Matrix4_Uniform( shd->projection, &P );
   if ( stars )
      glUniform2f( shd->star_xy, star_x, star_y );
   else
      glUniform2f( shd->star_xy, dust_x, dust_y );
   glUniform2f( shd->wh, W, H );
   glUniform2f( shd->xy, sx, sy );
   glUniform1f( shd->scale, px );

   /* The count is the number of points, so only the first half of the
    * layer's points is drawn. */
   glDrawArrays( streak ? GL_LINES : GL_POINTS, 0, (GLsizei)n );

   for ( GLint loc : { shd->vertex, shd->brightness, shd->relspeed,
                       shd->color } )
      if ( loc >= 0 )
         glDisableVertexAttribArray( loc );
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
   glLineWidth( px );
   glPointSize( px );
   glUseProgram( 0 );
}

void background_renderImages( const background_image_t *images )
{
   for ( int i = 0; i < array_size( images ); i++ ) {
      const background_image_t *bkg = &images[i];
      if ( bkg->image == NULL )
         continue;
      Colour c = { (float)( bkg->col.r * conf.bg_brightness ),
                   (float)( bkg->col.g * conf.bg_brightness ),
                   (float)( bkg->col.b * conf.bg_brightness ), bkg->col.a };
      double w = bkg->image->sw * bkg->scale;
      double h = bkg->image->sh * bkg->scale;
      double x = ( bkg->x - camera_X ) * bkg->move - w / 2. +
                 gl_screen.vp_w / 2. + gui_xoff;
      double y = ( bkg->y - camera_Y ) * bkg->move - h / 2. +
                 gl_screen.vp_h / 2. + gui_yoff;
      gl_blitScale( bkg->image, x, y, w, h, &c );
   }
}

/*
 * Calls a script function kept by registry reference with dt, in the
 * current background environment; a failure is warned as fmt (one "%s" for
 * the error) under the name of the calling function.
 */
static void background_callRef( int ref, double dt, const char *func,
                                const char *fmt )
{
   if ( ref < 0 || qorvL == NULL )
      return;
   lua_State *L = qorvL;
   lua_rawgeti( L, LUA_REGISTRYINDEX, ref );
   lua_pushnumber( L, dt );
   int ret = qlua_callEnv( bkg_cur_env, 1, 0, NULL );
   if ( ret != 0 ) {
      const char *err = lua_tostring( L, -1 );
      WARN_AS( func, fmt, ( err != NULL ) ? err : "unknown error" );
      lua_pop( L, 1 );
   }
}

void background_render( double dt )
{
   background_callRef( bkg_L_renderbg, dt, "background_render",
                       "Background script 'renderbg' error:\n%s" );
   background_renderStars( 1 );
   if ( conf.bg_brightness > 0. )
      background_renderImages( bkg_image_arr_bk );
   background_renderStars( 0 );
   if ( conf.bg_brightness > 0. )
      background_renderImages( bkg_image_arr_ft );
   background_callRef( bkg_L_renderfg, dt, "background_render",
                       "Background script 'renderfg' error:\n%s" );
}

void background_renderOverlay( double dt )
{
   background_callRef( bkg_L_renderov, dt, "background_renderOverlay",
                       "Background script 'renderov' error:\n%s" );
}

int bkg_compare( const void *p1, const void *p2 )
{
   const background_image_t *a = (const background_image_t *)p1;
   const background_image_t *b = (const background_image_t *)p2;
   if ( a->move < b->move )
      return -1;
   if ( a->move > b->move )
      return 1;
   return 0;
}

unsigned int background_addImage( Texture *image, double x, double y,
                                  double move, double scale, const Colour *col,
                                  int foreground )
{
   background_image_t **arr =
      foreground ? &bkg_image_arr_ft : &bkg_image_arr_bk;
   if ( *arr == NULL )
      *arr = array_create( background_image_t );
   background_image_t *bkg = &array_grow( arr );
   bkg->id                 = ++bkg_idgen;
   bkg->image              = gl_dupTexture( image );
   bkg->x                  = x;
   bkg->y                  = y;
   bkg->move               = move;
   bkg->scale              = scale;
   bkg->col                = ( col != NULL ) ? *col : cWhite;
   unsigned int id         = bkg->id;
   qsort( *arr, array_size( *arr ), sizeof( background_image_t ),
          bkg_compare );
   return id;
}

qlua_env background_create( const char *name )
{
   /* Without a Lua state (tools and tests that load no scripts) there is
    * nothing to run the script in. */
   if ( qorvL == NULL )
      return QLUA_NOREF;
   char path[PATH_MAX];
   scnprintf( path, sizeof( path ), "bkg/%s.lua", name );

   qlua_env env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   qlua_register( env, "tex", texL_methods, 1 );
   qlua_register( env, "colour", colL_methods, 1 );
   qlua_register( env, "bkg", bkgL_methods, 0 );
   qlua_register( env, "camera", cameraL_methods, 0 );

   size_t len = 0;
   char  *buf = PHYSFS_exists( path ) ? qdata_read( path, &len ) : NULL;
   if ( buf == NULL ) {
      WARN( _( "Background script '%s' not found." ), path );
      qlua_freeEnv( env );
      return QLUA_NOREF;
   }
   char chunk[PATH_MAX + 1];
   scnprintf( chunk, sizeof( chunk ), "@%s", path );
   if ( qlua_dobufenv( env, buf, len, chunk ) != 0 ) {
      WARN( _( "Error loading background file: %s\n%s\nMost likely Lua file "
               "has improper syntax, please check" ),
            path, lua_tostring( qorvL, -1 ) );
      lua_pop( qorvL, 1 );
      free( buf );
      qlua_freeEnv( env );
      return QLUA_NOREF;
   }
   free( buf );
   return env;
}

void background_initDefault( void )
{
   qlua_freeEnv( bkg_def_env );
   bkg_def_env = background_create( "default" );
   qlua_forgetAtExit( &bkg_def_env );
}

int background_load( const char *name )
{
   background_clearCurrent();
   qlua_env env = ( name != NULL ) ? background_create( name ) : bkg_def_env;
   bkg_cur_env  = env;
   if ( env == QLUA_NOREF )
      return -1;
   qlua_forgetAtExit( &bkg_cur_env );

   lua_State *L = qorvL;
   qlua_getenv( env, "background" );
   int ret = qlua_callEnv( env, 0, 0, "background" );
   if ( ret != 0 ) {
      const char *err = lua_isstring( L, -1 ) ? lua_tostring( L, -1 )
                                              : _( "unknown error" );
      WARN( _( "Background -> 'background' : %s" ), err );
      lua_pop( L, 1 );
      return ret;
   }
   bkg_L_renderbg = qlua_refenvtype( env, "renderbg", LUA_TFUNCTION );
   bkg_L_renderfg = qlua_refenvtype( env, "renderfg", LUA_TFUNCTION );
   bkg_L_renderov = qlua_refenvtype( env, "renderov", LUA_TFUNCTION );
   qlua_forgetAtExit( &bkg_L_renderbg );
   qlua_forgetAtExit( &bkg_L_renderfg );
   qlua_forgetAtExit( &bkg_L_renderov );
   return 0;
}

/* Releases a registry reference that is set. */
static void background_unref( int *ref )
{
   if ( *ref >= 0 && qorvL != NULL )
      luaL_unref( qorvL, LUA_REGISTRYINDEX, *ref );
   *ref = QLUA_NOREF;
}

void background_clearCurrent( void )
{
   if ( bkg_cur_env != bkg_def_env )
      qlua_freeEnv( bkg_cur_env );
   bkg_cur_env = QLUA_NOREF;
   background_unref( &bkg_L_renderbg );
   background_unref( &bkg_L_renderfg );
   background_unref( &bkg_L_renderov );
}

/* Releases every image of a layer and empties it. */
static void background_clearImages( background_image_t *arr )
{
   for ( int i = 0; i < array_size( arr ); i++ )
      gl_freeTexture( arr[i].image );
   if ( array_size( arr ) > 0 )
      array_erase( &arr, array_begin( arr ), array_end( arr ) );
}

void background_clear( void )
{
   background_clearCurrent();
   background_clearImages( bkg_image_arr_bk );
   background_clearImages( bkg_image_arr_ft );
}

void background_free( void )
{
   background_clear();
   qlua_freeEnv( bkg_def_env );
   bkg_def_env = QLUA_NOREF;
   array_free( bkg_image_arr_bk );
   array_free( bkg_image_arr_ft );
   bkg_image_arr_bk = NULL;
   bkg_image_arr_ft = NULL;
   if ( bkg_cur_env != QLUA_NOREF ) {
      qlua_freeEnv( bkg_cur_env );
      bkg_cur_env = QLUA_NOREF;
   }
   gl_vboDestroy( star_vertexVBO );
   gl_vboDestroy( dust_vertexVBO );
   star_vertexVBO = NULL;
   dust_vertexVBO = NULL;
   nstars = ndust = 0;
}
