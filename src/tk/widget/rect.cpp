/*
 * Rectangle widget.
 */
#include "tk/widget/rect.h"

#include "toolkit.h"

// Adds a plain box to a window and draws it when the toolkit asks, the fill first and the border
// over it. It sets no input handlers, and no cleanup since it owns no memory: the colour is copied
// into the widget.
static void rct_render( Widget *rct, double bx, double by );

void window_addRect( unsigned int wid, int x, int y, int w, int h,
                     const char *name, const Colour *colour, int border )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return;

   wgt->type           = WIDGET_RECT;
   wgt->render         = rct_render;
   wgt->dat.rct.filled = ( colour != NULL );
   if ( colour != NULL )
      wgt->dat.rct.colour = *colour;
   wgt->dat.rct.border = border;

   // The size comes before toolkit_setPos: in a window 400 wide, x = -20 and w = 100 give 280.
   wgt->w = w;
   wgt->h = h;
   toolkit_setPos( wdw, wgt, x, y );
}

static void rct_render( Widget *rct, double bx, double by )
{
   int x = (int)( bx + rct->x );
   int y = (int)( by + rct->y );
   if ( rct->dat.rct.filled )
      toolkit_drawRect( x, y, rct->w, rct->h, &rct->dat.rct.colour, NULL );
   if ( rct->dat.rct.border ) {
      toolkit_drawOutline( x, y, rct->w, rct->h, 0, &cGrey25, NULL );
      toolkit_drawOutline( x, y, rct->w, rct->h, 1, &cGrey10, NULL );
   }
}
