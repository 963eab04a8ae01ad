/*
 * Script module tex under Xvfb: textures from the pack, from data and from
 * files, sprite cells, image read-back and PNG writing.
 */
#include <SDL2/SDL_image.h>
#include <physfs.h>

#include "qlua_gfx_fixture.h"
#include "qlua_tex.h"

namespace {

class QluaTex : public QluaGfxFixture {
protected:
   static inline std::string dir;

   static void SetUpTestSuite( void )
   {
      dir = testutil_tmpdir();
      /* A 1 × 2 image: red on top, blue at the bottom. */
      SDL_Surface *s = SDL_CreateRGBSurface( 0, 1, 2, 32, 0xff, 0xff00,
                                             0xff0000, 0xff000000 );
      Uint32 *px = (Uint32 *)s->pixels;
      px[0]      = 0xff0000ff;
      px[s->pitch / 4] = 0xffff0000;
      IMG_SavePNG( s, ( dir + "/column.png" ).c_str() );
      SDL_FreeSurface( s );
      /* Its whole header and the start of its body: a file that does
       * not decode, which only decoding shows. */
      std::string whole = testutil_readFile( dir + "/column.png" );
      FILE       *cut   = fopen( ( dir + "/cut.png" ).c_str(), "wb" );
      fwrite( whole.data(), 1, 40, cut );
      fclose( cut );
      QluaGfxFixture::SetUpTestSuite();
      PHYSFS_setWriteDir( dir.c_str() );
      PHYSFS_mount( dir.c_str(), NULL, 0 );
   }
};

TEST_F( QluaTex, MakingTextures )
{
   qlua_env env = gfxEnv( 1 );
   struct {
      const char *code, *expect;
   } cases[] = {
      { "return tex.open('gfx/none.webp')", "" },
      { "return tex.open('cut.png')", "" },
      { "return tex.open(file.new('cut.png'))", "" },
      { "return tex.open('gfx/bkg/sun_amber.webp', 2, 3):dim()", "96|96|48|32" },
      { "return tex.new('gfx/bkg/sun_amber.webp', 2, 3):sprites()", "6|2|3" },
      { "return tex.open(file.new('gfx/bkg/sun_amber.webp')):dim()", "96|96|96|96" },
      { "local t = tex.open(file.new('gfx/none.webp')); return t",
        "ERR: t:1: Unable to open 'gfx/none.webp'" },
      { "local t = tex.open('gfx/bkg/sun_amber.webp', -1); return t",
        "ERR: t:1: Spritesheet dimensions must be positive" },
      { "return tex.new(data.new(16, 'number'), 2, 2):dim()", "2|2|2|2" },
      { "local t = tex.new(data.new(15, 'number'), 2, 2); return t",
        "ERR: t:1: Texture dimensions don't match data size!" },
      /* 2^30 × 2^30 × 16 bytes wraps to 0 in 64 bits; 2^32 + 2 cut to an int is 2. */
      { "local t = tex.new(data.new(0, 'number'), 2^30, 2^30); return t",
        "ERR: t:1: Texture dimensions don't match data size!" },
      { "local t = tex.new(data.new(16, 'number'), 2^32 + 2, 2); return t",
        "ERR: t:1: Texture dimensions don't match data size!" },
      { "local t = tex.new(data.new(0, 'number'), -1, 0); return t",
        "ERR: t:1: Texture dimensions must be positive" },
      { "local t = tex.open('gfx/bkg/sun_amber.webp'); t:setFilter('nearest', 'linear')\n"
        "t:setWrap('repeat'); t:setWrap('clamp', 'mirroredrepeat'); return true",
        "true" },
      { "local t = tex.open('gfx/bkg/sun_amber.webp'); t:setFilter('blurry')",
        "ERR: t:1: Invalid parameter for texL_setFilter." },
      { "local t = tex.open('gfx/bkg/sun_amber.webp'); t:setWrap('clamp', 'loop')",
        "ERR: t:1: Invalid parameter for texL_setWrap." },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( run( env, c.code ), c.expect ) << c.code;

   /* The cache shares a path and grid; another grid is another texture. */
   ASSERT_EQ( qlua_dobufenv( env,
                             "local p = 'gfx/bkg/sun_azure.webp'\n"
                             "return tex.open(p), tex.open(p), tex.open(p, 2, 2)",
                             strlen( "local p = 'gfx/bkg/sun_azure.webp'\n"
                                     "return tex.open(p), tex.open(p), tex.open(p, 2, 2)" ),
                             "=t" ),
              0 );
   EXPECT_EQ( lua_totex( qorvL, -3 ), lua_totex( qorvL, -2 ) );
   EXPECT_NE( lua_totex( qorvL, -3 ), lua_totex( qorvL, -1 ) );
   lua_pop( qorvL, 3 );
}

TEST_F( QluaTex, SpriteFromDirection )
{
   qlua_env env = gfxEnv( 1 );
   struct {
      const char *dir, *expect;
   } cases[] = {
      { "0", "1|1" },    { "4", "1|1" },     { "6", "2|1" },   { "14", "2|1" },
      { "15", "3|1" },   { "-10", "6|6" },   { "355", "1|1" }, { "360", "1|1" },
      { "math.pi / 2, true", "4|2" },
   };
   for ( const auto &c : cases ) {
      std::string code = std::string( "return tex.open('gfx/bkg/sun_amber.webp', "
                                       "6, 6):spriteFromDir(" ) +
                         c.dir + ")";
      EXPECT_EQ( run( env, code.c_str() ), c.expect ) << c.dir;
   }
}

TEST_F( QluaTex, ReadAndWriteImages )
{
   qlua_env env = gfxEnv( 1 );
   /* Bottom pixel first. */
   EXPECT_EQ( run( env, "local d, w, h = tex.readData('column.png')\n"
                        "return w, h, d:get(0), d:get(2), d:get(4), d:get(6)" ),
              "1|2|0|1|1|0" );
   EXPECT_EQ( run( env, "local d = tex.readData('none.png')" ),
              "ERR: t:1: problem opening file 'none.png' for reading" );
   /* A texture made from data comes out upright, and reads back the same. */
   EXPECT_EQ( run( env, "local d, w, h = tex.readData('column.png')\n"
                        "local t = tex.new(d, w, h)\n"
                        "local ok = t:writeData('copy.png')\n"
                        "local e = tex.readData('copy.png')\n"
                        "return ok, e == d" ),
              "true|true" );
   /* An image decoded from a file keeps its rows top first, so it is written upside down. */
   EXPECT_EQ( run( env, "tex.open('column.png'):writeData('flip.png')\n"
                        "local d = tex.readData('flip.png')\n"
                        "return d:get(0), d:get(2), d:get(4), d:get(6)" ),
              "1|0|0|1" );
}

/*
 * An image read into a data block counts against the scripts' memory with
 * the block (sixteen bytes a pixel) and the decoded image: one of 8192 ×
 * 8192 pixels is refused with a script error from its header, before it is
 * decoded.  The old code decoded it and filled a gigabyte it never
 * checked.  A picture-sized one reads, and is given back when collected.
 */
TEST_F( QluaTex, HugeImagesAreRefusedBeforeTheyAreRead )
{
   int status = testutil_runBoundedAfresh(
      [&]() {
         SDL_Surface *s = SDL_CreateRGBSurface( 0, 8192, 8192, 32, 0xff, 0xff00,
                                                0xff0000, 0xff000000 );
         if ( s == NULL || IMG_SavePNG( s, ( dir + "/huge.png" ).c_str() ) != 0 )
            return 2;
         SDL_FreeSurface( s );
         gfxWatchResident( 1536 );
         qlua_env    env = gfxEnv( 1 );
         std::string got = run( env, "local d, w, h = tex.readData( 'huge.png' ) return w, h" );
         if ( got.find( "not enough memory" ) == std::string::npos ) {
            fprintf( stderr, "got: %s\n", got.c_str() );
            return 1;
         }
         return 0;
      },
      300 );
   EXPECT_EQ( status, 0 ) << "-1: never returned; 99: took too much memory";

   SDL_Surface *s = SDL_CreateRGBSurface( 0, 1920, 1080, 32, 0xff, 0xff00, 0xff0000, 0xff000000 );
   ASSERT_NE( s, nullptr );
   ASSERT_EQ( IMG_SavePNG( s, ( dir + "/screen.png" ).c_str() ), 0 );
   SDL_FreeSurface( s );
   qlua_env env = gfxEnv( 1 );
   EXPECT_EQ( run( env, "keep = {} for i = 1, 4 do keep[i] = { tex.readData( 'screen.png' ) } end\n"
                        "keep[5] = tex.new( keep[1][1], 1920, 1080 )\n"
                        "return keep[4][2], keep[4][3]" ),
              "1920|1080" );
   QluaMem mem;
   qlua_memStats( &mem );
   EXPECT_GE( mem.native, (int64_t)4 * 1920 * 1080 * 16 + (int64_t)1920 * 1080 * 8 );
   EXPECT_LT( mem.native + mem.heap, mem.max / 2 );
   run( env, "keep = nil" );
   lua_gc( qorvL, LUA_GCCOLLECT, 0 );
   qlua_memStats( &mem );
   EXPECT_EQ( mem.native, 0 );
}

/*
 * A script retrying a read that does not fit pays for the collection each
 * try runs first: holding most of the memory, a loop of refused reads is
 * stopped by its budget after a few tries.  The old code collected for
 * them at no charge until the processor-time backstop.
 */
TEST_F( QluaTex, RefusedReadsPayForTheirCollections )
{
   SDL_Surface *s = SDL_CreateRGBSurface( 0, 2048, 2048, 32, 0xff, 0xff00, 0xff0000, 0xff000000 );
   ASSERT_NE( s, nullptr );
   ASSERT_EQ( IMG_SavePNG( s, ( dir + "/big.png" ).c_str() ), 0 );
   SDL_FreeSurface( s );
   int status = testutil_runBoundedAfresh(
      [&]() {
         gfxWatchResident( 1536 );
         qlua_env env = gfxEnv( 1 );
         if ( run( env, "keep = {} for i = 1, 450 do\n"
                        "   keep[i] = string.rep( 'k', 2^20 - 16 ) .. string.format( '%8d', i ) end\n"
                        "return #keep" ) != "450" )
            return 1;
         QluaMem before, after;
         qlua_memStats( &before );
         std::string got = run( env, "for i = 1, 1e7 do pcall( tex.readData, 'big.png' ) end" );
         qlua_memStats( &after );
         if ( got.find( "it ran past its budget" ) == std::string::npos ) {
            fprintf( stderr, "got: %s\n", got.c_str() );
            return 2;
         }
         fprintf( stderr, "collections: %llu\n",
                  (unsigned long long)( after.collections - before.collections ) );
         return ( after.collections - before.collections < 100 ) ? 0 : 3;
      },
      300 );
   EXPECT_EQ( status, 0 ) << "-1: never returned; 99: took too much memory";
}

/*
 * Encoding a texture into a PNG is one library call a script pays for by
 * its pixels before it starts: a canvas of 4096 x 4096 is past a call's
 * budget (it took seconds to encode), while a screen-sized one is written
 * and read back far inside it.
 */
TEST_F( QluaTex, ImageWorkIsChargedByItsPixels )
{
   qlua_env env = gfxEnv( 1 );
   EXPECT_NE( run( env, "return canvas.new( 4096, 4096 ):getTex():writeData( 'big.png' )" )
                 .find( "it ran past its budget of 20000000 instructions." ),
              std::string::npos );
   qlua_budgetPeakReset();
   EXPECT_EQ( run( env, "local ok = canvas.new( 1280, 720 ):getTex():writeData( 'screen720.png' )\n"
                        "local d, w, h = tex.readData( 'screen720.png' ) return ok, w, h" ),
              "true|1280|720" );
   QluaPeak peak;
   qlua_budgetPeak( &peak );
   EXPECT_LT( peak.steps, QLUA_BUDGET / 3 );
}

TEST_F( QluaTex, ReadOnlyEnvironment )
{
   qlua_env env = gfxEnv( 0 );
   EXPECT_EQ( run( env, "local t = tex.open('gfx/bkg/sun_amber.webp'); return t" ),
              "ERR: t:1: Cannot call texL_new in read-only environment." );
}

} // namespace
