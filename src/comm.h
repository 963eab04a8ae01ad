/*
 * The communication window: hailing a pilot or a planet, escort orders,
 * bribes and fuel requests.  What a pilot says comes from its AI memory,
 * what a planet says from its landing script.  Main thread only.
 */
#pragma once

#include <stdint.h>

struct Planet_;
struct Texture;

/* Hails a pilot: -1 when it is out of range, else 0 (also when refused). */
int comm_openPilot( unsigned int id );
/* Hails a planet; autonav is set when auto-landing asked; 0. */
int comm_openPlanet( struct Planet_ *planet, int autonav );
/* Builds the window (relation -1 hostile, 0 neutral, 1 friendly); its id. */
unsigned int comm_open( struct Texture *gfx, int64_t faction, int relation, int bribed,
                        const char *name );
/* Button actions of the window. */
void comm_bribePilot( unsigned int wid, const char *name );
void comm_bribePlanet( unsigned int wid, const char *name );
void comm_requestFuel( unsigned int wid, const char *name );
/* 1 while the communication window is open. */
int comm_isOpen( void );
/* Closes the window (its close action). */
void comm_close( unsigned int wid, const char *name );
/* Asks that the window not open: called by scripts during the hail hooks. */
void comm_queueClose( void );
