/*
 * Script module shiplog: missions and events create logs of the ship
 * computer and append entries to them.
 */
#include "qlua_shiplog.h"
#include "qxml_lua.h"

#include "shiplog.h"

static int shiplog_createLog( lua_State *L )
{
   const char *idstr  = qxml_checkSaveText( L, 1, 1 );
   const char *title  = qxml_checkSaveText( L, 2, 0 );
   int         empty  = lua_toboolean( L, 3 );
   int         maxLen = (int)luaL_optinteger( L, 4, 0 );
   shiplog_create( idstr, title, empty, maxLen );
   return 0;
}

static int shiplog_appendLog( lua_State *L )
{
   const char *idstr = luaL_checkstring( L, 1 );
   const char *text  = qxml_checkSaveText( L, 2, 0 );
   lua_pushboolean( L, shiplog_append( idstr, text ) == 0 );
   return 1;
}

const luaL_Reg shiplog_methods[] = {
   { "create", shiplog_createLog },
   { "append", shiplog_appendLog },
   { 0, 0 },
};
