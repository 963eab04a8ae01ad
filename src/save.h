/*
 * Saved games: writing the game to "saves/" in the write directory and
 * restoring it.  A save replaces the previous file only once it is whole on
 * the disk; a restore checks the whole file before the running game is
 * cleared.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

struct lua_State;

/* The most bytes a save may take, as written before compression: a
 * thousand times what a long honest game takes, room for four texts at
 * the most one text may take (XML_TEXT_MAX), and small enough that the
 * largest save is built, compressed and written within a second. */
#define SAVE_MAX ( (int64_t)8 << 20 )

/* Set by a successful load; read and cleared by save_all. */
extern int save_loaded;
/* Test hook: the process ends once a save has written this many bytes (off when negative). */
extern int64_t save_stopAfter;

/* Writes the current game to its save file; 0 when written, -1 otherwise. */
int save_all( void );
/* save_all, and when it fails the player is told so, and why, in a dialogue. */
int save_allTold( void );
/* Why the last save or snapshot was not written (empty after one that was). */
const char *save_lastError( void );
/* Whether anything stands under a path of the write directory ("saves/..."),
 * reached as the saves are, whatever it is (a link is not followed). */
int save_exists( const char *path );
/* Appends every element of the game after the header to an open writer; 0,
 * or -1 when a step of the writer failed (warned). */
int save_data( xmlTextWriterPtr writer );
/* Writes a snapshot asking before overwriting one, and tells the player; 0 when written or declined, -1 on failure. */
int save_snapshot( const char *name );
/* Writes a snapshot without asking: 0 when written, 1 when it exists and overwrite is 0, -1 on failure. */
int save_snapshotWrite( const char *name, int overwrite );
/* Room in the save for a text a script stores, taking bytes as written:
 * raises the script error naming SAVE_MAX when the save would pass it
 * (measured as written, charged to the script, when the sizes counted
 * since the last measure come near it). */
void save_checkRoom( struct lua_State *L, size_t bytes );
/* Forgets the save's size (a game was loaded): the next store measures it. */
void save_forgetSize( void );
/* Restores the current pilot's own save file; 0, or -1 on failure. */
int save_reload( void );
/* The path of a pilot's save, or of its snapshot when one is named; 0, or -1 when the names do not fit. */
int save_fileName( char *out, size_t len, const char *name, const char *snapshot );
/* Whether a pilot of that name can be saved: not empty, and its save file's name (with its backup's) fits the file system. */
int save_nameUsable( const char *name );
/* Parses a save file of the write directory (plain or compressed), or null. */
xmlDocPtr load_xml_parsePhysFS( const char *path );
/* Parses a save file of the write directory (plain or compressed), a regular
 * file without a document type: the whole document or, with header set, the
 * root's children up to its player element; null when refused, with the
 * reason in why (when given).  Progress, when given, is called now and then
 * with the share of the file read; a quit it sees stops the reading. */
xmlDocPtr load_xml_read( const char *path, int header, void ( *progress )( double done ),
                         char *why, size_t len );
/* Restores a saved game from its path with its version (null: the program's); 0, or -1 on failure with the running game untouched. */
int load_gameInternal( const char *file, const char *version );
/* Why the last restore was refused (empty after a success). */
const char *load_lastError( void );
