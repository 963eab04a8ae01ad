/*
 * Script module faction.  A handle holds only the faction id; every call
 * looks the faction up again, so a handle to a removed dynamic faction fails
 * cleanly instead of reaching freed memory.
 */
#include "qlua_faction.h"

#include <string.h>

#include "array.h"
#include "faction.h"
#include "log.h"
#include "qlua_colour.h"
#include "qlua_tex.h"
#include "qstring.h"

// Gives scripts access to factions through handles carrying a 64-bit id. luaL_validfaction turns a
// handle or a name into the id of an existing faction, and most calls start there before asking
// the faction code for names, relations, standing, logos or colours. Calls that change something
// pass QLUA_CHECKRW before they read their arguments. dynAdd makes factions at run time, and
// dynAlly and dynEnemy edit the relations of such factions only.
#define FACTION_TYPE "faction"
#define FACTION_MSG_MAX 1024
/* Bytes of each name a script gives a faction it makes. */
#define FACTIONL_NAME_MAX 1024

int64_t *lua_pushfaction( lua_State *L, int64_t id )
{
   return (int64_t *)qlua_pushValue( L, FACTION_TYPE, &id, sizeof( id ) );
}

int lua_isfaction( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, FACTION_TYPE );
}

// The caller must have tested the value with lua_isfaction: lua_touserdata gives null for a string
// or number, and that would be dereferenced.
int64_t lua_tofaction( lua_State *L, int ind )
{
   return *(const int64_t *)lua_touserdata( L, ind );
}

// Accepts a handle only and does not ask whether its faction still exists; luaL_validfaction does
// both the name lookup and that test.
int64_t luaL_checkfaction( lua_State *L, int ind )
{
   return *(const int64_t *)qlua_checkValue( L, ind, FACTION_TYPE );
}

int64_t luaL_validfaction( lua_State *L, int ind )
{
   int64_t id;
   if ( lua_isfaction( L, ind ) )
      id = lua_tofaction( L, ind );
   else if ( lua_isstring( L, ind ) )
      id = faction_get( lua_tostring( L, ind ) );
   else {
      luaL_typerror( L, ind, FACTION_TYPE );
      // Not reached, since luaL_typerror raises; it only gives the branch a return value.
      return 0;
   }
   // Handles and names meet here, so a handle whose faction is gone fails in the same way as an
   // unknown name.
   if ( !faction_isFaction( id ) ) {
      /* Lua's own formatter knows no 64-bit integers. */
      char        msg[FACTION_MSG_MAX];
      // A handle has no text to show, so its message has an empty name and only the id tells which
      // faction was meant.
      const char *s = lua_isstring( L, ind ) ? lua_tostring( L, ind ) : "";
      scnprintf( msg, sizeof( msg ),
                 _( "Faction '%s' not found in stack. (FID returned: %ld)" ), s,
                 (long)id );
      // The finished message goes in as an argument, so a percent sign in a name is not taken for
      // a format.
      luaL_error( L, "%s", msg );
   }
   return id;
}

static int factionL_get( lua_State *L )
{
   // Only text is taken here; a handle raises an argument error.
   const char *name = luaL_checkstring( L, 1 );
   int64_t     id   = faction_get( name );
   if ( !faction_isFaction( id ) )
      return luaL_error( L, _( "Faction '%s' not found in stack." ), name );
   lua_pushfaction( L, id );
   return 1;
}

static int factionL_eq( lua_State *L )
{
   // Only the ids are compared, without a lookup, so handles to a removed faction can still be
   // compared.
   lua_pushboolean( L, luaL_checkfaction( L, 1 ) == luaL_checkfaction( L, 2 ) );
   return 1;
}

/* Pushes a name, or raises "Faction is invalid." when there is none. */
static int factionL_pushName( lua_State *L, const char *name )
{
   // lua_pushstring would turn a null into nil, and the script would carry on without a name.
   if ( name == NULL )
      return luaL_error( L, _( "Faction is invalid." ) );
   lua_pushstring( L, name );
   return 1;
}

static int factionL_name( lua_State *L )
{
   return factionL_pushName( L, faction_shortname( luaL_validfaction( L, 1 ) ) );
}

static int factionL_nameRaw( lua_State *L )
{
   return factionL_pushName( L, faction_name( luaL_validfaction( L, 1 ) ) );
}

static int factionL_longname( lua_State *L )
{
   return factionL_pushName( L, faction_longname( luaL_validfaction( L, 1 ) ) );
}

static int factionL_areenemies( lua_State *L )
{
   int64_t f = luaL_validfaction( L, 1 );
   int64_t g = luaL_validfaction( L, 2 );
   lua_pushboolean( L, areEnemies( f, g ) );
   return 1;
}

static int factionL_areallies( lua_State *L )
{
   int64_t f = luaL_validfaction( L, 1 );
   int64_t g = luaL_validfaction( L, 2 );
   lua_pushboolean( L, areAllies( f, g ) );
   return 1;
}

static int factionL_modplayer( lua_State *L )
{
   QLUA_CHECKRW( L );
   int64_t f = luaL_validfaction( L, 1 );
   faction_modPlayer( f, "script", luaL_checknumber( L, 2 ) );
   return 0;
}

static int factionL_modplayersingle( lua_State *L )
{
   QLUA_CHECKRW( L );
   int64_t f = luaL_validfaction( L, 1 );
   faction_modPlayerLua( f, "script", 0, luaL_checknumber( L, 2 ) );
   return 0;
}

static int factionL_modplayerraw( lua_State *L )
{
   QLUA_CHECKRW( L );
   int64_t f = luaL_validfaction( L, 1 );
   faction_modPlayerRaw( f, luaL_checknumber( L, 2 ) );
   return 0;
}

static int factionL_setplayerstanding( lua_State *L )
{
   QLUA_CHECKRW( L );
   int64_t f = luaL_validfaction( L, 1 );
   // The number is read before the call is made, so a bad argument raises with the standing
   // untouched.
   faction_setPlayer( f, luaL_checknumber( L, 2 ) );
   return 0;
}

static int factionL_playerstanding( lua_State *L )
{
   int64_t f = luaL_validfaction( L, 1 );
   // Two results in this order: the number, then the text describing it.
   lua_pushnumber( L, faction_getPlayer( f ) );
   lua_pushstring( L, faction_getStandingText( f ) );
   return 2;
}

/* Pushes a table 1..n of handles of a relation list. */
static int factionL_pushList( lua_State *L, const int64_t *list )
{
   lua_newtable( L );
   for ( int i = 0; i < array_size( list ); i++ ) {
      lua_pushfaction( L, list[i] );
      // Lua lists start at 1, so list[0] goes to slot 1. The handle just pushed is on top, which
      // puts the table at -2.
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

static int factionL_enemies( lua_State *L )
{
   return factionL_pushList( L, faction_getEnemies( luaL_validfaction( L, 1 ) ) );
}

static int factionL_allies( lua_State *L )
{
   return factionL_pushList( L, faction_getAllies( luaL_validfaction( L, 1 ) ) );
}

/* Pushes a texture handle with its own reference, or nothing. */
static int factionL_pushLogo( lua_State *L, Texture *logo )
{
   // With no results the script sees nil, so it can test for a missing logo.
   if ( logo == NULL )
      return 0;
   lua_pushtex( L, gl_dupTexture( logo ) );
   return 1;
}

static int factionL_logoSmall( lua_State *L )
{
   return factionL_pushLogo( L, faction_logoSmall( luaL_validfaction( L, 1 ) ) );
}

static int factionL_logoTiny( lua_State *L )
{
   return factionL_pushLogo( L, faction_logoTiny( luaL_validfaction( L, 1 ) ) );
}

static int factionL_colour( lua_State *L )
{
   int64_t       f = luaL_validfaction( L, 1 );
   const Colour *c;
   // The first match wins, so the order matters: a hostile faction the player does not know yet
   // still gets cHostile, and cInert is left for unknown ones that are neither friend nor enemy.
   if ( f == FACTION_PLAYER || faction_isPlayerFriend( f ) )
      c = &cFriend;
   else if ( faction_isPlayerEnemy( f ) )
      c = &cHostile;
   else if ( faction_isKnown( f ) )
      c = &cNeutral;
   else
      c = &cInert;
   lua_pushcolour( L, *c );
   return 1;
}

static int factionL_getPrefix( lua_State *L )
{
   int64_t f = luaL_validfaction( L, 1 );
   // Joins a colour code and the symbol: colour character H and symbol ! give #H!, ready to be put
   // in front of a name.
   lua_pushfstring( L, "#%c%s", faction_getColourChar( f ),
                    faction_getSymbol( f ) );
   return 1;
}

static int factionL_isknown( lua_State *L )
{
   lua_pushboolean( L, faction_isKnown( luaL_validfaction( L, 1 ) ) );
   return 1;
}

static int factionL_setknown( lua_State *L )
{
   QLUA_CHECKRW( L );
   int64_t f     = luaL_validfaction( L, 1 );
   // A missing second argument means known. An explicit nil counts as an argument, so it makes the
   // faction unknown, as false does.
   int     known = ( lua_gettop( L ) < 2 ) || lua_toboolean( L, 2 );
   faction_setKnown( f, known );
   return 0;
}

/* Reads a string field of the table at ind, or null. */
static const char *factionL_optField( lua_State *L, int ind, const char *name )
{
   lua_getfield( L, ind, name );
   const char *s = lua_isstring( L, -1 ) ? lua_tostring( L, -1 ) : NULL;
   /* The table keeps the string alive while the call runs. */
   lua_pop( L, 1 );
   return s;
}

/* True when the field of the table at ind is neither nil nor false. */
static int factionL_boolField( lua_State *L, int ind, const char *name )
{
   lua_getfield( L, ind, name );
   int b = lua_toboolean( L, -1 );
   lua_pop( L, 1 );
   return b;
}

static int factionL_dynAdd( lua_State *L )
{
   QLUA_CHECKRW( L );
   // Stays 0 when the first argument is nil or absent, which passes no base faction on to
   // faction_dynAdd.
   int64_t base = 0;
   if ( !lua_isnoneornil( L, 1 ) )
      base = luaL_validfaction( L, 1 );
   const char *name    = luaL_checkstring( L, 2 );
   const char *display = luaL_optstring( L, 3, name );
   const char *ai      = NULL;
   int         clearAllies = 0, clearEnemies = 0;
   // Any fourth argument other than a table is ignored, leaving ai null and both clear flags off.
   if ( lua_istable( L, 4 ) ) {
      ai           = factionL_optField( L, 4, "ai" );
      clearAllies  = factionL_boolField( L, 4, "clear_allies" );
      clearEnemies = factionL_boolField( L, 4, "clear_enemies" );
   }
   /* A name is shown and looked up by, never a text: each is bounded. */
   const char *texts[] = { name, display, ai };
   // Measured in bytes, not characters: 1024 bytes pass and 1025 raise. ai may be null and is then
   // skipped. This runs before anything is made, so a refusal leaves no faction behind.
   for ( const char *t : texts )
      if ( t != NULL && strlen( t ) > FACTIONL_NAME_MAX )
         return luaL_error( L, _( "A faction's name may have %d bytes at most." ), FACTIONL_NAME_MAX );
   qlua_memEnsure( L, faction_dynBytes( name, display, ai ) );

   /* A name already taken: the same dynamic faction again, never a loaded one. */
   int64_t old = 0;
   // This name stands for the player's faction whatever that faction is called, so it is matched
   // by hand before the search.
   if ( strcmp( name, "Escort" ) == 0 )
      old = FACTION_PLAYER;
   // Stops at the first match. The comparison is exact, including case, and entries with id 0 or
   // no name are passed over.
   for ( int i = 0; old == 0 && i < array_size( faction_stack ); i++ )
      if ( faction_stack[i]->id != 0 && faction_stack[i]->name != NULL &&
           strcmp( faction_stack[i]->name, name ) == 0 )
         old = faction_stack[i]->id;
   // The early return means that base, display name, ai and clear flags of a repeated call have no
   // effect: the script gets a handle equal to the one from the first call.
   if ( old != 0 ) {
      if ( !faction_isDynamic( old ) )
         return luaL_error( L, _( "Faction '%s' already exists!" ), name );
      lua_pushfaction( L, old );
      return 1;
   }

   int64_t id = faction_dynAdd( base, name, display, ai );
   // Clearing needs the new id, so it has to follow faction_dynAdd.
   if ( clearAllies )
      faction_clearAlly( id );
   if ( clearEnemies )
      faction_clearEnemy( id );
   lua_pushfaction( L, id );
   return 1;
}

/* Adds g to or removes it from one of a dynamic faction's lists. */
static int factionL_dynRelation( lua_State *L, void ( *add )( int64_t, int64_t ),
                                 void ( *rm )( int64_t, int64_t ) )
{
   int64_t f = luaL_validfaction( L, 1 );
   int64_t g = luaL_validfaction( L, 2 );
   // Only f, whose list is changed, has to be dynamic; g may be any existing faction.
   if ( !faction_isDynamic( f ) )
      return luaL_error( L, _( "Can only add allies to dynamic factions" ) );
   // Two arguments add g, and so does a true third one. A third argument of false or nil removes
   // it, because an explicit nil still counts in lua_gettop.
   if ( lua_gettop( L ) < 3 || lua_toboolean( L, 3 ) )
      add( f, g );
   else
      rm( f, g );
   return 0;
}

static int factionL_dynAlly( lua_State *L )
{
   QLUA_CHECKRW( L );
   // The pair of functions chooses which list is edited; dynEnemy differs only in passing the
   // enemy pair.
   return factionL_dynRelation( L, faction_addAlly, faction_rmAlly );
}

static int factionL_dynEnemy( lua_State *L )
{
   QLUA_CHECKRW( L );
   return factionL_dynRelation( L, faction_addEnemy, faction_rmEnemy );
}

// The names starting with two underscores are metamethods: == on two handles runs factionL_eq, and
// tostring gives the same text as name. The pair of zeros ends the table and must stay last.
const luaL_Reg faction_methods[] = {
   { "get", factionL_get },
   { "__eq", factionL_eq },
   { "__tostring", factionL_name },
   { "name", factionL_name },
   { "nameRaw", factionL_nameRaw },
   { "longname", factionL_longname },
   { "areEnemies", factionL_areenemies },
   { "areAllies", factionL_areallies },
   { "modPlayer", factionL_modplayer },
   { "modPlayerSingle", factionL_modplayersingle },
   { "modPlayerRaw", factionL_modplayerraw },
   { "setPlayerStanding", factionL_setplayerstanding },
   { "playerStanding", factionL_playerstanding },
   { "enemies", factionL_enemies },
   { "allies", factionL_allies },
   { "logoSmall", factionL_logoSmall },
   { "logoTiny", factionL_logoTiny },
   { "colour", factionL_colour },
   { "getPrefix", factionL_getPrefix },
   { "known", factionL_isknown },
   { "setKnown", factionL_setknown },
   { "dynAdd", factionL_dynAdd },
   { "dynAlly", factionL_dynAlly },
   { "dynEnemy", factionL_dynEnemy },
   { 0, 0 },
};
