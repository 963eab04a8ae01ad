/*
 * The disk cache of glyph distance fields: what is filed comes back bit for
 * bit, a damaged or foreign file is ignored, and glyphs made from the cache
 * are the glyphs made without it.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <math.h>
#include <physfs.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "array.h"
#include "font.h"
#include "font_field.h"
#include "qfile.h"
#include "save.h"
#include "save_game_fixture.h"
#include "scriptdir.h"
#include "testutil.h"

namespace {

class FontField : public testing::Test {
protected:
   static inline std::string cache;

   static void SetUpTestSuite( void )
   {
      /* The cache directory is fixed by the first use: a second run of the
       * suite in the same process keeps the first one's. */
      if ( cache.empty() ) {
         cache = testutil_tmpdir();
         setenv( "XDG_CACHE_HOME", cache.c_str(), 1 );
      }
      if ( !PHYSFS_isInit() )
         ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) );
      ASSERT_EQ( std::string( qfile_cachePath() ), cache + "/kelvaran/" );
   }
   static void TearDownTestSuite( void ) { PHYSFS_deinit(); }

   static std::string dir( void ) { return cache + "/kelvaran/glyphs/"; }

   /* The names of the cache's files. */
   static std::vector<std::string> files( void )
   {
      std::vector<std::string> names;
      DIR                     *d = opendir( dir().c_str() );
      if ( d == NULL )
         return names;
      for ( struct dirent *e = readdir( d ); e != NULL; e = readdir( d ) )
         if ( e->d_name[0] != '.' )
            names.push_back( e->d_name );
      closedir( d );
      return names;
   }
   static void clear( void )
   {
      for ( const auto &f : files() )
         remove( ( dir() + f ).c_str() );
   }
   static std::string hex( const uint8_t key[16] )
   {
      char out[33];
      for ( int i = 0; i < 16; i++ )
         snprintf( &out[2 * i], 3, "%02x", key[i] );
      return out;
   }
};

/* A small glyph-like bitmap with a given pitch. */
std::vector<unsigned char> bitmap( int w, int rows, int pitch, int seed )
{
   std::vector<unsigned char> b( (size_t)pitch * rows, 0xEE );
   for ( int y = 0; y < rows; y++ )
      for ( int x = 0; x < w; x++ )
         b[(size_t)y * pitch + x] = (unsigned char)( ( x * 37 + y * 11 + seed ) & 0xff );
   return b;
}

/* New syllables at six new sizes from first_size on, as a script's update
 * hook measures them (fonts of their own: a new stash each). */
void newSizes( int first_size )
{
   const char *syllables[] = { "ka", "lo", "ven", "tra", "mir", "sol", "dex", "qua" };
   for ( int h = first_size; h < first_size + 6; h++ ) {
      Font f;
      ASSERT_EQ( gl_fontInit( &f, "Cabin-SemiBold.otf", h, FONT_PATH_PREFIX, 2 ), 0 );
      for ( const char *s : syllables )
         EXPECT_GT( gl_printWidthRaw( &f, s ), 0 );
      gl_freeFont( &f );
   }
}

} // namespace

TEST_F( FontField, KeysDependOnTheBitmapAndPaddingOnly )
{
   std::vector<unsigned char> a = bitmap( 5, 4, 5, 1 ), padded = bitmap( 5, 4, 8, 1 );
   uint8_t                    k1[16], k2[16], k3[16], k4[16];
   font_fieldKey( k1, a.data(), 5, 4, 5, 3 );
   /* Bytes past each row's width are not part of the glyph. */
   font_fieldKey( k2, padded.data(), 5, 4, 8, 3 );
   EXPECT_EQ( memcmp( k1, k2, 16 ), 0 );
   font_fieldKey( k3, a.data(), 5, 4, 5, 4 );
   EXPECT_NE( memcmp( k1, k3, 16 ), 0 );
   a[7] ^= 1;
   font_fieldKey( k4, a.data(), 5, 4, 5, 3 );
   EXPECT_NE( memcmp( k1, k4, 16 ), 0 );
}

TEST_F( FontField, AFiledFieldComesBackBitForBit )
{
   clear();
   const int          W = 7, H = 5;
   std::vector<float> field( W * H );
   for ( int i = 0; i < W * H; i++ )
      field[i] = (float)i / ( W * H - 1 ) * 0.999f + 1e-7f * i;
   std::vector<unsigned char> b = bitmap( 3, 1, 3, 9 );
   uint8_t                    key[16];
   font_fieldKey( key, b.data(), 3, 1, 3, 2 );

   double m = 0.;
   EXPECT_EQ( font_fieldLoad( key, W, H, &m ), nullptr ); /* nothing yet */
   font_fieldStore( key, field.data(), W, H, 12.375 );
   ASSERT_EQ( files(), std::vector<std::string>{ hex( key ) } );

   float *back = font_fieldLoad( key, W, H, &m );
   ASSERT_NE( back, nullptr );
   EXPECT_EQ( memcmp( back, field.data(), sizeof( float ) * W * H ), 0 );
   EXPECT_EQ( m, 12.375 );
   free( back );
   /* Asked for another size, the file does not fit. */
   EXPECT_EQ( font_fieldLoad( key, W + 1, H, &m ), nullptr );
   EXPECT_EQ( font_fieldLoad( key, W, H - 1, &m ), nullptr );
}

TEST_F( FontField, ADamagedOrForeignFileIsIgnored )
{
   const int          W = 4, H = 3;
   std::vector<float> field( W * H, 0.5f );
   std::vector<unsigned char> b = bitmap( 2, 1, 2, 3 );
   uint8_t                    key[16], other[16];
   font_fieldKey( key, b.data(), 2, 1, 2, 1 );
   font_fieldKey( other, b.data(), 2, 1, 2, 2 );
   const std::string path = dir() + hex( key );

   /* Offsets: magic 0, version 4, W 8, H 12, distance 16, key 24, field 40. */
   const double                                  nan = NAN;
   const struct {
      const char                          *what;
      std::function<void( std::string & )> damage;
   } cases[] = {
      { "empty", []( std::string &s ) { s.clear(); } },
      { "cut short", []( std::string &s ) { s.resize( s.size() - 1 ); } },
      { "one byte too many", []( std::string &s ) { s.push_back( '\0' ); } },
      { "header only", []( std::string &s ) { s.resize( 40 ); } },
      { "magic", []( std::string &s ) { s[0] = 'X'; } },
      { "version", []( std::string &s ) { s[4] = 2; } },
      { "width", []( std::string &s ) { s[8] = 5; } },
      { "height", []( std::string &s ) { s[12] = 9; } },
      { "another key", [&]( std::string &s ) { memcpy( &s[24], other, 16 ); } },
      { "distance not a number", [&]( std::string &s ) { memcpy( &s[16], &nan, 8 ); } },
      { "distance zero", []( std::string &s ) { memset( &s[16], 0, 8 ); } },
      { "texel above one", []( std::string &s ) {
           float v = 1.5f;
           memcpy( &s[40 + 4 * 5], &v, 4 );
        } },
      { "texel not a number", []( std::string &s ) {
           float v = NAN;
           memcpy( &s[40], &v, 4 );
        } },
   };
   for ( const auto &c : cases ) {
      clear();
      font_fieldStore( key, field.data(), W, H, 2. );
      std::string s = testutil_readFile( path );
      ASSERT_EQ( s.size(), 40u + 4 * W * H );
      c.damage( s );
      ASSERT_TRUE( testutil_writeFile( path, s ) );
      double m     = -1.;
      float *field2 = font_fieldLoad( key, W, H, &m );
      EXPECT_EQ( field2, nullptr ) << c.what;
      EXPECT_EQ( m, -1. ) << c.what;
      free( field2 );
   }

   /* A directory where the file should be reads as nothing. */
   clear();
   ASSERT_EQ( mkdir( path.c_str(), 0700 ), 0 );
   double m = -1.;
   EXPECT_EQ( font_fieldLoad( key, W, H, &m ), nullptr );
   font_fieldStore( key, field.data(), W, H, 2. ); /* cannot replace it: no harm */
   rmdir( path.c_str() );
}

/* What an attacker leaves under a field's name, a symbolic link to a field
 * elsewhere, a hard link or a pipe, is never read (a pipe would hold every
 * later start before the menu); the field is made again and filed in its
 * place, and the file outside stays as it was. */
TEST_F( FontField, TrapsUnderAFieldsNameAreNeverFollowed )
{
   const int          W = 4, H = 3;
   std::vector<float> field( W * H, 0.25f );
   std::vector<unsigned char> b = bitmap( 2, 1, 2, 5 );
   uint8_t                    key[16];
   font_fieldKey( key, b.data(), 2, 1, 2, 1 );
   const std::string path = dir() + hex( key ), outside = testutil_tmpdir() + "/field";
   for ( TestutilTrap trap : { TRAP_SYMLINK, TRAP_HARDLINK, TRAP_PIPE } ) {
      SCOPED_TRACE( testutil_trapNames[trap] );
      clear();
      /* A well-formed field outside, of another distance. */
      font_fieldStore( key, field.data(), W, H, 7. );
      const std::string good = testutil_readFile( path );
      ASSERT_FALSE( good.empty() );
      ASSERT_TRUE( testutil_writeFile( outside, good ) );
      ASSERT_TRUE( testutil_plantTrap( trap, path, outside ) );
      int status = testutil_runBoundedAfresh(
         [&]() {
            double m     = -1.;
            float *found = font_fieldLoad( key, W, H, &m );
            /* A file with another name is only read, never written. */
            int ret = ( found != NULL && trap != TRAP_HARDLINK ) ? 10 : 0;
            free( found );
            font_fieldStore( key, field.data(), W, H, 2. );
            found = font_fieldLoad( key, W, H, &m );
            if ( found == NULL || m != 2. )
               ret = 11;
            free( found );
            return ret;
         },
         20 );
      EXPECT_EQ( status, 0 ) << "-1: the cache waited for ever";
      EXPECT_EQ( testutil_readFile( outside ), good );
   }
}

TEST_F( FontField, GlyphsFromTheCacheAreTheGlyphsMadeWithoutIt )
{
   clear();
   const char *text = "Kelvaran Ag";
   struct Made {
      std::vector<float>   m, adv;
      std::vector<GLshort> quads;
   };
   auto make = [&]( void ) {
      Font f;
      EXPECT_EQ( gl_fontInit( &f, "Cabin-SemiBold.otf", 16, FONT_PATH_PREFIX, 2 ), 0 );
      FontStash *stsh = gl_fontGetStash( &f );
      Made       made;
      for ( const char *c = text; *c != '\0'; c++ ) {
         const FontGlyph *g = gl_fontGetGlyph( stsh, (uint32_t)*c );
         EXPECT_NE( g, nullptr );
         if ( g == NULL )
            continue;
         made.m.push_back( g->m );
         made.adv.push_back( g->adv_x );
         made.quads.insert( made.quads.end(), &stsh->vbo_vert_data[2 * g->vbo_id],
                            &stsh->vbo_vert_data[2 * g->vbo_id + 8] );
      }
      gl_freeFont( &f );
      return made;
   };

   Made fresh = make();
   /* One file per distinct glyph with an image (the space has none). */
   std::vector<std::string> filed = files();
   EXPECT_EQ( filed.size(), 9u );
   std::vector<std::string> bytes;
   for ( const auto &f : filed )
      bytes.push_back( testutil_readFile( dir() + f ) );

   Made cached = make();
   EXPECT_EQ( cached.m, fresh.m );
   EXPECT_EQ( cached.adv, fresh.adv );
   EXPECT_EQ( cached.quads, fresh.quads );

   /* Damaged files are made again, and filed again exactly as before. */
   for ( const auto &f : filed )
      ASSERT_TRUE( testutil_writeFile( dir() + f, "not a field" ) );
   Made remade = make();
   EXPECT_EQ( remade.m, fresh.m );
   for ( size_t i = 0; i < filed.size(); i++ )
      EXPECT_EQ( testutil_readFile( dir() + filed[i] ), bytes[i] ) << filed[i];
}

namespace {

/* A W x H field of texels in [0, 1], different for each seed. */
std::vector<float> someField( int W, int H, int seed )
{
   std::vector<float> f( (size_t)W * H );
   for ( size_t i = 0; i < f.size(); i++ )
      f[i] = (float)( ( i * 7 + seed ) % 100 ) / 100.f;
   return f;
}

/* The key of a bitmap made from seed into key; the key's file name. */
std::string seedKey( int seed, uint8_t key[16] )
{
   std::vector<unsigned char> b = bitmap( 4, 4, 4, seed );
   font_fieldKey( key, b.data(), 4, 4, 4, seed );
   char hex[33];
   for ( int i = 0; i < 16; i++ )
      snprintf( &hex[2 * i], 3, "%02x", key[i] );
   return hex;
}

/* Files a field under the key of a bitmap made from seed; returns the key's file name. */
std::string fileField( int seed, int W = 30, int H = 30 )
{
   uint8_t           key[16];
   const std::string name = seedKey( seed, key );
   std::vector<float> f   = someField( W, H, seed );
   font_fieldStore( key, f.data(), W, H, 3. );
   return name;
}

} // namespace

/*
 * A flood of new fields (a script measuring new text at ever new sizes)
 * leaves the cache within its bound of files and bytes: the least recently
 * used go first, and a field read is used.  Before, the directory grew
 * without end (449 MB and 22 526 files in two and a half minutes).
 */
TEST_F( FontField, TheCacheKeepsToItsBoundDroppingTheLeastRecentlyUsed )
{
   clear();
   const int64_t file = 40 + 4 * 30 * 30; /* bytes of one field file */
   font_fieldMaxFiles = 64;
   font_fieldMaxBytes = 100 * file;
   std::vector<std::string> old;
   for ( int i = 0; i < 40; i++ )
      old.push_back( fileField( 1000 + i ) );
   /* All of them an hour old but the first eight, read just now. */
   const struct timespec hour_ago[2] = { { time( NULL ) - 3600, 0 }, { time( NULL ) - 3600, 0 } };
   for ( const auto &f : old )
      ASSERT_EQ( utimensat( AT_FDCWD, ( dir() + f ).c_str(), hour_ago, 0 ), 0 );
   for ( int i = 0; i < 8; i++ ) {
      std::vector<unsigned char> b = bitmap( 4, 4, 4, 1000 + i );
      uint8_t                    key[16];
      font_fieldKey( key, b.data(), 4, 4, 4, 1000 + i );
      double m;
      float *f = font_fieldLoad( key, 30, 30, &m );
      ASSERT_NE( f, nullptr );
      free( f );
   }
   std::vector<std::string> flood;
   for ( int i = 0; i < 400; i++ ) {
      flood.push_back( fileField( i ) );
      std::vector<std::string> now = files();
      ASSERT_LE( (int)now.size(), font_fieldMaxFiles ) << i;
      /* The first pruning takes only unused old fields. */
      if ( i == 30 ) {
         EXPECT_LT( (int)now.size(), font_fieldMaxFiles );
         for ( int k = 0; k < 8; k++ )
            EXPECT_NE( std::find( now.begin(), now.end(), old[k] ), now.end() ) << k;
         for ( int k = 0; k <= i; k++ )
            EXPECT_NE( std::find( now.begin(), now.end(), flood[k] ), now.end() ) << k;
      }
   }
   /* The newest is always kept; sizes count as well as numbers. */
   std::vector<std::string> now = files();
   EXPECT_NE( std::find( now.begin(), now.end(), flood.back() ), now.end() );
   font_fieldMaxBytes = 10 * file;
   for ( int i = 0; i < 40; i++ )
      fileField( 5000 + i );
   int64_t bytes = 0;
   for ( const auto &f : files() )
      bytes += (int64_t)testutil_readFile( dir() + f ).size();
   EXPECT_LE( bytes, font_fieldMaxBytes );
   font_fieldMaxFiles = 4096;
   font_fieldMaxBytes = (int64_t)96 << 20;
   clear();
}

/*
 * The player made "glyphs" a link to a folder of their own files.  The
 * cache follows it and files its fields there, and keeps to its bound by
 * removing only its own fields, the least recently used: none of the
 * player's files goes, however old, whatever its name (names close to a
 * field's among them) or kind (a link or a folder under a field's name),
 * and what the cache removes and leaves is logged.  Before, the oldest of
 * the player's files went first.
 */
TEST_F( FontField, ThePlayersFilesInALinkedFolderAreNeverRemoved )
{
   clear();
   const std::string mine = testutil_tmpdir(), outside = testutil_tmpdir() + "/kept";
   const std::string field( 32, 'a' ), glyphs = cache + "/kelvaran/glyphs";
   ASSERT_TRUE( testutil_writeFile( outside, "outside\n" ) );
   std::vector<std::string> names;
   for ( int i = 0; i < 200; i++ )
      names.push_back( "photo-" + std::to_string( i ) + ".jpg" );
   for ( const char *n :
         { "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
           "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdef.bak",
           "0123456789abcdef0123456789abcdef.tmp.old", "0123456789abcdef0123456789abcdef.-1.tmp",
           "0123456789abcdef0123456789abcdef.12-.tmp", ".0123456789abcdef0123456789abcdef",
           "sub/0123456789abcdef0123456789abcdef", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/inside" } )
      names.push_back( n );
   for ( const std::string &n : names )
      ASSERT_TRUE( testutil_writeFile( mine + "/" + n, "the player's " + n ) );
   /* Under names of the cache's own form: a link and a folder. */
   ASSERT_EQ( symlink( outside.c_str(), ( mine + "/" + field ).c_str() ), 0 );
   const struct timespec year_ago[2] = { { time( NULL ) - 365 * 86400, 0 },
                                         { time( NULL ) - 365 * 86400, 0 } };
   for ( const std::string &n : names )
      ASSERT_EQ( utimensat( AT_FDCWD, ( mine + "/" + n ).c_str(), year_ago, 0 ), 0 );

   ASSERT_EQ( mkpath( glyphs.c_str() ), 0 );
   ASSERT_EQ( rename( glyphs.c_str(), ( glyphs + ".aside" ).c_str() ), 0 );
   ASSERT_EQ( symlink( mine.c_str(), glyphs.c_str() ), 0 );
   font_fieldClose();
   font_fieldMaxFiles = 24;
   LogCapture log;
   std::vector<std::string> filed;
   for ( int i = 0; i < 100; i++ )
      filed.push_back( fileField( 7000 + i ) );

   for ( const std::string &n : names )
      EXPECT_EQ( testutil_readFile( mine + "/" + n ), "the player's " + n ) << n;
   struct stat st;
   ASSERT_EQ( lstat( ( mine + "/" + field ).c_str(), &st ), 0 );
   EXPECT_TRUE( S_ISLNK( st.st_mode ) );
   EXPECT_EQ( testutil_readFile( outside ), "outside\n" );
   /* The fields went where the link leads, within their bound, the newest kept. */
   int own = 0;
   for ( const std::string &f : filed )
      own += ( lstat( ( mine + "/" + f ).c_str(), &st ) == 0 && S_ISREG( st.st_mode ) );
   EXPECT_LE( own, font_fieldMaxFiles );
   EXPECT_GE( own, font_fieldMaxFiles * 3 / 4 );
   EXPECT_EQ( lstat( ( mine + "/" + filed.back() ).c_str(), &st ), 0 );
   /* The photographs, the eight names near a field's and the folder "sub". */
   EXPECT_TRUE( log.contains( "holds 209 files that are not its own; they are left alone" ) )
      << log.out();
   EXPECT_TRUE( log.contains( "and 1 more of its names are not regular files" ) ) << log.err();
   EXPECT_TRUE( log.contains( "removed the 7 fields used longest ago" ) ) << log.out();

   font_fieldMaxFiles = 4096;
   ASSERT_EQ( unlink( glyphs.c_str() ), 0 );
   ASSERT_EQ( rename( ( glyphs + ".aside" ).c_str(), glyphs.c_str() ), 0 );
   font_fieldClose();
}

/*
 * A field's temporary file that a run killed while filing it left behind
 * is cleared, out of the way when the field is filed and when the cache
 * keeps to its bound.  One another run holds while it writes is never
 * removed, however old: the field is filed beside it.  Before, a file left
 * behind stood under its name until the cache pruned it as a field, and
 * pruning removed the one being written.
 */
TEST_F( FontField, ATemporaryFileLeftBehindIsClearedAndOneBeingWrittenIsNot )
{
   clear();
   font_fieldClose();
   ASSERT_EQ( mkpath( dir().c_str() ), 0 );
   uint8_t           key[16];
   const std::string left = seedKey( 8000, key ) + ".tmp";
   ASSERT_TRUE( testutil_writeFile( dir() + left, "half a field" ) );
   const std::string first = fileField( 8000 );
   EXPECT_EQ( testutil_readFile( dir() + first ).size(), 40u + 4 * 30 * 30 );
   EXPECT_NE( access( ( dir() + left ).c_str(), F_OK ), 0 ) << left;

   /* Another run writes a field under its plain temporary name. */
   int folder = open( dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC );
   ASSERT_GE( folder, 0 );
   const std::string second = seedKey( 8001, key );
   char              held[64];
   int writer = qfile_openTempAt( folder, dir().c_str(), second.c_str(), held, sizeof( held ) );
   ASSERT_GE( writer, 0 );
   ASSERT_EQ( std::string( held ), second + ".tmp" );
   ASSERT_EQ( write( writer, "another run's", 13 ), 13 );
   EXPECT_EQ( fileField( 8001 ), second );
   EXPECT_EQ( testutil_readFile( dir() + second ).size(), 40u + 4 * 30 * 30 );
   EXPECT_EQ( testutil_readFile( dir() + held ), "another run's" );

   /* At the bound the least recently used go first: the one left behind,
    * an hour old, goes; the one being written, older still, stays. */
   const std::string stale = seedKey( 8002, key ) + ".tmp";
   ASSERT_TRUE( testutil_writeFile( dir() + stale, "half a field" ) );
   const struct timespec hour_ago[2]  = { { time( NULL ) - 3600, 0 }, { time( NULL ) - 3600, 0 } };
   const struct timespec hours_ago[2] = { { time( NULL ) - 7200, 0 }, { time( NULL ) - 7200, 0 } };
   ASSERT_EQ( utimensat( AT_FDCWD, ( dir() + stale ).c_str(), hour_ago, 0 ), 0 );
   ASSERT_EQ( futimens( writer, hours_ago ), 0 );
   font_fieldMaxFiles = 8;
   LogCapture log;
   for ( int i = 0; i < 16; i++ )
      fileField( 8100 + i );
   EXPECT_TRUE( log.contains( "fields used longest ago" ) ) << log.out();
   EXPECT_NE( access( ( dir() + stale ).c_str(), F_OK ), 0 ) << stale;
   EXPECT_EQ( testutil_readFile( dir() + held ), "another run's" );
   font_fieldMaxFiles = 4096;
   close( writer );
   close( folder );
   clear();
}

/*
 * The glyphs a script asks for at new sizes fill the cache to its bound and
 * no further; the cache never takes the disk's last free bytes, which are
 * the saved games': on a disk already down to that reserve nothing is
 * filed, and the glyphs are made all the same.
 */
TEST_F( FontField, GlyphsAtNewSizesKeepToTheBoundAndLeaveTheDisksReserve )
{
   clear();
   font_fieldMaxFiles = 24;
   newSizes( 20 );
   EXPECT_LE( (int)files().size(), font_fieldMaxFiles );
   EXPECT_GE( (int)files().size(), font_fieldMaxFiles * 3 / 4 );

   clear();
   struct statvfs vfs;
   ASSERT_EQ( statvfs( dir().c_str(), &vfs ), 0 );
   int64_t freeNow       = (int64_t)vfs.f_bavail * (int64_t)vfs.f_frsize;
   scriptdir_diskReserve = freeNow + ( (int64_t)256 << 20 );
   newSizes( 40 );
   scriptdir_diskReserve = (int64_t)64 << 20;
   EXPECT_EQ( files().size(), 0u );
   font_fieldMaxFiles = 4096;
}

namespace {

/* A landed game on the real pack, with the glyph cache in a directory of
 * its own (unless the cache tests above already gave it one). */
class GlyphCacheSave : public SaveGame {
protected:
   void SetUp( void ) override
   {
      if ( getenv( "XDG_CACHE_HOME" ) == NULL )
         setenv( "XDG_CACHE_HOME", testutil_tmpdir().c_str(), 1 );
      SaveGame::SetUp();
   }
   static std::string glyphDir( void ) { return std::string( qfile_cachePath() ) + "glyphs/"; }
   /* Bytes of the cache's files into *bytes; their number. */
   static int glyphFiles( int64_t *bytes )
   {
      int n  = 0;
      *bytes = 0;
      DIR *d = opendir( glyphDir().c_str() );
      if ( d == NULL )
         return 0;
      for ( struct dirent *e = readdir( d ); e != NULL; e = readdir( d ) ) {
         struct stat st;
         if ( e->d_name[0] != '.' && stat( ( glyphDir() + e->d_name ).c_str(), &st ) == 0 ) {
            *bytes += st.st_size;
            n++;
         }
      }
      closedir( d );
      return n;
   }
};

} // namespace

/*
 * With the glyph cache at its bound and the disk down to its last free
 * bytes but the saves' reserve, more new glyphs file nothing into that
 * reserve, and the game still saves.
 */
TEST_F( GlyphCacheSave, AGameSavesWithTheCacheAtItsBoundOnANearlyFullDisk )
{
   newGame( "Glyphs" );
   font_fieldMaxFiles = 24;
   newSizes( 60 );
   int64_t before;
   ASSERT_GE( glyphFiles( &before ), font_fieldMaxFiles * 3 / 4 );
   struct statvfs vfs;
   ASSERT_EQ( statvfs( glyphDir().c_str(), &vfs ), 0 );
   const int64_t room    = (int64_t)128 << 10;
   scriptdir_diskReserve = (int64_t)vfs.f_bavail * (int64_t)vfs.f_frsize - room;
   newSizes( 70 );
   int64_t after;
   EXPECT_LE( glyphFiles( &after ), font_fieldMaxFiles );
   EXPECT_LE( after, before + room );
   EXPECT_EQ( save_all(), 0 );
   scriptdir_diskReserve = (int64_t)64 << 20;
   font_fieldMaxFiles    = 4096;
   char file[4096];
   ASSERT_EQ( save_fileName( file, sizeof( file ), "Glyphs", NULL ), 0 );
   EXPECT_GT( testutil_readFile( home + "/" + file ).size(), 0u );
}
