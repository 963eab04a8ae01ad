/*
 * Script module outfit: read-only access to the outfit catalogue.
 */
#include "qlua_outfit.h"

#include "array.h"
#include "opengl_tex.h"
#include "qlua_tex.h"
#include "slots.h"

const Outfit **lua_pushoutfit( lua_State *L, const Outfit *o )
{
   return (const Outfit **)qlua_pushValue( L, "outfit", &o, sizeof( o ) );
}

int lua_isoutfit( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "outfit" );
}

const Outfit *lua_tooutfit( lua_State *L, int ind )
{
   return *(const Outfit **)lua_touserdata( L, ind );
}

const Outfit *luaL_checkoutfit( lua_State *L, int ind )
{
   return *(const Outfit **)qlua_checkValue( L, ind, "outfit" );
}

const Outfit *luaL_validoutfit( lua_State *L, int ind )
{
   const Outfit *o = NULL;
   if ( lua_isoutfit( L, ind ) )
      o = lua_tooutfit( L, ind );
   else if ( lua_isstring( L, ind ) )
      o = outfit_get( lua_tostring( L, ind ) );
   else {
      luaL_typerror( L, ind, "outfit" );
      return NULL;
   }
   if ( o == NULL )
      luaL_error( L, _( "Outfit is invalid." ) );
   return o;
}

static int outfitL_eq( lua_State *L )
{
   const Outfit *a = luaL_checkoutfit( L, 1 );
   const Outfit *b = luaL_checkoutfit( L, 2 );
   lua_pushboolean( L, a == b );
   return 1;
}

static int outfitL_get( lua_State *L )
{
   lua_pushoutfit( L, luaL_validoutfit( L, 1 ) );
   return 1;
}

static int outfitL_getAll( lua_State *L )
{
   lua_newtable( L );
   for ( int i = 0; i < array_size( outfit_stack ); i++ ) {
      lua_pushoutfit( L, &outfit_stack[i] );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

static int outfitL_name( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   lua_pushstring( L, o->name != NULL ? _( o->name ) : "" );
   return 1;
}

static int outfitL_nameRaw( lua_State *L )
{
   lua_pushstring( L, luaL_validoutfit( L, 1 )->name );
   return 1;
}

static int outfitL_type( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   lua_pushstring( L, o->type_name != NULL ? o->type_name : outfit_getType( o ) );
   return 1;
}

static int outfitL_typeBroad( lua_State *L )
{
   const char *broad;
   switch ( luaL_validoutfit( L, 1 )->type ) {
   case OUTFIT_TYPE_BOLT:
   case OUTFIT_TYPE_TURRET_BOLT:
      broad = "Bolt Weapon";
      break;
   case OUTFIT_TYPE_BEAM:
   case OUTFIT_TYPE_TURRET_BEAM:
      broad = "Beam Weapon";
      break;
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER:
      broad = "Launcher";
      break;
   case OUTFIT_TYPE_AMMO:
      broad = "Ammo";
      break;
   case OUTFIT_TYPE_FIGHTER_BAY:
      broad = "Fighter Bay";
      break;
   case OUTFIT_TYPE_FIGHTER:
      broad = "Fighter";
      break;
   case OUTFIT_TYPE_AFTERBURNER:
      broad = "Afterburner";
      break;
   case OUTFIT_TYPE_MODIFICATION:
      broad = "Modification";
      break;
   case OUTFIT_TYPE_MAP:
      broad = "Map";
      break;
   case OUTFIT_TYPE_LOCALMAP:
      broad = "Local Map";
      break;
   case OUTFIT_TYPE_LICENSE:
      broad = "License";
      break;
   default:
      broad = "Unknown";
      break;
   }
   lua_pushstring( L, broad );
   return 1;
}

static int outfitL_cpu( lua_State *L )
{
   lua_pushnumber( L, fabs( luaL_validoutfit( L, 1 )->cpu ) );
   return 1;
}

static int outfitL_mass( lua_State *L )
{
   lua_pushnumber( L, luaL_validoutfit( L, 1 )->mass );
   return 1;
}

static int outfitL_slot( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   lua_pushstring( L, outfit_slotName( o ) );
   lua_pushstring( L, outfit_slotSizeName( o->slot.size ) );
   const char *display = sp_display( o->slot.spid );
   if ( display != NULL )
      lua_pushstring( L, display );
   else
      lua_pushnil( L );
   lua_pushboolean( L, sp_required( o->slot.spid ) );
   lua_pushboolean( L, sp_exclusive( o->slot.spid ) );
   return 5;
}

static int outfitL_limit( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   if ( o->limit == NULL )
      return 0;
   lua_pushstring( L, o->limit );
   return 1;
}

static int outfitL_icon( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   if ( o->gfx_store == NULL )
      return 0;
   lua_pushtex( L, gl_dupTexture( o->gfx_store ) );
   return 1;
}

static int outfitL_price( lua_State *L )
{
   lua_pushnumber( L, (double)luaL_validoutfit( L, 1 )->price );
   return 1;
}

static int outfitL_ammo( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   const Outfit *ammo = outfit_ammo( o );
   if ( ammo == NULL )
      lua_pushnil( L );
   else
      lua_pushoutfit( L, ammo );
   return 1;
}

static int outfitL_description( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   if ( o->description == NULL )
      lua_pushnil( L );
   else
      lua_pushstring( L, o->description );
   return 1;
}

static int outfitL_rarity( lua_State *L )
{
   lua_pushnumber( L, luaL_validoutfit( L, 1 )->rarity );
   return 1;
}

static int outfitL_unique( lua_State *L )
{
   lua_pushboolean( L, luaL_validoutfit( L, 1 )->flags & OUTFIT_PROP_UNIQUE );
   return 1;
}

static int outfitL_shipstat( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   ShipStats     ss;
   ss_statsInit( &ss );
   ss_statsModFromList( &ss, o->stats );
   const char *name     = luaL_optstring( L, 2, NULL );
   int         internal = lua_toboolean( L, 3 );
   if ( ss_statsGetLua( L, &ss, name, internal ) != 0 )
      return 0;
   return 1;
}

const luaL_Reg outfitL_methods[] = {
   { "__tostring", outfitL_name },
   { "__eq", outfitL_eq },
   { "get", outfitL_get },
   { "getAll", outfitL_getAll },
   { "name", outfitL_name },
   { "nameRaw", outfitL_nameRaw },
   { "type", outfitL_type },
   { "typeBroad", outfitL_typeBroad },
   { "cpu", outfitL_cpu },
   { "mass", outfitL_mass },
   { "slot", outfitL_slot },
   { "limit", outfitL_limit },
   { "icon", outfitL_icon },
   { "price", outfitL_price },
   { "ammo", outfitL_ammo },
   { "description", outfitL_description },
   { "rarity", outfitL_rarity },
   { "unique", outfitL_unique },
   { "shipstat", outfitL_shipstat },
   { 0, 0 },
};
