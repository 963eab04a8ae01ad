/*
 * Input widget: a one-line or multi-line text box holding UTF-8 text in a
 * buffer of fixed capacity.
 */
#pragma once

#include <stddef.h>

#include "font.h"

/* Input data of a widget. */
typedef struct WidgetInputData_ {
   char  *filter;      /* UTF-8 characters never inserted, or null. */
   char  *input;       /* The text, byte_max bytes, last byte always NUL. */
   char  *placeholder; /* Shown greyed while the text is empty, or null. */
   int    single_line; /* One-line box. */
   size_t max;         /* Capacity in characters + 1. */
   size_t byte_max;    /* Buffer size: 4 × capacity + 1. */
   size_t view;        /* Byte offset of the first visible character (one-line boxes). */
   size_t pos;         /* Cursor byte offset, at a character boundary. */
   Font   font;        /* Font of the text. */
   void ( *onChange )( unsigned int wid, const char *name );
} WidgetInputData;

/* Adds a text box of a capacity in characters (null font: the default font). */
void window_addInput( unsigned int wid, int x, int y, int w, int h,
                      const char *name, int max, int oneline,
                      const Font *font );
/* The text of an input widget, or null. */
const char *window_getInput( unsigned int wid, const char *name );
/* Replaces the text (null clears it), puts the cursor at its end; the buffer or null. */
const char *window_setInput( unsigned int wid, const char *name,
                             const char *msg );
/* Sets the characters never to insert. */
void window_setInputFilter( unsigned int wid, const char *name,
                            const char *filter );
/* Sets the operation run after every change of the text. */
void window_setInputCallback( unsigned int wid, const char *name,
                              void ( *fptr )( unsigned int, const char * ) );
/* Sets the placeholder shown while the text is empty (null: none). */
void inp_setEmptyText( unsigned int wid, const char *name, const char *text );
