/*
 * Outfits: what ships fit into their slots, read from "outfits/" during
 * loading, and the data of map outfits from "outfits/maps/".  The common
 * part of every outfit is read; the figures of each kind are not yet.
 */
#pragma once

#include "shipstats.h"
#include "space.h"

struct Texture;

/* Outfit types. */
typedef enum OutfitType_ {
   OUTFIT_TYPE_NULL = 0,
   OUTFIT_TYPE_BOLT,
   OUTFIT_TYPE_BEAM,
   OUTFIT_TYPE_TURRET_BOLT,
   OUTFIT_TYPE_TURRET_BEAM,
   OUTFIT_TYPE_LAUNCHER,
   OUTFIT_TYPE_TURRET_LAUNCHER,
   OUTFIT_TYPE_AMMO,
   OUTFIT_TYPE_FIGHTER_BAY,
   OUTFIT_TYPE_FIGHTER,
   OUTFIT_TYPE_AFTERBURNER,
   OUTFIT_TYPE_MODIFICATION,
   OUTFIT_TYPE_MAP,
   OUTFIT_TYPE_LOCALMAP,
   OUTFIT_TYPE_LICENSE,
   OUTFIT_TYPE_SENTINEL,
} OutfitType;

/* Slot types. */
typedef enum OutfitSlotType_ {
   OUTFIT_SLOT_NULL = 0,
   OUTFIT_SLOT_NA,
   OUTFIT_SLOT_STRUCTURE,
   OUTFIT_SLOT_UTILITY,
   OUTFIT_SLOT_WEAPON,
} OutfitSlotType;

/* Slot sizes. */
typedef enum OutfitSlotSize_ {
   OUTFIT_SLOT_SIZE_NA = 0,
   OUTFIT_SLOT_SIZE_SMALL,
   OUTFIT_SLOT_SIZE_MEDIUM,
   OUTFIT_SLOT_SIZE_LARGE,
} OutfitSlotSize;

/* Outfit flag: a ship carries at most one. */
#define OUTFIT_PROP_UNIQUE 0x1

/* The kind of ship slot an outfit needs (also the start of a ship slot). */
typedef struct OutfitSlot_ {
   unsigned int   spid;      /* Slot property id, 0 for none. */
   int            exclusive; /* Only meaningful in ship slots. */
   OutfitSlotType type;
   OutfitSlotSize size;
} OutfitSlot;

/* What a map outfit reveals. */
typedef struct OutfitMapData_ {
   StarSystem **systems; /* Systems shown. */
   JumpPoint   *jumps;   /* Copies of the jump points shown. */
   Planet     **assets;  /* Planets shown. */
   int          all;     /* Reveals everything. */
} OutfitMapData_t;

/* One outfit. */
typedef struct Outfit_ {
   char            *name;
   char            *type_name;  /* Own type name, or null. */
   int              rarity;
   OutfitSlot       slot;
   char            *license;    /* Licence needed to buy it, or null. */
   double           mass;
   double           cpu;        /* Positive: CPU used. */
   char            *limit;      /* One per ship of this group, or null. */
   int64_t          price;
   char            *description;
   char            *desc_short; /* Short description, or null. */
   int              priority;
   struct Texture  *gfx_store;
   unsigned int     properties; /* OUTFIT_PROP_* flags. */
   int              group;      /* Preferred weapon set, 0 for none. */
   ShipStatList    *stats;
   OutfitType       type;
   char            *ammo_name;  /* Launchers and fighter bays: what they use. */
   const struct Outfit_ *ammo;  /* That outfit, linked after loading. */
   OutfitMapData_t *map;        /* Map outfits only. */
} Outfit;

/* The outfits (per game data load). */
extern Outfit *outfit_stack;

/* Loads the ".xml" files of "outfits/". */
int outfit_load( void );
/* Reads the map data of the map outfits from "outfits/maps/". */
int outfit_mapParse( void );
/* The outfit of that name, or null with a warning. */
const Outfit *outfit_get( const char *name );
/* The display name of an outfit's type. */
const char *outfit_getType( const Outfit *o );
/* The display name of a slot type or size. */
const char *outfit_slotName( const Outfit *o );
const char *outfit_slotSizeName( OutfitSlotSize size );
/* The slot property id of a name; 0 for none or an unknown name (warned). */
unsigned int outfit_slotProperty( const char *name );
/* The slot size a text names ("Small", "Medium", "Large", any case), 0 otherwise. */
OutfitSlotSize outfit_toSlotSize( const char *s );
/* Frees every outfit and the stack. */
void outfit_free( void );
