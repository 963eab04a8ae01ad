/*
 * Ship classes, read from "ships/" while game data loads (after the
 * outfits, whose names the default outfits refer to): movement, health,
 * characteristics, slots, hull stats, trails, sound and graphics (sprite
 * sheets, the target and store images cut from them, collision polygons
 * and an optional 3D model).  Records never move between load and unload.
 */
#pragma once

#include <SDL2/SDL.h>
#include <libxml/tree.h>
#include <stdint.h>

#include "collision.h"
#include "object.h"
#include "opengl_tex.h"
#include "outfit.h"
#include "shipstats.h"
#include "spfx.h"

/* One engine trail of a class: where on the sprite it starts and its type. */
typedef struct TrailMount_ {
   double           x, y, h;
   int              always_under, always_over;
   const TrailSpec *trail_spec;
} TrailMount;

/* Where a weapon sits on the sprite. */
typedef struct ShipMount_ {
   double x, y, h;
} ShipMount;

/* One outfit slot of a class. */
typedef struct ShipSlot_ {
   OutfitSlot    slot;     /* Property, exclusive flag, type and size. */
   int           required; /* Must hold an outfit for the ship to fly. */
   const Outfit *outfit;   /* Default outfit, or null. */
   ShipMount     mount;    /* Weapon slots only; zero otherwise. */
} ShipSlot;

/* One ship class. */
typedef struct Ship_ {
   char   *name;
   char   *base_type;
   char   *class_;
   double  rdr_scale;
   int     rarity;
   int64_t price; /* Price of the bare hull. */
   char   *license; /* Licence needed to buy it, or null. */
   char   *fabricator;
   char   *description;

   double thrust, turn, speed; /* turn in radians per second */
   double mass, cpu, fuel, fuel_consumption, fuel_regen, cargo;
   double time_mod; /* The class's time constant. */
   double rdr_range, rdr_jump_range;
   double armour, armour_regen, shield, shield_regen, energy, energy_regen;
   double absorb; /* Damage absorption, a fraction. */

   Object   *model;       /* 3D model, or null. */
   double    model_size;  /* Drawing size of the model. */
   Texture  *gfx_space;   /* Sprite sheet with collision map, or null. */
   Texture  *gfx_engine;  /* Lit-engine sheet of the same grid, or null. */
   Texture  *gfx_target;  /* One sprite, for the target display. */
   Texture  *gfx_store;   /* The same sprite centred in 128 x 128, for shops. */
   char     *gfx_comm;    /* Pack path of the hailing image. */
   Texture **gfx_overlays; /* Dynamic array, or null. */

   TrailMount *trails;   /* Dynamic array, or null. */
   CollPoly   *polygons; /* One per sprite, in sprite order (dynamic array). */
   char       *gui;      /* HUD script name. */
   int         sound;    /* Engine sound id. */

   ShipSlot *slots_structure; /* Dynamic arrays, in file order. */
   ShipSlot *slots_utility;
   ShipSlot *slots_weapon;

   double        frame_angle; /* Angle one sprite of the sheet covers. */
   char         *stats_text;  /* Description lines of stats, or null. */
   ShipStatList *stats;       /* The hull's modifiers. */
   ShipStats     stat_values; /* Neutral values with stats applied. */
} Ship;

/* The ship classes in the pack's listing order (per game data load). */
extern Ship *ship_stack;

/* The ship class of that name, or null with a warning. */
const Ship *ship_get( const char *name );
/* The same without the warning. */
const Ship *ship_getW( const char *name );
/* a + b held within the range of a 64-bit amount (sums of prices). */
int64_t ship_priceSum( int64_t a, int64_t b );
/* price × n held within the same range (a price of many of one outfit). */
int64_t ship_priceTimes( int64_t price, int64_t n );
/* Hull price plus the default outfits' prices. */
int64_t ship_buyPrice( const Ship *s );
/* The hull price, 0 with a warning when negative. */
int64_t ship_basePrice( const Ship *s );
/* Orders two elements of an array of const Ship pointers for shop lists
 * (qsort comparison): rarer, dearer, heavier first, then by name. */
int ship_compareTech( const void *arg1, const void *arg2 );
/* Loads the ".xml" files directly in "ships/". */
int ships_load( void );
/* Fills a record from its root element; 0. */
int ship_parse( Ship *temp, xmlNodePtr parent );
/* Fills one slot of a class from its element. */
void ship_parseSlot( const Ship *ship, ShipSlot *slot, OutfitSlotType type,
                     xmlNodePtr node );
/* Loads the space sheet of sx x sy sprites and the images cut from it; 0 or -1. */
int ship_loadSpaceImage( Ship *ship, const char *path, int sx, int sy );
/* Cuts the target and store images from the decoded sheet; 0 or -1. */
int ship_genTargetGFX( Ship *ship, SDL_Surface *surface, int sx, int sy );
/* Draws a class at a world position and heading: its 3D model when it has
 * one, else its sprite blended with the engine sheet by engine_glow. */
void ship_renderAt( const Ship *ship, double x, double y, double dir,
                    double engine_glow );
/* Frees every ship class and the stack. */
void ships_free( void );
