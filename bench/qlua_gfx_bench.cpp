/*
 * What script drawing costs per call, binding included: a HUD-like loop of
 * filled rectangles, and lines of text through gfx.print, each finished
 * with glFinish.  Needs a display: run under xvfb-run; skipped without one.
 */
#include <benchmark/benchmark.h>
#include <string.h>

#include "bench_window.h"
#include "conf.h"
#include "font.h"
#include "opengl.h"
#include "qlua.h"
#include "qlua_meter.h"

namespace {

qlua_env env = QLUA_NOREF;

bool setup( void )
{
   static int ready = -1;
   if ( ready >= 0 )
      return ready == 1;
   ready = 0;
   if ( !bench_openWindow() )
      return false;
   gl_fontInit( &gl_defFont, NULL, conf.font_size_def, FONT_PATH_PREFIX, 0 );
   gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, FONT_PATH_PREFIX, 0 );
   lua_init();
   env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   qlua_loadGFX( env );
   const char *code =
      "local col = colour.new( 0.2, 0.6, 1, 0.8 )\n"
      "function rects( n )\n"
      "   for i = 1, n do gfx.renderRect( i % 1000, i % 600, 40, 20, col ) end\n"
      "end\n"
      "function lines( n )\n"
      "   for i = 1, n do gfx.print( false, 'Shield 100%  Armour 85%  #rTarget locked#0', 20, ( i * 16 ) % 700, col ) end\n"
      "end\n";
   if ( qlua_dobufenv( env, code, strlen( code ), "=bench" ) != 0 )
      return false;
   ready = 1;
   return true;
}

/* Calls the environment's function name with n as the engine calls
 * scripts (what the call draws is all drawn when it returns), and waits
 * for the GPU. */
void callN( const char *name, int n )
{
   __QLUA_CURENV = env;
   qlua_getenv( env, name );
   lua_pushinteger( qorvL, n );
   if ( qlua_pcall( qorvL, 1, 0, name ) != 0 )
      lua_pop( qorvL, 1 );
   glFinish();
}

void BM_ScriptRects( benchmark::State &state )
{
   if ( !setup() ) {
      state.SkipWithError( "no display" );
      return;
   }
   for ( auto _ : state ) {
      glClear( GL_COLOR_BUFFER_BIT );
      callN( "rects", (int)state.range( 0 ) );
   }
   state.SetItemsProcessed( state.iterations() * state.range( 0 ) );
}
BENCHMARK( BM_ScriptRects )->Arg( 100 )->Arg( 1000 );

void BM_ScriptPrintLines( benchmark::State &state )
{
   if ( !setup() ) {
      state.SkipWithError( "no display" );
      return;
   }
   for ( auto _ : state ) {
      glClear( GL_COLOR_BUFFER_BIT );
      callN( "lines", (int)state.range( 0 ) );
   }
   state.SetItemsProcessed( state.iterations() * state.range( 0 ) );
}
BENCHMARK( BM_ScriptPrintLines )->Arg( 40 );

} // namespace
