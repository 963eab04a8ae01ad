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

struct Texture;
struct Vec2_;

/* Segment (s1, e1) against segment (s2, e2): 0 apart, 1 crossing (point
 * written), 2 parallel, 3 coincident. */
int CollideLineLine( double s1x, double s1y, double e1x, double e1y, double s2x,
                     double s2y, double e2x, double e2y, struct Vec2_ *crash );
/* Nonzero when (x, y) lies inside the polygon placed at pos. */
int pointInPolygon( const CollPoly *at, const struct Vec2_ *ap, float x, float y );
/* 1 when the segment crosses an edge of the polygon placed at ap (the
 * crossing point written), else 0. */
int LineOnPolygon( const CollPoly *at, const struct Vec2_ *ap, float x1, float y1,
                   float x2, float y2, struct Vec2_ *crash );
/* 1 when the two placed polygons touch (a contact point written), else 0. */
int CollidePolygon( const CollPoly *at, const struct Vec2_ *ap, const CollPoly *bt,
                    const struct Vec2_ *bp, struct Vec2_ *crash );
/* 1 when two sprite cells placed at ap and bp share an opaque pixel (its
 * world position written), else 0.  Both need collision maps. */
int CollideSprite( const struct Texture *at, int asx, int asy, const struct Vec2_ *ap,
                   const struct Texture *bt, int bsx, int bsy, const struct Vec2_ *bp,
                   struct Vec2_ *crash );
/* 1 when the segment from ap along direction ad for length al meets an
 * opaque pixel of the sprite cell placed at bp; crash[0] and crash[1] are
 * the first opaque pixels seen from each end. */
int CollideLineSprite( const struct Vec2_ *ap, double ad, double al,
                       const struct Texture *bt, int bsx, int bsy,
                       const struct Vec2_ *bp, struct Vec2_ crash[2] );
