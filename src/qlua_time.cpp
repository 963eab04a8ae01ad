/*
 * Script module time.  add and sub change their first argument in place;
 * the operators make new values.  Arithmetic wraps as signed 64-bit.
 */
#include "qlua_time.h"

#include <math.h>
#include <stdint.h>

#include "economy.h"
#include "hook.h"


GameTime *lua_pushtime( lua_State *L, GameTime t )
{
   return (GameTime *)qlua_pushValue( L, "time", &t, sizeof( GameTime ) );
}

int lua_istime( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "time" );
}

GameTime *luaL_checktime( lua_State *L, int ind )
{
   return (GameTime *)qlua_checkValue( L, ind, "time" );
}

GameTime *lua_totime( lua_State *L, int ind )
{
   return (GameTime *)lua_touserdata( L, ind );
}

/* Wrapping arithmetic: overflow of a game time is defined, not undefined. */
static GameTime time_wrapAdd( GameTime a, GameTime b )
{
   return (GameTime)( (uint64_t)a + (uint64_t)b );
}

static GameTime time_wrapSub( GameTime a, GameTime b )
{
   return (GameTime)( (uint64_t)a - (uint64_t)b );
}

static int time_create( lua_State *L )
{
   int32_t cycles  = (int32_t)luaL_checkinteger( L, 1 );
   int32_t periods = (int32_t)luaL_checkinteger( L, 2 );
   int32_t seconds = (int32_t)luaL_checkinteger( L, 3 );
   /* Computed unsigned: extreme arguments wrap instead of overflowing. */
   uint64_t t = (uint64_t)(int64_t)cycles * (uint64_t)QTIME_CYCLE +
                (uint64_t)(int64_t)periods * (uint64_t)QTIME_PERIOD +
                (uint64_t)(int64_t)seconds * (uint64_t)QTIME_SECOND;
   lua_pushtime( L, (GameTime)t );
   return 1;
}

/* t + sign u as a new value and, for the in-place forms, stored into t. */
static int time_addsub( lua_State *L, int sub, int inplace )
{
   GameTime *t = luaL_checktime( L, 1 );
   GameTime *u = luaL_checktime( L, 2 );
   GameTime  r = sub ? time_wrapSub( *t, *u ) : time_wrapAdd( *t, *u );
   if ( inplace )
      *t = r;
   lua_pushtime( L, r );
   return 1;
}

static int time_add__( lua_State *L )
{
   return time_addsub( L, 0, 1 );
}

static int time_add( lua_State *L )
{
   return time_addsub( L, 0, 0 );
}

static int time_sub__( lua_State *L )
{
   return time_addsub( L, 1, 1 );
}

static int time_sub( lua_State *L )
{
   return time_addsub( L, 1, 0 );
}

/* Comparisons: -1 less, 0 equal, 1 greater; the caller picks its test. */
static int time_compare( lua_State *L )
{
   GameTime *t = luaL_checktime( L, 1 );
   GameTime *u = luaL_checktime( L, 2 );
   return ( *t < *u ) ? -1 : ( *t > *u );
}

static int time_eq( lua_State *L )
{
   lua_pushboolean( L, time_compare( L ) == 0 );
   return 1;
}

static int time_lt( lua_State *L )
{
   lua_pushboolean( L, time_compare( L ) < 0 );
   return 1;
}

static int time_le( lua_State *L )
{
   lua_pushboolean( L, time_compare( L ) <= 0 );
   return 1;
}

static int time_get( lua_State *L )
{
   lua_pushtime( L, qorv_time );
   return 1;
}

/* The most decimals a time is shown with. */
#define TIME_DIGITS_MAX 8

static int time_str( lua_State *L )
{
   GameTime t = qorv_time;
   if ( !lua_isnoneornil( L, 1 ) )
      t = *luaL_checktime( L, 1 );
   /* A time has no more digits than its seconds: a script's wider
    * precision would have the formatter build a number as long. */
   lua_Number dn = luaL_optnumber( L, 2, 1 );
   int        d  = ( dn >= 0. ) ? (int)fmin( dn, (lua_Number)TIME_DIGITS_MAX ) : 0;
   char       buf[64];
   qtime_prettyBuf( buf, sizeof( buf ), t, d );
   lua_pushstring( L, buf );
   return 1;
}

/*
 * Moves the clock; prices are marked up to date and positive steps count
 * towards the date hooks, but nothing runs from here.
 */
static int time_inc( lua_State *L )
{
   QLUA_CHECKRW( L );
   GameTime *t = luaL_checktime( L, 1 );
   qorv_time   = time_wrapAdd( qorv_time, *t );
   /* Prices follow the clock on their own: nothing is left to refresh. */
   econ_queued = 0;
   if ( *t > 0 )
      hook_time_accum = time_wrapAdd( hook_time_accum, *t );
   return 0;
}

static int time_tonumber( lua_State *L )
{
   GameTime *t = luaL_checktime( L, 1 );
   lua_pushnumber( L, (double)*t );
   return 1;
}

static int time_fromnumber( lua_State *L )
{
   double n = luaL_checknumber( L, 1 );
   /* Out-of-range doubles would make the conversion undefined: clamp them. */
   GameTime t;
   if ( n != n )
      t = 0;
   else if ( n >= 9223372036854775807.0 )
      t = INT64_MAX;
   else if ( n <= -9223372036854775808.0 )
      t = INT64_MIN;
   else
      t = (GameTime)n;
   lua_pushtime( L, t );
   return 1;
}

const luaL_Reg time_methods[] = {
   { "create", time_create },
   { "add", time_add__ },
   { "__add", time_add },
   { "sub", time_sub__ },
   { "__sub", time_sub },
   { "__eq", time_eq },
   { "__lt", time_lt },
   { "__le", time_le },
   { "get", time_get },
   { "str", time_str },
   { "__tostring", time_str },
   { "inc", time_inc },
   { "tonumber", time_tonumber },
   { "fromnumber", time_fromnumber },
   { 0, 0 } };
