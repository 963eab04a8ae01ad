/*
 * Script module rnd.  Every draw comes from the shared generator, so the
 * module keeps no state of its own.
 */
#include "qlua_rnd.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "rng.h"

/* Integer draws: 0..n, n..0, or lo..hi; a draw of exactly 1 gives one past the top. */
static int rnd_int( lua_State *L )
{
   int    n = lua_gettop( L );
   double r = randfp();
   if ( n == 0 ) {
      lua_pushnumber( L, r );
      return 1;
   }
   if ( n == 1 ) {
      /* rng_scale: a draw of exactly 1 stays on the last value of the range. */
      int m = (int32_t)luaL_checkinteger( L, 1 );
      lua_pushnumber( L, rng_scale( r, 0, m ) );
      return 1;
   }
   int a = (int32_t)luaL_checkinteger( L, 1 );
   int b = (int32_t)luaL_checkinteger( L, 2 );
   lua_pushnumber( L, rng_scale( r, a, b ) );
   return 1;
}

static int rnd_sigma( lua_State *L )
{
   lua_pushnumber( L, NormalInverse( 0.158655255 + 0.68268949 * randfp() ) );
   return 1;
}

static int rnd_twosigma( lua_State *L )
{
   lua_pushnumber( L, NormalInverse( 0.022750132 + 0.954499736 * randfp() ) );
   return 1;
}

static int rnd_threesigma( lua_State *L )
{
   lua_pushnumber( L,
                   NormalInverse( 0.0013498985 + 0.997300203 * randfp() ) );
   return 1;
}

static int rnd_uniform( lua_State *L )
{
   int    n = lua_gettop( L );
   double r = randfp();
   if ( n == 0 )
      lua_pushnumber( L, r );
   else if ( n == 1 )
      lua_pushnumber( L, luaL_checknumber( L, 1 ) * r );
   else {
      double a = luaL_checknumber( L, 1 );
      double b = luaL_checknumber( L, 2 );
      lua_pushnumber( L, a + r * ( b - a ) );
   }
   return 1;
}

/* Processor time (ns) of one element of a permutation: drawn, placed and
 * set in its table (and looked up in the given one). */
#define RND_PERMUTE_NS 40.

/*
 * A random ordering of 1..n, or of the elements 1..n of a table, by the
 * Fisher-Yates shuffle from the end with raw generator outputs.
 */
static int rnd_permutation( lua_State *L )
{
   QLUA_MIN_ARGS( L, 1 );
   int n;
   int fromtable = 0;
   if ( lua_isnumber( L, 1 ) )
      n = (int32_t)lua_tointeger( L, 1 );
   else if ( lua_istable( L, 1 ) ) {
      n         = (int)lua_objlen( L, 1 );
      fromtable = 1;
   } else
      return QLUA_INVALID_PARAMETER( L );

   if ( n <= 0 ) {
      lua_newtable( L );
      return 1;
   }
   /* The shuffle is one native loop, paid for before it starts; the table
    * is made whole first, so that neither a failing allocation nor filling
    * it raises with the order held. */
   qlua_charge( L, (double)n * RND_PERMUTE_NS / QLUA_STEP_NS );
   lua_createtable( L, n, 0 );
   int *a = (int *)malloc( sizeof( int ) * (size_t)n );
   if ( a == NULL )
      return luaL_error( L, "Out of Memory" );
   for ( int i = 0; i < n; i++ )
      a[i] = i;
   for ( int i = n - 1; i >= 0; i-- ) {
      int j = (int)( randint() % (uint32_t)( i + 1 ) );
      int t = a[i];
      a[i]  = a[j];
      a[j]  = t;
   }
   /* Reading the table may run metamethods that raise: copy the order first. */
   for ( int k = 1; k <= n; k++ ) {
      lua_pushnumber( L, a[k - 1] + 1 );
      lua_rawseti( L, -2, k );
   }
   free( a );
   if ( fromtable ) {
      int out = lua_gettop( L );
      for ( int k = 1; k <= n; k++ ) {
         lua_rawgeti( L, out, k );
         lua_gettable( L, 1 );
         lua_rawseti( L, out, k );
      }
   }
   return 1;
}

const luaL_Reg rnd_methods[] = {
   { "rnd", rnd_int },
   { "sigma", rnd_sigma },
   { "twosigma", rnd_twosigma },
   { "threesigma", rnd_threesigma },
   { "uniform", rnd_uniform },
   { "permutation", rnd_permutation },
   { 0, 0 } };
