/*
 * Toolkit: windows and their widgets.  Windows are kept and looked up, but
 * nothing is drawn and no widget reacts yet.
 */
#include "toolkit.h"

#include <stdlib.h>
#include <string.h>

#include "dialogue.h"
#include "input.h"
#include "qorv.h"

Window *windows              = NULL; /* Whole run. */
int     window_dead          = 0;    /* Whole run. */
int     toolkit_open         = 0;    /* Whole run. */
int     toolkit_delayCounter = 0;    /* Whole run. */

static unsigned int genwid = 0; /* Whole run: last window id handed out. */

/* The live window of that id, or null. */
static Window *window_wget( unsigned int wid )
{
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( w->id == wid && !w->dead )
         return w;
   return NULL;
}

/* The live widget of that name, or null. */
static Widget *window_getwgt( unsigned int wid, const char *name )
{
   Window *w = window_wget( wid );
   for ( Widget *wgt = ( w != NULL ) ? w->widgets : NULL; wgt != NULL;
         wgt = wgt->next )
      if ( !wgt->dead && strcmp( wgt->name, name ) == 0 )
         return wgt;
   return NULL;
}

/* Appends a new widget to a window; null when the window does not exist. */
static Widget *window_newWidget( unsigned int wid, const char *name,
                                 WidgetType type, int x, int y, int w, int h )
{
   Window *wdw = window_wget( wid );
   if ( wdw == NULL )
      return NULL;
   Widget *wgt = (Widget *)calloc( 1, sizeof( Widget ) );
   wgt->name   = strdup( name );
   wgt->type   = type;
   wgt->x      = x;
   wgt->y      = y;
   wgt->w      = w;
   wgt->h      = h;
   Widget **tail = &wdw->widgets;
   while ( *tail != NULL )
      tail = &( *tail )->next;
   *tail = wgt;
   return wgt;
}

static void widget_free( Widget *wgt )
{
   free( wgt->name );
   free( wgt->input );
   free( wgt );
}

static void window_free( Window *w )
{
   while ( w->widgets != NULL ) {
      Widget *wgt = w->widgets;
      w->widgets  = wgt->next;
      widget_free( wgt );
   }
   free( w->name );
   free( w->displayname );
   free( w );
}

int toolkit_init( void )
{
   return 0;
}

void toolkit_exit( void )
{
   for ( Window *w = windows; w != NULL; w = w->next )
      window_kill( w );
   toolkit_purgeDead();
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
   input_mouseHide();
   toolkit_open = 0;
   if ( paused && !player_paused )
      unpause_game();
}

void toolkit_render( double dt )
{
   (void)dt;
}

void toolkit_reposition( void )
{
}

void toolkit_purgeDead( void )
{
   Window **link = &windows;
   while ( *link != NULL ) {
      Window *w = *link;
      if ( w->dead ) {
         *link = w->next;
         window_free( w );
         continue;
      }
      Widget **wlink = &w->widgets;
      while ( *wlink != NULL ) {
         Widget *wgt = *wlink;
         if ( wgt->dead ) {
            *wlink = wgt->next;
            widget_free( wgt );
         } else
            wlink = &wgt->next;
      }
      link = &w->next;
   }
   window_dead = 0;
}

unsigned int window_createFlags( const char *name, const char *displayname,
                                 int x, int y, int w, int h,
                                 unsigned int flags )
{
   Window *wdw      = (Window *)calloc( 1, sizeof( Window ) );
   wdw->id          = ++genwid;
   wdw->name        = strdup( name );
   wdw->displayname = strdup( displayname != NULL ? displayname : "" );
   wdw->flags       = flags;
   if ( x == -1 )
      wdw->flags |= WINDOW_CENTERX;
   if ( y == -1 )
      wdw->flags |= WINDOW_CENTERY;
   wdw->x = x;
   wdw->y = y;
   wdw->w = w;
   wdw->h = h;
   Window **tail = &windows;
   while ( *tail != NULL )
      tail = &( *tail )->next;
   *tail = wdw;
   if ( !toolkit_open ) {
      input_mouseShow();
      toolkit_open = 1;
      pause_game();
   }
   return wdw->id;
}

int window_exists( const char *wdwname )
{
   return window_get( wdwname ) != 0;
}

unsigned int window_get( const char *wdwname )
{
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( !w->dead && strcmp( w->name, wdwname ) == 0 )
         return w->id;
   return 0;
}

void window_kill( Window *wdw )
{
   if ( wdw->dead )
      return;
   if ( wdw->close_fptr != NULL )
      wdw->close_fptr( wdw->id, wdw->name );
   wdw->dead   = 1;
   window_dead = 1;
}

void window_render( Window *w )
{
   (void)w;
}

void window_close( unsigned int wid, const char *str )
{
   (void)str;
   window_destroy( wid );
}

void window_destroy( unsigned int wid )
{
   Window *w = window_wget( wid );
   if ( w != NULL )
      window_kill( w );
}

void window_addInput( unsigned int wid, int x, int y, int w, int h,
                      const char *name, int max, int oneline, void *font )
{
   (void)oneline;
   (void)font;
   Widget *wgt = window_newWidget( wid, name, WIDGET_INPUT, x, y, w, h );
   if ( wgt == NULL )
      return;
   wgt->max   = max;
   wgt->input = (char *)calloc( max + 1, 1 );
}

const char *window_getInput( unsigned int wid, const char *name )
{
   Widget *wgt = window_getwgt( wid, name );
   return ( wgt != NULL && wgt->type == WIDGET_INPUT ) ? wgt->input : NULL;
}

const char *window_setInput( unsigned int wid, const char *name,
                             const char *msg )
{
   Widget *wgt = window_getwgt( wid, name );
   if ( wgt == NULL || wgt->type != WIDGET_INPUT )
      return NULL;
   memset( wgt->input, 0, wgt->max + 1 );
   if ( msg != NULL )
      strncpy( wgt->input, msg, wgt->max );
   return wgt->input;
}

void window_addButtonKey( unsigned int wid, int x, int y, int w, int h,
                          const char *name, const char *display,
                          void ( *call )( unsigned int, const char * ),
                          SDL_Keycode key )
{
   (void)display;
   (void)call;
   (void)key;
   window_newWidget( wid, name, WIDGET_BUTTON, x, y, w, h );
}

void window_addCust( unsigned int wid, int x, int y, int w, int h,
                     const char *name, const int border,
                     void ( *render )( double x, double y, double w, double h,
                                       void *data ),
                     void ( *renderOverlay )( double x, double y, double w,
                                              double h, void *data ),
                     int ( *mouse )( unsigned int wid, SDL_Event *event,
                                     double x, double y, double w, double h,
                                     double rx, double ry, void *data ),
                     void *data )
{
   (void)border;
   (void)render;
   (void)renderOverlay;
   (void)mouse;
   (void)data;
   window_newWidget( wid, name, WIDGET_CUST, x, y, w, h );
}
