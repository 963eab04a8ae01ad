/*
 * HUD: the script-driven head-up display.  No HUD script runs yet.
 */
#pragma once

/* Offset of the play area's centre from the screen centre, in logical pixels. */
extern double gui_xoff;
extern double gui_yoff;

/* Sets the HUD up (start-up). */
int gui_init( void );
/* Frees the HUD. */
void gui_exit( void );
/* Draws the HUD for the frame. */
void gui_render( double dt );
/* Drops the HUD script and resets the HUD state. */
void gui_cleanup( void );
/* The name of the HUD script to use, or null. */
const char *gui_pick( void );
/* Loads a HUD script; 0 on success. */
int gui_load( const char *name );
/* Nonzero while a HUD script is loaded. */
int gui_isLoaded( void );
/* Calls a function of the HUD script; 0 on success. */
int gui_doFunc( const char *func );
/* Makes a rectangle the default viewport. */
void gui_setViewport( double x, double y, double w, double h );
