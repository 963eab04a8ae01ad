/*
 * Loading the ship catalogue: a small pack without graphics (headless),
 * a small pack with sheets, polygon files and models, and the bundled
 * pack's "ships/" (both need a display).
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <physfs.h>
#include <stdlib.h>
#include <unistd.h>

#include "array.h"
#include "conf.h"
#include "damagetype.h"
#include "opengl.h"
#include "outfit.h"
#include "qlua.h"
#include "ship.h"
#include "slots.h"
#include "sound.h"
#include "spfx.h"

namespace {

/* Keeps the loaders' warnings off the terminal while alive. */
class Quiet {
public:
   Quiet( void ) : saved( dup( STDERR_FILENO ) )
   {
      int null = open( "/dev/null", O_WRONLY );
      dup2( null, STDERR_FILENO );
      close( null );
   }
   ~Quiet( void )
   {
      dup2( saved, STDERR_FILENO );
      close( saved );
   }

private:
   int saved;
};

/* A window for the loaders that make textures and buffers; made once. */
bool window( void )
{
   static int made = -1;
   if ( made < 0 ) {
      made = 0;
      /* The window wants the bundled pack's shaders only while it opens. */
      if ( getenv( "DISPLAY" ) != NULL && PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) ) {
         conf_setDefaults();
         made = ( gl_init() == 0 );
         PHYSFS_unmount( KELVARAN_SOURCE_DIR "/dat" );
      }
   }
   return made == 1;
}

/* A mounted pack with what ships refer to loaded, for one benchmark run. */
class Pack {
public:
   Pack( const char *dir, bool gl ) : dir( dir )
   {
      static bool fs = PHYSFS_init( NULL );
      ok             = fs && ( !gl || window() ) && PHYSFS_mount( dir, NULL, 1 );
      if ( !ok )
         return;
      Quiet quiet;
      /* Outfits with scripts compile them into the shared Lua state. */
      static bool lua = ( lua_init() == 0 );
      sound_disabled  = 1; /* no device here: sounds are looked up by name only */
      (void)lua;
      if ( PHYSFS_exists( "slots.xml" ) ) /* a pack without it is refused */
         sp_load();
      trailSpec_load();
      dtype_load();
      outfit_load();
   }
   ~Pack( void )
   {
      if ( !ok )
         return;
      outfit_free();
      dtype_free();
      spfx_free();
      sp_cleanup();
      PHYSFS_unmount( dir );
   }
   bool ok;

private:
   const char *dir;
};

void loadLoop( benchmark::State &state )
{
   int n = 0;
   for ( auto _ : state ) {
      Quiet quiet;
      ships_load();
      n = array_size( ship_stack );
      ships_free();
   }
   state.counters["ships"] = n;
   state.SetItemsProcessed( state.iterations() * n );
}

void BM_ShipsLoadFixture( benchmark::State &state )
{
   Pack pack( TEST_DATA_DIR "/ship/pack", false );
   if ( !pack.ok ) {
      state.SkipWithError( "no fixture pack" );
      return;
   }
   loadLoop( state );
}

void BM_ShipsLoadGfxFixture( benchmark::State &state )
{
   Pack pack( TEST_DATA_DIR "/ship/gfx", true );
   if ( !pack.ok ) {
      state.SkipWithError( "no display" );
      return;
   }
   loadLoop( state );
}

void BM_ShipsLoadPack( benchmark::State &state )
{
   Pack pack( KELVARAN_SOURCE_DIR "/dat", true );
   if ( !pack.ok ) {
      state.SkipWithError( "no display or no pack" );
      return;
   }
   if ( !PHYSFS_exists( "ships" ) ) {
      state.SkipWithError( "the pack has no ships/" );
      return;
   }
   loadLoop( state );
}

} // namespace

BENCHMARK( BM_ShipsLoadFixture )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_ShipsLoadGfxFixture )->Unit( benchmark::kMillisecond );
BENCHMARK( BM_ShipsLoadPack )->Unit( benchmark::kMillisecond );
