/*
 * The Lua state and script environments: globals as scripts see them,
 * environment isolation, module registration, require and the runners.
 */
#include <string>
#include <vector>

#include "data/qlua/testenv.h"
#include "qlua.h"

using QluaTest = LuaEnvTest;

TEST_F( QluaTest, AdaptedGlobals )
{
   qlua_env        env     = qlua_newEnv( 1 );
   const LuaCase   cases[] = {
      { "return os.getenv('HOME')", "lua_home" },
      { "return select('#', os.getenv('PATH'))", "0" },
      { "return io.open", "nil" },
      { "return os.time", "nil" },
      { "return p_('ctx', 'some text')", "some text" },
      { "return _('plain'), N_('noop'), n_('one', 'many', 1), n_('one', 'many', 3)",
        "plain|noop|one|many" },
      { "return gettext.gettext('a'), gettext.ngettext('a', 'b', 2), "
        "gettext.pgettext('c', 'd'), gettext.gettext_noop('e')",
        "a|b|d|e" },
      { "return table.unpack({1, 2, 3})", "1|2|3" },
      { "return unpack, pack, table.pack", "nil|nil|nil" },
      { "return math.log2(8), math.mod", "3|nil" },
      { "return math.log2(-1) ~= math.log2(-1)", "true" },
      { "return (n_('a', 'b', 'x'))",
        "ERR: t:1: bad argument #3 to 'n_' (number expected, got string)" },
      { "return debug_print('x')", "" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaTest, EnvironmentContents )
{
   qlua_env rw = qlua_newEnv( 1 );
   qlua_env ro = qlua_newEnv( 0 );
   EXPECT_EQ( run( rw, "return __RW, _G == getfenv(1), type(require), type(kelv)" ),
              "true|true|function|table" );
   EXPECT_EQ( run( ro, "return __RW" ), "false" );
   EXPECT_EQ( run( rw, "return package.path, package.cpath" ),
              "?.lua;scripts/?.lua|" );
   /* Assignments stay in their environment; globals stay visible. */
   EXPECT_EQ( run( rw, "x = 5; string = 1; return x" ), "5" );
   EXPECT_EQ( run( ro, "return x, type(string)" ), "nil|table" );
   EXPECT_EQ( run( rw, "return x, string" ), "5|1" );
}

TEST_F( QluaTest, Registration )
{
   qlua_env a = qlua_newEnv( 1 );
   qlua_env b = qlua_newEnv( 1 );
   qlua_loadStandard( a );
   qlua_register( b, "vec2", NULL, 1 ); /* exists already: the list is not read */
   lua_State *L = qorvL;
   qlua_getenv( a, "vec2" );
   qlua_getenv( b, "vec2" );
   EXPECT_TRUE( lua_rawequal( L, -1, -2 ) );
   lua_settop( L, 0 );
   EXPECT_EQ( run( a, "return kelv.vec2 == vec2, kelv == kelv.kelv, kelv.var == var" ),
              "true|false|true" );
   /* Without the standard set, kelv stays the environment's own table. */
   EXPECT_EQ( run( b, "return kelv.vec2 == vec2, kelv.kelv" ), "true|nil" );
   EXPECT_EQ( run( a, "return vec2.__index == vec2, rnd.__index" ), "true|nil" );
   EXPECT_EQ( run( a, "return debug.getinfo, type(debug.showEmitters)" ),
              "nil|function" );
   EXPECT_EQ( lua_gettop( L ), 0 );
}

TEST_F( QluaTest, Require )
{
   qlua_env a = qlua_newEnv( 1 );
   qlua_env b = qlua_newEnv( 1 );
   const LuaCase cases[] = {
      { "local m = require 'a.b'; return m.name, m.value", "a.b|42" },
      { "return require('a.b') == require('a.b')", "true" },
      { "return require 'once', counter", "true|1" },
      { "require 'once'; return counter", "1" },
      { "return require 'x.y'",
        "ERR: require: x.y not found in qdata.\nTried:\n   x/y.lua\n   scripts/x/y.lua" },
      { "return require 'syntax'",
        "ERR: syntax.lua:2: unexpected symbol near '<eof>'" },
      { "return require 'broken'",
        "ERR: broken.lua:1: attempt to perform arithmetic on local 't' (a table value)" },
      { "return (require(nil))",
        "ERR: t:1: bad argument #1 to 'require' (string expected, got nil)" },
      { "return type(require 'utf8'), utf8.charpattern == '[%z\\1-\\127\\194-\\244][\\128-\\191]*'",
        "table|true" },
      { "return require('utf8') == require('utf8')", "true" },
   };
   EXPECT_LUA_CASES( a, cases );
   /* Each environment has its own cache: the chunk runs again there. */
   EXPECT_EQ( run( b, "require 'once'; return counter, _LOADED.once" ), "1|true" );
   EXPECT_EQ( run( a, "return counter" ), "1" );
   /* A broken package.path. */
   EXPECT_EQ( run( a, "package.path = nil; return require 'zz'" ),
              "ERR: require: package.path not found." );
}

TEST_F( QluaTest, Runners )
{
   qlua_env   env = qlua_newEnv( 1 );
   lua_State *L   = qorvL;
   __QLUA_CURENV  = 77;
   const char *bad = "return (";
   EXPECT_EQ( qlua_dobufenv( env, bad, strlen( bad ), "=bad" ), -1 );
   EXPECT_STREQ( lua_tostring( L, -1 ), "bad:1: unexpected symbol near '<eof>'" );
   EXPECT_EQ( __QLUA_CURENV, 77 );
   lua_settop( L, 0 );

   const char *three = "return 1, 2, 3";
   EXPECT_EQ( qlua_dobufenv( env, three, strlen( three ), "=three" ), 0 );
   EXPECT_EQ( lua_gettop( L ), 3 );
   lua_settop( L, 0 );

   const char *cur = "error('x')";
   EXPECT_EQ( qlua_dobufenv( env, cur, strlen( cur ), "=cur" ), -1 );
   EXPECT_STREQ( lua_tostring( L, -1 ), "cur:1: x" );
   EXPECT_EQ( __QLUA_CURENV, 77 );
   lua_settop( L, 0 );
   __QLUA_CURENV = QLUA_NOREF;

   std::string path = writedir + "/host.lua";
   testutil_writeFile( path, "y = 3\nreturn y * 2\n" );
   EXPECT_EQ( qlua_dofileenv( env, path.c_str() ), 0 );
   EXPECT_EQ( lua_tonumber( L, -1 ), 6 );
   lua_settop( L, 0 );
   EXPECT_EQ( qlua_dofileenv( env, ( writedir + "/missing.lua" ).c_str() ), -1 );
   lua_settop( L, 0 );

   qlua_getenv( env, "y" );
   EXPECT_EQ( lua_tonumber( L, -1 ), 3 );
   lua_pushstring( L, "set" );
   qlua_setenv( env, "z" );
   EXPECT_EQ( run( env, "return z" ), "set" );
   lua_settop( L, 0 );

   run( env, "function f() return 1 end" );
   int ref = qlua_refenvtype( env, "f", LUA_TFUNCTION );
   EXPECT_NE( ref, QLUA_NOREF );
   EXPECT_EQ( qlua_refenvtype( env, "z", LUA_TFUNCTION ), QLUA_NOREF );
   EXPECT_EQ( lua_gettop( L ), 0 );
   luaL_unref( L, LUA_REGISTRYINDEX, ref );

   qlua_freeEnv( QLUA_NOREF );
   qlua_freeEnv( env );
}

TEST_F( QluaTest, ReadOnlyRule )
{
   qlua_env ro = qlua_newEnv( 0 );
   qlua_loadStandard( ro );
   EXPECT_EQ( run( ro, "var.push('a', 1)" ),
              "ERR: t:1: Cannot call varL_push in read-only environment." );
   EXPECT_EQ( run( ro, "return var.peek('a')" ), "" );
}

static std::vector<std::string> printed;
static void outputHook( const char *text, int escape )
{
   printed.push_back( std::string( text ) + ( escape ? "" : "!" ) );
}

TEST_F( QluaTest, PrintAndWarn )
{
   qlua_env env = qlua_newEnv( 1 );
   printed.clear();
   qlua_setOutputHook( outputHook );
   LogCapture log;
   EXPECT_EQ( run( env, "print('a', 2, nil, '')" ), "" );
   EXPECT_EQ( run( env, "warn('careful')" ), "" );
   EXPECT_EQ( run( env, "local g = getmetatable(_G).__index\n"
                        "local old = g.tostring\n"
                        "g.tostring = function() return {} end\n"
                        "local ok, e = pcall(print, 1)\n"
                        "g.tostring = old\n"
                        "error(e, 0)" ),
              "ERR: 'tostring' must return a string to 'print'" );
   qlua_setOutputHook( NULL );
   EXPECT_EQ( printed, ( std::vector<std::string>{ "a", "2", "nil", "", "careful" } ) );
   EXPECT_TRUE( log.contains( "a\n2\nnil\n\n" ) );
   EXPECT_TRUE( log.contains( "Warning: [cli_warn] careful" ) );
}
