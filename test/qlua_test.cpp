/*
 * The Lua state and script environments: globals as scripts see them,
 * environment isolation, module registration, require and the runners.
 */
#include <SDL.h>
#include <algorithm>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>
#include <time.h>
#include <string.h>
#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include "conf.h"
#include "data/qlua/testenv.h"
#include "data/sound/sound_fixture.h"
#include "font.h"
#include "log.h"
#include "logshare.h"
#include "qlua.h"
#include "qlua_audio.h"
#include "qlua_gfx_fixture.h"
#include "qlua_var.h"
#include "qlua_vec2.h"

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

/*
 * Values' metatables are the engine's own: what a script writes into a value
 * type's module table (a finalizer, a metamethod) changes nothing of the
 * values, while the module's functions stay reachable both ways.
 */
TEST_F( QluaTest, ValueMetatablesAreNotScriptWritable )
{
   qlua_env env = stdEnv( 1 );
   qlua_loadGFX( env );
   const LuaCase cases[] = {
      { "vec2.__add = function() return 42 end\n"
        "vec2.__tostring = function() error( 'hijacked' ) end\n"
        "vec2.__index = function() return 'hijacked' end\n"
        "local v = vec2.new( 1, 2 ) + vec2.new( 1, 1 )\n"
        "return v:get()",
        "2|3" },
      { "return getmetatable( vec2.new() ) == vec2, getmetatable( data.new( 1, 'number' ) ) == data",
        "true|true" },
      { "local d = data.new( 2, 'number' ) d:set( 1, 5 ) return d:get( 1 ), data.get( d, 1 )", "5|5" },
      { "data.__eq = function() return true end\n"
        "local a, b = data.new( 1, 'number' ), data.new( 1, 'number' )\n"
        "b:set( 0, 1 ) return a == b",
        "false" },
      { "time.__lt = function() error( 'hijacked' ) end return time.create( 1, 0, 0 ) < time.create( 2, 0, 0 )",
        "true" },
      { "return pcall( setmetatable, vec2.new(), {} )", "false|bad argument #1 to '?' (table expected, got userdata)" },
   };
   EXPECT_LUA_CASES( env, cases );
   /* No registered value type's metatable is its module table. */
   lua_State *L = qorvL;
   lua_getfield( L, LUA_REGISTRYINDEX, "_VALUE_MODULES" );
   ASSERT_TRUE( lua_istable( L, -1 ) );
   int types = 0;
   lua_pushnil( L );
   while ( lua_next( L, -2 ) != 0 ) {
      const char *name = lua_tostring( L, -2 );
      lua_getfield( L, LUA_REGISTRYINDEX, name );
      EXPECT_FALSE( lua_rawequal( L, -1, -2 ) ) << name;
      qlua_getenv( env, name );
      EXPECT_TRUE( lua_rawequal( L, -1, -3 ) ) << name << " is the environment's module";
      lua_pop( L, 3 );
      types++;
   }
   lua_pop( L, 1 );
   EXPECT_GE( types, 17 );
}

/* A value is of a type when its metatable is the one registered under the
 * type's name in its own state: whatever name buffer the caller passes, in
 * every state the run opens, and in a state of its own. */
TEST_F( QluaTest, ValueTypesAreToldByTheirStatesMetatables )
{
   lua_State *L   = qorvL;
   Vec2       v   = { 1., 2. };
   auto       check = [&]( const char *type ) {
      /* The value just pushed, then a table posing as one (the module table is
       * what getmetatable answers for real values). */
      int got = qlua_isValue( L, -1, type );
      qlua_pushModule( L, "vec2" );
      lua_newtable( L );
      lua_pushvalue( L, -2 );
      lua_setmetatable( L, -2 );
      int forged = qlua_isValue( L, -1, type );
      lua_pop( L, 3 );
      return got && !forged;
   };
   for ( int round = 0; round < 2; round++ ) {
      qlua_env env = stdEnv( 1 );
      qlua_loadGFX( env );
      lua_pushvector( L, v );
      EXPECT_TRUE( check( "vec2" ) ) << "round " << round;
      /* One buffer, first under the type's name and then under another's. */
      char name[16];
      snprintf( name, sizeof( name ), "%s", "vec2" );
      qlua_pushValue( L, name, &v, sizeof( v ) );
      EXPECT_TRUE( lua_isvector( L, -1 ) );
      EXPECT_TRUE( check( name ) );
      snprintf( name, sizeof( name ), "%s", "data" );
      lua_pushvector( L, v );
      EXPECT_FALSE( qlua_isValue( L, -1, name ) );
      EXPECT_FALSE( qlua_isValue( L, -1, "no such type" ) );
      lua_pop( L, 1 );
      /* The next round runs in a new state, as after a reload of the pack. */
      lua_exit();
      lua_init();
      L = qorvL;
   }
   /* A state of its own, with its own table under the name. */
   lua_State *S = luaL_newstate();
   lua_newtable( S );
   lua_setfield( S, LUA_REGISTRYINDEX, "vec2" );
   lua_newuserdata( S, sizeof( v ) );
   lua_getfield( S, LUA_REGISTRYINDEX, "vec2" );
   lua_setmetatable( S, -2 );
   EXPECT_TRUE( qlua_isValue( S, -1, "vec2" ) );
   lua_pop( S, 1 );
   qlua_pushValue( S, "vec2", &v, sizeof( v ) );
   EXPECT_TRUE( qlua_isValue( S, -1, "vec2" ) );
   lua_pop( S, 1 );
   lua_close( S );
   /* The open state's own values are still told apart afterwards. */
   qlua_env env = stdEnv( 1 );
   lua_pushvector( L, v );
   EXPECT_TRUE( check( "vec2" ) );
   qlua_freeEnv( env );
}

/* Whether an environment may change the game is fixed when it is made: its
 * script's own __RW (assigned, set raw, or cleared) changes nothing. */
TEST_F( QluaTest, TheReadWriteFlagIsNotTheScriptsToSet )
{
   const char *refused = "ERR: t:1: Cannot call varL_push in read-only environment.";
   qlua_env    ro      = stdEnv( 0 );
   const LuaCase ro_cases[] = {
      { "return __RW", "false" },
      { "__RW = true var.push( 'a', 1 )", refused },
      { "rawset( _G, '__RW', true ) var.push( 'b', 1 )", refused },
      { "return var.peek( 'a' ) == nil and var.peek( 'b' ) == nil", "true" },
   };
   EXPECT_LUA_CASES( ro, ro_cases );
   qlua_env      rw         = stdEnv( 1 );
   const LuaCase rw_cases[] = {
      { "__RW = false var.push( 'c', 1 ) return var.peek( 'c' )", "1" },
      { "__RW = nil var.push( 'd', 2 ) return var.peek( 'd' )", "2" },
   };
   EXPECT_LUA_CASES( rw, rw_cases );
}

/* References a module keeps for the whole state are forgotten when it
 * closes, and what the engine keeps per environment goes with its handle. */
TEST_F( QluaTest, KeptReferencesEndWithTheirState )
{
   qlua_env kept = qlua_newEnv( 0 );
   qlua_forgetAtExit( &kept );
   qlua_forgetAtExit( &kept );
   qlua_env freed = qlua_newEnv( 1 );
   lua_pushinteger( qorvL, 7 );
   qlua_setPrivate( freed, "owner" );
   qlua_getPrivate( freed, "owner" );
   EXPECT_EQ( lua_tointeger( qorvL, -1 ), 7 );
   lua_pop( qorvL, 1 );
   qlua_freeEnv( freed );
   /* The next environment is likely to get the same number. */
   qlua_env next = qlua_newEnv( 0 );
   qlua_getPrivate( next, "owner" );
   EXPECT_TRUE( lua_isnil( qorvL, -1 ) );
   lua_pop( qorvL, 1 );
   qlua_freeEnv( next );
   lua_exit();
   EXPECT_EQ( kept, QLUA_NOREF );
   lua_init();
   EXPECT_EQ( lua_gettop( qorvL ), 0 );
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
      /* A name longer than any path is refused without quoting it. */
      { "return require( string.rep( 'm', 4096 ) )",
        "ERR: require: a module name of 4096 bytes or more is no module." },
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

/* An error the engine raises quotes at most QLUA_QUOTE_MAX bytes of a
 * text it names, and formats the rest as the script engine would. */
TEST_F( QluaTest, ErrorsQuoteALongTextInPart )
{
   qlua_env env = stdEnv( 1 );
   lua_pushcfunction( qorvL, []( lua_State *L ) -> int {
      return luaL_error( L, "no '%s' here (%d%%, %c)", luaL_checkstring( L, 1 ), 7, 'z' );
   } );
   qlua_setenv( env, "lookup" );
   EXPECT_EQ( run( env, "return select( 2, pcall( lookup, 'abc' ) )" ), "no 'abc' here (7%, z)" );
   EXPECT_EQ( run( env, "return select( 2, pcall( lookup, string.rep( 'n', 1e8 ) ) )" ),
              "no '" + std::string( QLUA_QUOTE_MAX, 'n' ) + "...' here (7%, z)" );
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

static long consoleLines = 0;
static void countHook( const char *, int )
{
   consoleLines++;
}

static int countOf( const std::string &text, const std::string &needle )
{
   int n = 0;
   for ( size_t at = text.find( needle ); at != std::string::npos; at = text.find( needle, at + 1 ) )
      n++;
   return n;
}

/*
 * A script printing 132 MB (print and warn alike) leaves the log within
 * the scripts' share, with one line saying so; the console still gets
 * every line, and the engine's own lines are logged on, those of a loop
 * waiting for the player inside a script's call too.  An honest script
 * printing a megabyte has all of it logged.
 */
TEST_F( QluaTest, ScriptOutputTakesOnlyItsShareOfTheLog )
{
   qlua_env env = qlua_newEnv( 1 );
   consoleLines = 0;
   qlua_setOutputHook( countHook );
   log_redirect();
   {
      TestutilQuiet quiet;
      /* A loop waiting for the player inside the call (a dialogue's) logs
       * the engine's lines. */
      lua_pushcfunction( qorvL, []( lua_State * ) -> int {
         QluaPause pause;
         qlua_budgetPause( &pause );
         LOGR( "engine waits" );
         qlua_budgetResume( &pause );
         return 0;
      } );
      qlua_setenv( env, "wait" );
      EXPECT_EQ( run( env, "local s = string.rep( 'p', 2000 )\n"
                           "for i = 1, 33000 do print( s, s ) end\n"
                           "for i = 1, 1000 do warn( s .. i ) end\n"
                           "wait()" ),
                 "" );
      LOGR( "engine goes on" );
   }
   log_clean();
   qlua_setOutputHook( NULL );
   EXPECT_EQ( consoleLines, 67000 );
   std::string out = testutil_readFile( writedir + "/logs/stdout.txt" );
   std::string err = testutil_readFile( writedir + "/logs/stderr.txt" );
   EXPECT_LE( (int64_t)( out.size() + err.size() ), LOGSHARE_MAX + 4096 );
   EXPECT_GT( (int64_t)( out.size() + err.size() ), LOGSHARE_MAX - 4096 );
   EXPECT_EQ( countOf( out + err, "Script output is no longer logged" ), 1 );
   EXPECT_EQ( out.substr( out.size() - 28 ), "engine waits\nengine goes on\n" );

   /* The honest side, in a session of its own: a megabyte, all logged. */
   log_redirect();
   {
      TestutilQuiet quiet;
      EXPECT_EQ( run( env, "local s = string.rep( 'h', 99 )\n"
                           "for i = 1, 10000 do print( s ) end\n"
                           "for i = 1, 100 do warn( 'w' .. i ) end" ),
                 "" );
   }
   log_clean();
   out = testutil_readFile( writedir + "/logs/stdout.txt" );
   err = testutil_readFile( writedir + "/logs/stderr.txt" );
   EXPECT_EQ( countOf( out, std::string( 99, 'h' ) + "\n" ), 10000 );
   EXPECT_EQ( countOf( err, "Warning: [cli_warn] w" ), 100 );
   EXPECT_EQ( countOf( out + err, "Script output is no longer logged" ), 0 );
}

/* Bytecode of "return 42" made by a stock state, as a hostile pack would ship it. */
static std::string stockBytecode( void )
{
   lua_State *S = luaL_newstate();
   luaL_openlibs( S );
   luaL_dostring( S, "return string.dump( function() return 42 end )" );
   size_t      len;
   const char *s = lua_tolstring( S, -1, &len );
   std::string bc( s, len );
   lua_close( S );
   return bc;
}

TEST_F( QluaTest, ScriptsReachNothingOfTheHost )
{
   /* The probes of a script out to run host commands, load host libraries,
    * read host files or get at the VM's internals: every one finds nothing. */
   const LuaCase probes[] = {
      { "return package.preload.ffi, package.loaded.ffi", "nil|nil" },
      { "return package.loadlib, package.loaders, package.seeall", "nil|nil|nil" },
      { "return package.loaded.jit, package.loaded.debug", "nil|nil" },
      { "return package.loaded.io.popen, package.loaded.os.execute", "nil|nil" },
      { "return loadfile, dofile, newproxy, module", "nil|nil|nil|nil" },
      { "return string.dump, ('').dump", "nil|nil" },
      { "return jit, getfenv(0).jit, getmetatable(_G).__index.jit", "nil|nil|nil" },
      { "return getmetatable(_G).__index.debug, getfenv(0).debug", "nil|nil" },
      { "return getmetatable(_G).__index.require, getfenv(0).require", "nil|nil" },
      { "return debug.getinfo, debug.sethook, debug.getregistry", "nil|nil|nil" },
      { "return select(2, pcall(require, 'ffi')):match('^require: ffi not found')",
        "require: ffi not found" },
      { "return (load('return 1 + 1')()), (loadstring('return 3')())", "2|3" },
      { "return load('return x', 'c', 't', { x = 5 })()", "5" },
   };
   qlua_env misn = stdEnv( 1 );
   EXPECT_LUA_CASES( misn, probes );
   /* Without the standard set there is no debug module at all. */
   qlua_env bare = qlua_newEnv( 0 );
   EXPECT_EQ( run( bare, "return debug, jit, package.loadlib" ), "nil|nil|nil" );
}

TEST_F( QluaTest, BytecodeIsRefusedEverywhere )
{
   std::string bc  = stockBytecode();
   qlua_env    env = stdEnv( 1 );
   lua_pushlstring( qorvL, bc.data(), bc.size() );
   qlua_setenv( env, "bc" );
   const LuaCase cases[] = {
      { "return load(bc)", "nil|attempt to load chunk with wrong mode" },
      { "return loadstring(bc)", "nil|attempt to load chunk with wrong mode" },
      { "return load(bc, 'x', 'b')", "nil|attempt to load chunk with wrong mode" },
      { "local n = 0\n"
        "return load(function() n = n + 1; if n == 1 then return bc end end)",
        "nil|attempt to load chunk with wrong mode" },
   };
   EXPECT_LUA_CASES( env, cases );
   lua_State *L = qorvL;
   EXPECT_EQ( qlua_dobufenv( env, bc.data(), bc.size(), "@bc.lua" ), -1 );
   EXPECT_STREQ( lua_tostring( L, -1 ), "attempt to load chunk with wrong mode" );
   lua_settop( L, 0 );
   std::string path = writedir + "/bytecode.lua";
   testutil_writeFile( path, bc );
   EXPECT_EQ( qlua_dofileenv( env, path.c_str() ), -1 );
   lua_settop( L, 0 );
   EXPECT_EQ( run( env, "return select(2, pcall(require, 'bytecode'))" ),
              "attempt to load chunk with wrong mode" );
}

TEST_F( QluaTest, RunawayCallsAreStopped )
{
   /* Loops a script's own pcall, coroutines, sort comparators or pattern
    * callbacks would otherwise keep alive. */
   static const char *const loops[] = {
      "while true do end",
      "for i = 1, math.huge do end",
      "while true do pcall( function() while true do end end ) end",
      "while true do coroutine.resume( coroutine.create( function() while true do end end ) ) end",
      "local t = { 3, 1, 2 }\n"
      "while true do table.sort( t, function( a, b ) return a < b end ) end",
      "string.gsub( 'abc', '.', function() while true do end end )",
      "local function f() return f() end f()",
   };
   qlua_env env = stdEnv( 1 );
   for ( const char *code : loops ) {
      std::string got = run( env, code );
      EXPECT_NE( got.find( "Script 't' was stopped in 'main chunk': it ran past "
                           "its budget of 20000000 instructions." ),
                 std::string::npos )
         << code << " gave " << got;
      /* The game goes on: the next call runs normally. */
      EXPECT_EQ( run( env, "local n = 0 for i = 1, 100000 do n = n + 1 end return n" ),
                 "100000" );
   }
}

/*
 * Work done in native code for one instruction: building, copying, scanning
 * or filtering huge strings and buffers.  Each is charged to the call, so a
 * loop of it ends like any runaway (and a block no script needs is refused);
 * without that each would hold the game for hours.  Run in a child process
 * with a guard, as the failure is a call that never returns.
 */
TEST_F( QluaTest, NativeWorkIsChargedToTheBudget )
{
   /* A loop of native work is stopped after as much work as its budget
    * pays for, whatever the budget: most cases run under a tenth of the
    * game's, whose end takes seconds of scanning under the sanitizers.  Not
    * charged, each would still run for hours, far past the guard.  A case
    * whose set-up alone runs millions of instructions keeps the game's. */
   static const int         small  = QLUA_BUDGET / 10;
   static const char *const budget = "it ran past its budget of 2000000 instructions.";
   static const char *const game   = "it ran past its budget of 20000000 instructions.";
   static const char *const memory = "not enough memory";
   static const char *const cpu    = "it ran past 250 ms of processor time.";
   const struct {
      const char *code, *error;
   } cases[] = {
      { "while true do local s = string.rep( 'x', 2^24 ) end", budget },
      /* One instruction nothing charges: the processor time backstop. */
      { "local s = string.rep( 'x', 2^20 ) while true do local t = s .. 'y' end", cpu },
      { "local s = string.rep( 'x', 2^24 ) while true do local t = s:upper() end", budget },
      { "local t = {} for i = 1, 2^20 do t[i] = i end\n"
        "while true do table.insert( t, 1, 0 ) table.remove( t, 1 ) end",
        game },
      { "local t = {} for i = 1, 2^18 do t[i] = {} end while true do collectgarbage() end",
        game },
      { "local t = {} for i = 1, 256 do t[i] = string.rep( 'x', 2^16 ) end\n"
        "while true do local s = table.concat( t ) end",
        budget },
      { "local s = string.rep( 'x', 2^24 ) while true do s:find( 'y', 1, true ) end", budget },
      /* Parsing a chunk is one call: a huge one is refused before it starts. */
      { "return loadstring( string.rep( 'x = 1 ', 2^22 ) )", game },
      { "local s = string.rep( 'x', 2^24 ) while true do s:match( 'y' ) end", budget },
      { "local s = string.rep( 'x', 2^24 ) while true do s:gsub( 'y', '' ) end", budget },
      { "return #string.rep( 'x', 2^30 )", memory },
      { "return data.new( 2^32, 'number' ):getSize()", budget },
      { "local a, b = data.new( 2^22, 'number' ), data.new( 2^22, 'number' )\n"
        "while true do local c = a:addWeighted( b, 0.5 ) end",
        budget },
      { "local a, b = data.new( 2^22, 'number' ), data.new( 2^22, 'number' )\n"
        "while true do local _ = ( a == b ) end",
        budget },
      { "local a, b = data.new( 2^22, 'number' ), data.new( 2^22, 'number' )\n"
        "while true do a:paste( b, 0, 0, 2^22 ) end",
        budget },
      { "local a = data.new( 2^22, 'number' ) while true do local s = a:getString() end",
        budget },
      { "local I, K = data.new( 256 * 256 * 4, 'number' ), data.new( 31 * 31 * 4, 'number' )\n"
        "while true do data.convolve2d( I, 256, 256, K, 31, 31 ) end",
        budget },
      { "local I, K = data.new( 2^20 * 4, 'number' ), data.new( 2^18 * 4, 'number' )\n"
        "return data.convolve2d( I, 2^10, 2^10, K, 2^9, 2^9 )",
        budget },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.code );
      int status = testutil_runBounded(
         [&]() {
            /* A short backstop where it is the one tested; the default else. */
            qlua_setTimeLimit( c.error == cpu ? 250 : 0 );
            qlua_setBudget( c.error == budget ? small : 0 );
            std::string got = run( stdEnv( 1 ), c.code );
            if ( got.find( c.error ) == std::string::npos ) {
               fprintf( stderr, "got: %s\n", got.c_str() );
               return 1;
            }
            /* The game goes on: the next call runs normally. */
            return ( run( stdEnv( 1 ), "return #string.rep( 'x', 1000 )" ) == "1000" ) ? 0 : 2;
         },
         120 );
      EXPECT_EQ( status, 0 ) << "-1: the call never returned";
   }
}

/*
 * A pattern whose repetitions backtrack against each other takes time
 * growing as a power of its subject's length, all inside one native call
 * the count hook never interrupts (nor the processor time backstop, which
 * is looked at by that hook).  The matcher counts its steps as it goes, so
 * such a search is stopped inside the call; run in a child process with a
 * guard, as the old failure never returns.
 */
TEST_F( QluaTest, BacktrackingPatternsAreStoppedInsideTheCall )
{
   static const char *const budget = "Script 't' was stopped in 'main chunk': it ran past "
                                     "its budget of 20000000 instructions.";
   static const char *const cases[] = {
      "local s = string.rep( 'a', 5000 ) return s:find( '.-.-.-.-.-.-.-.-b' )",
      "local s = string.rep( 'a', 5000 ) return s:match( '^(.*)(.*)(.*)(.*)(.*)b' )",
      "local s = string.rep( 'a', 5000 ) return ( s:gsub( 'a*a*a*a*a*b', '' ) )",
      "local s = string.rep( 'a', 5000 ) for w in s:gmatch( '.-.-.-.-.-b' ) do end",
      "local s = string.rep( 'a', 2^20 ) return s:find( '(a*)%1%1%1b' )",
      "local s = string.rep( 'a', 2^20 ) return s:find( string.rep( 'a?', 120 ) .. 'b' )",
      /* The utf8 module's own matcher. */
      "local s = string.rep( 'a', 5000 ) return require( 'utf8' ).find( s, '.-.-.-.-.-.-.-.-b' )",
      "local s = string.rep( 'a', 5000 ) return require( 'utf8' ).gsub( s, 'a*a*a*a*a*b', '' )",
      /* A plain search of a long text for a long near match. */
      "local s = string.rep( 'a', 2^23 ) local p = string.rep( 'a', 2^22 ) .. 'b'\n"
      "while true do s:find( p, 1, true ) end",
   };
   for ( const char *code : cases ) {
      SCOPED_TRACE( code );
      int status = testutil_runBounded(
         [&]() {
            std::string got = run( stdEnv( 1 ), code );
            if ( got.find( budget ) == std::string::npos ) {
               fprintf( stderr, "got: %s\n", got.c_str() );
               return 1;
            }
            return ( run( stdEnv( 1 ), "return ( 'a b' ):find( 'b' )" ) == "3|3" ) ? 0 : 2;
         },
         60 );
      EXPECT_EQ( status, 0 ) << "-1: the search never returned";
   }
}

/* The patterns scripts use on their texts keep working, long texts too. */
TEST_F( QluaTest, EverydayPatternsStillRun )
{
   qlua_env      env     = stdEnv( 1 );
   const LuaCase cases[] = {
      { "return ( ( '12.50' ):gsub( '(%.%d-)0+$', '%1' ) ), ( ( '80.' ):gsub( '%.$', '' ) )",
        "12.5|80" },
      { "return ( 'speed = 12 km' ):match( '^(%S+)%s*=%s*(.-)$' )", "speed|12 km" },
      { "return ( '#rRed#0 text' ):gsub( '#%a(.-)#0', '%1' )", "Red text|1" },
      { "local n = 0 for w in ( 'one two  three' ):gmatch( '%S+' ) do n = n + 1 end return n",
        "3" },
      { "return ( '(a(b)c)' ):match( '%b()' ), ( 'x1y22' ):find( '%d+' )", "(a(b)c)|2|2" },
      { "return ( 'THE (quick) fox' ):find( '%f[%a]%a+' )", "1|3" },
      /* Long texts with a repetition or two. */
      { "local s = string.rep( 'word ', 2000 ) return #( s:gsub( '%s+', ' ' ) )", "10000" },
      { "local s = string.rep( 'k=v;', 1000 ) local n = 0\n"
        "for k, v in s:gmatch( '(%w+)=(%w+)' ) do n = n + 1 end return n",
        "1000" },
      { "local s = string.rep( 'x', 2^20 ) .. 'needle' return s:find( 'needle', 1, true )",
        "1048577|1048582" },
      { "local u = require( 'utf8' ) local s = string.rep( 'word ', 2000 )\n"
        "return #( u.gsub( s, '%s+', ' ' ) ), u.match( 'ключ = значение', '^(%S+)%s*=%s*(.-)$' )",
        "10000|ключ|значение" },
      { "local s = '  ' .. string.rep( 'x y ', 2^14 ) .. '  '\n"
        "return #s:match( '^%s*(.-)%s*$' )",
        "65535" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaTest, RunawayErrorNamesScriptAndFunction )
{
   qlua_env env = stdEnv( 1 );
   const char *code = "function create()\n"
                      "   while true do end\n"
                      "end\n";
   ASSERT_EQ( qlua_dobufenv( env, code, strlen( code ), "@events/runaway.lua" ), 0 );
   lua_State *L = qorvL;
   qlua_getenv( env, "create" );
   EXPECT_EQ( qlua_callEnv( env, 0, 0, "create" ), LUA_ERRRUN );
   EXPECT_STREQ( lua_tostring( L, -1 ),
                 "events/runaway.lua:2: Script 'events/runaway.lua' was stopped in "
                 "'create': it ran past its budget of 20000000 instructions." );
   lua_settop( L, 0 );
   /* Without a name the function is told by where it starts. */
   qlua_getenv( env, "create" );
   EXPECT_EQ( qlua_callEnv( env, 0, 0, NULL ), LUA_ERRRUN );
   EXPECT_NE( std::string( lua_tostring( L, -1 ) ).find( "'function at line 1'" ),
              std::string::npos );
   lua_settop( L, 0 );
}

/*
 * The error names the function the call began in, however the call went on
 * from there: through a tail call (which takes the entry function's place on
 * the call stack), into another script's function, or out of budget in
 * native work charged before it is done.
 */
TEST_F( QluaTest, RunawayErrorNamesTheFunctionTheCallBeganIn )
{
   qlua_env    env  = stdEnv( 1 );
   const char *lib  = "function spin()\n"
                      "   while true do end\n"
                      "end\n";
   const char *code = "local function loop() while true do end end\n"
                      "function tail() return loop() end\n"
                      "function across() spin() end\n"
                      "function native()\n"
                      "   local s = string.rep( 'x', 2^40 )\n"
                      "end\n";
   ASSERT_EQ( qlua_dobufenv( env, lib, strlen( lib ), "@ai/lib/spin.lua" ), 0 );
   ASSERT_EQ( qlua_dobufenv( env, code, strlen( code ), "@ai/entry.lua" ), 0 );
   static const struct {
      const char *global, *name, *expect;
   } cases[] = {
      { "tail", "tail", "ai/entry.lua:1: Script 'ai/entry.lua' was stopped in 'tail'" },
      { "tail", NULL, "Script 'ai/entry.lua' was stopped in 'function at line 2'" },
      { "across", "across", "ai/lib/spin.lua:2: Script 'ai/entry.lua' was stopped in 'across'" },
      { "across", NULL, "Script 'ai/entry.lua' was stopped in 'function at line 3'" },
      { "native", NULL, "Script 'ai/entry.lua' was stopped in 'function at line 4'" },
      { "spin", NULL, "Script 'ai/lib/spin.lua' was stopped in 'function at line 1'" },
   };
   lua_State *L = qorvL;
   for ( const auto &c : cases ) {
      qlua_getenv( env, c.global );
      EXPECT_EQ( qlua_callEnv( env, 0, 0, c.name ), LUA_ERRRUN ) << c.global;
      std::string got = lua_tostring( L, -1 );
      EXPECT_NE( got.find( c.expect ), std::string::npos ) << c.global << " gave " << got;
      lua_settop( L, 0 );
   }
   /* An inner call names its own function, and the outer one its own. */
   static std::string inner;
   inner.clear();
   lua_pushcfunction( L, []( lua_State *S ) -> int {
      lua_pushvalue( S, 1 );
      if ( qlua_pcall( S, 0, 0, "inner" ) != 0 )
         inner = lua_tostring( S, -1 );
      return 0;
   } );
   qlua_setenv( env, "nest" );
   const char *outer = "function outer() nest( spin ) end\n";
   ASSERT_EQ( qlua_dobufenv( env, outer, strlen( outer ), "@ai/outer.lua" ), 0 );
   qlua_getenv( env, "outer" );
   EXPECT_EQ( qlua_callEnv( env, 0, 0, "outer" ), LUA_ERRRUN );
   EXPECT_NE( inner.find( "Script 'ai/lib/spin.lua' was stopped in 'inner'" ), std::string::npos )
      << inner;
   EXPECT_NE( std::string( lua_tostring( L, -1 ) )
                 .find( "Script 'ai/outer.lua' was stopped in 'outer'" ),
              std::string::npos )
      << lua_tostring( L, -1 );
   lua_settop( L, 0 );
   /* Nothing of the calls stays behind: the next one runs as usual. */
   EXPECT_EQ( run( env, "return 1 + 1" ), "2" );
}

TEST_F( QluaTest, InnerCallGetsNoMoreThanOuterHasLeft )
{
   /* A runaway outer call cannot buy itself time by calling back into
    * scripts (a hook raised from a hook, say): the inner call ends with it. */
   qlua_env env = stdEnv( 1 );
   lua_State *L = qorvL;
   lua_pushcfunction( L, []( lua_State *S ) -> int {
      luaL_checktype( S, 1, LUA_TFUNCTION );
      lua_pushvalue( S, 1 );
      qlua_pcall( S, 0, 0, "inner" );
      return 0;
   } );
   qlua_setenv( env, "nest" );
   std::string got = run( env, "while true do nest( function() for i = 1, 1e6 do end end ) end" );
   EXPECT_NE( got.find( "ran past its budget" ), std::string::npos ) << got;
}

TEST_F( QluaTest, QuitRequestEndsRunawayAtOnce )
{
   ASSERT_EQ( SDL_InitSubSystem( SDL_INIT_EVENTS ), 0 );
   SDL_Event quit;
   memset( &quit, 0, sizeof( quit ) );
   quit.type = SDL_QUIT;
   SDL_PushEvent( &quit );
   qlua_env    env = stdEnv( 1 );
   std::string got = run( env, "local n = 0 while true do n = n + 1 end" );
   EXPECT_EQ( got, "ERR: t:1: Script 't' was stopped in 'main chunk': the game is quitting." );
   /* Later calls still run, on a short leash, so clean-up scripts work. */
   EXPECT_EQ( run( env, "return 1" ), "1" );
   EXPECT_NE( run( env, "for i = 1, 1e7 do end" ).find( "the game is quitting" ),
              std::string::npos );
   /* The request stays queued for the main loop to act on. */
   EXPECT_EQ( SDL_HasEvent( SDL_QUIT ), SDL_TRUE );
   SDL_FlushEvent( SDL_QUIT );
   SDL_QuitSubSystem( SDL_INIT_EVENTS );
}

/*
 * Ordinary text work on a megabyte costs what it does, far inside one
 * budget: every case takes under a tenth of it, in English and in
 * Cyrillic, through both matchers.  (Charged for the worst search its
 * pattern could make, splitting even 8 KB into lines ran past the whole
 * budget.)
 */
TEST_F( QluaTest, TextWorkOnAMegabyteStaysFarInsideTheBudget )
{
   static const char *const text = "local line = string.rep( 'word ', 15 ) .. 'end of line'\n"
                                   "local s = string.rep( line .. '\\n', 2^20 / 87 )\n"
                                   "local u = require( 'utf8' )\n"
                                   "local cline = string.rep( 'слово ', 15 ) .. 'конец строки'\n"
                                   "local c = string.rep( cline .. '\\n', 2^20 / #cline )\n";
   const LuaCase cases[] = {
      { "local n = 0 for l in string.gmatch( s, '[^\\n]+' ) do n = n + 1 end return n", "12052" },
      { "local n = 0 for w in s:gmatch( '%S+' ) do n = n + 1 end return n", "216936" },
      { "local n = 0 for a, b in s:gmatch( '(%a+) (%a+)' ) do n = n + 1 end return n", "108468" },
      { "local t, n = s:gsub( 'word', 'WORD' ) return #t, n", "1048524|180780" },
      { "local t, n = s:gsub( '%s+', ' ' ) return #t, n", "1048524|216936" },
      { "local t = s:gsub( '(%a+) of', function( w ) return w end ) return #t", "1012368" },
      { "return s:find( 'missing', 1, true ), #s:match( '^(.-)%s*$' ), s:find( 'line\\n$' )",
        "nil|1048523|1048520|1048524" },
      { "local t = {} for l in s:gmatch( '[^\\n]+' ) do t[#t + 1] = l end\n"
        "return #table.concat( t, '\\n' )",
        "1048523" },
      { "local h = s:sub( 1, 2^19 ) return #string.format( '%s%s', h, h )", "1048576" },
      { "local n = 0 for i = 1, #s, 4096 do n = n + #s:sub( i, i + 4095 ):upper() end return n",
        "1048524" },
      { "local t, n = s:gsub( '[aeiou]', '' ) return #t, n", "819536|228988" },
      { "local t, n = s:gsub( '%f[%w]%w+', '<%0>' ) return #t, n", "1482396|216936" },
      { "local t, n = u.gsub( s, '%s+', ' ' ) return #t, n", "1048524|216936" },
      { "local n = 0 for w in u.gmatch( s, '%S+' ) do n = n + 1 end return n", "216936" },
      { "return u.find( s, 'missing', 1, true ), #u.match( s, '^(.-)%s*$' )", "nil|1048523" },
      { "local t, n = u.gsub( c, '%s+', ' ' ) return #t, n", "1054053|94809" },
      { "local n = 0 for w in u.gmatch( c, '%a+' ) do n = n + 1 end return n", "94809" },
      { "local n = 0 for l in u.gmatch( c, '[^\\n]+' ) do n = n + 1 end return n", "5577" },
   };
   qlua_env env = stdEnv( 1 );
   for ( const LuaCase &c : cases ) {
      qlua_budgetPeakReset();
      EXPECT_EQ( run( env, std::string( text ) + c.code ), c.expect ) << "snippet: " << c.code;
      QluaPeak peak;
      qlua_budgetPeak( &peak );
      EXPECT_LT( peak.steps, QLUA_BUDGET / 10 ) << "snippet: " << c.code;
   }
}

/*
 * The pattern functions answer as they always have: every case compared
 * with the stock string library of a plain state, results and errors alike,
 * a table of the patterns scripts use and a few thousand random ones.
 */
TEST_F( QluaTest, PatternFunctionsAnswerAsTheStockLibrary )
{
   lua_State *stock = luaL_newstate();
   luaL_openlibs( stock );
   /* Runs one call in a state: its results and error as text. */
   auto call = []( lua_State *S, const char *fn, const std::string &subj, const std::string &pat,
                   const char *extra ) -> std::string {
      static const char code[] =
         "local fn, s, p, extra = ...\n"
         "local function go()\n"
         "   if fn ~= 'gmatch' then return string[fn]( s, p, extra ) end\n"
         "   local out = {}\n"
         "   for a, b in string.gmatch( s, p ) do\n"
         "      out[#out + 1] = tostring( a ) .. ',' .. tostring( b )\n"
         "      if #out > 50 then break end\n"
         "   end\n"
         "   return table.concat( out, ';' )\n"
         "end\n"
         "local function pack( ... ) return { n = select( '#', ... ), ... } end\n"
         "local r = pack( pcall( go ) )\n"
         "for i = 1, r.n do r[i] = tostring( r[i] ) end\n"
         "return table.concat( r, '|', 1, r.n )";
      int top = lua_gettop( S );
      if ( luaL_loadbuffer( S, code, sizeof( code ) - 1, "=c" ) != 0 )
         return "load error";
      lua_pushstring( S, fn );
      lua_pushlstring( S, subj.data(), subj.size() );
      lua_pushlstring( S, pat.data(), pat.size() );
      if ( extra != NULL )
         lua_pushstring( S, extra );
      else
         lua_pushnil( S );
      std::string out = ( lua_pcall( S, 4, 1, 0 ) == 0 ) ? lua_tostring( S, -1 ) : "pcall failed";
      lua_settop( S, top );
      /* Where an error was raised is no part of the answer. */
      for ( size_t at; ( at = out.find( "c:3: " ) ) != std::string::npos || ( at = out.find( "c:5: " ) ) != std::string::npos; )
         out.erase( at, 5 );
      return out;
   };
   struct Case {
      const char *subj, *pat;
   };
   static const Case fixed[] = {
      { "hello world", "o" },          { "hello world", "(o)(r)" },     { "hello", "()ll()" },
      { "hello", "^h" },               { "hello", "^e" },               { "hello", "o$" },
      { "a$b", "$b" },                 { "x = 12 km", "^(%S+)%s*=%s*(.-)$" },
      { "(a(b)c)", "%b()" },           { "THE (quick) fox", "%f[%a]%a+" },
      { "aaab", "a-b" },               { "aaab", "a*" },                { "", "a*" },
      { "abc", "" },                   { "abc", "[%a]+" },              { "a]b", "[]]" },
      { "a-b", "[a-]" },               { "a^b", "[%^b]+" },             { "abcabc", "(abc)%1" },
      { "abc", "%" },                  { "abc", "[a" },                 { "abc", "(a" },
      { "abc", "a)" },                 { "abc", "%1" },                 { "abc", "%ba" },
      { "abc", "%fa" },                { "a\0b", "%z" },                { "a.b", "%." },
      { "key=val, k2=v2", "(%w+)=(%w+)" }, { "  trim  ", "^%s*(.-)%s*$" },
      { "12.50", "(%.%d-)0+$" },       { "one two  three", "%S+" },     { "x", "x?x?x" },
      { "ab\ncd", "[^\n]+" },          { "AbC", "%u%l%u" },             { "a1_", "[%w_]+" },
      { "3.14", "^-?%d+%.?%d*$" },     { "aaa", "a-" },                 { "aaa", "()a" },
      { "a b!", "%g+" },               { "a b!", "[%G]" },              { "a b!", "%f[%g]." },
   };
   for ( const Case &c : fixed )
      for ( const char *fn : { "find", "match", "gmatch", "gsub" } ) {
         std::string subj( c.subj, strlen( c.subj ) + ( strcmp( c.pat, "%z" ) == 0 ? 2 : 0 ) );
         const char *extra = strcmp( fn, "gsub" ) == 0 ? "<%0>" : NULL;
         EXPECT_EQ( call( qorvL, fn, subj, c.pat, extra ), call( stock, fn, subj, c.pat, extra ) )
            << fn << " '" << c.subj << "' '" << c.pat << "'";
      }
   /* Random patterns from the pieces patterns are made of. */
   static const char *const pieces[] = { "a", "b", ".", "%a", "%d", "%s", "%g", "[ab]", "[^a]", "(",
                                         ")", "()", "*", "+", "-", "?", "^", "$", "%b()",
                                         "%f[%a]", "%1", "%", "[", "]", "1" };
   uint32_t seed = 20261216;
   auto     next = [&seed]() {
      seed = seed * 1103515245u + 12345u;
      return ( seed >> 16 ) & 0x7fff;
   };
   int differ = 0;
   for ( int i = 0; i < 3000 && differ < 5; i++ ) {
      std::string pat, subj;
      for ( int k = (int)( next() % 6 ) + 1; k > 0; k-- )
         pat += pieces[next() % ( sizeof( pieces ) / sizeof( pieces[0] ) )];
      for ( int k = (int)( next() % 12 ); k > 0; k-- )
         subj += "ab1 ()x"[next() % 7];
      for ( const char *fn : { "find", "match", "gmatch", "gsub" } ) {
         const char *extra = strcmp( fn, "gsub" ) == 0 ? "[%0]%" : NULL;
         std::string ours  = call( qorvL, fn, subj, pat, extra );
         std::string theirs = call( stock, fn, subj, pat, extra );
         if ( ours != theirs ) {
            differ++;
            ADD_FAILURE() << fn << " '" << subj << "' '" << pat << "': " << ours << " against "
                          << theirs;
         }
      }
   }
   lua_close( stock );
}

/* wait( f ): as a dialogue does, calls f as a call of its own again and
 * again, and spends processor time itself, all while the caller waits. */
static int waitRounds;
static int waitNative( lua_State *S )
{
   QluaPause pause;
   qlua_budgetPause( &pause );
   int failed = 0;
   for ( int i = 0; i < waitRounds; i++ ) {
      lua_pushvalue( S, 1 );
      if ( qlua_pcall( S, 0, 0, "frame" ) != 0 ) {
         lua_setglobal( S, "frame_error" );
         failed++;
      }
   }
   struct timespec t0, t;
   clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t0 );
   do /* The nested loop's own work, as drawing frames is. */
      clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t );
   while ( ( t.tv_sec - t0.tv_sec ) * 1000000000LL + ( t.tv_nsec - t0.tv_nsec ) < 400000000LL );
   qlua_budgetResume( &pause );
   lua_pushinteger( S, failed );
   return 1;
}

/*
 * A dialogue waits for the player inside the script call that opened it;
 * the frames it draws meanwhile call scripts of their own.  None of that is
 * the opener's work: its count and clock stand still, and every call made
 * while it waits gets a whole budget.  A runaway among them is still
 * stopped and named.
 */
TEST_F( QluaTest, WaitingForThePlayerCostsTheWaitingCallNothing )
{
   qlua_env   env = stdEnv( 1 );
   lua_State *L   = qorvL;
   lua_pushcfunction( L, waitNative );
   qlua_setenv( env, "wait" );
   qlua_setTimeLimit( 250 );
   qlua_setBudget( 1000000 );
   waitRounds = 5;
   /* Five frames of 0.6 budget each, and the opener's own 0.6 after. */
   EXPECT_EQ( run( env, "local failed = wait( function() for i = 1, 600000 do end end )\n"
                        "for i = 1, 600000 do end return failed" ),
              "0" );
   /* A runaway frame is stopped, named, and the opener goes on. */
   waitRounds = 1;
   EXPECT_EQ( run( env, "return wait( function() while true do end end )" ), "1" );
   lua_getglobal( L, "frame_error" );
   EXPECT_NE( std::string( lua_tostring( L, -1 ) ).find( "was stopped in 'frame'" ),
              std::string::npos )
      << lua_tostring( L, -1 );
   lua_pop( L, 1 );
   /* The opener's own work still counts, before the wait and after. */
   EXPECT_NE( run( env, "for i = 1, 600000 do end wait( function() end ) for i = 1, 600000 do end" )
                 .find( "ran past its budget" ),
              std::string::npos );
   qlua_setTimeLimit( 0 );
   qlua_setBudget( 0 );
}

/*
 * Natives that call back into scripts nest on the native stack; a script
 * that makes them nest without end gets a script error, not a crashed game.
 * Run in a child process with a guard: the old failure is a crash.
 */
TEST_F( QluaTest, EndlessNativeReentryIsAScriptError )
{
   static const char *const deep = "nested too deeply";
   const struct {
      const char *code, *error;
   } cases[] = {
      { "local function f( s ) return ( s:gsub( '.', f ) ) end f( 'ab' )", deep },
      { "local t t = setmetatable( {}, { __index = function( _, k ) return ( ( 'x' ):gsub( '.', t ) ) end } )\n"
        "return ( ( 'x' ):gsub( '.', t ) )",
        deep },
      /* The script engine's own guards: its stack runs out first. */
      { "local function c( a, b ) table.sort( { 2, 1 }, c ) return a < b end table.sort( { 2, 1 }, c )",
        "stack overflow" },
      { "local function f() return pcall( f ) end return f()", "stack overflow" },
      { "local function f() return coroutine.wrap( f )() end return f()", "ERR: " },
      { "local function f() return select( 2, xpcall( f, f ) ) end return f()", "overflow" },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.code );
      int status = testutil_runBounded(
         [&]() {
            std::string got = run( stdEnv( 1 ), c.code );
            if ( got.find( c.error ) == std::string::npos ) {
               fprintf( stderr, "got: %s\n", got.c_str() );
               return 1;
            }
            /* The game goes on: the next call runs normally. */
            return ( run( stdEnv( 1 ), "return ( 'ab' ):gsub( '.', function( c ) return c .. c end )" ) ==
                     "aabb|2" )
                      ? 0
                      : 2;
         },
         120 );
      EXPECT_EQ( status, 0 ) << "-1: the call never returned (or crashed)";
   }
   /* Honest nesting, a few levels deep, runs. */
   EXPECT_EQ( run( stdEnv( 1 ), "local function f( s, d ) if d == 0 then return s end\n"
                                "return ( s:gsub( '.', function( c ) return f( c, d - 1 ) end ) ) end\n"
                                "return f( 'abc', 50 )" ),
              "abc" );
}

/* Memory a script drops comes back: scripts cannot stop the collector, nor
 * slow it to a standstill. */
TEST_F( QluaTest, ScriptsCannotStopTheCollector )
{
   qlua_env      env     = stdEnv( 1 );
   const LuaCase cases[] = {
      { "return pcall( collectgarbage, 'stop' )",
        "false|collectgarbage: scripts may not stop the collector." },
      { "return pcall( collectgarbage, 'setpause', 1e9 )",
        "false|collectgarbage: scripts may not slow the collector that far." },
      { "return pcall( collectgarbage, 'setstepmul', 1 )",
        "false|collectgarbage: scripts may not slow the collector that far." },
      /* A word longer than any option is refused without quoting it. */
      { "return pcall( collectgarbage, string.rep( 'c', 1000 ) )",
        "false|bad argument #1 to 'collectgarbage' (invalid option)" },
      /* What scripts may do with it. */
      { "collectgarbage() collectgarbage( 'step' ) return type( collectgarbage( 'count' ) )",
        "number" },
      { "return collectgarbage( 'setpause', 200 ), collectgarbage( 'setstepmul', 200 )",
        "200|200" },
   };
   EXPECT_LUA_CASES( env, cases );
   /* Thirty calls each dropping 16 MB leave the heap small. */
   for ( int i = 0; i < 30; i++ )
      run( env, "pcall( collectgarbage, 'stop' ) local s = string.rep( 'x', 2^24 ) return #s" );
   EXPECT_LT( lua_gc( qorvL, LUA_GCCOUNT, 0 ), 128 * 1024 );
}

/*
 * Every function of the utf8 module walks its strings byte by byte, and
 * charges what it walks, decodes or copies: one call on a megabyte of text
 * costs the call its share of the budget, as a loop over the bytes would.
 * The table holds a call of every function in the module that walks far
 * (a function added later without a row fails here), with the bytes it
 * must at least walk; half of that, in steps, is the least it may charge.
 */
TEST_F( QluaTest, EveryUtf8FunctionChargesTheBytesItWalks )
{
   static const double MiB = 1 << 20, half = MiB / 2;
   const struct {
      const char *name, *call;
      double      bytes;
   } rows[] = {
      { "offset", "U.offset( S, 2^20 )", MiB },
      { "codes", "local f, s = U.codes( K ) f( s, 0 )", MiB },
      { "codepoint", "U.codepoint( S, 1, 7000 )", 7000 },
      { "len", "U.len( S )", MiB },
      { "sub", "U.sub( S, 2^19, 2^19 + 1 )", half },
      { "reverse", "U.reverse( S )", MiB },
      { "lower", "U.lower( S )", MiB },
      { "upper", "U.upper( S )", MiB },
      { "title", "U.title( S )", MiB },
      { "fold", "U.fold( S )", MiB },
      { "byte", "U.byte( S, 2^19 )", half },
      { "char", "U.char( ( table.unpack or unpack )( T ) )", 7000 },
      { "escape", "U.escape( S )", MiB },
      { "insert", "U.insert( S, 2^19, 'y' )", MiB },
      { "remove", "U.remove( S, 2^19, 2^19 )", MiB },
      { "charpos", "U.charpos( S, 2^19 )", half },
      { "next", "U.next( S, 1, 2^19 )", half },
      { "width", "U.width( S )", MiB },
      { "widthindex", "U.widthindex( S, 2^19 )", half },
      { "ncasecmp", "U.ncasecmp( S, S )", MiB },
      { "find", "U.find( S, 'y' )", MiB },
      { "match", "U.match( S, 'y' )", MiB },
      { "gmatch", "for w in U.gmatch( S, 'y' ) do end", MiB },
      { "gsub", "U.gsub( S, 'y', 'z' )", MiB },
   };
   qlua_env env = stdEnv( 1 );
   ASSERT_EQ( run( env, "U = require( 'utf8' ) S = string.rep( 'x', 2^20 )\n"
                        "K = string.rep( '\\128', 2^20 ) T = {} for i = 1, 7000 do T[i] = 233 end\n"
                        "local n = {} for k, v in pairs( U ) do\n"
                        "   if type( v ) == 'function' then n[#n + 1] = k end end\n"
                        "table.sort( n ) return table.concat( n, ' ' )" ),
              [&] {
                 std::vector<std::string> names;
                 for ( const auto &r : rows )
                    names.push_back( r.name );
                 std::sort( names.begin(), names.end() );
                 std::string all;
                 for ( const std::string &n : names )
                    all += ( all.empty() ? "" : " " ) + n;
                 return all;
              }() );
   for ( const auto &r : rows ) {
      qlua_budgetPeakReset();
      EXPECT_EQ( run( env, std::string( r.call ) + " return 'ran'" ), "ran" ) << r.call;
      QluaPeak peak;
      qlua_budgetPeak( &peak );
      EXPECT_GE( (double)peak.steps, r.bytes / 64. / 2. ) << r.call;
      EXPECT_LT( peak.steps, QLUA_BUDGET / 10 ) << r.call;
   }
}

/* grind( bytes ): native work charged as it goes, a little at a time (in
 * bytes when bytes is set, else in instructions), as a search does: too
 * little for the budget ever to end it.  Gives up by itself after five
 * seconds of processor time. */
static int64_t threadCpuNs( void )
{
   struct timespec t;
   clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t );
   return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}
static int grindNative( lua_State *S )
{
   int     bytes = lua_toboolean( S, 1 );
   int64_t end   = threadCpuNs() + (int64_t)5 * 1000000000;
   while ( threadCpuNs() < end ) {
      if ( bytes )
         qlua_chargeBytes( S, 1. );
      else
         qlua_charge( S, 0.01 );
   }
   lua_pushliteral( S, "never stopped" );
   return 1;
}

/* Asks the game to quit, as closing its window does; false without events. */
static bool pushQuitRequest( void )
{
   if ( SDL_InitSubSystem( SDL_INIT_EVENTS ) != 0 )
      return false;
   SDL_Event ev;
   memset( &ev, 0, sizeof( ev ) );
   ev.type = SDL_QUIT;
   SDL_PushEvent( &ev );
   return true;
}

/*
 * A native call charges its work as it goes, and may take far longer per
 * charge than it pays: what stops a script otherwise (its processor time,
 * the player quitting) stops it inside such a call too, within a second of
 * processor time, through either way of charging.  Each runs in a child
 * process with a guard, as the failure is a call that never returns.
 */
TEST_F( QluaTest, ChargedNativeWorkIsStoppedByTimeAndQuit )
{
   static const char *const cpu  = "Script 't' was stopped in 'main chunk': it ran past 250 ms "
                                   "of processor time.";
   static const char *const quit = "Script 't' was stopped in 'main chunk': the game is quitting.";
   const struct {
      const char *code, *error;
   } cases[] = {
      { "return grind( false )", cpu },
      { "return grind( true )", cpu },
      { "return grind( false )", quit },
      { "return grind( true )", quit },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( std::string( c.code ) + ": " + c.error );
      int status = testutil_runBounded(
         [&]() {
            if ( c.error == quit ) {
               if ( !pushQuitRequest() )
                  return 3;
            } else
               qlua_setTimeLimit( 250 );
            qlua_env env = stdEnv( 1 );
            lua_pushcfunction( qorvL, grindNative );
            qlua_setenv( env, "grind" );
            int64_t     t0   = threadCpuNs();
            std::string got  = run( env, c.code );
            int64_t     used = threadCpuNs() - t0;
            if ( got.find( c.error ) == std::string::npos ) {
               fprintf( stderr, "got: %s\n", got.c_str() );
               return 1;
            }
            int64_t allowed = ( c.error == cpu ? 250 : 0 ) + 1000;
            if ( used > allowed * 1000000 ) {
               fprintf( stderr, "stopped after %lld ms of processor time\n",
                        (long long)( used / 1000000 ) );
               return 2;
            }
            return 0;
         },
         60 );
      EXPECT_EQ( status, 0 ) << "-1: the call never returned";
   }
}

/* Runs body as testutil_runBounded does, and ends the child (status 99)
 * once its resident memory passes mib. */
static int runBoundedMemory( const std::function<int( void )> &body, int seconds, long mib )
{
   return testutil_runBounded(
      [&]() {
         testutil_watchResident( mib * 1024, 99 );
         return body();
      },
      seconds );
}

/* The built-in fonts from the game's own pack, without a window: what
 * measuring and wrapping text needs. */
static bool loadFonts( void )
{
   conf_setDefaults();
   return PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) != 0 &&
          gl_fontInit( &gl_defFont, NULL, conf.font_size_def, FONT_PATH_PREFIX, 0 ) == 0 &&
          gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, FONT_PATH_PREFIX, 0 ) == 0;
}

/* An environment with the standard and graphics sets. */
static qlua_env gfxEnv( void )
{
   qlua_env env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   qlua_loadGFX( env );
   return env;
}

/* The verdict on a call that work inside it made long: 1 when it did not
 * end with error, 2 when it took more than a second of processor time
 * (used, ns) past due_ms, when its stop was due; else 0.  The sanitizer
 * build is several times slower than the game's: there a second stands
 * for three. */
static int stoppedWithin( const std::string &got, const char *error, int64_t used, int64_t due_ms )
{
   if ( got.find( error ) == std::string::npos ) {
      fprintf( stderr, "got: %s\n", got.c_str() );
      return 1;
   }
#if defined( __SANITIZE_ADDRESS__ )
   const int64_t second = 3000;
#else
   const int64_t second = 1000;
#endif
   if ( used > ( due_ms + second ) * 1000000 ) {
      fprintf( stderr, "stopped after %lld ms of processor time\n", (long long)( used / 1000000 ) );
      return 2;
   }
   return 0;
}

/*
 * One call may ask for native work proportional to what it gives, far more
 * than its instructions show: measuring or wrapping a huge text, turning a
 * huge string into a number, comparing two huge strings (one instruction
 * each).  Each is stopped inside the work by what stops a script (its
 * budget, its processor time, a quit request), within a second of
 * processor time past it.  Without the meter, measuring ten million
 * characters a character a line ran for a minute, and the loops ran on
 * until the count hook looked, a thousand instructions of such work later.
 * Each runs in a child process with a guard, as the failure is a call that
 * does not return for minutes.
 */
TEST_F( QluaTest, HugeNativeWorkIsStoppedInsideTheCall )
{
   static const char *const budget = "Script 't' was stopped in 'main chunk': it ran past its "
                                     "budget of 2000000 instructions.";
   static const char *const cpu  = "Script 't' was stopped in 'main chunk': it ran past 250 ms "
                                   "of processor time.";
   static const char *const quit = "Script 't' was stopped in 'main chunk': the game is quitting.";
   static const char *const W    = "local W = string.rep( 'W', 1e7 )\n";
   const struct {
      std::string code;
      const char *error;
   } cases[] = {
      { std::string( W ) + "return gfx.printDim( false, W, 1 )", budget },
      { std::string( W ) + "return gfx.printDim( false, W, 1 )", cpu },
      { std::string( W ) + "return gfx.printDim( false, W, 1 )", quit },
      { std::string( W ) + "return gfx.printDim( true, W )", budget },
      { std::string( W ) + "return gfx.printfWrap( font.new( 14 ), W, 300 )", budget },
      { std::string( W ) + "return font.new( 14 ):width( W .. W )", budget },
      { "local N = string.rep( '\\n', 1e8 ) .. 'x' return gfx.printDim( false, N, 100 )", budget },
      { "local A = string.rep( '1', 2^24 ) while true do local n = tonumber( A ) end", budget },
      { "return #rnd.permutation( 2^26 )", budget },
      /* One instruction each: the hook looks at the clocks between them. */
      { "local A, B = string.rep( 'a', 2^26 ), string.rep( 'a', 2^26 - 1 ) .. 'b'\n"
        "while true do local c = A < B end",
        cpu },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.code + ": " + c.error );
      int status = runBoundedMemory(
         [&]() {
            if ( !loadFonts() )
               return 4;
            if ( c.error == quit ) {
               if ( !pushQuitRequest() )
                  return 3;
            }
            /* Only what is tested ends the call. */
            qlua_setTimeLimit( c.error == cpu ? 250 : 600000 );
            qlua_setBudget( c.error == budget ? QLUA_BUDGET / 10 : INT32_MAX );
            qlua_env    env  = gfxEnv();
            int64_t     t0   = threadCpuNs();
            std::string got  = run( env, c.code );
            int64_t     used = threadCpuNs() - t0;
            /* Past the backstop or the quit, within a second; a budget of a
             * tenth of the game's is spent well inside that. */
            int verdict = stoppedWithin( got, c.error, used,
                                         ( c.error == cpu ? 250 : 0 ) + ( c.error == budget ? 3000 : 0 ) );
            if ( verdict != 0 )
               return verdict;
            /* The game goes on: the next call runs normally. */
            return ( run( env, "return gfx.printDim( false, 'x', 100 ) > 0" ) == "true" ) ? 0 : 5;
         },
         300, 3000 );
      EXPECT_EQ( status, 0 ) << "-1: the call never returned";
   }
}

/*
 * Single instructions whose work grows with a string (a comparison of two,
 * arithmetic on one that holds a number) are charged by nothing: what stops
 * a script (its processor time, a quit request) still ends a loop of them
 * within a second, however seldom the count hook runs.  Before, the hook
 * ran more often as the heap grew, so the processor time was looked at
 * in time, but a quit request made once the loop ran was looked for only
 * every million instructions: a minute of such a loop.  In a child process with a guard, as the
 * failure is a call that does not return for minutes.
 */
/* Tells the test's player that the script's loop begins. */
static std::atomic<int> loopStarted{ 0 };
static int64_t          loopStartedCpu = 0; /* The script's thread's processor time then. */
static int loopStartsNative( lua_State *S )
{
   (void)S;
   loopStartedCpu = threadCpuNs();
   loopStarted.store( 1 );
   return 0;
}

TEST_F( QluaTest, LongStringInstructionsAreStoppedByTimeAndQuit )
{
   static const char *const cpu  = "Script 't' was stopped in 'main chunk': it ran past 250 ms "
                                   "of processor time.";
   static const char *const quit = "Script 't' was stopped in 'main chunk': the game is quitting.";
   /* The strings are built by a call of their own, unbounded: on a machine
    * short of memory bandwidth building them alone can pass the backstop. */
   static const char *const compareStrings =
      "A, B = string.rep( 'a', 120e6 ), string.rep( 'a', 120e6 - 1 ) .. 'b'";
   static const char *const compare = "loopStarts() while true do local c = A < B end";
   static const char *const numberString = "A = string.rep( '1', 100e6 )";
   static const char *const number       = "loopStarts() while true do local n = A + 0 end";
   const struct {
      const char *strings, *code, *error;
   } cases[] = {
      { compareStrings, compare, cpu },
      { compareStrings, compare, quit },
      { numberString, number, cpu },
      { numberString, number, quit },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( std::string( c.code ) + ": " + c.error );
      int status = testutil_runBounded(
         [&]() {
            /* The player closes the window while the loop runs, long after
             * the call's first looks for a quit. */
            if ( c.error == quit && SDL_InitSubSystem( SDL_INIT_EVENTS ) != 0 )
               return 3;
            qlua_setTimeLimit( 600000 );
            qlua_setBudget( INT32_MAX );
            qlua_env env = stdEnv( 1 );
            if ( run( env, c.strings ) != "" )
               return 4;
            qlua_setTimeLimit( c.error == cpu ? 250 : 600000 );
            lua_pushcfunction( qorvL, loopStartsNative );
            qlua_setenv( env, "loopStarts" );
            loopStarted.store( 0 );
            std::thread player;
            if ( c.error == quit )
               player = std::thread( []() {
                  while ( loopStarted.load() == 0 )
                     usleep( 10000 );
                  usleep( 300000 );
                  pushQuitRequest();
               } );
            loopStartedCpu   = threadCpuNs();
            std::string got  = run( env, c.code );
            int64_t     used = threadCpuNs() - loopStartedCpu;
            loopStarted.store( 1 );
            if ( player.joinable() )
               player.join();
            int verdict = stoppedWithin( got, c.error, used, c.error == cpu ? 250 : 300 );
            if ( verdict != 0 )
               return verdict;
            return ( run( env, "return 1 + 1" ) == "2" ) ? 0 : 5;
         },
         60 );
      EXPECT_EQ( status, 0 ) << "-1: the call never returned";
   }
}

/* The count hook's interval as the script engine holds it, read by a script. */
static int hookCountNative( lua_State *S )
{
   lua_pushinteger( S, lua_gethookcount( S ) );
   return 1;
}

/*
 * A script holding most of its memory in ordinary data (strings of a few
 * megabytes, tables of numbers) runs its ordinary code as fast as with a
 * small heap: the count hook runs as seldom.  Before, it ran every 2^30 /
 * heap instructions: every other one at 400 MiB, three times slower.
 */
TEST_F( QluaTest, AHeldHeapDoesNotSlowOrdinaryCode )
{
   qlua_env env = stdEnv( 1 );
   lua_pushcfunction( qorvL, hookCountNative );
   qlua_setenv( env, "hookCount" );
   static const char *const work = "local n, t = 0, {}\n"
                                   "for i = 1, 1e5 do n = n + i t[i % 100 + 1] = n end\n"
                                   "return hookCount()";
   std::string small = run( env, work );
   ASSERT_GT( atoi( small.c_str() ), 1 );
   /* 384 MiB of strings, 16 MiB of tables, a call each. */
   ASSERT_EQ( run( env, "held, tables = {}, {}" ), "" );
   for ( int i = 0; i < 96; i++ )
      ASSERT_EQ( run( env, "held[#held + 1] = string.rep( string.char( 65 + #held % 26 ), "
                           "2^22 - #held )" ),
                 "" );
   for ( int i = 0; i < 16; i++ )
      ASSERT_EQ( run( env, "local t = {} for j = 1, 2^17 do t[j] = j end tables[#tables + 1] = t" ),
                 "" );
   QluaMem mem;
   qlua_memStats( &mem );
   ASSERT_GT( mem.heap, (int64_t)400 << 20 );
   EXPECT_EQ( run( env, work ), small );
}

/*
 * A mission or event keeping most of the scripts' memory leaves the pack's
 * own scripts (the HUD, the AI, the music chooser: environments of their
 * own, none of them a mission's or event's) room to run: frames of a
 * HUD-sized render, thinks and a chooser's pick each make their garbage and
 * keep a little, and a buffer of theirs still fits.  The mission itself is
 * still refused past its share, in its heap and in its buffers.  Before,
 * the mission filled the whole account and everything after it failed
 * with "not enough memory".
 */
TEST_F( QluaTest, AMissionsHoldLeavesThePacksScriptsRoom )
{
   qlua_env mission = stdEnv( 1 );
   qlua_memLimitEnv( mission );
   qlua_env hud = stdEnv( 1 ), ai = stdEnv( 1 ), music = stdEnv( 1 );

   ASSERT_EQ( run( mission, "held = {}" ), "" );
   std::string refused;
   for ( int i = 0; i < 200 && refused.empty(); i++ )
      refused = run( mission, "held[#held + 1] = string.rep( string.char( 65 + #held % 26 ), "
                              "2^22 - #held )" );
   EXPECT_NE( refused.find( "not enough memory" ), std::string::npos ) << refused;
   /* Then what still fits, a megabyte at a time. */
   for ( int i = 0; i < 64; i++ )
      run( mission, "held[#held + 1] = string.rep( string.char( 65 + #held % 26 ), 2^20 - #held )" );
   QluaMem mem;
   qlua_memStats( &mem );
   /* Its share, and at most the blocks lent it past that. */
   int64_t held = mem.heap + mem.native;
   EXPECT_GT( held, (int64_t)440 << 20 );
   EXPECT_LE( held, (int64_t)480 << 20 );
   EXPECT_NE( run( mission, "return data.new( 2^22, 'number' )" ).find( "not enough memory" ),
              std::string::npos );

   const LuaCase pack[] = {
      { "local blips = {}\n"
        "for i = 1, 2^12 do blips[i] = { x = i, y = -i, name = 'blip ' .. i } end\n"
        "last = string.rep( 'hud', 2^18 ) return #blips",
        "4096" },
      { "local mem = {} for i = 1, 2^14 do mem[i] = { target = i, task = 'attack' } end\n"
        "plan = mem[#mem] return #mem",
        "16384" },
      { "local songs = {} for i = 1, 2^10 do songs[i] = string.rep( 's', 2^10 ) .. i end\n"
        "pick = songs[#songs] return #songs",
        "1024" },
      { "local d = data.new( 2^20, 'number' ) return d ~= nil", "true" },
   };
   const qlua_env envs[] = { hud, ai, music, hud };
   for ( int frame = 0; frame < 30; frame++ )
      for ( size_t i = 0; i < sizeof( pack ) / sizeof( pack[0] ); i++ )
         ASSERT_EQ( run( envs[i], pack[i].code ), pack[i].expect ) << "frame " << frame;

   /* The mission is refused again, and what is held stays its hold and
    * the little the pack's scripts keep. */
   EXPECT_NE( run( mission, "held[#held + 1] = string.rep( 'z', 2^26 )" ).find( "not enough memory" ),
              std::string::npos );
   run( hud, "collectgarbage()" );
   qlua_memStats( &mem );
   EXPECT_LE( mem.heap + mem.native, (int64_t)482 << 20 );
}

/*
 * The largest honest text work: a megabyte of text measured, wrapped into
 * lines and turned into numbers stays far inside one call's budget.
 */
TEST_F( QluaTest, AMegabyteOfTextIsMeasuredFarInsideTheBudget )
{
   ASSERT_TRUE( loadFonts() );
   qlua_env          env  = gfxEnv();
   static const char text[] = "M = string.rep( string.rep( 'word ', 15 ) .. 'end of line\\n', 2^20 / 87 )\n"
                              "F = font.new( 14 )\n";
   ASSERT_EQ( run( env, text ), "" );
   const LuaCase cases[] = {
      { "return gfx.printDim( false, M, 300 ) > 12052 * 21", "true" },
      { "return gfx.printDim( false, M )", "759" },
      { "return gfx.printDim( true, M, 760 ) > 0", "true" },
      { "local t, w = gfx.printfWrap( F, M, 300 ) return #t >= 12052, w <= 300", "true|true" },
      { "local A = string.rep( '7', 2^20 ) return tonumber( A ) > 1e300, A < A .. 'x'", "true|true" },
   };
   for ( const LuaCase &c : cases ) {
      qlua_budgetPeakReset();
      EXPECT_EQ( run( env, c.code ), c.expect ) << "snippet: " << c.code;
      QluaPeak peak;
      qlua_budgetPeak( &peak );
      EXPECT_LT( peak.steps, QLUA_BUDGET / 3 ) << "snippet: " << c.code;
   }
   gl_freeFont( &gl_defFont );
   gl_freeFont( &gl_smallFont );
   PHYSFS_unmount( KELVARAN_SOURCE_DIR "/dat" );
}

/*
 * What the script engine holds while a call runs has an end, however it
 * grows: kept by the script, or built by an error unwinding (which copies
 * its message, with a position in front, at every coroutine it passes, and
 * runs no instruction the budget could count).  Past it the call fails
 * with a script error and the game goes on; the memory comes back.  Each
 * runs in a child process whose memory is watched: the old failure took
 * gigabytes within seconds.
 */
TEST_F( QluaTest, ScriptHeapHasAnEnd )
{
   static const char *const memory = "not enough memory";
   static const char *const deep   = "coroutines resumed inside coroutines went past 200 levels.";
   const struct {
      const char *code, *error;
   } cases[] = {
      /* Position after position, one more per level. */
      { "local t = setmetatable( {}, { __index = function( t, k )\n"
        "   return coroutine.wrap( function() return t[k] end )() end } )\n"
        "return pcall( function() return t.x end )",
        deep },
      { "local t = setmetatable( {}, { __index = function( t, k )\n"
        "   local co = coroutine.create( function() return t[k] end )\n"
        "   local ok, v = coroutine.resume( co ) if ok then return v end error( v ) end } )\n"
        "return pcall( function() return t.x end )",
        deep },
      /* A long message copied at every level. */
      { "local d = 0\n"
        "local t = setmetatable( {}, { __index = function( t, k ) d = d + 1\n"
        "   if d > 150 then error( string.rep( 'x', 2^24 ) ) end\n"
        "   return coroutine.wrap( function() return t[k] end )() end } )\n"
        "local ok, e = pcall( function() return t.x end ) return ok, e",
        memory },
      /* What scripts keep, call after call, each far inside its budget. */
      { "keep = keep or {}\n"
        "for i = 1, 20 do keep[#keep + 1] = string.rep( 'x', 2^24 ) .. #keep end",
        memory },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.code );
      int status = runBoundedMemory(
         [&]() {
            qlua_env    env = stdEnv( 1 );
            std::string got;
            for ( int i = 0; i < 8 && got.compare( 0, 4, "ERR:" ) != 0 &&
                             got.find( c.error ) == std::string::npos;
                  i++ )
               got = run( env, c.code );
            run( env, "keep = nil" );
            if ( got.find( c.error ) == std::string::npos ) {
               fprintf( stderr, "got: %.200s\n", got.c_str() );
               return 1;
            }
            /* The game goes on, and what the failed call built was let go. */
            if ( run( env, "return #table.concat( { string.rep( 'x', 2^20 ), 'y' } )" ) != "1048577" )
               return 2;
            lua_gc( qorvL, LUA_GCCOLLECT, 0 );
            return ( lua_gc( qorvL, LUA_GCCOUNT, 0 ) < 64 * 1024 ) ? 0 : 3;
         },
         120, 1536 );
      EXPECT_EQ( status, 0 ) << "-1: never returned; 99: took too much memory";
   }
}

/*
 * Native buffers a script has made count against the same memory as its
 * heap: a script that keeps them call after call is refused with a script
 * error once both together reach the cap, and what it lets go of comes
 * back when it is collected (the next request collects before refusing).
 * The old code kept gigabytes outside the heap.
 */
TEST_F( QluaTest, NativeBuffersCountAgainstTheScriptMemory )
{
   static const char *const memory = "not enough memory";
   const struct {
      const char *code;
   } cases[] = {
      /* Data blocks of 128 MiB kept, eight a call. */
      { "keep = keep or {} for i = 1, 8 do keep[#keep + 1] = data.new( 2^25, 'number' ) end" },
      /* Two blocks filled by a paste, kept every call. */
      { "keep = keep or {} local a, b = data.new( 2^25, 'number' ), data.new( 2^25, 'number' )\n"
        "a:set( 7, 1 ) b:paste( a, 0, 0, 2^25 ) keep[#keep + 1] = a keep[#keep + 1] = b" },
      /* One string of 1.9 MB (as long as a save holds) kept by var under
       * three hundred names. */
      { "local s = string.rep( 'v', 1.9e6 ) for i = 1, 300 do var.push( 'big' .. i, s ) end" },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.code );
      int status = runBoundedMemory(
         [&]() {
            qlua_env    env = stdEnv( 1 );
            std::string got;
            for ( int i = 0; i < 8 && got.find( memory ) == std::string::npos; i++ )
               got = run( env, c.code );
            if ( got.find( memory ) == std::string::npos ) {
               fprintf( stderr, "got: %.200s\n", got.c_str() );
               return 1;
            }
            /* Let go of, the memory comes back: a block as big as the
             * largest kept is made at once. */
            run( env, "keep = nil" );
            var_cleanup();
            if ( run( env, "return data.new( 2^25, 'number' ):getSize()" ) != "134217728" )
               return 2;
            lua_gc( qorvL, LUA_GCCOLLECT, 0 );
            QluaMem mem;
            qlua_memStats( &mem );
            return ( mem.native == 0 ) ? 0 : 3;
         },
         120, 1536 );
      EXPECT_EQ( status, 0 ) << "-1: never returned; 99: took too much memory";
   }
   /* The refusal's figures read with one decimal. */
   qlua_env    env = stdEnv( 1 );
   std::string got = run( env, "return pcall( data.new, 2^27, 'number' )" );
   EXPECT_TRUE( std::regex_search(
      got, std::regex( "not enough memory: 512\\.0 MiB more would pass the 512 MiB that scripts "
                       "may hold \\([0-9]+\\.[0-9] MiB held\\)\\.$" ) ) )
      << got;
}

/* The honest side: what the pack's scripts could make of these at once
 * (a few screen-sized blocks, variables of a campaign) fits with room. */
TEST_F( QluaTest, HonestNativeBuffersFit )
{
   qlua_env env = stdEnv( 1 );
   EXPECT_EQ( run( env, "local t = {} for i = 1, 8 do t[i] = data.new( 1920 * 1080 * 4, 'number' ) end\n"
                        "for i = 1, 2000 do var.push( 'fact' .. i, string.rep( 'x', 100 ) .. i ) end\n"
                        "return #t, t[8]:getSize(), var.peek( 'fact2000' ):sub( -4 )" ),
              "8|33177600|2000" );
   QluaMem mem;
   qlua_memStats( &mem );
   EXPECT_GT( mem.native, (int64_t)8 * 33177600 );
   EXPECT_LT( mem.native + mem.heap, mem.max / 2 );
   var_cleanup();
   lua_gc( qorvL, LUA_GCCOLLECT, 0 );
   qlua_memStats( &mem );
   EXPECT_EQ( mem.native, 0 );
}

/*
 * A mod that keeps most of the script memory alive does not make the game
 * collect at every call: collections follow what is allocated, not how
 * many calls run.  The old code ran two full collections per call past
 * 480 MiB, and every AI or HUD call then took as long as a collection.
 */
TEST_F( QluaTest, HoldingMostOfTheMemoryDoesNotCollectAtEveryCall )
{
   int status = runBoundedMemory(
      [&]() {
         qlua_env env = stdEnv( 1 );
         for ( int i = 0; i < 10; i++ )
            if ( run( env, "keep = keep or {} for i = 1, 50 do\n"
                           "   keep[#keep + 1] = string.rep( 'k', 2^20 - 16 ) .. string.format( '%8d', #keep ) end\n"
                           "return #keep" ) != std::to_string( 50 * ( i + 1 ) ) ) {
               fprintf( stderr, "keeping failed at %d\n", i );
               return 1;
            }
         QluaMem before, after;
         qlua_memStats( &before );
         if ( before.heap < (int64_t)480 << 20 ) {
            fprintf( stderr, "held %lld\n", (long long)before.heap );
            return 2;
         }
         /* A thousand small calls, as the AI and the HUD make them. */
         for ( int i = 0; i < 1000; i++ )
            if ( run( env, "local t = { 1, 2, 3 } return #t .. #keep" ) != "3500" )
               return 3;
         qlua_memStats( &after );
         fprintf( stderr, "collections: %llu\n",
                  (unsigned long long)( after.collections - before.collections ) );
         return ( after.collections - before.collections <= 2 ) ? 0 : 4;
      },
      240, 1536 );
   EXPECT_EQ( status, 0 ) << "-1: never returned; 99: took too much memory";
}

/*
 * Garbage is collected before a request is refused: an honest allocation
 * of 100 MB right after calls that left much garbage behind succeeds, as a
 * string and as a data block.  The old code refused the string until a
 * later call had collected.
 */
TEST_F( QluaTest, BigAllocationAfterGarbageSucceeds )
{
   int status = runBoundedMemory(
      [&]() {
         qlua_env env = stdEnv( 1 );
         /* 300 MiB kept, then 60 MiB of garbage. */
         if ( run( env, "keep = {} for i = 1, 300 do keep[i] = string.rep( 'k', 2^20 - 16 ) .. string.format( '%8d', i ) end return #keep" ) != "300" )
            return 1;
         if ( run( env, "local g = {} for i = 1, 60 do g[i] = string.rep( 'g', 2^20 - 16 ) .. string.format( '%8d', i ) end return #g" ) != "60" )
            return 2;
         std::string got = run( env, "local s = string.rep( 'y', 1e8 ) return #s" );
         if ( got != "100000000" ) {
            fprintf( stderr, "string: %.200s\n", got.c_str() );
            return 3;
         }
         if ( run( env, "local g = {} for i = 1, 60 do g[i] = string.rep( 'g', 2^20 - 16 ) .. string.format( '%8d', i ) end return #g" ) != "60" )
            return 4;
         got = run( env, "return data.new( 25e6, 'number' ):getSize()" );
         if ( got != "100000000" ) {
            fprintf( stderr, "data: %.200s\n", got.c_str() );
            return 5;
         }
         return 0;
      },
      240, 1536 );
   EXPECT_EQ( status, 0 ) << "-1: never returned; 99: took too much memory";
}

/* What honest scripts hold and nest runs, far inside both ends. */
TEST_F( QluaTest, HonestHeapAndNestingRun )
{
   qlua_env      env     = stdEnv( 1 );
   const LuaCase cases[] = {
      /* Some 80 MiB of text and tables kept at once, and 64 MiB dropped. */
      { "local t = {} for i = 1, 64 do t[i] = string.rep( 'k', 2^20 - 8 ) .. string.format( '%8d', i ) end\n"
        "local n = {} for i = 1, 2^20 do n[i] = i end\n"
        "local m = {} for i = 1, 2^16 do m[i] = { i, i + 1 } end\n"
        "for r = 1, 4 do local g = {} for i = 1, 16 do g[i] = string.rep( 'g', 2^20 ) .. r end end\n"
        "return #t, #t[64], n[2^20], m[2^16][2]",
        "64|1048576|1048576|65537" },
      /* Coroutines resumed inside coroutines, fifty deep, and an error
       * through all of them. */
      { "local function f( d ) if d == 0 then return 'deep' end\n"
        "   return coroutine.wrap( function() return f( d - 1 ) end )() end\n"
        "return f( 50 )",
        "deep" },
      { "local function f( d ) if d == 0 then error( 'bottom' ) end\n"
        "   local co = coroutine.create( function() return f( d - 1 ) end )\n"
        "   local ok, e = coroutine.resume( co ) if not ok then error( e, 0 ) end end\n"
        "local ok, e = pcall( f, 50 ) return ok, e",
        "false|t:1: bottom" },
      /* The library's ways stay as they were. */
      { "local co = coroutine.wrap( function( a ) local b = coroutine.yield( a + 1 ) return b * 2 end )\n"
        "return co( 1 ), co( 5 ), pcall( co )",
        "2|10|false|cannot resume dead coroutine" },
      { "local co = coroutine.wrap( function() error( 'boom' ) end )\n"
        "return pcall( function() local x = co() return x end )",
        "false|t:2: t:1: boom" },
      { "local co = coroutine.create( function() coroutine.yield( 1 ) error( 'boom' ) end )\n"
        "local a, b = coroutine.resume( co ) local c, d = coroutine.resume( co )\n"
        "return a, b, c, d, coroutine.status( co )",
        "true|1|false|t:1: boom|dead" },
      { "return pcall( coroutine.resume, 1 )",
        "false|bad argument #1 to '?' (coroutine expected)" },
      { "return pcall( coroutine.wrap )",
        "false|bad argument #1 to '?' (function expected, got no value)" },
      { "local w = coroutine.wrap( function() error( { 1 } ) end ) local ok, e = pcall( w )\n"
        "return ok, type( e )",
        "false|table" },
   };
   EXPECT_LUA_CASES( env, cases );
   QluaPeak peak;
   qlua_budgetPeak( &peak );
   EXPECT_GT( peak.heap, (int64_t)80 << 20 );
}

/* callDeep( f ): calls f as a call of its own, in the environment
 * deepEnv, through a runner chosen by deepRunner, from a native stack used
 * down past where calls back into scripts are refused (as a chain of natives
 * calling scripts calling natives leaves it).  Gives the runner's result and
 * whether the running environment was back as before right after it. */
static qlua_env deepEnv;
static int      deepRunner;
static uintptr_t deepFloor( void )
{
   pthread_attr_t attr;
   void          *addr = NULL;
   size_t         size = 0;
   if ( pthread_getattr_np( pthread_self(), &attr ) != 0 )
      return 0;
   pthread_attr_getstack( &attr, &addr, &size );
   pthread_attr_destroy( &attr );
   size_t reserve = ( size / 2 < ( (size_t)4 << 20 ) ) ? size / 2 : ( (size_t)4 << 20 );
   return (uintptr_t)addr + reserve;
}
static int __attribute__( ( noinline ) ) deepCall( lua_State *S, uintptr_t floor )
{
   volatile char burn[8192];
   burn[0] = 1;
   if ( (uintptr_t)__builtin_frame_address( 0 ) > floor - 16384 )
      return deepCall( S, floor ) + burn[0] - 1;
   qlua_env before = __QLUA_CURENV;
   int      ret;
   if ( deepRunner == 0 ) {
      lua_pushvalue( S, 1 );
      ret = qlua_callEnv( deepEnv, 0, 0, "deep" );
   } else
      ret = qlua_dobufenv( deepEnv, "return 1", 8, "=deep" );
   lua_pushinteger( S, ret );
   lua_pushboolean( S, __QLUA_CURENV == before );
   return 2;
}
static int deepNative( lua_State *S )
{
   uintptr_t floor = deepFloor();
   if ( floor == 0 )
      return luaL_error( S, "no stack extent" );
   return deepCall( S, floor );
}
static int curEnvNative( lua_State *S )
{
   lua_pushinteger( S, __QLUA_CURENV );
   return 1;
}

/*
 * A call refused for its native nesting fails like any other call: the
 * runner that set the running environment for it puts the caller's back,
 * so the caller goes on as itself (a read-only script does not carry on
 * as the read-write one it called into).  Every runner of scripts.  Run in
 * a child process with a guard: the old failure could end the process.
 */
TEST_F( QluaTest, RefusedNestedCallRestoresTheRunningEnvironment )
{
   static const char *const runners[] = { "qlua_callEnv", "qlua_dobufenv" };
   for ( int r = 0; r < 2; r++ ) {
      SCOPED_TRACE( runners[r] );
      int status = testutil_runBounded(
         [&]() {
            qlua_env outer = stdEnv( 0 );
            deepEnv        = stdEnv( 1 );
            deepRunner     = r;
            lua_pushcfunction( qorvL, deepNative );
            qlua_setenv( outer, "callDeep" );
            lua_pushcfunction( qorvL, curEnvNative );
            qlua_setenv( outer, "curenv" );
            char code[256];
            snprintf( code, sizeof( code ),
                      "local ok, ret, back = pcall( callDeep, function() end )\n"
                      "return ok, ret ~= 0, back, curenv() == %d",
                      outer );
            std::string got = run( outer, code );
            if ( got != "true|true|true|true" ) {
               fprintf( stderr, "got: %s\n", got.c_str() );
               return 1;
            }
            return ( __QLUA_CURENV == QLUA_NOREF && run( outer, "return 1" ) == "1" ) ? 0 : 2;
         },
         60 );
      EXPECT_EQ( status, 0 ) << "-1: never returned";
   }
}

/*
 * Values a script frees itself.  A script may call its values' collector
 * entry by hand (getmetatable( v ).__gc( v ), or v:__gc()); after that the
 * value's resources are gone, and a shader's table of uniforms was searched
 * through a null pointer.  Every value type whose table has that entry is
 * taken from the live tables, so a type or a function added later is
 * covered: a value is made, freed, and each function that may take it is
 * called with it in every place that reads a value of the type (a place
 * where a live value and a boolean fare differently, and a live value is
 * not refused as of another type).  The functions are those of every such
 * type's table and of the graphics module, since one type's values go to
 * another's functions (a texture made from a file or a block of data, a
 * sound from a file, a texture or a font drawn); a texture made from a
 * file its script had freed was made from the freed value's name.  Each
 * such call raises the type's "... is invalid." error; the sanitizer build
 * sees no read of what was freed.  Freeing it again does nothing.
 */
class QluaValues : public QluaGfxFixture {
public:
   static void SetUpTestSuite( void )
   {
      QluaGfxFixture::SetUpTestSuite();
      ASSERT_TRUE( sndtest_soundOn() );
   }
   static void TearDownTestSuite( void )
   {
      sound_exit();
      QluaGfxFixture::TearDownTestSuite();
   }
};

TEST_F( QluaValues, EveryValueAScriptFreesIsRefusedByEveryFunctionTakingIt )
{
   /* How a test makes a value of each type, arguments that its functions
    * take after one (places 2 and 3), and what a freed one is refused with. */
   struct Maker {
      const char *make, *after, *refusal;
   };
   const std::map<std::string, Maker> makers = {
      { "audio", { "return audio.new( 'snd/sounds/a.wav' )", "return 1, 'seconds'", "Audio is invalid." } },
      { "canvas", { "return canvas.new( 8, 8 )", "return colour.new( 1, 0, 0 )", "Canvas is invalid." } },
      { "data", { "return data.new( 16, 'number' )", "return 0, 1", "Data is invalid." } },
      { "file",
        { "local f = file.new( 'freed.txt' ) f:open( 'w' ) return f", "return 'w', 4", "File is invalid." } },
      { "font", { "return font.new( 12 )", "return 'linear', 'linear'", "Font is invalid." } },
      { "shader",
        { "return shader.new( [[#version 140\n"
          "uniform vec4 tint;\nout vec4 colour_out;\n"
          "void main( void ) { colour_out = tint; }]], [[#version 140\n"
          "in vec4 VertexPosition;\n"
          "void main( void ) { gl_Position = VertexPosition; }]] )",
          "return 'tint', 1", "Shader is invalid." } },
      { "tex", { "return tex.new( data.new( 64, 'number' ), 4, 4 )", "return 0, 'linear'", "Texture is invalid." } },
   };
   std::string dir = testutil_tmpdir();
   PHYSFS_setWriteDir( dir.c_str() );
   qlua_env env = gfxEnv( 1 );
   qlua_loadAudio( env );
   /* Calls every function of the tables named with the value freed in each
    * place that reads one, the other places holding live values, or
    * arguments of the kinds its type's functions take; lists what was not
    * refused, and counts the calls made.  Whether a place reads one is
    * found with one live value in every place (making some values, a
    * shader's, costs a compilation); the call with the freed one has fresh
    * values beside it. */
   const char *sweep =
      "local modules, make, after, refusal = ...\n"
      "local bad, checked = {}, 0\n"
      "local fills = {\n"
      "   function( v ) return { v, v, v } end,\n"
      "   function( v ) local a, b = after() return { v, a, b } end,\n"
      "}\n"
      "local function outcome( f, args )\n"
      "   local ok, err = pcall( f, table.unpack( args, 1, 3 ) )\n"
      "   return ok and 'ok' or tostring( err )\n"
      "end\n"
      "local function freedIn( f, fill, place )\n"
      "   local args = fill( make() )\n"
      "   local v = make()\n"
      "   args[place] = v\n"
      "   getmetatable( v ).__gc( v )\n"
      "   local got = outcome( f, args )\n"
      "   v:__gc()\n"
      "   return got\n"
      "end\n"
      "for _m, mname in ipairs( modules ) do\n"
      "   for key, f in pairs( _G[mname] ) do\n"
      "      if type( f ) == 'function' and key ~= '__gc' then\n"
      "         local live = make()\n"
      "         for place = 1, 3 do\n"
      "            for _k, fill in ipairs( fills ) do\n"
      "               local args = fill( live )\n"
      "               args[place] = live\n"
      "               local read = outcome( f, args )\n"
      "               args[place] = true\n"
      "               local other = outcome( f, args )\n"
      "               local refused = read:find( 'bad argument #' .. place, 1, true )\n"
      "                               or read:find( 'Invalid parameter', 1, true )\n"
      "               if not refused and read ~= other then\n"
      "                  local got = freedIn( f, fill, place )\n"
      "                  if not got:find( refusal, 1, true ) then\n"
      "                     bad[#bad + 1] = mname .. '.' .. key .. ' #' .. place .. ': ' .. got\n"
      "                  end\n"
      "                  checked = checked + 1\n"
      "               end\n"
      "            end\n"
      "         end\n"
      "         collectgarbage()\n"
      "      end\n"
      "   end\n"
      "end\n"
      "return table.concat( bad, '\\n' ), checked\n";
   lua_State               *L = qorvL;
   std::vector<std::string> freeable;
   lua_getfield( L, LUA_REGISTRYINDEX, "_VALUE_MODULES" );
   ASSERT_TRUE( lua_istable( L, -1 ) );
   lua_pushnil( L );
   while ( lua_next( L, -2 ) != 0 ) {
      lua_getfield( L, -1, "__gc" );
      if ( lua_isfunction( L, -1 ) )
         freeable.push_back( lua_tostring( L, -3 ) );
      lua_pop( L, 2 );
   }
   lua_pop( L, 1 );
   /* The tables whose functions are called with each freed value. */
   std::vector<std::string> swept = freeable;
   swept.push_back( "gfx" );
   for ( const std::string &name : freeable ) {
      auto m = makers.find( name );
      if ( m == makers.end() ) {
         ADD_FAILURE() << "the " << name << " type can be freed by a script: give this test a maker";
         continue;
      }
      int top = lua_gettop( L );
      ASSERT_EQ( qlua_loadbuffer( L, sweep, strlen( sweep ), "=sweep" ), 0 );
      lua_rawgeti( L, LUA_REGISTRYINDEX, env );
      lua_setfenv( L, -2 );
      lua_createtable( L, (int)swept.size(), 0 );
      for ( size_t i = 0; i < swept.size(); i++ ) {
         lua_pushstring( L, swept[i].c_str() );
         lua_rawseti( L, -2, (int)i + 1 );
      }
      for ( const char *chunk : { m->second.make, m->second.after } ) {
         ASSERT_EQ( qlua_loadbuffer( L, chunk, strlen( chunk ), "=make" ), 0 );
         lua_rawgeti( L, LUA_REGISTRYINDEX, env );
         lua_setfenv( L, -2 );
      }
      lua_pushstring( L, m->second.refusal );
      ASSERT_EQ( qlua_callEnv( env, 4, 2, NULL ), 0 ) << name << ": " << lua_tostring( L, -1 );
      EXPECT_STREQ( lua_tostring( L, -2 ), "" ) << name;
      EXPECT_GE( lua_tointeger( L, -1 ), 6 ) << name;
      fprintf( stderr, "%s: %d calls with a freed value\n", name.c_str(), (int)lua_tointeger( L, -1 ) );
      lua_settop( L, top );
   }
   EXPECT_EQ( freeable.size(), makers.size() );
   gl_screen.cur_fbo = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, 0 );
   glDisable( GL_SCISSOR_TEST );
}
