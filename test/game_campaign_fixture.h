/*
 * Helpers of the campaign roads: clicks on landing widgets, landing at a
 * port by its keys, dismissing dialogues and counting mission cargo.
 */
#pragma once

#include <string.h>

#include "array.h"
#include "font.h"
#include "game_harness.h"
#include "land.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
#include "space.h"
#include "toolkit.h"

/* The topmost live window. */
inline Window *topWindow( void )
{
   Window *top = NULL;
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( !( w->flags & ( WINDOW_KILL | WINDOW_NORENDER ) ) )
         top = w;
   return top;
}

/* Clicks the middle of a widget of a (tab) window. */
inline void clickWidget( unsigned int wid, const char *name )
{
   Window *w   = toolkit_getWindow( wid );
   Widget *wgt = window_getwgt( wid, name );
   if ( w == NULL || wgt == NULL )
      return;
   game_click( w->x + wgt->x + wgt->w / 2, gl_screen.logical_h - ( w->y + wgt->y + wgt->h / 2 ) );
}

/* Clicks row i of a list (a row in view). */
inline void clickRow( unsigned int wid, const char *name, int i )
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

/* Clicks the header of the landing tab with that label. */
inline void clickTab( const char *label )
{
   Window *w   = toolkit_getWindow( land_wid );
   Widget *tab = window_getwgt( land_wid, "tabLand" );
   if ( w == NULL || tab == NULL )
      return;
   int x = w->x + tab->x;
   for ( int i = 0; i < tab->dat.tab.tab_count; i++ ) {
      int width = tab->dat.tab.name_widths[i] + 30;
      if ( strcmp( tab->dat.tab.tab_names[i], label ) == 0 ) {
         game_click( x + width / 2, gl_screen.logical_h - ( w->y + tab->y + 15 ) );
         return;
      }
      x += width + 3;
   }
}

inline int planetIndex( const char *name )
{
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( strcmp( cur_system->planets[i]->name, name ) == 0 )
         return i;
   return -1;
}

/* Carries the ship over a port and asks to land (target, then land key). */
inline int landAt( const char *name, int frames )
{
   if ( landed )
      return 1;
   int i = planetIndex( name );
   if ( i < 0 )
      return 0;
   if ( frames % 40 == 1 && !pilot_isFlag( player.p, PILOT_LANDING ) ) {
      player.p->solid->pos   = cur_system->planets[i]->pos;
      player.p->solid->vel.x = player.p->solid->vel.y = 0.;
      game_tap( player.p->nav_planet != i ? SDLK_p : SDLK_l );
   }
   return 0;
}

/* Dismisses a dialogue over the landing window or over space. */
inline int dismissDialogues( void )
{
   Window *top = topWindow();
   if ( top == NULL || ( land_wid != 0 && top->id == land_wid ) )
      return 0;
   if ( strcmp( top->name, "wdwLand" ) == 0 )
      return 0;
   game_tap( SDLK_RETURN );
   return 1;
}

/* Tonnes of mission cargo in the player's hold. */
inline int missionCargo( void )
{
   int t = 0;
   for ( int i = 0; i < array_size( player.p->commodities ); i++ )
      if ( player.p->commodities[i].id != 0 )
         t += player.p->commodities[i].quantity;
   return t;
}
