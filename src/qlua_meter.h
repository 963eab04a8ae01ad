/*
 * The meter of script calls: the instruction budget, the charges natives
 * make for their work, and the stops of a call (its budget, its processor
 * time, a quit request).
 */
#pragma once

#include <lua.hpp>
#include <stdint.h>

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
/* The running script calls, set aside while a nested loop waits for the
 * player (see qlua_budgetPause). */
typedef struct QluaPause_ {
   void   *budget;   /* The innermost running call, or null. */
   int64_t executed; /* Instructions counted when they were set aside. */
   int64_t wall_ns;  /* Monotonic clock then. */
   int64_t cpu_ns;   /* This thread's processor time then. */
   int     log_depth; /* Their share of the log, set aside (log_scriptPause). */
   int     mem_share; /* Their share of the memory account, set aside (qlua_memEnter). */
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
/* For engine code that waits for work done for the running call on another
 * thread (an image decoding on the pool): counts the ns waited as the call's
 * own processor time, so that its backstop sees the wait, looks at the
 * call's clocks at once, and is true when the call must stop (then as
 * qlua_chargeQuiet).  Engine work done on this thread for a call asks it
 * with 0 between its pieces.  Always false outside script calls. */
int qlua_waitStops( int64_t waited_ns );
/* Whether the player asked to quit: a quit request waits in the event queue
 * (looked at every QLUA_QUIT_LOOK_NS at most), or one was seen and not
 * declined (qlua_quitDeclined).  For engine work that would keep the player
 * waiting, inside script calls or not (an image decoding); a script call
 * running then is stopped, and calls from then on run on the clean-up
 * budget, as when a call sees the request itself.  Main thread only. */
int qlua_quitAsked( void );
/* The least time between two looks of qlua_quitAsked at the event queue (ns). */
#define QLUA_QUIT_LOOK_NS ( (int64_t)50 * 1000000 )
/* What one outermost script call made of one kind of thing (see qlua_countMade). */
typedef struct QluaMade_ {
   uint64_t call; /* The outermost call it counts for. */
   int      n;    /* How many that call made. */
} QluaMade;
/* Counts one more thing made by the running outermost call (a call inside
 * another counts with it); false, counting nothing, when that call already
 * made max.  Outside any script call nothing is counted and it is true. */
int qlua_countMade( QluaMade *made, int max );
/* Bytes of memory the script engine hands out, or native code copies or
 * scans, that cost as much as one counted instruction. */
#define QLUA_BYTES_PER_STEP 64

/* For the state (qlua.cpp) and the memory account (qlua_mem.cpp). */
/* Sets the count hook up on a new state and turns the JIT off. */
void qlua_meterInit( lua_State *L );
/* Forgets the running calls of a state being closed. */
void qlua_meterExit( void );
/* Wraps the library functions whose native work grows with their arguments
 * (and load, loadstring) so that they charge it; called once on a new state. */
void qlua_chargeLibrary( lua_State *L );
/* True while a budgeted call runs. */
int qlua_meterRunning( void );
/* The serial of the latest outermost call. */
uint64_t qlua_meterCall( void );
/* Counts steps of work done for the running call, or outside any, without
 * looking whether it must stop (the count hook looks). */
void qlua_meterCount( int64_t steps );
/* Has the count hook run at the next instruction (a collection is owed). */
void qlua_meterSoon( void );
