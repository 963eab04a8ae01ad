/*
 * Script module canvas.
 *
 * Selecting a canvas remembers the target that was current before the
 * first selection, so a script may hop from canvas to canvas and still get
 * back to the screen (or to the post-processing framebuffer the frame is
 * being drawn into) with one set().
 *
 * A selection belongs to the script call that made it: a call that ends
 * with a canvas still selected (an error between set(c) and set(), or a
 * forgotten set()) would have every later frame drawn into the canvas's
 * corner of the screen.  The engine's call boundary puts back what the
 * first selection found (canvas_putBack).
 */
#include "qlua_canvas.h"

#include <limits.h>
#include <string.h>

#include "colour.h"
#include "font.h"
#include "gettext.h"
#include "log.h"
#include "opengl.h"
#include "qlua_colour.h"
#include "qlua_gfx.h"
#include "qlua_tex.h"
#include "qstring.h"

#define CANVAS_TYPE "canvas"

static GLuint       canvas_savedFbo = 0; /* Whole run: target before the first selection. */
static int          canvas_saved    = 0; /* Whether canvas_savedFbo holds one. */
/* Per selection: the viewport and scissor the first selection found. */
static GLint        canvas_savedViewport[4];
static GLint        canvas_savedScissor[4];
static GLboolean    canvas_savedScissorOn = GL_FALSE;
static unsigned int canvas_counter  = 0; /* Whole run: names canvas textures. */
static CanvasAside *canvas_asides   = NULL; /* Selections set aside, innermost first. */

int canvas_new( LuaCanvas *lc, int w, int h )
{
   if ( w <= 0 || h <= 0 || w > gl_screen.tex_max || h > gl_screen.tex_max )
      return -1;
   lc->held = 0;
   char name[64];
   scnprintf( name, sizeof( name ), "qlua_canvas_%03u", ++canvas_counter );
   lc->tex = gl_loadImageData( NULL, w, h, 1, 1, name );
   if ( lc->tex == NULL )
      return -1;
   glGenFramebuffers( 1, &lc->fbo );
   glBindFramebuffer( GL_FRAMEBUFFER, lc->fbo );
   glFramebufferTexture2D( GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           gl_texGL( lc->tex ), 0 );
   if ( glCheckFramebufferStatus( GL_FRAMEBUFFER ) != GL_FRAMEBUFFER_COMPLETE ) {
      glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
      glDeleteFramebuffers( 1, &lc->fbo );
      gl_freeTexture( lc->tex );
      lc->fbo = 0;
      lc->tex = NULL;
      return -1;
   }
   glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
   return 0;
}

/* GL memory of a canvas pixel: its texture holds four half floats. */
#define CANVAS_PIXEL_BYTES 8

LuaCanvas *canvas_push( lua_State *L, int64_t w, int64_t h )
{
   /* The value comes first, empty: what it is given later cannot leak. */
   LuaCanvas  empty = { 0, NULL, 0 };
   LuaCanvas *lc    = lua_pushcanvas( L, empty );
   LuaCanvas  made;
   /* Sizes beyond an int are refused rather than cut to whatever fits. */
   if ( w <= 0 || h <= 0 || w > INT_MAX || h > INT_MAX || w > gl_screen.tex_max ||
        h > gl_screen.tex_max )
      luaL_error( L, _( "Error setting up framebuffer!" ) );
   int64_t bytes = w * h * CANVAS_PIXEL_BYTES;
   qlua_memReserve( L, bytes );
   if ( canvas_new( &made, (int)w, (int)h ) != 0 ) {
      qlua_memRelease( bytes );
      luaL_error( L, _( "Error setting up framebuffer!" ) );
   }
   *lc      = made;
   lc->held = bytes;
   return lc;
}

GLuint canvas_frameTarget( void )
{
   return canvas_saved ? canvas_savedFbo : gl_screen.cur_fbo;
}

int canvas_isSelected( void )
{
   return canvas_saved;
}

/* Drawing goes back where it went before the first selection, with the
 * viewport and scissor it had then. */
static void canvas_restore( void )
{
   gl_screen.cur_fbo = canvas_savedFbo;
   canvas_saved      = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
   glViewport( canvas_savedViewport[0], canvas_savedViewport[1], canvas_savedViewport[2],
               canvas_savedViewport[3] );
   glScissor( canvas_savedScissor[0], canvas_savedScissor[1], canvas_savedScissor[2],
              canvas_savedScissor[3] );
   if ( canvas_savedScissorOn )
      glEnable( GL_SCISSOR_TEST );
   else
      glDisable( GL_SCISSOR_TEST );
}

void canvas_putBack( const char *script, const char *func )
{
   if ( !canvas_saved )
      return;
   canvas_restore();
   WARN( _( "Script '%s' left a canvas selected in '%s': drawing goes back to the screen." ),
         script, func );
}

void canvas_setAside( CanvasAside *a )
{
   a->held = canvas_saved;
   if ( !a->held )
      return;
   a->lost     = 0;
   a->fbo      = gl_screen.cur_fbo;
   a->foundFbo = canvas_savedFbo;
   a->outer    = canvas_asides;
   canvas_asides = a;
   memcpy( a->foundViewport, canvas_savedViewport, sizeof( a->foundViewport ) );
   memcpy( a->foundScissor, canvas_savedScissor, sizeof( a->foundScissor ) );
   a->foundScissorOn = canvas_savedScissorOn;
   canvas_restore();
}

int canvas_takeBack( CanvasAside *a )
{
   if ( !a->held )
      return 0;
   canvas_asides = a->outer;
   /* A canvas collected meanwhile has no framebuffer left to draw into. */
   if ( a->lost )
      return 0;
   canvas_savedFbo = a->foundFbo;
   memcpy( canvas_savedViewport, a->foundViewport, sizeof( canvas_savedViewport ) );
   memcpy( canvas_savedScissor, a->foundScissor, sizeof( canvas_savedScissor ) );
   canvas_savedScissorOn = a->foundScissorOn;
   canvas_saved          = 1;
   gl_screen.cur_fbo     = a->fbo;
   glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
   return 1;
}

LuaCanvas *lua_pushcanvas( lua_State *L, LuaCanvas canvas )
{
   return (LuaCanvas *)qlua_pushValue( L, CANVAS_TYPE, &canvas,
                                       sizeof( canvas ) );
}

int lua_iscanvas( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, CANVAS_TYPE );
}

LuaCanvas *luaL_checkcanvas( lua_State *L, int ind )
{
   LuaCanvas *lc = (LuaCanvas *)qlua_checkValue( L, ind, CANVAS_TYPE );
   /* A script may call the collector's entry itself: what it freed is gone. */
   if ( lc->tex == NULL )
      luaL_error( L, _( "Canvas is invalid." ) );
   return lc;
}

LuaCanvas *lua_tocanvas( lua_State *L, int ind )
{
   return (LuaCanvas *)lua_touserdata( L, ind );
}

static int canvasL_gc( lua_State *L )
{
   LuaCanvas *lc = (LuaCanvas *)qlua_checkValue( L, 1, CANVAS_TYPE );
   gl_printRelease(); /* text a script printed into it is drawn first */
   /* A canvas collected while selected must not stay the drawing target. */
   if ( lc->fbo != 0 && canvas_saved && gl_screen.cur_fbo == lc->fbo )
      canvas_restore();
   /* Nor be taken back after a dialogue: its name may be another's by then. */
   for ( CanvasAside *a = canvas_asides; a != NULL; a = a->outer )
      if ( a->fbo == lc->fbo )
         a->lost = 1;
   glDeleteFramebuffers( 1, &lc->fbo );
   gl_freeTexture( lc->tex );
   qlua_memRelease( lc->held );
   lc->fbo  = 0;
   lc->tex  = NULL;
   lc->held = 0;
   return 0;
}

static int canvasL_eq( lua_State *L )
{
   const LuaCanvas *a = luaL_checkcanvas( L, 1 );
   const LuaCanvas *b = luaL_checkcanvas( L, 2 );
   lua_pushboolean( L, a->fbo == b->fbo && a->tex == b->tex );
   return 1;
}

static int canvasL_new( lua_State *L )
{
   int64_t w = luaL_checkinteger( L, 1 );
   int64_t h = luaL_checkinteger( L, 2 );
   canvas_push( L, w, h );
   return 1;
}

static int canvasL_set( lua_State *L )
{
   gl_printRelease(); /* text printed before goes where it was printed */
   if ( lua_iscanvas( L, 1 ) ) {
      const LuaCanvas *lc = luaL_checkcanvas( L, 1 );
      if ( !canvas_saved ) {
         gfx_noteDrawing();
         canvas_savedFbo = gl_screen.cur_fbo;
         canvas_saved    = 1;
         glGetIntegerv( GL_VIEWPORT, canvas_savedViewport );
         glGetIntegerv( GL_SCISSOR_BOX, canvas_savedScissor );
         canvas_savedScissorOn = glIsEnabled( GL_SCISSOR_TEST );
      }
      gl_screen.cur_fbo = lc->fbo;
      glDisable( GL_SCISSOR_TEST );
      glViewport( 0, 0, (GLsizei)lc->tex->w, (GLsizei)lc->tex->h );
      glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
   } else if ( lua_isnoneornil( L, 1 ) ) {
      gl_screen.cur_fbo = canvas_savedFbo;
      canvas_saved      = 0;
      glEnable( GL_SCISSOR_TEST );
      glViewport( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h );
      glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
   } else
      return luaL_error( L, _( "Unexpected parameter" ) );
   return 0;
}

static int canvasL_getTex( lua_State *L )
{
   const LuaCanvas *lc = luaL_checkcanvas( L, 1 );
   lua_pushtexShared( L, lc->tex, lc->held );
   return 1;
}

/* Clears the target now selected (c is only type-tested). */
static int canvasL_clear( lua_State *L )
{
   luaL_checkcanvas( L, 1 );
   gl_printRelease(); /* text printed before is cleared with the rest */
   Colour c = cBlack;
   if ( !lua_isnoneornil( L, 2 ) )
      c = *luaL_checkcolour( L, 2 );
   glClearColor( c.r, c.g, c.b, c.a );
   glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   glClearColor( 0., 0., 0., 1. );
   return 0;
}

const luaL_Reg canvasL_methods[] = {
   { "__gc", canvasL_gc },
   { "__eq", canvasL_eq },
   { "new", canvasL_new },
   { "set", canvasL_set },
   { "getTex", canvasL_getTex },
   { "clear", canvasL_clear },
   { 0, 0 } };
