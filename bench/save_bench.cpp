/*
 * Saving and restoring a mid-game save of the real data pack: the golden
 * "mid_mission" save (a running mission, stored ship and outfits, cargo,
 * diffs, news and a ship log) is restored once, then saved and restored in
 * a loop.  Then the same game holding the most a save may (SAVE_MAX,
 * in script variables of text that hardly compresses), saved compressed as
 * the game does by default, and restored; that game with a mission's
 * globals holding 200 texts of 1.9 MB besides, which the save leaves out;
 * and a save from elsewhere of sixty texts of 1 999 000 bytes, compressed
 * to a few hundred kilobytes, which is read whole and refused.
 *
 * Needs a display; run it as
 *    xvfb-run -a -s "-screen 0 1280x720x24" build/bench/save_bench
 */
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <zlib.h>

#include "conf.h"
#include "mission.h"
#include "economy.h"
#include "font.h"
#include "gui.h"
#include "load.h"
#include "opengl.h"
#include "player.h"
#include "qlua.h"
#include "qlua_var.h"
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

/* A text of len letters, which compresses about as little as letters can. */
std::string letters( size_t len, unsigned seed )
{
   std::string s( len, 'a' );
   for ( size_t i = 0; i < len; i++ ) {
      seed = seed * 1103515245u + 12345u;
      s[i] = (char)( 'a' + ( seed >> 16 ) % 26 );
   }
   return s;
}

/* The size of the pilot's save file as the last save wrote it. */
size_t savedBytes( void )
{
   struct stat st;
   std::string path = std::string( PHYSFS_getWriteDir() ) + "/saves/Ada.qs";
   return ( stat( path.c_str(), &st ) == 0 ) ? (size_t)st.st_size : 0;
}

/* Adds script variables of text until the save, as written, is within a
 * few kilobytes of the most it may take; its size (uncompressed). */
size_t fillToTheBound( void )
{
   var_cleanup();
   conf.save_compress = 0;
   save_all();
   size_t len = savedBytes();
   for ( unsigned i = 0; len + 8192 < (size_t)SAVE_MAX; i++ ) {
      size_t   room = (size_t)SAVE_MAX - len - 8192;
      qlua_var v    = {};
      char     name[32];
      snprintf( name, sizeof( name ), "fill%u", i );
      v.name  = strdup( name );
      v.type  = QLUA_VAR_STR;
      v.d.str = strdup( letters( std::min( room, (size_t)1900000 ), i + 1 ).c_str() );
      var_add( &v, 1 );
      save_all();
      len = savedBytes();
   }
   conf.save_compress = 1;
   return len;
}

void BM_SaveAtTheBound( benchmark::State &state )
{
   if ( !ready && !( ready = setUp() ) ) {
      state.SkipWithError( "cannot start the engine or restore the golden save" );
      return;
   }
   size_t len = fillToTheBound();
   for ( auto _ : state )
      benchmark::DoNotOptimize( save_all() );
   state.counters["bytes"] = (double)len;
   state.counters["bound"] = (double)SAVE_MAX;
   var_cleanup();
}
BENCHMARK( BM_SaveAtTheBound )->Unit( benchmark::kMillisecond );

void BM_SaveAtTheBoundWithGlobalsPastIt( benchmark::State &state )
{
   if ( !ready && !( ready = setUp() ) ) {
      state.SkipWithError( "cannot start the engine or restore the golden save" );
      return;
   }
   if ( player_missions[0] == NULL || player_missions[0]->env == QLUA_NOREF ) {
      state.SkipWithError( "the golden save holds no running mission" );
      return;
   }
   size_t            len  = fillToTheBound();
   std::string code;
   for ( int i = 1; i <= 200; i++ )
      code += "g" + std::to_string( i ) + " = string.rep('" + (char)( 'a' + i % 26 ) +
              "', 1900000)\n";
   qlua_dobufenv( player_missions[0]->env, code.data(), code.size(), "@bench" );
   for ( auto _ : state )
      benchmark::DoNotOptimize( save_all() );
   state.counters["bytes"] = (double)len;
   var_cleanup();
}
BENCHMARK( BM_SaveAtTheBoundWithGlobalsPastIt )->Unit( benchmark::kMillisecond );

void BM_LoadAtTheBound( benchmark::State &state )
{
   if ( !ready && !( ready = setUp() ) ) {
      state.SkipWithError( "cannot start the engine or restore the golden save" );
      return;
   }
   size_t len = fillToTheBound();
   save_all();
   for ( auto _ : state )
      benchmark::DoNotOptimize( load_gameInternal( "saves/Ada.qs", NULL ) );
   state.counters["bytes"] = (double)len;
   var_cleanup();
   save_all();
}
BENCHMARK( BM_LoadAtTheBound )->Unit( benchmark::kMillisecond );

void BM_RefuseASaveLargerThanTheGameWrites( benchmark::State &state )
{
   if ( !ready && !( ready = setUp() ) ) {
      state.SkipWithError( "cannot start the engine or restore the golden save" );
      return;
   }
   conf.save_compress = 0;
   save_all();
   conf.save_compress = 1;
   std::string path = std::string( PHYSFS_getWriteDir() ) + "/saves/";
   std::string text;
   {
      FILE *f = fopen( ( path + "Ada.qs" ).c_str(), "rb" );
      char  buf[65536];
      for ( size_t n; f != NULL && ( n = fread( buf, 1, sizeof( buf ), f ) ) > 0; )
         text.append( buf, n );
      if ( f != NULL )
         fclose( f );
   }
   size_t at = text.find( "<vars/>" );
   if ( at == std::string::npos ) {
      state.SkipWithError( "the save holds variables" );
      return;
   }
   std::string vars = "<vars>", big( 1999000, 'x' );
   for ( int i = 0; i < 60; i++ )
      vars += "<var name=\"big" + std::to_string( i ) + "\" type=\"str\">" + big + "</var>\n";
   text.replace( at, strlen( "<vars/>" ), vars + "</vars>" );
   gzFile gz = gzopen( ( path + "Other.qs" ).c_str(), "wb" );
   if ( gz == NULL || gzwrite( gz, text.data(), (unsigned)text.size() ) != (int)text.size() ||
        gzclose( gz ) != Z_OK ) {
      state.SkipWithError( "cannot write the larger save" );
      return;
   }
   for ( auto _ : state )
      if ( load_gameInternal( "saves/Other.qs", NULL ) == 0 )
         state.SkipWithError( "the larger save was loaded" );
   state.counters["bytes"] = (double)text.size();
}
BENCHMARK( BM_RefuseASaveLargerThanTheGameWrites )->Unit( benchmark::kMillisecond );

} // namespace
