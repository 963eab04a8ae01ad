/*
 * The player: the record of the one human pilot.  No game is started yet,
 * so the player has no ship.
 */
#pragma once

#include <time.h>

#include "pilot.h"

/* Player flag indices. */
enum {
   PLAYER_DESTROYED   = 1,  /* The player's ship has been destroyed. */
   PLAYER_CREATING    = 2,  /* Creating a ship. */
   PLAYER_AUTONAV     = 3,
   PLAYER_CINEMATICS  = 4,  /* Cinematics mode. */
   PLAYER_CINEMATICS_GUI = 5, /* HUD hidden by cinematics. */
   PLAYER_DEAD        = 6,
   PLAYER_CLEANUP     = 7,  /* The record is being torn down. */
   PLAYER_NOSAVE      = 8,
   PLAYER_FLAGS_MAX   = 16,
};

/* The player's record. */
typedef struct Player_ {
   Pilot *p;      /* The player's ship, or null. */
   double speed;  /* Speed factor. */
   double tc_max; /* Largest time compression. */
   char   flags[PLAYER_FLAGS_MAX];
   double dt;     /* Death timer. */
   char  *gui;    /* Chosen HUD, or null. */
   int    guiOverride;
   char  *loaded_version; /* Version named by the loaded save, or null. */
   time_t last_played;
   int    radar_res;
} Player_t;

/* The player (per game). */
extern Player_t player;
/* Sound groups of the player's engine and hyperspace (negative when absent). */
extern int player_engine_group;
extern int player_hyper_group;

#define player_isFlag( f ) ( player.flags[f] )
#define player_setFlag( f ) ( player.flags[f] = 1 )
#define player_rmFlag( f ) ( player.flags[f] = 0 )

/* The largest time-compression factor for the player's ship, or dt_mod without one. */
double player_dt_max( void );
/* Clears all player state. */
void player_cleanup( void );
/* Loads the player's interface sounds. */
void player_initSound( void );
