/*
 * Checks the XML helpers in both directions. On the reading side documents come from PhysFS or
 * from memory, numbers are read from elements and attributes, and bad ones are clamped or refused
 * with a warning. On the writing side a document goes through xmlw_start, its elements and
 * xmlw_finish, whose verdict covers the steps in between; the tests then compare the text or read
 * it back. Warnings are checked through LogCapture, which has to exist before the call that warns.
 * The texture tests need an OpenGL context and share one for the suite.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <limits.h>
#include <math.h>

#include <map>
#include <string>

#include "conf.h"
#include "opengl.h"
#include "opengl_tex.h"
#include "qxml.h"
#include "testutil.h"

// Gives each test its own PhysFS session with the qxml test directory mounted at the root, so a
// bare name such as ship.xml is found there. A failed assertion in SetUp keeps the test body from
// running, while TearDown is still called.
class QXml : public ::testing::Test {
protected:
   void SetUp( void ) override
   {
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/qxml", NULL, 1 ) );
   }
   void TearDown( void ) override { PHYSFS_deinit(); }
};

TEST_F( QXml, ParseAndRead )
{
   xmlDocPtr doc = xml_parsePhysFS( "ship.xml" );
   ASSERT_NE( doc, nullptr );
   xmlNodePtr root = xmlDocGetRootElement( doc );
   ASSERT_TRUE( xml_isNode( root, "ship" ) );
   char *name = xml_nodeProp( root, "name" );
   EXPECT_STREQ( name, "Gull" );
   free( name );
   EXPECT_EQ( xml_nodeProp( root, "missing" ), nullptr );

   int         speed = 0;
   double      mass  = 0.;
   std::string gfx;
   xmlNodePtr  node = root->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "speed" ) )
         speed = xml_getInt( node );
      else if ( xml_isNode( node, "mass" ) )
         mass = xml_getFloat( node );
      else if ( xml_isNode( node, "gfx" ) )
         gfx = xml_get( node );
   } while ( xml_nextNode( node ) );
   EXPECT_EQ( speed, 42 );
   EXPECT_DOUBLE_EQ( mass, 1.5 );
   EXPECT_EQ( gfx, "gull.png" );
   xmlFreeDoc( doc );
}

TEST_F( QXml, ParseFailuresWarn )
{
   LogCapture log;
   EXPECT_EQ( xml_parsePhysFS( "missing.xml" ), nullptr );
   EXPECT_TRUE( log.contains( "Warning: [xml_parsePhysFS] Unable to read data "
                              "from 'missing.xml'\n" ) );
   // This file is found, and it is the parser that refuses it. The warning differs from the one
   // for a missing file, so a reader of the log can tell which happened.
   EXPECT_EQ( xml_parsePhysFS( "plain.txt" ), nullptr );
   EXPECT_TRUE( log.contains( "Warning: [xml_parsePhysFS] Unable to parse "
                              "document 'plain.txt'\n" ) );
}

/*
 * Numbers that are not finite are refused wherever a loader reads one, and
 * counts a loader makes things from are held in bounds; both warn naming
 * the file and the element.  Ordinary numbers pass untouched and quietly.
 */
TEST_F( QXml, NumbersNotFiniteAreRefusedAndCountsHeldInBounds )
{
   xmlDocPtr doc = xml_parsePhysFS( "numbers.xml" );
   ASSERT_NE( doc, nullptr );
   std::map<std::string, xmlNodePtr> at;
   for ( xmlNodePtr n = xmlDocGetRootElement( doc )->children; n != NULL; n = n->next )
      if ( n->type == XML_ELEMENT_NODE )
         at[(const char *)n->name] = n;

   LogCapture log;
   EXPECT_DOUBLE_EQ( xml_getFloat( at["plain"] ), 2.5 );
   EXPECT_DOUBLE_EQ( xml_propFloat( at["plain"], "x", 7. ), -4. );
   EXPECT_DOUBLE_EQ( xml_propFloat( at["plain"], "absent", 7. ), 7. );
   EXPECT_EQ( xml_propInt( at["plain"], "n", 1 ), 12 );
   EXPECT_EQ( xml_getInt( at["count"] ), 40 );
   EXPECT_DOUBLE_EQ( xml_clamp( at["count"], "a count of", 40., 0., 1000. ), 40. );
   // The bounds belong to the range: exactly 1000 passes without a warning, as does a grid of
   // exactly XML_GRID_MAX columns below.
   EXPECT_DOUBLE_EQ( xml_clamp( at["count"], "a count of", 1000., 0., 1000. ), 1000. );
   int sx = 0, sy = 0;
   xml_getGrid( at["sheet"], 8, 8, &sx, &sy );
   EXPECT_EQ( sx, XML_GRID_MAX );
   EXPECT_EQ( sy, 8 );
   xml_getGrid( at["plain"], 6, 5, &sx, &sy );
   EXPECT_EQ( sx, 6 );
   EXPECT_EQ( sy, 5 );
   // Kept and cleared here, so that the warnings checked below can only come from the refused
   // numbers. The stored text must be empty, which is checked at the end.
   std::string quiet = log.err();
   log.clear();

   // A refused number in an element's text reads as 0, but one in an attribute falls back on the
   // default, here 7.
   EXPECT_DOUBLE_EQ( xml_getFloat( at["nan"] ), 0. );
   EXPECT_DOUBLE_EQ( xml_getFloat( at["inf"] ), 0. );
   EXPECT_DOUBLE_EQ( xml_propFloat( at["inf"], "x", 7. ), 7. );
   EXPECT_EQ( xml_getInt( at["huge"] ), INT_MAX );
   EXPECT_EQ( xml_propInt( at["huge"], "n", 1 ), INT_MIN );
   EXPECT_DOUBLE_EQ( xml_clamp( at["count"], "a count of", 1e308, 0., 1000. ), 1000. );
   EXPECT_DOUBLE_EQ( xml_clamp( at["count"], "a count of", -3., 0., 1000. ), 0. );
   // NaN is neither below 0 nor above 1000, so two plain comparisons would let it through; the
   // result is the lower bound.
   EXPECT_DOUBLE_EQ( xml_clamp( at["count"], "a count of", NAN, 0., 1000. ), 0. );
   xml_getGrid( at["huge"], 8, 8, &sx, &sy );
   EXPECT_EQ( sx, XML_GRID_MAX );
   EXPECT_EQ( sy, 1 );
   for ( const char *w : {
            "File 'numbers.xml': element 'nan' has the non-finite number 'nan', which is ignored.",
            "File 'numbers.xml': element 'inf' has the non-finite number '-inf', which is ignored.",
            "File 'numbers.xml': element 'inf' attribute x has the non-finite number 'Infinity'",
            "File 'numbers.xml': element 'count' gives a count of 1e+308, outside 0 to 1000; 1000 "
            "is used instead.",
            "File 'numbers.xml': element 'count' gives a count of -3, outside 0 to 1000; 0 is used",
            "File 'numbers.xml': element 'count' gives a count of nan, outside 0 to 1000; 0 is used",
            "File 'numbers.xml': element 'huge' gives the column count sx 2.14748e+09, outside 1 "
            "to 256; 256 is used instead.",
            "File 'numbers.xml': element 'huge' gives the row count sy 0, outside 1 to 256; 1 is "
            "used instead.",
         } )
      EXPECT_TRUE( log.contains( w ) ) << w << "\n" << log.err();
   xmlFreeDoc( doc );
   EXPECT_EQ( quiet, "" );
}

/*
 * The one gate of pack figures: a figure is held within the range its use
 * can carry, and one that is no finite decimal number reads as missing;
 * both warn naming the file and the element (and attribute).  A figure at
 * either end of its range, "-0", a denormal where 0 may be, and the text
 * an honest pack writes ("  12.5 ", "1e7") pass quietly.
 */
TEST( QXmlRange, FiguresAreHeldInTheirRangeAndNonNumbersReadAsMissing )
{
   // Out of range and not a number are treated differently. 2147483648 is a number and is held at
   // 1e7; 1e309 overflows a double to infinity and is ignored, not held at the upper bound.
   // Hexadecimal and trailing letters are refused although strtod would take them, at least in
   // part. The -7 wanted in such rows is the fallback given to xml_getRange, which is returned as
   // it is even though it lies below the range.
   const struct {
      const char *text;
      double      lo, hi, want;
      const char *said; /* null: no warning */
   } cases[] = {
      { "12.5", 0., 100., 12.5, NULL },
      { "  12.5 ", 0., 100., 12.5, NULL },
      { "1e7", -XML_COORD_MAX, XML_COORD_MAX, 1e7, NULL },
      { "-1e7", -XML_COORD_MAX, XML_COORD_MAX, -1e7, NULL },
      { "1e9", 0., XML_FIGURE_MAX, 1e9, NULL },
      { "4.9e-324", 0., 1., 4.9e-324, NULL },
      { "-4.9e-324", 0., 1., 0., "gives the figure -4.94066e-324, outside 0 to 1; 0 is used" },
      { "-0", 0., 1., 0., NULL },
      { "+3", 0., 10., 3., NULL },
      { ".5", 0., 10., .5, NULL },
      { "-1e9", 0., XML_FIGURE_MAX, 0., "gives the figure -1e+09, outside 0 to 1e+09; 0 is used" },
      { "2147483648", -XML_COORD_MAX, XML_COORD_MAX, 1e7, "outside -1e+07 to 1e+07; 1e+07 is used" },
      { "-9223372036854775808", -XML_COORD_MAX, XML_COORD_MAX, -1e7, "; -1e+07 is used" },
      { "1e309", 0., 1., -7., "has the non-finite number '1e309', which is ignored." },
      { "-1e309", 0., 1., -7., "has the non-finite number '-1e309', which is ignored." },
      { "nan", 0., 1., -7., "has the non-finite number 'nan', which is ignored." },
      { "-inf", 0., 1., -7., "has the non-finite number '-inf', which is ignored." },
      { "0x7fffffff", 0., 1e10, -7., "has '0x7fffffff', which is no decimal number and is ignored." },
      { "12abc", 0., 100., -7., "has '12abc', which is no decimal number" },
      { "abc", 0., 100., -7., "has 'abc', which is no decimal number" },
      { "", 0., 100., -7., "has '', which is no decimal number" },
   };
   for ( const auto &c : cases ) {
      // Each text is read twice, once as the text of mass and once as the attribute x of pos,
      // since both have to keep the same rules.
      for ( int attr = 0; attr < 2; attr++ ) {
         std::string xml = attr ? std::string( "<pos x=\"" ) + c.text + "\"/>"
                                : std::string( "<mass>" ) + c.text + "</mass>";
         xmlDocPtr   doc = xmlReadMemory( xml.c_str(), xml.size(), "figures.xml", NULL, 0 );
         ASSERT_NE( doc, nullptr ) << xml;
         xmlNodePtr n = xmlDocGetRootElement( doc );
         LogCapture log;
         double     v = xml_getRange( n, attr ? "x" : NULL, c.lo, c.hi, -7. );
         /* An element without text is absent, as the attribute would be. */
         double want = ( !attr && c.text[0] == '\0' ) ? -7. : c.want;
         EXPECT_EQ( v, want ) << xml;
         // -0 equals 0 in the check above, so the sign is tested apart: the text -0 has to come
         // back as positive zero.
         EXPECT_FALSE( signbit( v ) && v == 0. ) << xml;
         std::string at = attr ? "File 'figures.xml': element 'pos' attribute x "
                               : "File 'figures.xml': element 'mass' ";
         if ( c.said == NULL || ( !attr && c.text[0] == '\0' ) )
            EXPECT_EQ( log.err(), "" ) << xml;
         else
            EXPECT_TRUE( log.contains( at ) && log.contains( c.said ) ) << xml << "\n"
                                                                         << log.err();
         xmlFreeDoc( doc );
      }
   }
   /* An absent attribute is the default, quietly. */
   xmlDocPtr doc = xmlReadMemory( "<pos/>", 6, "figures.xml", NULL, 0 );
   LogCapture log;
   EXPECT_EQ( xml_getRange( xmlDocGetRootElement( doc ), "x", 0., 1., 0.25 ), 0.25 );
   EXPECT_EQ( log.err(), "" );
   xmlFreeDoc( doc );
}

// Runs one body between xmlw_start and xmlw_finish and returns the text. The buffer is read only
// after xmlw_finish, and the writer is not touched again after that call. Being a plain function
// pointer, body accepts a lambda only if it captures nothing.
static std::string writeDoc( void ( *body )( xmlTextWriterPtr ) )
{
   xmlBufferPtr     buf = xmlBufferCreate();
   xmlTextWriterPtr w   = xmlNewTextWriterMemory( buf, 0 );
   xmlw_start( w );
   body( w );
   EXPECT_EQ( xmlw_finish( w ), 0 );
   std::string s( (const char *)xmlBufferContent( buf ) );
   xmlBufferFree( buf );
   return s;
}

TEST( QXmlWriter, Output )
{
   std::string s = writeDoc( []( xmlTextWriterPtr w ) {
      xmlw_startElem( w, "save" );
      // An attribute can be written only while the start tag is open, so it comes right after
      // xmlw_startElem and before any child or text.
      xmlw_attr( w, "version", "%s", "0.12.0" );
      xmlw_elem( w, "credits", "%d", 1500 );
      xmlw_saveTime( w, "last_played", (time_t)1700000000 );
      xmlw_elemEmpty( w, "flag" );
      xmlw_startElem( w, "name" );
      xmlw_str( w, "%s & co", "Gull" );
      xmlw_endElem( w );
      xmlw_endElem( w );
   } );
   // Each level indents by one space, but an element holding just text stays on one line, since a
   // line break inside name would become part of its text. The & is escaped and the time is
   // written as plain seconds.
   EXPECT_EQ( s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<save version=\"0.12.0\">\n"
                 " <credits>1500</credits>\n"
                 " <last_played>1700000000</last_played>\n"
                 " <flag/>\n"
                 " <name>Gull &amp; co</name>\n"
                 "</save>\n" );
}

/* A failed step fails the document, not the program: it is warned once,
 * later steps write nothing, and the verdict says so; the next document
 * starts afresh. */
TEST( QXmlWriter, AFailureFailsTheDocumentOnly )
{
   const struct {
      const char *what;
      void ( *body )( xmlTextWriterPtr );
      const char *warning;
   } cases[] = {
      { "end without start", []( xmlTextWriterPtr w ) { xmlw_endElem( w ); },
        "xmlw: unable to create end element" },
      { "long text",
        []( xmlTextWriterPtr w ) {
           std::string t( XML_TEXT_MAX + 1, 'x' );
           xmlw_startElem( w, "a" );
           xmlw_str( w, "%s", t.c_str() );
           xmlw_endElem( w );
        },
        "xmlw: unable to write element data: a text of 2000001 bytes, more than 2000000" },
      { "long attribute",
        []( xmlTextWriterPtr w ) {
           // The limit counts written bytes. A quote becomes the six bytes &quot;, so 333333 + 1
           // quotes make 2000004 although the string itself is far shorter.
           std::string t( XML_TEXT_MAX / 6 + 1, '"' );
           xmlw_startElem( w, "a" );
           xmlw_attr( w, "n", "%s", t.c_str() );
           xmlw_endElem( w );
        },
        "xmlw: unable to write element attribute: a text of 2000004 bytes, more than 2000000" },
   };
   for ( const auto &c : cases ) {
      LogCapture       log;
      xmlDocPtr        doc = NULL;
      xmlTextWriterPtr w   = xmlNewTextWriterDoc( &doc, 0 );
      xmlw_start( w );
      c.body( w );
      // This step is valid by itself; the document has already failed, so the verdict must stay -1
      // and not be reset by it.
      xmlw_elem( w, "after", "%d", 1 );
      EXPECT_EQ( xmlw_finish( w ), -1 ) << c.what;
      EXPECT_TRUE( log.contains( c.warning ) ) << c.what << "\n" << log.err();
      xmlFreeDoc( doc );
   }
   /* The largest texts are written whole, and a fault injected at a step fails it. */
   for ( long fail : { -1L, 0L, 2L } ) {
      LogCapture       log;
      xmlDocPtr        doc = NULL;
      xmlTextWriterPtr w   = xmlNewTextWriterDoc( &doc, 0 );
      // A negative value injects no fault; 0 and 2 make a step fail. The variable is global, so it
      // goes back to -1 after each pass.
      xmlw_failAfter       = fail;
      xmlw_start( w );
      // The largest sizes that still pass: 2000000 plain bytes, and 333333 quotes, which are
      // written as 1999998 bytes.
      std::string t( XML_TEXT_MAX, 'x' ), a( XML_TEXT_MAX / 6, '"' );
      xmlw_startElem( w, "a" );
      xmlw_attr( w, "n", "%s", a.c_str() );
      xmlw_str( w, "%s", t.c_str() );
      xmlw_endElem( w );
      EXPECT_EQ( xmlw_finish( w ), fail < 0 ? 0 : -1 ) << fail;
      xmlw_failAfter = -1;
      if ( fail < 0 ) {
         xmlNodePtr root = xmlDocGetRootElement( doc );
         ASSERT_NE( root, nullptr );
         // The document holds the texts unescaped, so the lengths match the original strings and
         // not the written ones.
         EXPECT_EQ( strlen( xml_get( root ) ), t.size() );
         char *n = xml_nodeProp( root, "n" );
         EXPECT_EQ( strlen( n ), a.size() );
         free( n );
      } else
         EXPECT_TRUE( log.contains( "xmlw: unable to" ) ) << fail;
      xmlFreeDoc( doc );
   }
}

TEST( QXmlWriter, WrittenLengthsCountTheEscapes )
{
   const struct {
      const char *s;
      size_t      text, attr;
   } cases[] = {
      { "plain", 5, 5 },  { "<>", 8, 8 },   { "&", 5, 5 },  { "\"", 6, 6 },
      { "\n\t", 2, 9 }, { "\r", 5, 5 },  { "", 0, 0 },   { "\xc3\xa9", 2, 2 },
   };
   // The third argument chooses the rules: 0 for element text, 1 for an attribute. A line feed and
   // a tab stay as they are in text, 2 bytes, but in an attribute they become &#10; and &#9;, 5 +
   // 4 = 9. A carriage return is written as &#13; in both.
   for ( const auto &c : cases ) {
      EXPECT_EQ( xml_writtenLen( c.s, strlen( c.s ), 0 ), c.text ) << c.s;
      EXPECT_EQ( xml_writtenLen( c.s, strlen( c.s ), 1 ), c.attr ) << c.s;
   }
}

/* A memory document holds every text XML can and refuses the rest
 * unwritten: what it writes parses back to the same texts. */
TEST( QXmlWriter, AMemoryDocumentTakesOnlyTextXmlHolds )
{
   const struct {
      std::string s;
      int         ok;
   } cases[] = {
      { "plain <&\"> \t\n\r", 1 },
      { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbd", 1 },
      { "\xef\xbf\xbd", 1 },
      { "a\001b", 0 },
      { "\x1f", 0 },
      { "\xc3", 0 },
      { "\xc0\xaf", 0 },
      { "\xe0\x9f\xbf", 0 },
      { "\xed\xa0\x80", 0 },          /* a surrogate */
      { "\xef\xbf\xbe", 0 },          /* U+FFFE */
      { "\xf4\x90\x80\x80", 0 },      /* beyond U+10FFFF */
      { "\xf8\x88\x80\x80\x80", 0 }, /* five bytes */
      { "\xff", 0 },
   };
   for ( const auto &c : cases ) {
      const std::string &s = c.s;
      EXPECT_EQ( xml_isXmlText( s.data(), s.size() ), c.ok ) << testing::PrintToString( s );
      xmlTextWriterPtr w = xmlw_newMemory( 1 );
      ASSERT_NE( w, nullptr );
      LogCapture log;
      xmlw_start( w );
      xmlw_startElem( w, "root" );
      xmlw_attr( w, "a", "%s", s.c_str() );
      xmlw_str( w, "%s", s.c_str() );
      xmlw_endElem( w );
      EXPECT_EQ( xmlw_finish( w ), c.ok ? 0 : -1 ) << testing::PrintToString( s );
      size_t len;
      // The bytes can be taken even after a failed document, and the caller frees them in either
      // case.
      char  *bytes = xmlw_takeBytes( &len );
      ASSERT_NE( bytes, nullptr );
      if ( c.ok ) {
         xmlDocPtr doc = xmlReadMemory( bytes, (int)len, "mem", NULL, 0 );
         ASSERT_NE( doc, nullptr ) << std::string( bytes, len );
         xmlNodePtr root = xmlDocGetRootElement( doc );
         char      *a    = xml_nodeProp( root, "a" );
         // The tab, line feed and carriage return survive because of their escapes. A parser turns
         // a raw line break in an attribute into a space and a raw carriage return in text into a
         // line feed.
         EXPECT_EQ( std::string( xml_get( root ) ), s );
         EXPECT_EQ( std::string( a ), s );
         free( a );
         xmlFreeDoc( doc );
      } else
         EXPECT_TRUE( log.contains( "a text holding a byte XML cannot hold" ) ) << log.err();
      free( bytes );
   }
}

class QXmlTexture : public ::testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      // Set before the start so that cache files looked up through this variable go into the
      // test's temporary directory and not into the user's own cache.
      setenv( "XDG_CACHE_HOME", testutil_tmpdir().c_str(), 1 );
      ASSERT_TRUE( testutil_glStart( 0, 0, { TEST_DATA_DIR "/qxml" } ) );
   }
   static void TearDownTestSuite( void )
   {
      testutil_glStop();
   }
   // Hands the document out through doc because the returned node belongs to it: the caller must
   // free the document, and only after the last use of the node.
   static xmlNodePtr element( xmlDocPtr *doc, const char *xml )
   {
      *doc = xmlReadMemory( xml, strlen( xml ), "test.xml", NULL, 0 );
      return xmlDocGetRootElement( *doc );
   }
};

TEST_F( QXmlTexture, ImageOrSpriteSheet )
{
   xmlDocPtr  doc;
   xmlNodePtr n = element( &doc, "<gfx>ship.png</gfx>" );
   Texture   *a = xml_parseTexture( n, "gfx/%s", 1, 1, 0 );
   Texture   *b = xml_parseTexture( n, "gfx/%s", 1, 1, 0 );
   ASSERT_NE( a, nullptr );
   EXPECT_EQ( a, b ); /* one cached texture, two references */
   EXPECT_STREQ( a->name, "gfx/ship.png" );
   EXPECT_EQ( a->sx, 1. );
   gl_freeTexture( b );
   // The lookup counts as a reference too, so after b is released two releases of a remain: its
   // own and the one taken here.
   EXPECT_EQ( gl_texExists( "gfx/ship.png", 1, 1 ), a );
   gl_freeTexture( a );
   gl_freeTexture( a );
   xmlFreeDoc( doc );

   n            = element( &doc, "<gfx sx=\"4\" sy=\"2\">ship.png</gfx>" );
   Texture *s   = xml_parseTexture( n, "gfx/%s", 1, 1, 0 );
   ASSERT_NE( s, nullptr );
   EXPECT_EQ( s->sx, 4. );
   EXPECT_EQ( s->sy, 2. );
   EXPECT_EQ( s->sw, 2. );
   gl_freeTexture( s );
   xmlFreeDoc( doc );

   /* The defaults give the grid when the element has none. */
   n = element( &doc, "<gfx>ship.png</gfx>" );
   s = xml_parseTexture( n, "gfx/%s", 2, 2, 0 );
   ASSERT_NE( s, nullptr );
   EXPECT_EQ( s->sx, 2. );
   gl_freeTexture( s );
   xmlFreeDoc( doc );

   n = element( &doc, "<gfx/>" );
   // An element without text names no image, so the result is null and there is nothing to free.
   EXPECT_EQ( xml_parseTexture( n, "gfx/%s", 1, 1, 0 ), nullptr );
   xmlFreeDoc( doc );
}
