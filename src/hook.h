/*
 * Hooks: the engine's calls back into mission and event scripts.  A hook
 * listens on a named stack; raising the stack runs the hook's function in
 * its owner's environment.  Raises made during an update step are queued
 * and run when the step ends, together with the timer and date hooks.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <stdint.h>

#include "qlua.h"

/* Kinds of hook parameters. */
typedef enum HookParamType_ {
   HOOK_PARAM_NIL      = 0,
   HOOK_PARAM_NUMBER   = 1,
   HOOK_PARAM_STRING   = 2,
   HOOK_PARAM_BOOL     = 3,
   HOOK_PARAM_PILOT    = 4,
   HOOK_PARAM_FACTION  = 5,
   HOOK_PARAM_ASSET    = 6, /* A planet. */
   HOOK_PARAM_JUMP     = 7,
   HOOK_PARAM_SENTINEL = 8, /* Ends a parameter list. */
} HookParamType;

/* A jump parameter: the source and destination system indices. */
typedef struct HookJump_ {
   int32_t srcid;
   int32_t destid;
} HookJump;

/* One hook parameter. */
typedef struct HookParam_ {
   HookParamType type;
   union {
      double      num;
      const char *str;
      int         b;
      uint32_t    lp; /* Pilot id. */
      int64_t     lf; /* Faction id. */
      int32_t     la; /* Planet index. */
      HookJump    lj;
   } u;
} HookParam;

/* Most parameters a queued run keeps (the last is the end marker). */
#define HOOK_MAX_PARAM 4

/* One queued run of a named hook stack. */
typedef struct HookQueue_ {
   struct HookQueue_ *next;
   char              *stack; /* Owned copy of the hook name. */
   HookParam          hparam[HOOK_MAX_PARAM]; /* Strings are owned copies. */
   int64_t            held; /* Bytes counted in the script memory account. */
} HookQueue_t;

/* Who owns a hook. */
typedef enum HookType_ {
   HOOK_TYPE_NULL    = 0,
   HOOK_TYPE_MISSION = 1,
   HOOK_TYPE_EVENT   = 2,
   HOOK_TYPE_FUNC    = 3, /* A native callback. */
} HookType;

/* A native hook callback: (data, parameters, claims) to a result. */
typedef int ( *HookCallback )( void *data, const HookParam *param,
                               int claims );

/* One hook. */
typedef struct Hook_ {
   struct Hook_ *next;
   uint64_t      id;       /* Never 0 for a live hook. */
   char         *stack;    /* Owned stack name. */
   int           created;  /* Made during the current raise or pass. */
   int           deleted;  /* Waits for the sweep. */
   int           ran_once; /* Ran in the current raise. */
   int           once;     /* Deleted once it ran ("safe" hooks). */
   int           is_timer;
   double        ms; /* Seconds of simulated time left. */
   int           is_date;
   int64_t       resolution;  /* Game time between runs. */
   int64_t       accumulated; /* Game time since the last run. */
   HookType      type;
   uint64_t      parent; /* Mission or event id. */
   int           def;    /* The owner's definition index, -1 when not known. */
   char         *func;   /* Owned function name (missions and events). */
   HookCallback  callback;
   void         *data;
} Hook;

/* The hook queue is open (during an update step). */
extern int hook_atomic;
/* Queued named-hook runs, oldest first. */
extern HookQueue_t *hook_queue;
/* Game-time units gathered for the date hooks. */
extern int64_t hook_time_accum;

/* Makes a hook at the head of the list with a fresh id; the caller fills the owner. */
Hook *hook_new( HookType type, const char *stack );
/* Adds a mission hook; returns its id. */
uint64_t hook_addMisn( unsigned int parent, const char *func,
                       const char *stack );
/* Adds an event hook; returns its id. */
uint64_t hook_addEvent( unsigned int parent, const char *func,
                        const char *stack );
/* Adds a mission timer hook of that many seconds; returns its id. */
uint64_t hook_addTimerMisn( unsigned int parent, const char *func,
                            double s );
/* Adds an event timer hook of that many seconds; returns its id. */
uint64_t hook_addTimerEvt( unsigned int parent, const char *func, double s );
/* Adds a date hook of that resolution for an owner; returns its id. */
uint64_t hook_addDate( HookType type, unsigned int parent, const char *func,
                       int64_t resolution );
/* Adds a native callback hook; returns its id. */
uint64_t hook_addCallback( HookCallback cb, void *data, const char *stack );
/* The hook with that id, or null. */
Hook *hook_get( uint64_t id );
/* Marks a hook deleted and drops its stored argument. */
void hook_delete( uint64_t id );
/* Marks every hook of that owner deleted. */
void hook_rmOwner( HookType type, uint64_t parent );
/* Hooks one mission or event may hold at once, counted over all of its
 * running instances together (a script may start copies of itself).  The
 * pack's busiest script holds about fifteen (a hook or two on each ship
 * of a convoy); a hook run costs little, so even a script at the limit
 * whose timers all run out in one step keeps that step short. */
#define HOOK_MAX_OWNED 5000

/* Number of live hooks of that owner. */
int hook_countOwner( HookType type, uint64_t parent );
/* Number of live hooks of every running instance of that owner's mission
 * or event (the owner's own when its definition is not known). */
int hook_countScript( HookType type, uint64_t parent );
/* Number of live hooks on that stack. */
int hook_countStack( const char *stack );

/* Environment of the hook's owner, or QLUA_NOREF. */
qlua_env hook_env( uint64_t id );
/* Stores the script value at ind as the hook's argument. */
void hookL_setarg( uint64_t id, int ind );
/* Pushes the hook's stored argument (nil when none); always one value. */
void hookL_getarg( uint64_t id );
/* Drops the hook's stored argument. */
void hookL_unsetarg( uint64_t id );
/* Calls the function (func in a runaway's error) under nargs arguments in env as the running environment: 0, 1 when it stopped itself ("__done__"), or -1 with the error text on the stack. */
int hook_callEnv( qlua_env env, int nargs, const char *func );
/* Pushes the parameters up to the end marker; returns how many. */
int hook_parseParam( const HookParam *param );

/* Runs one hook: 0 ran, 1 skipped by the claim test, -1 failed. */
int hook_run( Hook *hook, const HookParam *param, int claims );
/* Raises a stack (queued while the queue is open); the hooks tried. */
int hooks_runParam( const char *stack, const HookParam *param );
/* hooks_runParam without parameters. */
int hooks_run( const char *stack );
/* Runs the hooks of a stack at once in two passes; the hooks tried. */
int hooks_executeParam( const char *stack, const HookParam *param );
/* Runs one hook by id at once, without claims or queue; -1 for an unknown id. */
int hook_runIDparam( uint64_t id, const HookParam *param );
/* Appends a run to the end of the hook queue; with counted set (a script's
 * raise), the copies it keeps count in the script memory account until the
 * run is done. */
void hookQueue_append( const char *stack, const HookParam *param, int counted );
/* The bytes hookQueue_append copies of a raise: its name and its texts. */
int64_t hookQueue_bytes( const char *stack, const HookParam *param );
/* Closes the queue and performs the end of an update step of dt seconds. */
void hook_exclusionEnd( double dt );
/* Frees every queued run and every hook. */
void hook_cleanup( void );

/* Writes the saveable hooks as the element "hooks". */
int hook_save( xmlTextWriterPtr writer );
/* Reads hooks from a saved game's "hooks" element; 0 on success. */
int hook_load( xmlNodePtr parent );
