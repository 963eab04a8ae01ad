/*
 * Script module pilot: the pilot handle and its basic methods.
 */
#include "qlua_pilot.h"

LuaPilot *lua_pushpilot( lua_State *L, LuaPilot pilot )
{
   return (LuaPilot *)qlua_pushValue( L, "pilot", &pilot, sizeof( pilot ) );
}

int lua_ispilot( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "pilot" );
}

LuaPilot *lua_topilot( lua_State *L, int ind )
{
   return (LuaPilot *)lua_touserdata( L, ind );
}

LuaPilot *luaL_checkpilot( lua_State *L, int ind )
{
   return (LuaPilot *)qlua_checkValue( L, ind, "pilot" );
}

Pilot *luaL_validpilot( lua_State *L, int ind )
{
   Pilot *p = pilot_get( *luaL_checkpilot( L, ind ) );
   if ( p == NULL )
      luaL_error( L, _( "Pilot is invalid." ) );
   return p;
}

static int pilotL_eq( lua_State *L )
{
   LuaPilot a = *luaL_checkpilot( L, 1 );
   LuaPilot b = *luaL_checkpilot( L, 2 );
   lua_pushboolean( L, a == b );
   return 1;
}

static int pilotL_id( lua_State *L )
{
   lua_pushnumber( L, luaL_validpilot( L, 1 )->id );
   return 1;
}

static int pilotL_exists( lua_State *L )
{
   Pilot *p = pilot_get( *luaL_checkpilot( L, 1 ) );
   lua_pushboolean( L, p != NULL && !pilot_isFlag( p, PILOT_DEAD ) &&
                          !pilot_isFlag( p, PILOT_HIDE ) );
   return 1;
}

static int pilotL_name( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   lua_pushstring( L, p->name != NULL ? p->name : "" );
   return 1;
}

const luaL_Reg pilotL_methods[] = {
   { "__eq", pilotL_eq },
   { "id", pilotL_id },
   { "exists", pilotL_exists },
   { "name", pilotL_name },
   { 0, 0 },
};
