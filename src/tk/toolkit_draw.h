/*
 * The toolkit's flat-colour drawing primitives and tooltips.  Every shape
 * streams its vertices through one small shared buffer, so nothing is
 * allocated per frame.  Positions are screen units (callers truncate).
 */
#pragma once

#include "colour.h"

/* Creates the shared vertex buffer (toolkit start-up). */
void toolkit_drawInit( void );
/* Destroys it (toolkit shut-down). */
void toolkit_drawExit( void );
/* Fills a rectangle: bottom edge c, top edge lc (null: c). */
void toolkit_drawRect( int x, int y, int w, int h, const Colour *c,
                       const Colour *lc );
/* Draws a one-unit outline b units outside the box. */
void toolkit_drawOutline( int x, int y, int w, int h, int b, const Colour *c,
                          const Colour *lc );
/* Draws a frame thick units wide whose outer edge lies b outside the box: top c, bottom lc (null: c). */
void toolkit_drawOutlineThick( int x, int y, int w, int h, int b, int thick,
                               const Colour *c, const Colour *lc );
/* Fills a triangle. */
void toolkit_drawTriangle( int x1, int y1, int x2, int y2, int x3, int y3,
                           const Colour *c );
/* Draws a tooltip for the mouse position (x, y) over everything so far. */
void toolkit_drawAltText( int x, int y, const char *alt );
