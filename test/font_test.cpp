/*
 * Fonts and text: the stash cache, glyph packing, measuring, wrapping and
 * colour codes headless; drawing read back from a framebuffer under Xvfb.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <physfs.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "array.h"
#include "colour.h"
#include "conf.h"
#include "font.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_vbo.h"
#include "qlua.h"
#include "qlua_gfx_fixture.h"
#include "shot.h"
#include "testutil.h"

namespace {

const char *const DEFAULT_LIST = "Cabin-SemiBold.otf,NanumBarunGothicBold.ttf,"
                                 "SourceCodePro-Semibold.ttf";

/* Mounts the game's own pack, where the fonts live. */
class FontTest : public testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      if ( !PHYSFS_isInit() )
         ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) );
   }
   static void TearDownTestSuite( void ) { PHYSFS_deinit(); }

   void SetUp( void ) override
   {
      ASSERT_EQ( gl_fontInit( &font, DEFAULT_LIST, 14, FONT_PATH_PREFIX, 0 ),
                 0 );
   }
   void TearDown( void ) override { gl_freeFont( &font ); }

   Font font;

   /* Measured width of a text. */
   int width( const char *text ) { return gl_printWidthRaw( &font, text ); }

   /* The lines a text wraps into, as text. */
   std::vector<std::string> wrap( const char *text, int w, int nosoft = 0,
                                  std::vector<int> *widths = nullptr )
   {
      std::vector<std::string> lines;
      PrintLineIterator        iter;
      gl_printLineIteratorInit( &iter, &font, text, w );
      iter.no_soft_breaks = nosoft;
      while ( gl_printLineIteratorNext( &iter ) ) {
         lines.emplace_back( text + iter.l_begin, iter.l_end - iter.l_begin );
         if ( widths != nullptr )
            widths->push_back( iter.l_width );
         if ( lines.size() > 10000 )
            break;
      }
      return lines;
   }
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F( FontTest, StashesAreSharedByListAndSize )
{
   Font again, other, fresh;
   ASSERT_EQ( gl_fontInit( &again, DEFAULT_LIST, 14, FONT_PATH_PREFIX, 0 ), 0 );
   EXPECT_EQ( again.id, font.id );
   EXPECT_EQ( gl_fontGetStash( &font )->refcount, 2 );

   /* Another size is another stash, sharing the file contents. */
   ASSERT_EQ( gl_fontInit( &other, DEFAULT_LIST, 11, FONT_PATH_PREFIX, 0 ), 0 );
   EXPECT_NE( other.id, font.id );
   FontStash *a = gl_fontGetStash( &font ), *b = gl_fontGetStash( &other );
   ASSERT_EQ( array_size( a->ft ), 3 );
   ASSERT_EQ( array_size( b->ft ), 3 );
   for ( int i = 0; i < 3; i++ ) {
      EXPECT_EQ( a->ft[i].file, b->ft[i].file );
      EXPECT_NE( a->ft[i].face, b->ft[i].face );
      EXPECT_EQ( a->ft[i].file->refcount, 2 );
   }

   /* A font that asks not to be shared gets its own stash. */
   ASSERT_EQ( gl_fontInit( &fresh, DEFAULT_LIST, 14, FONT_PATH_PREFIX,
                           FONT_FLAG_DONTREUSE ),
              0 );
   EXPECT_NE( fresh.id, font.id );
   EXPECT_NE( fresh.id, other.id );

   /* A freed slot is taken by the next new font. */
   int freed = fresh.id;
   gl_freeFont( &fresh );
   EXPECT_EQ( gl_fontGetStash( &fresh ), nullptr );
   Font next;
   ASSERT_EQ( gl_fontInit( &next, "Cabin-SemiBold.otf", 20, FONT_PATH_PREFIX, 0 ),
              0 );
   EXPECT_EQ( next.id, freed );
   gl_freeFont( &next );

   /* One release leaves the shared stash usable; the next frees it. */
   gl_freeFont( &again );
   EXPECT_NE( gl_fontGetStash( &font ), nullptr );
   EXPECT_GT( width( "abc" ), 0 );
   gl_freeFont( &other );
   EXPECT_EQ( gl_fontGetStash( &other ), nullptr );
   EXPECT_EQ( gl_fontGetStash( &font )->ft[0].file->refcount, 1 );
}

TEST_F( FontTest, FilesOfAPackDirectoryAreMappedAndDrawFromTheMapping )
{
   FontStash *stsh = gl_fontGetStash( &font );
   ASSERT_EQ( array_size( stsh->ft ), 3 );
   for ( int i = 0; i < 3; i++ ) {
      EXPECT_TRUE( stsh->ft[i].file->mapped ) << stsh->ft[i].file->name;
      EXPECT_GT( stsh->ft[i].file->datasize, 0u );
   }
   /* A Latin glyph from the first face, a Hangul one from the fallback. */
   EXPECT_NE( gl_fontGetGlyph( stsh, 'A' ), nullptr );
   const FontGlyph *g = gl_fontGetGlyph( stsh, 0xD55C );
   ASSERT_NE( g, nullptr );
   EXPECT_EQ( g->ft_index, 1 );
}

TEST_F( FontTest, UnreadableFilesOnlyWarn )
{
   LogCapture log;
   Font       f;
   ASSERT_EQ( gl_fontInit( &f, "Cabin-SemiBold.otf,,nosuch.ttf,SourceCodePro-Semibold.ttf",
                           12, FONT_PATH_PREFIX, 0 ),
              0 );
   EXPECT_TRUE( log.contains( "Unable to read font: fonts/\n" ) );
   EXPECT_TRUE( log.contains( "Unable to read font: fonts/nosuch.ttf" ) );
   EXPECT_EQ( array_size( gl_fontGetStash( &f )->ft ), 2 );
   EXPECT_EQ( gl_fontAddFallback( &f, "NanumBarunGothicBold.ttf", FONT_PATH_PREFIX ),
              0 );
   EXPECT_EQ( gl_fontAddFallback( &f, "nosuch.ttf", FONT_PATH_PREFIX ), -1 );
   EXPECT_EQ( array_size( gl_fontGetStash( &f )->ft ), 3 );
   gl_freeFont( &f );

   /* A font with no face at all exists but has no glyphs. */
   log.clear();
   ASSERT_EQ( gl_fontInit( &f, "nosuch.ttf", 12, FONT_PATH_PREFIX, 0 ), 0 );
   EXPECT_EQ( gl_fontGetGlyph( gl_fontGetStash( &f ), 'a' ), nullptr );
   EXPECT_TRUE( log.contains( "Unable to load character '0x61'!" ) );
   EXPECT_EQ( gl_printWidthRaw( &f, "abc" ), 0 );
   gl_freeFont( &f );
}

TEST_F( FontTest, NonPositiveSizeIsRefused )
{
   for ( int h : { 0, -3 } ) {
      LogCapture log;
      Font       f = { 77, 88 };
      EXPECT_EQ( gl_fontInit( &f, DEFAULT_LIST, h, FONT_PATH_PREFIX, 0 ), -1 );
      EXPECT_TRUE( log.contains( "Warning: [gl_fontInit] " ) );
      EXPECT_EQ( f.id, 77 );
      EXPECT_EQ( f.h, 88 );
   }
}

TEST_F( FontTest, GlyphsAreCachedAndMissingOnesWarnOnce )
{
   FontStash       *stsh = gl_fontGetStash( &font );
   const FontGlyph *a    = gl_fontGetGlyph( stsh, 'a' );
   ASSERT_NE( a, nullptr );
   EXPECT_EQ( a->ft_index, 0 );
   EXPECT_GT( a->adv_x, 4.f );
   EXPECT_LT( a->adv_x, 14.f );
   int n = array_size( stsh->glyphs );
   EXPECT_EQ( gl_fontGetGlyph( stsh, 'a' ), a );
   EXPECT_EQ( array_size( stsh->glyphs ), n );

   /* Hangul comes from the first fallback. */
   EXPECT_EQ( gl_fontGetGlyph( stsh, 0xD55C )->ft_index, 1 );

   /* A character no face has warns once, then is the cached missing glyph. */
   LogCapture log;
   ASSERT_NE( gl_fontGetGlyph( stsh, 0x10FFF0 ), nullptr );
   EXPECT_TRUE( log.contains( "unicode character '0x10fff0' not found in font! Using missing glyph." ) );
   log.clear();
   gl_fontGetGlyph( stsh, 0x10FFF0 );
   EXPECT_EQ( log.err(), "" );

   /* A space has no image: a 0-pixel quad that still advances. */
   const FontGlyph *sp = gl_fontGetGlyph( stsh, ' ' );
   ASSERT_NE( sp, nullptr );
   EXPECT_GT( sp->adv_x, 0.f );
   const GLshort *v = &stsh->vbo_vert_data[2 * sp->vbo_id];
   EXPECT_EQ( v[0], v[2] );
}

namespace {
struct Rect {
   int atlas, x, y, w, h;
};
/* The atlas rectangle of a glyph, from its texture coordinates (one texel inside). */
Rect glyphRect( const FontStash *stsh, const FontGlyph *g )
{
   const GLfloat *t = &stsh->vbo_tex_data[2 * g->vbo_id];
   Rect           r;
   r.atlas = g->tex_index;
   r.x     = (int)lround( t[0] * stsh->tw ) - 1;
   r.y     = (int)lround( t[1] * stsh->th ) - 1;
   r.w     = (int)lround( t[2] * stsh->tw ) + 1 - r.x;
   r.h     = (int)lround( t[5] * stsh->th ) + 1 - r.y;
   return r;
}
} // namespace

TEST_F( FontTest, GlyphsArePackedOnShelvesWithoutOverlap )
{
   FontStash *stsh = gl_fontGetStash( &font );
   /* Latin and Hangul: many heights, several atlases. */
   std::vector<uint32_t> chars;
   for ( uint32_t c = 0x21; c < 0x7F; c++ )
      chars.push_back( c );
   for ( uint32_t c = 0xAC00; c < 0xAC00 + 20; c++ )
      chars.push_back( c );
   for ( uint32_t c : chars )
      ASSERT_NE( gl_fontGetGlyph( stsh, c ), nullptr );
   EXPECT_EQ( stsh->nvbo, array_size( stsh->glyphs ) );
   EXPECT_EQ( stsh->nvbo, array_size( stsh->glyphs ) );
   EXPECT_GT( array_size( stsh->atlases ), 1 );

   std::vector<Rect> rects;
   for ( int i = 0; i < array_size( stsh->glyphs ); i++ ) {
      const FontGlyph *g = &stsh->glyphs[i];
      /* Quads are numbered in the order glyphs were made. */
      ASSERT_EQ( g->vbo_id, 4 * i );
      Rect r = glyphRect( stsh, g );
      ASSERT_GE( r.x, 0 );
      ASSERT_GE( r.y, 0 );
      ASSERT_LE( r.x + r.w, stsh->tw );
      ASSERT_LE( r.y + r.h, stsh->th );
      /* The distance field is padded by 274 / 14 + 1 = 20 pixels a side. */
      ASSERT_GE( r.w, 40 );
      ASSERT_GE( r.h, 40 );
      rects.push_back( r );
   }
   for ( size_t i = 0; i < rects.size(); i++ )
      for ( size_t j = i + 1; j < rects.size(); j++ ) {
         const Rect &p = rects[i], &q = rects[j];
         bool overlap = ( p.atlas == q.atlas ) && ( p.x < q.x + q.w ) &&
                        ( q.x < p.x + p.w ) && ( p.y < q.y + q.h ) &&
                        ( q.y < p.y + p.h );
         ASSERT_FALSE( overlap ) << "glyphs " << i << " and " << j;
      }

   /* Shelves hold one height each and are stacked upwards. */
   for ( int a = 0; a < array_size( stsh->atlases ); a++ ) {
      const FontRow *rows = stsh->atlases[a].rows;
      for ( int r = 1; r < FONT_ATLAS_ROWS && rows[r].h > 0; r++ )
         EXPECT_EQ( rows[r].y, rows[r - 1].y + rows[r - 1].h );
   }
}

namespace {

/* Big-endian writers for a font file. */
void be16( std::string &s, unsigned v )
{
   s += (char)( ( v >> 8 ) & 0xFF );
   s += (char)( v & 0xFF );
}
void be32( std::string &s, uint32_t v )
{
   be16( s, v >> 16 );
   be16( s, v & 0xFFFF );
}

/*
 * The smallest TrueType font FreeType loads: glyph 1 a square a tenth of
 * the em wide, given to the count characters from first on (glyph 0, the
 * missing glyph, is empty).  Every character is a real glyph whose image
 * is tiny, so making thousands of them is cheap.
 */
std::string squareFont( uint32_t first, uint32_t count )
{
   std::string head, hhea, maxp, hmtx, cmap, loca, glyf, name, post;
   be32( head, 0x00010000 ); /* version */
   be32( head, 0x00010000 ); /* revision */
   be32( head, 0 );          /* checksum adjustment */
   be32( head, 0x5F0F3CF5 ); /* magic */
   be16( head, 0x000B );     /* flags */
   be16( head, 1000 );       /* units per em */
   head.append( 16, '\0' ); /* created, modified */
   for ( unsigned v : { 0u, 0u, 100u, 100u, 0u, 8u, 2u, 0u, 0u } )
      be16( head, v ); /* box, style, smallest size, direction, short loca, format */

   be32( hhea, 0x00010000 );
   for ( unsigned v : { 800u, 0xFF38u /* -200 */, 0u, 500u, 0u, 0u, 100u, 1u, 0u, 0u, 0u, 0u, 0u,
                        0u, 0u, 2u } )
      be16( hhea, v ); /* ...the last: two horizontal metrics */

   be32( maxp, 0x00010000 );
   for ( unsigned v : { 2u, 4u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u } )
      be16( maxp, v ); /* two glyphs, four points in one contour */

   for ( int g = 0; g < 2; g++ ) {
      be16( hmtx, 500 );
      be16( hmtx, 0 );
   }

   be16( cmap, 0 ); /* version */
   be16( cmap, 1 ); /* one subtable: Unicode, full repertoire */
   be16( cmap, 3 );
   be16( cmap, 10 );
   be32( cmap, 12 );
   be16( cmap, 13 ); /* format 13: one range of characters all to glyph 1 */
   be16( cmap, 0 );
   be32( cmap, 16 + 12 );
   be32( cmap, 0 );
   be32( cmap, 1 );
   be32( cmap, first );
   be32( cmap, first + count - 1 );
   be32( cmap, 1 );

   be16( glyf, 1 ); /* one contour */
   for ( unsigned v : { 0u, 0u, 100u, 100u, 3u, 0u } )
      be16( glyf, v ); /* box, its last point, no instructions */
   glyf.append( 4, '\x01' ); /* four points on the curve, coordinates as 16-bit deltas */
   for ( unsigned v : { 0u, 100u, 0u, 0xFF9Cu /* -100 */, 0u, 0u, 100u, 0u } )
      be16( glyf, v );
   glyf.append( glyf.size() % 4, '\0' );
   for ( unsigned v : { 0u, 0u, (unsigned)glyf.size() / 2 } )
      be16( loca, v ); /* glyph 0 empty, glyph 1 the square */

   be16( name, 0 );
   be16( name, 0 );
   be16( name, 6 );
   be32( post, 0x00030000 );
   post.append( 28, '\0' );

   const std::pair<const char *, std::string *> tables[] = {
      { "cmap", &cmap }, { "glyf", &glyf }, { "head", &head }, { "hhea", &hhea },
      { "hmtx", &hmtx }, { "loca", &loca }, { "maxp", &maxp }, { "name", &name },
      { "post", &post } };
   const unsigned n = sizeof( tables ) / sizeof( tables[0] );
   std::string    out, body;
   be32( out, 0x00010000 );
   for ( unsigned v : { n, 128u, 3u, n * 16 - 128 } )
      be16( out, v ); /* tables, search range, entry selector, range shift */
   uint32_t at = 12 + 16 * n;
   for ( const auto &t : tables ) {
      out.append( t.first, 4 );
      be32( out, 0 );
      be32( out, at + (uint32_t)body.size() );
      be32( out, (uint32_t)t.second->size() );
      body += *t.second;
      body.append( ( 4 - body.size() % 4 ) % 4, '\0' );
   }
   return out + body;
}

} // namespace

TEST_F( FontTest, GlyphQuadIndicesDoNotWrapAfterManyGlyphs )
{
   const int         n   = 16384 + 64;
   const std::string dir = testutil_tmpdir();
   ASSERT_TRUE( testutil_writeFile( dir + "/squares.ttf", squareFont( 0x4E00, n ) ) );
   ASSERT_TRUE( PHYSFS_mount( dir.c_str(), NULL, 1 ) );
   Font big;
   ASSERT_EQ( gl_fontInit( &big, "squares.ttf", FONT_SIZE_MAX, "", FONT_FLAG_DONTREUSE ), 0 );
   FontStash *stsh = gl_fontGetStash( &big );
   ASSERT_EQ( array_size( stsh->ft ), 1 );
   for ( int i = 0; i < n; i++ ) {
      ASSERT_NE( gl_fontGetGlyph( stsh, 0x4E00 + i ), nullptr );
      /* The client arrays start with room for 256 quads and double when full. */
      if ( i == 255 )
         EXPECT_EQ( stsh->mvbo, 256 );
      if ( i == 256 )
         EXPECT_EQ( stsh->mvbo, 512 );
   }
   ASSERT_EQ( array_size( stsh->glyphs ), n );
   for ( int i = 0; i < n; i++ )
      ASSERT_EQ( stsh->glyphs[i].vbo_id, 4 * i );
   ASSERT_EQ( stsh->nvbo, n );
   EXPECT_GE( stsh->mvbo, n );
   /* Looking a late glyph up again finds its own quad, not an early one. */
   const FontGlyph *late = gl_fontGetGlyph( stsh, 0x4E00 + 16384 + 3 );
   EXPECT_EQ( late->vbo_id, 4 * ( 16384 + 3 ) );
   EXPECT_EQ( late->codepoint, 0x4E00u + 16384 + 3 );
   gl_freeFont( &big );
   PHYSFS_unmount( dir.c_str() );
}

/* Characters no face has cost what one missing glyph costs: the first
 * makes the stash's missing glyph and warns, every other one (however
 * many, however often measured) is drawn with it; nothing grows. */
TEST_F( FontTest, CharactersNoFaceHasShareOneMissingGlyph )
{
   FontStash  *stsh = gl_fontGetStash( &font );
   std::string text;
   for ( uint32_t c = 0x100000; c < 0x100000 + 4000; c++ ) {
      const char utf8[5] = { (char)( 0xF0 | ( c >> 18 ) ), (char)( 0x80 | ( ( c >> 12 ) & 0x3F ) ),
                             (char)( 0x80 | ( ( c >> 6 ) & 0x3F ) ), (char)( 0x80 | ( c & 0x3F ) ),
                             0 };
      text += utf8;
   }
   int              n = array_size( stsh->glyphs );
   LogCapture       log;
   int              w       = width( text.c_str() );
   const FontGlyph *missing = gl_fontGetGlyph( stsh, 0x100000 );
   ASSERT_NE( missing, nullptr );
   EXPECT_EQ( w, (int)lround( 4000 * missing->adv_x ) );
   EXPECT_EQ( array_size( stsh->glyphs ), n + 1 );
   int a = array_size( stsh->atlases );
   for ( int i = 0; i < 3; i++ ) {
      EXPECT_EQ( width( text.c_str() ), w );
      EXPECT_EQ( wrap( text.c_str(), 1 << 20 ).size(), 1u );
   }
   EXPECT_EQ( array_size( stsh->glyphs ), n + 1 );
   EXPECT_EQ( array_size( stsh->atlases ), a );
   EXPECT_EQ( gl_fontGetGlyph( stsh, 0x10FFF0 ), missing );
   /* One warning in all, naming the first character that needed it. */
   EXPECT_EQ( log.err(), "Warning: [font_makeChar] Font 'fonts/SourceCodePro-Semibold.ttf' unicode "
                         "character '0x100000' not found in font! Using missing glyph.\n" );
}

TEST_F( FontTest, MeasuringIgnoresColourCodes )
{
   int digits = width( "12" );
   ASSERT_GT( digits, 0 );
   EXPECT_EQ( width( "12##" ), digits );
   EXPECT_EQ( width( "12#" ), digits );
   EXPECT_EQ( width( "#r12#0" ), digits );
   EXPECT_EQ( width( "#rword#0 more" ), width( "word more" ) );
   EXPECT_EQ( width( "" ), 0 );
   EXPECT_EQ( width( "ab\nabcd" ), width( "abcd" ) );
   EXPECT_EQ( width( "abcd\nab" ), width( "abcd" ) );
   EXPECT_GT( width( "abcd" ), width( "ab" ) );
   EXPECT_EQ( gl_printWidth( &font, "%d%s", 12, "##" ), digits );
}

TEST_F( FontTest, HeightCountsWrappedLines )
{
   EXPECT_EQ( gl_printHeightRaw( &font, 500, "" ), 0 );
   EXPECT_EQ( gl_printHeightRaw( &font, 500, "one line" ), 15 );
   EXPECT_EQ( gl_printHeightRaw( &font, 500, "one\ntwo\nthree" ), 57 );
}

TEST_F( FontTest, LimitSizeStopsBeforeTheOverflowingCharacter )
{
   FontStash *stsh = gl_fontGetStash( &font );
   int        w    = -1;
   EXPECT_EQ( font_limitSize( stsh, &w, "abc", 0 ), 0u );
   EXPECT_EQ( w, 0 );
   EXPECT_EQ( font_limitSize( stsh, &w, "abc", 1000 ), 3u );
   EXPECT_NEAR( w, width( "abc" ), 2 );
   int wa = width( "a" );
   /* The code after the last character that fits is consumed with it. */
   EXPECT_EQ( font_limitSize( stsh, NULL, "a#raa", wa ), 3u );
   EXPECT_EQ( font_limitSize( stsh, NULL, "a#raa", 2 * wa + 1 ), 4u );
   /* Multi-byte characters are never cut in the middle. */
   size_t n = font_limitSize( stsh, NULL, "\xed\x95\x9c\xea\xb8\x80", 18 );
   EXPECT_TRUE( n == 0 || n == 3 || n == 6 );
}

TEST_F( FontTest, WrappingBreaksAtSpacesThatFit )
{
   std::vector<int> widths;
   int              w = width( "abcd " ) + width( "e" );
   EXPECT_EQ( wrap( "abcd efgh", w, 0, &widths ), ( Lines{ "abcd", "efgh" } ) );
   EXPECT_EQ( widths[0], width( "abcd" ) );
   EXPECT_EQ( widths[1], width( "efgh" ) );

   /* Everything fits: one line. */
   EXPECT_EQ( wrap( "abcd efgh", 1000 ), ( Lines{ "abcd efgh" } ) );
   /* The last break that fits is used. */
   EXPECT_EQ( wrap( "aa bb cc dd", width( "aa bb cc" ) + 1 ),
              ( Lines{ "aa bb cc", "dd" } ) );
   /* Newlines always break; a final newline gives an empty last line. */
   EXPECT_EQ( wrap( "ab\ncd", 1000 ), ( Lines{ "ab", "cd" } ) );
   EXPECT_EQ( wrap( "ab\n", 1000 ), ( Lines{ "ab", "" } ) );
   EXPECT_EQ( wrap( "", 1000 ), ( Lines{ "" } ) );
   /* Colour codes stay with their text and take no width. */
   EXPECT_EQ( wrap( "#rabcd#0 efgh", w ), ( Lines{ "#rabcd#0", "efgh" } ) );
}

TEST_F( FontTest, WrappingFollowsUnicodeLineBreakRules )
{
   /* No line starts with closing punctuation: the break goes before "bb". */
   int w = width( "aa bb" ) + 1;
   ASSERT_LT( w, width( "aa bb." ) );
   EXPECT_EQ( wrap( "aa bb.", w ), ( Lines{ "aa", "bb." } ) );
   /* Nor between a number and its percent sign. */
   EXPECT_EQ( wrap( "aa 50%", width( "aa 50" ) + 1 ), ( Lines{ "aa", "50%" } ) );
   /* Hangul may break between syllables even without spaces. */
   const char *ko = "\xed\x95\x9c\xea\xb8\x80\xed\x95\x9c\xea\xb8\x80";
   Lines       kl = wrap( ko, width( "\xed\x95\x9c\xea\xb8\x80" ) + 1 );
   EXPECT_EQ( kl, ( Lines{ "\xed\x95\x9c\xea\xb8\x80", "\xed\x95\x9c\xea\xb8\x80" } ) );
   /* A hyphen allows a break after it. */
   int wk = std::max( width( "well-" ), width( "known" ) ) + 1;
   ASSERT_LT( wk, width( "well-known" ) );
   EXPECT_EQ( wrap( "well-known", wk ), ( Lines{ "well-", "known" } ) );
}

TEST_F( FontTest, WrappingCutsWordsThatDoNotFit )
{
   int w = width( "abc" ) + 1;
   EXPECT_EQ( wrap( "abcdefgh", w ), ( Lines{ "abc", "def", "gh" } ) );
   /* Every line holds at least one character. */
   EXPECT_EQ( wrap( "WW", 1 ), ( Lines{ "W", "W" } ) );
   EXPECT_EQ( wrap( "ab ", width( "ab" ) ), ( Lines{ "ab" } ) );
   /* Only hard breaks count without soft breaks, until a line overflows. */
   EXPECT_EQ( wrap( "aa bb cc", 1000, 1 ), ( Lines{ "aa bb cc" } ) );
   EXPECT_EQ( wrap( "aa bb\ncc", 1000, 1 ), ( Lines{ "aa bb", "cc" } ) );
   Lines cut = wrap( "aa bb cc", width( "aa b" ) + 1, 1 );
   EXPECT_EQ( cut, ( Lines{ "aa b", "b cc" } ) );
}

/*
 * Sizes of any text hold at the largest int and stay positive, rather than
 * wrapping round: a height of more lines, or a width of more characters,
 * than an int holds in pixels (a big size gets there with fewer of them).
 * Run in a child process: the old failure is a signed overflow, which the
 * sanitizer build ends the process for.
 */
TEST_F( FontTest, HugeTextsMeasureAsTheLargestSize )
{
   int status = testutil_runBounded(
      [&]() {
         Font big;
         if ( gl_fontInit( &big, "Cabin-SemiBold.otf", 400, FONT_PATH_PREFIX, 0 ) != 0 )
            return 3;
         const int   lh = (int)( 1.5 * 400 );
         std::string lines( (size_t)( INT_MAX / lh ) + 10, '\n' );
         lines += "x";
         std::string wide( (size_t)( INT_MAX / gl_printWidthRaw( &big, "W" ) ) + 10, 'W' );
         PrintLineIterator iter;
         gl_printLineIteratorInit( &iter, &big, wide.c_str(), INT_MAX );
         int got[] = {
            gl_printHeightRaw( &big, 100, lines.c_str() ),
            gl_printWidthRaw( &big, wide.c_str() ),
            gl_printLineIteratorNext( &iter ) ? iter.l_width : 0,
            /* An honest height is what it always was. */
            gl_printHeightRaw( &big, 100, "\n\nx" ) == 2 * lh + 401,
         };
         gl_freeFont( &big );
         if ( got[0] == INT_MAX && got[1] == INT_MAX && got[2] == INT_MAX && got[3] )
            return 0;
         fprintf( stderr, "height %d, width %d, line %d, honest %d\n", got[0], got[1], got[2],
                  got[3] );
         return 1;
      },
      300 );
   EXPECT_EQ( status, 0 );
}

TEST_F( FontTest, WrappingLongTextsKeepsEveryCharacter )
{
   /* Longer than the break analysis window, with and without room. */
   std::string text;
   for ( int i = 0; i < 300; i++ )
      text += ( i % 7 == 6 ) ? "#r" : "x";
   text += " tail\nend";
   Lines one = wrap( text.c_str(), 1000000 );
   ASSERT_EQ( one.size(), 2u );
   EXPECT_EQ( one[0], text.substr( 0, text.find( '\n' ) ) );
   EXPECT_EQ( one[1], "end" );

   std::string words;
   for ( int i = 0; i < 400; i++ )
      words += "word" + std::to_string( i ) + ( i % 13 == 0 ? "\n" : " " );
   Lines       lines = wrap( words.c_str(), 200 );
   std::string joined;
   for ( const std::string &l : lines ) {
      EXPECT_LE( width( l.c_str() ), 200 );
      joined += l + " ";
   }
   std::string flat = words;
   for ( char &c : flat )
      if ( c == '\n' )
         c = ' ';
   EXPECT_EQ( joined, flat + " " );
}

TEST( FontColour, CodeLetters )
{
   struct Case {
      char          code;
      const Colour *col;
   } cases[] = {
      { '0', nullptr },         { 'B', &cFontYellow },  { 'X', &cFontYellow },
      { 'y', &cFontYellow },    { 'C', &cFontGrey },    { 'n', &cFontGrey },
      { 'D', &cFontRed },       { 'r', &cFontRed },     { 'F', &cFontFriend },
      { 'G', &cFontBlue },      { 'b', &cFontBlue },    { 'H', &cFontHostile },
      { 'I', &cFontInert },     { 'N', &cFontNeutral }, { 'R', &cFontRestricted },
      { 'g', &cFontGreen },     { 'o', &cFontOrange },  { 'p', &cFontPurple },
      { 'w', &cFontWhite },
   };
   for ( const Case &c : cases ) {
      LogCapture log;
      EXPECT_EQ( gl_fontGetColour( c.code ), c.col ) << c.code;
      EXPECT_EQ( log.err(), "" );
   }
   LogCapture log;
   EXPECT_EQ( gl_fontGetColour( 'z' ), nullptr );
   EXPECT_TRUE( log.contains( "Warning: [gl_fontGetColour] Unknown font escape code 'z'" ) );
}

TEST( FontColour, StoreKeepsTheColourInEffect )
{
   struct Case {
      const char   *text;
      int           max; /* -1: whole text */
      const Colour *before, *after;
   } cases[] = {
      { "#rword", -1, nullptr, &cFontRed },
      { "#rword#0", -1, nullptr, nullptr },
      { "##", -1, &cFontBlue, &cFontBlue },
      { "a#gb#pc", -1, nullptr, &cFontPurple },
      { "ab#r", 4, nullptr, &cFontRed },
      /* A code whose letter lies beyond max is not counted. */
      { "ab#r", 3, &cFontBlue, &cFontBlue },
      { "#r", 0, nullptr, nullptr },
      { "#r#g", 3, nullptr, &cFontRed },
      /* A lone "#" at the end is nothing. */
      { "#", -1, &cFontGreen, &cFontGreen },
   };
   for ( const Case &c : cases ) {
      SCOPED_TRACE( testing::Message() << c.text << " max " << c.max );
      FontRestore r = { c.before };
      if ( c.max < 0 )
         gl_printStore( &r, c.text );
      else
         gl_printStoreMax( &r, c.text, c.max );
      EXPECT_EQ( r.col, c.after );
   }
}

TEST( FontColour, StoreMaxStaysInsideItsBuffer )
{
   /* A piece of a longer buffer without its own terminator. */
   for ( int len = 1; len <= 4; len++ ) {
      char *piece = (char *)malloc( len );
      memcpy( piece, "#r#g", len );
      FontRestore r;
      gl_printRestoreInit( &r );
      gl_printStoreMax( &r, piece, len );
      EXPECT_EQ( r.col, len >= 4 ? &cFontGreen : len >= 2 ? &cFontRed : nullptr )
         << len;
      free( piece );
   }
}

namespace {

/*
 * Drawing under Xvfb: text is printed into an offscreen framebuffer and
 * read back.  The framebuffer is sRGB, so linear colours come back
 * gamma-encoded; pixels are compared with a tolerance.
 */
class FontDraw : public testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_requireDisplay() );
      if ( !PHYSFS_isInit() )
         ASSERT_TRUE( PHYSFS_init( NULL ) );
      PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 );
      if ( gl_screen.window == NULL ) {
         conf_setDefaults();
         ASSERT_EQ( gl_init(), 0 );
      }
      if ( gl_fontGetStash( &gl_defFont ) == NULL )
         ASSERT_EQ( gl_fontInit( &gl_defFont, NULL, 14, FONT_PATH_PREFIX, 0 ),
                    0 );
      if ( fbo == 0 )
         ASSERT_EQ( gl_fboCreate( &fbo, &tex, W, H ), 1 );
   }
   static void TearDownTestSuite( void )
   {
      gl_freeFont( &gl_defFont );
      /* Closing the window also stops the driver's rendering threads, which
       * would otherwise still run while the leak checker stops the process
       * at exit. */
      glDeleteFramebuffers( 1, &fbo );
      glDeleteTextures( 1, &tex );
      fbo = tex = 0;
      gl_exit();
      PHYSFS_deinit();
      conf_cleanup();
   }

   /* Clears the framebuffer to black and draws into it with a W × H screen. */
   void begin( void )
   {
      glBindFramebuffer( GL_FRAMEBUFFER, fbo );
      glViewport( 0, 0, W, H );
      glClearColor( 0.f, 0.f, 0.f, 1.f );
      glClear( GL_COLOR_BUFFER_BIT );
      saved           = gl_view_matrix;
      gl_view_matrix  = gl_Matrix4_Ortho( 0., W, 0., H, -1., 1. );
   }
   /* Reads the framebuffer back (rows bottom up, RGBA). */
   void end( void )
   {
      pixels.resize( W * H * 4 );
      glReadPixels( 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data() );
      glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
      glViewport( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h );
      gl_view_matrix = saved;
      ASSERT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
   }
   const unsigned char *px( int x, int y ) { return &pixels[( y * W + x ) * 4]; }
   /* Whether a pixel was drawn on (not the black background). */
   bool lit( int x, int y )
   {
      const unsigned char *p = px( x, y );
      return p[0] + p[1] + p[2] > 60;
   }
   /* Leftmost and rightmost lit columns in rows [y0, y1), -1 when none. */
   void extent( int y0, int y1, int *left, int *right )
   {
      *left = *right = -1;
      for ( int x = 0; x < W; x++ )
         for ( int y = y0; y < y1; y++ )
            if ( lit( x, y ) ) {
               if ( *left < 0 )
                  *left = x;
               *right = x;
               break;
            }
   }

   /* Makes glyphs of 'I' and then of the Hangul syllables until they fill
    * the stash's first atlas: the first syllable that went into a second
    * one, or 0 when they could not be made or did not fill it. */
   static uint32_t secondAtlasGlyph( FontStash *stsh )
   {
      if ( gl_fontGetGlyph( stsh, 'I' ) == nullptr )
         return 0;
      uint32_t ch = 0xAC00;
      for ( ; ch < 0xD7A4 && array_size( stsh->atlases ) < 2; ch++ )
         if ( gl_fontGetGlyph( stsh, ch ) == nullptr )
            return 0;
      return ( array_size( stsh->atlases ) == 2 ) ? ch - 1 : 0;
   }
   /* A character of the Basic Multilingual Plane past U+07FF in UTF-8. */
   static std::string utf8( uint32_t ch )
   {
      const char s[4] = { (char)( 0xE0 | ( ch >> 12 ) ), (char)( 0x80 | ( ( ch >> 6 ) & 0x3F ) ),
                          (char)( 0x80 | ( ch & 0x3F ) ), '\0' };
      return s;
   }

   static const int    W = 512, H = 128;
   static GLuint       fbo, tex;
   Matrix4             saved;
   std::vector<unsigned char> pixels;
};
GLuint FontDraw::fbo = 0, FontDraw::tex = 0;

/* A font made and measured before the window exists, drawn after. */
class FontLateGL : public FontDraw {
protected:
   static void SetUpTestSuite( void )
   {
      if ( !PHYSFS_isInit() )
         ASSERT_TRUE( PHYSFS_init( NULL ) );
      PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 );
      ASSERT_EQ( gl_fontInit( &gl_defFont, NULL, 14, FONT_PATH_PREFIX, 0 ), 0 );
      ASSERT_GT( gl_printWidthRaw( NULL, "IIII" ), 0 );
      FontDraw::SetUpTestSuite();
   }
};

int srgbByte( double linear )
{
   double s = ( linear <= 0.0031308 ) ? 12.92 * linear
                                      : 1.055 * pow( linear, 1. / 2.4 ) - 0.055;
   return (int)lround( s * 255. );
}

} // namespace

TEST_F( FontLateGL, GlyphsMeasuredBeforeTheWindowAreDrawn )
{
   int measured = gl_printWidthRaw( NULL, "IIII" );
   begin();
   gl_printRaw( NULL, 20, 40, &cWhite, 0, "IIII" );
   end();
   int left, right;
   extent( 30, 70, &left, &right );
   EXPECT_GE( left, 0 ) << "nothing drawn";
   /* The glyphs were made again, with their images in GL textures. */
   FontStash *stsh = gl_fontGetStash( &gl_defFont );
   ASSERT_GT( array_size( stsh->atlases ), 0 );
   EXPECT_NE( stsh->atlases[0].id, 0u );
   EXPECT_EQ( gl_printWidthRaw( NULL, "IIII" ), measured );
}

TEST_F( FontDraw, DrawnWidthMatchesMeasuredWidth )
{
   const char *texts[] = { "Kelvaran", "#rRed#0 and plain", "MMMM iiii WWWW" };
   for ( const char *text : texts ) {
      SCOPED_TRACE( text );
      begin();
      gl_printRaw( NULL, 20, 40, &cWhite, 0, text );
      end();
      int left, right;
      extent( 30, 70, &left, &right );
      ASSERT_GE( left, 0 ) << "nothing drawn";
      int drawn    = right - left + 1;
      int measured = gl_printWidthRaw( NULL, text );
      /* Side bearings of the first and last glyph are inside the advance. */
      EXPECT_NEAR( drawn, measured, 4 );
      EXPECT_NEAR( left, 21, 3 );
      /* Nothing is drawn far below the baseline or above the text. */
      int l2, r2;
      extent( 0, 30, &l2, &r2 );
      EXPECT_EQ( l2, -1 );
   }
}

TEST_F( FontDraw, ColourCodesChangeTheColour )
{
   /* "#r" turns the word red; "#0" returns to the print's own colour. */
   Colour green = { 0.f, 1.f, 0.f, 1.f };
   begin();
   gl_printRaw( NULL, 10, 40, &green, 0, "#rIIIIIIII#0IIIIIIII" );
   end();
   int split = 10 + gl_printWidthRaw( NULL, "IIIIIIII" );
   int red = 0, grn = 0;
   /* Fully covered pixels show the exact colour; edges blend with black. */
   for ( int y = 0; y < H; y++ )
      for ( int x = 0; x < W; x++ ) {
         const unsigned char *p = px( x, y );
         if ( p[0] >= 250 ) {
            EXPECT_LT( x, split ) << "red right of the code at " << x << "," << y;
            EXPECT_NEAR( p[1], srgbByte( cFontRed.g ), 8 ) << x << "," << y;
            EXPECT_NEAR( p[2], srgbByte( cFontRed.b ), 8 ) << x << "," << y;
            red++;
         }
         if ( p[1] >= 250 ) {
            EXPECT_GT( x, split - 3 ) << "green left of the code at " << x << "," << y;
            EXPECT_LE( p[0], 8 ) << x << "," << y;
            EXPECT_LE( p[2], 8 ) << x << "," << y;
            grn++;
         }
      }
   EXPECT_GT( red, 20 );
   EXPECT_GT( grn, 20 );
}

TEST_F( FontDraw, WrappedTextKeepsItsColourAndStaysInItsBox )
{
   /* A red code on the first line keeps the second line red; lines that do
    * not fit above the box's bottom are not drawn. */
   begin();
   gl_printTextRaw( NULL, 60, 50, 10, 10, 0, &cWhite, 0,
                    "#rIIII IIII IIII IIII IIII IIII" );
   end();
   for ( int y = 0; y < H; y++ )
      for ( int x = 0; x < W; x++ ) {
         const unsigned char *p = px( x, y );
         if ( p[0] > 200 )
            EXPECT_LT( p[1], 200 ) << "white pixel at " << x << "," << y;
      }
   /* Box of height 50 at size 14: baselines at 46 and 25, the third (4) is below the box. */
   int top, bottom;
   extent( 40, 62, &top, &bottom );
   EXPECT_GE( top, 0 );
   extent( 19, 40, &top, &bottom );
   EXPECT_GE( top, 0 );
   extent( 0, 20, &top, &bottom );
   EXPECT_EQ( top, -1 );
}

TEST_F( FontDraw, ManyGlyphsInOneStashDrawTheirOwnShapes )
{
   /* Past 16384 quads a 16-bit vertex index would wrap onto early glyphs. */
   Font f;
   ASSERT_EQ( gl_fontInit( &f, "NanumBarunGothicBold.ttf", 14,
                           FONT_PATH_PREFIX, FONT_FLAG_DONTREUSE ),
              0 );
   FontStash *stsh = gl_fontGetStash( &f );
   {
      LogCapture log;
      for ( int i = 0; i < 16384; i++ )
         ASSERT_NE( gl_fontGetGlyph( stsh, 0x100000 + i ), nullptr );
   }
   /* Quad 16384 is a real glyph; it must not draw quad 0's empty box. */
   begin();
   gl_printRaw( &f, 20, 40, &cWhite, 0, "I" );
   end();
   int left, right;
   extent( 30, 70, &left, &right );
   EXPECT_GE( left, 0 );
   gl_freeFont( &f );
}

/*
 * Text of every kind of print at once: colour codes (a doubled "#", an
 * unknown code, "#0"), outlines on and off, a translucent colour, a
 * fallback face's glyphs, a second size, a wrapped box, a centred print, a
 * colour carried over to the next print and a pen placed by a rotated
 * matrix.  Its pixels are compared with "text_scene.png", taken from the
 * drawing made one glyph per draw.  Glyph corners computed on the CPU
 * instead of by the matrix on the GPU may move an edge's coverage by a
 * step; a pixel whose channel moves by more than TEXT_TOLERANCE counts as
 * bad, and only a few such pixels are allowed.
 */
#define TEXT_TOLERANCE 2
#define TEXT_BAD_PIXELS_MAX 12

TEST_F( FontDraw, TextSceneLooksAsBefore )
{
   Font small;
   ASSERT_EQ( gl_fontInit( &small, NULL, 10, FONT_PATH_PREFIX, 0 ), 0 );
   Colour half = { 0.9f, 0.8f, 0.3f, 0.6f };
   begin();
   {
      LogCapture log; /* the unknown code warns */
      gl_printRaw( NULL, 4, 112, &cWhite, -1, "Kelvaran #rred#0 plain 100## #gGreen #zodd" );
      gl_printRaw( NULL, 4.4, 94.6, &half, 0, "Translucent, no outline: AVAWAy" );
      gl_printRaw( &small, 6, 80, NULL, -1, "Small print \xed\x95\x9c\xea\xb8\x80 #oorange" );
      gl_printTextRaw( NULL, 150, 60, 4, 8, 0, &cFontGrey, -1,
                       "#bA wrapped paragraph keeps its colour from line to line." );
      gl_printMidRaw( &small, 150, 170, 70, &cWhite, -1, "centred #pmid#0 text" );
      gl_printRaw( NULL, 330, 70, &cWhite, -1, "#yGold starts" );
      gl_printRestoreLast();
      gl_printRaw( NULL, 330, 52, &cWhite, -1, "and carries on" );
      Matrix4 H = gl_view_matrix;
      gl_Matrix4_Translate( &H, 200., 20. );
      gl_Matrix4_Rotate2d( &H, 0.3 );
      gl_printRawH( NULL, &H, &cFontGreen, -1, "Tilted #Hhostile" );
   }
   end();
   gl_freeFont( &small );
   EXPECT_TRUE( shot_looksAsBefore( pixels.data(), W, H, "text_scene.png",
                                    TEST_DATA_DIR "/font/text_scene.png", TEXT_TOLERANCE,
                                    TEXT_BAD_PIXELS_MAX, 4000 ) );
}

/*
 * A glyph is drawn over the part of its quad that can show.  The same
 * texts drawn again with every glyph's full quad (the padding the shader
 * discards) must give the very same pixels: with and without outline,
 * translucent, over a lit background, and enlarged and turned so that a
 * texel covers several pixels.
 */
TEST_F( FontDraw, GlyphsCutToWhatShowsDrawAsTheirFullQuads )
{
   Font f;
   ASSERT_EQ( gl_fontInit( &f, NULL, 14, FONT_PATH_PREFIX, FONT_FLAG_DONTREUSE ), 0 );
   FontStash *stsh = gl_fontGetStash( &f );
   ASSERT_NE( stsh, nullptr );
   const Colour grey = { 0.35f, 0.4f, 0.45f, 1.f }, half = { 0.9f, 0.8f, 0.3f, 0.55f };
   auto draw = [&]( std::vector<unsigned char> *out ) {
      begin();
      gl_renderRect( 0., 0., W, H / 2., &grey );
      gl_printRaw( &f, 4.3, 100.6, &cWhite, -1, "Outlined: Wg@Qj, #rred#0 _|" );
      gl_printRaw( &f, 260, 100, &half, 0, "Plain AVAWAy fij" );
      gl_printRaw( &f, 6, 40, &cFontGreen, -1, "Over grey: Mq%&" );
      Matrix4 M = gl_view_matrix;
      gl_Matrix4_Translate( &M, 250., 8. );
      gl_Matrix4_Rotate2d( &M, 0.2 );
      gl_Matrix4_Scale( &M, 3.3, 3.3 );
      gl_printRawH( &f, &M, &half, -1, "Bg,8" );
      end();
      *out = pixels;
   };
   std::vector<unsigned char> cut, full;
   draw( &cut );
   int shrunk = 0;
   for ( int i = 0; i < array_size( stsh->glyphs ); i++ ) {
      FontGlyph     *g = &stsh->glyphs[i];
      const GLshort *v = &stsh->vbo_vert_data[2 * g->vbo_id];
      const GLfloat *t = &stsh->vbo_tex_data[2 * g->vbo_id];
      const GLfloat  q[8] = { (GLfloat)v[0], (GLfloat)v[5], (GLfloat)v[2], (GLfloat)v[1],
                              t[0],          t[1],          t[2],          t[5] };
      shrunk += ( g->shown[2] - g->shown[0] ) < ( q[2] - q[0] );
      memcpy( g->shown, q, sizeof( q ) );
   }
   EXPECT_GT( shrunk, 10 ) << "the glyphs were not cut";
   draw( &full );
   auto d = testutil_comparePixels( cut, full, W, H, "glyphs-cut.png", "glyphs-full.png" );
   EXPECT_GT( d.lit, 2000 );
   EXPECT_EQ( d.differ, 0 );
   gl_freeFont( &f );
}

/* A run whose glyphs live in two atlases draws each from its own. */
TEST_F( FontDraw, ARunAcrossAtlasesDrawsEveryGlyph )
{
   Font f;
   ASSERT_EQ( gl_fontInit( &f, "NanumBarunGothicBold.ttf", 40, FONT_PATH_PREFIX,
                           FONT_FLAG_DONTREUSE ),
              0 );
   FontStash *stsh = gl_fontGetStash( &f );
   uint32_t   ch   = secondAtlasGlyph( stsh );
   ASSERT_NE( ch, 0u ) << "the glyphs did not fill an atlas";
   ASSERT_NE( gl_fontGetGlyph( stsh, ch )->tex_index, gl_fontGetGlyph( stsh, 'I' )->tex_index );
   std::string s    = "I" + utf8( ch ) + "I";
   const char *text = s.c_str();
   begin();
   gl_printRaw( &f, 20, 40, &cWhite, 0, text );
   end();
   int left, right;
   extent( 30, 90, &left, &right );
   ASSERT_GE( left, 0 ) << "nothing drawn";
   EXPECT_NEAR( right - left + 1, gl_printWidthRaw( &f, text ), 8 );
   /* The middle glyph from the second atlas shows between the two bars. */
   int lit = 0, wI = gl_printWidthRaw( &f, "I" );
   for ( int x = left + wI + 2; x < right - wI - 2; x++ )
      for ( int y = 30; y < 90; y++ )
         lit += this->lit( x, y );
   EXPECT_GT( lit, 40 );
   gl_freeFont( &f );
}

/*
 * Prints in a batch share draw calls, each run placed and outlined as its
 * own.  The same scene printed one by one and in a batch must give the
 * very same pixels: more runs than one draw places, texts that overlap
 * (later glyphs are depth-tested against earlier ones), outlined and
 * plain, translucent, turned, a run whose glyphs change atlas in the
 * middle of the batch, and prints in turn from more fonts' atlases than a
 * draw samples.
 */
TEST_F( FontDraw, PrintsInABatchDrawAsPrintedOneByOne )
{
   Font f;
   ASSERT_EQ( gl_fontInit( &f, "NanumBarunGothicBold.ttf", 24, FONT_PATH_PREFIX,
                           FONT_FLAG_DONTREUSE ),
              0 );
   uint32_t ch = secondAtlasGlyph( gl_fontGetStash( &f ) );
   ASSERT_NE( ch, 0u ) << "the glyphs did not fill an atlas";
   Font more[3];
   for ( int k = 0; k < 3; k++ )
      ASSERT_EQ( gl_fontInit( &more[k], NULL, 11 + 7 * k, FONT_PATH_PREFIX, FONT_FLAG_DONTREUSE ),
                 0 );
   std::string s      = "I" + utf8( ch ) + "Ib" + utf8( ch );
   const char *across = s.c_str();
   const Colour grey = { 0.35f, 0.4f, 0.45f, 1.f }, half = { 0.9f, 0.8f, 0.3f, 0.55f };
   auto draw = [&]( bool batched, std::vector<unsigned char> *out ) {
      begin();
      glClear( GL_DEPTH_BUFFER_BIT );
      gl_renderRect( 0., 0., W, H / 2., &grey );
      if ( batched )
         gl_printBatchBegin();
      for ( int i = 0; i < 23; i++ ) {
         char text[32];
         snprintf( text, sizeof( text ), "#%cRun %d: Wg@Qj", "0rgbo"[i % 5], i );
         gl_printRaw( NULL, 3.3 + 21.7 * i, 8. + 5.5 * ( i % 17 ), ( i % 3 ) ? &cWhite : &half,
                      ( i % 2 ) ? -1 : 0, text );
         gl_printRaw( &more[i % 3], 12. + 21. * i, 64. + 7. * ( i % 7 ), &half, i % 2 - 1,
                      "Six fonts, #gtaken in turn" );
         if ( i == 15 ) {
            gl_printRaw( &f, 200.5, 60., &cFontGreen, -1, across );
            gl_printBatchBegin(); /* batches nest */
            gl_printMidRaw( &gl_defFont, 120, 280, 30, &half, -1, "#yCentred#0, nested" );
            gl_printBatchEnd();
         }
      }
      Matrix4 M = gl_view_matrix;
      gl_Matrix4_Translate( &M, 400., 20. );
      gl_Matrix4_Rotate2d( &M, 0.3 );
      gl_printRawH( NULL, &M, &cFontGreen, -1, "Tilted #Hhostile" );
      if ( batched )
         gl_printBatchEnd();
      end();
      *out = pixels;
   };
   std::vector<unsigned char> alone, batch;
   draw( false, &alone );
   draw( true, &batch );
   auto d = testutil_comparePixels( alone, batch, W, H, "print-alone.png", "print-batch.png" );
   EXPECT_GT( d.lit, 8000 );
   EXPECT_EQ( d.differ, 0 );
   gl_freeFont( &f );
   for ( Font &m : more )
      gl_freeFont( &m );
}

namespace {

/* Text work asked for by scripts, headless: the built-in fonts and a fresh
 * script state per test (the script graphics tests' runner, without their
 * window). */
class FontScript : public testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      if ( !PHYSFS_isInit() )
         ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) );
      conf_setDefaults();
   }
   static void TearDownTestSuite( void )
   {
      PHYSFS_deinit();
      conf_cleanup();
   }
   void SetUp( void ) override
   {
      lua_init();
      ASSERT_EQ( gl_fontInit( &gl_defFont, NULL, conf.font_size_def, FONT_PATH_PREFIX, 0 ), 0 );
      ASSERT_EQ( gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, FONT_PATH_PREFIX, 0 ), 0 );
      env = QluaGfxFixture::gfxEnv( 1 );
   }
   void TearDown( void ) override
   {
      gl_freeFont( &gl_defFont );
      gl_freeFont( &gl_smallFont );
      lua_exit();
   }

   std::string run( const char *code ) { return QluaGfxFixture::run( env, code ); }
   static int64_t native( void )
   {
      QluaMem mem;
      qlua_memStats( &mem );
      return mem.native;
   }

   qlua_env env = QLUA_NOREF;
};

} // namespace

/*
 * A script that measures every Hangul syllable in one call asks for
 * thousands of new glyphs, each costing milliseconds: it is stopped by its
 * budget (before, each glyph was charged a twentieth of its cost and the
 * call ran into the processor time backstop), and the glyphs it did make
 * count for scripts until their font goes.  The engine's own text goes on.
 */
TEST_F( FontScript, AGlyphFloodIsStoppedByItsBudgetAndCounted )
{
   FontStash *stsh   = gl_fontGetStash( &gl_defFont );
   int        before = array_size( stsh->glyphs );
   int64_t    held   = native();
   /* A quarter of the game's budget: the backstop is as far off as ever. */
   qlua_setBudget( QLUA_BUDGET / 4 );
   std::string got   = run( "local utf8 = require( 'utf8' )\n"
                            "for i = 0, 11171 do gfx.printDim( false, utf8.char( 0xAC00 + i ) ) end\n"
                            "return 'all made'" );
   qlua_setBudget( 0 );
   EXPECT_NE( got.find( "it ran past its budget of 5000000 instructions." ), std::string::npos ) << got;
   int made = array_size( stsh->glyphs ) - before;
   EXPECT_GT( made, 0 );
   EXPECT_LT( made, 11172 );
   EXPECT_GE( native() - held, (int64_t)made * FONT_GLYPH_BYTES );
   /* Outside a call a glyph is made whatever the call spent. */
   EXPECT_NE( gl_fontGetGlyph( stsh, 0xD7A3 ), nullptr );
   /* The next call runs on a budget of its own. */
   EXPECT_EQ( run( "return gfx.printDim( false, 'x' ) > 0" ), "true" );
   /* The font gives them back when it goes. */
   gl_freeFont( &gl_defFont );
   EXPECT_EQ( native(), held );
   ASSERT_EQ( gl_fontInit( &gl_defFont, NULL, conf.font_size_def, FONT_PATH_PREFIX, 0 ), 0 );
}

/* Characters no face has, measured by a script call after call, cost a
 * lookup each: the font's memory does not grow, and one warning is all. */
TEST_F( FontScript, MissingCharactersMeasuredEveryCallDoNotGrowTheFont )
{
   ASSERT_EQ( run( "local utf8 = require( 'utf8' )\n"
                   "local t = {} for i = 1, 4000 do t[i] = utf8.char( 0x100000 + i ) end\n"
                   "T = table.concat( t )" ),
              "" );
   FontStash *stsh = gl_fontGetStash( &gl_defFont );
   LogCapture log;
   ASSERT_EQ( run( "return gfx.printDim( false, T ) > 0" ), "true" );
   int     n    = array_size( stsh->glyphs );
   int     a    = array_size( stsh->atlases );
   int64_t held = native();
   for ( int i = 0; i < 20; i++ )
      ASSERT_EQ( run( "return gfx.printDim( false, T ) > 0, gfx.printDim( false, T, 300 ) > 0" ),
                 "true|true" );
   EXPECT_EQ( array_size( stsh->glyphs ), n );
   EXPECT_EQ( array_size( stsh->atlases ), a );
   EXPECT_EQ( native(), held );
   EXPECT_EQ( log.err(), "Warning: [font_makeChar] Font 'fonts/SourceCodePro-Semibold.ttf' unicode "
                         "character '0x100001' not found in font! Using missing glyph.\n" );
}

/*
 * The largest honest use: every printable character in the pack's fonts at
 * each of the sizes the game uses, new glyphs all, in one call, with their
 * fields in the disk cache as any run after the first finds them.
 */
TEST_F( FontScript, ThePacksFontsAtTheirSizesAreMeasuredFarInsideTheBudget )
{
   const int sizes[] = { conf.font_size_console, conf.font_size_small, conf.font_size_def,
                         conf.font_size_intro };
   for ( int h : sizes ) {
      Font warm;
      ASSERT_EQ( gl_fontInit( &warm, NULL, h, FONT_PATH_PREFIX, FONT_FLAG_DONTREUSE ), 0 );
      for ( uint32_t c = 0x20; c < 0x7F; c++ )
         gl_fontGetGlyph( gl_fontGetStash( &warm ), c );
      gl_freeFont( &warm );
   }
   std::string code = "local A = '' for c = 32, 126 do A = A .. string.char( c ) end\n"
                      "local w = gfx.printDim( false, A ) + gfx.printDim( true, A )\n";
   for ( int h : sizes )
      code += "w = w + font.new( " + std::to_string( h ) + " ):width( A )\n";
   code += "return w > 0";
   qlua_budgetPeakReset();
   EXPECT_EQ( run( code.c_str() ), "true" );
   QluaPeak peak;
   qlua_budgetPeak( &peak );
   EXPECT_LT( peak.steps, QLUA_BUDGET / 3 );
}
