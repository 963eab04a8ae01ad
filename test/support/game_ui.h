/*
 * What a whole-game script needs to play the toolkit's windows as a person
 * does: finding the top window, clicking widgets and tab headers where the
 * toolkit's own records place them, finding a system on the star map, and
 * asking to land at a port.
 */
#pragma once

#include <math.h>
#include <string.h>

#include "array.h"
#include "font.h"
#include "game_harness.h"
#include "land.h"
#include "map.h"
#include "opengl.h"
#include "player.h"
#include "space.h"
#include "toolkit.h"

/* The topmost live window, or null. */
inline Window *game_topWindow( void )
{
   Window *top = NULL;
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( !( w->flags & ( WINDOW_KILL | WINDOW_NORENDER ) ) )
         top = w;
   return top;
}

/* Window pixel (from the top left) of a point of a widget given in its own
 * coordinates (y counting upwards from its bottom edge). */
inline void game_widgetPoint( unsigned int wid, const Widget *wgt, double x, double y, int *sx,
                              int *sy )
{
   const Window *w = toolkit_getWindow( wid );
   *sx             = (int)( w->x + wgt->x + x );
   *sy             = (int)( gl_screen.logical_h - ( w->y + wgt->y + y ) );
}

/* Clicks a widget of a (tab) window at a point of its own, by default its middle. */
inline void game_clickWidget( unsigned int wid, const char *name, double x = -1., double y = -1.,
                              int button = SDL_BUTTON_LEFT )
{
   const Widget *wgt = window_getwgt( wid, name );
   if ( toolkit_getWindow( wid ) == NULL || wgt == NULL )
      return;
   int sx, sy;
   game_widgetPoint( wid, wgt, ( x < 0. ) ? wgt->w / 2. : x, ( y < 0. ) ? wgt->h / 2. : y, &sx,
                     &sy );
   game_mouseMove( sx, sy );
   game_click( sx, sy, button );
}

/* Clicks the header of the tab with that label of a tabbed window widget. */
inline void game_clickTab( unsigned int wid, const char *tabs, const char *label )
{
   Window *w   = toolkit_getWindow( wid );
   Widget *tab = window_getwgt( wid, tabs );
   if ( w == NULL || tab == NULL )
      return;
   int x = w->x + tab->x;
   for ( int i = 0; i < tab->dat.tab.tab_count; i++ ) {
      int width = tab->dat.tab.name_widths[i] + 30;
      if ( strcmp( tab->dat.tab.tab_names[i], label ) == 0 ) {
         int y = tab->dat.tab.bar_position ? tab->y + tab->h - 15 : tab->y + 15;
         game_click( x + width / 2, gl_screen.logical_h - ( w->y + y ) );
         return;
      }
      x += width + 3;
   }
}

/* Window pixel (top-left origin) of a logical screen point (bottom-left origin). */
inline void game_screenPixel( double sx, double sy, int *x, int *y )
{
   int w, h;
   SDL_GetWindowSize( gl_screen.window, &w, &h );
   *x = (int)lround( sx * w / gl_screen.logical_w );
   *y = (int)lround( h - sy * h / gl_screen.logical_h );
}

/* Window pixel where the open star map draws a system. */
inline void game_mapPixel( const StarSystem *s, int *x, int *y )
{
   unsigned int wid = window_get( "wdwStarMap" );
   Window      *w   = window_wget( wid );
   Widget      *m   = window_getwgt( wid, "cstMap" );
   double       sx  = w->x + m->x + m->w / 2. - map_xpos + s->pos.x * map_zoom;
   double       sy  = w->y + m->y + m->h / 2. - map_ypos + s->pos.y * map_zoom;
   game_screenPixel( sx, sy, x, y );
}

/* The planet of that name in the current system, its index or -1. */
inline int game_planetIndex( const char *name )
{
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( strcmp( cur_system->planets[i]->name, name ) == 0 )
         return i;
   return -1;
}

inline int game_dismissDialogues( void );

/* The first port of the system the player may land on, or null. */
inline const char *game_firstPort( void )
{
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i]->services & PLANET_SERVICE_LAND )
         return cur_system->planets[i]->name;
   return NULL;
}

/* Carries the ship over a port and asks to land, until landed (then 1).
 * Over the port its sensors find it; it is targeted, then asked. */
inline int game_landAt( const char *name, int frames )
{
   if ( landed ) {
      /* A dialogue the landing's hooks open (a job's pay) is read and
       * closed, as a pilot does, before the landing window is done. */
      if ( !land_loaded && frames % game_seconds( 1. / 3. ) == 0 )
         game_dismissDialogues();
      return 1;
   }
   int i = game_planetIndex( name );
   if ( i < 0 )
      return 0;
   if ( frames % game_seconds( 2. / 3. ) == 1 && !pilot_isFlag( player.p, PILOT_LANDING ) ) {
      player.p->solid->pos   = cur_system->planets[i]->pos;
      player.p->solid->vel.x = player.p->solid->vel.y = 0.;
      game_tap( player.p->nav_planet != i ? SDLK_p : SDLK_l );
   }
   return 0;
}

/* Clicks row i of a list widget (a row in view). */
inline void game_clickRow( unsigned int wid, const char *name, int i )
{
   Window *w   = toolkit_getWindow( wid );
   Widget *lst = window_getwgt( wid, name );
   if ( w == NULL || lst == NULL )
      return;
   int rh  = gl_smallFont.h + 8;
   int top = w->y + lst->y + lst->h;
   int y   = top - ( i - lst->dat.lst.first_row ) * rh - rh / 2;
   game_click( w->x + lst->x + 100, gl_screen.logical_h - y );
}

/* Selects cell i of the commodity exchange's grid with the arrow keys,
 * from the first cell on. */
inline void game_selectTrade( unsigned int wid, int i )
{
   const Widget *iar = window_getwgt( wid, "iarTrade" );
   if ( iar == NULL )
      return;
   game_clickWidget( wid, "iarTrade" );
   for ( int k = 0; k < iar->dat.iar.columns; k++ )
      game_tap( SDLK_LEFT );
   for ( int k = 0; k < iar->dat.iar.rows; k++ )
      game_tap( SDLK_UP );
   for ( int k = 0; k < i; k++ )
      game_tap( SDLK_RIGHT );
}

/* Dismisses a dialogue over the landing window or over space; 1 when one was. */
inline int game_dismissDialogues( void )
{
   Window *top = game_topWindow();
   if ( top == NULL || ( land_wid != 0 && top->id == land_wid ) )
      return 0;
   if ( strcmp( top->name, "wdwLand" ) == 0 )
      return 0;
   game_tap( SDLK_RETURN );
   return 1;
}
