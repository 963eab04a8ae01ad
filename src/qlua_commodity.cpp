/*
 * Script module commodity: read-only access to the commodities and their
 * prices.
 */
#include "qlua_commodity.h"

#include "array.h"
#include "economy.h"
#include "qlua_planet.h"
#include "qlua_time.h"
#include "qtime.h"

// Scripts hold a commodity as a handle wrapping a bare Commodity pointer. The name and price calls
// resolve their first argument through luaL_validcommodity, which takes a handle or a name and
// raises on anything else, so they never work on a null record. For prices at a planet,
// commodityL_pricePlanet first makes sure the planet lies in a system that can be found, and only
// then is the economy asked.
Commodity **lua_pushcommodity( lua_State *L, Commodity *com )
{
   return (Commodity **)qlua_pushValue( L, "commodity", &com, sizeof( com ) );
}

int lua_iscommodity( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "commodity" );
}

// The value must already be known to be a handle: for a plain value such as a string
// lua_touserdata gives null, which would be dereferenced here.
Commodity *lua_tocommodity( lua_State *L, int ind )
{
   return *(Commodity **)lua_touserdata( L, ind );
}

Commodity *luaL_checkcommodity( lua_State *L, int ind )
{
   return *(Commodity **)qlua_checkValue( L, ind, "commodity" );
}

Commodity *luaL_validcommodity( lua_State *L, int ind )
{
   Commodity *com = NULL;
   // lua_isstring is also true for a number, which is then looked up by its text.
   if ( lua_iscommodity( L, ind ) )
      com = lua_tocommodity( L, ind );
   else if ( lua_isstring( L, ind ) )
      com = commodity_get( lua_tostring( L, ind ) );
   else {
      luaL_typerror( L, ind, "commodity" );
      return NULL;
   }
   // Catches both a name that matches nothing and a handle holding a null pointer.
   if ( com == NULL )
      luaL_error( L, _( "Commodity is invalid." ) );
   return com;
}

static int commodityL_eq( lua_State *L )
{
   Commodity *a = luaL_checkcommodity( L, 1 );
   Commodity *b = luaL_checkcommodity( L, 2 );
   // Compares addresses, so two handles pushed separately for one commodity are equal. Names are
   // not accepted here.
   lua_pushboolean( L, a == b );
   return 1;
}

static int commodityL_get( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   Commodity  *com  = commodity_getW( name );
   if ( com == NULL )
      return luaL_error( L, _( "Commodity '%s' not found!" ), name );
   lua_pushcommodity( L, com );
   return 1;
}

static int commodityL_getStandard( lua_State *L )
{
   lua_newtable( L );
   // Counts only the entries kept, so the list has no holes: standard entries at 0 and 2 land at 1
   // and 2.
   int n = 1;
   for ( int i = 0; i < array_size( commodity_stack ); i++ ) {
      if ( !commodity_stack[i].standard )
         continue;
      lua_pushcommodity( L, &commodity_stack[i] );
      lua_rawseti( L, -2, n++ );
   }
   return 1;
}

static int commodityL_name( lua_State *L )
{
   lua_pushstring( L, _( luaL_validcommodity( L, 1 )->name ) );
   return 1;
}

static int commodityL_nameRaw( lua_State *L )
{
   lua_pushstring( L, luaL_validcommodity( L, 1 )->name );
   return 1;
}

static int commodityL_price( lua_State *L )
{
   lua_pushnumber( L, luaL_validcommodity( L, 1 )->price );
   return 1;
}

/* The planet at ind, which must lie in a system for it to have prices. */
static Planet *commodityL_pricePlanet( lua_State *L, int ind )
{
   Planet     *p   = luaL_validplanet( L, ind );
   const char *sys = planet_getSystem( p->name );
   if ( sys == NULL ) {
      luaL_error( L, _( "Planet '%s' does not belong to a system." ), p->name );
      return NULL;
   }
   // The planet may name a system that the lookup does not find.
   if ( system_get( sys ) == NULL ) {
      luaL_error( L, _( "Planet '%s' can not find its system '%s'." ), p->name,
                  sys );
      return NULL;
   }
   return p;
}

static int commodityL_priceAt( lua_State *L )
{
   Commodity *com = luaL_validcommodity( L, 1 );
   Planet    *p   = commodityL_pricePlanet( L, 2 );
   // Same query as priceAtTime, with the current game time.
   lua_pushnumber( L, (double)economy_getPriceAtTime( com, p, qorv_time ) );
   return 1;
}

static int commodityL_priceAtTime( lua_State *L )
{
   Commodity *com = luaL_validcommodity( L, 1 );
   Planet    *p   = commodityL_pricePlanet( L, 2 );
   GameTime   t   = *luaL_checktime( L, 3 );
   lua_pushnumber( L, (double)economy_getPriceAtTime( com, p, t ) );
   return 1;
}

const luaL_Reg commodityL_methods[] = {
   { "__tostring", commodityL_name },
   { "__eq", commodityL_eq },
   { "get", commodityL_get },
   { "getStandard", commodityL_getStandard },
   { "name", commodityL_name },
   { "nameRaw", commodityL_nameRaw },
   { "price", commodityL_price },
   { "priceAt", commodityL_priceAt },
   { "priceAtTime", commodityL_priceAtTime },
   { 0, 0 },
};
