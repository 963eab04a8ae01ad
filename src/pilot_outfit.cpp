/*
 * Outfits on a pilot: slots, fitting, spaceworthiness and the one place
 * that derives a pilot's figures from its ship, outfits and stats.
 */
#include "pilot_outfit.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "array.h"
#include "conf.h"
#include "gettext.h"
#include "gui.h"
#include "log.h"
#include "opengl_tex.h"
#include "outfit.h"
#include "pgrid.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qorv.h"
#include "slots.h"
#include "sound.h"

/* Heat capacity per kilogram of steel and its density, for slots and hulls. */
#define HEAT_CAPACITY_STEEL 0.49
#define DENSITY_STEEL 7880.

/* A modification that can be switched on and off. */
static int pilot_outfitToggles( const Outfit *o )
{
   // A passive modification gets 0 here, and pilot_calcOutfits then counts its stats at any time.
   // One that toggles counts only while its state is on.
   return o->type == OUTFIT_TYPE_MODIFICATION &&
          ( o->u.mod.active || o->u.mod.ref_ontoggle > 0 );
}

/* Adds d to the kind counters of the outfit. */
static void pilot_countOutfit( Pilot *p, const Outfit *o, int d )
{
   // The turret test comes first, so a turret that fires bolts raises nturrets and not ncannons.
   // Beams are counted apart from this choice: a beam that is also a turret raises both nturrets
   // and nbeams.
   if ( outfit_isTurret( o ) )
      p->nturrets += d;
   else if ( o->type == OUTFIT_TYPE_BOLT )
      p->ncannons += d;
   if ( o->type == OUTFIT_TYPE_AFTERBURNER )
      p->nafterburners += d;
   if ( outfit_isBeam( o ) )
      p->nbeams += d;
}

// Fits the outfit without recomputing the pilot's figures, so the caller must run pilot_calcStats
// afterwards, as pilot_addOutfitLoaded does. The slot has to be empty: an outfit still in it would
// be overwritten without its kind counters being taken back.
int pilot_addOutfitRaw( Pilot *p, const Outfit *o, PilotOutfitSlot *s )
{
   s->outfit = o;
   s->timer  = 0.;
   pilot_countOutfit( p, o, 1 );
   // Beam id 0 stands for no running beam; pilot_outfitOffSlot ends a beam only when the id
   // differs from it.
   if ( outfit_isBeam( o ) )
      s->u.beamid = 0;
   else if ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY ) {
      s->u.ammo.outfit       = NULL;
      s->u.ammo.quantity     = 0;
      s->u.ammo.lockon_timer = 0.;
      s->u.ammo.in_arc       = 0;
   }

   // The active field says that the outfit works only when used. It decides whether
   // pilot_outfitOffSlot may send the slot into cooldown and whether pilot_calcOutfits waits for
   // the on state.
   switch ( o->type ) {
   case OUTFIT_TYPE_BOLT:
   case OUTFIT_TYPE_BEAM:
   case OUTFIT_TYPE_TURRET_BOLT:
   case OUTFIT_TYPE_TURRET_BEAM:
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER:
   case OUTFIT_TYPE_FIGHTER_BAY:
   case OUTFIT_TYPE_AFTERBURNER:
      s->active = 1;
      break;
   default:
      s->active = pilot_outfitToggles( o );
      break;
   }

   /* Its shots' sprites decode on the pool now rather than in the frame
    * of the first shot. */
   if ( outfit_isBolt( o ) ) {
      gl_texPrepare( o->u.blt.gfx_space );
      gl_texPrepare( o->u.blt.gfx_end );
   }
   // What a fighter bay holds is an outfit too, but not of the ammunition type, so the type is
   // checked before the ammunition's own fields are read.
   const Outfit *ammo = outfit_ammo( o );
   if ( ammo != NULL && ammo->type == OUTFIT_TYPE_AMMO )
      gl_texPrepare( ammo->u.amm.gfx_space );

   /* A slot is a small steel sphere of the outfit's mass. */
   double m      = o->mass * 1000.;
   s->heat_T     = 250.;
   s->heat_start = 250.;
   // The mass in kilograms is held at 1 or more, so even a massless outfit keeps some heat
   // capacity.
   s->heat_C     = HEAT_CAPACITY_STEEL * ( ( m > 1. ) ? m : 1. );
   // The bracket is the cube of the sphere's radius, so the power of 2/3 gives the radius squared;
   // with 2 pi this is half the sphere's surface. For 10 t, m is 10000, the cubed radius about
   // 0.303, its square about 0.451 and the area about 2.83.
   s->heat_area  = 2. * M_PI * pow( m * 3. / ( 4. * M_PI * DENSITY_STEEL ), 2. / 3. );
   // The record of live slots describes the old fitting, so it is dropped. Null marks it as
   // absent, which readers such as pilots_prefetch have to test for.
   free( p->outfits_live );
   p->outfits_live = NULL;
   return 0;
}

// Returns 1 when the slot was already empty and 0 when an outfit was taken out. Like
// pilot_addOutfitRaw it leaves the recount to the caller.
int pilot_rmOutfitRaw( Pilot *p, PilotOutfitSlot *s )
{
   if ( s->outfit == NULL )
      return 1;
   // This has to come while the outfit is still in the slot, as pilot_outfitOff does nothing for
   // an empty one. It also refuses while the pilot is disabled or cooling down.
   if ( s->state == PILOT_OUTFIT_ON )
      pilot_outfitOff( p, s );
   pilot_countOutfit( p, s->outfit, -1 );
   s->outfit = NULL;
   /* Even when switching off was refused, an empty slot cannot stay on. */
   s->state = PILOT_OUTFIT_OFF;
   // pilot_calcOutfits sets this pointer when it meets an afterburner, but the recount never
   // clears it, so it would otherwise go on naming an emptied slot.
   if ( p->afterburner == s )
      p->afterburner = NULL;
   free( p->outfits_live );
   p->outfits_live = NULL;
   return 0;
}

// Returns -1 for a missing pilot or slot, else the result of pilot_rmOutfitRaw. The figures are
// recomputed even when the slot was already empty.
int pilot_rmOutfit( Pilot *p, PilotOutfitSlot *s )
{
   if ( p == NULL )
      return -1;
   if ( s == NULL ) {
      WARN( "Pilot '%s': Trying to remove outfit but %s", p->name, _( "Nothing selected." ) );
      return -1;
   }
   int ret = pilot_rmOutfitRaw( p, s );
   pilot_calcStats( p );
   return ret;
}

// Returns null when the outfit may go in, else the translated reason why not. Only the slot's fit
// and the exclusion rules are looked at; CPU and the other figures are judged by
// pilot_reportSpaceworthy once the outfit is in.
const char *pilot_canEquip( const Pilot *p, const PilotOutfitSlot *s, const Outfit *o )
{
   if ( p == NULL || s == NULL )
      return _( "Nothing selected." );
   // No outfit means the slot is to be emptied, which is allowed here even for a required slot.
   if ( o == NULL )
      return NULL;
   if ( !outfit_fitsSlot( o, &s->sslot->slot ) )
      return _( "Does not fit slot." );
   // The slot s is searched along with the others, so swapping an outfit for one with the same
   // limit needs the old one taken out first.
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const Outfit *other = p->outfits[i]->outfit;
      if ( other == NULL )
         continue;
      if ( o->limit != NULL && other->limit != NULL && strcmp( o->limit, other->limit ) == 0 )
         return _( "Already have an outfit of this type installed" );
   }
   // Unique outfits are matched by pointer, so this relies on one shared Outfit record per kind.
   if ( o->flags & OUTFIT_PROP_UNIQUE )
      for ( int i = 0; i < array_size( p->outfits ); i++ )
         if ( p->outfits[i]->outfit == o )
            return _( "Can only install unique outfit once." );
   return NULL;
}

int pilot_slotsCheckSafety( const Pilot *p )
{
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const PilotOutfitSlot *s = p->outfits[i];
      if ( s->outfit != NULL && !outfit_fitsSlot( s->outfit, &s->sslot->slot ) )
         return 0;
   }
   return 1;
}

int pilot_slotsCheckRequired( const Pilot *p )
{
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const PilotOutfitSlot *s = p->outfits[i];
      if ( s->sslot->required && s->outfit == NULL )
         return 0;
   }
   return 1;
}

// Returns the number of failed checks, 0 meaning spaceworthy. The figures are read as they stand,
// so pilot_calcStats must have run since the last change of fitting. A null buf only counts.
int pilot_reportSpaceworthy( const Pilot *p, char *buf, int bufSize )
{
   // Armour has to be above zero, while the other figures merely must not be negative: a ship
   // without a shield passes. The texts are only marked for translation here and translated when
   // printed.
   const struct {
      int         fails;
      const char *msg;
   } checks[] = {
      { !pilot_slotsCheckSafety( p ), N_( "Some outfits are in incompatible slots" ) },
      { !pilot_slotsCheckRequired( p ), N_( "Not All Core Slots are equipped" ) },
      { p->cpu < 0, N_( "Insufficient CPU" ) },
      { p->thrust < 0., N_( "Insufficient Thrust" ) },
      { p->speed < 0., N_( "Insufficient Speed" ) },
      { p->turn < 0., N_( "Insufficient Turn" ) },
      { p->armour <= 0., N_( "Insufficient Armor" ) },
      { p->armour_regen < 0., N_( "Insufficient Armor Regeneration\n" ) },
      { p->shield < 0., N_( "Insufficient Shield" ) },
      { p->shield_regen < 0., N_( "Insufficient Shield Regeneration" ) },
      { p->energy_max < 0., N_( "Insufficient Energy" ) },
      { p->energy_regen < 0., N_( "Insufficient Energy Regeneration" ) },
      { p->fuel_max < 0., N_( "Insufficient Fuel Maximum" ) },
      { p->fuel_consumption < 0., N_( "Insufficient Fuel Consumption" ) },
      { p->fuel_regen < 0., N_( "Insufficient Fuel Regeneration" ) },
      { p->cargo_free < 0, N_( "Insufficient Cargo Space" ) },
   };
   int failed = 0, pos = 0;
   for ( const auto &c : checks ) {
      if ( !c.fails )
         continue;
      failed++;
      if ( buf == NULL || pos >= bufSize - 1 )
         continue;
      int n = snprintf( &buf[pos], bufSize - pos, "!! %s\n", _( c.msg ) );
      // snprintf returns the length the whole line would have had, so pos may end beyond the
      // buffer. The test above then skips further writing while failures are still counted. A
      // negative result, an error, adds nothing.
      pos += ( n > 0 ) ? n : 0;
   }
   if ( buf != NULL && bufSize > 0 && pos == 0 )
      snprintf( buf, bufSize, "%s", _( "Spaceworthy" ) );
   return failed;
}

/* Folds the pilot's intrinsic record into its working stats, row by row. */
static void pilot_mergeIntrinsic( ShipStats *stats, const ShipStats *intrinsic )
{
   // Each row of the table gives a field's byte offset, so one loop serves both records. Factors
   // multiply (1.2 with an intrinsic 1.5 gives 1.8), absolute values add and flags are joined by
   // or. An intrinsic factor must therefore be 1, not 0, to have no effect.
   for ( int i = 0; i < SS_TYPE_SENTINEL; i++ ) {
      const ShipStatsLookup *sl = &ss_lookup[i];
      if ( sl->name == NULL )
         continue;
      char       *dst = (char *)stats + sl->offset;
      const char *src = (const char *)intrinsic + sl->offset;
      switch ( sl->data ) {
      case SS_DATA_TYPE_DOUBLE:
         *(double *)dst *= *(const double *)src;
         break;
      case SS_DATA_TYPE_DOUBLE_ABSOLUTE:
      case SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT:
         *(double *)dst += *(const double *)src;
         break;
      case SS_DATA_TYPE_INTEGER:
         *(int *)dst = ss_intSum( *(int *)dst, *(const int *)src );
         break;
      case SS_DATA_TYPE_BOOLEAN:
         *(int *)dst = *(int *)dst || *(const int *)src;
         break;
      }
   }
}

/* Sums what the slots' outfits contribute (CPU, mass, stat lists). */
static void pilot_calcOutfits( Pilot *p )
{
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      const Outfit    *o = s->outfit;
      if ( o == NULL )
         continue;
      // CPU use is gathered as a negative number, whichever sign the outfit's value has;
      // pilot_calcDerived adds the capacity later. Outfits of 20 and 30 leave -50 here.
      p->cpu = ss_toInt( p->cpu - fabs( o->cpu ) );
      p->mass_outfit += o->mass;
      // Mass in required slots also enters base_mass, which sizes the hull for heat. It does not
      // weigh twice, as the flying mass is built from mass_outfit and the ship's own mass.
      if ( sp_required( o->slot.spid ) )
         p->base_mass += o->mass;
      // Only what is aboard weighs; deployed fighters are not in quantity.
      if ( outfit_ammo( o ) != NULL && s->u.ammo.outfit != NULL && s->u.ammo.quantity > 0 )
         p->mass_outfit += s->u.ammo.quantity * s->u.ammo.outfit->mass;

      if ( o->type == OUTFIT_TYPE_AFTERBURNER ) {
         p->afterburner = s;
         // Afterburners are fitted with active set, so their stats and drain count only while
         // burning. The drain comes off the base regeneration, before pilot_calcDerived applies
         // energy_regen_mod to it.
         if ( !s->active || s->state == PILOT_OUTFIT_ON ) {
            ss_statsModFromList( &p->stats, o->stats );
            pilot_setFlag( p, PILOT_AFTERBURNER );
            p->energy_regen -= o->u.afb.energy;
         }
      } else if ( o->type == OUTFIT_TYPE_MODIFICATION && s->active &&
                  s->state != PILOT_OUTFIT_ON )
         continue;
      else
         ss_statsModFromList( &p->stats, o->stats );
   }
}

/* The figures that follow from the ship's values and the working stats. */
static void pilot_calcDerived( Pilot *p )
{
   const Ship *ship = p->ship;
   ShipStats  *s    = &p->stats;

   // Most figures follow one pattern: base plus flat bonus, times the factor. The malus of a
   // regeneration is subtracted last, so the factor does not scale it: base 2, bonus 1, factor 1.5
   // and malus 0.5 give 4.
   p->fuel_regen += s->fuel_regen;
   p->fuel_max += s->fuel;
   p->armour_max = ( p->armour_max + s->armour ) * s->armour_mod;
   p->shield_max = ( p->shield_max + s->shield ) * s->shield_mod;
   p->energy_max = ( p->energy_max + s->energy ) * s->energy_mod;
   p->armour_regen =
      ( p->armour_regen + s->armour_regen ) * s->armour_regen_mod - s->armour_regen_malus;
   p->shield_regen =
      ( p->shield_regen + s->shield_regen ) * s->shield_regen_mod - s->shield_regen_malus;
   p->energy_regen =
      ( p->energy_regen + s->energy_regen ) * s->energy_regen_mod - s->energy_regen_malus;
   p->rdr_range      = ( p->rdr_range + s->rdr_range ) * s->rdr_range_mod;
   p->rdr_jump_range = ( p->rdr_jump_range + s->rdr_jump_range ) * s->rdr_jump_range_mod;

   /* Whole counts are taken from sums of many figures, each in range,
    * that together need not be: they are held within what they fit. */
   float cpu  = (float)fmin( fmax( ship->cpu + s->cpu_max, -FLT_MAX ), FLT_MAX );
   // The capacity is rounded down: (50 + 7) * 1.5 is 85.5 and becomes 85. With -50 gathered from
   // the outfits, p->cpu ends as 35 free; a negative result means too much is fitted.
   p->cpu_max = ss_toInt( floor( cpu * s->cpu_mod ) );
   p->cpu     = ss_intSum( p->cpu, p->cpu_max );

   s->engine_limit *= s->engine_limit_rel;
   p->cap_cargo   = ( ship->cargo + s->cargo ) * s->cargo_mod;
   p->thrust_base = fmax( 1e-4, ( ship->thrust + s->thrust ) * s->thrust_mod );
   // The turn bonus is given in degrees and turned into radians before it is added to the ship's
   // value. The three base figures are kept just above zero whatever the penalties.
   p->turn_base   = fmax( 1e-4, ( ship->turn + s->turn * M_PI / 180. ) * s->turn_mod );
   p->speed_base  = fmax( 1e-4, ( ship->speed + s->speed ) * s->speed_mod );
   // While the afterburner burns the speed cap is left alone. Its removal comes through
   // pilot_afterburnOver, which clears the flag first and so lets this line restore the cap.
   if ( !pilot_isFlag( p, PILOT_AFTERBURNER ) )
      p->solid->speed_max = p->speed_base;
   p->dmg_absorb = fmin( 1., fmax( 0., ship->absorb + s->absorb ) );
}

/* Game and sound speed follow the player's ship's time constant. */
static void pilot_resetGameSpeed( const Pilot *p )
{
   // In cinematics the player's chosen speed alone sets the pace, so neither the ship nor its
   // outfits alter it.
   if ( player_isFlag( PLAYER_CINEMATICS ) )
      dt_mod = player.speed;
   else
      dt_mod = conf.dt_mod * p->stats.time_mod * p->ship->time_mod * player.speed;
   if ( !sound_disabled )
      sound_setSpeed( dt_mod );
}

// Rebuilds the figures from the ship's values instead of adjusting the old ones, so calling it
// repeatedly does not pile up bonuses. Call it after any change of outfits, outfit state,
// ammunition or intrinsic stats.
void pilot_calcStats( Pilot *p )
{
   const Ship *ship     = p->ship;
   // Kept before the stats are overwritten, to tell at the end whether the time factor changed.
   double      time_mod = p->stats.time_mod;

   p->solid->mass      = ship->mass;
   p->base_mass        = ship->mass;
   p->cpu              = 0;
   p->cap_cargo        = ship->cargo;
   p->fuel_consumption = ship->fuel_consumption;
   p->fuel_max         = ship->fuel;
   p->fuel_regen       = ship->fuel_regen;
   p->armour_max       = ship->armour;
   p->armour_regen     = ship->armour_regen;
   p->shield_max       = ship->shield;
   p->shield_regen     = ship->shield_regen;
   p->energy_max       = ship->energy;
   p->energy_regen     = ship->energy_regen;
   p->dmg_absorb       = ship->absorb;
   p->rdr_range        = ship->rdr_range;
   p->rdr_jump_range   = ship->rdr_jump_range;
   p->stats            = ship->stat_values;
   p->mass_outfit      = 0.;

   // The order matters: outfits first change the working stats, the intrinsic record is folded in
   // next, and only then are the final figures derived from the sum of both.
   pilot_calcOutfits( p );
   pilot_mergeIntrinsic( &p->stats, &p->intrinsic_stats );
   pilot_calcDerived( p );

   /* Old ratios are not kept: only what no longer fits is cut. */
   p->armour = fmin( fmax( p->armour, 0. ), p->armour_max );
   p->shield = fmin( fmax( p->shield, 0. ), p->shield_max );
   p->energy = fmin( fmax( p->energy, 0. ), p->energy_max );
   p->fuel   = fmin( p->fuel, p->fuel_max );

   p->mass_cargo = 0.;
   for ( int i = 0; i < array_size( p->commodities ); i++ )
      p->mass_cargo += p->commodities[i].quantity;
   // This goes negative when the capacity has shrunk below the load, which pilot_reportSpaceworthy
   // reports.
   p->cargo_free = ss_toInt( p->cap_cargo - p->mass_cargo );

   // Each part has its own factor, and outfits have none: cargo 100 at inertia 0.5, outfits 30 and
   // a hull of 200 at mass_mod 0.9 give 50 + 30 + 180 = 260.
   p->solid->mass = p->stats.cargo_inertia * p->mass_cargo + p->mass_outfit +
                    ship->mass * p->stats.mass_mod;

   /* The hull radiates and conducts as a steel sphere of its base mass. */
   double m     = 1000. * p->base_mass;
   p->heat_emis = 0.8;
   p->heat_cond = 54.;
   p->heat_C    = HEAT_CAPACITY_STEEL * m;
   // Unlike a slot, the hull counts the whole sphere. Better heat dissipation is modelled as a
   // larger surface.
   p->heat_area = 4. * M_PI * p->stats.heat_dissipation *
                  pow( m * 3. / ( 4. * M_PI * DENSITY_STEEL ), 2. / 3. );

   // Needs the final mass, the base figures and the engine limit, so it comes after all of them.
   pilot_updateMass( p );
   gui_setGeneric( p );
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ )
      pilot_weapSetUpdateRange( p, &p->weapon_sets[i] );

   // Only the player's pilot drives the game speed, and it is set anew only when the time factor
   // really changed.
   if ( pilot_isFlag( p, PILOT_PLAYER ) && p->stats.time_mod != time_mod )
      pilot_resetGameSpeed( p );
   pgrid_noteSignature( p );
}

// Derives turn, thrust and speed from their base values and the current mass. It always starts
// from the base values, so it can be repeated without wearing them down.
void pilot_updateMass( Pilot *p )
{
   double mass = p->solid->mass;
   double f    = 1.;
   if ( p->stats.engine_limit > 0. && mass > p->stats.engine_limit )
      f = pow( p->stats.engine_limit / mass, 3. );
   // Above the engine limit the ship fades with the cube of the overload: a limit of 100 and a
   // mass of 125 give 0.8 cubed, 0.512. A limit of 0 means none. thrust_base is an acceleration,
   // hence the product with the mass.
   p->turn   = p->turn_base * f;
   p->thrust = p->thrust_base * mass * f;
   p->speed  = p->speed_base * f;

   /* A speed limit is met by trading thrust for top speed. */
   if ( pilot_isFlag( p, PILOT_HASSPEEDLIMIT ) ) {
      double l = p->speed_limit;
      // Top speed is taken as speed + thrust / (3 * mass), and this sum is made to equal the
      // limit. With limit 100, mass 10 and thrust 900 the thrust is worth 30, so speed becomes 70.
      // Thrust 2400 would leave 20, below half the limit, so speed becomes 50 and thrust is cut to
      // 1500, again reaching 100.
      p->speed = l - p->thrust / ( 3. * mass );
      if ( p->speed < l / 2. ) {
         p->speed  = l / 2.;
         p->thrust = ( l - l / 2. ) * 3. * mass;
      }
   }
   p->thrust = fmax( p->thrust, 1e-4 );
   p->turn   = fmax( p->turn, 1e-4 );
   p->speed  = fmax( p->speed, 1e-4 );
}

// Unique outfits add nothing to the price, and neither do cargo or loaded ammunition.
int64_t pilot_worth( const Pilot *p )
{
   int64_t price = ship_basePrice( p->ship );
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const Outfit *o = p->outfits[i]->outfit;
      if ( o != NULL && !( o->flags & OUTFIT_PROP_UNIQUE ) )
         price = ship_priceSum( price, o->price );
   }
   return price;
}

/* Sum of damage per second over the pilot's bolts and beams. */
static double pilot_dps( const Pilot *p )
{
   double dps = 0.;
   for ( int i = 0; i < array_size( p->outfit_weapon ); i++ ) {
      const Outfit *o = p->outfit_weapon[i].outfit;
      if ( o == NULL || !( outfit_isBolt( o ) || outfit_isBeam( o ) ) )
         continue;
      double dmg = outfit_damage( o )->damage, delay = outfit_delay( o );
      // An outfit without damage or delay is left out, which also avoids dividing by zero. Damage
      // 20 every 0.5 seconds adds 40.
      if ( dmg > 0. && delay > 0. )
         dps += dmg / delay;
   }
   return dps;
}

// Gives the pilot's share of both pilots' firepower, from 0 to 1: 30 against 10 is 0.75. Launchers
// and bays do not count, so a pilot armed only with them gets 0.
double pilot_reldps( const Pilot *p, const Pilot *other )
{
   if ( array_size( p->outfit_weapon ) == 0 )
      return 0.;
   double own = pilot_dps( p ), theirs = pilot_dps( other );
   if ( own > 1e-6 && theirs > 1e-6 )
      return own / ( own + theirs );
   // At least one side is practically unarmed here, so a share would mean little: any firepower of
   // one's own gives 1, none gives 0.
   return ( own > 0. ) ? 1. : 0.;
}

void pilot_getMount( const Pilot *p, const PilotOutfitSlot *s, Vec2 *v )
{
   const Ship *ship = p->ship;
   double      a;
   if ( ship->gfx_space != NULL )
      a = ( p->tsy * ship->gfx_space->sx + p->tsx ) * ship->frame_angle;
   else
      a = p->solid->dir; /* A model turns smoothly, without sprite steps. */
   const ShipMount *m = &s->sslot->mount;
   double           x = m->x * cos( a ) - m->y * sin( a );
   // The mount is turned with the ship, then its y is flattened by 0.707 for the tilted view; the
   // height is added afterwards, unflattened. A mount at (10, 0) with height 2 on a ship facing 90
   // degrees lands at about (0, 9.07).
   double           y = ( m->x * sin( a ) + m->y * cos( a ) ) * M_SQRT1_2 + m->h;
   vect_cset( v, x, y );
}

/*
 * Ammunition and fighters.
 */

int pilot_maxAmmoO( const Pilot *p, const Outfit *o )
{
   if ( o == NULL )
      return 0;
   // The capacity is rounded to the nearest whole: 10 rounds at a factor of 1.25 give 12.5, so 13.
   // The stats must be up to date.
   if ( outfit_isLauncher( o ) )
      return ss_toInt( round( p->stats.ammo_capacity * o->u.lau.amount ) );
   if ( o->type == OUTFIT_TYPE_FIGHTER_BAY )
      return ss_toInt( round( p->stats.fbay_capacity * o->u.bay.amount ) );
   return 0;
}

int pilot_slotUsesAmmo( const PilotOutfitSlot *s )
{
   const Outfit *o = s->outfit;
   return o != NULL && ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY );
}

// Returns how many were really added, 0 when refused. The result can be negative: if the capacity
// has dropped below what is loaded, the surplus is cut.
int pilot_addAmmo( Pilot *p, PilotOutfitSlot *s, const Outfit *ammo, int quantity )
{
   const Outfit *o = s->outfit;
   if ( o == NULL ) {
      WARN( "Pilot '%s': Trying to add ammo to unequipped slot.", p->name );
      return 0;
   }
   int bay = ( o->type == OUTFIT_TYPE_FIGHTER_BAY );
   if ( !outfit_isLauncher( o ) && !bay ) {
      WARN( "Pilot '%s': Trying to add ammo to non-launcher/fighterbay type outfit '%s'",
            p->name, o->name );
      return 0;
   }
   if ( ammo->type != OUTFIT_TYPE_AMMO && ammo->type != OUTFIT_TYPE_FIGHTER ) {
      WARN( "Pilot '%s': Trying to add non-ammo/fighter type outfit '%s' as ammo.", p->name,
            ammo->name );
      return 0;
   }
   if ( bay && ammo->type == OUTFIT_TYPE_AMMO ) {
      WARN( "Pilot '%s': Trying to add ammo '%s' as fighter bay '%s' ammo", p->name,
            ammo->name, o->name );
      return 0;
   }
   if ( !bay && ammo->type == OUTFIT_TYPE_FIGHTER ) {
      WARN( "Pilot '%s': Trying to add fighter '%s' as launcher '%s' ammo", p->name,
            ammo->name, o->name );
      return 0;
   }
   // Another kind of ammunition may replace the old one only once the slot has run empty.
   if ( s->u.ammo.outfit != NULL && s->u.ammo.outfit != ammo && s->u.ammo.quantity > 0 ) {
      WARN( "Pilot '%s': Trying to add ammo to outfit that already has ammo.", p->name );
      return 0;
   }

   int old            = s->u.ammo.quantity;
   int q              = old + quantity;
   // Deployed units keep their place reserved. With a maximum of 10 and 3 deployed there is room
   // for 7, so adding 4 to 5 stops at 7 and returns 2.
   int room           = pilot_maxAmmoO( p, o ) - s->u.ammo.deployed;
   s->u.ammo.outfit   = ammo;
   s->u.ammo.quantity = ( q < room ) ? q : room;
   p->mass_outfit += ( s->u.ammo.quantity - old ) * ammo->mass;
   pilot_updateMass( p );
   // The recount takes the ammunition's mass from the slots, so the new quantity has to be stored
   // before it.
   pilot_calcStats( p );
   return s->u.ammo.quantity - old;
}

int pilot_rmAmmo( Pilot *p, PilotOutfitSlot *s, int quantity )
{
   const Outfit *o = s->outfit;
   if ( o == NULL ) {
      WARN( "Pilot '%s': Trying to remove ammo from unequipped slot.", p->name );
      return 0;
   }
   if ( !outfit_isLauncher( o ) && o->type != OUTFIT_TYPE_FIGHTER_BAY ) {
      WARN( "Pilot '%s': Trying to remove ammo from non-launcher/fighter bay type outfit '%s'",
            p->name, o->name );
      return 0;
   }
   if ( s->u.ammo.outfit == NULL )
      return 0;
   // No more is taken than there is. The slot keeps its ammunition type even at zero, which
   // pilot_addAmmo accepts when another kind follows.
   int n = ( quantity < s->u.ammo.quantity ) ? quantity : s->u.ammo.quantity;
   s->u.ammo.quantity -= n;
   p->mass_outfit -= n * s->u.ammo.outfit->mass;
   pilot_updateMass( p );
   pilot_calcStats( p );
   return n;
}

int pilot_addOutfitLoaded( Pilot *p, const Outfit *o, PilotOutfitSlot *s )
{
   pilot_addOutfitRaw( p, o, s );
   // The stats are brought up to date before loading, as the new outfit may itself change the
   // ammunition capacity that pilot_maxAmmoO reads.
   pilot_calcStats( p );
   const Outfit *ammo = outfit_ammo( o );
   if ( ammo != NULL && ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY ) )
      pilot_addAmmo( p, s, ammo, pilot_maxAmmoO( p, o ) );
   return 0;
}

void pilot_fillAmmo( Pilot *p )
{
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s    = p->outfits[i];
      const Outfit    *o    = s->outfit;
      const Outfit    *ammo = ( o != NULL ) ? outfit_ammo( o ) : NULL;
      if ( ammo == NULL )
         continue;
      // A bay's deployed fighters count as present: with a maximum of 6, 2 aboard and 3 out, only
      // 1 is added.
      int want = pilot_maxAmmoO( p, o ) - s->u.ammo.quantity;
      if ( o->type == OUTFIT_TYPE_FIGHTER_BAY )
         want -= s->u.ammo.deployed;
      if ( want > 0 )
         pilot_addAmmo( p, s, ammo, want );
   }
}

// Finds the bay a fighter belongs to. This is more than a look-up: when the carrier is gone,
// marked for deletion or lacks that slot, the fighter's docking fields are cleared and null is
// returned.
PilotOutfitSlot *pilot_getDockSlot( Pilot *p )
{
   if ( p->dockpilot != 0 && p->dockslot != -1 ) {
      Pilot *carrier = ( p->dockpilot == 1 ) ? player.p : pilot_get( p->dockpilot );
      if ( carrier != NULL && !pilot_isFlag( carrier, PILOT_DELETE ) && p->dockslot >= 0 &&
           p->dockslot < array_size( carrier->outfits ) )
         return carrier->outfits[p->dockslot];
   }
   p->dockpilot = 0;
   p->dockslot  = -1;
   return NULL;
}

/* Index of the carrier's bay escort entry of a fighter, or -1. */
static int pilot_bayEscort( const Pilot *carrier, unsigned int id )
{
   for ( int i = 0; i < array_size( carrier->escorts ); i++ )
      if ( carrier->escorts[i].type == ESCORT_TYPE_BAY && carrier->escorts[i].id == id )
         return i;
   return -1;
}

// Returns 0 once the fighter is back in its bay and marked for deletion, -1 when it cannot dock. A
// refusal leaves the bay's counts as they were.
int pilot_dock( Pilot *p, Pilot *target )
{
   if ( p->dockpilot != target->id )
      return -1;
   PilotOutfitSlot *bay = pilot_getDockSlot( p );
   if ( bay == NULL )
      return -1;

   const Texture *gfx   = target->ship->gfx_space;
   double         reach = 0.8 * ( ( gfx != NULL ) ? gfx->sw : target->ship->model_size );
   double dx = p->solid->pos.x - target->solid->pos.x, dy = p->solid->pos.y - target->solid->pos.y;
   double vx = p->solid->vel.x - target->solid->vel.x, vy = p->solid->vel.y - target->solid->vel.y;
   // Squares are compared to spare the roots; 625 is a relative speed of 25. With a sprite 100
   // wide the reach is 80, so an offset of (60, 50) is close enough: 6100 against 6400.
   if ( dx * dx + dy * dy > reach * reach || vx * vx + vy * vy > 625. )
      return -1;

   /* Everything that can refuse is checked before anything changes, so a
    * fighter the carrier does not list can never return ammunition from
    * nothing nor lose the bay a deployed fighter. */
   const Outfit *ammo = ( bay->outfit != NULL ) ? outfit_ammo( bay->outfit ) : NULL;
   int           e    = pilot_bayEscort( target, p->id );
   if ( ammo == NULL || e < 0 )
      return -1;

   // The fighter's reserved place is freed first, since pilot_addAmmo subtracts deployed units
   // from the room: a full bay of 4 with 1 aboard and 3 out would otherwise take none. If the
   // loading fails, both counts are restored.
   bay->u.ammo.deployed--;
   int added = pilot_addAmmo( target, bay, ammo, 1 );
   if ( added != 1 ) {
      if ( added > 0 )
         pilot_rmAmmo( target, bay, added );
      bay->u.ammo.deployed++;
      return -1;
   }
   // Cleared before the pilot is deleted, or pilots_freeMarked would find the bay through these
   // fields and lower its deployed count a second time.
   p->dockpilot = 0;
   p->dockslot  = -1;

   // The escort entry owns its ship string, so it is freed before the entry is erased.
   free( target->escorts[e].ship );
   array_erase( &target->escorts, &target->escorts[e], &target->escorts[e + 1] );
   if ( array_size( target->escorts ) == 0 ) {
      array_free( target->escorts );
      target->escorts = NULL;
   }
   pilot_delete( p );
   return 0;
}

void pilot_undeployAll( Pilot *p )
{
   // The list is walked backwards, so that an entry leaving it would not shift those still to
   // come. The docking fields of deleted fighters are left set, as pilots_freeMarked uses them to
   // lower the deployed count.
   for ( int i = array_size( p->escorts ) - 1; i >= 0; i-- ) {
      Pilot *e = pilot_get( p->escorts[i].id );
      if ( e == NULL || pilot_isFlag( e, PILOT_DEAD ) || pilot_isFlag( e, PILOT_DELETE ) )
         continue;
      /* A fighter whose bay is gone has its docking fields cleared by the look-up. */
      if ( pilot_getDockSlot( e ) != NULL )
         pilot_delete( e );
   }
}

/* Switches one slot off the way outfitOff and outfitOffAll share. */
static int pilot_outfitOffSlot( Pilot *p, PilotOutfitSlot *s )
{
   // The slot must hold an outfit; the callers check this. Afterburners and beams have their own
   // way to stop and skip the cooldown set below.
   const Outfit *o = s->outfit;
   if ( o->type == OUTFIT_TYPE_AFTERBURNER ) {
      pilot_afterburnOver( p );
      return 1;
   }
   if ( outfit_isBeam( o ) ) {
      if ( s->u.beamid != 0 )
         pilot_endBeam( p, s );
      return 1;
   }
   // Passive outfits cannot be switched off; 0 tells the caller so.
   if ( !s->active )
      return 0;
   s->stimer = ( o->type == OUTFIT_TYPE_MODIFICATION && o->u.mod.active ) ? o->u.mod.cooldown
                                                                         : -1.;
   s->state = PILOT_OUTFIT_COOLDOWN;
   return 1;
}

// Returns 0 when nothing was switched. A disabled or cooling pilot is refused outright, which is
// why pilot_rmOutfitRaw sets the state itself afterwards.
int pilot_outfitOff( Pilot *p, PilotOutfitSlot *o )
{
   if ( pilot_isFlag( p, PILOT_DISABLED ) || pilot_isFlag( p, PILOT_COOLDOWN ) )
      return 0;
   if ( o == NULL || o->outfit == NULL )
      return 0;
   return pilot_outfitOffSlot( p, o );
}

int pilot_outfitOffAll( Pilot *p )
{
   int any = 0;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      if ( s->outfit == NULL || s->state != PILOT_OUTFIT_ON )
         continue;
      // Counts as soon as an outfit is found on, even if the pilot's condition then keeps it from
      // being switched off.
      any = 1;
      if ( !pilot_isFlag( p, PILOT_DISABLED ) && !pilot_isFlag( p, PILOT_COOLDOWN ) )
         pilot_outfitOffSlot( p, s );
   }
   return any;
}

// Gives up silently when the pilot may not burn, has no afterburner, or its slot is not fully off.
void pilot_afterburn( Pilot *p )
{
   static const int blocking[] = { PILOT_HYP_PREP, PILOT_HYPERSPACE, PILOT_LANDING,
                                   PILOT_TAKEOFF,  PILOT_DISABLED,   PILOT_COOLDOWN };
   for ( int f : blocking )
      if ( pilot_isFlag( p, f ) )
         return;
   if ( pilot_isFlag( p, PILOT_PLAYER ) && pilot_isFlag( p, PILOT_MANUAL_CONTROL ) )
      return;
   PilotOutfitSlot *s = p->afterburner;
   if ( s == NULL || s->outfit == NULL || s->state != PILOT_OUTFIT_OFF )
      return;

   const AfterburnerSpec *afb = &s->outfit->u.afb;
   // Lighting is refused once the slot is hotter than 70 percent of the way through its heat
   // range: with base 300 and cap 200, above 440.
   if ( s->heat_T > afb->heat_base + 0.7 * afb->heat_cap )
      return;

   // State and flag are set before the recount: the state makes pilot_calcOutfits include the
   // afterburner's stats and drain, and the flag keeps pilot_calcDerived from resetting the speed
   // cap.
   s->state  = PILOT_OUTFIT_ON;
   s->stimer = outfit_duration( s->outfit );
   pilot_setFlag( p, PILOT_AFTERBURNER );
   pilot_calcStats( p );
   sound_playPos( afb->sound_on, p->solid->pos.x, p->solid->pos.y, p->solid->vel.x,
                  p->solid->vel.y );
}

// Does nothing unless the afterburner is burning, so it may be called at any time.
void pilot_afterburnOver( Pilot *p )
{
   PilotOutfitSlot *s = p->afterburner;
   if ( s == NULL || s->outfit == NULL || s->state != PILOT_OUTFIT_ON )
      return;
   // Both are cleared before the recount, which then drops the boost and sets the speed cap back
   // to the base speed.
   s->state = PILOT_OUTFIT_OFF;
   pilot_rmFlag( p, PILOT_AFTERBURNER );
   pilot_calcStats( p );
   sound_playPos( s->outfit->u.afb.sound_off, p->solid->pos.x, p->solid->pos.y,
                  p->solid->vel.x, p->solid->vel.y );
}
