/*
 * The player: the record of the one human pilot, the game speed it allows
 * and its interface sounds.  Ships, possessions and flight control are not
 * built yet: the player never gets a ship.
 */
#pragma once

#include <time.h>

#include "pilot.h"

/* Player flag indices. */
enum {
   PLAYER_DESTROYED      = 4,  /* The player's ship has been destroyed. */
   PLAYER_CREATING       = 12, /* No ship yet. */
   PLAYER_AUTONAV        = 13, /* Autonav engaged. */
   PLAYER_NOLAND         = 14, /* Landing forbidden by a script. */
   PLAYER_CINEMATICS     = 15, /* Cinematics mode. */
   PLAYER_CINEMATICS_GUI = 16, /* HUD hidden by cinematics. */
   PLAYER_CINEMATICS_2X  = 17, /* Speed key disabled by cinematics. */
   PLAYER_LANDACK        = 18, /* Landing due at the end of the update step. */
   PLAYER_DEAD           = 19, /* The death menu is due. */
   PLAYER_HYP_END        = 20, /* Hyperspace arrival due. */
   PLAYER_MFLY           = 21, /* Mouse flight. */
   PLAYER_NOSAVE         = 22, /* Saving forbidden by a script. */
   PLAYER_CLEANUP        = 23, /* The record is being torn down. */
   PLAYER_FLAGS_MAX      = 24,
};

/* The player's record. */
typedef struct Player_ {
   Pilot *p;              /* The player's ship, or null. */
   char  *name;           /* The player's name (owned). */
   char  *gui;            /* Chosen HUD, or null (owned). */
   int    guiOverride;    /* The chosen HUD wins over the ship's. */
   double radar_res;      /* Radar range. */
   char   flags[PLAYER_FLAGS_MAX];
   int    enemies;          /* Hostile pilots in the system. */
   int    enemies_disabled; /* How many of them are disabled. */
   unsigned int autonav;    /* Autonav state. */
   double tc_max;           /* Largest time compression of this autonav run. */
   double autonav_timer;    /* Seconds before compression may rise again. */
   double speed;            /* Game-speed factor: 1, 2 or 4. */
   double dt;               /* Death timer. */
   char  *loaded_version;   /* Version named by the loaded save, or null (owned). */
   time_t last_played;      /* Last time played. */
   time_t time_played;      /* Seconds of play. */
   time_t date_created;     /* When the pilot was made. */
   time_t session_start;    /* When this stretch of play began. */
} Player_t;

/* The player (per game). */
extern Player_t player;
/* Sound groups of the player's engine, interface and hyperspace (negative when absent). */
extern int player_engine_group;
extern int player_gui_group;
extern int player_hyper_group;

/* Interface sound ids (whole run, from player_initSound). */
extern int snd_target, snd_jump, snd_nav, snd_hail, snd_hypPowUp, snd_hypEng,
   snd_hypPowDown, snd_hypPowUpJump, snd_hypJump;

#define player_isFlag( f ) ( player.flags[f] )
#define player_setFlag( f ) ( player.flags[f] = 1 )
#define player_rmFlag( f ) ( player.flags[f] = 0 )

/* Starts a new game. */
void player_new( void );
/* The largest time-compression factor for the player's ship, or conf's dt_mod without one. */
double player_dt_max( void );
/* Clears all player state. */
void player_cleanup( void );
/* Reserves the player's sound groups and loads the interface sounds (once). */
void player_initSound( void );
/* Fades out the player's sound groups. */
void player_soundStop( void );

/* Shows a message in the HUD message log. */
void player_message( const char *fmt, ... ) __attribute__( ( format( printf, 1, 2 ) ) );
