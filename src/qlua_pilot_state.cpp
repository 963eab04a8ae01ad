/*
 * Script module pilot: changes of a pilot's state (name, target, motion,
 * faction and attitude to the player, health, energy, fuel, heat, speed
 * limit, cooldown, disablement), its script-settable flags and its
 * intrinsic ship stats.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "camera.h"
#include "pgrid.h"
#include "pilot_outfit.h"
#include "player.h"
#include "qlua_faction.h"
#include "qlua_pilot.h"
#include "qlua_vec2.h"
#include "qstring.h"
#include "qxml_lua.h"

/* The three ways a second argument turns something on or off. */

/* Nothing or nil means on, false off, anything else on. */
static int pilotL_defaultOn( lua_State *L )
{
   // The separate test for nil is needed because lua_toboolean alone would take it as false. The
   // number 0 is true in Lua and so means on.
   return lua_isnoneornil( L, 2 ) || lua_toboolean( L, 2 );
}

/* Nothing means on; otherwise the argument's truth, so nil means off. */
static int pilotL_absentOn( lua_State *L )
{
   // Differs from pilotL_defaultOn in one case only: an explicit nil, for instance from an unset
   // variable, switches off here and on there.
   return lua_isnone( L, 2 ) || lua_toboolean( L, 2 );
}

/* Off only when an argument is given and it is nil or false. */
static int pilotL_explicitOff( lua_State *L )
{
   // The exact opposite of pilotL_absentOn, for callers that handle switching off first and
   // return.
   return !lua_isnone( L, 2 ) && !lua_toboolean( L, 2 );
}

// Sets or clears one flag outright, with no side effects on counters or the pilot grid; callers
// add those where a flag needs them.
static void pilotL_putFlag( Pilot *p, int flag, int on )
{
   if ( on )
      pilot_setFlag( p, flag );
   else
      pilot_rmFlag( p, flag );
}

// Replaces the pilot's name with a copy of the given text. All the checks stand before the free,
// since an error leaves the function at once and the old name must then still be in place.
static int pilotL_rename( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot      *p    = luaL_validpilot( L, 1 );
   /* The player's ships are saved by name, and read back no longer than
    * the naming dialogue takes. */
   const char *name = qxml_checkSaveText( L, 2, 1 );
   pilotL_checkText( L, 2 );
   if ( p == player.p && u8_strlen( name ) > PLAYER_NAME_MAX )
      return luaL_error( L, _( "The name of the player's ship may have %d characters at most." ),
                         PLAYER_NAME_MAX );
   free( p->name );
   // The text belongs to Lua, which may collect it once the call is over, so the pilot keeps its
   // own heap copy.
   p->name = strdup( name );
   // Called after the swap so that it sees the new name.
   pilotL_countTexts( p );
   return 0;
}

// Without a second argument, or with nil, the pilot is given its own id as target, which
// pilotL_target reports as nil.
static int pilotL_setTarget( lua_State *L )
{
   Pilot       *p  = luaL_validpilot( L, 1 );
   unsigned int id = p->id;
   if ( !lua_isnoneornil( L, 2 ) )
      id = luaL_validpilot( L, 2 )->id;
   pilot_setTarget( p, id );
   return 0;
}

// Moves the pilot at once, without touching its velocity, and then refreshes what depends on
// positions.
static int pilotL_setPosition( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   Vec2  *v = luaL_checkvector( L, 2 );
   /* Close the trails first, or a segment would span the jump. */
   pilot_sample_trails( p, 1 );
   p->solid->pos = *v;
   // The grid was built from the old position and must not be used for lookups after the move.
   pgrid_invalidate();
   // The camera is brought up to date in the same call when the player's own ship has moved.
   if ( p->id == PLAYER_ID )
      cam_update( 0. );
   return 0;
}

static int pilotL_setVelocity( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p      = luaL_validpilot( L, 1 );
   // Copies the whole vector, including the mod member that pilotL_setCooldown compares with the
   // stopping speed.
   p->solid->vel = *luaL_checkvector( L, 2 );
   return 0;
}

// Takes degrees and stores radians brought into a single turn: 450 is stored as the equivalent of
// 90.
static int pilotL_setDir( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p   = luaL_validpilot( L, 1 );
   float  dir = fmodf( (float)( luaL_checknumber( L, 2 ) * M_PI / 180. ), (float)( 2. * M_PI ) );
   // fmodf keeps the sign of its first argument, so -90 is still negative here; adding a full turn
   // makes it the equivalent of 270.
   if ( dir < 0.f )
      dir += (float)( 2. * M_PI );
   p->solid->dir = dir;
   return 0;
}

// Changes the faction only. The hostile and friendly flags stay as they were and have setters of
// their own.
static int pilotL_setFaction( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p   = luaL_validpilot( L, 1 );
   p->faction = luaL_validfaction( L, 2 );
   return 0;
}

// On when called without an argument, off for an explicit nil or false. It uses the dedicated
// hostility calls, not pilotL_putFlag.
static int pilotL_setHostile( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   if ( pilotL_explicitOff( L ) )
      pilot_rmHostile( p );
   else
      pilot_setHostile( p );
   return 0;
}

// Makes the pilot friendly, or merely drops the flag when switched off; dropping it does not make
// the pilot hostile.
static int pilotL_setFriendly( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   if ( pilotL_explicitOff( L ) ) {
      pilot_rmFlag( p, PILOT_FRIENDLY );
      return 0;
   }
   // Hostility is withdrawn before the friendly flag goes on. A pilot that already has the flag is
   // left untouched.
   if ( !pilot_isFlag( p, PILOT_FRIENDLY ) ) {
      pilot_rmHostile( p );
      pilot_setFlag( p, PILOT_FRIENDLY );
   }
   return 0;
}

// Sets the ship's heat and, unless the third argument is true, that of its outfits too.
static int pilotL_setTemp( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   double T = luaL_checknumber( L, 2 );
   // 250 is the lowest heat accepted: a request for 100 stores 250.
   T        = ( T < 250. ) ? 250. : T;
   p->heat_T = T;
   // Must follow the change of heat_T, so that the grid takes note of the new value.
   pgrid_noteSignature( p );
   if ( !lua_toboolean( L, 3 ) )
      for ( int i = 0; i < array_size( p->outfits ); i++ )
         p->outfits[i]->heat_T = T;
   return 0;
}

// Takes armour and shield as percentages of their maxima and an optional stress as a percentage of
// the new armour. Armour above zero also brings a disabled or dead pilot back.
static int pilotL_setHealth( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p  = luaL_validpilot( L, 1 );
   double a  = luaL_checknumber( L, 2 );
   double s  = luaL_checknumber( L, 3 );
   double st = luaL_optnumber( L, 4, 0. );
   p->armour = a * 0.01 * p->armour_max;
   p->shield = s * 0.01 * p->shield_max;
   // Relies on the armour set two lines above: with a maximum of 200, armour 50 and stress 20,
   // armour becomes 100 and stress 20.
   p->stress = st * 0.01 * p->armour;
   if ( p->armour > 0. ) {
      /* A revived hostile wreck no longer counts among the disabled
       * enemies, or the player's counters would drift. */
      if ( pilot_isFlag( p, PILOT_DISABLED ) && pilot_isFlag( p, PILOT_HOSTILE ) )
         player.enemies_disabled--;
      // Cleared only after the counter test above, which needs to see whether the pilot was
      // disabled.
      pilot_rmFlag( p, PILOT_DISABLED );
      // Walks the flag numbers from PILOT_DEAD to PILOT_DELETE, so those stages must stay next to
      // each other in the enumeration, with no unrelated flag between them.
      for ( int f = PILOT_DEAD; f <= PILOT_DELETE; f++ )
         pilot_rmFlag( p, f );
      if ( p->id == PLAYER_ID )
         player_rmFlag( PLAYER_DESTROYED );
   }
   pilot_rmFlag( p, PILOT_DISABLED_PERM );
   // Comes last, once armour, stress and flags have their new values.
   pilot_updateDisable( p, 0 );
   return 0;
}

// Takes a percentage of the maximum by default. With a true third argument it takes an amount and
// keeps it between 0 and the maximum: 150 on a maximum of 100 stores 100.
static int pilotL_setEnergy( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   double v = luaL_checknumber( L, 2 );
   if ( !lua_toboolean( L, 3 ) )
      p->energy = v * 0.01 * p->energy_max;
   else
      p->energy = ( v < 0. ) ? 0. : ( v > p->energy_max ) ? p->energy_max : v;
   return 0;
}

// Accepts true for a full tank, false for an empty one, or an amount that is clamped to the tank.
// lua_type is used so that a numeric string is refused, not converted.
static int pilotL_setFuel( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   if ( lua_isboolean( L, 2 ) )
      p->fuel = lua_toboolean( L, 2 ) ? p->fuel_max : 0.;
   else if ( lua_type( L, 2 ) == LUA_TNUMBER ) {
      double f = lua_tonumber( L, 2 );
      p->fuel  = ( f < 0. ) ? 0. : ( f > p->fuel_max ) ? p->fuel_max : f;
   } else
      return qlua_invalidParameter( L, "pilotL_setFuel" );
   // Returns what was stored after clamping, which may differ from what was asked for.
   lua_pushnumber( L, p->fuel );
   return 1;
}

// A limit of zero or less clears the flag and so lifts the limit. The flag is settled before
// pilot_updateMass runs.
static int pilotL_setSpeedLimit( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p       = luaL_validpilot( L, 1 );
   p->speed_limit = luaL_checknumber( L, 2 );
   pilotL_putFlag( p, PILOT_HASSPEEDLIMIT, p->speed_limit > 0. );
   pilot_updateMass( p );
   return 0;
}

// Starts a cooldown, or ends one at whichever of its two phases it has reached.
static int pilotL_setCooldown( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   if ( pilotL_explicitOff( L ) ) {
      // While the ship is still braking the cooldown proper has not begun, so dropping the flag is
      // enough; a running one has to go through pilot_cooldownEnd.
      if ( pilot_isFlag( p, PILOT_COOLDOWN_BRAKE ) )
         pilot_rmFlag( p, PILOT_COOLDOWN_BRAKE );
      else if ( pilot_isFlag( p, PILOT_COOLDOWN ) )
         pilot_cooldownEnd( p, NULL );
      return 0;
   }
   // A ship at or below the stopping speed cools down at once. A faster one is told to brake, with
   // a second flag recording that the braking is for a cooldown.
   if ( p->solid->vel.mod <= PILOT_STOPPED_SPEED )
      pilot_cooldown( p );
   else {
      pilot_setFlag( p, PILOT_BRAKING );
      pilot_setFlag( p, PILOT_COOLDOWN_BRAKE );
   }
   return 0;
}

// Disables the pilot by way of its stress, for good unless the second argument is true.
static int pilotL_disable( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p  = luaL_validpilot( L, 1 );
   p->shield = 0.;
   // Stress equal to the armour is the full 100 that pilotL_getHealth can report. It has to be set
   // before pilot_updateDisable looks at it.
   p->stress = p->armour;
   pilot_updateDisable( p, 0 );
   pilotL_putFlag( p, PILOT_DISABLED_PERM, !lua_toboolean( L, 2 ) );
   return 0;
}

// Uses pilotL_absentOn, so an explicit nil clears the flag here, unlike in the setters built on
// pilotL_setFlagWrapper.
static int pilotL_setNoBoard( lua_State *L )
{
   QLUA_CHECKRW( L );
   pilotL_putFlag( luaL_validpilot( L, 1 ), PILOT_NOBOARD, pilotL_absentOn( L ) );
   return 0;
}

static int pilotL_setNoDisable( lua_State *L )
{
   QLUA_CHECKRW( L );
   pilotL_putFlag( luaL_validpilot( L, 1 ), PILOT_NODISABLE, pilotL_absentOn( L ) );
   return 0;
}

/* The flag setters share one routine and its name in their errors. */
static int pilotL_setFlagWrapper( lua_State *L, int flag )
{
   qlua_checkRW( L, "pilotL_setFlagWrapper" );
   pilotL_putFlag( luaL_validpilot( L, 1 ), flag, pilotL_defaultOn( L ) );
   /* Ships seen from any distance are listed apart by the pilot grid. */
   if ( flag == PILOT_VISIBLE || flag == PILOT_VISPLAYER )
      pgrid_invalidate();
   return 0;
}

// Defines one Lua function per flag, since a lua_CFunction takes no extra argument that could
// carry the flag. PILOTL_FLAG_SETTER( setHide, PILOT_HIDE ) yields pilotL_setHide.
#define PILOTL_FLAG_SETTER( name, flag )                                       \
   static int pilotL_##name( lua_State *L ) { return pilotL_setFlagWrapper( L, flag ); }
PILOTL_FLAG_SETTER( setNoClear, PILOT_NOCLEAR )
PILOTL_FLAG_SETTER( setNoLand, PILOT_NOLAND )
PILOTL_FLAG_SETTER( setNoJump, PILOT_NOJUMP )
PILOTL_FLAG_SETTER( setNoDeath, PILOT_NODEATH )
PILOTL_FLAG_SETTER( setActiveBoard, PILOT_BOARDABLE )
PILOTL_FLAG_SETTER( setHilight, PILOT_HILIGHT )
PILOTL_FLAG_SETTER( setVisible, PILOT_VISIBLE )
PILOTL_FLAG_SETTER( setVisplayer, PILOT_VISPLAYER )
PILOTL_FLAG_SETTER( setNoRender, PILOT_NORENDER )
PILOTL_FLAG_SETTER( setInvisible, PILOT_INVISIBLE )
PILOTL_FLAG_SETTER( setHide, PILOT_HIDE )
PILOTL_FLAG_SETTER( setInvincPlayer, PILOT_INVINC_PLAYER )
PILOTL_FLAG_SETTER( setInvincible, PILOT_INVINCIBLE )
#undef PILOTL_FLAG_SETTER

static int pilotL_intrinsicReset( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   // Resetting the intrinsic set alone would leave the pilot's effective stats as they were;
   // pilot_calcStats works them out anew.
   ss_statsInit( &p->intrinsic_stats );
   pilot_calcStats( p );
   return 0;
}

// Changes either one stat, given as name and value, or many, given as a table of names and values.
// The replace flag is the fourth argument in both forms, so with a table the third is left unused.
static int pilotL_intrinsicSet( lua_State *L )
{
   Pilot *p       = luaL_validpilot( L, 1 );
   int    replace = lua_toboolean( L, 4 );
   if ( lua_istable( L, 2 ) ) {
      // lua_next starts from a nil key and from then on expects the previous key on top of the
      // stack.
      lua_pushnil( L );
      while ( lua_next( L, 2 ) != 0 ) {
         /* A number key must not be converted in place: lua_next needs it.
          * A bad pair is blamed on the table it came in. */
         if ( lua_type( L, -2 ) != LUA_TSTRING )
            return luaL_argerror( L, 2, "stat names must be strings" );
         // Accepts numeric strings as well as numbers. Only the key's type matters to lua_next, so
         // reading the value with conversion does no harm.
         if ( !lua_isnumber( L, -1 ) )
            return luaL_argerror( L, 2, "stat values must be numbers" );
         ss_statsSet( &p->intrinsic_stats, lua_tostring( L, -2 ), lua_tonumber( L, -1 ),
                      replace );
         // Removes the value and leaves the key for the next round.
         lua_pop( L, 1 );
      }
   } else {
      const char *name = luaL_checkstring( L, 2 );
      ss_statsSet( &p->intrinsic_stats, name, luaL_checknumber( L, 3 ), replace );
   }
   // One recalculation covers all the pairs set above.
   pilot_calcStats( p );
   return 0;
}

// A setter made by PILOTL_FLAG_SETTER still needs its entry here to be reachable from scripts. The
// zero pair ends the list.
const luaL_Reg pilotL_stateMethods[] = {
   { "rename", pilotL_rename },
   { "setTarget", pilotL_setTarget },
   { "setPos", pilotL_setPosition },
   { "setVel", pilotL_setVelocity },
   { "setDir", pilotL_setDir },
   { "setFaction", pilotL_setFaction },
   { "setHostile", pilotL_setHostile },
   { "setFriendly", pilotL_setFriendly },
   { "setTemp", pilotL_setTemp },
   { "setHealth", pilotL_setHealth },
   { "setEnergy", pilotL_setEnergy },
   { "setFuel", pilotL_setFuel },
   { "setSpeedLimit", pilotL_setSpeedLimit },
   { "setCooldown", pilotL_setCooldown },
   { "disable", pilotL_disable },
   { "setNoBoard", pilotL_setNoBoard },
   { "setNoDisable", pilotL_setNoDisable },
   { "setNoClear", pilotL_setNoClear },
   { "setNoLand", pilotL_setNoLand },
   { "setNoJump", pilotL_setNoJump },
   { "setNoDeath", pilotL_setNoDeath },
   { "setActiveBoard", pilotL_setActiveBoard },
   { "setHilight", pilotL_setHilight },
   { "setVisible", pilotL_setVisible },
   { "setVisplayer", pilotL_setVisplayer },
   { "setNoRender", pilotL_setNoRender },
   { "setInvisible", pilotL_setInvisible },
   { "setHide", pilotL_setHide },
   { "setInvincPlayer", pilotL_setInvincPlayer },
   { "setInvincible", pilotL_setInvincible },
   { "intrinsicReset", pilotL_intrinsicReset },
   { "intrinsicSet", pilotL_intrinsicSet },
   { 0, 0 },
};
