/*
 * Script module tk.  Arguments are checked as the dialogues will need them;
 * without dialogues a message is logged, a question is declined, an input
 * is cancelled and a choice is not made.
 */
#include "qlua_tk.h"

#include "log.h"

static int tk_msg( lua_State *L )
{
   if ( lua_gettop( L ) < 2 )
      return qlua_tooFewArguments( L, "tk_msg" );
   LOG( "%s: %s", luaL_checkstring( L, 1 ), luaL_checkstring( L, 2 ) );
   return 0;
}

static int tk_yesno( lua_State *L )
{
   if ( lua_gettop( L ) < 2 )
      return qlua_tooFewArguments( L, "tk_yesno" );
   luaL_checkstring( L, 1 );
   luaL_checkstring( L, 2 );
   lua_pushboolean( L, 0 );
   return 1;
}

static int tk_input( lua_State *L )
{
   if ( lua_gettop( L ) < 4 )
      return qlua_tooFewArguments( L, "tk_input" );
   luaL_checkstring( L, 1 );
   luaL_checkinteger( L, 2 );
   luaL_checkinteger( L, 3 );
   luaL_checkstring( L, 4 );
   lua_pushnil( L );
   return 1;
}

/* choice and list: a title, a text and at least one option, all texts. */
static int tk_options( lua_State *L, const char *func )
{
   if ( lua_gettop( L ) < 3 )
      return qlua_tooFewArguments( L, func );
   for ( int i = 1; i <= lua_gettop( L ); i++ )
      luaL_checkstring( L, i );
   return 0;
}

static int tk_choice( lua_State *L )
{
   return tk_options( L, "tk_choice" );
}

static int tk_list( lua_State *L )
{
   return tk_options( L, "tk_list" );
}

const luaL_Reg tk_methods[] = {
   { "msg", tk_msg },
   { "yesno", tk_yesno },
   { "input", tk_input },
   { "choice", tk_choice },
   { "list", tk_list },
   { 0, 0 },
};
