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
/* Frees every slot property and the array. */
void sp_cleanup( void );
