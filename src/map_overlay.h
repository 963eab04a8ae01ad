/*
 * Overlay map of the current system.  It never opens yet.
 */
#pragma once

/* Nonzero while the overlay map is open. */
int ovr_isOpen( void );
/* Draws the overlay map. */
void ovr_render( double dt );
/* Lays the overlay map out again. */
void ovr_refresh( void );
/* Clears the overlay map's markers. */
void ovr_mrkClear( void );
/* Clears and frees the marker list. */
void ovr_mrkFree( void );
