/*
 * Script module tex under Xvfb: textures from the pack, from data and from
 * files, sprite cells, image read-back and PNG writing.
 */
#include <SDL2/SDL_image.h>
#include <physfs.h>
#include <png.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

#include "opengl_tex.h"
#include "qlua_gfx_fixture.h"
#include "qlua_tex.h"

namespace {

/*
 * A mod as an honest author makes one: big background images in its own
 * gfx/ (three of 4096 x 4096 and one of 8192 x 8192, the engine's largest)
 * and an event script that opens them, several in one call, and renders a
 * 4096 x 4096 canvas into a PNG file.  Made once per process into a
 * directory of its own, which is mounted as part of the pack.
 */
const char *const modScript = R"(
-- Opens three big backgrounds together, as a background script would.
function openThree ()
   local dims = {}
   for i, name in ipairs{ "nebula_red", "nebula_green", "nebula_blue" } do
      local t = tex.open( "gfx/bigmod/" .. name .. ".png" )
      local w, h = t:dim()
      dims[#dims + 1] = w .. "x" .. h
   end
   return table.concat( dims, " " )
end

-- The largest image the engine takes, in a call of its own.
function openHuge ()
   local t = tex.open( "gfx/bigmod/panorama.png" )
   local w, h = t:dim()
   return w .. "x" .. h
end

-- A 4K render of the sky written out for the player.
function writeCanvas ()
   local c = canvas.new( 4096, 4096 )
   canvas.set( c )
   canvas.clear( c, colour.new( 0, 0.5, 1 ) )
   canvas.set()
   return c:getTex():writeData( "sky4k.png" )
end
)";

const std::string &modPack( void )
{
   static std::string pack;
   if ( !pack.empty() )
      return pack;
   std::string dir = testutil_tmpdir() + "/bigmod";
   mkdir( dir.c_str(), 0755 );
   mkdir( ( dir + "/gfx" ).c_str(), 0755 );
   mkdir( ( dir + "/gfx/bigmod" ).c_str(), 0755 );
   mkdir( ( dir + "/events" ).c_str(), 0755 );
   if ( !testutil_writeFlatPng( dir + "/gfx/bigmod/nebula_red.png", 4096, 4096, 0xc02010ff ) ||
        !testutil_writeFlatPng( dir + "/gfx/bigmod/nebula_green.png", 4096, 4096, 0x20c010ff ) ||
        !testutil_writeFlatPng( dir + "/gfx/bigmod/nebula_blue.png", 4096, 4096, 0x1020c0ff ) ||
        !testutil_writeFlatPng( dir + "/gfx/bigmod/panorama.png", 8192, 8192, 0x102040ff ) ||
        !testutil_writeFile( dir + "/events/honest_images.lua", modScript ) )
      return pack;
   pack = dir;
   return pack;
}

/* This thread's processor time, ns. */
int64_t threadCpuNs( void )
{
   struct timespec t;
   clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t );
   return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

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
 * Reading a texture back and encoding it into a PNG is the script's work,
 * charged at what it costs: a canvas of 4096 x 4096 is written inside one
 * call (the old charge, 140 ns a pixel, stopped every such write), while
 * writing it again and again in one call is stopped by the budget, charged
 * as it goes.  A screen-sized one is written and read back far inside it.
 */
TEST_F( QluaTex, ImageWorkIsChargedByItsPixels )
{
   qlua_env env = gfxEnv( 1 );
   qlua_budgetPeakReset();
   EXPECT_EQ( run( env, "return canvas.new( 4096, 4096 ):getTex():writeData( 'big.png' )" ),
              "true" );
   QluaPeak peak;
   qlua_budgetPeak( &peak );
   EXPECT_LT( peak.steps, QLUA_BUDGET / 2 );
   /* Only the budget ends it (the sanitizer build takes longer than the
    * processor time backstop to spend it). */
   qlua_setTimeLimit( 600000 );
   std::string got = run( env, "local t = canvas.new( 4096, 4096 ):getTex()\n"
                               "for i = 1, 100 do t:writeData( 'big.png' ) end" );
   qlua_setTimeLimit( 0 );
   EXPECT_NE( got.find( "it ran past its budget of 20000000 instructions." ), std::string::npos )
      << got;
   qlua_budgetPeakReset();
   EXPECT_EQ( run( env, "local ok = canvas.new( 1280, 720 ):getTex():writeData( 'screen720.png' )\n"
                        "local d, w, h = tex.readData( 'screen720.png' ) return ok, w, h" ),
              "true|1280|720" );
   qlua_budgetPeak( &peak );
   EXPECT_LT( peak.steps, QLUA_BUDGET / 3 );
}

/* A name no file may have is refused before a pixel of the texture is read
 * back: an image of 4096 x 4096 and a name of a million bytes cost nothing
 * but the look at the name. */
TEST_F( QluaTex, AWriteToANameNoFileHasReadsNothingBack )
{
   const std::string &pack = modPack();
   ASSERT_FALSE( pack.empty() );
   ASSERT_NE( PHYSFS_mount( pack.c_str(), NULL, 1 ), 0 );
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, "T = tex.open( 'gfx/bigmod/nebula_red.png' ) return true" ), "true" );
   qlua_budgetPeakReset();
   std::string got = run( env, "local name = string.rep( 'n', 1000000 )\n"
                               "return pcall( T.writeData, T, name )" );
   EXPECT_EQ( got.substr( 0, 6 ), "false|" ) << got.substr( 0, 300 );
   EXPECT_NE( got.find( "for writing" ), std::string::npos ) << got.substr( 0, 300 );
   QluaPeak peak;
   qlua_budgetPeak( &peak );
   EXPECT_LT( peak.steps, QLUA_BUDGET / 100 );
   run( env, "T = nil collectgarbage()" );
   PHYSFS_unmount( pack.c_str() );
}

/*
 * A mod's own big images open as the pack's do, up to the engine's largest,
 * several in one call: decoding a file of the pack is the pack's work, not
 * the call's.  Its 4K canvas is written too, and comes out whole.  The old
 * code charged decoding a step a pixel: the three images of 4096 x 4096 in
 * one call, the one of 8192 x 8192 and the canvas were each stopped.
 */
TEST_F( QluaTex, AModsBigImagesOpenSeveralInOneCall )
{
   const std::string &pack = modPack();
   ASSERT_FALSE( pack.empty() );
   ASSERT_NE( PHYSFS_mount( pack.c_str(), NULL, 1 ), 0 );
   qlua_env    env  = gfxEnv( 1 );
   std::string code = testutil_readFile( pack + "/events/honest_images.lua" );
   ASSERT_EQ( qlua_dobufenv( env, code.data(), code.size(), "@events/honest_images.lua" ), 0 );
   const struct {
      const char *call, *expect;
   } calls[] = {
      { "return openThree()", "4096x4096 4096x4096 4096x4096" },
      { "return openHuge()", "8192x8192" },
      { "return writeCanvas()", "true" },
   };
   for ( const auto &c : calls ) {
      qlua_budgetPeakReset();
      EXPECT_EQ( run( env, c.call ), c.expect ) << c.call;
      QluaPeak peak;
      qlua_budgetPeak( &peak );
      EXPECT_LT( peak.steps, QLUA_BUDGET / 2 ) << c.call;
   }
   /* The canvas's colour, top to bottom. */
   SDL_Surface *s = IMG_Load( ( dir + "/scriptfiles/sky4k.png" ).c_str() );
   ASSERT_NE( s, nullptr );
   EXPECT_EQ( s->w, 4096 );
   EXPECT_EQ( s->h, 4096 );
   SDL_LockSurface( s );
   for ( int y : { 0, 2048, 4095 } ) {
      Uint8 r, g, b, a;
      const Uint8 *p = (const Uint8 *)s->pixels + (size_t)y * s->pitch;
      SDL_GetRGBA( *(const Uint32 *)p, s->format, &r, &g, &b, &a );
      EXPECT_EQ( r, 0 );
      EXPECT_NEAR( g, 55, 2 ); /* 0.5 in sRGB is 0.214 in linear light. */
      EXPECT_EQ( b, 255 );
      EXPECT_EQ( a, 255 );
   }
   SDL_UnlockSurface( s );
   SDL_FreeSurface( s );
   run( env, "collectgarbage()" );
   PHYSFS_unmount( pack.c_str() );
}

/*
 * What is not charged, or charged at what it costs when that is less than
 * its time on a loaded machine, is still stopped inside the call: decoding
 * the pack's images asks the call's meter as it goes, and reading back,
 * encoding and uploading charge each band of rows, so a call past its
 * processor time or asked to quit ends within a second of it, even a loop
 * of the engine's largest images.  Each runs in
 * a child process (a runaway is a call that does not return for minutes).
 */
TEST_F( QluaTex, ImageWorkIsStoppedInsideTheCall )
{
   static const char *const cpu  = "it ran past 250 ms of processor time.";
   static const char *const quit = "the game is quitting.";
   const struct {
      const char *code, *error;
   } cases[] = {
      { "for i = 1, 1000 do tex.open( 'gfx/bigmod/panorama.png', 1, i ) end", cpu },
      { "for i = 1, 1000 do tex.open( 'gfx/bigmod/panorama.png', 1, i ) end", quit },
      { "for i = 1, 1000 do tex.readData( 'gfx/bigmod/nebula_red.png' ) end", cpu },
      { "for i = 1, 1000 do tex.readData( 'gfx/bigmod/nebula_red.png' ) end", quit },
      { "local t = canvas.new( 4096, 4096 ):getTex()\n"
        "for i = 1, 1000 do t:writeData( 'loop.png' ) end",
        cpu },
      { "local t = canvas.new( 4096, 4096 ):getTex()\n"
        "for i = 1, 1000 do t:writeData( 'loop.png' ) end",
        quit },
      { "local d = data.new( 4096 * 4096 * 4, 'number' )\n"
        "for i = 1, 1000 do tex.new( d, 4096, 4096 ) end",
        cpu },
      { "local d = data.new( 4096 * 4096 * 4, 'number' )\n"
        "for i = 1, 1000 do tex.new( d, 4096, 4096 ) end",
        quit },
   };
   const std::string &pack = modPack();
   ASSERT_FALSE( pack.empty() );
   for ( const auto &c : cases ) {
      SCOPED_TRACE( std::string( c.code ) + ": " + c.error );
      int status = testutil_runBoundedAfresh(
         [&]() {
            gfxWatchResident( 2048 );
            if ( PHYSFS_mount( pack.c_str(), NULL, 1 ) == 0 )
               return 4;
            if ( c.error == quit ) {
               if ( SDL_InitSubSystem( SDL_INIT_EVENTS ) != 0 )
                  return 3;
               SDL_Event ev;
               memset( &ev, 0, sizeof( ev ) );
               ev.type = SDL_QUIT;
               SDL_PushEvent( &ev );
            }
            /* Only what is tested ends the call. */
            qlua_setTimeLimit( c.error == cpu ? 250 : 600000 );
            qlua_setBudget( INT32_MAX );
            qlua_env    env  = gfxEnv( 1 );
            int64_t     t0   = threadCpuNs();
            std::string got  = run( env, c.code );
            int64_t     used = threadCpuNs() - t0;
            if ( got.find( c.error ) == std::string::npos ) {
               fprintf( stderr, "got: %s\n", got.c_str() );
               return 1;
            }
            /* Within a second past the backstop or the quit (which is looked
             * for once a call has run 100 ms); the sanitizer build is
             * several times slower than the game's: there a second stands
             * for three. */
#if defined( __SANITIZE_ADDRESS__ )
            const int64_t second = 3000;
#else
            const int64_t second = 1000;
#endif
            int64_t allowed = ( c.error == cpu ? 250 : 100 ) + second;
            if ( used > allowed * 1000000 ) {
               fprintf( stderr, "stopped after %lld ms of processor time\n",
                        (long long)( used / 1000000 ) );
               return 2;
            }
            return 0;
         },
         300 );
      EXPECT_EQ( status, 0 ) << "-1: the call never returned";
   }
}

TEST_F( QluaTex, ReadOnlyEnvironment )
{
   qlua_env env = gfxEnv( 0 );
   EXPECT_EQ( run( env, "local t = tex.open('gfx/bkg/sun_amber.webp'); return t" ),
              "ERR: t:1: Cannot call texL_new in read-only environment." );
}

} // namespace
