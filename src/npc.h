/*
 * Bar characters: the givers of the bar's offered missions and the
 * characters that mission and event scripts place in the bar while the
 * player is landed.
 */
#pragma once

#include <stdint.h>

#include "mission.h"

struct Texture;

/* Kinds of character. */
typedef enum NPCtype_ {
   NPC_TYPE_NULL    = 0,
   NPC_TYPE_GIVER   = 1, /* Offers one of the bar's missions. */
   NPC_TYPE_MISSION = 2, /* Placed by a running mission. */
   NPC_TYPE_EVENT   = 3, /* Placed by a running event. */
} NPCtype;

/* One bar character. */
typedef struct NPC_ {
   unsigned int    id;
   int             type; /* NPCtype. */
   int             priority;
   char           *name;
   struct Texture *portrait;
   struct Texture *background; /* Chosen when first asked for; may stay null. */
   char           *desc;
   unsigned int    owner; /* Mission or event id. */
   char           *func;  /* Run on approach. */
} NPC;

/* The characters of the current landing. */
extern NPC *npc_array;
/* The bar's offered missions. */
extern Mission *npc_missions;

/* Adds a giver for an offered mission; its id, or 0. */
unsigned int npc_add_giver( Mission *misn );
/* Keeps an offered mission in the bar with its giver, re-sorting the characters. */
void npc_addMission( Mission *misn );
/* Appends a script's character (landed only); its id, or 0. */
unsigned int npc_addScript( NPCtype type, unsigned int owner, const char *func,
                            const char *name, int priority,
                            struct Texture *portrait, const char *desc,
                            struct Texture *background );
/* Removes a script's character when type and owner match; 0, or -1 when none does. */
int npc_rmScript( NPCtype type, unsigned int owner, unsigned int id );
/* Removes every character of that type and owner. */
void npc_rmParent( NPCtype type, unsigned int owner );
/* Sorts the characters for the bar. */
void npc_sort( void );
/* Orders characters by priority, name, then id. */
int npc_compare( const void *a, const void *b );
/* Frees one character's contents. */
void npc_free( NPC *npc );
/* Frees every character and the offered bar missions not accepted. */
void npc_clear( void );
/* The character's background, chosen at random the first time; or null. */
struct Texture *npc_getBackground( int i );
/* Approaches the character at that index; 0, or -1 when nothing ran. */
int npc_approach( int i );
