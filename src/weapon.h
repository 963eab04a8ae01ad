/*
 * Projectiles: the bolts, missiles and beams weapons put into space, in two
 * layers (the player's in front of the pilots, everyone else's behind);
 * their creation, per-step update, hits on pilots and asteroids, drawing
 * and freeing; and explosions, which damage every pilot in reach.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "physics.h"

struct Asteroid_;
struct Damage_;
struct Outfit_;
struct Pilot_;
struct PilotOutfitSlot_;
struct Trail_;

/* Weapon flag bits. */
#define WEAPON_FLAG_DESTROYED 0x1 /* Skipped by updates and drawing, freed after the step. */
/* Set with think or trail (weapon_create): only such a shot's step reads
 * them, for they lie on a line of the record a bolt's step reads nothing
 * else of. */
#define WEAPON_FLAG_LINKS 0x2

/* One projectile in flight: a bolt, a missile or a beam.
 *
 * A crowded system has thousands in flight and the layer update reads each
 * one every step, so what it reads of a shot is packed: the first line,
 * then the body and the faction, end to end, and the fourth line only for
 * a shot that steers or leaves a trail
 * (weapon_create aligns the record to a line).  What only a hit, a beam or drawing reads comes
 * last. */
typedef struct Weapon_ {
   unsigned int          flags;  /* WEAPON_FLAG_*. */
   unsigned int          parent; /* Shooting pilot. */
   unsigned int          target; /* Target pilot; the shooter's id for none. */
   int                   voice;  /* Sound voice id. */
   int                   sx, sy; /* Sprite cell for the current direction. */
   const struct Outfit_ *outfit; /* The bolt, beam or ammunition flying. */
   Solid                *solid;  /* The body below, or one of its own to free. */
   double                timer;    /* Lifetime left. */
   double                falloff;  /* Bolts: lifetime left when fading starts. */
   double                strength; /* Scales damage and alpha. */
   Solid                 body;     /* What solid points to in a weapon_create shot. */
   int64_t               faction;  /* The shooter's faction at firing. */
   struct Trail_        *trail;    /* Missiles: the trail behind it, or null. */
   void ( *think )( struct Weapon_ *w, double dt ); /* Steering, or null. */
   double                real_vel; /* Guided missiles: current speed. */
   /* Read by hits, beams and drawing. */
   unsigned int          id;       /* Beam id (beams only). */
   int                   sprite;   /* Frame of a spinning projectile. */
   const struct Outfit_ *launcher; /* Missiles: the launcher. */
   double                dam_mod;  /* Damage multiplier. */
   double                dam_as_dis_mod; /* Share of damage that disables. */
   double                effect_timer; /* Beams: paces hit effects. */
   double                life;     /* Total lifetime. */
   double                anim;     /* Animation clock. */
   float                 r;        /* Random number for the beam shader. */
   const struct PilotOutfitSlot_ *mount; /* Beams: the slot firing it. */
} Weapon;

/* Projectile layers (per system).  Appending may move a layer's array;
 * the records themselves stay put until freed. */
extern Weapon **wbackLayer;
extern Weapon **wfrontLayer;
/* Called with the world box (x0, y0) to (x1, y1) a weapon draws within. */
typedef void ( *WeaponBoxFn )( void *data, double x0, double y0, double x1, double y1 );
/* Calls add with the box of each weapon of a layer (WEAPON_LAYER_BG or _FG) still drawn. */
void weapons_layerBoxes( int layer, WeaponBoxFn add, void *data );

/* The radar's projectile points: WEAPON_VBO_SLOT bytes per slot of both
 * layers' capacities, resized whenever firing changes that sum (per system;
 * the buffer exists only with a GL context). */
#define WEAPON_VBO_SLOT 24
extern struct Vbo      *weapon_vbo;
extern float          *weapon_vboData;
extern size_t          weapon_vboSize; /* Slots. */

/* Layers. */
#define WEAPON_LAYER_BG 0
#define WEAPON_LAYER_FG 1

/* Creates a bolt or missile and appends it to the shooter's layer; a
 * non-weapon outfit is refused with a warning. */
void weapon_add( const struct Outfit_ *o, const Vec2 *pos, const Vec2 *vel,
                 const struct Pilot_ *parent, unsigned int target, double T, double dir,
                 double time );
/* Builds one projectile of any kind without adding it to a layer. */
Weapon *weapon_create( const struct Outfit_ *o, const Vec2 *pos, const Vec2 *vel,
                       const struct Pilot_ *parent, unsigned int target, double T, double dir,
                       double time );
/* The direction a turret (or a swivelling gun) fires in at the shooter's
 * target pilot t (or null: its asteroid target), within swivel of dir. */
double weapon_aimTurret( const struct Pilot_ *parent, const struct Pilot_ *t,
                         const Vec2 *pos, const Vec2 *vel, double dir, double swivel,
                         double time, double trackmin, double trackmax );
/* Updates the projectiles of one layer. */
void weapons_updateLayer( int layer, double dt );
/* One projectile's step: collisions, steering, physics, sound and trail. */
void weapon_update( Weapon *w, int layer, double dt );
/* Steers a guided missile towards its target. */
void think_seeker( Weapon *w, double dt );
/* Steers a beam and charges its energy and heat. */
void think_beam( Weapon *w, double dt );
/* Tests one projectile against one pilot and applies a contact; 1 when a
 * bolt or missile hit (it is spent), 0 otherwise (beams go on). */
int weapon_checkPilCollide( Weapon *w, struct Pilot_ *p, double dt );
/* Applies a bolt or missile hit on a pilot at a contact point. */
void weapon_hit( Weapon *w, struct Pilot_ *p, const Vec2 *pos );
/* A hit on a pilot by the player's side: hostility, AI reaction, distress. */
void weapon_hitAI( struct Pilot_ *p, const struct Pilot_ *shooter, double dmg );
/* Applies a bolt or missile hit on an asteroid at a contact point. */
void weapon_hitAst( Weapon *w, struct Asteroid_ *a, int layer, const Vec2 *pos );
/* Frees one projectile. */
void weapon_free( Weapon *w );
/* Draws one projectile. */
void weapon_render( Weapon *w, double dt );
/* Draws every weapon of a layer (WEAPON_LAYER_BG or WEAPON_LAYER_FG) in turn. */
void weapons_render( int layer, double dt );
/* Frees every projectile of both layers, leaving the layers empty. */
void weapon_clear( void );
/* Frees the radar's projectile buffer and its data. */
void weapon_exit( void );
/* Makes the beam programs, one by one and queued, of every style a loaded
 * beam outfit draws with in this context (fatal when one cannot be made);
 * a beam of any other style draws on its own with the program of every
 * style. */
void weapon_programsReady( void );
/* Removes the destroyed projectiles of a layer, closing the gaps; the count removed. */
int weapons_purgeLayer( Weapon ***layer );
/* An explosion: an effect and damage to every pilot in reach (no shooter). */
void expl_explode( double x, double y, double vx, double vy, double radius,
                   const struct Damage_ *dmg );
