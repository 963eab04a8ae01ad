/*
 * Image widget.
 */
#include "tk/widget/image.h"

#include <math.h>

#include "log.h"
#include "opengl_render.h"
#include "toolkit.h"

// Shows a borrowed texture, scaled with its proportions kept and centred in the widget's box.
// Adding or modifying the widget only stores the pointer and the box size; the scale is worked out
// at each draw.
static void img_render( Widget *img, double bx, double by );

void window_addImage( unsigned int wid, int x, int y, int w, int h,
                      const char *name, const Texture *image, int border )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return;

   wgt->type           = WIDGET_IMAGE;
   wgt->render         = img_render;
   wgt->dat.img.image  = image;
   wgt->dat.img.colour = cWhite;
   wgt->dat.img.border = border;

   // Each side is chosen on its own: w = 0 and h = 50 with a 100 by 80 sprite give a box of 100 by
   // 50.
   wgt->w = ( w > 0 ) ? w : ( image != NULL ? (int)image->sw : 0 );
   wgt->h = ( h > 0 ) ? h : ( image != NULL ? (int)image->sh : 0 );
   toolkit_setPos( wdw, wgt, x, y );
}

void window_modifyImage( unsigned int wid, const char *name,
                         const Texture *image, int w, int h )
{
   Widget *wgt = window_getwgt( wid, name );
   if ( wgt == NULL )
      return;
   if ( wgt->type != WIDGET_IMAGE ) {
      WARN( "Not modifying image on non-image widget '%s'.", name );
      return;
   }
   wgt->dat.img.image = image;
   // The old size is not remembered, so a caller that wants to keep the box must pass its size
   // again. The position stays as it was.
   wgt->w = ( w != 0 ) ? w : ( image != NULL ? (int)image->sw : 0 );
   wgt->h = ( h != 0 ) ? h : ( image != NULL ? (int)image->sh : 0 );
}

static void img_render( Widget *img, double bx, double by )
{
   const WidgetImageData *d = &img->dat.img;
   double                 x = bx + img->x;
   double                 y = by + img->y;
   if ( d->image != NULL && d->image->w > 0. && d->image->h > 0. ) {
      // The smaller ratio makes both sides fit: a 200 by 100 image in a 100 by 100 box gets s =
      // 0.5 and is drawn 100 by 50, with 25 units free above and below.
      double s  = fmin( img->h / d->image->h, img->w / d->image->w );
      double dw = d->image->w * s;
      double dh = d->image->h * s;
      gl_blitTexture( d->image, x + ( img->w - dw ) / 2.,
                      y + ( img->h - dh ) / 2., dw, dh, 0., 0., d->image->srw,
                      d->image->srh, &d->colour, 0. );
   }
   if ( d->border ) {
      toolkit_drawOutline( (int)x, (int)y + 1, img->w - 1, img->h - 1, 1,
                           &cGrey25, NULL );
      toolkit_drawOutline( (int)x, (int)y + 1, img->w - 1, img->h - 1, 2,
                           &cGrey10, NULL );
   }
}
