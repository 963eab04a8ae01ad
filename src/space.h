/*
 * Star systems, planets and jump points.  No universe is loaded yet: there
 * is no current system and every lookup fails.
 */
#pragma once

#include <libxml/tree.h>

struct Commodity_;

/* A jump point flag. */
#define JP_KNOWN   ( 1 << 1 )
#define JP_HIDDEN  ( 1 << 2 )
#define JP_EXITONLY ( 1 << 3 )
#define JP_EXPRESS ( 1 << 4 )

/* Planet service bit: landing. */
#define PLANET_SERVICE_LAND ( 1 << 0 )

/* A planet or station. */
typedef struct Planet_ {
   int    id;
   char  *name;
   int    real; /* Real (1) or virtual (0). */
   double pos_x, pos_y;
   unsigned int services;
   int    presence_faction;
   int    can_land;
   int    bribed; /* Landing bought. */
} Planet;

/* A jump point to another system. */
typedef struct JumpPoint_ {
   int          targetid;
   double       pos_x, pos_y;
   double       radius;
   unsigned int flags;
   double       angle, sina, cosa;
   int          sx, sy; /* Sprite cell. */
} JumpPoint;

/* A star system. */
typedef struct StarSystem_ {
   int        id;
   char      *name;
   double     nebu_density; /* Above 0: the system has a nebula. */
   double     nebu_hue;     /* 0 to 1 for a full turn. */
   double     rdr_range_mod;
   int        stars;
   char      *background; /* Null for the default. */
   Planet   **planets;
   JumpPoint *jumps;
} StarSystem;

/* The current system, or null (per system). */
extern StarSystem *cur_system;
/* Every star system, indexed by id (per game data load). */
extern StarSystem *systems_stack;
/* Every planet (per game data load). */
extern Planet *planet_stack;
/* The planet a script asked to land on, or null. */
extern Planet *space_landQueuePlanet;

/* A new zeroed planet appended to planet_stack (which may move). */
Planet *planet_new( void );
/* Fills a planet from its root element; stdList is the standard commodities. */
int planet_parse( Planet *planet, xmlNodePtr parent,
                  struct Commodity_ **stdList );
/* Frees every planet and the stack. */
void planets_free( void );
/* Updates the current system for one step. */
void space_update( double dt );
/* Makes the named system the current one. */
void space_init( const char *sysname );
/* Finishes the universe after the systems are loaded; 0 on success. */
int space_load( void );
/* Loads the asteroid types; negative on failure. */
int asteroidTypes_load( void );
/* Loads the star systems; negative on failure. */
int systems_load( void );
/* Frees the universe. */
void space_exit( void );
/* The current system's asteroid field at a position, or -1. */
int space_isInField( double x, double y );
/* The system of that name, or null with a warning. */
StarSystem *system_get( const char *sysname );
/* The planet of that name, or null with a warning. */
Planet *planet_get( const char *planetname );
/* The planet of that index, or null with a warning. */
Planet *planet_getIndex( int ind );
/* A system's jump point to the named target, or null with a warning. */
JumpPoint *jump_get( const char *jumpname, const StarSystem *sys );
