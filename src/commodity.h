/*
 * Commodities: the goods traded, carried, gathered and handed out by
 * missions, read from "commodities/" during loading, and the temporary
 * commodities missions make.
 *
 * Catalogue entries are shared by pointer; the catalogue is complete before
 * anything takes one, so the pointers stay valid until unload.
 */
#pragma once

#include <libxml/tree.h>
#include <stdint.h>

#include "vec2.h"

struct Texture;

/* A price factor keyed by a planet class or a faction name (a list in which
 * the element written last in the file comes first). */
typedef struct CommodityModifier_ {
   char                      *name;
   float                      value;
   struct CommodityModifier_ *next;
} CommodityModifier;

/* One commodity. */
typedef struct Commodity_ {
   char              *name;
   char              *description;
   int32_t            standard;  /* Traded on every planet with a market. */
   double             price;     /* Base price; 0 keeps it out of the economy. */
   struct Texture    *gfx_store; /* Shop image. */
   struct Texture    *gfx_space; /* Floating-cargo image, or null. */
   CommodityModifier *planet_modifier;  /* Factors by planet class. */
   double             period;           /* Kept, not used by prices. */
   double             population_modifier;
   CommodityModifier *faction_modifier; /* Factors by owning faction. */
   int64_t            lastPurchasePrice; /* What the player last paid. */
   int32_t            temporary;         /* A mission's temporary cargo. */
} Commodity;

/* A commodity floating in space, waiting to be scooped up. */
typedef struct Gatherable_ {
   Commodity *type;     /* What it is. */
   Vec2       pos;
   Vec2       vel;
   double     timer;    /* Seconds since it appeared. */
   double     lifetime; /* Seconds it lasts. */
   int        quantity; /* Kilotonnes. */
} Gatherable;

/* The commodities (per game data load). */
extern Commodity *commodity_stack;
/* Indices of the commodities with a positive price (per game data load). */
extern int *econ_comm;
/* The temporary commodities of missions, or null (per game). */
extern Commodity **commodity_temp;
/* The gatherable objects of the current system (per system). */
extern Gatherable *gatherable_stack;

/* Loads every file of "commodities/"; a wrong root element is fatal. */
int commodity_load( void );
/* Throws cargo overboard, visually: the pilot's cargo is the caller's to remove. */
void commodity_Jettison( unsigned int pilot, int quantity );
/* Fills a zeroed commodity from its root element's first child; 0. */
int commodity_parse( Commodity *temp, xmlNodePtr parent );
/* The commodity of that name (catalogue first, then temporary), or null with a warning. */
Commodity *commodity_get( const char *name );
/* The same without the warning. */
Commodity *commodity_getW( const char *name );
/* A new temporary commodity with copies of name and description. */
Commodity *commodity_newTemp( const char *name, const char *desc );
/* Frees one commodity's contents and zeroes it. */
void commodity_freeOne( Commodity *com );
/* Frees every modifier list (once prices are computed). */
void commodity_freeModifiers( void );
/* Frees every commodity, the temporary ones, econ_comm and the gatherables. */
void commodity_free( void );
/* Throws cargo overboard, visually: the pilot's cargo is the caller's to remove. */
void commodity_Jettison( unsigned int pilot, int quantity );
