/*
 * Toolkit: the window stack, widget management, event dispatch, keyboard
 * focus and the drawing of windows.
 */
#include "toolkit.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "conf.h"
#include "dialogue.h"
#include "font.h"
#include "input.h"
#include "log.h"
#include "opengl.h"
#include "opengl_render.h"
#include "pilot_outfit.h"
#include "player.h"
#include "qorv.h"
#include "render.h"

/* Seconds the cursor stays visible after the last window closed. */
#define TOOLKIT_MOUSE_HIDE 3.

Window *windows              = NULL; /* Whole run. */
int     window_dead          = 0;    /* Whole run. */
int     toolkit_open         = 0;    /* Whole run. */
int     toolkit_delayCounter = 0;    /* Whole run. */

static unsigned int genwid = 0; /* Whole run: last window id handed out. */

/* What the dispatch has seen of the keyboard and of presses (whole run). */
static SDL_Keycode toolkit_inputKey       = 0; /* Last non-modifier key down. */
static Uint32      toolkit_inputMod       = 0; /* Modifier keys held. */
static Uint32      toolkit_mouseClickLast = 0; /* Tick of the last recorded press. */
static Widget     *toolkit_lastClicked    = NULL; /* Widget of that press. */

/*
 * Window stack.
 */

/* The window that receives events: the newest live one that takes focus. */
static Window *toolkit_topWindow( void )
{
   Window *top = NULL;
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( !( w->flags & ( WINDOW_NOFOCUS | WINDOW_KILL ) ) )
         top = w;
   return top;
}

/* A window hands its keyboard focus over: expose tells widgets without focus. */
static void toolkit_windowLoseFocus( Window *wdw )
{
   wdw->focus = 0;
   toolkit_focusClear( wdw );
   if ( wdw->focused != -1 )
      return;
   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next )
      if ( wgt->expose != NULL )
         wgt->expose( wgt, 0 );
}

static void toolkit_windowGainFocus( Window *wdw )
{
   wdw->focus = 1;
   toolkit_focusSanitize( wdw );
   if ( wdw->focused != -1 )
      return;
   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next )
      if ( wgt->expose != NULL )
         wgt->expose( wgt, 1 );
}

/* The top window regains focus after the one above it went away. */
static void toolkit_focusTop( void )
{
   Window *top = toolkit_topWindow();
   if ( top != NULL && top->focus != 1 )
      toolkit_windowGainFocus( top );
}

/* Keys held when a window opens never see their release in space, so the
 * controls they hold are let go now; the reverse key is left alone. */
static void toolkit_releaseControls( void )
{
   player_acc   = 0.;
   player_left  = 0.;
   player_right = 0.;
   static const int held[] = { PLAYER_ACCEL,    PLAYER_TURN_LEFT, PLAYER_TURN_RIGHT,
                               PLAYER_FACE,     PLAYER_PRIMARY,   PLAYER_SECONDARY };
   for ( int f : held )
      player_rmFlag( f );
   if ( player.p != NULL )
      pilot_afterburnOver( player.p );
}

unsigned int window_createFlags( const char *name, const char *displayname,
                                 int x, int y, int w, int h,
                                 unsigned int flags )
{
   toolkit_releaseControls();
   Window *wdw         = (Window *)calloc( 1, sizeof( Window ) );
   wdw->id             = ++genwid;
   wdw->name           = strdup( name );
   wdw->displayname    = strdup( displayname != NULL ? displayname : "" );
   wdw->widget_counter = -1;
   wdw->focused        = -1;
   wdw->flags          = flags;
   wdw->xfrac          = -1.;
   wdw->yfrac          = -1.;
   wdw->focus          = !( flags & WINDOW_NOFOCUS );

   wdw->w = ( w == -1 ) ? gl_screen.logical_w : w;
   wdw->h = ( h == -1 ) ? gl_screen.logical_h : h;
   if ( w == -1 && h == -1 ) {
      wdw->x = 0;
      wdw->y = 0;
      wdw->flags |= WINDOW_FULLSCREEN;
   } else
      toolkit_setWindowPos( wdw, x, y );

   if ( !toolkit_open ) {
      SDL_ShowCursor( SDL_ENABLE );
      input_mouseCounter++;
      toolkit_open = 1;
      pause_game();
      gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
   }
   toolkit_inputKey = 0;

   if ( windows == NULL ) {
      windows = wdw;
      return wdw->id;
   }

   if ( wdw->focus ) {
      Window *top = toolkit_topWindow();
      if ( top != NULL )
         toolkit_windowLoseFocus( top );
   }
   for ( Window *cur = windows; cur != NULL; cur = cur->next )
      if ( !( cur->flags & ( WINDOW_NOFOCUS | WINDOW_KILL ) ) &&
           strcmp( cur->name, name ) == 0 )
         WARN( "Window with name '%s' already exists!", cur->name );

   Window *last = windows;
   while ( last->next != NULL )
      last = last->next;
   last->next = wdw;
   return wdw->id;
}

unsigned int window_createHidden( const char *name, const char *displayname,
                                  int x, int y, int w, int h )
{
   return window_createFlags( name, displayname, x, y, w, h,
                              WINDOW_NOFOCUS | WINDOW_NOINPUT |
                                 WINDOW_NORENDER | WINDOW_NOBORDER );
}

void window_destroy( unsigned int wid )
{
   Window *wdw = NULL;
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( w->id == wid && !( w->flags & WINDOW_KILL ) ) {
         wdw = w;
         break;
      }
   if ( wdw == NULL )
      return;

   for ( Window *w = windows; w != NULL; w = w->next )
      if ( w->parent == wid )
         window_destroy( w->id );

   wdw->flags |= WINDOW_KILL;
   window_dead = 1;
   if ( wdw->close_fptr != NULL ) {
      void ( *close_fptr )( unsigned int, const char * ) = wdw->close_fptr;
      wdw->close_fptr                                  = NULL;
      close_fptr( wdw->id, wdw->name );
   }

   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next )
      wgt->flags &= ~WGT_FLAG_FOCUSED;
   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next )
      if ( wgt->id == wdw->focused ) {
         if ( wgt->focusLose != NULL )
            wgt->focusLose( wgt );
         break;
      }

   toolkit_focusTop();
}

void window_close( unsigned int wid, const char *str )
{
   (void)str;
   window_destroy( wid );
}

/* Runs a widget's cleanup and frees it. */
static void widget_free( Widget *wgt )
{
   if ( wgt->cleanup != NULL )
      wgt->cleanup( wgt );
   if ( toolkit_lastClicked == wgt )
      toolkit_lastClicked = NULL;
   free( wgt->name );
   free( wgt );
}

void window_kill( Window *wdw )
{
   if ( wdw->close_fptr != NULL ) {
      void ( *close_fptr )( unsigned int, const char * ) = wdw->close_fptr;
      wdw->close_fptr                                  = NULL;
      close_fptr( wdw->id, wdw->name );
   }
   free( wdw->name );
   free( wdw->displayname );
   wdw->name        = NULL;
   wdw->displayname = NULL;
   while ( wdw->widgets != NULL ) {
      Widget *wgt  = wdw->widgets;
      wdw->widgets = wgt->next;
      widget_free( wgt );
   }
   free( wdw );
   toolkit_inputKey = 0;
}

void toolkit_purgeDead( void )
{
   /* Cleared first, so that a window destroyed by a cleanup during this walk
    * (the pages of a tabbed window) still gets purged later. */
   window_dead = 0;
   Window **link = &windows;
   while ( *link != NULL ) {
      Window *wdw = *link;
      if ( wdw->flags & WINDOW_KILL ) {
         *link = wdw->next;
         window_kill( wdw );
         continue;
      }
      Widget **wlink = &wdw->widgets;
      while ( *wlink != NULL ) {
         Widget *wgt = *wlink;
         if ( wgt->flags & WGT_FLAG_KILL ) {
            *wlink = wgt->next;
            widget_free( wgt );
         } else
            wlink = &wgt->next;
      }
      link = &wdw->next;
   }
}

Window *toolkit_getWindow( unsigned int wid )
{
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( w->id == wid )
         return w;
   return NULL;
}

Window *window_wget( unsigned int wid )
{
   Window *w = toolkit_getWindow( wid );
   if ( w == NULL )
      WARN( "Window '%u' not found in list!", wid );
   return w;
}

unsigned int window_get( const char *wdwname )
{
   unsigned int id = 0;
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( !( w->flags & WINDOW_KILL ) && strcmp( w->name, wdwname ) == 0 )
         id = w->id;
   return id;
}

int window_exists( const char *wdwname )
{
   return window_get( wdwname ) != 0;
}

void window_dimWindow( unsigned int wid, int *w, int *h )
{
   Window *wdw = window_wget( wid );
   *w          = ( wdw != NULL ) ? wdw->w : -1;
   *h          = ( wdw != NULL ) ? wdw->h : -1;
}

void toolkit_setWindowPos( Window *wdw, int x, int y )
{
   wdw->flags &= ~( WINDOW_CENTERX | WINDOW_CENTERY );
   wdw->xfrac = -1.;
   wdw->yfrac = -1.;
   if ( x == -1 ) {
      wdw->flags |= WINDOW_CENTERX;
      wdw->xfrac = 0.5;
      wdw->x     = (int)( ( gl_screen.logical_w - wdw->w ) * 0.5 );
   } else if ( x < 0 )
      wdw->x = x + gl_screen.logical_w - wdw->w;
   else
      wdw->x = x;
   if ( y == -1 ) {
      wdw->flags |= WINDOW_CENTERY;
      wdw->yfrac = 0.5;
      wdw->y     = (int)( ( gl_screen.logical_h - wdw->h ) * 0.5 );
   } else if ( y < 0 )
      wdw->y = y + gl_screen.logical_h - wdw->h;
   else
      wdw->y = y;
}

void window_move( unsigned int wid, int x, int y )
{
   Window *wdw = window_wget( wid );
   if ( wdw != NULL )
      toolkit_setWindowPos( wdw, x, y );
}

void window_center( unsigned int wid )
{
   Window *wdw = window_wget( wid );
   if ( wdw == NULL )
      return;
   wdw->flags |= WINDOW_CENTERX | WINDOW_CENTERY;
   wdw->xfrac = 0.5;
   wdw->yfrac = 0.5;
   wdw->x     = (int)( ( gl_screen.logical_w - wdw->w ) * 0.5 );
   wdw->y     = (int)( ( gl_screen.logical_h - wdw->h ) * 0.5 );
}

void window_resize( unsigned int wid, int w, int h )
{
   Window *wdw = window_wget( wid );
   if ( wdw == NULL )
      return;
   wdw->w = ( w == -1 ) ? gl_screen.logical_w : w;
   wdw->h = ( h == -1 ) ? gl_screen.logical_h : h;
   if ( w == -1 && h == -1 ) {
      wdw->x = 0;
      wdw->y = 0;
      wdw->flags |= WINDOW_FULLSCREEN | WINDOW_CENTERX | WINDOW_CENTERY;
      return;
   }
   wdw->flags &= ~WINDOW_FULLSCREEN;
   if ( ( wdw->flags & WINDOW_CENTERX ) && ( wdw->flags & WINDOW_CENTERY ) )
      window_center( wid );
}

void window_setBorder( unsigned int wid, int enable )
{
   Window *wdw = window_wget( wid );
   if ( wdw == NULL )
      return;
   if ( enable )
      wdw->flags &= ~WINDOW_NOBORDER;
   else
      wdw->flags |= WINDOW_NOBORDER;
}

void window_lower( unsigned int wid )
{
   Window *wdw = window_wget( wid );
   if ( wdw == NULL || windows == wdw )
      return;
   Window *prev = windows;
   while ( prev->next != wdw )
      prev = prev->next;
   prev->next = wdw->next;
   wdw->next  = windows;
   windows    = wdw;

   Window *top = toolkit_topWindow();
   if ( top != NULL && top != wdw && top->focus != 1 )
      toolkit_windowGainFocus( top );
   if ( wdw->focus )
      toolkit_windowLoseFocus( wdw );
}

void toolkit_reposition( void )
{
   for ( Window *w = windows; w != NULL; w = w->next ) {
      if ( w->flags & WINDOW_FULLSCREEN ) {
         w->w = gl_screen.logical_w;
         w->h = gl_screen.logical_h;
         continue;
      }
      if ( w->xfrac == -1. && w->yfrac == -1. )
         continue;
      int xold = w->x, yold = w->y;
      if ( w->xfrac != -1. )
         w->x = (int)( ( gl_screen.logical_w - w->w ) * w->xfrac );
      if ( w->yfrac != -1. )
         w->y = (int)( ( gl_screen.logical_h - w->h ) * w->yfrac );
      /* Tab pages are windows of their own placed over their owner. */
      for ( Widget *wgt = w->widgets; wgt != NULL; wgt = wgt->next ) {
         if ( wgt->type != WIDGET_TABBEDWINDOW )
            continue;
         for ( int i = 0; i < wgt->dat.tab.tab_count; i++ ) {
            Window *page = window_wget( wgt->dat.tab.tab_windows[i] );
            if ( page == NULL )
               continue;
            page->x += w->x - xold;
            page->y += w->y - yold;
         }
      }
   }
}

void window_setParent( unsigned int wid, unsigned int parent )
{
   Window *wdw = window_wget( wid );
   if ( wdw != NULL )
      wdw->parent = parent;
}

void window_setClose( unsigned int wid,
                      void ( *fptr )( unsigned int, const char * ) )
{
   Window *wdw = window_wget( wid );
   if ( wdw != NULL )
      wdw->close_fptr = fptr;
}

void window_setAccept( unsigned int wid,
                       void ( *fptr )( unsigned int, const char * ) )
{
   Window *wdw = window_wget( wid );
   if ( wdw != NULL )
      wdw->accept_fptr = fptr;
}

void window_setCancel( unsigned int wid,
                       void ( *fptr )( unsigned int, const char * ) )
{
   Window *wdw = window_wget( wid );
   if ( wdw != NULL )
      wdw->cancel_fptr = fptr;
}

void window_setKeyHandler( unsigned int wid,
                           int ( *fptr )( unsigned int, SDL_Keycode,
                                          SDL_Keymod ) )
{
   Window *wdw = window_wget( wid );
   if ( wdw != NULL )
      wdw->keyevent = fptr;
}

void window_setEventHandler( unsigned int wid,
                             int ( *fptr )( unsigned int, SDL_Event * ) )
{
   Window *wdw = window_wget( wid );
   if ( wdw != NULL )
      wdw->eventevent = fptr;
}

void window_setDone( unsigned int wid, int *done )
{
   Window *wdw = window_wget( wid );
   if ( wdw != NULL )
      wdw->done = done;
}

int toolkit_init( void )
{
   toolkit_drawInit();
   return 0;
}

void toolkit_exit( void )
{
   while ( windows != NULL ) {
      Window *wdw = windows;
      windows     = wdw->next;
      window_kill( wdw );
   }
   window_dead = 0;
   toolkit_drawExit();
}

void toolkit_update( void )
{
   if ( !toolkit_open )
      return;
   if ( !dialogue_open ) {
      if ( toolkit_delayCounter > 0 )
         toolkit_delayCounter--;
      else if ( window_dead )
         toolkit_purgeDead();
   }
   if ( windows != NULL )
      return;
   input_mouseCounter--;
   if ( input_mouseCounter <= 0 ) {
      input_mouseCounter = 0;
      input_mouseTimer   = TOOLKIT_MOUSE_HIDE;
   }
   toolkit_open = 0;
   if ( paused && !player_paused )
      unpause_game();
}

/*
 * Widgets.
 */

Widget *window_newWidget( Window *w, const char *name )
{
   if ( w == NULL )
      return NULL;
   Widget  *wgt  = NULL;
   Widget **link = &w->widgets;
   for ( ; *link != NULL; link = &( *link )->next ) {
      if ( strcmp( ( *link )->name, name ) != 0 )
         continue;
      if ( !( ( *link )->flags & WGT_FLAG_KILL ) ) {
         WARN( "Trying to create widget '%s' over existing one that hasn't "
               "been destroyed",
               name );
         return NULL;
      }
      /* A destroyed widget of that name is reused at once. */
      wgt   = *link;
      *link = wgt->next;
      if ( wgt->cleanup != NULL )
         wgt->cleanup( wgt );
      if ( toolkit_lastClicked == wgt )
         toolkit_lastClicked = NULL;
      char *keep = wgt->name;
      memset( wgt, 0, sizeof( Widget ) );
      wgt->name = keep;
      break;
   }
   if ( wgt == NULL ) {
      wgt       = (Widget *)calloc( 1, sizeof( Widget ) );
      wgt->name = strdup( name );
   }
   wgt->window = w->id;
   wgt->id     = ++w->widget_counter;

   link = &w->widgets;
   while ( *link != NULL )
      link = &( *link )->next;
   *link = wgt;
   return wgt;
}

void toolkit_setPos( const Window *wdw, Widget *wgt, int x, int y )
{
   wgt->x = ( x < 0 ) ? x + wdw->w - wgt->w : x;
   wgt->y = ( y < 0 ) ? y + wdw->h - wgt->h : y;
}

/* The first widget of that name in a window, or null. */
/* A widget rebuilt under its old name is found before the dead one it replaces. */
static Widget *window_findWidget( const Window *wdw, const char *name )
{
   Widget *dead = NULL;
   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next )
      if ( strcmp( wgt->name, name ) == 0 ) {
         if ( !( wgt->flags & WGT_FLAG_KILL ) )
            return wgt;
         if ( dead == NULL )
            dead = wgt;
      }
   return dead;
}

Widget *window_getwgt( unsigned int wid, const char *name )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = ( wdw != NULL ) ? window_findWidget( wdw, name ) : NULL;
   if ( wgt == NULL )
      WARN( "Widget '%s' not found in window '%u'!", name, wid );
   return wgt;
}

Widget *window_getwgtKind( unsigned int wid, const char *name, WidgetType type,
                           const char *func, const char *notkind )
{
   Window *wdw = window_wget( wid );
   if ( wdw == NULL )
      return NULL;
   Widget *wgt = window_findWidget( wdw, name );
   if ( wgt == NULL ) {
      WARN_AS( func, "Widget '%s' not found", name );
      return NULL;
   }
   if ( wgt->type != type ) {
      WARN_AS_FMT( func, notkind, name );
      return NULL;
   }
   return wgt;
}

int widget_exists( unsigned int wid, const char *wgtname )
{
   Window *w = toolkit_getWindow( wid );
   if ( w == NULL ) {
      WARN( "window '%d' does not exist", (int)wid );
      return 0;
   }
   Widget *wgt = window_findWidget( w, wgtname );
   return ( wgt != NULL ) && !( wgt->flags & WGT_FLAG_KILL );
}

void window_destroyWidget( unsigned int wid, const char *wgtname )
{
   Window *wdw = window_wget( wid );
   if ( wdw == NULL )
      return;
   Widget *wgt = window_findWidget( wdw, wgtname );
   if ( wgt == NULL ) {
      WARN( "Widget '%s' not found in window '%s'", wgtname,
            wdw->displayname );
      return;
   }
   wgt->flags &= ~WGT_FLAG_FOCUSED;
   if ( wgt->id == wdw->focused && wgt->focusLose != NULL )
      wgt->focusLose( wgt );
   wgt->flags |= WGT_FLAG_KILL;
   window_dead = 1;
}

void window_moveWidget( unsigned int wid, const char *name, int x, int y )
{
   Widget *wgt = window_getwgt( wid, name );
   if ( wgt == NULL )
      return;
   Window *wdw = window_wget( wid );
   toolkit_setPos( wdw, wgt, x, y );
}

void window_resizeWidget( unsigned int wid, const char *name, int w, int h )
{
   Widget *wgt = window_getwgt( wid, name );
   if ( wgt == NULL )
      return;
   wgt->w = w;
   wgt->h = h;
}

void window_dimWidget( unsigned int wid, const char *name, int *w, int *h )
{
   Widget *wgt = window_getwgt( wid, name );
   *w          = ( wgt != NULL ) ? wgt->w : -1;
   *h          = ( wgt != NULL ) ? wgt->h : -1;
}

/*
 * Focus.
 */

/* The widget of that id, dead or alive, or null. */
static Widget *window_widgetById( const Window *wdw, int id )
{
   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next )
      if ( wgt->id == id )
         return wgt;
   return NULL;
}

void toolkit_focusClear( Window *wdw )
{
   if ( wdw->focused == -1 )
      return;
   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next )
      wgt->flags &= ~WGT_FLAG_FOCUSED;
   Widget *wgt = window_widgetById( wdw, wdw->focused );
   if ( wgt != NULL && wgt->focusLose != NULL ) {
      wgt->focusLose( wgt );
      wgt->flags &= ~WGT_FLAG_FOCUSED;
   }
}

void toolkit_focusWidget( Window *wdw, Widget *wgt )
{
   if ( !( wgt->flags & WGT_FLAG_CANFOCUS ) )
      return;
   wdw->focused = wgt->id;
   wgt->flags |= WGT_FLAG_FOCUSED;
   if ( wgt->focusGain != NULL )
      wgt->focusGain( wgt );
}

void toolkit_focusSanitize( Window *wdw )
{
   if ( wdw->focused == -1 )
      return;
   toolkit_focusClear( wdw );
   Widget *wgt = window_widgetById( wdw, wdw->focused );
   if ( wgt == NULL )
      return;
   if ( wgt->flags & WGT_FLAG_CANFOCUS )
      toolkit_focusWidget( wdw, wgt );
   else {
      wdw->focused = -1;
      toolkit_nextFocus( wdw );
   }
}

/* A live widget that can take focus. */
static int toolkit_canFocus( const Widget *wgt )
{
   return ( wgt->flags & WGT_FLAG_CANFOCUS ) && !( wgt->flags & WGT_FLAG_KILL );
}

void toolkit_nextFocus( Window *wdw )
{
   toolkit_focusClear( wdw );
   Widget *next  = NULL;
   int     after = ( wdw->focused == -1 );
   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next ) {
      if ( !toolkit_canFocus( wgt ) )
         continue;
      if ( after ) {
         next = wgt;
         break;
      }
      if ( wgt->id == wdw->focused )
         after = 1;
   }
   wdw->focused = -1;
   if ( next != NULL )
      toolkit_focusWidget( wdw, next );
}

void toolkit_prevFocus( Window *wdw )
{
   toolkit_focusClear( wdw );
   Widget *prev = NULL;
   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next ) {
      if ( !toolkit_canFocus( wgt ) )
         continue;
      if ( wdw->focused != -1 && wgt->id == wdw->focused )
         break;
      prev = wgt;
   }
   wdw->focused = -1;
   if ( prev != NULL )
      toolkit_focusWidget( wdw, prev );
}

void window_setFocus( unsigned int wid, const char *wgtname )
{
   Window *wdw = window_wget( wid );
   if ( wdw == NULL )
      return;
   toolkit_focusClear( wdw );
   if ( wgtname == NULL )
      return;
   Widget *wgt = window_findWidget( wdw, wgtname );
   if ( wgt != NULL && toolkit_canFocus( wgt ) )
      toolkit_focusWidget( wdw, wgt );
}

/*
 * Event dispatch.
 */

Uint32 toolkit_inputTranslateCoords( const Window *w, SDL_Event *event,
                                     int *x, int *y, int *rx, int *ry )
{
   int ex, ey;
   *rx = 0;
   *ry = 0;
   switch ( event->type ) {
   case SDL_MOUSEMOTION:
      ex  = event->motion.x;
      ey  = event->motion.y;
      *rx = (int)( event->motion.xrel * gl_screen.px_scale_y );
      *ry = (int)( event->motion.yrel * gl_screen.px_scale_x );
      break;
   case SDL_MOUSEBUTTONDOWN:
   case SDL_MOUSEBUTTONUP:
      ex = event->button.x;
      ey = event->button.y;
      break;
   default:
      SDL_GetMouseState( &ex, &ey );
      break;
   }
   gl_windowToScreenPos( x, y, ex, ey );
   *x -= w->x;
   *y -= w->y;
   return event->type;
}

/* The focused widget of a window, repairing a focus that names no widget. */
static Widget *toolkit_focusedWidget( Window *wdw )
{
   if ( wdw->focused == -1 )
      return NULL;
   Widget *wgt = window_widgetById( wdw, wdw->focused );
   if ( wgt == NULL ) {
      toolkit_focusClear( wdw );
      wdw->focused = -1;
   }
   return wgt;
}

/* Whether a modifier key is tracked, with its bit. */
static Uint32 toolkit_modBit( SDL_Keycode key )
{
   switch ( key ) {
   case SDLK_LCTRL:
      return KMOD_LCTRL;
   case SDLK_LSHIFT:
      return KMOD_LSHIFT;
   case SDLK_LALT:
      return KMOD_LALT;
   case SDLK_RCTRL:
      return KMOD_RCTRL;
   case SDLK_RSHIFT:
      return KMOD_RSHIFT;
   case SDLK_RALT:
      return KMOD_RALT;
   default:
      return 0;
   }
}

static int toolkit_keyEvent( Window *wdw, SDL_Event *event )
{
   SDL_Keycode key  = event->key.keysym.sym;
   Uint16      mod  = event->key.keysym.mod;
   int         down = ( event->type == SDL_KEYDOWN );
   Uint32      bit  = toolkit_modBit( key );

   if ( bit != 0 ) {
      if ( down )
         toolkit_inputMod |= bit;
      else
         toolkit_inputMod &= ~bit;
   } else
      toolkit_inputKey = down ? key : 0;

   Widget *wgt = toolkit_focusedWidget( wdw );
   if ( wgt != NULL ) {
      if ( !down )
         return 0;
      if ( wgt->key != NULL &&
           wgt->key( wgt, toolkit_inputKey, (SDL_Keymod)toolkit_inputMod ) )
         return 1;
   }
   if ( !down )
      return 0;

   for ( Widget *b = wdw->widgets; b != NULL; b = b->next ) {
      if ( b->type != WIDGET_BUTTON || b->dat.btn.hotkey == 0 ||
           b->dat.btn.hotkey != toolkit_inputKey || b->key == NULL )
         continue;
      if ( b->key( b, SDLK_RETURN, (SDL_Keymod)toolkit_inputMod ) )
         return 1;
   }

   switch ( key ) {
   case SDLK_ESCAPE:
      if ( wdw->cancel_fptr != NULL ) {
         wdw->cancel_fptr( wdw->id, wdw->name );
         return 1;
      }
      if ( wdw->keyevent != NULL )
         return wdw->keyevent( wdw->id, toolkit_inputKey,
                               (SDL_Keymod)toolkit_inputMod );
      return 0;
   case SDLK_RETURN:
   case SDLK_KP_ENTER:
      if ( wdw->accept_fptr != NULL ) {
         wdw->accept_fptr( wdw->id, wdw->name );
         return 1;
      }
      break;
   default:
      break;
   }
   if ( wdw->keyevent != NULL &&
        wdw->keyevent( wdw->id, toolkit_inputKey,
                       (SDL_Keymod)toolkit_inputMod ) )
      return 1;
   if ( key == SDLK_TAB ) {
      if ( mod & ( KMOD_LSHIFT | KMOD_RSHIFT ) )
         toolkit_prevFocus( wdw );
      else
         toolkit_nextFocus( wdw );
      return 1;
   }
   return 0;
}

/* A press on a widget: focus, then a click or a double click. */
static int toolkit_mouseDown( Window *wdw, Widget *wgt, SDL_Event *event,
                              int wx, int wy )
{
   int button = event->button.button;
   if ( button == SDL_BUTTON_LEFT )
      wgt->status = WIDGET_STATUS_MOUSEDOWN;
   /* A press on the widget that has the focus leaves it there: an input box
    * losing and regaining it would stop and restart text input, and
    * stopping it throws away the typing queued behind the press. */
   int holds = ( wgt->id == wdw->focused ) && ( wgt->flags & WGT_FLAG_FOCUSED );
   if ( ( wgt->flags & WGT_FLAG_CANFOCUS ) && !holds ) {
      toolkit_focusClear( wdw );
      wdw->focused = wgt->id;
      wgt->flags |= WGT_FLAG_FOCUSED;
      if ( wgt->focusGain != NULL )
         wgt->focusGain( wgt );
   }

   double dclick = conf.mouse_doubleclick;
   int ( *handler )( Widget *, int, int, int ) = wgt->mclick;
   if ( wgt->mdoubleclick != NULL &&
        ( dclick <= 0. ||
          ( qorv_ticks() <=
               toolkit_mouseClickLast + (Uint32)( dclick * 1000. ) &&
            toolkit_lastClicked == wgt ) ) )
      handler = wgt->mdoubleclick;

   int ret = ( handler != NULL ) ? handler( wgt, button, wx, wy ) : 0;
   if ( dclick > 0. ) {
      toolkit_lastClicked    = wgt;
      toolkit_mouseClickLast = qorv_ticks();
   }
   return ret;
}

/* A left release: pressed buttons run their action, drags end. */
static int toolkit_mouseUp( Widget *wgt, int inside )
{
   if ( wgt->type == WIDGET_BUTTON && wgt->status == WIDGET_STATUS_MOUSEDOWN ) {
      WidgetButtonData *btn = &wgt->dat.btn;
      if ( ( !btn->disabled || btn->softdisabled ) && btn->action != NULL ) {
         btn->action( wgt->window, wgt->name );
         if ( wgt->status == WIDGET_STATUS_SCROLLING &&
              wgt->scrolldone != NULL )
            wgt->scrolldone( wgt );
         wgt->status = (WidgetStatus)inside;
         return 1;
      }
   } else if ( wgt->status == WIDGET_STATUS_SCROLLING &&
               wgt->scrolldone != NULL )
      wgt->scrolldone( wgt );
   wgt->status = (WidgetStatus)inside;
   return 0;
}

static int toolkit_mouseEvent( Window *wdw, SDL_Event *event )
{
   int    x, y, rx, ry;
   Uint32 type = toolkit_inputTranslateCoords( wdw, event, &x, &y, &rx, &ry );

   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next ) {
      if ( wgt->type == WIDGET_CUST ) {
         if ( wgt->dat.cst.mouse != NULL &&
              wgt->dat.cst.mouse( wdw->id, event, x - wgt->x, y - wgt->y,
                                  wgt->w, wgt->h, rx, ry,
                                  wgt->dat.cst.data ) )
            return 1;
         continue;
      }
      int wx     = x - wgt->x;
      int wy     = y - wgt->y;
      int inside = ( wx >= 0 && wx < wgt->w && wy >= 0 && wy < wgt->h );
      int ret    = 0;
      switch ( type ) {
      case SDL_MOUSEMOTION:
         if ( inside ) {
            if ( wgt->status != WIDGET_STATUS_MOUSEDOWN &&
                 wgt->status != WIDGET_STATUS_SCROLLING )
               wgt->status = WIDGET_STATUS_MOUSEOVER;
         } else if ( wgt->status != WIDGET_STATUS_SCROLLING ) {
            wgt->status = WIDGET_STATUS_NORMAL;
            if ( !( wgt->flags & WGT_FLAG_ALWAYSMMOVE ) )
               break;
         }
         if ( wgt->mmove != NULL )
            ret = wgt->mmove( wgt, wx, wy, rx, ry, event->motion.state );
         break;
      case SDL_MOUSEBUTTONDOWN:
         if ( inside )
            ret = toolkit_mouseDown( wdw, wgt, event, wx, wy );
         break;
      case SDL_MOUSEBUTTONUP:
         if ( event->button.button == SDL_BUTTON_LEFT )
            ret = toolkit_mouseUp( wgt, inside );
         break;
      case SDL_MOUSEWHEEL:
         if ( inside && wgt->mwheel != NULL )
            ret = wgt->mwheel( wgt, event->wheel );
         break;
      default:
         break;
      }
      if ( ret )
         return ret;
   }
   return 0;
}

int toolkit_inputWindow( Window *wdw, SDL_Event *event, int purge )
{
   for ( Widget *wgt = wdw->widgets; wgt != NULL; wgt = wgt->next ) {
      if ( !( wgt->flags & WGT_FLAG_RAWINPUT ) || wgt->raw == NULL ||
           ( wgt->flags & WGT_FLAG_KILL ) )
         continue;
      int ret = wgt->raw( wgt, event );
      if ( ret )
         return ret;
   }
   if ( wdw->eventevent != NULL ) {
      int ret = wdw->eventevent( wdw->id, event );
      if ( ret )
         return ret;
   }

   int ret = 0;
   if ( !( wdw->flags & WINDOW_KILL ) ) {
      switch ( event->type ) {
      case SDL_TEXTINPUT: {
         Widget *wgt = toolkit_focusedWidget( wdw );
         if ( wgt != NULL && wgt->text != NULL )
            ret = wgt->text( wgt, event->text.text );
         break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
         ret = toolkit_keyEvent( wdw, event );
         break;
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEWHEEL:
         ret = toolkit_mouseEvent( wdw, event );
         break;
      default:
         break;
      }
   }

   if ( purge && !dialogue_open ) {
      if ( toolkit_delayCounter > 0 )
         toolkit_delayCounter--;
      else if ( window_dead )
         toolkit_purgeDead();
   }
   return ret;
}

int toolkit_input( SDL_Event *event )
{
   if ( !toolkit_open )
      return 0;
   gl_viewport( 0, 0, gl_screen.logical_w, gl_screen.logical_h );
   Window *top = toolkit_topWindow();
   int     ret = ( top != NULL ) && toolkit_inputWindow( top, event, 1 );
   gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
   if ( ret )
      return 1;
   /* No click reaches the game while a window is open. */
   return ( event->type == SDL_MOUSEMOTION ||
            event->type == SDL_MOUSEBUTTONDOWN ||
            event->type == SDL_MOUSEBUTTONUP );
}

/*
 * Drawing.
 */

/*
 * A frame drawn in parts (render_all) draws the windows once for each part,
 * cut to it; what cannot reach the part is left out.  How far beyond its
 * box a widget or window may draw: outlines go two pixels out, and a line of
 * text keeps at least one glyph however narrow its box, with glyphs reaching
 * past their line's height.  Kinds not known here are always drawn.
 */
static double toolkit_reachFont( const Font *f )
{
   return 2. * f->h + 8.;
}

/* How far beyond its box a widget may draw; negative for kinds that may
 * draw anywhere. */
static double toolkit_wgtMargin( const Widget *wgt )
{
   switch ( wgt->type ) {
   case WIDGET_IMAGE:
      return 8.;
   case WIDGET_BUTTON:
      return toolkit_reachFont( &gl_smallFont );
   case WIDGET_TEXT:
      return toolkit_reachFont( &wgt->dat.txt.font );
   default:
      return -1.;
   }
}

/* Whether anything a widget draws can show in the part being drawn. */
static int toolkit_wgtReaches( const Widget *wgt, double bx, double by )
{
   double m = toolkit_wgtMargin( wgt );
   if ( m < 0. )
      return 1;
   return gl_clipBaseReaches( bx + wgt->x - m, by + wgt->y - m, wgt->w + 2. * m,
                              wgt->h + 2. * m );
}

/* Whether a window's frame and title are drawn in the part being drawn. */
static int window_frameReaches( const Window *w )
{
   double m = toolkit_reachFont( &gl_defFont );
   return !( w->flags & WINDOW_NOBORDER ) &&
          gl_clipBaseReaches( w->x - m, w->y - m, w->w + 2. * m, w->h + 2. * m );
}

/* Clears the depth under the box x, y, w, h grown by m on every side, cut
 * to the part being drawn. */
static void window_clearDepthBox( double x, double y, double w, double h, double m )
{
   int x0 = (int)floor( x - m ), y0 = (int)floor( y - m );
   gl_clipRect( x0, y0, (int)ceil( x + w + m ) - x0, (int)ceil( y + h + m ) - y0 );
   glClear( GL_DEPTH_BUFFER_BIT );
   gl_clipRectEnd();
}

/*
 * Text tests and writes depth, so that a glyph's outline never covers an
 * earlier glyph's body, and each window starts its text on a clear depth
 * buffer.  A clear cut to a box is a drawn quad on a software renderer, paid
 * for each window over every part of a frame drawn in parts; yet only what
 * the window draws tests depth.  So only the boxes of what it draws here are
 * cleared: nothing when none of it reaches the part, everything when a kind
 * of widget that may draw anywhere is drawn, or a scaled view's transform
 * is not followed.  Each box is cleared on its own, never a box around
 * them all: a frame drawn in parts then leaves the depth of what it drew
 * before (a ship's model) just where a frame drawn whole leaves it.
 */
static void window_clearDepth( const Window *w )
{
   for ( const Widget *wgt = w->widgets; wgt != NULL; wgt = wgt->next )
      if ( !( wgt->flags & WGT_FLAG_KILL ) && wgt->render != NULL &&
           toolkit_wgtReaches( wgt, w->x, w->y ) &&
           ( toolkit_wgtMargin( wgt ) < 0. || gl_screen.scale != 1. ) ) {
         glClear( GL_DEPTH_BUFFER_BIT );
         return;
      }
   /* The frame's box holds those of the widgets within the window. */
   double fm    = toolkit_reachFont( &gl_defFont );
   int    frame = window_frameReaches( w );
   if ( frame )
      window_clearDepthBox( w->x, w->y, w->w, w->h, fm );
   for ( const Widget *wgt = w->widgets; wgt != NULL; wgt = wgt->next ) {
      if ( ( wgt->flags & WGT_FLAG_KILL ) || wgt->render == NULL ||
           !toolkit_wgtReaches( wgt, w->x, w->y ) )
         continue;
      double m = toolkit_wgtMargin( wgt );
      if ( frame && wgt->x - m >= -fm && wgt->y - m >= -fm &&
           wgt->x + wgt->w + m <= w->w + fm && wgt->y + wgt->h + m <= w->h + fm )
         continue;
      window_clearDepthBox( w->x + wgt->x, w->y + wgt->y, wgt->w, wgt->h, m );
   }
}

void window_render( Window *w )
{
   if ( w->flags & WINDOW_KILL )
      return;
   window_clearDepth( w );
   if ( window_frameReaches( w ) ) {
      toolkit_drawRect( w->x, w->y, w->w, w->h, &cGrey20, NULL );
      if ( !( w->flags & WINDOW_FULLSCREEN ) ) {
         toolkit_drawOutlineThick( w->x, w->y, w->w, w->h, 1, 2, &cGrey10,
                                   NULL );
         toolkit_drawOutline( w->x + 3, w->y + 2, w->w - 5, w->h - 5, 1,
                              &cGrey25, NULL );
      }
      gl_printMidRaw( &gl_defFont, w->w, w->x, w->y + w->h - 20, &cFontWhite,
                      -1., w->displayname );
   }

   for ( Widget *wgt = w->widgets; wgt != NULL; wgt = wgt->next )
      if ( !( wgt->flags & WGT_FLAG_KILL ) && wgt->render != NULL &&
           toolkit_wgtReaches( wgt, w->x, w->y ) )
         wgt->render( wgt, w->x, w->y );

   if ( w->focused == -1 )
      return;
   Widget *wgt = window_widgetById( w, w->focused );
   if ( wgt == NULL ) {
      for ( Widget *c = w->widgets; c != NULL; c = c->next )
         c->flags &= ~WGT_FLAG_FOCUSED;
      w->focused = -1;
      return;
   }
   if ( ( wgt->flags & WGT_FLAG_KILL ) || !toolkit_wgtReaches( wgt, w->x, w->y ) )
      return;
   toolkit_drawOutlineThick( w->x + wgt->x, w->y + wgt->y, wgt->w, wgt->h, 0,
                             2,
                             ( wgt->type == WIDGET_BUTTON ) ? &cGrey70
                                                            : &cGrey30,
                             NULL );
}

int toolkit_opaqueBoxes( double box[][4], int max )
{
   int n = 0;
   /* A scaled view's transform is not followed here. */
   if ( !toolkit_open || gl_screen.scale != 1. )
      return 0;
   for ( const Window *w = windows; w != NULL && n < max; w = w->next ) {
      if ( w->flags & ( WINDOW_NORENDER | WINDOW_KILL | WINDOW_NOBORDER ) )
         continue;
      /* The background's rectangle, a pixel in from its edges. */
      box[n][0] = w->x + 1.;
      box[n][1] = w->y + 1.;
      box[n][2] = w->x + w->w - 1.;
      box[n][3] = w->y + w->h - 1.;
      if ( box[n][0] < box[n][2] && box[n][1] < box[n][3] )
         n++;
   }
   return n;
}

/* Hashes a string's bytes, or only that there is none. */
static uint64_t toolkit_digestText( uint64_t h, const char *text )
{
   if ( text == NULL )
      return render_digest( h, "", 1 );
   return render_digest( h, text, strlen( text ) + 1 );
}

/*
 * Windows and widgets are plain records: their bytes hold every position,
 * flag, status and reference the drawing reads, and a text's letters are
 * added.  Only kinds whose picture follows from those alone are accepted.
 */
int toolkit_digest( uint64_t *h )
{
   uint64_t d = render_digest( 0, &toolkit_open, sizeof( toolkit_open ) );
   for ( const Window *w = windows; w != NULL; w = w->next ) {
      d = render_digest( d, w, sizeof( *w ) );
      d = toolkit_digestText( d, w->displayname );
      for ( const Widget *wgt = w->widgets; wgt != NULL; wgt = wgt->next ) {
         if ( wgt->type == WIDGET_TEXT )
            d = toolkit_digestText( d, wgt->dat.txt.text );
         else if ( wgt->type == WIDGET_BUTTON )
            d = toolkit_digestText( d, wgt->dat.btn.label );
         else if ( wgt->type != WIDGET_IMAGE )
            return -1;
         d = render_digest( d, wgt, sizeof( *wgt ) );
      }
   }
   *h = d;
   return 0;
}

void toolkit_render( void )
{
   gl_viewport( 0, 0, gl_screen.logical_w, gl_screen.logical_h );
   if ( toolkit_open ) {
      for ( Window *w = windows; w != NULL; w = w->next ) {
         if ( w->flags & ( WINDOW_NORENDER | WINDOW_KILL ) )
            continue;
         window_render( w );
         if ( w->flags & WINDOW_KILL )
            continue;
         for ( Widget *wgt = w->widgets; wgt != NULL; wgt = wgt->next )
            if ( !( wgt->flags & WGT_FLAG_KILL ) &&
                 wgt->renderOverlay != NULL && toolkit_wgtReaches( wgt, w->x, w->y ) )
               wgt->renderOverlay( wgt, w->x, w->y );
      }
   }
   gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
}
