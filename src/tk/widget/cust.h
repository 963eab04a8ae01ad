/*
 * Custom widget: drawing and every mouse event of the window are handed to
 * operations of its owner.
 */
#pragma once

#include <SDL2/SDL.h>

/* Custom data of a widget. */
typedef struct WidgetCustData_ {
   int border; /* Draw a border. */
   void ( *draw )( double x, double y, double w, double h, void *data );
   void ( *drawOverlay )( double x, double y, double w, double h, void *data );
   int ( *mouse )( unsigned int wid, SDL_Event *event, double x, double y,
                   double w, double h, double rx, double ry, void *data );
   int   clip; /* Drawing is cut to the widget's box. */
   void *data; /* The owner's data, passed back unchanged. */
} WidgetCustData;

/* Adds a custom widget drawn by draw; mouse gets every mouse event of the window. */
void window_addCust( unsigned int wid, int x, int y, int w, int h,
                     const char *name, int border,
                     void ( *draw )( double x, double y, double w, double h,
                                     void *data ),
                     int ( *mouse )( unsigned int wid, SDL_Event *event,
                                     double x, double y, double w, double h,
                                     double rx, double ry, void *data ),
                     void *data );
/* Sets the operation drawing over the window after it was drawn. */
void window_custSetOverlay( unsigned int wid, const char *name,
                            void ( *drawOverlay )( double x, double y,
                                                   double w, double h,
                                                   void *data ) );
/* Switches clipping to the widget's box on or off. */
void window_custSetClipping( unsigned int wid, const char *name, int clip );
