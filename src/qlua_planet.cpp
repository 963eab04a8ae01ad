/*
 * Script module planet: lookups of planets and their basic properties.
 */
#include "qlua_planet.h"

#include <stdio.h>
#include <stdlib.h>
#include <vector>

#include "array.h"
#include "colour.h"
#include "faction.h"
#include "land.h"
#include "land_outfits.h"
#include "log.h"
#include "outfit.h"
#include "player.h"
#include "qlua_colour.h"
#include "qlua_commodity.h"
#include "qlua_faction.h"
#include "qlua_outfit.h"
#include "qlua_ship.h"
#include "qlua_system.h"
#include "qlua_tex.h"
#include "qlua_vec2.h"
#include "rng.h"
#include "ship.h"
#include "tech.h"

/* Service bits with their script keys and labels (labels stay untranslated). */
static const struct {
   // Mask tested against a planet's services field; each entry is a single bit.
   unsigned int bit;
   // Key in the table planetL_services returns; scripts test for its presence.
   const char  *key;
   const char  *label;
} planet_services[] = {
   { 1, "inhabited", "Inhabited" }, { 2, "land", "Land" },
   { 4, "refuel", "Refuel" },       { 8, "bar", "Bar" },
   { 16, "missions", "Missions" },  { 32, "commodity", "Commodity" },
   { 64, "outfits", "Outfits" },    { 128, "shipyard", "Shipyard" },
   { 256, "blackmarket", "Black Market" },
};

// A planet value carries only the planet's index, not a pointer, so each use has to look the
// planet up again through qlua_planetFromIndex.
LuaPlanet *lua_pushplanet( lua_State *L, LuaPlanet planet )
{
   return (LuaPlanet *)qlua_pushValue( L, "planet", &planet, sizeof( planet ) );
}

int lua_isplanet( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "planet" );
}

// Does no type check of its own; call it only after lua_isplanet has said yes, as luaL_validplanet
// does.
LuaPlanet *lua_toplanet( lua_State *L, int ind )
{
   return (LuaPlanet *)lua_touserdata( L, ind );
}

LuaPlanet *luaL_checkplanet( lua_State *L, int ind )
{
   return (LuaPlanet *)qlua_checkValue( L, ind, "planet" );
}

// Turns an index into a pointer to the entry in planet_stack itself, so writes through it change
// the planet. An index outside the stack gives NULL.
Planet *qlua_planetFromIndex( LuaPlanet ind )
{
   if ( ind < 0 || ind >= array_size( planet_stack ) )
      return NULL;
   return &planet_stack[ind];
}

// Searches every system in turn and returns the first that lists the planet's id, or NULL when
// none does. The cost grows with the whole map, which matters when it is called in a loop.
StarSystem *qlua_planetSystem( const Planet *p )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem *sys = &systems_stack[i];
      for ( int j = 0; j < array_size( sys->planets ); j++ )
         if ( sys->planets[j] != NULL && sys->planets[j]->id == p->id )
            return sys;
   }
   return NULL;
}

// Accepts a planet value or a name and does not return to the caller without a planet: a wrong
// type, an index out of range and an unknown name all raise a Lua error. Callers therefore need no
// NULL check.
Planet *luaL_validplanet( lua_State *L, int ind )
{
   Planet *p = NULL;
   // The value test comes before the name test. lua_isstring also accepts numbers, so a plain
   // number is looked up as a name and not as an index.
   if ( lua_isplanet( L, ind ) )
      p = qlua_planetFromIndex( *lua_toplanet( L, ind ) );
   else if ( lua_isstring( L, ind ) )
      p = planet_get( lua_tostring( L, ind ) );
   else {
      luaL_typerror( L, ind, "planet" );
      return NULL;
   }
   if ( p == NULL )
      luaL_error( L, _( "Planet is invalid" ) );
   return p;
}

/* Pushes the system holding a planet, or nothing; the count pushed. */
static int planetL_pushSystem( lua_State *L, const Planet *p )
{
   StarSystem *sys = qlua_planetSystem( p );
   if ( sys == NULL )
      return 0;
   lua_pushsystem( L, sys->id );
   return 1;
}

// Returns the planet the player is landed on and its system. Being in space is an error here, not
// an empty result.
static int planetL_cur( lua_State *L )
{
   if ( land_planet == NULL )
      return luaL_error( L, _( "Attempting to get landed planet when player not landed." ) );
   lua_pushplanet( L, land_planet->id );
   // The sum is the number of values on the stack: 2 normally, 1 for a planet that no system
   // lists.
   return 1 + planetL_pushSystem( L, land_planet );
}

// Returns the planets marked real as a list.
static int planetL_getAll( lua_State *L )
{
   lua_newtable( L );
   // Counted apart from i so that skipped planets leave no holes: if the second of three is not
   // real, the others get keys 1 and 2.
   int n = 1;
   for ( int i = 0; i < array_size( planet_stack ); i++ ) {
      if ( !planet_stack[i].real )
         continue;
      lua_pushplanet( L, planet_stack[i].id );
      lua_rawseti( L, -2, n++ );
   }
   return 1;
}

// Returns no value for a planet without a system, and raises only when the planet itself is
// invalid.
static int planetL_system( lua_State *L )
{
   return planetL_pushSystem( L, luaL_validplanet( L, 1 ) );
}

// Compares the stored indices and needs no lookup, so two separate values for one planet are
// equal.
static int planetL_eq( lua_State *L )
{
   LuaPlanet a = *luaL_checkplanet( L, 1 );
   LuaPlanet b = *luaL_checkplanet( L, 2 );
   lua_pushboolean( L, a == b );
   return 1;
}

// Gives the translated name. It also serves as __tostring, which has to return a string, so a
// missing name must not turn into nil.
static int planetL_name( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   lua_pushstring( L, p->name != NULL ? _( p->name ) : "" );
   return 1;
}

// Gives the untranslated name, the form to use for looking a planet up again, or no value when
// there is none.
static int planetL_nameRaw( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   if ( p->name == NULL )
      return 0;
   lua_pushstring( L, p->name );
   return 1;
}

static int planetL_position( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   Vec2    v;
   vect_cset( &v, p->pos.x, p->pos.y );
   lua_pushvector( L, v );
   return 1;
}

// Collects the services offered as key and label pairs: a services field of 5 has bits 1 and 4 and
// gives "inhabited" and "refuel". Services not offered are absent, so they read as nil.
static int planetL_services( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   lua_newtable( L );
   for ( const auto &s : planet_services ) {
      if ( !( p->services & s.bit ) )
         continue;
      lua_pushstring( L, s.label );
      lua_setfield( L, -2, s.key );
   }
   return 1;
}

static int planetL_isBlackMarket( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   // The same bit as the "blackmarket" entry of planet_services; the two must change together.
   lua_pushboolean( L, ( p->services & 256 ) != 0 );
   return 1;
}

/* Pushes the named planet and its system; raises when either is missing. */
static int planetL_pushWithSystem( lua_State *L, const char *name )
{
   Planet *p = planet_get( name );
   if ( p == NULL )
      return luaL_error( L, _( "Planet '%s' not found in stack" ), name );
   // Looked up before anything is pushed, so a planet without a system raises an error and does
   // not give half a result.
   StarSystem *sys = qlua_planetSystem( p );
   if ( sys == NULL )
      return luaL_error( L, _( "Planet '%s' is not placed in a system" ), name );
   lua_pushplanet( L, p->id );
   lua_pushsystem( L, sys->id );
   return 2;
}

/* Whether the player may land there now, with its permission asked again. */
static int planetL_landableNow( Planet *p )
{
   // Permission to land is refreshed only for inhabited planets and only while there is a player
   // ship; otherwise the stored can_land is used as it is.
   if ( planet_hasService( p, PLANET_SERVICE_INHABITED ) && player.p != NULL )
      planet_updateLand( p );
   return p->can_land;
}

/*
 * Planet selection shared by get and getLandable: true or false picks a
 * random reachable planet, factions pick one of theirs, a name picks that
 * planet.
 */
static int planetL_getBackend( lua_State *L, int landable )
{
   const char *name = NULL;
   if ( lua_isboolean( L, 1 ) ) {
      // Here the boolean's own value is not looked at; whether the planet must be landable depends
      // on the method called.
      name = space_getRndPlanet( landable, 0, NULL );
      if ( name == NULL )
         return 0; /* No planet qualifies: nothing to hand back. */
   } else if ( lua_isfaction( L, 1 ) || lua_istable( L, 1 ) ) {
      // Gathers one or more factions. Its scope ends before planetL_pushWithSystem can raise, so
      // the vector is destroyed in the ordinary way.
      std::vector<int64_t> factions;
      if ( lua_isfaction( L, 1 ) )
         factions.push_back( lua_tofaction( L, 1 ) );
      else {
         lua_pushnil( L );
         while ( lua_next( L, 1 ) != 0 ) {
            // Table entries that are not factions are passed over without an error, and the keys
            // do not matter.
            if ( lua_isfaction( L, -1 ) )
               factions.push_back( lua_tofaction( L, -1 ) );
            lua_pop( L, 1 );
         }
      }
      // The array belongs to this function and is freed below, after a name has been picked.
      char **names = space_getFactionPlanet( factions.data(), (int)factions.size(), landable );
      int    n     = array_size( names );
      // Shuffles from the end, swapping each entry with one at a random place up to its own, so
      // that the first acceptable name is a random choice.
      for ( int i = n - 1; i > 0; i-- ) {
         int   j  = RNG( 0, i );
         char *t  = names[i];
         names[i] = names[j];
         names[j] = t;
      }
      // Stops at the first name that qualifies. Without the landable condition that is the first
      // of the shuffled list.
      for ( int i = 0; i < n && name == NULL; i++ ) {
         Planet *p = planet_get( names[i] );
         // The landing permission is asked again for each candidate, as the player's standing may
         // have changed since it was last worked out.
         if ( !landable || ( p != NULL && planetL_landableNow( p ) ) )
            name = names[i];
      }
      // Frees the array but not the strings it points to, so name stays usable afterwards.
      array_free( names );
      if ( name == NULL )
         return 0;
   } else if ( lua_isstring( L, 1 ) ) {
      name = lua_tostring( L, 1 );
      // An unknown name raises an error, while a known planet that refuses landing gives no value.
      // Without the landable condition the check of the name is left to planetL_pushWithSystem.
      if ( landable ) {
         Planet *p = planet_get( name );
         if ( p == NULL )
            return luaL_error( L, _( "Planet '%s' not found in stack" ), name );
         if ( !planetL_landableNow( p ) )
            return 0;
      }
   } else
      return qlua_invalidParameter( L, "planetL_getBackend" );
   return planetL_pushWithSystem( L, name );
}

// Returns the planet and its system, whether or not the player may land there.
static int planetL_get( lua_State *L )
{
   return planetL_getBackend( L, 0 );
}

// Like get, but planets where the player may not land are ruled out, and no value is returned when
// none is left.
static int planetL_getLandable( lua_State *L )
{
   return planetL_getBackend( L, 1 );
}

/* A texture of the pack through the cache (one more reference), or loaded. */
static Texture *planetL_texture( const char *path, unsigned int flags )
{
   // The cache is asked first so that a picture already in memory is not loaded a second time.
   Texture *t = gl_texExists( path, 1, 1 );
   return ( t != NULL ) ? t : gl_newImage( path, flags );
}

// May load the planet's picture as a side effect and keep it in gfx_space, so later calls return
// the stored radius directly.
static int planetL_radius( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   /* A real planet's size comes from its picture, loaded on first need. */
   if ( p->real && p->gfx_space == NULL && p->gfx_spacePath != NULL ) {
      p->gfx_space = planetL_texture( p->gfx_spacePath, TEX_MIPMAPS );
      // Half the mean of width and height: a picture of 100 by 80 gives 45. If loading fails, the
      // radius stays as it was and the next call tries again.
      if ( p->gfx_space != NULL )
         p->radius = ( p->gfx_space->w + p->gfx_space->h ) / 4.;
   }
   lua_pushnumber( L, p->radius );
   return 1;
}

// Returns no value for a planet without a faction or with an id that is not a faction, so scripts
// should expect nil.
static int planetL_faction( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   if ( p->faction == 0 || !faction_isFaction( p->faction ) )
      return 0;
   lua_pushfaction( L, p->faction );
   return 1;
}

// Translates the letter that planetL_getPrefix prints into the matching font colour; a letter not
// listed keeps the inert colour set at the start.
static int planetL_colour( lua_State *L )
{
   Planet       *p   = luaL_validplanet( L, 1 );
   const Colour *col = &cFontInert;
   switch ( planet_getColourChar( p ) ) {
   case 'F': col = &cFontFriend; break;
   case 'N': col = &cFontNeutral; break;
   case 'H': col = &cFontHostile; break;
   case 'R': col = &cFontRestricted; break;
   default: break;
   }
   lua_pushcolour( L, *col );
   return 1;
}

// Joins '#', the colour letter and the symbol, so letter F with the symbol "+ " gives "#F+ ". It
// goes before the planet's name in coloured text.
static int planetL_getPrefix( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   char    buf[1024];
   snprintf( buf, sizeof( buf ), "#%c%s", planet_getColourChar( p ), planet_getSymbol( p ) );
   lua_pushstring( L, buf );
   return 1;
}

static int planetL_class( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   if ( p->class_ != NULL )
      lua_pushstring( L, p->class_ );
   else
      lua_pushnil( L );
   return 1;
}

// Returns two separate answers: whether landing is allowed now, and whether the planet has a bribe
// price. The first call may refresh the planet's state, so it comes before the price is read.
static int planetL_canland( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   lua_pushboolean( L, planetL_landableNow( p ) );
   lua_pushboolean( L, p->bribe_price > 0 );
   return 2;
}

// Sets or clears the override; a missing second argument counts as false and so clears it.
static int planetL_landOverride( lua_State *L )
{
   QLUA_CHECKRW( L );
   Planet *p        = luaL_validplanet( L, 1 );
   int     override = lua_toboolean( L, 2 );
   // The change is signalled only when the value really differs, so repeated calls with the same
   // value cause no extra work.
   if ( p->land_override != override )
      space_fchg = 1;
   p->land_override = override;
   return 0;
}

static int planetL_getLandOverride( lua_State *L )
{
   lua_pushboolean( L, luaL_validplanet( L, 1 )->land_override );
   return 1;
}

// Highlights are counted, not switched, so several scripts can mark one planet and each addition
// needs its own hilightRm.
static int planetL_hilightAdd( lua_State *L )
{
   QLUA_CHECKRW( L );
   // Nil is accepted and ignored; any other argument that is not a valid planet still raises an
   // error.
   if ( lua_isnoneornil( L, 1 ) )
      return 0;
   luaL_validplanet( L, 1 )->hilights++;
   return 0;
}

static int planetL_hilightRm( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( lua_isnoneornil( L, 1 ) )
      return 0;
   Planet *p = luaL_validplanet( L, 1 );
   // The count never stays below zero, or the next hilightAdd would only bring it back to zero and
   // show nothing.
   if ( --p->hilights < 0 ) {
      p->hilights = 0;
      // The warning is held back while the player is landed; the count is corrected either way.
      if ( !landed )
         WARN( _( "Attempted to remove hilight from planet '%s', which has no hilights." ),
               p->name );
   }
   return 0;
}

/* Pushes a picture of the pack as a tex value; nothing without a path. */
static int planetL_pushGfx( lua_State *L, Texture *loaded, const char *path, unsigned int flags )
{
   // Each branch yields a reference of its own for the script value, so the planet's texture is
   // not handed over. A texture already held is preferred to the path.
   Texture *t = ( loaded != NULL ) ? gl_dupTexture( loaded )
                : ( path != NULL ) ? planetL_texture( path, flags )
                                   : NULL;
   if ( t == NULL )
      return 0;
   lua_pushtex( L, t );
   return 1;
}

// Uses the picture the planet holds if planetL_radius or other code has loaded it. One loaded here
// goes to the script only and is not stored in gfx_space.
static int planetL_gfxSpace( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   return planetL_pushGfx( L, p->gfx_space, p->gfx_spacePath, TEX_MIPMAPS );
}

// The planet's struct is not asked for a loaded exterior: NULL sends the request straight to the
// path.
static int planetL_gfxExterior( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   return planetL_pushGfx( L, NULL, p->gfx_exteriorPath, 0 );
}

/* Pushes what the planet's tech group offers of one kind, sorted. */
static int planetL_pushSold( lua_State *L, TechItemType type,
                             int ( *cmp )( const void *, const void * ) )
{
   Planet *p    = luaL_validplanet( L, 1 );
   // A planet without a tech group sells nothing and gives an empty table, not nil.
   void  **list = ( p->tech != NULL ) ? tech_addGroupItem( NULL, type, p->tech ) : NULL;
   int     n    = array_size( list );
   // The list holds pointers, so the comparison functions receive pointers to pointers. An empty
   // list may be NULL and is kept away from qsort.
   if ( n > 0 )
      qsort( list, n, sizeof( void * ), cmp );
   /* The list is copied out before anything can raise. */
   std::vector<const void *> items( list, list + n );
   // The items themselves are not freed with the list; the copied pointers remain valid for the
   // loop below.
   array_free( list );
   lua_createtable( L, n, 0 );
   for ( int i = 0; i < n; i++ ) {
      // The type given to tech_addGroupItem decides what the untyped pointers are, so a further
      // type needs a branch of its own here.
      if ( type == TECH_TYPE_SHIP )
         lua_pushship( L, (const Ship *)items[i] );
      else
         lua_pushoutfit( L, (const Outfit *)items[i] );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

static int planetL_shipsSold( lua_State *L )
{
   return planetL_pushSold( L, TECH_TYPE_SHIP, ship_compareTech );
}

static int planetL_outfitsSold( lua_State *L )
{
   return planetL_pushSold( L, TECH_TYPE_OUTFIT, outfit_compareTech );
}

// Lists the commodities in their stored order, without the sorting that ships and outfits get.
static int planetL_commoditiesSold( lua_State *L )
{
   Planet *p = luaL_validplanet( L, 1 );
   int     n = array_size( p->commodities );
   lua_createtable( L, n, 0 );
   for ( int i = 0; i < n; i++ ) {
      lua_pushcommodity( L, p->commodities[i] );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

/* Planets carry no landing restriction text: there is never one to give. */
static int planetL_getRestriction( lua_State *L )
{
   luaL_validplanet( L, 1 );
   return 0;
}

static int planetL_isKnown( lua_State *L )
{
   lua_pushboolean( L, planet_isKnown( luaL_validplanet( L, 1 ) ) != 0 );
   return 1;
}

// Marks the planet known or unknown to the player; known is the default when the second argument
// is missing, while an explicit nil means unknown.
static int planetL_setKnown( lua_State *L )
{
   QLUA_CHECKRW( L );
   Planet *p     = luaL_validplanet( L, 1 );
   int     known = lua_isnone( L, 2 ) || lua_toboolean( L, 2 );
   // Taken before the flag changes and reduced to 0 or 1, so that it can be compared with known
   // below.
   int     was   = planet_isKnown( p ) != 0;
   // Forgetting works for any planet, but only a real one can become known; for others the request
   // leaves the flag alone.
   if ( !known )
      planet_rmFlag( p, PLANET_KNOWN );
   else if ( p->real )
      planet_setFlag( p, PLANET_KNOWN );
   // The outfit list is refreshed only when the request differs from the earlier state, which
   // spares the work on repeated calls.
   if ( known != was )
      outfits_updateEquipmentOutfits();
   return 0;
}

// planetL_name appears twice, as the method and as __tostring. The zero pair ends the list and
// must stay last.
const luaL_Reg planet_methods[] = {
   { "cur", planetL_cur },
   { "get", planetL_get },
   { "getLandable", planetL_getLandable },
   { "getAll", planetL_getAll },
   { "system", planetL_system },
   { "__eq", planetL_eq },
   { "__tostring", planetL_name },
   { "name", planetL_name },
   { "nameRaw", planetL_nameRaw },
   { "radius", planetL_radius },
   { "faction", planetL_faction },
   { "colour", planetL_colour },
   { "getPrefix", planetL_getPrefix },
   { "class", planetL_class },
   { "pos", planetL_position },
   { "services", planetL_services },
   { "canLand", planetL_canland },
   { "landOverride", planetL_landOverride },
   { "getLandOverride", planetL_getLandOverride },
   { "hilightAdd", planetL_hilightAdd },
   { "hilightRm", planetL_hilightRm },
   { "gfxSpace", planetL_gfxSpace },
   { "gfxExterior", planetL_gfxExterior },
   { "shipsSold", planetL_shipsSold },
   { "outfitsSold", planetL_outfitsSold },
   { "commoditiesSold", planetL_commoditiesSold },
   { "blackmarket", planetL_isBlackMarket },
   { "restriction", planetL_getRestriction },
   { "known", planetL_isKnown },
   { "setKnown", planetL_setKnown },
   { 0, 0 },
};
