/*
 * AI profiles: loading, lookup and freeing, binding a profile to a pilot, the
 * think cycle and the events (attacked, distress) delivered to the scripts.
 */
#include "ai.h"
#include "pilot.h"

#include <physfs.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "faction.h"
#include "hook.h"
#include "pgrid.h"
#include "pilot_ew.h"
#include "pilot_hook.h"
#include "pilot_weapon.h"
#include "qdata.h"
#include "qlua_ai.h"
#include "qlua_pilot.h"
#include "qlua_vec2.h"
#include "space.h"

#define AI_PATH "ai/"
#define AI_EQUIP_PATH "factions/equip/generic.lua"
#define AI_PATH_MAX 4096

AI_Profile *profiles  = NULL;       /* Per game data load. */
qlua_env    equip_env = QLUA_NOREF; /* Per game data load. */

Pilot *cur_pilot                          = NULL;
int    pilot_flags                        = 0;
int    aiL_status                         = AI_STATUS_NORMAL;
char   aiL_distressmsg[AI_DISTRESSMSG_MAX] = "";


/* A registry reference to a global function of env, or QLUA_NOREF with a warning. */
static int ai_refFunction( qlua_env env, const char *path, const char *func )
{
   int ref = qlua_refenvtype( env, func, LUA_TFUNCTION );
   if ( ref == QLUA_NOREF )
      WARN_AS( "ai_loadProfile", "AI Profile '%s' is missing '%s' function!", path, func );
   return ref;
}

/* Runs a pack file in env under its path; 0, or -1 with the error on the stack. */
static int ai_runFile( qlua_env env, const char *path )
{
   size_t len;
   char  *buf = qdata_read( path, &len );
   if ( buf == NULL ) {
      lua_pushfstring( qorvL, "%s", _( "unable to read file" ) );
      return -1;
   }
   char chunk[AI_PATH_MAX + 1];
   snprintf( chunk, sizeof( chunk ), "@%s", path );
   int ret = qlua_dobufenv( env, buf, len, chunk );
   free( buf );
   return ret;
}

/* Loads one profile file; 0, or -1 when it fails (and is not kept). */
static int ai_loadProfile( const char *filename )
{
   char path[AI_PATH_MAX];
   snprintf( path, sizeof( path ), AI_PATH "%s", filename );
   AI_Profile prof = {};
   prof.name       = strndup( filename, strlen( filename ) - 4 );
   prof.env        = qlua_newEnv( 1 );
   qlua_loadStandard( prof.env );
   qlua_register( prof.env, "ai", aiL_methods, 0 );

   /* Assignments to mem at the script's top level fill the defaults. */
   lua_State *L = qorvL;
   lua_newtable( L );
   lua_newtable( L );
   lua_pushvalue( L, -1 );
   lua_setfield( L, -3, "def" );
   qlua_setenv( prof.env, "mem" );
   qlua_setenv( prof.env, "__mem" );

   if ( ai_runFile( prof.env, path ) != 0 ) {
      WARN_AS( "ai_loadProfile",
               "Error loading AI file: %s\n%s\nMost likely Lua file has improper "
               "syntax, please check",
               path, lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
      free( prof.name );
      qlua_freeEnv( prof.env );
      WARN_AS( "ai_load", "Error loading AI profile '%s'", path );
      return -1;
   }
   prof.ref_control        = ai_refFunction( prof.env, path, "control" );
   prof.ref_control_manual = ai_refFunction( prof.env, path, "control_manual" );
   prof.ref_refuel         = ai_refFunction( prof.env, path, "refuel" );
   array_push_back( &profiles, prof );
   return 0;
}

/* A name longer than four characters ending in ".lua". */
static int ai_isScript( const char *name )
{
   size_t len = strlen( name );
   return len > 4 && strcmp( &name[len - 4], ".lua" ) == 0;
}

int ai_load( void )
{
   ai_exit();
   profiles = array_create( AI_Profile );
   if ( qorvL == NULL )
      return 0; /* No script state: no profile can run. */
   char **files = PHYSFS_enumerateFiles( AI_PATH );
   for ( char **f = files; f != NULL && *f != NULL; f++ ) {
      if ( load_pollQuit() )
         break;
      if ( ai_isScript( *f ) )
         ai_loadProfile( *f );
   }
   PHYSFS_freeList( files );

   equip_env = qlua_newEnv( 1 );
   qlua_forgetAtExit( &equip_env );
   qlua_loadStandard( equip_env );
   if ( ai_runFile( equip_env, AI_EQUIP_PATH ) != 0 ) {
      WARN_AS( "ai_loadEquip",
               "Error loading file: %s\n%s\nMost likely Lua file has improper "
               "syntax, please check",
               AI_EQUIP_PATH, lua_tostring( qorvL, -1 ) );
      lua_pop( qorvL, 1 );
      return -1;
   }
   return 0;
}

AI_Profile *ai_getProfile( const char *name )
{
   for ( int i = 0; i < array_size( profiles ); i++ )
      if ( strcmp( profiles[i].name, name ) == 0 )
         return &profiles[i];
   WARN( "AI Profile '%s' not found in AI stack", name );
   return NULL;
}

void ai_exit( void )
{
   for ( int i = 0; i < array_size( profiles ); i++ ) {
      AI_Profile *prof = &profiles[i];
      free( prof->name );
      if ( qorvL != NULL ) {
         luaL_unref( qorvL, LUA_REGISTRYINDEX, prof->ref_control );
         luaL_unref( qorvL, LUA_REGISTRYINDEX, prof->ref_control_manual );
         luaL_unref( qorvL, LUA_REGISTRYINDEX, prof->ref_refuel );
      }
      qlua_freeEnv( prof->env );
   }
   array_free( profiles );
   profiles = NULL;
   qlua_freeEnv( equip_env );
   equip_env = QLUA_NOREF;
}

void ai_pushMemory( const AI_Profile *prof )
{
   lua_State *L = qorvL;
   qlua_getenv( prof->env, "__mem" );
   if ( lua_istable( L, -1 ) )
      return;
   /* The profile's script replaced the holder: every pilot's memory went
    * with it.  A new empty one keeps the engine's raw reads on a table. */
   WARN_AS( "ai_pushMemory",
            "AI Profile '%s' set its memory holder '__mem' to a %s: its memory is dropped.",
            prof->name, luaL_typename( L, -1 ) );
   lua_pop( L, 1 );
   lua_newtable( L );
   lua_newtable( L );
   lua_setfield( L, -2, "def" );
   lua_pushvalue( L, -1 );
   qlua_setenv( prof->env, "__mem" );
}

/* A fresh memory table for p holding a shallow copy of the profile's
 * defaults, left on the stack. */
static void ai_pushNewMemory( lua_State *L, const Pilot *p )
{
   /* Raw reads and writes: the script's tables may carry metamethods,
    * which must not run outside a budgeted call. */
   ai_pushMemory( p->ai );
   lua_newtable( L );
   qlua_rawgetfield( L, -2, "def" );
   if ( lua_istable( L, -1 ) ) {
      lua_pushnil( L );
      while ( lua_next( L, -2 ) != 0 ) {
         lua_pushvalue( L, -2 );
         lua_insert( L, -2 );
         lua_rawset( L, -5 );
      }
   }
   lua_pop( L, 1 );
   lua_pushvalue( L, -1 );
   lua_rawseti( L, -3, p->id );
   lua_remove( L, -2 );
}

/* Makes p the current pilot and its memory table the profile's mem; a
 * pilot whose memory was dropped starts a fresh one. */
static void ai_setPilot( Pilot *p )
{
   cur_pilot = p;
   if ( p == NULL || p->ai == NULL )
      return;
   lua_State *L = qorvL;
   ai_pushMemory( p->ai );
   lua_rawgeti( L, -1, p->id );
   if ( !lua_istable( L, -1 ) ) {
      lua_pop( L, 1 );
      ai_pushNewMemory( L, p );
   }
   qlua_setenv( p->ai->env, "mem" );
   lua_pop( L, 1 );
}

/* Protected call of the function below nargs arguments with env running;
 * 0, or -1 with the error on the stack. */
static int ai_call( qlua_env env, int nargs, const char *func )
{
   return ( qlua_callEnv( env, nargs, 0, func ) == 0 ) ? 0 : -1;
}

/* Pops an error left by ai_call after warning about it as func. */
static void ai_warnError( const char *func, const Pilot *p, const char *what )
{
   if ( what != NULL )
      WARN_AS( func, "Pilot '%s' ai -> '%s': %s", p->name, what, lua_tostring( qorvL, -1 ) );
   else
      WARN_AS( func, "Pilot '%s' ai error: %s", p->name, lua_tostring( qorvL, -1 ) );
   lua_pop( qorvL, 1 );
}

int ai_run( qlua_env env, int nargs, const char *func )
{
   if ( ai_call( env, nargs, func ) == 0 )
      return 0;
   ai_warnError( "ai_run", cur_pilot, NULL );
   return -1;
}

Task *ai_curTask( Pilot *p )
{
   for ( Task *t = p->task; t != NULL; t = t->next )
      if ( !t->done )
         return t;
   return NULL;
}

void ai_prefetch( const Pilot *p )
{
   if ( p->ai == NULL || qorvL == NULL )
      return;
   const Task *t = p->task;
   while ( t != NULL && t->done )
      t = t->next;
   if ( t == NULL )
      return;
   /* Reading the references is what brings their registry slots in; the
    * data table is then only asked for: its header and the two lines after
    * it, where the script engine mostly puts the parts of a small table made
    * in one go (as a task's data usually is). */
   lua_State  *L    = qorvL;
   int         top  = lua_gettop( L );
   const Task *run  = ( t->subtasks != NULL ) ? t->subtasks : t;
   int         data = ( run->data_ref != QLUA_NOREF ) ? run->data_ref : t->data_ref;
   lua_rawgeti( L, LUA_REGISTRYINDEX, run->func_ref );
   if ( data != QLUA_NOREF ) {
      lua_rawgeti( L, LUA_REGISTRYINDEX, data );
      const char *d = (const char *)lua_topointer( L, -1 );
      if ( d != NULL ) {
         __builtin_prefetch( d );
         __builtin_prefetch( d + 64 );
         __builtin_prefetch( d + 128 );
      }
      /* The handle: the block's header, which the type check reads, lies
       * just before its payload. */
      const Task *owner = ( run->data_ref != QLUA_NOREF ) ? run : t;
      if ( owner->handle != NULL ) {
         __builtin_prefetch( (const char *)owner->handle - 16 );
         __builtin_prefetch( (const char *)owner->handle + 16 );
      }
   }
   lua_settop( L, top );
}

/* How many entries of a data table are looked through for a handle: a
 * task's data is a few fields, and a big table must not make pushing slow. */
#define AI_TASK_HANDLE_SCAN 8

/* Whether the value on top of the stack is a pilot or a vector handle. */
static int ai_isTaskHandle( lua_State *L )
{
   return lua_ispilot( L, -1 ) || lua_isvector( L, -1 );
}

void ai_setTaskData( Task *t, lua_State *L )
{
   t->handle = NULL;
   if ( ai_isTaskHandle( L ) )
      t->handle = lua_touserdata( L, -1 );
   else if ( lua_istable( L, -1 ) ) {
      lua_pushnil( L );
      for ( int k = 0; lua_next( L, -2 ) != 0; k++ ) {
         if ( ai_isTaskHandle( L ) )
            t->handle = lua_touserdata( L, -1 );
         lua_pop( L, 1 );
         if ( t->handle != NULL || k + 1 == AI_TASK_HANDLE_SCAN ) {
            lua_pop( L, 1 ); /* the key: the walk stops early */
            break;
         }
      }
   }
   t->data_ref = luaL_ref( L, LUA_REGISTRYINDEX );
}

void ai_freetask( Task *t )
{
   while ( t != NULL ) {
      Task *next = t->next;
      if ( qorvL != NULL ) {
         luaL_unref( qorvL, LUA_REGISTRYINDEX, t->func_ref );
         luaL_unref( qorvL, LUA_REGISTRYINDEX, t->data_ref );
      }
      ai_freetask( t->subtasks );
      free( t->name );
      free( t );
      t = next;
   }
}

/* Runs the faction's equipment script (or the generic one) on a new pilot. */
static void ai_equip( Pilot *p )
{
   lua_State  *L    = qorvL;
   qlua_env    env  = faction_getEquipper( p->faction );
   const char *func = "equip";
   if ( env == QLUA_NOREF ) {
      env  = equip_env;
      func = "equip_generic";
   }
   if ( env == QLUA_NOREF )
      return;
   qlua_getenv( env, func );
   lua_rawgeti( L, LUA_REGISTRYINDEX, env );
   lua_setfenv( L, -2 );
   lua_pushpilot( L, p->id );
   if ( ai_call( env, 1, func ) != 0 ) {
      WARN_AS( "ai_create", "Pilot '%s' equip -> '%s': %s", p->name, func,
               lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
   }
}

/* A fresh memory table for p holding a shallow copy of the profile's defaults. */
static void ai_newMemory( Pilot *p )
{
   ai_pushNewMemory( qorvL, p );
   lua_pop( qorvL, 1 );
}

int ai_pinit( Pilot *p, const char *ai )
{
   if ( qorvL == NULL )
      return 0;
   char buf[AI_PATH_MAX];
   snprintf( buf, sizeof( buf ), "%s", ai );
   AI_Profile *prof = ai_getProfile( buf );
   if ( prof == NULL ) {
      WARN_AS( "ai_pinit", "AI Profile '%s' not found, using dummy fallback.", buf );
      prof = ai_getProfile( "dummy" );
   }
   p->ai = prof;
   if ( prof != NULL )
      ai_newMemory( p );

   int first = !pilot_isFlag( p, PILOT_CREATED_AI );
   if ( first )
      aiL_status = AI_STATUS_CREATE;
   if ( aiL_status == AI_STATUS_CREATE && !pilot_isFlag( p, PILOT_EMPTY ) &&
        !pilot_isFlag( p, PILOT_NO_OUTFITS ) && !pilot_isFlag( p, PILOT_NO_EQUIPMENT ) &&
        p->id != PLAYER_ID )
      ai_equip( p );

   /* Equipment may have changed every maximum: start fully repaired. */
   p->armour = p->armour_max;
   p->shield = p->shield_max;
   p->energy = p->energy_max;
   p->stress = 0.;
   p->stimer = 0.;
   p->sbonus = 0.;

   if ( prof != NULL ) {
      Pilot *prev = cur_pilot;
      ai_setPilot( p );
      qlua_getenv( prof->env, "create" );
      if ( ai_call( prof->env, 0, "create" ) != 0 )
         ai_warnError( "ai_create", p, "create" );
      ai_setPilot( prev );
   }
   /* Even without a profile the creation is over: setcredits must not stay open. */
   if ( first )
      aiL_status = AI_STATUS_NORMAL;
   pilot_setFlag( p, PILOT_CREATED_AI );
   return 0;
}

/* Fires the active switched set at a level; firing ends a cooldown. */
static void ai_fire( Pilot *p, int level )
{
   PilotWeaponSet *ws = &p->weapon_sets[p->active_set];
   if ( ws->type != WEAPSET_TYPE_CHANGE )
      return;
   if ( !pilot_weapSetFire( p, ws, level ) || !pilot_isFlag( p, PILOT_COOLDOWN ) )
      return;
   if ( pilot_isFlag( p, PILOT_COOLDOWN_BRAKE ) )
      pilot_rmFlag( p, PILOT_COOLDOWN_BRAKE );
   else
      pilot_cooldownEnd( p, NULL );
}

/* True when the memory of the pilot's profile says its faction takes no standing hits. */
static int ai_noFactionHit( Pilot *p )
{
   if ( p->ai == NULL )
      return 0;
   lua_State *L = qorvL;
   ai_pushMemory( p->ai );
   lua_rawgeti( L, -1, p->id );
   int ret = 0;
   if ( lua_istable( L, -1 ) ) {
      qlua_rawgetfield( L, -1, "nofactionhit" );
      ret = lua_toboolean( L, -1 );
      lua_pop( L, 1 );
   }
   lua_pop( L, 2 );
   return ret;
}

/* A friendly inhabited planet of the system that the pilot sees. */
static int ai_friendlyPlanetNear( const Pilot *p )
{
   if ( cur_system == NULL )
      return 0;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      const Planet *pl = cur_system->planets[i];
      if ( planet_hasService( pl, PLANET_SERVICE_INHABITED ) &&
           pilot_inRangePlanet( p, i ) && !areEnemies( p->faction, pl->faction ) )
         return 1;
   }
   return 0;
}

/* A call for help going out: who calls, against whom, the Lua stack slot of
 * their two handles (shared by every hearer) and whether a friend heard it. */
typedef struct AiDistressCall_ {
   Pilot       *p;
   const Pilot *attacker;
   int          handles;
   int          friend_heard;
} AiDistressCall;

static void ai_deliverDistress( Pilot *q, int handles, int restore );

/* Delivers the call to the pilot at that index of the stack when it hears it:
 * it detects the caller, or the caller detects it while it sees the attacker. */
static void ai_hearDistress( int i, void *data )
{
   AiDistressCall *c = (AiDistressCall *)data;
   Pilot          *p = c->p;
   Pilot          *q = pilot_stack[i];
   if ( q->ai == NULL || q == p || pilot_isFlag( q, PILOT_DEAD ) ||
        pilot_isFlag( q, PILOT_DELETE ) )
      return;
   if ( pilot_inRangePilot( p, q ) == 0 &&
        ( pilot_inRangePilot( q, p ) == 0 || pilot_inRangePilot( q, c->attacker ) == 0 ) )
      return;
   ai_deliverDistress( q, c->handles, 0 );
   if ( !areEnemies( q->faction, p->faction ) )
      c->friend_heard = 1;
}

/* The thinking pilot calls for help against its target.  Only the pilots
 * near it can hear it (unless it is seen from everywhere), so the grid
 * offers those; they hear it in stack order, as every pilot would. */
static void ai_sendDistress( Pilot *p )
{
   Pilot *attacker = pilot_get( p->target );
   if ( attacker == NULL )
      return;
   if ( aiL_distressmsg[0] != '\0' )
      pilot_broadcast( p, aiL_distressmsg, 0 );

   lua_State *L = qorvL;
   lua_pushpilot( L, p->id );
   lua_pushpilot( L, attacker->id );
   AiDistressCall   call = { p, attacker, lua_gettop( L ) - 1, 0 };
   std::vector<int> near;
   double           reach = pilot_mutualReach( p );
   int              ok    = -1;
   if ( reach >= 0. && !pilot_isFlag( p, PILOT_VISIBLE ) )
      ok = pgrid_within( p->solid->pos.x, p->solid->pos.y, reach, near );
   pgrid_eachInOrder( near, ok, ai_hearDistress, &call );
   ai_setPilot( p ); /* the hearers left themselves current */
   lua_pop( L, 2 );
   int friend_heard = call.friend_heard;

   if ( pilot_isFlag( p, PILOT_DISTRESSED ) )
      return;
   if ( attacker->faction != FACTION_PLAYER && attacker->parent != PLAYER_ID )
      return;
   if ( !ai_friendlyPlanetNear( p ) && !friend_heard )
      return;
   if ( !ai_noFactionHit( p ) )
      faction_modPlayer( p->faction, "distress", 1. - pow( p->base_mass, 0.2 ) );
   pilot_setFlag( p, PILOT_DISTRESSED );
}

/* Runs the current task (or its running subtask) with its data. */
static void ai_runTask( Pilot *p, Task *t )
{
   lua_State *L    = qorvL;
   const Task *run = ( t->subtasks != NULL ) ? t->subtasks : t;
   int         data = ( run->data_ref != QLUA_NOREF ) ? run->data_ref : t->data_ref;
   lua_rawgeti( L, LUA_REGISTRYINDEX, run->func_ref );
   int nargs = 0;
   if ( data != QLUA_NOREF ) {
      lua_rawgeti( L, LUA_REGISTRYINDEX, data );
      nargs = 1;
   }
   ai_run( p->ai->env, nargs, run->name );
}

/* Frees every done task of the pilot, keeping the others in order. */
static void ai_cleanTasks( Pilot *p )
{
   Task **link = &p->task;
   while ( *link != NULL ) {
      Task *t = *link;
      if ( t->done ) {
         *link   = t->next;
         t->next = NULL;
         ai_freetask( t );
      } else
         link = &t->next;
   }
}

void ai_think( Pilot *pilot, double dt )
{
   (void)dt;
   if ( pilot->ai == NULL || qorvL == NULL )
      return;
   lua_State *L = qorvL;
   ai_setPilot( pilot );
   pilot_flags            = 0;
   pilot->solid->thrust   = 0.;
   pilot->solid->dir_vel  = 0.;
   int isplayer           = ( pilot->id == PLAYER_ID );
   int manual             = pilot_isFlag( pilot, PILOT_MANUAL_CONTROL );
   /* An AI pilot's instant sets stay held only while its script presses them. */
   if ( !isplayer )
      pilot->weapsets_on = 0;

   Task *t = ai_curTask( pilot );
   if ( t == NULL || pilot->tcontrol < 0. ) {
      AI_Profile *prof = pilot->ai;
      lua_rawgeti( L, LUA_REGISTRYINDEX,
                   ( isplayer || manual ) ? prof->ref_control_manual : prof->ref_control );
      ai_run( prof->env, 0, ( isplayer || manual ) ? "control_manual" : "control" );
      /* control may have bound another profile (or none): read the rate from the one now in use. */
      if ( pilot->ai == NULL )
         return;
      qlua_getenv( pilot->ai->env, "control_rate" );
      pilot->tcontrol = lua_isnumber( L, -1 ) ? lua_tonumber( L, -1 ) : 0.;
      lua_pop( L, 1 );
      t = ai_curTask( pilot );
   }
   if ( isplayer && !manual )
      return;

   if ( t != NULL )
      ai_runTask( pilot, t );
   if ( pilot_isFlag( pilot, PILOT_MANUAL_CONTROL ) && ai_curTask( pilot ) == NULL )
      pilot_runHook( pilot, PILOT_HOOK_IDLE );

   if ( pilot_flags & AI_PRIMARY )
      ai_fire( pilot, 0 );
   if ( pilot_flags & AI_SECONDARY )
      ai_fire( pilot, 1 );
   if ( pilot_flags & AI_DISTRESS )
      ai_sendDistress( pilot );
   ai_cleanTasks( pilot );
}

void ai_attacked( Pilot *attacked, unsigned int attacker, double dmg )
{
   pilot_runAttackedHooks( attacked, attacker, dmg );

   if ( pilot_isFlag( attacked, PILOT_MANUAL_CONTROL ) || attacked->ai == NULL || qorvL == NULL )
      return;
   /* attacked is optional: a profile without it simply ignores hits. */
   lua_State *L = qorvL;
   qlua_getenv( attacked->ai->env, "attacked" );
   if ( !lua_isfunction( L, -1 ) ) {
      lua_pop( L, 1 );
      return;
   }
   Pilot *prev = cur_pilot;
   ai_setPilot( attacked );
   lua_pushpilot( L, attacker );
   if ( ai_call( attacked->ai->env, 1, "attacked" ) != 0 )
      ai_warnError( "ai_attacked", attacked, "attacked" );
   ai_setPilot( prev );
}

/* The profile's distress function for p, with the two handles at that stack
 * slot; p stays the current pilot unless restore is set. */
static void ai_deliverDistress( Pilot *p, int handles, int restore )
{
   if ( pilot_isFlag( p, PILOT_MANUAL_CONTROL ) || p->ai == NULL || qorvL == NULL )
      return;
   lua_State *L    = qorvL;
   Pilot     *prev = cur_pilot;
   ai_setPilot( p );
   qlua_getenv( p->ai->env, "distress" );
   if ( lua_isnil( L, -1 ) )
      lua_pop( L, 1 );
   else {
      lua_pushvalue( L, handles );
      lua_pushvalue( L, handles + 1 );
      if ( ai_call( p->ai->env, 2, "distress" ) != 0 )
         ai_warnError( "ai_getDistress", p, "distress" );
   }
   if ( restore )
      ai_setPilot( prev );
}

void ai_getDistress( Pilot *p, const Pilot *distressed, const Pilot *attacker )
{
   if ( pilot_isFlag( p, PILOT_MANUAL_CONTROL ) || p->ai == NULL || qorvL == NULL )
      return;
   lua_State *L = qorvL;
   lua_pushpilot( L, distressed->id );
   lua_pushpilot( L, ( attacker != NULL ) ? attacker->id : distressed->target );
   ai_deliverDistress( p, lua_gettop( L ) - 1, 1 );
   lua_pop( L, 2 );
}
