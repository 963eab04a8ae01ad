/*
 * Outfits: what ships fit into their slots, read from "outfits/" during
 * loading, and the data of map outfits from "outfits/maps/".  Only the
 * name, type, mass, CPU use and short description are parsed so far.
 */
#pragma once

#include "space.h"

/* Outfit types. */
typedef enum OutfitType_ {
   OUTFIT_TYPE_NULL = 0,
   OUTFIT_TYPE_MAP  = 12,
} OutfitType;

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
   char            *desc_short; /* Short description, or null. */
   OutfitType       type;
   double           mass;
   double           cpu;
   int              slot_type; /* 0 none. */
   int              slot_size; /* 0 none. */
   OutfitMapData_t *map;       /* Map outfits only. */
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
/* Frees every outfit and the stack. */
void outfit_free( void );
