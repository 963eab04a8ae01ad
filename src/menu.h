/*
 * Menus: the main, death and small menus and the quit question.  The main
 * menu is only a state so far; no window is shown.
 */
#pragma once

/* Bits of menu_open. */
#define MENU_MAIN    ( 1 << 0 )
#define MENU_SMALL   ( 1 << 1 )
#define MENU_INFO    ( 1 << 2 )
#define MENU_DEATH   ( 1 << 3 )
#define MENU_OPTIONS ( 1 << 4 )
#define MENU_ASKQUIT ( 1 << 5 )
#define MENU_LOAD    ( 1 << 7 )

#define menu_isOpen( f ) ( menu_open & ( f ) )

/* Flag word of the open menus. */
extern int menu_open;

/* Closes every window, frees the player and the pilots, opens the main menu and unpauses. */
void menu_main( void );
/* Closes the main menu. */
void menu_main_close( void );
/* Lays the open main menu out again. */
void menu_main_resize( void );
/* Opens the death menu. */
void menu_death( void );
/* Asks whether to quit unless only the main menu is open; 1 when quit was set. */
int menu_askQuit( void );
