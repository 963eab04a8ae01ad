#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <math.h>

#include "array.h"
#include "qxml.h"
#include "collision.h"
#include "opengl_tex.h"
#include "vec2.h"
#include "collision_fixture.h"
#include "testutil.h"

namespace {

/* Parses a "polygon" element from text; the document is kept alive by the caller. */
xmlNodePtr parsePolygon( xmlDocPtr *doc, const char *xml )
{
   *doc = xmlReadMemory( xml, (int)strlen( xml ), "poly.xml", NULL, 0 );
   return xmlDocGetRootElement( *doc );
}

/* A polygon from vertex lists. */
CollPoly makePoly( std::initializer_list<float> xs, std::initializer_list<float> ys )
{
   CollPoly p{};
   p.x = array_create( float );
   p.y = array_create( float );
   for ( float v : xs ) {
      array_push_back( &p.x, v );
      p.xmin = std::min( p.xmin, v );
      p.xmax = std::max( p.xmax, v );
   }
   for ( float v : ys ) {
      array_push_back( &p.y, v );
      p.ymin = std::min( p.ymin, v );
      p.ymax = std::max( p.ymax, v );
   }
   p.npt = (int)ys.size();
   return p;
}

Vec2 at( double x, double y )
{
   Vec2 v;
   vect_cset( &v, x, y );
   return v;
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

/* A coordinate that is not finite refuses its polygon, with a warning
 * naming the file and the element; the largest finite ones are kept. */
TEST( Collision, LoadPolygonRefusesCoordinatesThatAreNotFinite )
{
   const struct {
      const char *xml;
      const char *warning;
   } cases[] = {
      { "<polygon><x>1,nan,3</x><y>1,2,3</y></polygon>",
        "File 'poly.xml': element 'x' has the non-finite number 'nan', which is ignored." },
      { "<polygon><x>1,2,3</x><y>1,2,-inf</y></polygon>",
        "File 'poly.xml': element 'y' has the non-finite number '-inf', which is ignored." },
      { "<polygon><x>1e999,2,3</x><y>1,2,3</y></polygon>",
        "File 'poly.xml': element 'x' has the non-finite number '1e999', which is ignored." },
   };
   for ( const auto &c : cases ) {
      LogCapture log;
      xmlDocPtr  doc;
      xmlNodePtr n = parsePolygon( &doc, c.xml );
      CollPoly   p;
      EXPECT_EQ( LoadPolygon( &p, n ), -1 ) << c.xml;
      EXPECT_EQ( p.npt, 0 );
      EXPECT_EQ( p.x, nullptr );
      EXPECT_TRUE( log.contains( c.warning ) ) << log.err();
      xmlFreeDoc( doc );
   }
   LogCapture log;
   xmlDocPtr  doc;
   xmlNodePtr n = parsePolygon( &doc, "<polygon><x>1e38,-1e38</x><y>1e300,0</y></polygon>" );
   CollPoly   p;
   ASSERT_EQ( LoadPolygon( &p, n ), 0 );
   EXPECT_FLOAT_EQ( p.x[0], 1e38f );
   EXPECT_TRUE( isfinite( p.y[0] ) );
   EXPECT_EQ( log.err(), "" );
   CollPoly_free( &p );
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
TEST( Collision, LoadPolygonBoundsAlwaysIncludeTheCentre )
{
   xmlDocPtr  doc;
   xmlNodePtr n = parsePolygon( &doc, "<polygon><x>5,7</x><y>2,3</y></polygon>" );
   CollPoly   p;
   ASSERT_EQ( LoadPolygon( &p, n ), 0 );
   EXPECT_FLOAT_EQ( p.xmin, 0.f );
   EXPECT_FLOAT_EQ( p.xmax, 7.f );
   EXPECT_FLOAT_EQ( p.ymin, 0.f );
   CollPoly_free( &p );
   xmlFreeDoc( doc );
}

TEST( Collision, LineLineCases )
{
   struct {
      double s1x, s1y, e1x, e1y, s2x, s2y, e2x, e2y;
      int    result;
   } cases[] = {
      { 0, 0, 2, 2, 0, 2, 2, 0, 1 }, /* crossing at (1, 1) */
      { 0, 0, 1, 0, 0, 1, 1, 1, 2 }, /* parallel */
      { 0, 0, 1, 0, 2, 0, 3, 0, 3 }, /* collinear */
      { 0, 0, 1, 1, 3, 0, 2, 1, 0 }, /* lines meet beyond the segments */
   };
   for ( auto &c : cases ) {
      Vec2 p = at( -99, -99 );
      EXPECT_EQ( CollideLineLine( c.s1x, c.s1y, c.e1x, c.e1y, c.s2x, c.s2y, c.e2x, c.e2y, &p ),
                 c.result );
      if ( c.result == 1 ) {
         EXPECT_DOUBLE_EQ( p.x, 1. );
         EXPECT_DOUBLE_EQ( p.y, 1. );
      }
   }
}

TEST( Collision, PointInSquare )
{
   CollPoly sq = makePoly( { -1, 1, 1, -1 }, { -1, -1, 1, 1 } );
   Vec2     o  = at( 0, 0 );
   EXPECT_TRUE( pointInPolygon( &sq, &o, 0.f, 0.f ) );
   EXPECT_FALSE( pointInPolygon( &sq, &o, 2.f, 0.f ) );
   Vec2 moved = at( 10, 0 );
   EXPECT_TRUE( pointInPolygon( &sq, &moved, 10.5f, 0.5f ) );
   EXPECT_FALSE( pointInPolygon( &sq, &moved, 0.f, 0.f ) );
   CollPoly_free( &sq );
}

TEST( Collision, PointInConcavePolygon )
{
   /* A U shape: the notch between the arms is outside. */
   CollPoly u = makePoly( { -3, 3, 3, 1, 1, -1, -1, -3 }, { -3, -3, 3, 3, -1, -1, 3, 3 } );
   Vec2     o = at( 0, 0 );
   EXPECT_TRUE( pointInPolygon( &u, &o, 2.f, 2.f ) );
   EXPECT_TRUE( pointInPolygon( &u, &o, 0.f, -2.f ) );
   EXPECT_FALSE( pointInPolygon( &u, &o, 0.f, 2.f ) );
   CollPoly_free( &u );
}

TEST( Collision, LineOnPolygonGivesTheFirstCrossing )
{
   CollPoly sq = makePoly( { -1, 1, 1, -1 }, { -1, -1, 1, 1 } );
   Vec2     o  = at( 5, 0 );
   Vec2     p;
   /* Crosses the left edge (x = 4) and the right one (x = 6); the closing
    * edge, last vertex to first, is the left one and is tested first. */
   ASSERT_EQ( LineOnPolygon( &sq, &o, 0.f, 0.f, 10.f, 0.f, &p ), 1 );
   EXPECT_NEAR( p.x, 4., 1e-5 );
   EXPECT_NEAR( p.y, 0., 1e-5 );
   EXPECT_EQ( LineOnPolygon( &sq, &o, 0.f, 3.f, 10.f, 3.f, &p ), 0 );
   /* Wholly inside crosses no edge. */
   EXPECT_EQ( LineOnPolygon( &sq, &o, 4.8f, 0.f, 5.2f, 0.f, &p ), 0 );
   CollPoly_free( &sq );
}

TEST( Collision, PolygonsOverlapCrossOrContain )
{
   CollPoly big   = makePoly( { -10, 10, 10, -10 }, { -10, -10, 10, 10 } );
   CollPoly small = makePoly( { -1, 1, 1, -1 }, { -1, -1, 1, 1 } );
   CollPoly bar   = makePoly( { -20, 20, 20, -20 }, { -1, -1, 1, 1 } );
   Vec2     o = at( 0, 0 ), near = at( 3, 2 ), far = at( 30, 0 ), edge = at( 0, 10 );
   Vec2     p;
   /* Small wholly inside big: no edges cross, a vertex lies inside. */
   EXPECT_EQ( CollidePolygon( &big, &o, &small, &near, &p ), 1 );
   EXPECT_DOUBLE_EQ( p.x, 2. );
   EXPECT_DOUBLE_EQ( p.y, 1. );
   EXPECT_EQ( CollidePolygon( &big, &o, &small, &far, &p ), 0 );
   /* A bar through the square: none of its vertices is inside, its edges cross. */
   EXPECT_EQ( CollidePolygon( &big, &o, &bar, &o, &p ), 1 );
   EXPECT_NEAR( fabs( p.x ), 10., 1e-5 );
   /* Boxes apart: rejected before any vertex is read. */
   Vec2 high = at( 0, 12 );
   EXPECT_EQ( CollidePolygon( &small, &o, &bar, &high, &p ), 0 );
   EXPECT_EQ( CollidePolygon( &big, &o, &bar, &edge, &p ), 1 );
   CollPoly_free( &big );
   CollPoly_free( &small );
   CollPoly_free( &bar );
}

TEST( Collision, SpritesNeedACommonOpaquePixel )
{
   /* 4x4 cells; A's top row is opaque only on the left, B's bottom row only
    * on the right.  Placed so that A's top row and B's bottom row coincide. */
   MaskTex a( { "##..", "....", "....", "...." } );
   MaskTex b( { "....", "....", "....", "..##" } );
   MaskTex c( { "....", "....", "....", "##.." } );
   Vec2    pa = at( 0, 0 ), pb = at( 0, 3 );
   Vec2    p;
   EXPECT_EQ( CollideSprite( &a.tex, 0, 0, &pa, &b.tex, 0, 0, &pb, &p ), 0 );
   ASSERT_EQ( CollideSprite( &a.tex, 0, 0, &pa, &c.tex, 0, 0, &pb, &p ), 1 );
   /* A spans x -2..1, y -2..1: its top-left pixel is (-2, 1). */
   EXPECT_DOUBLE_EQ( p.x, -2. );
   EXPECT_DOUBLE_EQ( p.y, 1. );
   Vec2 apart = at( 0, 4 );
   EXPECT_EQ( CollideSprite( &a.tex, 0, 0, &pa, &c.tex, 0, 0, &apart, &p ), 0 );
}

TEST( Collision, SpriteCellsAddressTheirOwnPixels )
{
   /* Two cells side by side, two rows: only the bottom-right cell (column
    * 1, row 1 counted from the top) has an opaque pixel, at its bottom-left. */
   MaskTex s( { "....", "....", "....", "..#." }, 2, 2 );
   MaskTex dot( { "#" } );
   Vec2    ps = at( 0, 0 ), pd = at( -1, -1 ), p;
   EXPECT_EQ( CollideSprite( &s.tex, 1, 1, &ps, &dot.tex, 0, 0, &pd, &p ), 1 );
   EXPECT_EQ( CollideSprite( &s.tex, 0, 1, &ps, &dot.tex, 0, 0, &pd, &p ), 0 );
   EXPECT_EQ( CollideSprite( &s.tex, 1, 0, &ps, &dot.tex, 0, 0, &pd, &p ), 0 );
}

TEST( Collision, LineSpriteFindsTheFirstOpaquePixelFromEachEnd )
{
   /* 8x8 cell centred at the origin, opaque columns 2 to 5 over its
    * height; the walk goes in steps of 2 pixels. */
   std::vector<std::string> rows( 8, "..####.." );
   MaskTex                  t( rows );
   Vec2                     start = at( -20, 0.5 ), pos = at( 0, 0 ), p[2];
   ASSERT_EQ( CollideLineSprite( &start, 0., 40., &t.tex, 0, 0, &pos, p ), 1 );
   EXPECT_DOUBLE_EQ( p[0].x, -2. ); /* column 2 of x1 = -4 */
   EXPECT_DOUBLE_EQ( p[1].x, 0. );  /* column 4, reached from column 6 */
   EXPECT_DOUBLE_EQ( p[0].y, 0. );
   /* Passing beside the sprite's rectangle misses. */
   Vec2 above = at( -20, 10 );
   EXPECT_EQ( CollideLineSprite( &above, 0., 40., &t.tex, 0, 0, &pos, p ), 0 );
   /* A clear sprite is crossed without contact. */
   std::vector<std::string> clear( 8, "........" );
   MaskTex                  e( clear );
   EXPECT_EQ( CollideLineSprite( &start, 0., 40., &e.tex, 0, 0, &pos, p ), 0 );
}

TEST( Collision, LineSpriteFromInsideWalksBackFromTheSegmentEnd )
{
   std::vector<std::string> rows( 8, "..####.." );
   MaskTex                  t( rows );
   /* Starts inside the rectangle, right of the opaque columns, and leaves
    * through the left edge: P1 is the crossing, P2 the segment's end. */
   Vec2 start = at( 2.5, 0.5 ), pos = at( 0, 0 ), p[2];
   ASSERT_EQ( CollideLineSprite( &start, M_PI, 20., &t.tex, 0, 0, &pos, p ), 1 );
   EXPECT_DOUBLE_EQ( p[0].x, -2. );
   EXPECT_DOUBLE_EQ( p[1].x, 0. );
}

TEST( Collision, LineSpriteWithoutMapWarns )
{
   LogCapture log;
   Texture    t{};
   t.name = (char *)"plain";
   t.w = t.h = t.sw = t.sh = 8;
   t.sx = t.sy = 1;
   Vec2 start = at( -20, 0 ), pos = at( 0, 0 ), p[2];
   EXPECT_EQ( CollideLineSprite( &start, 0., 40., &t, 0, 0, &pos, p ), 0 );
   EXPECT_TRUE( log.contains( "Texture 'plain' has no transparency map" ) );
}

namespace {

/*
 * Bodies flown far out by hostile figures, or at no real place, are tested
 * in whole units without overflowing: a body beyond 2^52 units or at a
 * non-finite place touches nothing.  The honest side: bodies at the
 * farthest coordinate a pack may give, and at 2^31 and 2^52 for the whole
 * pixel tests, still meet and miss as near the centre.
 */
TEST( Collision, BodiesFarOutOrAtNoPlaceAreTestedWithoutOverflow )
{
   CollPoly big   = makePoly( { -10, 10, 10, -10 }, { -10, -10, 10, 10 } );
   CollPoly small = makePoly( { -1, 1, 1, -1 }, { -1, -1, 1, 1 } );
   MaskTex  a( disc( 8 ) ), b( disc( 8 ) );
   std::vector<std::string> rows( 8, "..####.." );
   MaskTex                  line( rows );
   const double far = 4503599627370496.; /* 2^52: the farthest tested */
   const struct {
      double x, y;
      int    polygons, sprites; /* 1 meets, 0 misses, -1 either (lost precision) */
   } places[] = {
      { 0., 0., 1, 1 },
      { XML_COORD_MAX, -XML_COORD_MAX, 1, 1 },
      { 4194304., 4194304., 1, 1 },
      { 1e9, -1e9, -1, 1 },
      { 2147483648., -2147483649., -1, 1 },
      { 4294967296., 1e12, -1, 1 },
      { far - 1024., 1024. - far, -1, 1 },
      { far + 1024., 0., 0, 0 },
      { 2. * far, 0., 0, 0 },
      { 9223372036854775808., -9223372036854775808., 0, 0 },
      { 1e300, 0., 0, 0 },
      { INFINITY, 0., 0, 0 },
      { 0., -INFINITY, 0, 0 },
      { NAN, 0., 0, 0 },
      { 0., NAN, 0, 0 },
   };
   for ( const auto &c : places ) {
      SCOPED_TRACE( std::to_string( c.x ) + ", " + std::to_string( c.y ) );
      Vec2 here = at( c.x, c.y ), near = at( c.x + 3., c.y + 2. ), p;
      int  hit = CollidePolygon( &big, &here, &small, &near, &p );
      if ( c.polygons >= 0 ) {
         EXPECT_EQ( hit, c.polygons );
      }
      if ( c.sprites >= 0 ) {
         EXPECT_EQ( CollideSprite( &a.tex, 0, 0, &here, &b.tex, 0, 0, &near, &p ), c.sprites );
         if ( c.sprites == 1 ) {
            EXPECT_NEAR( p.x, c.x, 8. );
            EXPECT_NEAR( p.y, c.y, 8. );
         }
         Vec2 start = at( c.x - 20., c.y + 0.5 ), out[2];
         EXPECT_EQ( CollideLineSprite( &start, 0., 40., &line.tex, 0, 0, &here, out ),
                    c.sprites );
      }
      /* Far apart at the same distance out: never. */
      Vec2 apart = at( c.x + 1000., c.y );
      EXPECT_EQ( CollideSprite( &a.tex, 0, 0, &here, &b.tex, 0, 0, &apart, &p ), 0 );
      if ( fabs( c.x ) < 1e8 ) {
         EXPECT_EQ( CollidePolygon( &big, &here, &small, &apart, &p ), 0 );
      } else
         CollidePolygon( &big, &here, &small, &apart, &p );
   }
   /* A segment with an end at no real place meets nothing. */
   Vec2 pt;
   EXPECT_EQ( CollideLineLine( 0., 0., NAN, 2., 0., 2., 2., 0., &pt ), 0 );
   EXPECT_EQ( CollideLineLine( 0., 0., 2., 2., 0., INFINITY, 2., 0., &pt ), 0 );
   CollPoly_free( &big );
   CollPoly_free( &small );
}

} // namespace
