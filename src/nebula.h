/*
 * The nebula: systems with a nebula density are drawn inside coloured fog
 * instead of a space background.  A full-screen pass behind everything, a
 * second one over the ships, and puffs (small generated cloud sprites)
 * drifting with the camera, below and above the ships.  Both passes may
 * render at a reduced resolution into a framebuffer of their own that is
 * stretched over the screen.  Main thread only.
 */
#pragma once

#include "colour.h"

/* Number of generated puff images. */
#define NEBULA_PUFFS 32

/* One cloud sprite. */
typedef struct NebulaPuff_ {
   double x, y;   /* lower left corner, screen pixels */
   double height; /* parallax; below 1 behind the ships, above 1 in front */
   int    image;  /* index of its puff image */
   Colour col;    /* its colour */
} NebulaPuff;

/* Camera movement gathered since the last overlay pass (per frame). */
extern double puff_x, puff_y;

/* Starts the clock, makes the puff images and the render target; 0. */
int nebu_init( void );
/* Frees the puff images and the render target. */
void nebu_exit( void );
/* Fits the render target to the screen; 0. */
int nebu_resize( void );
/* Sets the nebula up for a system being entered. */
void nebu_prep( double density, double hue );
/* The distance in world units one can see through the current nebula. */
double nebu_getSightRadius( void );
/* Puts the view distance back to the system's own (1000 - density). */
void nebu_resetView( void );
/* The background pass and the puffs below the ships; dt in seconds. */
void nebu_render( double dt );
/* The puffs above the ships and the overlay pass. */
void nebu_renderOverlay( double dt );
/* Adds camera movement to the puffs' drift. */
void nebu_movePuffs( double x, double y );
/* Draws the puffs of one layer (below set: behind the ships). */
void nebu_renderPuffs( int below );

/* The current puffs and their count (per system). */
const NebulaPuff *nebu_getPuffs( int *n );
/* The animation clock. */
double nebu_getTime( void );
/* Whether the passes draw through the nebula's own framebuffer. */
int nebu_usesFBO( void );
