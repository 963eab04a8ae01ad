/*
 * Overlay map of the current system: planets, jumps, script markers and the
 * player drawn over the game view, labels laid out clear of each other.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Markers the map holds at once, every script's together.  The pack's own
 * scripts mark nothing and a mission a handful: this is many times a big
 * mod's use, while the open map, which lays out and draws every marker,
 * still takes a fraction of a second at it with the longest labels where
 * thousands would stop the game. */
#define OVR_MARKERS_MAX 256

/* One script marker on the overlay map. */
typedef struct OvrMarker_ {
   int     id;
   char   *text; /* Owned; may be null. */
   double  x, y; /* World position. */
   float   radius, text_offx, text_offy, text_width; /* Label layout. */
   int64_t held; /* Bytes it counts against the scripts' memory. */
} OvrMarker;

/* Nonzero while the overlay map is shown. */
extern int ovr_open;
/* The script markers (per game). */
extern OvrMarker *ovr_markers;

/* World units per screen pixel of the last layout. */
extern double ovr_res;

/* Nonzero while the overlay map is open. */
int ovr_isOpen( void );
/* The overlay key: a press toggles; a release long after opening closes. */
void ovr_key( double value );
/* Opens (laying it out) or closes the overlay. */
void ovr_setOpen( int open );
/* The known planet (1) or jump (2) drawn nearest a screen point, 0 none;
 * its index in the current system in *ind. */
int ovr_pick( double sx, double sy, int *ind );
/* A click on the open overlay: targets the planet or jump under the pointer
 * (a jump also plans the route through it); 1 when something was chosen. */
int ovr_click( double sx, double sy );
/* The world position under a screen point of the open overlay; 0 outside its area. */
int ovr_worldPos( double sx, double sy, double *x, double *y );
/* Draws the overlay map. */
void ovr_render( double dt );
/* Lays the overlay map out again. */
void ovr_refresh( void );
/* Sets the margins the HUD reserves, in pixels from the screen edges. */
void ovr_setBounds( int top, int right, int bottom, int left );
/* Adds a marker with a copy of the text; returns its id.  held: the bytes
 * counted for it in the scripts' memory, given back when it goes. */
int ovr_mrkAdd( const char *text, double x, double y, int64_t held );
/* What a marker with a label of len bytes holds (its record and its text). */
int64_t ovr_mrkBytes( size_t len );
/* Removes the first marker of that id; an unknown id changes nothing. */
void ovr_mrkRm( int id );
/* Frees every marker's text and empties the list. */
void ovr_mrkClear( void );
/* Clears and frees the marker list. */
void ovr_mrkFree( void );
