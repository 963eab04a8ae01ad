/*
 * AI profiles: the scripts under "ai/" that fly the pilots the player does
 * not steer, each in its own script environment, and the generic equipment
 * script.  The think cycle is not built yet.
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

struct Pilot_;
struct Task_;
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
