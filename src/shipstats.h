/*
 * Ship stats: the named modifiers that ships, outfits, pilots and scripts
 * apply to a ship.  One table, ss_lookup, describes every stat; reading,
 * applying, setting, reading for scripts and describing are loops over it.
 */
#pragma once

#include <lua.hpp>
#include <stddef.h>

#include <libxml/tree.h>

/* The stats; a stat's type is also its row in ss_lookup. */
typedef enum ShipStatsType_ {
   SS_TYPE_NIL = 0, /* No stat. */
   SS_TYPE_CPU_MAX, /* 1 */
   SS_TYPE_CPU_MOD, /* 2 */
   SS_TYPE_MASS_MOD, /* 3 */
   SS_TYPE_ENGINE_LIMIT, /* 4 */
   SS_TYPE_ENGINE_LIMIT_REL, /* 5 */
   SS_TYPE_FWD_DAMAGE, /* 6 */
   SS_TYPE_FWD_FIRERATE, /* 7 */
   SS_TYPE_FWD_ENERGY, /* 8 */
   SS_TYPE_FWD_HEAT, /* 9 */
   SS_TYPE_FWD_DAM_AS_DIS, /* 10 */
   SS_TYPE_TURRET_CONVERSION, /* 11 */
   SS_TYPE_TUR_DAMAGE, /* 12 */
   SS_TYPE_TUR_FIRERATE, /* 13 */
   SS_TYPE_TUR_ENERGY, /* 14 */
   SS_TYPE_TUR_HEAT, /* 15 */
   SS_TYPE_TUR_DAM_AS_DIS, /* 16 */
   SS_TYPE_LAUNCH_DAMAGE, /* 17 */
   SS_TYPE_LAUNCH_RATE, /* 18 */
   SS_TYPE_LAUNCH_RANGE, /* 19 */
   SS_TYPE_AMMO_CAPACITY, /* 20 */
   SS_TYPE_LAUNCH_RELOAD, /* 21 */
   SS_TYPE_LAUNCH_DAM_AS_DIS, /* 22 */
   SS_TYPE_FBAY_DAMAGE, /* 23 */
   SS_TYPE_FBAY_HEALTH, /* 24 */
   SS_TYPE_FBAY_MOVEMENT, /* 25 */
   SS_TYPE_FBAY_CAPACITY, /* 26 */
   SS_TYPE_FBAY_RATE, /* 27 */
   SS_TYPE_FBAY_RELOAD, /* 28 */
   SS_TYPE_SPEED, /* 29 */
   SS_TYPE_SPEED_MOD, /* 30 */
   SS_TYPE_TURN, /* 31 */
   SS_TYPE_TURN_MOD, /* 32 */
   SS_TYPE_THRUST, /* 33 */
   SS_TYPE_THRUST_MOD, /* 34 */
   SS_TYPE_MISC_REVERSE_THRUST, /* 35 */
   SS_TYPE_TIME_MOD, /* 36 */
   SS_TYPE_TIME_SPEEDUP, /* 37 */
   SS_TYPE_FUEL, /* 38 */
   SS_TYPE_FUEL_REGEN, /* 39 */
   SS_TYPE_JUMP_DELAY, /* 40 */
   SS_TYPE_LAND_DELAY, /* 41 */
   SS_TYPE_JUMP_DISTANCE, /* 42 */
   SS_TYPE_MISC_INSTANT_JUMP, /* 43 */
   SS_TYPE_SHIELD, /* 44 */
   SS_TYPE_SHIELD_MOD, /* 45 */
   SS_TYPE_SHIELD_REGEN, /* 46 */
   SS_TYPE_SHIELD_REGEN_MOD, /* 47 */
   SS_TYPE_SHIELD_REGEN_MALUS, /* 48 */
   SS_TYPE_ARMOUR, /* 49 */
   SS_TYPE_ARMOUR_MOD, /* 50 */
   SS_TYPE_ARMOUR_REGEN, /* 51 */
   SS_TYPE_ARMOUR_REGEN_MOD, /* 52 */
   SS_TYPE_ARMOUR_REGEN_MALUS, /* 53 */
   SS_TYPE_ENERGY, /* 54 */
   SS_TYPE_ENERGY_MOD, /* 55 */
   SS_TYPE_ENERGY_REGEN, /* 56 */
   SS_TYPE_ENERGY_REGEN_MOD, /* 57 */
   SS_TYPE_ENERGY_REGEN_MALUS, /* 58 */
   SS_TYPE_ABSORB, /* 59 */
   SS_TYPE_HEAT_DISSIPATION, /* 60 */
   SS_TYPE_STRESS_DISSIPATION, /* 61 */
   SS_TYPE_COOLDOWN_TIME, /* 62 */
   SS_TYPE_CARGO, /* 63 */
   SS_TYPE_CARGO_MOD, /* 64 */
   SS_TYPE_CARGO_INERTIA, /* 65 */
   SS_TYPE_MISC_ASTEROID_SCAN, /* 66 */
   SS_TYPE_LOOT_MOD, /* 67 */
   SS_TYPE_RDR_RANGE, /* 68 */
   SS_TYPE_RDR_RANGE_MOD, /* 69 */
   SS_TYPE_RDR_JUMP_RANGE, /* 70 */
   SS_TYPE_RDR_JUMP_RANGE_MOD, /* 71 */
   SS_TYPE_RDR_ENEMY_RANGE_MOD, /* 72 */
   SS_TYPE_NEBU_ABSORB_SHIELD, /* 73 */
   SS_TYPE_NEBU_ABSORB_ARMOUR, /* 74 */
   SS_TYPE_SENTINEL /* 75: end of the table. */
} ShipStatsType;

/* How a stat is stored, combined and shown. */
typedef enum StatDataType_ {
   SS_DATA_TYPE_DOUBLE = 0,                  /* Multiplier, neutral 1. */
   SS_DATA_TYPE_DOUBLE_ABSOLUTE,             /* Added in its unit, neutral 0. */
   SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT,     /* Added fraction, shown as points. */
   SS_DATA_TYPE_INTEGER,                     /* Added int. */
   SS_DATA_TYPE_BOOLEAN,                     /* Int flag, present means on. */
} StatDataType;

/* The modifiers of a ship, a plain value copied whole. */
typedef struct ShipStats_ {
   double speed;
   double turn;
   double thrust;
   double speed_mod;
   double turn_mod;
   double thrust_mod;
   double energy;
   double energy_regen;
   double energy_mod;
   double energy_regen_mod;
   double energy_regen_malus;
   double shield;
   double shield_regen;
   double shield_mod;
   double shield_regen_mod;
   double shield_regen_malus;
   double armour;
   double armour_regen;
   double armour_mod;
   double armour_regen_mod;
   double armour_regen_malus;
   double cargo_mod;
   double cpu_mod;
   double cpu_max;
   double absorb;
   double jump_delay;
   double land_delay;
   double cargo_inertia;
   double rdr_range;
   double rdr_jump_range;
   double rdr_range_mod;
   double rdr_jump_range_mod;
   double rdr_enemy_range_mod;
   double heat_dissipation;
   double stress_dissipation;
   double mass_mod;
   double launch_rate;
   double launch_range;
   double launch_damage;
   double ammo_capacity;
   double launch_reload;
   double launch_dam_as_dis;
   double fbay_damage;
   double fbay_health;
   double fbay_movement;
   double fbay_capacity;
   double fbay_rate;
   double fbay_reload;
   double fwd_heat;
   double fwd_damage;
   double fwd_firerate;
   double fwd_energy;
   double fwd_dam_as_dis;
   double tur_heat;
   double tur_damage;
   double tur_firerate;
   double tur_energy;
   double tur_dam_as_dis;
   double engine_limit_rel;
   double engine_limit;
   double nebu_absorb_shield;
   double nebu_absorb_armour;
   int    misc_instant_jump;
   int    misc_reverse_thrust;
   int    misc_asteroid_scan;
   double fuel;
   double fuel_regen;
   int    cargo;
   double loot_mod;
   double time_mod;
   double time_speedup;
   double cooldown_time;
   double jump_distance;
   int    turret_conversion;
} ShipStats;

/* One row of ss_lookup. */
typedef struct ShipStatsLookup_ {
   ShipStatsType type;
   const char   *name;        /* Key in XML and scripts; null for the sentinels. */
   const char   *display;     /* Description format (untranslated). */
   const char   *display_alt; /* Format for whole-record listings, or null. */
   StatDataType  data;
   int           inverted;    /* A positive value is bad for the ship. */
   size_t        offset;      /* The ShipStats field the row addresses. */
} ShipStatsLookup;

/* One modifier read from XML, linked into a list owned by a ship or outfit. */
typedef struct ShipStatList_ {
   struct ShipStatList_ *next;
   ShipStatsType         type;
   union {
      double d;
      int    i;
   } d;
} ShipStatList;

/* The stat table, SS_TYPE_SENTINEL + 1 rows (whole run, read-only). */
extern const ShipStatsLookup ss_lookup[];

/* Verifies that every row of the table carries its own index; warns at the first that does not. */
int ss_check( void );
/* The same check over any table of n rows; 0 when sound, -1 after the warning. */
int ss_checkTable( const ShipStatsLookup *table, int n );
/* The stat of that name, or 0 with a warning. */
ShipStatsType ss_typeFromName( const char *name );
/* One new list node from one XML element, or null for an unknown stat. */
ShipStatList *ss_listFromXML( xmlNodePtr node );
/* Frees a whole list. */
void ss_free( ShipStatList *ll );
/* a + b held within the range of an int (integer stats sum over many outfits). */
int ss_intSum( int a, int b );
/* v truncated to an int, held within its range (0 for NaN). */
int ss_toInt( double v );
/* Sets every field to its neutral value (multipliers 1, everything else 0); returns 0. */
int ss_statsInit( ShipStats *stats );
/* Applies a list to a record in list order; returns 0. */
int ss_statsModFromList( ShipStats *stats, const ShipStatList *list );
/* Sets (overwrite) or adds one stat by name; 0, or -1 for an unknown name. */
int ss_statsSet( ShipStats *stats, const char *name, double value,
                 int overwrite );
/* The stored value of one stat as a number (ints converted). */
double ss_statsGetValue( const ShipStats *s, ShipStatsType type );
/* Pushes one stat (name) or a table of all (name null); 0, or -1 with nothing pushed. */
int ss_statsGetLua( lua_State *L, const ShipStats *s, const char *name,
                    int internal );
/* Writes one coloured description line per non-zero node; returns the characters written. */
int ss_statsListDesc( const ShipStatList *ll, char *buf, int len, int newline );
/* One description line of a row with a double shown x100, as is, or an int. */
int ss_printD( char *buf, int len, int newline, const ShipStatsLookup *sl,
               double value );
int ss_printA( char *buf, int len, int newline, const ShipStatsLookup *sl,
               double value );
int ss_printI( char *buf, int len, int newline, const ShipStatsLookup *sl,
               int value );
