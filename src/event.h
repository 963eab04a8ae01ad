/*
 * Events: the definitions read from the headers of the scripts under
 * "events/", and the running events with their script environments.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include "claim.h"
#include "qlua.h"

/* Bits of EventDef.flags. */
#define EVENT_FLAG_UNIQUE ( 1 << 0 ) /* At most one instance runs. */

/* What starts an event. */
typedef enum EventTrigger_ {
   EVENT_TRIGGER_NULL  = 0, /* Invalid. */
   EVENT_TRIGGER_NONE  = 1, /* Only scripts start it. */
   EVENT_TRIGGER_ENTER = 2, /* Entering a system. */
   EVENT_TRIGGER_LAND  = 3, /* Landing. */
   EVENT_TRIGGER_LOAD  = 4, /* Loading a game. */
} EventTrigger;

/* One event definition. */
typedef struct EventDef_ {
   char  *name;     /* Never null in event_data. */
   char  *file;     /* The script's pack path. */
   char  *lua;      /* The whole script. */
   int    flags;    /* EVENT_FLAG_* bits. */
   int    trigger;  /* EventTrigger. */
   char  *cond;     /* Script condition, or null. */
   double chance;   /* 0 to 1. */
   int    priority; /* Lower runs first. */
} EventDef;

/* One running event. */
typedef struct Event_ {
   unsigned int id;   /* Never 0. */
   int          data; /* Index of its definition. */
   qlua_env     env;
   int          save; /* Written into saved games. */
   Claim       *claims;
} Event;

/* The event definitions, by priority then name (per game data load). */
extern EventDef *event_data;
/* The running events; records move when others are removed (per game). */
extern Event *event_active;
/* Indices of the unique events finished properly (per game). */
extern int *events_done;

/* Loads every event header under "events/", sorted. */
int events_load( void );
/* Parses one event script into a definition; 0, or -1 when it is skipped. */
int event_parseFile( const char *file, EventDef *temp );
/* Frees every event definition and the list. */
void events_cleanup( void );

/* Index of the definition of that name, or -1 with a warning. */
int event_dataID( const char *name );
/* Tries to start every definition of a trigger. */
void events_trigger( EventTrigger trigger );
/* Starts an event: with a non-zero *id that id and no create (restoring); else a new id written back.
 * 0, or -1 when the script does not load or its create fails (nothing is left running then). */
int event_create( int dataid, unsigned int *id );
/* The running event of that id, or null. */
Event *event_get( unsigned int id );
/* Sets the environment's "__evt" to the event's id. */
void event_setEnv( const Event *ev );
/* The running event of the running environment's "__evt", or null. */
Event *event_getFromLua( lua_State *L );
/* Runs the function under nargs arguments on the stack: 0, 1 stopped, 2 ended, -1 failed. */
int event_runFunc( unsigned int id, const char *func, int nargs );
/* Cleans up and removes a running event. */
void event_remove( unsigned int id );
/* Frees what a running event owns. */
void event_cleanup( Event *ev );
/* Records a unique event as finished (once). */
void event_markDone( int dataid );
/* True when the definition at that index is in events_done. */
int event_isDone( int dataid );
/* Ends every running event and forgets the finished ones (a new game). */
void events_exit( void );
/* Writes the saveable running events as the element "events". */
int events_saveActive( xmlTextWriterPtr writer );
/* Replaces the running events with those of a saved game's "events" elements; 0. */
int events_loadActive( xmlNodePtr parent );
/* Removes every running event that owns no hook, with a warning. */
void events_checkHooks( void );
