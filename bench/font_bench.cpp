/*
 * Text speed with a warm glyph cache: wrapping and measuring a screenful of
 * colour-coded text (headless), and printing it (needs a display: run under
 * xvfb-run; skipped without one).
 */
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <stdlib.h>

#include <string>

#include "colour.h"
#include "conf.h"
#include "font.h"
#include "opengl.h"

namespace {

/* About a screenful: 40 lines of 1200 pixels at size 14. */
std::string screenful( void )
{
   static const char *words[] = { "#rhostile#0", "trader",  "jump",
                                  "#gfriendly#0", "cargo", "Kelvaran",
                                  "#oalert#0",  "station", "credits",
                                  "#bshield#0", "armour",  "beacon" };
   std::string text;
   unsigned    seed = 12345;
   for ( int i = 0; text.size() < 9000; i++ ) {
      seed = seed * 1103515245u + 12345u;
      text += words[( seed >> 16 ) % 12];
      text += ( i % 23 == 22 ) ? "\n" : " ";
   }
   return text;
}

bool setup( bool gl )
{
   static int fonts = -1, window = -1;
   if ( fonts < 0 ) {
      fonts = PHYSFS_init( NULL ) &&
              PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) ? 1 : 0;
   }
   if ( gl && ( window < 0 ) ) {
      window = 0;
      if ( getenv( "DISPLAY" ) != NULL ) {
         conf_setDefaults();
         window = ( gl_init() == 0 );
      }
   }
   if ( ( fonts == 1 ) && ( gl_fontGetStash( &gl_defFont ) == NULL ) )
      gl_fontInit( &gl_defFont, NULL, 14, FONT_PATH_PREFIX, 0 );
   return fonts == 1 && ( !gl || window == 1 );
}

void BM_WrapScreenful( benchmark::State &state )
{
   if ( !setup( false ) ) {
      state.SkipWithError( "no font pack" );
      return;
   }
   std::string text = screenful();
   gl_printHeightRaw( NULL, 1200, text.c_str() ); /* warm the cache */
   for ( auto _ : state )
      benchmark::DoNotOptimize( gl_printHeightRaw( NULL, 1200, text.c_str() ) );
   state.SetBytesProcessed( state.iterations() * text.size() );
}
BENCHMARK( BM_WrapScreenful );

void BM_PrintScreenful( benchmark::State &state )
{
   if ( !setup( true ) ) {
      state.SkipWithError( "no display" );
      return;
   }
   std::string text = screenful();
   gl_printTextRaw( NULL, 1200, 700, 40, 10, 0, &cFontWhite, -1, text.c_str() );
   glFinish();
   for ( auto _ : state ) {
      glClear( GL_COLOR_BUFFER_BIT );
      gl_printTextRaw( NULL, 1200, 700, 40, 10, 0, &cFontWhite, -1,
                       text.c_str() );
      glFinish();
   }
   state.SetBytesProcessed( state.iterations() * text.size() );
}
BENCHMARK( BM_PrintScreenful )->Unit( benchmark::kMillisecond );

} // namespace
