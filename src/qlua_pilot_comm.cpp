/*
 * Script module pilot: leaders and their followers.
 */
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "escort.h"
#include "log.h"
#include "pilot_outfit.h"
#include "qlua_pilot.h"

/* The pilot's leader when it is still in play, else null. */
static Pilot *pilotL_liveLeader( const Pilot *p )
{
   if ( p->parent == 0 )
      return NULL;
   Pilot *l = pilot_get( p->parent );
   if ( l == NULL || pilot_isFlag( l, PILOT_DEAD ) || pilot_isFlag( l, PILOT_HIDE ) )
      return NULL;
   return l;
}

static int pilotL_leader( lua_State *L )
{
   Pilot *p      = luaL_validpilot( L, 1 );
   Pilot *leader = pilotL_liveLeader( p );
   if ( leader != NULL && lua_gettop( L ) >= 2 && lua_toboolean( L, 2 ) ) {
      /* A chain may loop back on itself: stop before meeting a pilot twice.
       * A chain never holds more links than there are pilots. */
      int steps = array_size( pilot_stack );
      for ( Pilot *up = pilotL_liveLeader( leader );
            up != NULL && up != p && steps-- > 0; up = pilotL_liveLeader( up ) )
         leader = up;
   }
   if ( leader == NULL )
      lua_pushnil( L );
   else
      lua_pushpilot( L, leader->id );
   return 1;
}

/* True when following leader would make p, through the chain, its own leader. */
static int pilotL_makesLoop( const Pilot *p, const Pilot *leader )
{
   int steps = array_size( pilot_stack ) + 1;
   for ( const Pilot *up = leader; up != NULL && steps-- > 0;
         up = ( up->parent != 0 ) ? pilot_get( up->parent ) : NULL )
      if ( up == p )
         return 1;
   return 0;
}

static int pilotL_setLeader( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p      = luaL_validpilot( L, 1 );
   Pilot *leader = lua_isnil( L, 2 ) ? NULL : luaL_validpilot( L, 2 );
   if ( leader != NULL && pilotL_makesLoop( p, leader ) ) {
      WARN( "Pilot '%s' cannot follow '%s': the chain of leaders would loop.",
            p->name, leader->name );
      return 0;
   }

   if ( p->parent != 0 )
      escort_rmList( pilot_get( p->parent ), p->id );
   if ( leader == NULL ) {
      p->parent = 0;
      return 0;
   }
   p->parent = leader->id;

   /* A fighter that follows someone else no longer belongs to its bay. */
   PilotOutfitSlot *bay = pilot_getDockSlot( p );
   if ( bay != NULL ) {
      bay->u.ammo.deployed--;
      p->dockpilot = 0;
      p->dockslot  = -1;
   }

   if ( leader->escorts == NULL )
      leader->escorts = array_create( Escort );
   Escort *esc  = &array_grow( &leader->escorts );
   esc->ship    = strdup( p->ship != NULL ? p->ship->name : "" );
   esc->type    = ESCORT_TYPE_MERCENARY;
   esc->id      = p->id;
   esc->persist = 0;
   return 0;
}

const luaL_Reg pilotL_commMethods[] = {
   { "leader", pilotL_leader },
   { "setLeader", pilotL_setLeader },
   { 0, 0 },
};
