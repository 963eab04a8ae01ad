/*
 * The meter of script calls: the instruction budget every call runs under,
 * the count hook that keeps it, the charges natives make for their work, the
 * processor-time backstop, the look for a quit request, and the guard on
 * natives that call back into scripts.
 */
#include "qlua_meter.h"

#include <SDL.h>
#include <atomic>
#include <signal.h>
#include <luajit.h>
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "font.h"
#include "gettext.h"
#include "log.h"
#include "qlua.h"
#include "qlua_canvas.h"
#include "qlua_gfx.h"
#include "qlua_mem.h"

/* Registry key of the anchor thread (see qlua_anchorFunction). */
#define QLUA_ANCHOR "_BUDGET_ANCHOR"
/* Instructions between two calls of the budget hook, whatever the scripts
 * hold (the clocks are watched from outside: see qlua_watch). */
#define QLUA_HOOK_STEP 1000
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
/* Native work charged between two looks at the clocks (whichever comes
 * first: charges made, or instructions they came to).  Reading the
 * monotonic clock costs about as much as one charge. */
#define QLUA_CHARGE_CHECK_CALLS 64
#define QLUA_CHARGE_CHECK_STEP 65536
/* Native work and long instructions look for a quit request once their
 * call has run this long, and then this often (monotonic clock, ns): pumping
 * the event queue is too dear for every call, and no honest call runs this
 * long. */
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

static int64_t     qlua_executed  = 0;    /* whole run: instructions counted by the hook */
static QluaBudget *qlua_budget    = NULL; /* per call: the innermost budgeted call */
static int         qlua_quitting  = 0;    /* per state: a quit was requested during a call */
static volatile sig_atomic_t qlua_hookCount = QLUA_HOOK_STEP; /* set by the watch too (qlua_watchPoke) */
static int64_t     qlua_timeLimit = (int64_t)QLUA_TIME_LIMIT_MS * 1000000; /* whole run, in ns */
static int         qlua_budgetMax = QLUA_BUDGET; /* whole run: instructions per outermost call */
static uint64_t    qlua_outermost = 0;    /* whole run: outermost budgeted calls begun */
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

static void qlua_chargeFunctions( lua_State *L )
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

void qlua_chargeLibrary( lua_State *L )
{
   qlua_wrapLoader( L, "load" );
   qlua_wrapLoader( L, "loadstring" );
   qlua_chargeFunctions( L );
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
static void qlua_watchInit( void );
static void qlua_watchCall( int64_t start );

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
static int qlua_pastTime( QluaBudget *b, int64_t now )
{
   QluaBudget *r = b->root;
   if ( r->start_cpu < 0 )
      r->start_cpu = qlua_clockNs( CLOCK_THREAD_CPUTIME_ID );
   if ( now - r->start_ns < qlua_timeLimit )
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
static int qlua_budgetSpent( QluaBudget *b, int64_t now )
{
   if ( qlua_executed < b->deadline ) {
      if ( !qlua_pastTime( b, now ) )
         return 0;
      for ( QluaBudget *o = b; o != NULL; o = o->outer ) {
         o->deadline = qlua_executed;
         o->overtime = 1;
      }
   }
   return 1;
}

/* Whether the innermost call b must stop now, looking for a quit request
 * first once its call has run long (the hook and the charges look here). */
static int qlua_lookAtClocks( QluaBudget *b )
{
   int64_t now = qlua_clockNs( CLOCK_MONOTONIC );
   if ( !qlua_quitting && now - b->root->start_ns >= QLUA_QUIT_CHECK_NS && now >= qlua_quitNs ) {
      qlua_quitNs = now + QLUA_QUIT_CHECK_NS;
      qlua_lookForQuit( b );
   }
   return qlua_budgetSpent( b, now );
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
   if ( b == NULL ) {
      qlua_setHookCount( L, QLUA_HOOK_STEP );
      return;
   }
   qlua_checkNesting( L );
   qlua_memSafePoint( L );
   if ( !qlua_quitting && qlua_executed >= b->quit_check ) {
      b->quit_check = qlua_executed + QLUA_QUIT_CHECK_STEP;
      qlua_lookForQuit( b );
   }
   if ( !qlua_lookAtClocks( b ) ) {
      qlua_setHookCount( L, QLUA_HOOK_STEP );
      return;
   }
   qlua_setHookCount( L, 1 );

   char where[LUA_IDSIZE + 32] = "";
   if ( lua_getinfo( L, "Sl", ar ) && ar->currentline > 0 )
      snprintf( where, sizeof( where ), "%s:%d: ", ar->short_src, ar->currentline );
   qlua_budgetStop( L, b, where );
}

static void qlua_setHookCount( lua_State *L, int count )
{
   if ( qlua_hookCount == count || L == NULL )
      return;
   qlua_hookCount = count;
   lua_sethook( L, qlua_countHook, LUA_MASKCOUNT, count );
}

void qlua_meterSoon( void )
{
   qlua_setHookCount( qorvL, 1 );
}

/*
 * Some single instructions work as long as a string (comparing two, turning
 * one into a number for arithmetic), and nothing charges them: a loop of
 * them runs the count hook a thousand such instructions apart.  The clocks
 * are watched from outside instead: a thread looks every QLUA_WATCH_NS at
 * how long the outermost call has run, and once it has run long enough that
 * a look for a quit may be due (QLUA_QUIT_CHECK_NS, far below the processor
 * time it may take), has the hook run at the next instruction: a signal to
 * the thread that runs the scripts, whose handler only sets the hook's
 * count (the script engine's own interpreter does the same on an
 * interrupt).  The thread reads nothing of the state.  So the hook's pace never
 * depends on what a script holds, and no honest call pays anything for it:
 * calls shorter than that are never looked at.
 */
#define QLUA_WATCH_NS ( (int64_t)50 * 1000000 )
#define QLUA_WATCH_SIGNAL SIGURG /* Ignored by default, should one come late. */
static std::atomic<int64_t> qlua_watchStart{ 0 }; /* per call: the outermost call's start, 0 when none runs */
static int                  qlua_watching = 0;    /* per process: the watch thread runs */
static pthread_t            qlua_watchTarget;     /* per state: the thread that runs the scripts */

static void qlua_watchPoke( int sig )
{
   (void)sig;
   lua_State *L = qorvL;
   if ( L == NULL || qlua_watchStart.load( std::memory_order_relaxed ) == 0 )
      return;
   qlua_hookCount = 1;
   lua_sethook( L, qlua_countHook, LUA_MASKCOUNT, 1 );
}

static void *qlua_watch( void *arg )
{
   (void)arg;
   for ( ;; ) {
      struct timespec nap = { 0, QLUA_WATCH_NS };
      nanosleep( &nap, NULL );
      int64_t start = qlua_watchStart.load( std::memory_order_relaxed );
      if ( start != 0 && qlua_clockNs( CLOCK_MONOTONIC ) - start >= QLUA_QUIT_CHECK_NS )
         pthread_kill( qlua_watchTarget, QLUA_WATCH_SIGNAL );
   }
   return NULL;
}

/* A child made by fork has no watch thread: it starts its own. */
static void qlua_watchForked( void )
{
   qlua_watching = 0;
}

/* Has the watch signal the thread that opens the state; the watch thread
 * itself starts with the first call (qlua_watchCall), once per process. */
static void qlua_watchInit( void )
{
   static int atfork = 0;
   qlua_watchTarget = pthread_self();
   struct sigaction sa;
   memset( &sa, 0, sizeof( sa ) );
   sa.sa_handler = qlua_watchPoke;
   sa.sa_flags   = SA_RESTART;
   sigemptyset( &sa.sa_mask );
   sigaction( QLUA_WATCH_SIGNAL, &sa, NULL );
   if ( !atfork && pthread_atfork( NULL, NULL, qlua_watchForked ) == 0 )
      atfork = 1;
}

/* Marks the outermost call that begins (at start, monotonic ns) or ends (0). */
static void qlua_watchCall( int64_t start )
{
   if ( start != 0 && !qlua_watching ) {
      pthread_t      t;
      pthread_attr_t attr;
      pthread_attr_init( &attr );
      pthread_attr_setdetachstate( &attr, PTHREAD_CREATE_DETACHED );
      if ( pthread_create( &t, &attr, qlua_watch, NULL ) == 0 )
         qlua_watching = 1;
      else
         WARN( "Script calls are not watched: the watch thread did not start." );
      pthread_attr_destroy( &attr );
   }
   qlua_watchStart.store( start, std::memory_order_relaxed );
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
   return qlua_lookAtClocks( b );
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

/*
 * A call waiting for work another thread does for it spends none of its own
 * processor time, so its backstop would never see a wait, however long: the
 * time waited is counted as if this thread had spent it.  And the clocks are
 * looked at on every question, not every so many charges: a wait asks every
 * few milliseconds, and a piece of decoding takes far longer than a charge.
 */
int qlua_waitStops( int64_t waited_ns )
{
   QluaBudget *b = qlua_budget;
   if ( b == NULL )
      return 0;
   QluaBudget *r = b->root;
   if ( r->start_cpu < 0 )
      r->start_cpu = qlua_clockNs( CLOCK_THREAD_CPUTIME_ID );
   if ( waited_ns > 0 )
      r->start_cpu -= waited_ns;
   if ( !qlua_lookAtClocks( b ) )
      return 0;
   if ( qorvL != NULL )
      qlua_setHookCount( qorvL, 1 );
   return 1;
}

int qlua_quitAsked( void )
{
   static int64_t next = 0; /* Whole run: monotonic time of the next look. */
   if ( qlua_quitting )
      return 1;
   int64_t now = qlua_clockNs( CLOCK_MONOTONIC );
   if ( now < next )
      return 0;
   next = now + QLUA_QUIT_LOOK_NS;
   qlua_lookForQuit( qlua_budget );
   if ( qlua_quitting && qlua_budget != NULL && qorvL != NULL )
      qlua_setHookCount( qorvL, 1 );
   return qlua_quitting;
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
   peak->heap = qlua_memPeak();
}

void qlua_budgetPeakReset( void )
{
   memset( &qlua_peak, 0, sizeof( qlua_peak ) );
   qlua_memPeakReset();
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
void qlua_meterInit( lua_State *L )
{
   luaJIT_setmode( L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF );
   qlua_budget    = NULL;
   qlua_quitting  = 0;
   qlua_hookCount = QLUA_HOOK_STEP;
   lua_sethook( L, qlua_countHook, LUA_MASKCOUNT, QLUA_HOOK_STEP );
   qlua_watchInit();
   qlua_stackInit();
   qlua_anchor = lua_newthread( L );
   lua_setfield( L, LUA_REGISTRYINDEX, QLUA_ANCHOR );
}

void qlua_meterExit( void )
{
   qlua_anchor = NULL;
   qlua_budget = NULL;
   qlua_watchCall( 0 );
}

int qlua_meterRunning( void )
{
   return qlua_budget != NULL;
}

uint64_t qlua_meterCall( void )
{
   return qlua_outermost;
}

void qlua_meterCount( int64_t steps )
{
   qlua_executed += steps;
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
      qlua_memOpen( 1 );
      lua_pop( L, nargs + 1 );
      lua_pushstring( L, qlua_nestedMessage() );
      qlua_memOpen( -1 );
      return LUA_ERRRUN;
   }
   if ( qlua_budget == NULL )
      qlua_memTidy( L );
   QluaBudget b;
   qlua_memOpen( 1 );
   b.outer  = qlua_budget;
   b.func   = func;
   b.anchor = qlua_anchorFunction( L, -nargs - 1 );
   if ( b.anchor == 0 )
      qlua_describe( L, -nargs - 1, b.script, &b.line );
   qlua_memOpen( -1 );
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
   if ( b.outer == NULL )
      qlua_watchCall( b.start_ns );
   /* Whatever is logged while a script runs (its own lines, and the
    * warnings the natives it calls give about what it passed them) takes
    * from the scripts' share of the log. */
   log_scriptBegin();
   int share    = qlua_memEnter( __QLUA_CURENV );
   int canvas   = canvas_isSelected();
   int drawing  = gfx_drawingNoted();
   int ret      = lua_pcall( L, nargs, nres, 0 );
   /* What the call printed and still holds is drawn now, where it drew. */
   gl_printRelease();
   qlua_memLeave( share );
   log_scriptEnd();
   /* A canvas the call selected and left selected would take every later
    * frame's drawing into its corner, a scissor box or blend mode left set
    * would clip or tint it: all put back as the call's first change found
    * them, with the call named.  A call nested in one that changed them
    * leaves that to the outer call. */
   if ( !drawing ) {
      int canvas_left = !canvas && canvas_isSelected();
      if ( canvas_left || gfx_stateLeft() ) {
         char func[64];
         qlua_budgetDescribe( L, &b );
         qlua_budgetFunc( &b, func, sizeof( func ) );
         if ( canvas_left )
            canvas_putBack( b.script, func );
         gfx_putBack( b.script, func );
      } else
         /* A script's own resets (setScissor(), canvas.set()) go back to
          * the whole screen, not to the clip the engine drew under. */
         gfx_putBack( NULL, NULL );
      gfx_forget();
   }
   qlua_budget  = b.outer;
   if ( b.outer == NULL )
      qlua_watchCall( 0 );
   if ( qlua_budget == NULL )
      qlua_memTidy( L );
   /* The deadline moved on by whatever ran while the call waited for the
    * player, so this is the call's own work. */
   if ( ret == 0 && b.outer == NULL )
      qlua_notePeak( L, &b, qlua_executed - ( b.deadline - budget ) );
   if ( b.anchor > 0 )
      lua_settop( qlua_anchor, b.anchor - 1 );
   /* Back to counting in steps unless the caller is itself past its end. */
   if ( qlua_budget == NULL || qlua_executed < qlua_budget->deadline )
      qlua_setHookCount( L, QLUA_HOOK_STEP );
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
   /* The frames drawn meanwhile come after what the call printed. */
   gl_printRelease();
   pause->budget    = qlua_budget;
   pause->executed  = qlua_executed;
   pause->log_depth = log_scriptPause();
   pause->mem_share = qlua_memEnter( QLUA_NOREF );
   pause->wall_ns  = 0;
   pause->cpu_ns   = 0;
   if ( qlua_budget == NULL )
      return;
   pause->wall_ns = qlua_clockNs( CLOCK_MONOTONIC );
   pause->cpu_ns  = qlua_clockNs( CLOCK_THREAD_CPUTIME_ID );
   qlua_budget    = NULL;
   qlua_watchCall( 0 );
   qlua_setHookCount( qorvL, QLUA_HOOK_STEP );
}

void qlua_budgetResume( const QluaPause *pause )
{
   log_scriptResume( pause->log_depth );
   qlua_memLeave( pause->mem_share );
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
   qlua_watchCall( b->root->start_ns );
}
