/*
 * The credits crawl: the pack's "AUTHORS" scrolls up the screen in a font
 * of its own, with pictures fading in and out beside it.  It takes over the
 * screen with its own render loop and returns when the text has gone, on
 * Escape or on a quit request.  Main thread only.
 */
#pragma once

#include <SDL2/SDL.h>

#include "font.h"
#include "opengl_tex.h"

/* Kinds of crawl command. */
typedef enum IntroCmdType_ {
   INTRO_TEXT    = 0, /* A line of text. */
   INTRO_FADEIN  = 1, /* Fade an image in (text is its path). */
   INTRO_FADEOUT = 2, /* Fade the image out. */
} IntroCmdType;

/* One parsed line of the credits text. */
typedef struct IntroCmd_ {
   IntroCmdType type;
   const char  *text; /* Points into the crawl's buffer (or the catalogue). */
} IntroCmd;

/* An image beside the text with its fade. */
typedef struct IntroImage_ {
   Texture *tex;  /* Owned reference, or null. */
   double   x, y, w, h;
   double   c;    /* Alpha. */
   double   fade_rate; /* Alpha per pixel scrolled. */
} IntroImage;

/* Everything the crawl keeps while it runs. */
typedef struct IntroState_ {
   char     *buf;          /* The text, its line ends overwritten. */
   IntroCmd *cmds;         /* Array of commands. */
   int       has_side_gfx; /* Some command fades an image in. */
   const Font *font;       /* Crawl font (not owned). */
   int       screen_w, screen_h;
   int       lh;           /* Line height. */
   char    **lines;        /* Ring of n owned screen lines (null: empty). */
   int       nlines;
   int       line_index;   /* Next slot to fill: the oldest line. */
   double    offset;       /* Scroll offset in pixels. */
   double    vel;          /* Pixels per second. */
   int       cmd_index;    /* Next command to run. */
   PrintLineIterator iter; /* Wraps the current text. */
   IntroImage side_image, transition; /* Current and incoming image. */
} IntroState;

/* Parses the text (taking buf over) and sets the scroll up for a screen; font must outlive the state. */
void intro_stateInit( IntroState *st, char *buf, const Font *font,
                      int screen_w, int screen_h );
/* Frees what the state holds. */
void intro_stateFree( IntroState *st );
/* Scrolls by delta pixels: takes new lines, runs commands and advances the fades. */
void intro_scroll( IntroState *st, double delta );
/* Reacts to a key press; 1 when the crawl is to end. */
int intro_key( IntroState *st, SDL_Keycode key );
/* Left edge of the text column. */
int intro_textX( const IntroState *st );
/* Draws the visible lines and images; 1 when some line was drawn. */
int intro_render( const IntroState *st );
/* Runs the whole crawl of "AUTHORS". */
void intro_display( void );
