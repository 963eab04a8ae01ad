/*
 * List widget: text items one per row with a selection, keyboard and wheel
 * navigation and a scroll bar when the items do not fit.
 */
#pragma once

struct Widget_;

/* List data of a widget. */
typedef struct WidgetListData_ {
   char **items;          /* Owned items and array. */
   int    nitems;         /* Number of items. */
   int    selected;       /* Selected item. */
   int    first_row;      /* First visible row. */
   void ( *onSelect )( unsigned int wid, const char *name );
   void ( *onActivate )( unsigned int wid, const char *name );
   int    content_height; /* nitems × row height, 0 when everything fits. */
} WidgetListData;

/* Adds a list that takes ownership of items (an array of nitems malloc'd strings). */
void window_addList( unsigned int wid, int x, int y, int w, int h,
                     const char *name, char **items, int nitems, int defitem,
                     void ( *onSelect )( unsigned int, const char * ),
                     void ( *onActivate )( unsigned int, const char * ) );
/* The selected item's text (owned by the list), or null. */
const char *toolkit_getList( unsigned int wid, const char *name );
/* The selected index, or -1. */
int toolkit_getListPos( unsigned int wid, const char *name );
/* Selects an item (clamped) and scrolls to it; the selected item's text. */
const char *toolkit_setListPos( unsigned int wid, const char *name, int pos );
/* The list widget of that name, or null with a warning. */
struct Widget_ *lst_getWgt( unsigned int wid, const char *name );
/* Moves the selection by -direction, keeps it visible and runs onSelect. */
void lst_scroll( struct Widget_ *lst, int direction );
