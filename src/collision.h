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
/* Reads the "polygon" children of a "polygons" element into a new dynamic
 * array with room for n; refused polygons are skipped, so a count check
 * afterwards reports them. */
CollPoly *CollPoly_loadList( xmlNodePtr list, int n );
/* Reads the polygon lists of a parsed polygon file into *polygons (freeing
 * what it held): the root may be the "polygons" list itself or wrap one;
 * a later list replaces an earlier one. */
void CollPoly_loadDoc( CollPoly **polygons, xmlNodePtr root, int n );
/* Frees a polygon's coordinate arrays. */
void CollPoly_free( CollPoly *polygon );
/* Frees every polygon of a dynamic array, then the array. */
void CollPoly_freeArray( CollPoly *polygons );
