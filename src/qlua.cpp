/*
 * The one Lua state and the per-script environments inside it.
 *
 * An environment is a plain table whose metatable sends missing names to the
 * real globals, so scripts see the standard libraries and every registered
 * module while their own assignments stay in their table.  The handle of an
 * environment is the registry reference of that table.
 */
#include "qlua.h"

#include <SDL.h>
#include <luajit.h>
#include <math.h>
#include <physfs.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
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
/* Registry key of the anchor thread (see qlua_anchorFunction). */
#define QLUA_ANCHOR "_BUDGET_ANCHOR"
#define QLUA_PATH_MAX 4096 /* Candidate paths and the tried list of require. */
#define QLUA_HOOK_STEP 1000 /* Instructions between two calls of the budget hook. */
/* One instruction may do native work as long as a string (comparing two,
 * turning one into a number for arithmetic: about a nanosecond a byte),
 * and no string is longer than the heap: the hook runs after at most this
 * many heap bytes times instructions, so that it looks at the clocks within
 * a second of such work however big the heap has grown. */
#define QLUA_HOOK_BYTES ( (int64_t)1 << 30 )
/* A call running this long is a runaway already: from then on it also looks
 * for a quit request, so that closing the window ends it at once. */
#define QLUA_QUIT_CHECK_AFTER 5000000
#define QLUA_QUIT_CHECK_STEP 1000000
/* What a call started after a quit request may still run (clean-up). */
#define QLUA_QUIT_BUDGET 1000000
/* Processor time past which a call is stopped whatever it counted: the
 * backstop for native work nothing charges (a concatenation of huge strings
 * is one instruction).  Far beyond what any budget of instructions takes. */
#define QLUA_TIME_LIMIT_MS 10000
/* Bytes of memory the script engine hands out, or native code copies or
 * scans, that cost as much as one counted instruction. */
#define QLUA_BYTES_PER_STEP 64
/* The largest single block a budgeted call may have the script engine
 * allocate: no script needs a string or buffer this big, and one copy of
 * it is as much work as a call may do in one go. */
#define QLUA_MAX_BLOCK ( (size_t)256 << 20 )
/* Bytes the script engine may hold in all while a script call runs; an
 * allocation past it fails as the call's memory error.  The pack's scripts
 * hold under 2 MiB through whole games of play and combat; this leaves a
 * script hundreds of times that, and stops what no instruction pays for (an
 * error message copied at every level it unwinds through). */
#define QLUA_HEAP_MAX ( (int64_t)512 << 20 )
/* The collector's pace while the scripts' memory is nearly full (the script
 * engine's own pace waits for its heap to double, which may lie past
 * QLUA_HEAP_MAX): once less than QLUA_GC_ROOM is left, a collection is due
 * when what was allocated since the last one reaches half of what that one
 * left free (at least QLUA_GC_STEP_MIN, at most QLUA_GC_STEP_MAX).  What a
 * collection costs is so paid for by allocations in proportion, however
 * much a script keeps alive, never by the number of calls. */
#define QLUA_GC_ROOM ( QLUA_HEAP_MAX / 4 )
#define QLUA_GC_STEP_MIN ( (int64_t)1 << 20 )
#define QLUA_GC_STEP_MAX ( QLUA_HEAP_MAX / 8 )
/* How far past QLUA_HEAP_MAX the script engine's blocks may go while a
 * collection is owed (see qlua_alloc). */
#define QLUA_HEAP_OVERDRAFT ( QLUA_HEAP_MAX / 4 )
/* Native work charged between two looks at the clocks (whichever comes
 * first: charges made, or instructions they came to).  Reading the
 * monotonic clock costs about as much as one charge. */
#define QLUA_CHARGE_CHECK_CALLS 64
#define QLUA_CHARGE_CHECK_STEP 65536
/* Native work looks for a quit request once its call has run this long,
 * and then this often (monotonic clock, ns): pumping the event queue is too
 * dear for every call, and no honest call runs this long. */
#define QLUA_QUIT_CHECK_NS ( (int64_t)100 * 1000000 )

/* The collector's pause (per cent of the live heap it waits for) and step
 * multiplier scripts may set: a pause much longer, or steps much shorter,
 * would let garbage pile up without end as the collector falls behind. */
#define QLUA_GC_PAUSE_MAX 1000
#define QLUA_GC_STEPMUL_MIN 100
/* Native stack kept free below the deepest script re-entry: a native that
 * calls back into scripts (a pattern callback, a sort comparator, a hook
 * run from a script) is refused once the stack is used down to this much
 * above its end, or half of it on a small stack. */
#define QLUA_STACK_RESERVE ( (size_t)4 << 20 )

/* One budgeted call; the innermost is the one running. */
typedef struct QluaBudget_ {
   struct QluaBudget_ *outer;
   int64_t             deadline;   /* Value of qlua_executed at which it is stopped. */
   int64_t             quit_check; /* Next value of qlua_executed to look for a quit. */
   int                 overtime;   /* Stopped for its processor time. */
   struct QluaBudget_ *root;       /* The outermost call, whose start every inner one shares. */
   int64_t             start_ns;   /* Monotonic clock when it began (the root's). */
   int64_t             start_cpu;  /* This thread's processor time then, or -1 (the root's). */
   const char         *func;       /* Entry point named by the caller, or null. */
   int                 anchor;     /* Its function's slot in qlua_anchor, or 0 when described. */
   int                 line;       /* Where that function was defined (once described). */
   char                script[LUA_IDSIZE];
} QluaBudget;

lua_State *qorvL        = NULL;     /* whole run */
qlua_env   __QLUA_CURENV = QLUA_NOREF; /* changes with every runner */
int        cache_table  = QLUA_NOREF; /* whole run, made with the first standard set */

static QluaOutputHook qlua_outputHook = NULL; /* the console, once it exists */

static int64_t     qlua_executed  = 0;    /* whole run: instructions counted by the hook */
static QluaBudget *qlua_budget    = NULL; /* per call: the innermost budgeted call */
static int         qlua_quitting  = 0;    /* per state: a quit was requested during a call */
static int         qlua_hookCount = QLUA_HOOK_STEP;
static int64_t     qlua_timeLimit = (int64_t)QLUA_TIME_LIMIT_MS * 1000000; /* whole run, in ns */
static int         qlua_budgetMax = QLUA_BUDGET; /* whole run: instructions per outermost call */
static uint64_t    qlua_outermost = 0;    /* whole run: outermost budgeted calls begun */
static lua_Alloc   qlua_baseAlloc = NULL; /* per state: the script engine's own allocator */
static void       *qlua_baseUd    = NULL;
static int64_t     qlua_heap      = 0;    /* per state: bytes the script engine holds */
static int64_t     qlua_heapPeak  = 0;    /* whole run: the most it held (see qlua_budgetPeak) */
static int64_t     qlua_native    = 0;    /* whole run: native bytes held for scripts (qlua_memReserve) */
static int64_t     qlua_gcBase    = 0;    /* per state: heap and native bytes after the last full collection */
static uint64_t    qlua_gcRuns    = 0;    /* whole run: full collections the engine ran */
static int64_t     qlua_gcDue     = QLUA_HEAP_MAX; /* per state: see qlua_gcPace */
static int         qlua_gcOwed    = 0;    /* per state: blocks were lent past the cap (qlua_alloc) */
static uint64_t    qlua_gcCall    = 0;    /* per state: the outermost call the last collection ran in */
static int         qlua_heapOpen  = 0;    /* per call set-up: the engine's own blocks, never refused */
static int         qlua_chargeCalls = 0;  /* whole run: charges since the clocks were read */
static int64_t     qlua_chargeCheckAt = 0; /* whole run: qlua_executed at which they are read again */
static int64_t     qlua_quitNs      = 0;  /* whole run: monotonic time of the next look for a quit */
/* Per state: a thread of the open state whose stack holds the function of
 * every running budgeted call, outermost first, until an error message
 * needs its description (see qlua_anchorFunction). */
static lua_State  *qlua_anchor    = NULL;
/* Whole run: the lowest native stack address a re-entry into scripts may
 * start from (0 when the stack's extent is unknown), and the thread it
 * belongs to. */
static uintptr_t    qlua_stackFloor  = 0;
static pthread_t    qlua_stackThread;
/* Whole run: the heaviest outermost call that ended normally. */
static QluaPeak     qlua_peak        = { 0, 0, 0, "", "", "", "" };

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
static int qlua_isOpenState( lua_State *L )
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
 * held to the scripts' share of the log (see log_scriptBegin).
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
      log_scriptBegin();
      LOGR( "%s", s );
      log_scriptEnd();
      if ( qlua_outputHook != NULL )
         qlua_outputHook( s, 1 );
      lua_pop( L, 1 );
   }
   return 0;
}

static int qlua_warn( lua_State *L )
{
   const char *s = luaL_checkstring( L, 1 );
   log_scriptBegin();
   WARN_AS( "cli_warn", "%s", s );
   log_scriptEnd();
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
   size_t      lc, lm;
   const char *ctx = luaL_checklstring( L, 1, &lc );
   const char *msg = luaL_checklstring( L, 2, &lm );
   /* The lookup key is the context, byte 4, then the message. */
   luaL_Buffer b;
   luaL_buffinit( L, &b );
   luaL_addlstring( &b, ctx, lc );
   luaL_addchar( &b, '\004' );
   luaL_addlstring( &b, msg, lm );
   luaL_pushresult( &b );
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

/* load and loadstring with the mode forced to text: no bytecode.  Parsing
 * a chunk given as one string is one native call the count hook never
 * interrupts: it is charged a step a byte before it starts (a reader
 * function runs as script code, under the hook). */
static int qlua_loadText( lua_State *L )
{
   int n = lua_gettop( L );
   if ( lua_type( L, 1 ) == LUA_TSTRING )
      qlua_charge( L, (double)lua_objlen( L, 1 ) );
   lua_pushvalue( L, lua_upvalueindex( 1 ) );
   lua_pushvalue( L, 1 );
   if ( n >= 2 )
      lua_pushvalue( L, 2 );
   else
      lua_pushnil( L );
   lua_pushliteral( L, "t" );
   qlua_checkNesting( L ); /* A reader function runs as script code. */
   int nargs = 3;
   if ( n >= 4 ) {
      lua_pushvalue( L, 4 );
      nargs++;
   }
   lua_call( L, nargs, LUA_MULTRET );
   return lua_gettop( L ) - n;
}

/*
 * Library functions whose native work grows with their arguments, one
 * instruction each for the count hook: what they read and what they build
 * is charged to the running call, so a loop of them ends like any runaway.
 * Allocation alone cannot tell, as equal strings are shared and a repeated
 * result allocates nothing.  The pattern functions count their own work as
 * they search (qlua_pattern.cpp).
 */
enum {
   QLUA_CHARGE_ARGS,    /* the string arguments before, the string results after */
   QLUA_CHARGE_RESULTS, /* the string results after (sub: no copy of its subject) */
   QLUA_CHARGE_REP,     /* string.rep: the result's length before */
   QLUA_CHARGE_CONCAT,  /* table.concat: every element to join before */
   QLUA_CHARGE_TABLE,   /* table.maxn, sort: the table's length before */
   QLUA_CHARGE_INSERT,  /* table.insert at a position: the elements moved before */
   QLUA_CHARGE_REMOVE,  /* table.remove at a position: the same */
   QLUA_CHARGE_GC,      /* collectgarbage: the heap before a full collection */
};

static double qlua_stringBytes( lua_State *L, int from, int to )
{
   double n = 0.;
   for ( int i = from; i <= to; i++ )
      if ( lua_type( L, i ) == LUA_TSTRING )
         n += (double)lua_objlen( L, i );
   return n;
}

static void qlua_chargeBefore( lua_State *L, int kind )
{
   int n = lua_gettop( L );
   switch ( kind ) {
   case QLUA_CHARGE_ARGS:
      qlua_chargeBytes( L, qlua_stringBytes( L, 1, n ) );
      break;
   case QLUA_CHARGE_REP:
      if ( lua_type( L, 1 ) == LUA_TSTRING && lua_isnumber( L, 2 ) ) {
         double times = lua_tonumber( L, 2 );
         double sep   = ( lua_type( L, 3 ) == LUA_TSTRING ) ? (double)lua_objlen( L, 3 ) : 0.;
         if ( times > 0. )
            qlua_chargeBytes( L, times * ( (double)lua_objlen( L, 1 ) + sep ) );
      }
      break;
   case QLUA_CHARGE_CONCAT:
      if ( lua_istable( L, 1 ) ) {
         double first = luaL_optnumber( L, 3, 1. );
         double last  = lua_isnoneornil( L, 4 ) ? (double)lua_objlen( L, 1 ) : lua_tonumber( L, 4 );
         double count = last - first + 1.;
         if ( count <= 0. )
            break;
         /* The elements are counted first: looking at them is work too. */
         qlua_charge( L, count / 8. );
         double bytes = count * (double)( lua_type( L, 2 ) == LUA_TSTRING ? lua_objlen( L, 2 ) : 0 );
         if ( first < INT_MIN || last > INT_MAX )
            break; /* The library refuses such a range itself. */
         for ( double i = first; i <= last; i++ ) {
            lua_rawgeti( L, 1, (int)i );
            if ( lua_isstring( L, -1 ) )
               bytes += (double)lua_objlen( L, -1 );
            lua_pop( L, 1 );
         }
         qlua_chargeBytes( L, bytes );
      }
      break;
   case QLUA_CHARGE_TABLE:
      if ( lua_istable( L, 1 ) ) {
         double len = (double)lua_objlen( L, 1 );
         qlua_charge( L, len * ( len > 2. ? log2( len ) : 1. ) / 8. );
      }
      break;
   case QLUA_CHARGE_INSERT:
   case QLUA_CHARGE_REMOVE:
      /* Only an insertion or removal before the end moves elements. */
      if ( lua_istable( L, 1 ) && lua_isnumber( L, 2 ) &&
           n >= ( kind == QLUA_CHARGE_INSERT ? 3 : 2 ) )
         qlua_charge( L, ( (double)lua_objlen( L, 1 ) - lua_tonumber( L, 2 ) ) / 8. );
      break;
   case QLUA_CHARGE_GC: {
      size_t      len;
      const char *opt = luaL_optlstring( L, 1, "collect", &len );
      /* The library's error would quote a long word whole. */
      if ( len > sizeof( "setstepmul" ) )
         luaL_error( L, "bad argument #1 to 'collectgarbage' (invalid option)" );
      if ( strcmp( opt, "collect" ) == 0 || strcmp( opt, "step" ) == 0 )
         qlua_chargeBytes( L, (double)lua_gc( L, LUA_GCCOUNT, 0 ) * 1024. );
      /* Memory a script drops must come back, whatever it keeps across
       * calls: the collector is never stopped nor slowed to a standstill. */
      else if ( strcmp( opt, "stop" ) == 0 )
         luaL_error( L, _( "collectgarbage: scripts may not stop the collector." ) );
      else if ( ( strcmp( opt, "setpause" ) == 0 && luaL_optnumber( L, 2, 0. ) > QLUA_GC_PAUSE_MAX ) ||
                ( strcmp( opt, "setstepmul" ) == 0 && luaL_optnumber( L, 2, 0. ) < QLUA_GC_STEPMUL_MIN ) )
         luaL_error( L, _( "collectgarbage: scripts may not slow the collector that far." ) );
      break;
   }
   default:
      break;
   }
}

static int qlua_charged( lua_State *L )
{
   int kind = (int)lua_tointeger( L, lua_upvalueindex( 2 ) );
   qlua_chargeBefore( L, kind );
   qlua_checkNesting( L ); /* A sort comparator may sort again. */
   lua_pushvalue( L, lua_upvalueindex( 1 ) );
   lua_insert( L, 1 );
   lua_call( L, lua_gettop( L ) - 1, LUA_MULTRET );
   int n = lua_gettop( L );
   if ( kind == QLUA_CHARGE_ARGS || kind == QLUA_CHARGE_RESULTS )
      qlua_chargeBytes( L, qlua_stringBytes( L, 1, n ) );
   return n;
}

static void qlua_chargeLibrary( lua_State *L )
{
   static const struct {
      const char *lib, *name;
      int         kind;
   } charged[] = {
      { "string", "upper", QLUA_CHARGE_ARGS },    { "string", "lower", QLUA_CHARGE_ARGS },
      { "string", "reverse", QLUA_CHARGE_ARGS },  { "string", "format", QLUA_CHARGE_ARGS },
      { "string", "sub", QLUA_CHARGE_RESULTS },   { "string", "rep", QLUA_CHARGE_REP },
      { "table", "concat", QLUA_CHARGE_CONCAT },  { "table", "insert", QLUA_CHARGE_INSERT },
      { "table", "remove", QLUA_CHARGE_REMOVE },   { "table", "maxn", QLUA_CHARGE_TABLE },
      { "table", "sort", QLUA_CHARGE_TABLE },     { NULL, "collectgarbage", QLUA_CHARGE_GC },
      { NULL, "tonumber", QLUA_CHARGE_ARGS },
   };
   for ( const auto &c : charged ) {
      if ( c.lib != NULL )
         lua_getglobal( L, c.lib );
      else
         lua_pushvalue( L, LUA_GLOBALSINDEX );
      lua_getfield( L, -1, c.name );
      lua_pushinteger( L, c.kind );
      lua_pushcclosure( L, qlua_charged, 2 );
      lua_setfield( L, -2, c.name );
      lua_pop( L, 1 );
   }
}

static void qlua_wrapLoader( lua_State *L, const char *name )
{
   lua_getglobal( L, name );
   lua_pushcclosure( L, qlua_loadText, 1 );
   lua_setglobal( L, name );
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
   qlua_wrapLoader( L, "load" );
   qlua_wrapLoader( L, "loadstring" );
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

/* Source name of a function for messages ("missions/x.lua"), and where it starts. */
static void qlua_describe( lua_State *L, int ind, char *script, int *line )
{
   lua_Debug ar;
   lua_pushvalue( L, ind );
   if ( lua_isfunction( L, -1 ) && lua_getinfo( L, ">S", &ar ) ) {
      /* A plain copy: this runs before every budgeted call. */
      size_t n = strnlen( ar.short_src, LUA_IDSIZE - 1 );
      memcpy( script, ar.short_src, n );
      script[n] = '\0';
      *line = ar.linedefined;
   } else {
      lua_pop( L, 1 );
      snprintf( script, LUA_IDSIZE, "?" );
      *line = -1;
   }
}

static void qlua_setHookCount( lua_State *L, int count );
static void qlua_hookFollowHeap( lua_State *L );
static void qlua_heapTidy( lua_State *L );
static void qlua_gcWatch( int grew );
static void qlua_collect( lua_State *L );

static int64_t qlua_clockNs( clockid_t clock )
{
   struct timespec t;
   clock_gettime( clock, &t );
   return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

void qlua_setTimeLimit( int ms )
{
   qlua_timeLimit = (int64_t)( ms > 0 ? ms : QLUA_TIME_LIMIT_MS ) * 1000000;
}

/* A quit request seen by a running call ends it, and every call after it
 * runs on the clean-up budget; when the player answers "no" the game plays
 * on, and so do its scripts. */
void qlua_quitDeclined( void )
{
   qlua_quitting = 0;
}

void qlua_setBudget( int steps )
{
   qlua_budgetMax = ( steps > 0 ) ? steps : QLUA_BUDGET;
}

/* Whether the outermost running call (whose start every inner call
 * shares) has used up its processor time.  The cheap monotonic clock is
 * read every time; this thread's processor time only once that has passed,
 * so a busy machine stops nobody.  Reading the processor time is a system
 * call, too dear for the start of every call (the AI makes thousands a
 * second): a call notes it when the hook first sees it running, a thousand
 * instructions at most after it began. */
static int qlua_pastTime( QluaBudget *b )
{
   QluaBudget *r = b->root;
   if ( r->start_cpu < 0 )
      r->start_cpu = qlua_clockNs( CLOCK_THREAD_CPUTIME_ID );
   if ( qlua_clockNs( CLOCK_MONOTONIC ) - r->start_ns < qlua_timeLimit )
      return 0;
   return qlua_clockNs( CLOCK_THREAD_CPUTIME_ID ) - r->start_cpu >= qlua_timeLimit;
}

/* Describes the function of a budgeted call that has kept it anchored
 * rather than described (L is a thread of the open state). */
static void qlua_budgetDescribe( lua_State *L, QluaBudget *b )
{
   if ( b->anchor == 0 )
      return;
   lua_pushvalue( qlua_anchor, b->anchor );
   lua_xmove( qlua_anchor, L, 1 );
   qlua_describe( L, -1, b->script, &b->line );
   lua_pop( L, 1 );
   b->anchor = 0;
}

/* The entry point of a budgeted call as its runaway error names it. */
static void qlua_budgetFunc( const QluaBudget *b, char *func, size_t size )
{
   if ( b->func != NULL )
      snprintf( func, size, "%s", b->func );
   else if ( b->line == 0 )
      snprintf( func, size, "%s", _( "main chunk" ) );
   else
      snprintf( func, size, _( "function at line %d" ), b->line );
}

/* Looks at the event queue for a quit request: once there is one, every
 * running call is past its end.  The request stays queued for the main loop. */
static void qlua_lookForQuit( QluaBudget *b )
{
   if ( qlua_quitting || !SDL_WasInit( SDL_INIT_EVENTS ) || !SDL_QuitRequested() )
      return;
   qlua_quitting = 1;
   for ( QluaBudget *o = b; o != NULL; o = o->outer )
      o->deadline = qlua_executed;
}

/* Whether the innermost call b must stop now: past its instructions (or a
 * quit), or past its processor time, which then ends every call it runs in. */
static int qlua_budgetSpent( QluaBudget *b )
{
   if ( qlua_executed < b->deadline ) {
      if ( !qlua_pastTime( b ) )
         return 0;
      for ( QluaBudget *o = b; o != NULL; o = o->outer ) {
         o->deadline = qlua_executed;
         o->overtime = 1;
      }
   }
   return 1;
}

/* Raises the error of the innermost call b that must stop, telling why;
 * where is the position in the script, or empty. */
static void qlua_budgetStop( lua_State *L, QluaBudget *b, const char *where )
{
   qlua_budgetDescribe( L, b );
   char func[64];
   qlua_budgetFunc( b, func, sizeof( func ) );
   if ( qlua_quitting )
      luaL_error( L, _( "%sScript '%s' was stopped in '%s': the game is quitting." ),
                  where, b->script, func );
   if ( b->overtime )
      luaL_error( L, _( "%sScript '%s' was stopped in '%s': it ran past %d ms of processor time." ),
                  where, b->script, func, (int)( qlua_timeLimit / 1000000 ) );
   luaL_error( L, _( "%sScript '%s' was stopped in '%s': it ran past its budget of %d instructions." ),
               where, b->script, func, qlua_budgetMax );
}

/*
 * Counts executed instructions for the whole run and stops the innermost
 * budgeted call once it is past its deadline.  From then on it fires at every
 * instruction until that call has unwound, so a script's own pcall cannot
 * catch the error and carry on looping.
 */
static void qlua_countHook( lua_State *L, lua_Debug *ar )
{
   qlua_executed += qlua_hookCount;
   QluaBudget *b = qlua_budget;
   if ( b == NULL )
      return;
   qlua_checkNesting( L );
   qlua_gcWatch( 0 );
   if ( qlua_gcOwed )
      qlua_collect( L );
   if ( !qlua_quitting && qlua_executed >= b->quit_check ) {
      b->quit_check = qlua_executed + QLUA_QUIT_CHECK_STEP;
      qlua_lookForQuit( b );
   }
   if ( !qlua_budgetSpent( b ) ) {
      qlua_hookFollowHeap( L );
      return;
   }
   qlua_setHookCount( L, 1 );

   char where[LUA_IDSIZE + 32] = "";
   if ( lua_getinfo( L, "Sl", ar ) && ar->currentline > 0 )
      snprintf( where, sizeof( where ), "%s:%d: ", ar->short_src, ar->currentline );
   qlua_budgetStop( L, b, where );
}

/* Instructions between two runs of the hook for the heap held now. */
static int qlua_hookStep( void )
{
   int64_t step = QLUA_HOOK_BYTES / ( qlua_heap > 1 ? qlua_heap : 1 );
   return ( step >= QLUA_HOOK_STEP ) ? QLUA_HOOK_STEP : ( step < 1 ) ? 1 : (int)step;
}

/* Runs the hook as often as the heap needs, unless the running call is
 * being stopped (the hook then fires at every instruction). */
static void qlua_hookFollowHeap( lua_State *L )
{
   if ( L == NULL || ( qlua_budget != NULL && qlua_executed >= qlua_budget->deadline ) )
      return;
   qlua_setHookCount( L, qlua_hookStep() );
}

static void qlua_setHookCount( lua_State *L, int count )
{
   if ( qlua_hookCount == count )
      return;
   qlua_hookCount = count;
   lua_sethook( L, qlua_countHook, LUA_MASKCOUNT, count );
}

/* Sets where the next collection is due (see QLUA_GC_ROOM) from what the
 * last one left. */
static void qlua_gcPace( void )
{
   int64_t step = ( QLUA_HEAP_MAX - qlua_gcBase ) / 2;
   step         = ( step < QLUA_GC_STEP_MIN ) ? QLUA_GC_STEP_MIN : step;
   step         = ( step > QLUA_GC_STEP_MAX ) ? QLUA_GC_STEP_MAX : step;
   qlua_gcDue   = qlua_gcBase + step;
   if ( qlua_gcDue < QLUA_HEAP_MAX - QLUA_GC_ROOM )
      qlua_gcDue = QLUA_HEAP_MAX - QLUA_GC_ROOM;
}

/*
 * Follows the scripts' memory as it grows (grew set) and shrinks.  What the
 * collector left is its lowest point since the last full collection.  Once
 * a collection is due, growth asks the script engine's own collector to run
 * from its next safe point on (its threshold set to what it holds now: the
 * one thing that may be done from inside its allocator), so that garbage
 * made by a loop the count hook rarely sees is still collected before the
 * cap refuses what the loop asks for next.  A block given back never
 * touches the state: it may be the state's own last block.
 */
static void qlua_gcWatch( int grew )
{
   int64_t used = qlua_heap + qlua_native;
   if ( used < qlua_gcBase ) {
      qlua_gcBase = used;
      qlua_gcPace();
   } else if ( grew && used >= qlua_gcDue && qorvL != NULL )
      lua_gc( qorvL, LUA_GCRESTART, 0 );
}

/*
 * Every block the script engine allocates is charged to the running call:
 * whatever a script builds (strings by repetition or concatenation, tables,
 * buffers of the script modules) counts, even when one instruction builds
 * much.  The charge is seen by the next run of the count hook.  Inside a
 * budgeted call a block beyond QLUA_MAX_BLOCK is refused, and so is any
 * block once the engine and the native buffers made for scripts hold
 * QLUA_HEAP_MAX in all (unless a collection owed may give it back, below):
 * the script engine reports either as a memory error of the script.  An error unwinding runs no instruction, yet may build a
 * new message at every level it passes, so the count alone cannot bound
 * what it holds.  Outside budgeted calls (and while one is set up) nothing
 * is refused: the engine's own use of the state is not protected, and a
 * refusal there would end the program.  The script engine cannot collect
 * from inside its allocator: it is asked ahead (qlua_gcWatch), and a
 * collection owed runs at the next safe point.
 */
static void *qlua_alloc( void *ud, void *ptr, size_t osize, size_t nsize )
{
   if ( nsize > osize ) {
      int64_t grow = (int64_t)( nsize - osize );
      if ( qlua_budget != NULL && !qlua_heapOpen ) {
         if ( nsize > QLUA_MAX_BLOCK )
            return NULL;
         /* Past the cap, a block is lent (up to QLUA_HEAP_OVERDRAFT) when
          * as much was allocated since the last collection, which may all
          * be garbage, or when no collection ran in this outermost call yet
          * (what the script let go of since is garbage nothing counted):
          * the collection it then owes runs at the next safe point, and
          * decides whether anything more is given. */
         int64_t used = qlua_heap + qlua_native;
         int64_t over = used + grow - QLUA_HEAP_MAX;
         if ( over > 0 ) {
            if ( over > QLUA_HEAP_OVERDRAFT ||
                 ( used - qlua_gcBase < over && qlua_gcCall == qlua_outermost ) )
               return NULL;
            qlua_gcOwed = 1;
         }
      }
      qlua_executed += grow / QLUA_BYTES_PER_STEP;
   }
   void *p = qlua_baseAlloc( ud, ptr, osize, nsize );
   if ( p != NULL || nsize == 0 ) {
      qlua_heap += (int64_t)nsize - (int64_t)( ptr != NULL ? osize : 0 );
      if ( qlua_heap > qlua_heapPeak )
         qlua_heapPeak = qlua_heap;
      qlua_gcWatch( nsize > osize );
      /* A big block (a long string) may be worked on by the very next
       * instructions: the hook follows at once. */
      if ( p != NULL && nsize > osize &&
           (int64_t)( nsize - osize ) >= QLUA_HOOK_BYTES / QLUA_HOOK_STEP )
         qlua_hookFollowHeap( qorvL );
   }
   return p;
}

static void qlua_collect( lua_State *L )
{
   lua_gc( L, LUA_GCCOLLECT, 0 );
   qlua_gcRuns++;
   qlua_gcOwed = 0;
   qlua_gcCall = qlua_outermost;
   qlua_gcBase = qlua_heap + qlua_native;
   qlua_gcPace();
}

/*
 * Collects fully between outermost calls, at the pace described at
 * QLUA_GC_ROOM: nothing while the scripts' memory has room, and once it is
 * nearly full, one collection per so much allocated, never one per call.
 * Inside a call the script engine's own collector is asked to keep up
 * instead (qlua_gcWatch), in steps as the call allocates.
 */
static void qlua_heapTidy( lua_State *L )
{
   qlua_gcWatch( 0 );
   if ( qlua_gcOwed || qlua_heap + qlua_native >= qlua_gcDue )
      qlua_collect( L );
}

/*
 * A buffer that would pass the scripts' memory is refused only after a
 * collection has given back what the scripts no longer hold.  That
 * collection is the asking call's work (a script retrying in a loop would
 * otherwise have the game collect without end).
 */
static int qlua_memFits( int64_t bytes )
{
   return bytes <= QLUA_HEAP_MAX - qlua_heap - qlua_native;
}

/* Whether a collection could make room for bytes that do not fit now. */
static int qlua_memCollectFor( lua_State *L, int64_t bytes )
{
   return !qlua_memFits( bytes ) && bytes <= QLUA_HEAP_MAX && qorvL != NULL &&
          qlua_isOpenState( L );
}

/* Counts bytes, collecting first when that could make room; the caller
 * has paid for the collection. */
static int qlua_memCount( lua_State *L, int64_t bytes )
{
   if ( bytes <= 0 )
      return 0;
   if ( qlua_memCollectFor( L, bytes ) )
      qlua_collect( L );
   if ( !qlua_memFits( bytes ) )
      return -1;
   qlua_native += bytes;
   qlua_gcWatch( 1 );
   return 0;
}

int qlua_memTryReserve( lua_State *L, int64_t bytes )
{
   /* The caller holds a resource: the collection is charged without
    * raising, and the call stops at its next instruction when spent. */
   if ( bytes > 0 && qlua_memCollectFor( L, bytes ) )
      (void)qlua_chargeQuiet( (double)qlua_heap / QLUA_BYTES_PER_STEP );
   return qlua_memCount( L, bytes );
}

void qlua_memRefuse( lua_State *L, int64_t bytes )
{
   qlua_error( L, _( "not enough memory: %.1f MiB more would pass the %d MiB that scripts may hold "
                     "(%.1f MiB held)." ),
               (double)bytes / ( 1 << 20 ), (int)( QLUA_HEAP_MAX >> 20 ),
               (double)( qlua_heap + qlua_native ) / ( 1 << 20 ) );
}

void qlua_memReserve( lua_State *L, int64_t bytes )
{
   if ( bytes <= 0 )
      return;
   if ( qlua_memCollectFor( L, bytes ) )
      qlua_chargeBytes( L, (double)qlua_heap );
   if ( qlua_memCount( L, bytes ) != 0 )
      qlua_memRefuse( L, bytes );
}

void qlua_memEnsure( lua_State *L, int64_t bytes )
{
   qlua_memReserve( L, bytes );
   qlua_memRelease( bytes );
}

void qlua_memTake( int64_t bytes )
{
   if ( bytes <= 0 )
      return;
   qlua_native += bytes;
   qlua_gcWatch( 1 );
}

void qlua_memRelease( int64_t bytes )
{
   if ( bytes <= 0 )
      return;
   qlua_native = ( bytes < qlua_native ) ? qlua_native - bytes : 0;
   qlua_gcWatch( 0 );
}

void qlua_memStats( QluaMem *mem )
{
   mem->heap        = qlua_heap;
   mem->native      = qlua_native;
   mem->max         = QLUA_HEAP_MAX;
   mem->collections = qlua_gcRuns;
}

/*
 * Native work is charged before it is done, and a native that charges as it
 * goes (a pattern search) is a long stretch the count hook never sees: so a
 * charge also looks, every so often, at what the hook looks at (the
 * processor time backstop, and a quit request once the call has run long),
 * and stops the call from inside the native.  Every charging native holds
 * nothing across its charges that the error would leak.  Whether the running
 * call b must stop once steps more are charged; a call that must stop has the
 * count hook fire at its next instruction.
 */
static int qlua_chargeSpent( QluaBudget *b, double steps )
{
   if ( qlua_executed >= b->deadline )
      return 1;
   /* Refused before the work is done: a charge that passes the end of the
    * call stops it at once, as the count hook would. */
   if ( steps >= (double)( b->deadline - qlua_executed ) ) {
      qlua_executed = b->deadline;
      return 1;
   }
   if ( steps > 0. )
      qlua_executed += (int64_t)steps;
   if ( ++qlua_chargeCalls < QLUA_CHARGE_CHECK_CALLS && qlua_executed < qlua_chargeCheckAt )
      return 0;
   qlua_chargeCalls = 0;
   qlua_chargeCheckAt = qlua_executed + QLUA_CHARGE_CHECK_STEP;
   int64_t now      = qlua_clockNs( CLOCK_MONOTONIC );
   if ( !qlua_quitting && now - b->root->start_ns >= QLUA_QUIT_CHECK_NS && now >= qlua_quitNs ) {
      qlua_quitNs = now + QLUA_QUIT_CHECK_NS;
      qlua_lookForQuit( b );
   }
   return qlua_budgetSpent( b );
}

void qlua_charge( lua_State *L, double steps )
{
   QluaBudget *b = qlua_budget;
   if ( b == NULL || !( steps > 0. ) )
      return;
   if ( qlua_chargeSpent( b, steps ) ) {
      qlua_setHookCount( L, 1 );
      qlua_budgetStop( L, b, "" );
   }
}

int qlua_chargeQuiet( double steps )
{
   QluaBudget *b = qlua_budget;
   if ( b == NULL )
      return 0;
   if ( !( steps >= 0. ) )
      steps = 0.;
   if ( !qlua_chargeSpent( b, steps ) )
      return 0;
   if ( qorvL != NULL )
      qlua_setHookCount( qorvL, 1 );
   return 1;
}

void qlua_chargeCheck( lua_State *L )
{
   QluaBudget *b = qlua_budget;
   if ( b != NULL && qlua_executed >= b->deadline ) {
      qlua_setHookCount( L, 1 );
      qlua_budgetStop( L, b, "" );
   }
}

void qlua_chargeBytes( lua_State *L, double bytes )
{
   qlua_charge( L, bytes / QLUA_BYTES_PER_STEP );
}

/* Notes where the native stack of the thread that opens the state ends. */
static void qlua_stackInit( void )
{
   pthread_attr_t attr;
   qlua_stackFloor  = 0;
   qlua_stackThread = pthread_self();
   if ( pthread_getattr_np( qlua_stackThread, &attr ) != 0 )
      return;
   void  *addr = NULL;
   size_t size = 0;
   if ( pthread_attr_getstack( &attr, &addr, &size ) == 0 && addr != NULL && size > 0 ) {
      size_t reserve  = ( size / 2 < QLUA_STACK_RESERVE ) ? size / 2 : QLUA_STACK_RESERVE;
      qlua_stackFloor = (uintptr_t)addr + reserve;
   }
   pthread_attr_destroy( &attr );
}

/*
 * Natives that call back into scripts nest on the native stack, and a
 * script can make them nest without end (a pattern callback that runs the
 * same pattern again): the native stack would overflow, which no script
 * error catches.  Each such re-entry looks first at how deep it stands.
 */
static int qlua_nestedTooDeep( void )
{
   if ( qlua_stackFloor == 0 || !pthread_equal( pthread_self(), qlua_stackThread ) )
      return 0;
   return (uintptr_t)__builtin_frame_address( 0 ) < qlua_stackFloor;
}

static const char *qlua_nestedMessage( void )
{
   return _( "Script calls nested too deeply: native calls back into scripts "
             "went past their depth." );
}

void qlua_checkNesting( lua_State *L )
{
   if ( qlua_nestedTooDeep() )
      luaL_error( L, "%s", qlua_nestedMessage() );
}

void qlua_budgetPeak( QluaPeak *peak )
{
   *peak      = qlua_peak;
   peak->heap = qlua_heapPeak;
}

void qlua_budgetPeakReset( void )
{
   memset( &qlua_peak, 0, sizeof( qlua_peak ) );
   qlua_heapPeak = qlua_heap;
}

/* Notes an outermost call that ended normally when it is the heaviest yet,
 * in instructions or in processor time (known for calls the count hook saw
 * running, the only ones that can weigh anything). */
static void qlua_notePeak( lua_State *L, QluaBudget *b, int64_t used )
{
   int64_t cpu = 0;
   if ( b->start_cpu >= 0 )
      cpu = qlua_clockNs( CLOCK_THREAD_CPUTIME_ID ) - b->start_cpu;
   if ( used <= qlua_peak.steps && cpu <= qlua_peak.cpu_ns )
      return;
   qlua_budgetDescribe( L, b );
   char func[64];
   qlua_budgetFunc( b, func, sizeof( func ) );
   if ( used > qlua_peak.steps ) {
      qlua_peak.steps = used;
      snprintf( qlua_peak.steps_script, sizeof( qlua_peak.steps_script ), "%s", b->script );
      snprintf( qlua_peak.steps_func, sizeof( qlua_peak.steps_func ), "%s", func );
   }
   if ( cpu > qlua_peak.cpu_ns ) {
      qlua_peak.cpu_ns = cpu;
      snprintf( qlua_peak.cpu_script, sizeof( qlua_peak.cpu_script ), "%s", b->script );
      snprintf( qlua_peak.cpu_func, sizeof( qlua_peak.cpu_func ), "%s", func );
   }
}

int qlua_countMade( QluaMade *made, int max )
{
   if ( qlua_budget == NULL )
      return 1;
   if ( made->call != qlua_outermost ) {
      made->call = qlua_outermost;
      made->n    = 0;
   }
   if ( made->n >= max )
      return 0;
   made->n++;
   return 1;
}

/*
 * The budget needs the count hook to see every loop, and compiled traces
 * never call it: the JIT stays off.  The hook stays installed for the whole
 * run (it costs a call every QLUA_HOOK_STEP instructions).
 */
static void qlua_budgetInit( lua_State *L )
{
   luaJIT_setmode( L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF );
   qlua_baseAlloc = lua_getallocf( L, &qlua_baseUd );
   lua_setallocf( L, qlua_alloc, qlua_baseUd );
   /* What the state holds already goes through this allocator when freed. */
   qlua_heap       = (int64_t)lua_gc( L, LUA_GCCOUNT, 0 ) * 1024 + lua_gc( L, LUA_GCCOUNTB, 0 );
   qlua_heapPeak   = qlua_heap;
   qlua_gcBase     = qlua_heap + qlua_native;
   qlua_gcOwed     = 0;
   qlua_gcPace();
   qlua_heapOpen   = 0;
   qlua_budget    = NULL;
   qlua_quitting  = 0;
   qlua_hookCount = QLUA_HOOK_STEP;
   lua_sethook( L, qlua_countHook, LUA_MASKCOUNT, QLUA_HOOK_STEP );
}

/*
 * A runaway error names the script and function its call began in, but
 * almost no call ends in one: describing the function before every call
 * (the AI makes thousands a step) costs more than the rest of the
 * bookkeeping together.  The function is kept on the anchor thread's stack
 * instead, alive and unchanged however the call itself goes on (a tail
 * call replaces it on the call stack), and described if an error needs it.
 * Its slot there, or 0 when L belongs to no open state (the caller
 * describes it at once then).
 */
static int qlua_anchorFunction( lua_State *L, int ind )
{
   if ( qlua_anchor == NULL || !qlua_isOpenState( L ) || !lua_checkstack( qlua_anchor, 1 ) )
      return 0;
   lua_pushvalue( L, ind );
   lua_xmove( L, qlua_anchor, 1 );
   return lua_gettop( qlua_anchor );
}

/*
 * Never raises: its callers set up what the call needs (the running
 * environment, the owner of a hook) and put it back when it returns, which
 * an error raised here would skip.  A call too deeply nested is refused as
 * a failed call instead, and the engine's own blocks of the set-up are not
 * refused when the heap is full.
 */
int qlua_pcall( lua_State *L, int nargs, int nres, const char *func )
{
   if ( qlua_nestedTooDeep() ) {
      qlua_heapOpen++;
      lua_pop( L, nargs + 1 );
      lua_pushstring( L, qlua_nestedMessage() );
      qlua_heapOpen--;
      return LUA_ERRRUN;
   }
   if ( qlua_budget == NULL )
      qlua_heapTidy( L );
   QluaBudget b;
   qlua_heapOpen++;
   b.outer  = qlua_budget;
   b.func   = func;
   b.anchor = qlua_anchorFunction( L, -nargs - 1 );
   if ( b.anchor == 0 )
      qlua_describe( L, -nargs - 1, b.script, &b.line );
   qlua_heapOpen--;
   int64_t budget = qlua_quitting ? QLUA_QUIT_BUDGET : qlua_budgetMax;
   b.deadline     = qlua_executed + budget;
   if ( b.outer != NULL && b.outer->deadline < b.deadline )
      b.deadline = b.outer->deadline;
   b.quit_check = qlua_executed + QLUA_QUIT_CHECK_AFTER;
   b.overtime   = 0;
   b.root      = ( b.outer != NULL ) ? b.outer->root : &b;
   if ( b.outer == NULL )
      qlua_outermost++;
   b.start_ns  = ( b.outer != NULL ) ? b.outer->start_ns : qlua_clockNs( CLOCK_MONOTONIC );
   b.start_cpu = -1;
   qlua_budget  = &b;
   /* Whatever is logged while a script runs (its own lines, and the
    * warnings the natives it calls give about what it passed them) takes
    * from the scripts' share of the log. */
   log_scriptBegin();
   int ret      = lua_pcall( L, nargs, nres, 0 );
   log_scriptEnd();
   qlua_budget  = b.outer;
   if ( qlua_budget == NULL )
      qlua_heapTidy( L );
   /* The deadline moved on by whatever ran while the call waited for the
    * player, so this is the call's own work. */
   if ( ret == 0 && b.outer == NULL )
      qlua_notePeak( L, &b, qlua_executed - ( b.deadline - budget ) );
   if ( b.anchor > 0 )
      lua_settop( qlua_anchor, b.anchor - 1 );
   /* Back to counting in steps unless the caller is itself past its end. */
   if ( qlua_budget == NULL || qlua_executed < qlua_budget->deadline )
      qlua_hookFollowHeap( L );
   return ret;
}

/*
 * A dialogue opened from a script call runs the frame loop until the player
 * answers, and every frame calls scripts (the HUD, hooks, the dialogue's own
 * callbacks).  Waiting is none of the opener's work: its count and clock
 * stand still, and calls made meanwhile are outermost calls of their own,
 * each with a whole budget, as they would be outside the dialogue.
 */
void qlua_budgetPause( QluaPause *pause )
{
   pause->budget    = qlua_budget;
   pause->executed  = qlua_executed;
   pause->log_depth = log_scriptPause();
   pause->wall_ns  = 0;
   pause->cpu_ns   = 0;
   if ( qlua_budget == NULL )
      return;
   pause->wall_ns = qlua_clockNs( CLOCK_MONOTONIC );
   pause->cpu_ns  = qlua_clockNs( CLOCK_THREAD_CPUTIME_ID );
   qlua_budget    = NULL;
   qlua_hookFollowHeap( qorvL );
}

void qlua_budgetResume( const QluaPause *pause )
{
   log_scriptResume( pause->log_depth );
   QluaBudget *b = (QluaBudget *)pause->budget;
   if ( b == NULL )
      return;
   int64_t spent = qlua_executed - pause->executed;
   int64_t wall  = qlua_clockNs( CLOCK_MONOTONIC ) - pause->wall_ns;
   int64_t cpu   = qlua_clockNs( CLOCK_THREAD_CPUTIME_ID ) - pause->cpu_ns;
   for ( QluaBudget *o = b; o != NULL; o = o->outer ) {
      o->deadline += spent;
      o->quit_check += spent;
      /* A quit asked for meanwhile leaves them what a call started now gets. */
      if ( qlua_quitting && o->deadline > qlua_executed + QLUA_QUIT_BUDGET )
         o->deadline = qlua_executed + QLUA_QUIT_BUDGET;
   }
   b->root->start_ns += wall;
   if ( b->root->start_cpu >= 0 )
      b->root->start_cpu += cpu;
   qlua_budget = b;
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
   qlua_budgetInit( L );
   qlua_stackInit();
   lua_newtable( L );
   lua_setfield( L, LUA_REGISTRYINDEX, QLUA_PRIVATE );
   qlua_forgetTypes();
   qlua_openRegistry = lua_topointer( L, LUA_REGISTRYINDEX );
   qlua_anchor        = lua_newthread( L );
   lua_setfield( L, LUA_REGISTRYINDEX, QLUA_ANCHOR );
   return 0;
}

void lua_exit( void )
{
   if ( qorvL == NULL )
      return;
   lua_close( qorvL );
   qorvL         = NULL;
   qlua_anchor   = NULL;
   qlua_forgetTypes();
   cache_table   = QLUA_NOREF;
   __QLUA_CURENV = QLUA_NOREF;
   qlua_budget   = NULL;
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
