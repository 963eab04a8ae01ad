/*
 * Loading and unloading of all game data, and the loading screen shown
 * while it runs.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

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

/*
 * The game keeps what it writes within SAVE_MAX (save.h): a script's store
 * is refused once the save would pass it, and the scripts' globals get
 * only the room the rest leaves.  Only the player's own possessions (ships,
 * outfits, the places known) may grow past it after the scripts filled
 * their room, by far less than a quarter of it.  A saved game that would
 * take more than that to write again was not written by the game: loaded,
 * it would be written back whole at every take-off and leave no room for
 * any store, so no job could be taken.  It is refused when restored,
 * measured as the game would write it, before the running game is touched.
 */
#define LOAD_SAVE_MAX ( SAVE_MAX + SAVE_MAX / 4 )

/* ---- The list of saved games ---- */

/* One saved game of the list, read from its file's header (texts owned). */
typedef struct SaveInfo_ {
   char   *name;        /* Label: the annotation, else the player's name. */
   char   *player_name; /* The pilot's name. */
   char   *path;        /* "saves/<file>". */
   char   *version;     /* Program version that wrote it. */
   char   *data;        /* Start scenario it began from. */
   char   *planet;      /* Where the player is. */
   char   *system;      /* The player's system, or null. */
   int64_t date;        /* Game time. */
   int64_t credits;
   char   *ship_name;
   char   *ship_model;
} SaveInfo;

/* The saved games, newest first, each save before its own backup (per refresh). */
extern SaveInfo *load_saves;

/* Rebuilds the list from "saves/"; 1 when no file is listable, else 0. */
int load_refresh( void );
/* Frees the list. */
void load_free( void );
/* Opens the load window. */
void load_loadGameMenu( void );
/* The details the load window shows for a saved game. */
void load_describe( const SaveInfo *s, char *buf, size_t len );
