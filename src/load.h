/*
 * Loading and unloading of all game data, and the loading screen shown
 * while it runs.
 */
#pragma once

#include <stddef.h>

/* Loads every catalogue in its fixed order behind the loading screen. */
void load_all( void );
/* Frees everything load_all built and the state play added, in its order. */
void unload_all( void );

/* Prepares the loading screen: image, caption, font and stars. */
void loadscreen_load( void );
/* Draws one loading-screen frame with a message and a progress in [0, 1], polls events and presents. */
void loadscreen_render( double done, const char *msg );
/* Frees the loading screen's image, font and caption. */
void loadscreen_unload( void );

/* Takes every queued event, dropping all but a quit request, which sets quit; returns quit. */
int load_pollQuit( void );
/* The XML header of a mission or event script: from the first "<?xml " up to the first "--]]"; null when either is missing. */
const char *load_scriptHeader( const char *buf, size_t *len );
/* Parses every ".xml" file under dir (polling for quit) and hands each root named rootname (any root when null) to parse; a document without elements warns, reported as func. */
void load_xmlDir( const char *dir, const char *rootname, const char *func,
                  void ( *parse )( void *root, void *data ), void *data );
/* True when a file name's text after its last full stop is exactly ext. */
int load_hasExtension( const char *name, const char *ext );
/* Lists the HUD scripts: names in "gui/" whose first ".lua" ends the name; a failed listing is fatal. */
void load_guiList( void );
/* The HUD script names found in "gui/" (per game data load). */
extern char **gui_list;
