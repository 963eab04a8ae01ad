/*
 * Collision shapes and their tests.
 */
#include "collision.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "log.h"
#include "qxml.h"

/* Appends every comma-separated number of a text to a float array,
 * widening the bounds; returns how many were read. */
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
      char *end;
      float v = strtof( p, &end );
      if ( end == p )
         break;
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
