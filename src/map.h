/*
 * Star map: the galaxy chart window, its view state, route finding, the
 * planned route and the map decorators.
 */
#pragma once

#include "opengl_tex.h"
#include "opengl_vbo.h"
#include <SDL2/SDL.h>

#include "space.h"

struct Commodity_;
struct Outfit_;

/* Display modes of the star map. */
enum {
   MAPMODE_TRAVEL    = 0,
   MAPMODE_DISCOVER  = 1,
   MAPMODE_COMMODITY = 2,
};

/* Service categories of a known planet, in the order the side panel prefers. */
enum {
   MAPSVC_FRIENDLY,
   MAPSVC_NEUTRAL,
   MAPSVC_INERT,
   MAPSVC_RESTRICTED,
   MAPSVC_HOSTILE,
   MAPSVC_UNKNOWN,
   MAPSVC_COUNT,
};

/* Index of the available-mission counter in StarSystem.markers. */
#define MAP_MARKER_AVAIL 4

/* A background picture the star map shows near known systems. */
typedef struct MapDecorator_ {
   Texture *image;            /* From "gfx/map/"; null when missing. */
   double   x, y;             /* Universe position of the picture's centre. */
   int      detection_radius; /* A known system this close on both axes shows it. */
   int      auto_fade;        /* Read and kept. */
} MapDecorator;

/* The star map's streaming vertex buffer (whole run). */
extern Vbo *map_vbo;
/* The decorators of "map.xml" (per game data load). */
extern MapDecorator *decorator_stack;
/* The planned route: systems in order, without the start, ending at the
 * destination (per game; may be null). */
extern StarSystem **map_path;
/* Scale from universe units to pixels (whole run). */
extern double map_zoom;
/* View centre in zoomed units (whole run). */
extern double map_xpos, map_ypos;
/* Index of the selected system in systems_stack, -1 for none (per game). */
extern int map_selected;
/* 1 while the landing tabs refresh after a click on an embedded map. */
extern int map_clicked;
/* Display mode and minimal flag shown now (whole run). */
extern int map_mode, map_minimal;
/* The mode and minimal flag last chosen in the window (per game). */
extern int set_map_mode, set_map_minimal;
/* Index into commod_known of the commodity shown, -1 none; 0 cost, 1 trade. */
extern int cur_commod, cur_commod_mode;
/* Commodities sold at planets the player knows, first seen first. */
extern struct Commodity_ **commod_known;
/* Galaxy-wide mean price of the shown commodity (cost sub-mode), else 0. */
extern double commod_av_gal_price;
/* Layer opacities, set per mode each frame. */
extern double map_alpha_decorators, map_alpha_faction, map_alpha_path,
   map_alpha_names, map_alpha_markers;
/* Known shop planets and their tech groups, while the find dialogue is open. */
extern Planet **map_known_planets;
extern struct TechGroup_ **map_known_techs;

/*
 * The shortest route (in jumps) between two systems, or null.  Without
 * ignore_known only known jumps into reachable systems are used; hidden
 * jumps only with show_hidden; exit-only jumps never.  A non-empty
 * old_route is extended from its end (and may move); on failure it is
 * freed.  The caller owns the result.
 */
StarSystem **map_getJumpPath( const char *start_name, const char *end_name,
                              int ignore_known, int show_hidden,
                              StarSystem **old_route );
/* The star map's bookkeeping when the player arrives in a new system. */
void map_jump( void );
/* Centres the view on the named system; -1 when unknown, else 0. */
int map_center( const char *sys );

/* Sets the star map up (start-up); 0 on success. */
int map_init( void );
/* Frees the star map, its decorators and its route. */
void map_exit( void );
/* Loads the decorators of "map.xml"; 0, or -1 when it cannot be parsed. */
int map_load( void );
/* Frees the system-information window's images. */
void map_system_exit( void );

/* Toggles the star map window. */
void map_open( void );
/* Closes the star map window (button and Escape). */
void map_window_close( unsigned int wid, const char *str );
/* Closes the star map and resets its view, keeping selection and route. */
void map_destroy( void );
/* Closes the star map as the player does, refreshing the landing tab and
 * the ship computer that show the route. */
void map_close( void );
/* Closes and opens an open star map again, so it fits a new viewport. */
void map_reopen( void );
/* Resets mode, zoom and centre; selects the current system when none is. */
void map_clear( void );
/* Forgets the map of the game before: closes the window, frees the route,
 * forgets the selection and the remembered mode and minimal flag, then
 * map_clear (which selects the current system, if any). */
void map_reset( void );
/* Recomputes the fully-explored flag and the mission marks. */
void map_setup( void );
/* Embeds the map view in a window at (x, y), w × h (negative x, y from the far edge). */
void map_show( unsigned int wid, int x, int y, int w, int h, double zoom );
/* Refreshes the side panel, status line and player line. */
void map_update( unsigned int wid );
/* Selects a system and plans the route to it (extending it when shifted). */
void map_select( StarSystem *sys, char shifted );
/* Selects the current system and forgets the route. */
void map_selectCur( void );
/* Rebuilds commod_known and the mode list. */
void map_genModeList( void );
/* Makes a commodity the shown one; 0, or -1 when the player knows no seller. */
int map_setCommodity( struct Commodity_ *c );
/* Recomputes commod_av_gal_price. */
void map_update_commod_av_price( void );
/* Fills "txtPresence" of the window with the system's presences. */
void map_updateFactionPresence( unsigned int wid, const char *name,
                                const StarSystem *sys, int omniscient );
/* Fills svc with the service bits each category offers among the system's
 * known real planets (landing permissions refreshed); all of them. */
unsigned int map_systemServices( const StarSystem *sys, unsigned int svc[MAPSVC_COUNT] );
/* Nonzero when the system is drawn on the star map (known, marked or reachable). */
int map_isShown( const StarSystem *sys );
/* Mouse handler of the map widget. */
int map_mouse( unsigned int wid, SDL_Event *event, double mx, double my, double w,
               double h, double rx, double ry, void *data );

/* The map widget's draw callback. */
void map_render( double bx, double by, double w, double h, void *data );
/* The layers the editors reuse; editor 1 draws every system. */
void map_renderDecorators( int editor, double x0, double y0, double alpha );
void map_renderFactionDisks( int editor, double x0, double y0, double r, double alpha );
void map_renderJumps( int editor, double x0, double y0, double r );
void map_renderSystems( int editor, double bx, double by, double x0, double y0,
                        double w, double h, double r );
void map_renderNames( int editor, double bx, double by, double x0, double y0,
                      double w, double h, double alpha );
/* The system disk radius in pixels at a zoom. */
double map_systemRadius( double zoom );
/* How far right of a system's centre the star map starts its name, in
 * pixels at the current zoom: past the mission markers beside it. */
double map_nameOffset( const StarSystem *sys, int editor, double r, double fh );
/* Per segment of the planned route: the colour kind (0 start, 1 reachable,
 * 2 unreachable) and half-widths at both ends, for a fuel reach (-1 unlimited). */
typedef struct MapRouteSegment_ {
   int    kind;
   double wa, wb;
} MapRouteSegment;
/* Lays out n route segments for a reach and a band scale w. */
void map_routeSegments( MapRouteSegment *out, int n, int reach, double w );

/* Search categories of the find dialogue. */
enum {
   MAPFIND_SYSTEM = 0,
   MAPFIND_PLANET = 1,
   MAPFIND_OUTFIT = 2,
   MAPFIND_SHIP   = 3,
};
/* One hit of the find dialogue. */
typedef struct MapFindResult_ {
   Planet     *planet; /* Null for a system hit. */
   StarSystem *system; /* The system to select. */
   char        display[1024];
   int         jumps;    /* 0 here, 10000 without a known route. */
   double      distance; /* Travel distance, 1000000 without a known route. */
} MapFindResult;
/* The ticked find category, one of them 1 (whole run). */
extern int map_find_systems, map_find_planets, map_find_outfits, map_find_ships;
/* Searches known systems or planets by name: the hits (a dynamic array the
 * caller frees), or none with *exact set when the name picks one system. */
MapFindResult *map_findQuery( int category, const char *name, StarSystem **exact );
/* Fills one hit: route length, travel distance and the list line. */
void map_findAccumulateResult( MapFindResult *r, StarSystem *sys, Planet *pnt );
/* Hit order: fewer jumps, shorter distance, then system name. */
int map_sortCompare( const void *p1, const void *p2 );
/* Sorts hits and shows them in a result list over the find dialogue. */
void map_findDisplayResult( unsigned int wid, MapFindResult *found, int n );
/* Adds the outfit detail panel at (x, y), w × h, beside a list. */
void map_addOutfitDetailFields( unsigned int wid, int x, int y, int w, int h );
/* Fills the outfit detail panel for the list item (a translated outfit name). */
void map_showOutfitDetail( unsigned int wid, const char *item, int x, int y, int w, int h );
/* Closes the find dialogue and frees its lists. */
void map_findClose( unsigned int wid, const char *str );
/* Opens the find dialogue. */
void map_inputFind( unsigned int parent, const char *str );
/* Rebuilds map_known_planets and map_known_techs; 0. */
int map_knownInit( void );
/* Frees them. */
void map_knownClean( void );
/* Opens the system information window of the selected system. */
void map_system_open( int sys_selected );

/* Applies a star map outfit; 1. */
int map_map( const struct Outfit_ *map );
/* 1 when the star map outfit would teach nothing new. */
int map_isUseless( const struct Outfit_ *map );
/* Applies a local map to the current system; 0. */
int localmap_map( void );
/* 1 when a local map would teach nothing new here. */
int localmap_isUseless( void );
