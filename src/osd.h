/*
 * On-screen objective display: the objective lists of running missions,
 * wrapped to the display's width, sorted, merged when identical, and drawn
 * in a box the HUD places.
 */
#pragma once

#include <stdint.h>

struct Mission_;

/* One objective list. */
typedef struct OSD_ {
   struct Mission_ *owner;    /* Mission the list belongs to. */
   unsigned int     id;       /* Unique, counting up from 1 over the run. */
   int              priority; /* Lower values are shown first. */
   char            *title;    /* Owned. */
   char           **items;    /* Array of owned texts; a tab-led item is a sub-item. */
   char          ***lines;    /* Per item, the array of its wrapped display lines. */
   int              active;   /* Index of the active item; earlier ones are hidden. */
} OSD;

/* Creates a list of n items (n may be 0); returns its id. */
unsigned int osd_create( struct Mission_ *owner, const char *title, int n,
                         const char **items, int priority );
/* Destroys the list of that id; 0. */
int osd_destroy( unsigned int id );
/* Makes an item active; 0, or -1 for a bad id or index. */
int osd_active( unsigned int id, int item );
/* The list of that id, or null with a warning. */
OSD *osd_get( unsigned int id );
/* Frees one list's texts and arrays (not the record). */
void osd_free( OSD *osd );
/* Places the display: top-left anchor (x, y), width and height. */
void osd_setup( int x, int y, int w, int h );
/* Draws the display. */
void osd_render( void );
/* Whether the list's mission has a map marker on the current system (its
 * active objective is then drawn orange). */
int osd_ownerHere( const OSD *osd );
/* Frees every objective list. */
void osd_exit( void );
/* Height of the content shown now, in pixels. */
int osd_getHeight( void );
/* 1 when only active items fit, else 0. */
int osd_isAbbreviated( void );
/* The first list of its group of identical lists and the group's size, or 0 for a duplicate. */
int osd_groupSize( unsigned int id );
