/*
 * Asteroids: the types of "asteroids.xml", the fields and exclusion zones
 * of a system, the drifting asteroids and debris of the live system, and
 * the gatherable commodities a destroyed asteroid scatters.
 */
#pragma once

#include <libxml/tree.h>

#include "opengl_tex.h"
#include "vec2.h"

struct Commodity_;

/* Asteroid states. */
enum {
   ASTEROID_DRIFTING  = 0, /* Checks every 5 s whether it left its field. */
   ASTEROID_FRESH     = 1, /* Drifting after 2 s. */
   ASTEROID_EXPLODING = 3, /* Armour used up: explodes after 0.5 s. */
   ASTEROID_PLACING   = 4, /* First placement on entering a system. */
   ASTEROID_LOST      = 5, /* No place found; skipped until the next entry. */
};

/* One asteroid type. */
typedef struct AsteroidType_ {
   char               *name;
   Texture           **gfxs;
   struct Commodity_ **material;
   int                *quantity; /* Most of each material one asteroid yields. */
   double              armour;
} AsteroidType;

/* One asteroid of a field. */
typedef struct Asteroid_ {
   int    id;     /* Index in its field. */
   int    parent; /* Field index. */
   Vec2   pos;
   Vec2   vel;
   int    gfxID;
   double timer;
   int    state;
   int    type;
   double armour;
} Asteroid;

/* Drifting decoration, in screen-relative coordinates. */
typedef struct Debris_ {
   Vec2   pos;
   Vec2   vel;
   int    gfxID;
   double height; /* Below 1 behind the ships, above 1 in front. */
} Debris;

/* A circular asteroid field of a system. */
typedef struct AsteroidField_ {
   int       id;
   Vec2      pos;
   double    density;
   Asteroid *asteroids; /* Made on entering the system. */
   int       nb;
   Debris   *debris;
   int       ndebris;
   double    radius;
   double    area;
   int      *type; /* Asteroid type indices. */
   int       ntype;
} AsteroidField;

/* A zone where no point counts as inside a field. */
typedef struct AsteroidExclusion_ {
   Vec2   pos;
   double radius;
} AsteroidExclusion;

/* The asteroid types (per game data load). */
extern AsteroidType *asteroid_types;
/* The debris images and their count (per game data load). */
extern Texture **asteroid_debris_gfx;
extern int       nasterogfx;
/* Seconds since the last "no cargo space" gathering message. */
extern float noscoop_timer;

/* Reads "asteroids.xml"; 0, or -1 when it is malformed. */
int asteroidTypes_load( void );
/* Frees the asteroid types. */
void asteroidTypes_free( void );
/* The index of the type of that name (the last when several), or -1. */
int asteroidTypes_getIndex( const char *name );
/* Loads the debris images of "gfx/planet/space/asteroid/debris/". */
void asteroids_loadDebris( void );
/* Releases the debris images. */
void asteroids_freeDebris( void );

/* Reads one field element of a system file into fld; the system name is for warnings. */
void asteroid_parseField( AsteroidField *fld, xmlNodePtr node,
                          const char *sysname );
/* Frees what a field holds. */
void asteroid_freeField( AsteroidField *fld );
/* Fills a field with asteroids and debris on entering its system (index k). */
void asteroid_prepField( AsteroidField *fld, int k );
/* (Re)creates an asteroid somewhere in its field. */
void asteroid_init( Asteroid *ast, const AsteroidField *field );
/* Blows an asteroid up (scattering loot when asked) and recreates it. */
void asteroid_explode( Asteroid *ast, const AsteroidField *field, int loot );

/* Advances the gatherables and the fields of the current system by one step. */
void asteroids_update( double dt );
/* Draws the current system's asteroids and back debris, then the gatherables. */
void asteroids_render( void );
/* Draws the front debris. */
void asteroids_renderOverlay( void );
