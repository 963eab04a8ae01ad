/*
 * Menus: the main menu with the live star system behind it, the small
 * in-game menu, the death menu, the editors menu and the quit question,
 * and the bit set menu_open through which the rest of the program knows
 * which of them (and a few other screens) are open.  Main thread only.
 */
#pragma once

#include <time.h>

/* Bits of menu_open. */
#define MENU_MAIN    ( 1 << 0 )
#define MENU_SMALL   ( 1 << 1 )
#define MENU_INFO    ( 1 << 2 )
#define MENU_DEATH   ( 1 << 3 )
#define MENU_OPTIONS ( 1 << 4 )
#define MENU_ASKQUIT ( 1 << 5 )
#define MENU_EDITORS ( 1 << 6 )
#define MENU_LOAD    ( 1 << 7 )

#define menu_isOpen( f ) ( menu_open & ( f ) )

/* Main-menu window size and its logo's lowest layout point, in screen units. */
#define MENU_MAIN_WIDTH      240
#define MENU_MAIN_HEIGHT     300
#define MENU_MAIN_HEIGHT_DEV 350

/* Flag word of the open menus (whole run). */
extern int menu_open;

/* Title logo and tagline chosen for a local date. */
typedef struct MenuLogo_ {
   const char *logo;    /* Pack path of the logo image. */
   const char *tagline; /* Untranslated tagline, or null. */
} MenuLogo;

/* Where the main menu's pieces go on a screen (y upwards). */
typedef struct MenuLayout_ {
   int menu_y; /* Bottom edge of the menu window. */
   int logo_y; /* Bottom edge of the logo. */
} MenuLayout;

/* The logo and tagline for a local date (tm_mon from 0, tm_wday from 0 for Sunday). */
MenuLogo menu_logoForDate( const struct tm *date );
/* Places the menu and the logo for the screen height and the heights of the pieces. */
MenuLayout menu_mainLayout( int screen_h, int logo_h, int menu_h,
                            int tagline_h );
/* Replaces the clock the main menu reads its date from (null: the local time). */
void menu_setDate( const struct tm *date );
/* The version line of the main menu and the options window. */
const char *menu_versionHuman( void );

/* Closes every window, frees the pilots, makes the backdrop system live, opens the main menu and unpauses. */
void menu_main( void );
/* Closes the main menu and pauses. */
void menu_main_close( void );
/* Lays the open main menu out again for the screen size. */
void menu_main_resize( void );
/* Opens the small in-game menu when nothing forbids it. */
void menu_small( void );
/* Opens the small in-game menu without checking (for scripts, which check on their own). */
void menu_small_open( void );
/* Closes the small menu. */
void menu_small_close( void );
/* Opens the death menu. */
void menu_death( void );
/* Closes the death menu. */
void menu_death_close( void );
/* Opens the editors menu in place of the main menu. */
void menu_editors_open( unsigned int wid, const char *str );
/* Asks whether to quit unless only the main menu is open; 1 when quit was set. */
int menu_askQuit( void );
