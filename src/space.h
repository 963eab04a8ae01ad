/*
 * The universe graph (star systems joined by jump points, the planets and
 * stations inside them) and the one live star system, cur_system.
 *
 * Systems and planets are addressed by index (their id) or by pointer.
 * system_new and planet_new may move their stacks; every pointer into them
 * is refreshed by the functions that can move them.  Main thread only.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <stdint.h>

#include "asteroid.h"
#include "opengl_tex.h"
#include "qlua.h"
#include "vec2.h"

struct Commodity_;
struct CommodityPrice_;
struct TechGroup_;
struct Pilot_;

/* Jump point flags. */
#define JP_AUTOPOS   ( 1 << 0 ) /* Position computed from the map. */
#define JP_KNOWN     ( 1 << 1 ) /* Discovered by the player. */
#define JP_HIDDEN    ( 1 << 2 ) /* Never found by flying near it. */
#define JP_EXITONLY  ( 1 << 3 ) /* Leads out only; never found or routed. */
#define JP_EXPRESS   ( 1 << 4 ) /* Known as soon as the system is entered. */
#define JP_LONGRANGE ( 1 << 5 )
#define JP_HILIGHT   ( 1 << 6 ) /* On the way to a mission destination. */
#define jp_isFlag( j, f ) ( ( j )->flags & ( f ) )
#define jp_setFlag( j, f ) ( ( j )->flags |= ( f ) )
#define jp_rmFlag( j, f ) ( ( j )->flags &= ~( f ) )
#define jp_isKnown( j ) jp_isFlag( j, JP_KNOWN )

/* Star system flags. */
#define SYSTEM_KNOWN    0x1
#define SYSTEM_MARKED   0x2
#define SYSTEM_CMARKED  0x4  /* Marked by the mission computer. */
#define SYSTEM_CLAIMED  0x8
#define SYSTEM_EXPLORED 0x10 /* Every jump and planet known (star map). */
#define SYSTEM_HIDDEN   0x20
#define SYSTEM_PMARKED  0x40 /* Mission marker drawn by the star map. */
#define sys_isFlag( s, f ) ( ( s )->flags & ( f ) )
#define sys_setFlag( s, f ) ( ( s )->flags |= ( f ) )
#define sys_rmFlag( s, f ) ( ( s )->flags &= ~( f ) )
#define sys_isKnown( s ) sys_isFlag( s, SYSTEM_KNOWN )

/* Planet service bits. */
#define PLANET_SERVICE_INHABITED   ( 1 << 0 )
#define PLANET_SERVICE_LAND        ( 1 << 1 )
#define PLANET_SERVICE_REFUEL      ( 1 << 2 )
#define PLANET_SERVICE_BAR         ( 1 << 3 )
#define PLANET_SERVICE_MISSIONS    ( 1 << 4 )
#define PLANET_SERVICE_COMMODITY   ( 1 << 5 )
#define PLANET_SERVICE_OUTFITS     ( 1 << 6 )
#define PLANET_SERVICE_SHIPYARD    ( 1 << 7 )
#define PLANET_SERVICE_BLACKMARKET ( 1 << 8 )
#define planet_hasService( p, s ) ( ( p )->services & ( s ) )

/* Planet flags. */
#define PLANET_KNOWN       0x1
#define PLANET_NOMISNSPAWN 0x2
#define PLANET_UNINHABITED 0x4
#define PLANET_MISNDEST    0x8
#define planet_isFlag( p, f ) ( ( p )->flags & ( f ) )
#define planet_setFlag( p, f ) ( ( p )->flags |= ( f ) )
#define planet_rmFlag( p, f ) ( ( p )->flags &= ~( f ) )
#define planet_isKnown( p ) planet_isFlag( p, PLANET_KNOWN )

/* Where the overlay map puts a label (computed and read by the map). */
typedef struct MapOverlayPos_ {
   float radius;
   float text_offx, text_offy;
   float text_width;
   int   text_dir;
} MapOverlayPos;

/* A planet or station. */
typedef struct Planet_ {
   int      id;
   char    *name;
   Vec2     pos;
   double   radius; /* -1 until the space graphic is loaded. */
   char    *class_;
   int64_t  faction; /* Owner, 0 for none. */
   uint64_t population;
   double   presenceAmount;
   double   rdr_range_mod;
   int      presenceRange;
   int      real; /* Real (1) or virtual (0): presence only. */
   int      can_land;
   int      land_override;
   char    *land_func; /* Landing script function, null for "land". */
   char    *land_msg;
   char    *bribe_msg;
   char    *bribe_ack_msg;
   int64_t  bribe_price; /* 0: no bribe offered. */
   int      bribed;
   char    *description;
   char    *bar_description;
   unsigned int services;
   struct Commodity_ **commodities; /* Traded here, or null. */
   struct CommodityPrice_ *commodityPrice; /* One per commodity, or null. */
   struct TechGroup_  *tech;        /* Own tech group, or null. */
   Texture *gfx_space;
   char    *gfx_spacePath;
   char    *gfx_spaceName;
   char    *gfx_exteriorPath;
   char    *gfx_exterior;
   unsigned int  flags;
   MapOverlayPos mo;
   int      hilights;
} Planet;

struct StarSystem_;

/* One faction's presence in a system. */
typedef struct SystemPresence_ {
   int64_t faction;
   double  value;    /* Total; may go below 0 while planets are removed. */
   double  current;  /* Used by the faction's live spawned pilots; never below 0. */
   double  timer;    /* Seconds to the next spawn call. */
   int     disabled; /* Spawning switched off by a script. */
} SystemPresence;

/* A jump point to another system. */
typedef struct JumpPoint_ {
   struct StarSystem_ *from;
   int                 targetid;
   struct StarSystem_ *target;
   struct JumpPoint_  *returnJump; /* The target's jump back, or null. */
   Vec2                pos;
   double              radius;
   unsigned int        flags;
   double              rdr_range_mod;
   double              angle; /* 2 pi minus the map direction to the target. */
   double              cosa, sina;
   int                 sx, sy; /* Cell of jumppoint_gfx. */
   MapOverlayPos       mo;
   int                 hilights;
} JumpPoint;

/* A star system. */
typedef struct StarSystem_ {
   int     id;
   char   *name;
   Vec2    pos; /* On the star map. */
   int     stars;
   double  rdr_range_mod;
   double  nebu_hue; /* 0 to 1 for a full turn. */
   double  nebu_density; /* Above 0: the system has a nebula. */
   double  nebu_volatility; /* Damage per second. */
   double  radius;
   char   *background; /* Null for the default. */
   char   *features;
   Planet **planets;
   int     *planetsid;
   int64_t  faction; /* Dominant faction, 0 for none. */
   JumpPoint         *jumps;
   AsteroidField     *asteroids;
   AsteroidExclusion *astexclude;
   SystemPresence    *presence;
   int     spilled; /* Scratch mark of the presence walk. */
   double  ownerpresence;
   int     markers[5];
   void   *prices; /* Scratch table of the price computation. */
   unsigned int flags;
} StarSystem;

/* Every star system, indexed by id (per game data load). */
extern StarSystem *systems_stack;
/* The live system, or null before one is entered (per system). */
extern StarSystem *cur_system;
/* Every planet, indexed by id (per game data load). */
extern Planet *planet_stack;
/* Planet i of planetname_stack lies in system i of systemname_stack (per game data load). */
extern char **planetname_stack;
extern char **systemname_stack;
/* 1 while the universe is loaded: per-change work is left to space_load. */
extern int systems_loading;
/* Jump point sprite sheet and express buoy (per game data load). */
extern Texture *jumppoint_gfx;
extern Texture *jumpbuoy_gfx;
/* The read-only environment of "landing.lua" (per game data load). */
extern qlua_env landing_env;
/* The planet a script asked to land on, or null. */
extern Planet *space_landQueuePlanet;
/* 1 during the pre-simulation of space_init. */
extern int space_simulating;
/* Set when landing conditions changed; space_update acts on it. */
extern int space_fchg;
/* Spawning is on (per system). */
extern int space_spawn;

/* Appends a zeroed system (the stack may move; cur_system follows). */
StarSystem *system_new( void );
/* Reads "ssys/" in two passes; 0. */
int systems_load( void );
/* The system of that name, or null with a warning. */
StarSystem *system_get( const char *sysname );
/* Internal names of the systems whose displayed name contains the pattern (any case); caller frees the array; null when none. */
char **system_searchFuzzyCase( const char *sysname, int *n );
/* The system's jump to the named target, or null with a warning. */
JumpPoint *jump_get( const char *jumpname, const StarSystem *sys );
/* The system's first jump to a target system, or null with a warning. */
JumpPoint *jump_getTarget( const StarSystem *target, const StarSystem *sys );
/* Rebuilds return jumps, automatic positions, angles and sprite cells of one system. */
void system_reconstructJumps( StarSystem *sys );
/* The same for every system. */
void systems_reconstructJumps( void );
/* 1 when the system is known or a known jump leads into it. */
int space_sysReachable( const StarSystem *sys );

/* Appends a zeroed planet (the stack may move). */
Planet *planet_new( void );
/* Fills a new planet from its "asset" element; stdList is the standard commodities. */
int planet_parse( Planet *planet, xmlNodePtr parent,
                  struct Commodity_ **stdList );
/* Adds a planet to a system by name; 0 or -1. */
int system_addPlanet( StarSystem *sys, const char *planetname );
/* Removes a planet from a system by name; 0 or -1 with a warning. */
int system_rmPlanet( StarSystem *sys, const char *planetname );
/* The planet of that name, or null with a warning. */
Planet *planet_get( const char *planetname );
/* The planet of that index, or null with a warning. */
Planet *planet_getIndex( int ind );
/* The name of the system holding a planet, or null. */
const char *planet_getSystem( const char *planetname );
/* Internal names of the planets whose displayed name contains the pattern (any case); caller frees the array. */
char **planet_searchFuzzyCase( const char *planetname, int *n );
/* The service bit of a name, or -1. */
int planet_getService( const char *name );
/* The name of one service bit, or null. */
const char *planet_getServiceName( int service );
/* The prefix shown before a planet's name on maps. */
const char *planet_getSymbol( const Planet *p );
/* The colour code letter of a planet. */
char planet_getColourChar( const Planet *p );
/* 1 when the system holds a real planet. */
int system_hasPlanet( const StarSystem *sys );
/* Loads the space graphics of a system's real planets. */
void space_gfxLoad( StarSystem *sys );
/* Asks "landing.lua" whether the player may land (inhabited planets, with a player pilot). */
void planet_updateLand( Planet *p );
/* A random reachable planet offering the services (and landable when asked), or null. */
char *space_getRndPlanet( int landable, unsigned int services,
                          int ( *filter )( Planet *p ) );
/* At most one planet per system of the given factions; a dynamic array the caller frees. */
char **space_getFactionPlanet( const int64_t *factions, int n, int landable );

/* The index of a faction's presence entry in a system (appended when missing). */
int getPresenceIndex( StarSystem *sys, int64_t faction );
/* A faction's presence in a system, never below 0. */
double system_getPresence( const StarSystem *sys, int64_t faction );
/* Gives back the presence of a spawned pilot that is disabled or removed. */
void system_rmCurrentPresence( StarSystem *sys, int64_t faction, double amount );
/* Adds presence to a system and spreads it over range jumps, weakened with distance. */
void system_addPresence( StarSystem *sys, int64_t faction, int range,
                         double amount );
/* Sorts a system's presence and sets its dominant faction. */
void system_setFaction( StarSystem *sys );
/* Rebuilds every system's presence from its planets. */
void space_reconstructPresences( void );
/* Runs the current system's spawn scripts: create on entry (init), spawn when a timer runs out. */
void system_scheduler( double dt, int init );

/* The current system's asteroid field holding a point, or -1 (also inside an exclusion zone). */
int space_isInField( const Vec2 *p );

/* Makes the named system live, or rebuilds the current one with null. */
void space_init( const char *sysname );
/* Advances the current system one step. */
void space_update( double dt );
/* Where a ship arriving from sysfrom appears in systo; 0 or -1. */
int space_calcJumpInPos( const StarSystem *systo, const StarSystem *sysfrom,
                         Vec2 *pos, Vec2 *vel, double *dir );
/* 1 when the pilot may start its hyperspace jump now. */
int space_canHyperspace( const struct Pilot_ *p );
/* Forgets every discovery. */
void space_clearKnown( void );
/* Writes the save file's "space" element; 0. */
int space_sysSave( xmlTextWriterPtr writer );
/* Reads the save file's "space" elements under the root; 0. */
int space_sysLoad( xmlNodePtr parent );

/* Draws jump points, planets, asteroids with the back debris, and gatherables. */
void space_render( double dt );
/* Draws the front debris. */
void space_renderOverlay( double dt );

/* Starts the universe load: jump graphics, "landing.lua" and the planets of "assets/"; 0. */
int planets_load( void );
/* Finishes the universe after the systems loaded (debris, presence, jump links); 0. */
int space_load( void );
/* Frees every planet and the planet stack. */
void planets_free( void );
/* Frees the whole universe (graphics, planets, systems, asteroid types, landing script). */
void space_exit( void );
