/*
 * The nebula: the coloured fog of systems with a nebula density.  So far
 * only the state the camera and the frame touch exists; nothing is drawn.
 */
#pragma once

/* Parallax offset of the puffs, moved by the camera (per system). */
extern double puff_x, puff_y;

/* Sets the nebula up (start-up); 0 on success. */
int nebu_init( void );
/* Frees the nebula. */
void nebu_exit( void );
/* Prepares a system's nebula of a density and hue. */
void nebu_prep( double density, double hue );
/* The distance in world units one can see through the current nebula. */
double nebu_getSightRadius( void );
/* Draws the nebula below the ships. */
void nebu_render( double dt );
/* Draws the puffs above the ships and the overlay. */
void nebu_renderOverlay( double dt );
