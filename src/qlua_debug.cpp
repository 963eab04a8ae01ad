/*
 * Script module debug.  Emitter display needs a debug build; this build
 * says so.
 */
#include "qlua_debug.h"

static int debugL_showEmitters( lua_State *L )
{
   QLUA_CHECKRW( L );
   (void)lua_toboolean( L, 1 );
   return luaL_error( L, _( "Requires a debug build." ) );
}

const luaL_Reg debugL_methods[] = {
   { "showEmitters", debugL_showEmitters },
   { 0, 0 } };
