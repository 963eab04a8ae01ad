/*
 * What drawing ship models costs the renderer: the pack's models drawn in a
 * grid over the screen, body and lit engines at a slant each, as a crowded
 * system shows them, finished with glFinish so that the rasterizer's work
 * is in the time.  Needs a display: run under xvfb-run; skipped without
 * one.  The iterations are fixed, so that runs under
 * `valgrind --tool=callgrind --toggle-collect='*modelsFrame*'` with
 * LP_NUM_THREADS=0 (llvmpipe then rasterizes on the calling thread) count
 * the same work and compare by their instructions.
 */
#include <benchmark/benchmark.h>

#include "bench_window.h"
#include "object.h"
#include "opengl.h"

namespace {

const char *MODELS[] = { "gfx/ship/3d/lanner/lanner/lanner.obj",
                         "gfx/ship/3d/skiff/skiff/skiff.obj" };
const int   NMODELS  = sizeof( MODELS ) / sizeof( MODELS[0] );
Object     *models[NMODELS];

bool setup( void )
{
   static int ready = -1;
   if ( ready >= 0 )
      return ready == 1;
   ready = 0;
   if ( !bench_openWindow() )
      return false;
   for ( int i = 0; i < NMODELS; i++ ) {
      models[i] = object_loadFromFile( MODELS[i] );
      if ( models[i] == NULL )
         return false;
   }
   gl_setCamera( 0., 0., 1. );
   gl_setGuiOffset( 0., 0. );
   /* The programs and the driver's code for them are built on first use:
    * not timed. */
   for ( int i = 0; i < NMODELS; i++ ) {
      object_renderPart( models[i], 0., 0., 0., "body", 1.f, 1. );
      object_renderPart( models[i], 0., 0., 0., "engine", 0.6f, 1. );
   }
   glFinish();
   ready = 1;
   return true;
}

/* One timed frame: the screen cleared and n models drawn, 8 to a row 140
 * pixels apart, each turned its own way. */
void __attribute__( ( noinline ) ) modelsFrame( int n )
{
   glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   for ( int i = 0; i < n; i++ ) {
      const Object *o   = models[i % NMODELS];
      double        x   = 140. * ( i % 8 - 3.5 );
      double        y   = 140. * ( i / 8 % 4 - 1.5 );
      double        dir = 0.7 * i;
      object_renderPart( o, x, y, dir, "body", 1.f, 1. );
      object_renderPart( o, x, y, dir, "engine", 0.6f, 1. );
   }
   glFinish();
}

void BM_ModelsDrawn( benchmark::State &state )
{
   if ( !setup() ) {
      state.SkipWithError( "no display, or the pack's models cannot be read" );
      return;
   }
   int n = (int)state.range( 0 );
   for ( auto _ : state )
      modelsFrame( n );
   state.SetItemsProcessed( state.iterations() * n );
}
BENCHMARK( BM_ModelsDrawn )->Arg( 0 )->Arg( 16 )->Iterations( 20 )->Unit( benchmark::kMillisecond );

} // namespace
