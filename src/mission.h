/*
 * Missions: the definitions read from the headers of the scripts under
 * "missions/", and the running instances with their script environments,
 * in offered lists and in the player's mission slots.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <stdint.h>

#include "claim.h"
#include "qlua.h"

struct Commodity_;
struct Texture;

/* Number of missions the player can run at once. */
#define MISSION_MAX 12

/* Bits of MissionDef.flags. */
#define MISSION_UNIQUE ( 1 << 0 ) /* Can be finished once. */

/* Where a mission is offered. */
typedef enum MissionAvailability_ {
   MIS_AVAIL_NONE      = 0,
   MIS_AVAIL_COMPUTER  = 1,
   MIS_AVAIL_BAR       = 2,
   MIS_AVAIL_OUTFIT    = 3,
   MIS_AVAIL_SHIPYARD  = 4,
   MIS_AVAIL_LAND      = 5,
   MIS_AVAIL_COMMODITY = 6,
   MIS_AVAIL_SPACE     = 7,
} MissionAvailability;

/* One mission definition. */
typedef struct MissionDef_ {
   char *name;       /* Attribute "name" of the root. */
   int   location;   /* MissionAvailability, -1 when invalid. */
   int   chance;     /* Probability and number of tries. */
   char *planet;     /* Offered only there, or null. */
   char *system;     /* Offered only there, or null. */
   int  *factions;   /* Faction ids, or null. */
   char *cond;       /* Script condition, or null. */
   char *done;       /* Mission finished first, or null. */
   int   priority;   /* Lower is offered first. */
   int   flags;      /* MISSION_* bits. */
   char *lua;        /* The whole script. */
   char *sourcefile; /* The script's pack path. */
} MissionDef;

/* Kinds of map marker. */
typedef enum MissionMarkerType_ {
   SYSMARKER_COMPUTER = 0,
   SYSMARKER_LOW      = 1,
   SYSMARKER_HIGH     = 2,
   SYSMARKER_PLOT     = 3,
} MissionMarkerType;

/* One map marker of a mission. */
typedef struct MissionMarker_ {
   int   id;     /* Unique within the mission. */
   int   sys;    /* Star-system index. */
   char *planet; /* Owned planet name, or null. */
   int   type;   /* MissionMarkerType. */
} MissionMarker;

/* One running mission. */
typedef struct Mission_ {
   const MissionDef *data; /* Null for a free record. */
   unsigned int      id;   /* 0 in a free record. */
   int               accepted;
   char             *title, *desc, *reward;
   struct Texture   *portrait; /* Of the bar character offering it. */
   char             *npc, *npc_desc;
   unsigned int     *cargo;   /* Mission cargo ids. */
   MissionMarker    *markers; /* Map markers. */
   unsigned int      osd;     /* Objective list, 0 when none. */
   Claim            *claims;
   qlua_env          env; /* 0 or QLUA_NOREF when none. */
} Mission;

/* The mission definitions, by priority then name (per game data load). */
extern MissionDef *mission_stack;
/* The player's MISSION_MAX mission slots (per game data load). */
extern Mission **player_missions;
/* Indices of the unique missions finished properly (per game). */
extern int *missions_done;

/* Loads every mission header under "missions/", sorted, and makes the slots. */
int missions_load( void );
/* Fills a definition from a header's root element; always 0. */
int mission_parseXML( MissionDef *temp, void *parent );
/* Index of the definition of that name, or -1. */
int mission_getID( const char *name );
/* The definition of that name, or null. */
const MissionDef *mission_get( const char *name );
/* 1 when the definition at that index may be offered at that place. */
int mission_meetReq( int mission, int faction, const char *planet,
                     const char *sysname );
/* Starts the offered missions of a location; the caller frees the array. */
Mission *missions_genList( int *n, int faction, const char *planet,
                           const char *sysname, int loc );
/* Starts every mission of a location whose requirements and chance pass. */
void missions_run( int loc, int faction, const char *planet,
                   const char *sysname );
/* Orders running missions for the offered lists. */
int mission_compare( const void *arg1, const void *arg2 );

/* Makes an instance and its environment; see the create flag; -1 when the script does not load. */
int mission_init( Mission *mission, const MissionDef *misn, int genid,
                  int create );
/* Starts a mission by name: 0 started, 3 accepted by itself, -1 unknown name, else the create result. */
int mission_start( const char *name );
/* Sets the environment's "__misn" to the record. */
void misn_setEnv( Mission *misn );
/* Registers the modules every mission and event script sees besides its own
 * "misn" or "evt": the standard set, hooks, camera, background, music,
 * audio, dialogues and the graphics set. */
int mission_loadLibs( qlua_env env );
/* The mission of the running environment's "__misn", or null. */
Mission *misn_getFromLua( lua_State *L );
/* Runs the function under nargs arguments on the stack: 0, 1 stopped, 2 ended, 3 accepted, -1 failed. */
int misn_runFunc( Mission *misn, const char *func, int nargs );
/* Moves an offered instance into the first free slot; the slot's record or null. */
Mission *mission_accept( Mission *misn );
/* 1 while one of the player's mission slots is free. */
int mission_hasFreeSlot( void );
/* The accepted mission of that id, or null. */
Mission *mission_getFromId( unsigned int id );
/* Ends an instance and frees everything it owns; the record becomes free. */
void mission_cleanup( Mission *misn );
/* Moves the record of slot pos to the last slot, the later ones moving up. */
void mission_shift( int pos );
/* Records a unique mission as finished (once). */
void mission_markDone( const MissionDef *def );
/* True when the definition at that index is in missions_done. */
int mission_isDone( int id );
/* The next mission cargo id. */
unsigned int mission_newCargoID( void );
/* Keeps new cargo ids clear of one read from a saved game. */
void mission_noteCargoID( unsigned int id );
/* Recomputes the map marks of every system from the running missions' markers. */
void mission_sysMark( void );
/* Marks the planets of the running missions' markers as destinations. */
void mission_destHilight( void );
/* Index of the star system of that name, or -1. */
int mission_sysIndex( const char *name );
/* Frees every running mission and forgets the finished ones (a new game). */
void missions_cleanup( void );
/* Frees the player's slots, every definition and the stack. */
void missions_free( void );

/* Writes the temporary cargo into the open "mission_cargo" element, closes it and writes "missions". */
int missions_saveActive( xmlTextWriterPtr writer );
/* Reads the missions of a saved game's "missions" element into the slots; 0. */
int missions_parseActive( xmlNodePtr parent );
/* Writes the name and description of a temporary commodity; 0. */
int missions_saveTempCommodity( xmlTextWriterPtr writer,
                                const struct Commodity_ *c );
/* The commodity a saved "cargo" element names, made temporary when missing. */
struct Commodity_ *missions_loadTempCommodity( xmlNodePtr cur );
