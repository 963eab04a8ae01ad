/*
 * Script module ship: read-only access to the ship classes.
 */
#include "qlua_ship.h"

#include "array.h"
#include "log.h"
#include "qlua_outfit.h"
#include "qlua_tex.h"
#include "slots.h"

// Gives scripts read-only access to ship classes through handles that carry a pointer to the class
// record. Most entry points pass argument 1 to luaL_validship, which takes a handle or a name and
// raises a script error rather than returning null, so they use the record without a test. They
// then push fields of that record as their results. The slot functions share one numbering, kept
// by shipL_slotAt, so an index from getSlots means the same slot in fitsSlot. Textures go out as
// new references, and a missing one gives a warning and no result.
const Ship **lua_pushship( lua_State *L, const Ship *ship )
{
   return (const Ship **)qlua_pushValue( L, "ship", &ship, sizeof( ship ) );
}

int lua_isship( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "ship" );
}

// Dereferences the payload at once, and lua_touserdata gives null for anything that is not
// userdata, so call this only after lua_isship has said yes.
const Ship *lua_toship( lua_State *L, int ind )
{
   return *(const Ship **)lua_touserdata( L, ind );
}

const Ship *luaL_checkship( lua_State *L, int ind )
{
   return *(const Ship **)qlua_checkValue( L, ind, "ship" );
}

// Accepts a handle or a name. Both the type error and luaL_error leave the function without
// returning, so a caller that gets control back holds a non-null record.
const Ship *luaL_validship( lua_State *L, int ind )
{
   const Ship *s = NULL;
   if ( lua_isship( L, ind ) )
      s = lua_toship( L, ind );
   else if ( lua_isstring( L, ind ) )
      s = ship_get( lua_tostring( L, ind ) );
   else {
      luaL_typerror( L, ind, "ship" );
      return NULL;
   }
   // Reached with null both for a name that finds no ship and for a handle that carries a null
   // pointer.
   if ( s == NULL )
      luaL_error( L, _( "Ship is invalid." ) );
   return s;
}

/* Pushes a text field, or nil when it is unset. */
static int shipL_pushText( lua_State *L, const char *s )
{
   if ( s == NULL )
      lua_pushnil( L );
   else
      lua_pushstring( L, s );
   return 1;
}

// Compares the record pointers, since pushing the same class twice makes two separate handles that
// must still count as equal. Names are not accepted here, only handles.
static int shipL_eq( lua_State *L )
{
   const Ship *a = luaL_checkship( L, 1 );
   const Ship *b = luaL_checkship( L, 2 );
   lua_pushboolean( L, a == b );
   return 1;
}

// Looks the name up first and pushes a handle only for a ship that was found; an unknown name ends
// in a script error, not in nil.
static int shipL_get( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   const Ship *s    = ship_getW( name );
   if ( s == NULL )
      return luaL_error( L, _( "Ship '%s' not found!" ), name );
   lua_pushship( L, s );
   return 1;
}

static int shipL_getAll( lua_State *L )
{
   lua_newtable( L );
   for ( int i = 0; i < array_size( ship_stack ); i++ ) {
      // The handle points at the element of ship_stack itself, which is what lets it compare equal
      // to another handle on the same class.
      lua_pushship( L, &ship_stack[i] );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

// Gives the translated name and also serves as __tostring, which has to yield a string; an unset
// name therefore becomes "" here, while nameRaw gives nil.
static int shipL_name( lua_State *L )
{
   const Ship *s = luaL_validship( L, 1 );
   lua_pushstring( L, s->name != NULL ? _( s->name ) : "" );
   return 1;
}

static int shipL_nameRaw( lua_State *L )
{
   return shipL_pushText( L, luaL_validship( L, 1 )->name );
}

static int shipL_baseType( lua_State *L )
{
   return shipL_pushText( L, luaL_validship( L, 1 )->base_type );
}

static int shipL_class( lua_State *L )
{
   return shipL_pushText( L, luaL_validship( L, 1 )->class_ );
}

static int shipL_description( lua_State *L )
{
   return shipL_pushText( L, luaL_validship( L, 1 )->description );
}

static int shipL_rarity( lua_State *L )
{
   lua_pushnumber( L, luaL_validship( L, 1 )->rarity );
   return 1;
}

// The three counts come back as weapon, utility, structure, the reverse of the order in which
// shipL_slotAt numbers the slots.
static int shipL_slots( lua_State *L )
{
   const Ship *s = luaL_validship( L, 1 );
   lua_pushnumber( L, array_size( s->slots_weapon ) );
   lua_pushnumber( L, array_size( s->slots_utility ) );
   lua_pushnumber( L, array_size( s->slots_structure ) );
   return 3;
}

/* The slot at a 1-based index counting structure, utility, then weapon slots; or null. */
static const ShipSlot *shipL_slotAt( const Ship *s, int index )
{
   const ShipSlot *lists[] = { s->slots_structure, s->slots_utility,
                                     s->slots_weapon };
   if ( index < 1 )
      return NULL;
   int k = index - 1;
   // Walks the lists, taking off the length of each one passed. With 2 structure, 3 utility and 4
   // weapon slots, index 4 starts as k = 3, becomes 1 after the structure list and lands on the
   // second utility slot; index 10 runs past the end and gives null.
   for ( const ShipSlot *l : lists ) {
      if ( k < 0 )
         return NULL;
      if ( k < array_size( l ) )
         return &l[k];
      k -= array_size( l );
   }
   return NULL;
}

static int shipL_getSlots( lua_State *L )
{
   const Ship *s = luaL_validship( L, 1 );
   lua_newtable( L );
   const ShipSlot *slot;
   // The slot count is not computed beforehand: the loop ends at the first index for which
   // shipL_slotAt gives null.
   for ( int i = 1; ( slot = shipL_slotAt( s, i ) ) != NULL; i++ ) {
      lua_newtable( L );
      const char *type = ( slot->slot.type == OUTFIT_SLOT_STRUCTURE ) ? "structure"
                         : ( slot->slot.type == OUTFIT_SLOT_UTILITY ) ? "utility"
                                                                      : "weapon";
      lua_pushstring( L, type );
      lua_setfield( L, -2, "type" );
      lua_pushstring( L, outfit_slotSizeName( slot->slot.size ) );
      lua_setfield( L, -2, "size" );
      lua_pushboolean( L, slot->required );
      lua_setfield( L, -2, "required" );
      const char *display = sp_display( slot->slot.spid );
      // Both property fields are left out for a slot without a display name, so a script reads
      // them as nil.
      if ( display != NULL ) {
         lua_pushstring( L, display );
         lua_setfield( L, -2, "property" );
         lua_pushboolean( L, sp_exclusive( slot->slot.spid ) );
         lua_setfield( L, -2, "exclusive" );
      }
      if ( slot->outfit != NULL ) {
         lua_pushoutfit( L, slot->outfit );
         lua_setfield( L, -2, "outfit" );
      }
      // Stores the slot's table under the same number that fitsSlot takes, and pops it so that the
      // outer table is on top again.
      lua_rawseti( L, -2, i );
   }
   return 1;
}

static int shipL_fitsSlot( lua_State *L )
{
   const Ship           *s    = luaL_validship( L, 1 );
   int                   i    = luaL_checkint( L, 2 );
   // The outfit is resolved before the slot is looked up, so a bad outfit raises even when the
   // index is out of range. An index out of range alone gives false.
   const Outfit         *o    = luaL_validoutfit( L, 3 );
   const ShipSlot       *slot = shipL_slotAt( s, i );
   lua_pushboolean( L, slot != NULL && outfit_fitsSlot( o, &slot->slot ) );
   return 1;
}

static int shipL_cpu( lua_State *L )
{
   lua_pushnumber( L, luaL_validship( L, 1 )->cpu );
   return 1;
}

// Returns two numbers, the buying price first and the base price second.
static int shipL_price( lua_State *L )
{
   const Ship *s = luaL_validship( L, 1 );
   lua_pushnumber( L, (double)ship_buyPrice( s ) );
   lua_pushnumber( L, (double)ship_basePrice( s ) );
   return 2;
}

static int shipL_shipstat( lua_State *L )
{
   const Ship *s        = luaL_validship( L, 1 );
   const char *name     = luaL_optstring( L, 2, NULL );
   int         internal = lua_toboolean( L, 3 );
   // On success the helper has left its one result on the stack; any other outcome gives the
   // script no value.
   if ( ss_statsGetLua( L, &s->stat_values, name, internal ) != 0 )
      return 0;
   return 1;
}

/* Pushes a new reference to a class's texture, or warns and pushes nothing. */
static int shipL_pushGfx( lua_State *L, const Texture *tex, const char *warning,
                          const Ship *s )
{
   // The script value gets its own reference from gl_dupTexture, apart from the one the ship class
   // keeps.
   Texture *dup = ( tex != NULL ) ? gl_dupTexture( tex ) : NULL;
   if ( dup == NULL ) {
      WARN_AS_FMT( "shipL_gfx", warning, s->name != NULL ? s->name : "" );
      return 0;
   }
   lua_pushtex( L, dup );
   return 1;
}

static int shipL_gfxTarget( lua_State *L )
{
   const Ship *s = luaL_validship( L, 1 );
   return shipL_pushGfx( L, s->gfx_target,
                         _( "Unable to get ship target graphic for '%s'." ), s );
}

static int shipL_gfx( lua_State *L )
{
   const Ship *s = luaL_validship( L, 1 );
   return shipL_pushGfx( L, s->gfx_space, _( "Unable to get ship graphic for '%s'." ), s );
}

// __tostring and name share one function. The pair of zeros ends the table and has to stay last.
const luaL_Reg shipL_methods[] = {
   { "__tostring", shipL_name },
   { "__eq", shipL_eq },
   { "get", shipL_get },
   { "getAll", shipL_getAll },
   { "name", shipL_name },
   { "nameRaw", shipL_nameRaw },
   { "baseType", shipL_baseType },
   { "class", shipL_class },
   { "rarity", shipL_rarity },
   { "slots", shipL_slots },
   { "getSlots", shipL_getSlots },
   { "fitsSlot", shipL_fitsSlot },
   { "cpu", shipL_cpu },
   { "price", shipL_price },
   { "gfxTarget", shipL_gfxTarget },
   { "gfx", shipL_gfx },
   { "description", shipL_description },
   { "shipstat", shipL_shipstat },
   { 0, 0 },
};
