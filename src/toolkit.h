/*
 * Toolkit: windows and their widgets.  Windows are kept and looked up, but
 * nothing is drawn and no widget reacts yet.
 */
#pragma once

#include <SDL2/SDL.h>

/* A window flag: centre the window on that axis. */
#define WINDOW_CENTERX ( 1 << 0 )
#define WINDOW_CENTERY ( 1 << 1 )

/* Widget kinds kept so far. */
typedef enum WidgetType_ {
   WIDGET_NULL,
   WIDGET_BUTTON,
   WIDGET_INPUT,
   WIDGET_CUST,
} WidgetType;

/* One widget of a window. */
typedef struct Widget_ {
   struct Widget_ *next;
   char           *name;
   WidgetType      type;
   int             x, y, w, h;
   int             hidden;
   int             dead;
   char           *input; /* Text of an input widget. */
   int             max;   /* Capacity of an input widget. */
} Widget;

/* One window. */
typedef struct Window_ {
   struct Window_ *next;
   unsigned int    id;
   char           *name;
   char           *displayname;
   unsigned int    flags;
   int             hidden;
   int             dead; /* Killed, waiting to be freed. */
   int             x, y, w, h;
   void ( *accept_fptr )( unsigned int wid, const char *name );
   void ( *cancel_fptr )( unsigned int wid, const char *name );
   int ( *keyevent )( unsigned int wid, SDL_Keycode key, SDL_Keymod mod );
   void ( *close_fptr )( unsigned int wid, const char *name );
   Widget *widgets;
} Window;

/* The open windows, oldest first (whole run). */
extern Window *windows;
/* A window or widget waits to be freed. */
extern int window_dead;
/* Nonzero while any window is open. */
extern int toolkit_open;
/* Frames left before dead windows may be freed. */
extern int toolkit_delayCounter;

/* Sets the toolkit up. */
int toolkit_init( void );
/* Kills every window and frees the toolkit. */
void toolkit_exit( void );
/* The frame's upkeep: frees dead windows and closes the toolkit once no window is left. */
void toolkit_update( void );
/* Draws every window. */
void toolkit_render( double dt );
/* Places every window again after a change of screen size. */
void toolkit_reposition( void );
/* Frees every window and widget marked dead. */
void toolkit_purgeDead( void );
/* Creates a window (x or y of -1 centres it); the first window pauses the game. */
unsigned int window_createFlags( const char *name, const char *displayname,
                                 int x, int y, int w, int h,
                                 unsigned int flags );
/* True when a window of that name exists (and is not dead). */
int window_exists( const char *wdwname );
/* The id of the window of that name, or 0. */
unsigned int window_get( const char *wdwname );
/* Runs a window's close operation and marks it dead. */
void window_kill( Window *wdw );
/* Draws a window. */
void window_render( Window *w );
/* Closes a window (usable as a button action). */
void window_close( unsigned int wid, const char *str );
/* Destroys a window by id. */
void window_destroy( unsigned int wid );
/* Adds a text input widget. */
void window_addInput( unsigned int wid, int x, int y, int w, int h,
                      const char *name, int max, int oneline, void *font );
/* The text of an input widget, or null. */
const char *window_getInput( unsigned int wid, const char *name );
/* Replaces an input widget's text (null clears it). */
const char *window_setInput( unsigned int wid, const char *name,
                             const char *msg );
/* Adds a button. */
void window_addButtonKey( unsigned int wid, int x, int y, int w, int h,
                          const char *name, const char *display,
                          void ( *call )( unsigned int, const char * ),
                          SDL_Keycode key );
/* Adds a custom widget. */
void window_addCust( unsigned int wid, int x, int y, int w, int h,
                     const char *name, const int border,
                     void ( *render )( double x, double y, double w, double h,
                                       void *data ),
                     void ( *renderOverlay )( double x, double y, double w,
                                              double h, void *data ),
                     int ( *mouse )( unsigned int wid, SDL_Event *event,
                                     double x, double y, double w, double h,
                                     double rx, double ry, void *data ),
                     void *data );
