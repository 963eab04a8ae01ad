/*
 * Map outfit editor (developer mode): up to 100 systems picked on the
 * galaxy and written as a map outfit file; existing map outfits of the
 * pack ("outfits/maps/") can be loaded back.  Main thread only.
 */
#pragma once

#include <SDL2/SDL.h>
#include <stdint.h>

#include "space.h"

#define MAPEDIT_MAX_SYSTEMS 100

/* One map outfit found for loading. */
typedef struct MapOutfitInfo_ {
   char   *fileName;
   char   *mapName;
   char   *description; /* "" when absent. */
   int64_t price;
   int32_t numSystems;
   int32_t rarity;
} MapOutfitInfo;

/* The editor's state (while it is open; the last clicked system survives). */
extern unsigned int  mapedit_wid, mapedit_widLoad;
extern StarSystem  **mapedit_sys;
extern int           mapedit_nsys, mapedit_msys;
extern double        mapedit_zoom, mapedit_xpos, mapedit_ypos;
extern int           mapedit_drag;
extern double        mapedit_moved;
extern int           mapedit_iLastClickedSystem; /* Index in systems_stack, -1 none. */
extern MapOutfitInfo *mapList; /* Dynamic array. */

/* Opens the editor over the whole screen (pauses, removes universe diffs). */
void mapedit_open( void );
/* Closes it. */
void mapedit_close( unsigned int wid, const char *name );
/* The plane's mouse handler. */
int mapedit_mouse( unsigned int wid, SDL_Event *event, double mx, double my,
                   double w, double h, double rx, double ry, void *data );
/* Clicking a system: selects it (up to 100) or deselects it. */
void mapedit_toggleSys( StarSystem *sys );
/* Empties the selection. */
void mapedit_deselect( void );
/* Writes the selection as a map outfit into the map directory under a bare
 * file name; 0, or -1 with a warning (bad name, failed write). */
int mapedit_saveMap( const char *file, const char *mapName, const char *desc,
                     uint64_t price, int rarity );
/* Scans "outfits/maps/" into mapList. */
void mapedit_scanMaps( void );
/* Frees mapList. */
void mapsList_free( void );
/* Selects the systems of a listed map outfit; 0, or -1 when it does not match. */
int mapedit_loadMap( const MapOutfitInfo *info );
