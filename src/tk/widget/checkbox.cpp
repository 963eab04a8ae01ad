/*
 * Checkbox widget.
 */
#include "tk/widget/checkbox.h"

#include <stdlib.h>
#include <string.h>

#include "font.h"
#include "opengl_render.h"
#include "toolkit.h"

// Implements a checkbox on top of the toolkit's generic widget. Creation installs the click,
// drawing and cleanup callbacks and copies the label. A click flips the stored state and then runs
// the owner's onToggle, while the setter changes the state silently. Drawing reads the state
// afresh on each call, so either change shows at the next redraw.
static int  chk_mclick( Widget *chk, int button, int x, int y );
static void chk_render( Widget *chk, double bx, double by );
static void chk_cleanup( Widget *chk );

void window_addCheckbox( unsigned int wid, int x, int y, int w, int h,
                         const char *name, const char *label,
                         void ( *onToggle )( unsigned int, const char * ),
                         int state )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return;

   wgt->type             = WIDGET_CHECKBOX;
   wgt->mclick           = chk_mclick;
   wgt->render           = chk_render;
   wgt->cleanup          = chk_cleanup;
   // The copy belongs to the widget and chk_cleanup frees it, so the caller may reuse its own
   // string.
   wgt->dat.chk.label    = ( label != NULL ) ? strdup( label ) : NULL;
   wgt->dat.chk.onToggle = onToggle;
   wgt->dat.chk.state    = state;

   wgt->w = w;
   wgt->h = h;
   toolkit_setPos( wdw, wgt, x, y );
}

/* The checkbox of that name, or null. */
static Widget *chk_get( unsigned int wid, const char *name )
{
   Widget *wgt = window_getwgt( wid, name );
   return ( wgt != NULL && wgt->type == WIDGET_CHECKBOX ) ? wgt : NULL;
}

int window_checkboxSet( unsigned int wid, const char *name, int state )
{
   Widget *wgt = chk_get( wid, name );
   if ( wgt == NULL )
      return -1;
   wgt->dat.chk.state = state;
   return state;
}

int window_checkboxState( unsigned int wid, const char *name )
{
   Widget *wgt = chk_get( wid, name );
   return ( wgt != NULL ) ? wgt->dat.chk.state : -1;
}

static int chk_mclick( Widget *chk, int button, int x, int y )
{
   (void)button;
   // The whole box reacts, label area included. A press outside it changes nothing but still
   // returns 1.
   if ( x > 0 && x <= chk->w && y > 0 && y <= chk->h ) {
      // Flipped before the callback runs, so onToggle already reads the new value through
      // window_checkboxState.
      chk->dat.chk.state = !chk->dat.chk.state;
      if ( chk->dat.chk.onToggle != NULL )
         chk->dat.chk.onToggle( chk->window, chk->name );
   }
   return 1;
}

static void chk_render( Widget *chk, double bx, double by )
{
   double x = bx + chk->x;
   double y = by + chk->y;
   // Centres the 12-unit box vertically: a height of 20 gives m = 4. The 14-unit square beneath
   // shows as a one-unit rim.
   double m = ( chk->h - 12 ) / 2.;
   toolkit_drawRect( (int)( x - 1 ), (int)( y + m - 1 ), 14, 14, &cGrey25,
                     NULL );
   toolkit_drawRect( (int)x, (int)( y + m ), 12, 12, &cGrey10, NULL );
   if ( chk->dat.chk.state )
      gl_drawCircle( x + 6, y + m + 6, 4, &cWhite, 1 );
   gl_printMaxRaw( &gl_smallFont, chk->w - 20, x + 17,
                   y + ( chk->h - gl_defFont.h ) / 2., &cFontWhite, -1.,
                   chk->dat.chk.label );
}

static void chk_cleanup( Widget *chk )
{
   free( chk->dat.chk.label );
}
