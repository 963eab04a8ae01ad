/*
 * Script module system: lookups of star systems and their jumps and planets.
 */
#include "qlua_system.h"

#include <string.h>
#include <vector>

#include "array.h"
#include "commodity.h"
#include "faction.h"
#include "gatherable.h"
#include "land_outfits.h"
#include "log.h"
#include "map.h"
#include "map_overlay.h"
#include "qlua_faction.h"
#include "qlua_jump.h"
#include "qlua_planet.h"
#include "qlua_vec2.h"
#include "rng.h"

// Lets scripts look up star systems, read their jumps, planets, asteroids and presences, and
// change what the player knows or sees marked on the map. A system handle carries an index, not a
// pointer, and luaL_validsystem turns it, or a name, into a record on each use, raising a script
// error when there is none. Route queries share system_routeArgs, and asteroid queries share
// systemL_asteroidArg, which works on the current system only. Functions that start with
// QLUA_CHECKRW test for write access before they touch anything.
LuaSystem *lua_pushsystem( lua_State *L, LuaSystem sys )
{
   return (LuaSystem *)qlua_pushValue( L, "system", &sys, sizeof( sys ) );
}

int lua_issystem( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "system" );
}

// Gives null when the value is not userdata, and callers dereference the result, so test with
// lua_issystem first.
LuaSystem *lua_tosystem( lua_State *L, int ind )
{
   return (LuaSystem *)lua_touserdata( L, ind );
}

LuaSystem *luaL_checksystem( lua_State *L, int ind )
{
   return (LuaSystem *)qlua_checkValue( L, ind, "system" );
}

// With 10 systems loaded, 0 to 9 give a record and -1 or 10 give null. The result points into
// systems_stack itself, so changes made through it are changes to the system.
StarSystem *qlua_systemFromIndex( LuaSystem ind )
{
   /* A stored index outlives an unload: never read past the stack. */
   if ( ind < 0 || ind >= array_size( systems_stack ) )
      return NULL;
   return &systems_stack[ind];
}

// Accepts a handle or a name. The error calls do not return, so whoever gets a result may use it
// without a null test.
StarSystem *luaL_validsystem( lua_State *L, int ind )
{
   StarSystem *sys = NULL;
   if ( lua_issystem( L, ind ) )
      sys = qlua_systemFromIndex( *lua_tosystem( L, ind ) );
   else if ( lua_isstring( L, ind ) )
      sys = system_get( lua_tostring( L, ind ) );
   else {
      luaL_typerror( L, ind, "system" );
      return NULL;
   }
   if ( sys == NULL )
      luaL_error( L, _( "System is invalid" ) );
   return sys;
}

static int systemL_cur( lua_State *L )
{
   // Without a current system the script gets no value, which reads as nil, and no error is
   // raised.
   if ( cur_system == NULL )
      return 0;
   lua_pushsystem( L, cur_system->id );
   return 1;
}

// Takes a name or a planet; a system handle fits neither branch and ends as an invalid parameter.
// A lookup that gives null raises, unlike cur, which stays silent.
static int systemL_get( lua_State *L )
{
   StarSystem *sys = NULL;
   if ( lua_isstring( L, 1 ) )
      sys = system_get( lua_tostring( L, 1 ) );
   else if ( lua_isplanet( L, 1 ) ) {
      Planet *p = luaL_validplanet( L, 1 );
      sys       = qlua_planetSystem( p );
   } else
      return qlua_invalidParameter( L, "systemL_get" );
   if ( sys == NULL )
      return luaL_error( L, _( "No matching systems found." ) );
   lua_pushsystem( L, sys->id );
   return 1;
}

static int systemL_getAll( lua_State *L )
{
   lua_newtable( L );
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      // The id is stored as the handle and later used by qlua_systemFromIndex as a position in
      // systems_stack, so a system's id has to equal its index there.
      lua_pushsystem( L, systems_stack[i].id );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

// Compares the stored indices without resolving them, so a handle whose index is no longer in
// range can still be compared without an error.
static int systemL_eq( lua_State *L )
{
   LuaSystem a = *luaL_checksystem( L, 1 );
   LuaSystem b = *luaL_checksystem( L, 2 );
   lua_pushboolean( L, a == b );
   return 1;
}

// Gives the translated name, and is also the __tostring entry, so an unset name becomes an empty
// string and not nil.
static int systemL_name( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   lua_pushstring( L, sys->name != NULL ? _( sys->name ) : "" );
   return 1;
}

static int systemL_nameRaw( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   lua_pushstring( L, sys->name != NULL ? sys->name : "" );
   return 1;
}

// Returns two numbers, density and then volatility.
static int systemL_nebula( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   lua_pushnumber( L, sys->nebu_density );
   lua_pushnumber( L, sys->nebu_volatility );
   return 2;
}

static int systemL_adjacent( lua_State *L )
{
   StarSystem *sys    = luaL_validsystem( L, 1 );
   int         hidden = lua_toboolean( L, 2 );
   lua_newtable( L );
   // The list position is counted apart from the loop index so that skipped jumps leave no holes.
   // For jumps that are normal, hidden, exit-only and normal, a call without argument 2 fills
   // positions 1 and 2.
   int n = 1;
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      const JumpPoint *jp = &sys->jumps[i];
      // An exit-only jump is left out whatever the arguments, because it cannot be entered from
      // this side; argument 2 brings back only the hidden ones.
      if ( ( jp->flags & JP_EXITONLY ) || ( !hidden && ( jp->flags & JP_HIDDEN ) ) )
         continue;
      lua_pushsystem( L, jp->targetid );
      lua_rawseti( L, -2, n++ );
   }
   return 1;
}

static int systemL_jumps( lua_State *L )
{
   StarSystem *sys      = luaL_validsystem( L, 1 );
   int         exitonly = lua_toboolean( L, 2 );
   lua_newtable( L );
   int n = 1;
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      const JumpPoint *jp = &sys->jumps[i];
      // Here argument 2 adds the exit-only jumps, and hidden ones are listed without being asked
      // for, so the result can be longer than that of adjacentSystems.
      if ( !exitonly && ( jp->flags & JP_EXITONLY ) )
         continue;
      // A jump handle is the pair of system ids, from and to, not a position in the jumps array.
      lua_pushjump( L, LuaJump{ sys->id, jp->targetid } );
      lua_rawseti( L, -2, n++ );
   }
   return 1;
}

/* The route from argument 1 to argument 2 (the current system when absent),
 * with hidden jumps when argument 3 is true and only what the player knows
 * when argument 4 is true; *same* is set when both are one system. */
static StarSystem **system_routeArgs( lua_State *L, const char *fname, int *same )
{
   StarSystem *from = luaL_validsystem( L, 1 );
   StarSystem *to   = cur_system;
   // An absent or nil argument 2 leaves the current system as the target. A value of another type
   // is refused and not taken as absent.
   if ( lua_isstring( L, 2 ) || lua_issystem( L, 2 ) )
      to = luaL_validsystem( L, 2 );
   else if ( !lua_isnoneornil( L, 2 ) ) {
      qlua_invalidParameter( L, fname );
      return NULL;
   }
   // Can happen only through the default, when no system is current, since luaL_validsystem does
   // not return null.
   if ( to == NULL )
      luaL_error( L, _( "System is invalid" ) );
   *same = ( strcmp( from->name, to->name ) == 0 );
   // Null alone does not tell "already there" from "no route", so callers that care have to look
   // at *same* first.
   if ( *same )
      return NULL;
   return map_getJumpPath( from->name, to->name, !lua_toboolean( L, 4 ),
                           lua_toboolean( L, 3 ), NULL );
}

// Gives 0 for one and the same system, no value when there is no route, and otherwise the number
// of jumps. The route does not contain the starting system, so its length is the jump count: from
// A by B to C it holds B and C, which gives 2.
static int systemL_jumpdistance( lua_State *L )
{
   int          same;
   StarSystem **route = system_routeArgs( L, "systemL_jumpdistance", &same );
   if ( same ) {
      lua_pushinteger( L, 0 );
      return 1;
   }
   if ( route == NULL )
      return 0;
   lua_pushinteger( L, array_size( route ) );
   array_free( route );
   return 1;
}

static int systemL_jumpPath( lua_State *L )
{
   int          same;
   // Resolved here as well because the route leaves out its starting system, and the first jump
   // needs that id.
   StarSystem  *from  = luaL_validsystem( L, 1 );
   StarSystem **route = system_routeArgs( L, "systemL_jumpPath", &same );
   // Covers both a missing route and a target equal to the start, so a script gets no value in
   // either case, where jumpDist would answer 0 for the second.
   if ( route == NULL )
      return 0;
   /* The route is let go before anything that may raise. */
   std::vector<LuaJump> jumps;
   int                  prev = from->id;
   // Turns the stops into pairs by remembering the previous one: a start A with the route B, C
   // becomes the jumps A to B and B to C.
   for ( int i = 0; i < array_size( route ); i++ ) {
      jumps.push_back( LuaJump{ prev, route[i]->id } );
      prev = route[i]->id;
   }
   array_free( route );
   lua_createtable( L, (int)jumps.size(), 0 );
   for ( size_t i = 0; i < jumps.size(); i++ ) {
      lua_pushjump( L, jumps[i] );
      lua_rawseti( L, -2, (int)i + 1 );
   }
   return 1;
}

static int systemL_planets( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   lua_newtable( L );
   int n = 1;
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      const Planet *p = sys->planets[i];
      // Virtual planets and empty entries are passed over, and n moves only for a planet that is
      // listed, so the result has no gaps.
      if ( p == NULL || !p->real )
         continue;
      lua_pushplanet( L, p->id );
      lua_rawseti( L, -2, n++ );
   }
   return 1;
}

static int systemL_faction( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   // Id 0 stands for no owner. A stored id is also tested for still naming a faction, so that the
   // script gets nil and not a handle to nothing.
   if ( sys->faction != 0 && faction_isFaction( sys->faction ) )
      lua_pushfaction( L, sys->faction );
   else
      lua_pushnil( L );
   return 1;
}

static int systemL_asteroidFields( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   int         n   = array_size( sys->asteroids );
   lua_createtable( L, n, 0 );
   for ( int i = 0; i < n; i++ ) {
      const AsteroidField *f = &sys->asteroids[i];
      // One table per field, filled while it is on top of the stack and then stored in the outer
      // list at i + 1, since script lists count from 1.
      lua_createtable( L, 0, 3 );
      lua_pushvector( L, f->pos );
      lua_setfield( L, -2, "pos" );
      lua_pushnumber( L, f->density );
      lua_setfield( L, -2, "density" );
      lua_pushnumber( L, f->radius );
      lua_setfield( L, -2, "radius" );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

/* Whether an asteroid takes part in the game now. */
static int systemL_asteroidInPlay( const Asteroid *a )
{
   return a->state != ASTEROID_PLACING && a->state != ASTEROID_LOST;
}

// Picks one field at random and then an asteroid in it, returning the two indices counted from 0,
// as asteroidPos and asteroidDestroyed expect them. Other fields are not tried when the picked one
// has nothing in play.
static int systemL_asteroid( lua_State *L )
{
   int nfields = ( cur_system != NULL ) ? array_size( cur_system->asteroids ) : 0;
   if ( nfields == 0 )
      return 0;
   int                  field = RNG( 0, nfields - 1 );
   const AsteroidField *f     = &cur_system->asteroids[field];
   if ( f->nb > 0 ) {
      int start = RNG( 0, f->nb - 1 );
      // Starts at a random place and wraps round, so each asteroid is looked at once at most and
      // the search must end. With 5 asteroids and start 3 the order is 3, 4, 0, 1, 2.
      for ( int k = 0; k < f->nb; k++ ) {
         int i = ( start + k ) % f->nb;
         if ( !systemL_asteroidInPlay( &f->asteroids[i] ) )
            continue;
         lua_pushinteger( L, field );
         lua_pushinteger( L, i );
         return 2;
      }
   }
   // Reached when the picked field is empty as well as when none of its asteroids is in play; the
   // script then gets no values.
   WARN( _( "Failed to get a valid asteroid in field %d." ), field );
   return 0;
}

/* The current system's asteroid at arguments 1 and 2, or null with a warning. */
static const Asteroid *systemL_asteroidArg( lua_State *L )
{
   int field = luaL_checkint( L, 1 );
   int ast   = luaL_checkint( L, 2 );
   int n     = ( cur_system != NULL ) ? array_size( cur_system->asteroids ) : 0;
   // Without a current system n is 0, so any index is turned away here before cur_system is
   // dereferenced.
   if ( field < 0 || field >= n ) {
      WARN( _( "field index %d too high" ), field );
      return NULL;
   }
   const AsteroidField *f = &cur_system->asteroids[field];
   if ( ast < 0 || ast >= f->nb ) {
      WARN( "%s", _( "asteroid index too high" ) );
      return NULL;
   }
   return &f->asteroids[ast];
}

// Returns two vectors, position and then velocity, or nothing when the indices name no asteroid.
static int systemL_asteroidPos( lua_State *L )
{
   const Asteroid *a = systemL_asteroidArg( L );
   if ( a == NULL )
      return 0;
   lua_pushvector( L, a->pos );
   lua_pushvector( L, a->vel );
   return 2;
}

static int systemL_asteroidDestroyed( lua_State *L )
{
   const Asteroid *a = systemL_asteroidArg( L );
   if ( a == NULL )
      return 0;
   lua_pushboolean( L, a->state == ASTEROID_FRESH );
   return 1;
}

static int systemL_addGatherable( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   int         q    = luaL_checkint( L, 2 );
   Vec2       *pos  = luaL_checkvector( L, 3 );
   Vec2       *vel  = luaL_checkvector( L, 4 );
   double      life = luaL_optnumber( L, 5, -1. );
   Commodity  *c    = commodity_getW( name );
   if ( c == NULL )
      return luaL_error( L, _( "Commodity '%s' not found!" ), name );
   // An absent lifetime arrives as -1, and any negative one is treated alike: it is replaced by a
   // random value from 50 up to 150, so a draw of 0.5 gives 100. A lifetime of 0 is kept as given.
   if ( life < 0. )
      life = 50. + 100. * RNGF();
   lua_pushnumber( L, gatherable_init( c, pos, vel, life, q ) );
   return 1;
}

// Builds a table keyed by faction name, not a list, so its length operator tells nothing about the
// number of factions. Factions with a presence of zero or less are left out.
static int systemL_presences( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   lua_newtable( L );
   for ( int i = 0; i < array_size( sys->presence ); i++ ) {
      const SystemPresence *sp = &sys->presence[i];
      if ( sp->value <= 0. )
         continue;
      /* A faction that is gone has no name to be listed under. */
      const char *name = faction_name( sp->faction );
      if ( name == NULL )
         continue;
      lua_pushnumber( L, sp->value );
      lua_setfield( L, -2, name );
   }
   return 1;
}

/* The faction ids argument 2 selects for presence. */
static std::vector<int64_t> systemL_presenceFactions( lua_State *L )
{
   std::vector<int64_t> out;
   // Stays null for a faction handle, which keeps mode at -1 and sends the argument on to
   // luaL_validfaction.
   const char          *which = lua_isstring( L, 2 ) && !lua_isfaction( L, 2 ) ? lua_tostring( L, 2 ) : NULL;
   int                  mode  = -1; /* 0 all, 1 friendly, 2 hostile, 3 neutral */
   static const char   *modes[] = { "all", "friendly", "hostile", "neutral" };
   for ( int i = 0; which != NULL && i < 4; i++ )
      if ( strcmp( which, modes[i] ) == 0 )
         mode = i;
   // No keyword matched, so the argument has to identify a single faction. The four keywords are
   // compared first and therefore win over a faction that bears such a name.
   if ( mode < 0 ) {
      out.push_back( luaL_validfaction( L, 2 ) );
      return out;
   }
   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      int64_t id     = faction_stack[i]->id;
      int     player = ( id == FACTION_PLAYER );
      int     friend_ = faction_isPlayerFriend( id );
      int     enemy  = faction_isPlayerEnemy( id );
      // The player's own faction counts as friendly and is kept out of hostile and neutral,
      // whatever the friend and enemy tests say of it. Neutral is what remains: neither player,
      // friend nor enemy.
      if ( mode == 0 || ( mode == 1 && ( player || friend_ ) ) ||
           ( mode == 2 && !player && enemy ) ||
           ( mode == 3 && !player && !friend_ && !enemy ) )
         out.push_back( id );
   }
   return out;
}

// Adds up the presence of the selected factions. Values of zero or less are skipped and do not
// lower the sum: entries of 50 and -20 give 50. A faction without an entry adds nothing, so the
// answer may be 0 but is never nil.
static int systemL_presence( lua_State *L )
{
   StarSystem          *sys      = luaL_validsystem( L, 1 );
   std::vector<int64_t> factions = systemL_presenceFactions( L );
   double               total    = 0.;
   for ( int64_t id : factions )
      for ( int i = 0; i < array_size( sys->presence ); i++ )
         if ( sys->presence[i].faction == id && sys->presence[i].value > 0. )
            total += sys->presence[i].value;
   lua_pushnumber( L, total );
   return 1;
}

static int systemL_radius( lua_State *L )
{
   lua_pushnumber( L, luaL_validsystem( L, 1 )->radius );
   return 1;
}

/* Pushes whether a flag of the system is set. */
static int systemL_flag( lua_State *L, unsigned int flag )
{
   lua_pushboolean( L, sys_isFlag( luaL_validsystem( L, 1 ), flag ) != 0 );
   return 1;
}

static int systemL_isknown( lua_State *L )
{
   return systemL_flag( L, SYSTEM_KNOWN );
}

static int systemL_marked( lua_State *L )
{
   return systemL_flag( L, SYSTEM_MARKED );
}

static int systemL_hidden( lua_State *L )
{
   return systemL_flag( L, SYSTEM_HIDDEN );
}

static int systemL_setknown( lua_State *L )
{
   QLUA_CHECKRW( L );
   StarSystem *sys   = luaL_validsystem( L, 1 );
   int         nargs = lua_gettop( L );
   // The argument count decides the default: setKnown( sys ) marks the system known, while an
   // explicit nil as argument 2 counts as false and makes it unknown.
   int         known = ( nargs < 2 ) || lua_toboolean( L, 2 );
   int         all   = ( nargs >= 3 ) && lua_toboolean( L, 3 );
   if ( known )
      sys_setFlag( sys, SYSTEM_KNOWN );
   else
      sys_rmFlag( sys, SYSTEM_KNOWN );
   if ( all ) {
      /* Forgetting reaches virtual planets too; learning only real ones. */
      for ( int i = 0; i < array_size( sys->planets ); i++ ) {
         Planet *p = sys->planets[i];
         if ( !known )
            planet_rmFlag( p, PLANET_KNOWN );
         else if ( p->real )
            planet_setFlag( p, PLANET_KNOWN );
      }
      // Jumps follow the flag in both directions with no exception, hidden and exit-only ones
      // included.
      for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
         if ( known )
            jp_setFlag( &sys->jumps[i], JP_KNOWN );
         else
            jp_rmFlag( &sys->jumps[i], JP_KNOWN );
      }
   }
   // Called after the flags have been changed, and also when only the system's own flag was set.
   outfits_updateEquipmentOutfits();
   return 0;
}

static int systemL_setHidden( lua_State *L )
{
   StarSystem *sys = luaL_validsystem( L, 1 );
   if ( lua_toboolean( L, 2 ) )
      sys_setFlag( sys, SYSTEM_HIDDEN );
   else
      sys_rmFlag( sys, SYSTEM_HIDDEN );
   return 0;
}

static int systemL_mrkClear( lua_State *L )
{
   QLUA_CHECKRW( L );
   ovr_mrkClear();
   return 0;
}

/* Bytes of a map marker's label. */
#define SYSTEML_MARKER_MAX 1024

/*
 * A marker lasts until a script removes it or the player leaves the system,
 * and every one is laid out and drawn while the map is open: markers are
 * bounded in number (every script's together), and each counts against the
 * scripts' memory while it lasts.  Laying the map out again, which adding
 * or removing one does while the map is open, is charged to the call by the
 * layout itself.
 */
static int systemL_mrkAdd( lua_State *L )
{
   QLUA_CHECKRW( L );
   size_t      len;
   const char *text = luaL_checklstring( L, 1, &len );
   Vec2       *pos  = luaL_checkvector( L, 2 );
   // The length is in bytes, so a character of several bytes in UTF-8 uses up several. A text of
   // 1024 bytes passes and one of 1025 raises.
   if ( len > SYSTEML_MARKER_MAX )
      return luaL_error( L, _( "A marker's text may have %d bytes at most." ), SYSTEML_MARKER_MAX );
   // Both limits are tested before any memory is reserved, so a refused marker leaves nothing to
   // give back.
   if ( array_size( ovr_markers ) >= OVR_MARKERS_MAX )
      return luaL_error( L, _( "The map holds %d markers at most." ), OVR_MARKERS_MAX );
   int64_t held = ovr_mrkBytes( len );
   // Comes before the marker is made, so that a refusal leaves the map as it was. The same figure
   // goes to ovr_mrkAdd, which keeps the reservation and the marker in step.
   qlua_memReserve( L, held );
   lua_pushnumber( L, ovr_mrkAdd( text, pos->x, pos->y, held ) );
   // Has to follow ovr_mrkAdd, because the cost of laying the map out again is only known once
   // that has run.
   qlua_chargeCheck( L );
   return 1;
}

static int systemL_mrkRm( lua_State *L )
{
   QLUA_CHECKRW( L );
   // An explicit nil is accepted and does nothing, so a script may pass a marker variable it never
   // set. A call with no argument at all goes on to luaL_checkint and raises.
   if ( !lua_isnone( L, 1 ) && lua_isnil( L, 1 ) )
      return 0;
   ovr_mrkRm( luaL_checkint( L, 1 ) );
   qlua_chargeCheck( L );
   return 0;
}

// name and __tostring share one function. The pair of zeros marks the end, so new entries go above
// it.
const luaL_Reg system_methods[] = {
   { "cur", systemL_cur },
   { "get", systemL_get },
   { "getAll", systemL_getAll },
   { "__eq", systemL_eq },
   { "__tostring", systemL_name },
   { "name", systemL_name },
   { "nameRaw", systemL_nameRaw },
   { "faction", systemL_faction },
   { "nebula", systemL_nebula },
   { "jumpDist", systemL_jumpdistance },
   { "jumpPath", systemL_jumpPath },
   { "adjacentSystems", systemL_adjacent },
   { "jumps", systemL_jumps },
   { "asteroidFields", systemL_asteroidFields },
   { "asteroid", systemL_asteroid },
   { "asteroidPos", systemL_asteroidPos },
   { "asteroidDestroyed", systemL_asteroidDestroyed },
   { "addGatherable", systemL_addGatherable },
   { "presences", systemL_presences },
   { "planets", systemL_planets },
   { "presence", systemL_presence },
   { "radius", systemL_radius },
   { "known", systemL_isknown },
   { "setKnown", systemL_setknown },
   { "marked", systemL_marked },
   { "hidden", systemL_hidden },
   { "setHidden", systemL_setHidden },
   { "mrkClear", systemL_mrkClear },
   { "mrkAdd", systemL_mrkAdd },
   { "mrkRm", systemL_mrkRm },
   { 0, 0 },
};
