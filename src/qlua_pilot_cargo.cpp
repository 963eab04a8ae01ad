/*
 * Script module pilot: the cargo hold, credits and what a pilot is worth.
 */
#include <math.h>
#include <string.h>

#include "array.h"
#include "pilot_cargo.h"
#include "pilot_outfit.h"
#include "qlua_commodity.h"
#include "qlua_pilot.h"

/* Credits never leave [0, 2^53]: every integer below is exact in a double. */
#define PILOT_CREDITS_MAX 9007199254740992.

// Lets scripts read and change a pilot's hold and balance, with amounts cut to a legal range
// before the game's cargo calls see them. pilotL_cargoMethods maps the script names to these
// functions, which take the pilot as their first argument. Adding and removing cargo pass
// QLUA_CHECKRW first and hand back the amount the cargo call reports, which may be less than the
// script asked for.
static int pilotL_cargoFree( lua_State *L )
{
   lua_pushinteger( L, luaL_validpilot( L, 1 )->cargo_free );
   return 1;
}

static int pilotL_cargoHas( lua_State *L )
{
   Pilot           *p = luaL_validpilot( L, 1 );
   const Commodity *c = luaL_validcommodity( L, 2 );
   lua_pushinteger( L, pilot_cargoOwned( p, c ) );
   return 1;
}

static int pilotL_cargoAdd( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot     *p = luaL_validpilot( L, 1 );
   Commodity *c = luaL_validcommodity( L, 2 );
   // Fractions drop before the sign test, so 2.9 tons becomes 2 and -0.5 counts as zero instead of
   // raising the error.
   double     q = trunc( luaL_checknumber( L, 3 ) );
   /* Not a number is no quantity either: it would convert to no int. */
   if ( !( q >= 0. ) )
      return luaL_error( L, _( "Quantity must be positive for pilot.cargoAdd (if "
                               "removing, use pilot.cargoRm)" ) );
   // An overloaded hold can report negative free space. Treating that as no room keeps n from
   // going below zero.
   int room = ( p->cargo_free > 0 ) ? p->cargo_free : 0;
   // The comparison is made in double, before the cast, so a huge or infinite q never reaches the
   // int conversion. With room 10, a request for 1e12 adds 10 and one for 7 adds 7.
   int n    = ( q > room ) ? room : (int)q;
   lua_pushinteger( L, pilot_cargoAddRaw( p, c, n, 0 ) );
   return 1;
}

static int pilotL_cargoRm( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   // The word is tested before the commodity lookup, and this form reads no quantity.
   if ( lua_isstring( L, 2 ) && strcmp( lua_tostring( L, 2 ), "all" ) == 0 ) {
      lua_pushinteger( L, pilot_cargoRmAll( p, 0 ) );
      return 1;
   }
   Commodity *c = luaL_validcommodity( L, 2 );
   double     q = trunc( luaL_checknumber( L, 3 ) );
   if ( !( q >= 0. ) )
      return luaL_error( L, _( "Quantity must be positive for pilot.cargoRm (if "
                               "adding, use pilot.cargoAdd)" ) );
   // The cap keeps the cast defined; an infinite q asks for INT32_MAX.
   lua_pushinteger( L, pilot_cargoRm( p, c, ( q > INT32_MAX ) ? INT32_MAX : (int)q ) );
   return 1;
}

static int pilotL_cargoList( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   lua_newtable( L );
   // Entries are not merged: a commodity held in two entries gives two rows.
   for ( int i = 0; i < array_size( p->commodities ); i++ ) {
      const PilotCommodity *pc = &p->commodities[i];
      lua_newtable( L );
      lua_pushstring( L, _( pc->commodity->name ) );
      lua_setfield( L, -2, "name" );
      lua_pushstring( L, pc->commodity->name );
      lua_setfield( L, -2, "nameRaw" );
      lua_pushinteger( L, pc->quantity );
      lua_setfield( L, -2, "q" );
      lua_pushboolean( L, pc->id != 0 );
      lua_setfield( L, -2, "m" );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

// NaN fails both comparisons and comes back unchanged, so callers have to filter it out first.
static double pilotL_clampCredits( double c )
{
   return ( c < 0. ) ? 0. : ( c > PILOT_CREDITS_MAX ) ? PILOT_CREDITS_MAX : c;
}

// A negative amount takes credits away, down to zero at the lowest: paying -250 to a pilot with
// 100 leaves 0.
static int pilotL_pay( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   /* Clamped before the sum too, so that huge or infinite amounts add up
    * like the bound they pass and never reach an int64 conversion. */
   double amount = round( luaL_checknumber( L, 2 ) );
   if ( isnan( amount ) )
      amount = 0.;
   amount    = ( amount > PILOT_CREDITS_MAX ) ? PILOT_CREDITS_MAX
               : ( amount < -PILOT_CREDITS_MAX ) ? -PILOT_CREDITS_MAX
                                                 : amount;
   // Both terms lie within 2^53, so a sum too large to be exact is also above the cap and is
   // clamped.
   p->credits = (int64_t)pilotL_clampCredits( (double)p->credits + amount );
   return 0;
}

static int pilotL_credits( lua_State *L )
{
   lua_pushnumber( L, (double)luaL_validpilot( L, 1 )->credits );
   return 1;
}

static int pilotL_value( lua_State *L )
{
   lua_pushnumber( L, (double)pilot_worth( luaL_validpilot( L, 1 ) ) );
   return 1;
}

const luaL_Reg pilotL_cargoMethods[] = {
   { "cargoFree", pilotL_cargoFree },
   { "cargoHas", pilotL_cargoHas },
   { "cargoAdd", pilotL_cargoAdd },
   { "cargoRm", pilotL_cargoRm },
   { "cargoList", pilotL_cargoList },
   { "pay", pilotL_pay },
   { "credits", pilotL_credits },
   { "value", pilotL_value },
   { 0, 0 },
};
