/*
 * Rectangle widget: a filled, optionally bordered box used as a backdrop.
 */
#pragma once

#include "colour.h"

/* Rectangle data of a widget. */
typedef struct WidgetRectData_ {
   Colour colour; /* Fill colour. */
   int    filled; /* Fill the box. */
   int    border; /* Draw a border. */
} WidgetRectData;

/* Adds a filled rectangle (null colour: nothing is filled). */
void window_addRect( unsigned int wid, int x, int y, int w, int h,
                     const char *name, const Colour *colour, int border );
