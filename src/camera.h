/*
 * The camera: which part of the star system is on screen and at what zoom.
 * It follows a pilot with look-ahead and smoothing, flies at a limited
 * speed to a point or pilot, or stands still; the zoom is automatic or
 * moves towards a manual target.  Main thread only.
 */
#pragma once

/* The world point at the centre of the view (whole run). */
extern double camera_X, camera_Y;
/* Screen pixels per world unit; larger is closer (whole run). */
extern double camera_Z;
/* A script has taken over the zoom. */
extern int zoom_override;

/* Follows a pilot; soft is the fly speed in world units per second, 0 to jump. */
void cam_setTargetPilot( unsigned int id, int soft );
/* Watches a fixed point; soft as for cam_setTargetPilot. */
void cam_setTargetPos( double x, double y, int soft );
/* One update step of dt seconds of game time. */
void cam_update( double dt );
/* Sets the zoom, clamped to [zoom_far, zoom_near]. */
void cam_setZoom( double zoom );
/* Sets the manual zoom target, clamped the same way. */
void cam_setZoomTarget( double zoom );
/* The zoom. */
double cam_getZoom( void );
/* The manual zoom target. */
double cam_getZoomTarget( void );
/* The camera position. */
void cam_getPos( double *x, double *y );
/* The followed pilot's id, or 0. */
unsigned int cam_getTarget( void );
