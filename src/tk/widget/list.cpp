/*
 * List widget.
 *
 * The selection moves with the keys and the wheel; positive scroll
 * directions move it up the list, and the view follows it.
 */
#include "tk/widget/list.h"

#include <math.h>
#include <stdlib.h>

#include "font.h"
#include "log.h"
#include "opengl.h"
#include "toolkit.h"

/* Rows moved by Page Up and Page Down, and by a click on the scroll bar. */
#define LIST_PAGE 8
#define LIST_BAR_STEP 5
/* Width of the scroll-bar zone and height of its knob. */
#define LIST_BAR_W 10
#define LIST_KNOB_H 30

static int  lst_key( Widget *lst, SDL_Keycode key, SDL_Keymod mod );
static int  lst_mclick( Widget *lst, int button, int x, int y );
static int  lst_mdoubleclick( Widget *lst, int button, int x, int y );
static int  lst_mmove( Widget *lst, int x, int y, int rx, int ry,
                       Uint32 state );
static int  lst_mwheel( Widget *lst, SDL_MouseWheelEvent event );
static void lst_render( Widget *lst, double bx, double by );
static void lst_cleanup( Widget *lst );

/* Height of one row. */
static int lst_rowHeight( void )
{
   // Scrolling, press hits, the knob and the drawing all share this value, so they agree on where
   // a row lies.
   return gl_smallFont.h + 8;
}

void window_addList( unsigned int wid, int x, int y, int w, int h,
                     const char *name, char **items, int nitems, int defitem,
                     void ( *onSelect )( unsigned int, const char * ),
                     void ( *onActivate )( unsigned int, const char * ) )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return;

   wgt->type         = WIDGET_LIST;
   wgt->flags        = WGT_FLAG_CANFOCUS;
   wgt->key          = lst_key;
   wgt->mclick       = lst_mclick;
   wgt->mdoubleclick = lst_mdoubleclick;
   wgt->mmove        = lst_mmove;
   wgt->mwheel       = lst_mwheel;
   wgt->render       = lst_render;
   wgt->cleanup      = lst_cleanup;

   WidgetListData *d = &wgt->dat.lst;
   d->items          = items;
   d->nitems         = nitems;
   d->selected       = defitem;
   d->first_row      = 0;
   d->onSelect       = onSelect;
   d->onActivate     = onActivate;

   /* Whole rows only. */
   int rh = lst_rowHeight();
   wgt->w = w;
   // Cuts h to a number of rows plus two pixels: with rows of 20, 107 becomes 107 - 105 % 20 =
   // 102, five rows. The size has to be final before toolkit_setPos, which uses it for negative
   // coordinates.
   wgt->h = h - ( h - 2 ) % rh;
   toolkit_setPos( wdw, wgt, x, y );
   // Five rows of 20 fit, as 102 > 101; six give 120. A nonzero value means a row is hidden, which
   // keeps the divisor of the knob formula positive.
   d->content_height = ( wgt->h > nitems * rh + 1 ) ? 0 : nitems * rh;

   if ( wdw->focused == -1 )
      toolkit_nextFocus( wdw );
   // A step of zero clamps defitem, brings it into view and runs onSelect, so the callback can run
   // before window_addList returns.
   lst_scroll( wgt, 0 );
   if ( defitem >= 0 && onSelect != NULL )
      onSelect( wid, name );
}

// Clamps the target index into the list, then changes first_row so that it shows: a target above
// the view becomes the first row, one below it is handled by the shared check at the end. onSelect
// runs even when the selection stays the same.
void lst_scroll( Widget *lst, int direction )
{
   WidgetListData *d  = &lst->dat.lst;
   int             rh = lst_rowHeight();
   int             s  = d->selected - direction;
   int             e  = 0, down = 0;
   if ( s < 0 ) {
      d->selected = 0;
      if ( d->first_row > 0 )
         d->first_row = 0;
      else {
         e    = -d->first_row;
         down = 1;
      }
   } else if ( s < d->nitems ) {
      d->selected = s;
      e           = s - d->first_row;
      if ( e < 0 )
         d->first_row = s;
      else
         down = 1;
   } else {
      // With no items this gives -1, nothing selected, and first_row then becomes 0.
      d->selected = d->nitems - 1;
      e           = d->selected - d->first_row;
      if ( e < 0 )
         d->first_row = ( d->selected < 0 ) ? 0 : d->selected;
      else
         down = 1;
   }
   // e is the target's row counted from the top of the view. With rows of 20 and h 102, e = 4
   // gives (108 - 102) / 20 = 0 and the view stays; e = 7 gives (168 - 102) / 20 = 3, which makes
   // the target the fifth and last visible row.
   if ( down && ( e + 1 ) * rh + 7 >= lst->h )
      d->first_row += ( ( e + 1 ) * rh + 8 - lst->h ) / rh;

   if ( d->onSelect != NULL )
      d->onSelect( lst->window, lst->name );
}

static int lst_key( Widget *lst, SDL_Keycode key, SDL_Keymod mod )
{
   (void)mod;
   switch ( key ) {
   case SDLK_UP:
      lst_scroll( lst, 1 );
      return 1;
   case SDLK_DOWN:
      lst_scroll( lst, -1 );
      return 1;
   case SDLK_PAGEUP:
      lst_scroll( lst, LIST_PAGE );
      return 1;
   case SDLK_PAGEDOWN:
      lst_scroll( lst, -LIST_PAGE );
      return 1;
   case SDLK_HOME:
      // A step of nitems overshoots, and lst_scroll clamps it to the first item; End does the same
      // downwards.
      lst_scroll( lst, lst->dat.lst.nitems );
      return 1;
   case SDLK_END:
      lst_scroll( lst, -lst->dat.lst.nitems );
      return 1;
   default:
      return 0;
   }
}

static int lst_mwheel( Widget *lst, SDL_MouseWheelEvent event )
{
   if ( event.y > 0 )
      lst_scroll( lst, 1 );
   else if ( event.y < 0 )
      lst_scroll( lst, -1 );
   return 1;
}

/* A left press: selects a row or works the scroll bar; 1 when the selection changed. */
static int lst_press( Widget *lst, int x, int y )
{
   WidgetListData *d   = &lst->dat.lst;
   int             rh  = lst_rowHeight();
   int             old = d->selected;
   if ( d->content_height > 0 && x >= lst->w - LIST_BAR_W ) {
      // Lower edge of the knob, falling from h - 30 to 0 as the view moves to the end. Ten rows of
      // 20 with h 102 give a divisor of 100, so first_row 5 yields 72 * (1 - 1) = 0. lst_render
      // repeats this formula, and the two have to match.
      double kb = ( lst->h - LIST_KNOB_H ) *
                  ( 1. - (double)d->first_row * rh /
                            ( d->content_height - lst->h + 2 ) );
      if ( y < kb )
         lst_scroll( lst, -LIST_BAR_STEP );
      else if ( y > kb + LIST_KNOB_H )
         lst_scroll( lst, LIST_BAR_STEP );
      else
         lst->status = WIDGET_STATUS_SCROLLING;
   } else {
      // y counts from the bottom, rows from the top. With h 102, rows of 20 and first_row 3, y =
      // 50 gives 2.6 + 3, so row 5. A press below the last item keeps the selection.
      int row = (int)( (double)( lst->h - y ) / rh + d->first_row );
      if ( row < d->nitems ) {
         d->selected = row;
         lst_scroll( lst, 0 );
      }
   }
   return d->selected != old;
}

static int lst_mclick( Widget *lst, int button, int x, int y )
{
   if ( button != SDL_BUTTON_LEFT )
      return 0;
   lst_press( lst, x, y );
   return 1;
}

static int lst_mdoubleclick( Widget *lst, int button, int x, int y )
{
   if ( button != SDL_BUTTON_LEFT )
      return 0;
   // A double click that changes the selection stops there; normally the first click has already
   // selected the row, so the second leaves it unchanged and activates it.
   if ( !lst_press( lst, x, y ) && lst->dat.lst.onActivate != NULL )
      lst->dat.lst.onActivate( lst->window, lst->name );
   return 1;
}

/* Dragging the knob moves the view, not the selection. */
static int lst_mmove( Widget *lst, int x, int y, int rx, int ry, Uint32 state )
{
   (void)x;
   (void)rx;
   (void)ry;
   (void)state;
   // lst_press sets this status on the knob and the toolkit resets it on the left release. Until
   // then motion arrives here even from outside the widget, so the drag goes on.
   if ( lst->status != WIDGET_STATUS_SCROLLING )
      return 0;
   WidgetListData *d = &lst->dat.lst;
   int             h = lst->h;
   int             dy = h - y;
   int             p  = 0;
   if ( dy >= 15 )
      p = ( ( dy < h - 15 ) ? dy : h - 15 ) - 15;
   // p is the knob's travel from the top, 0 to h - 30. At full travel, ten rows of 20 with h 102
   // give 98 / 20 = 4.9; without rounding up to 5 the last row could not be reached.
   int first = (int)ceil( (double)( d->content_height - h ) * p / ( h - 30 ) /
                          lst_rowHeight() );
   if ( first < 0 )
      first = 0;
   if ( first > d->nitems )
      first = d->nitems;
   d->first_row = first;
   return 1;
}

static void lst_render( Widget *lst, double bx, double by )
{
   const WidgetListData *d  = &lst->dat.lst;
   int                   x  = (int)( bx + lst->x );
   int                   y  = (int)( by + lst->y );
   int                   w  = lst->w;
   int                   h  = lst->h;
   int                   rh = lst_rowHeight();
   int                   tw = w;

   glClear( GL_DEPTH_BUFFER_BIT );
   toolkit_drawRect( x, y, w, h, &cBlack, NULL );
   toolkit_drawOutline( x, y, w, h, 0, &cGrey25, NULL );
   toolkit_drawOutline( x, y, w, h, 1, &cGrey10, NULL );

   if ( d->content_height > 0 ) {
      toolkit_drawRect( x + w - 11, y, 12, h, &cGrey10, NULL );
      int ky = (int)( ( h - LIST_KNOB_H ) *
                         ( 1. - (double)rh * d->first_row /
                                   ( d->content_height - h + 2 ) ) +
                      y );
      toolkit_drawRect( x + w - 11, ky, 12, LIST_KNOB_H, &cGrey40, NULL );
      toolkit_drawOutline( x + w - 10, ky, 11, LIST_KNOB_H, 0, &cGrey10,
                           NULL );
      tw -= 11;
   }

   // Lower edge of the selected row. The check below skips it when a knob drag has moved the
   // selection out of view, or when it is -1.
   int e = y + h - 1 - ( d->selected - d->first_row + 1 ) * rh;
   if ( e > y && e < y + h - rh )
      toolkit_drawRect( x + 1, e, tw - 1, rh, &cDarkBlue, NULL );

   double base = y + h - 4 - gl_smallFont.h;
   for ( int i = d->first_row; i < d->nitems; i++ ) {
      gl_printMaxRaw( &gl_smallFont, tw - 4, x + 6, base, &cFontWhite, -1.,
                      d->items[i] );
      base -= rh;
      if ( base + 2 < y )
         break;
   }
}

static void lst_cleanup( Widget *lst )
{
   // Runs when the toolkit frees the widget or reuses its name; texts handed out by
   // toolkit_getList are gone afterwards.
   for ( int i = 0; i < lst->dat.lst.nitems; i++ )
      free( lst->dat.lst.items[i] );
   free( lst->dat.lst.items );
}

Widget *lst_getWgt( unsigned int wid, const char *name )
{
   return window_getwgtKind( wid, name, WIDGET_LIST, __func__,
                             _( "Widget '%s' is not a list" ) );
}

const char *toolkit_getList( unsigned int wid, const char *name )
{
   Widget *wgt = lst_getWgt( wid, name );
   // An empty list can have selected at -1 or at 0, so both ends are checked.
   if ( wgt == NULL || wgt->dat.lst.selected < 0 ||
        wgt->dat.lst.selected >= wgt->dat.lst.nitems )
      return NULL;
   return wgt->dat.lst.items[wgt->dat.lst.selected];
}

int toolkit_getListPos( unsigned int wid, const char *name )
{
   Widget *wgt = lst_getWgt( wid, name );
   return ( wgt != NULL ) ? wgt->dat.lst.selected : -1;
}

const char *toolkit_setListPos( unsigned int wid, const char *name, int pos )
{
   Widget *wgt = lst_getWgt( wid, name );
   if ( wgt == NULL )
      return NULL;
   WidgetListData *d = &wgt->dat.lst;
   d->selected       = ( pos < 0 ) ? 0 : ( pos < d->nitems ? pos : d->nitems - 1 );
   // This runs onSelect even for an unchanged pos, so an onSelect handler must not call
   // toolkit_setListPos on its own list: it would recurse without end.
   lst_scroll( wgt, 0 );
   return toolkit_getList( wid, name );
}
