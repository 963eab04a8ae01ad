/*
 * Script module gfx.
 *
 * Every call draws at once with the engine's drawing primitives, but for
 * text: the prints a script makes one after the other are held and drawn
 * together (gl_printHoldBegin), before anything else the script draws or
 * sets and at the end of its call, so the order of its calls is still the
 * order on screen.  A HUD's hundreds of prints so cost the renderer a draw
 * or two, not one each.  The functions whose names end in H take a
 * transform that maps the unit square straight to clip space instead of a
 * screen position.
 */
#include "qlua_gfx.h"

#include <string.h>

#include "array.h"
#include "colour.h"
#include "font.h"
#include "gettext.h"
#include "log.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_shader.h"
#include "opengl_vbo.h"
#include "qlua_canvas.h"
#include "qlua_colour.h"
#include "qlua_font.h"
#include "qlua_shader.h"
#include "qlua_tex.h"
#include "qlua_transform.h"

/* The optional colour at ind: white (null) when absent or nil, else a colour. */
static const Colour *gfx_optColour( lua_State *L, int ind )
{
   if ( lua_isnoneornil( L, ind ) )
      return NULL;
   return luaL_checkcolour( L, ind );
}

/* Whole numbers the drawing takes (sprite cells, widths, the scissor box)
 * are clamped to this, far past any texture or screen, so that the
 * arithmetic done with them never leaves an int; not a number counts 0. */
#define GFX_INT_MAX ( 1 << 24 )

/* The number at ind, truncated and clamped to +-GFX_INT_MAX. */
static int gfx_checkInt( lua_State *L, int ind )
{
   double n = luaL_checknumber( L, ind );
   if ( !( n == n ) )
      return 0;
   n = ( n > GFX_INT_MAX ) ? GFX_INT_MAX : ( n < -GFX_INT_MAX ) ? -GFX_INT_MAX : n;
   return (int)n;
}

/* gfx_checkInt, or def when the argument is absent or nil. */
static int gfx_optInt( lua_State *L, int ind, int def )
{
   return lua_isnoneornil( L, ind ) ? def : gfx_checkInt( L, ind );
}

/* The built-in font chosen by the small flag at ind. */
static const Font *gfx_builtinFont( lua_State *L, int ind )
{
   return lua_toboolean( L, ind ) ? &gl_smallFont : &gl_defFont;
}

static int gfxL_dim( lua_State *L )
{
   lua_pushinteger( L, gl_screen.vp_w );
   lua_pushinteger( L, gl_screen.vp_h );
   lua_pushnumber( L, gl_screen.scale );
   return 3;
}

/* tex, x, y, then sx, sy and an optional colour, or a colour */
static int gfxL_renderTex( lua_State *L )
{
   QLUA_CHECKRW( L );
   gl_printRelease();
   const Texture *t   = luaL_checktex( L, 1 );
   double         x   = luaL_checknumber( L, 2 );
   double         y   = luaL_checknumber( L, 3 );
   int            sx  = 1, sy = 1;
   const Colour  *col = NULL;
   if ( lua_isnumber( L, 4 ) ) {
      sx = gfx_checkInt( L, 4 );
      sy = gfx_checkInt( L, 5 );
      if ( lua_iscolour( L, 6 ) )
         col = lua_tocolour( L, 6 );
   } else if ( lua_iscolour( L, 4 ) )
      col = lua_tocolour( L, 4 );
   /* Rows count from the top of the sheet; texture coordinates from the bottom. */
   double tx = ( sx - 1 ) * t->sw / t->w;
   double ty = ( t->sy - sy ) * t->sh / t->h;
   gl_blitTexture( t, x, y, t->sw, t->sh, tx, ty, t->srw, t->srh, col, 0. );
   return 0;
}

/* tex, x, y, w, h, sx, sy, tx, ty, tw, th, colour, angle */
static int gfxL_renderTexRaw( lua_State *L )
{
   QLUA_CHECKRW( L );
   gl_printRelease();
   const Texture *t     = luaL_checktex( L, 1 );
   double         x     = luaL_checknumber( L, 2 );
   double         y     = luaL_checknumber( L, 3 );
   double         w     = luaL_checknumber( L, 4 );
   double         h     = luaL_checknumber( L, 5 );
   int            sx    = gfx_checkInt( L, 6 );
   int            sy    = gfx_checkInt( L, 7 );
   double         tx    = luaL_checknumber( L, 8 );
   double         ty    = luaL_checknumber( L, 9 );
   double         tw    = luaL_checknumber( L, 10 );
   double         th    = luaL_checknumber( L, 11 );
   const Colour  *col   = gfx_optColour( L, 12 );
   double         angle = luaL_optnumber( L, 13, 0. );
   tw *= t->srw;
   th *= t->srh;
   tx = ( ( sx - 1 ) + tx ) * t->sw / t->w;
   ty = ( t->sy - sy + ty ) * t->sh / t->h;
   /* A negative size mirrors the region about its far edge. */
   if ( tw < 0. )
      tx -= tw;
   if ( th < 0. )
      ty -= th;
   gl_blitTexture( t, x, y, w, h, tx, ty, tw, th, col, angle );
   return 0;
}

/* tex, shader, H, colour, TH */
static int gfxL_renderTexH( lua_State *L )
{
   QLUA_CHECKRW( L );
   gl_printRelease();
   const Texture   *t   = luaL_checktex( L, 1 );
   const LuaShader *s   = luaL_checkshader( L, 2 );
   const Matrix4   *H   = luaL_checktransform( L, 3 );
   const Colour    *col = gfx_optColour( L, 4 );
   Matrix4          TH  = gl_Matrix4_Identity();
   if ( !lua_isnoneornil( L, 5 ) )
      TH = *luaL_checktransform( L, 5 );
   if ( col == NULL )
      col = &cWhite;
   /* An image whose decoding gave up shows nothing; the call is stopping. */
   GLuint tex = gl_texGL( t );
   if ( lua_texGaveUp( L, t, tex ) )
      return 0;

   glUseProgram( s->program );
   if ( s->VertexPosition >= 0 ) {
      glEnableVertexAttribArray( s->VertexPosition );
      gl_vboActivateAttribOffset( gl_squareVBO, s->VertexPosition, 2,
                                  GL_FLOAT, 0 );
   }
   if ( s->VertexTexCoord >= 0 ) {
      gl_Matrix4_Uniform( s->ViewSpaceFromLocal, &TH );
      glEnableVertexAttribArray( s->VertexTexCoord );
      gl_vboActivateAttribOffset( gl_squareVBO, s->VertexTexCoord, 2,
                                  GL_FLOAT, 0 );
   }
   glActiveTexture( GL_TEXTURE0 );
   glBindTexture( GL_TEXTURE_2D, tex );
   glUniform1i( s->MainTex, 0 );
   for ( int i = 0; i < array_size( s->tex ); i++ ) {
      glActiveTexture( s->tex[i].active );
      glBindTexture( GL_TEXTURE_2D, s->tex[i].texid );
      glUniform1i( s->tex[i].uniform, s->tex[i].value );
   }
   glActiveTexture( GL_TEXTURE0 );
   glUniform4f( s->ConstantColor, col->r, col->g, col->b, col->a );
   gl_Matrix4_Uniform( s->ClipSpaceFromLocal, H );

   glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   if ( s->VertexPosition >= 0 )
      glDisableVertexAttribArray( s->VertexPosition );
   if ( s->VertexTexCoord >= 0 )
      glDisableVertexAttribArray( s->VertexTexCoord );
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
   glUseProgram( 0 );
   return 0;
}

/* x, y, w, h, colour, empty */
static int gfxL_renderRect( lua_State *L )
{
   QLUA_CHECKRW( L );
   gl_printRelease();
   double        x     = luaL_checknumber( L, 1 );
   double        y     = luaL_checknumber( L, 2 );
   double        w     = luaL_checknumber( L, 3 );
   double        h     = luaL_checknumber( L, 4 );
   const Colour *col   = luaL_checkcolour( L, 5 );
   int           empty = lua_toboolean( L, 6 );
   if ( !empty ) {
      gl_renderRect( x, y, w, h, col );
      return 0;
   }
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, x, y );
   gl_Matrix4_Scale( &H, w, h );
   gl_renderRectH( &H, col, 0 );
   return 0;
}

/* H, colour, empty */
static int gfxL_renderRectH( lua_State *L )
{
   QLUA_CHECKRW( L );
   gl_printRelease();
   const Matrix4 *H     = luaL_checktransform( L, 1 );
   const Colour  *col   = gfx_optColour( L, 2 );
   int            empty = lua_toboolean( L, 3 );
   gl_renderRectH( H, col, !empty );
   return 0;
}

/* x, y, r, colour, empty */
static int gfxL_renderCircle( lua_State *L )
{
   QLUA_CHECKRW( L );
   gl_printRelease();
   double        x     = luaL_checknumber( L, 1 );
   double        y     = luaL_checknumber( L, 2 );
   double        r     = luaL_checknumber( L, 3 );
   const Colour *col   = luaL_checkcolour( L, 4 );
   int           empty = lua_toboolean( L, 5 );
   gl_drawCircle( x, y, r, col, !empty );
   return 0;
}

/* H, colour, empty */
static int gfxL_renderCircleH( lua_State *L )
{
   QLUA_CHECKRW( L );
   gl_printRelease();
   const Matrix4 *H     = luaL_checktransform( L, 1 );
   const Colour  *col   = gfx_optColour( L, 2 );
   int            empty = lua_toboolean( L, 3 );
   if ( col == NULL )
      col = &cWhite;
   /* The radius in screen units, when H was built from the view matrix. */
   double s = H->m[0] / gl_view_matrix.m[0];
   glUseProgram( shaders.circle.program );
   glUniform2f( shaders.circle.dimensions, (GLfloat)s, (GLfloat)s );
   glUniform1i( shaders.circle.parami, empty ? 0 : 1 );
   gl_renderShaderH( &shaders.circle, H, col, 1 );
   return 0;
}

/* x1, y1, x2, y2, colour */
static int gfxL_renderLine( lua_State *L )
{
   QLUA_CHECKRW( L );
   gl_printRelease();
   double        x1  = luaL_checknumber( L, 1 );
   double        y1  = luaL_checknumber( L, 2 );
   double        x2  = luaL_checknumber( L, 3 );
   double        y2  = luaL_checknumber( L, 4 );
   const Colour *col = luaL_checkcolour( L, 5 );
   gl_drawLine( x1, y1, x2, y2, col );
   return 0;
}

static int gfxL_fontSize( lua_State *L )
{
   lua_pushinteger( L, gfx_builtinFont( L, 1 )->h );
   return 1;
}

/* Width 0: the widest line; otherwise the height of the text wrapped to width.
 * Text work is charged to the call as it goes (see qlua_chargeQuiet): every
 * binding that measures or prints a script's text ends with the check. */
static int gfx_printDim( lua_State *L, const Font *font )
{
   const char *text  = luaL_checkstring( L, 2 );
   int         width = gfx_optInt( L, 3, 0 );
   int         dim   = ( width == 0 ) ? gl_printWidthRaw( font, text )
                                      : gl_printHeightRaw( font, width, text );
   qlua_chargeCheck( L );
   lua_pushinteger( L, dim );
   return 1;
}

/* font, text, width */
static int gfxL_printfDim( lua_State *L )
{
   return gfx_printDim( L, luaL_checkfont( L, 1 ) );
}

/* small, text, width */
static int gfxL_printDim( lua_State *L )
{
   return gfx_printDim( L, gfx_builtinFont( L, 1 ) );
}

/* font, text, width: { { line, width }, ... }, the widest width */
static int gfxL_printfWrap( lua_State *L )
{
   const Font *font  = luaL_checkfont( L, 1 );
   const char *text  = luaL_checkstring( L, 2 );
   int         width = gfx_checkInt( L, 3 );
   if ( width < 0 )
      return luaL_error( L, _( "width has to be a positive value." ) );
   PrintLineIterator iter;
   gl_printLineIteratorInit( &iter, font, text, width );
   lua_newtable( L );
   int n = 0, maxw = 0;
   while ( gl_printLineIteratorNext( &iter ) ) {
      lua_newtable( L );
      lua_pushlstring( L, &text[iter.l_begin], iter.l_end - iter.l_begin );
      lua_rawseti( L, -2, 1 );
      lua_pushinteger( L, iter.l_width );
      lua_rawseti( L, -2, 2 );
      lua_rawseti( L, -2, ++n );
      if ( iter.l_width > maxw )
         maxw = iter.l_width;
   }
   qlua_chargeCheck( L );
   lua_pushinteger( L, maxw );
   return 2;
}

static int gfxL_printRestoreClear( lua_State *L )
{
   (void)L;
   gl_printRestoreClear();
   return 0;
}

static int gfxL_printRestoreLast( lua_State *L )
{
   (void)L;
   gl_printRestoreLast();
   return 0;
}

/* Prints from argument 2 on (text, x, y, colour, max, centre) in the font. */
static int gfx_print( lua_State *L, const Font *font )
{
   const char   *text   = luaL_checkstring( L, 2 );
   double        x      = luaL_checknumber( L, 3 );
   double        y      = luaL_checknumber( L, 4 );
   const Colour *col    = gfx_optColour( L, 5 );
   int           max    = gfx_optInt( L, 6, 0 );
   int           centre = lua_toboolean( L, 7 );
   gl_printHoldBegin();
   if ( centre )
      gl_printMidRaw( font, max, x, y, col, -1., text );
   else if ( max <= 0 )
      gl_printRaw( font, x, y, col, -1., text );
   else
      gl_printMaxRaw( font, max, x, y, col, -1., text );
   gl_printHoldEnd();
   qlua_chargeCheck( L );
   return 0;
}

/* font, text, x, y, colour, max, centre */
static int gfxL_printf( lua_State *L )
{
   QLUA_CHECKRW( L );
   return gfx_print( L, luaL_checkfont( L, 1 ) );
}

/* small, text, x, y, colour, max, centre */
static int gfxL_print( lua_State *L )
{
   QLUA_CHECKRW( L );
   return gfx_print( L, gfx_builtinFont( L, 1 ) );
}

/* H, font, text, colour, outline */
static int gfxL_printH( lua_State *L )
{
   QLUA_CHECKRW( L );
   const Matrix4 *H       = luaL_checktransform( L, 1 );
   const Font    *font    = luaL_checkfont( L, 2 );
   const char    *text    = luaL_checkstring( L, 3 );
   const Colour  *col     = gfx_optColour( L, 4 );
   double         outline = luaL_optnumber( L, 5, 0. );
   gl_printHoldBegin();
   gl_printRawH( font, H, col, outline, text );
   gl_printHoldEnd();
   qlua_chargeCheck( L );
   return 0;
}

/* small, text, x, y, w, h, colour, line height */
static int gfxL_printText( lua_State *L )
{
   QLUA_CHECKRW( L );
   const Font   *font = gfx_builtinFont( L, 1 );
   const char   *text = luaL_checkstring( L, 2 );
   double        x    = luaL_checknumber( L, 3 );
   double        y    = luaL_checknumber( L, 4 );
   int           w    = gfx_checkInt( L, 5 );
   int           h    = gfx_checkInt( L, 6 );
   const Colour *col  = gfx_optColour( L, 7 );
   int           lh   = gfx_optInt( L, 8, 0 );
   gl_printHoldBegin();
   gl_printTextRaw( font, w, h, x, y, lh, col, -1., text );
   gl_printHoldEnd();
   qlua_chargeCheck( L );
   return 0;
}

/* Stands for the alpha mode's source factor in the table below (no GL enum has this value). */
#define GFX_BLEND_S 0xffffu

/* One blend mode: its equation and four factors. */
typedef struct GfxBlend {
   const char *name;
   GLenum      equation;
   GLenum      src_rgb, dst_rgb, src_a, dst_a;
   int         premultiplied_ok;
} GfxBlend;

static const GfxBlend gfx_blends[] = {
   { "alpha", GL_FUNC_ADD, GFX_BLEND_S, GL_ONE_MINUS_SRC_ALPHA, GFX_BLEND_S,
     GL_ONE_MINUS_SRC_ALPHA, 1 },
   { "multiply", GL_FUNC_ADD, GL_DST_COLOR, GL_ZERO, GL_DST_COLOR, GL_ZERO, 0 },
   { "lighten", GL_MAX, GFX_BLEND_S, GL_ZERO, GFX_BLEND_S, GL_ZERO, 0 },
   { "darken", GL_MIN, GFX_BLEND_S, GL_ZERO, GFX_BLEND_S, GL_ZERO, 0 },
   { "screen", GL_FUNC_ADD, GFX_BLEND_S, GL_ONE_MINUS_SRC_COLOR, GFX_BLEND_S,
     GL_ONE_MINUS_SRC_COLOR, 1 },
   { "replace", GL_FUNC_ADD, GFX_BLEND_S, GL_ZERO, GFX_BLEND_S, GL_ZERO, 1 },
   /* Additive and subtractive light: the destination plus or minus the source. */
   { "add", GL_FUNC_ADD, GFX_BLEND_S, GL_ONE, GL_ZERO, GL_ONE, 1 },
   { "subtract", GL_FUNC_REVERSE_SUBTRACT, GFX_BLEND_S, GL_ONE, GL_ZERO, GL_ONE,
     1 },
};

/*
 * The scissor box, the blend mode and, through a canvas, the viewport are
 * state of the drawing the engine goes on with after the script's call:
 * one left set (an error before the script set it back, or a forgotten
 * reset) would clip, tint or squash every later frame.  The state the
 * first change of a call found is kept, and the engine's call boundary
 * puts it back (gfx_putBack); one snapshot for all of them, so the order
 * of the changes does not matter.
 */
static int       gfx_noted       = 0; /* The state below is kept. */
static int       gfx_scissorLeft = 0; /* A script's scissor box is in force. */
static int       gfx_blendLeft   = 0; /* A script's blend mode is in force. */
static GLint     gfx_foundViewport[4];
static GLint     gfx_foundScissor[4];
static GLboolean gfx_foundScissorOn = GL_FALSE;
static GLint     gfx_foundBlend[5]; /* Equation, then source and destination RGB and alpha factors. */

/* The viewport, scissor box and blend mode in force. */
static void gfx_readState( GLint viewport[4], GLint scissor[4], GLboolean *scissorOn,
                           GLint blend[5] )
{
   glGetIntegerv( GL_VIEWPORT, viewport );
   glGetIntegerv( GL_SCISSOR_BOX, scissor );
   *scissorOn = glIsEnabled( GL_SCISSOR_TEST );
   glGetIntegerv( GL_BLEND_EQUATION_RGB, &blend[0] );
   glGetIntegerv( GL_BLEND_SRC_RGB, &blend[1] );
   glGetIntegerv( GL_BLEND_DST_RGB, &blend[2] );
   glGetIntegerv( GL_BLEND_SRC_ALPHA, &blend[3] );
   glGetIntegerv( GL_BLEND_DST_ALPHA, &blend[4] );
}

/* Puts a viewport, scissor box and blend mode in force. */
static void gfx_applyState( const GLint viewport[4], const GLint scissor[4], GLboolean scissorOn,
                            const GLint blend[5] )
{
   glViewport( viewport[0], viewport[1], viewport[2], viewport[3] );
   glScissor( scissor[0], scissor[1], scissor[2], scissor[3] );
   if ( scissorOn )
      glEnable( GL_SCISSOR_TEST );
   else
      glDisable( GL_SCISSOR_TEST );
   glBlendEquation( (GLenum)blend[0] );
   glBlendFuncSeparate( (GLenum)blend[1], (GLenum)blend[2], (GLenum)blend[3], (GLenum)blend[4] );
}

void gfx_noteDrawing( void )
{
   if ( gfx_noted )
      return;
   gfx_readState( gfx_foundViewport, gfx_foundScissor, &gfx_foundScissorOn, gfx_foundBlend );
   gfx_noted = 1;
}

int gfx_drawingNoted( void )
{
   return gfx_noted;
}

int gfx_stateLeft( void )
{
   return gfx_scissorLeft || gfx_blendLeft;
}

void gfx_putBack( const char *script, const char *func )
{
   if ( !gfx_noted )
      return;
   gl_printRelease();
   gfx_applyState( gfx_foundViewport, gfx_foundScissor, gfx_foundScissorOn, gfx_foundBlend );
   if ( script != NULL && gfx_stateLeft() )
      WARN( _( "Script '%s' left %s set in '%s': it is put back." ), script,
            ( gfx_scissorLeft && gfx_blendLeft ) ? _( "a scissor box and a blend mode" )
            : gfx_scissorLeft                    ? _( "a scissor box" )
                                                 : _( "a blend mode" ),
            func );
   gfx_forget();
}

void gfx_forget( void )
{
   gfx_noted       = 0;
   gfx_scissorLeft = 0;
   gfx_blendLeft   = 0;
}

void gfx_setAside( GfxAside *a )
{
   a->noted = gfx_noted;
   if ( !a->noted )
      return;
   gl_printRelease();
   a->scissorLeft = gfx_scissorLeft;
   a->blendLeft   = gfx_blendLeft;
   memcpy( a->foundViewport, gfx_foundViewport, sizeof( a->foundViewport ) );
   memcpy( a->foundScissor, gfx_foundScissor, sizeof( a->foundScissor ) );
   memcpy( a->foundBlend, gfx_foundBlend, sizeof( a->foundBlend ) );
   a->foundScissorOn = gfx_foundScissorOn;
   gfx_readState( a->viewport, a->scissor, &a->scissorOn, a->blend );
   canvas_setAside( &a->canvas );
   gfx_applyState( gfx_foundViewport, gfx_foundScissor, gfx_foundScissorOn, gfx_foundBlend );
   gfx_forget();
}

void gfx_takeBack( GfxAside *a )
{
   if ( !a->noted )
      return;
   gl_printRelease();
   /* What the dialogue's frames noted is theirs, and was put back. */
   gfx_noted       = 1;
   gfx_scissorLeft = a->scissorLeft;
   gfx_blendLeft   = a->blendLeft;
   memcpy( gfx_foundViewport, a->foundViewport, sizeof( gfx_foundViewport ) );
   memcpy( gfx_foundScissor, a->foundScissor, sizeof( gfx_foundScissor ) );
   memcpy( gfx_foundBlend, a->foundBlend, sizeof( gfx_foundBlend ) );
   gfx_foundScissorOn = a->foundScissorOn;
   /* A canvas freed meanwhile leaves drawing on the screen, at its viewport. */
   int lost = a->canvas.held && !canvas_takeBack( &a->canvas );
   gfx_applyState( lost ? a->foundViewport : a->viewport, a->scissor, a->scissorOn, a->blend );
}

/* mode, alpha mode ("alphamultiply" or "premultiplied") */
static int gfxL_setBlendMode( lua_State *L )
{
   gl_printRelease();
   const char *mode   = luaL_checkstring( L, 1 );
   const char *amode  = luaL_optstring( L, 2, "alphamultiply" );
   int         premul = 0;
   if ( strcmp( amode, "premultiplied" ) == 0 )
      premul = 1;
   else if ( strcmp( amode, "alphamultiply" ) != 0 )
      return QLUA_INVALID_PARAMETER( L );
   GLenum S = premul ? GL_ONE : GL_SRC_ALPHA;
   for ( const GfxBlend &b : gfx_blends ) {
      if ( strcmp( b.name, mode ) != 0 )
         continue;
      if ( premul && !b.premultiplied_ok )
         break;
      /* The plain alpha mode is the one every drawing leaves set. */
      gfx_noteDrawing();
      gfx_blendLeft = ( &b != &gfx_blends[0] || premul );
      glBlendEquation( b.equation );
      glBlendFuncSeparate( b.src_rgb == GFX_BLEND_S ? S : b.src_rgb, b.dst_rgb,
                           b.src_a == GFX_BLEND_S ? S : b.src_a, b.dst_a );
      return 0;
   }
   return QLUA_INVALID_PARAMETER( L );
}

/* nothing, or x, y, w, h in logical pixels of the current viewport */
static int gfxL_setScissor( lua_State *L )
{
   gl_printRelease();
   if ( lua_gettop( L ) == 0 ) {
      gfx_scissorLeft = 0;
      glDisable( GL_SCISSOR_TEST );
      glScissor( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h );
      return 0;
   }
   int x = gfx_optInt( L, 1, 0 );
   int y = gfx_optInt( L, 2, 0 );
   int w = gfx_optInt( L, 3, 0 );
   int h = gfx_optInt( L, 4, 0 );
   gfx_noteDrawing();
   gfx_scissorLeft = 1;
   glScissor( (GLint)( ( x + gl_screen.vp_x ) / gl_screen.px_scale_x ),
              (GLint)( ( y + gl_screen.vp_y ) / gl_screen.px_scale_y ),
              (GLsizei)( w / gl_screen.px_scale_x ),
              (GLsizei)( h / gl_screen.px_scale_y ) );
   glEnable( GL_SCISSOR_TEST );
   return 0;
}

/*
 * Copies the screen into a canvas (a new one of the drawable's size unless
 * one is given), stretched to the canvas and flipped so that the screen's
 * top row is the canvas's first.  While post-processing passes are active
 * the frame so far is in a screen framebuffer, not in the window (which was
 * cleared when the frame began), so the copy is taken from wherever the
 * frame is being drawn.  Drawing then goes on where it went before.
 */
static int gfxL_screenshot( lua_State *L )
{
   gl_printRelease();
   LuaCanvas *lc;
   if ( lua_isnoneornil( L, 1 ) )
      lc = canvas_push( L, gl_screen.pixel_w, gl_screen.pixel_h );
   else {
      lc = luaL_checkcanvas( L, 1 );
      lua_pushvalue( L, 1 );
   }
   glBindFramebuffer( GL_READ_FRAMEBUFFER, canvas_frameTarget() );
   glBindFramebuffer( GL_DRAW_FRAMEBUFFER, lc->fbo );
   glBlitFramebuffer( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h, 0,
                      (GLint)lc->tex->h, (GLint)lc->tex->w, 0,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST );
   glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
   return 1;
}

const luaL_Reg gfxL_methods[] = {
   { "dim", gfxL_dim },
   { "renderTex", gfxL_renderTex },
   { "renderTexRaw", gfxL_renderTexRaw },
   { "renderTexH", gfxL_renderTexH },
   { "renderRect", gfxL_renderRect },
   { "renderRectH", gfxL_renderRectH },
   { "renderCircle", gfxL_renderCircle },
   { "renderCircleH", gfxL_renderCircleH },
   { "renderLine", gfxL_renderLine },
   { "fontSize", gfxL_fontSize },
   { "printfDim", gfxL_printfDim },
   { "printfWrap", gfxL_printfWrap },
   { "printRestoreClear", gfxL_printRestoreClear },
   { "printRestoreLast", gfxL_printRestoreLast },
   { "printf", gfxL_printf },
   { "printH", gfxL_printH },
   { "printDim", gfxL_printDim },
   { "print", gfxL_print },
   { "printText", gfxL_printText },
   { "setBlendMode", gfxL_setBlendMode },
   { "setScissor", gfxL_setScissor },
   { "screenshot", gfxL_screenshot },
   { 0, 0 } };
