/*
 * Textures: collision-map bits and thresholds and sprite cells (headless),
 * then the cache, image loading and the on-disk collision cache under Xvfb.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <physfs.h>
#include <SDL2/SDL_image.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <dirent.h>
#include <dlfcn.h>
#include <ctype.h>
#include <time.h>
#include <utime.h>
#include <webp/encode.h>
#include <sys/stat.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "collision.h"
#include "conf.h"
#include "md5.h"
#include "opengl.h"
#include "opengl_tex.h"
#include "qdata.h"
#include "qlua_meter.h"
#include "testutil.h"
#include "threadpool.h"
#include "vec2.h"

namespace {

/* A surface of the given format whose pixels all have alpha 0 except the ones set. */
SDL_Surface *surfaceOf( Uint32 format, int w, int h )
{
   SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat( 0, w, h, 32, format );
   SDL_FillRect( s, NULL, SDL_MapRGBA( s->format, 10, 20, 30, 0 ) );
   return s;
}

void setAlpha( SDL_Surface *s, int x, int y, Uint8 a )
{
   Uint32 *p = (Uint32 *)( (Uint8 *)s->pixels + y * s->pitch ) + x;
   *p        = SDL_MapRGBA( s->format, 10, 20, 30, a );
}

int bit( const uint8_t *map, int n )
{
   return ( map[n / 8] >> ( n % 8 ) ) & 1;
}

TEST( CollisionMap, BitsAndThresholds )
{
   /* A 3x3 image: pixel (2, 2) is bit 8, bit 0 of the second byte. */
   SDL_Surface *s = surfaceOf( SDL_PIXELFORMAT_RGBA32, 3, 3 );
   setAlpha( s, 2, 2, 255 );
   uint8_t *map = gl_mapTrans( s, -1, -1 );
   EXPECT_EQ( map[0], 0 );
   EXPECT_EQ( map[1], 1 );
   free( map );
   SDL_FreeSurface( s );

   /* The threshold is a tenth of the alpha mask, floored. */
   const struct {
      Uint32 format;
      Uint8  alpha;
      int    set;
   } cases[] = {
      { SDL_PIXELFORMAT_RGBA32, 26, 1 },   /* mask FF000000: 427819008 */
      { SDL_PIXELFORMAT_RGBA32, 25, 0 },
      { SDL_PIXELFORMAT_RGBA8888, 25, 1 }, /* mask FF: 25 */
      { SDL_PIXELFORMAT_RGBA8888, 24, 0 },
      { SDL_PIXELFORMAT_RGBA32, 0, 0 },
      { SDL_PIXELFORMAT_RGBA32, 255, 1 },
   };
   for ( const auto &c : cases ) {
      s = surfaceOf( c.format, 4, 2 );
      setAlpha( s, 1, 1, c.alpha );
      map = gl_mapTrans( s, -1, -1 );
      EXPECT_EQ( bit( map, 5 ), c.set ) << SDL_GetPixelFormatName( c.format )
                                       << " alpha " << (int)c.alpha;
      EXPECT_EQ( bit( map, 0 ), 0 );
      free( map );
      SDL_FreeSurface( s );
   }

   /* Without an alpha channel everything collides. */
   s   = SDL_CreateRGBSurfaceWithFormat( 0, 5, 2, 24, SDL_PIXELFORMAT_RGB24 );
   map = gl_mapTrans( s, -1, -1 );
   EXPECT_EQ( map[0], 0xFF );
   EXPECT_EQ( map[1], 0x03 );
   free( map );
   SDL_FreeSurface( s );
}

TEST( SpriteFromDir, CellsAndFaults )
{
   Texture t = {};
   t.sx      = 8;
   t.sy      = 8;
   const struct {
      double dir;
      int    col, row;
   } cases[] = {
      { 0., 0, 0 },
      { 2. * M_PI - 1e-9, 0, 0 }, /* wraps to cell 64 mod 64 */
      { M_PI, 0, 4 },             /* cell 32 */
      { 2. * M_PI / 64. * 9., 1, 1 },
      { 2. * M_PI / 64. * 8.4, 0, 1 },
      { 2. * M_PI * 3. + M_PI, 0, 4 }, /* whole turns do not matter */
      { 1e300, -1, -1 },               /* in range, whatever it is */
   };
   for ( const auto &c : cases ) {
      int col = -9, row = -9;
      gl_getSpriteFromDir( &col, &row, &t, c.dir );
      if ( c.col < 0 ) {
         EXPECT_TRUE( col >= 0 && col < 8 && row >= 0 && row < 8 );
         continue;
      }
      EXPECT_EQ( col, c.col ) << c.dir;
      EXPECT_EQ( row, c.row ) << c.dir;
   }

   /* Bad grids and directions are refused with a warning and give cell (0, 0). */
   const struct {
      double sx, sy, dir;
      const char *warning;
   } faults[] = {
      { 0, 8, 1., "invalid sprite grid of 0 by 8" },
      { 8, 0, 1., "invalid sprite grid of 8 by 0" },
      { -2, 3, 1., "invalid sprite grid of -2 by 3" },
      { 8, 8, -0.5, "is not in [0, 2pi)" },
      { 8, 8, NAN, "is not in [0, 2pi)" },
   };
   for ( const auto &f : faults ) {
      Texture    b = {};
      LogCapture log;
      b.sx = f.sx;
      b.sy = f.sy;
      int col = -9, row = -9;
      gl_getSpriteFromDir( &col, &row, &b, f.dir );
      EXPECT_EQ( col, 0 );
      EXPECT_EQ( row, 0 );
      EXPECT_TRUE( log.contains( f.warning ) ) << log.err();
   }
}

TEST( SpriteGrid, EmptyGridsAreRefused )
{
   const int grids[][2] = { { 0, 8 }, { 8, 0 }, { 0, 0 }, { -1, 4 } };
   for ( const auto &g : grids ) {
      LogCapture log;
      EXPECT_EQ( gl_newSprite( "gfx/sheet.png", g[0], g[1], 0 ), nullptr );
      EXPECT_TRUE( log.contains( "invalid sprite grid" ) );
      log.clear();
      SDL_Surface *s = surfaceOf( SDL_PIXELFORMAT_RGBA32, 4, 4 );
      EXPECT_EQ( gl_loadImagePad( NULL, s, 0, 4, 4, g[0], g[1], 1 ), nullptr );
      EXPECT_TRUE( log.contains( "invalid sprite grid" ) );
   }
}

/* The processor time this process has used, in seconds. */
double processSeconds( void )
{
   struct timespec ts;
   clock_gettime( CLOCK_PROCESS_CPUTIME_ID, &ts );
   return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

/* The process's peak resident memory in KiB (VmHWM), or -1. */
long peakKiB( void )
{
   FILE *f = fopen( "/proc/self/status", "r" );
   if ( f == NULL )
      return -1;
   char line[256];
   long kib = -1;
   while ( fgets( line, sizeof( line ), f ) != NULL )
      if ( sscanf( line, "VmHWM: %ld kB", &kib ) == 1 )
         break;
   fclose( f );
   return kib;
}

std::string fixture( const char *path )
{
   return testutil_readFile( std::string( TEST_DATA_DIR "/opengl_tex/" ) + path );
}

/* The files whose headers declare more pixels than a texture may have:
 * 20000 x 20000 in a PNG, the most a lossless WebP can say (16384 x 16384),
 * and 20000 x 20000 on an extended WebP's canvas.  Each is under a hundred
 * bytes, with a body far too short for what it declares. */
const char *const declaredHuge[] = { "gfx/huge/declared.png", "gfx/huge/declared_vp8l.webp",
                                     "gfx/huge/declared_vp8x.webp" };

/* Forked before any GL context of this process opens (the suites below
 * open one). */
TEST( ImageSize, AHeaderDeclaringTooManyPixelsIsRefusedBeforeDecoding )
{
   const struct {
      uint32_t w, h;
      int      allowed;
   } sizes[] = {
      { 1792, 1792, 1 },            /* the pack's largest sheet */
      { 8192, 8192, 1 },            /* TEX_PIXELS_MAX itself */
      { 16384, 16, 1 },             /* a long strip */
      { 8193, 8192, 0 },  { 16385, 1, 0 }, { 20000, 20000, 0 }, { 0, 16, 0 },
   };
   for ( const auto &c : sizes )
      EXPECT_EQ( gl_imageSizeAllowed( c.w, c.h ), c.allowed ) << c.w << " x " << c.h;

   for ( const char *path : declaredHuge ) {
      std::string bytes = fixture( path );
      ASSERT_FALSE( bytes.empty() ) << path;
      ASSERT_GE( bytes.size(), 30u );
      /* Refused from the header: neither door makes room for the pixels,
       * which a decoder would (a gigabyte for the PNG) before it finds the
       * body cut short. */
      int status = testutil_runBounded(
         [&]() {
            long before = peakKiB();
            SDL_Surface *s =
               gl_imageLoad( SDL_RWFromConstMem( bytes.data(), (int)bytes.size() ), 1 );
            if ( s != NULL )
               return 1;
            if ( gl_imageDecodes( (const uint8_t *)bytes.data(), bytes.size() ) )
               return 2;
            return ( peakKiB() - before > 32 * 1024 ) ? 3 : 0;
         },
         60 );
      EXPECT_EQ( status, 0 ) << path;
   }
}

/* The judge reads a PNG a row at a time: judging a 4096 x 4096 image (64 MiB
 * of pixels) raises the peak by far less than the image, while decoding it
 * for drawing raises it by the whole image. */
TEST( ImageSize, JudgingAnImageNeverHoldsItWhole )
{
   const int    side = 4096;
   SDL_Surface *big  = SDL_CreateRGBSurfaceWithFormat( 0, side, side, 32, SDL_PIXELFORMAT_RGBA32 );
   ASSERT_NE( big, nullptr );
   for ( int y = 0; y < side; y++ ) {
      Uint8 *row = (Uint8 *)big->pixels + (size_t)y * big->pitch;
      for ( int x = 0; x < side; x++ ) {
         row[4 * x]     = (Uint8)x;
         row[4 * x + 1] = (Uint8)y;
         row[4 * x + 2] = (Uint8)( x ^ y );
         row[4 * x + 3] = (Uint8)( ( x / 64 + y / 64 ) % 2 ? 255 : 0 );
      }
   }
   std::string file = testutil_tmpdir() + "/big.png";
   ASSERT_EQ( IMG_SavePNG( big, file.c_str() ), 0 );
   SDL_FreeSurface( big );
   std::string bytes = testutil_readFile( file );
   ASSERT_FALSE( bytes.empty() );
   const uint8_t *data = (const uint8_t *)bytes.data();

   int status = testutil_runBounded(
      [&]() {
         long before = peakKiB();
         if ( !gl_imageDecodes( data, bytes.size() ) )
            return 1;
         long judged = peakKiB() - before;
         if ( judged > 16 * 1024 )
            return 2;
         /* The measure sees a whole decoding. */
         SDL_Surface *s = gl_imageLoad( SDL_RWFromConstMem( data, (int)bytes.size() ), 1 );
         if ( s == NULL )
            return 3;
         SDL_FreeSurface( s );
         return ( peakKiB() - before >= 48 * 1024 ) ? 0 : 4;
      },
      120 );
   EXPECT_EQ( status, 0 );

   /* A body cut short does not decode, however it is read. */
   std::string cut = bytes.substr( 0, bytes.size() / 2 );
   EXPECT_FALSE( gl_imageDecodes( (const uint8_t *)cut.data(), cut.size() ) );
}

/* Every file below a directory, at any depth. */
std::vector<std::string> filesUnder( const std::string &top )
{
   std::vector<std::string> dirs = { top }, files;
   while ( !dirs.empty() ) {
      std::string dir = dirs.back();
      dirs.pop_back();
      DIR *d = opendir( dir.c_str() );
      if ( d == NULL )
         continue;
      while ( struct dirent *e = readdir( d ) ) {
         std::string name = e->d_name;
         if ( name == "." || name == ".." )
            continue;
         ( e->d_type == DT_DIR ? dirs : files ).push_back( dir + "/" + name );
      }
      closedir( d );
   }
   return files;
}

/* Every image of the pack is well within the limit: a sheet sixteen times
 * the largest would still load. */
TEST( ImageSize, ThePacksImagesAreWellWithinTheLimit )
{
   uint64_t largest = 0;
   int      images  = 0;
   for ( const std::string &path : filesUnder( KELVARAN_SOURCE_DIR "/dat/gfx" ) ) {
      std::string head = testutil_readFile( path ).substr( 0, 32 );
      int         w, h;
      if ( !gl_imageProbe( (const uint8_t *)head.data(), head.size(), &w, &h ) )
         continue;
      images++;
      EXPECT_TRUE( gl_imageSizeAllowed( (uint32_t)w, (uint32_t)h ) ) << path;
      largest = std::max( largest, (uint64_t)w * h );
   }
   EXPECT_GT( images, 100 );
   EXPECT_LE( largest * 16, (uint64_t)TEX_PIXELS_MAX );
}

/* Image files are decoded through gl_imageLoad alone, the one place that
 * refuses an oversized header: no other source calls the decoder (the
 * module's file of image decoding holds the one door). */
TEST( ImageSize, EveryImageDecodingGoesThroughTheOneDoor )
{
   std::vector<std::string> files = filesUnder( KELVARAN_SOURCE_DIR "/src" );
   int                      calls = 0;
   EXPECT_GT( files.size(), 100u );
   for ( const std::string &path : files ) {
      std::string text = testutil_readFile( path );
      for ( const char *call : { "IMG_Load", "SDL_LoadBMP", "WebPDecodeRGB", "WebPIDecode(" } ) {
         for ( size_t at = text.find( call ); at != std::string::npos;
               at = text.find( call, at + 1 ) ) {
            if ( path.size() > 22 &&
                 path.compare( path.size() - 22, 22, "/opengl_tex_decode.cpp" ) == 0 ) {
               calls++;
               continue;
            }
            ADD_FAILURE() << path << " decodes an image with " << call << " outside gl_imageLoad";
         }
      }
   }
   /* gl_imageLoad's own decoders, one for each format it decodes: the PNG
    * loader, and the WebP decoder that the loader and the judge feed. */
   EXPECT_EQ( calls, 2 );
}

/* Little- and big-endian fields of a file being built. */
std::string le16( unsigned v )
{
   return std::string{ (char)( v & 0xff ), (char)( v >> 8 ) };
}
std::string le32( uint32_t v )
{
   return le16( v & 0xffff ) + le16( v >> 16 );
}
std::string be16( unsigned v )
{
   return std::string{ (char)( v >> 8 ), (char)( v & 0xff ) };
}
std::string be32( uint32_t v )
{
   return be16( v >> 16 ) + be16( v & 0xffff );
}
/* An ISO media box (an AVIF file is a tree of them). */
std::string box( const char *type, const std::string &body )
{
   return be32( (uint32_t)( 8 + body.size() ) ) + type + body;
}

/* A BITMAPINFOHEADER of w x h pixels (h < 0: rows stored top first) at 32 bits. */
std::string bmpInfo( int32_t w, int32_t h )
{
   return le32( 40 ) + le32( (uint32_t)w ) + le32( (uint32_t)h ) + le16( 1 ) + le16( 32 ) +
          le32( 0 ) + le32( 0 ) + le32( 2835 ) + le32( 2835 ) + le32( 0 ) + le32( 0 );
}

/* A file of under a kilobyte whose header declares far more pixels than a
 * texture may have (each past 8192 x 8192), in each format the decoder
 * knows by its content: formats the decoder decodes at the declared size,
 * making room for, and often clearing, all of it before it finds the body
 * missing.  Named by the decoder's detector (IMG_is<format>). */
struct HostileImage {
   const char *format;
   const char *declares;
   std::string bytes;
};

std::vector<HostileImage> hostileImages( void )
{
   std::vector<HostileImage> v;
   std::string body( 64, '\0' );
   /* Paletted, one byte a pixel: 400 MB. */
   v.push_back( { "GIF", "20000 x 20000 screen and image",
                  "GIF89a" + le16( 20000 ) + le16( 20000 ) + std::string( "\x80\0\0", 3 ) +
                     std::string( "\0\0\0\xff\xff\xff", 6 ) + "," + le16( 0 ) + le16( 0 ) +
                     le16( 20000 ) + le16( 20000 ) + std::string( "\0\x02\x02\x4c\x01\0;", 7 ) } );
   v.push_back( { "BMP", "16000 x 16000", "BM" + le32( 54 + 64 ) + le32( 0 ) + le32( 54 ) +
                                            bmpInfo( 16000, 16000 ) + body } );
   v.push_back( { "BMP", "16000 x -16000 (top row first)",
                  "BM" + le32( 54 + 64 ) + le32( 0 ) + le32( 54 ) + bmpInfo( 16000, -16000 ) + body } );
   for ( int cur = 0; cur < 2; cur++ ) {
      std::string dir = le16( 0 ) + le16( cur ? 2 : 1 ) + le16( 1 ) +
                        std::string( "\0\0\0\0", 4 ) + le16( 1 ) + le16( 32 ) + le32( 40 + 64 ) +
                        le32( 22 );
      v.push_back( { cur ? "CUR" : "ICO", "12000 x 12000 (twice the height with its mask)",
                     dir + bmpInfo( 12000, 24000 ) + body } );
   }
   /* A grey baseline JPEG: quantisation table, frame, scan, end. */
   v.push_back( { "JPG", "16000 x 16000",
                  std::string( "\xff\xd8\xff\xdb", 4 ) + be16( 67 ) + std::string( 1, '\0' ) +
                     std::string( 64, '\x01' ) + std::string( "\xff\xc0", 2 ) + be16( 11 ) +
                     std::string( 1, '\x08' ) + be16( 16000 ) + be16( 16000 ) +
                     std::string( "\x01\x01\x11\x00", 4 ) + std::string( "\xff\xda", 2 ) +
                     be16( 8 ) + std::string( "\x01\x01\x00\x00\x3f\x00", 6 ) + body +
                     std::string( "\xff\xd9", 2 ) } );
   v.push_back( { "LBM", "20000 x 20000, 8 planes",
                  "FORM" + be32( 4 + 28 + 8 + 64 ) + "ILBMBMHD" + be32( 20 ) + be16( 20000 ) +
                     be16( 20000 ) + be32( 0 ) + std::string( "\x08\0\0\0", 4 ) + be16( 0 ) +
                     std::string( "\x01\x01", 2 ) + be16( 20000 ) + be16( 20000 ) + "BODY" +
                     be32( 64 ) + body } );
   {
      std::string pcx = std::string( "\x0a\x05\x01\x08", 4 ) + le16( 0 ) + le16( 0 ) +
                        le16( 19999 ) + le16( 19999 ) + le16( 72 ) + le16( 72 ) +
                        std::string( 48, '\0' ) + std::string( 1, '\0' ) + std::string( 1, '\x01' ) +
                        le16( 20000 ) + le16( 1 );
      pcx.resize( 128, '\0' );
      v.push_back( { "PCX", "20000 x 20000", pcx + body } );
   }
   v.push_back( { "PNM", "16000 x 16000 colour", "P6\n16000 16000\n255\n" + body } );
   v.push_back( { "QOI", "12000 x 12000 with alpha",
                  "qoif" + be32( 12000 ) + be32( 12000 ) + std::string( "\x04\0", 2 ) + body +
                     std::string( "\0\0\0\0\0\0\0\x01", 8 ) } );
   v.push_back( { "SVG", "12000 x 12000",
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12000\" height=\"12000\">"
                  "<rect width=\"10\" height=\"10\"/></svg>\n" } );
   {
      /* Little-endian TIFF, one IFD of one grey strip. */
      struct {
         unsigned tag, type;
         uint32_t value;
      } fields[] = { { 256, 4, 12000 }, { 257, 4, 12000 }, { 258, 3, 8 },     { 259, 3, 1 },
                     { 262, 3, 1 },     { 273, 4, 200 },   { 277, 3, 1 },     { 278, 4, 12000 },
                     { 279, 4, 64 } };
      std::string tif = std::string( "II*\0", 4 ) + le32( 8 ) + le16( 9 );
      for ( const auto &f : fields )
         tif += le16( f.tag ) + le16( f.type ) + le32( 1 ) +
                ( f.type == 3 ? le16( f.value ) + le16( 0 ) : le32( f.value ) );
      tif += le32( 0 );
      tif.resize( 200, '\0' );
      v.push_back( { "TIF", "12000 x 12000 grey", tif + body } );
   }
   v.push_back( { "XCF", "12000 x 12000 RGB",
                  std::string( "gimp xcf file\0", 14 ) + be32( 12000 ) + be32( 12000 ) +
                     be32( 0 ) + be32( 0 ) + be32( 0 ) + body } );
   v.push_back( { "XPM", "20000 x 20000, one colour",
                  "/* XPM */\nstatic char *x[] = {\n\"20000 20000 1 1\",\n\". c #ff0000\",\n"
                  "\"....\",\n};\n" } );
   v.push_back( { "XV", "20000 x 20000 thumbnail",
                  "P7 332\n#XVVERSION:Version 2.28\n#END_OF_COMMENTS\n20000 20000 255\n" + body } );
   {
      /* A still AVIF image: its one item's spatial extent property. */
      std::string ftyp = box( "ftyp", "avif" + be32( 0 ) + "avifmif1miaf" );
      std::string meta =
         box( "meta",
              be32( 0 ) + box( "hdlr", be32( 0 ) + be32( 0 ) + "pict" + std::string( 13, '\0' ) ) +
                 box( "pitm", be32( 0 ) + be16( 1 ) ) +
                 box( "iinf", be32( 0 ) + be16( 1 ) +
                                 box( "infe", be32( 0x02000000 ) + be16( 1 ) + be16( 0 ) + "av01" +
                                                 std::string( 1, '\0' ) ) ) +
                 box( "iloc", be32( 0 ) + std::string( "\x44\0", 2 ) + be16( 1 ) + be16( 1 ) +
                                 be16( 0 ) + be16( 1 ) + be32( 0 ) + be32( 64 ) ) +
                 box( "iprp", box( "ipco", box( "ispe", be32( 0 ) + be32( 16000 ) + be32( 16000 ) ) ) +
                                 box( "ipma", be32( 0 ) + be32( 1 ) + be16( 1 ) +
                                                 std::string( "\x01\x81", 2 ) ) ) );
      v.push_back( { "AVIF", "16000 x 16000", ftyp + meta + box( "mdat", body ) } );
   }
   {
      /* A bare JPEG XL code stream: its size header, bits taken from the
       * lowest: not small, height minus one in 18 bits, width the same. */
      uint32_t    bits = 0 | ( 2u << 1 ) | ( 19999u << 3 ) | ( 1u << 21 );
      std::string jxl  = std::string( "\xff\x0a", 2 ) +
                        std::string{ (char)( bits & 0xff ), (char)( ( bits >> 8 ) & 0xff ),
                                     (char)( bits >> 16 ) };
      v.push_back( { "JXL", "20000 x 20000", jxl + body } );
   }
   for ( const char *path : declaredHuge ) {
      const char *ext = strrchr( path, '.' );
      v.push_back( { ( strcmp( ext, ".png" ) == 0 ) ? "PNG" : "WEBP", path, fixture( path ) } );
   }
   return v;
}

/* The names of the decoder's format detectors (IMG_is<name>): those its
 * library exports, and those its header declares. */
std::vector<std::string> decoderDetectors( void )
{
   std::vector<std::string> names;
   auto                     scan = [&]( const std::string &text ) {
      for ( size_t at = text.find( "IMG_is" ); at != std::string::npos;
            at = text.find( "IMG_is", at + 1 ) ) {
         size_t end = at + 6;
         while ( end < text.size() && ( isupper( (unsigned char)text[end] ) ||
                                        isdigit( (unsigned char)text[end] ) ) )
            end++;
         std::string name = text.substr( at + 6, end - at - 6 );
         /* A declaration or a symbol name, not the docs' "IMG_isTYPE". */
         if ( name.empty() || name == "TYPE" ||
              dlsym( RTLD_DEFAULT, ( "IMG_is" + name ).c_str() ) == NULL )
            continue;
         if ( std::find( names.begin(), names.end(), name ) == names.end() )
            names.push_back( name );
      }
   };
   Dl_info lib;
   if ( dladdr( (void *)&IMG_Linked_Version, &lib ) != 0 && lib.dli_fname != NULL )
      scan( testutil_readFile( lib.dli_fname ) );
   scan( testutil_readFile( "/usr/include/SDL2/SDL_image.h" ) );
   return names;
}

/* Every format the decoder tells by its content is either checked from its
 * header or refused from its first bytes: a hostile file of each, a few
 * hundred bytes declaring hundreds of megabytes to gigabytes of pixels, is
 * refused by both doors (decoding and judging) with the peak of the process
 * raised by far less than what it declares.  The formats come from the
 * decoder itself, so one it learns later needs a sample here. */
TEST( ImageSize, EveryFormatTheDecoderKnowsIsCheckedOrRefusedFromItsHeader )
{
   std::vector<std::string>  detectors = decoderDetectors();
   std::vector<HostileImage> hostile   = hostileImages();
   ASSERT_GE( detectors.size(), 10u );
   const std::map<std::string, int> initFlags = { { "AVIF", IMG_INIT_AVIF }, { "JPG", IMG_INIT_JPG },
                                                  { "JXL", IMG_INIT_JXL },   { "PNG", IMG_INIT_PNG },
                                                  { "TIF", IMG_INIT_TIF },   { "WEBP", IMG_INIT_WEBP } };
   for ( const std::string &name : detectors ) {
      typedef int ( *Detector )( SDL_RWops * );
      Detector is      = (Detector)dlsym( RTLD_DEFAULT, ( "IMG_is" + name ).c_str() );
      int      samples = 0;
      for ( const HostileImage &h : hostile ) {
         if ( name != h.format )
            continue;
         samples++;
         std::string what = name + " declaring " + h.declares;
         EXPECT_LT( h.bytes.size(), 1024u ) << what;
         SDL_RWops *rw = SDL_RWFromConstMem( h.bytes.data(), (int)h.bytes.size() );
         if ( !is( rw ) ) {
            /* Only a format this build of the decoder leaves out (one it
             * loads through a library of its own) may go unrecognised. */
            auto flag = initFlags.find( name );
            EXPECT_TRUE( flag != initFlags.end() && ( IMG_Init( flag->second ) & flag->second ) == 0 )
               << what << " is not recognised by its detector";
         }
         SDL_RWclose( rw );
         /* A format gl_imageLoad decodes is the one the decoder takes it for. */
         const char *gate = gl_imageFormat( (const uint8_t *)h.bytes.data(), h.bytes.size() );
         if ( gate != NULL )
            EXPECT_EQ( name, gate ) << what;
         int status = testutil_runBounded(
            [&]() {
               long         before = peakKiB();
               SDL_Surface *s      = gl_imageLoad(
                  SDL_RWFromConstMem( h.bytes.data(), (int)h.bytes.size() ), 1 );
               if ( s != NULL )
                  return 1;
               if ( gl_imageDecodes( (const uint8_t *)h.bytes.data(), h.bytes.size() ) )
                  return 2;
               return ( peakKiB() - before >= 300 * 1024 ) ? 3 : 0;
            },
            120 );
         EXPECT_EQ( status, 0 ) << what;
      }
      EXPECT_GT( samples, 0 ) << "the decoder detects " << name
                              << " files: a hostile sample of them belongs in hostileImages";
   }
}

/* The largest image a texture may be, 8192 x 8192 in a lossless WebP of one
 * colour (its file 2.6 KB), is decoded with the peak raised by its pixels
 * (three bytes each, having no alpha: 192 MiB) and a little more (the
 * decoder's own rows; 33 MiB without the sanitizer, which keeps what the
 * judging freed for a while), and judged with it raised by a small part of
 * them. */
TEST( ImageSize, AnImageAtTheLimitDecodesWithinItsPixelsAndALittleMore )
{
   std::string bytes = fixture( "big/lossless_8192.webp" );
   ASSERT_FALSE( bytes.empty() );
   int w = 0, h = 0;
   ASSERT_TRUE( gl_imageProbe( (const uint8_t *)bytes.data(), bytes.size(), &w, &h ) );
   ASSERT_EQ( (uint64_t)w * h, (uint64_t)TEX_PIXELS_MAX );
   const long MiB    = 1024;
   const long pixels = (long)w * h * 3 / 1024; /* KiB */
   int        status = testutil_runBounded(
      [&]() {
         long before = peakKiB();
         if ( !gl_imageDecodes( (const uint8_t *)bytes.data(), bytes.size() ) )
            return 1;
         if ( peakKiB() - before > 64 * MiB )
            return 2;
         SDL_Surface *s =
            gl_imageLoad( SDL_RWFromConstMem( bytes.data(), (int)bytes.size() ), 1 );
         if ( s == NULL || s->w != w || s->h != h )
            return 3;
         SDL_FreeSurface( s );
         return ( peakKiB() - before > pixels + 128 * MiB ) ? 4 : 0;
      },
      300 );
   EXPECT_EQ( status, 0 );
}

class TexCache : public ::testing::Test {
protected:
   static inline std::string cache;

   static void SetUpTestSuite( void )
   {
      /* The cache directory is fixed by its first use: a second run of the
       * suite in the same process keeps the first one's. */
      if ( cache.empty() ) {
         cache = testutil_tmpdir();
         setenv( "XDG_CACHE_HOME", cache.c_str(), 1 );
      }
      ASSERT_TRUE( testutil_glStart( 0, 0, { TEST_DATA_DIR "/opengl_tex" } ) );
   }
   static void TearDownTestSuite( void )
   {
      testutil_glStop();
   }
   static std::string collisionFile( const char *md5 )
   {
      return cache + "/kelvaran/collisions/" + md5;
   }
};

TEST_F( TexCache, SharedByPathAndGrid )
{
   Texture *a = gl_newImage( "gfx/sheet.png", 0 );
   ASSERT_NE( a, nullptr );
   EXPECT_EQ( a->w, 32. );
   EXPECT_EQ( a->h, 16. );
   EXPECT_TRUE( a->flags & TEX_FLIPPED );
   EXPECT_EQ( gl_newImage( "gfx/sheet.png", 0 ), a );
   gl_freeTexture( a );
   /* Still alive after one of two frees. */
   EXPECT_EQ( gl_texExists( "gfx/sheet.png", 1, 1 ), a );
   gl_freeTexture( a );
   gl_freeTexture( a );
   EXPECT_EQ( gl_texExists( "gfx/sheet.png", 1, 1 ), nullptr );

   /* A sprite sheet is another texture than the plain image of the same path. */
   Texture *img = gl_newImage( "gfx/sheet.png", 0 );
   Texture *s1  = gl_newSprite( "gfx/sheet.png", 4, 2, 0 );
   Texture *s2  = gl_newSprite( "gfx/sheet.png", 4, 2, 0 );
   ASSERT_NE( s1, nullptr );
   EXPECT_NE( img, s1 );
   EXPECT_EQ( s1, s2 );
   EXPECT_EQ( s1->sx, 4. );
   EXPECT_EQ( s1->sw, 8. );
   EXPECT_EQ( s1->srh, 0.5 );
   EXPECT_EQ( gl_dupTexture( s1 ), s1 );
   for ( int i = 0; i < 3; i++ )
      gl_freeTexture( s1 );
   EXPECT_EQ( gl_texExists( "gfx/sheet.png", 4, 2 ), nullptr );
   gl_freeTexture( img );

   /* WebP decodes as well. */
   Texture *w = gl_newImage( "gfx/sheet.webp", 0 );
   ASSERT_NE( w, nullptr );
   EXPECT_EQ( w->w, 32. );
   gl_freeTexture( w );
}

TEST_F( TexCache, LoadFailuresWarn )
{
   const struct {
      const char *path;
      const char *warning;
   } cases[] = {
      { NULL, "Trying to load image from NULL path." },
      { "gfx/missing.png", "Failed to load surface 'gfx/missing.png' from qdata." },
      { "gfx/broken.png", "Unable to load image 'gfx/broken.png'." },
   };
   for ( const auto &c : cases ) {
      LogCapture log;
      EXPECT_EQ( gl_newImage( c.path, 0 ), nullptr );
      EXPECT_TRUE( log.contains( c.warning ) ) << log.err();
   }

   /* Unnamed textures are not cached: duplicating warns, freeing does not. */
   SDL_Surface *s = surfaceOf( SDL_PIXELFORMAT_RGBA32, 2, 2 );
   Texture     *t = gl_loadImagePad( NULL, s, 0, 2, 2, 1, 1, 1 );
   LogCapture   log;
   EXPECT_EQ( gl_dupTexture( t ), nullptr );
   EXPECT_TRUE( log.contains( "Unable to duplicate texture" ) );
   log.clear();
   gl_freeTexture( t );
   EXPECT_EQ( log.err(), "" );
}

TEST_F( TexCache, CollisionMapsAreCachedByDigest )
{
   /* alpha.png is 4x2 with alphas 0 25 26 255 / 255 10 100 0. */
   const uint8_t expect = 0x0C | 0x10 | 0x40;
   const char   *md5    = "a85b85f5c1733ff1ad319ae083799ba2";
   std::string   file   = collisionFile( md5 );

   Texture *t = gl_newImage( "gfx/alpha.png", TEX_COLLISION );
   ASSERT_NE( t, nullptr );
   ASSERT_NE( gl_texCollision( t ), nullptr );
   EXPECT_EQ( gl_texCollision( t )[0], expect );
   EXPECT_EQ( testutil_readFile( file ), std::string( 1, (char)expect ) );
   gl_freeTexture( t );

   /* A cache file of the right size is trusted as it is, and then nothing
    * needs the image decoded before it is drawn. */
   ASSERT_TRUE( testutil_writeFile( file, std::string( 1, '\x81' ) ) );
   t = gl_newImage( "gfx/alpha.png", TEX_COLLISION );
   EXPECT_EQ( gl_texCollision( t )[0], 0x81 );
   EXPECT_NE( t->pending, nullptr );
   EXPECT_FALSE( t->flags & TEX_COLLISION );
   EXPECT_NE( gl_texGL( t ), 0u );
   gl_freeTexture( t );

   /* One byte short: ignored, rebuilt and rewritten. */
   ASSERT_TRUE( testutil_writeFile( file, "" ) );
   t = gl_newImage( "gfx/alpha.png", TEX_COLLISION );
   EXPECT_EQ( gl_texCollision( t )[0], expect );
   EXPECT_EQ( testutil_readFile( file ), std::string( 1, (char)expect ) );
   gl_freeTexture( t );

   /* Another image gets its own file; the first stays. */
   t = gl_newImage( "gfx/alpha2.png", TEX_COLLISION );
   EXPECT_EQ( gl_texCollision( t )[0], expect | 0x01 );
   gl_freeTexture( t );
   EXPECT_EQ( testutil_readFile( file ).size(), 1u );

   /* A paletted image with a transparent colour keeps its transparency. */
   t = gl_newImage( "gfx/paletted.png", TEX_COLLISION );
   ASSERT_NE( t, nullptr );
   EXPECT_EQ( gl_texCollision( t )[0], 0x02 );
   gl_freeTexture( t );

   /* Without a stream there is nothing to key the cache by. */
   SDL_Surface *s = surfaceOf( SDL_PIXELFORMAT_RGBA32, 2, 1 );
   setAlpha( s, 1, 0, 255 );
   LogCapture log;
   t = gl_loadImagePadTrans( "made", s, NULL, TEX_COLLISION, 2, 1, 1, 1, 1 );
   EXPECT_TRUE( log.contains( "Texture 'made' has no RWops" ) );
   EXPECT_EQ( t->collision[0], 0x02 );
   gl_freeTexture( t );
}

TEST_F( TexCache, ImagesDecodeWhenFirstDrawn )
{
   const struct {
      const char *path;
      int         w, h;
   } cases[] = {
      { "gfx/sheet.png", 32, 16 },  { "gfx/lossy.webp", 20, 12 },
      { "gfx/lossless.webp", 12, 20 }, { "gfx/alpha.webp", 10, 6 },
   };
   for ( const auto &c : cases ) {
      Texture *t = gl_newImage( c.path, 0 );
      ASSERT_NE( t, nullptr ) << c.path;
      /* The size is known before anything is decoded. */
      EXPECT_NE( t->pending, nullptr ) << c.path;
      EXPECT_EQ( t->texture, 0u );
      EXPECT_EQ( t->w, c.w ) << c.path;
      EXPECT_EQ( t->h, c.h ) << c.path;
      GLuint name = gl_texGL( t );
      EXPECT_NE( name, 0u );
      EXPECT_EQ( t->pending, nullptr );
      EXPECT_EQ( gl_texGL( t ), name ); /* Decoded once. */
      GLint gw = 0, gh = 0;
      glBindTexture( GL_TEXTURE_2D, name );
      glGetTexLevelParameteriv( GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &gw );
      glGetTexLevelParameteriv( GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &gh );
      glBindTexture( GL_TEXTURE_2D, 0 );
      EXPECT_EQ( gw, c.w ) << c.path;
      EXPECT_EQ( gh, c.h ) << c.path;
      gl_freeTexture( t );
   }

   /* Freed before it was ever drawn: nothing leaks, nothing warns. */
   LogCapture log;
   gl_freeTexture( gl_newImage( "gfx/sheet.png", 0 ) );
   EXPECT_EQ( log.err(), "" );
}

/* A whole header and a cut body (a PNG, a lossless and a lossy WebP): the
 * fault only shows in decoding, yet the load fails at once with one
 * warning, whether the judge (started on the pack beforehand) or the load
 * itself came to the file first; the good files load. */
TEST_F( TexCache, AFileThatDoesNotDecodeFailsItsLoad )
{
   const char *broken[] = { "gfx/truncated.png", "gfx/cut/lossless.webp", "gfx/cut/lossy.webp" };
   for ( int judge = 0; judge < 2; judge++ ) {
      if ( judge )
         gl_texJudgeStart();
      for ( const char *path : broken ) {
         LogCapture log;
         EXPECT_EQ( gl_newImage( path, 0 ), nullptr ) << path << " judge " << judge;
         EXPECT_EQ( gl_newSprite( path, 2, 2, TEX_MIPMAPS ), nullptr ) << path;
         EXPECT_EQ( gl_newImageCell( "cutCell", path, 0, 0, 2, 2, 2, 2, 0 ), nullptr ) << path;
         std::string warning = std::string( "Unable to load image '" ) + path + "'.";
         EXPECT_TRUE( log.contains( warning ) ) << log.err();
         EXPECT_EQ( gl_texExists( path, 1, 1 ), nullptr ) << path;
      }
      for ( const char *path : { "gfx/sheet.png", "gfx/lossless.webp", "gfx/lossy.webp" } ) {
         LogCapture log;
         Texture   *t = gl_newImage( path, 0 );
         ASSERT_NE( t, nullptr ) << path << " judge " << judge;
         EXPECT_NE( t->pending, nullptr ) << path; /* still decoded when first drawn */
         EXPECT_EQ( log.err(), "" ) << path;
         gl_freeTexture( t );
      }
      gl_texJudgeStop();
   }
}

/* An image whose header declares more pixels than a texture may have is
 * refused by every way of loading one, judged or not, with the warning of a
 * file that does not decode. */
TEST_F( TexCache, AnOversizedHeaderFailsEveryLoad )
{
   /* Decoding even the first rows of these means making room for all of
    * them: the refusal from the header takes no processor time to speak of. */
   double cpu = processSeconds();
   for ( int judge = 0; judge < 2; judge++ ) {
      if ( judge )
         gl_texJudgeStart();
      for ( const char *path : declaredHuge ) {
         std::string warning = std::string( "Unable to load image '" ) + path + "'.";
         LogCapture  log;
         EXPECT_EQ( gl_newImage( path, 0 ), nullptr ) << path << " judge " << judge;
         EXPECT_EQ( gl_newImage( path, TEX_COLLISION ), nullptr ) << path;
         EXPECT_EQ( gl_newSprite( path, 2, 2, TEX_MIPMAPS ), nullptr ) << path;
         EXPECT_EQ( gl_newImageCell( "hugeCell", path, 0, 0, 2, 2, 2, 2, 0 ), nullptr ) << path;
         SDL_RWops *rw = PHYSFSRWOPS_openRead( path );
         ASSERT_NE( rw, nullptr );
         EXPECT_EQ( gl_loadNewImageRWops( path, rw, 0 ), nullptr ) << path;
         SDL_RWclose( rw );
         EXPECT_TRUE( log.contains( warning ) ) << log.err();
         EXPECT_EQ( gl_texExists( path, 1, 1 ), nullptr ) << path;
      }
      gl_texJudgeStop();
   }
   EXPECT_LT( processSeconds() - cpu, 5. );
}

/* A file found to decode leaves a mark named by the digest of its bytes in
 * the cache, and a later start takes the mark for the verdict: a changed
 * file is judged again, a broken one is never marked, and a mark the judge
 * did not write for the file is not taken. */
TEST_F( TexCache, AFileFoundToDecodeIsMarkedForLaterStarts )
{
   auto markOf = []( const char *path ) {
      size_t   size = 0;
      uint8_t *data = (uint8_t *)qdata_read( path, &size );
      md5_state_t md5;
      uint8_t     digest[16];
      md5_init( &md5 );
      md5_append( &md5, data, (int)size );
      md5_finish( &md5, digest );
      free( data );
      char hex[33];
      for ( int i = 0; i < 16; i++ )
         snprintf( &hex[2 * i], 3, "%02x", digest[i] );
      return cache + "/kelvaran/images/" + hex;
   };
   std::string good = markOf( "gfx/lossy.webp" ), bad = markOf( "gfx/truncated.png" );
   remove( good.c_str() );
   remove( bad.c_str() );
   gl_texJudgeStart();
   Texture *t = gl_newImage( "gfx/lossy.webp", 0 );
   ASSERT_NE( t, nullptr );
   gl_freeTexture( t );
   EXPECT_EQ( access( good.c_str(), F_OK ), 0 );
   {
      LogCapture log;
      EXPECT_EQ( gl_newImage( "gfx/truncated.png", 0 ), nullptr );
   }
   EXPECT_NE( access( bad.c_str(), F_OK ), 0 );

   /* The good file's mark is what a later start takes for its verdict: it
    * is read, not judged and written again. */
   std::string said = testutil_readFile( good );
   EXPECT_NE( said.find( "md5" ), std::string::npos ) << said;
   struct utimbuf long_ago = { 1000000000, 1000000000 };
   ASSERT_EQ( utime( good.c_str(), &long_ago ), 0 );
   gl_texJudgeStop();
   gl_texJudgeStart();
   t = gl_newImage( "gfx/lossy.webp", 0 );
   EXPECT_NE( t, nullptr );
   gl_freeTexture( t );
   struct stat st;
   ASSERT_EQ( stat( good.c_str(), &st ), 0 );
   EXPECT_EQ( st.st_mtime, long_ago.modtime );

   /* A file under the cut file's digest that the judge did not write for it
    * (empty, garbage, or the mark of another file) is no verdict: the cut
    * file is still refused, and its planted mark left as it was found. */
   const std::string planted[] = { "", std::string( 300, 'x' ), said, said + said,
                                   said.substr( 0, said.size() - 1 ) };
   for ( const std::string &text : planted ) {
      FILE *f = fopen( bad.c_str(), "wb" );
      ASSERT_NE( f, nullptr );
      fwrite( text.data(), 1, text.size(), f );
      fclose( f );
      gl_texJudgeStop();
      gl_texJudgeStart();
      LogCapture log;
      t = gl_newImage( "gfx/truncated.png", 0 );
      EXPECT_EQ( t, nullptr ) << "planted mark of " << text.size() << " bytes";
      gl_freeTexture( t );
      EXPECT_TRUE( log.contains( "Unable to load image 'gfx/truncated.png'." ) ) << log.err();
      EXPECT_EQ( testutil_readFile( bad ), text );
   }
   gl_texJudgeStop();
   remove( bad.c_str() );

   /* A pipe under a mark's name is no mark, and holds the judge up not at
    * all: the file is judged and loads. */
   remove( good.c_str() );
   ASSERT_EQ( mkfifo( good.c_str(), 0644 ), 0 );
   gl_texJudgeStart();
   t = gl_newImage( "gfx/lossy.webp", 0 );
   EXPECT_NE( t, nullptr );
   gl_freeTexture( t );
   gl_texJudgeStop();
   remove( good.c_str() );

   /* Nor is another name of a file elsewhere (a hard link): the file loads,
    * and the mark is not written through it. */
   const std::string outside = testutil_tmpdir() + "/outside";
   ASSERT_TRUE( testutil_writeFile( outside, "outside\n" ) );
   ASSERT_EQ( link( outside.c_str(), good.c_str() ), 0 );
   gl_texJudgeStart();
   {
      LogCapture log;
      t = gl_newImage( "gfx/lossy.webp", 0 );
      EXPECT_NE( t, nullptr );
      gl_freeTexture( t );
      gl_texJudgeStop();
      EXPECT_TRUE( log.contains( "Image mark '" + good + "' is not used" ) ) << log.err();
   }
   EXPECT_EQ( testutil_readFile( outside ), "outside\n" );
   remove( good.c_str() );
}

/* Whether every texel of an image has full alpha is known once it is
 * decoded; until then it is not. */
TEST_F( TexCache, AnImageIsOpaqueWhenEveryTexelHasFullAlpha )
{
   const struct {
      const char *path;
      int         opaque;
   } cases[] = {
      { "gfx/opaque_rgb.png", 1 },
      { "gfx/opaque_rgba.png", 1 },
      { "gfx/one_translucent.png", 0 },
   };
   for ( const auto &c : cases ) {
      LogCapture log;
      Texture   *t = gl_newImage( c.path, 0 );
      ASSERT_NE( t, nullptr ) << c.path;
      EXPECT_EQ( t->opaque, 0 ) << c.path;
      gl_texGL( t );
      EXPECT_EQ( t->opaque, c.opaque ) << c.path;
      gl_freeTexture( t );
   }
   /* An image uploaded from a caller's surface at once. */
   SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat( 0, 2, 2, 24, SDL_PIXELFORMAT_RGB24 );
   Texture     *t = gl_loadImagePad( NULL, s, 0, 2, 2, 1, 1, 1 );
   ASSERT_NE( t, nullptr );
   EXPECT_EQ( t->opaque, 1 );
   gl_freeTexture( t );
   t = gl_loadImagePad( NULL, surfaceOf( SDL_PIXELFORMAT_RGBA32, 2, 2 ), 0, 2, 2, 1, 1, 1 );
   ASSERT_NE( t, nullptr );
   EXPECT_EQ( t->opaque, 0 );
   gl_freeTexture( t );
}

TEST_F( TexCache, ImagesDecodedAheadOnThePoolDrawTheSame )
{
   threadpool_init();
   int was = gl_texDecodeAhead( 1 );
   EXPECT_EQ( was, 0 );

   /* Drawn: the worker's surface is uploaded, whole. */
   Texture *t = gl_newImage( "gfx/mip.png", 0 );
   ASSERT_NE( t, nullptr );
   ASSERT_NE( t->pending, nullptr );
   glBindTexture( GL_TEXTURE_2D, gl_texGL( t ) );
   uint8_t px[4 * 2 * 4];
   glPixelStorei( GL_PACK_ALIGNMENT, 1 );
   glGetTexImage( GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px );
   glBindTexture( GL_TEXTURE_2D, 0 );
   EXPECT_EQ( px[0], 255 ); /* Red, opaque, */
   EXPECT_EQ( px[3], 255 );
   EXPECT_EQ( px[4 * 6 + 3], 0 ); /* and a transparent one of the bottom row. */
   gl_freeTexture( t );

   /* Freed while its job may still run: waited for, nothing leaks. */
   for ( int i = 0; i < 8; i++ )
      gl_freeTexture( gl_newImage( "gfx/sheet.webp", 0 ) );

   /* A file that does not decode fails its load here too. */
   LogCapture log;
   EXPECT_EQ( gl_newImage( "gfx/truncated.png", 0 ), nullptr );
   EXPECT_TRUE( log.contains( "Unable to load image 'gfx/truncated.png'." ) );

   gl_texDecodeAhead( was );
}

/* Pixels of the textures holding any, in bytes. */
size_t residentBytes( void )
{
   int    n;
   size_t b;
   gl_texResident( &n, &b );
   return b;
}

TEST_F( TexCache, UndrawnImagesGiveTheirPixelsBackAndDecodeTheSameAgain )
{
   /* A clock far from the other tests' sweeps; the idle limit is 5 s. */
   const Uint32 T0 = 10000000, IDLE = 5000;
   const struct {
      const char *what;
      int         ahead, cell;
      const char *path;
   } cases[] = {
      { "png", 0, 0, "gfx/sheet.png" },          { "webp", 0, 0, "gfx/lossless.webp" },
      { "decoded ahead", 1, 0, "gfx/sheet.webp" }, { "cell", 0, 1, "gfx/sheet.png" },
      { "cell decoded ahead", 1, 1, "gfx/sheet.png" },
   };
   threadpool_init();
   Uint32 now = T0;
   for ( const auto &c : cases ) {
      int      was = gl_texDecodeAhead( c.ahead );
      Texture *t   = c.cell ? gl_newImageCell( "sweptCell", c.path, 8, 0, 8, 8, 12, 12, 0 )
                            : gl_newImage( c.path, 0 );
      gl_texDecodeAhead( was );
      ASSERT_NE( t, nullptr ) << c.what;
      gl_texSweep( now, IDLE );
      size_t               before = residentBytes();
      std::vector<uint8_t> first  = testutil_texPixels( t ); /* drawn at now */
      size_t               bytes  = residentBytes() - before;
      EXPECT_EQ( bytes, (size_t)( t->w * t->h * 4 ) ) << c.what;

      /* Drawn again within the limit: it stays, and the limit restarts. */
      now += 3000;
      EXPECT_EQ( gl_texSweep( now, IDLE ), 0 ) << c.what;
      GLuint name = gl_texGL( t );
      EXPECT_NE( name, 0u );
      now += 4000;
      EXPECT_EQ( gl_texSweep( now, IDLE ), 0 ) << c.what;
      EXPECT_EQ( t->texture, name ) << c.what;

      /* Undrawn past the limit: the pixels go, the size stays. */
      double w = t->w, h = t->h;
      now += 2000;
      EXPECT_EQ( gl_texSweep( now, IDLE ), 1 ) << c.what;
      EXPECT_EQ( t->texture, 0u ) << c.what;
      EXPECT_NE( t->pending, nullptr ) << c.what;
      EXPECT_EQ( residentBytes(), before ) << c.what;
      EXPECT_EQ( t->w, w );
      EXPECT_EQ( t->h, h );

      /* Drawn again: decoded from the file to the same pixels. */
      EXPECT_EQ( testutil_texPixels( t ), first ) << c.what;
      EXPECT_EQ( t->pending, nullptr ) << c.what;
      EXPECT_NE( t->texture, 0u ) << c.what;
      gl_freeTexture( t );
      now += 10000;
   }

   /* Kept names (a shader's sampler) and images made from pixels in memory
    * have nothing to be decoded again from: they stay. */
   Texture *kept = gl_newImage( "gfx/sheet.png", 0 );
   ASSERT_NE( kept, nullptr );
   GLuint keptName = gl_texKeep( kept );
   std::vector<float> white( 4 * 4 * 4, 1.f );
   Texture *made = gl_loadImageData( white.data(), 4, 4, 1, 1, NULL );
   ASSERT_NE( made, nullptr );
   gl_texSweep( now, IDLE );
   GLuint madeName = gl_texGL( made );
   now += 60000;
   EXPECT_EQ( gl_texSweep( now, IDLE ), 0 );
   EXPECT_EQ( kept->texture, keptName );
   EXPECT_EQ( made->texture, madeName );
   gl_freeTexture( kept );
   gl_freeTexture( made );

   /* The list is walked at most once a second of the clock. */
   Texture *t = gl_newImage( "gfx/sheet.png", 0 );
   ASSERT_NE( t, nullptr );
   gl_texGL( t );
   now += 60000;
   EXPECT_EQ( gl_texSweep( now, 0 ), 1 );
   gl_texGL( t );
   EXPECT_EQ( gl_texSweep( now + 500, 0 ), 0 );
   EXPECT_EQ( gl_texSweep( now + 1500, 0 ), 1 );
   gl_freeTexture( t );

   /* A sheet held by the ships in the system keeps its pixels however long
    * it goes undrawn, until the last of them lets it go. */
   Texture *held = gl_newSprite( "gfx/sheet.png", 2, 2, 0 );
   ASSERT_NE( held, nullptr );
   GLuint heldName = gl_texGL( held );
   EXPECT_EQ( gl_texHold( held ), held );
   EXPECT_EQ( gl_texHold( held ), held );
   gl_texRelease( held );
   now += 60000;
   EXPECT_EQ( gl_texSweep( now, IDLE ), 0 );
   EXPECT_EQ( held->texture, heldName );
   gl_texRelease( held );
   now += 2000;
   EXPECT_EQ( gl_texSweep( now, IDLE ), 1 );
   EXPECT_EQ( held->texture, 0u );
   std::vector<uint8_t> sheetPixels = testutil_texPixels( held );
   gl_freeTexture( held );
   Texture loose{};
   EXPECT_EQ( gl_texHold( &loose ), nullptr ); /* outside the cache */
   EXPECT_EQ( loose.held, 0 );

   /* What a job decoded ahead for an image that then goes undrawn goes
    * too, unless held; the image decodes again when drawn. */
   for ( int hold = 0; hold < 2; hold++ ) {
      int      was   = gl_texDecodeAhead( 1 );
      Texture *ahead = gl_newSprite( "gfx/sheet.png", 2, 2, 0 );
      ASSERT_NE( ahead, nullptr );
      gl_texPrepare( ahead );
      gl_texDecodeAhead( was );
      for ( int i = 0; i < 10000 && !gl_texReady( ahead ); i++ )
         SDL_Delay( 1 );
      ASSERT_TRUE( gl_texReady( ahead ) );
      Texture *holder = hold ? gl_texHold( ahead ) : NULL;
      now += IDLE / 2;
      EXPECT_EQ( gl_texSweep( now, IDLE ), 0 ) << hold;
      now += IDLE;
      EXPECT_EQ( gl_texSweep( now, IDLE ), hold ? 0 : 1 ) << hold;
      EXPECT_NE( ahead->pending, nullptr );
      EXPECT_EQ( testutil_texPixels( ahead ), sheetPixels ) << hold;
      gl_texRelease( holder );
      gl_freeTexture( ahead );
   }
}

/* Sheets prepared together go up a few a frame: past the frame's first
 * TEX_FRAME_UPLOAD_BYTES, a decoded sheet waits for the next frame. */
TEST_F( TexCache, PreparedSheetsGoUpAFewAFrame )
{
   std::string dir  = testutil_tmpdir();
   const int   W    = 1100, H = 1000; /* over the budget alone */
   SDL_Surface *big = SDL_CreateRGBSurfaceWithFormat( 0, W, H, 32, SDL_PIXELFORMAT_RGBA32 );
   ASSERT_NE( big, nullptr );
   ASSERT_EQ( IMG_SavePNG( big, ( dir + "/big.png" ).c_str() ), 0 );
   SDL_FreeSurface( big );
   ASSERT_NE( PHYSFS_mount( dir.c_str(), "budget", 1 ), 0 );
   threadpool_init();
   int      was = gl_texDecodeAhead( 1 );
   Texture *a   = gl_newSprite( "budget/big.png", 2, 2, 0 );
   Texture *b   = gl_newSprite( "budget/big.png", 4, 4, 0 );
   ASSERT_NE( a, nullptr );
   ASSERT_NE( b, nullptr );
   ASSERT_NE( a, b );
   gl_texPrepare( a );
   gl_texPrepare( b );
   gl_texDecodeAhead( was );
   /* Each frame begins at a sweep; one that lets nothing go. */
   const Uint32 KEEP = 0x7fffffff;
   Uint32       now  = 90000000;
   bool         both = false;
   for ( int i = 0; i < 10000 && !both; i++ ) {
      gl_texSweep( now += 16, KEEP );
      if ( gl_texReady( a ) ) {
         gl_texSweep( now += 16, KEEP );
         both = gl_texReady( b );
      }
      if ( !both )
         SDL_Delay( 1 );
   }
   ASSERT_TRUE( both );
   /* Both decoded: the first fills the frame, the second waits for the next. */
   gl_texSweep( now += 16, KEEP );
   EXPECT_TRUE( gl_texReady( a ) );
   EXPECT_FALSE( gl_texReady( b ) );
   EXPECT_NE( gl_texGL( a ), 0u );
   gl_texSweep( now += 16, KEEP );
   EXPECT_TRUE( gl_texReady( b ) );
   EXPECT_NE( gl_texGL( b ), 0u );
   gl_freeTexture( a );
   gl_freeTexture( b );
   PHYSFS_unmount( dir.c_str() );
}

/* A sweep hands pages back for dropped images at once, and for free space
 * only when it stayed grown at two sweeps in a row and the last hand-back
 * is long enough ago: a frame's scratch that happens to be free at one
 * sweep and not at the next is no reason, nor is it every second. */
TEST( TexTrim, OnlyLastingGrowthOrDroppedImagesHandPagesBack )
{
   const size_t MB = TEX_TRIM_BYTES, LOW = 4 * TEX_TRIM_BYTES;
   const Uint32 LONG = TEX_TRIM_GAP_MS, SOON = TEX_TRIM_GAP_MS - 1;
   const struct {
      const char *what;
      int         dropped;
      size_t      prev, now;
      Uint32      since;
      int         due;
   } cases[] = {
      { "as it was", 0, LOW, LOW, LONG, 0 },
      { "grown at both sweeps", 0, LOW + MB, LOW + 2 * MB, LONG, 1 },
      { "grown exactly the limit at both", 0, LOW + MB, LOW + MB, LONG, 1 },
      { "grown at this sweep alone", 0, LOW, LOW + 6 * MB, LONG, 0 },
      { "grown at the sweep before alone", 0, LOW + 6 * MB, LOW, LONG, 0 },
      { "grown short of the limit", 0, LOW + MB - 1, LOW + 6 * MB, LONG, 0 },
      { "grown at both, soon after a hand-back", 0, LOW + 6 * MB, LOW + 6 * MB, SOON, 0 },
      { "dropped images", 1, LOW, LOW, LONG, 1 },
      { "dropped images, swinging", 2, LOW + 6 * MB, LOW, LONG, 1 },
      { "dropped images, soon after a hand-back", 1, LOW, LOW, 0, 1 },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( gl_texTrimDue( c.dropped, c.prev, c.now, LOW, c.since ), c.due ) << c.what;
}

TEST( ImageProbe, OnlyWholeHeadersGiveASize )
{
   const uint8_t png[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                           'I',  'H', 'D', 'R', 0,    0,    1,    2,    0, 0, 0, 7 };
   int           w = 0, h = 0;
   EXPECT_TRUE( gl_imageProbe( png, sizeof( png ), &w, &h ) );
   EXPECT_EQ( w, 258 );
   EXPECT_EQ( h, 7 );
   EXPECT_FALSE( gl_imageProbe( png, sizeof( png ) - 1, &w, &h ) );
   uint8_t zero[sizeof( png )];
   memcpy( zero, png, sizeof( png ) );
   zero[18] = zero[19] = 0; /* A zero width is no image. */
   EXPECT_FALSE( gl_imageProbe( zero, sizeof( zero ), &w, &h ) );
   const uint8_t text[40] = "RIFF....WEBPVP8Qnot an image at all";
   EXPECT_FALSE( gl_imageProbe( text, sizeof( text ), &w, &h ) );
}

/* sRGB encoding of linear light, straight from its definition. */
static double srgb( double l )
{
   return 255. * ( ( l <= 0.0031308 ) ? l * 12.92 : 1.055 * pow( l, 1. / 2.4 ) - 0.055 );
}
static double linear( double c )
{
   c /= 255.;
   return ( c <= 0.04045 ) ? c / 12.92 : pow( ( c + 0.055 ) / 1.055, 2.4 );
}

TEST_F( TexCache, MipmapLevelsAreAveragedInLinearLight )
{
   /* mip.png, 4 x 2: red, black, white, white / black, black, and two
    * transparent whites. */
   Texture *t = gl_newImage( "gfx/mip.png", TEX_MIPMAPS );
   ASSERT_NE( t, nullptr );
   glBindTexture( GL_TEXTURE_2D, gl_texGL( t ) );
   glPixelStorei( GL_PACK_ALIGNMENT, 1 );
   uint8_t l1[2 * 1 * 4], l2[4];
   glGetTexImage( GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, l1 );
   glGetTexImage( GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, l2 );
   GLint w3 = -1;
   glGetTexLevelParameteriv( GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &w3 );
   glBindTexture( GL_TEXTURE_2D, 0 );

   double red = srgb( 0.25 );
   EXPECT_NEAR( l1[0], red, 1. ); /* A quarter of the light, not of the byte. */
   EXPECT_EQ( l1[1], 0 );
   EXPECT_EQ( l1[3], 255 );
   EXPECT_EQ( l1[4], 255 );
   EXPECT_EQ( l1[7], 128 ); /* Alpha is averaged as it is. */
   double top = srgb( ( linear( l1[0] ) + 1. ) / 2. );
   EXPECT_NEAR( l2[0], top, 1. );
   EXPECT_NEAR( l2[3], ( 255 + 128 ) / 2., 1. );
   EXPECT_EQ( w3, 0 ); /* 1 x 1 is the last level. */
   gl_freeTexture( t );
}

/* Every level of a bound texture from 0 to 9, as RGBA bytes. */
std::vector<std::vector<uint8_t>> levelsOf( GLuint name )
{
   std::vector<std::vector<uint8_t>> levels;
   glBindTexture( GL_TEXTURE_2D, name );
   glPixelStorei( GL_PACK_ALIGNMENT, 1 );
   for ( int l = 0; l <= 9; l++ ) {
      GLint w = 0, h = 0;
      glGetTexLevelParameteriv( GL_TEXTURE_2D, l, GL_TEXTURE_WIDTH, &w );
      glGetTexLevelParameteriv( GL_TEXTURE_2D, l, GL_TEXTURE_HEIGHT, &h );
      if ( w == 0 || h == 0 )
         break;
      std::vector<uint8_t> px( (size_t)w * h * 4 );
      glGetTexImage( GL_TEXTURE_2D, l, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      levels.push_back( px );
   }
   glBindTexture( GL_TEXTURE_2D, 0 );
   return levels;
}

TEST_F( TexCache, ASheetUploadedFromACallersSurfaceIsTheSameWhetherItIsFreedOrKept )
{
   /* A 2 x 1 sheet of 16 x 8: a shape in each cell, the rest transparent. */
   const int W = 32, H = 8;
   const struct {
      const char *what;
      Uint32      format;
      int         freesur;
   } cases[] = {
      { "rgba kept", SDL_PIXELFORMAT_RGBA32, 0 },
      { "rgba freed", SDL_PIXELFORMAT_RGBA32, 1 },
      { "argb kept", SDL_PIXELFORMAT_ARGB8888, 0 },
      { "argb freed", SDL_PIXELFORMAT_ARGB8888, 1 },
   };
   /* The levels of the first case of each format. */
   std::map<Uint32, std::vector<std::vector<uint8_t>>> first;
   for ( const auto &c : cases ) {
      SDL_Surface *s = surfaceOf( c.format, W, H );
      for ( int y = 2; y < 6; y++ ) {
         setAlpha( s, 3 + y, y, 255 );
         setAlpha( s, 20, y, (Uint8)( 40 * y ) );
      }
      std::vector<uint8_t> before( (uint8_t *)s->pixels,
                                   (uint8_t *)s->pixels + (size_t)s->pitch * H );
      Texture *t = gl_loadImagePad( c.what, s, TEX_MIPMAPS | TEX_FLIPPED, W, H,
                                    2, 1, c.freesur );
      ASSERT_NE( t, nullptr ) << c.what;
      if ( !c.freesur ) {
         /* Still the caller's, as it was, and no longer locked. */
         EXPECT_EQ( memcmp( s->pixels, before.data(), before.size() ), 0 ) << c.what;
         EXPECT_EQ( s->locked, 0 ) << c.what;
         SDL_FreeSurface( s );
      }
      std::vector<std::vector<uint8_t>> levels = levelsOf( t->texture );
      EXPECT_EQ( levels.size(), 6u ) << c.what; /* 32 x 8 down to 1 x 1 */
      if ( first.count( c.format ) == 0 )
         first[c.format] = levels;
      else
         EXPECT_EQ( levels, first[c.format] ) << c.what;

      /* The cells' shown boxes are made from the pixels uploaded. */
      int box[4];
      if ( c.format == SDL_PIXELFORMAT_RGBA32 ) {
         ASSERT_TRUE( gl_texShown( t, 0, 0, box ) ) << c.what;
         EXPECT_LE( box[0], 5 );
         EXPECT_GE( box[2], 9 );
         ASSERT_TRUE( gl_texShown( t, 1, 0, box ) ) << c.what;
         EXPECT_LE( box[0], 4 );
         EXPECT_GE( box[2], 5 );
      }
      gl_freeTexture( t );
   }
}

/* A level made over the start of the one above it, as uploads of an image
 * the texture owns make them, is the level made into a buffer of its own:
 * odd sizes, rows wider than their pixels, one column, one row. */
TEST( MipmapHalve, InPlaceIsTheSameAsIntoABuffer )
{
   const struct {
      int w, h, bpp;
      size_t pitch;
   } cases[] = {
      { 7, 5, 4, 28 }, { 8, 8, 4, 32 }, { 6, 9, 3, 20 }, { 5, 3, 3, 16 },
      { 1, 9, 4, 4 },  { 9, 1, 4, 36 }, { 1, 7, 3, 4 },  { 2, 2, 4, 8 },
   };
   for ( const auto &c : cases ) {
      std::vector<uint8_t> img( c.pitch * c.h );
      for ( size_t i = 0; i < img.size(); i++ )
         img[i] = (uint8_t)( 37 * i + ( i * i ) / 7 );
      int dw = ( c.w > 1 ) ? c.w / 2 : 1, dh = ( c.h > 1 ) ? c.h / 2 : 1;
      std::vector<uint8_t> want( (size_t)dw * dh * c.bpp );
      gl_mipmapHalve( img.data(), c.w, c.h, c.pitch, c.bpp, want.data(), dw, dh );
      gl_mipmapHalve( img.data(), c.w, c.h, c.pitch, c.bpp, img.data(), dw, dh );
      std::vector<uint8_t> got( img.begin(), img.begin() + want.size() );
      EXPECT_EQ( got, want ) << c.w << "x" << c.h << " bpp " << c.bpp;
   }
}

TEST_F( TexCache, EveryLevelOfAMipmappedImageIsTheHalvingOfTheOneAbove )
{
   /* Odd sizes, a strip longer than ten levels, one pixel, and an image
    * without alpha, which the texture keeps opaque on every level. */
   const struct {
      Uint32 format;
      int    w, h;
      size_t levels;
   } cases[] = {
      { SDL_PIXELFORMAT_RGBA32, 7, 5, 3 },    /* 7x5, 3x2, 1x1 */
      { SDL_PIXELFORMAT_RGBA32, 2048, 3, 10 }, /* stops at level 9 */
      { SDL_PIXELFORMAT_RGBA32, 1, 1, 1 },
      { SDL_PIXELFORMAT_RGB24, 6, 9, 4 },     /* 6x9, 3x4, 1x2, 1x1 */
   };
   for ( const auto &c : cases ) {
      SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat( 0, c.w, c.h, 32, c.format );
      ASSERT_NE( s, nullptr );
      int bpp = s->format->BytesPerPixel;
      for ( int y = 0; y < c.h; y++ )
         for ( int x = 0; x < c.w * bpp; x++ )
            ( (uint8_t *)s->pixels )[(size_t)y * s->pitch + x] =
               (uint8_t)( 37 * x + 91 * y + x * y );
      /* The levels as they should be, each halved from the one above. */
      std::vector<std::vector<uint8_t>> expect;
      std::vector<uint8_t>              cur( (size_t)c.w * c.h * bpp );
      for ( int y = 0; y < c.h; y++ )
         memcpy( &cur[(size_t)y * c.w * bpp], (uint8_t *)s->pixels + (size_t)y * s->pitch,
                 (size_t)c.w * bpp );
      int w = c.w, h = c.h;
      for ( size_t l = 0; l < c.levels; l++ ) {
         std::vector<uint8_t> rgba( (size_t)w * h * 4 );
         for ( size_t i = 0; i < (size_t)w * h; i++ ) {
            memcpy( &rgba[4 * i], &cur[i * bpp], 3 );
            rgba[4 * i + 3] = ( bpp == 4 ) ? cur[i * bpp + 3] : 255;
         }
         expect.push_back( rgba );
         int                  dw = ( w > 1 ) ? w / 2 : 1, dh = ( h > 1 ) ? h / 2 : 1;
         std::vector<uint8_t> next( (size_t)dw * dh * bpp );
         gl_mipmapHalve( cur.data(), w, h, (size_t)w * bpp, bpp, next.data(), dw, dh );
         cur = next;
         w   = dw;
         h   = dh;
      }
      std::string name = std::string( SDL_GetPixelFormatName( c.format ) ) + " " +
                         std::to_string( c.w ) + "x" + std::to_string( c.h );
      Texture *t = gl_loadImagePad( name.c_str(), s, TEX_MIPMAPS | TEX_FLIPPED, c.w,
                                    c.h, 1, 1, 1 );
      ASSERT_NE( t, nullptr ) << name;
      std::vector<std::vector<uint8_t>> levels = levelsOf( t->texture );
      ASSERT_EQ( levels.size(), c.levels ) << name;
      for ( size_t l = 0; l < c.levels; l++ )
         EXPECT_EQ( levels[l], expect[l] ) << name << " level " << l;
      gl_freeTexture( t );
   }
}

TEST_F( TexCache, ACollisionMapMissingFromTheCacheLeavesTheImageUndecoded )
{
   const uint8_t expect = 0x0C | 0x10 | 0x40;
   std::string   file   = collisionFile( "a85b85f5c1733ff1ad319ae083799ba2" );
   remove( file.c_str() );

   /* The map is built and written, the image itself waits for its draw. */
   Texture *t = gl_newImage( "gfx/alpha.png", TEX_COLLISION );
   ASSERT_NE( t, nullptr );
   ASSERT_NE( gl_texCollision( t ), nullptr );
   EXPECT_EQ( gl_texCollision( t )[0], expect );
   EXPECT_NE( t->pending, nullptr );
   EXPECT_EQ( t->texture, 0u );
   EXPECT_EQ( testutil_readFile( file ), std::string( 1, (char)expect ) );
   std::vector<uint8_t> px = testutil_texPixels( t );
   EXPECT_EQ( px[3], 0 );    /* alpha 0 in the top left corner */
   EXPECT_EQ( px[15], 255 ); /* alpha 255 at its right end */
   gl_freeTexture( t );

   /* A sprite sheet with a collision map is shared under its grid. */
   remove( file.c_str() );
   Texture *a = gl_newSprite( "gfx/alpha.png", 2, 1, TEX_COLLISION );
   ASSERT_NE( a, nullptr );
   EXPECT_EQ( gl_newSprite( "gfx/alpha.png", 2, 1, TEX_COLLISION ), a );
   EXPECT_NE( a->pending, nullptr );
   EXPECT_EQ( gl_texCollision( a )[0], expect );
   EXPECT_EQ( a->sw, 2. );
   gl_freeTexture( a );
   gl_freeTexture( a );

   /* A file whose header is whole but whose body does not decode fails its
    * load: a warning, no texture. */
   LogCapture log;
   EXPECT_EQ( gl_newImage( "gfx/truncated.png", TEX_COLLISION ), nullptr );
   EXPECT_TRUE( log.contains( "Unable to load image 'gfx/truncated.png'." ) )
      << log.err();
}

static bool fileExists( const std::string &path )
{
   return access( path.c_str(), F_OK ) == 0;
}

TEST_F( TexCache, ACollisionMapWaitsUntilFirstAskedFor )
{
   const uint8_t expect = 0x0C | 0x10 | 0x40;
   std::string   file   = collisionFile( "a85b85f5c1733ff1ad319ae083799ba2" );
   remove( file.c_str() );

   /* Loading reads neither the cache nor the image: nothing is written yet. */
   Texture *a = gl_newSprite( "gfx/alpha.png", 2, 1, TEX_COLLISION );
   ASSERT_NE( a, nullptr );
   EXPECT_EQ( a->collision, nullptr );
   EXPECT_FALSE( fileExists( file ) );

   /* Drawing first changes nothing of the map that follows. */
   std::vector<uint8_t> px = testutil_texPixels( a );
   EXPECT_EQ( px[15], 255 );
   EXPECT_FALSE( fileExists( file ) );

   /* A sprite test asks for both maps and finds the opaque pixel they
    * share: cell 1 of the sheet holds alpha 26 and 255 in its top row. */
   Vec2 pa, pb, crash;
   vect_cset( &pa, 100., 100. );
   vect_cset( &pb, 100., 100. );
   EXPECT_EQ( CollideSprite( a, 1, 0, &pa, a, 1, 0, &pb, &crash ), 1 );
   ASSERT_NE( a->collision, nullptr );
   EXPECT_EQ( a->collision[0], expect );
   EXPECT_EQ( testutil_readFile( file ), std::string( 1, (char)expect ) );
   gl_freeTexture( a );

   /* The map made late is the one a decoded image gives, bit for bit, on a
    * sheet of many cells as on a webp. */
   for ( const char *path : { "gfx/sheet.png", "gfx/alpha.webp" } ) {
      Texture *late = gl_newSprite( path, 2, 2, TEX_COLLISION );
      ASSERT_NE( late, nullptr ) << path;
      SDL_RWops   *rw      = PHYSFSRWOPS_openRead( path );
      SDL_Surface *decoded = IMG_Load_RW( rw, 1 );
      ASSERT_NE( decoded, nullptr ) << path;
      SDL_Surface *rgba = SDL_ConvertSurfaceFormat( decoded, SDL_PIXELFORMAT_RGBA32, 0 );
      uint8_t     *now  = gl_mapTrans( rgba, -1, -1 );
      size_t       n    = ( (size_t)rgba->w * rgba->h + 7 ) / 8;
      ASSERT_NE( gl_texCollision( late ), nullptr ) << path;
      EXPECT_EQ( memcmp( gl_texCollision( late ), now, n ), 0 ) << path;
      free( now );
      SDL_FreeSurface( rgba );
      SDL_FreeSurface( decoded );
      gl_freeTexture( late );
   }

   /* Textures made in memory keep the map they were given. */
   SDL_Surface *s = surfaceOf( SDL_PIXELFORMAT_RGBA32, 2, 1 );
   setAlpha( s, 0, 0, 255 );
   Texture *m = gl_loadImagePadTrans( NULL, s, NULL, TEX_COLLISION, 2, 1, 1, 1, 1 );
   ASSERT_NE( m, nullptr );
   EXPECT_EQ( gl_texCollision( m ), m->collision );
   EXPECT_EQ( gl_texCollision( m )[0], 0x01 );
   gl_freeTexture( m );
   EXPECT_EQ( gl_texCollision( NULL ), nullptr );
}

TEST_F( TexCache, ACellOfAnImageIsCutWhenFirstDrawn )
{
   Texture *sheet = gl_newImage( "gfx/sheet.png", 0 );
   ASSERT_NE( sheet, nullptr );
   std::vector<uint8_t> whole = testutil_texPixels( sheet );
   const int            W = 32, H = 16;

   const struct {
      int x, y, w, h, cw, ch;
   } cases[] = {
      { 8, 8, 8, 8, 8, 8 },     /* the bare cell */
      { 24, 0, 8, 8, 20, 12 },  /* centred on a larger canvas */
      { 0, 0, 32, 16, 32, 16 }, /* the whole image */
   };
   for ( int ahead = 0; ahead < 2; ahead++ ) {
      if ( ahead )
         threadpool_init();
      int was = gl_texDecodeAhead( ahead );
      for ( const auto &c : cases ) {
         std::string name = "cell" + std::to_string( c.x ) + "_" + std::to_string( ahead );
         Texture    *t    = gl_newImageCell( name.c_str(), "gfx/sheet.png", c.x, c.y,
                                             c.w, c.h, c.cw, c.ch, TEX_FLIPPED );
         ASSERT_NE( t, nullptr );
         EXPECT_EQ( t->w, c.cw );
         EXPECT_EQ( t->h, c.ch );
         EXPECT_NE( t->pending, nullptr );
         EXPECT_EQ( gl_newImageCell( name.c_str(), "gfx/sheet.png", c.x, c.y, c.w,
                                     c.h, c.cw, c.ch, TEX_FLIPPED ),
                    t );
         gl_freeTexture( t );
         std::vector<uint8_t> px = testutil_texPixels( t );
         int                  ox = ( c.cw - c.w ) / 2, oy = ( c.ch - c.h ) / 2;
         for ( int y = 0; y < c.ch; y++ )
            for ( int x = 0; x < c.cw; x++ ) {
               const uint8_t *got = &px[4 * ( y * c.cw + x )];
               int            sx = x - ox + c.x, sy = y - oy + c.y;
               if ( x < ox || y < oy || x >= ox + c.w || y >= oy + c.h ) {
                  ASSERT_EQ( got[3], 0 ) << name << " at " << x << "," << y;
                  continue;
               }
               ASSERT_LT( sx, W );
               ASSERT_LT( sy, H );
               const uint8_t *want = &whole[4 * ( sy * W + sx )];
               ASSERT_EQ( memcmp( got, want, 4 ), 0 )
                  << name << " at " << x << "," << y;
            }
         gl_freeTexture( t );
      }
      gl_texDecodeAhead( was );
   }
   gl_freeTexture( sheet );

   /* A cell outside its image warns when drawn and draws nothing; one of
    * a missing file fails at once. */
   Texture *t = gl_newImageCell( "cellOut", "gfx/sheet.png", 28, 0, 8, 8, 8, 8, 0 );
   ASSERT_NE( t, nullptr );
   LogCapture log;
   EXPECT_NE( gl_texGL( t ), 0u );
   EXPECT_TRUE( log.contains( "Unable to load image 'cellOut'." ) ) << log.err();
   gl_freeTexture( t );
   log.clear();
   EXPECT_EQ( gl_newImageCell( "cellMissing", "gfx/missing.png", 28, 0, 8, 8, 8, 8, 0 ),
              nullptr );
   EXPECT_TRUE( log.contains( "Failed to load surface 'gfx/missing.png' from qdata." ) )
      << log.err();
   EXPECT_EQ( gl_newImageCell( "cellEmpty", "gfx/sheet.png", 0, 0, 0, 8, 8, 8, 0 ),
              nullptr );
}

} // namespace

namespace {

/* A lossy WebP of w x h noise, with alpha when asked; empty on failure. */
std::string lossyWebp( int w, int h, bool alpha )
{
   std::vector<uint8_t> px( (size_t)w * h * 4 );
   uint32_t             x = 88172645u;
   for ( size_t i = 0; i < px.size(); i++ ) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      px[i] = ( i % 4 == 3 && !alpha ) ? 255 : (uint8_t)( x >> 24 );
   }
   uint8_t    *out = NULL;
   size_t      n   = WebPEncodeRGBA( px.data(), w, h, w * 4, 60.f, &out );
   std::string bytes( (const char *)out, n );
   WebPFree( out );
   return bytes;
}

/* A PNG of w x h RGBA noise, written by the decoder library itself. */
std::string noisyPng( int w, int h )
{
   SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat( 0, w, h, 32, SDL_PIXELFORMAT_RGBA32 );
   uint32_t     x = 521288629u;
   for ( int y = 0; y < h; y++ )
      for ( int i = 0; i < w * 4; i++ ) {
         x ^= x << 13;
         x ^= x >> 17;
         x ^= x << 5;
         ( (uint8_t *)s->pixels )[(size_t)y * s->pitch + i] = (uint8_t)( x >> 24 );
      }
   std::string file = testutil_tmpdir() + "/noise.png";
   IMG_SavePNG( s, file.c_str() );
   SDL_FreeSurface( s );
   return testutil_readFile( file );
}

/* A noisy lossless WebP of a side, as made for the big-image tests. */
std::string noisyWebp( int side )
{
   std::string file = testutil_tmpdir() + "/noise.webp";
   return testutil_writeNoisyWebp( file, side, "" ) ? testutil_readFile( file ) : "";
}

/* Whether two surfaces hold the same pixels in the same layout. */
bool samePixels( SDL_Surface *a, SDL_Surface *b )
{
   if ( a == NULL || b == NULL || a->w != b->w || a->h != b->h ||
        a->format->format != b->format->format )
      return false;
   size_t row = (size_t)a->w * a->format->BytesPerPixel;
   for ( int y = 0; y < a->h; y++ )
      if ( memcmp( (uint8_t *)a->pixels + (size_t)y * a->pitch,
                   (uint8_t *)b->pixels + (size_t)y * b->pitch, row ) != 0 )
         return false;
   return true;
}

} // namespace

/*
 * A WebP file is fed to its decoder a piece at a time, and comes out as the
 * decoder library's own loader makes it, pixel for pixel and in the same
 * layout: lossless and lossy, with alpha and without, and the pack's own.
 */
TEST( ImageSize, AWebPDecodedPieceByPieceIsTheLoadersOwnPicture )
{
   const struct {
      const char *what;
      std::string bytes;
   } cases[] = {
      { "lossless noise", noisyWebp( 1024 ) },
      { "lossy", lossyWebp( 700, 500, false ) },
      { "lossy with alpha", lossyWebp( 640, 480, true ) },
      { "the pack's sheet",
        testutil_readFile( KELVARAN_SOURCE_DIR "/dat/gfx/ship/skiff/skiff.webp" ) },
      { "lossless of one colour", fixture( "big/lossless_8192.webp" ) },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.what );
      ASSERT_GT( c.bytes.size(), TEX_DECODE_PIECE / 64 );
      SDL_Surface *ours =
         gl_imageLoad( SDL_RWFromConstMem( c.bytes.data(), (int)c.bytes.size() ), 1 );
      /* The format's own loader leaves its stream open. */
      SDL_RWops   *rw     = SDL_RWFromConstMem( c.bytes.data(), (int)c.bytes.size() );
      SDL_Surface *theirs = IMG_LoadWEBP_RW( rw );
      SDL_RWclose( rw );
      ASSERT_NE( ours, nullptr );
      ASSERT_NE( theirs, nullptr );
      EXPECT_TRUE( samePixels( ours, theirs ) );
      SDL_FreeSurface( ours );
      SDL_FreeSurface( theirs );
   }
}

/*
 * A decoding asked to stop gives up between two pieces of its file, long
 * before its end, and hands back nothing: a PNG file read a few kilobytes
 * at a time, a WebP file fed to its decoder TEX_DECODE_PIECE bytes at a
 * time.  The decoder library's own WebP loader read the file whole and
 * decoded it in one call that nothing stopped.
 */
TEST( ImageSize, ADecodingAskedToStopGivesUpBetweenPieces )
{
   const struct {
      const char *what;
      std::string bytes;
   } cases[] = {
      { "lossless WebP", noisyWebp( 2048 ) },
      { "lossy WebP", lossyWebp( 2048, 2048, false ) },
      { "PNG", noisyPng( 1024, 1024 ) },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.what );
      ASSERT_GT( c.bytes.size(), 16 * TEX_DECODE_PIECE );
      static int reads;
      reads = 0;
      /* Lets the file's header and first pieces through, then stops. */
      int ( *stop )( void * ) = []( void * ) -> int { return ++reads > 4; };
      TexDecoding before, after;
      gl_texDecoding( &before );
      SDL_RWops *rw = gl_imageStoppable(
         SDL_RWFromConstMem( c.bytes.data(), (int)c.bytes.size() ), stop, NULL );
      ASSERT_NE( rw, nullptr );
      SDL_Surface *s = gl_imageLoad( rw, 1 );
      gl_texDecoding( &after );
      EXPECT_EQ( s, nullptr );
      SDL_FreeSurface( s );
      EXPECT_LT( after.bytes - before.bytes, (int64_t)c.bytes.size() / 4 );
      /* Undisturbed, it decodes. */
      s = gl_imageLoad( SDL_RWFromConstMem( c.bytes.data(), (int)c.bytes.size() ), 1 );
      EXPECT_NE( s, nullptr );
      SDL_FreeSurface( s );
   }
}

namespace {

/* A quit request, as closing the window makes one. */
void pushQuit( void )
{
   SDL_Event ev;
   memset( &ev, 0, sizeof( ev ) );
   ev.type = SDL_QUIT;
   SDL_PushEvent( &ev );
}

/* The player declines it. */
void declineQuit( void )
{
   SDL_PumpEvents();
   SDL_FlushEvent( SDL_QUIT );
   qlua_quitDeclined();
}

/* Mounts a folder of noisy images of a side at the pack's "noise/". */
std::string noiseFolder( int side, int n )
{
   std::string dir = testutil_tmpdir();
   for ( int i = 0; i < n; i++ )
      if ( !testutil_writeNoisyWebp( dir + "/" + std::to_string( i ) + ".webp", side,
                                     dir + std::to_string( i ) ) )
         return "";
   return PHYSFS_mount( dir.c_str(), "noise", 1 ) ? dir : "";
}

} // namespace

/*
 * While a quit request waits, image work on the main thread gives up at
 * once and leaves the image undecoded: judging it as it loads, decoding it
 * where it is first drawn (a whole image, a cell of it as the shipyard
 * shows, its collision map), and waiting for a decoding on the pool.  The
 * player declines, and each decodes when next asked for.  The old code
 * decoded or waited to the end first (seconds for each of the engine's
 * largest images).
 */
TEST_F( TexCache, ImageWorkGivesUpWhileAQuitRequestWaits )
{
   std::string dir = noiseFolder( 4096, 4 );
   ASSERT_FALSE( dir.empty() );
   threadpool_init();
   TexDecoding before, after;
   gl_texDecoding( &before );
   pushQuit();
   LogCapture log;
   Texture   *whole = gl_newImage( "noise/0.webp", 0 );
   Texture   *cell  = gl_newImageCell( "noiseCell", "noise/1.webp", 0, 0, 64, 64, 64, 64, 0 );
   Texture   *sheet = gl_newSprite( "noise/2.webp", 8, 8, TEX_COLLISION );
   int        was   = gl_texDecodeAhead( 1 );
   Texture   *ahead = gl_newImage( "noise/3.webp", TEX_MIPMAPS );
   gl_texDecodeAhead( was );
   ASSERT_NE( whole, nullptr );
   ASSERT_NE( cell, nullptr );
   ASSERT_NE( sheet, nullptr );
   ASSERT_NE( ahead, nullptr );
   EXPECT_EQ( gl_texGL( whole ), 0u );
   EXPECT_EQ( gl_texGL( cell ), 0u );
   EXPECT_EQ( gl_texCollision( sheet ), nullptr );
   EXPECT_EQ( gl_texGL( ahead ), 0u );
   for ( Texture *t : { whole, cell, ahead } )
      EXPECT_NE( t->pending, nullptr );
   gl_texDecoding( &after );
   EXPECT_EQ( after.finished, before.finished ) << "decoded to the end";
   EXPECT_GE( after.stopped - before.stopped, 4 );
   /* Given up, none of it is the file's fault. */
   EXPECT_FALSE( log.contains( "Unable to load image" ) ) << log.err();

   declineQuit();
   EXPECT_NE( gl_texGL( whole ), 0u );
   EXPECT_NE( gl_texGL( cell ), 0u );
   EXPECT_NE( gl_texCollision( sheet ), nullptr );
   EXPECT_NE( gl_texGL( ahead ), 0u );
   EXPECT_FALSE( log.contains( "Unable to load image" ) ) << log.err();
   for ( Texture *t : { whole, cell, sheet, ahead } )
      gl_freeTexture( t );
   PHYSFS_unmount( dir.c_str() );
}

namespace {

/* This process's resident bytes. */
int64_t resident( void )
{
   return (int64_t)testutil_statusKib( "VmRSS" ) * 1024;
}

/* Waits until no image decodes anywhere; false when that never came. */
bool decodingsEnded( void )
{
   for ( int i = 0; i < 600000; i++ ) {
      TexDecoding d;
      gl_texDecoding( &d );
      if ( d.pixels == 0 )
         return true;
      SDL_Delay( 1 );
   }
   return false;
}

} // namespace

/*
 * Decoding ahead holds no more than its room: eight big sheets prepared
 * together (ships arriving that no frame shows yet) take no more memory
 * than TEX_AHEAD_BYTES, the rest waiting their turn; the old code decoded
 * all of them and kept every one.  A sheet a frame then wants takes the
 * room of one no frame draws, and is drawn; the one let go decodes again
 * when wanted.
 */
TEST_F( TexCache, DecodingAheadHoldsNoMoreThanItsRoom )
{
   const int   N = 8, SIDE = 4096;
   std::string dir = testutil_tmpdir();
   for ( int i = 0; i < N; i++ )
      ASSERT_TRUE( testutil_writeFlatPng( dir + "/" + std::to_string( i ) + ".png", SIDE, SIDE,
                                          0x10203000u + (uint32_t)i ) );
   ASSERT_NE( PHYSFS_mount( dir.c_str(), "room", 1 ), 0 );
   threadpool_init();
   int64_t               base = resident();
   int                   was  = gl_texDecodeAhead( 1 );
   std::vector<Texture *> sheets;
   for ( int i = 0; i < N; i++ ) {
      Texture *t = gl_newSprite( ( "room/" + std::to_string( i ) + ".png" ).c_str(), 2, 2,
                                 TEX_MIPMAPS );
      ASSERT_NE( t, nullptr );
      sheets.push_back( t );
   }
   gl_texDecodeAhead( was );
   was = gl_texDecodeAhead( 1 );
   for ( Texture *t : sheets )
      gl_texPrepare( t );
   gl_texDecodeAhead( was );
   ASSERT_TRUE( decodingsEnded() );
   TexDecoding d;
   gl_texDecoding( &d );
   EXPECT_LE( d.ahead, TEX_AHEAD_BYTES );
   int64_t held = resident() - base;
   EXPECT_LT( held, TEX_AHEAD_BYTES ) << held / 1048576 << " MiB held";

   fprintf( stderr, "%d sheets of %d x %d prepared: %lld MiB held, %lld MiB counted\n", N, SIDE,
            SIDE, (long long)( held >> 20 ), (long long)( d.ahead >> 20 ) );

   /* The last one wanted by a frame is drawn a few frames later; then the
    * first, which gave its room up to it or waited. */
   Uint32 now = 70000000;
   for ( Texture *t : { sheets.back(), sheets.front() } ) {
      int drawn = 0;
      for ( int frame = 0; frame < 100000 && !drawn; frame++ ) {
         gl_texSweep( now += 16, 0x7fffffff );
         drawn = gl_texReady( t ) && gl_texGL( t ) != 0;
         gl_texDecoding( &d );
         EXPECT_LE( d.ahead, TEX_AHEAD_BYTES );
         if ( !drawn )
            SDL_Delay( 1 );
      }
      EXPECT_TRUE( drawn );
   }
   for ( Texture *t : sheets )
      gl_freeTexture( t );
   PHYSFS_unmount( dir.c_str() );
}
