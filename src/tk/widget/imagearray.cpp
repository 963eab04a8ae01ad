/*
 * Image array widget: a scrolling grid of cells.
 *
 * Cells are laid out in as many columns as fit, with the space left over
 * shared out evenly between and around them; the rightmost 10 units hold
 * the scroll bar.  The offset scrolls from the top of the content.
 */
#include "tk/widget/imagearray.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "font.h"
#include "log.h"
#include "opengl.h"
#include "opengl_render.h"
#include "qstring.h"
#include "toolkit.h"

/* Width of the scroll bar and height of its knob. */
#define IAR_BAR_W 10
#define IAR_KNOB_H 30

// Shows cells in rows from the top and lets the user select, scroll and open them. A cell's index
// is row times columns plus column, and the size helpers below feed hit testing, scrolling and
// drawing alike, so a change to one affects all three. Input handlers change the selection or the
// offset, then clamp the offset, run the owner's callback and work out the hovered cell again.
// Since y grows upwards but the offset counts down from the top, positions are flipped on the way
// in and out.
static int  iar_key( Widget *iar, SDL_Keycode key, SDL_Keymod mod );
static int  iar_mmove( Widget *iar, int x, int y, int rx, int ry,
                       Uint32 state );
static int  iar_mclick( Widget *iar, int button, int x, int y );
static int  iar_mdoubleclick( Widget *iar, int button, int x, int y );
static int  iar_mwheel( Widget *iar, SDL_MouseWheelEvent event );
static void iar_render( Widget *iar, double bx, double by );
static void iar_renderOverlay( Widget *iar, double bx, double by );
static void iar_cleanup( Widget *iar );

/* Cell pitch without spacing. */
static int iar_gw( const Widget *iar )
{
   // Leaves 5 units on either side of the picture, which iar_renderCell draws 5 units in.
   return iar->dat.iar.cell_w + 10;
}
static int iar_gh( const Widget *iar )
{
   // Makes room for the caption line below the picture: iar_renderCell puts the picture font
   // height + 7 up, which leaves 5 units above it.
   return iar->dat.iar.cell_h + gl_smallFont.h + 12;
}
/* Spacing between and around the cells. */
static double iar_space( const Widget *iar )
{
   // With w = 330 and a pitch of 100, 320 units hold 3 columns and leave 20, shared by 4 gaps of 5
   // units. The + 1 also keeps the divisor above zero when no column fits.
   return (double)( ( iar->w - IAR_BAR_W ) % iar_gw( iar ) ) /
          ( iar->dat.iar.columns + 1 );
}
/* How far the content can scroll. */
static double iar_hmax( const Widget *iar )
{
   double s = iar_space( iar );
   // Every row brings one gap and a last one closes the content: 5 rows of 100 with gaps of 5 are
   // 530 units high, so a widget of height 330 can scroll by 200.
   double h = iar->dat.iar.rows * ( iar_gh( iar ) + s ) + s - iar->h;
   // Rounding leftovers become exactly 0, which lets callers compare with 0 before they divide by
   // the result.
   return ( h < 0.00001 ) ? 0. : h;
}

void window_addImageArray( unsigned int wid, int x, int y, int w, int h,
                           const char *name, int iw, int ih, GridCell *cells,
                           int ncells,
                           void ( *onSelect )( unsigned int, const char * ),
                           void ( *onRightClick )( unsigned int, const char * ),
                           void ( *onDoubleClick )( unsigned int, const char * ) )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return;

   wgt->type          = WIDGET_IMAGEARRAY;
   wgt->flags         = WGT_FLAG_CANFOCUS | WGT_FLAG_ALWAYSMMOVE;
   wgt->key           = iar_key;
   wgt->mmove         = iar_mmove;
   wgt->mclick        = iar_mclick;
   wgt->mdoubleclick  = iar_mdoubleclick;
   wgt->mwheel        = iar_mwheel;
   wgt->render        = iar_render;
   wgt->renderOverlay = iar_renderOverlay;
   wgt->cleanup       = iar_cleanup;

   WidgetImageArrayData *d = &wgt->dat.iar;
   // The widget takes over the array: iar_cleanup frees it along with each cell's strings, layers
   // and textures, so all of it must be heap memory the caller no longer frees.
   d->cells                = cells;
   d->ncells               = ncells;
   d->cell_w               = iw;
   d->cell_h               = ih;
   // The first cell starts out selected without onSelect being run. In an empty array this index
   // is out of range, so readers must check it against ncells.
   d->selected             = 0;
   d->hover                = -1;
   d->mouse_x              = -1;
   d->mouse_y              = -1;
   d->offset               = 0.;
   d->onSelect             = onSelect;
   d->onRightClick         = onRightClick;
   d->onDoubleClick        = onDoubleClick;

   wgt->w     = w;
   wgt->h     = h;
   d->columns = ( w - IAR_BAR_W ) / iar_gw( wgt );
   // Rounds up: 7 cells in 3 columns give 6 / 3 + 1 = 3 rows, and 6 cells give 2.
   d->rows    = ( d->columns > 0 ) ? ( ncells - 1 ) / d->columns + 1 : 0;
   toolkit_setPos( wdw, wgt, x, y );

   if ( wdw->focused == -1 )
      toolkit_nextFocus( wdw );
}

/* The cell under a point in widget coordinates; -1 for the gaps, the bar and past the last cell. */
static int iar_focusImage( const Widget *iar, double x, double y )
{
   const WidgetImageArrayData *d  = &iar->dat.iar;
   double                      s  = iar_space( iar );
   int                         gw = iar_gw( iar ), gh = iar_gh( iar );
   // Converts the height above the widget's bottom into a distance from the top of the content.
   double                      yy = iar->h - y + d->offset;
   int                         j  = (int)( yy / ( gh + s ) );
   int                         i  = (int)( x / ( gw + s ) );
   int                         k  = j * d->columns + i;
   // The divisions find the slot and these tests reject its gaps. With pitch 100 and gaps of 5, x
   // = 107 gives i = 1, but that cell starts at 110, so the point hits nothing. A point in the gap
   // after the last column gives i = columns, which would be the next row's first cell, and is
   // turned away by the same lower bound.
   if ( k >= d->ncells || x >= iar->w - IAR_BAR_W || x < i * gw + ( i + 1 ) * s ||
        x > ( i + 1 ) * ( gw + s ) - 4 || yy < j * gh + ( j + 1 ) * s ||
        yy > ( j + 1 ) * ( gh + s ) - 4 )
      return -1;
   return k;
}

/* The cell under the last mouse position, -1 when outside the widget. */
static void iar_updateHover( Widget *iar )
{
   WidgetImageArrayData *d = &iar->dat.iar;
   // Uses the remembered position, so hover can be refreshed after scrolling although the mouse
   // itself has not moved.
   if ( d->mouse_x >= 0 && d->mouse_x < iar->w && d->mouse_y >= 0 &&
        d->mouse_y < iar->h )
      d->hover = iar_focusImage( iar, d->mouse_x, d->mouse_y );
   else
      d->hover = -1;
}

static void iar_clampOffset( Widget *iar )
{
   double hmax             = iar_hmax( iar );
   iar->dat.iar.offset = fmax( 0., fmin( hmax, iar->dat.iar.offset ) );
}

static void iar_select( Widget *iar )
{
   // Runs on every call, also after mere scrolling or when the same cell is chosen again, so the
   // callback must not assume a new selection.
   if ( iar->dat.iar.onSelect != NULL )
      iar->dat.iar.onSelect( iar->window, iar->name );
}

/* Scrolls by rows (positive up) and runs onSelect. */
static void iar_scroll( Widget *iar, int direction )
{
   // The offset grows downwards, hence the minus. A direction of 0 moves nothing but still clamps,
   // runs onSelect and refreshes the hover, which iar_mmove relies on.
   iar->dat.iar.offset -= direction * ( iar_gh( iar ) + iar_space( iar ) );
   iar_clampOffset( iar );
   iar_select( iar );
   iar_updateHover( iar );
}

/* Scrolls the selected row into view. */
static void iar_centerSelected( Widget *iar )
{
   WidgetImageArrayData *d    = &iar->dat.iar;
   double                hmax = iar_hmax( iar );
   if ( hmax == 0. || d->selected < 0 )
      return;
   double s  = iar_space( iar );
   double p  = iar_gh( iar ) + s;
   int    r  = d->selected / d->columns;
   // lo is the smallest offset that shows the whole row, and r * p the largest. With p = 105, s =
   // 5 and height 330, row 4 needs at least 200, while row 1 allows at most 105. Anything between
   // is left alone, so a visible row does not jump.
   double lo = s - iar->h + ( r + 1 ) * p;
   if ( d->offset < lo )
      d->offset = lo;
   else if ( d->offset > r * p )
      d->offset = r * p;
   iar_clampOffset( iar );
   iar_updateHover( iar );
}

/* A left press: selects the cell under it, or works the scroll bar. */
static void iar_focus( Widget *iar, int x, int y )
{
   WidgetImageArrayData *d = &iar->dat.iar;
   int                   k = iar_focusImage( iar, x, y );
   if ( k >= 0 ) {
      d->selected = k;
      iar_select( iar );
      return;
   }
   // A press in a gap between cells ends here and keeps the selection.
   if ( x <= iar->w - IAR_BAR_W )
      return;
   double hmax = iar_hmax( iar );
   double f    = ( hmax == 0. ) ? 0. : d->offset / hmax;
   // Upper edge of the knob, as iar_render draws it: at height 330 and half scrolled it is 180, so
   // the knob covers 150 to 180. A press below or above pages by two rows; one on the knob starts
   // a drag.
   double top  = ( IAR_KNOB_H - iar->h ) * f + iar->h;
   if ( y < top - IAR_KNOB_H )
      iar_scroll( iar, -2 );
   else if ( y > top )
      iar_scroll( iar, 2 );
   else
      iar->status = WIDGET_STATUS_SCROLLING;
}

/* What right clicks and the extra buttons do; 0 for other buttons. */
static int iar_otherButton( Widget *iar, int button, int x, int y )
{
   WidgetImageArrayData *d = &iar->dat.iar;
   switch ( button ) {
   case SDL_BUTTON_RIGHT:
      // Selects first, so that onRightClick finds the cell under the pointer selected. In a gap
      // the callback still runs, with the earlier selection.
      iar_focus( iar, x, y );
      if ( d->onRightClick != NULL )
         d->onRightClick( iar->window, iar->name );
      d->mouse_x = x;
      d->mouse_y = y;
      iar_updateHover( iar );
      return 1;
   case SDL_BUTTON_X1:
      iar_scroll( iar, 1 );
      return 1;
   case SDL_BUTTON_X2:
      iar_scroll( iar, -1 );
      return 1;
   default:
      return 0;
   }
}

static int iar_mclick( Widget *iar, int button, int x, int y )
{
   if ( button == SDL_BUTTON_LEFT ) {
      iar_focus( iar, x, y );
      return 1;
   }
   return iar_otherButton( iar, button, x, y );
}

static int iar_mdoubleclick( Widget *iar, int button, int x, int y )
{
   WidgetImageArrayData *d = &iar->dat.iar;
   d->mouse_x              = x;
   d->mouse_y              = y;
   iar_updateHover( iar );
   if ( button != SDL_BUTTON_LEFT )
      return iar_otherButton( iar, button, x, y );
   // Only a double click on the selected cell opens it. Anywhere else it acts as a plain press, so
   // quick clicks on the scroll bar keep paging.
   if ( d->onDoubleClick != NULL && d->selected >= 0 &&
        iar_focusImage( iar, x, y ) == d->selected )
      d->onDoubleClick( iar->window, iar->name );
   else
      iar_focus( iar, x, y );
   return 1;
}

static int iar_mwheel( Widget *iar, SDL_MouseWheelEvent event )
{
   // Only the sign counts: one event scrolls one row, however large its step.
   if ( event.y > 0 )
      iar_scroll( iar, 1 );
   else if ( event.y < 0 )
      iar_scroll( iar, -1 );
   return 1;
}

static int iar_mmove( Widget *iar, int x, int y, int rx, int ry, Uint32 state )
{
   (void)rx;
   (void)ry;
   (void)state;
   WidgetImageArrayData *d = &iar->dat.iar;
   if ( iar->status == WIDGET_STATUS_SCROLLING ) {
      int h  = iar->h;
      int dy = h - y;
      int p  = 0;
      // Keeps the knob's middle at the pointer and p within 0 to h - 30. At height 330, a pointer
      // 165 below the top gives p = 150, and with 200 units to scroll the offset becomes 150 * 200
      // / 300 = 100.
      if ( dy > 14 )
         p = ( ( dy < h - 15 ) ? dy : h - 15 ) - 15;
      d->offset = p * iar_hmax( iar ) / ( h - 30 );
      iar_scroll( iar, 0 );
      return 1;
   }
   d->mouse_x = x;
   d->mouse_y = y;
   iar_updateHover( iar );
   return 0;
}

static int iar_key( Widget *iar, SDL_Keycode key, SDL_Keymod mod )
{
   (void)mod;
   WidgetImageArrayData *d = &iar->dat.iar;
   int                   move;
   switch ( key ) {
   case SDLK_RETURN:
   case SDLK_KP_ENTER:
      // Without an accept callback the key is reported as unhandled.
      if ( d->onEnter == NULL )
         return 0;
      d->onEnter( iar->window, iar->name );
      return 1;
   case SDLK_RIGHT:
      move = 1;
      break;
   case SDLK_LEFT:
      move = -1;
      break;
   case SDLK_DOWN:
      move = d->columns;
      break;
   case SDLK_UP:
      move = -d->columns;
      break;
   default:
      return 0;
   }
   int sel     = d->selected + move;
   // Stops at the ends instead of wrapping: with 7 cells in 3 columns, Down from 5 aims at 8 and
   // lands on 6, and Up from 1 lands on 0. An empty array ends up with a negative index, which the
   // users of selected check for.
   sel         = ( sel > d->ncells - 1 ) ? d->ncells - 1 : sel;
   d->selected = ( sel < 0 && d->ncells > 0 ) ? 0 : sel;
   iar_select( iar );
   iar_centerSelected( iar );
   return 1;
}

static void iar_renderOverlay( Widget *iar, double bx, double by )
{
   const WidgetImageArrayData *d = &iar->dat.iar;
   if ( d->hover < 0 || d->hover >= d->ncells || d->mouse_x == -1 ||
        d->mouse_y == -1 || d->cells[d->hover].tooltip == NULL )
      return;
   toolkit_drawAltText( (int)( bx + iar->x + d->mouse_x ),
                        (int)( by + iar->y + d->mouse_y ),
                        d->cells[d->hover].tooltip );
}

/*
 * A name cut off at whatever letter reaches the cell's edge reads as another
 * name, so a caption too wide for its cell keeps the longest start of whole
 * characters that fits with an ellipsis after it; the full name stays in the
 * cell's label for the screens that look items up by it.
 */
void iar_caption( char *buf, size_t len, const char *label, int width )
{
   static const char ELLIPSIS[] = "\u2026";
   // Without any room not even the terminator could be written.
   if ( len == 0 )
      return;
   buf[0] = '\0';
   if ( label == NULL )
      return;
   if ( gl_printWidthRaw( &gl_smallFont, label ) <= width ) {
      snprintf( buf, len, "%s", label );
      return;
   }
   /* Byte offsets of the character ends; the widths of the starts grow with
    * each character, so the longest fitting one is found by halving. */
   size_t ends[256];
   int    n = 0;
   // Only the first 256 characters are recorded, which bounds how much of a longer label can be
   // kept. Each offset lies between whole characters, so no cut at one splits a multi-byte
   // character.
   for ( size_t i = 0; label[i] != '\0' && n < (int)( sizeof( ends ) / sizeof( ends[0] ) ); ) {
      u8_nextchar( label, &i );
      ends[n++] = i;
   }
   int lo = 0, hi = n; /* Characters kept: lo fits (0 always shows the ellipsis alone). */
   while ( lo < hi ) {
      // Rounds up, because with hi = lo + 1 rounding down would try lo again and never finish. For
      // 5 characters of which 3 fit, it tries 3, then 4, and stops with lo = 3.
      int mid = ( lo + hi + 1 ) / 2;
      snprintf( buf, len, "%.*s%s", (int)ends[mid - 1], label, ELLIPSIS );
      if ( gl_printWidthRaw( &gl_smallFont, buf ) <= width )
         lo = mid;
      else
         hi = mid - 1;
   }
   size_t keep = ( lo > 0 ) ? ends[lo - 1] : 0;
   // Dropping spaces before the ellipsis can only shorten the text. The caption is then written
   // anew, since buf may still hold a trial that was too wide.
   while ( keep > 0 && label[keep - 1] == ' ' )
      keep--;
   snprintf( buf, len, "%.*s%s", (int)keep, label, ELLIPSIS );
}

/* Draws a texture's first sprite scaled to fit (w, h), centred there. */
static void iar_blitFit( const Texture *t, double x, double y, int w, int h )
{
   if ( t == NULL || t->w <= 0. || t->h <= 0. )
      return;
   double s  = fmin( h / t->h, w / t->w );
   double dw = t->w * s, dh = t->h * s;
   gl_blitTexture( t, x + ( w - dw ) / 2., y + ( h - dh ) / 2., dw, dh, 0., 0.,
                   t->srw, t->srh, NULL, 0. );
}

static void iar_renderCell( const Widget *iar, const GridCell *c, double cx,
                            double cy, int selected )
{
   const WidgetImageArrayData *d  = &iar->dat.iar;
   int                         fh = gl_smallFont.h;
   int                         cw = d->cell_w, ch = d->cell_h;
   toolkit_drawRect( (int)( cx + 2 ), (int)( cy + 2 ), cw + 5, ch + fh + 7,
                     &c->background, NULL );
   iar_blitFit( c->image, cx + 5, cy + fh + 7, cw, ch );
   // Layers share the picture's box and are drawn in array order, so later ones cover earlier
   // ones.
   for ( int l = 0; l < c->layer_count; l++ )
      iar_blitFit( c->layers[l], cx + 5, cy + fh + 7, cw, ch );
   if ( c->label != NULL ) {
      char caption[256];
      iar_caption( caption, sizeof( caption ), c->label, cw );
      gl_printMidRaw( &gl_smallFont, cw, cx + 5, cy + 5, &cFontWhite, -1.,
                      caption );
   }
   if ( c->count > 0 ) {
      char buf[32];
      snprintf( buf, sizeof( buf ), "%d", c->count );
      gl_printMaxRaw( &gl_smallFont, cw, cx + 5, cy + ch + 4, &cFontWhite, -1.,
                      buf );
   }
   if ( c->slot_mark != NULL )
      gl_printMaxRaw( &gl_smallFont, cw, cx + cw - 10, cy + ch + 4,
                      &cFontWhite, -1., c->slot_mark );
   toolkit_drawOutline( (int)( cx + 2 ), (int)( cy + 2 ), cw + 6, ch + fh + 8,
                        1, selected ? &cWhite : &cGrey25, NULL );
   toolkit_drawOutline( (int)( cx + 2 ), (int)( cy + 2 ), cw + 6, ch + fh + 8,
                        2, selected ? &cGrey60 : &cGrey20, NULL );
}

static void iar_render( Widget *iar, double bx, double by )
{
   const WidgetImageArrayData *d = &iar->dat.iar;
   double                      x = bx + iar->x;
   double                      y = by + iar->y;
   int                         w = iar->w, h = iar->h;

   toolkit_drawRect( (int)x, (int)y, w, h, &cBlack, NULL );
   toolkit_drawRect( (int)( x + w - IAR_BAR_W ), (int)y, IAR_BAR_W, h,
                     &cGrey10, NULL );
   double hmax = iar_hmax( iar );
   // 1 puts the knob at the top, where it also rests when there is nothing to scroll.
   double f    = ( hmax == 0. ) ? 1. : 1. - d->offset / hmax;
   int    ky   = (int)( ( h - IAR_KNOB_H ) * f + y );
   toolkit_drawRect( (int)( x + w - IAR_BAR_W ), ky, IAR_BAR_W, IAR_KNOB_H,
                     &cGrey40, NULL );
   toolkit_drawOutline( (int)( x + w - 9 ), ky, 9, IAR_KNOB_H, 0, &cGrey10,
                        NULL );

   gl_clipRect( (int)x, (int)y, w, h );
   double s  = iar_space( iar );
   int    gw = iar_gw( iar ), gh = iar_gh( iar );
   for ( int j = 0; j < d->rows; j++ ) {
      // Lower edge of row j; a growing offset lifts the rows. With a pitch of 105, row 0 at offset
      // 0 starts 105 below the top and ends 5 below it, which leaves the gap.
      double cy = y + h + d->offset - ( j + 1 ) * ( gh + s );
      // Rows wholly outside the view are skipped; those partly inside are cut by the clip.
      if ( cy > y + h || cy + gh < y )
         continue;
      double cx = x + s / 2. + floor( s / 2. );
      for ( int i = 0; i < d->columns; i++ ) {
         int k = j * d->columns + i;
         // The last row may be short, and an empty array can still count one row.
         if ( k >= d->ncells )
            break;
         iar_renderCell( iar, &d->cells[k], cx, cy, k == d->selected );
         cx += gw + s;
      }
   }
   gl_clipRectEnd();
}

static void iar_cleanup( Widget *iar )
{
   WidgetImageArrayData *d = &iar->dat.iar;
   for ( int i = 0; i < d->ncells; i++ ) {
      GridCell *c = &d->cells[i];
      gl_freeTexture( c->image );
      free( c->label );
      free( c->tooltip );
      free( c->slot_mark );
      // The layer textures go first, because the array that holds their pointers is freed right
      // after.
      for ( int l = 0; l < c->layer_count; l++ )
         gl_freeTexture( c->layers[l] );
      free( c->layers );
   }
   free( d->cells );
}

Widget *iar_getWidget( unsigned int wid, const char *name )
{
   return window_getwgtKind( wid, name, WIDGET_IMAGEARRAY, __func__,
                             _( "Widget '%s' is not an image array." ) );
}

const char *toolkit_getImageArray( unsigned int wid, const char *name )
{
   Widget *wgt = iar_getWidget( wid, name );
   if ( wgt == NULL || wgt->dat.iar.selected < 0 ||
        wgt->dat.iar.selected >= wgt->dat.iar.ncells )
      return NULL;
   // This is the full label, not the shortened caption. It still belongs to the cell, so the
   // caller must not free it or use it after the widget is gone.
   return wgt->dat.iar.cells[wgt->dat.iar.selected].label;
}

int toolkit_setImageArrayPos( unsigned int wid, const char *name, int idx )
{
   Widget *wgt = iar_getWidget( wid, name );
   if ( wgt == NULL )
      return -1;
   WidgetImageArrayData *d = &wgt->dat.iar;
   // Out-of-range positions are clamped: with 7 cells, 9 selects 6. onSelect then runs just as for
   // a click.
   d->selected = ( idx < 0 ) ? 0 : ( idx < d->ncells ? idx : d->ncells - 1 );
   iar_select( wgt );
   iar_centerSelected( wgt );
   return 0;
}

void window_setImageArrayAccept( unsigned int wid, const char *name,
                                 void ( *fptr )( unsigned int, const char * ) )
{
   Widget *wgt = iar_getWidget( wid, name );
   if ( wgt != NULL )
      wgt->dat.iar.onEnter = fptr;
}

int toolkit_getImageArrayPos( unsigned int wid, const char *name )
{
   Widget *wgt = iar_getWidget( wid, name );
   return ( wgt != NULL ) ? wgt->dat.iar.selected : -1;
}

int toolkit_setImageArrayOffset( unsigned int wid, const char *name,
                                 double off )
{
   Widget *wgt = iar_getWidget( wid, name );
   if ( wgt == NULL )
      return -1;
   // Unlike iar_scroll this does not run onSelect, so an offset read earlier can be put back
   // without side effects.
   wgt->dat.iar.offset = off;
   iar_clampOffset( wgt );
   iar_updateHover( wgt );
   return 0;
}

double toolkit_getImageArrayOffset( unsigned int wid, const char *name )
{
   Widget *wgt = iar_getWidget( wid, name );
   return ( wgt != NULL ) ? wgt->dat.iar.offset : -1.;
}
