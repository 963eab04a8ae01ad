/*
 * The space background: star and dust layers, images and background
 * scripts.  So far only the state the camera and the frame touch exists;
 * nothing is drawn.
 */
#pragma once

/* Parallax offsets of the star and dust layers, moved by the camera (per system). */
extern float star_x, star_y;
extern float dust_x, dust_y;

/* Creates the star layer with n stars. */
void background_initStars( int n );
/* Creates the dust layer with n particles. */
void background_initDust( int n );
/* Creates the background environment of a named script; 0 on success. */
int background_create( const char *name );
/* Draws the background below the system's objects. */
void background_render( double dt );
/* Draws the background's overlay layer. */
void background_renderOverlay( double dt );
/* Draws the star layer alone (the loading screen). */
void background_renderStars( double dt );
/* Drops the current background's images and script. */
void background_clear( void );
/* Frees everything the background holds. */
void background_free( void );
