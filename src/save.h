/*
 * Saved games: writing the game to "saves/" and reading it back.  Only the
 * script variables travel yet; the player's record is not saved, so writing
 * a whole game is refused rather than leaving a file that cannot be loaded.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

/* Set by a successful load; read and cleared by save_all. */
extern int save_loaded;

/* Writes the current game to its save file; 0 when written, -1 otherwise. */
int save_all( void );
/* Writes the current game to a snapshot named by the annotation; 0 when written, -1 otherwise. */
int save_snapshot( const char *annotation );
/* Appends the game's elements (applied diffs, script variables) to an open writer; 0 on success. */
int save_data( xmlTextWriterPtr writer );
/* Parses a save file of the write directory (plain or compressed), or null. */
xmlDocPtr load_xml_parsePhysFS( const char *path );
/* Restores a saved game from its path with its version (null: the program's); 0, or -1 on failure. */
int load_gameInternal( const char *file, const char *version );
