/*
 * Factions: the catalogue read from "faction.xml", the built-in player
 * faction, relations between factions, factions made by scripts at run time,
 * and the player's standing with each faction.
 *
 * A faction is addressed everywhere by its 64-bit id; every operation looks
 * the id up in faction_stack on each call, so a stale id only warns.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <stdint.h>

#include "colour.h"
#include "opengl_tex.h"
#include "qlua.h"

/* Faction flags. */
#define FACTION_STATIC    ( 1 << 0 ) /* Standing never changes; never saved. */
#define FACTION_INVISIBLE ( 1 << 1 ) /* Left out of lists shown to the player. */
#define FACTION_KNOWN     ( 1 << 2 ) /* The player has met the faction. */
#define FACTION_DYNAMIC   ( 1 << 3 ) /* Made at run time by a script. */

/* Id of the player's own faction ("Escort"). */
#define FACTION_PLAYER 1

/* Bounds of the player's standing. */
#define FACTION_STANDING_MIN ( -100. )
#define FACTION_STANDING_MAX ( 100. )

/* One faction. */
typedef struct Faction_ {
   int64_t  id;
   char    *name;        /* Internal name; lookups compare it exactly. */
   char    *longname;    /* Or null. */
   char    *displayname; /* Short name shown to the player, or null. */
   char    *ai;          /* AI profile of pilots created without one, or null. */
   int64_t  held;        /* Bytes of its texts counted in the script memory account. */
   Texture *logo_small;  /* Or null. */
   Texture *logo_tiny;   /* Or null. */
   Colour   colour;
   int64_t *enemies; /* Ids; may hold ids that no longer name a faction. */
   int64_t *allies;
   double   player_def; /* Standing at the start of a game. */
   double   player;     /* Current standing. */
   qlua_env sched_env;  /* Spawn script, or QLUA_NOREF. */
   qlua_env lua_env;    /* Standing script, or QLUA_NOREF. */
   qlua_env equip_env;  /* Equipment script (shared by dynamic copies), or QLUA_NOREF. */
   uint32_t flags;
   uint32_t oflags; /* Flags as loaded; restored at a game reset. */
} Faction;

/* Every faction (per game data load; reordered at every system entry). */
extern Faction **faction_stack;
/* The last id handed out; ids are never reused. */
extern int64_t faction_id;

/* Loads "faction.xml"; 0, or -1 when it cannot be read or parsed. */
int factions_load( void );
/* Frees every faction and the stack. */
void factions_free( void );
/* Frees what a faction owns (not the record itself). */
void faction_freeOne( Faction *f );
/* Loads "factions/standing/<name>.lua" into a new environment stored in *env (QLUA_NOREF on failure); 0 or -1. */
int faction_addStandingScript( qlua_env *env, const char *name );

/* 1 when the id names a faction; never warns. */
int faction_isFaction( int64_t id );
/* The id of the faction of that name ("Escort" is the player's), or 0 with a warning. */
int64_t faction_get( const char *name );
/* Internal name ("Escort" for the player's), or null for an invalid id. */
const char *faction_name( int64_t id );
/* Translated display name ("Escort" for the player's), or null. */
const char *faction_shortname( int64_t id );
/* Translated long name, or the translated name; null for an invalid id. */
const char *faction_longname( int64_t id );
/* Small logo, or null. */
Texture *faction_logoSmall( int64_t id );
/* Tiny logo, or null. */
Texture *faction_logoTiny( int64_t id );
/* The faction's own colour, or null for an invalid id. */
const Colour *faction_colour( int64_t id );
/* Default AI profile name, or null. */
const char *faction_default_ai( int64_t id );
/* Equipment script environment, or QLUA_NOREF. */
qlua_env faction_getEquipper( int64_t id );
/* Spawn script environment, or QLUA_NOREF. */
qlua_env faction_getScheduler( int64_t id );
/* Whether the player knows the faction. */
int faction_isKnown( int64_t id );
/* Whether the faction was made at run time. */
int faction_isDynamic( int64_t id );
/* Sets or clears the known flag. */
void faction_setKnown( int64_t id, int known );
/* Sets or clears the invisible flag; 0, or -1 for an invalid id. */
int faction_setInvisible( int64_t id, int invisible );

/* Adds b to a's allies (one-sided; refused for the player's faction). */
void faction_addAlly( int64_t a, int64_t b );
/* Adds b to a's enemies (one-sided; refused for the player's faction). */
void faction_addEnemy( int64_t a, int64_t b );
/* Removes b from a's allies. */
void faction_rmAlly( int64_t a, int64_t b );
/* Removes b from a's enemies. */
void faction_rmEnemy( int64_t a, int64_t b );
/* Removes every ally of a, on both sides. */
void faction_clearAlly( int64_t a );
/* Removes every enemy of a, on both sides. */
void faction_clearEnemy( int64_t a );
/* The faction's ally ids (not a copy; the player's is rebuilt first and valid until the next call), or null. */
int64_t *faction_getAllies( int64_t id );
/* The faction's enemy ids (as faction_getAllies). */
int64_t *faction_getEnemies( int64_t id );
/* 1 when a and b are allies (the player's faction asks the standing scripts). */
int areAllies( int64_t a, int64_t b );
/* 1 when a and b are enemies (the player's faction asks the standing scripts). */
int areEnemies( int64_t a, int64_t b );

/* Makes a dynamic faction, copying relations, standing, colour, logos and equipment from the template when given; its id, or 0 for an invalid template. */
/* The bytes a dynamic faction keeps of its texts (display and ai may be null). */
int64_t faction_dynBytes( const char *name, const char *display, const char *ai );
int64_t faction_dynAdd( int64_t base, const char *name, const char *display,
                        const char *ai );
/* Removes every dynamic faction and checks the relations left behind. */
void factions_clearDynamic( void );
/* Orders the faction stack by presence in the current system, strongest first. */
void factions_sort( void );

/* The player's standing, or -100 for an invalid id. */
double faction_getPlayer( int64_t id );
/* Changes standing with a faction, its allies (same amount) and its enemies (opposite) through the standing scripts. */
void faction_modPlayer( int64_t id, const char *source, double amount );
/* Changes standing with one faction through its standing script. */
void faction_modPlayerLua( int64_t id, const char *source, int secondary,
                           double amount );
/* Adds to the standing without script or static test. */
void faction_modPlayerRaw( int64_t id, double amount );
/* Sets the standing without script or static test. */
void faction_setPlayer( int64_t id, double value );
/* Whether the faction treats the player as a friend. */
int faction_isPlayerFriend( int64_t id );
/* Whether the faction treats the player as an enemy. */
int faction_isPlayerEnemy( int64_t id );
/* Map symbol as the player sees the faction: "", "? ", "+ ", "~ " or "!! ". */
const char *faction_getSymbol( int64_t id );
/* Text colour code letter as the player sees the faction: 'I', 'F', 'N' or 'H'. */
char faction_getColourChar( int64_t id );
/* Named colour as the player sees the faction. */
const Colour *faction_getColour( int64_t id );
/* Name of the player's standing (valid until the next call). */
const char *faction_getStandingText( int64_t id );
/* Broad standing text for the communication window (valid until the next call). */
const char *faction_getStandingBroad( int64_t id, int bribed, int override );
/* Every faction back to its default standing and initial flags. */
void factions_restoreDefaults( void );

/* Writes the "factions" element of a save; 0. */
int pfaction_save( xmlTextWriterPtr writer );
/* Reads the "factions" elements among the children of a save's root element over the defaults; 0. */
int pfaction_load( xmlNodePtr root );
