/*
 * Script module pilot: the pilot's outfits and weapon sets, as the HUD and
 * mission scripts read them.
 */
#include <math.h>
#include <string.h>

#include <algorithm>

#include "array.h"
#include "damagetype.h"
#include "land_outfits.h"
#include "outfit.h"
#include "pilot_ew.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "qlua_outfit.h"
#include "qlua_pilot.h"

/* Tells the landed outfitter lists about a change to the player's ship. */
static void pilotL_outfitsChanged( const Pilot *p, int n )
{
   if ( n > 0 && p->id == PLAYER_ID )
      outfits_updateEquipmentOutfits();
}

/* A script's set number (from 1) as a set index, clamped to the sets there are. */
static int pilotL_setIndex( lua_Integer n )
{
   // The clamp runs on the wide integer before the cast, so a huge number lands on the last set
   // instead of wrapping.
   n -= 1;
   return ( n < 0 ) ? 0 : ( n >= PILOT_WEAPON_SETS ) ? PILOT_WEAPON_SETS - 1 : (int)n;
}

// Lists the fitted outfits, all of them or those of one slot type. Empty slots are skipped, so a
// position in this list is not the ID that pilotL_outfitByID expects.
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

// NaN passes through unchanged, as it fails both comparisons.
static double pilotL_clamp01( double x )
{
   return ( x < 0. ) ? 0. : ( x > 1. ) ? 1. : x;
}

/* 0 up to 500 K, 1 at 900 K, 2 from 1100 K. */
static double pilotL_heat( double T )
{
   // The first term climbs from 500 to 1100 K, and the second takes away less and less from 800 K
   // on, which makes the upper part steeper. At 800 K this is 0.5 + 1 - 1 = 0.5; at 1000 K it is
   // about 0.83 + 1 - 0.33 = 1.5.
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
   // A stat of 2 gives a factor of 0.5, half the delay. A stat of 0 leaves the delay alone instead
   // of dividing by zero.
   return ( rate != 0. ) ? 1. / rate : 1.;
}

/* 1 right after firing, 0 when ready again. */
static double pilotL_cooldownLeft( double x )
{
   // x is a timer as a share of its full time: 0.25 gives 0.75, and values outside 0 to 1 land on
   // the nearer end.
   return ( x > 1. ) ? 0. : ( x < 0. ) ? 1. : 1. - x;
}

/* A weapon's tracking distances; kinds without them track nothing. */
static void pilotL_trackRange( const Outfit *o, double *lo, double *hi )
{
   *lo = *hi = 0.;
   // Beams and fighter bays match neither branch and keep the zeros.
   if ( outfit_isBolt( o ) ) {
      *lo = o->u.blt.rdr_range;
      *hi = o->u.blt.rdr_range_max;
   } else if ( outfit_isLauncher( o ) ) {
      *lo = o->u.lau.rdr_range;
      *hi = o->u.lau.rdr_range_max;
   }
}

// Decides what pilotL_weapset lists. Afterburners and modifications fall to the default and stay
// out of its result.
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
                               int level, const Pilot *target )
{
   // The slot must hold an outfit, which pilotL_weapset checks beforehand. The finished table
   // stays on top of the stack for the caller to store.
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
         // With a beam running, the cooldown stays 0 and charge is the timer's share of the
         // duration: 3 of 4 seconds gives 0.75.
         double dur = outfit_duration( o );
         charge     = ( dur > 0. ) ? pilotL_clamp01( s->timer / dur ) : 0.;
      }
      lua_pushnumber( L, cd );
      lua_setfield( L, -2, "cooldown" );
      lua_pushnumber( L, charge );
      lua_setfield( L, -2, "charge" );
   } else {
      // D * r is the delay after the rate stat. A delay of 2 with a stat of 2 makes r 0.5 and the
      // wait 1, so a timer of 0.25 reports 0.75.
      lua_pushnumber( L, ( D * r <= 0. ) ? 1. : pilotL_cooldownLeft( s->timer / ( D * r ) ) );
      lua_setfield( L, -2, "cooldown" );
   }
   // The kind is tested before u.ammo is read, because beams use u for their beam id. With no ammo
   // loaded these fields are left out, so scripts see nil and not 0.
   if ( ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY ) &&
        s->u.ammo.outfit != NULL ) {
      int max = pilot_maxAmmoO( p, o );
      lua_pushstring( L, s->u.ammo.outfit->name );
      lua_setfield( L, -2, "ammo" );
      lua_pushinteger( L, max );
      lua_setfield( L, -2, "max_ammo" );
      lua_pushinteger( L, s->u.ammo.quantity );
      lua_setfield( L, -2, "left" );
      // 15 rounds of 60 give 0.25; a maximum of 0 gives 0 instead of a division by zero.
      lua_pushnumber( L, ( max > 0 ) ? (double)s->u.ammo.quantity / max : 0. );
      lua_setfield( L, -2, "left_p" );
   }
   if ( outfit_isLauncher( o ) && outfit_isSeeker( o ) ) {
      double lock = o->u.lau.lockon;
      double t    = s->u.ammo.lockon_timer;
      // Progress towards a lock: with a lock time of 2 and 0.5 left on the timer it is 0.75. A
      // timer that has run out, or a launcher without lock time, counts as fully locked.
      lua_pushnumber( L, ( t <= 0. || lock <= 0. ) ? 1. : 1. - t / lock );
      lua_setfield( L, -2, "lockon" );
      lua_pushboolean( L, s->u.ammo.in_arc );
      lua_setfield( L, -2, "in_arc" );
   }
   // Primary becomes 1, secondary 2, and an unassigned weapon, stored as -1, becomes 0.
   lua_pushinteger( L, level + 1 );
   lua_setfield( L, -2, "level" );
   // Finds the lowest of the first ten sets that has the weapon type and contains this slot.
   // Without such a set the field is absent.
   for ( int i = 0; i < 10; i++ ) {
      const PilotWeaponSet *ws = &p->weapon_sets[i];
      if ( ws->type != WEAPSET_TYPE_WEAPON )
         continue;
      int found = 0;
      // Slots are compared by address, so two slots with the same outfit are told apart.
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
   // A loaded launcher's damage is taken from its ammo; an empty one falls back to the launcher
   // itself.
   const Damage *dmg = outfit_damage(
      ( outfit_isLauncher( o ) && s->u.ammo.outfit != NULL ) ? s->u.ammo.outfit : o );
   if ( dmg != NULL ) {
      const char *dtype = dtype_damageTypeToStr( dmg->type );
      if ( dtype != NULL ) {
         lua_pushstring( L, dtype );
         lua_setfield( L, -2, "dtype" );
      }
   }
   double lo, hi;
   pilotL_trackRange( o, &lo, &hi );
   // -1 tells scripts that there is no target to track.
   lua_pushnumber( L, ( target != NULL ) ? pilot_weaponTrack( p, target, lo, hi ) : -1. );
   lua_setfield( L, -2, "track" );
}

// Returns the name of a set and the list of its weapons. A number picks the set, true lists the
// weapons of the whole ship, and false or no argument uses the active set. With true the name is
// still that of the active set.
static int pilotL_weapset( lua_State *L )
{
   Pilot *p   = luaL_validpilot( L, 1 );
   int    id  = p->active_set;
   int    all = 0;
   // Numeric strings pass this test too, so "2" picks the second set. An explicit nil matches no
   // branch and ends in the error.
   if ( lua_isnumber( L, 2 ) )
      id = pilotL_setIndex( lua_tointeger( L, 2 ) );
   else if ( lua_isboolean( L, 2 ) )
      all = lua_toboolean( L, 2 );
   else if ( !lua_isnone( L, 2 ) )
      return luaL_error( L, _( "Invalid parameter for %s." ), "pilotL_weapset" );

   // A pilot that targets itself counts as having no target.
   const Pilot *target = ( p->target != p->id ) ? pilot_get( p->target ) : NULL;
   lua_pushstring( L, pilot_weapSetName( p, id ) );
   lua_newtable( L );
   const PilotWeaponSet *ws = &p->weapon_sets[id];
   // The two sources keep levels in different places: the ship's slots carry their own, while a
   // set stores one per entry. The loop below has to read both index and level from the same
   // source.
   int n = all ? array_size( p->outfits ) : array_size( ws->slots );
   int k = 0;
   /* Primary weapons first, then secondary, then the unassigned ones. */
   static const int levels[] = { 0, 1, -1 };
   // One pass per level gives the order without sorting, and slots keep their order within a
   // level. Entries with levels 1, 0, -1, 0 come out as second, fourth, first, third. k runs on
   // across the passes, so the list has no gaps.
   for ( int level : levels )
      for ( int i = 0; i < n; i++ ) {
         const PilotOutfitSlot *s = all ? p->outfits[i] : ws->slots[i].slot;
         int lev                  = all ? s->level : ws->slots[i].level;
         if ( lev != level || s->outfit == NULL || !pilotL_isWeapon( s->outfit ) )
            continue;
         pilotL_pushWeapon( L, p, s, lev, target );
         lua_rawseti( L, -2, ++k );
      }
   return 2;
}

/* Whether the outfit fits the slot's type, property and size. */
static int pilotL_slotFits( const PilotOutfitSlot *s, const Outfit *o, int noslot )
{
   // sslot is read without a check, so callers must rule out null first, as pilotL_outfitAdd does.
   const OutfitSlot *ss = &s->sslot->slot;
   if ( ss->type != o->slot.type || ( o->slot.type != OUTFIT_SLOT_STRUCTURE &&
                                      o->slot.type != OUTFIT_SLOT_UTILITY &&
                                      o->slot.type != OUTFIT_SLOT_WEAPON ) )
      return 0;
   // noslot waives property and size, but the slot type tested above must still match.
   if ( noslot )
      return 1;
   // An outfit without a property is kept out of an exclusive slot that has one.
   if ( o->slot.spid == 0 && ss->exclusive && ss->spid != 0 )
      return 0;
   // An outfit with a property needs a slot with the same one, exclusive or not.
   if ( o->slot.spid != 0 && o->slot.spid != ss->spid )
      return 0;
   // Smaller outfits fit larger slots; an outfit without a size fits none unless noslot is set.
   return o->slot.size != 0 && o->slot.size <= ss->size;
}

// Fills free matching slots in slot order until q outfits are placed, and returns how many were,
// which can be fewer than requested.
static int pilotL_outfitAdd( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot        *p     = luaL_validpilot( L, 1 );
   const Outfit *o     = luaL_validoutfit( L, 2 );
   // Defaults to one outfit; zero or a negative number adds nothing and returns 0.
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
      // Runs on every addition, not once at the end, because the ammo limit below and the next
      // slot's CPU test depend on the pilot's current stats.
      pilot_calcStats( p );
      const Outfit *ammo = outfit_ammo( o );
      if ( ammo != NULL && ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY ) )
         pilot_addAmmo( p, s, ammo, pilot_maxAmmoO( p, o ) );
      added++;
      q--;
   }
   // The automatic weapon sets are rebuilt once, after the last addition, and just for pilots that
   // use them.
   if ( added > 0 && p->autoweap )
      pilot_weaponAuto( p );
   pilotL_outfitsChanged( p, added );
   lua_pushinteger( L, added );
   return 1;
}

/* Empties every slot whose requirement matches; each such slot counts. */
static int pilotL_outfitRmSlots( Pilot *p, int required )
{
   int n = 0;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      // required has to be 0 or 1, since it is compared with a truth value. 0 empties the optional
      // slots and 1 the required ones.
      if ( s->sslot == NULL || ( s->sslot->required != 0 ) != required )
         continue;
      pilot_rmOutfitRaw( p, s );
      n++;
   }
   // One recalculation after the loop covers all the removals.
   pilot_calcStats( p );
   return n;
}

// Takes either a keyword or an outfit with a quantity, and returns how much was removed.
static int pilotL_outfitRm( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   if ( lua_isstring( L, 2 ) ) {
      const char *what = lua_tostring( L, 2 );
      // Despite its name, "all" leaves the required slots alone, and "cores" empties just those.
      // Stripping a ship bare takes both calls. Any other string goes on to the outfit lookup.
      if ( strcmp( what, "all" ) == 0 || strcmp( what, "cores" ) == 0 ) {
         int n = pilotL_outfitRmSlots( p, strcmp( what, "cores" ) == 0 );
         pilotL_outfitsChanged( p, n );
         lua_pushinteger( L, n );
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
      // Matching is by name. A weapon counts as one removal, whatever ammo it still holds.
      if ( strcmp( s->outfit->name, o->name ) == 0 ) {
         pilot_rmOutfit( p, s );
         removed++;
         q--;
      } else if ( ( outfit_isLauncher( s->outfit ) ||
                    s->outfit->type == OUTFIT_TYPE_FIGHTER_BAY ) &&
                  s->u.ammo.outfit != NULL && strcmp( s->u.ammo.outfit->name, o->name ) == 0 ) {
         // Here q counts rounds, shared across launchers and bays. For q = 10 and a first launcher
         // that gives up 6, the next one is asked for 4.
         int n = pilot_rmAmmo( p, s, q );
         removed += n;
         q -= n;
      }
   }
   pilotL_outfitsChanged( p, removed );
   lua_pushinteger( L, removed );
   return 1;
}

// Counts from 1, so the result can be passed back as a set number to pilotL_weapset.
static int pilotL_activeWeapset( lua_State *L )
{
   lua_pushinteger( L, luaL_validpilot( L, 1 )->active_set + 1 );
   return 1;
}

static int pilotL_weapsetType( lua_State *L )
{
   static const char *names[] = { "change", "weapon", "active" };
   Pilot *p  = luaL_validpilot( L, 1 );
   // nil is accepted here and means the active set, unlike in pilotL_weapset.
   int    id = lua_isnoneornil( L, 2 ) ? p->active_set : pilotL_setIndex( luaL_checkinteger( L, 2 ) );
   const PilotWeaponSet *ws = &p->weapon_sets[id];
   // The range test protects the lookup in names, which has three entries. A set without slots
   // gives nil whatever its type.
   if ( array_size( ws->slots ) == 0 || ws->type < 0 || ws->type > 2 )
      lua_pushnil( L );
   else
      lua_pushstring( L, names[ws->type] );
   return 1;
}

static int pilotL_weapsetHeat( lua_State *L )
{
   Pilot *p   = luaL_validpilot( L, 1 );
   int    id  = p->active_set;
   int    all = 0;
   // lua_type is strict where lua_isnumber would accept numeric strings, so a string such as "2"
   // reaches the name lookup below.
   if ( lua_type( L, 2 ) == LUA_TNUMBER )
      id = pilotL_setIndex( lua_tointeger( L, 2 ) );
   else if ( lua_type( L, 2 ) == LUA_TSTRING ) {
      id = pilot_weapSetFromString( lua_tostring( L, 2 ) );
      // Must come before the id is used as an index into weapon_sets.
      if ( id < 0 )
         return luaL_error( L, _( "'%s' is not a valid weapon set name." ), lua_tostring( L, 2 ) );
   } else if ( lua_isboolean( L, 2 ) )
      all = lua_toboolean( L, 2 );
   else if ( !lua_isnone( L, 2 ) )
      return qlua_invalidParameter( L, "pilotL_weapsetHeat" );

   const PilotWeaponSet *ws  = &p->weapon_sets[id];
   int                   n   = all ? array_size( p->outfits ) : array_size( ws->slots );
   int                   cnt = 0;
   // Heat values don't fall below 0, so 0 is a sound start for the maximum, and a set with nothing
   // to measure returns 0 twice.
   double                sum = 0., max = 0.;
   static const int      levels[] = { 0, 1, -1 };
   for ( int level : levels )
      for ( int i = 0; i < n; i++ ) {
         const PilotOutfitSlot *s = all ? p->outfits[i] : ws->slots[i].slot;
         int lev                  = all ? s->level : ws->slots[i].level;
         // This filter names what to leave out, so any kind besides afterburners and modifications
         // is measured, even one pilotL_isWeapon would reject.
         if ( lev != level || s->outfit == NULL ||
              s->outfit->type == OUTFIT_TYPE_AFTERBURNER ||
              s->outfit->type == OUTFIT_TYPE_MODIFICATION )
            continue;
         double h = pilotL_heat( s->heat_T );
         sum += h;
         max = ( h > max ) ? h : max;
         cnt++;
      }
   lua_pushnumber( L, ( cnt > 0 ) ? sum / cnt : 0. );
   lua_pushnumber( L, max );
   return 2;
}

/* Slots bound to a set first, by set, then unbound ones; ties by slot. */
static bool pilotL_activeBefore( const PilotOutfitSlot *a, const PilotOutfitSlot *b )
{
   // The cast turns -1, an unbound slot, into the largest unsigned value, which places it behind
   // the bound ones.
   unsigned int wa = (unsigned int)a->weapset, wb = (unsigned int)b->weapset;
   return ( wa != wb ) ? wa < wb : a->id < b->id;
}

// Expects a slot with an outfit and leaves one table on the stack for pilotL_actives to store.
static void pilotL_pushActive( lua_State *L, const PilotOutfitSlot *s )
{
   const Outfit *o = s->outfit;
   lua_newtable( L );
   lua_pushstring( L, o->name );
   lua_setfield( L, -2, "name" );
   lua_pushstring( L, outfit_getType( o ) );
   lua_setfield( L, -2, "type" );
   if ( o->type == OUTFIT_TYPE_AFTERBURNER ) {
      const AfterburnerSpec *afb = &o->u.afb;
      // With a base of 300 and a capacity of 100, 325 K gives x = 0.75 and a temp of 0.25. A zero
      // capacity reports 0 rather than dividing by it.
      double x = ( afb->heat_cap != 0. ) ? 1. - ( s->heat_T - afb->heat_base ) / afb->heat_cap : 1.;
      lua_pushnumber( L, 1. - pilotL_clamp01( x ) );
      lua_setfield( L, -2, "temp" );
   }
   // An unbound outfit gets no weapset field, so scripts can test it for nil.
   if ( s->weapset >= 0 ) {
      lua_pushinteger( L, s->weapset + 1 );
      lua_setfield( L, -2, "weapset" );
   }
   switch ( s->state ) {
   case PILOT_OUTFIT_ON: {
      double dur = outfit_duration( o );
      lua_pushstring( L, "on" );
      lua_setfield( L, -2, "state" );
      // Normally the timer's share of the duration: 3 of 12 gives 0.25. Without a finite timer the
      // duration itself is pushed, so scripts can't count on a value up to 1.
      lua_pushnumber( L, ( dur != 0. && isfinite( s->stimer ) ) ? s->stimer / dur : dur );
      lua_setfield( L, -2, "duration" );
      break;
   }
   case PILOT_OUTFIT_OFF:
      lua_pushstring( L, "off" );
      lua_setfield( L, -2, "state" );
      break;
   case PILOT_OUTFIT_COOLDOWN: {
      // Afterburners keep this 0. A modification with a cooldown of 8 and 2 on its timer reports
      // 0.25.
      double cd = 0.;
      if ( o->type == OUTFIT_TYPE_MODIFICATION ) {
         if ( o->u.mod.active )
            cd = ( o->u.mod.cooldown != 0. ) ? s->stimer / o->u.mod.cooldown : 0.;
         else
            cd = -s->stimer;
      }
      lua_pushstring( L, "cooldown" );
      lua_setfield( L, -2, "state" );
      lua_pushnumber( L, cd );
      lua_setfield( L, -2, "cooldown" );
      break;
   }
   default:
      lua_pushstring( L, "unknown" );
      lua_setfield( L, -2, "state" );
      break;
   }
}

// Lists active afterburners and modifications in slot order, or by weapon set when the second
// argument is true.
static int pilotL_actives( lua_State *L )
{
   Pilot *p    = luaL_validpilot( L, 1 );
   int    sort = lua_toboolean( L, 2 );
   // This temporary array holds pointers to slots the pilot owns, so sorting it leaves the ship's
   // own order alone and freeing it frees no slot.
   PilotOutfitSlot **slots = array_create( PilotOutfitSlot * );
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      if ( s->outfit != NULL && s->active &&
           ( s->outfit->type == OUTFIT_TYPE_AFTERBURNER ||
             s->outfit->type == OUTFIT_TYPE_MODIFICATION ) )
         array_push_back( &slots, s );
   }
   if ( sort )
      std::stable_sort( slots, slots + array_size( slots ), pilotL_activeBefore );
   lua_newtable( L );
   for ( int i = 0; i < array_size( slots ); i++ ) {
      pilotL_pushActive( L, slots[i] );
      lua_rawseti( L, -2, i + 1 );
   }
   array_free( slots );
   return 1;
}

// Gives one row per launcher or bay, without adding up weapons that share an ammo type.
static int pilotL_ammo( lua_State *L )
{
   Pilot *p = luaL_validpilot( L, 1 );
   int    n = 0;
   lua_newtable( L );
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const PilotOutfitSlot *s = p->outfits[i];
      if ( s->outfit == NULL ||
           !( outfit_isLauncher( s->outfit ) || s->outfit->type == OUTFIT_TYPE_FIGHTER_BAY ) )
         continue;
      // The ammo type comes from the weapon and not from what is loaded, so an empty launcher is
      // still listed, with quantity 0.
      const Outfit *ammo = outfit_ammo( s->outfit );
      if ( ammo == NULL )
         continue;
      lua_newtable( L );
      lua_pushstring( L, ammo->name );
      lua_setfield( L, -2, "name" );
      lua_pushinteger( L, s->u.ammo.outfit != NULL ? s->u.ammo.quantity : 0 );
      lua_setfield( L, -2, "quantity" );
      lua_rawseti( L, -2, ++n );
   }
   return 1;
}

static int pilotL_outfitByID( lua_State *L )
{
   Pilot      *p  = luaL_validpilot( L, 1 );
   lua_Integer id = luaL_checkinteger( L, 2 );
   // IDs start at 1 and count empty slots too. The test runs before the subtraction and index
   // below; an empty slot in range returns nil rather than an error.
   if ( id < 1 || id > array_size( p->outfits ) )
      return luaL_error( L, _( "Pilot '%s' outfit ID '%d' is out of range!" ), p->name, (int)id );
   const Outfit *o = p->outfits[id - 1]->outfit;
   if ( o == NULL )
      lua_pushnil( L );
   else
      lua_pushoutfit( L, o );
   return 1;
}

// Puts every slot back to its default outfit; a slot without a default ends up empty.
static int pilotL_outfitEquipDefaults( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p = luaL_validpilot( L, 1 );
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      // A running outfit is switched off while the slot still holds it, because the removal below
      // would leave nothing to switch off.
      if ( s->outfit != NULL && s->state == PILOT_OUTFIT_ON )
         pilot_outfitOff( p, s );
      pilot_rmOutfitRaw( p, s );
      if ( s->sslot != NULL && s->sslot->outfit != NULL )
         pilot_addOutfitRaw( p, s->sslot->outfit, s );
   }
   // The loop swaps outfits without updating stats, so this call has to follow it.
   pilot_calcStats( p );
   // Nothing is counted here; the 1 makes the outfitter lists refresh whenever the pilot is the
   // player.
   pilotL_outfitsChanged( p, 1 );
   return 0;
}

static int pilotL_fillAmmo( lua_State *L )
{
   QLUA_CHECKRW( L );
   pilot_fillAmmo( luaL_validpilot( L, 1 ) );
   return 0;
}

const luaL_Reg pilotL_outfitMethods[] = {
   { "activeWeapset", pilotL_activeWeapset },
   { "weapsetType", pilotL_weapsetType },
   { "weapsetHeat", pilotL_weapsetHeat },
   { "actives", pilotL_actives },
   { "ammo", pilotL_ammo },
   { "outfitByID", pilotL_outfitByID },
   { "outfitEquipDefaults", pilotL_outfitEquipDefaults },
   { "fillAmmo", pilotL_fillAmmo },
   { "outfitAdd", pilotL_outfitAdd },
   { "outfitRm", pilotL_outfitRm },
   { "outfits", pilotL_outfits },
   { "weapset", pilotL_weapset },
   { 0, 0 },
};
