/*
 * Loading the ship catalogue: the small fixture pack (headless, no
 * graphics) and the bundled pack's "ships/" with every sheet, polygon file
 * and model (needs a display).
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <physfs.h>
#include <stdlib.h>
#include <unistd.h>

#include "array.h"
#include "conf.h"
#include "opengl.h"
#include "outfit.h"
#include "ship.h"
#include "slots.h"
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

/* A mounted pack with what ships refer to loaded, for one benchmark run. */
class Pack {
public:
   Pack( const char *dir, bool gl ) : dir( dir )
   {
      static bool fs     = PHYSFS_init( NULL );
      static int  window = -1;
      ok                 = fs && PHYSFS_mount( dir, NULL, 1 );
      /* The window needs the pack's shaders. */
      if ( ok && gl && window < 0 ) {
         window = 0;
         if ( getenv( "DISPLAY" ) != NULL ) {
            conf_setDefaults();
            window = ( gl_init() == 0 );
         }
      }
      if ( ok && gl && window != 1 ) {
         PHYSFS_unmount( dir );
         ok = false;
      }
      if ( !ok )
         return;
      Quiet quiet;
      sp_load();
      trailSpec_load();
      outfit_load();
   }
   ~Pack( void )
   {
      if ( !ok )
         return;
      outfit_free();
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
BENCHMARK( BM_ShipsLoadPack )->Unit( benchmark::kMillisecond );
