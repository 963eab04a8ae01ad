/*
 * The ship log: the player's journal of named logs, each holding dated text
 * entries written by missions, events and the player.  It travels in the
 * saved game.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <stdint.h>

#include "qtime.h"

/* Numeric id of a deleted log slot. */
#define SHIPLOG_DELETED ( -2 )

/* One entry; entries form one list from newest to oldest. */
typedef struct ShipLogItem_ {
   int32_t              log_id; /* Owning log; negative: not shown. */
   GameTime             date;
   char                *text; /* Owned. */
   struct ShipLogItem_ *older;
   struct ShipLogItem_ *newer;
} ShipLogItem;

/* Every log and entry (per game). */
typedef struct ShipLog_ {
   int32_t     *log_ids;     /* Per slot; SHIPLOG_DELETED once deleted. */
   char       **titles;      /* Per slot; null once deleted. */
   GameTime    *remove_at;   /* Per slot: deleted at the next save after it; 0 never. */
   char       **string_ids;  /* Per slot: the scripts' id, or null. */
   int32_t     *max_entries; /* Per slot: 0 for no limit. */
   int32_t      log_count;
   ShipLogItem *newest;
   ShipLogItem *oldest;
} ShipLog;

extern ShipLog shipLog;

/* Creates a log, or returns (and with empty set, empties) the existing one
 * of that string id (or, without one, that title); its numeric id. */
int32_t shiplog_create( const char *idstr, const char *title, int empty, int maxLen );
/* Appends an entry unless the same text was logged to that log at this very
 * time; 0, or -1 for a negative id. */
int shiplog_appendByID( int32_t logid, const char *text );
/* Appends to the log of that string id, creating an error log when none. */
int shiplog_append( const char *idstr, const char *text );
/* Deletes one log with its entries, or every log with -1. */
void shiplog_delete( int32_t logid );
/* Sets the game time after which a log is deleted at the next save (0 never). */
void shiplog_setRemove( int32_t logid, GameTime when );
/* Deletes every log whose removal time has passed. */
void shiplog_deleteExpired( void );
/* The numeric id of the first live log of that string id, or -1. */
int32_t shiplog_getID( const char *idstr );
/* The live logs, newest first, after expired ones were deleted: their
 * numeric ids and titles (not copies; valid until the store changes).
 * Returns the count; both arrays are new dynamic arrays. */
int shiplog_listLogs( int32_t **ids, const char ***titles );
/* Display lines of one log (-1: of all logs), newest first: a new array of
 * *n owned strings ("Empty" alone when there are none). */
void shiplog_listLogEntries( int32_t logid, int *n, char ***lines );
/* Empties the store (new game, loading). */
void shiplog_clear( void );

/* Writes the "shiplog" save element, deleting expired logs first; 0. */
int shiplog_save( xmlTextWriterPtr writer );
/* Reads the "shiplog" children of parent into an emptied store; 0. */
int shiplog_load( xmlNodePtr parent );
