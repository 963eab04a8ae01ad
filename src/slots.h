/*
 * Slot properties: the named kinds of outfit slot a ship offers, read from
 * "slots.xml" during loading.
 */
#pragma once

/* One slot property. */
typedef struct SlotProperty_ {
   char *name;        /* Attribute "name" of the slot element. */
   char *display;     /* Name shown to the player, or null. */
   char *description; /* Text shown to the player, or null. */
   int   required;    /* A ship must fill the slot. */
   int   exclusive;   /* Only outfits made for the slot fit it. */
} SlotProperty;

/* The slot properties (per game data load; null until loaded). */
extern SlotProperty *sp_array;

/* Loads "slots.xml"; a missing root or an empty root is fatal. */
int sp_load( void );
/* The id of the first property of that name; 0 for none (silently) or an
 * unknown name (with a warning). */
unsigned int sp_get( const char *name );
/* The fields of a property by id; id 0 or one past the table reads as no
 * property (null texts, 0 flags). */
const char *sp_display( unsigned int spid );
const char *sp_description( unsigned int spid );
int         sp_required( unsigned int spid );
int         sp_exclusive( unsigned int spid );
/* Frees every slot property and the array. */
void sp_cleanup( void );
