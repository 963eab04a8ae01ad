/*
 * Script module pilot: talking (to the player, as broadcasts, as AI
 * messages), hailing the player, leaders and their followers, and a
 * pilot's hooks.
 */
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "escort.h"
#include "font.h"
#include "hook.h"
#include "input.h"
#include "log.h"
#include "pgrid.h"
#include "pilot_ew.h"
#include "pilot_hook.h"
#include "pilot_outfit.h"
#include "player.h"
#include "qlua_pilot.h"

/* Seconds a spoken line stays beside the speaker. */
#define PILOTL_COMM_MSG_TIME 15.

// Carries messages from a pilot to the player or to other pilots, and keeps the links between
// leaders and followers. A link is stored twice, as the leader's id in the follower's parent and
// as an entry in the leader's escorts, and pilotL_setLeader changes both sides. Readers look ids
// up again through pilot_get and pass over dead or hidden pilots. Spoken text goes through
// pilotL_checkText before use and pilotL_countTexts after it has gone out.
static int pilotL_hailPlayer( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   // Leaving the argument out hails, while an explicit nil or false withdraws the hail.
   if ( !lua_isnone( L, 2 ) && !lua_toboolean( L, 2 ) ) {
      pilot_rmFlag( p, PILOT_HAILING );
      return 0;
   }
   player_message( _( "#%c%s#0 is hailing you." ), pilot_getFactionColourChar( p ), p->name );
   pilot_setFlag( p, PILOT_HAILING );
   player_hailCounter = 5;
   char key[128];
   input_getKeybindDisplay( "autohail", key, sizeof( key ) );
   player_message( _( "#rReceiving hail! Press %s to respond." ), key );
   player_autonavResetSpeed();
   // Raises the timer to 10 but keeps a longer one: 3 becomes 10, 25 stays 25.
   if ( player.autonav_timer < 10. )
      player.autonav_timer = 10.;
   return 0;
}

static int pilotL_msg( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot      *p    = luaL_validpilot( L, 1 );
   const char *type = luaL_checkstring( L, 3 );
   // This is the stack index of the payload, not the payload itself; 0 stands for none.
   int         data = ( lua_gettop( L ) >= 4 ) ? 4 : 0;
   if ( !lua_istable( L, 2 ) ) {
      pilot_msg( p, luaL_validpilot( L, 2 ), type, data );
      return 0;
   }
   lua_pushnil( L );
   // The table's values are the receivers and its keys are ignored. The pop drops the value but
   // leaves the key, which lua_next needs to find the next entry.
   while ( lua_next( L, 2 ) != 0 ) {
      pilot_msg( p, luaL_validpilot( L, -1 ), type, data );
      lua_pop( L, 1 );
   }
   return 0;
}

static int pilotL_broadcast( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot      *p   = luaL_validpilot( L, 1 );
   const char *msg = pilotL_checkText( L, 2 );
   pilot_broadcast( p, msg, lua_toboolean( L, 3 ) );
   pilotL_countTexts( p );
   return 0;
}

static int pilotL_comm( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot       *p = luaL_validpilot( L, 1 );
   unsigned int target;
   const char  *msg;
   int          ignore;
   // Without a target pilot the remaining arguments move down by one. Lua counts numbers as
   // strings here, so a number in second place is spoken to the player.
   if ( lua_isstring( L, 2 ) ) {
      target = PLAYER_ID;
      msg    = pilotL_checkText( L, 2 );
      ignore = lua_toboolean( L, 3 );
   } else {
      // The raw id is read instead of a checked pilot, because 0 is accepted as a way to name the
      // player.
      target = *luaL_checkpilot( L, 2 );
      msg    = pilotL_checkText( L, 3 );
      ignore = lua_toboolean( L, 4 );
      if ( target == 0 )
         target = PLAYER_ID;
      else if ( pilot_get( target ) == NULL )
         return luaL_error( L, "Pilot param 2 not found in pilot stack!" );
   }
   /* Only the player hears spoken lines. */
   if ( player.p == NULL || target != PLAYER_ID )
      return 0;
   // The ignore flag skips the range test alone; the player must still exist and be the target.
   if ( !ignore && pilot_inRangePilot( player.p, p ) == 0 )
      return 0;
   player_message( _( "#%cComm %s>#0 \"%s\"" ), pilot_getFactionColourChar( p ), p->name, msg );
   // The pilot owns its spoken line, so the previous one is released first. The copy is needed
   // because Lua may collect its own string once the call returns.
   free( p->comm_msg );
   p->comm_msg       = strdup( msg );
   p->comm_msg_timer = PILOTL_COMM_MSG_TIME;
   p->comm_msg_width = gl_printWidthRaw( NULL, msg );
   pilotL_countTexts( p );
   return 0;
}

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

// Gives the direct leader, or with a true second argument the top of the chain. If A follows B and
// B follows C, A's leader is B, and C when asked for the top.
static int pilotL_leader( lua_State *L )
{
   Pilot *p      = luaL_validpilot( L, 1 );
   Pilot *leader = pilotL_liveLeader( p );
   if ( leader != NULL && lua_gettop( L ) >= 2 && lua_toboolean( L, 2 ) ) {
      /* A chain may loop back on itself: stop before meeting a pilot twice.
       * A chain never holds more links than there are pilots. */
      int steps = array_size( pilot_stack );
      // The climb also ends below a dead or hidden leader, so the result is the highest pilot
      // reached through live links.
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

/* Whether a follower is still in play. */
static int pilotL_inPlay( const Pilot *q )
{
   return q != NULL && !pilot_isFlag( q, PILOT_DEAD ) && !pilot_isFlag( q, PILOT_HIDE );
}

static int pilotL_followers( lua_State *L )
{
   Pilot *p         = luaL_validpilot( L, 1 );
   int    recursive = lua_toboolean( L, 2 );
   int    n         = 0;
   lua_newtable( L );
   if ( recursive ) {
      // The id array belongs to this function, which has to free it once the Lua list is built.
      unsigned int *ids = pilot_getRecursiveFollowers( p );
      for ( int i = 0; i < array_size( ids ); i++ ) {
         if ( !pilotL_inPlay( pilot_get( ids[i] ) ) )
            continue;
         lua_pushpilot( L, ids[i] );
         // n grows just for pilots that are kept, so skipped ones leave no holes in the list.
         lua_rawseti( L, -2, ++n );
      }
      array_free( ids );
      return 1;
   }
   for ( int i = 0; i < array_size( p->escorts ); i++ ) {
      /* pilot_get leaves out pilots marked for deletion. */
      if ( !pilotL_inPlay( pilot_get( p->escorts[i].id ) ) )
         continue;
      lua_pushpilot( L, p->escorts[i].id );
      lua_rawseti( L, -2, ++n );
   }
   return 1;
}

/* True when following leader would make p, through the chain, its own leader. */
static int pilotL_makesLoop( const Pilot *p, const Pilot *leader )
{
   int steps = array_size( pilot_stack ) + 1;
   // Starting at leader itself also catches a pilot told to follow itself. If B follows A and A is
   // told to follow B, the walk goes B, then A, and reports the loop. Dead or hidden pilots are
   // not filtered here, since their links still form part of the chain. The step limit ends the
   // walk in a loop that doesn't contain p.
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
   // Tested before anything is changed, so a refused request leaves the old leader in place.
   if ( leader != NULL && pilotL_makesLoop( p, leader ) ) {
      WARN( "Pilot '%s' cannot follow '%s': the chain of leaders would loop.",
            p->name, leader->name );
      return 0;
   }

   // Has to run before parent is overwritten, as parent is what leads to the old list. It also
   // keeps a repeated call with the same leader from listing the pilot twice.
   if ( p->parent != 0 )
      escort_rmList( pilot_get( p->parent ), p->id );
   pgrid_invalidate(); /* Followers and leaders see each other from any distance. */
   // Clearing the leader stops here, so a fighter without a new leader keeps its bay link.
   if ( leader == NULL ) {
      p->parent = 0;
      return 0;
   }
   p->parent = leader->id;

   /* A fighter that follows someone else no longer belongs to its bay. */
   PilotOutfitSlot *bay = pilot_getDockSlot( p );
   if ( bay != NULL ) {
      // The bay's count and the fighter's own dock fields change together, so neither side keeps a
      // link the other has dropped.
      bay->u.ammo.deployed--;
      p->dockpilot = 0;
      p->dockslot  = -1;
   }

   if ( leader->escorts == NULL )
      leader->escorts = array_create( Escort );
   // Growing may move the array, which is why its address is passed and why esc must not be kept
   // across another grow.
   Escort *esc  = &array_grow( &leader->escorts );
   // The entry gets its own copy of the ship name, with an empty string when the pilot has no
   // ship.
   esc->ship    = strdup( p->ship != NULL ? p->ship->name : "" );
   esc->type    = ESCORT_TYPE_MERCENARY;
   esc->id      = p->id;
   esc->persist = 0;
   return 0;
}

static int pilotL_hookClear( lua_State *L )
{
   QLUA_CHECKRW( L );
   pilot_clearHooks( luaL_validpilot( L, 1 ) );
   return 0;
}

const luaL_Reg pilotL_commMethods[] = {
   { "hailPlayer", pilotL_hailPlayer },
   { "msg", pilotL_msg },
   { "broadcast", pilotL_broadcast },
   { "comm", pilotL_comm },
   { "followers", pilotL_followers },
   { "hookClear", pilotL_hookClear },
   { "leader", pilotL_leader },
   { "setLeader", pilotL_setLeader },
   { 0, 0 },
};
