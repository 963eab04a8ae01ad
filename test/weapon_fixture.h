/*
 * Hand-built pilots for the projectile tests and benchmark: no ship
 * catalogue, no AI, only what collisions and hits read.
 */
#pragma once

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "pilot.h"
#include "player.h"
#include "shipstats.h"

namespace {

/* A pilot of the ship at (x, y) facing +x, appended to the stack (give
 * ids in ascending order); the player's when id is PLAYER_ID. */
inline Pilot *fixture_addPilot( unsigned int id, int64_t faction, double x, double y,
                                const Ship *ship )
{
   Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
   Vec2   pos;
   vect_cset( &pos, x, y );
   p->id         = id;
   p->name       = strdup( "pilot" );
   p->faction    = faction;
   p->ship       = ship;
   p->solid      = solid_create( 10., 0., &pos, NULL, 2 );
   p->target     = id;
   p->nav_anchor = p->nav_asteroid = -1;
   p->shield_max = 50.;
   p->armour_max = 50.;
   /* Healthy: a hull at zero armour dies on its first hit. */
   p->shield = p->shield_max;
   p->armour = p->armour_max;
   ss_statsInit( &p->stats );
   if ( id == PLAYER_ID ) {
      pilot_setFlag( p, PILOT_PLAYER );
      player.p = p;
   }
   if ( pilot_stack == NULL )
      pilot_stack = array_create( Pilot * );
   array_push_back( &pilot_stack, p );
   return p;
}

} // namespace
