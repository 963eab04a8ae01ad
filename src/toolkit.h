/*
 * Toolkit: windows, their widgets, event dispatch, keyboard focus and
 * drawing.
 *
 * Windows live in one list, oldest (bottom) first; callers name them by id
 * and their widgets by window id and name, and look them up on every call.
 * Destroying a window or widget only marks it dead; the purge frees it
 * later, so an operation may destroy its own window.  Main thread only.
 */
#pragma once

#include <SDL2/SDL.h>

#include "tk/toolkit_draw.h"
#include "tk/widget/button.h"
#include "tk/widget/checkbox.h"
#include "tk/widget/cust.h"
#include "tk/widget/fader.h"
#include "tk/widget/imagearray.h"
#include "tk/widget/input.h"
#include "tk/widget/list.h"
#include "tk/widget/rect.h"
#include "tk/widget/tabwin.h"
#include "tk/widget/text.h"
#include "tk/widget/image.h"

/* Window flags. */
#define WINDOW_NOFOCUS    0x1   /* Never takes focus nor events. */
#define WINDOW_NOINPUT    0x2   /* Kept; nothing reads it. */
#define WINDOW_NORENDER   0x4   /* Hidden: its owner draws it. */
#define WINDOW_NOBORDER   0x8   /* No background, border or title. */
#define WINDOW_FULLSCREEN 0x10  /* Size follows the screen. */
#define WINDOW_CENTERX    0x20  /* Centred horizontally. */
#define WINDOW_CENTERY    0x40  /* Centred vertically. */
#define WINDOW_KILL       0x200 /* Destroyed, waiting to be freed. */

/* Widget flags. */
#define WGT_FLAG_CANFOCUS    0x1   /* Can take keyboard focus. */
#define WGT_FLAG_RAWINPUT    0x2   /* Gets every event raw first. */
#define WGT_FLAG_ALWAYSMMOVE 0x4   /* Gets mouse motion from outside too. */
#define WGT_FLAG_FOCUSED     0x8   /* Has keyboard focus now. */
#define WGT_FLAG_KILL        0x200 /* Destroyed, waiting to be freed. */

/* Widget kinds. */
typedef enum WidgetType_ {
   WIDGET_NULL       = 0,
   WIDGET_BUTTON     = 1,
   WIDGET_TEXT       = 2,
   WIDGET_IMAGE      = 3,
   WIDGET_LIST       = 4,
   WIDGET_RECT       = 5,
   WIDGET_CUST       = 6,
   WIDGET_INPUT      = 7,
   WIDGET_IMAGEARRAY = 8,
   WIDGET_FADER      = 9,
   WIDGET_TABBEDWINDOW = 10,
   WIDGET_CHECKBOX   = 11,
} WidgetType;

/* Mouse status of a widget. */
typedef enum WidgetStatus_ {
   WIDGET_STATUS_NORMAL    = 0,
   WIDGET_STATUS_MOUSEOVER = 1,
   WIDGET_STATUS_MOUSEDOWN = 2, /* The left button went down on it. */
   WIDGET_STATUS_SCROLLING = 3, /* Dragging its own knob or slider. */
} WidgetStatus;

/* One widget of a window, owned by the window's list.  Every operation may be
 * null; an int result is non-zero when the event was consumed.  Mouse
 * positions are relative to the widget's lower-left corner. */
typedef struct Widget_ {
   struct Widget_ *next;   /* Next (newer) widget of the window. */
   char           *name;   /* Unique among the window's live widgets. */
   WidgetType      type;
   int             id;     /* Id within the window. */
   unsigned int    window; /* Id of the owning window. */
   int             x, y;   /* Lower-left corner relative to the window's. */
   int             w, h;
   unsigned int    flags;  /* WGT_FLAG_* */

   int ( *key )( struct Widget_ *wgt, SDL_Keycode key, SDL_Keymod mod );
   int ( *text )( struct Widget_ *wgt, const char *text );
   int ( *mmove )( struct Widget_ *wgt, int x, int y, int rx, int ry,
                   Uint32 state );
   int ( *mclick )( struct Widget_ *wgt, int button, int x, int y );
   int ( *mdoubleclick )( struct Widget_ *wgt, int button, int x, int y );
   int ( *mwheel )( struct Widget_ *wgt, SDL_MouseWheelEvent event );
   void ( *scrolldone )( struct Widget_ *wgt );
   int ( *raw )( struct Widget_ *wgt, SDL_Event *event );
   void ( *expose )( struct Widget_ *wgt, int gained );
   void ( *render )( struct Widget_ *wgt, double bx, double by );
   void ( *renderOverlay )( struct Widget_ *wgt, double bx, double by );
   void ( *cleanup )( struct Widget_ *wgt );
   void ( *focusGain )( struct Widget_ *wgt );
   void ( *focusLose )( struct Widget_ *wgt );

   WidgetStatus status;
   union {
      WidgetButtonData       btn;
      WidgetTextData         txt;
      WidgetImageData        img;
      WidgetListData         lst;
      WidgetRectData         rct;
      WidgetCustData         cst;
      WidgetInputData        inp;
      WidgetImageArrayData   iar;
      WidgetFaderData        fad;
      WidgetTabbedWindowData tab;
      WidgetCheckboxData     chk;
   } dat;
} Widget;

/* One window, owned by the list windows. */
typedef struct Window_ {
   struct Window_ *next;   /* Next (newer) window. */
   unsigned int    id;     /* Never reused, never 0. */
   char           *name;   /* Key of window_get and window_exists. */
   char           *displayname; /* Title. */
   unsigned int    flags;  /* WINDOW_* */
   int             widget_counter; /* Last widget id handed out, -1 at first. */
   unsigned int    parent; /* Destroying the parent destroys this one; 0 none. */
   void ( *close_fptr )( unsigned int wid, const char *name );  /* Run once on destruction. */
   void ( *accept_fptr )( unsigned int wid, const char *name ); /* Return. */
   void ( *cancel_fptr )( unsigned int wid, const char *name ); /* Escape. */
   int ( *keyevent )( unsigned int wid, SDL_Keycode key, SDL_Keymod mod );
   int ( *eventevent )( unsigned int wid, SDL_Event *event ); /* Sees every event first. */
   int     x, y;           /* Lower-left corner on the screen. */
   double  xfrac, yfrac;   /* 0.5 when centred on that axis, else -1. */
   int     w, h;
   int     focus;          /* Holds keyboard focus. */
   int     focused;        /* Id of the focused widget, -1 none. */
   Widget *widgets;        /* Oldest first. */
   int    *done;           /* Done flag of the modal loop running it, or null. */
} Window;

/* The windows, oldest first (whole run). */
extern Window *windows;
/* Some window or widget is dead and waits to be freed. */
extern int window_dead;
/* Nonzero from the first window until the upkeep finds none left. */
extern int toolkit_open;
/* Purge opportunities still to skip. */
extern int toolkit_delayCounter;

/* Creates the toolkit's drawing buffer; 0. */
int toolkit_init( void );
/* Kills every window (running their close operations) and frees the buffer. */
void toolkit_exit( void );
/* Frame upkeep: purges dead windows and closes the toolkit when none is left. */
void toolkit_update( void );
/* Places every window again after a change of screen size. */
void toolkit_reposition( void );
/* Frees every window and widget marked dead. */
void toolkit_purgeDead( void );

/* Creates a window and returns its id; x or y of -1 centres it, w or h of -1 takes the screen's. */
unsigned int window_createFlags( const char *name, const char *displayname,
                                 int x, int y, int w, int h,
                                 unsigned int flags );
/* Creates a hidden, borderless window that never takes focus. */
unsigned int window_createHidden( const char *name, const char *displayname,
                                  int x, int y, int w, int h );
/* Marks a window and its children dead and runs their close operations. */
void window_destroy( unsigned int wid );
/* Closes a window; usable as a button action or cancel operation. */
void window_close( unsigned int wid, const char *str );
/* Frees a window at once (its close operation runs if it has not). */
void window_kill( Window *wdw );
/* The window of that id, dead or alive, or null with a warning. */
Window *window_wget( unsigned int wid );
/* The window of that id, dead or alive, or null (silently). */
Window *toolkit_getWindow( unsigned int wid );
/* The id of the newest live window of that name, or 0. */
unsigned int window_get( const char *wdwname );
/* 1 when a live window of that name exists. */
int window_exists( const char *wdwname );
/* The size of a window, -1 and -1 when missing. */
void window_dimWindow( unsigned int wid, int *w, int *h );
/* Places a window (-1 centres, negative counts from the right or top). */
void toolkit_setWindowPos( Window *wdw, int x, int y );
/* Moves a window by the same rule. */
void window_move( unsigned int wid, int x, int y );
/* Centres a window on both axes (and keeps it centred). */
void window_center( unsigned int wid );
/* Resizes a window; -1 takes the screen's size. */
void window_resize( unsigned int wid, int w, int h );
/* Shows or hides a window's background, border and title. */
void window_setBorder( unsigned int wid, int enable );
/* Moves a window to the bottom of the stack. */
void window_lower( unsigned int wid );
/* Sets the parent window. */
void window_setParent( unsigned int wid, unsigned int parent );
/* Sets the operation run once when the window is destroyed. */
void window_setClose( unsigned int wid,
                      void ( *fptr )( unsigned int, const char * ) );
/* Sets the operation run on Return. */
void window_setAccept( unsigned int wid,
                       void ( *fptr )( unsigned int, const char * ) );
/* Sets the operation run on Escape. */
void window_setCancel( unsigned int wid,
                       void ( *fptr )( unsigned int, const char * ) );
/* Sets the window's key handler. */
void window_setKeyHandler( unsigned int wid,
                           int ( *fptr )( unsigned int, SDL_Keycode,
                                          SDL_Keymod ) );
/* Sets the handler that sees every event first. */
void window_setEventHandler( unsigned int wid,
                             int ( *fptr )( unsigned int, SDL_Event * ) );
/* Stores the done flag of the modal loop running the window. */
void window_setDone( unsigned int wid, int *done );

/* A fresh widget appended to the window, or null (live name taken, no window). */
Widget *window_newWidget( Window *w, const char *name );
/* Places a new or moved widget: negative x or y count from the window's right or top. */
void toolkit_setPos( const Window *wdw, Widget *wgt, int x, int y );
/* The live widget of that name, else a dead one, or null with a warning. */
Widget *window_getwgt( unsigned int wid, const char *name );
/* The first widget of that name when it is of that kind; else null after
 * warning, as func, "Widget '%s' not found" or the notkind message. */
Widget *window_getwgtKind( unsigned int wid, const char *name, WidgetType type,
                           const char *func, const char *notkind );
/* 1 when the widget exists and is alive. */
int widget_exists( unsigned int wid, const char *wgtname );
/* Marks a widget dead. */
void window_destroyWidget( unsigned int wid, const char *wgtname );
/* Moves a widget (negative x or y count from the right or top). */
void window_moveWidget( unsigned int wid, const char *name, int x, int y );
/* Resizes a widget; its position stays. */
void window_resizeWidget( unsigned int wid, const char *name, int w, int h );
/* The size of a widget, -1 and -1 when missing. */
void window_dimWidget( unsigned int wid, const char *name, int *w, int *h );

/* Offers the top window an event; non-zero when it was consumed. */
int toolkit_input( SDL_Event *event );
/* Dispatches one event to a window and its widgets; non-zero when consumed. */
int toolkit_inputWindow( Window *wdw, SDL_Event *event, int purge );
/* Converts an event's mouse position to window coordinates; returns the event type. */
Uint32 toolkit_inputTranslateCoords( const Window *w, SDL_Event *event,
                                     int *x, int *y, int *rx, int *ry );
/* Clears the focused bits and runs the focused widget's focusLose. */
void toolkit_focusClear( Window *wdw );
/* Gives focus back to the remembered widget, or moves it on. */
void toolkit_focusSanitize( Window *wdw );
/* Moves focus to the next focusable widget (or to none after the last). */
void toolkit_nextFocus( Window *wdw );
/* Moves focus to the previous focusable widget (or to none before the first). */
void toolkit_prevFocus( Window *wdw );
/* Focuses the named widget (null: clears the focus bits). */
void window_setFocus( unsigned int wid, const char *wgtname );
/* Gives focus to a widget that can take it. */
void toolkit_focusWidget( Window *wdw, Widget *wgt );

/* Draws a window that is not dead (even a hidden one): frame, title, widgets and focus highlight. */
void window_render( Window *w );
/* The frame's toolkit step: every shown window with its overlays. */
void toolkit_render( void );

/* Fills box with up to max boxes (x0, y0, x1, y1, screen coordinates)
 * that shown windows cover with their opaque backgrounds, nothing under
 * which shows; returns how many. */
int toolkit_opaqueBoxes( double box[][4], int max );
/* A digest of everything the open windows draw from, in *h; -1 when a
 * window holds a widget that may change its picture by itself (a
 * blinking cursor, a custom drawing), so no digest can tell. */
int toolkit_digest( uint64_t *h );
