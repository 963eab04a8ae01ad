/*
 * Image widget: a texture scaled to fit its box.
 */
#pragma once

#include "colour.h"
#include "opengl_tex.h"

/* Image data of a widget. */
typedef struct WidgetImageData_ {
   const Texture *image;  /* Shown texture or null; the caller keeps its reference. */
   Colour         colour; /* Modulating colour. */
   int            border; /* Draw a border. */
} WidgetImageData;

/* Adds an image; a size of 0 or less takes the image's sprite size. */
void window_addImage( unsigned int wid, int x, int y, int w, int h,
                      const char *name, const Texture *image, int border );
/* Replaces the image; a size of 0 takes the image's sprite size. */
void window_modifyImage( unsigned int wid, const char *name,
                         const Texture *image, int w, int h );
