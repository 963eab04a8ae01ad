#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "array.h"
#include "collision.h"
#include "testutil.h"

namespace {

/* Parses a "polygon" element from text; the document is kept alive by the caller. */
xmlNodePtr parsePolygon( xmlDocPtr *doc, const char *xml )
{
   *doc = xmlReadMemory( xml, (int)strlen( xml ), "poly.xml", NULL, 0 );
   return xmlDocGetRootElement( *doc );
}

} // namespace

TEST( Collision, LoadPolygonReadsCoordinatesAndBounds )
{
   xmlDocPtr  doc;
   xmlNodePtr n = parsePolygon( &doc, "<polygon><x>-3,4.5,2</x><y>1, -2,7</y><z>9</z></polygon>" );
   CollPoly   p;
   ASSERT_EQ( LoadPolygon( &p, n ), 0 );
   ASSERT_EQ( p.npt, 3 );
   EXPECT_FLOAT_EQ( p.x[1], 4.5f );
   EXPECT_FLOAT_EQ( p.y[1], -2.f );
   EXPECT_FLOAT_EQ( p.xmin, -3.f );
   EXPECT_FLOAT_EQ( p.xmax, 4.5f );
   EXPECT_FLOAT_EQ( p.ymin, -2.f );
   EXPECT_FLOAT_EQ( p.ymax, 7.f );
   CollPoly_free( &p );
   xmlFreeDoc( doc );
}

TEST( Collision, LoadPolygonRefusesMismatchedLists )
{
   LogCapture log;
   xmlDocPtr  doc;
   xmlNodePtr n = parsePolygon( &doc, "<polygon><x>1,2,3</x><y>1,2</y></polygon>" );
   CollPoly   p;
   EXPECT_EQ( LoadPolygon( &p, n ), -1 );
   EXPECT_EQ( p.npt, 0 );
   EXPECT_EQ( p.x, nullptr );
   EXPECT_TRUE( log.contains( "3 x and 2 y" ) );
   xmlFreeDoc( doc );
}

TEST( Collision, EmptyElementsGiveNoVertices )
{
   xmlDocPtr  doc;
   xmlNodePtr n = parsePolygon( &doc, "<polygon><x/><y/></polygon>" );
   CollPoly   p;
   EXPECT_EQ( LoadPolygon( &p, n ), 0 );
   EXPECT_EQ( p.npt, 0 );
   CollPoly_free( &p );
   xmlFreeDoc( doc );
}

TEST( Collision, PolygonFilesWithEitherRootAndRefusedPolygonsSkipped )
{
   const char *files[] = {
      "<polygons><polygon><x>1,2</x><y>3,4</y></polygon>"
      "<polygon><x>1</x><y>3,4</y></polygon><polygon><x/><y/></polygon></polygons>",
      "<ship><polygons><polygon><x>9</x><y>9</y></polygon></polygons>"
      "<polygons><polygon><x>1,2</x><y>3,4</y></polygon><polygon><x>1</x><y>3,4</y></polygon>"
      "<polygon><x/><y/></polygon></polygons></ship>",
   };
   for ( const char *f : files ) {
      LogCapture log;
      xmlDocPtr  doc;
      xmlNodePtr root     = parsePolygon( &doc, f );
      CollPoly  *polygons = NULL;
      CollPoly_loadDoc( &polygons, root, 4 );
      ASSERT_EQ( array_size( polygons ), 2 ) << f; /* the refused one is left out */
      EXPECT_EQ( polygons[0].npt, 2 );
      EXPECT_EQ( polygons[1].npt, 0 );
      CollPoly_freeArray( polygons );
      xmlFreeDoc( doc );
   }
}
