/*
 * Collision shapes and their tests.
 */
#include "collision.h"

#include <algorithm>
#include <float.h>
#include <string>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "log.h"
#include "opengl_tex.h"
#include "qxml.h"
#include "vec2.h"

/* The farthest from the centre a body is tested at: 2^52, where doubles
 * still count whole units and their sums fit 64-bit integers. */
#define COLL_FAR 4503599627370496.

/* Appends every comma-separated number of a text to a float array,
 * widening the bounds; returns how many were read, or -1 after a number
 * that is not finite (refused with a warning). */
static int poly_readList( xmlNodePtr node, float **list, float *vmin, float *vmax )
{
   *vmin = 0.f;
   *vmax = 0.f;
   if ( *list == NULL )
      *list = array_create( float );
   const char *s = xml_get( node );
   if ( s == NULL )
      return 0;
   int n = 0;
   const char *p = s;
   while ( *p != '\0' ) {
      char  *end;
      double d = strtod( p, &end );
      if ( end == p )
         break;
      if ( !xml_finite( node, NULL, std::string( p, end - p ).c_str(), &d ) )
         return -1;
      float v = (float)fmax( -FLT_MAX, fmin( FLT_MAX, d ) );
      array_push_back( list, v );
      n++;
      if ( v < *vmin )
         *vmin = v;
      if ( v >= *vmax )
         *vmax = v;
      p = end;
      while ( *p == ',' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' )
         p++;
   }
   return n;
}

int LoadPolygon( CollPoly *polygon, xmlNodePtr node )
{
   memset( polygon, 0, sizeof( CollPoly ) );
   int nx = 0;
   int ny = 0;
   for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next ) {
      if ( cur->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( cur, "x" ) )
         nx = poly_readList( cur, &polygon->x, &polygon->xmin, &polygon->xmax );
      else if ( xml_isNode( cur, "y" ) )
         ny = poly_readList( cur, &polygon->y, &polygon->ymin, &polygon->ymax );
   }
   if ( nx < 0 || ny < 0 ) {
      CollPoly_free( polygon );
      return -1;
   }
   if ( nx != ny ) {
      WARN( "Collision polygon has %d x and %d y coordinates: ignored.", nx, ny );
      CollPoly_free( polygon );
      return -1;
   }
   polygon->npt = ny;
   return 0;
}

CollPoly *CollPoly_loadList( xmlNodePtr list, int n )
{
   CollPoly *polygons = array_create_size( CollPoly, n > 0 ? n : 1 );
   for ( xmlNodePtr cur = list->children; cur != NULL; cur = cur->next ) {
      CollPoly poly;
      if ( xml_isNode( cur, "polygon" ) && LoadPolygon( &poly, cur ) == 0 )
         array_push_back( &polygons, poly );
   }
   return polygons;
}

void CollPoly_loadDoc( CollPoly **polygons, xmlNodePtr root, int n )
{
   CollPoly_freeArray( *polygons );
   *polygons = NULL;
   if ( xml_isNode( root, "polygons" ) ) {
      *polygons = CollPoly_loadList( root, n );
      return;
   }
   for ( xmlNodePtr node = ( root != NULL ) ? root->children : NULL; node != NULL;
         node = node->next ) {
      if ( !xml_isNode( node, "polygons" ) )
         continue;
      CollPoly_freeArray( *polygons );
      *polygons = CollPoly_loadList( node, n );
   }
}

void CollPoly_free( CollPoly *polygon )
{
   array_free( polygon->x );
   array_free( polygon->y );
   polygon->x = NULL;
   polygon->y = NULL;
   polygon->npt = 0;
}

void CollPoly_freeArray( CollPoly *polygons )
{
   for ( int i = 0; i < array_size( polygons ); i++ )
      CollPoly_free( &polygons[i] );
   array_free( polygons );
}

int CollideLineLine( double s1x, double s1y, double e1x, double e1y, double s2x,
                     double s2y, double e2x, double e2y, Vec2 *crash )
{
   double ua_t = ( e2x - s2x ) * ( s1y - s2y ) - ( e2y - s2y ) * ( s1x - s2x );
   double ub_t = ( e1x - s1x ) * ( s1y - s2y ) - ( e1y - s1y ) * ( s1x - s2x );
   double u_b  = ( e2y - s2y ) * ( e1x - s1x ) - ( e2x - s2x ) * ( e1y - s1y );
   if ( u_b == 0. )
      return ( ua_t == 0. || ub_t == 0. ) ? 3 : 2;
   double ua = ua_t / u_b;
   double ub = ub_t / u_b;
   /* Written so that a segment with a non-finite end meets nothing. */
   if ( !( ua >= 0. && ua <= 1. && ub >= 0. && ub <= 1. ) )
      return 0;
   vect_cset( crash, s1x + ua * ( e1x - s1x ), s1y + ua * ( e1y - s1y ) );
   return 1;
}

/* The sum of the signed angles each edge subtends seen from the point: about
 * +-2pi inside, 0 outside, which holds for concave polygons too. */
int pointInPolygon( const CollPoly *at, const Vec2 *ap, float x, float y )
{
   if ( at->npt <= 0 )
      return 0;
   float px  = (float)ap->x - x;
   float py  = (float)ap->y - y;
   float sum = 0.f;
   for ( int i = 0; i < at->npt; i++ ) {
      int   j  = ( i == 0 ) ? at->npt - 1 : i - 1;
      float ax = at->x[j] + px, ay = at->y[j] + py;
      float bx = at->x[i] + px, by = at->y[i] + py;
      sum += atan2f( ax * by - ay * bx, ax * bx + ay * by );
   }
   return fabsf( sum ) >= 1e-5f;
}

int LineOnPolygon( const CollPoly *at, const Vec2 *ap, float x1, float y1, float x2,
                   float y2, Vec2 *crash )
{
   int n = at->npt;
   if ( n <= 0 )
      return 0;
   /* The closing edge first, then the others in order. */
   for ( int k = 0; k < n; k++ ) {
      int   i  = ( k == 0 ) ? n - 1 : k - 1;
      int   j  = ( k == 0 ) ? 0 : k;
      float vx = (float)( at->x[i] + ap->x ), vy = (float)( at->y[i] + ap->y );
      float wx = (float)( at->x[j] + ap->x ), wy = (float)( at->y[j] + ap->y );
      if ( CollideLineLine( x1, y1, x2, y2, vx, vy, wx, wy, crash ) == 1 )
         return 1;
   }
   return 0;
}

/* Whether a body's position can be counted in whole units: finite and
 * well within what a 64-bit integer holds.  A body beyond (flown off by
 * hostile figures) touches nothing. */
static int coll_placed( const Vec2 *p )
{
   return fabs( p->x ) <= COLL_FAR && fabs( p->y ) <= COLL_FAR;
}

int CollidePolygon( const CollPoly *at, const Vec2 *ap, const CollPoly *bt,
                    const Vec2 *bp, Vec2 *crash )
{
   if ( !coll_placed( ap ) || !coll_placed( bp ) )
      return 0;
   /* Whole units as the boxes count them, in doubles: a sum of two of them
    * needs more than an int once a body has flown far. */
   double ax1 = trunc( ap->x ) + trunc( at->xmin ), ax2 = trunc( ap->x ) + trunc( at->xmax );
   double ay1 = trunc( ap->y ) + trunc( at->ymin ), ay2 = trunc( ap->y ) + trunc( at->ymax );
   double bx1 = trunc( bp->x ) + trunc( bt->xmin ), bx2 = trunc( bp->x ) + trunc( bt->xmax );
   double by1 = trunc( bp->y ) + trunc( bt->ymin ), by2 = trunc( bp->y ) + trunc( bt->ymax );
   if ( ax2 < bx1 || bx2 < ax1 || ay2 < by1 || by2 < ay1 )
      return 0;
   double inter_x0 = std::max( ax1, bx1 ), inter_x1 = std::min( ax2, bx2 );
   double inter_y0 = std::max( ay1, by1 ), inter_y1 = std::min( ay2, by2 );

   /* A vertex of B inside A also catches B lying wholly inside A. */
   for ( int i = 0; i < bt->npt; i++ ) {
      float x = (float)( bt->x[i] + bp->x ), y = (float)( bt->y[i] + bp->y );
      if ( x < inter_x0 || x > inter_x1 || y < inter_y0 || y > inter_y1 )
         continue;
      if ( pointInPolygon( at, ap, x, y ) ) {
         vect_cset( crash, trunc( x ), trunc( y ) );
         return 1;
      }
   }
   int n = bt->npt;
   for ( int k = 0; k < n; k++ ) {
      int   i  = ( k == 0 ) ? n - 1 : k - 1;
      int   j  = ( k == 0 ) ? 0 : k;
      float x1 = (float)( bt->x[i] + bp->x ), y1 = (float)( bt->y[i] + bp->y );
      float x2 = (float)( bt->x[j] + bp->x ), y2 = (float)( bt->y[j] + bp->y );
      if ( LineOnPolygon( at, ap, x1, y1, x2, y2, crash ) )
         return 1;
   }
   return 0;
}

/* Whether pixel (px, py) of cell (cx, cy) is opaque; px and py count from the
 * cell's left and bottom edges.  The map is stored from the image's top row. */
static int coll_isOpaque( const Texture *t, int cx, int cy, int px, int py )
{
   int    sw  = (int)t->sw, sh = (int)t->sh;
   size_t row = (size_t)cy * sh + ( sh - 1 - py );
   size_t bit = (size_t)t->w * row + (size_t)cx * sw + px;
   return ( t->collision[bit / 8] >> ( bit % 8 ) ) & 1;
}

int CollideSprite( const Texture *at, int asx, int asy, const Vec2 *ap,
                   const Texture *bt, int bsx, int bsy, const Vec2 *bp, Vec2 *crash )
{
   if ( gl_texCollision( at ) == NULL || gl_texCollision( bt ) == NULL )
      return 0;
   if ( !coll_placed( ap ) || !coll_placed( bp ) )
      return 0;
   /* 64-bit whole units: a body flown far is past what an int counts. */
   typedef long long Unit;
   Unit ax1 = (Unit)ap->x - (Unit)at->sw / 2, ay1 = (Unit)ap->y - (Unit)at->sh / 2;
   Unit ax2 = ax1 + (Unit)at->sw - 1, ay2 = ay1 + (Unit)at->sh - 1;
   Unit bx1 = (Unit)bp->x - (Unit)bt->sw / 2, by1 = (Unit)bp->y - (Unit)bt->sh / 2;
   Unit bx2 = bx1 + (Unit)bt->sw - 1, by2 = by1 + (Unit)bt->sh - 1;
   if ( ax2 < bx1 || bx2 < ax1 || ay2 < by1 || by2 < ay1 )
      return 0;
   Unit x0 = std::max( ax1, bx1 ), x1 = std::min( ax2, bx2 );
   Unit y0 = std::max( ay1, by1 ), y1 = std::min( ay2, by2 );
   for ( Unit y = y0; y <= y1; y++ )
      for ( Unit x = x0; x <= x1; x++ )
         if ( coll_isOpaque( at, asx, asy, (int)( x - ax1 ), (int)( y - ay1 ) ) &&
              coll_isOpaque( bt, bsx, bsy, (int)( x - bx1 ), (int)( y - by1 ) ) ) {
            vect_cset( crash, (double)x, (double)y );
            return 1;
         }
   return 0;
}

/* Walks from start by step (in pixel coordinates of the cell), one step in
 * first, while inside the cell; 1 with the first opaque pixel found. */
static int coll_walk( const Texture *t, int cx, int cy, double sx, double sy,
                      double stepx, double stepy, int *ox, int *oy )
{
   double x = sx, y = sy;
   for ( ;; ) {
      x      = (int)x + stepx;
      y      = (int)y + stepy;
      int px = (int)x, py = (int)y;
      if ( px <= 0 || px >= (int)t->sw || py <= 0 || py >= (int)t->sh )
         return 0;
      if ( coll_isOpaque( t, cx, cy, px, py ) ) {
         *ox = px;
         *oy = py;
         return 1;
      }
   }
}

int CollideLineSprite( const Vec2 *ap, double ad, double al, const Texture *bt,
                       int bsx, int bsy, const Vec2 *bp, Vec2 crash[2] )
{
   if ( gl_texCollision( bt ) == NULL ) {
      WARN( "Texture '%s' has no transparency map",
            ( bt->name != NULL ) ? bt->name : "" );
      return 0;
   }
   if ( !coll_placed( ap ) || !coll_placed( bp ) || !isfinite( ad ) || !isfinite( al ) )
      return 0;
   double ex = ap->x + al * cos( ad ), ey = ap->y + al * sin( ad );
   double x1 = bp->x - bt->sw / 2., x2 = bp->x + bt->sw / 2.;
   double y1 = bp->y - bt->sh / 2., y2 = bp->y + bt->sh / 2.;
   const double edges[4][4] = { { x1, y1, x1, y2 }, { x1, y2, x2, y2 },
                                { x2, y2, x2, y1 }, { x2, y1, x1, y1 } };
   Vec2 ends[2];
   int  hits = 0;
   for ( int i = 0; i < 4 && hits < 2; i++ )
      if ( CollideLineLine( ap->x, ap->y, ex, ey, edges[i][0], edges[i][1],
                            edges[i][2], edges[i][3], &ends[hits] ) == 1 )
         hits++;
   if ( hits == 0 )
      return 0;
   /* With one crossing the other end of the walk is whichever end of the
    * segment lies inside the rectangle: a beam starting inside a sprite
    * must be walked back to its start, not out past the edge it left by. */
   if ( hits == 1 ) {
      int startInside = ap->x > x1 && ap->x < x2 && ap->y > y1 && ap->y < y2;
      if ( startInside )
         vect_cset( &ends[1], ap->x, ap->y );
      else
         vect_cset( &ends[1], ex, ey );
   }

   double dx = ends[1].x - ends[0].x, dy = ends[1].y - ends[0].y;
   double len = hypot( dx, dy );
   if ( len <= 0. )
      return 0;
   double stepx = dx / ( len / 2. ), stepy = dy / ( len / 2. );
   int    px, py, found = 0;
   if ( coll_walk( bt, bsx, bsy, ends[0].x - x1, ends[0].y - y1, stepx, stepy, &px,
                   &py ) ) {
      vect_cset( &crash[0], px + x1, py + y1 );
      crash[1] = crash[0];
      found    = 1;
   }
   if ( coll_walk( bt, bsx, bsy, ends[1].x - x1, ends[1].y - y1, -stepx, -stepy, &px,
                   &py ) ) {
      vect_cset( &crash[1], px + x1, py + y1 );
      if ( !found )
         crash[0] = crash[1];
      found = 1;
   }
   return found;
}
