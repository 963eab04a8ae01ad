/*
 * Script module pilot: AI control, the AI memory and the manual tasks that
 * missions give to pilots under manual control.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "ai.h"
#include "array.h"
#include "gui.h"
#include "pilot_ew.h"
#include "qlua_jump.h"
#include "qlua_pilot.h"
#include "qlua_planet.h"
#include "qlua_system.h"
#include "qlua_vec2.h"
#include "rng.h"
#include "space.h"

// Gives scripts control over a pilot's AI: its profile, its memory and a linked list of manual
// tasks headed by p->task. Most orders push their data and pass through pilotL_taskWith to
// pilotL_newtask, which demands manual control and a profile and appends at the end; hyperspace
// and land take the task first and attach its data afterwards. A script therefore calls
// pilot.control before giving orders, and switching control on or off empties the list, as
// changeAI does. Functions and data are kept as Lua registry references, and clearing also resets
// the head so that nothing points at freed tasks.
static void pilotL_clearTasks( Pilot *p )
{
   ai_freetask( p->task );
   p->task = NULL;
}

/* Binds a profile as a fresh start: new memory, full health, timers reset. */
static void pilotL_bindAI( Pilot *p, const char *name )
{
   p->timer[0] = 0.;
   p->timer[1] = 0.;
   ai_pinit( p, name );
}

/*
 * Appends a manual task named after a function of the pilot's profile and
 * returns it without data.  A pilot without a profile has nowhere to take
 * the function from, so that is an error too.
 */
static Task *pilotL_newtask( lua_State *L, Pilot *p, const char *name )
{
   // luaL_error jumps out and does not return, so callers may use the task without a null test.
   if ( !pilot_isFlag( p, PILOT_MANUAL_CONTROL ) ) {
      luaL_error( L, _( "Pilot '%s' is not under manual control." ), p->name );
      return NULL;
   }
   if ( p->ai == NULL ) {
      luaL_error( L, _( "Pilot does not have AI." ) );
      return NULL;
   }
   qlua_getenv( p->ai->env, name );
   // Raises when the profile has no such function. It stands before the allocation, so a failed
   // lookup leaves no half-made task behind.
   luaL_checktype( L, -1, LUA_TFUNCTION );
   Task *t     = (Task *)calloc( 1, sizeof( Task ) );
   t->name     = strdup( name );
   // luaL_ref pops the function, so the stack is again as the caller left it; pilotL_taskWith
   // depends on that to find its data on top.
   t->func_ref = luaL_ref( L, LUA_REGISTRYINDEX );
   // The zero left by calloc is not the mark for "no data"; pilotL_pushTaskData compares with this
   // value.
   t->data_ref = QLUA_NOREF;
   // Walks the links themselves rather than the tasks, so an empty list needs no special case: the
   // new task is then stored straight into p->task.
   Task **tail = &p->task;
   while ( *tail != NULL )
      tail = &( *tail )->next;
   *tail = t;
   return t;
}

/* Appends a task whose data is the value on top of the stack (popped). */
static void pilotL_taskWith( lua_State *L, Pilot *p, const char *name )
{
   Task *t = pilotL_newtask( L, p, name );
   ai_setTaskData( t, L );
}

static int pilotL_changeAI( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot      *p    = luaL_validpilot( L, 1 );
   const char *name = luaL_checkstring( L, 2 );
   // Memory is kept per profile under the pilot's id, so the entry in the old profile's table must
   // go before the profile changes. Afterwards p->ai no longer leads to it. The player's entry is
   // left in place.
   if ( p->ai != NULL && p->id != PLAYER_ID ) {
      ai_pushMemory( p->ai );
      lua_pushnil( L );
      lua_rawseti( L, -2, p->id );
      lua_pop( L, 1 );
   }
   // Old tasks refer to functions of the old profile, so they are dropped before the new one is
   // bound.
   pilotL_clearTasks( p );
   pilotL_bindAI( p, name );
   /* An unknown name falls back to the dummy profile: that is no success. */
   lua_pushboolean( L, p->ai != NULL && strcmp( p->ai->name, name ) == 0 );
   return 1;
}

static int pilotL_control( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p   = luaL_validpilot( L, 1 );
   // Leaving the argument out means on, but an explicit nil counts as an argument and means off.
   int    on  = ( lua_gettop( L ) < 2 ) ? 1 : lua_toboolean( L, 2 );
   // Read before the flag changes, for the comparison at the end.
   int    was = pilot_isFlag( p, PILOT_MANUAL_CONTROL );
   if ( on ) {
      pilot_setFlag( p, PILOT_MANUAL_CONTROL );
      if ( p->id == PLAYER_ID )
         pilotL_bindAI( p, "player" );
   } else {
      pilot_rmFlag( p, PILOT_MANUAL_CONTROL );
      // The player's tasks go even when control was already off; other pilots lose theirs just on
      // a change.
      if ( p->id == PLAYER_ID )
         pilotL_clearTasks( p );
   }
   // The negations reduce both values to 0 or 1, so any non-zero flag value equals true. Repeating
   // the current state keeps a pilot's queued tasks.
   if ( !on != !was ) {
      qlua_checkRW( L, "pilotL_taskclear" );
      pilotL_clearTasks( p );
   }
   return 0;
}

static int pilotL_memory( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( lua_gettop( L ) < 1 )
      return luaL_error( L, _( "pilot.memory requires 1 argument!" ) );
   Pilot *p = luaL_validpilot( L, 1 );
   if ( p->ai == NULL )
      return luaL_error( L, _( "Pilot does not have AI." ) );
   ai_pushMemory( p->ai );
   lua_rawgeti( L, -1, p->id );
   // Returns the top value alone, which is the pilot's own entry and not the profile's whole
   // memory. It is the table itself, so what a script writes there is what the AI reads.
   return 1;
}

/* Pushes a task's data; 1 when it has some, else 0 and nothing pushed. */
static int pilotL_pushTaskData( lua_State *L, const Task *t )
{
   if ( t->data_ref == QLUA_NOREF )
      return 0;
   lua_rawgeti( L, LUA_REGISTRYINDEX, t->data_ref );
   return 1;
}

static int pilotL_task( lua_State *L )
{
   Task *t = ai_curTask( luaL_validpilot( L, 1 ) );
   if ( t == NULL )
      return 0;
   lua_pushstring( L, t->name );
   // The helper's result doubles as a count of return values: a task without data gives the name
   // alone, one with data gives both.
   return 1 + pilotL_pushTaskData( L, t );
}

static int pilotL_taskname( lua_State *L )
{
   Task *t = ai_curTask( luaL_validpilot( L, 1 ) );
   if ( t == NULL )
      return 0;
   lua_pushstring( L, t->name );
   return 1;
}

static int pilotL_taskdata( lua_State *L )
{
   Task *t = ai_curTask( luaL_validpilot( L, 1 ) );
   return ( t == NULL ) ? 0 : pilotL_pushTaskData( L, t );
}

static int pilotL_taskclear( lua_State *L )
{
   QLUA_CHECKRW( L );
   pilotL_clearTasks( luaL_validpilot( L, 1 ) );
   return 0;
}

static int pilotL_idle( lua_State *L )
{
   lua_pushboolean( L, luaL_validpilot( L, 1 )->task == NULL );
   return 1;
}

static int pilotL_moveto( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot      *p = luaL_validpilot( L, 1 );
   // Copied and pushed as a new vector below, so a script that later changes its own vector does
   // not move the destination.
   Vec2        v = *luaL_checkvector( L, 2 );
   const char *name;
   // The third argument asks for braking and the fourth matters just when that is false: moveto(v)
   // is precise, moveto(v, false) does not brake, and moveto(v, false, false) takes the raw
   // variant. An explicit nil counts as false in either place.
   if ( lua_isnone( L, 3 ) || lua_toboolean( L, 3 ) )
      name = "__moveto_precise";
   else if ( lua_isnone( L, 4 ) || lua_toboolean( L, 4 ) )
      name = "__moveto_nobrake";
   else
      name = "__moveto_nobrake_raw";
   lua_pushvector( L, v );
   pilotL_taskWith( L, p, name );
   return 0;
}

static int pilotL_face( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p       = luaL_validpilot( L, 1 );
   int    towards = lua_gettop( L ) >= 3 && lua_toboolean( L, 3 );
   // A pilot is stored as a handle, so the task can look up where it is later; a vector stays a
   // fixed point.
   if ( lua_ispilot( L, 2 ) )
      lua_pushpilot( L, luaL_validpilot( L, 2 )->id );
   else
      lua_pushvector( L, *luaL_checkvector( L, 2 ) );
   pilotL_taskWith( L, p, towards ? "__face_towards" : "__face" );
   return 0;
}

static int pilotL_brake( lua_State *L )
{
   QLUA_CHECKRW( L );
   pilotL_newtask( L, luaL_validpilot( L, 1 ), "brake" );
   return 0;
}

static int pilotL_follow( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p      = luaL_validpilot( L, 1 );
   Pilot *leader = luaL_validpilot( L, 2 );
   int    acc    = lua_gettop( L ) >= 3 && lua_toboolean( L, 3 );
   lua_pushpilot( L, leader->id );
   pilotL_taskWith( L, p, acc ? "follow_accurate" : "follow" );
   return 0;
}

static int pilotL_attack( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot       *p  = luaL_validpilot( L, 1 );
   unsigned int id = 0;
   if ( lua_isnoneornil( L, 2 ) )
      id = pilot_getNearestEnemy( p );
   else
      id = luaL_validpilot( L, 2 )->id;
   // With no target named and no enemy found there is nothing to attack: the call ends quietly and
   // adds no task.
   if ( id == 0 )
      return 0;
   lua_pushpilot( L, id );
   pilotL_taskWith( L, p, "attack_forced" );
   return 0;
}

static int pilotL_runaway( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p      = luaL_validpilot( L, 1 );
   Pilot *threat = luaL_validpilot( L, 2 );
   lua_pushpilot( L, threat->id );
   pilotL_taskWith( L, p, lua_toboolean( L, 3 ) ? "__runaway_nojump" : "__runaway" );
   return 0;
}

static int pilotL_gather( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   // Copies the last argument, of whatever type, because storing the task's data pops it.
   lua_pushvalue( L, -1 );
   pilotL_taskWith( L, p, "gather" );
   return 0;
}

static int pilotL_localjump( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   lua_pushvalue( L, -1 );
   pilotL_taskWith( L, p, "localjump" );
   return 0;
}

static int pilotL_hyperspace( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot      *p    = luaL_validpilot( L, 1 );
   StarSystem *dest = NULL;
   if ( lua_gettop( L ) >= 2 && !lua_isnil( L, 2 ) )
      dest = luaL_validsystem( L, 2 );
   Task *t = pilotL_newtask( L, p, lua_toboolean( L, 3 ) ? "__hyperspace_shoot" : "__hyperspace" );
   // Without a destination the data stays unset, and choosing one is left to the profile's
   // function.
   if ( dest == NULL || cur_system == NULL )
      return 0;
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ ) {
      const JumpPoint *jp = &cur_system->jumps[i];
      if ( jp->targetid != dest->id )
         continue;
      if ( jp_isFlag( jp, JP_EXITONLY ) )
         return luaL_error( L, _( "Pilot '%s' can't jump out exit only jump '%s'" ), p->name,
                            dest->name );
      // Written as from, to. luaL_ref pops the handle and keeps it alive in the registry for as
      // long as the task refers to it.
      lua_pushjump( L, LuaJump{ cur_system->id, dest->id } );
      t->data_ref = luaL_ref( L, LUA_REGISTRYINDEX );
      return 0;
   }
   return luaL_error( L, _( "System '%s' is not adjacent to current system '%s'" ), dest->name,
                      cur_system->name );
}

static int pilotL_land( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot  *p   = luaL_validpilot( L, 1 );
   Planet *pnt = lua_isnoneornil( L, 2 ) ? NULL : luaL_validplanet( L, 2 );
   Task   *t   = pilotL_newtask( L, p, lua_toboolean( L, 3 ) ? "__land_shoot" : "__land" );
   if ( pnt == NULL )
      return 0;
   // nav_planet holds a position in the current system's planet list, not a planet id, so the
   // planet must be found there; one from another system is refused.
   int index = -1;
   for ( int i = 0; cur_system != NULL && i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i] == pnt )
         index = i;
   if ( index < 0 )
      return luaL_error( L, _( "Planet '%s' not found in system '%s'" ), pnt->name,
                         cur_system != NULL ? cur_system->name : "" );
   // Set before the interface is told, so that update_nav finds the new target.
   p->nav_planet = index;
   if ( p->id == PLAYER_ID && gui_isLoaded() )
      gui_doFunc( "update_nav" );

   // Picks a landing point on the planet's disc by angle and distance: with a radius of 200, a
   // distance draw of 0.5 puts it 100 from the centre.
   double a = 2. * M_PI * RNGF();
   double d = pnt->radius * RNGF();
   Vec2   point;
   vect_cset( &point, pnt->pos.x + d * cos( a ), pnt->pos.y + d * sin( a ) );
   // The task's data is a two-element table, planet first and landing point second, and the
   // profile's landing functions receive it in that order.
   lua_newtable( L );
   lua_pushplanet( L, pnt->id );
   lua_rawseti( L, -2, 1 );
   lua_pushvector( L, point );
   lua_rawseti( L, -2, 2 );
   t->data_ref = luaL_ref( L, LUA_REGISTRYINDEX );
   return 0;
}

// qlua_loadPilot copies these rows into the pilot module and stops at the null name, so new rows
// go above the last one.
const luaL_Reg pilotL_aiMethods[] = {
   { "changeAI", pilotL_changeAI },
   { "control", pilotL_control },
   { "memory", pilotL_memory },
   { "task", pilotL_task },
   { "taskname", pilotL_taskname },
   { "taskdata", pilotL_taskdata },
   { "taskClear", pilotL_taskclear },
   { "idle", pilotL_idle },
   { "moveto", pilotL_moveto },
   { "face", pilotL_face },
   { "brake", pilotL_brake },
   { "follow", pilotL_follow },
   { "attack", pilotL_attack },
   { "runaway", pilotL_runaway },
   { "gather", pilotL_gather },
   { "localjump", pilotL_localjump },
   { "hyperspace", pilotL_hyperspace },
   { "land", pilotL_land },
   { 0, 0 },
};
