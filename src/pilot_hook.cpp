/*
 * Pilot hooks, AI messages, broadcasts and the relation to the player.
 */
#include "pilot_hook.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "claim.h"
#include "faction.h"
#include "font.h"
#include "log.h"
#include "music.h"
#include "outfit.h"
#include "pilot_ew.h"
#include "player.h"
#include "qlua_pilot.h"

/* Seconds a broadcast stays above the speaker. */
#define PILOT_COMM_MSG_TIME 15.

/*
 * Counts (and, while the player lives, runs) the hooks of one list.  The
 * list is read through its owner on every step: a hook may add hooks and
 * so move the array.  A pilot record itself stays in place until the next
 * pilots update frees it.
 */
static int pilot_runHookList( const Pilot *p, PilotHook *const *hooks, int type,
                              const HookParam *param, int run )
{
   int n = 0;
   for ( int i = 0; i < array_size( *hooks ); i++ ) {
      if ( ( *hooks )[i].type != type )
         continue;
      if ( !run ) {
         n++;
         continue;
      }
      if ( hook_runIDparam( ( *hooks )[i].id, param ) < 0 ) {
         WARN_AS( "pilot_runHookParam", "Pilot '%s' failed to run hook type %d", p->name,
                  type );
         continue;
      }
      n++;
   }
   return n;
}

int pilot_runHookParam( Pilot *p, int type, const HookParam *param, int nparam )
{
   /* Hits raise hooks every frame: short lists stay on the stack. */
   HookParam  local[8];
   HookParam *hparam = ( nparam + 2 <= 8 )
                          ? local
                          : (HookParam *)calloc( nparam + 2, sizeof( HookParam ) );
   hparam[0].type = HOOK_PARAM_PILOT;
   hparam[0].u.lp = p->id;
   for ( int i = 0; i < nparam; i++ )
      hparam[i + 1] = param[i];
   hparam[nparam + 1].type = HOOK_PARAM_SENTINEL;

   int run = ( player.p != NULL ) && !player_isFlag( PLAYER_DESTROYED );
   int n   = pilot_runHookList( p, &p->hooks, type, hparam, run );
   n += pilot_runHookList( p, &pilot_globalHooks, type, hparam, run );
   if ( hparam != local )
      free( hparam );

   /* Hooks may have started or ended missions: their claims change. */
   if ( n > 0 )
      claim_activateAll();
   return n;
}

/* The pilot's own "attacked" hooks get (attacker or nil, damage); the
 * global "attacked" hook gets the victim first. */
void pilot_runAttackedHooks( Pilot *p, unsigned int attacker, double dmg )
{
   HookParam hparam[3];
   if ( pilot_get( attacker ) != NULL ) {
      hparam[0].type = HOOK_PARAM_PILOT;
      hparam[0].u.lp = attacker;
   } else
      hparam[0].type = HOOK_PARAM_NIL;
   hparam[1].type  = HOOK_PARAM_NUMBER;
   hparam[1].u.num = dmg;
   hparam[2].type  = HOOK_PARAM_SENTINEL;
   pilot_runHookParam( p, PILOT_HOOK_ATTACKED, hparam, 2 );

   HookParam named[4];
   named[0].type = HOOK_PARAM_PILOT;
   named[0].u.lp = p->id;
   named[1]      = hparam[0];
   named[2]      = hparam[1];
   named[3].type = HOOK_PARAM_SENTINEL;
   hooks_runParam( "attacked", named );
}

int pilot_runHook( Pilot *p, int type )
{
   return pilot_runHookParam( p, type, NULL, 0 );
}

void pilot_msg( const Pilot *sender, Pilot *receiver, const char *type, int index )
{
   lua_State *L = qorvL;
   if ( index < 0 && index > LUA_REGISTRYINDEX )
      index = lua_gettop( L ) + index + 1;
   lua_rawgeti( L, LUA_REGISTRYINDEX, pilot_messages( receiver ) );
   if ( !lua_istable( L, -1 ) ) {
      lua_pop( L, 1 );
      return;
   }
   lua_newtable( L );
   lua_pushpilot( L, sender->id );
   lua_rawseti( L, -2, 1 );
   lua_pushstring( L, type );
   lua_rawseti( L, -2, 2 );
   if ( index == 0 )
      lua_pushnil( L );
   else
      lua_pushvalue( L, index );
   lua_rawseti( L, -2, 3 );
   lua_rawseti( L, -2, (int)lua_objlen( L, -2 ) + 1 );
   lua_pop( L, 1 );
}

void pilot_broadcast( Pilot *p, const char *msg, int ignore_range )
{
   if ( player.p == NULL )
      return;
   if ( !ignore_range && !pilot_inRangePilot( player.p, p ) )
      return;
   player_message( "#%cBroadcast %s>#0 \"%s\"", pilot_getFactionColourChar( p ), p->name,
                   msg );
   free( p->comm_msg );
   p->comm_msg       = strdup( msg );
   p->comm_msg_timer = PILOT_COMM_MSG_TIME;
   p->comm_msg_width = gl_printWidthRaw( NULL, msg );
}

/* The player's own faction or one the player is friends with. */
static int pilot_isPlayerSide( const Pilot *p )
{
   return p->faction == FACTION_PLAYER || faction_isPlayerFriend( p->faction );
}

/*
 * The relation to the player.  A pilot flagged friendly is a friend.  One of
 * the player's side is a friend unless flagged hostile, and then hostile
 * unless bribed.  Any other is neutral when bribed, else hostile when
 * flagged so or when the player is its faction's enemy.
 */
PilotStance pilot_stance( const Pilot *p, const PilotStandingAsk *ask )
{
   static const PilotStandingAsk factions = { faction_isPlayerFriend, faction_isPlayerEnemy };
   if ( ask == NULL )
      ask = &factions;
   if ( pilot_isFlag( p, PILOT_FRIENDLY ) )
      return PILOT_STANCE_FRIEND;
   int hostile = pilot_isFlag( p, PILOT_HOSTILE ), bribed = pilot_isFlag( p, PILOT_BRIBED );
   if ( p->faction == FACTION_PLAYER || ask->isFriend( p->faction ) ) {
      if ( !hostile )
         return PILOT_STANCE_FRIEND;
      return bribed ? PILOT_STANCE_NEUTRAL : PILOT_STANCE_HOSTILE;
   }
   if ( bribed )
      return PILOT_STANCE_NEUTRAL;
   return ( hostile || ask->isEnemy( p->faction ) ) ? PILOT_STANCE_HOSTILE
                                                    : PILOT_STANCE_NEUTRAL;
}

int pilot_isHostile( const Pilot *p )
{
   return pilot_stance( p, NULL ) == PILOT_STANCE_HOSTILE;
}

int pilot_isFriendly( const Pilot *p )
{
   return pilot_stance( p, NULL ) == PILOT_STANCE_FRIEND;
}

char pilot_getFactionColourChar( const Pilot *p )
{
   if ( pilot_isFlag( p, PILOT_DISABLED ) )
      return 'I';
   switch ( pilot_stance( p, NULL ) ) {
   case PILOT_STANCE_FRIEND:
      return 'F';
   case PILOT_STANCE_HOSTILE:
      return 'H';
   default:
      return faction_getColourChar( p->faction );
   }
}

void pilot_rmHostile( Pilot *p )
{
   int side = pilot_isPlayerSide( p );
   if ( pilot_isFlag( p, PILOT_FRIENDLY ) )
      return;
   if ( !side && pilot_isFlag( p, PILOT_BRIBED ) )
      return;
   if ( pilot_isFlag( p, PILOT_HOSTILE ) && !( side && pilot_isFlag( p, PILOT_BRIBED ) ) ) {
      pilot_rmFlag( p, PILOT_HOSTILE );
      player.enemies--;
      if ( pilot_isFlag( p, PILOT_DISABLED ) )
         player.enemies_disabled--;
      if ( player.enemies <= player.enemies_disabled )
         music_choose( "ambient" );
   }
   /* Otherwise its standing would keep it hostile. */
   if ( p->faction != FACTION_PLAYER && faction_isPlayerEnemy( p->faction ) )
      pilot_setFlag( p, PILOT_BRIBED );
}

void pilot_setHostile( Pilot *p )
{
   pilot_rmFlag( p, PILOT_FRIENDLY );
   pilot_rmFlag( p, PILOT_BRIBED );
   if ( pilot_isFlag( p, PILOT_HOSTILE ) )
      return;
   pilot_setFlag( p, PILOT_HOSTILE );
   player.enemies++;
   if ( pilot_isFlag( p, PILOT_DISABLED ) )
      player.enemies_disabled++;
   if ( player.enemies_disabled < player.enemies )
      music_choose( "combat" );
}

void pilot_clearHooks( Pilot *p )
{
   /* The guard keeps hook removal off the list being walked. */
   pilot_hookCleanup = 1;
   for ( int i = 0; i < array_size( p->hooks ); i++ )
      hook_delete( p->hooks[i].id );
   pilot_hookCleanup = 0;
   array_free( p->hooks );
   p->hooks = NULL;
}

void pilots_rmHook( uint64_t id )
{
   if ( pilot_hookCleanup )
      return;
   /* A global hook is listed once; a pilot may list the same hook under several types. */
   for ( int i = 0; i < array_size( pilot_globalHooks ); i++ )
      if ( pilot_globalHooks[i].id == id ) {
         array_erase( &pilot_globalHooks, &pilot_globalHooks[i], &pilot_globalHooks[i + 1] );
         break;
      }
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      PilotHook **hooks = &pilot_stack[i]->hooks;
      for ( int k = array_size( *hooks ) - 1; k >= 0; k-- )
         if ( ( *hooks )[k].id == id )
            array_erase( hooks, &( *hooks )[k], &( *hooks )[k + 1] );
   }
}

/* A new target means every seeker must lock on afresh. */
void pilot_setTarget( Pilot *p, unsigned int id )
{
   if ( p->target == id )
      return;
   p->target = id;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      if ( s->outfit == NULL || !outfit_isLauncher( s->outfit ) ||
           !outfit_isSeeker( s->outfit ) )
         continue;
      s->u.ammo.lockon_timer = s->outfit->u.lau.lockon;
      s->u.ammo.in_arc       = 0;
   }
   p->nav_anchor   = -1;
   p->nav_asteroid = -1;
}
