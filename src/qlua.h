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

/* Instructions one script call may run; past them it fails as a runaway.
 * The pack's heaviest calls (spawning a faction's fleets, over the
 * campaign's whole games, ten minutes of spawning and the AI at 4000 ships)
 * run a few thousand; this leaves them thousands of times that, and still
 * ends a runaway within a fraction of a second of the interpreter. */
#define QLUA_BUDGET 20000000

/* Protected call of the function below nargs arguments under the instruction
 * budget (a call inside another one gets no more than the outer has left);
 * func names the entry point in a runaway's error.  lua_pcall's result; it
 * never raises (a call nested too deeply fails with the error on the stack). */
int qlua_pcall( lua_State *L, int nargs, int nres, const char *func );
/* qlua_pcall with env as the running environment: lua_pcall's result, the error on the stack on failure. */
int qlua_callEnv( qlua_env env, int nargs, int nres, const char *func );
/* The running script calls, set aside while a nested loop waits for the
 * player (see qlua_budgetPause). */
typedef struct QluaPause_ {
   void   *budget;   /* The innermost running call, or null. */
   int64_t executed; /* Instructions counted when they were set aside. */
   int64_t wall_ns;  /* Monotonic clock then. */
   int64_t cpu_ns;   /* This thread's processor time then. */
   int     log_depth; /* Their share of the log, set aside (log_scriptPause). */
} QluaPause;
/* Sets the running script calls aside while a loop that waits for the player
 * runs inside them: their instruction count and processor clock stand still,
 * every call made meanwhile gets a budget of its own, and what the engine
 * logs meanwhile is not theirs. */
void qlua_budgetPause( QluaPause *pause );
/* Takes the calls set aside by qlua_budgetPause back up where they stood. */
void qlua_budgetResume( const QluaPause *pause );
/* The heaviest outermost script calls of the run that ended normally. */
typedef struct QluaPeak_ {
   int64_t steps;  /* Instructions (with the native work charged as such). */
   int64_t cpu_ns; /* Processor time. */
   int64_t heap;   /* The most bytes the script engine held (any time, calls or not). */
   char    steps_script[64], steps_func[64]; /* Who ran the most instructions. */
   char    cpu_script[64], cpu_func[64];     /* Who took the most processor time. */
} QluaPeak;
/* Copies out the heaviest calls so far. */
void qlua_budgetPeak( QluaPeak *peak );
/* Forgets them (a measurement starts from here). */
void qlua_budgetPeakReset( void );
/* Raises a script error when natives calling back into scripts have nested
 * so deep that the native stack could run out; called before each such call. */
void qlua_checkNesting( lua_State *L );
/* Forgets a quit request the player declined: calls from then on run on
 * their full budget again. */
void qlua_quitDeclined( void );
/* Sets the processor time (ms) after which a call is stopped whatever it
 * counted; 0 restores the default. */
void qlua_setTimeLimit( int ms );
/* Sets the instructions one outermost call may run, for tests that run a
 * runaway to its end; 0 restores QLUA_BUDGET. */
void qlua_setBudget( int steps );
/* Charges work a native function is about to do (in instructions) to the
 * running call; raises the runaway error instead when the call cannot pay
 * it, or (looked at every so often) is past its processor time or the game
 * is quitting.  The native must hold nothing across it that the error would
 * leak. */
void qlua_charge( lua_State *L, double steps );
/* qlua_charge for work proportional to a number of bytes copied or scanned. */
void qlua_chargeBytes( lua_State *L, double bytes );
/* Processor time (ns, optimised build) one charged step stands for: native
 * work charged at this rate takes no more than 0.8 s when it spends a
 * whole budget.  Natives convert what a unit of their work costs with it. */
#define QLUA_STEP_NS 40.
/* qlua_charge for engine code that must not raise (it holds state the error
 * would leave behind, or runs for scripts and the engine alike): charges the
 * running call, if any, and is true when that call must stop now.  The
 * caller then gives up its work and returns what it has; the call is
 * stopped at its next instruction, or by qlua_chargeCheck.  Always false
 * outside script calls, where it costs nothing. */
int qlua_chargeQuiet( double steps );
/* Raises the running call's stop error when engine work it ran gave up on
 * qlua_chargeQuiet; a binding calls it once that work has returned. */
void qlua_chargeCheck( lua_State *L );
/* What one outermost script call made of one kind of thing (see qlua_countMade). */
typedef struct QluaMade_ {
   uint64_t call; /* The outermost call it counts for. */
   int      n;    /* How many that call made. */
} QluaMade;
/* Counts one more thing made by the running outermost call (a call inside
 * another counts with it); false, counting nothing, when that call already
 * made max.  Outside any script call nothing is counted and it is true. */
int qlua_countMade( QluaMade *made, int max );
/*
 * One account of the memory scripts hold: the script engine's heap and every
 * native buffer made at a script's request (canvases and textures with their
 * GL memory, data blocks, fonts, copies the engine keeps of script values)
 * share one cap; see qlua_memStats for its figure.
 */
/* Counts bytes about to be allocated natively for the running script; when
 * they would pass the cap even after a full collection, raises a script
 * error ("not enough memory: ...") and counts nothing.  The caller holds
 * nothing across it that the error would leak, and gives the bytes back
 * with qlua_memRelease when it frees them (or when the allocation fails). */
void qlua_memReserve( lua_State *L, int64_t bytes );
/* qlua_memReserve for a caller that holds a resource: charges nothing and
 * raises nothing; 0 when counted, -1 (nothing counted) when they do not fit. */
int qlua_memTryReserve( lua_State *L, int64_t bytes );
/* Raises the error qlua_memReserve raises for bytes that did not fit. */
void qlua_memRefuse( lua_State *L, int64_t bytes );
/* qlua_memReserve that counts nothing: for a caller whose store counts what
 * it keeps itself (qlua_memTake), once the script's request was found to fit. */
void qlua_memEnsure( lua_State *L, int64_t bytes );
/* Counts bytes that must be held whatever the cap (a saved game's values,
 * a store that counts what it keeps). */
void qlua_memTake( int64_t bytes );
/* Gives back bytes counted by qlua_memReserve or qlua_memTake. */
void qlua_memRelease( int64_t bytes );
/* The account's figures. */
typedef struct QluaMem_ {
   int64_t  heap;        /* Bytes the script engine holds. */
   int64_t  native;      /* Native bytes counted for scripts. */
   int64_t  max;         /* The cap both share. */
   uint64_t collections; /* Full collections the engine ran (whole run). */
} QluaMem;
void qlua_memStats( QluaMem *mem );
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
