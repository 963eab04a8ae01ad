/*
 * Options: the options window (Gameplay, Video, Audio and Input tabs), the
 * video-mode switch with its keep-or-restore question, and the key-binding
 * editor of the Input tab (options_keybind.cpp).  Main thread only.
 */
#pragma once

#include <stddef.h>

#include <SDL2/SDL.h>

#include "input.h"

/* The options window, 0 while it is closed (whole run). */
extern unsigned int opt_wid;
/* Set once a change needs a restart to take effect; never cleared (whole run). */
extern int opt_restart;

/* Opens the options window; both arguments are ignored. */
void menu_options_button( unsigned int wid, const char *str );
/* The "OK" button of every tab: stores the settings and closes the window. */
void opt_OK( unsigned int wid, const char *str );
/* The "Cancel" button and Escape: takes back the previewed settings and closes. */
void opt_close( unsigned int wid, const char *str );
/* The "Defaults" buttons of the Gameplay, Video and Audio tabs. */
void opt_gameplayDefaults( unsigned int wid, const char *str );
void opt_videoDefaults( unsigned int wid, const char *str );
void opt_audioDefaults( unsigned int wid, const char *str );

/* Switches window size and full screen; with confirm asks whether to keep
 * it.  0 when the new mode stays, non-zero when the old one was restored. */
int opt_setVideoMode( int w, int h, int fullscreen, int confirm );
/* Notes that a restart is needed and says so on the open window. */
void opt_needRestart( void );
/* Writes the present size into the Video tab's size box (window open only). */
void opt_resize( void );
/* Reads "WIDTHxHEIGHT" (any non-digits between); 0 when both are above 0. */
int opt_parseResolution( const char *text, int *w, int *h );

/* Builds the Input page of the options window. */
void opt_keybinds( unsigned int wid );
/* Builds or rebuilds the binding list of the Input page. */
void menuKeybinds_genList( unsigned int wid );
/* Shows the selected command's name, description and binding. */
void menuKeybinds_update( unsigned int wid, const char *str );
/* Opens the window that captures the next key, axis, hat or button. */
void opt_setKey( unsigned int wid, const char *str );
/* The capture window's event handler; always 0. */
int opt_setKeyEvent( unsigned int wid, SDL_Event *event );
/* Unbinds the selected command and closes the capture window. */
void opt_unsetKey( unsigned int wid, const char *str );
/* Asks for a preset layout and applies it. */
void opt_keyDefaults( unsigned int wid, const char *str );
/* The list row of a command: its display name and binding in brackets. */
void opt_keybindRow( char *buf, size_t len, const char *display,
                     KeybindType type, SDL_Keycode key, unsigned int mod );
/* The binding line of the description panel. */
void opt_keybindLine( char *buf, size_t len, KeybindType type,
                      SDL_Keycode key, unsigned int mod );
