/*
 * Collision shapes: the polygon of one sprite cell of a ship or projectile
 * graphic, read from the pack's polygon files, and the geometric tests
 * between segments, polygons and sprite masks.
 */
#pragma once

#include <libxml/tree.h>

/* One closed polygon, coordinates relative to the object's centre. */
typedef struct CollPoly_ {
   float *x;          /* Vertex x coordinates (dynamic array). */
   float *y;          /* Vertex y coordinates (dynamic array). */
   float  xmin, xmax; /* Bounds of x, always including 0. */
   float  ymin, ymax; /* Bounds of y, always including 0. */
   int    npt;        /* Number of vertices. */
} CollPoly;

/* Fills a polygon from one "polygon" element; 0 on success.  A polygon
 * whose x and y lists differ in length is refused with a warning and left
 * empty. */
int LoadPolygon( CollPoly *polygon, xmlNodePtr node );
/* Frees a polygon's coordinate arrays. */
void CollPoly_free( CollPoly *polygon );
/* Frees every polygon of a dynamic array, then the array. */
void CollPoly_freeArray( CollPoly *polygons );
