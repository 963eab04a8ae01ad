/*
 * On-screen objective display.  No objectives exist yet.
 */
#pragma once

/* Places the objective display. */
void osd_setup( int x, int y, int w, int h );
/* Frees every objective list. */
void osd_exit( void );
