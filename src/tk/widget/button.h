/*
 * Button widget: a labelled box that runs its action when clicked, when
 * Return is pressed while it has focus, or when its hotkey is pressed
 * anywhere in its window.
 */
#pragma once

#include <SDL2/SDL.h>

/* Button data of a widget. */
typedef struct WidgetButtonData_ {
   void ( *action )( unsigned int wid, const char *name ); /* None disables the button. */
   char       *label;        /* Shown text, may hold colour codes. */
   int         disabled;     /* Greyed out and inert. */
   int         softdisabled; /* Greyed out but still active; never cleared. */
   SDL_Keycode hotkey;       /* Key that activates it from anywhere in the window, 0 none. */
} WidgetButtonData;

/* Adds a button; an "&" before a character of the label marks its hotkey. */
void window_addButtonKey( unsigned int wid, int x, int y, int w, int h,
                          const char *name, const char *label,
                          void ( *action )( unsigned int, const char * ),
                          SDL_Keycode key );
/* Adds a button 30 units high. */
void window_addButton( unsigned int wid, int x, int y, int w, const char *name,
                       const char *label,
                       void ( *action )( unsigned int, const char * ),
                       SDL_Keycode key );
/* Makes a button active and focusable again (soft disabling stays). */
void window_enableButton( unsigned int wid, const char *name );
/* Greys a button out and makes it inert. */
void window_disableButton( unsigned int wid, const char *name );
/* Greys a button out for good while leaving its action working. */
void window_disableButtonSoft( unsigned int wid, const char *name );
