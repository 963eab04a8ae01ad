/*
 * The one Lua state and the per-script environments inside it.
 *
 * An environment is a plain table whose metatable sends missing names to the
 * real globals, so scripts see the standard libraries and every registered
 * module while their own assignments stay in their table.  The handle of an
 * environment is the registry reference of that table.
 */
#include "qlua.h"

#include <math.h>
#include <physfs.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "gettext.h"
#include "log.h"
#include "lutf8lib.h"
#include "qdata.h"
#include "qlua_canvas.h"
#include "qlua_colour.h"
#include "qlua_commodity.h"
#include "qlua_coroutine.h"
#include "qlua_data.h"
#include "qlua_debug.h"
#include "qlua_diff.h"
#include "qlua_faction.h"
#include "qlua_file.h"
#include "qlua_font.h"
#include "qlua_gfx.h"
#include "qlua_jump.h"
#include "qlua_kelv.h"
#include "qlua_news.h"
#include "qlua_outfit.h"
#include "qlua_pattern.h"
#include "qlua_pilot.h"
#include "qlua_planet.h"
#include "qlua_player.h"
#include "qlua_rnd.h"
#include "qlua_shader.h"
#include "qlua_ship.h"
#include "qlua_shiplog.h"
#include "qlua_system.h"
#include "qlua_tex.h"
#include "qlua_time.h"
#include "qlua_transform.h"
#include "qlua_var.h"
#include "qlua_vec2.h"


/* Registry key of what the engine keeps per environment out of its
 * scripts' reach (by handle): the read-write flag, handles of the owner. */
#define QLUA_PRIVATE "_ENV_PRIVATE"
#define QLUA_PATH_MAX 4096 /* Candidate paths and the tried list of require. */

lua_State *qorvL        = NULL;     /* whole run */
qlua_env   __QLUA_CURENV = QLUA_NOREF; /* changes with every runner */
int        cache_table  = QLUA_NOREF; /* whole run, made with the first standard set */

static QluaOutputHook qlua_outputHook = NULL; /* the console, once it exists */


/* Whole state: module-level holders of references into the state, each set
 * back to QLUA_NOREF when the state closes. */
#define QLUA_HOLDERS_MAX 64
static int *qlua_holders[QLUA_HOLDERS_MAX];
static int  qlua_nholders = 0;
/* Whole run: the serial of the latest state, counted from 1. */
static unsigned int qlua_serial = 0;

static int qlua_require( lua_State *L );

/* The value types of the open state (see qlua_valueType). */
#define QLUA_TYPES_MAX 128 /* A power of two, well above the value types. */
#define QLUA_TYPE_NAME_MAX 32
typedef struct QluaValueType_ {
   const char *key; /* The caller's name pointer; null for an empty entry. */
   char        name[QLUA_TYPE_NAME_MAX];
   const void *mt;  /* The metatable, for comparisons. */
   int         ref; /* A registry reference to it, for pushing. */
} QluaValueType;
static QluaValueType qlua_types[QLUA_TYPES_MAX]; /* per state */
static const void   *qlua_openRegistry = NULL; /* per state: the open state's registry */

/* Whether L is the open state or one of its threads (nearly always the
 * state itself, which needs no look at the registry). */
int qlua_isOpenState( lua_State *L )
{
   return L == qorvL || ( qorvL != NULL && lua_topointer( L, LUA_REGISTRYINDEX ) == qlua_openRegistry );
}

static void qlua_forgetTypes( void )
{
   memset( qlua_types, 0, sizeof( qlua_types ) );
   qlua_openRegistry = NULL;
}

void qlua_setOutputHook( QluaOutputHook hook )
{
   qlua_outputHook = hook;
}

/*
 * print: every argument goes through the global tostring and becomes its own
 * line, on standard output and in the console.  What the log takes of it is
 * held to the scripts' share of the log (see log_scriptPrint).
 */
static int qlua_print( lua_State *L )
{
   int n = lua_gettop( L );
   lua_getglobal( L, "tostring" );
   for ( int i = 1; i <= n; i++ ) {
      lua_pushvalue( L, -1 );
      lua_pushvalue( L, i );
      lua_call( L, 1, 1 );
      const char *s = lua_tostring( L, -1 );
      if ( s == NULL )
         return luaL_error( L, "'tostring' must return a string to 'print'" );
      log_scriptPrint( s );
      if ( qlua_outputHook != NULL )
         qlua_outputHook( s, 1 );
      lua_pop( L, 1 );
   }
   return 0;
}

static int qlua_warn( lua_State *L )
{
   const char *s = luaL_checkstring( L, 1 );
   log_scriptWarn( s );
   if ( qlua_outputHook != NULL )
      qlua_outputHook( s, 1 );
   return 0;
}

static int qlua_debugPrint( lua_State *L )
{
   (void)L;
   return 0;
}

/* Translation lookups: the catalogues' answer, or the text itself. */
static int qlua_gettext( lua_State *L )
{
   const char *s = luaL_checkstring( L, 1 );
   lua_pushstring( L, _( s ) );
   return 1;
}

static int qlua_gettextNoop( lua_State *L )
{
   luaL_checkstring( L, 1 );
   lua_pushvalue( L, 1 );
   return 1;
}

static int qlua_ngettext( lua_State *L )
{
   const char *s = luaL_checkstring( L, 1 );
   const char *p = luaL_checkstring( L, 2 );
   lua_Integer n = luaL_checkinteger( L, 3 );
   lua_pushstring( L, n_( s, p, (unsigned long)n ) );
   return 1;
}

static int qlua_pgettext( lua_State *L )
{
   luaL_checkstring( L, 1 );
   const char *msg = luaL_checkstring( L, 2 );
   /* Without a catalogue the answer is the message: the key, which copies
    * both texts, is made only for a lookup. */
   if ( !gettext_translating() ) {
      lua_pushstring( L, msg );
      return 1;
   }
   /* The lookup key is the context, byte 4, then the message. */
   lua_pushvalue( L, 1 );
   lua_pushliteral( L, "\004" );
   lua_pushvalue( L, 2 );
   lua_concat( L, 3 );
   lua_pushstring( L, gettext_pgettext( lua_tostring( L, -1 ), msg ) );
   return 1;
}

static const luaL_Reg gettext_methods[] = {
   { "gettext", qlua_gettext },
   { "ngettext", qlua_ngettext },
   { "pgettext", qlua_pgettext },
   { "gettext_noop", qlua_gettextNoop },
   { 0, 0 } };

/* os.getenv never reveals the real environment: HOME is a fixed fake. */
static int qlua_osGetenv( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   if ( strcmp( name, "HOME" ) != 0 )
      return 0;
   lua_pushstring( L, "lua_home" );
   return 1;
}

static int qlua_log2( lua_State *L )
{
   double r = log2( luaL_checknumber( L, 1 ) );
   lua_pushnumber( L, isnan( r ) ? NAN : r );
   return 1;
}

/*
 * A data pack is downloaded content, so its scripts get nothing that reaches
 * past the game: no host files (loadfile, dofile), no host libraries or FFI
 * (the stock package table with its loaders, loadlib and preloaded ffi), no
 * bytecode (which the VM does not verify), no switching the JIT back on, and
 * no debug library (it reads and writes every local, upvalue, metatable and
 * hook).  newproxy goes too: a finalizer runs with hooks off, so a looping one
 * would escape the instruction budget.  The loaded-modules table is rebuilt
 * from what stays, as it would otherwise still hold the stock io, os, debug
 * and jit libraries.
 */
static void qlua_sandbox( lua_State *L )
{
   static const char *const removed[] = { "dofile", "loadfile", "require",
                                          "module", "newproxy", "debug",
                                          "jit", NULL };
   for ( int i = 0; removed[i] != NULL; i++ ) {
      lua_pushnil( L );
      lua_setglobal( L, removed[i] );
   }
   lua_getglobal( L, "string" );
   lua_pushnil( L );
   lua_setfield( L, -2, "dump" );
   lua_pop( L, 1 );
   qlua_patternRegister( L );
   qlua_chargeLibrary( L );
   qlua_coroutineRegister( L );

   lua_newtable( L ); /* loaded */
   static const char *const kept[] = { "_G", "coroutine", "table", "string",
                                       "math", "bit", "io", "os", "gettext",
                                       NULL };
   for ( int i = 0; kept[i] != NULL; i++ ) {
      lua_getglobal( L, kept[i] );
      lua_setfield( L, -2, kept[i] );
   }
   lua_newtable( L ); /* package */
   lua_pushstring( L, "?.lua;scripts/?.lua" );
   lua_setfield( L, -2, "path" );
   lua_pushstring( L, "" );
   lua_setfield( L, -2, "cpath" );
   lua_pushvalue( L, -2 );
   lua_setfield( L, -2, "loaded" );
   lua_newtable( L );
   lua_setfield( L, -2, "preload" );
   lua_pushvalue( L, -1 );
   lua_setfield( L, -3, "package" );
   lua_setglobal( L, "package" );
   lua_setfield( L, LUA_REGISTRYINDEX, "_LOADED" );
}

int qlua_callEnv( qlua_env env, int nargs, int nres, const char *func )
{
   qlua_env prev = __QLUA_CURENV;
   __QLUA_CURENV = env;
   int ret       = qlua_pcall( qorvL, nargs, nres, func );
   __QLUA_CURENV = prev;
   return ret;
}

int qlua_loadbuffer( lua_State *L, const char *buf, size_t len, const char *name )
{
   return luaL_loadbufferx( L, buf, len, name, "t" );
}

static lua_State *qlua_newState( void )
{
   lua_State *L = luaL_newstate();
   if ( L == NULL )
      ERR( "Failed to create new Lua state." );
   return L;
}

int lua_init( void )
{
   lua_State *L = qlua_newState();
   qorvL        = L;
   qlua_serial++;
   luaL_openlibs( L );

   /* table.unpack as in later Lua versions; no global unpack or pack. */
   lua_getglobal( L, "table" );
   lua_getglobal( L, "unpack" );
   lua_setfield( L, -2, "unpack" );
   lua_getglobal( L, "pack" );
   lua_setfield( L, -2, "pack" );
   lua_pop( L, 1 );
   lua_pushnil( L );
   lua_setglobal( L, "unpack" );
   lua_pushnil( L );
   lua_setglobal( L, "pack" );

   lua_register( L, "print", qlua_print );
   lua_register( L, "warn", qlua_warn );
   lua_register( L, "debug_print", qlua_debugPrint );

   lua_register( L, "_", qlua_gettext );
   lua_register( L, "N_", qlua_gettextNoop );
   lua_register( L, "n_", qlua_ngettext );
   lua_register( L, "p_", qlua_pgettext );
   luaL_register( L, "gettext", gettext_methods );
   lua_pop( L, 1 );

   /* Scripts reach files only through the file module. */
   lua_newtable( L );
   lua_setglobal( L, "io" );
   lua_newtable( L );
   lua_pushcfunction( L, qlua_osGetenv );
   lua_setfield( L, -2, "getenv" );
   lua_setglobal( L, "os" );

   lua_getglobal( L, "math" );
   lua_pushcfunction( L, qlua_log2 );
   lua_setfield( L, -2, "log2" );
   lua_pushnil( L );
   lua_setfield( L, -2, "mod" );
   lua_pop( L, 1 );

   qlua_sandbox( L );
   qlua_memInit( L );
   qlua_meterInit( L );
   lua_newtable( L );
   lua_setfield( L, LUA_REGISTRYINDEX, QLUA_PRIVATE );
   qlua_forgetTypes();
   qlua_openRegistry = lua_topointer( L, LUA_REGISTRYINDEX );
   return 0;
}

void lua_exit( void )
{
   if ( qorvL == NULL )
      return;
   lua_close( qorvL );
   qorvL         = NULL;
   qlua_meterExit();
   qlua_memForgetEnvs();
   qlua_forgetTypes();
   cache_table   = QLUA_NOREF;
   __QLUA_CURENV = QLUA_NOREF;
   /* A reference of the closed state names something else, or nothing, in
    * the next one: whoever kept one starts again from none. */
   for ( int i = 0; i < qlua_nholders; i++ )
      *qlua_holders[i] = QLUA_NOREF;
   qlua_nholders = 0;
}

unsigned int qlua_state( void )
{
   return ( qorvL != NULL ) ? qlua_serial : 0;
}

void qlua_forgetAtExit( int *holder )
{
   for ( int i = 0; i < qlua_nholders; i++ )
      if ( qlua_holders[i] == holder )
         return;
   if ( qlua_nholders >= QLUA_HOLDERS_MAX ) {
      WARN( "Too many kept script references: %d.", qlua_nholders );
      return;
   }
   qlua_holders[qlua_nholders++] = holder;
}

qlua_env qlua_newEnv( int rw )
{
   lua_State *L = qorvL;
   lua_newtable( L );
   lua_pushvalue( L, -1 );
   qlua_env env = luaL_ref( L, LUA_REGISTRYINDEX );

   lua_newtable( L );
   lua_pushvalue( L, LUA_GLOBALSINDEX );
   lua_setfield( L, -2, "__index" );
   lua_setmetatable( L, -2 );

   lua_pushvalue( L, -1 );
   lua_pushcclosure( L, qlua_require, 1 );
   lua_setfield( L, -2, "require" );

   lua_getglobal( L, "package" );
   if ( lua_istable( L, -1 ) ) {
      lua_pushstring( L, "?.lua;scripts/?.lua" );
      lua_setfield( L, -2, "path" );
      lua_pushstring( L, "" );
      lua_setfield( L, -2, "cpath" );
   }
   lua_pop( L, 1 );

   lua_pushvalue( L, -1 );
   lua_setfield( L, -2, "_G" );
   lua_pushboolean( L, rw );
   lua_setfield( L, -2, "__RW" );
   lua_newtable( L );
   lua_setfield( L, -2, "kelv" );
   lua_pop( L, 1 );
   /* The flag scripts see is theirs to overwrite; the one obeyed is kept
    * where they cannot reach it. */
   lua_pushboolean( L, rw );
   qlua_setPrivate( env, "__RW" );
   return env;
}

void qlua_freeEnv( qlua_env env )
{
   if ( qorvL == NULL || env < 0 )
      return;
   /* The handle's number is reused by the next environment: nothing the
    * engine kept for this one may carry over to it. */
   lua_getfield( qorvL, LUA_REGISTRYINDEX, QLUA_PRIVATE );
   if ( lua_istable( qorvL, -1 ) ) {
      lua_pushnil( qorvL );
      lua_rawseti( qorvL, -2, env );
   }
   lua_pop( qorvL, 1 );
   qlua_memForgetEnv( env );
   luaL_unref( qorvL, LUA_REGISTRYINDEX, env );
}

/* Pushes the private table of env, made when create is set; else nil when none. */
static void qlua_pushPrivate( lua_State *L, qlua_env env, int create )
{
   lua_getfield( L, LUA_REGISTRYINDEX, QLUA_PRIVATE );
   if ( !lua_istable( L, -1 ) || env < 0 ) {
      lua_pop( L, 1 );
      lua_pushnil( L );
      return;
   }
   lua_rawgeti( L, -1, env );
   if ( lua_isnil( L, -1 ) && create ) {
      lua_pop( L, 1 );
      lua_newtable( L );
      lua_pushvalue( L, -1 );
      lua_rawseti( L, -3, env );
   }
   lua_remove( L, -2 );
}

void qlua_setPrivate( qlua_env env, const char *name )
{
   lua_State *L = qorvL;
   qlua_pushPrivate( L, env, 1 );
   if ( lua_istable( L, -1 ) ) {
      lua_pushvalue( L, -2 );
      lua_setfield( L, -2, name );
   }
   lua_pop( L, 2 );
}

void qlua_getPrivate( qlua_env env, const char *name )
{
   lua_State *L = qorvL;
   qlua_pushPrivate( L, env, 0 );
   if ( lua_istable( L, -1 ) )
      lua_getfield( L, -1, name );
   else
      lua_pushnil( L );
   lua_remove( L, -2 );
}

/*
 * The engine reads and writes environments raw: a script may have put
 * functions in its environment's metatable, and the engine's own accesses
 * run outside any budgeted call.  A name the environment lacks is read from
 * the real globals, as the environment's __index does for its scripts.
 */
void qlua_getenv( qlua_env env, const char *name )
{
   lua_rawgeti( qorvL, LUA_REGISTRYINDEX, env );
   if ( lua_istable( qorvL, -1 ) ) {
      lua_pushstring( qorvL, name );
      lua_rawget( qorvL, -2 );
   } else
      lua_pushnil( qorvL );
   lua_remove( qorvL, -2 );
   if ( lua_isnil( qorvL, -1 ) ) {
      lua_pop( qorvL, 1 );
      lua_pushstring( qorvL, name );
      lua_rawget( qorvL, LUA_GLOBALSINDEX );
   }
}

void qlua_setenv( qlua_env env, const char *name )
{
   lua_rawgeti( qorvL, LUA_REGISTRYINDEX, env );
   if ( lua_istable( qorvL, -1 ) ) {
      lua_pushstring( qorvL, name );
      lua_pushvalue( qorvL, -3 );
      lua_rawset( qorvL, -3 );
   }
   lua_pop( qorvL, 2 );
}

int qlua_refenvtype( qlua_env env, const char *name, int type )
{
   qlua_getenv( env, name );
   if ( lua_type( qorvL, -1 ) == type )
      return luaL_ref( qorvL, LUA_REGISTRYINDEX );
   lua_pop( qorvL, 1 );
   return QLUA_NOREF;
}

void qlua_rawgetfield( lua_State *L, int ind, const char *key )
{
   if ( !lua_istable( L, ind ) ) {
      lua_pushnil( L );
      return;
   }
   ind = ( ind < 0 && ind > LUA_REGISTRYINDEX ) ? lua_gettop( L ) + ind + 1 : ind;
   lua_pushstring( L, key );
   lua_rawget( L, ind );
}

void qlua_rawsetfield( lua_State *L, int ind, const char *key )
{
   if ( !lua_istable( L, ind ) ) {
      lua_pop( L, 1 );
      return;
   }
   ind = ( ind < 0 && ind > LUA_REGISTRYINDEX ) ? lua_gettop( L ) + ind + 1 : ind;
   lua_pushstring( L, key );
   lua_insert( L, -2 );
   lua_rawset( L, ind );
}

/*
 * The metatable of a value type's values is a table of its own, never the
 * module table scripts see: a script that writes data.__gc or vec2.__index
 * changes its module table only, so no finalizer or metamethod of the
 * engine's values ever runs script code (a finalizer would run it with the
 * instruction budget's hook off).  getmetatable on a value still answers the
 * module table, and methods reach the values through __index to it.
 */
static void qlua_newValueMetatable( lua_State *L, int mod, const luaL_Reg *methods )
{
   lua_newtable( L );
   for ( const luaL_Reg *r = methods; r->name != NULL; r++ ) {
      if ( strncmp( r->name, "__", 2 ) != 0 )
         continue;
      lua_pushcfunction( L, r->func );
      lua_setfield( L, -2, r->name );
   }
   lua_pushvalue( L, mod );
   lua_setfield( L, -2, "__index" );
   lua_pushvalue( L, mod );
   lua_setfield( L, -2, "__metatable" );
}

/* Registry key of the table of value types' module tables, by type name. */
#define QLUA_VALUE_MODULES "_VALUE_MODULES"

void qlua_pushModule( lua_State *L, const char *name )
{
   /* A value type's registry entry is its values' metatable; its module
    * table is kept apart (a marker inside the script-writable module
    * tables could be forged). */
   lua_getfield( L, LUA_REGISTRYINDEX, QLUA_VALUE_MODULES );
   if ( lua_istable( L, -1 ) ) {
      lua_getfield( L, -1, name );
      lua_remove( L, -2 );
      if ( !lua_isnil( L, -1 ) )
         return;
   }
   lua_pop( L, 1 );
   lua_getfield( L, LUA_REGISTRYINDEX, name );
}

int qlua_register( qlua_env env, const char *name, const luaL_Reg *methods,
                   int metatable )
{
   lua_State *L = qorvL;
   qlua_pushModule( L, name );
   if ( lua_isnil( L, -1 ) ) {
      lua_pop( L, 1 );
      lua_newtable( L );
      if ( metatable ) {
         /* Scripts may still use the module table itself as a metatable. */
         lua_pushvalue( L, -1 );
         lua_setfield( L, -2, "__index" );
      }
      for ( const luaL_Reg *r = methods; r->name != NULL; r++ ) {
         lua_pushcfunction( L, r->func );
         lua_setfield( L, -2, r->name );
      }
      if ( metatable ) {
         lua_getfield( L, LUA_REGISTRYINDEX, QLUA_VALUE_MODULES );
         if ( !lua_istable( L, -1 ) ) {
            lua_pop( L, 1 );
            lua_newtable( L );
            lua_pushvalue( L, -1 );
            lua_setfield( L, LUA_REGISTRYINDEX, QLUA_VALUE_MODULES );
         }
         lua_pushvalue( L, -2 );
         lua_setfield( L, -2, name );
         lua_pop( L, 1 );
         qlua_newValueMetatable( L, lua_gettop( L ), methods );
      } else
         lua_pushvalue( L, -1 );
      lua_setfield( L, LUA_REGISTRYINDEX, name );
   }
   lua_rawgeti( L, LUA_REGISTRYINDEX, env );
   lua_getfield( L, -1, "kelv" );
   if ( lua_istable( L, -1 ) ) {
      lua_pushvalue( L, -3 );
      lua_setfield( L, -2, name );
   }
   lua_pop( L, 1 );
   lua_pushvalue( L, -2 );
   lua_setfield( L, -2, name );
   lua_pop( L, 2 );
   return 0;
}

int qlua_loadStandard( qlua_env env )
{
   qlua_register( env, "kelv", kelv_methods, 0 );
   if ( cache_table == QLUA_NOREF ) {
      lua_newtable( qorvL );
      cache_table = luaL_ref( qorvL, LUA_REGISTRYINDEX );
   }
   qlua_register( env, "var", var_methods, 0 );
   qlua_register( env, "planet", planet_methods, 1 );
   qlua_register( env, "system", system_methods, 1 );
   qlua_register( env, "jump", jump_methods, 1 );
   qlua_register( env, "time", time_methods, 1 );
   qlua_register( env, "player", playerL_methods, 0 );
   qlua_loadPilot( env );
   qlua_register( env, "ship", shipL_methods, 1 );
   qlua_register( env, "rnd", rnd_methods, 0 );
   qlua_register( env, "diff", diff_methods, 0 );
   qlua_register( env, "faction", faction_methods, 1 );
   qlua_register( env, "vec2", vector_methods, 1 );
   qlua_register( env, "outfit", outfitL_methods, 1 );
   qlua_register( env, "commodity", commodityL_methods, 1 );
   qlua_register( env, "news", news_methods, 1 );
   qlua_register( env, "shiplog", shiplog_methods, 0 );
   qlua_register( env, "file", fileL_methods, 1 );
   qlua_register( env, "data", dataL_methods, 1 );
   qlua_register( env, "debug", debugL_methods, 0 );
   return 0;
}

int qlua_loadGFX( qlua_env env )
{
   qlua_register( env, "gfx", gfxL_methods, 0 );
   qlua_register( env, "colour", colL_methods, 1 );
   qlua_register( env, "tex", texL_methods, 1 );
   qlua_register( env, "font", fontL_methods, 1 );
   qlua_register( env, "transform", transformL_methods, 1 );
   qlua_register( env, "shader", shaderL_methods, 1 );
   qlua_register( env, "canvas", canvasL_methods, 1 );
   return 0;
}

/*
 * Runs the function on top of the stack (a loaded chunk) in env with
 * __QLUA_CURENV pointing at env, restoring it whatever happens.
 */
static int qlua_runChunk( lua_State *L, qlua_env env )
{
   lua_rawgeti( L, LUA_REGISTRYINDEX, env );
   lua_setfenv( L, -2 );
   (void)L;
   return ( qlua_callEnv( env, 0, LUA_MULTRET, NULL ) == 0 ) ? 0 : -1;
}

int qlua_dofileenv( qlua_env env, const char *filename )
{
   if ( luaL_loadfilex( qorvL, filename, "t" ) != 0 )
      return -1;
   return qlua_runChunk( qorvL, env );
}

int qlua_dobufenv( qlua_env env, const char *buf, size_t len,
                   const char *name )
{
   if ( qlua_loadbuffer( qorvL, buf, len, name ) != 0 )
      return -1;
   return qlua_runChunk( qorvL, env );
}

int qlua_isRW( lua_State *L )
{
   if ( __QLUA_CURENV < 0 )
      return 0;
   qlua_pushPrivate( L, __QLUA_CURENV, 0 );
   int rw = 0;
   if ( lua_istable( L, -1 ) ) {
      lua_getfield( L, -1, "__RW" );
      rw = lua_toboolean( L, -1 );
      lua_pop( L, 1 );
   }
   lua_pop( L, 1 );
   return rw;
}

void qlua_checkRW( lua_State *L, const char *func )
{
   if ( !qlua_isRW( L ) )
      luaL_error( L, _( "Cannot call %s in read-only environment." ), func );
}

int qlua_invalidParameter( lua_State *L, const char *func )
{
   return luaL_error( L, _( "Invalid parameter for %s." ), func );
}

int qlua_errorQuoted( lua_State *L, const char *fmt, ... )
{
   va_list ap;
   va_start( ap, fmt );
   luaL_where( L, 1 );
   int         n = 1;
   const char *p = fmt;
   for ( const char *e = strchr( p, '%' ); e != NULL && e[1] != '\0'; e = strchr( p, '%' ) ) {
      lua_pushlstring( L, p, (size_t)( e - p ) );
      switch ( e[1] ) {
      case 's': {
         const char *s   = va_arg( ap, const char * );
         size_t      len = ( s != NULL ) ? strnlen( s, QLUA_QUOTE_MAX + 1 ) : 0;
         if ( s == NULL )
            lua_pushliteral( L, "(null)" );
         else if ( len > QLUA_QUOTE_MAX ) {
            lua_pushlstring( L, s, QLUA_QUOTE_MAX );
            lua_pushliteral( L, "..." );
            lua_concat( L, 2 );
         } else
            lua_pushlstring( L, s, len );
         break;
      }
      case 'd':
         lua_pushfstring( L, "%d", va_arg( ap, int ) );
         break;
      case 'c':
         lua_pushfstring( L, "%c", va_arg( ap, int ) );
         break;
      case 'f':
         lua_pushfstring( L, "%f", va_arg( ap, double ) );
         break;
      case 'p':
         lua_pushfstring( L, "%p", va_arg( ap, void * ) );
         break;
      case '%':
         lua_pushliteral( L, "%" );
         break;
      default:
         /* The script engine's formatting knows no more either. */
         lua_pushlstring( L, e, 2 );
      }
      n += 2;
      p = e + 2;
   }
   va_end( ap );
   lua_pushstring( L, p );
   lua_concat( L, n + 1 );
   return lua_error( L );
}

int qlua_error( lua_State *L, const char *fmt, ... )
{
   char    msg[LUA_IDSIZE + 512];
   va_list ap;
   va_start( ap, fmt );
   vsnprintf( msg, sizeof( msg ), fmt, ap );
   va_end( ap );
   return luaL_error( L, "%s", msg );
}

int qlua_tooFewArguments( lua_State *L, const char *func )
{
   return luaL_error( L, _( "Too few arguments for %s." ), func );
}

/*
 * The metatables of the value types in the open state, found by name on
 * first use (per state; lua_exit forgets them).  Handles are checked and
 * pushed thousands of times a step, and a lookup by name hashes the name
 * every time.  The table is keyed by the address of the name the caller
 * passes (the callers pass literals), each entry keeping a copy of the
 * name it was found under, so that another name at a reused address only
 * misses.  A type's metatable is set once, when its module is registered,
 * so an entry stays right for the life of the state.  Threads of other
 * states look up by name.
 *
 * The entry of a value type of the open state, found (and pushed, when
 * push is set) or null when L belongs to another state, the name does not
 * fit or no metatable is registered under it (nothing pushed then).
 */
static const QluaValueType *qlua_valueType( lua_State *L, const char *type, int push )
{
   if ( qorvL == NULL || !qlua_isOpenState( L ) )
      return NULL;
   /* The top seven bits of the address times the golden ratio: a slot. */
   unsigned int h = (unsigned int)( ( (uintptr_t)type * 0x9E3779B97F4A7C15ull ) >> 57 );
   for ( int n = 0; n < QLUA_TYPES_MAX; n++, h = ( h + 1 ) & ( QLUA_TYPES_MAX - 1 ) ) {
      QluaValueType *t = &qlua_types[h];
      if ( t->key == type && strcmp( t->name, type ) == 0 ) {
         if ( push )
            lua_rawgeti( L, LUA_REGISTRYINDEX, t->ref );
         return t;
      }
      if ( t->key != NULL && t->key != type )
         continue;
      /* An empty entry, or this address under another name. */
      size_t len = strlen( type );
      if ( len >= QLUA_TYPE_NAME_MAX )
         return NULL;
      lua_getfield( L, LUA_REGISTRYINDEX, type );
      if ( !lua_istable( L, -1 ) ) {
         lua_pop( L, 1 );
         return NULL;
      }
      if ( t->key != NULL )
         luaL_unref( L, LUA_REGISTRYINDEX, t->ref );
      t->mt = lua_topointer( L, -1 );
      lua_pushvalue( L, -1 );
      t->ref = luaL_ref( L, LUA_REGISTRYINDEX );
      memcpy( t->name, type, len + 1 );
      t->key = type;
      if ( !push )
         lua_pop( L, 1 );
      return t;
   }
   return NULL;
}

void *qlua_pushValue( lua_State *L, const char *type, const void *payload,
                      size_t size )
{
   void *p = lua_newuserdata( L, size );
   memcpy( p, payload, size );
   if ( qlua_valueType( L, type, 1 ) == NULL )
      lua_getfield( L, LUA_REGISTRYINDEX, type );
   lua_setmetatable( L, -2 );
   return p;
}

int qlua_hasMetatable( lua_State *L, int ind )
{
   if ( !lua_getmetatable( L, ind ) )
      return 0;
   lua_pop( L, 1 );
   return 1;
}

int qlua_isValue( lua_State *L, int ind, const char *type )
{
   /* A table given the module table as metatable is still not a value. */
   if ( lua_type( L, ind ) != LUA_TUSERDATA || lua_getmetatable( L, ind ) == 0 )
      return 0;
   const QluaValueType *t = qlua_valueType( L, type, 0 );
   if ( t != NULL ) {
      int ret = ( lua_topointer( L, -1 ) == t->mt );
      lua_pop( L, 1 );
      return ret;
   }
   lua_getfield( L, LUA_REGISTRYINDEX, type );
   int ret = lua_rawequal( L, -1, -2 );
   lua_pop( L, 2 );
   return ret;
}

void *qlua_checkValue( lua_State *L, int ind, const char *type )
{
   if ( qlua_isValue( L, ind, type ) )
      return lua_touserdata( L, ind );
   luaL_typerror( L, ind, type );
   return NULL;
}

/* Appends src to a bounded text buffer, cutting what does not fit. */
static void qlua_append( char *buf, size_t size, const char *src )
{
   size_t l = strlen( buf );
   if ( l + 1 >= size )
      return;
   size_t n = strlen( src );
   if ( n > size - 1 - l )
      n = size - 1 - l;
   memcpy( buf + l, src, n );
   buf[l + n] = '\0';
}

/*
 * Builds the candidate path of one template: the name in place of the first
 * "?" (or after the template), then every "." before the last one turned into
 * "/" so that a.b with "scripts/?.lua" gives "scripts/a/b.lua".
 */
static void qlua_candidate( char *out, size_t size, const char *tmpl,
                            size_t tlen, const char *name )
{
   out[0]        = '\0';
   const char *q = (const char *)memchr( tmpl, '?', tlen );
   char        part[QLUA_PATH_MAX];
   size_t      pre = ( q != NULL ) ? (size_t)( q - tmpl ) : tlen;
   if ( pre >= sizeof( part ) )
      pre = sizeof( part ) - 1;
   memcpy( part, tmpl, pre );
   part[pre] = '\0';
   qlua_append( out, size, part );
   qlua_append( out, size, name );
   if ( q != NULL ) {
      size_t post = tlen - pre - 1;
      if ( post >= sizeof( part ) )
         post = sizeof( part ) - 1;
      memcpy( part, q + 1, post );
      part[post] = '\0';
      qlua_append( out, size, part );
   }
   char *last = strrchr( out, '.' );
   for ( char *c = out; last != NULL && c < last; c++ )
      if ( *c == '.' )
         *c = '/';
}

/*
 * require bound to one environment (upvalue 1): a per-environment cache, the
 * built-in utf8, then the package.path templates searched in the data pack.
 */
static int qlua_require( lua_State *L )
{
   size_t      nlen;
   const char *name = luaL_checklstring( L, 1, &nlen );
   int         envt = lua_upvalueindex( 1 );
   /* No module has a longer path: refused before the search, or its error,
    * goes through the name again and again. */
   if ( nlen >= QLUA_PATH_MAX )
      return luaL_error( L, _( "require: a module name of %d bytes or more is no module." ),
                         QLUA_PATH_MAX );

   /* The environment's own cache only, never a global of that name. */
   lua_pushliteral( L, "_LOADED" );
   lua_rawget( L, envt );
   if ( !lua_istable( L, -1 ) ) {
      lua_pop( L, 1 );
      lua_newtable( L );
      lua_pushvalue( L, -1 );
      lua_setfield( L, envt, "_LOADED" );
   }
   int loaded = lua_gettop( L );
   lua_getfield( L, loaded, name );
   if ( !lua_isnil( L, -1 ) )
      return 1;
   lua_pop( L, 1 );

   if ( strcmp( name, "utf8" ) == 0 ) {
      luaopen_utf8( L );
      lua_pushvalue( L, -1 );
      lua_setfield( L, loaded, name );
      return 1;
   }

   lua_getglobal( L, "package" );
   if ( !lua_istable( L, -1 ) )
      return luaL_error( L, _( "require: package.path not found." ) );
   lua_getfield( L, -1, "path" );
   if ( !lua_isstring( L, -1 ) )
      return luaL_error( L, _( "require: package.path not found." ) );
   const char *path = lua_tostring( L, -1 );

   char   cand[QLUA_PATH_MAX];
   char   tried[QLUA_PATH_MAX] = "";
   char  *buf                  = NULL;
   size_t len                  = 0;
   for ( const char *t = path;; ) {
      const char *end = strchr( t, ';' );
      size_t      tl  = ( end != NULL ) ? (size_t)( end - t ) : strlen( t );
      qlua_candidate( cand, sizeof( cand ), t, tl, name );
      if ( PHYSFS_exists( cand ) ) {
         buf = qdata_read( cand, &len );
         if ( buf != NULL )
            break;
      }
      qlua_append( tried, sizeof( tried ), "\n   " );
      qlua_append( tried, sizeof( tried ), cand );
      if ( end == NULL )
         break;
      t = end + 1;
   }
   if ( buf == NULL )
      return luaL_error( L, _( "require: %s not found in qdata.\nTried:%s" ),
                         name, tried );

   /* Chunks are named by their pack path so tracebacks point at the file. */
   char chunkname[QLUA_PATH_MAX + 1];
   snprintf( chunkname, sizeof( chunkname ), "@%s", cand );
   int err = qlua_loadbuffer( L, buf, len, chunkname );
   free( buf );
   if ( err != 0 )
      return lua_error( L );
   lua_pushvalue( L, envt );
   lua_setfenv( L, -2 );
   lua_pushvalue( L, 1 );
   qlua_checkNesting( L ); /* A module may require itself. */
   lua_call( L, 1, 1 );
   if ( lua_isnil( L, -1 ) ) {
      lua_pop( L, 1 );
      lua_pushboolean( L, 1 );
   }
   lua_pushvalue( L, -1 );
   lua_setfield( L, loaded, name );
   return 1;
}