/*
 * The pilots' update step of a crowded system: 1000 ships with lit engines
 * and two engine trails each, flying, turning, regenerating and cooling, as
 * in one frame of play without AI.  The goal is under 1 ms per step in a
 * Release build.
 */
#include <benchmark/benchmark.h>
#include <math.h>

#include "array.h"
#include "pilot.h"
#include "ship.h"
#include "spfx.h"

namespace {

void BM_PilotUpdateStep( benchmark::State &state )
{
   TrailSpec spec = {};
   for ( int m = 0; m < MODE_MAX; m++ ) {
      spec.style[m].scale = 4.f;
      spec.style[m].col   = { 0.6f, 0.8f, 1.f, 0.8f };
   }
   spec.ttl      = 1.5;
   Ship ship     = {};
   ship.name     = (char *)"Bench Hull";
   ship.mass     = 80.;
   ship.time_mod = 1.;
   ship.trails   = array_create( TrailMount );
   array_push_back( &ship.trails, ( TrailMount{ -20., -5., 2., 0, 0, &spec } ) );
   array_push_back( &ship.trails, ( TrailMount{ -20., 5., 2., 0, 0, &spec } ) );

   char flags[PILOT_FLAGS_MAX] = {};
   for ( int i = 0; i < state.range( 0 ); i++ ) {
      Vec2 pos, vel;
      vect_cset( &pos, 100. * ( i % 40 ), 100. * ( i / 40 ) );
      vect_cset( &vel, 50., 10. * ( i % 7 ) );
      Pilot *p = pilot_get( pilot_create( &ship, NULL, 0, "", 0.1 * i, &pos, &vel,
                                          flags, 0, -1 ) );
      ss_statsInit( &p->stats );
      p->speed = p->thrust = 100.;
      p->turn              = 1.;
      p->armour_max = p->armour = p->shield_max = p->shield = 100.;
      p->shield         = 50.;
      p->shield_regen   = 1.;
      p->heat_C = p->heat_area = p->heat_emis = 1.;
      p->solid->thrust  = p->thrust;
      p->solid->dir_vel = ( i % 2 ) ? 0.5 : -0.5;
   }
   /* The second argument also ages the trail points, as the effects step
    * of the frame does. */
   for ( auto _ : state ) {
      pilots_update( 1. / 60. );
      if ( state.range( 1 ) )
         spfx_update( 1. / 60., 1. / 60. );
   }
   state.SetItemsProcessed( state.iterations() * state.range( 0 ) );
   pilots_free();
   spfx_clear();
   array_free( ship.trails );
}
BENCHMARK( BM_PilotUpdateStep )
   ->Args( { 1000, 0 } )
   ->Args( { 1000, 1 } )
   ->Unit( benchmark::kMicrosecond );

} // namespace
