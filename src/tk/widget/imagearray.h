/*
 * Image array widget: a scrolling grid of cells, each with an image,
 * overlay images, a caption, a count, a slot mark, a background and a
 * tooltip.
 */
#pragma once

#include <stddef.h>

#include "colour.h"
#include "opengl_tex.h"

/* One cell of an image array; the widget owns the cells given to it, their strings and one reference per texture. */
typedef struct GridCell_ {
   Texture  *image;       /* Main image or null. */
   char     *label;       /* Text at the bottom, or null. */
   char     *tooltip;     /* Tooltip text, or null. */
   int       count;       /* Shown when above 0. */
   Colour    background;  /* Cell background. */
   char     *slot_mark;   /* Short mark at the top right, or null. */
   Texture **layers;      /* Images drawn over the main one (malloc'd array). */
   int       layer_count; /* Number of layers. */
} GridCell;

/* Image array data of a widget. */
typedef struct WidgetImageArrayData_ {
   GridCell *cells;
   int       ncells;
   int       columns, rows;
   int       selected;         /* Selected cell. */
   int       hover;            /* Cell under the mouse, -1 none. */
   int       mouse_x, mouse_y; /* Last mouse position in the widget, -1 before any. */
   double    offset;           /* Scroll offset from the top. */
   int       cell_w, cell_h;   /* Image size of a cell. */
   void ( *onSelect )( unsigned int wid, const char *name );
   void ( *onRightClick )( unsigned int wid, const char *name );
   void ( *onDoubleClick )( unsigned int wid, const char *name );
   void ( *onEnter )( unsigned int wid, const char *name );
} WidgetImageArrayData;

/* Adds an image array that takes ownership of the cells (a malloc'd array). */
void window_addImageArray( unsigned int wid, int x, int y, int w, int h,
                           const char *name, int iw, int ih, GridCell *cells,
                           int ncells,
                           void ( *onSelect )( unsigned int, const char * ),
                           void ( *onRightClick )( unsigned int, const char * ),
                           void ( *onDoubleClick )( unsigned int, const char * ) );
/* Writes into buf the caption a cell width wide shows for the label: the
 * label itself, or the longest start that fits followed by an ellipsis. */
void iar_caption( char *buf, size_t len, const char *label, int width );
/* Sets the operation run on Return. */
void window_setImageArrayAccept( unsigned int wid, const char *name,
                                 void ( *fptr )( unsigned int, const char * ) );
/* The image array of that name, or null with a warning. */
struct Widget_ *iar_getWidget( unsigned int wid, const char *name );
/* The selected cell's label, or null. */
const char *toolkit_getImageArray( unsigned int wid, const char *name );
/* Selects a cell (clamped), runs onSelect and scrolls to it; 0, or -1. */
int toolkit_setImageArrayPos( unsigned int wid, const char *name, int idx );
/* The selected cell, or -1. */
int toolkit_getImageArrayPos( unsigned int wid, const char *name );
/* Sets the scroll offset (clamped); 0, or -1. */
int toolkit_setImageArrayOffset( unsigned int wid, const char *name,
                                 double off );
/* The scroll offset, or -1. */
double toolkit_getImageArrayOffset( unsigned int wid, const char *name );
