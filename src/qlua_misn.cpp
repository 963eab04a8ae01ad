/*
 * Script module misn.  Every call acts on the mission whose record the
 * running environment's "__misn" holds.
 */
#include "qlua_misn.h"
#include "qxml_lua.h"

#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "commodity.h"
#include "land.h"
#include "log.h"
#include "mission.h"
#include "opengl_tex.h"
#include "osd.h"
#include "pilot_cargo.h"
#include "player.h"
#include "qlua_commodity.h"
#include "qlua_faction.h"
#include "space.h"

// setNPC requires portraits to be under this directory, while misnL_npcAdd tries it first and then
// falls back to the name as given.
#define MISN_PORTRAITS "gfx/portraits/"
#define NPC_PRIORITY_DEFAULT 50

/* The calling mission; raises outside a mission's environment. */
static Mission *misnL_check( lua_State *L )
{
   // A record without data is refused as well, so callers read misn->data without a check of their
   // own. luaL_error does not return, which makes the result never null.
   Mission *misn = misn_getFromLua( L );
   if ( misn == NULL || misn->data == NULL )
      luaL_error( L, _( "Mission functions can only be called from a "
                        "mission." ) );
   return misn;
}

// Replaces an owned mission text with a copy of argument 1. The check comes before the free, so a
// refused text raises while the old one is still in place. The copy is needed because the Lua
// string may be collected once the call ends.
static void misnL_replace( lua_State *L, char **dst )
{
   const char *s = qxml_checkSaveText( L, 1, 0 );
   free( *dst );
   *dst = strdup( s );
}

static int misnL_setTitle( lua_State *L )
{
   // The mission is looked up while the arguments are evaluated, so outside a mission the call
   // fails on that before the text is checked.
   misnL_replace( L, &misnL_check( L )->title );
   return 0;
}

static int misnL_setDesc( lua_State *L )
{
   misnL_replace( L, &misnL_check( L )->desc );
   return 0;
}

static int misnL_setReward( lua_State *L )
{
   misnL_replace( L, &misnL_check( L )->reward );
   return 0;
}

// Replaces the mission's bar character as a whole. Without arguments it only removes the current
// one; an explicit nil counts as an argument and raises at the name check.
static int misnL_setNPC( lua_State *L )
{
   Mission *misn = misnL_check( L );
   free( misn->npc );
   free( misn->npc_desc );
   gl_freeTexture( misn->portrait );
   // The pointers are cleared before the arguments are checked, because those checks can raise and
   // would otherwise leave the mission pointing at freed memory.
   misn->npc      = NULL;
   misn->npc_desc = NULL;
   misn->portrait = NULL;
   if ( lua_gettop( L ) == 0 )
      return 0;
   const char *name = luaL_checkstring( L, 1 );
   const char *img  = luaL_checkstring( L, 2 );
   const char *desc = luaL_checkstring( L, 3 );
   char        path[4096];
   snprintf( path, sizeof( path ), MISN_PORTRAITS "%s", img );
   misn->npc      = strdup( name );
   misn->npc_desc = strdup( desc );
   misn->portrait = gl_newImage( path, 0 );
   return 0;
}

static int misnL_factions( lua_State *L )
{
   const Mission *misn = misnL_check( L );
   lua_newtable( L );
   for ( int i = 0; i < array_size( misn->data->factions ); i++ ) {
      // Lua lists start at 1, so factions[0] goes to key 1. Index -3 is the table, below the key
      // and the value.
      lua_pushnumber( L, i + 1 );
      lua_pushfaction( L, misn->data->factions[i] );
      lua_rawset( L, -3 );
   }
   return 1;
}

// Accepting twice raises an error, but an acceptance that mission_accept turns down only gives
// false, so the script has to look at the result.
static int misnL_accept( lua_State *L )
{
   Mission *misn = misnL_check( L );
   if ( misn->accepted )
      return luaL_error( L, _( "Mission already accepted!" ) );
   lua_pushboolean( L, mission_accept( misn ) != NULL );
   return 1;
}

/* Stops the running function; the runner reads this exact message. */
static int misnL_done( lua_State *L )
{
   lua_pushstring( L, "__done__" );
   return lua_error( L );
}

// Ends the running function, and with a boolean argument the mission too. False sets only the
// deletion flag, true also marks the mission done, and any other argument or none leaves the
// mission going. Nothing is freed here: the flag is left in the environment, and misnL_done then
// unwinds the script.
static int misnL_finish( lua_State *L )
{
   Mission *misn = misnL_check( L );
   if ( lua_isboolean( L, 1 ) ) {
      lua_pushboolean( L, 1 );
      qlua_setenv( misn->env, "__misn_delete" );
      if ( lua_toboolean( L, 1 ) )
         mission_markDone( misn->data );
   }
   return misnL_done( L );
}

/* The system index of a system handle or name at ind; raises when none. */
static int misnL_system( lua_State *L, int ind )
{
   // A handle carries the index itself as an int32_t, so no lookup is made for it; only names go
   // through mission_sysIndex, where a negative result means no match.
   if ( qlua_isValue( L, ind, "system" ) )
      return *(const int32_t *)lua_touserdata( L, ind );
   int id = mission_sysIndex( luaL_checkstring( L, ind ) );
   if ( id < 0 )
      return luaL_error( L, _( "System is invalid" ) );
   return id;
}

/* The planet name of a planet handle or name at ind, or null when absent. */
static const char *misnL_planetName( lua_State *L, int ind )
{
   // The result is borrowed, either from the planet or from the Lua string, so callers that keep
   // it must duplicate it.
   if ( lua_isnoneornil( L, ind ) )
      return NULL;
   if ( qlua_isValue( L, ind, "planet" ) ) {
      const Planet *p = planet_getIndex( *(const int32_t *)lua_touserdata( L, ind ) );
      if ( p == NULL )
         luaL_error( L, _( "Planet is invalid" ) );
      return p->name;
   }
   // A name is passed on as written, without looking up whether such a planet exists.
   return luaL_checkstring( L, ind );
}

// Finds a marker by its id, or gives null. The result points into the markers array, so it must
// not be used after a marker has been added or erased.
static MissionMarker *misnL_marker( Mission *misn, int id )
{
   for ( int i = 0; i < array_size( misn->markers ); i++ )
      if ( misn->markers[i].id == id )
         return &misn->markers[i];
   return NULL;
}

// Adds a marker on a system, optionally for one planet, and returns its id. Every argument is read
// before the planet name is duplicated, so a bad one raises with nothing allocated and the mission
// unchanged.
static int misnL_markerAdd( lua_State *L )
{
   static const char *types[] = { "computer", "low", "high", "plot" };
   Mission           *misn    = misnL_check( L );
   int                sys     = misnL_system( L, 1 );
   const char        *stype   = luaL_optstring( L, 2, "high" );
   // The stored type is the position in the types table: computer is 0 and plot is 3, and an
   // omitted argument means high, which is 2. Reordering the table would change the stored
   // numbers.
   int                type    = -1;
   for ( int i = 0; i < 4; i++ )
      if ( strcmp( stype, types[i] ) == 0 )
         type = i;
   if ( type < 0 )
      return luaL_error( L, _( "Unknown marker type: %s" ), stype );
   const char *planet = misnL_planetName( L, 3 );

   // The new id is one above the highest in use: with markers 0 and 2 it becomes 1, then 3, and
   // without markers it stays 0. Once the highest marker is removed, its id can be given out
   // again.
   MissionMarker mk = {};
   for ( int i = 0; i < array_size( misn->markers ); i++ )
      if ( misn->markers[i].id >= mk.id )
         mk.id = misn->markers[i].id + 1;
   mk.sys    = sys;
   mk.type   = type;
   mk.planet = ( planet != NULL ) ? strdup( planet ) : NULL;
   if ( misn->markers == NULL )
      misn->markers = array_create( MissionMarker );
   array_push_back( &misn->markers, mk );
   mission_sysMark();
   lua_pushnumber( L, mk.id );
   return 1;
}

// Moves a marker to another system, keeping its id and type. The planet is replaced too, so
// leaving out argument 3 clears an earlier one. An unknown id raises here, whereas misnL_markerRm
// ignores it.
static int misnL_markerMove( lua_State *L )
{
   Mission       *misn   = misnL_check( L );
   int            id     = luaL_checkint( L, 1 );
   int            sys    = misnL_system( L, 2 );
   const char    *planet = misnL_planetName( L, 3 );
   MissionMarker *mk     = misnL_marker( misn, id );
   if ( mk == NULL )
      return luaL_error( L, _( "Mission does not have a marker with id '%d'" ),
                         id );
   mk->sys = sys;
   free( mk->planet );
   mk->planet = ( planet != NULL ) ? strdup( planet ) : NULL;
   mission_sysMark();
   return 0;
}

static int misnL_markerRm( lua_State *L )
{
   Mission       *misn = misnL_check( L );
   // Ids given out by misnL_markerAdd start at 0, so the default of -1 matches none of them and a
   // call without an id does nothing.
   MissionMarker *mk   = misnL_marker( misn, luaL_optint( L, 1, -1 ) );
   if ( mk == NULL )
      return 0;
   // The marker owns its planet name, which has to be freed while mk still points at this marker;
   // after the erase the slot may hold the next one.
   free( mk->planet );
   array_erase( &misn->markers, mk, mk + 1 );
   mission_sysMark();
   return 0;
}

// Gives a temporary commodity by name, creating it when there is none. An existing temporary one
// is reused and keeps its description, as argument 2 is then only checked. A lasting commodity of
// that name raises an error instead of being shadowed.
static int misnL_cargoNew( lua_State *L )
{
   misnL_check( L );
   const char *name = qxml_checkSaveText( L, 1, 1 );
   const char *desc = qxml_checkSaveText( L, 2, 1 );
   Commodity  *c    = commodity_getW( name );
   if ( c != NULL && !c->temporary )
      return luaL_error( L, _( "Trying to create new cargo '%s' that would shadow existing "
                               "non-temporary cargo!" ),
                         name );
   if ( c == NULL )
      c = commodity_newTemp( name, desc );
   if ( lua_istable( L, 3 ) ) {
      // The optional field names a picture within gfx/commodity/space/. Anything but a string or
      // number leaves the present picture alone. On a reused commodity the new picture replaces
      // the old one for everyone using it.
      lua_getfield( L, 3, "gfx_space" );
      if ( lua_isstring( L, -1 ) ) {
         char path[1024];
         snprintf( path, sizeof( path ), "gfx/commodity/space/%s", lua_tostring( L, -1 ) );
         gl_freeTexture( c->gfx_space );
         c->gfx_space = gl_newImage( path, 0 );
      }
      lua_pop( L, 1 );
   }
   lua_pushcommodity( L, c );
   return 1;
}

/* Mission cargo rides on the player's ship without regard to room: the
 * mission decided it goes. */
static int misnL_cargoAdd( lua_State *L )
{
   Mission   *misn = misnL_check( L );
   Commodity *c    = luaL_validcommodity( L, 1 );
   int        q    = luaL_checkint( L, 2 );
   if ( player.p == NULL )
      return luaL_error( L, _( "The player has no ship to carry cargo." ) );
   // The same id labels the cargo on the ship and is recorded in misn->cargo. That record is how
   // misnL_cargoRemove later tells the mission's own cargo from another's.
   unsigned int id = mission_newCargoID();
   pilot_cargoAddRaw( player.p, c, q, id );
   if ( misn->cargo == NULL )
      misn->cargo = array_create( unsigned int );
   array_push_back( &misn->cargo, id );
   lua_pushnumber( L, id );
   return 1;
}

/* Removes (or jettisons) the mission cargo of an id from the player's ship.
 * True only when the cargo was the calling mission's own, which then
 * forgets it; cargo of another mission goes too, but gives false. */
static int misnL_cargoRemove( lua_State *L, int jettison )
{
   Mission     *misn = misnL_check( L );
   unsigned int id   = (unsigned int)luaL_checknumber( L, 1 );
   /* Id 0 is the player's own cargo, never a mission's. */
   if ( id == 0 || player.p == NULL || pilot_rmMissionCargo( player.p, id, jettison ) != 0 ) {
      lua_pushboolean( L, 0 );
      return 1;
   }
   int own = -1;
   for ( int i = 0; i < array_size( misn->cargo ); i++ )
      if ( misn->cargo[i] == id )
         own = i;
   // The erased range excludes its end, so own = 2 drops just element 2. By now the cargo has
   // already left the ship; -1 means it was not this mission's.
   if ( own >= 0 )
      array_erase( &misn->cargo, &misn->cargo[own], &misn->cargo[own + 1] );
   lua_pushboolean( L, own >= 0 );
   return 1;
}

static int misnL_cargoRm( lua_State *L )
{
   return misnL_cargoRemove( L, 0 );
}

static int misnL_cargoJet( lua_State *L )
{
   return misnL_cargoRemove( L, 1 );
}

// Replaces the mission's on-screen list with a title and the strings of table 2. Unusable texts
// raise even before acceptance, but an unaccepted mission with good texts only gets a warning and
// no list.
static int misnL_osdCreate( lua_State *L )
{
   Mission    *misn  = misnL_check( L );
   const char *title = qxml_checkSaveText( L, 1, 1 );
   luaL_checktype( L, 2, LUA_TTABLE );
   int n = (int)lua_objlen( L, 2 );
   /* Items are checked first: nothing is replaced when one is unusable. */
   for ( int i = 1; i <= n; i++ ) {
      lua_rawgeti( L, 2, i );
      if ( !lua_isstring( L, -1 ) )
         return luaL_typerror( L, 2, "table of strings" );
      qxml_checkSaveText( L, -1, 0 );
      lua_pop( L, 1 );
   }
   if ( !misn->accepted ) {
      WARN( _( "Can't create an OSD on an unaccepted mission!" ) );
      return 0;
   }
   if ( misn->osd != 0 )
      osd_destroy( misn->osd );
   // At least one slot is requested, since calloc may return null for a size of zero.
   char **items = (char **)calloc( n > 0 ? n : 1, sizeof( char * ) );
   for ( int i = 1; i <= n; i++ ) {
      lua_rawgeti( L, 2, i );
      items[i - 1] = strdup( lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
   }
   misn->osd = osd_create( misn, title, n, (const char **)items, misn->data->priority );
   // The copies go as soon as osd_create returns, so it must not keep pointers to them.
   for ( int i = 0; i < n; i++ )
      free( items[i] );
   free( items );
   return 0;
}

static int misnL_osdDestroy( lua_State *L )
{
   Mission *misn = misnL_check( L );
   if ( misn->osd != 0 ) {
      osd_destroy( misn->osd );
      misn->osd = 0;
   }
   return 0;
}

static int misnL_osdActive( lua_State *L )
{
   Mission *misn = misnL_check( L );
   int      n    = luaL_checkint( L, 1 );
   // Scripts count items from 1 and the OSD from 0, so 1 activates item 0.
   if ( misn->osd != 0 )
      osd_active( misn->osd, n - 1 );
   return 0;
}

// Returns the text of the active item, not its number, so the result cannot be passed back to
// osdActive. Without an OSD or a valid active item it returns nothing, which the script sees as
// nil.
static int misnL_osdGetActive( lua_State *L )
{
   Mission   *misn = misnL_check( L );
   const OSD *osd  = ( misn->osd != 0 ) ? osd_get( misn->osd ) : NULL;
   if ( osd == NULL || osd->active < 0 || osd->active >= array_size( osd->items ) )
      return 0;
   lua_pushstring( L, osd->items[osd->active] );
   return 1;
}

int misnL_npcAdd( lua_State *L, NPCtype type, unsigned int owner )
{
   const char *func     = luaL_checkstring( L, 1 );
   const char *name     = luaL_checkstring( L, 2 );
   const char *portrait = luaL_checkstring( L, 3 );
   const char *desc     = luaL_checkstring( L, 4 );
   int         priority = luaL_optint( L, 5, NPC_PRIORITY_DEFAULT );
   const char *bkg      = luaL_optstring( L, 6, NULL );
   // Bar characters exist only while landed. The arguments were read first, so wrong ones raise an
   // error in space too.
   if ( !landed )
      return 0;

   // Slot 0 is the portrait and slot 1 the optional background, whose texture stays null when
   // argument 6 is absent.
   const char *imgs[2] = { portrait, bkg };
   Texture    *tex[2]  = { NULL, NULL };
   for ( int i = 0; i < 2; i++ ) {
      if ( imgs[i] == NULL )
         continue;
      char path[4096];
      snprintf( path, sizeof( path ), MISN_PORTRAITS "%s", imgs[i] );
      PHYSFS_Stat st;
      // A name with no regular file under gfx/portraits/ is used as a path of its own: for
      // a/b.png, gfx/portraits/a/b.png is tried first, then a/b.png.
      if ( !PHYSFS_stat( path, &st ) || st.filetype != PHYSFS_FILETYPE_REGULAR )
         snprintf( path, sizeof( path ), "%s", imgs[i] );
      tex[i] = gl_newImage( path, 0 );
   }
   unsigned int id =
      npc_addScript( type, owner, func, name, priority, tex[0], desc, tex[1] );
   lua_pushnumber( L, id );
   return 1;
}

static int misnL_npcAddL( lua_State *L )
{
   return misnL_npcAdd( L, NPC_TYPE_MISSION, misnL_check( L )->id );
}

static int misnL_npcRm( lua_State *L )
{
   Mission     *misn = misnL_check( L );
   unsigned int id   = (unsigned int)luaL_checknumber( L, 1 );
   if ( npc_rmScript( NPC_TYPE_MISSION, misn->id, id ) != 0 )
      return luaL_error( L, _( "Invalid NPC ID!" ) );
   return 0;
}

/* Adds the value at ind to the claim: systems, strings and numbers. */
static int misnL_claimValue( lua_State *L, Claim *claim, int ind )
{
   if ( qlua_isValue( L, ind, "system" ) )
      claim_addSys( claim, *(const int32_t *)lua_touserdata( L, ind ) );
   else if ( lua_type( L, ind ) == LUA_TSTRING ||
             lua_type( L, ind ) == LUA_TNUMBER ) {
      // lua_tostring turns a number into a string in place, so it is given a copy and the original
      // slot keeps its type. The number 5 is claimed as the text 5.
      lua_pushvalue( L, ind );
      claim_addStr( claim, lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
   } else
      return -1;
   return 0;
}

/* Raises the script error of a claimed text that a save cannot hold. */
static void misnL_claimCheckText( lua_State *L, int ind )
{
   if ( lua_type( L, ind ) == LUA_TSTRING ) {
      lua_pushvalue( L, ind );
      qxml_checkSaveText( L, -1, 0 );
      lua_pop( L, 1 );
   }
}

// Builds a claim from argument 1, which the caller then owns and must destroy or store. Tables are
// walked twice, once to check the texts and once to collect them.
static Claim *misnL_claimArg( lua_State *L, const char *func )
{
   /* Texts first: no claim is held while an error can be raised. */
   if ( lua_istable( L, 1 ) ) {
      lua_pushnil( L );
      while ( lua_next( L, 1 ) != 0 ) {
         misnL_claimCheckText( L, lua_gettop( L ) );
         lua_pop( L, 1 );
      }
   } else
      misnL_claimCheckText( L, 1 );
   Claim *claim = claim_create();
   if ( lua_istable( L, 1 ) ) {
      lua_pushnil( L );
      while ( lua_next( L, 1 ) != 0 ) {
         // The result is ignored, so unusable values in a table are skipped: a table of "a" and
         // true claims just "a". A lone unusable argument is refused below.
         misnL_claimValue( L, claim, lua_gettop( L ) );
         lua_pop( L, 1 );
      }
   } else if ( misnL_claimValue( L, claim, 1 ) != 0 ) {
      // The claim is destroyed before the error is raised, as nothing after the raise could free
      // it.
      claim_destroy( claim );
      qlua_invalidParameter( L, func );
   }
   return claim;
}

// Builds the claim, tests it against those already held, and keeps it only for a real claim that
// succeeds. A conflict gives false instead of an error, and a test run gives the same answer but
// always discards its claim.
int misnL_doClaim( lua_State *L, Claim **owned, const char *func,
                   const char *already )
{
   int onlytest = lua_toboolean( L, 2 );
   // Testing stays possible for an owner that already has a claim. The refusal comes before the
   // new claim is built, so the raise leaks nothing.
   if ( !onlytest && already != NULL )
      return luaL_error( L, "%s", already );
   Claim *claim = misnL_claimArg( L, func );
   int    ok    = !claim_test( claim );
   if ( onlytest || !ok ) {
      claim_destroy( claim );
      lua_pushboolean( L, ok );
      return 1;
   }
   // The old claim has to go before its pointer is overwritten. A mission gets here only when
   // claim_isNull held for it, because otherwise misnL_claim passes the text that raises above.
   claim_destroy( *owned );
   claim_activate( claim );
   *owned = claim;
   lua_pushboolean( L, 1 );
   return 1;
}

static int misnL_claim( lua_State *L )
{
   Mission *misn = misnL_check( L );
   return misnL_doClaim( L, &misn->claims, "misn_claim",
                         claim_isNull( misn->claims )
                            ? NULL
                            : _( "Mission trying to claim but already has." ) );
}

// The npcAdd entry is the wrapper misnL_npcAddL, because misnL_npcAdd takes a type and an owner
// and so does not fit a Lua function's signature. The zero pair ends the table.
const luaL_Reg misnL_methods[] = {
   { "setTitle", misnL_setTitle },
   { "setDesc", misnL_setDesc },
   { "setReward", misnL_setReward },
   { "setNPC", misnL_setNPC },
   { "factions", misnL_factions },
   { "accept", misnL_accept },
   { "finish", misnL_finish },
   { "markerAdd", misnL_markerAdd },
   { "markerMove", misnL_markerMove },
   { "markerRm", misnL_markerRm },
   { "cargoNew", misnL_cargoNew },
   { "cargoAdd", misnL_cargoAdd },
   { "cargoRm", misnL_cargoRm },
   { "cargoJet", misnL_cargoJet },
   { "osdCreate", misnL_osdCreate },
   { "osdDestroy", misnL_osdDestroy },
   { "osdActive", misnL_osdActive },
   { "osdGetActive", misnL_osdGetActive },
   { "npcAdd", misnL_npcAddL },
   { "npcRm", misnL_npcRm },
   { "claim", misnL_claim },
   { 0, 0 } };

int qlua_loadMisn( qlua_env env )
{
   return qlua_register( env, "misn", misnL_methods, 0 );
}
