/*
 * Outfits: what ships fit into their slots, carry as ammunition or what the
 * player owns, read from "outfits/" during loading, and the data of map
 * outfits from "outfits/maps/".  Records never move once loaded, so
 * pointers into outfit_stack stay valid until outfit_free.
 */
#pragma once

#include <stdint.h>

#include "colour.h"
#include "damagetype.h"
#include "qlua.h"
#include "shipstats.h"
#include "space.h"

struct Texture;
struct CollPoly_;
struct TrailSpec_;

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

/* Outfit flags. */
#define OUTFIT_PROP_UNIQUE 0x1          /* A ship carries at most one. */
#define OUTFIT_PROP_WEAP_SECONDARY 0x400 /* Secondary level of automatic weapon sets. */
#define OUTFIT_PROP_WEAP_SPIN 0x800     /* The projectile spins. */
#define OUTFIT_PROP_WEAP_BLOWUP_SHIELD 0x1000 /* Explodes at the end of its life, hitting shields. */
#define OUTFIT_PROP_WEAP_BLOWUP_ARMOUR 0x2000 /* The same, hitting armour. */

/* Guidance of ammunition. */
#define AMMO_AI_NONE -1 /* No or an unknown "ai" element. */
#define AMMO_AI_UNGUIDED 0
#define AMMO_AI_SEEK 1
#define AMMO_AI_SMART 2

/* The kind of ship slot an outfit needs (also the start of a ship slot). */
typedef struct OutfitSlot_ {
   unsigned int   spid;      /* Slot property id, 0 for none. */
   int            exclusive; /* Only meaningful in ship slots. */
   OutfitSlotType type;
   OutfitSlotSize size;
} OutfitSlot;

/* Bolt cannons and turrets. */
typedef struct BoltSpec_ {
   double            delay;   /* Seconds between shots. */
   double            speed;
   double            range;
   double            falloff; /* Optimal range. */
   double            lockon;
   double            energy;  /* Per shot. */
   Damage            dmg;
   double            heatup;  /* Seconds to heat up. */
   double            heat;    /* Heat per shot, derived. */
   double            rdr_range, rdr_range_max;
   double            swivel;  /* Radians. */
   struct Texture   *gfx_space;
   struct Texture   *gfx_end;
   double            spin;
   int               sound, sound_hit;
   int               spfx_armour, spfx_shield;
   struct CollPoly_ *polygons; /* One per sprite cell. */
} BoltSpec;

/* Beams and turret beams. */
typedef struct BeamSpec_ {
   double delay; /* Cooldown between beams. */
   double warmup;
   double duration;
   double min_duration;
   double range;
   double turn;   /* Radians per second. */
   double energy; /* Per second. */
   Damage dmg;    /* Per second. */
   double heatup;
   double heat;
   double swivel;
   Colour colour; /* Linear light. */
   float  width;
   int    shader; /* Style: its subroutine's place in the beam shader's list; -1 unknown. */
   int    spfx_armour, spfx_shield;
   int    sound_warmup, sound, sound_off;
} BeamSpec;

/* Launchers and turret launchers. */
typedef struct LauncherSpec_ {
   double                delay;
   char                 *ammo_name;
   const struct Outfit_ *ammo; /* Linked after every outfit is read. */
   int                   amount;
   double                reload_time;
   double                lockon;
   double                arc; /* Half the arc, radians. */
   double                rdr_range, rdr_range_max;
   double                swivel;
} LauncherSpec;

/* Ammunition. */
typedef struct AmmoSpec_ {
   double                  duration;
   double                  resist;
   int                     ai; /* AMMO_AI_*. */
   double                  speed;
   double                  turn;
   double                  thrust;
   double                  energy;
   Damage                  dmg;
   struct Texture         *gfx_space;
   double                  spin;
   int                     sound, sound_hit;
   int                     spfx_armour, spfx_shield;
   const struct TrailSpec_ *trail_spec;
   double                  trail_x_offset;
   struct CollPoly_       *polygons;
} AmmoSpec;

/* Fighter bays. */
typedef struct FighterBaySpec_ {
   char                 *ammo_name; /* The fighter outfit. */
   const struct Outfit_ *ammo;
   double                delay; /* Seconds between launches. */
   int                   amount;
   double                reload_time;
} FighterBaySpec;

/* Fighters: the ship class a launched fighter flies. */
typedef struct FighterSpec_ {
   char *ship;
} FighterSpec;

/* Afterburners. */
typedef struct AfterburnerSpec_ {
   int    sound_on, sound, sound_off;
   double thrust; /* Fraction. */
   double speed;  /* Fraction. */
   double energy;
   double mass_limit;
   double heatup;
   double heat;
   double heat_cap;
   double heat_base;
} AfterburnerSpec;

/* Ship modifications; script references are -2 when absent. */
typedef struct ModificationSpec_ {
   int      active;
   double   duration; /* +inf for ever. */
   double   cooldown;
   qlua_env env;
   int      ref_init, ref_cleanup, ref_update, ref_ontoggle, ref_onhit,
      ref_outofenergy, ref_cooldown;
} ModificationSpec;

/* What a star map reveals. */
typedef struct MapSpec_ {
   StarSystem **systems;
   JumpPoint   *jumps; /* Copies of the jump points as read. */
   Planet     **assets;
   int          all; /* Reveals everything. */
} MapSpec;

/* One outfit. */
typedef struct Outfit_ {
   char           *name;
   char           *type_name; /* Own type name, or null. */
   int             rarity;
   OutfitSlot      slot;
   char           *license; /* Licence needed to buy it, or null. */
   double          mass;
   double          cpu; /* Positive: CPU used. */
   char           *limit; /* One per ship of this group, or null. */
   int64_t         price;
   char           *description;
   char           *summary; /* Short description for shops, or null. */
   int             priority;
   struct Texture *gfx_store;
   struct Texture **gfx_overlays; /* Dynamic array, or null. */
   unsigned int    flags; /* OUTFIT_PROP_* */
   int             group; /* Preferred weapon set, 0 for none. */
   ShipStatList   *stats;
   OutfitType      type;
   union {
      BoltSpec         blt;
      BeamSpec         bem;
      LauncherSpec     lau;
      AmmoSpec         amm;
      FighterBaySpec   bay;
      FighterSpec      ftr;
      AfterburnerSpec  afb;
      ModificationSpec mod;
      MapSpec         *map;
   } u; /* The part of the kind named by type. */
} Outfit;

/* The outfits (per game data load). */
extern Outfit *outfit_stack;

/* Loading and release. */
/* Loads every ".xml" file below "outfits/" and links ammunition; returns 0. */
int outfit_load( void );
/* Fills a zeroed record from one file; 0, or -1 when it cannot be read. */
int outfit_parse( Outfit *o, const char *path );
/* Reads the map data of the map outfits from "outfits/maps/". */
int outfit_mapParse( void );
/* Reads the collision polygons named by a bolt's (bolt set) or ammunition's graphic. */
int outfit_loadPLG( Outfit *o, const char *name, int bolt );
/* Frees every outfit and the stack. */
void outfit_free( void );

/* Look-ups. */
/* The outfit of that name, or null with a warning. */
const Outfit *outfit_get( const char *name );
/* The same without the warning. */
const Outfit *outfit_getW( const char *name );
/* The display name of an outfit's type (untranslated). */
const char *outfit_getType( const Outfit *o );
/* The display names of a slot type and size (untranslated). */
const char *outfit_slotName( const Outfit *o );
const char *outfit_slotSizeName( OutfitSlotSize size );
/* The slot size a text names ("Small", "Medium", "Large", any case), 0 otherwise. */
OutfitSlotSize outfit_toSlotSize( const char *s );
/* Sets the slot size from the mass, with a warning. */
void outfit_setDefaultSize( Outfit *o );

/* Kinds. */
int outfit_isBolt( const Outfit *o );
int outfit_isBeam( const Outfit *o );
int outfit_isLauncher( const Outfit *o );
int outfit_isTurret( const Outfit *o );

/* Queries; -1 (or null) where the kind has no such figure. */
double        outfit_range( const Outfit *o );
double        outfit_duration( const Outfit *o );
double        outfit_delay( const Outfit *o );
double        outfit_energy( const Outfit *o );
const Damage *outfit_damage( const Outfit *o );
const Outfit *outfit_ammo( const Outfit *o );
int           outfit_isSeeker( const Outfit *o );
int           outfit_spfxArmour( const Outfit *o );
/* Whether an outfit fits a ship slot. */
int outfit_fitsSlot( const Outfit *o, const OutfitSlot *s );

/* Shop tabs. */
int outfit_filterWeapon( const Outfit *o );
int outfit_filterUtility( const Outfit *o );
int outfit_filterStructure( const Outfit *o );
int outfit_filterCore( const Outfit *o );
int outfit_filterOther( const Outfit *o );
/* Orders outfit pointers for shops (qsort of const Outfit *). */
int outfit_compareTech( const void *outfit1, const void *outfit2 );
