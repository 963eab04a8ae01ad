/*
 * AI profiles: the scripts under "ai/" that fly the pilots the player does
 * not steer, each in its own script environment, and the generic equipment
 * script, and the think cycle that runs a pilot's profile every update step.
 */
#pragma once

#include "qlua.h"

/* One loaded AI profile. */
typedef struct AI_Profile_ {
   char    *name;               /* File name without ".lua" (owned). */
   qlua_env env;                /* Its script environment. */
   int      ref_control;        /* Registry references of its functions, */
   int      ref_control_manual; /* QLUA_NOREF when the global is not a function. */
   int      ref_refuel;
} AI_Profile;

/* The profiles in the order the pack lists them (per game data load). */
extern AI_Profile *profiles;
/* Environment of "factions/equip/generic.lua", QLUA_NOREF when none. */
extern qlua_env equip_env;

/* Loads every AI profile and the generic equipment script; 0, or -1 when the equipment script fails. */
int ai_load( void );
/* The profile of that exact name, or null with a warning. */
AI_Profile *ai_getProfile( const char *name );
/* Frees every AI profile and the equipment script's environment. */
void ai_exit( void );
/* Pushes the profile's memory holder "__mem" (each pilot's memory under its
 * id, the defaults under "def"); one the script replaced by something else
 * than a table is dropped with a warning for a new empty one. */
void ai_pushMemory( const AI_Profile *prof );

struct Pilot_;

/* One AI task or subtask; lists are newest first and own what follows. */
typedef struct Task_ {
   /* What a think reads comes first, together. */
   struct Task_ *next;     /* The following task of the same list. */
   struct Task_ *subtasks; /* Newest first; the head is the running subtask. */
   /* Where the first pilot or vector of its data lay when it was pushed, or
    * null: a think reads its target or goal first thing, and each lies
    * apart from the data and from every other pilot's.  Only ever asked for
    * ahead of a think, never read: the data may hold another by then. */
   const void   *handle;
   int           func_ref; /* Registry reference of that function. */
   int           done;     /* Popped: skipped, freed at the end of the think cycle. */
   int           data_ref; /* Registry reference of its data, QLUA_NOREF for none. */
   char         *name;     /* Name of the Lua function that runs it (owned). */
} Task;

/* Actions requested during a think cycle (bits of pilot_flags). */
enum {
   AI_PRIMARY   = 1 << 0, /* Fire the primary weapons. */
   AI_SECONDARY = 1 << 1, /* Fire the secondary weapons. */
   AI_DISTRESS  = 1 << 2, /* Send a distress call. */
};
/* What aiL_status says. */
enum { AI_STATUS_NORMAL = 1, AI_STATUS_CREATE = 2 };
#define AI_DISTRESSMSG_MAX 4096

/* The pilot whose AI code is running. */
extern struct Pilot_ *cur_pilot;
/* The actions requested during the running think cycle. */
extern int pilot_flags;
/* AI_STATUS_CREATE only while a first creation (equipment, create) runs. */
extern int aiL_status;
/* Message of the next distress call; empty for no broadcast. */
extern char aiL_distressmsg[AI_DISTRESSMSG_MAX];

/* Calls the function (named func in errors) below nargs arguments in env with no results; 0, or -1 with a warning. */
int ai_run( qlua_env env, int nargs, const char *func );
/* The first task of the pilot that is not done, or null. */
Task *ai_curTask( struct Pilot_ *p );
/* Reads ahead what the next think cycle of p looks up in the script state
 * for its current task (the task's function and data, and the handle the
 * data was pushed with), so that the cycle finds them in the cache; leaves
 * the script stack as it was and has no effect on the game. */
void ai_prefetch( const struct Pilot_ *p );
/* Pops the value on top of L's stack into the task's data reference, noting
 * where its first pilot or vector lies for ai_prefetch. */
void ai_setTaskData( Task *t, lua_State *L );
/* Binds a pilot to the named profile and runs its creation; 0 or -1. */
int ai_pinit( struct Pilot_ *p, const char *ai );
/* One think cycle of a pilot's AI. */
void ai_think( struct Pilot_ *pilot, double dt );
/* Frees a task list. */
void ai_freetask( struct Task_ *t );
/* The pilot took damage from a shot of the attacker. */
void ai_attacked( struct Pilot_ *attacked, unsigned int attacker, double dmg );
/* Delivers a distress call of the distressed pilot, attacked by the attacker. */
void ai_getDistress( struct Pilot_ *p, const struct Pilot_ *distressed,
                     const struct Pilot_ *attacker );
