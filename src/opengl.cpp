/*
 * The game window, its OpenGL 3.1 core context and the screen state.
 */
#include "opengl.h"

#include <dlfcn.h>
#include <link.h>
#include <math.h>
#include <string.h>

#include "conf.h"
#include "font.h"
#include "log.h"
#include "opengl_shader.h"
#include "opengl_tex.h"
#include "opengl_vbo.h"
#include "render.h"

glInfo  gl_screen;
Matrix4 gl_view_matrix;
int     gl_view_x = 0, gl_view_y = 0, gl_view_w = 0, gl_view_h = 0;

/* The world view (per frame): set by the camera and the HUD. */
static double gl_camX = 0., gl_camY = 0., gl_camZ = 1.;
static double gl_guiXoff = 0., gl_guiYoff = 0.;

/* The one vertex array object the core profile needs (whole run). */
static GLuint gl_vao = 0;

#define LOGICAL_MIN_W 1280.
#define LOGICAL_MIN_H 720.

/*
 * Sanitizer builds only: Mesa's software driver keeps a little memory it
 * never frees, and unloads itself when the display closes, after which the
 * leak checker can no longer name the driver and so cannot tell its memory
 * from ours.  Keeping the driver mapped until exit lets the suppression
 * list recognise it.  Release builds do nothing here.
 */
#if defined( __SANITIZE_ADDRESS__ )
static int gl_pinModule( struct dl_phdr_info *info, size_t size, void *data )
{
   (void)size;
   (void)data;
   if ( info->dlpi_name != NULL && strstr( info->dlpi_name, "_dri.so" ) != NULL )
      (void)dlopen( info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE );
   return 0;
}
#endif

static void gl_pinDriver( void )
{
#if defined( __SANITIZE_ADDRESS__ )
   dl_iterate_phdr( gl_pinModule, NULL );
#endif
}

static void gl_createWindow( Uint32 flags )
{
   gl_screen.window =
      SDL_CreateWindow( "Kelvaran", SDL_WINDOWPOS_CENTERED,
                        SDL_WINDOWPOS_CENTERED, conf.width,
                        conf.height, flags );
   if ( gl_screen.window == NULL )
      ERR( "Unable to create window! %s", SDL_GetError() );

   SDL_SetHint( "SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS",
                conf.minimize ? "1" : "0" );

   SDL_GL_SetAttribute( SDL_GL_CONTEXT_MAJOR_VERSION, 3 );
   SDL_GL_SetAttribute( SDL_GL_CONTEXT_MINOR_VERSION, 1 );
   SDL_GL_SetAttribute( SDL_GL_CONTEXT_PROFILE_MASK,
                        SDL_GL_CONTEXT_PROFILE_CORE );
   /* Without it Mesa hands out a newer compatibility context instead. */
   SDL_GL_SetAttribute( SDL_GL_CONTEXT_FLAGS,
                        SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG );
   SDL_GL_SetAttribute( SDL_GL_DOUBLEBUFFER, 1 );
   if ( conf.fsaa > 1 ) {
      SDL_GL_SetAttribute( SDL_GL_MULTISAMPLEBUFFERS, 1 );
      SDL_GL_SetAttribute( SDL_GL_MULTISAMPLESAMPLES, conf.fsaa );
   }
   SDL_GL_SetAttribute( SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1 );
   gl_screen.context = SDL_GL_CreateContext( gl_screen.window );
   if ( gl_screen.context == NULL )
      ERR( "Unable to create OpenGL context! %s", SDL_GetError() );
   gl_pinDriver();

   if ( conf.vsync ) {
      if ( SDL_GL_SetSwapInterval( 1 ) == 0 ) {
         gl_screen.caps |= OPENGL_VSYNC;
         SDL_DisplayMode mode;
         int hz = ( SDL_GetWindowDisplayMode( gl_screen.window, &mode ) == 0 )
                     ? mode.refresh_rate
                     : 0;
         gl_swapJudgeStart( ( hz > 0 ) ? 1. / hz : 1. / GL_REFRESH_DEFAULT );
      }
   } else
      SDL_GL_SetSwapInterval( 0 );
}

/*
 * Whether the swaps wait for the display.  A swap interval the window
 * system accepted may still not hold a swap back (a compositor that does
 * not show the window, a driver told to ignore it), and then a loop that
 * leaves its pacing to the swaps spins.  So each swap is timed: one asked
 * for early in a refresh period (less than half of one after the previous
 * swap returned) that returns less than three quarters of a period after
 * it did not wait, and one that waits half a period by itself did.  Other
 * swaps (late ones that returned at once) tell nothing.  The last
 * GL_SWAP_VOTES verdicts decide, by a clear majority; until swaps show
 * otherwise they are trusted to wait, which lets them be asked for early
 * enough to show it.
 */
#define GL_SWAP_VOTES 8    /* Verdicts kept, one bit each. */
#define GL_SWAP_MAJORITY 5 /* Of them, waits needed. */

void gl_swapJudgeStart( double period )
{
   gl_screen.refresh    = period;
   gl_screen.swap_votes = ( 1u << GL_SWAP_VOTES ) - 1u;
   gl_screen.swap_waits = ( gl_screen.caps & OPENGL_VSYNC ) != 0;
}

void gl_swapTimed( double work, double swap )
{
   if ( !( gl_screen.caps & OPENGL_VSYNC ) ) {
      gl_screen.swap_waits = 0;
      return;
   }
   double period = gl_screen.refresh;
   int    waited;
   if ( work < 0.5 * period )
      waited = ( work + swap >= 0.75 * period );
   else if ( swap >= 0.5 * period )
      waited = 1;
   else
      return;
   gl_screen.swap_votes =
      ( ( gl_screen.swap_votes << 1 ) | (unsigned int)waited ) & ( ( 1u << GL_SWAP_VOTES ) - 1u );
   gl_screen.swap_waits = __builtin_popcount( gl_screen.swap_votes ) >= GL_SWAP_MAJORITY;
}

/*
 * Showing part of the back buffer.  A swap leaves the back buffer undefined,
 * so a frame that changes only a little must still be drawn whole; where
 * the window system can copy a box of the back buffer to the window and
 * keep the back buffer (GLX_MESA_copy_sub_buffer, offered by the software
 * renderers), the next frame may draw only what changed.  The GLX calls are
 * looked up through SDL, which has loaded the GL library already.
 */
typedef void *( *GlxCurrentDisplayFn )( void );
typedef unsigned long ( *GlxCurrentDrawableFn )( void );
typedef void *( *GlxCurrentContextFn )( void );
typedef int ( *GlxQueryContextFn )( void *dpy, void *ctx, int attribute, int *value );
typedef const char *( *GlxQueryExtensionsFn )( void *dpy, int screen );
typedef void ( *GlxCopySubBufferFn )( void *dpy, unsigned long drawable, int x, int y, int w,
                                      int h );

#define GLX_SCREEN_ATTRIBUTE 0x800C /* GLX_SCREEN of glXQueryContext */

static GlxCurrentDisplayFn  glx_currentDisplay  = NULL; /* Whole run: set with the caps bit. */
static GlxCurrentDrawableFn glx_currentDrawable = NULL;
static GlxCopySubBufferFn   glx_copySubBuffer   = NULL;

/* Whether a space-separated extension list names ext. */
static int gl_listHas( const char *list, const char *ext )
{
   size_t n = strlen( ext );
   for ( const char *s = list; s != NULL && ( s = strstr( s, ext ) ) != NULL; s += n )
      if ( ( s == list || s[-1] == ' ' ) && ( s[n] == ' ' || s[n] == '\0' ) )
         return 1;
   return 0;
}

static void gl_findPresentPart( void )
{
   /* Only a renderer that pays for every pixel gains by it; a hardware
    * one keeps its swaps (and their synchronisation with the display). */
   const char *renderer = (const char *)glGetString( GL_RENDERER );
   const char *driver   = SDL_GetCurrentVideoDriver();
   if ( driver == NULL || strcmp( driver, "x11" ) != 0 || renderer == NULL ||
        ( strstr( renderer, "llvmpipe" ) == NULL && strstr( renderer, "softpipe" ) == NULL ) )
      return;
   GlxCurrentDisplayFn  display  = (GlxCurrentDisplayFn)SDL_GL_GetProcAddress( "glXGetCurrentDisplay" );
   GlxCurrentDrawableFn drawable = (GlxCurrentDrawableFn)SDL_GL_GetProcAddress( "glXGetCurrentDrawable" );
   GlxCurrentContextFn  context  = (GlxCurrentContextFn)SDL_GL_GetProcAddress( "glXGetCurrentContext" );
   GlxQueryContextFn    query    = (GlxQueryContextFn)SDL_GL_GetProcAddress( "glXQueryContext" );
   GlxQueryExtensionsFn exts = (GlxQueryExtensionsFn)SDL_GL_GetProcAddress( "glXQueryExtensionsString" );
   GlxCopySubBufferFn   copy = (GlxCopySubBufferFn)SDL_GL_GetProcAddress( "glXCopySubBufferMESA" );
   if ( display == NULL || drawable == NULL || context == NULL || query == NULL ||
        exts == NULL || copy == NULL )
      return;
   void *dpy    = display();
   int   screen = 0;
   if ( dpy == NULL || context() == NULL ||
        query( dpy, context(), GLX_SCREEN_ATTRIBUTE, &screen ) != 0 ||
        !gl_listHas( exts( dpy, screen ), "GLX_MESA_copy_sub_buffer" ) )
      return;
   glx_currentDisplay  = display;
   glx_currentDrawable = drawable;
   glx_copySubBuffer   = copy;
   gl_screen.caps |= OPENGL_PRESENT_PART;
}

void gl_swap( void )
{
   static Uint64 returned = 0; /* Whole run: when the last swap returned. */
   /* A frame shown from inside a script call (a loading screen) shows
    * what the call printed so far. */
   gl_printRelease();
   Uint64        asked    = SDL_GetPerformanceCounter();
   SDL_GL_SwapWindow( gl_screen.window );
   Uint64 now  = SDL_GetPerformanceCounter();
   double freq = (double)SDL_GetPerformanceFrequency();
   if ( returned != 0 )
      gl_swapTimed( (double)( asked - returned ) / freq, (double)( now - asked ) / freq );
   returned = now;
   gl_screen.swaps++;
}

void gl_presentPart( int x, int y, int w, int h )
{
   if ( !( gl_screen.caps & OPENGL_PRESENT_PART ) || w <= 0 || h <= 0 )
      return;
   /* The copy flushes the context first, as a swap does. */
   glx_copySubBuffer( glx_currentDisplay(), glx_currentDrawable(), x, y, w, h );
}

static void gl_getGLInfo( void )
{
   int doublebuf = 0;
   SDL_GL_GetAttribute( SDL_GL_RED_SIZE, &gl_screen.r );
   SDL_GL_GetAttribute( SDL_GL_GREEN_SIZE, &gl_screen.g );
   SDL_GL_GetAttribute( SDL_GL_BLUE_SIZE, &gl_screen.b );
   SDL_GL_GetAttribute( SDL_GL_ALPHA_SIZE, &gl_screen.a );
   SDL_GL_GetAttribute( SDL_GL_DOUBLEBUFFER, &doublebuf );
   if ( doublebuf )
      gl_screen.caps |= OPENGL_DOUBLEBUF;
   SDL_GL_GetAttribute( SDL_GL_MULTISAMPLESAMPLES, &gl_screen.fsaa );
   /* Several samples a pixel are resolved by the swap. */
   if ( doublebuf && gl_screen.fsaa <= 1 )
      gl_findPresentPart();
   if ( GLAD_GL_ARB_shader_subroutine && glGetSubroutineIndex != NULL &&
        glGetSubroutineUniformLocation != NULL &&
        glUniformSubroutinesuiv != NULL )
      gl_screen.caps |= OPENGL_SUBROUTINES;
   gl_screen.depth = gl_screen.r + gl_screen.g + gl_screen.b + gl_screen.a;
   glGetIntegerv( GL_MAX_TEXTURE_SIZE, &gl_screen.tex_max );
   gl_texSetSideMax( gl_screen.tex_max );
   glGetIntegerv( GL_MAX_TEXTURE_IMAGE_UNITS, &gl_screen.multitex_max );

   if ( gl_screen.multitex_max < 2 )
      WARN( "Missing texture units (%d required, %d found)", 2,
            gl_screen.multitex_max );
   if ( conf.fsaa > 1 && gl_screen.fsaa != conf.fsaa )
      WARN( "Unable to get requested FSAA level (%d requested, got %d)",
            conf.fsaa, gl_screen.fsaa );
}

int gl_init( void )
{
   memset( &gl_screen, 0, sizeof( gl_screen ) );
   Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN |
                  SDL_WINDOW_ALLOW_HIGHDPI;
   if ( conf.resizable )
      flags |= SDL_WINDOW_RESIZABLE;
   if ( conf.fullscreen )
      flags |= conf.modesetting ? SDL_WINDOW_FULLSCREEN
                                        : SDL_WINDOW_FULLSCREEN_DESKTOP;
   if ( conf.borderless )
      flags |= SDL_WINDOW_BORDERLESS;

   if ( SDL_InitSubSystem( SDL_INIT_VIDEO ) < 0 ) {
      WARN( "Unable to initialize SDL Video: %s", SDL_GetError() );
      return -1;
   }

   gl_createWindow( flags );

   gl_screen.cur_fbo    = 0;
   gl_screen.fbo[0]     = FBO_NONE;
   gl_screen.fbo[1]     = FBO_NONE;
   gl_screen.fbo_tex[0] = FBO_NONE;
   gl_screen.fbo_tex[1] = FBO_NONE;
   gl_setupFullscreen();

   int version = gladLoadGL( (GLADloadfunc)SDL_GL_GetProcAddress );
   if ( version == 0 )
      ERR( "Unable to load OpenGL using GLAD" );
   int major = GLAD_VERSION_MAJOR( version ), minor = GLAD_VERSION_MINOR( version );
   if ( major < 3 || ( major == 3 && minor < 1 ) )
      WARN( "Qorv requires OpenGL 3.1, but got OpenGL %d.%d!", major, minor );

   glClearColor( 0., 0., 0., 1. );
   glDisable( GL_DEPTH_TEST );
   glEnable( GL_BLEND );
   glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
   gl_resize();
   glClear( GL_COLOR_BUFFER_BIT );

   gl_vboInitBase();
   gl_getGLInfo();

   glGenVertexArrays( 1, &gl_vao );
   glBindVertexArray( gl_vao );

   shaders_load();
   gl_colorblind( conf.colorblind, conf.colorblind_mode );

   glEnable( GL_FRAMEBUFFER_SRGB );
   return 0;
}

static void gl_freeScreenFbos( void )
{
   for ( int i = 0; i < 2; i++ ) {
      if ( gl_screen.fbo[i] != FBO_NONE ) {
         glDeleteFramebuffers( 1, &gl_screen.fbo[i] );
         glDeleteTextures( 1, &gl_screen.fbo_tex[i] );
      }
      gl_screen.fbo[i]     = FBO_NONE;
      gl_screen.fbo_tex[i] = FBO_NONE;
   }
}

void gl_exit( void )
{
   gl_freeScreenFbos();
   gl_vboExitBase();
   shaders_unload();
   if ( gl_vao != 0 ) {
      glDeleteVertexArrays( 1, &gl_vao );
      gl_vao = 0;
   }
   if ( gl_screen.context != NULL )
      SDL_GL_DeleteContext( gl_screen.context );
   if ( gl_screen.window != NULL )
      SDL_DestroyWindow( gl_screen.window );
   gl_screen.context = NULL;
   gl_screen.window  = NULL;
   SDL_QuitSubSystem( SDL_INIT_VIDEO );
}

void gl_resize( void )
{
   int w, h;
   SDL_GetWindowSize( gl_screen.window, &w, &h );
   SDL_GL_GetDrawableSize( gl_screen.window, &gl_screen.pixel_w,
                           &gl_screen.pixel_h );
   /* A window being minimised can report 0; keep the sizes usable. */
   if ( gl_screen.pixel_w < 1 )
      gl_screen.pixel_w = ( w > 0 ) ? w : 1;
   if ( gl_screen.pixel_h < 1 )
      gl_screen.pixel_h = ( h > 0 ) ? h : 1;
   if ( w < 1 )
      w = gl_screen.pixel_w;
   if ( h < 1 )
      h = gl_screen.pixel_h;
   gl_screen.vp_w = w;
   gl_screen.vp_h = h;

   gl_screen.win_scale_x = (double)w / gl_screen.pixel_w;
   gl_screen.win_scale_y = (double)h / gl_screen.pixel_h;
   double factor = ( conf.scalefactor > 0. ) ? conf.scalefactor : 1.;
   gl_screen.scale = fmax( gl_screen.win_scale_x, gl_screen.win_scale_y ) / factor;
   gl_screen.logical_w = (int)( gl_screen.pixel_w * gl_screen.scale );
   gl_screen.logical_h = (int)( gl_screen.pixel_h * gl_screen.scale );
   if ( gl_screen.logical_w < LOGICAL_MIN_W || gl_screen.logical_h < LOGICAL_MIN_H ) {
      gl_screen.scale *= fmax( LOGICAL_MIN_W / fmax( gl_screen.logical_w, 1 ),
                               LOGICAL_MIN_H / fmax( gl_screen.logical_h, 1 ) );
      gl_screen.logical_w = (int)( gl_screen.pixel_w * gl_screen.scale );
      gl_screen.logical_h = (int)( gl_screen.pixel_h * gl_screen.scale );
   }

   gl_screen.vp_w         = gl_screen.logical_w;
   gl_screen.vp_h         = gl_screen.logical_h;
   gl_screen.view_scale_x = 1.;
   gl_screen.view_scale_y = 1.;
   gl_screen.px_scale_x   = (double)gl_screen.logical_w / gl_screen.pixel_w;
   gl_screen.px_scale_y   = (double)gl_screen.logical_h / gl_screen.pixel_h;

   glViewport( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h );
   gl_view_x = 0;
   gl_view_y = 0;
   gl_view_w = gl_screen.logical_w;
   gl_view_h = gl_screen.logical_h;
   gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );

   gl_freeScreenFbos();
   for ( int i = 0; i < 2; i++ )
      gl_fboCreate( &gl_screen.fbo[i], &gl_screen.fbo_tex[i],
                    gl_screen.pixel_w, gl_screen.pixel_h );
}

int gl_setupFullscreen( void )
{
   int    display = SDL_GetWindowDisplayIndex( gl_screen.window );
   Uint32 mode    = 0;
   if ( conf.fullscreen && !conf.modesetting )
      mode = SDL_WINDOW_FULLSCREEN_DESKTOP;
   else if ( conf.fullscreen ) {
      SDL_DisplayMode target, closest;
      if ( conf.explicit_size ) {
         SDL_GetWindowDisplayMode( gl_screen.window, &target );
         target.w = conf.width;
         target.h = conf.height;
      } else
         SDL_GetDesktopDisplayMode( display, &target );
      if ( SDL_GetClosestDisplayMode( display, &target, &closest ) == NULL )
         SDL_GetDisplayMode( display, 0, &closest );
      SDL_SetWindowDisplayMode( gl_screen.window, &closest );
      mode = SDL_WINDOW_FULLSCREEN;
   }
   int ret = SDL_SetWindowFullscreen( gl_screen.window, mode );
   SDL_PumpEvents();
   gl_swap();
   gl_swap();
   return ret;
}

void gl_viewport( int x, int y, int w, int h )
{
   gl_screen.vp_x = x;
   gl_screen.vp_y = y;
   gl_screen.vp_w = w;
   gl_screen.vp_h = h;
   gl_view_matrix = gl_Matrix4_Ortho( 0., gl_screen.logical_w, 0.,
                                      gl_screen.logical_h, -1., 1. );
   gl_Matrix4_Translate( &gl_view_matrix, x, y );
   if ( gl_screen.scale != 1. )
      gl_Matrix4_Scale( &gl_view_matrix, gl_screen.view_scale_x,
                        gl_screen.view_scale_y );
}

void gl_windowToScreenPos( int *sx, int *sy, int wx, int wy )
{
   int rx = (int)( wx / gl_screen.win_scale_x );
   int ry = (int)( wy / gl_screen.win_scale_y );
   *sx    = (int)( rx * gl_screen.px_scale_x - gl_screen.vp_x );
   *sy = (int)( ( gl_screen.pixel_h - ry ) * gl_screen.px_scale_y - gl_screen.vp_y );
}

void gl_screenToGameCoords( double *x, double *y, int sx, int sy )
{
   *x = ( sx - ( gl_screen.vp_w * 0.5 + gl_guiXoff ) ) / gl_camZ + gl_camX;
   *y = ( sy - ( gl_screen.vp_h * 0.5 + gl_guiYoff ) ) / gl_camZ + gl_camY;
}

void gl_gameToScreenCoords( double *sx, double *sy, double x, double y )
{
   *sx = gl_screen.vp_w * 0.5 + gl_guiXoff + ( x - gl_camX ) * gl_camZ;
   *sy = gl_screen.vp_h * 0.5 + gl_guiYoff + ( y - gl_camY ) * gl_camZ;
}

void gl_setCamera( double x, double y, double zoom )
{
   gl_camX = x;
   gl_camY = y;
   gl_camZ = zoom;
}

double gl_cameraZoom( void )
{
   return gl_camZ;
}

void gl_setGuiOffset( double xoff, double yoff )
{
   gl_guiXoff = xoff;
   gl_guiYoff = yoff;
}
