/*
 * Ship classes, read from "ships/" during loading: names, characteristics,
 * slots with their default outfits and the hull's ship stats.  Graphics and
 * movement figures are not read yet.
 */
#pragma once

#include <libxml/tree.h>
#include <stdint.h>

#include "outfit.h"
#include "shipstats.h"

/* One outfit slot of a ship class. */
typedef struct ShipOutfitSlot_ {
   OutfitSlot    slot;     /* Property, exclusive flag, type and size. */
   int           required; /* Must hold an outfit for the ship to fly. */
   const Outfit *data;     /* Default outfit, or null. */
   double        x, y, h;  /* Weapon mount on the sprite. */
} ShipOutfitSlot;

/* One ship class. */
typedef struct Ship_ {
   char  *name;
   char  *base_type;
   char  *class_;
   int    rarity;
   int64_t price;      /* Price of the bare hull. */
   char  *license;     /* Licence needed to buy it, or null. */
   char  *fabricator;
   char  *description;
   double mass;
   double cpu;        /* CPU capacity. */
   double gfx_size;   /* Pixel size of one sprite frame. */
   double dt_default; /* Time constant of the class relative to dt_mod. */
   double speed;      /* Normal speed factor. */
   ShipOutfitSlot *outfit_structure; /* Slots in file order. */
   ShipOutfitSlot *outfit_utility;
   ShipOutfitSlot *outfit_weapon;
   ShipStatList   *stats;       /* The hull's modifiers. */
   ShipStats       stats_array; /* Neutral values with stats applied. */
} Ship;

/* The ship classes (per game data load). */
extern Ship *ship_stack;

/* The ship class of that name, or null with a warning. */
const Ship *ship_get( const char *name );
/* The same without the warning. */
const Ship *ship_getW( const char *name );
/* Hull price plus the default outfits' prices. */
int64_t ship_buyPrice( const Ship *s );
/* The hull price, 0 with a warning when negative. */
int64_t ship_basePrice( const Ship *s );
/* Loads the ".xml" files of "ships/". */
int ships_load( void );
/* Fills a new ship class from its root element; 0 on success. */
int ship_parse( Ship *temp, xmlNodePtr parent );
/* Frees every ship class and the stack. */
void ships_free( void );
