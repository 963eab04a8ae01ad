/*
 * Text widget.
 */
#include "tk/widget/text.h"

#include <stdlib.h>
#include <string.h>

#include "log.h"
#include "toolkit.h"

// Keeps a private copy of a string with its font and colour and draws it when the toolkit asks.
// window_addText makes the copy, window_modifyText swaps it, and txt_cleanup frees it with the
// widget; a null text is valid throughout and draws nothing.
static void txt_render( Widget *txt, double bx, double by );
static void txt_cleanup( Widget *txt );

void window_addText( unsigned int wid, int x, int y, int w, int h, int centred,
                     const char *name, const Font *font, const Colour *colour,
                     const char *text )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return;

   wgt->type            = WIDGET_TEXT;
   wgt->render          = txt_render;
   wgt->cleanup         = txt_cleanup;
   wgt->dat.txt.font    = ( font != NULL ) ? *font : gl_defFont;
   wgt->dat.txt.colour  = ( colour != NULL ) ? *colour : cFontWhite;
   wgt->dat.txt.centred = centred;
   wgt->dat.txt.text    = ( text != NULL ) ? strdup( text ) : NULL;

   wgt->w = w;
   wgt->h = h;
   toolkit_setPos( wdw, wgt, x, y );
}

void window_modifyText( unsigned int wid, const char *name, const char *text )
{
   Widget *wgt = window_getwgt( wid, name );
   if ( wgt == NULL )
      return;
   if ( wgt->type != WIDGET_TEXT ) {
      WARN( "Not modifying text on non-text widget '%s'.", name );
      return;
   }
   // The old string is freed before the new one is copied, so text has to point to memory other
   // than the widget's own string.
   free( wgt->dat.txt.text );
   wgt->dat.txt.text = ( text != NULL ) ? strdup( text ) : NULL;
}

static void txt_render( Widget *txt, double bx, double by )
{
   const WidgetTextData *d = &txt->dat.txt;
   if ( d->text == NULL )
      return;
   double x = bx + txt->x;
   double y = by + txt->y;
   // A centred text wider than the box falls back to wrapping. On one line it is also centred in
   // height: h 40 and a font of 12 raise it by 14.
   if ( d->centred && gl_printWidthRaw( &d->font, d->text ) <= txt->w )
      gl_printMidRaw( &d->font, txt->w, x, y + ( txt->h - d->font.h ) / 2.,
                      &d->colour, -1., d->text );
   else
      gl_printTextRaw( &d->font, txt->w, txt->h, x, y, 0, &d->colour, -1.,
                       d->text );
}

static void txt_cleanup( Widget *txt )
{
   free( txt->dat.txt.text );
}
