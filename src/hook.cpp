/*
 * Hooks: the engine's calls back into mission and event scripts.
 *
 * A raise walks the hook list twice: first the hooks whose owner claims
 * the current system, then the rest, so that a mission staging something
 * here reacts before the others.  Hooks made while a stack runs carry the
 * "created" mark and are skipped until the next raise, so a hook never
 * runs in the raise that made it.  Runs nest (a hook may raise another
 * stack); deleted hooks are only freed when no run is in progress, so no
 * walk of the list ever meets a freed record.
 *
 * Every lookup by id and every count of an owner's hooks goes through an
 * index, so that the work of a pass stays proportional to the number of
 * hooks however many a script made (a timer pass deletes each hook it ran
 * by id).
 */
#include "hook.h"

#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_map>

#include "claim.h"
#include "event.h"
#include "log.h"
#include "menu.h"
#include "mission.h"
#include "pilot_hook.h"
#include "player.h"
#include "qlua_faction.h"
#include "qxml.h"
#include "space.h"

int          hook_atomic     = 0;    /* Per update step. */
HookQueue_t *hook_queue      = NULL; /* Per update step. */
int64_t      hook_time_accum = 0;    /* Per game. */

static Hook    *hook_list         = NULL; /* Per game, newest first. */
static uint64_t hook_id           = 0;    /* Whole run. */
static int      hook_runningstack = 0;    /* Nesting depth of runs. */
static int      hook_loadingstack = 0;    /* Set while a save is read. */
static HookQueue_t *hook_queueTail = NULL; /* Per update step: the last queued raise. */

/* Per game, with hook_list: every hook by id, and the live (not deleted)
 * hooks of each mission and event owner. */
static std::unordered_map<uint64_t, Hook *> hook_byId;
static std::unordered_map<uint64_t, int> hook_owners[2]; /* Missions, events. */
static std::unordered_map<int, int> hook_defs[2]; /* The same by definition. */

#define HOOK_ARG "__hook_arg"

/* True when named raises may run: the player has a ship that is intact. */
static int hook_playerAlive( void )
{
   return player.p != NULL && !player_isFlag( PLAYER_DESTROYED );
}

static int hook_idUsed( uint64_t id )
{
   return hook_byId.count( id ) != 0;
}

/* The live-hook count of the hook's owner, or null for a native callback. */
static int *hook_ownerCount( const Hook *h )
{
   if ( h->type != HOOK_TYPE_MISSION && h->type != HOOK_TYPE_EVENT )
      return NULL;
   return &hook_owners[h->type == HOOK_TYPE_EVENT][h->parent];
}

/* The definition index of a mission or event owner, or -1. */
static int hook_ownerDef( HookType type, uint64_t parent )
{
   if ( type == HOOK_TYPE_MISSION ) {
      const Mission *misn = mission_getFromId( (unsigned int)parent );
      return ( misn != NULL && misn->data != NULL ) ? (int)( misn->data - mission_stack ) : -1;
   }
   if ( type == HOOK_TYPE_EVENT ) {
      const Event *ev = event_get( (unsigned int)parent );
      return ( ev != NULL ) ? ev->data : -1;
   }
   return -1;
}

/* Marks a hook deleted (once) and takes it off its owner's counts. */
static void hook_markDeleted( Hook *h )
{
   if ( h->deleted )
      return;
   h->deleted = 1;
   int *n     = hook_ownerCount( h );
   if ( n == NULL )
      return;
   int k = ( h->type == HOOK_TYPE_EVENT );
   if ( --*n <= 0 )
      hook_owners[k].erase( h->parent );
   if ( h->def >= 0 && --hook_defs[k][h->def] <= 0 )
      hook_defs[k].erase( h->def );
}

static uint64_t hook_nextId( uint64_t id )
{
   id++;
   if ( id == 0 ) {
      WARN( "Hook id wrapped around to zero!" );
      id = 1;
   }
   return id;
}

Hook *hook_new( HookType type, const char *stack )
{
   uint64_t id = hook_nextId( hook_id );
   /* Restored hooks keep their ids; new ones must not collide with them. */
   if ( hook_loadingstack )
      while ( hook_idUsed( id ) )
         id = hook_nextId( id );
   hook_id = id;

   Hook *h    = (Hook *)calloc( 1, sizeof( Hook ) );
   h->id      = id;
   h->type    = type;
   h->stack   = strdup( stack );
   h->created = 1;
   h->once    = ( strcmp( stack, "safe" ) == 0 );
   h->next    = hook_list;
   hook_list  = h;
   hook_byId[id] = h;
   return h;
}

static Hook *hook_newOwned( HookType type, uint64_t parent, const char *func,
                            const char *stack )
{
   Hook *h   = hook_new( type, stack );
   h->parent = parent;
   h->func   = strdup( func );
   h->def    = hook_ownerDef( type, parent );
   ( *hook_ownerCount( h ) )++;
   if ( h->def >= 0 )
      hook_defs[type == HOOK_TYPE_EVENT][h->def]++;
   return h;
}

uint64_t hook_addMisn( unsigned int parent, const char *func,
                       const char *stack )
{
   return hook_newOwned( HOOK_TYPE_MISSION, parent, func, stack )->id;
}

uint64_t hook_addEvent( unsigned int parent, const char *func,
                        const char *stack )
{
   return hook_newOwned( HOOK_TYPE_EVENT, parent, func, stack )->id;
}

static uint64_t hook_addTimer( HookType type, unsigned int parent,
                               const char *func, double s )
{
   Hook *h     = hook_newOwned( type, parent, func, "timer" );
   h->is_timer = 1;
   h->ms       = s;
   return h->id;
}

uint64_t hook_addTimerMisn( unsigned int parent, const char *func, double s )
{
   return hook_addTimer( HOOK_TYPE_MISSION, parent, func, s );
}

uint64_t hook_addTimerEvt( unsigned int parent, const char *func, double s )
{
   return hook_addTimer( HOOK_TYPE_EVENT, parent, func, s );
}

uint64_t hook_addDate( HookType type, unsigned int parent, const char *func,
                       int64_t resolution )
{
   Hook *h       = hook_newOwned( type, parent, func, "date" );
   h->is_date    = 1;
   h->resolution = resolution;
   return h->id;
}

uint64_t hook_addCallback( HookCallback cb, void *data, const char *stack )
{
   Hook *h     = hook_new( HOOK_TYPE_FUNC, stack );
   h->callback = cb;
   h->data     = data;
   return h->id;
}

Hook *hook_get( uint64_t id )
{
   auto it = hook_byId.find( id );
   return ( it != hook_byId.end() ) ? it->second : NULL;
}

void hook_delete( uint64_t id )
{
   Hook *h = hook_get( id );
   if ( h == NULL )
      return;
   hook_markDeleted( h );
   hookL_unsetarg( id );
}

void hook_rmOwner( HookType type, uint64_t parent )
{
   for ( Hook *h = hook_list; h != NULL; h = h->next )
      if ( h->type == type && h->parent == parent )
         hook_markDeleted( h );
}

int hook_countOwner( HookType type, uint64_t parent )
{
   if ( type != HOOK_TYPE_MISSION && type != HOOK_TYPE_EVENT )
      return 0;
   const auto &owners = hook_owners[type == HOOK_TYPE_EVENT];
   auto        it     = owners.find( parent );
   return ( it != owners.end() ) ? it->second : 0;
}

int hook_countScript( HookType type, uint64_t parent )
{
   int def = hook_ownerDef( type, parent );
   if ( def < 0 )
      return hook_countOwner( type, parent );
   const auto &defs = hook_defs[type == HOOK_TYPE_EVENT];
   auto        it   = defs.find( def );
   return ( it != defs.end() ) ? it->second : 0;
}

int hook_countStack( const char *stack )
{
   int n = 0;
   for ( Hook *h = hook_list; h != NULL; h = h->next )
      if ( !h->deleted && strcmp( h->stack, stack ) == 0 )
         n++;
   return n;
}

qlua_env hook_env( uint64_t id )
{
   Hook *h = hook_get( id );
   if ( h == NULL )
      return QLUA_NOREF;
   if ( h->type == HOOK_TYPE_MISSION ) {
      Mission *misn = mission_getFromId( (unsigned int)h->parent );
      if ( misn == NULL || misn->env <= 0 )
         return QLUA_NOREF;
      return misn->env;
   }
   if ( h->type == HOOK_TYPE_EVENT ) {
      Event *ev = event_get( (unsigned int)h->parent );
      if ( ev == NULL || ev->env < 0 )
         return QLUA_NOREF;
      return ev->env;
   }
   return QLUA_NOREF;
}

void hookL_setarg( uint64_t id, int ind )
{
   lua_State *L   = qorvL;
   qlua_env   env = hook_env( id );
   if ( env == QLUA_NOREF )
      return;
   ind = ( ind < 0 ) ? lua_gettop( L ) + ind + 1 : ind;
   /* Tables given as arguments are saved with the game. */
   if ( lua_istable( L, ind ) ) {
      lua_pushboolean( L, 1 );
      lua_setfield( L, ind, "__save" );
   }
   qlua_getenv( env, HOOK_ARG );
   if ( lua_isnil( L, -1 ) ) {
      lua_pop( L, 1 );
      lua_newtable( L );
      lua_pushboolean( L, 1 );
      lua_setfield( L, -2, "__save" );
      lua_pushvalue( L, -1 );
      qlua_setenv( env, HOOK_ARG );
   }
   lua_pushnumber( L, (double)id );
   lua_pushvalue( L, ind );
   lua_rawset( L, -3 );
   lua_pop( L, 1 );
}

void hookL_getarg( uint64_t id )
{
   lua_State *L   = qorvL;
   qlua_env   env = hook_env( id );
   if ( env == QLUA_NOREF ) {
      lua_pushnil( L );
      return;
   }
   qlua_getenv( env, HOOK_ARG );
   if ( !lua_istable( L, -1 ) ) {
      lua_pop( L, 1 );
      lua_pushnil( L );
      return;
   }
   lua_pushnumber( L, (double)id );
   lua_rawget( L, -2 );
   lua_remove( L, -2 );
}

void hookL_unsetarg( uint64_t id )
{
   lua_State *L   = qorvL;
   qlua_env   env = hook_env( id );
   if ( L == NULL || env == QLUA_NOREF )
      return;
   qlua_getenv( env, HOOK_ARG );
   if ( lua_istable( L, -1 ) ) {
      lua_pushnumber( L, (double)id );
      lua_pushnil( L );
      lua_rawset( L, -3 );
   }
   lua_pop( L, 1 );
}

int hook_callEnv( qlua_env env, int nargs, const char *func )
{
   lua_State *L   = qorvL;
   int        err = qlua_callEnv( env, nargs, 0, func );
   if ( err == 0 )
      return 0;
   const char *msg = lua_tostring( L, -1 );
   if ( msg != NULL && strcmp( msg, "__done__" ) == 0 ) {
      lua_pop( L, 1 );
      return 1;
   }
   if ( msg == NULL ) {
      lua_pop( L, 1 );
      lua_pushstring( L, _( "unknown error" ) );
   }
   return -1;
}

/*
 * Handles are pushed by their payload (pilot and planet ids of 32 bits,
 * faction ids of 64 bits, jumps as two system indices) under the type's
 * registry metatable, which is all a handle is.
 */
int hook_parseParam( const HookParam *param )
{
   lua_State *L = qorvL;
   if ( param == NULL )
      return 0;
   int n = 0;
   for ( ; param[n].type != HOOK_PARAM_SENTINEL; n++ ) {
      const HookParam *p = &param[n];
      switch ( p->type ) {
      case HOOK_PARAM_NIL:
         lua_pushnil( L );
         break;
      case HOOK_PARAM_NUMBER:
         lua_pushnumber( L, p->u.num );
         break;
      case HOOK_PARAM_STRING:
         lua_pushstring( L, p->u.str );
         break;
      case HOOK_PARAM_BOOL:
         lua_pushboolean( L, p->u.b );
         break;
      case HOOK_PARAM_PILOT:
         qlua_pushValue( L, "pilot", &p->u.lp, sizeof( p->u.lp ) );
         break;
      case HOOK_PARAM_FACTION:
         lua_pushfaction( L, p->u.lf );
         break;
      case HOOK_PARAM_ASSET:
         qlua_pushValue( L, "planet", &p->u.la, sizeof( p->u.la ) );
         break;
      case HOOK_PARAM_JUMP:
         qlua_pushValue( L, "jump", &p->u.lj, sizeof( p->u.lj ) );
         break;
      default:
         WARN( "Unknown Lua parameter type." );
         lua_pushnil( L );
         break;
      }
   }
   return n;
}

/* True when the claim holds the current system. */
static int hook_claimsHere( const Claim *claim )
{
   return cur_system != NULL && claim_hasSys( claim, cur_system->id );
}

static int hook_runMisn( Hook *hook, const HookParam *param, int claims )
{
   if ( hook->parent == 0 ) {
      WARN( "Trying to run hook with nonexistent parent: deleting" );
      hook_markDeleted( hook );
      return -1;
   }
   Mission *misn = mission_getFromId( (unsigned int)hook->parent );
   if ( misn == NULL ) {
      WARN( "Trying to run hook with parent not in player mission stack: "
            "deleting" );
      hook_markDeleted( hook );
      return -1;
   }
   if ( claims > 0 && ( claims != 1 || !hook_claimsHere( misn->claims ) ) )
      return 1;

   if ( hook->once )
      hook_markDeleted( hook );
   misn_setEnv( misn );
   qlua_getenv( misn->env, hook->func );
   int n = hook_parseParam( param );
   hookL_getarg( hook->id );
   hook->ran_once = 1;
   int ret        = misn_runFunc( misn, hook->func, n + 1 );
   if ( hook->once )
      hookL_unsetarg( hook->id );
   if ( ret < 0 ) {
      WARN_AS( "hook_run", "Hook [%s] '%" PRIu64 "' -> '%s' failed",
               hook->stack, hook->id, hook->func );
      return -1;
   }
   return 0;
}

static int hook_runEvent( Hook *hook, const HookParam *param, int claims )
{
   unsigned int evid = (unsigned int)hook->parent;
   if ( claims > 0 ) {
      Event *ev = event_get( evid );
      if ( ev == NULL ) {
         WARN( "Trying to test claims of unknown event with id '%d'!", evid );
         return 1;
      }
      if ( claims != 1 || !hook_claimsHere( ev->claims ) )
         return 1;
   }
   Event *ev = event_get( evid );
   if ( ev == NULL ) {
      WARN_AS( "hook_run",
               "Hook [%s] '%" PRIu64
               "' -> '%s' failed, event does not exist. Deleting hook.",
               hook->stack, hook->id, hook->func );
      hook_markDeleted( hook );
      return -1;
   }

   if ( hook->once )
      hook_markDeleted( hook );
   event_setEnv( ev );
   qlua_getenv( ev->env, hook->func );
   int n = hook_parseParam( param );
   hookL_getarg( hook->id );
   hook->ran_once = 1;
   int ret        = event_runFunc( evid, hook->func, n + 1 );
   if ( hook->once )
      hookL_unsetarg( hook->id );
   if ( ret < 0 ) {
      WARN_AS( "hook_run", "Hook [%s] '%" PRIu64 "' -> '%s' failed",
               hook->stack, hook->id, hook->func );
      hookL_unsetarg( hook->id );
      hook_markDeleted( hook );
      return -1;
   }
   return 0;
}

int hook_run( Hook *hook, const HookParam *param, int claims )
{
   if ( menu_isOpen( MENU_MAIN ) || hook->deleted )
      return 0;
   switch ( hook->type ) {
   case HOOK_TYPE_MISSION:
      return hook_runMisn( hook, param, claims );
   case HOOK_TYPE_EVENT:
      return hook_runEvent( hook, param, claims );
   case HOOK_TYPE_FUNC:
      return hook->callback( hook->data, param, claims );
   default:
      WARN( "Invalid hook type '%u', deleting.", (unsigned int)hook->type );
      hook_markDeleted( hook );
      return -1;
   }
}

static void hook_free( Hook *h )
{
   auto it = hook_byId.find( h->id );
   if ( it != hook_byId.end() && it->second == h )
      hook_byId.erase( it );
   /* Pilots refer to hooks by id: a freed id must not be raised again. */
   pilots_rmHook( h->id );
   free( h->stack );
   free( h->func );
   free( h );
}

/* Frees the deleted hooks, unless a run is walking the list. */
static void hooks_purge( void )
{
   if ( hook_runningstack != 0 )
      return;
   Hook **pp = &hook_list;
   while ( *pp != NULL ) {
      Hook *h = *pp;
      if ( h->deleted ) {
         *pp = h->next;
         hook_free( h );
      } else
         pp = &h->next;
   }
}

int hooks_executeParam( const char *stack, const HookParam *param )
{
   for ( Hook *h = hook_list; h != NULL; h = h->next )
      if ( strcmp( h->stack, stack ) == 0 ) {
         h->ran_once = 0;
         h->created  = 0;
      }

   hook_runningstack++;
   int run = 0;
   for ( int pass = 1; pass >= 0; pass-- )
      for ( Hook *h = hook_list; h != NULL; h = h->next ) {
         if ( h->deleted || h->created || h->ran_once ||
              strcmp( h->stack, stack ) != 0 )
            continue;
         hook_run( h, param, pass );
         run++;
      }
   hook_runningstack--;

   /* Scripts may have claimed or released systems. */
   if ( run > 0 )
      claim_activateAll();
   return run;
}

int64_t hookQueue_bytes( const char *stack, const HookParam *param )
{
   int64_t n = (int64_t)strlen( stack ) + 1;
   for ( int i = 0; param != NULL && i < HOOK_MAX_PARAM - 1 && param[i].type != HOOK_PARAM_SENTINEL;
         i++ )
      if ( param[i].type == HOOK_PARAM_STRING )
         n += (int64_t)strlen( param[i].u.str ) + 1;
   return n;
}

void hookQueue_append( const char *stack, const HookParam *param, int counted )
{
   HookQueue_t *q = (HookQueue_t *)calloc( 1, sizeof( HookQueue_t ) );
   if ( counted ) {
      q->held = hookQueue_bytes( stack, param );
      qlua_memTake( q->held );
   }
   q->stack       = strdup( stack );
   int i          = 0;
   for ( ; param != NULL && i < HOOK_MAX_PARAM - 1 &&
           param[i].type != HOOK_PARAM_SENTINEL;
         i++ ) {
      q->hparam[i] = param[i];
      /* The raiser's text may be gone when the queue is flushed. */
      if ( param[i].type == HOOK_PARAM_STRING )
         q->hparam[i].u.str = strdup( param[i].u.str );
   }
   q->hparam[i].type = HOOK_PARAM_SENTINEL;
   if ( hook_queue == NULL )
      hook_queue = q;
   else
      hook_queueTail->next = q;
   hook_queueTail = q;
}

static void hookQueue_free( HookQueue_t *q )
{
   for ( int i = 0; i < HOOK_MAX_PARAM && q->hparam[i].type != HOOK_PARAM_SENTINEL;
         i++ )
      if ( q->hparam[i].type == HOOK_PARAM_STRING )
         free( (char *)q->hparam[i].u.str );
   free( q->stack );
   qlua_memRelease( q->held );
   free( q );
}

/* Takes every queued raise off the queue, running it when hooks may run. */
static void hookQueue_process( void )
{
   while ( hook_queue != NULL ) {
      HookQueue_t *q = hook_queue;
      hook_queue     = q->next;
      if ( hook_playerAlive() )
         hooks_executeParam( q->stack, q->hparam );
      hookQueue_free( q );
   }
}

int hooks_runParam( const char *stack, const HookParam *param )
{
   if ( !hook_playerAlive() )
      return 0;
   if ( hook_atomic ) {
      hookQueue_append( stack, param, 0 );
      return 0;
   }
   return hooks_executeParam( stack, param );
}

int hooks_run( const char *stack )
{
   return hooks_runParam( stack, NULL );
}

int hook_runIDparam( uint64_t id, const HookParam *param )
{
   if ( !hook_playerAlive() )
      return 0;
   Hook *h = hook_get( id );
   if ( h == NULL ) {
      WARN( "Attempting to run hook of id '%" PRIu64
            "' which is not in the stack",
            id );
      return -1;
   }
   hook_runningstack++;
   int ret = hook_run( h, param, 0 );
   hook_runningstack--;
   return ret;
}

static void hooks_clearCreated( void )
{
   for ( Hook *h = hook_list; h != NULL; h = h->next )
      h->created = 0;
}

static int hook_timerDue( const Hook *h )
{
   return h->is_timer && !h->deleted && !h->created && h->ms <= 0.;
}

/* Runs the timer hooks whose time ran out; a timer never runs twice. */
static void hooks_updateTimer( double dt )
{
   hooks_clearCreated();
   hook_runningstack++;
   for ( Hook *h = hook_list; h != NULL; h = h->next )
      if ( h->is_timer && !h->deleted && !h->created )
         h->ms -= dt;
   for ( Hook *h = hook_list; h != NULL; h = h->next ) {
      if ( !hook_timerDue( h ) )
         continue;
      if ( hook_run( h, NULL, 1 ) != 1 )
         hook_delete( h->id );
   }
   for ( Hook *h = hook_list; h != NULL; h = h->next ) {
      if ( !hook_timerDue( h ) )
         continue;
      hook_run( h, NULL, 0 );
      hook_delete( h->id );
   }
   hook_runningstack--;
}

static int hook_dateDue( const Hook *h )
{
   return h->is_date && !h->deleted && !h->created && h->resolution > 0 &&
          h->accumulated >= h->resolution;
}

/*
 * Runs the date hooks whose resolution passed.  A hook runs once however
 * many resolutions the time covered and keeps only the remainder.
 */
static void hooks_updateDate( int64_t t )
{
   hooks_clearCreated();
   hook_runningstack++;
   for ( Hook *h = hook_list; h != NULL; h = h->next )
      if ( h->is_date && !h->deleted && !h->created ) {
         h->accumulated += t;
         h->ran_once = 0;
      }
   for ( Hook *h = hook_list; h != NULL; h = h->next )
      if ( hook_dateDue( h ) && hook_run( h, NULL, 1 ) != 1 )
         h->ran_once = 1;
   for ( Hook *h = hook_list; h != NULL; h = h->next )
      if ( hook_dateDue( h ) && !h->ran_once )
         hook_run( h, NULL, 0 );
   for ( Hook *h = hook_list; h != NULL; h = h->next )
      if ( hook_dateDue( h ) )
         h->accumulated %= h->resolution;
   hook_runningstack--;
}

void hook_exclusionEnd( double dt )
{
   hook_atomic = 0;
   hookQueue_process();

   if ( player.p == NULL ) {
      hook_time_accum = 0;
      hooks_purge();
      return;
   }
   if ( !player_isFlag( PLAYER_CREATING ) ) {
      hooks_updateTimer( dt );
      hooks_purge();
      if ( player.p == NULL ) {
         hook_time_accum = 0;
         hooks_purge();
         return;
      }
   }

   if ( player_isFlag( PLAYER_HYP_END ) )
      player_jumpArrive();
   if ( player_isFlag( PLAYER_LANDACK ) )
      player_landDue();

   int64_t t       = hook_time_accum;
   hook_time_accum = 0;
   if ( player.p != NULL && !player_isFlag( PLAYER_CREATING ) )
      hooks_updateDate( t );
   hooks_purge();
}

void hook_cleanup( void )
{
   if ( hook_runningstack != 0 )
      WARN( "Running hook_cleanup while hook stack is being run!" );
   hook_atomic = 0;
   while ( hook_queue != NULL ) {
      HookQueue_t *q = hook_queue;
      hook_queue     = q->next;
      hookQueue_free( q );
   }
   while ( hook_list != NULL ) {
      Hook *h   = hook_list;
      hook_list = h->next;
      hook_free( h );
   }
   hook_byId.clear();
   hook_owners[0].clear();
   hook_owners[1].clear();
   hook_defs[0].clear();
   hook_defs[1].clear();
}

/* True when a hook belongs in a saved game. */
static int hook_needSave( const Hook *h )
{
   static const char *nosave[] = { "p_death",    "p_board", "p_disable",
                                   "p_jump",     "p_attacked", "p_idle",
                                   "timer" };
   if ( h->type == HOOK_TYPE_FUNC )
      return 0;
   if ( h->type == HOOK_TYPE_EVENT ) {
      const Event *ev = event_get( (unsigned int)h->parent );
      if ( ev == NULL || !ev->save )
         return 0;
   }
   if ( h->deleted )
      return 0;
   for ( size_t i = 0; i < sizeof( nosave ) / sizeof( nosave[0] ); i++ )
      if ( strcmp( h->stack, nosave[i] ) == 0 )
         return 0;
   return 1;
}

int hook_save( xmlTextWriterPtr writer )
{
   xmlw_startElem( writer, "hooks" );
   for ( const Hook *h = hook_list; h != NULL; h = h->next ) {
      if ( !hook_needSave( h ) )
         continue;
      xmlw_startElem( writer, "hook" );
      xmlw_attr( writer, "type", "%s",
                 ( h->type == HOOK_TYPE_MISSION ) ? "misn" : "event" );
      xmlw_elem( writer, "parent", "%" PRIu64, h->parent );
      xmlw_elem( writer, "func", "%s", h->func );
      xmlw_elem( writer, "id", "%" PRIu64, h->id );
      xmlw_elem( writer, "stack", "%s", h->stack );
      if ( h->is_date )
         xmlw_elem( writer, "resolution", "%" PRId64, h->resolution );
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );
   return 0;
}

static void hook_parse( xmlNodePtr base )
{
   HookType type = HOOK_TYPE_MISSION;
   char    *t    = xml_nodeProp( base, "type" );
   if ( t != NULL ) {
      if ( strcmp( t, "event" ) == 0 )
         type = HOOK_TYPE_EVENT;
      else if ( strcmp( t, "misn" ) != 0 ) {
         WARN( "Hook of unknown type '%s' found, skipping.", t );
         free( t );
         return;
      }
      free( t );
   }

   uint64_t    id = 0, parent = 0;
   int64_t     res   = 0;
   int         isres = 0;
   const char *stack = NULL, *func = NULL;
   xmlNodePtr  node  = base->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "id" ) )
         id = strtoull( xml_get( node ) ? xml_get( node ) : "0", NULL, 10 );
      else if ( xml_isNode( node, "stack" ) )
         stack = xml_get( node );
      else if ( xml_isNode( node, "parent" ) )
         parent = strtoull( xml_get( node ) ? xml_get( node ) : "0", NULL, 10 );
      else if ( xml_isNode( node, "func" ) )
         func = xml_get( node );
      else if ( xml_isNode( node, "resolution" ) ) {
         res   = xml_getLong( node );
         isres = 1;
      } else
         WARN( "Save has unknown hook node '%s'.", (const char *)node->name );
   } while ( xml_nextNode( node ) );

   if ( parent == 0 || func == NULL || stack == NULL ) {
      WARN( "Invalid hook." );
      return;
   }
   /* A second hook under one id would make the first one's owner run the
    * wrong function: only the first is restored. */
   if ( id != 0 && hook_get( id ) != NULL ) {
      WARN( "Saved hook id %" PRIu64 " is used twice, dropping the hook '%s'.", id, func );
      return;
   }
   Hook *h   = hook_newOwned( type, parent, func, stack );
   h->parent = parent;
   if ( id != 0 ) {
      hook_byId.erase( h->id );
      h->id         = id;
      hook_byId[id] = h;
      if ( isres ) {
         h->is_date    = 1;
         h->resolution = res;
      }
   }
}

int hook_load( xmlNodePtr parent )
{
   hook_cleanup();
   hook_loadingstack = 1;
   xmlNodePtr node   = parent;
   do {
      if ( !xml_isNode( node, "hooks" ) )
         continue;
      /* Each new hook goes to the head of the list: reading from the last
       * one keeps the saved order, newest first. */
      xmlNodePtr cur = ( node->children != NULL ) ? node->last : NULL;
      for ( ; cur != NULL; cur = cur->prev )
         if ( xml_isNode( cur, "hook" ) )
            hook_parse( cur );
   } while ( xml_nextNode( node ) );
   for ( Hook *h = hook_list; h != NULL; h = h->next )
      if ( h->id > hook_id )
         hook_id = h->id;
   hook_loadingstack = 0;
   return 0;
}
