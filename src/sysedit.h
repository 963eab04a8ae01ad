/*
 * System editor (developer mode): one star system's planets, jump points,
 * asteroid fields and exclusion zones on a zoomable plane; planets and jump
 * points are selected, dragged, created, renamed, removed and edited in
 * property windows (sysedit_props.cpp).  Also the black-plane star map the
 * universe and map editors draw.  Main thread only.
 */
#pragma once

#include <SDL2/SDL.h>

#include "space.h"

#define SYSEDIT_ZOOM_STEP 1.2
#define SYSEDIT_ZOOM_MAX  1.2
#define SYSEDIT_ZOOM_MIN  0.0150949382549704 /* 1.2^-23 */

/* Kinds of a selected object. */
#define SELECT_NONE      0
#define SELECT_PLANET    1
#define SELECT_JUMPPOINT 2

/* One selected object: its kind and index in the system's list. */
typedef struct Select_ {
   int type;
   int index;
} Select;

/* The editor's state (while it is open). */
extern StarSystem  *sysedit_sys;
extern unsigned int sysedit_wid, sysedit_widEdit;
extern double       sysedit_zoom, sysedit_xpos, sysedit_ypos;
extern int          sysedit_grid;
extern double       sysedit_mx, sysedit_my;
extern int          sysedit_drag, sysedit_dragSel;
extern Uint32       sysedit_dragTime;
extern int          sysedit_moved;
extern Select       sysedit_tsel;
extern int          sysedit_tadd;
extern Select      *sysedit_select;
extern int          sysedit_nselect, sysedit_mselect;

/* Opens the editor on a system. */
void sysedit_open( StarSystem *sys );
/* Closes it (writes the system with autosave). */
void sysedit_close( unsigned int wid, const char *name );
/* Enables the buttons that suit the selection. */
void sysedit_checkButtons( void );
/* Zoom buttons and wheel ("btnZoomIn", "btnZoomOut"), keeping the view centre. */
void sysedit_buttonZoom( unsigned int wid, const char *name );
/* Scales a system's radius and every planet and jump position. */
void sysedit_sysScale( StarSystem *sys, double factor );
/* The black plane with the star-map layers in editor mode. */
void sysedit_renderMap( double bx, double by, double w, double h, double x,
                        double y, double r );
/* The plane's mouse handler. */
int sysedit_mouse( unsigned int wid, SDL_Event *event, double mx, double my,
                   double w, double h, double rx, double ry, void *data );
/* Makes the selected jump points automatic again. */
void sysedit_btnReset( unsigned int wid, const char *name );
/* Adds an object to the selection / empties it. */
void sysedit_selectAdd( const Select *sel );
void sysedit_deselect( void );

/* Null when name may be given to a new or renamed planet (other than self),
 * else the refusal shown to the developer (static text). */
const char *sysedit_checkPlanetName( const char *name, const Planet *self );
/* Creates a planet at the view centre looking like a random existing one;
 * null when refused (bad name, or no planet to take the looks of). */
Planet *sysedit_newPlanet( const char *name );
/* Renames a planet, moving its file and writing it; 0, or -1 when refused or not written. */
int sysedit_renamePlanet( Planet *p, const char *name );
/* Asks a new name for a planet and renames it, telling the developer of a refusal. */
void sysedit_askRename( Planet *p );
/* Removes a planet from the edited system and deletes its file; 0 or -1. */
int sysedit_removePlanet( Planet *p );

/* Property windows of the first selected object. */
void sysedit_editPnt( void );
void sysedit_editJump( void );
/* Applies the planet window and closes it (unless refused). */
void sysedit_editPntClose( unsigned int wid, const char *name );
/* Applies planet property texts; null, or the refusal (static text). */
const char *sysedit_applyPntProps( Planet *p, const char *pop, const char *cls,
                                   const char *land, const char *presence,
                                   const char *range, const char *rdr );
/* Service list rules: removing Land removes every service; adding one adds Land and Inhabited. */
void sysedit_rmService( Planet *p, unsigned int service );
void sysedit_addService( Planet *p, unsigned int service );
/* Tech editor rules: adds an item by name (group, outfit, ship, commodity), removes one; 0 or -1. */
int sysedit_addTech( Planet *p, const char *name );
int sysedit_rmTech( Planet *p, const char *name );
/* Jump window rules: replaces the hidden and exit-only flags (hidden wins) and long range. */
void sysedit_setJumpFlags( JumpPoint *jp, int hidden, int exitonly, int longrange );
