/*
 * Script module system: lookups of star systems and their jumps and planets.
 */
#include "qlua_system.h"

#include <string.h>
#include <vector>

#include "array.h"
#include "map.h"
#include "qlua_jump.h"
#include "qlua_planet.h"

LuaSystem *lua_pushsystem( lua_State *L, LuaSystem sys )
{
   return (LuaSystem *)qlua_pushValue( L, "system", &sys, sizeof( sys ) );
}

int lua_issystem( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "system" );
}

LuaSystem *lua_tosystem( lua_State *L, int ind )
{
   return (LuaSystem *)lua_touserdata( L, ind );
}

LuaSystem *luaL_checksystem( lua_State *L, int ind )
{
   return (LuaSystem *)qlua_checkValue( L, ind, "system" );
}

StarSystem *qlua_systemFromIndex( LuaSystem ind )
{
   /* A stored index outlives an unload: never read past the stack. */
   if ( ind < 0 || ind >= array_size( systems_stack ) )
      return NULL;
   return &systems_stack[ind];
}

StarSystem *luaL_validsystem( lua_State *L, int ind )
{
   StarSystem *sys = NULL;
   if ( lua_issystem( L, ind ) )
      sys = qlua_systemFromIndex( *lua_tosystem( L, ind ) );
   else if ( lua_isstring( L, ind ) )
      sys = system_get( lua_tostring( L, ind ) );
   else {
      luaL_typerror( L, ind, "system" );
      return NULL;
   }
   if ( sys == NULL )
      luaL_error( L, _( "System is invalid" ) );
   return sys;
}

static int systemL_cur( lua_State *L )
{
   if ( cur_system == NULL )
      return 0;
   lua_pushsystem( L, cur_system->id );
   return 1;
}

static int systemL_get( lua_State *L )
{
   StarSystem *sys = NULL;
   if ( lua_isstring( L, 1 ) )
      sys = system_get( lua_tostring( L, 1 ) );
   else if ( lua_isplanet( L, 1 ) ) {
      Planet *p = luaL_validplanet( L, 1 );
      sys       = qlua_planetSystem( p );
   } else
      return qlua_invalidParameter( L, "systemL_get" );
   if ( sys == NULL )
      return luaL_error( L, _( "No matching systems found." ) );
   lua_pushsystem( L, sys->id );
   return 1;
}

static int systemL_getAll( lua_State *L )
{
   lua_newtable( L );
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      lua_pushsystem( L, systems_stack[i].id );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

static int systemL_eq( lua_State *L )
{
   LuaSystem a = *luaL_checksystem( L, 1 );
   LuaSystem b = *luaL_checksystem( L, 2 );
   lua_pushboolean( L, a == b );
   return 1;
}

static int systemL_name( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   lua_pushstring( L, sys->name != NULL ? _( sys->name ) : "" );
   return 1;
}

static int systemL_nameRaw( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   lua_pushstring( L, sys->name != NULL ? sys->name : "" );
   return 1;
}

static int systemL_nebula( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   lua_pushnumber( L, sys->nebu_density );
   return 1;
}

static int systemL_adjacent( lua_State *L )
{
   StarSystem *sys    = luaL_validsystem( L, 1 );
   int         hidden = lua_toboolean( L, 2 );
   lua_newtable( L );
   int n = 1;
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      const JumpPoint *jp = &sys->jumps[i];
      if ( ( jp->flags & JP_EXITONLY ) || ( !hidden && ( jp->flags & JP_HIDDEN ) ) )
         continue;
      lua_pushsystem( L, jp->targetid );
      lua_rawseti( L, -2, n++ );
   }
   return 1;
}

static int systemL_jumps( lua_State *L )
{
   StarSystem *sys      = luaL_validsystem( L, 1 );
   int         exitonly = lua_toboolean( L, 2 );
   lua_newtable( L );
   int n = 1;
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      const JumpPoint *jp = &sys->jumps[i];
      if ( !exitonly && ( jp->flags & JP_EXITONLY ) )
         continue;
      lua_pushjump( L, LuaJump{ sys->id, jp->targetid } );
      lua_rawseti( L, -2, n++ );
   }
   return 1;
}

/* The route from argument 1 to argument 2 (the current system when absent),
 * with hidden jumps when argument 3 is true and only what the player knows
 * when argument 4 is true; *same* is set when both are one system. */
static StarSystem **system_routeArgs( lua_State *L, const char *fname, int *same )
{
   StarSystem *from = luaL_validsystem( L, 1 );
   StarSystem *to   = cur_system;
   if ( lua_isstring( L, 2 ) || lua_issystem( L, 2 ) )
      to = luaL_validsystem( L, 2 );
   else if ( !lua_isnoneornil( L, 2 ) ) {
      qlua_invalidParameter( L, fname );
      return NULL;
   }
   if ( to == NULL )
      luaL_error( L, _( "System is invalid" ) );
   *same = ( strcmp( from->name, to->name ) == 0 );
   if ( *same )
      return NULL;
   return map_getJumpPath( from->name, to->name, !lua_toboolean( L, 4 ),
                           lua_toboolean( L, 3 ), NULL );
}

static int systemL_jumpdistance( lua_State *L )
{
   int          same;
   StarSystem **route = system_routeArgs( L, "systemL_jumpdistance", &same );
   if ( same ) {
      lua_pushinteger( L, 0 );
      return 1;
   }
   if ( route == NULL )
      return 0;
   lua_pushinteger( L, array_size( route ) );
   array_free( route );
   return 1;
}

static int systemL_jumpPath( lua_State *L )
{
   int          same;
   StarSystem  *from  = luaL_validsystem( L, 1 );
   StarSystem **route = system_routeArgs( L, "systemL_jumpPath", &same );
   if ( route == NULL )
      return 0;
   /* The route is let go before anything that may raise. */
   std::vector<LuaJump> jumps;
   int                  prev = from->id;
   for ( int i = 0; i < array_size( route ); i++ ) {
      jumps.push_back( LuaJump{ prev, route[i]->id } );
      prev = route[i]->id;
   }
   array_free( route );
   lua_createtable( L, (int)jumps.size(), 0 );
   for ( size_t i = 0; i < jumps.size(); i++ ) {
      lua_pushjump( L, jumps[i] );
      lua_rawseti( L, -2, (int)i + 1 );
   }
   return 1;
}

static int systemL_planets( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   lua_newtable( L );
   int n = 1;
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      const Planet *p = sys->planets[i];
      if ( p == NULL || !p->real )
         continue;
      lua_pushplanet( L, p->id );
      lua_rawseti( L, -2, n++ );
   }
   return 1;
}

const luaL_Reg system_methods[] = {
   { "cur", systemL_cur },
   { "get", systemL_get },
   { "getAll", systemL_getAll },
   { "__eq", systemL_eq },
   { "__tostring", systemL_name },
   { "name", systemL_name },
   { "nameRaw", systemL_nameRaw },
   { "nebula", systemL_nebula },
   { "adjacentSystems", systemL_adjacent },
   { "jumps", systemL_jumps },
   { "jumpDist", systemL_jumpdistance },
   { "jumpPath", systemL_jumpPath },
   { "planets", systemL_planets },
   { 0, 0 },
};
