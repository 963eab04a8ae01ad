/*
 * Script conditions.  All conditions share one read-only environment, so a
 * condition can ask about the game but never change it; globals one
 * condition assigns stay visible to the next.
 */
#include "cond.h"

#include <string.h>

#include "log.h"
#include "qlua.h"

static qlua_env cond_env = QLUA_NOREF; /* whole run, from start-up */

int cond_init( void )
{
   if ( cond_env != QLUA_NOREF )
      return 0;
   cond_env = qlua_newEnv( 0 );
   qlua_forgetAtExit( &cond_env );
   if ( qlua_loadStandard( cond_env ) != 0 ) {
      WARN( "Failed to load standard Lua libraries." );
      return -1;
   }
   return 0;
}

void cond_exit( void )
{
   qlua_freeEnv( cond_env );
   cond_env = QLUA_NOREF;
}

int cond_check( const char *cond )
{
   /* A condition asked for before start-up made the environment makes it. */
   if ( cond_env == QLUA_NOREF && cond_init() != 0 )
      return -1;
   lua_State *L = qorvL;
   /* Conditions are also checked from inside script calls: leave the
    * caller's part of the stack as it was. */
   int top = lua_gettop( L );
   /* The chunk text stays on the stack: a chunk that returns nothing leaves
    * it on top, and so holds. */
   lua_pushstring( L, "return " );
   lua_pushstring( L, cond );
   lua_concat( L, 2 );
   size_t      len;
   const char *chunk = lua_tolstring( L, -1, &len );
   if ( qlua_dobufenv( cond_env, chunk, len, "Lua Conditional" ) != 0 ) {
      WARN( "Lua conditional error: %s", lua_tostring( L, -1 ) );
      lua_settop( L, top );
      return -1;
   }
   int ret = lua_toboolean( L, -1 );
   lua_settop( L, top );
   return ret ? 1 : 0;
}
