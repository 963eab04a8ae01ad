/*
 * Universe editor (developer mode): the galaxy with every system shown,
 * where systems are selected, dragged, created, renamed, linked by jumps,
 * opened in the system editor, edited in the property window and searched.
 *
 * The selection holds pointers into systems_stack; creating a system (which
 * may move the stack) replaces the selection.  Main thread only.
 */
#pragma once

#include <SDL2/SDL.h>

#include "space.h"

/* Editor modes. */
#define UNIEDIT_DEFAULT 0 /* Select and drag. */
#define UNIEDIT_JUMP    1 /* The next click toggles jump routes. */
#define UNIEDIT_NEWSYS  2 /* The next click creates a system. */

#define UNIEDIT_ZOOM_STEP 1.2
#define UNIEDIT_ZOOM_MAX  2.4883199999999994  /* 1.2^5 */
#define UNIEDIT_ZOOM_MIN  0.40187757201646096 /* 1.2^-5 */

/* One result of the find dialogue. */
typedef struct UniFound_ {
   Planet     *pnt; /* Or null for a system. */
   StarSystem *sys;
   char        display[1024];
} UniFound;

/* The editor's state (while it is open; the view survives sub-windows). */
extern unsigned int uniedit_wid, uniedit_widEdit;
extern unsigned int uniedit_mode;
extern StarSystem **uniedit_sys; /* The selection, in selection order. */
extern int          uniedit_nsys, uniedit_msys;
extern double       uniedit_zoom, uniedit_xpos, uniedit_ypos;
extern int          uniedit_drag, uniedit_dragSys;
extern StarSystem  *uniedit_tsys;
extern int          uniedit_tadd;
extern Uint32       uniedit_dragTime;
extern int          uniedit_moved;
extern double       uniedit_mx, uniedit_my;
/* The find dialogue's results (while it is open). */
extern UniFound *found_cur;
extern int       found_ncur;

/* Opens the editor over the whole screen (pauses, removes universe diffs). */
void uniedit_open( void );
/* Closes it: selection cleared, jump links rebuilt, game unpaused. */
void uniedit_close( unsigned int wid, const char *name );
/* Writes every system and planet; alerts when a file failed. */
void uniedit_save( unsigned int wid, const char *name );
/* The autosave checkbox's handler. */
void uniedit_autosave( unsigned int wid, const char *name );
/* Asks new names for every selected system. */
void uniedit_renameSys( void );
/* Adds a system to the selection. */
void uniedit_selectAdd( StarSystem *sys );
/* Empties the selection. */
void uniedit_deselect( void );
/* Refreshes the selection, nebula and presence texts. */
void uniedit_selectText( void );
/* Removes sys's jump to target (warns when there is none). */
void uniedit_jumpRm( StarSystem *sys, StarSystem *target );
/* A new string: the file-name form of a name. */
char *uniedit_nameFilter( const char *name );
/* Opens the single selected system in the system editor. */
void uniedit_btnOpen( unsigned int wid, const char *name );
/* Zoom buttons and wheel ("btnZoomIn", "btnZoomOut"). */
void uniedit_buttonZoom( unsigned int wid, const char *name );
/* The plane's mouse handler. */
int uniedit_mouse( unsigned int wid, SDL_Event *event, double mx, double my,
                   double w, double h, double rx, double ry, void *data );

/* Null when name may be given to a new or renamed system (other than self),
 * else the refusal shown to the developer (static text). */
const char *uniedit_checkSysName( const char *name, const StarSystem *self );
/* Creates a system at a map position and selects it alone (written with autosave); null when refused. */
StarSystem *uniedit_newSys( const char *name, double x, double y );
/* Renames a system, moving its file and writing it and its neighbours; 0, or -1 when refused. */
int uniedit_renameSysTo( StarSystem *sys, const char *name );
/* Jump mode's click on q: unlinks q from the selected systems when the
 * first is linked to it, else links them; saved with autosave. */
void uniedit_toggleJump( StarSystem *q );

/* Opens the property window of the first selected system. */
void uniedit_btnEdit( unsigned int wid, const char *name );
/* Applies the property window and closes it (unless the radius is refused). */
void uniedit_editSysClose( unsigned int wid, const char *name );
/* Applies property texts to a system; null, or the refusal (static text). */
const char *uniedit_applySysProps( StarSystem *sys, const char *radius,
                                   const char *stars, const char *rdr,
                                   const char *nebula, const char *volatility,
                                   const char *hue );
/* Opens the find dialogue. */
void uniedit_btnFind( unsigned int wid, const char *name );
/* Fills found_cur with the planets and systems matching text, sorted by system name. */
void uniedit_findMatches( const char *text );
/* Sort order of results: system names, ignoring case. */
int uniedit_sortCompare( const void *a, const void *b );
