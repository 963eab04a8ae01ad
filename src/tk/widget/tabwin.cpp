/*
 * Tabbed window widget.
 *
 * Each page is a window of its own, hidden, borderless and never focused,
 * which the widget positions, draws and feeds with events; the tabbed
 * window itself never takes focus, so it hands focus into the shown page
 * when its window gains or loses it.
 */
#include "tk/widget/tabwin.h"

#include <stdlib.h>
#include <string.h>

#include "../../input.h"
#include "log.h"
#include "toolkit.h"

/* Height of the header bar. */
#define TAB_BAR_H 30
/* Header width beyond its text, and the gap between drawn headers. */
#define TAB_PAD 30
#define TAB_GAP 3

static int  tab_raw( Widget *tab, SDL_Event *event );
static void tab_expose( Widget *tab, int gained );
static void tab_render( Widget *tab, double bx, double by );
static void tab_renderOverlay( Widget *tab, double bx, double by );
static void tab_cleanup( Widget *tab );

// Makes one hidden window per tab and returns their ids, so that the caller can fill them with
// widgets. The array is freed by tab_cleanup and must not be used after that. No onChange is set
// yet, so page 0 is shown without a call.
unsigned int *window_addTabbedWindow( unsigned int wid, int x, int y, int w,
                                      int h, const char *name, int ntabs,
                                      const char **tabnames, int bartop )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return NULL;

   wgt->type          = WIDGET_TABBEDWINDOW;
   wgt->flags         = WGT_FLAG_RAWINPUT;
   wgt->raw           = tab_raw;
   wgt->expose        = tab_expose;
   wgt->render        = tab_render;
   wgt->renderOverlay = tab_renderOverlay;
   wgt->cleanup       = tab_cleanup;

   WidgetTabbedWindowData *d = &wgt->dat.tab;
   d->font                   = gl_smallFont;
   d->bar_position           = bartop;
   d->tab_count              = ntabs;
   d->current                = 0;

   /* Unlike other widgets, the pages are placed by absolute edges. */
   wgt->x = ( x < 0 ) ? 0 : x;
   wgt->y = ( y < 0 ) ? 0 : y;
   wgt->w = ( w < 0 ) ? wdw->w : w;
   wgt->h = ( h < 0 ) ? wdw->h : h;

   d->tab_names   = (char **)calloc( ntabs, sizeof( char * ) );
   d->tab_windows = (unsigned int *)calloc( ntabs, sizeof( unsigned int ) );
   d->name_widths = (int *)calloc( ntabs, sizeof( int ) );
   for ( int i = 0; i < ntabs; i++ ) {
      d->tab_names[i]   = strdup( tabnames[i] );
      d->name_widths[i] = gl_printWidthRaw( &d->font, d->tab_names[i] );
      // Page coordinates are absolute, not relative to the owner. y grows upwards, so a bar at the
      // bottom lifts the page by 30, while under a bar at the top it starts at the widget's own y.
      d->tab_windows[i] = window_createHidden(
         d->tab_names[i], d->tab_names[i], wdw->x + wgt->x,
         wdw->y + wgt->y + ( bartop ? 0 : TAB_BAR_H ), wgt->w,
         wgt->h - TAB_BAR_H );
   }
   return d->tab_windows;
}

Widget *tab_getWgt( unsigned int wid, const char *name )
{
   return window_getwgtKind( wid, name, WIDGET_TABBEDWINDOW, __func__,
                             _( "Widget '%s' is not a tabbed window." ) );
}

/* Shows a page and runs onChange. */
static void tab_setActive( Widget *tab, int active )
{
   WidgetTabbedWindowData *d   = &tab->dat.tab;
   int                     old = d->current;
   // Stored before the callback, so window_tabWinGetActive already gives the new page inside it.
   // The callback also runs when that page was shown before. active has to be a valid index, as
   // tab_page looks up tab_windows with it.
   d->current                  = active;
   if ( d->onChange != NULL )
      d->onChange( tab->window, tab->name, old, active );
}

int window_tabWinSetActive( unsigned int wid, const char *tab, int active )
{
   Widget *wgt = tab_getWgt( wid, tab );
   if ( wgt == NULL )
      return -1;
   tab_setActive( wgt, active );
   return 0;
}

int window_tabWinGetActive( unsigned int wid, const char *tab )
{
   Widget *wgt = tab_getWgt( wid, tab );
   return ( wgt != NULL ) ? wgt->dat.tab.current : -1;
}

int window_tabWinOnChange( unsigned int wid, const char *tab,
                           void ( *func )( unsigned int, const char *, int,
                                           int ) )
{
   Widget *wgt = tab_getWgt( wid, tab );
   if ( wgt == NULL )
      return -1;
   // There is one handler per widget: a new one replaces the old, and null turns the calls off.
   wgt->dat.tab.onChange = func;
   return 0;
}

int window_tabWinGetBarWidth( unsigned int wid, const char *tab )
{
   Widget *wgt = tab_getWgt( wid, tab );
   if ( wgt == NULL )
      return 0;
   // Each header counts with its padding and gap, the last one too: texts of 40 and 60 give 73 +
   // 93 = 166.
   int w = 0;
   for ( int i = 0; i < wgt->dat.tab.tab_count; i++ )
      w += wgt->dat.tab.name_widths[i] + TAB_PAD + TAB_GAP;
   return w;
}

/* The shown page's window, or null after the warning. */
static Window *tab_page( Widget *tab, const char *msg )
{
   // This also finds a page that is destroyed but not yet purged, so the drawing callers check
   // WINDOW_KILL themselves.
   Window *page = toolkit_getWindow( tab->dat.tab.tab_windows[tab->dat.tab.current] );
   if ( page == NULL )
      WARN_AS_FMT( __func__, msg, tab->name );
   return page;
}

/* The tab a binding of switchtab1 … switchtab9, switchtab0 gives a key, or -1. */
static int tab_bindingTarget( SDL_Keycode key, unsigned int mask )
{
   static const char *names[] = { "switchtab1", "switchtab2", "switchtab3",
                                  "switchtab4", "switchtab5", "switchtab6",
                                  "switchtab7", "switchtab8", "switchtab9",
                                  "switchtab0" };
   int target = -1;
   for ( int i = 0; i < 10; i++ ) {
      unsigned int bmod = 0;
      SDL_Keycode  bkey = input_getKeybind( names[i], NULL, &bmod );
      // Key and modifiers both have to match. switchtab0 sits at index 9 and so means the tenth
      // tab; if bindings coincide, the later name wins.
      if ( bkey == key && bmod == mask )
         target = i;
   }
   return target;
}

/* A press on the header bar selects the tab under it (the extra buttons step through them). */
static void tab_mouseDown( Widget *tab, SDL_Event *event )
{
   WidgetTabbedWindowData *d   = &tab->dat.tab;
   Window                 *wdw = toolkit_getWindow( tab->window );
   if ( wdw == NULL )
      return;
   int x, y, rx, ry;
   // The position comes relative to the window and is shifted to the widget, then to the bar. With
   // a bar at the top and h 400, y = 380 becomes 10.
   toolkit_inputTranslateCoords( wdw, event, &x, &y, &rx, &ry );
   x -= tab->x;
   y -= tab->y;
   if ( d->bar_position )
      y -= tab->h - TAB_BAR_H;
   if ( y < 0 || y > TAB_BAR_H - 1 || x < 0 )
      return;
   int edge = 0;
   for ( int i = 0; i < d->tab_count; i++ ) {
      // edge is where the press zone of tab i ends. Texts of 40 and 60 give 70 and 160, so x = 100
      // picks tab 1; a press beyond the last end changes nothing.
      edge += d->name_widths[i] + TAB_PAD;
      if ( x >= edge )
         continue;
      int target = i;
      // Both directions wrap: with four tabs, back from 0 gives 3 and forward from 3 gives 4 % 4 =
      // 0.
      if ( event->button.button == SDL_BUTTON_X1 )
         target = ( d->current > 0 ) ? d->current - 1 : d->tab_count - 1;
      else if ( event->button.button == SDL_BUTTON_X2 )
         target = ( d->current + 1 ) % d->tab_count;
      tab_setActive( tab, target );
      return;
   }
}

/* Tab keys and switchtab bindings; 1 when the key was taken. */
static int tab_keyDown( Widget *tab, SDL_Event *event )
{
   WidgetTabbedWindowData *d    = &tab->dat.tab;
   SDL_Keycode             key  = event->key.keysym.sym;
   SDL_Keymod              mod  = (SDL_Keymod)event->key.keysym.mod;
   int                     bind = tab_bindingTarget( key, input_translateMod( mod ) );

   // Tab is taken in every case, so neither the page nor the owning window acts on it again. With
   // Ctrl it steps through the pages, otherwise it moves the focus inside the shown page.
   if ( key == SDLK_TAB ) {
      int target = bind;
      if ( mod & KMOD_CTRL ) {
         if ( mod & KMOD_SHIFT )
            target = ( d->current > 0 ) ? d->current - 1 : d->tab_count - 1;
         else
            target = ( d->current + 1 ) % d->tab_count;
      } else {
         Window *page = tab_page( tab, _( "Active window in window '%s' not "
                                          "found in stack." ) );
         if ( page != NULL ) {
            if ( mod & KMOD_SHIFT )
               toolkit_prevFocus( page );
            else
               toolkit_nextFocus( page );
         }
      }
      if ( target >= 0 && target < d->tab_count )
         tab_setActive( tab, target );
      return 1;
   }
   // A binding beyond the last tab, such as switchtab7 with three tabs, is not taken and goes on
   // to the page.
   if ( bind >= 0 && bind < d->tab_count ) {
      tab_setActive( tab, bind );
      return 1;
   }
   return 0;
}

static int tab_raw( Widget *tab, SDL_Event *event )
{
   // The bar does not use up the press: it goes on to the page, the new one if the tab just
   // changed.
   if ( event->type == SDL_MOUSEBUTTONDOWN )
      tab_mouseDown( tab, event );
   else if ( event->type == SDL_KEYDOWN && tab_keyDown( tab, event ) )
      return 1;

   Window *page =
      tab_page( tab, _( "Active window in window '%s' not found in stack." ) );
   if ( page == NULL )
      return 0;
   // The 0 leaves purging to the outer toolkit_inputWindow call; freeing widgets at this depth
   // could pull them from under the loops still walking them.
   return toolkit_inputWindow( page, event, 0 );
}

static void tab_expose( Widget *tab, int gained )
{
   Window *page = toolkit_getWindow( tab->dat.tab.tab_windows[tab->dat.tab.current] );
   if ( page == NULL )
      return;
   // The toolkit calls this when no widget of the owner has the focus. toolkit_focusClear keeps
   // the page's focused id, so toolkit_focusSanitize can later give the focus back to the same
   // widget.
   if ( gained )
      toolkit_focusSanitize( page );
   else
      toolkit_focusClear( page );
}

static void tab_render( Widget *tab, double bx, double by )
{
   const WidgetTabbedWindowData *d = &tab->dat.tab;
   Window                       *page =
      tab_page( tab, _( "Active window in widget '%s' not found in stack." ) );
   if ( page == NULL )
      return;
   // Pages carry WINDOW_NORENDER, so toolkit_render passes over them and they are drawn from here.
   // The bar follows, on top of the page.
   if ( !( page->flags & WINDOW_KILL ) )
      window_render( page );

   int tx = (int)( bx + tab->x + 1 );
   int ty = (int)( by + tab->y + 1 );
   if ( d->bar_position )
      ty += tab->h - TAB_BAR_H;
   toolkit_drawRect( tx, ty, page->w, TAB_BAR_H + 2, &cGrey10, NULL );
   for ( int i = 0; i < d->tab_count; i++ ) {
      int cur = ( i == d->current );
      toolkit_drawRect( tx, ty, d->name_widths[i] + TAB_PAD,
                        cur ? TAB_BAR_H + 2 : TAB_BAR_H,
                        cur ? &cGrey20 : &cGrey15, NULL );
      gl_printRaw( &d->font, tx + TAB_PAD / 2, ty + ( TAB_BAR_H - d->font.h ) / 2,
                   &cFontWhite, -1., d->tab_names[i] );
      tx += d->name_widths[i] + TAB_PAD + TAB_GAP;
   }
}

static void tab_renderOverlay( Widget *tab, double bx, double by )
{
   (void)bx;
   (void)by;
   Window *page =
      tab_page( tab, _( "Active window in widget '%s' not found in stack." ) );
   if ( page == NULL || ( page->flags & WINDOW_KILL ) )
      return;
   // The toolkit's overlay pass skips hidden pages, so it is repeated here for the page's widgets,
   // based on the page's own position.
   for ( Widget *wgt = page->widgets; wgt != NULL; wgt = wgt->next )
      if ( !( wgt->flags & WGT_FLAG_KILL ) && wgt->renderOverlay != NULL )
         wgt->renderOverlay( wgt, page->x, page->y );
}

static void tab_cleanup( Widget *tab )
{
   WidgetTabbedWindowData *d = &tab->dat.tab;
   // window_destroy only marks the pages, and the toolkit frees them later. Each window has its
   // own copy of its name, so the header text can go first.
   for ( int i = 0; i < d->tab_count; i++ ) {
      free( d->tab_names[i] );
      window_destroy( d->tab_windows[i] );
   }
   free( d->tab_names );
   free( d->tab_windows );
   free( d->name_widths );
}
