/*
 * What the whole-game escort checks read of an escort's mind: the standing
 * order the escort AI keeps in its memory, and the task it is on; and where
 * they find an escort of the player's and a ship to send it at.
 */
#pragma once

#include <math.h>
#include <string.h>

#include <string>

#include "ai.h"
#include "array.h"
#include "faction.h"
#include "pilot.h"
#include "player.h"
#include "qlua.h"
#include "ship.h"
#include "space.h"

/* mem.order of a pilot's AI ("" for none, "gone" when it no longer exists). */
inline std::string escort_order( unsigned int id )
{
   Pilot *p = pilot_get( id );
   if ( p == NULL || p->ai == NULL )
      return "gone";
   qlua_getenv( p->ai->env, "__mem" );
   lua_rawgeti( qorvL, -1, p->id );
   lua_getfield( qorvL, -1, "order" );
   std::string s = lua_isstring( qorvL, -1 ) ? lua_tostring( qorvL, -1 ) : "";
   lua_pop( qorvL, 3 );
   return s;
}

/* The pilot's current task is that one. */
inline bool escort_doing( unsigned int id, const char *task )
{
   Pilot *p = pilot_get( id );
   Task  *t = ( p != NULL ) ? ai_curTask( p ) : NULL;
   return t != NULL && strcmp( t->name, task ) == 0;
}

/* The pilot is fighting that one. */
inline bool escort_fighting( unsigned int id, unsigned int target )
{
   Pilot *p = pilot_get( id );
   return escort_doing( id, "attack" ) && p->target == target;
}

/* The live pilot of that name flying at the player's wing as an escort:
 * its id, or 0. */
inline unsigned int escort_named( const char *name )
{
   for ( int i = 0; i < array_size( player.p->escorts ); i++ ) {
      Pilot *p = pilot_get( player.p->escorts[i].id );
      if ( p != NULL && p->parent == PLAYER_ID && p->name != NULL && strcmp( p->name, name ) == 0 &&
           !pilot_isFlag( p, PILOT_DEAD ) )
         return p->id;
   }
   return 0;
}

/* How far that pilot is from the player's (very far when it is gone). */
inline double escort_distance( unsigned int id )
{
   Pilot *p = pilot_get( id );
   return ( p == NULL ) ? 1e9
                        : hypot( p->solid->pos.x - player.p->solid->pos.x,
                                 p->solid->pos.y - player.p->solid->pos.y );
}

/* A trader that far to the right of the player, held still and unharmed,
 * for escorts to be sent at; the player is made unharmed too, and no other
 * ship comes in to change the scene.  Its id. */
inline unsigned int escort_heldTrader( double dx )
{
   space_spawn = 0;
   Vec2 pos, vel;
   vect_cset( &pos, player.p->solid->pos.x + dx, player.p->solid->pos.y );
   vect_cset( &vel, 0., 0. );
   char flags[PILOT_FLAGS_MAX] = {};
   flags[PILOT_INVINCIBLE]     = 1;
   unsigned int id = pilot_create( ship_get( "Packrat" ), NULL, faction_get( "Free Traders" ), NULL,
                                   0., &pos, &vel, flags, 0, -1 );
   pilot_setFlag( pilot_get( id ), PILOT_MANUAL_CONTROL );
   pilot_setFlag( player.p, PILOT_INVINCIBLE );
   return id;
}
