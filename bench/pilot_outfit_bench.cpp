/*
 * Outfits on pilots: recomputing a loaded pilot's figures, and one frame of
 * a held fire key on a set of six identical guns and two launchers.
 */
#include <benchmark/benchmark.h>

#include "../test/pilot_fixture.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"

namespace {

/* A ship with 6 structure, 6 utility and 8 weapon slots, all filled. */
struct Loaded {
   Outfit        gun = fx_bolt( 0, 0.5 ), ammo = fx_outfit( OUTFIT_TYPE_AMMO ),
          launcher = fx_outfit( OUTFIT_TYPE_LAUNCHER ),
          plate    = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_STRUCTURE ),
          shield   = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY );
   ShipStatList armour = {}, regen = {};
   Ship        *ship;
   Pilot       *p;
   Loaded( void )
   {
      armour.type           = SS_TYPE_ARMOUR;
      armour.d.d            = 20.;
      regen.type            = SS_TYPE_SHIELD_REGEN_MOD;
      regen.d.d             = 0.1;
      armour.next           = &regen;
      plate.stats           = &armour;
      shield.stats          = &regen;
      ammo.u.amm.speed      = 300.;
      ammo.u.amm.duration   = 4.;
      launcher.u.lau.ammo   = &ammo;
      launcher.u.lau.amount = 20;
      launcher.u.lau.delay  = 2.;
      ship                  = fx_ship( 6, 6, 8 );
      p                     = fx_pilot( ship );
      for ( int i = 0; i < 6; i++ ) {
         pilot_addOutfitRaw( p, &plate, &p->outfit_structure[i] );
         pilot_addOutfitRaw( p, &shield, &p->outfit_utility[i] );
         pilot_addOutfitRaw( p, &gun, &p->outfit_weapon[i] );
      }
      for ( int i = 6; i < 8; i++ )
         pilot_addOutfitRaw( p, &launcher, &p->outfit_weapon[i] );
      pilot_calcStats( p );
      pilot_fillAmmo( p );
      pilot_setFlag( p, PILOT_PLAYER );
      pilot_weaponAuto( p );
   }
   ~Loaded( void )
   {
      fx_pilotFree( p );
      fx_shipFree( ship );
   }
};

void BM_CalcStats( benchmark::State &state )
{
   Loaded l;
   for ( auto _ : state ) {
      pilot_calcStats( l.p );
      benchmark::DoNotOptimize( l.p->armour_max );
   }
}
BENCHMARK( BM_CalcStats );

/* One 1/60 s frame: timers run down, then the primary level fires. */
void BM_FireHeldKey( benchmark::State &state )
{
   Loaded l;
   for ( auto _ : state ) {
      l.p->energy = 1e9;
      for ( int i = 0; i < array_size( l.p->outfits ); i++ )
         if ( l.p->outfits[i]->timer > 0. )
            l.p->outfits[i]->timer -= 1. / 60.;
      benchmark::DoNotOptimize( pilot_weapSetFire( l.p, &l.p->weapon_sets[0], 0 ) );
   }
}
BENCHMARK( BM_FireHeldKey );

} // namespace
