/*
 * Developer console: what one print costs (wrapping and appending), what one
 * typed line costs (echo, load, run; its printing is the print case) and
 * one Tab.
 */
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <string>

#include "conf.h"
#include "console.h"
#include "font.h"
#include "opengl.h"
#include "qlua.h"

namespace {

/* The console over the game's fonts, made once; the buffer is emptied
 * whenever it has grown large, outside the timing. */
bool setup( void )
{
   static int ready = -1;
   if ( ready < 0 ) {
      ready = PHYSFS_init( NULL ) &&
                    PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 )
                 ? 1
                 : 0;
      if ( ready ) {
         conf_setDefaults();
         gl_screen.logical_w = 1280;
         gl_screen.logical_h = 720;
         gl_fontInit( &gl_defFont, NULL, 14, FONT_PATH_PREFIX, 0 );
         lua_init();
         cli_init();
      }
   }
   return ready == 1;
}

void trim( benchmark::State &state )
{
   if ( cli_lineCount() < 100000 )
      return;
   state.PauseTiming();
   cli_init();
   state.ResumeTiming();
}

/* print of a text of n characters that wraps over several lines. */
void BM_ConsolePrint( benchmark::State &state )
{
   if ( !setup() ) {
      state.SkipWithError( "no font pack" );
      return;
   }
   std::string text;
   while ( (int)text.size() < state.range( 0 ) )
      text += "shield #rarmour## beacon ";
   text.resize( state.range( 0 ) );
   for ( auto _ : state ) {
      cli_printCoreString( text.c_str(), 1 );
      trim( state );
   }
   state.SetBytesProcessed( state.iterations() * text.size() );
}
BENCHMARK( BM_ConsolePrint )->Arg( 20 )->Arg( 200 )->Arg( 2000 );

void BM_ConsoleEnterLine( benchmark::State &state )
{
   if ( !setup() ) {
      state.SkipWithError( "no font pack" );
      return;
   }
   for ( auto _ : state ) {
      cli_runLine( "x = vec2.new( 3, 4 ):mod() .. 'done'" );
      trim( state );
   }
}
BENCHMARK( BM_ConsoleEnterLine );

void BM_ConsoleComplete( benchmark::State &state )
{
   if ( !setup() ) {
      state.SkipWithError( "no font pack" );
      return;
   }
   std::string out;
   for ( auto _ : state ) {
      cli_complete( "x = player.na", out );
      benchmark::DoNotOptimize( out );
   }
}
BENCHMARK( BM_ConsoleComplete );

} // namespace
