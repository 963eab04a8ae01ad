/*
 * The mission computer tab: the missions the planet offers, their rewards
 * and map markers, and accepting them.
 */
#pragma once

#include "mission.h"

/* The computer's offered missions (per landing). */
extern Mission *mission_computer;
extern int      mission_ncomputer;
/* The "Minimal Mode" choice of the tab's map (whole run). */
extern int mission_map_minimal;

/* Generates the computer's missions for the landed planet. */
void misn_genComputer( void );
/* Cleans up and frees the computer's missions. */
void misn_freeComputer( void );
/* Builds the mission computer tab in the window. */
void misn_open( unsigned int wid );
/* (Re)builds the mission list; first is 1 when the tab is created. */
void misn_genList( unsigned int wid, int first );
/* Shows the selected mission. */
void misn_update( unsigned int wid, const char *name );
/* The accept button. */
void misn_accept( unsigned int wid, const char *name );
/* Takes the offered mission at index i: runs its "accept"; 1 when it left the list. */
int misn_acceptIndex( int i );
/* The "Minimal Mode" checkbox. */
void misn_chkMinimal( unsigned int wid, const char *name );
/* The "&Current Missions" button. */
void misn_currentList( unsigned int wid, const char *name );
