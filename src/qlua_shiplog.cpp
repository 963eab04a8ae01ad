/*
 * Script module shiplog.  Until the ship log exists, creating a log checks
 * its arguments and appending reports that nothing was stored.
 */
#include "qlua_shiplog.h"

static int shiplog_createLog( lua_State *L )
{
   luaL_checkstring( L, 1 );
   luaL_checkstring( L, 2 );
   return 0;
}

static int shiplog_appendLog( lua_State *L )
{
   luaL_checkstring( L, 1 );
   luaL_checkstring( L, 2 );
   lua_pushboolean( L, 0 );
   return 1;
}

const luaL_Reg shiplog_methods[] = {
   { "create", shiplog_createLog },
   { "append", shiplog_appendLog },
   { 0, 0 },
};
