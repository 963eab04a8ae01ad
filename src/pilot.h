/*
 * Pilots: the ships flying in the current system.  No pilot is created
 * yet; the stack stays empty.
 */
#pragma once

#include <stdint.h>

#include "ship.h"
#include "shipstats.h"

/* Pilot flag indices. */
enum {
   PILOT_PLAYER     = 0,
   PILOT_HYPERSPACE = 9,  /* In hyperspace. */
   PILOT_HYP_END    = 10, /* Arriving through a jump point. */
   PILOT_DISABLED   = 18,
   PILOT_DEAD       = 21,
   PILOT_INVINCIBLE = 25,
   PILOT_HOSTILE    = 27,
   PILOT_FRIENDLY   = 28,
   PILOT_BRIBED     = 30,
   PILOT_INVISIBLE  = 37,
   PILOT_DELETE     = 24, /* Freed by the next pilot update. */
   PILOT_LANDING    = 32,
   PILOT_TAKEOFF    = 33,
   PILOT_NORENDER   = 34,
   PILOT_HIDE       = 38,
   PILOT_PERSIST    = 50, /* Kept across jumps. */
   PILOT_FLAGS_MAX  = 64,
};

/* Physics body of a pilot or object. */
typedef struct Solid_ {
   double pos_x, pos_y;
   double vel_x, vel_y, vel_mod, vel_angle;
   double dir;  /* Facing, radians in [0, 2pi). */
   double mass; /* Tonnes. */
} Solid;


/* One outfit slot of a pilot. */
typedef struct PilotOutfitSlot_ {
   int                  id;
   const struct Outfit_ *outfit; /* Null when empty. */
   int                  active; /* Switched on. */
} PilotOutfitSlot;

/* One pilot. */
typedef struct Pilot_ {
   unsigned int  id;
   char         *name; /* Current name (owned). */
   int           faction;
   char          flags[PILOT_FLAGS_MAX];
   ShipStats     stats;
   const Ship   *ship;
   double        fuel, fuel_consumption;
   Solid         solid;
   double        speed, thrust; /* Top speed and thrust after the mass penalty. */
   double        rdr_range;
   unsigned int  target; /* Own id when it has no target. */
   double        ptimer; /* Hyperspace countdown. */
   int           nav_planet, nav_hyperspace, nav_asteroid;
   double        dtimer, dtimer_accum; /* Disable timer and accumulator. */
} Pilot;

#define pilot_isFlag( p, f ) ( ( p )->flags[f] )
#define pilot_setFlag( p, f ) ( ( p )->flags[f] = 1 )
#define pilot_rmFlag( p, f ) ( ( p )->flags[f] = 0 )

/* The pilot stack, ordered by id (per system). */
extern Pilot **pilot_stack;

/* Updates every pilot for one step. */
void pilots_update( double dt );
/* The pilot with that id, or null when there is none or it is being deleted. */
Pilot *pilot_get( unsigned int id );
/* Frees one pilot. */
void pilot_free( Pilot *p );
/* Frees every pilot but the player's (flag PILOT_PLAYER); persistent ones stay when persist is set. */
void pilots_clean( int persist );
/* Frees every pilot. */
void pilots_free( void );
/* Sets a pilot's target (its own id for none). */
void pilot_setTarget( Pilot *p, unsigned int id );
/* Nonzero when p may target the pilot: alive, visible and targetable. */
int pilot_validTarget( const Pilot *p, const Pilot *target );
/* Nonzero when the pilot is hostile to the player. */
int pilot_isHostile( const Pilot *p );
/* Nonzero when the pilot is friendly to the player. */
int pilot_isFriendly( const Pilot *p );
/* The direction to fire at a target, leading it. */
double pilot_aimAngle( const Pilot *p, const Pilot *target );
/* Seconds a shot of the outfit needs to reach a target position and velocity; HUGE_VAL when it cannot. */
double pilot_weapFlyTime( const struct Outfit_ *o, const Pilot *p, double tx, double ty,
                          double tvx, double tvy );
/* Draws a pilot. */
void pilot_render( Pilot *p, double dt );
/* Switches an outfit slot off; nonzero when it was on. */
int pilot_outfitOff( Pilot *p, PilotOutfitSlot *o );
/* b - a brought into (-pi, pi). */
double angle_diff( double a, double b );
