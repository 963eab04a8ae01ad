/*
 * Script module planet: lookups of planets and their basic properties.
 */
#include "qlua_planet.h"

#include "array.h"
#include "land.h"
#include "qlua_system.h"
#include "qlua_vec2.h"

/* Service bits with their script keys and labels (labels stay untranslated). */
static const struct {
   unsigned int bit;
   const char  *key;
   const char  *label;
} planet_services[] = {
   { 1, "inhabited", "Inhabited" }, { 2, "land", "Land" },
   { 4, "refuel", "Refuel" },       { 8, "bar", "Bar" },
   { 16, "missions", "Missions" },  { 32, "commodity", "Commodity" },
   { 64, "outfits", "Outfits" },    { 128, "shipyard", "Shipyard" },
   { 256, "blackmarket", "Black Market" },
};

LuaPlanet *lua_pushplanet( lua_State *L, LuaPlanet planet )
{
   return (LuaPlanet *)qlua_pushValue( L, "planet", &planet, sizeof( planet ) );
}

int lua_isplanet( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "planet" );
}

LuaPlanet *lua_toplanet( lua_State *L, int ind )
{
   return (LuaPlanet *)lua_touserdata( L, ind );
}

LuaPlanet *luaL_checkplanet( lua_State *L, int ind )
{
   return (LuaPlanet *)qlua_checkValue( L, ind, "planet" );
}

Planet *qlua_planetFromIndex( LuaPlanet ind )
{
   if ( ind < 0 || ind >= array_size( planet_stack ) )
      return NULL;
   return &planet_stack[ind];
}

StarSystem *qlua_planetSystem( const Planet *p )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem *sys = &systems_stack[i];
      for ( int j = 0; j < array_size( sys->planets ); j++ )
         if ( sys->planets[j] != NULL && sys->planets[j]->id == p->id )
            return sys;
   }
   return NULL;
}

Planet *luaL_validplanet( lua_State *L, int ind )
{
   Planet *p = NULL;
   if ( lua_isplanet( L, ind ) )
      p = qlua_planetFromIndex( *lua_toplanet( L, ind ) );
   else if ( lua_isstring( L, ind ) )
      p = planet_get( lua_tostring( L, ind ) );
   else {
      luaL_typerror( L, ind, "planet" );
      return NULL;
   }
   if ( p == NULL )
      luaL_error( L, _( "Planet is invalid" ) );
   return p;
}

/* Pushes the system holding a planet, or nothing; the count pushed. */
static int planetL_pushSystem( lua_State *L, const Planet *p )
{
   StarSystem *sys = qlua_planetSystem( p );
   if ( sys == NULL )
      return 0;
   lua_pushsystem( L, sys->id );
   return 1;
}

static int planetL_cur( lua_State *L )
{
   if ( land_planet == NULL )
      return luaL_error( L, _( "Attempting to get landed planet when player not landed." ) );
   lua_pushplanet( L, land_planet->id );
   return 1 + planetL_pushSystem( L, land_planet );
}

/* get: only a planet name selects yet; random and faction choices come
 * with the universe's planet queries. */
static int planetL_get( lua_State *L )
{
   if ( !lua_isstring( L, 1 ) )
      return qlua_invalidParameter( L, "planetL_getBackend" );
   const char *name = lua_tostring( L, 1 );
   Planet     *p    = planet_get( name );
   if ( p == NULL )
      return luaL_error( L, _( "Planet '%s' not found in stack" ), name );
   StarSystem *sys = qlua_planetSystem( p );
   if ( sys == NULL )
      return luaL_error( L, _( "Planet '%s' is not placed in a system" ), name );
   lua_pushplanet( L, p->id );
   lua_pushsystem( L, sys->id );
   return 2;
}

static int planetL_getAll( lua_State *L )
{
   lua_newtable( L );
   int n = 1;
   for ( int i = 0; i < array_size( planet_stack ); i++ ) {
      if ( !planet_stack[i].real )
         continue;
      lua_pushplanet( L, planet_stack[i].id );
      lua_rawseti( L, -2, n++ );
   }
   return 1;
}

static int planetL_system( lua_State *L )
{
   return planetL_pushSystem( L, luaL_validplanet( L, 1 ) );
}

static int planetL_eq( lua_State *L )
{
   LuaPlanet a = *luaL_checkplanet( L, 1 );
   LuaPlanet b = *luaL_checkplanet( L, 2 );
   lua_pushboolean( L, a == b );
   return 1;
}

static int planetL_name( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   lua_pushstring( L, p->name != NULL ? _( p->name ) : "" );
   return 1;
}

static int planetL_nameRaw( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   if ( p->name == NULL )
      return 0;
   lua_pushstring( L, p->name );
   return 1;
}

static int planetL_position( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   Vec2    v;
   vect_cset( &v, p->pos.x, p->pos.y );
   lua_pushvector( L, v );
   return 1;
}

static int planetL_services( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   lua_newtable( L );
   for ( const auto &s : planet_services ) {
      if ( !( p->services & s.bit ) )
         continue;
      lua_pushstring( L, s.label );
      lua_setfield( L, -2, s.key );
   }
   return 1;
}

static int planetL_isBlackMarket( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   lua_pushboolean( L, ( p->services & 256 ) != 0 );
   return 1;
}

const luaL_Reg planet_methods[] = {
   { "cur", planetL_cur },
   { "get", planetL_get },
   { "getAll", planetL_getAll },
   { "system", planetL_system },
   { "__eq", planetL_eq },
   { "__tostring", planetL_name },
   { "name", planetL_name },
   { "nameRaw", planetL_nameRaw },
   { "pos", planetL_position },
   { "services", planetL_services },
   { "blackmarket", planetL_isBlackMarket },
   { 0, 0 },
};
