/*
 * Small ships, outfits and pilots built in memory for the tests of outfits
 * on pilots and of weapon sets, without loading a pack.
 */
#pragma once

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "outfit.h"
#include "pilot.h"
#include "ship.h"

/* A ship class with n large slots of each type and round figures. */
static inline Ship *fx_ship( int nstruct, int nutil, int nweap )
{
   Ship *s   = (Ship *)calloc( 1, sizeof( Ship ) );
   s->name   = strdup( "Fixture" );
   s->mass   = 10.;
   s->thrust = 300.;
   s->turn   = 2.;
   s->speed  = 200.;
   s->cpu    = 100.;
   s->cargo  = 20.;
   s->fuel   = 300.;
   s->armour = 100.;
   s->shield = 50.;
   s->energy = 80.;
   s->energy_regen = 5.;
   s->time_mod     = 1.;
   s->model_size   = 40.;
   s->price        = 1000;
   ss_statsInit( &s->stat_values );
   const struct {
      ShipSlot     **list;
      int            n;
      OutfitSlotType type;
   } kinds[] = { { &s->slots_structure, nstruct, OUTFIT_SLOT_STRUCTURE },
                 { &s->slots_utility, nutil, OUTFIT_SLOT_UTILITY },
                 { &s->slots_weapon, nweap, OUTFIT_SLOT_WEAPON } };
   for ( const auto &k : kinds ) {
      *k.list = array_create( ShipSlot );
      for ( int i = 0; i < k.n; i++ ) {
         ShipSlot *sl  = &array_grow( k.list );
         *sl           = {};
         sl->slot.type = k.type;
         sl->slot.size = OUTFIT_SLOT_SIZE_LARGE;
      }
   }
   return s;
}

static inline void fx_shipFree( Ship *s )
{
   array_free( s->slots_structure );
   array_free( s->slots_utility );
   array_free( s->slots_weapon );
   free( s->name );
   free( s );
}

/* A pilot of the ship with empty slots, id 2, no target. */
static inline Pilot *fx_pilot( const Ship *ship )
{
   Pilot *p        = (Pilot *)calloc( 1, sizeof( Pilot ) );
   p->id           = 2;
   p->target       = p->id;
   p->name         = strdup( "Tester" );
   p->ship         = ship;
   p->solid        = solid_create( ship->mass, 0., NULL, NULL, 0 );
   p->nav_anchor   = -1;
   p->nav_asteroid = -1;
   p->dockslot     = -1;
   ss_statsInit( &p->intrinsic_stats );
   ss_statsInit( &p->stats );
   PilotOutfitSlot **lists[] = { &p->outfit_structure, &p->outfit_utility,
                                 &p->outfit_weapon };
   const ShipSlot   *slots[] = { ship->slots_structure, ship->slots_utility,
                                 ship->slots_weapon };
   p->outfits                = array_create( PilotOutfitSlot * );
   for ( int k = 0; k < 3; k++ ) {
      int n     = array_size( slots[k] );
      *lists[k] = array_create_size( PilotOutfitSlot, n );
      for ( int i = 0; i < n; i++ )
         array_grow( lists[k] ) = {};
      /* Pointers are taken only once the array stops growing. */
      for ( int i = 0; i < n; i++ ) {
         PilotOutfitSlot *s = &( *lists[k] )[i];
         s->sslot           = &slots[k][i];
         s->level           = -1;
         s->weapset         = -1;
         s->id              = array_size( p->outfits );
         array_push_back( &p->outfits, s );
      }
   }
   return p;
}

static inline void fx_pilotFree( Pilot *p )
{
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ )
      array_free( p->weapon_sets[i].slots );
   for ( int i = 0; i < array_size( p->escorts ); i++ )
      free( p->escorts[i].ship );
   array_free( p->escorts );
   array_free( p->outfits );
   array_free( p->outfit_structure );
   array_free( p->outfit_utility );
   array_free( p->outfit_weapon );
   solid_free( p->solid );
   free( p->name );
   free( p );
}

/* An outfit of a kind for a slot type, with no stats and no scripts. */
static inline Outfit fx_outfit( OutfitType type, OutfitSlotType slot = OUTFIT_SLOT_WEAPON )
{
   Outfit o    = {};
   o.name      = (char *)"Thing";
   o.type      = type;
   o.slot.type = slot;
   o.slot.size = OUTFIT_SLOT_SIZE_SMALL;
   if ( type == OUTFIT_TYPE_MODIFICATION ) {
      o.u.mod.ref_ontoggle = -2;
      o.u.mod.ref_init     = -2;
   }
   return o;
}

/* A forward or turret bolt. */
static inline Outfit fx_bolt( int turret = 0, double delay = 1., double speed = 500. )
{
   Outfit o       = fx_outfit( turret ? OUTFIT_TYPE_TURRET_BOLT : OUTFIT_TYPE_BOLT );
   o.u.blt.delay  = delay;
   o.u.blt.speed  = speed;
   o.u.blt.range  = 1000.;
   o.u.blt.falloff = 600.;
   o.u.blt.energy = 5.;
   o.u.blt.heat   = 10.;
   o.u.blt.dmg.damage = 10.;
   return o;
}

#ifdef GOOGLETEST_INCLUDE_GTEST_GTEST_H_
/* One pilot on a ship of 2 structure, 2 utility and 4 weapon slots; the
 * pilot stack is emptied afterwards (tests only, after gtest.h). */
class PilotFixture : public ::testing::Test {
protected:
   Ship  *ship;
   Pilot *p;
   void   SetUp( void ) override
   {
      ship = fx_ship( 2, 2, 4 );
      p    = fx_pilot( ship );
   }
   void TearDown( void ) override
   {
      array_free( pilot_stack );
      pilot_stack = NULL;
      fx_pilotFree( p );
      fx_shipFree( ship );
   }
   PilotOutfitSlot *weap( int i ) { return &p->outfit_weapon[i]; }
   PilotOutfitSlot *util( int i ) { return &p->outfit_utility[i]; }
};
#endif
