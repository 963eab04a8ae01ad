/*
 * Hooks: named hook runs, the hook queue of an update step and the timed
 * hooks.  Only the queue is here so far; no script registers hooks yet.
 */
#pragma once

#include <stdint.h>

/* Kinds of hook parameters. */
typedef enum HookParamType_ {
   HOOK_PARAM_NIL      = 0,
   HOOK_PARAM_NUMBER   = 1,
   HOOK_PARAM_STRING   = 2,
   HOOK_PARAM_BOOL     = 3,
   HOOK_PARAM_PILOT    = 4,
   HOOK_PARAM_SENTINEL = 8, /* Ends a parameter list. */
} HookParamType;

/* One hook parameter. */
typedef struct HookParam_ {
   HookParamType type;
   union {
      double      num;
      const char *str;
      int         b;
      unsigned int lp;
   } u;
} HookParam;

/* Most parameters a queued run keeps (the last is the end marker). */
#define HOOK_MAX_PARAM 4

/* One queued run of a named hook stack. */
typedef struct HookQueue_ {
   struct HookQueue_ *next;
   char              *stack; /* Owned copy of the hook name. */
   HookParam          hparam[HOOK_MAX_PARAM];
} HookQueue_t;

/* The hook queue is open (during an update step). */
extern int hook_atomic;
/* Queued named-hook runs, oldest first. */
extern HookQueue_t *hook_queue;
/* Game-time units gathered for the date hooks. */
extern int64_t hook_time_accum;

/* Closes the hook queue and runs what was queued and the timed hooks. */
void hook_exclusionEnd( double dt );
/* Runs the hooks of a name, or queues the run while the queue is open. */
int hooks_runParam( const char *stack, const HookParam *param );
/* hooks_runParam without parameters. */
int hooks_run( const char *stack );
/* Runs the hooks of a name at once. */
int hooks_executeParam( const char *stack, const HookParam *param );
/* Appends a run to the end of the hook queue. */
void hookQueue_append( const char *stack, const HookParam *param );
/* Drops every queued run. */
void hook_cleanup( void );
