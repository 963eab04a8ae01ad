/*
 * One projectile step of a large battle: 5000 live bolts among 200 ships,
 * every bolt tested against the ships it may touch, hits marked.  The
 * goal is under 2 ms per step in a Release build.
 *
 * Pilots are built by hand (the pack's ships need a window for their
 * sprites); ships and bolts carry collision maps only.  Spent bolts are
 * revived between steps so every step sees 5000.
 */
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "../test/collision_fixture.h"
#include "../test/weapon_fixture.h"
#include "array.h"
#include "faction.h"
#include "opengl.h"
#include "outfit.h"
#include "pilot.h"
#include "player.h"
#include "rng.h"
#include "shipstats.h"
#include "sound.h"
#include "weapon.h"

#define BENCH_SHIPS 200
#define BENCH_BOLTS 5000
#define BENCH_AREA 4000. /* Side of the square the battle fills. */

namespace {

struct Battle {
   MaskTex hull{ disc( 48 ) };
   MaskTex shot{ disc( 4 ) };
   Ship    ship{};
   Outfit  bolt{};
   std::vector<Vec2> start;

   /* Bolts aim at ships in turn, or all at the shooter's target with one_target. */
   Battle( unsigned int shooter_id, int64_t shooter_faction, int one_target = 0 )
   {
      sound_disabled = 1;
      rng_seed( 3 );
      ship.gfx_space       = &hull.tex;
      bolt.name            = (char *)"Bench gun";
      bolt.type            = OUTFIT_TYPE_BOLT;
      bolt.u.blt.speed     = 600.;
      bolt.u.blt.range     = 1e9; /* Never expires during the benchmark. */
      bolt.u.blt.dmg       = Damage{ 0, 0., 10., 0. };
      bolt.u.blt.gfx_space = &shot.tex;
      bolt.u.blt.sound = bolt.u.blt.sound_hit = -1;
      bolt.u.blt.spfx_armour = bolt.u.blt.spfx_shield = -1;

      pilot_stack = array_create( Pilot * );
      Pilot *shooter = addPilot( shooter_id, shooter_faction, 0., 0. );
      for ( int i = 1; i < BENCH_SHIPS; i++ ) {
         Pilot *p = addPilot( shooter_id + i, 50 + i % 3, randfp() * BENCH_AREA,
                              randfp() * BENCH_AREA );
         pilot_setFlag( p, PILOT_HOSTILE );
         p->target = shooter->id;
      }
      shooter->target = pilot_stack[1]->id;
      for ( int i = 0; i < BENCH_BOLTS; i++ ) {
         double dir = randfp() * 2. * M_PI;
         weapon_add( &bolt, &shooter->solid->pos, &shooter->solid->vel, shooter,
                     pilot_stack[one_target ? 1 : 1 + i % ( BENCH_SHIPS - 1 )]->id, 250., dir,
                     0. );
         Vec2 p;
         vect_cset( &p, randfp() * BENCH_AREA, randfp() * BENCH_AREA );
         start.push_back( p );
      }
      revive();
   }
   ~Battle( void )
   {
      weapon_clear();
      player.p = NULL;
      pilots_free();
   }

   Pilot *addPilot( unsigned int id, int64_t faction, double x, double y )
   {
      return fixture_addPilot( id, faction, x, y, &ship );
   }

   Weapon **layer( void ) { return ( pilot_stack[0]->id == PLAYER_ID ) ? wfrontLayer : wbackLayer; }

   /* Puts every bolt back at its starting point, alive. */
   int revive( void )
   {
      Weapon **l    = layer();
      int      hits = 0;
      for ( int i = 0; i < array_size( l ); i++ ) {
         hits += ( l[i]->flags & WEAPON_FLAG_DESTROYED ) != 0;
         l[i]->flags      = 0;
         l[i]->solid->pos = start[i];
      }
      return hits;
   }
};

} // namespace

/* The player's fire: every bolt may hit every ship, the index picks the near ones. */
static void BM_WeaponsStepPlayerFire( benchmark::State &state )
{
   Battle b( PLAYER_ID, FACTION_PLAYER );
   long   hits = 0;
   for ( auto _ : state ) {
      weapons_updateLayer( WEAPON_LAYER_FG, 1. / 60. );
      state.PauseTiming();
      hits += b.revive();
      state.ResumeTiming();
   }
   state.counters["bolts"] = BENCH_BOLTS;
   state.counters["ships"] = BENCH_SHIPS;
   state.counters["hits_per_step"] =
      benchmark::Counter( (double)hits, benchmark::Counter::kAvgIterations );
}
BENCHMARK( BM_WeaponsStepPlayerFire )->Unit( benchmark::kMillisecond );

/* AI fire out of view: each bolt tests only its target (here the shooter's). */
static void BM_WeaponsStepAiFireOffScreen( benchmark::State &state )
{
   Battle b( 2, 40, 1 );
   for ( auto _ : state ) {
      weapons_updateLayer( WEAPON_LAYER_BG, 1. / 60. );
      state.PauseTiming();
      b.revive();
      state.ResumeTiming();
   }
}
BENCHMARK( BM_WeaponsStepAiFireOffScreen )->Unit( benchmark::kMillisecond );
