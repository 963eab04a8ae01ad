/*
 * Script module pilot: the pilot's outfits and weapon sets, as the HUD and
 * mission scripts read them.
 */
#include <math.h>
#include <string.h>

#include "array.h"
#include "outfit.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "qlua_outfit.h"
#include "qlua_pilot.h"

static int pilotL_outfits( lua_State *L )
{
   Pilot *p    = luaL_validpilot( L, 1 );
   int    type = OUTFIT_SLOT_NULL;
   if ( !lua_isnoneornil( L, 2 ) ) {
      const char *name = luaL_checkstring( L, 2 );
      if ( strcmp( name, "structure" ) == 0 )
         type = OUTFIT_SLOT_STRUCTURE;
      else if ( strcmp( name, "utility" ) == 0 )
         type = OUTFIT_SLOT_UTILITY;
      else if ( strcmp( name, "weapon" ) == 0 )
         type = OUTFIT_SLOT_WEAPON;
      else
         return luaL_error( L, _( "Unknown slot type '%s'" ), name );
   }
   lua_newtable( L );
   int n = 0;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const Outfit *o = p->outfits[i]->outfit;
      if ( o == NULL || ( type != OUTFIT_SLOT_NULL && (int)o->slot.type != type ) )
         continue;
      lua_pushoutfit( L, o );
      lua_rawseti( L, -2, ++n );
   }
   return 1;
}

static double pilotL_clamp01( double x )
{
   return ( x < 0. ) ? 0. : ( x > 1. ) ? 1. : x;
}

/* 0 up to 500 K, 1 at 900 K, 2 from 1100 K. */
static double pilotL_heat( double T )
{
   return pilotL_clamp01( ( T - 500. ) / 600. ) + 1. - pilotL_clamp01( ( 1100. - T ) / 300. );
}

/* How much a fire-rate stat speeds up this kind of outfit, as a delay factor. */
static double pilotL_rateFactor( const Pilot *p, const Outfit *o )
{
   double rate = 1.;
   switch ( o->type ) {
   case OUTFIT_TYPE_BOLT:
   case OUTFIT_TYPE_BEAM: rate = p->stats.fwd_firerate; break;
   case OUTFIT_TYPE_TURRET_BOLT:
   case OUTFIT_TYPE_TURRET_BEAM: rate = p->stats.tur_firerate; break;
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER: rate = p->stats.launch_rate; break;
   case OUTFIT_TYPE_FIGHTER_BAY: rate = p->stats.fbay_rate; break;
   default: break;
   }
   return ( rate != 0. ) ? 1. / rate : 1.;
}

/* 1 right after firing, 0 when ready again. */
static double pilotL_cooldownLeft( double x )
{
   return ( x > 1. ) ? 0. : ( x < 0. ) ? 1. : 1. - x;
}

static int pilotL_isWeapon( const Outfit *o )
{
   switch ( o->type ) {
   case OUTFIT_TYPE_BOLT:
   case OUTFIT_TYPE_BEAM:
   case OUTFIT_TYPE_TURRET_BOLT:
   case OUTFIT_TYPE_TURRET_BEAM:
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER:
   case OUTFIT_TYPE_FIGHTER_BAY: return 1;
   default: return 0;
   }
}

/* Pushes the table describing one weapon of a set. */
static void pilotL_pushWeapon( lua_State *L, const Pilot *p, const PilotOutfitSlot *s,
                               int level )
{
   const Outfit *o = s->outfit;
   double        r = pilotL_rateFactor( p, o );
   double        D = outfit_delay( o );
   lua_newtable( L );
   lua_pushstring( L, o->name );
   lua_setfield( L, -2, "name" );
   if ( outfit_isBeam( o ) ) {
      double cd = 0., charge;
      if ( s->u.beamid == 0 ) {
         cd     = ( D > 0. ) ? pilotL_cooldownLeft( s->timer / D * r ) : 0.;
         charge = cd;
      } else {
         double dur = outfit_duration( o );
         charge     = ( dur > 0. ) ? pilotL_clamp01( s->timer / dur ) : 0.;
      }
      lua_pushnumber( L, cd );
      lua_setfield( L, -2, "cooldown" );
      lua_pushnumber( L, charge );
      lua_setfield( L, -2, "charge" );
   } else {
      lua_pushnumber( L, ( D * r <= 0. ) ? 1. : pilotL_cooldownLeft( s->timer / ( D * r ) ) );
      lua_setfield( L, -2, "cooldown" );
   }
   if ( ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY ) &&
        s->u.ammo.outfit != NULL ) {
      int max = pilot_maxAmmoO( p, o );
      lua_pushstring( L, s->u.ammo.outfit->name );
      lua_setfield( L, -2, "ammo" );
      lua_pushinteger( L, max );
      lua_setfield( L, -2, "max_ammo" );
      lua_pushinteger( L, s->u.ammo.quantity );
      lua_setfield( L, -2, "left" );
      lua_pushnumber( L, ( max > 0 ) ? (double)s->u.ammo.quantity / max : 0. );
      lua_setfield( L, -2, "left_p" );
   }
   lua_pushinteger( L, level + 1 );
   lua_setfield( L, -2, "level" );
   for ( int i = 0; i < 10; i++ ) {
      const PilotWeaponSet *ws = &p->weapon_sets[i];
      if ( ws->type != WEAPSET_TYPE_WEAPON )
         continue;
      int found = 0;
      for ( int j = 0; j < array_size( ws->slots ); j++ )
         found |= ( ws->slots[j].slot == s );
      if ( found ) {
         lua_pushinteger( L, i + 1 );
         lua_setfield( L, -2, "instant" );
         break;
      }
   }
   lua_pushnumber( L, pilotL_heat( s->heat_T ) );
   lua_setfield( L, -2, "temp" );
   lua_pushstring( L, outfit_getType( o ) );
   lua_setfield( L, -2, "type" );
}

static int pilotL_weapset( lua_State *L )
{
   Pilot *p   = luaL_validpilot( L, 1 );
   int    id  = p->active_set;
   int    all = 0;
   if ( lua_isnumber( L, 2 ) ) {
      id = (int)lua_tointeger( L, 2 ) - 1;
      id = ( id < 0 ) ? 0 : ( id >= PILOT_WEAPON_SETS ) ? PILOT_WEAPON_SETS - 1 : id;
   } else if ( lua_isboolean( L, 2 ) )
      all = lua_toboolean( L, 2 );
   else if ( !lua_isnone( L, 2 ) )
      return luaL_error( L, _( "Invalid parameter for %s." ), "pilotL_weapset" );

   lua_pushstring( L, pilot_weapSetName( p, id ) );
   lua_newtable( L );
   const PilotWeaponSet *ws = &p->weapon_sets[id];
   int n = all ? array_size( p->outfits ) : array_size( ws->slots );
   int k = 0;
   /* Primary weapons first, then secondary, then the unassigned ones. */
   static const int levels[] = { 0, 1, -1 };
   for ( int level : levels )
      for ( int i = 0; i < n; i++ ) {
         const PilotOutfitSlot *s = all ? p->outfits[i] : ws->slots[i].slot;
         int lev                  = all ? s->level : ws->slots[i].level;
         if ( lev != level || s->outfit == NULL || !pilotL_isWeapon( s->outfit ) )
            continue;
         pilotL_pushWeapon( L, p, s, lev );
         lua_rawseti( L, -2, ++k );
      }
   return 2;
}

/* Whether the outfit fits the slot's type, property and size. */
static int pilotL_slotFits( const PilotOutfitSlot *s, const Outfit *o, int noslot )
{
   const OutfitSlot *ss = &s->sslot->slot;
   if ( ss->type != o->slot.type || ( o->slot.type != OUTFIT_SLOT_STRUCTURE &&
                                      o->slot.type != OUTFIT_SLOT_UTILITY &&
                                      o->slot.type != OUTFIT_SLOT_WEAPON ) )
      return 0;
   if ( noslot )
      return 1;
   if ( o->slot.spid == 0 && ss->exclusive && ss->spid != 0 )
      return 0;
   if ( o->slot.spid != 0 && o->slot.spid != ss->spid )
      return 0;
   return o->slot.size != 0 && o->slot.size <= ss->size;
}

static int pilotL_outfitAdd( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot        *p     = luaL_validpilot( L, 1 );
   const Outfit *o     = luaL_validoutfit( L, 2 );
   int           q     = (int)luaL_optinteger( L, 3, 1 );
   int           nocpu = lua_toboolean( L, 4 );
   int           noslot = lua_toboolean( L, 5 );
   int           added = 0;
   for ( int i = 0; i < array_size( p->outfits ) && q > 0; i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      if ( s->outfit != NULL || s->sslot == NULL || !pilotL_slotFits( s, o, noslot ) )
         continue;
      /* Running out of CPU or a refused fit ends the call: later slots would
       * be refused for the same reason. */
      if ( !nocpu && ( fabs( o->cpu ) > p->cpu || pilot_canEquip( p, s, o ) != NULL ) )
         break;
      pilot_addOutfitRaw( p, o, s );
      pilot_calcStats( p );
      const Outfit *ammo = outfit_ammo( o );
      if ( ammo != NULL && ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY ) )
         pilot_addAmmo( p, s, ammo, pilot_maxAmmoO( p, o ) );
      added++;
      q--;
   }
   if ( added > 0 && p->autoweap )
      pilot_weaponAuto( p );
   lua_pushinteger( L, added );
   return 1;
}

/* Empties every slot whose requirement matches; each such slot counts. */
static int pilotL_outfitRmSlots( Pilot *p, int required )
{
   int n = 0;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      if ( s->sslot == NULL || ( s->sslot->required != 0 ) != required )
         continue;
      pilot_rmOutfitRaw( p, s );
      n++;
   }
   pilot_calcStats( p );
   return n;
}

static int pilotL_outfitRm( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   if ( lua_isstring( L, 2 ) ) {
      const char *what = lua_tostring( L, 2 );
      if ( strcmp( what, "all" ) == 0 || strcmp( what, "cores" ) == 0 ) {
         lua_pushinteger( L, pilotL_outfitRmSlots( p, strcmp( what, "cores" ) == 0 ) );
         return 1;
      }
   }
   const Outfit *o       = luaL_validoutfit( L, 2 );
   int           q       = (int)luaL_optinteger( L, 3, 1 );
   int           removed = 0;
   for ( int i = 0; i < array_size( p->outfits ) && q > 0; i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      if ( s->outfit == NULL )
         continue;
      if ( strcmp( s->outfit->name, o->name ) == 0 ) {
         pilot_rmOutfit( p, s );
         removed++;
         q--;
      } else if ( ( outfit_isLauncher( s->outfit ) ||
                    s->outfit->type == OUTFIT_TYPE_FIGHTER_BAY ) &&
                  s->u.ammo.outfit != NULL && strcmp( s->u.ammo.outfit->name, o->name ) == 0 ) {
         int n = pilot_rmAmmo( p, s, q );
         removed += n;
         q -= n;
      }
   }
   lua_pushinteger( L, removed );
   return 1;
}

const luaL_Reg pilotL_outfitMethods[] = {
   { "outfitAdd", pilotL_outfitAdd },
   { "outfitRm", pilotL_outfitRm },
   { "outfits", pilotL_outfits },
   { "weapset", pilotL_weapset },
   { 0, 0 },
};
