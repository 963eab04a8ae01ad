/*
 * Start scenario: the pack's "start.xml" names the game and says how a new
 * game begins.
 */
#pragma once

#include "qtime.h"

/* Reads "start.xml" from the data pack; 0, or -1 when it cannot be read or parsed. */
int start_load( void );
/* Frees the scenario's texts and clears it. */
void start_cleanup( void );
/* The scenario's name, or null. */
const char *start_name( void );
/* The starting ship's model, or null. */
const char *start_ship( void );
/* The name of the player's first ship, or null. */
const char *start_shipname( void );
/* The starting credits. */
unsigned int start_credits( void );
/* The starting date. */
GameTime start_date( void );
/* The starting star system's name, or null. */
const char *start_system( void );
/* The starting position in that system. */
void start_position( double *x, double *y );
/* The mission started with a new game, or null. */
const char *start_mission( void );
/* The event started with a new game, or null. */
const char *start_event( void );
