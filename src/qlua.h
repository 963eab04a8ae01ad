/*
 * The one Lua state and the per-script environments inside it.
 *
 * Every script runs in its own environment table whose globals fall back to
 * the state's real globals.  Modules are registered into environments; one
 * module table per name is shared by every environment of the state.
 */
#pragma once

#include <lua.hpp>
#include <stddef.h>
#include <stdint.h>

#include "gettext.h"

/* Handle of an environment: the registry reference of its table; -2 is none. */
typedef int qlua_env;

/* Registry reference meaning "no reference". */
#define QLUA_NOREF ( -2 )

/* The one Lua state of the program (whole run); null before lua_init and after lua_exit. */
extern lua_State *qorvL;
/* The environment whose code runs now; runners save, set and restore it. */
extern qlua_env __QLUA_CURENV;

/* Creates and adapts the Lua state (fatal on failure); returns 0. */
int lua_init( void );
/* Closes the Lua state once every environment has been released. */
void lua_exit( void );

/* The serial of the open state (a new one with every lua_init), 0 when
 * none is open: a reference kept in many records remembers the state it
 * belongs to, as lua_exit cannot reach them all. */
unsigned int qlua_state( void );
/* True when L is the open state or one of its threads. */
int qlua_isOpenState( lua_State *L );
/* Has lua_exit set *holder (a module's own environment handle or registry
 * reference, kept for the whole state) back to QLUA_NOREF; calling it again
 * for the same holder does nothing. */
void qlua_forgetAtExit( int *holder );

/* Creates an environment (read-write when rw is set) and returns its handle. */
qlua_env qlua_newEnv( int rw );
/* Releases an environment handle; negative handles and a closed state are ignored. */
void qlua_freeEnv( qlua_env env );
/* Pushes env[name]. */
void qlua_getenv( qlua_env env, const char *name );
/* Pops the top value into env[name]. */
void qlua_setenv( qlua_env env, const char *name );
/* A registry reference to env[name] when it has the Lua type, else QLUA_NOREF. */
int qlua_refenvtype( qlua_env env, const char *name, int type );

/* Pops the top value into the engine's own slot name of env, which no script
 * can read or change; the slot goes with the environment's handle. */
void qlua_setPrivate( qlua_env env, const char *name );
/* Pushes the engine's own slot name of env (nil when unset or env is gone). */
void qlua_getPrivate( qlua_env env, const char *name );

/* Pushes t[key] of the table at ind read raw, or nil when it is no table.
 * For the engine's reads of a script's tables outside any script call
 * (where a metamethod would run with no budget to end it). */
void qlua_rawgetfield( lua_State *L, int ind, const char *key );
/* Pops the top value into t[key] of the table at ind set raw (dropped when
 * it is no table). */
void qlua_rawsetfield( lua_State *L, int ind, const char *key );

/* Registers a module (a value type when metatable is set) into env; returns 0. */
int qlua_register( qlua_env env, const char *name, const luaL_Reg *methods,
                   int metatable );
/* Pushes the module table of that name (nil when it was never registered). */
void qlua_pushModule( lua_State *L, const char *name );
/* Registers the standard module set into env; returns 0. */
int qlua_loadStandard( qlua_env env );
/* Registers the graphics module set into env; returns 0. */
int qlua_loadGFX( qlua_env env );

/* Runs a host Lua file in env: 0 with its results on the stack, or -1 with the message. */
int qlua_dofileenv( qlua_env env, const char *filename );
/* Runs a buffer as a chunk of the given name in env: 0 with its results, or -1 with the message. */
int qlua_dobufenv( qlua_env env, const char *buf, size_t len,
                   const char *name );

#include "qlua_meter.h"
#include "qlua_mem.h"

/* qlua_pcall with env as the running environment: lua_pcall's result, the error on the stack on failure. */
int qlua_callEnv( qlua_env env, int nargs, int nres, const char *func );
/* Loads a text chunk (binary chunks are refused); luaL_loadbuffer's result. */
int qlua_loadbuffer( lua_State *L, const char *buf, size_t len, const char *name );

/* True when the environment running now is read-write. */
int qlua_isRW( lua_State *L );
/* Raises the read-only error naming func unless the running environment is read-write. */
void qlua_checkRW( lua_State *L, const char *func );
/* Raises "Invalid parameter for %s." naming func; never returns. */
int qlua_invalidParameter( lua_State *L, const char *func );
/* luaL_error as the script engine formats ("%s", "%d", "%c", "%f", "%p",
 * "%%"), quoting at most QLUA_QUOTE_MAX bytes of each text: a script's
 * hundred-megabyte name, quoted whole, is copied several times over before
 * the error is raised.  Every luaL_error of the engine is this one. */
#define QLUA_QUOTE_MAX 1024
int qlua_errorQuoted( lua_State *L, const char *fmt, ... );
#define luaL_error( L, ... ) qlua_errorQuoted( L, __VA_ARGS__ )
/* luaL_error formatted by the C library: the script engine's own formatting
 * ignores widths and precisions ("%.1f" would print every digit). */
int qlua_error( lua_State *L, const char *fmt, ... ) __attribute__( ( format( printf, 2, 3 ) ) );
/* Raises "Too few arguments for %s." naming func; never returns. */
int qlua_tooFewArguments( lua_State *L, const char *func );

/* Pushes a new userdata of a value type holding a copy of the payload; returns its address. */
void *qlua_pushValue( lua_State *L, const char *type, const void *payload,
                      size_t size );
/* True when the value at ind has a metatable (userdata scripts can reach
 * always do: one without is a handle the engine made). */
int qlua_hasMetatable( lua_State *L, int ind );
/* True when the value at ind is of the named value type (metatable identity). */
int qlua_isValue( lua_State *L, int ind, const char *type );
/* The payload at ind, or the argument-type error naming the type. */
void *qlua_checkValue( lua_State *L, int ind, const char *type );

#define QLUA_CHECKRW( L ) qlua_checkRW( L, __func__ )
#define QLUA_INVALID_PARAMETER( L ) qlua_invalidParameter( L, __func__ )
#define QLUA_MIN_ARGS( L, n )                                                  \
   do {                                                                        \
      if ( lua_gettop( L ) < ( n ) )                                           \
         qlua_tooFewArguments( L, __func__ );                                  \
   } while ( 0 )

/* Receives every text scripts print or warn (the console); null removes it. */
typedef void ( *QluaOutputHook )( const char *text, int escape );
void qlua_setOutputHook( QluaOutputHook hook );

/* Registry reference of the table shared by every environment with the standard set. */
extern int cache_table;
