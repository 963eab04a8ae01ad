/*
 * Damage types: how hard each kind of damage hits shields and armour, which
 * ship stat resists it and how far it pushes, read from "damagetype.xml".
 */
#pragma once

#include "shipstats.h"

/* One damage type; its id is its index in dtype_types. */
typedef struct DamageType_ {
   char  *name;        /* As written; null when the element had none. */
   double sdam;        /* Shield multiplier. */
   double adam;        /* Armour multiplier. */
   double knockback;   /* Push factor. */
   ShipStatsType sstat; /* Stat resisting shield damage, or SS_TYPE_NIL. */
   ShipStatsType astat; /* Stat resisting armour damage, or SS_TYPE_NIL. */
} DamageType;

/* Raw damage of one hit. */
typedef struct Damage_ {
   int    type;        /* Damage type id. */
   double penetration; /* Fraction of the target's absorption ignored. */
   double damage;      /* Amount. */
   double disable;     /* Disable amount. */
} Damage;

/* The damage types in file order (per game data load). */
extern DamageType *dtype_types;

/* Loads "damagetype.xml"; 0, or -1 when it cannot be read (a bad root is fatal). */
int dtype_load( void );
/* Frees every damage type. */
void dtype_free( void );
/* The id of the first type with that name, or -1 with a warning. */
int dtype_get( const char *name );
/* The shield, armour and knockback factors of a type id; -1 with a warning
 * (and every factor 0) for an id that names no type. */
int dtype_raw( int type, double *shield, double *armour, double *knockback );
/* The name of a type id, or null with a warning. */
const char *dtype_damageTypeToStr( int type );
/* Shield and armour damage (and knockback) of a hit on a target with those stats (or none). */
void dtype_calcDamage( double *dshield, double *darmour, double absorb,
                       double *knockback, const Damage *dmg,
                       const ShipStats *s );
