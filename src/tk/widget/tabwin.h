/*
 * Tabbed window widget: pages, each a hidden window of its own, with a bar
 * of tab headers.
 */
#pragma once

#include "font.h"

struct Widget_;

/* Tabbed-window data of a widget. */
typedef struct WidgetTabbedWindowData_ {
   int           tab_count;    /* Number of pages. */
   char        **tab_names;    /* Header texts. */
   unsigned int *tab_windows;  /* Page windows, one per tab. */
   int           current;      /* Shown page. */
   int           bar_position; /* 0 bar at the bottom, 1 at the top. */
   Font          font;         /* Header font. */
   int          *name_widths;  /* Width of each header text. */
   void ( *onChange )( unsigned int wid, const char *name, int old, int tab );
} WidgetTabbedWindowData;

/* Adds tabbed pages; returns the page window ids (owned by the widget). */
unsigned int *window_addTabbedWindow( unsigned int wid, int x, int y, int w,
                                      int h, const char *name, int ntabs,
                                      const char **tabnames, int bartop );
/* The tabbed window of that name, or null with a warning. */
struct Widget_ *tab_getWgt( unsigned int wid, const char *name );
/* Shows a page and runs onChange. */
int window_tabWinSetActive( unsigned int wid, const char *tab, int active );
/* The shown page, or -1. */
int window_tabWinGetActive( unsigned int wid, const char *tab );
/* Sets the operation run after every page change. */
int window_tabWinOnChange( unsigned int wid, const char *tab,
                           void ( *func )( unsigned int, const char *, int,
                                           int ) );
/* The width the headers take. */
int window_tabWinGetBarWidth( unsigned int wid, const char *tab );
