/*
 * Script module evt.  Every call acts on the running event whose id the
 * running environment's "__evt" holds.
 */
#include "qlua_evt.h"

#include "event.h"
#include "qlua_misn.h"

/* The calling event; raises outside a running event's environment. */
static Event *evtL_check( lua_State *L )
{
   Event *ev = event_getFromLua( L );
   if ( ev == NULL )
      luaL_error( L, _( "Event functions can only be called from a running "
                        "event." ) );
   return ev;
}

static int evtL_npcAdd( lua_State *L )
{
   // misnL_npcAdd reads the script's arguments; the type and the event's id tell it whom the
   // character belongs to.
   return misnL_npcAdd( L, NPC_TYPE_EVENT, evtL_check( L )->id );
}

static int evtL_npcRm( lua_State *L )
{
   const Event *ev = evtL_check( L );
   unsigned int id = (unsigned int)luaL_checknumber( L, 1 );
   // The event's id goes along with the character's, and any nonzero result is reported as a bad
   // id.
   if ( npc_rmScript( NPC_TYPE_EVENT, ev->id, id ) != 0 )
      return luaL_error( L, _( "Invalid NPC ID!" ) );
   return 0;
}

static int evtL_save( lua_State *L )
{
   Event *ev = evtL_check( L );
   // Calling save without an argument turns saving on. An explicit nil is not none, so it turns
   // saving off, as false does.
   ev->save  = lua_isnone( L, 1 ) ? 1 : lua_toboolean( L, 1 );
   return 0;
}

static int evtL_finish( lua_State *L )
{
   Event *ev = evtL_check( L );
   lua_pushboolean( L, 1 );
   qlua_setenv( ev->env, "__evt_delete" );
   if ( lua_toboolean( L, 1 ) )
      event_markDone( ev->data );
   // Raising ends the script at the call, so statements after finish do not run. The text is a
   // fixed marker, not a message.
   lua_pushstring( L, "__done__" );
   return lua_error( L );
}

static int evtL_claim( lua_State *L )
{
   Event *ev = evtL_check( L );
   // The address lets the claim be stored in the event. The last argument is a message only when
   // claims are already held.
   return misnL_doClaim( L, &ev->claims, "evtL_claim",
                         ev->claims != NULL
                            ? _( "Event trying to claim but already has." )
                            : NULL );
}

const luaL_Reg evtL_methods[] = {
   { "npcAdd", evtL_npcAdd },
   { "npcRm", evtL_npcRm },
   { "save", evtL_save },
   { "finish", evtL_finish },
   { "claim", evtL_claim },
   { 0, 0 } };

int qlua_loadEvt( qlua_env env )
{
   return qlua_register( env, "evt", evtL_methods, 0 );
}
