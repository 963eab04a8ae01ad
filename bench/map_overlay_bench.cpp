/*
 * What the overlay map's script markers cost: laying the map out again
 * (every marker added or removed while the map is open), and drawing it
 * once, for a number of markers with short labels (what a mission writes)
 * and with labels of the longest length, in a system with no planet or jump
 * point.  Needs a display: run under xvfb-run; skipped without one.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "array.h"
#include "bench_window.h"
#include "conf.h"
#include "font.h"
#include "gui.h"
#include "map_overlay.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
#include "space.h"

namespace {

StarSystem sys;
Pilot     *ship;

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
   sys.name    = (char *)"Bench";
   sys.jumps   = array_create( JumpPoint );
   sys.planets = array_create( Planet * );
   cur_system  = &sys;
   /* The player's ship, only as far as the map reads it before its ship. */
   ship                 = (Pilot *)calloc( 1, sizeof( Pilot ) );
   ship->nav_hyperspace = -1;
   ship->nav_planet     = -1;
   player.p             = ship;
   ovr_setBounds( 0, 0, 0, 0 );
   ready = 1;
   return true;
}

/* n markers spread over a system of 20 000 units, labels of len bytes. */
void place( int n, int len )
{
   ovr_mrkClear();
   std::string label( (size_t)len, 'm' );
   for ( int i = 0; i < n; i++ )
      ovr_mrkAdd( label.c_str(), ( i * 7919 ) % 40000 - 20000., ( i * 104729 ) % 40000 - 20000.,
                  0 );
}

void BM_OverlayLayout( benchmark::State &state )
{
   if ( !setup() ) {
      state.SkipWithError( "no display" );
      return;
   }
   place( (int)state.range( 0 ), (int)state.range( 1 ) );
   ovr_open = 1;
   for ( auto _ : state )
      ovr_refresh();
   ovr_open = 0;
   ovr_mrkClear();
   state.SetItemsProcessed( state.iterations() * state.range( 0 ) * state.range( 0 ) );
}
BENCHMARK( BM_OverlayLayout )
   ->Args( { 16, 16 } )
   ->Args( { 64, 16 } )
   ->Args( { 256, 16 } )
   ->Args( { 256, 1024 } )
   ->Args( { 1024, 16 } )
   ->Unit( benchmark::kMillisecond );

void BM_OverlayDraw( benchmark::State &state )
{
   if ( !setup() ) {
      state.SkipWithError( "no display" );
      return;
   }
   place( (int)state.range( 0 ), (int)state.range( 1 ) );
   ovr_setOpen( 1 );
   for ( auto _ : state ) {
      glClear( GL_COLOR_BUFFER_BIT );
      ovr_render( 0. );
      glFinish();
   }
   ovr_setOpen( 0 );
   ovr_mrkClear();
}
BENCHMARK( BM_OverlayDraw )
   ->Args( { 0, 16 } )
   ->Args( { 16, 16 } )
   ->Args( { 256, 16 } )
   ->Args( { 256, 1024 } )
   ->Args( { 1024, 16 } )
   ->Unit( benchmark::kMillisecond );

} // namespace
