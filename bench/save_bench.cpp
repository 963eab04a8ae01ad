/*
 * Saving and restoring a mid-game save of the real data pack: the golden
 * "mid_mission" save (a running mission, stored ship and outfits, cargo,
 * diffs, news and a ship log) is restored once, then saved and restored in
 * a loop.
 *
 * Needs a display; run it as
 *    xvfb-run -a -s "-screen 0 1280x720x24" build/bench/save_bench
 */
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

#include "conf.h"
#include "economy.h"
#include "font.h"
#include "gui.h"
#include "load.h"
#include "opengl.h"
#include "player.h"
#include "qlua.h"
#include "render.h"
#include "save.h"
#include "start.h"
#include "toolkit.h"

namespace {

/* Copies a whole host file; false when it cannot. */
bool copyFile( const std::string &from, const std::string &to )
{
   FILE *in  = fopen( from.c_str(), "rb" );
   FILE *out = fopen( to.c_str(), "wb" );
   bool  ok  = ( in != NULL && out != NULL );
   char  buf[65536];
   for ( size_t n; ok && ( n = fread( buf, 1, sizeof( buf ), in ) ) > 0; )
      ok = fwrite( buf, 1, n, out ) == n;
   if ( in != NULL )
      fclose( in );
   if ( out != NULL )
      fclose( out );
   return ok;
}

/* The engine on dat/ with a fresh write directory holding the golden save. */
bool setUp( void )
{
   char tmpl[] = "/tmp/kelvaran_save_bench_XXXXXX";
   if ( mkdtemp( tmpl ) == NULL )
      return false;
   std::string home = tmpl;
   mkdir( ( home + "/saves" ).c_str(), 0755 );
   if ( !copyFile( TEST_DATA_DIR "/saves/mid_mission.qs", home + "/saves/Ada.qs" ) )
      return false;
   if ( SDL_Init( SDL_INIT_VIDEO ) != 0 )
      return false;
   PHYSFS_init( NULL );
   PHYSFS_mount( TEST_DATA_DIR "/../../dat", NULL, 1 );
   PHYSFS_setWriteDir( home.c_str() );
   PHYSFS_mount( home.c_str(), NULL, 1 );
   conf_setDefaults();
   if ( gl_init() != 0 )
      return false;
   lua_init();
   render_init();
   gl_fontInit( &gl_defFont, NULL, conf.font_size_def, "fonts/", 0 );
   gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, "fonts/", 0 );
   if ( start_load() != 0 )
      return false;
   gui_init();
   toolkit_init();
   load_all();
   economy_initialiseCommodityPrices();
   return load_gameInternal( "saves/Ada.qs", NULL ) == 0;
}

bool ready = false; /* Whole run. */

void BM_SaveMidGame( benchmark::State &state )
{
   if ( !ready && !( ready = setUp() ) ) {
      state.SkipWithError( "cannot start the engine or restore the golden save" );
      return;
   }
   for ( auto _ : state )
      benchmark::DoNotOptimize( save_all() );
}
BENCHMARK( BM_SaveMidGame )->Unit( benchmark::kMillisecond );

void BM_LoadMidGame( benchmark::State &state )
{
   if ( !ready && !( ready = setUp() ) ) {
      state.SkipWithError( "cannot start the engine or restore the golden save" );
      return;
   }
   save_all();
   for ( auto _ : state )
      benchmark::DoNotOptimize( load_gameInternal( "saves/Ada.qs", NULL ) );
}
BENCHMARK( BM_LoadMidGame )->Unit( benchmark::kMillisecond );

} // namespace
