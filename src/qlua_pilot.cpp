/*
 * Script module pilot: the pilot handle and its basic methods.
 */
#include "qlua_pilot.h"
#include <math.h>
#include <string.h>
#include "ai.h"
#include "array.h"
#include "faction.h"
#include "log.h"
#include "pilot_ew.h"
#include "qlua_faction.h"
#include "qlua_jump.h"
#include "qlua_planet.h"
#include "qlua_system.h"
#include "qlua_vec2.h"
#include "rng.h"
#include "ship.h"
#include "space.h"
#include "weapon.h"

// Lets scripts hold pilots by id, and add, list, test and remove them. A handle carries just the
// id, so methods that need the pilot turn it back into a pointer through luaL_validpilot on each
// call. pilot.add checks its arguments, fills a PilotPlace from the third one, counts the addition
// against a cap, creates the pilot, and then accounts its texts and records its origin in the AI
// memory. The listing methods walk pilot_stack and push fresh handles into a table numbered from
// 1. qlua_loadPilot registers these rows first and then adds the topic rows to the same module
// table.
LuaPilot *lua_pushpilot( lua_State *L, LuaPilot pilot )
{
   return (LuaPilot *)qlua_pushValue( L, "pilot", &pilot, sizeof( pilot ) );
}

int lua_ispilot( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "pilot" );
}

LuaPilot *lua_topilot( lua_State *L, int ind )
{
   return (LuaPilot *)lua_touserdata( L, ind );
}

LuaPilot *luaL_checkpilot( lua_State *L, int ind )
{
   return (LuaPilot *)qlua_checkValue( L, ind, "pilot" );
}

// luaL_error does not return, so callers use the result without a null test. A value that is no
// pilot handle fails earlier, in luaL_checkpilot, with the argument-type error.
Pilot *luaL_validpilot( lua_State *L, int ind )
{
   Pilot *p = pilot_get( *luaL_checkpilot( L, ind ) );
   if ( p == NULL )
      luaL_error( L, _( "Pilot is invalid." ) );
   return p;
}

// The limit is inclusive, and the extra byte asked for is the terminator. This tests for room but
// takes nothing: the bytes are counted by pilotL_countTexts once the pilot holds the text. The
// pointer is Lua's own string, valid while the value stays on the stack.
const char *pilotL_checkText( lua_State *L, int ind )
{
   size_t      len;
   const char *s = luaL_checklstring( L, ind, &len );
   if ( len > PILOTL_TEXT_MAX )
      luaL_error( L, _( "A pilot's name or spoken line may have %d bytes at most." ),
                  PILOTL_TEXT_MAX );
   qlua_memEnsure( L, (int64_t)len + 1 );
   return s;
}

// p->held is the total counted last time, so just the difference is charged. A pilot named "Hyena"
// with held at 0 takes 6 bytes; a spoken line of 10 characters raises the total to 17 and takes 11
// more; once that line is gone, 11 are released. Call it after each change to either text, or the
// account drifts from what the pilot holds.
void pilotL_countTexts( Pilot *p )
{
   int64_t now = 0;
   if ( p->name != NULL )
      now += (int64_t)strlen( p->name ) + 1;
   if ( p->comm_msg != NULL )
      now += (int64_t)strlen( p->comm_msg ) + 1;
   if ( now > p->held )
      qlua_memTake( now - p->held );
   else
      qlua_memRelease( p->held - now );
   p->held = now;
}

// Each push makes a new userdata, so two handles of one pilot are different objects to Lua;
// comparing ids makes == true for them. No pilot is looked up, so handles of pilots that are gone
// still compare.
static int pilotL_eq( lua_State *L )
{
   LuaPilot a = *luaL_checkpilot( L, 1 );
   LuaPilot b = *luaL_checkpilot( L, 2 );
   lua_pushboolean( L, a == b );
   return 1;
}

static int pilotL_id( lua_State *L )
{
   lua_pushnumber( L, luaL_validpilot( L, 1 )->id );
   return 1;
}

// Uses pilot_get directly, because luaL_validpilot would raise an error for a pilot that is gone
// where a script expects false. A dead or hidden pilot also answers false, though its id can still
// be found.
static int pilotL_exists( lua_State *L )
{
   Pilot *p = pilot_get( *luaL_checkpilot( L, 1 ) );
   lua_pushboolean( L, p != NULL && !pilot_isFlag( p, PILOT_DEAD ) &&
                          !pilot_isFlag( p, PILOT_HIDE ) );
   return 1;
}

static int pilotL_name( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   lua_pushstring( L, p->name != NULL ? p->name : "" );
   return 1;
}


/* Where pilot.add puts a new pilot. */
typedef struct PilotPlace_ {
   Vec2       pos;
   // Stays zero unless the pilot enters by a jump; the other placements do not write it.
   Vec2       vel;
   // In radians. A direction from a jump may lie outside one turn; pilotL_add normalises it before
   // creating the pilot.
   double     dir;
   JumpPoint *jump;   /* Entry jump (in the neighbouring system), or null. */
   Planet    *planet; /* Planet it takes off from, or null. */
} PilotPlace;

/* The neighbour holding an entry jump: the target of the jump it answers. */
static const StarSystem *pilotL_jumpSource( const JumpPoint *entry )
{
   // The entry jump is stored with the neighbour and does not tell where it lies. The local jump
   // whose returnJump is this very pointer does, through its targetid, so the match is by address.
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      if ( cur_system->jumps[i].returnJump == entry )
         return &systems_stack[cur_system->jumps[i].targetid];
   // No local jump answers this one: the current system stands in, so callers can read the id
   // without a null test.
   return cur_system;
}

/* A uniform direction in [0, 2pi). */
static double pilotL_randomDir( void )
{
   double a = 2. * M_PI * RNGF();
   // Should the draw be exactly 1, the product is 2pi, which is the same direction as 0 but
   // outside the half-open range.
   return ( a >= 2. * M_PI ) ? 0. : a;
}

/* Taking off from a planet: somewhere over its disc. */
static void pilotL_placePlanet( PilotPlace *pl, Planet *pnt, char *flags )
{
   flags[PILOT_TAKEOFF] = 1;
   double a             = pilotL_randomDir();
   double d             = pnt->radius * RNGF();
   vect_cset( &pl->pos, pnt->pos.x + d * cos( a ), pnt->pos.y + d * sin( a ) );
   // Drawn apart from the angle above, so the heading does not depend on which side of the planet
   // the pilot starts.
   pl->dir    = pilotL_randomDir();
   pl->planet = pnt;
}

/* Arriving from a system: the return jump of the first jump towards it. */
static void pilotL_placeSystem( PilotPlace *pl, const StarSystem *from,
                                const char *name )
{
   int n = array_size( cur_system->jumps );
   for ( int i = 0; i < n; i++ ) {
      JumpPoint *ret = cur_system->jumps[i].returnJump;
      // The return jump lies in the neighbour and leads here. An exit-only one cannot be entered
      // from that side, so the search goes on in case another jump links the same two systems.
      if ( cur_system->jumps[i].targetid == from->id && ret != NULL &&
           !jp_isFlag( ret, JP_EXITONLY ) ) {
         pl->jump = ret;
         return;
      }
   }
   // Must precede the random pick below, which would have no index to draw from. The place keeps
   // its zeros, so the pilot starts at the origin, at rest, and has no recorded origin.
   if ( n == 0 ) {
      WARN_AS( "pilotL_add",
               "Pilot '%s' attempting to jump in from '%s', but '%s' has no jump points.",
               name, from->name, cur_system->name );
      return;
   }
   // Also reached when the systems are adjacent but the return jumps between them are missing or
   // exit only.
   WARN_AS( "pilotL_add", "Pilot '%s' jumping in from non-adjacent system '%s' to '%s'.",
            name, from->name, cur_system->name );
   pl->jump = cur_system->jumps[RNG( 0, n - 1 )].returnJump;
}

/* A point chosen by the faction's entry rules. */
static void pilotL_placeChosen( PilotPlace *pl, int64_t faction, int ignore,
                                char *flags )
{
   Planet    *pnt = NULL;
   JumpPoint *jp  = NULL;
   // Fills in a planet, a jump or a bare position. The last argument is the option that
   // pilot.choosePoint offers as its third; pilot.add leaves it off.
   pilot_choosePoint( &pl->pos, &pnt, &jp, faction, ignore, 0 );
   if ( pnt != NULL ) {
      pilotL_placePlanet( pl, pnt, flags );
      return;
   }
   pl->dir  = pilotL_randomDir();
   // May be null: the pilot then starts at the chosen position, and the direction drawn above
   // stands. With a jump, pilotL_add replaces both.
   pl->jump = jp;
}

/*
 * Tells the new pilot's AI where it came from.  The field goes into the
 * pilot's own memory: the profile's shared table would be overwritten by
 * the next pilot spawned with the same profile before this one reads it.
 */
static void pilotL_rememberOrigin( lua_State *L, const Pilot *p,
                                   const PilotPlace *pl )
{
   if ( p->ai == NULL || ( pl->jump == NULL && pl->planet == NULL ) )
      return;
   ai_pushMemory( p->ai );
   lua_rawgeti( L, -1, p->id );
   // The profile's memory is indexed by pilot id. A pilot without an entry yet gets a new table.
   // It is duplicated because lua_rawseti pops the copy it stores, at which point the stack is
   // memory, table, copy, hence index -3.
   if ( !lua_istable( L, -1 ) ) {
      lua_pop( L, 1 );
      lua_newtable( L );
      lua_pushvalue( L, -1 );
      lua_rawseti( L, -3, p->id );
   }
   if ( pl->jump != NULL ) {
      // A LuaJump is written as from, to: the jump is recorded as seen from the neighbour the
      // pilot came from.
      lua_pushjump( L, LuaJump{ pilotL_jumpSource( pl->jump )->id, cur_system->id } );
      lua_setfield( L, -2, "create_jump" );
   } else {
      lua_pushplanet( L, pl->planet->id );
      lua_setfield( L, -2, "create_planet" );
   }
   // Drops the pilot's table and the profile's memory, leaving the stack as it was found.
   lua_pop( L, 2 );
}

static int pilotL_add( lua_State *L )
{
   QLUA_CHECKRW( L );
   const char *shipname = luaL_checkstring( L, 1 );
   const Ship *ship     = ship_get( shipname );
   if ( ship == NULL )
      return luaL_error( L, _( "Ship '%s' not found!" ), shipname );
   // A name given by the script is checked for length and memory here, before anything is created.
   // The ship's own name skips that check, yet pilotL_countTexts counts it later like any other.
   const char *name = lua_isnoneornil( L, 4 ) ? ship->name : pilotL_checkText( L, 4 );
   int64_t     lf   = luaL_validfaction( L, 2 );

   char flags[PILOT_FLAGS_MAX] = {};
   PilotPlace pl               = {};
   // Comes first because the placements by system and planet work on the current system or its
   // surroundings, and pilotL_placeSystem reads cur_system without a test.
   if ( cur_system == NULL )
      pl.dir = pilotL_randomDir();
   else if ( lua_isvector( L, 3 ) ) {
      pl.pos = *lua_tovector( L, 3 );
      pl.dir = pilotL_randomDir();
   } else if ( lua_issystem( L, 3 ) )
      pilotL_placeSystem( &pl, luaL_validsystem( L, 3 ), name );
   else if ( lua_isplanet( L, 3 ) )
      pilotL_placePlanet( &pl, luaL_validplanet( L, 3 ), flags );
   else if ( lua_isboolean( L, 3 ) )
      pilotL_placeChosen( &pl, lf, lua_toboolean( L, 3 ), flags );
   else
      pilotL_placeChosen( &pl, lf, 0, flags );

   const char *ai = NULL;
   if ( !lua_isnoneornil( L, 5 ) ) {
      if ( !lua_istable( L, 5 ) )
         return luaL_error( L, _( "'parameters' should be a table of options or omitted!" ) );
      lua_getfield( L, 5, "ai" );
      ai = lua_isstring( L, -1 ) ? lua_tostring( L, -1 ) : NULL;
      lua_pop( L, 1 );
      lua_getfield( L, 5, "naked" );
      // A missing option reads as nil, which lua_toboolean turns into 0, so the flag stays off.
      flags[PILOT_NO_OUTFITS] = lua_toboolean( L, -1 );
      lua_getfield( L, 5, "noequip" );
      flags[PILOT_NO_EQUIPMENT] = lua_toboolean( L, -1 );
      lua_pop( L, 2 );
   }

   /* Whatever the script did with the last one, a call may add no more. */
   static QluaMade added = {}; /* Per outermost call. */
   // Stands after the argument checks, so a call refused for a bad ship, faction or option uses up
   // none of the allowance, and before pilot_create, so a refused one leaves no pilot behind.
   if ( !qlua_countMade( &added, PILOTL_ADD_MAX ) )
      return luaL_error( L, _( "Cannot add pilot '%s': this script call already added %d, the most one call may add." ),
                         name, PILOTL_ADD_MAX );

   // Both pilotL_placeSystem and pilotL_placeChosen may leave a jump; this one step turns it into
   // position, velocity and direction for either.
   if ( pl.jump != NULL ) {
      space_calcJumpInPos( cur_system, pilotL_jumpSource( pl.jump ), &pl.pos,
                           &pl.vel, &pl.dir );
      flags[PILOT_HYP_END] = 1;
   }
   // fmod keeps the sign of its argument, so negative angles need a turn added: 7 becomes about
   // 0.717, while -1 stays -1 and then becomes about 5.283.
   pl.dir = fmod( pl.dir, 2. * M_PI );
   if ( pl.dir < 0. )
      pl.dir += 2. * M_PI;

   unsigned int id = pilot_create( ship, name, lf, ai, pl.dir, &pl.pos, &pl.vel,
                                   flags, 0, -1 );
   Pilot       *p  = pilot_get( id );
   // Both steps need the finished pilot: the first measures the texts it now holds, the second
   // needs its id and AI profile.
   if ( p != NULL ) {
      pilotL_countTexts( p );
      pilotL_rememberOrigin( L, p, &pl );
   }
   lua_pushpilot( L, id );
   return 1;
}

// Asks for an entry point without creating a pilot. It returns a value and the name of its kind; a
// planet, system or vector is also what pilot.add takes as its third argument. Options that are
// not booleans count as false, so passing 1 does not turn one on.
static int pilotL_choosePoint( lua_State *L )
{
   int64_t    lf     = faction_get( luaL_checkstring( L, 1 ) );
   int        ignore = lua_isboolean( L, 2 ) && lua_toboolean( L, 2 );
   int        guer   = lua_isboolean( L, 3 ) && lua_toboolean( L, 3 );
   Planet    *pnt    = NULL;
   JumpPoint *jp     = NULL;
   Vec2       pos    = {};
   pilot_choosePoint( &pos, &pnt, &jp, lf, ignore, guer );
   if ( pnt != NULL ) {
      lua_pushplanet( L, pnt->id );
      lua_pushstring( L, "planet" );
   } else if ( jp != NULL ) {
      lua_pushsystem( L, pilotL_jumpSource( jp )->id );
      lua_pushstring( L, "system" );
   } else {
      lua_pushvector( L, pos );
      lua_pushstring( L, "vec2" );
   }
   return 2;
}

static int pilotL_getPilots( lua_State *L )
{
   // Null and empty differ: an empty table from the script makes an empty array, which matches no
   // pilot.
   int64_t *factions = NULL; /* Null: every pilot. */
   if ( lua_isfaction( L, 1 ) ) {
      factions = array_create( int64_t );
      array_push_back( &factions, lua_tofaction( L, 1 ) );
   } else if ( lua_istable( L, 1 ) ) {
      factions = array_create( int64_t );
      lua_pushnil( L );
      while ( lua_next( L, 1 ) != 0 ) {
         if ( lua_isfaction( L, -1 ) )
            array_push_back( &factions, lua_tofaction( L, -1 ) );
         // Pops the value and leaves the key, which lua_next needs to find the following entry.
         lua_pop( L, 1 );
      }
   } else if ( lua_gettop( L ) > 0 && !lua_isnil( L, 1 ) )
      return qlua_invalidParameter( L, "pilotL_getPilots" );
   // True here lets disabled pilots in, whereas in getHostiles and getVisible the same kind of
   // argument keeps them out.
   int disabled = lua_toboolean( L, 2 );

   lua_newtable( L );
   int n = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *p = pilot_stack[i];
      if ( pilot_isFlag( p, PILOT_DELETE ) ||
           ( !disabled && pilot_isFlag( p, PILOT_DISABLED ) ) )
         continue;
      // Counts how often the pilot's faction was listed, and the pilot is pushed that many times:
      // a table naming one faction twice returns its pilots twice.
      int times = ( factions == NULL ) ? 1 : 0;
      for ( int j = 0; j < array_size( factions ); j++ )
         times += ( factions[j] == p->faction );
      for ( int k = 0; k < times; k++ ) {
         lua_pushpilot( L, p->id );
         lua_rawseti( L, -2, ++n );
      }
   }
   array_free( factions );
   return 1;
}

/* Enemies by faction: the player's faction counts by the player's standing. */
static int pilotL_factionsHostile( int64_t a, int64_t b )
{
   if ( a == b )
      return 0;
   if ( a == FACTION_PLAYER )
      return faction_isPlayerEnemy( b );
   if ( b == FACTION_PLAYER )
      return faction_isPlayerEnemy( a );
   return areEnemies( a, b );
}

static int pilotL_getHostiles( lua_State *L )
{
   Pilot *p        = luaL_validpilot( L, 1 );
   // A negative range, the default included, switches the distance test off. With 500, a pilot 300
   // by 400 away has a squared distance of 250000, equal to r2, and is still listed.
   double range    = luaL_optnumber( L, 2, -1. );
   int    disabled = lua_toboolean( L, 3 );
   /* Compared in floating point: a range past 46340 squared would not fit
    * an int and must still mean "that far", not wrap around. */
   double r2 = range * range;
   lua_newtable( L );
   int n = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *q = pilot_stack[i];
      // For the player, a pilot hostile in its own right counts even when its faction is not an
      // enemy.
      int hostile    = pilotL_factionsHostile( p->faction, q->faction ) ||
                    ( p->id == PLAYER_ID && pilot_isHostile( q ) );
      if ( !hostile || ( disabled && pilot_isFlag( q, PILOT_DISABLED ) ) )
         continue;
      double dx = p->solid->pos.x - q->solid->pos.x;
      double dy = p->solid->pos.y - q->solid->pos.y;
      if ( range >= 0. && dx * dx + dy * dy > r2 )
         continue;
      lua_pushpilot( L, q->id );
      lua_rawseti( L, -2, ++n );
   }
   return 1;
}

static int pilotL_getVisible( lua_State *L )
{
   Pilot *p        = luaL_validpilot( L, 1 );
   int    disabled = lua_toboolean( L, 2 );
   lua_newtable( L );
   int n = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *q = pilot_stack[i];
      if ( pilot_isFlag( q, PILOT_DELETE ) || pilot_isFlag( q, PILOT_DEAD ) ||
           pilot_isFlag( q, PILOT_INVISIBLE ) || pilot_isFlag( q, PILOT_HIDE ) ||
           ( disabled && pilot_isFlag( q, PILOT_DISABLED ) ) ||
           pilot_inRangePilot( p, q ) == 0 )
         continue;
      lua_pushpilot( L, q->id );
      lua_rawseti( L, -2, ++n );
   }
   return 1;
}

static int pilotL_remove( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   if ( pilot_isFlag( p, PILOT_PLAYER ) )
      return luaL_error( L, _( "Trying to remove the bloody player!" ) );
   pilot_delete( p );
   return 0;
}

static int pilotL_clear( lua_State *L )
{
   QLUA_CHECKRW( L );
   // Walks by rising index while deleting, so it relies on pilot_delete leaving the order and
   // length of pilot_stack unchanged during the loop.
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( !pilot_isFlag( p, PILOT_PLAYER ) && !pilot_isFlag( p, PILOT_PERSIST ) )
         pilot_delete( p );
   }
   weapon_clear();
   return 0;
}

static int pilotL_toggleSpawn( lua_State *L )
{
   QLUA_CHECKRW( L );
   // Just a missing argument flips the switch; an explicit nil ends in the invalid-parameter
   // error.
   if ( lua_isnone( L, 1 ) )
      space_spawn = !space_spawn;
   else if ( lua_isfaction( L, 1 ) || lua_type( L, 1 ) == LUA_TSTRING ||
             lua_type( L, 1 ) == LUA_TNUMBER ) {
      int64_t f = luaL_validfaction( L, 1 );
      for ( int i = 0; cur_system != NULL && i < array_size( cur_system->presence ); i++ ) {
         SystemPresence *sp = &cur_system->presence[i];
         if ( sp->faction == f ) {
            // The second argument means "enabled", hence the negation; left out, it disables the
            // faction's spawning. A faction without presence in this system changes nothing.
            sp->disabled = !lua_toboolean( L, 2 );
            break;
         }
      }
   } else if ( lua_isboolean( L, 1 ) )
      space_spawn = lua_toboolean( L, 1 );
   else
      return qlua_invalidParameter( L, "pilotL_toggleSpawn" );
   // Reports the global switch, even after a call that changed one faction.
   lua_pushboolean( L, space_spawn );
   return 1;
}

const luaL_Reg pilotL_methods[] = {
   { "add", pilotL_add },
   { "choosePoint", pilotL_choosePoint },
   { "get", pilotL_getPilots },
   { "getHostiles", pilotL_getHostiles },
   { "getVisible", pilotL_getVisible },
   { "rm", pilotL_remove },
   { "clear", pilotL_clear },
   { "toggleSpawn", pilotL_toggleSpawn },
   { "__eq", pilotL_eq },
   { "id", pilotL_id },
   { "exists", pilotL_exists },
   { "name", pilotL_name },
   { 0, 0 },
};

int qlua_loadPilot( qlua_env env )
{
   // Must run before the topic rows are added, since they go into the module table that
   // qlua_pushModule fetches. A topic row with the same name as one registered here would replace
   // it.
   qlua_register( env, "pilot", pilotL_methods, 1 );
   /* The module table is shared by every environment: adding the topic rows
    * again only overwrites them with the same functions. */
   static const luaL_Reg *const topics[] = {
      pilotL_queryMethods, pilotL_commMethods, pilotL_outfitMethods,
      pilotL_cargoMethods, pilotL_stateMethods, pilotL_aiMethods };
   lua_State *L = qorvL;
   qlua_pushModule( L, "pilot" );
   for ( const luaL_Reg *rows : topics )
      for ( const luaL_Reg *r = rows; r->name != NULL; r++ ) {
         lua_pushcfunction( L, r->func );
         lua_setfield( L, -2, r->name );
      }
   lua_pop( L, 1 );
   return 0;
}
