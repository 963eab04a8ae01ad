/*
 * Script module jump: the jump points between two star systems.
 */
#include "qlua_jump.h"

#include "array.h"
#include "land.h"
#include "land_outfits.h"
#include "log.h"
#include "qlua_system.h"
#include "qlua_vec2.h"

// Gives scripts handles on the jump points of star systems. A handle holds just the ids of the
// source and destination systems, and the JumpPoint itself is looked up afresh on use, so a handle
// whose jump no longer exists raises a script error instead of reaching old memory. The getters
// and setters go through luaL_validjumpSystem, which takes either one handle or two systems as the
// leading arguments. Later arguments therefore move by one place depending on the form used.
#define RAD2DEG 57.29577951308232

// The type name "jump" is the tag that lua_isjump and luaL_checkjump test for, so it must stay the
// same in all three.
LuaJump *lua_pushjump( lua_State *L, LuaJump jump )
{
   return (LuaJump *)qlua_pushValue( L, "jump", &jump, sizeof( jump ) );
}

int lua_isjump( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "jump" );
}

LuaJump *lua_tojump( lua_State *L, int ind )
{
   // Does no type check; call lua_isjump first, as luaL_validjumpSystem does.
   return (LuaJump *)lua_touserdata( L, ind );
}

LuaJump *luaL_checkjump( lua_State *L, int ind )
{
   return (LuaJump *)qlua_checkValue( L, ind, "jump" );
}

// Finds the first jump in sys that leads to target, or NULL when there is none or sys is null. The
// result points into the system's own array, so don't hold it across changes to that array.
JumpPoint *qlua_jumpTo( const StarSystem *sys, int target )
{
   for ( int i = 0; sys != NULL && i < array_size( sys->jumps ); i++ )
      if ( sys->jumps[i].targetid == target )
         return &sys->jumps[i];
   return NULL;
}

// Resolves the leading arguments to a jump and, when sys is not null, stores the source system
// there. It returns only on success, because luaL_error and luaL_typerror leave the function;
// callers therefore use the result without a null test.
JumpPoint *luaL_validjumpSystem( lua_State *L, StarSystem **sys )
{
   StarSystem *from = NULL;
   JumpPoint  *jp   = NULL;
   if ( lua_isjump( L, 1 ) ) {
      LuaJump *lj = lua_tojump( L, 1 );
      from        = qlua_systemFromIndex( lj->srcid );
      jp          = qlua_jumpTo( from, lj->destid );
   } else {
      if ( lua_gettop( L ) < 2 ) {
         luaL_typerror( L, 1, "jump" );
         return NULL;
      }
      /* Names and handles are both accepted; a missing system is simply no jump. */
      StarSystem *a = NULL, *b = NULL;
      for ( int i = 1; i <= 2; i++ ) {
         // An argument that is neither a system nor a string leaves this null, which ends in the
         // "Jump is invalid" error.
         StarSystem *s = NULL;
         if ( lua_issystem( L, i ) )
            s = qlua_systemFromIndex( *lua_tosystem( L, i ) );
         else if ( lua_isstring( L, i ) )
            s = system_get( lua_tostring( L, i ) );
         ( i == 1 ? a : b ) = s;
      }
      if ( a != NULL && b != NULL ) {
         from = a;
         // Only the source's list is searched, so the order of the two systems picks the
         // direction.
         jp   = qlua_jumpTo( a, b->id );
      }
   }
   if ( jp == NULL ) {
      luaL_error( L, _( "Jump is invalid" ) );
      return NULL;
   }
   if ( sys != NULL )
      *sys = from;
   return jp;
}

static int jumpL_get( lua_State *L )
{
   StarSystem *a = luaL_validsystem( L, 1 );
   StarSystem *b = luaL_validsystem( L, 2 );
   // Only the way from a to b is looked up; without it the script gets no values. The second
   // handle is the same pair turned round: ids 3 and 7 give {3, 7} and {7, 3}.
   if ( qlua_jumpTo( a, b->id ) == NULL )
      return 0;
   lua_pushjump( L, LuaJump{ a->id, b->id } );
   lua_pushjump( L, LuaJump{ b->id, a->id } );
   return 2;
}

static int jumpL_eq( lua_State *L )
{
   LuaJump *a = luaL_checkjump( L, 1 );
   LuaJump *b = luaL_checkjump( L, 2 );
   // Compares ids without looking up the jump, so separately pushed handles can be equal, while
   // {3, 7} and {7, 3} differ.
   lua_pushboolean( L, a->srcid == b->srcid && a->destid == b->destid );
   return 1;
}

static int jumpL_position( lua_State *L )
{
   JumpPoint *jp = luaL_validjumpSystem( L, NULL );
   Vec2       v;
   vect_cset( &v, jp->pos.x, jp->pos.y );
   lua_pushvector( L, v );
   return 1;
}

static int jumpL_angle( lua_State *L )
{
   // The stored angle is in radians and scripts get degrees: pi/2 becomes 90.
   lua_pushnumber( L, luaL_validjumpSystem( L, NULL )->angle * RAD2DEG );
   return 1;
}

static int jumpL_radius( lua_State *L )
{
   lua_pushnumber( L, luaL_validjumpSystem( L, NULL )->radius );
   return 1;
}

/* Pushes whether a flag of the jump is set. */
static int jumpL_flag( lua_State *L, unsigned int flag )
{
   lua_pushboolean( L, ( luaL_validjumpSystem( L, NULL )->flags & flag ) != 0 );
   return 1;
}

static int jumpL_hidden( lua_State *L )
{
   return jumpL_flag( L, JP_HIDDEN );
}

static int jumpL_exitonly( lua_State *L )
{
   return jumpL_flag( L, JP_EXITONLY );
}

static int jumpL_isKnown( lua_State *L )
{
   return jumpL_flag( L, JP_KNOWN );
}

static int jumpL_system( lua_State *L )
{
   StarSystem *sys;
   luaL_validjumpSystem( L, &sys );
   lua_pushsystem( L, sys->id );
   return 1;
}

static int jumpL_dest( lua_State *L )
{
   lua_pushsystem( L, luaL_validjumpSystem( L, NULL )->targetid );
   return 1;
}

/* Where the argument after the jump lies: 2 after a handle, 3 after two systems. */
static int jumpL_argAfter( lua_State *L )
{
   return lua_isjump( L, 1 ) ? 2 : 3;
}

static int jumpL_setKnown( lua_State *L )
{
   QLUA_CHECKRW( L );
   JumpPoint *jp    = luaL_validjumpSystem( L, NULL );
   int        arg   = jumpL_argAfter( L );
   // A missing flag means known, but an explicit nil means unknown.
   int        known = lua_isnone( L, arg ) || lua_toboolean( L, arg );
   if ( known )
      jp_setFlag( jp, JP_KNOWN );
   else {
      // Forgetting a jump that is not known changes nothing, so the outfit update below is
      // skipped.
      if ( !jp_isKnown( jp ) )
         return 0;
      jp_rmFlag( jp, JP_KNOWN );
   }
   outfits_updateEquipmentOutfits();
   return 0;
}

static int jumpL_hilightAdd( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( lua_isnoneornil( L, 1 ) )
      return 0;
   // A count, not a switch: two adds need two removals.
   luaL_validjumpSystem( L, NULL )->hilights++;
   return 0;
}

static int jumpL_hilightRm( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( lua_isnoneornil( L, 1 ) )
      return 0;
   StarSystem *sys;
   JumpPoint  *jp = luaL_validjumpSystem( L, &sys );
   // The count never stays below 0: a removal at 0 gives -1, is set back to 0 and warns unless the
   // player is landed.
   if ( --jp->hilights < 0 ) {
      jp->hilights = 0;
      const StarSystem *to = qlua_systemFromIndex( jp->targetid );
      if ( !landed )
         WARN( _( "Attempted to remove hilight from jump from '%s' to '%s', which has no "
                  "hilights." ),
               sys->name, to != NULL ? to->name : "" );
   }
   return 0;
}

const luaL_Reg jump_methods[] = {
   { "get", jumpL_get },
   { "__eq", jumpL_eq },
   { "pos", jumpL_position },
   { "angle", jumpL_angle },
   { "radius", jumpL_radius },
   { "hidden", jumpL_hidden },
   { "exitonly", jumpL_exitonly },
   { "system", jumpL_system },
   { "dest", jumpL_dest },
   { "known", jumpL_isKnown },
   { "setKnown", jumpL_setKnown },
   { "hilightAdd", jumpL_hilightAdd },
   { "hilightRm", jumpL_hilightRm },
   { 0, 0 },
};
