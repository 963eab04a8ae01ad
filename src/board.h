/*
 * Boarding: the player's boarding command and looting window, and an AI
 * pilot's boarding of its target.
 */
#pragma once

#include "hook.h"
#include "pilot.h"

/* 1 while the player is boarding, from the command until the window closes (per game). */
extern int board_boarded;
/* Set by scripts to cancel a boarding before its window opens. */
extern int board_stopboard;

/* The player's boarding command: 0 started (or a fighter recovered), 1 not yet (too far or fast), 2 impossible. */
int player_board( void );
/* The one-shot hook that runs the board hooks and opens the looting window. */
int board_hook( void *data, const HookParam *param, int claims );
/* Refreshes the looting window's credits, fuel and cargo texts. */
void board_update( unsigned int wdw );
/* Looting window actions. */
void board_stealCreds( unsigned int wdw, const char *str );
void board_stealFuel( unsigned int wdw, const char *str );
void board_stealCargo( unsigned int wdw, const char *str );
void board_stealAll( unsigned int wdw, const char *str );
void board_exit( unsigned int wdw, const char *str );
/* An AI pilot finishes boarding its target: credits, cargo and fuel at once. */
void pilot_boardComplete( Pilot *p );
/* Moves the target's ordinary cargo to the boarder as far as it fits; the amount taken. */
int pilot_boardStealCargo( Pilot *p, Pilot *target );
