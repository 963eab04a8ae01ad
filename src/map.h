/*
 * Star map: its decorators, route and vertex buffer.  The map window is not
 * built yet.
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
/* The chosen route, systems in order (per game). */
extern StarSystem **map_path;

/* Sets the star map up (start-up); 0 on success. */
int map_init( void );
/* Frees the star map, its decorators and its route. */
void map_exit( void );
/* Loads the decorators of "map.xml"; 0, or -1 when it cannot be parsed. */
int map_load( void );
/* Frees the system-information window's images. */
void map_system_exit( void );
