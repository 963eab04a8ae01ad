/*
 * Script module pilot: read-only queries of a pilot's state (place and
 * motion, health, energy and heat, statistics and ship stats, how it looks
 * to the player, flags).
 */
#include <math.h>
#include <stdio.h>

#include "array.h"
#include "colour.h"
#include "faction.h"
#include "pilot_ew.h"
#include "pilot_outfit.h"
#include "player.h"
#include "qlua_colour.h"
#include "qlua_faction.h"
#include "qlua_pilot.h"
#include "qlua_planet.h"
#include "qlua_ship.h"
#include "qlua_system.h"
#include "qlua_vec2.h"
#include "space.h"

/* The script names of the flags scripts may read. */
static const struct {
   // Key under which pilotL_flags stores the flag in its result; renaming one breaks scripts that
   // read it.
   const char *name;
   // Flag number handed to pilot_isFlag. The loop in pilotL_flags stops at the first negative id,
   // so the -1 entry must stay last: anything listed after it would not be reported.
   int         id;
} pL_flags[] = {
   { "carried", PILOT_CARRIED },
   { "hyperspace", PILOT_HYPERSPACE },
   { "hyperspace_end", PILOT_HYP_END },
   { "localjump", PILOT_LOCALJUMP },
   { "hailing", PILOT_HAILING },
   { "boardable", PILOT_BOARDABLE },
   { "boarded", PILOT_BOARDED },
   { "noboard", PILOT_NOBOARD },
   { "boarding", PILOT_BOARDING },
   { "nodisable", PILOT_NODISABLE },
   { "disabled", PILOT_DISABLED },
   { "disabled_perm", PILOT_DISABLED_PERM },
   { "nodeath", PILOT_NODEATH },
   { "invincible", PILOT_INVINCIBLE },
   { "invinc_player", PILOT_INVINC_PLAYER },
   { "hostile", PILOT_HOSTILE },
   { "friendly", PILOT_FRIENDLY },
   { "combat", PILOT_COMBAT },
   { "bribed", PILOT_BRIBED },
   { "distressed", PILOT_DISTRESSED },
   { "landing", PILOT_LANDING },
   { "takingoff", PILOT_TAKEOFF },
   { "norender", PILOT_NORENDER },
   { "visplayer", PILOT_VISPLAYER },
   { "visible", PILOT_VISIBLE },
   { "invisible", PILOT_INVISIBLE },
   { "hide", PILOT_HIDE },
   { "hilight", PILOT_HILIGHT },
   { "afterburner", PILOT_AFTERBURNER },
   { "refueling", PILOT_REFUELING },
   { "cooldown", PILOT_COOLDOWN },
   { "manualcontrol", PILOT_MANUAL_CONTROL },
   { "nojump", PILOT_NOJUMP },
   { "noland", PILOT_NOLAND },
   { "persist", PILOT_PERSIST },
   { "noclear", PILOT_NOCLEAR },
   { "", -1 },
};

/* value as a percentage of max; 0 when there is no maximum to speak of. */
static double pilotL_percent( double value, double max )
{
   // For 30 of 120 this gives 25. The result is not clamped, so a value above max reads as more
   // than 100.
   return ( max > 0. ) ? 100. * value / max : 0.;
}

// Pushes the target as a pilot value, or nil when there is none to name. A pilot that targets
// itself counts as having no target; setTarget without a second argument passes exactly that id.
static int pilotL_target( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   // The pilot_get test covers an id whose pilot is gone, so the script receives nil and not a
   // dangling reference.
   if ( p->target == 0 || p->target == p->id || pilot_get( p->target ) == NULL )
      lua_pushnil( L );
   else
      lua_pushpilot( L, p->target );
   return 1;
}

// Pushes two booleans: whether p senses t at all, and whether it senses it clearly.
static int pilotL_inrange( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   Pilot *t = luaL_validpilot( L, 2 );
   // The result has three cases: 1 gives true, true; 0 gives false, false; -1, the fuzzy contact
   // that pilotL_getColour also tests for, gives true, false.
   int    r = pilot_inRangePilot( p, t );
   lua_pushboolean( L, r != 0 );
   lua_pushboolean( L, r == 1 );
   return 2;
}

// Pushes the planet and the jump target selected for navigation, in that order, each nil when not
// set. The nil for the planet keeps the system in second place.
static int pilotL_nav( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   // Both selections are indices into the current system's lists, so without a system there is
   // nothing to look up and no value is returned.
   if ( cur_system == NULL )
      return 0;
   // nav_planet counts within this system's planets, while a planet value holds the global id,
   // hence the step through the planet's id. A negative or too large index means no selection.
   if ( p->nav_planet >= 0 && p->nav_planet < array_size( cur_system->planets ) )
      lua_pushplanet( L, cur_system->planets[p->nav_planet]->id );
   else
      lua_pushnil( L );
   if ( p->nav_hyperspace >= 0 && p->nav_hyperspace < array_size( cur_system->jumps ) )
      lua_pushsystem( L, cur_system->jumps[p->nav_hyperspace].targetid );
   else
      lua_pushnil( L );
   return 2;
}

static int pilotL_position( lua_State *L )
{
   lua_pushvector( L, luaL_validpilot( L, 1 )->solid->pos );
   return 1;
}

static int pilotL_velocity( lua_State *L )
{
   lua_pushvector( L, luaL_validpilot( L, 1 )->solid->vel );
   return 1;
}

// The solid keeps its direction in radians and scripts work in degrees: M_PI / 2 becomes 90.
// setDir converts the other way.
static int pilotL_dir( lua_State *L )
{
   lua_pushnumber( L, luaL_validpilot( L, 1 )->solid->dir * 180. / M_PI );
   return 1;
}

static int pilotL_ew( lua_State *L )
{
   luaL_validpilot( L, 1 );
   lua_pushnumber( L, 0. );
   return 1;
}

// Gives the heat of the ship itself; each outfit has a heat_T of its own, which setTemp may change
// along with it.
static int pilotL_temp( lua_State *L )
{
   lua_pushnumber( L, luaL_validpilot( L, 1 )->heat_T );
   return 1;
}

static int pilotL_mass( lua_State *L )
{
   lua_pushnumber( L, luaL_validpilot( L, 1 )->solid->mass );
   return 1;
}

// Pushes whether the cooldown is running, then whether the ship is still braking for it.
// setCooldown sets the second flag on a ship that moves too fast to start at once.
static int pilotL_cooldown( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   lua_pushboolean( L, pilot_isFlag( p, PILOT_COOLDOWN ) );
   lua_pushboolean( L, pilot_isFlag( p, PILOT_COOLDOWN_BRAKE ) );
   return 2;
}

static int pilotL_faction( lua_State *L )
{
   lua_pushfaction( L, luaL_validpilot( L, 1 )->faction );
   return 1;
}

static int pilotL_spaceworthy( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   // No buffer is passed because only the verdict matters here; a result of 0 counts as
   // spaceworthy.
   lua_pushboolean( L, pilot_reportSpaceworthy( p, NULL, 0 ) == 0 );
   return 1;
}

// Pushes armour, shield, stress and the disabled flag. The second argument switches armour and
// shield from percentages to absolute amounts; stress is a percentage either way.
static int pilotL_getHealth( lua_State *L )
{
   Pilot *p   = luaL_validpilot( L, 1 );
   int    abs = lua_toboolean( L, 2 );
   if ( abs ) {
      lua_pushnumber( L, p->armour );
      lua_pushnumber( L, p->shield );
   } else {
      lua_pushnumber( L, pilotL_percent( p->armour, p->armour_max ) );
      lua_pushnumber( L, pilotL_percent( p->shield, p->shield_max ) );
   }
   /* A wreck with no armour left is fully stressed, not a division by zero. */
   double ratio = ( p->armour > 0. ) ? p->stress / p->armour : 1.;
   // Stress is measured against the current armour, not its maximum: stress 20 on armour 80 gives
   // 25. Stress above the armour is reported as 100.
   lua_pushnumber( L, ( ratio < 1. ) ? 100. * ratio : 100. );
   lua_pushboolean( L, pilot_isFlag( p, PILOT_DISABLED ) );
   return 4;
}

// Pushes a percentage of the maximum by default, or the stored amount when the second argument is
// true.
static int pilotL_getEnergy( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   if ( lua_toboolean( L, 2 ) )
      lua_pushnumber( L, p->energy );
   else
      lua_pushnumber( L, pilotL_percent( p->energy, p->energy_max ) );
   return 1;
}

static int pilotL_getLockon( lua_State *L )
{
   lua_pushnumber( L, luaL_validpilot( L, 1 )->lockons );
   return 1;
}

// Expects the table on top of the stack. Pushing the value moves the table to -2, and lua_setfield
// pops the value again, so calls can follow one another without any stack handling between them.
static void pilotL_setNumber( lua_State *L, const char *key, double value )
{
   lua_pushnumber( L, value );
   lua_setfield( L, -2, key );
}

// Works on the stack as pilotL_setNumber does, but pushes through lua_pushinteger for the fields
// handed over as whole numbers.
static void pilotL_setInteger( lua_State *L, const char *key, lua_Integer value )
{
   lua_pushinteger( L, value );
   lua_setfield( L, -2, key );
}

// Builds one table of the pilot's computed figures. Adding or removing a key means adjusting the
// size given to lua_createtable, which now matches the number of keys set.
static int pilotL_getStats( lua_State *L )
{
   Pilot *p    = luaL_validpilot( L, 1 );
   double mass = p->solid->mass;
   /* A massless record would turn thrust into inf/NaN for the HUD's bars. */
   double accel = ( mass > 0. ) ? p->thrust / mass : 0.;
   /* Made at its final size: the AI asks for it every few thinks, and a
    * table grown key by key leaves five smaller ones behind for the
    * collector. */
   lua_createtable( L, 0, 22 );
   pilotL_setInteger( L, "cpu", p->cpu );
   pilotL_setInteger( L, "cpu_max", p->cpu_max );
   pilotL_setNumber( L, "fuel", p->fuel );
   pilotL_setNumber( L, "fuel_max", p->fuel_max );
   pilotL_setNumber( L, "fuel_consumption", p->fuel_consumption );
   pilotL_setNumber( L, "mass", mass );
   // This key holds acceleration, thrust divided by mass, and not the raw thrust: 600 on a mass of
   // 100 is reported as 6.
   pilotL_setNumber( L, "thrust", accel );
   pilotL_setNumber( L, "speed", p->speed );
   pilotL_setNumber( L, "turn", p->turn * 180. / M_PI );
   // With an acceleration of 6 and a speed of 100 this gives 102, so it lies above the "speed" key
   // whenever the ship has thrust.
   pilotL_setNumber( L, "speed_max", accel / 3. + p->speed );
   pilotL_setNumber( L, "absorb", p->dmg_absorb );
   // The armour, shield and energy keys give maxima; the current amounts come from the health and
   // energy methods.
   pilotL_setNumber( L, "armour", p->armour_max );
   pilotL_setNumber( L, "shield", p->shield_max );
   pilotL_setNumber( L, "energy", p->energy_max );
   pilotL_setNumber( L, "armour_regen", p->armour_regen );
   pilotL_setNumber( L, "shield_regen", p->shield_regen );
   pilotL_setNumber( L, "energy_regen", p->energy_regen );
   // The same value as under "absorb"; scripts can read it by either key.
   pilotL_setNumber( L, "dmg_absorb", p->dmg_absorb );
   pilotL_setNumber( L, "rdr_range", p->rdr_range );
   pilotL_setNumber( L, "rdr_jump_range", p->rdr_jump_range );
   // The cast cuts the fraction off after scaling, so the script sees a whole number: a stat of
   // 1.5 gives 150000.
   pilotL_setNumber( L, "jump_delay", (double)(long long)( 100000. * p->stats.jump_delay ) );
   // Counts whole jumps by truncation: fuel 250 at 100 a jump gives 2. A ship that uses no fuel
   // gets -1, which also keeps the division from a zero divisor.
   pilotL_setInteger( L, "jumps",
                      ( p->fuel_consumption > 0. )
                         ? (lua_Integer)( p->fuel / p->fuel_consumption )
                         : -1 );
   return 1;
}

/* shipstat and intrinsicGet: one stat by name, or every stat in a table. */
static int pilotL_statsGet( lua_State *L, const ShipStats *s )
{
   // A missing or nil name becomes NULL, which asks for all the stats; any other value that is
   // neither a string nor a number raises an error.
   const char *name = luaL_optstring( L, 2, NULL );
   // A non-zero result means nothing was delivered, so nil is pushed to keep the promise of one
   // return value.
   if ( ss_statsGetLua( L, s, name, lua_toboolean( L, 3 ) ) != 0 )
      lua_pushnil( L );
   return 1;
}

// Reads the stats in effect for the pilot, whereas intrinsicGet reads the separate set that
// intrinsicSet and intrinsicReset change.
static int pilotL_getShipStat( lua_State *L )
{
   return pilotL_statsGet( L, &luaL_validpilot( L, 1 )->stats );
}

static int pilotL_intrinsicGet( lua_State *L )
{
   return pilotL_statsGet( L, &luaL_validpilot( L, 1 )->intrinsic_stats );
}

// Picks the colour by a fixed order of tests; the first that holds wins.
static int pilotL_getColour( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   /* Without a player ship nobody senses the pilot fuzzily: skip that test. */
   int fuzzy = ( player.p != NULL && player.p != p &&
                 pilot_inRangePilot( player.p, p ) == -1 );
   const Colour *c;
   // A fuzzy contact must be caught before the attitude tests, or its colour would give away
   // whether it is friend or foe. Disabled and dead ships are inert whatever their attitude.
   if ( fuzzy || pilot_isFlag( p, PILOT_DISABLED ) || pilot_isFlag( p, PILOT_DEAD ) )
      c = &cInert;
   else if ( pilot_isFriendly( p ) )
      c = &cFriend;
   else if ( pilot_isHostile( p ) )
      c = &cHostile;
   else
      c = &cNeutral;
   lua_pushcolour( L, *c );
   return 1;
}

// Builds a colour code followed by a symbol, to be put before the pilot's name. Disabled comes
// first, as in pilotL_getColour, but sensor range plays no part here.
static int pilotL_getPrefix( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   char   buf[1024];
   if ( pilot_isFlag( p, PILOT_DISABLED ) )
      snprintf( buf, sizeof( buf ), "#%c%s", 'I', "= " );
   else if ( pilot_isFriendly( p ) )
      snprintf( buf, sizeof( buf ), "#%c%s", 'F', "+ " );
   else if ( pilot_isHostile( p ) )
      snprintf( buf, sizeof( buf ), "#%c%s", 'H', "!! " );
   else {
      // A pilot that is neither friendly nor hostile takes both colour letter and symbol from its
      // faction. The symbol may be NULL, which must not reach the %s.
      const char *sym = faction_getSymbol( p->faction );
      snprintf( buf, sizeof( buf ), "#%c%s", faction_getColourChar( p->faction ),
                sym != NULL ? sym : "" );
   }
   lua_pushstring( L, buf );
   return 1;
}

static int pilotL_getHostile( lua_State *L )
{
   lua_pushboolean( L, pilot_isHostile( luaL_validpilot( L, 1 ) ) );
   return 1;
}

// Returns a table with a boolean under every name in pL_flags. A cleared flag is stored as false,
// so a script can tell it from a misspelt name, which reads as nil.
static int pilotL_flags( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   lua_newtable( L );
   for ( int i = 0; pL_flags[i].id >= 0; i++ ) {
      lua_pushboolean( L, pilot_isFlag( p, pL_flags[i].id ) );
      lua_setfield( L, -2, pL_flags[i].name );
   }
   return 1;
}

static int pilotL_ship( lua_State *L )
{
   lua_pushship( L, luaL_validpilot( L, 1 )->ship );
   return 1;
}

// Maps script names to functions; the two often differ, as "pos" and pilotL_position do. The zero
// pair marks the end of the list and must stay last.
const luaL_Reg pilotL_queryMethods[] = {
   { "target", pilotL_target },
   { "inrange", pilotL_inrange },
   { "nav", pilotL_nav },
   { "pos", pilotL_position },
   { "vel", pilotL_velocity },
   { "dir", pilotL_dir },
   { "ew", pilotL_ew },
   { "temp", pilotL_temp },
   { "mass", pilotL_mass },
   { "cooldown", pilotL_cooldown },
   { "faction", pilotL_faction },
   { "spaceworthy", pilotL_spaceworthy },
   { "health", pilotL_getHealth },
   { "energy", pilotL_getEnergy },
   { "lockon", pilotL_getLockon },
   { "stats", pilotL_getStats },
   { "shipstat", pilotL_getShipStat },
   { "intrinsicGet", pilotL_intrinsicGet },
   { "colour", pilotL_getColour },
   { "getPrefix", pilotL_getPrefix },
   { "hostile", pilotL_getHostile },
   { "flags", pilotL_flags },
   { "ship", pilotL_ship },
   { 0, 0 },
};
