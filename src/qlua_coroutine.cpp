/*
 * Coroutines resumed inside coroutines.
 *
 * Each resume runs the resumed coroutine on the native stack of the one
 * that resumes it, so a script that resumes coroutines from inside others
 * (a metamethod that wraps the lookup that calls it again) nests without
 * the script engine's own bound; an error unwinding through such a chain
 * has its position prepended at every level, building a message the length
 * of the chain at each.  Every coroutine is given, when it is resumed, its
 * depth: one more than the thread resuming it (the main thread is at 0).
 * The depth is kept with the coroutine (a table of weak keys), so an error
 * unwinding past a resume leaves no count behind to put right.
 */
#include "qlua_coroutine.h"

#include "gettext.h"
#include "qlua.h"

/* Registry key of the table of coroutine depths (weak keys). */
#define QCO_DEPTHS "_COROUTINE_DEPTHS"

/* Gives the coroutine at ind the depth of one more than the running thread,
 * or raises when that passes QLUA_COROUTINE_DEPTH. */
static void qco_enter( lua_State *L, int ind )
{
   qlua_checkNesting( L );
   lua_getfield( L, LUA_REGISTRYINDEX, QCO_DEPTHS );
   int depth = 0;
   if ( lua_pushthread( L ) ) /* The main thread. */
      lua_pop( L, 1 );
   else {
      lua_rawget( L, -2 );
      depth = (int)lua_tointeger( L, -1 );
      lua_pop( L, 1 );
   }
   if ( depth >= QLUA_COROUTINE_DEPTH )
      luaL_error( L, _( "Script calls nested too deeply: coroutines resumed inside coroutines "
                        "went past %d levels." ),
                  QLUA_COROUTINE_DEPTH );
   lua_pushvalue( L, ind );
   lua_pushinteger( L, depth + 1 );
   lua_rawset( L, -3 );
   lua_pop( L, 1 );
}

/* coroutine.resume( co, ... ): upvalue 1 is the library's own resume. */
static int qco_resume( lua_State *L )
{
   luaL_argcheck( L, lua_type( L, 1 ) == LUA_TTHREAD, 1, "coroutine expected" );
   qco_enter( L, 1 );
   lua_pushvalue( L, lua_upvalueindex( 1 ) );
   lua_insert( L, 1 );
   lua_call( L, lua_gettop( L ) - 1, LUA_MULTRET );
   return lua_gettop( L );
}

/* The function coroutine.wrap returns: upvalue 1 is its coroutine, 2 the
 * library's own resume.  A failed resume is raised again, a text with the
 * position of the caller in front, as the library's own does. */
static int qco_wrapped( lua_State *L )
{
   qco_enter( L, lua_upvalueindex( 1 ) );
   int n = lua_gettop( L );
   lua_pushvalue( L, lua_upvalueindex( 2 ) );
   lua_pushvalue( L, lua_upvalueindex( 1 ) );
   lua_insert( L, 1 );
   lua_insert( L, 1 );
   lua_call( L, n + 1, LUA_MULTRET );
   if ( lua_toboolean( L, 1 ) )
      return lua_gettop( L ) - 1;
   lua_settop( L, 2 );
   if ( lua_type( L, 2 ) == LUA_TSTRING ) {
      luaL_where( L, 1 );
      lua_insert( L, 2 );
      lua_concat( L, 2 );
   }
   return lua_error( L );
}

/* coroutine.wrap( f ): upvalue 1 is the library's own resume. */
static int qco_wrap( lua_State *L )
{
   luaL_checktype( L, 1, LUA_TFUNCTION );
   lua_State *co = lua_newthread( L );
   lua_pushvalue( L, 1 );
   lua_xmove( L, co, 1 );
   lua_pushvalue( L, lua_upvalueindex( 1 ) );
   lua_pushcclosure( L, qco_wrapped, 2 );
   return 1;
}

void qlua_coroutineRegister( lua_State *L )
{
   lua_newtable( L );
   lua_newtable( L );
   lua_pushliteral( L, "k" );
   lua_setfield( L, -2, "__mode" );
   lua_setmetatable( L, -2 );
   lua_setfield( L, LUA_REGISTRYINDEX, QCO_DEPTHS );

   lua_getglobal( L, "coroutine" );
   lua_getfield( L, -1, "resume" );
   lua_pushvalue( L, -1 );
   lua_pushcclosure( L, qco_resume, 1 );
   lua_setfield( L, -3, "resume" );
   lua_pushcclosure( L, qco_wrap, 1 );
   lua_setfield( L, -2, "wrap" );
   lua_pop( L, 1 );
}
