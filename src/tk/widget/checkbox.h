/*
 * Checkbox widget: an on/off state toggled by clicking.
 */
#pragma once

/* Checkbox data of a widget. */
typedef struct WidgetCheckboxData_ {
   void ( *onToggle )( unsigned int wid, const char *name );
   char *label; /* Text right of the box, or null. */
   int   state; /* 0 off, 1 on. */
} WidgetCheckboxData;

/* Adds a checkbox. */
void window_addCheckbox( unsigned int wid, int x, int y, int w, int h,
                         const char *name, const char *label,
                         void ( *onToggle )( unsigned int, const char * ),
                         int state );
/* Sets the state without running onToggle; the state, or -1. */
int window_checkboxSet( unsigned int wid, const char *name, int state );
/* The state, or -1 when there is no such checkbox. */
int window_checkboxState( unsigned int wid, const char *name );
