/*
 * The developer console: a toolkit window whose input line runs Lua in a
 * read-write environment of its own, and the scrolling buffer that also
 * receives every script's print and warn from start-up on.
 */
#pragma once

#include <SDL2/SDL.h>
#include <string>

#include "qlua.h"

/* The console's environment (whole run from cli_init), -2 when none. */
extern qlua_env cli_env;

/* Creates the console environment (once), its font and an empty buffer; 0. */
int cli_init( void );
/* Frees the environment, the font and every buffer line. */
void cli_exit( void );

/* Opens the console window unless the main menu or the window is open; 0 when it opened. */
int cli_open( void );

/* Appends one line as it is (null: an empty line). */
void cli_addMessage( const char *text );
/* Wraps a text to the console width and appends its lines; escape doubles every "#". */
void cli_printCoreString( const char *text, int escape );

/* Number of lines in the buffer. */
int cli_lineCount( void );
/* A line of the buffer (0 the oldest), or null out of range. */
const char *cli_line( int i );

/* Echoes and runs one entered line (or gathers it into an unfinished statement). */
void cli_runLine( const char *input );
/* Completes the last name of text from the console environment's tables into out; 1 when completed. */
int cli_complete( const char *text, std::string &out );
/* The previous command before the history cursor into out; 1 when there was one. */
int cli_historyUp( const char *input, std::string &out );
/* The next command after the history cursor into out (empty past the newest); 1 when there was one. */
int cli_historyDown( std::string &out );
/* Scrolls the output one page up or down (down to the end follows the end again). */
void cli_pageUp( void );
void cli_pageDown( void );
/* The first line shown, or -1 while following the end. */
int cli_scrollPos( void );

/* The window's accept operation: runs the text of "inpInput". */
void cli_input( unsigned int wid, const char *unused );
/* The window's key handler (completion, history, paging); 1 when it used the key. */
int cli_keyhandler( unsigned int wid, SDL_Keycode key, SDL_Keymod mod );
/* Draws the buffer in the custom widget "cstConsole". */
void cli_render( double bx, double by, double w, double h, void *data );
