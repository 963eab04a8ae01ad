/*
 * Ship classes.  The catalogue is not loaded yet.
 */
#pragma once

/* One ship class. */
typedef struct Ship_ {
   char  *name;
   double gfx_size;   /* Pixel size of one sprite frame. */
   double dt_default; /* Time constant of the class relative to dt_mod. */
   double speed;      /* Normal speed factor. */
} Ship;

/* The ship class of that name, or null with a warning. */
const Ship *ship_get( const char *name );
