/*
 * Script module font.
 *
 * Every script font has a stash of its own (never shared with the engine's
 * fonts or another script font), so a script can change its filtering or
 * add fallbacks without touching anyone else's text.  Each counts against
 * the scripts' memory until it is collected.
 */
#include "qlua_font.h"

#include <string.h>

#include "gettext.h"
#include "qlua_tex.h"

#define FONT_TYPE "font"

Font *lua_pushfont( lua_State *L, Font font )
{
   return (Font *)qlua_pushValue( L, FONT_TYPE, &font, sizeof( font ) );
}

int lua_isfont( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, FONT_TYPE );
}

Font *luaL_checkfont( lua_State *L, int ind )
{
   Font *f = (Font *)qlua_checkValue( L, ind, FONT_TYPE );
   /* A script may call the collector's entry itself: the stash it freed may
    * already be another font's. */
   if ( f->h <= 0 )
      luaL_error( L, _( "Font is invalid." ) );
   return f;
}

Font *lua_tofont( lua_State *L, int ind )
{
   return (Font *)lua_touserdata( L, ind );
}

static int fontL_gc( lua_State *L )
{
   Font *f = (Font *)qlua_checkValue( L, 1, FONT_TYPE );
   /* A value whose stash was never made (height 0) owns nothing. */
   if ( f->h <= 0 )
      return 0;
   FontStash *stsh = gl_fontGetStash( f );
   qlua_memRelease( FONT_STASH_BYTES + ( stsh != NULL ? stsh->held : 0 ) );
   gl_freeFont( f );
   f->h = 0;
   return 0;
}

static int fontL_eq( lua_State *L )
{
   const Font *a = luaL_checkfont( L, 1 );
   const Font *b = luaL_checkfont( L, 2 );
   lua_pushboolean( L, a->id == b->id && a->h == b->h );
   return 1;
}

/* size; or names (string or nil), size.  Results: the font, the names and the prefix used. */
/* Bytes of the list of font files a script names. */
#define FONTL_NAMES_MAX 4096

static int fontL_new( lua_State *L )
{
   const char *names  = _( FONT_DEFAULT_PATH );
   const char *prefix = FONT_PATH_PREFIX;
   lua_Integer h;
   if ( lua_gettop( L ) < 2 )
      h = luaL_checkinteger( L, 1 );
   else {
      /* Names a script gives are pack paths as they stand. */
      if ( !lua_isnil( L, 1 ) ) {
         if ( lua_type( L, 1 ) != LUA_TSTRING )
            luaL_typerror( L, 1, lua_typename( L, LUA_TSTRING ) );
         names  = lua_tostring( L, 1 );
         prefix = "";
         /* A list of pack paths: the font module keeps each path it opens. */
         if ( lua_objlen( L, 1 ) > FONTL_NAMES_MAX )
            return luaL_error( L, _( "A font's names may have %d bytes at most." ), FONTL_NAMES_MAX );
      }
      h = luaL_checkinteger( L, 2 );
   }
   /* A size the font module cannot make fails as a font that cannot be made. */
   if ( h < 1 )
      return luaL_error( L, _( "failed to load font '%s'" ), names );
   if ( h > FONT_SIZE_MAX )
      return qlua_error( L, _( "failed to load font '%s': size %.0f is out of range (1 to %d)." ),
                         names, (double)h, FONT_SIZE_MAX );
   /* The value is pushed before its stash is made, which it then owns. */
   Font  none = { 0, 0 };
   Font *f    = lua_pushfont( L, none );
   qlua_memReserve( L, FONT_STASH_BYTES );
   Font font;
   if ( gl_fontInit( &font, names, (int)h, prefix, FONT_FLAG_DONTREUSE ) != 0 ) {
      qlua_memRelease( FONT_STASH_BYTES );
      return luaL_error( L, _( "failed to load font '%s'" ), names );
   }
   *f = font;
   lua_pushstring( L, names );
   lua_pushstring( L, prefix );
   return 3;
}

static int fontL_height( lua_State *L )
{
   lua_pushinteger( L, luaL_checkfont( L, 1 )->h );
   return 1;
}

static int fontL_width( lua_State *L )
{
   const Font *f    = luaL_checkfont( L, 1 );
   const char *text = luaL_checkstring( L, 2 );
   int         w    = gl_printWidthRaw( f, text );
   qlua_chargeCheck( L ); /* Measuring charges as it goes. */
   lua_pushinteger( L, w );
   return 1;
}

static int fontL_setFilter( lua_State *L )
{
   const Font *f   = luaL_checkfont( L, 1 );
   const char *min = luaL_checkstring( L, 2 );
   const char *mag = luaL_optstring( L, 3, min );
   GLint       fmin = lua_texfilter( L, min, __func__ );
   GLint       fmag = lua_texfilter( L, mag, __func__ );
   gl_fontSetFilter( f, fmin, fmag );
   return 0;
}

static int fontL_addFallback( lua_State *L )
{
   Font       *f      = luaL_checkfont( L, 1 );
   const char *names  = luaL_checkstring( L, 2 );
   const char *prefix = luaL_optstring( L, 3, "" );
   FontStash  *stsh   = gl_fontGetStash( f );
   /* Every name of the list may add a face to the font's stash. */
   int64_t bytes = FONT_FACE_BYTES;
   for ( const char *c = strchr( names, ',' ); c != NULL; c = strchr( c + 1, ',' ) )
      bytes += FONT_FACE_BYTES;
   qlua_memReserve( L, bytes );
   if ( stsh != NULL )
      stsh->held += bytes;
   else
      qlua_memRelease( bytes );
   lua_pushboolean( L, gl_fontAddFallback( f, names, prefix ) == 0 );
   return 1;
}

const luaL_Reg fontL_methods[] = {
   { "__gc", fontL_gc },
   { "__eq", fontL_eq },
   { "new", fontL_new },
   { "height", fontL_height },
   { "width", fontL_width },
   { "setFilter", fontL_setFilter },
   { "addFallback", fontL_addFallback },
   { 0, 0 } };
