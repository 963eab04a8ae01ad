/*
 * Ship classes, read from "ships/" during loading.  Only the class name is
 * parsed so far.
 */
#pragma once

#include <libxml/tree.h>

/* One ship class. */
typedef struct Ship_ {
   char  *name;
   double gfx_size;   /* Pixel size of one sprite frame. */
   double dt_default; /* Time constant of the class relative to dt_mod. */
   double speed;      /* Normal speed factor. */
} Ship;

/* The ship classes (per game data load). */
extern Ship *ship_stack;

/* The ship class of that name, or null with a warning. */
const Ship *ship_get( const char *name );
/* Loads the ".xml" files of "ships/". */
int ships_load( void );
/* Fills a new ship class from its root element; 0 on success. */
int ship_parse( Ship *temp, xmlNodePtr parent );
/* Frees every ship class and the stack. */
void ships_free( void );
