/*
 * Script module bkg.
 */
#include "qlua_bkg.h"

#include "background.h"
#include "qlua_colour.h"
#include "qlua_tex.h"

static int bkgL_clear( lua_State *L )
{
   QLUA_CHECKRW( L );
   background_clear();
   return 0;
}

/* tex, x, y, move, scale, then a colour and a foreground flag, or only the flag. */
static int bkgL_image( lua_State *L )
{
   QLUA_CHECKRW( L );
   Texture *tex   = luaL_checktex( L, 1 );
   double   x     = luaL_checknumber( L, 2 );
   double   y     = luaL_checknumber( L, 3 );
   double   move  = luaL_checknumber( L, 4 );
   double   scale = luaL_checknumber( L, 5 );
   Colour   col   = cWhite;
   int      front;
   if ( lua_iscolour( L, 6 ) ) {
      col   = *lua_tocolour( L, 6 );
      front = lua_toboolean( L, 7 );
   } else
      front = lua_toboolean( L, 6 );
   lua_pushnumber( L, background_addImage( tex, x, y, move, scale, &col,
                                           front ) );
   return 1;
}

const luaL_Reg bkgL_methods[] = {
   { "clear", bkgL_clear },
   { "image", bkgL_image },
   { 0, 0 } };
