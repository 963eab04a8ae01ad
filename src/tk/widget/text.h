/*
 * Text widget: a string shown wrapped into its box or centred on one line.
 */
#pragma once

#include "colour.h"
#include "font.h"

/* Text data of a widget. */
typedef struct WidgetTextData_ {
   char  *text;    /* The text or null; may hold colour codes. */
   Font   font;    /* Font printed with. */
   Colour colour;  /* Text colour. */
   int    centred; /* One centred line when it fits. */
} WidgetTextData;

/* Adds a text (null font: the default font; null colour: the font white). */
void window_addText( unsigned int wid, int x, int y, int w, int h, int centred,
                     const char *name, const Font *font, const Colour *colour,
                     const char *text );
/* Replaces the text of a text widget (null clears it). */
void window_modifyText( unsigned int wid, const char *name, const char *text );
