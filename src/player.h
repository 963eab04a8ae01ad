/*
 * The player: the record of the one human pilot, the game speed it allows,
 * its interface sounds, the start of a new game and the player's flight
 * controls and targeting.
 */
#pragma once

#include <time.h>

#include "pilot.h"

/* The most characters a name of the player or of a player's ship has: what
 * the naming dialogues take, and what a save's names are read back to. */
#define PLAYER_NAME_MAX 60

/* Player flag indices. */
enum {
   PLAYER_TURN_LEFT      = 0,  /* Steering keys held. */
   PLAYER_TURN_RIGHT     = 1,
   PLAYER_REVERSE        = 2,
   PLAYER_ACCEL          = 3,
   PLAYER_DESTROYED      = 4,  /* The player's ship has been destroyed. */
   PLAYER_FACE           = 5,  /* Face-target key held. */
   PLAYER_PRIMARY        = 6,  /* Primary-fire key held. */
   PLAYER_PRIMARY_L      = 7,  /* Primary weapons fired last step. */
   PLAYER_SECONDARY      = 8,  /* Secondary-fire key held. */
   PLAYER_SECONDARY_L    = 9,  /* Secondary weapons fired last step. */
   PLAYER_BASICAPPROACH  = 10, /* Autonav approaches a planet without landing. */
   PLAYER_LANDPERM       = 11, /* Landing permission acknowledged for the targeted planet. */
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

/* Autonav states. */
enum {
   AUTONAV_JUMP_APPROACH = 0, /* Towards the targeted jump point. */
   AUTONAV_JUMP_BRAKE    = 1, /* Stopping at it, then jumping. */
   AUTONAV_POS_APPROACH  = 2, /* Towards autonav_pos. */
   AUTONAV_PNT_APPROACH  = 3, /* Towards the targeted planet. */
   AUTONAV_PNT_BRAKE     = 4, /* Stopping at it, then landing. */
   AUTONAV_PLT_FOLLOW    = 5, /* Alongside the target pilot. */
   AUTONAV_PLT_BOARD     = 6, /* To the target pilot, then boarding it. */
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
   unsigned int autonav;    /* Autonav state (AUTONAV_*). */
   Vec2   autonav_pos;      /* Destination of the position and planet approaches. */
   char  *autonavmsg;       /* Name of autonav's destination (owned), or null. */
   char   autonavcol;       /* Colour letter of that name. */
   double tc_max;           /* Largest time compression of this autonav run. */
   double autonav_timer;    /* Seconds before compression may rise again. */
   double mousex, mousey;   /* Last mouse position in window pixels, for mouse flight. */
   double speed;            /* Game-speed factor: 1, 2 or 4. */
   double dt;               /* Death timer. */
   char  *loaded_version;   /* Version named by the loaded save, or null (owned). */
   time_t last_played;      /* Last time played. */
   time_t time_played;      /* Seconds of play. */
   time_t date_created;     /* When the pilot was made. */
   time_t session_start;    /* When this stretch of play began. */
   double dmg_done_shield;  /* Damage statistics, counted by pilot hits. */
   double dmg_done_armour;
   double dmg_taken_shield;
   double dmg_taken_armour;
   unsigned int ships_destroyed; /* Kills, counted by pilot hits. */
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

/* Analogue turn and thrust inputs (per game). */
extern double player_left, player_right, player_acc;
#define player_isFlag( f ) ( player.flags[f] )
#define player_setFlag( f ) ( player.flags[f] = 1 )
#define player_rmFlag( f ) ( player.flags[f] = 0 )

/* A stored ship: the Pilot it is kept as (owned). */
typedef struct PlayerShip_ {
   Pilot *p;
} PlayerShip_t;

/* Owned outfits not fitted to any ship; an entry lives while q > 0. */
typedef struct PlayerOutfit_ {
   const struct Outfit_ *o;
   int                   q;
} PlayerOutfit_t;

/* The player's possessions (per game). */
extern PlayerShip_t   *player_stack;    /* Stored ships; names are unique with player.p's. */
extern PlayerOutfit_t *player_outfits;  /* Outfits in storage. */
extern char          **player_licenses; /* Licence names held (owned, no duplicates). */
/* Credits and hull held aside while a new ship is made (the loader holds saved credits there too). */
extern int64_t     player_creds;
extern const Ship *player_ship;
/* Credits refunded by the save updater for possessions it removed. */
extern int64_t player_payback;

/* Makes the stored ship the flown one, optionally moving the cargo over. */
void player_swapShip( const char *name, int move_cargo );
/* Frees and removes a stored ship (nothing when absent). */
void player_rmShip( const char *name );
/* The flown or stored ship of that name, or null with a warning. */
Pilot *player_getShip( const char *name );
/* The worth of the named ship, or -1 with a warning. */
int64_t player_shipPrice( const char *name );
/* List order of stored ships: worth descending, then name. */
int player_shipsCompare( const void *arg1, const void *arg2 );
/* Adds to the credits of the flown ship, saturating at 0 and 2^53; returns the new sum. */
int64_t player_modCredits( int64_t amount );
/* The most of one outfit storage holds: far past any trade, and low enough
 * that the stored and fitted counts add up within an int. */
#define PLAYER_OUTFIT_MAX ( 1 << 30 )
/* Outfits in storage: adds up to PLAYER_OUTFIT_MAX in all; returns how many
 * were added. */
int  player_addOutfit( const struct Outfit_ *o, int quantity );
int  player_rmOutfit( const struct Outfit_ *o, int quantity );
int  player_outfitOwned( const struct Outfit_ *o );
int  player_outfitOwnedTotal( const struct Outfit_ *o );
int  player_outfitCompare( const void *arg1, const void *arg2 );
/* Licences. */
void player_addLicense( const char *name );
int  player_hasLicense( const char *name );
/* Adds a HUD to the choosable ones: -1 for null, 1 when listed, 0 when added. */
int player_guiAdd( const char *name );
/* Re-creates the player's fighters after take-off or loading; returns 0. */
int player_addEscorts( void );
/* Frees every stored ship, stored outfit and licence. */
void player_freePossessions( void );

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
/* Shows a message without formatting, only when the message display exists. */
void player_messageRaw( const char *str );
/* Gives the player a new ship; the flown ship, or null when none results. */
Pilot *player_newShip( const Ship *ship, const char *def_name, int trade, int noname );
/* Sets the player's target with its sound and HUD update. */
void player_targetSet( unsigned int id );
/* Targets the nearest valid pilot. */
void player_targetNearest( void );
/* Targets the nearest hostile pilot fully in sensor range (none clears the target). */
void player_targetHostile( void );
/* Steps the target forward through the pilots (only hostile ones when asked). */
void player_targetNext( int hostile );
/* Steps the target backward through the pilots (only hostile ones when asked). */
void player_targetPrev( int hostile );
/* Clears the pilot target (or else the planet or jump target). */
void player_targetClear( void );
/* Steps the target through the player's escorts (backward when prev). */
void player_targetEscort( int prev );
/* Targets the next known planet of the system (none after the last). */
void player_targetPlanet( int silent );
/* Sets the planet target (-1 none); silent skips the navigation sound. */
void player_targetPlanetSet( int id, int silent );
/* Targets the next known jump point of the system. */
void player_targetHyperspace( void );
/* Sets the jump-point target (-1 none), cancelling a charging jump drive. */
void player_targetHyperspaceSet( int id );
/* A weapon-set key: press (value >= 0) or release. */
void player_weapSetPress( int id, double value, int repeat );
/* The player takes control back: reason 0 order, 1 flight input, 2 keep autonav, 3 abort autonav only. */
void player_restoreControl( int reason, const char *reason_msg );
/* The player's think operation of its pilot. */
void player_think( Pilot *pplayer, double dt );
/* The player's update operation of its pilot. */
void player_update( Pilot *pplayer, double dt );
/* The player's per-step sound upkeep. */
void player_updateSpecific( Pilot *pplayer, double dt );
/* Sets the player's thrust (0 to 1). */
void player_accel( double acc );
/* Checks and prepares an autonav run; 1 when autonav may start. */
int player_autonavSetup( void );
/* Starts autonav toward the jump target (or the planet target unless preempted). */
void player_autonavStart( void );
/* The star map's autonav button: starts toward the jump target and closes the map. */
void player_autonavStartWindow( unsigned int wid, const char *str );
/* Starts autonav's approach to the named planet (landing unless approach-only is set). */
void player_autonavPnt( const char *name );
/* Starts autonav's approach to a position of the system. */
void player_autonavPos( double x, double y );
/* Autonav follows a pilot. */
void player_autonavPil( unsigned int id );
/* Autonav flies to a pilot and boards it. */
void player_autonavBoard( unsigned int id );
/* One autonav step of the player's think. */
void player_autonavThink( Pilot *pplayer, double dt );
/* Aborts autonav with a reason (or none); force also aborts under scripted control. */
void player_autonavAbort( const char *reason, int force );
/* Ends autonav quietly. */
void player_autonavEnd( void );
/* Autonav is approaching or braking for a planet to land on. */
int player_autonavLanding( void );
/* Autonav is approaching or braking for a jump point. */
int player_autonavJumping( void );
/* The game speed without time compression. */
double player_autonavBaseSpeed( void );
/* Applies the speed multiplier and resets time compression. */
void player_autonavResetSpeed( void );
/* Resets time compression when a hostile is in reach or the player was hit; 1 when it reset. */
int player_autonavShouldResetSpeed( void );
/* Starts bringing time compression down when the remaining distance d is near. */
void player_autonavRampdown( double d );
/* Steers toward pos; 1 on arrival. d gets the distance measure (with braking when stop). */
int player_autonavApproach( const Vec2 *pos, double *d, int stop );
/* One braking step; 1 when done. */
int player_autonavBrake( void );
/* Sets the asteroid target (field, index); -1, -1 clears it. */
void player_targetAsteroidSet( int field, int asteroid );

/* Why a script forbids landing (null for none; per game, owned). */
extern char *player_nolandMsg;
/* 1 lets a targeted jump point win over a targeted planet when autonav starts. */
extern int player_preemption;
/* May the player land: 0 now, 1 not yet, 2 refused, 3 impossible; loud prints the reason. */
int player_checkLand( int loud, int silent );
/* The landing check, starting the landing when it answers 0. */
int player_land( int loud, int silent );
/* Starts the hyperspace sequence (1) or targets, aborts or refuses (0). */
int player_jump( int loud );
/* The escape jump within the system. */
void player_localJump( void );
/* Leaves the system through the targeted jump point once the jump completed. */
void player_jumpArrive( void );
/* Lands on the targeted planet when the landing timer has run out. */
void player_landDue( void );
/* Unanswered hails and seconds to the next hail sound (per game). */
extern int    player_hailCounter;
extern double player_hailTimer;
/* Runs the hail timer down and rings while hails wait for an answer. */
void player_updateHails( double dt );
/* Opens communication with the targeted pilot, else the targeted planet. */
void player_hail( void );
/* Targets and hails the first pilot hailing the player. */
void player_autohail( void );
/* The most bytes the files of "screenshots/" may hold together before a
 * screenshot a script asks for is refused (a player's own are not). */
#define PLAYER_SCREENSHOTS_MAX_BYTES ( (int64_t)2 << 30 )
/* Writes the window to the next free "screenshots/screenshotNNN.png". */
void player_screenshot( void );
/* player_screenshot held to PLAYER_SCREENSHOTS_MAX_BYTES as well (for
 * scripts); 0, or -1 after a warning when refused or failed. */
int player_screenshotBounded( void );
/* Bytes the regular files of the write directory's "screenshots/" hold. */
int64_t player_screenshotsBytes( void );
/* The next free screenshot file name (written to path), or -1 when all 999 are taken. */
int player_screenshotFree( char *path, size_t len );
