/*
 * Modal dialogues: small windows that block their caller until they are
 * answered.  Each one builds its window and runs toolkit_loop, a nested
 * frame loop without game updates, until its done flag is set; the answer
 * is then an ordinary return value.  Main thread only.
 */
#pragma once

#include <SDL2/SDL.h>

#include "font.h"

/* The number of modal loops running (whole run). */
extern int dialogue_open;
/* Index chosen in the last list dialogue, -1 when cancelled (whole run). */
extern int dialogue_listSelected;

/* What a script-built dialogue does each frame of its loop. */
typedef struct dialogue_update_t_ {
   unsigned int wid;                                /* Its window. */
   int ( *update )( double dt, void *data );        /* Non-zero closes the dialogue. */
   void *data;                                      /* Passed back unchanged. */
} dialogue_update_t;

/* How a script-built dialogue takes events; its address sits in the window's done field while it runs. */
typedef struct dialogue_custom_t_ {
   int ( *event )( unsigned int wid, SDL_Event *event, void *data ); /* Non-zero when consumed. */
   void *data;   /* Passed back unchanged. */
   int   mx, my; /* Added to screen coordinates to get custom-area coordinates. */
   int   w, h;   /* Size of the custom area. */
} dialogue_custom_t;

/* The most modal loops that may run inside one another.  An honest chain
 * (a yes/no asked over a shop, an alert over a text input, a script's
 * message over both) nests three or four deep. */
#define DIALOGUE_OPEN_MAX 32
/* 1 when DIALOGUE_OPEN_MAX modal loops already run, so that no further
 * dialogue may open (warned once until a dialogue closes), else 0.
 * Every dialogue asks before it builds its window and, refused, returns
 * its own answer for "no answer". */
int dialogue_refused( void );

/* Runs frames without game updates until *done is set; 1 when the user confirmed quitting, else 0. */
int toolkit_loop( int *done, dialogue_update_t *du );
/* Ends a modal loop's frame at 30 Hz: sleeps what is left of the frame that
 * began at start, gives its length in dt and returns when the next begins. */
Uint32 dialogue_frameCap( Uint32 start, double *dt );

/* Sizes a dialogue for its caption and text; returns the font used. */
const Font *dialogue_getSize( const char *caption, const char *text, int *w,
                              int *h );

/* Shows a message with an OK button and waits; the loop's result (0 when refused). */
int dialogue_msgRaw( const char *caption, const char *msg );
/* Formatting variant of dialogue_msgRaw; nothing for a null format. */
void dialogue_msg( const char *caption, const char *fmt, ... )
   __attribute__( ( format( printf, 2, 3 ) ) );
/* A message captioned "Alert"; nothing for a null format. */
void dialogue_alert( const char *fmt, ... )
   __attribute__( ( format( printf, 1, 2 ) ) );
/* A message with the image "gfx/<img>" beside it (negative sizes take the image's). */
void dialogue_msgImgRaw( const char *caption, const char *msg, const char *img,
                         int width, int height );

/* Asks yes or no: 1 yes, 0 no, -1 without an answer. */
int dialogue_YesNoRaw( const char *caption, const char *msg );
/* Formatting variant; -1 for a null format. */
int dialogue_YesNo( const char *caption, const char *fmt, ... )
   __attribute__( ( format( printf, 2, 3 ) ) );

/* Asks for a text of min to max characters; an owned copy, or null when cancelled. */
char *dialogue_inputRaw( const char *caption, int min, int max,
                         const char *msg );
/* Formatting variant; null while another input dialogue is open or for a null format. */
char *dialogue_input( const char *caption, int min, int max, const char *fmt,
                      ... ) __attribute__( ( format( printf, 4, 5 ) ) );
/* dialogue_input with a minimum of one character (names). */
char *dialogue_inputName( const char *caption, int max, const char *fmt, ... )
   __attribute__( ( format( printf, 3, 4 ) ) );

/* Builds the side panel of a list dialogue (window id, x, y, w, h). */
typedef void ( *dialogue_panelAdd_t )( unsigned int wid, int x, int y, int w,
                                      int h );
/* Refreshes the side panel for the selected item (window id, item, x, y, w, h). */
typedef void ( *dialogue_panelSelect_t )( unsigned int wid, const char *item,
                                         int x, int y, int w, int h );
/* Asks for one of the items (the list takes them over, and frees them when
 * it is refused); the index, or -1. */
int dialogue_listPanelRaw( const char *caption, char **items, int nitems,
                           int minw, int minh, dialogue_panelAdd_t add_func,
                           dialogue_panelSelect_t select_func,
                           const char *msg );
/* Formatting variant without panel; -1 while an input dialogue is open or for a null format. */
int dialogue_list( const char *caption, char **items, int nitems,
                   const char *fmt, ... )
   __attribute__( ( format( printf, 4, 5 ) ) );
/* Like dialogue_list at 1280x720 with the star map's outfit panel. */
int dialogue_listPanel( const char *caption, char **items, int nitems,
                        const char *fmt, ... )
   __attribute__( ( format( printf, 4, 5 ) ) );

/* Opens a choice dialogue that will get opts option buttons. */
void dialogue_makeChoice( const char *caption, const char *msg, int opts );
/* Adds the next option button (same caption and text as dialogue_makeChoice). */
void dialogue_choiceOption( const char *caption, const char *msg,
                            const char *opt );
/* Waits for a choice; the chosen label (caller frees it), or null (at once
 * when the choice dialogue was refused). */
char *dialogue_choiceWait( void );

/* Closes a dialogue with an answer (button action). */
void dialogue_close( unsigned int wid, const char *str );
/* Closes a dialogue without an answer (button action). */
void dialogue_cancel( unsigned int wid, const char *str );

/* The event handler of script-built custom dialogues; non-zero when consumed. */
int dialogue_custom_event( unsigned int wid, SDL_Event *event );
