/*
 * What the whole-game tests of a pilot's fights share: how far a ship is,
 * the pilot's ship kept flying from one fight to the next, the ships a job
 * put in space, and the keys of a plain pilot and of a newcomer.
 */
#pragma once

#include <math.h>

#include "array.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "hook.h"
#include "pilot.h"
#include "player.h"

/* Distance from the player's ship. */
inline double distanceTo( const Pilot *p )
{
   return hypot( p->solid->pos.x - player.p->solid->pos.x, p->solid->pos.y - player.p->solid->pos.y );
}

/* The ship whole and rested again, for the next fight. */
inline void resetShip( void )
{
   player.p->armour = player.p->armour_max;
   player.p->shield = player.p->shield_max;
   player.p->energy = player.p->energy_max;
   player.p->stress = 0.;
}

/* As good as dead: the fight is lost (the ship is kept from dying so that
 * the next seed flies on in the same game). */
inline int nearDeath( void )
{
   return player.p->armour < 0.1 * player.p->armour_max;
}

/* Whether a pilot carries a hook of that mission (the job's own ships do). */
inline int ownedBy( const Pilot *p, unsigned int misn_id )
{
   for ( int i = 0; i < array_size( p->hooks ); i++ ) {
      const Hook *h = hook_get( p->hooks[i].id );
      if ( h != NULL && !h->deleted && h->type == HOOK_TYPE_MISSION && h->parent == misn_id )
         return 1;
   }
   return 0;
}

inline void releaseKeys( void )
{
   game_key( SDLK_e, 0 );
   game_key( SDLK_w, 0 );
   game_key( SDLK_SPACE, 0 );
}

/* One frame of a plain pilot's fight against t: faced, closed on, fired at in gun range. */
inline void flyAt( const Pilot *t )
{
   double d = distanceTo( t );
   game_key( SDLK_e, 1 );
   game_key( SDLK_w, d > 450. );
   game_key( SDLK_SPACE, d < 850. );
}

/* A newcomer's pace: the raider clicked on and flown at as a plain pilot
 * does, but with a look at the scene and a change of what is held at most
 * twice a second of game time; between looks the keys stay as they were. */
constexpr double NEWCOMER_BEAT = 0.5;

inline void newcomer( const Pilot *t, int frames )
{
   if ( !onBeat( frames, NEWCOMER_BEAT, 0. ) )
      return;
   player.p->target = t->id;
   flyAt( t );
}
