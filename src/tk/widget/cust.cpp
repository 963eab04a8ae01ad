/*
 * Custom widget: drawing and mouse events forwarded to its owner.
 */
#include "tk/widget/cust.h"

#include "log.h"
#include "opengl_render.h"
#include "toolkit.h"

// Lets an owner draw inside a toolkit window through callbacks. The widget keeps the function
// pointers and an opaque data pointer, and hands the box and that pointer back at each draw.
// Normal drawing and the overlay are separate passes that share the same position and clip flag.
static void cst_render( Widget *cst, double bx, double by );
static void cst_renderOverlay( Widget *cst, double bx, double by );

void window_addCust( unsigned int wid, int x, int y, int w, int h,
                     const char *name, int border,
                     void ( *draw )( double x, double y, double w, double h,
                                     void *data ),
                     int ( *mouse )( unsigned int wid, SDL_Event *event,
                                     double x, double y, double w, double h,
                                     double rx, double ry, void *data ),
                     void *data )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return;

   wgt->type           = WIDGET_CUST;
   wgt->render         = cst_render;
   wgt->renderOverlay  = cst_renderOverlay;
   wgt->dat.cst.border = border;
   wgt->dat.cst.draw   = draw;
   wgt->dat.cst.mouse  = mouse;
   // Clipping starts switched on for both passes; window_custSetClipping changes it for both at
   // once.
   wgt->dat.cst.clip   = 1;
   // Only the pointer is kept and no cleanup is installed, so the owner must keep the data alive
   // for as long as the widget can call back.
   wgt->dat.cst.data   = data;

   wgt->w = w;
   wgt->h = h;
   toolkit_setPos( wdw, wgt, x, y );
}

/* The custom widget of that name, or null with a warning. */
static Widget *cst_get( unsigned int wid, const char *name )
{
   Widget *wgt = window_getwgt( wid, name );
   if ( wgt != NULL && wgt->type != WIDGET_CUST ) {
      WARN( "Widget '%s' is not a custom widget.", name );
      return NULL;
   }
   return wgt;
}

void window_custSetOverlay( unsigned int wid, const char *name,
                            void ( *drawOverlay )( double x, double y,
                                                   double w, double h,
                                                   void *data ) )
{
   Widget *wgt = cst_get( wid, name );
   // Null is a valid value here and turns the overlay off again.
   if ( wgt != NULL )
      wgt->dat.cst.drawOverlay = drawOverlay;
}

void window_custSetClipping( unsigned int wid, const char *name, int clip )
{
   Widget *wgt = cst_get( wid, name );
   if ( wgt != NULL )
      wgt->dat.cst.clip = clip;
}

static void cst_render( Widget *cst, double bx, double by )
{
   const WidgetCustData *d = &cst->dat.cst;
   double                x = bx + cst->x;
   double                y = by + cst->y;
   // The border comes before the clip because its outer line lies outside the widget's box and
   // would be cut away.
   if ( d->border ) {
      toolkit_drawOutline( (int)x, (int)y + 1, cst->w + 1, cst->h + 1, 0,
                           &cGrey25, NULL );
      toolkit_drawOutline( (int)x, (int)y, cst->w + 1, cst->h + 1, 1,
                           &cGrey10, NULL );
   }
   // The flag is read again after draw to end the clip, so draw must not switch clipping, or start
   // and end no longer pair up.
   if ( d->clip )
      gl_clipRect( (int)x, (int)y, cst->w, cst->h );
   if ( d->draw != NULL )
      d->draw( x, y, cst->w, cst->h, d->data );
   if ( d->clip )
      gl_clipRectEnd();
}

static void cst_renderOverlay( Widget *cst, double bx, double by )
{
   const WidgetCustData *d = &cst->dat.cst;
   double                x = bx + cst->x;
   double                y = by + cst->y;
   // With clipping on, an overlay is cut to the box as well; one that has to reach beyond it needs
   // clipping off.
   if ( d->clip )
      gl_clipRect( (int)x, (int)y, cst->w, cst->h );
   if ( d->drawOverlay != NULL )
      d->drawOverlay( x, y, cst->w, cst->h, d->data );
   if ( d->clip )
      gl_clipRectEnd();
}
