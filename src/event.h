/*
 * Event definitions: the headers of the event scripts under "events/",
 * read during loading.  Running events do not exist yet.
 */
#pragma once

/* Bits of EventDef.flags. */
#define EVENT_FLAG_UNIQUE ( 1 << 1 ) /* At most one instance runs. */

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

/* The event definitions, by priority then name (per game data load). */
extern EventDef *event_data;

/* Loads every event header under "events/", sorted. */
int events_load( void );
/* Parses one event script into a definition; 0, or -1 when it is skipped. */
int event_parseFile( const char *file, EventDef *temp );
/* Frees every event definition and the list. */
void events_cleanup( void );
