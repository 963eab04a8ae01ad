/*
 * Fader widget: a slider over a real range, horizontal when wider than high.
 */
#pragma once

/* Fader data of a widget. */
typedef struct WidgetFaderData_ {
   double value;    /* Always within [min, max]. */
   double min, max; /* The range. */
   void ( *onChange )( unsigned int wid, const char *name );
   void ( *onScrollDone )( unsigned int wid, const char *name );
} WidgetFaderData;

/* Adds a fader; the default is clamped into the range. */
void window_addFader( unsigned int wid, int x, int y, int w, int h,
                      const char *name, double min, double max, double def,
                      void ( *onChange )( unsigned int, const char * ) );
/* Sets the value to a fraction of the range and runs onChange. */
void window_faderValue( unsigned int wid, const char *name, double value );
/* Sets the value, clamped to the range, and runs onChange. */
void window_faderSetBoundedValue( unsigned int wid, const char *name,
                                  double value );
/* The value, or 0. */
double window_getFaderValue( unsigned int wid, const char *name );
/* Sets the operation run when a drag of the slider ends. */
void window_faderScrollDone( unsigned int wid, const char *name,
                             void ( *func )( unsigned int, const char * ) );
