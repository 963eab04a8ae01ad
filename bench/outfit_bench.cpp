/*
 * The outfit catalogue: reading every outfit file, looking outfits up by
 * name and ordering a shop list.  Reads the pack's "outfits/" when it has
 * one, else the test fixture set.
 */
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "array.h"
#include "damagetype.h"
#include "outfit.h"
#include "qlua.h"
#include "slots.h"
#include "sound.h"

#define PACK_DIR TEST_DATA_DIR "/../../dat"
#define FIXTURE_DIR TEST_DATA_DIR "/outfit/pack"

/* Mounts the outfits once and loads what they refer to. */
static void bench_setup( void )
{
   static bool done = false;
   if ( done )
      return;
   done = true;
   PHYSFS_init( NULL );
   PHYSFS_mount( PACK_DIR, NULL, 1 );
   if ( !PHYSFS_exists( "outfits" ) ) {
      PHYSFS_unmount( PACK_DIR );
      PHYSFS_mount( FIXTURE_DIR, NULL, 1 );
   }
   /* Images cannot load without a window: their warnings are noise here. */
   if ( freopen( "/dev/null", "w", stderr ) == NULL )
      perror( "freopen" );
   sound_disabled = 1;
   lua_init();
   sp_load();
   dtype_load();
}

static void BM_OutfitLoad( benchmark::State &state )
{
   bench_setup();
   for ( auto _ : state ) {
      outfit_load();
      state.counters["outfits"] = array_size( outfit_stack );
      outfit_free();
   }
}
BENCHMARK( BM_OutfitLoad )->Unit( benchmark::kMillisecond );

static void BM_OutfitGetLast( benchmark::State &state )
{
   bench_setup();
   outfit_load();
   const char *name = outfit_stack[array_size( outfit_stack ) - 1].name;
   for ( auto _ : state )
      benchmark::DoNotOptimize( outfit_get( name ) );
   outfit_free();
}
BENCHMARK( BM_OutfitGetLast );

static void BM_OutfitShopOrder( benchmark::State &state )
{
   bench_setup();
   outfit_load();
   std::vector<const Outfit *> list;
   for ( int i = 0; i < array_size( outfit_stack ); i++ )
      list.push_back( &outfit_stack[i] );
   for ( auto _ : state ) {
      std::vector<const Outfit *> copy = list;
      qsort( copy.data(), copy.size(), sizeof( copy[0] ), outfit_compareTech );
      benchmark::DoNotOptimize( copy.data() );
   }
   outfit_free();
}
BENCHMARK( BM_OutfitShopOrder );
