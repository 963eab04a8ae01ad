/*
 * The pilots update step: a stack of n moving, ageing pilots, updated as in
 * one frame of play (free, think, update).
 */
#include <benchmark/benchmark.h>

#include "array.h"
#include "pilot.h"

namespace {

void BM_PilotsUpdate( benchmark::State &state )
{
   Ship ship     = {};
   ship.name     = (char *)"Bench Hull";
   ship.mass     = 80.;
   ship.time_mod = 1.;
   char flags[PILOT_FLAGS_MAX] = {};
   for ( int i = 0; i < state.range( 0 ); i++ ) {
      Vec2 pos, vel;
      vect_cset( &pos, 100. * i, 0. );
      vect_cset( &vel, 50., 10. * ( i % 7 ) );
      // pilot_create returns an id, which pilot_get turns into the pointer needed to set the
      // fields below.
      Pilot *p = pilot_get( pilot_create( &ship, NULL, 0, "bench", 0.1 * i, &pos, &vel, flags,
                                          0, -1 ) );
      ss_statsInit( &p->stats );
      p->speed = p->thrust = 100.;
      p->turn  = 1.;
      p->armour_max = p->armour = p->shield_max = p->shield = 100.;
      p->shield_regen = 1.;
      p->heat_C = p->heat_area = p->heat_emis = 1.;
   }
   // Nothing is reset between iterations: each step continues from the last, so 60 of them make
   // one simulated second.
   for ( auto _ : state )
      pilots_update( 1. / 60. );
   // An item is one pilot stepped once: 60 iterations over 50 pilots count as 3000.
   state.SetItemsProcessed( state.iterations() * state.range( 0 ) );
   pilots_free();
}
BENCHMARK( BM_PilotsUpdate )->Arg( 50 )->Arg( 500 );

void BM_PilotGet( benchmark::State &state )
{
   Ship ship     = {};
   ship.name     = (char *)"Bench Hull";
   ship.mass     = 80.;
   char flags[PILOT_FLAGS_MAX] = {};
   unsigned int first = 0, last = 0;
   for ( int i = 0; i < state.range( 0 ); i++ ) {
      last = pilot_create( &ship, NULL, 0, "bench", 0., NULL, NULL, flags, 0, -1 );
      // Zero marks "no id yet", so this relies on pilot_create never returning 0 here.
      if ( first == 0 )
         first = last;
   }
   unsigned int id = first;
   for ( auto _ : state ) {
      benchmark::DoNotOptimize( pilot_get( id ) );
      // Walks the ids in order and wraps, for example from 501 back to 2 if those were last and
      // first. Stepping by one hits a pilot each time only while ids are handed out consecutively.
      id = ( id >= last ) ? first : id + 1;
   }
   pilots_free();
}
BENCHMARK( BM_PilotGet )->Arg( 500 );

} // namespace
