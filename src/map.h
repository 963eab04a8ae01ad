/*
 * Star map: the galaxy chart window, its view state, route finding, the
 * planned route and the map decorators.
 */
#pragma once

#include "opengl_tex.h"
#include "opengl_vbo.h"
#include "space.h"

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
