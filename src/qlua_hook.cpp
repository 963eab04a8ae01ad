/*
 * Script module hook.  Every call that makes a hook takes the name of a
 * function of the calling script and optionally one more value, which the
 * function receives after the stack's own parameters; it returns the new
 * hook's id.
 */
#include "qlua_hook.h"
#include "qxml_lua.h"

#include <stdio.h>
#include <string.h>

#include "event.h"
#include "hook.h"
#include "log.h"
#include "array.h"
#include "mission.h"
#include "pilot.h"
#include "qlua_pilot.h"
#include "qlua_time.h"

/* True when the mission is in one of the player's slots. */
static int hookL_inSlots( const Mission *misn )
{
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ )
      if ( player_missions[i] == misn )
         return 1;
   return 0;
}

/* What a new hook listens on: a named stack, a timer or a date. */
typedef struct HookKind_ {
   const char *stack;      /* Null for timers and dates. */
   double      sec;        /* Timer seconds. */
   int64_t     resolution; /* Above 0 for a date hook. */
} HookKind;

static uint64_t hookL_make( HookType type, unsigned int parent,
                            const char *func, const HookKind *k )
{
   if ( k->stack != NULL )
      return ( type == HOOK_TYPE_MISSION ) ? hook_addMisn( parent, func, k->stack )
                                           : hook_addEvent( parent, func, k->stack );
   if ( k->resolution > 0 )
      return hook_addDate( type, parent, func, k->resolution );
   return ( type == HOOK_TYPE_MISSION ) ? hook_addTimerMisn( parent, func, k->sec )
                                        : hook_addTimerEvt( parent, func, k->sec );
}

/* Raises a script error when the owner's script already holds as many
 * hooks as a script may, over all of its running instances: an event that
 * starts copies of itself gets no more room than one. */
static void hookL_checkRoom( lua_State *L, HookType type, unsigned int parent )
{
   if ( hook_countScript( type, parent ) >= HOOK_MAX_OWNED )
      luaL_error( L, _( "Cannot add a hook: this script already holds %d, the most one script may hold." ),
                  HOOK_MAX_OWNED );
}

/*
 * Makes a hook for the calling mission or event, with the function name
 * at pos and the argument at argpos.  Returns 0 for a mission that is not
 * accepted.
 */
static uint64_t hookL_generic( lua_State *L, const HookKind *k, int pos,
                               int argpos )
{
   const char *func = qxml_checkSaveText( L, pos, 0 );
   uint64_t    id;
   Mission    *misn = misn_getFromLua( L );
   if ( misn != NULL ) {
      if ( !hookL_inSlots( misn ) ) {
         WARN( "Mission not in stack trying to hook, forgot to run "
               "misn.accept()?" );
         return 0;
      }
      hookL_checkRoom( L, HOOK_TYPE_MISSION, misn->id );
      id = hookL_make( HOOK_TYPE_MISSION, misn->id, func, k );
   } else {
      Event *ev = event_getFromLua( L );
      if ( ev == NULL ) {
         luaL_error( L, _( "Attempting to set a hook outside of a mission or "
                           "event." ) );
         return 0;
      }
      hookL_checkRoom( L, HOOK_TYPE_EVENT, ev->id );
      id = hookL_make( HOOK_TYPE_EVENT, ev->id, func, k );
   }
   if ( argpos > 0 && !lua_isnoneornil( L, argpos ) )
      hookL_setarg( id, argpos );
   return id;
}

static int hookL_push( lua_State *L, uint64_t id )
{
   lua_pushnumber( L, (double)id );
   return 1;
}

static int hookL_std( lua_State *L, const char *stack )
{
   HookKind k = { stack, 0., 0 };
   return hookL_push( L, hookL_generic( L, &k, 1, 2 ) );
}

static int hookL_rm( lua_State *L )
{
   if ( lua_isnoneornil( L, 1 ) )
      return 0;
   double n = luaL_checknumber( L, 1 );
   if ( n < 0. )
      return 0;
   uint64_t id = (uint64_t)n;
   hook_delete( id );
   /* The caller's own table may hold the same id for another owner's hook. */
   if ( __QLUA_CURENV >= 0 ) {
      qlua_getenv( __QLUA_CURENV, "__hook_arg" );
      if ( lua_istable( L, -1 ) ) {
         lua_pushnumber( L, (double)id );
         lua_pushnil( L );
         lua_rawset( L, -3 );
      }
      lua_pop( L, 1 );
   }
   return 0;
}

static int hookL_land( lua_State *L )
{
   const char *which = luaL_optstring( L, 2, NULL );
   HookKind    k     = { which != NULL ? which : "land", 0., 0 };
   return hookL_push( L, hookL_generic( L, &k, 1, which != NULL ? 2 : 3 ) );
}

static int hookL_timer( lua_State *L )
{
   HookKind k = { NULL, luaL_checknumber( L, 1 ), 0 };
   return hookL_push( L, hookL_generic( L, &k, 2, 3 ) );
}

/* A zero resolution makes a timer of no time, which runs at the step's end. */
static int hookL_date( lua_State *L )
{
   HookKind k = { NULL, 0., *luaL_checktime( L, 1 ) };
   return hookL_push( L, hookL_generic( L, &k, 2, 3 ) );
}

static int hookL_custom( lua_State *L )
{
   HookKind k = { luaL_checkstring( L, 1 ), 0., 0 };
   return hookL_push( L, hookL_generic( L, &k, 2, 3 ) );
}

/* The script names of the pilot hook types, by type code. */
static const char *const hookL_pilotTypes[] = {
   NULL,       "death", "kill",     "boarding", "board", "disable", "undisable",
   "jump",     "hail",  "land",     "attacked", "idle",  "exploded", "lockon",
};

/*
 * A hook on one pilot, or with nil on every pilot.  A pilot that is gone
 * raises the stale-handle error: a hook on it could never run.
 */
static int hookL_pilot( lua_State *L )
{
   Pilot *p = NULL;
   if ( !lua_isnil( L, 1 ) ) {
      if ( !lua_ispilot( L, 1 ) )
         return luaL_error( L, "Invalid parameter #1 for hook.pilot, expecting pilot or nil." );
      p = luaL_validpilot( L, 1 );
   }
   const char *type = luaL_checkstring( L, 2 );
   int         code = 0;
   for ( int i = 1; i < (int)( sizeof( hookL_pilotTypes ) / sizeof( hookL_pilotTypes[0] ) ); i++ )
      if ( strcmp( type, hookL_pilotTypes[i] ) == 0 )
         code = i;
   if ( code == 0 )
      return luaL_error( L, "Invalid pilot hook type: '%s'", type );

   char stack[4096];
   snprintf( stack, sizeof( stack ), "p_%s", type );
   HookKind k  = { stack, 0., 0 };
   uint64_t id = hookL_generic( L, &k, 3, 4 );
   if ( id != 0 ) {
      PilotHook **list = ( p != NULL ) ? &p->hooks : &pilot_globalHooks;
      if ( *list == NULL )
         *list = array_create( PilotHook );
      array_push_back( list, ( PilotHook{ code, (unsigned int)id } ) );
   }
   return hookL_push( L, id );
}

#define HOOKL_STD( name )                                                      \
   static int hookL_##name( lua_State *L ) { return hookL_std( L, #name ); }
HOOKL_STD( load )
HOOKL_STD( takeoff )
HOOKL_STD( jumpout )
HOOKL_STD( jumpin )
HOOKL_STD( enter )
HOOKL_STD( hail )
HOOKL_STD( death )
HOOKL_STD( attacked )
HOOKL_STD( board )
HOOKL_STD( comm_buy )
HOOKL_STD( gather )
HOOKL_STD( comm_sell )
HOOKL_STD( outfit_buy )
HOOKL_STD( outfit_sell )
HOOKL_STD( ship_buy )
HOOKL_STD( ship_sell )
HOOKL_STD( input )
HOOKL_STD( mouse )
HOOKL_STD( safe )
HOOKL_STD( update )
HOOKL_STD( renderbg )
HOOKL_STD( renderfg )
HOOKL_STD( standing )
HOOKL_STD( discover )
HOOKL_STD( pay )
#undef HOOKL_STD

const luaL_Reg hookL_methods[] = {
   { "rm", hookL_rm },
   { "load", hookL_load },
   { "land", hookL_land },
   { "takeoff", hookL_takeoff },
   { "jumpout", hookL_jumpout },
   { "jumpin", hookL_jumpin },
   { "enter", hookL_enter },
   { "hail", hookL_hail },
   { "death", hookL_death },
   { "attacked", hookL_attacked },
   { "board", hookL_board },
   { "timer", hookL_timer },
   { "date", hookL_date },
   { "comm_buy", hookL_comm_buy },
   { "gather", hookL_gather },
   { "comm_sell", hookL_comm_sell },
   { "outfit_buy", hookL_outfit_buy },
   { "outfit_sell", hookL_outfit_sell },
   { "ship_buy", hookL_ship_buy },
   { "ship_sell", hookL_ship_sell },
   { "input", hookL_input },
   { "mouse", hookL_mouse },
   { "safe", hookL_safe },
   { "update", hookL_update },
   { "renderbg", hookL_renderbg },
   { "renderfg", hookL_renderfg },
   { "standing", hookL_standing },
   { "discover", hookL_discover },
   { "pay", hookL_pay },
   { "custom", hookL_custom },
   { "pilot", hookL_pilot },
   { 0, 0 } };

int qlua_loadHook( qlua_env env )
{
   return qlua_register( env, "hook", hookL_methods, 0 );
}
