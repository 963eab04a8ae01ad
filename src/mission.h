/*
 * Mission definitions: the headers of the mission scripts under
 * "missions/", read during loading, and the player's mission slots.
 * Missions do not run yet.
 */
#pragma once

/* Number of missions the player can run at once. */
#define MISSION_MAX 12

/* One mission definition. */
typedef struct MissionDef_ {
   char *name;       /* Attribute "name" of the root. */
   char *lua;        /* The whole script. */
   char *sourcefile; /* The script's pack path. */
   int   priority;   /* Lower is offered first. */
} MissionDef;

/* One running mission. */
typedef struct Mission_ {
   const MissionDef *data; /* Null for an empty slot. */
   unsigned int      id;
} Mission;

/* The mission definitions, by priority then name (per game data load). */
extern MissionDef *mission_stack;
/* The player's MISSION_MAX mission slots (per game data load). */
extern Mission **player_missions;

/* Loads every mission header under "missions/", sorted. */
int missions_load( void );
/* Fills a definition from a header's root element; 0 on success. */
int mission_parseXML( MissionDef *temp, void *parent );
/* Frees one running mission's contents. */
void mission_cleanup( Mission *misn );
/* Frees the player's slots, every definition and the stack. */
void missions_free( void );
