/*
 * Script module outfit: read-only access to the outfit catalogue.
 */
#include "qlua_outfit.h"

#include <math.h>

#include "array.h"
#include "pilot.h"
#include "qlua_pilot.h"
#include "qlua_ship.h"
#include "ship.h"
#include "opengl_tex.h"
#include "qlua_tex.h"
#include "slots.h"

// Lets scripts look up outfits and read their figures without changing the catalogue. A handle's
// payload is one record pointer, written by lua_pushoutfit and read back by the check and
// conversion helpers. Apart from getAll and the equality test, the script methods first resolve
// argument 1 through luaL_validoutfit, so they take either a handle or an outfit name. They then
// push plain values, further handles or nothing at all. weapstats computes figures that a pilot's
// modifiers can scale, while specificstats copies the raw fields of the outfit's type into a
// table.
const Outfit **lua_pushoutfit( lua_State *L, const Outfit *o )
{
   // Passes the address of the pointer and the pointer's size, so the payload is the pointer
   // itself and not the record; the readers below dereference once to match.
   return (const Outfit **)qlua_pushValue( L, "outfit", &o, sizeof( o ) );
}

int lua_isoutfit( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "outfit" );
}

// Precondition: lua_isoutfit holds for ind. lua_touserdata gives NULL for a value that is not
// userdata, and the dereference here would then crash.
const Outfit *lua_tooutfit( lua_State *L, int ind )
{
   return *(const Outfit **)lua_touserdata( L, ind );
}

const Outfit *luaL_checkoutfit( lua_State *L, int ind )
{
   return *(const Outfit **)qlua_checkValue( L, ind, "outfit" );
}

// Resolves a handle directly and a string by name lookup. Script errors leave by a jump and do not
// come back, so callers can use the result without a NULL test.
const Outfit *luaL_validoutfit( lua_State *L, int ind )
{
   const Outfit *o = NULL;
   // The handle test comes first because lua_tooutfit does none. lua_isstring also accepts
   // numbers, so the number 5 is looked up as the name "5".
   if ( lua_isoutfit( L, ind ) )
      o = lua_tooutfit( L, ind );
   else if ( lua_isstring( L, ind ) )
      o = outfit_get( lua_tostring( L, ind ) );
   else {
      luaL_typerror( L, ind, "outfit" );
      return NULL;
   }
   // Covers both routes: a name that the lookup did not find and a handle whose stored pointer is
   // NULL.
   if ( o == NULL )
      luaL_error( L, _( "Outfit is invalid." ) );
   return o;
}

// Compares record addresses, so two separately pushed handles of one outfit are equal. Names are
// not resolved here: a string argument raises the type error.
static int outfitL_eq( lua_State *L )
{
   const Outfit *a = luaL_checkoutfit( L, 1 );
   const Outfit *b = luaL_checkoutfit( L, 2 );
   lua_pushboolean( L, a == b );
   return 1;
}

// Given a handle instead of a name, this pushes a second handle to the same record.
static int outfitL_get( lua_State *L )
{
   lua_pushoutfit( L, luaL_validoutfit( L, 1 ) );
   return 1;
}

static int outfitL_getAll( lua_State *L )
{
   lua_newtable( L );
   // Handles store addresses of array elements, so they hold only while outfit_stack stays where
   // it is in memory. C index 0 becomes script index 1.
   for ( int i = 0; i < array_size( outfit_stack ); i++ ) {
      lua_pushoutfit( L, &outfit_stack[i] );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

static int outfitL_name( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   // Also serves as __tostring, which has to yield a string; lua_pushstring would push nil for a
   // NULL name, hence the fallback.
   lua_pushstring( L, o->name != NULL ? _( o->name ) : "" );
   return 1;
}

// Gives the name without translation, which suits it for lookups and comparisons. A NULL name
// comes out as nil.
static int outfitL_nameRaw( lua_State *L )
{
   lua_pushstring( L, luaL_validoutfit( L, 1 )->name );
   return 1;
}

static int outfitL_type( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   // A type name set on the record itself wins over the general one derived from its type.
   lua_pushstring( L, o->type_name != NULL ? o->type_name : outfit_getType( o ) );
   return 1;
}

// Folds the fixed and turret variants of a weapon into one label. The labels are not translated,
// so scripts can compare against them.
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
   // The sign is dropped: stored values of -12 and 12 both come out as 12.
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
   // Pushes nil rather than skipping the value, so that the two booleans stay the fourth and fifth
   // results.
   if ( display != NULL )
      lua_pushstring( L, display );
   else
      lua_pushnil( L );
   lua_pushboolean( L, sp_required( o->slot.spid ) );
   lua_pushboolean( L, sp_exclusive( o->slot.spid ) );
   return 5;
}

// Returns no value at all, rather than nil, when there is no limit. An assignment sees nil either
// way, but a call that passes this result on as its last argument gets one argument fewer.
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
   // lua_pushboolean turns any nonzero value into true, so the masked bit needs no shifting.
   lua_pushboolean( L, luaL_validoutfit( L, 1 )->flags & OUTFIT_PROP_UNIQUE );
   return 1;
}

static int outfitL_shipstat( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   ShipStats     ss;
   // Works on a local set of stats: initialised first, then modified by this outfit's list, so the
   // result reflects this outfit alone and the catalogue stays untouched.
   ss_statsInit( &ss );
   ss_statsModFromList( &ss, o->stats );
   // With no name, NULL goes to ss_statsGetLua. A missing third argument reads as false.
   const char *name     = luaL_optstring( L, 2, NULL );
   int         internal = lua_toboolean( L, 3 );
   if ( ss_statsGetLua( L, &ss, name, internal ) != 0 )
      return 0;
   return 1;
}

/* Damage figures of a non-beam weapon, scaled by a pilot's modifiers. */
static int outfitL_weapstatsShot( lua_State *L, const Outfit *o, const Pilot *p )
{
   // Multipliers for damage, rate and energy; 1 leaves a figure unscaled, as when no pilot is
   // given. Launchers never change g, so their energy figure takes no pilot modifier.
   double        d = 1., r = 1., g = 1.;
   const Damage *dmg;
   if ( outfit_isLauncher( o ) ) {
      if ( p != NULL ) {
         d = p->stats.launch_damage;
         r = p->stats.launch_rate;
      }
      // A launcher's damage comes from its ammo; without ammo dmg is NULL and the method returns
      // no results.
      const Outfit *ammo = outfit_ammo( o );
      dmg                = ( ammo != NULL ) ? outfit_damage( ammo ) : NULL;
   } else if ( p != NULL && o->type == OUTFIT_TYPE_BOLT ) {
      d   = p->stats.fwd_damage;
      r   = p->stats.fwd_firerate;
      g   = p->stats.fwd_energy;
      dmg = outfit_damage( o );
   } else if ( p != NULL && o->type == OUTFIT_TYPE_TURRET_BOLT ) {
      d   = p->stats.tur_damage;
      r   = p->stats.tur_firerate;
      g   = p->stats.tur_energy;
      dmg = outfit_damage( o );
   } else if ( p == NULL )
      dmg = outfit_damage( o );
   else
      return 0;
   if ( dmg == NULL )
      return 0;
   // Shots per second: a delay of 0.5 with a rate modifier of 1.5 gives 3.
   double e = r / outfit_delay( o );
   double s, a;
   dtype_raw( dmg->type, &s, &a, NULL );
   // Averages the two damage type factors, then applies the damage modifier and the rate. Factors
   // 1.2 and 0.8 with d = 1 and e = 3 give v = 3, so a damage of 10 is reported as 30.
   double v = ( s + a ) * 0.5 * d * e;
   lua_pushnumber( L, dmg->damage * v );
   lua_pushnumber( L, dmg->disable * v );
   // A negative energy value counts as zero use here.
   lua_pushnumber( L, e * g * fmax( outfit_energy( o ), 0. ) );
   lua_pushnumber( L, outfit_range( o ) );
   // Launchers return a fifth value, the lock-on figure; the other weapons stop at four.
   if ( !outfit_isLauncher( o ) )
      return 4;
   lua_pushnumber( L, o->u.lau.lockon );
   return 5;
}

/* Damage figures of a beam: per second, weighted by the time it is on. */
static int outfitL_weapstatsBeam( lua_State *L, const Outfit *o, const Pilot *p )
{
   // h already contains the 0.5 that averages the two damage type factors, which is why the sums
   // below use s + a without halving.
   double e = 1., f = 1., h = 0.5;
   if ( p != NULL ) {
      int turret = ( o->type == OUTFIT_TYPE_TURRET_BEAM );
      // The inverse of the fire rate scales the delay: a rate of 2 halves the pause between bursts
      // and leaves the burst's duration alone.
      e          = 1. / ( turret ? p->stats.tur_firerate : p->stats.fwd_firerate );
      f          = turret ? p->stats.tur_energy : p->stats.fwd_energy;
      h          = 0.5 * ( turret ? p->stats.tur_damage : p->stats.fwd_damage );
   }
   const BeamSpec *b = &o->u.bem;
   double          s, a;
   if ( dtype_raw( b->dmg.type, &s, &a, NULL ) != 0 )
      return luaL_error( L, _( "Outfit has invalid damage type." ) );
   // Fraction of the time the beam is on. Duration 4 and delay 2 give 4 / 6, about 0.67; with a
   // fire rate of 2 the delay counts as 1 and the share rises to 0.8.
   double u = b->duration / ( b->delay * e + b->duration );
   lua_pushnumber( L, b->dmg.damage * ( s + a ) * h * u );
   lua_pushnumber( L, b->dmg.disable * ( s + a ) * h * u );
   // Fire rate has no factor of its own here, but it still raises the energy figure through u.
   lua_pushnumber( L, u * f * b->energy );
   lua_pushnumber( L, outfit_range( o ) );
   return 4;
}

static int outfitL_weapstats( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   // The pilot is optional: a second argument that is not a pilot handle is ignored, and the
   // figures come out unscaled.
   const Pilot  *p = lua_ispilot( L, 2 ) ? luaL_validpilot( L, 2 ) : NULL;
   if ( o->slot.type != OUTFIT_SLOT_WEAPON )
      return 0;
   // Beams have to branch off here, because the other helper works from a delay per shot and knows
   // no burst duration.
   if ( outfit_isBeam( o ) )
      return outfitL_weapstatsBeam( L, o, p );
   return outfitL_weapstatsShot( L, o, p );
}

/* Sets t[name] = value on the table at the top. */
static void outfitL_setNumber( lua_State *L, const char *name, double value )
{
   lua_pushnumber( L, value );
   // lua_setfield pops the value, which leaves the table on top again for the next call.
   lua_setfield( L, -2, name );
}

static void outfitL_setBool( lua_State *L, const char *name, int value )
{
   lua_pushboolean( L, value );
   lua_setfield( L, -2, name );
}

// Writes the damage keys straight into the table on top, not into a nested one, so scripts read
// the same keys for bolts, beams and ammo.
static void outfitL_setDamage( lua_State *L, const Damage *dmg )
{
   outfitL_setNumber( L, "penetration", dmg->penetration );
   outfitL_setNumber( L, "damage", dmg->damage );
   outfitL_setNumber( L, "disable", dmg->disable );
}

static int outfitL_specificstats( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   lua_newtable( L );
   // The key is set only for turrets; for the rest it is absent and reads as nil, which scripts
   // treat as false.
   if ( outfit_isTurret( o ) )
      outfitL_setBool( L, "isturret", 1 );
   // Each case reads the member of u that belongs to the type. Types without a case get the table
   // without type-specific keys, never nil.
   switch ( o->type ) {
   case OUTFIT_TYPE_BOLT:
   case OUTFIT_TYPE_TURRET_BOLT: {
      const BoltSpec *b = &o->u.blt;
      // Pairs each script key with its field; a new entry here is enough to expose another number.
      const struct {
         const char *name;
         double      value;
      } fields[] = {
         { "delay", b->delay },         { "speed", b->speed },
         { "range", b->range },         { "falloff", b->falloff },
         { "energy", b->energy },       { "heatup", b->heatup },
         { "heat", b->heat },           { "rdr_range", b->rdr_range },
         { "rdr_range_max", b->rdr_range_max }, { "swivel", b->swivel },
      };
      for ( const auto &f : fields )
         outfitL_setNumber( L, f.name, f.value );
      outfitL_setDamage( L, &b->dmg );
      break;
   }
   case OUTFIT_TYPE_BEAM:
   case OUTFIT_TYPE_TURRET_BEAM: {
      const BeamSpec *b = &o->u.bem;
      const struct {
         const char *name;
         double      value;
      } fields[] = {
         { "delay", b->delay },   { "warmup", b->warmup }, { "duration", b->duration },
         { "min_duration", b->min_duration }, { "range", b->range }, { "turn", b->turn },
         { "energy", b->energy }, { "heatup", b->heatup }, { "heat", b->heat },
      };
      for ( const auto &f : fields )
         outfitL_setNumber( L, f.name, f.value );
      outfitL_setDamage( L, &b->dmg );
      break;
   }
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER: {
      const LauncherSpec *l = &o->u.lau;
      outfitL_setNumber( L, "delay", l->delay );
      lua_pushinteger( L, l->amount );
      lua_setfield( L, -2, "amount" );
      const struct {
         const char *name;
         double      value;
      } fields[] = {
         { "reload_time", l->reload_time }, { "lockon", l->lockon },
         { "rdr_range", l->rdr_range },     { "rdr_range_max", l->rdr_range_max },
         { "arc", l->arc },                 { "swivel", l->swivel },
      };
      for ( const auto &f : fields )
         outfitL_setNumber( L, f.name, f.value );
      const Outfit *ammo = outfit_ammo( o );
      // The type test guards the read of u.amm below. Without matching ammo the table keeps the
      // launcher's own keys and lacks speed, turn, thrust, energy, seek, smart and the damage
      // keys.
      if ( ammo == NULL || ammo->type != OUTFIT_TYPE_AMMO )
         break;
      const AmmoSpec *a = &ammo->u.amm;
      outfitL_setNumber( L, "speed", a->speed );
      outfitL_setNumber( L, "turn", a->turn );
      outfitL_setNumber( L, "thrust", a->thrust );
      outfitL_setNumber( L, "energy", a->energy );
      outfitL_setBool( L, "seek", outfit_isSeeker( ammo ) );
      outfitL_setBool( L, "smart", a->ai == AMMO_AI_SMART );
      outfitL_setDamage( L, &a->dmg );
      break;
   }
   case OUTFIT_TYPE_FIGHTER_BAY: {
      const FighterBaySpec *b    = &o->u.bay;
      const Outfit         *ftr  = b->ammo;
      // Follows the chain from bay to fighter outfit to ship, testing the type before u.ftr is
      // read. If a link is missing, the ship key is left out and the bay's own numbers are still
      // set.
      const Ship           *ship = ( ftr != NULL && ftr->type == OUTFIT_TYPE_FIGHTER )
                                      ? ship_getW( ftr->u.ftr.ship )
                                      : NULL;
      if ( ship != NULL ) {
         lua_pushship( L, ship );
         lua_setfield( L, -2, "ship" );
      }
      outfitL_setNumber( L, "delay", b->delay );
      lua_pushinteger( L, b->amount );
      lua_setfield( L, -2, "amount" );
      outfitL_setNumber( L, "reload_time", b->reload_time );
      break;
   }
   case OUTFIT_TYPE_AFTERBURNER: {
      const AfterburnerSpec *a = &o->u.afb;
      const struct {
         const char *name;
         double      value;
      } fields[] = {
         { "thrust", a->thrust },     { "speed", a->speed },   { "energy", a->energy },
         { "mass_limit", a->mass_limit }, { "heatup", a->heatup }, { "heat", a->heat },
         { "heat_cap", a->heat_cap }, { "heat_base", a->heat_base },
      };
      for ( const auto &f : fields )
         outfitL_setNumber( L, f.name, f.value );
      break;
   }
   default:
      break;
   }
   return 1;
}

// The closing pair of zeros marks the end for code that walks the table, so new methods go above
// it.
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
   { "weapstats", outfitL_weapstats },
   { "specificstats", outfitL_specificstats },
   { 0, 0 },
};
