/*
 * Menus: the main, death and small menus and the quit question.  The main
 * menu is only a state so far; no window is shown.
 */
#include "menu.h"

#include "land.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "toolkit.h"

int menu_open = 0; /* Whole run. */

void menu_main( void )
{
   for ( Window *w = windows; w != NULL; w = w->next )
      window_destroy( w->id );
   toolkit_purgeDead();
   if ( landed )
      land_cleanup();
   player_cleanup();
   pilots_free();
   menu_open |= MENU_MAIN;
   unpause_game();
}

void menu_main_close( void )
{
   menu_open &= ~MENU_MAIN;
}

void menu_main_resize( void )
{
}

void menu_death( void )
{
   menu_open |= MENU_DEATH;
}

int menu_askQuit( void )
{
   /* The question has no window of its own yet, so the answer is always
    * yes; from the bare main menu or a second quit request it is not asked
    * at all. */
   quit = 1;
   return 1;
}
