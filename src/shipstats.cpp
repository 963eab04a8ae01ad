/*
 * Ship stats.  Everything is driven by ss_lookup: a row names a stat, says
 * how it is stored and combined, and where its field lies in ShipStats, so
 * applying, setting and printing never need per-stat code.
 */
#include "shipstats.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "gettext.h"
#include "log.h"
#include "qstring.h"
#include "qxml.h"

/* Below this a double stat counts as absent in descriptions. */
#define SS_EPSILON 1e-10
/* Above this (in magnitude) a script's boolean value counts as on. */
#define SS_BOOL_EPSILON 1e-5
// Room for one stat's text before ss_printLine adds the colour marks.
#define SS_LINE_MAX 1024

// The index of a row must equal its type, because the code reads ss_lookup[type] directly; a new
// stat therefore needs its row at the same place as its enum value. The first and last rows are
// nameless placeholders that loops skip. The data type decides the field's C type, how values
// combine and which argument the display text takes: "%+d" belongs to integer rows, "%+G" or
// "%+.0f" to the double kinds, and boolean rows take none. A 1 before the offset marks a stat
// where less is better, such as mass_mod.
const ShipStatsLookup ss_lookup[] = {
   { SS_TYPE_NIL, NULL, NULL, NULL, SS_DATA_TYPE_BOOLEAN, 0, 0 },
   { SS_TYPE_CPU_MAX, "cpu_max", N_( "%+G TFLOPS CPU Capacity" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, cpu_max ) },
   { SS_TYPE_CPU_MOD, "cpu_mod", N_( "%+G%% CPU Capacity" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, cpu_mod ) },
   { SS_TYPE_MASS_MOD, "mass_mod", N_( "%+G%% Ship Mass" ), NULL, SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, mass_mod ) },
   { SS_TYPE_ENGINE_LIMIT, "engine_limit", N_( "%+G kt Engine Mass Limit" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, engine_limit ) },
   { SS_TYPE_ENGINE_LIMIT_REL, "engine_limit_rel", N_( "%+G%% Engine Mass Limit" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, engine_limit_rel ) },
   { SS_TYPE_FWD_DAMAGE, "fwd_damage", N_( "%+G%% Damage (Forward)" ), N_( "%+.0f%% Damage (Forward)" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, fwd_damage ) },
   { SS_TYPE_FWD_FIRERATE, "fwd_firerate", N_( "%+G%% Fire Rate (Forward)" ), N_( "%+.0f%% Fire Rate (Forward)" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, fwd_firerate ) },
   { SS_TYPE_FWD_ENERGY, "fwd_energy", N_( "%+G%% Energy Usage (Forward)" ), N_( "%+.0f%% Energy Usage (Forward)" ), SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, fwd_energy ) },
   { SS_TYPE_FWD_HEAT, "fwd_heat", N_( "%+G%% Heat (Forward)" ), N_( "%+.0f%% Heat (Forward)" ), SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, fwd_heat ) },
   { SS_TYPE_FWD_DAM_AS_DIS, "fwd_dam_as_dis", N_( "%+G pp Damage as Disable (Forward)" ), N_( "%.0f%% Damage as Disable (Forward)" ), SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT, 0, offsetof( ShipStats, fwd_dam_as_dis ) },
   { SS_TYPE_TURRET_CONVERSION, "turret_conversion", N_( "Weapon Turret Conversion" ), N_( "Weapon Turret Conversion" ), SS_DATA_TYPE_BOOLEAN, 0, offsetof( ShipStats, turret_conversion ) },
   { SS_TYPE_TUR_DAMAGE, "tur_damage", N_( "%+G%% Damage (Turret)" ), N_( "%+.0f%% Damage (Turret)" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, tur_damage ) },
   { SS_TYPE_TUR_FIRERATE, "tur_firerate", N_( "%+G%% Fire Rate (Turret)" ), N_( "%+.0f%% Fire Rate (Turret)" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, tur_firerate ) },
   { SS_TYPE_TUR_ENERGY, "tur_energy", N_( "%+G%% Energy Usage (Turret)" ), N_( "%+.0f%% Energy Usage (Turret)" ), SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, tur_energy ) },
   { SS_TYPE_TUR_HEAT, "tur_heat", N_( "%+G%% Heat (Turret)" ), N_( "%+.0f%% Heat (Turret)" ), SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, tur_heat ) },
   { SS_TYPE_TUR_DAM_AS_DIS, "tur_dam_as_dis", N_( "%+G pp Damage as Disable (Turret)" ), N_( "%.0f%% Damage as Disable (Turret)" ), SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT, 0, offsetof( ShipStats, tur_dam_as_dis ) },
   { SS_TYPE_LAUNCH_DAMAGE, "launch_damage", N_( "%+G%% Damage (Launcher)" ), N_( "%+.0f%% Damage (Launcher)" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, launch_damage ) },
   { SS_TYPE_LAUNCH_RATE, "launch_rate", N_( "%+G%% Fire Rate (Launcher)" ), N_( "%+.0f%% Fire Rate (Launcher)" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, launch_rate ) },
   { SS_TYPE_LAUNCH_RANGE, "launch_range", N_( "%+G%% Range (Launcher)" ), N_( "%+.0f%% Range (Launcher)" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, launch_range ) },
   { SS_TYPE_AMMO_CAPACITY, "ammo_capacity", N_( "%+G%% Ammo Capacity" ), N_( "%+.0f%% Ammo Capacity" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, ammo_capacity ) },
   { SS_TYPE_LAUNCH_RELOAD, "launch_reload", N_( "%+G%% Ammo Reload Rate" ), N_( "%+.0f%% Ammo Reload Rate" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, launch_reload ) },
   { SS_TYPE_LAUNCH_DAM_AS_DIS, "launch_dam_as_dis", N_( "%+G pp Damage as Disable (Launcher)" ), N_( "%.0f%% Damage as Disable (Launcher)" ), SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT, 0, offsetof( ShipStats, launch_dam_as_dis ) },
   { SS_TYPE_FBAY_DAMAGE, "fbay_damage", N_( "%+G%% Fighter Damage" ), N_( "%+.0f%% Fighter Damage" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, fbay_damage ) },
   { SS_TYPE_FBAY_HEALTH, "fbay_health", N_( "%+G%% Fighter Health" ), N_( "%+.0f%% Fighter Health" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, fbay_health ) },
   { SS_TYPE_FBAY_MOVEMENT, "fbay_movement", N_( "%+G%% Fighter Agility" ), N_( "%+.0f%% Fighter Agility" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, fbay_movement ) },
   { SS_TYPE_FBAY_CAPACITY, "fbay_capacity", N_( "%+G%% Fighter Bay Capacity" ), N_( "%+.0f%% Fighter Bay Capacity" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, fbay_capacity ) },
   { SS_TYPE_FBAY_RATE, "fbay_rate", N_( "%+G%% Fighter Bay Launch Rate" ), N_( "%+.0f%% Fighter Bay Launch Rate" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, fbay_rate ) },
   { SS_TYPE_FBAY_RELOAD, "fbay_reload", N_( "%+G%% Fighter Reload Rate" ), N_( "%+.0f%% Fighter Reload Rate" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, fbay_reload ) },
   { SS_TYPE_SPEED, "speed", N_( "%+G mAU/s Maximum Speed" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, speed ) },
   { SS_TYPE_SPEED_MOD, "speed_mod", N_( "%+G%% Maximum Speed" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, speed_mod ) },
   { SS_TYPE_TURN, "turn", N_( "%+G deg/s Turn Rate" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, turn ) },
   { SS_TYPE_TURN_MOD, "turn_mod", N_( "%+G%% Turn Rate" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, turn_mod ) },
   { SS_TYPE_THRUST, "thrust", N_( "%+G mAU/s² Acceleration" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, thrust ) },
   { SS_TYPE_THRUST_MOD, "thrust_mod", N_( "%+G%% Acceleration" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, thrust_mod ) },
   { SS_TYPE_MISC_REVERSE_THRUST, "misc_reverse_thrust", N_( "Reverse Thrusters" ), N_( "Reverse Thrusters" ), SS_DATA_TYPE_BOOLEAN, 0, offsetof( ShipStats, misc_reverse_thrust ) },
   { SS_TYPE_TIME_MOD, "time_mod", N_( "%+G%% Time Constant" ), NULL, SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, time_mod ) },
   { SS_TYPE_TIME_SPEEDUP, "time_speedup", N_( "%+G%% Speed-Up" ), N_( "%+.0f%% Speed-Up" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, time_speedup ) },
   { SS_TYPE_FUEL, "fuel", N_( "%+.0f kL Fuel" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, fuel ) },
   { SS_TYPE_FUEL_REGEN, "fuel_regen", N_( "%+G kL/s Fuel Regeneration" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, fuel_regen ) },
   { SS_TYPE_JUMP_DELAY, "jump_delay", N_( "%+G%% Jump Time" ), NULL, SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, jump_delay ) },
   { SS_TYPE_LAND_DELAY, "land_delay", N_( "%+G%% Takeoff Time" ), NULL, SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, land_delay ) },
   { SS_TYPE_JUMP_DISTANCE, "jump_distance", N_( "%+G%% Jump Point Radius" ), N_( "%+.0f%% Jump Point Radius" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, jump_distance ) },
   { SS_TYPE_MISC_INSTANT_JUMP, "misc_instant_jump", N_( "Instant Jump" ), N_( "Instant Jump" ), SS_DATA_TYPE_BOOLEAN, 0, offsetof( ShipStats, misc_instant_jump ) },
   { SS_TYPE_SHIELD, "shield", N_( "%+G GJ Shield Capacity" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, shield ) },
   { SS_TYPE_SHIELD_MOD, "shield_mod", N_( "%+G%% Shield Capacity" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, shield_mod ) },
   { SS_TYPE_SHIELD_REGEN, "shield_regen", N_( "%+G GW Shield Regeneration" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, shield_regen ) },
   { SS_TYPE_SHIELD_REGEN_MOD, "shield_regen_mod", N_( "%+G%% Shield Regeneration" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, shield_regen_mod ) },
   { SS_TYPE_SHIELD_REGEN_MALUS, "shield_regen_malus", N_( "%+G GW Shield Usage" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 1, offsetof( ShipStats, shield_regen_malus ) },
   { SS_TYPE_ARMOUR, "armour", N_( "%+G GJ Armor Capacity" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, armour ) },
   { SS_TYPE_ARMOUR_MOD, "armour_mod", N_( "%+G%% Armor Capacity" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, armour_mod ) },
   { SS_TYPE_ARMOUR_REGEN, "armour_regen", N_( "%+G GW Armor Regeneration" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, armour_regen ) },
   { SS_TYPE_ARMOUR_REGEN_MOD, "armour_regen_mod", N_( "%+G%% Armor Regeneration" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, armour_regen_mod ) },
   { SS_TYPE_ARMOUR_REGEN_MALUS, "armour_regen_malus", N_( "%+G GW Armor Usage" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 1, offsetof( ShipStats, armour_regen_malus ) },
   { SS_TYPE_ENERGY, "energy", N_( "%+G GJ Energy Capacity" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, energy ) },
   { SS_TYPE_ENERGY_MOD, "energy_mod", N_( "%+G%% Energy Capacity" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, energy_mod ) },
   { SS_TYPE_ENERGY_REGEN, "energy_regen", N_( "%+G GW Energy Regeneration" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, energy_regen ) },
   { SS_TYPE_ENERGY_REGEN_MOD, "energy_regen_mod", N_( "%+G%% Energy Regeneration" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, energy_regen_mod ) },
   { SS_TYPE_ENERGY_REGEN_MALUS, "energy_regen_malus", N_( "%+G GW Energy Usage" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 1, offsetof( ShipStats, energy_regen_malus ) },
   { SS_TYPE_ABSORB, "absorb", N_( "%+G pp Damage Absorption" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT, 0, offsetof( ShipStats, absorb ) },
   { SS_TYPE_HEAT_DISSIPATION, "heat_dissipation", N_( "%+G%% Heat Dissipation" ), N_( "%+.0f%% Heat Dissipation" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, heat_dissipation ) },
   { SS_TYPE_STRESS_DISSIPATION, "stress_dissipation", N_( "%+G%% Stress Dissipation" ), N_( "%+.0f%% Stress Dissipation" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, stress_dissipation ) },
   { SS_TYPE_COOLDOWN_TIME, "cooldown_time", N_( "%+G%% Active Cooldown Time" ), N_( "%+.0f%% Active Cooldown Time" ), SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, cooldown_time ) },
   { SS_TYPE_CARGO, "cargo", N_( "%+d kt Cargo Space" ), NULL, SS_DATA_TYPE_INTEGER, 0, offsetof( ShipStats, cargo ) },
   { SS_TYPE_CARGO_MOD, "cargo_mod", N_( "%+G%% Cargo Space" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, cargo_mod ) },
   { SS_TYPE_CARGO_INERTIA, "cargo_inertia", N_( "%+G%% Cargo Inertia" ), N_( "%+.0f%% Cargo Inertia" ), SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, cargo_inertia ) },
   { SS_TYPE_MISC_ASTEROID_SCAN, "misc_asteroid_scan", N_( "Asteroid Details" ), N_( "Asteroid Details" ), SS_DATA_TYPE_BOOLEAN, 0, offsetof( ShipStats, misc_asteroid_scan ) },
   { SS_TYPE_LOOT_MOD, "loot_mod", N_( "%+G%% Boarding Bonus" ), N_( "%+.0f%% Boarding Bonus" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, loot_mod ) },
   { SS_TYPE_RDR_RANGE, "rdr_range", N_( "%+G mAU Radar Range" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, rdr_range ) },
   { SS_TYPE_RDR_RANGE_MOD, "rdr_range_mod", N_( "%+G%% Radar Range" ), N_( "%+.0f%% Radar Range" ), SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, rdr_range_mod ) },
   { SS_TYPE_RDR_JUMP_RANGE, "rdr_jump_range", N_( "%+G mAU Jump Detect Range" ), NULL, SS_DATA_TYPE_DOUBLE_ABSOLUTE, 0, offsetof( ShipStats, rdr_jump_range ) },
   { SS_TYPE_RDR_JUMP_RANGE_MOD, "rdr_jump_range_mod", N_( "%+G%% Jump Detect Range" ), NULL, SS_DATA_TYPE_DOUBLE, 0, offsetof( ShipStats, rdr_jump_range_mod ) },
   { SS_TYPE_RDR_ENEMY_RANGE_MOD, "rdr_enemy_range_mod", N_( "%+G%% Enemy Radar Range" ), N_( "%+.0f%% Enemy Radar Range" ), SS_DATA_TYPE_DOUBLE, 1, offsetof( ShipStats, rdr_enemy_range_mod ) },
   { SS_TYPE_NEBU_ABSORB_SHIELD, "nebu_absorb_shield", N_( "%+G pp Nebula Resistance (Shield)" ), N_( "%.0f%% Nebula Resistance (Shield)" ), SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT, 0, offsetof( ShipStats, nebu_absorb_shield ) },
   { SS_TYPE_NEBU_ABSORB_ARMOUR, "nebu_absorb_armour", N_( "%+G pp Nebula Resistance (Armor)" ), N_( "%.0f%% Nebula Resistance (Armor)" ), SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT, 0, offsetof( ShipStats, nebu_absorb_armour ) },
   { SS_TYPE_SENTINEL, NULL, NULL, NULL, SS_DATA_TYPE_BOOLEAN, 0, 0 },
};

// Turns the row's byte offset into a pointer to the field. Nothing checks the type here, so the
// caller must first have seen one of the three double kinds in sl->data.
static double *ss_double( ShipStats *s, const ShipStatsLookup *sl )
{
   return (double *)( (char *)s + sl->offset );
}

// The counterpart for integer and boolean rows, both of which are stored as int.
static int *ss_int( ShipStats *s, const ShipStatsLookup *sl )
{
   return (int *)( (char *)s + sl->offset );
}

// Reads a double field of a constant record; the same condition on the row's data type applies as
// for ss_double.
static double ss_getDouble( const ShipStats *s, const ShipStatsLookup *sl )
{
   return *(const double *)( (const char *)s + sl->offset );
}

// Reads an int field, for integer and boolean rows.
static int ss_getInt( const ShipStats *s, const ShipStatsLookup *sl )
{
   return *(const int *)( (const char *)s + sl->offset );
}

// Compares each row's type with its index and stops at the first mismatch, so one inserted or
// missing row is reported once, at the point where the table starts to drift, and not for every
// row after it.
int ss_checkTable( const ShipStatsLookup *table, int n )
{
   for ( int i = 0; i < n; i++ ) {
      if ( (int)table[i].type != i ) {
         WARN_AS( "ss_check", "ss_lookup: %s should have id %d but has %d",
                  table[i].name != NULL ? table[i].name : "(null)", i,
                  (int)table[i].type );
         return -1;
      }
   }
   return 0;
}

int ss_check( void )
{
   // The count is one more than the sentinel's value so that the sentinel row is checked as well;
   // a table that is short or long by one row shows up there at the latest.
   return ss_checkTable( ss_lookup, SS_TYPE_SENTINEL + 1 );
}

/* The row of a name, or null; no warning. */
static const ShipStatsLookup *ss_find( const char *name )
{
   // Names must match exactly, including case. The null test is needed because the first row has
   // no name and strcmp cannot take one.
   for ( int i = 0; i < SS_TYPE_SENTINEL; i++ )
      if ( ss_lookup[i].name != NULL && strcmp( name, ss_lookup[i].name ) == 0 )
         return &ss_lookup[i];
   return NULL;
}

ShipStatsType ss_typeFromName( const char *name )
{
   // A null name is handled like an unknown one: a warning and SS_TYPE_NIL, which callers test for
   // before they index the table.
   const ShipStatsLookup *sl = ( name != NULL ) ? ss_find( name ) : NULL;
   if ( sl == NULL ) {
      WARN_AS( "ss_typeFromName", "ss_typeFromName: No ship stat matching '%s'",
               name != NULL ? name : "" );
      return SS_TYPE_NIL;
   }
   return sl->type;
}

// Builds one list element from an XML element whose tag is the stat's name. The value is converted
// to the form ss_statsModFromList expects. The caller gets a single unlinked element, which
// ss_free can release, or null for an unknown tag.
ShipStatList *ss_listFromXML( xmlNodePtr node )
{
   ShipStatsType type = ss_typeFromName( (const char *)node->name );
   if ( type == SS_TYPE_NIL )
      return NULL;
   const ShipStatsLookup *sl = &ss_lookup[type];
   // calloc leaves the next pointer null, so the element is already a complete list of one.
   ShipStatList *ll          = (ShipStatList *)calloc( 1, sizeof( ShipStatList ) );
   ll->type                  = type;
   switch ( sl->data ) {
   case SS_DATA_TYPE_DOUBLE:
   case SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT:
      // Data files give percentages and the list holds fractions: 20 in a cpu_mod element becomes
      // 0.2, and 15 in an absorb element becomes 0.15.
      ll->d.d = xml_getFigure( node ) / 100.;
      break;
   case SS_DATA_TYPE_DOUBLE_ABSOLUTE:
      // Absolute stats keep the unit of the file, with no scaling.
      ll->d.d = xml_getFigure( node );
      break;
   case SS_DATA_TYPE_INTEGER:
      ll->d.i = (int)xml_getInteger( node, NULL, -XML_FIGURE_MAX, XML_FIGURE_MAX, 0 );
      break;
   case SS_DATA_TYPE_BOOLEAN:
      // The element's presence switches the stat on; its text is not read.
      ll->d.i = 1;
      break;
   }
   return ll;
}

void ss_free( ShipStatList *ll )
{
   while ( ll != NULL ) {
      // The link is read first, since ll is gone after free.
      ShipStatList *next = ll->next;
      free( ll );
      ll = next;
   }
}

int ss_intSum( int a, int b )
{
   /* A ship's integer stats sum over all of its outfits, however many. */
   long long s = (long long)a + b;
   // The sum is formed in long long, where two ints cannot overflow, and is then held at the int
   // limits: INT_MAX plus 1 stays INT_MAX instead of wrapping to a negative number.
   return ( s > INT_MAX ) ? INT_MAX : ( s < INT_MIN ) ? INT_MIN : (int)s;
}

int ss_toInt( double v )
{
   // NaN is the one value that differs from itself. It has to be caught here, because it would
   // fail both range tests below and reach the cast.
   if ( !( v == v ) )
      return 0;
   // Converting a double outside the int range is undefined in C++, so the limits are tested
   // before the cast. The cast drops the fraction, 2.9 giving 2, so a caller that wants rounding
   // must do it first.
   return ( v >= (double)INT_MAX ) ? INT_MAX : ( v <= (double)INT_MIN ) ? INT_MIN : (int)v;
}

// Brings a record to its neutral state, which must happen before any modifier is applied. Relative
// stats are multipliers and start at 1; left at the 0 from memset they would stay 0 through every
// multiplication. Sums, counts and flags start at 0.
int ss_statsInit( ShipStats *stats )
{
   memset( stats, 0, sizeof( ShipStats ) );
   for ( int i = 1; i < SS_TYPE_SENTINEL; i++ )
      if ( ss_lookup[i].data == SS_DATA_TYPE_DOUBLE )
         *ss_double( stats, &ss_lookup[i] ) = 1.;
   return 0;
}

// Applies a list on top of what the record already holds, so several lists can be applied in turn
// to the same record. The list's values are in the form made by ss_listFromXML, with percentages
// as fractions.
int ss_statsModFromList( ShipStats *stats, const ShipStatList *list )
{
   for ( const ShipStatList *ll = list; ll != NULL; ll = ll->next ) {
      const ShipStatsLookup *sl = &ss_lookup[ll->type];
      switch ( sl->data ) {
      case SS_DATA_TYPE_DOUBLE: {
         // Relative modifiers multiply: two of +20% take 1 to 1.2 and then to 1.44, not 1.4. The
         // floor at 0 catches a modifier below -100%: -150% gives a factor of -0.5 and so a result
         // of 0. Without it a second such modifier would turn the product positive again. Once at
         // 0, the stat stays there for the rest of the list.
         double *f = ss_double( stats, sl );
         *f        = fmax( 0., *f * ( 1. + ll->d.d ) );
         break;
      }
      case SS_DATA_TYPE_DOUBLE_ABSOLUTE:
      case SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT:
         *ss_double( stats, sl ) += ll->d.d;
         break;
      // The sum saturates, so a long list of large values ends at the int limit.
      case SS_DATA_TYPE_INTEGER:
         *ss_int( stats, sl ) = ss_intSum( *ss_int( stats, sl ), ll->d.i );
         break;
      // A flag can be switched on by a list but not off, and the element's value is not looked at.
      case SS_DATA_TYPE_BOOLEAN:
         *ss_int( stats, sl ) = 1;
         break;
      }
   }
   return 0;
}

int ss_statsSet( ShipStats *stats, const char *name, double value,
                 int overwrite )
{
   ShipStatsType type = ss_typeFromName( name );
   // An unknown name leaves the record untouched.
   if ( type == SS_TYPE_NIL ) {
      WARN( "Unknown ship stat type '%s'!", name != NULL ? name : "" );
      return -1;
   }
   const ShipStatsLookup *sl = &ss_lookup[type];
   switch ( sl->data ) {
   case SS_DATA_TYPE_DOUBLE: {
      // The value is a percentage change, so 25 becomes the multiplier 1.25. With overwrite it
      // replaces the field; without it a field at 1.2 becomes 1.5.
      double  m = 1. + value * 0.01;
      double *f = ss_double( stats, sl );
      *f        = overwrite ? m : *f * m;
      break;
   }
   case SS_DATA_TYPE_DOUBLE_ABSOLUTE:
   case SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT: {
      double *f = ss_double( stats, sl );
      *f        = overwrite ? value : *f + value;
      break;
   }
   case SS_DATA_TYPE_INTEGER: {
      // Rounding comes before the conversion, so 2.6 counts as 3 where a bare cast would give 2.
      // NaN passes through round and becomes 0 in ss_toInt.
      int  v = ss_toInt( round( value ) );
      int *f = ss_int( stats, sl );
      *f     = overwrite ? v : ss_intSum( *f, v );
      break;
   }
   case SS_DATA_TYPE_BOOLEAN: {
      // Either sign switches the flag on, as the magnitude is compared. Without overwrite a zero
      // value leaves a set flag set; clearing it takes overwrite.
      int  b = ( fabs( value ) > SS_BOOL_EPSILON );
      int *f = ss_int( stats, sl );
      *f     = overwrite ? b : ( *f || b );
      break;
   }
   }
   return 0;
}

// Returns the value as the record stores it, so a relative stat of +20% comes back as 1.2 and a
// flag as 0 or 1. The two placeholder types give 0, since they have no field of their own.
double ss_statsGetValue( const ShipStats *s, ShipStatsType type )
{
   const ShipStatsLookup *sl = &ss_lookup[type];
   if ( type <= SS_TYPE_NIL || type >= SS_TYPE_SENTINEL )
      return 0.;
   // These fields are ints; reading one as a double would also take in bytes of its neighbour.
   if ( sl->data == SS_DATA_TYPE_INTEGER || sl->data == SS_DATA_TYPE_BOOLEAN )
      return ss_getInt( s, sl );
   return ss_getDouble( s, sl );
}

/* Pushes one row's value of a record in the script form. */
static void ss_pushValue( lua_State *L, const ShipStats *s,
                          const ShipStatsLookup *sl, int internal )
{
   switch ( sl->data ) {
   case SS_DATA_TYPE_DOUBLE: {
      double v = ss_getDouble( s, sl );
      // The script form is the percentage change, the reverse of the step in ss_statsSet: a
      // multiplier of 1.25 gives 25 and a neutral 1 gives 0. With internal set the multiplier
      // itself is pushed.
      lua_pushnumber( L, internal ? v : ( v - 1. ) * 100. );
      break;
   }
   case SS_DATA_TYPE_DOUBLE_ABSOLUTE:
      lua_pushnumber( L, ss_getDouble( s, sl ) );
      break;
   case SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT: {
      double v = ss_getDouble( s, sl );
      // Stored as a fraction and shown as points: 0.15 gives 15, or 0.15 with internal set.
      lua_pushnumber( L, internal ? v : v * 100. );
      break;
   }
   case SS_DATA_TYPE_INTEGER:
      lua_pushnumber( L, ss_getInt( s, sl ) );
      break;
   case SS_DATA_TYPE_BOOLEAN:
      // Flags reach the script as Lua booleans. A number would not do, since Lua treats 0 as true.
      lua_pushboolean( L, ss_getInt( s, sl ) != 0 );
      break;
   }
}

// Leaves exactly one value on the Lua stack when it returns 0: the named stat, or for a null name
// a table of all stats keyed by name. On -1 nothing has been pushed, so the caller must not expect
// a result there.
int ss_statsGetLua( lua_State *L, const ShipStats *s, const char *name,
                    int internal )
{
   if ( name != NULL ) {
      ShipStatsType type = ss_typeFromName( name );
      if ( type == SS_TYPE_NIL ) {
         WARN( "Unknown ship stat type '%s'!", name );
         return -1;
      }
      ss_pushValue( L, s, &ss_lookup[type], internal );
      return 0;
   }
   lua_newtable( L );
   // The range leaves out both placeholder rows, whose null names could not serve as keys.
   for ( int i = 1; i < SS_TYPE_SENTINEL; i++ ) {
      ss_pushValue( L, s, &ss_lookup[i], internal );
      // The value is on top of the stack and the table just below it, hence -2. lua_setfield pops
      // the value, so the table is on top again for the next round.
      lua_setfield( L, -2, ss_lookup[i].name );
   }
   return 0;
}

/* Writes a finished line: colour by good or bad, the "* " mark when bad. */
static int ss_printLine( char *buf, int len, int newline, int good,
                         const char *text )
{
   // A negative length cast to size_t would become a huge one and lift the limit on the write.
   if ( len <= 0 )
      return 0;
   // The text goes in through "%s", so percent signs in it are not read as formats again. A
   // cpu_mod of -10% gives "#B* -10% CPU Capacity#0", and a good line has "#G" and no star.
   return scnprintf( buf, (size_t)len, "%s#%c%s%s#0", newline ? "\n" : "",
                     good ? 'G' : 'B', good ? "" : "* ", text );
}

/* Good when positive, or negative for an inverted row; zero is bad. */
static int ss_isGood( const ShipStatsLookup *sl, double value )
{
   // For mass_mod, an inverted row, -0.1 is good and 0.1 is bad; for cpu_mod it is the other way
   // round.
   return sl->inverted ? ( value < 0. ) : ( value > 0. );
}

// Prints a value held as a fraction, for relative and absolute percent rows. It is multiplied by
// 100 to suit the display text: 0.2 for cpu_mod reads "+20% CPU Capacity". The value is the change
// from a list element, not the multiplier in a ShipStats record, which would print 1.2 as +120%.
int ss_printD( char *buf, int len, int newline, const ShipStatsLookup *sl,
               double value )
{
   char text[SS_LINE_MAX];
   // The display text is translated at this point, as the table holds it merely marked with N_. A
   // translation must keep the same conversion, because it is the format string here.
   scnprintf( text, sizeof( text ), _( sl->display ), value * 100. );
   return ss_printLine( buf, len, newline, ss_isGood( sl, value ), text );
}

// Prints an absolute value with no scaling: 15 for cpu_max reads "+15 TFLOPS CPU Capacity".
int ss_printA( char *buf, int len, int newline, const ShipStatsLookup *sl,
               double value )
{
   char text[SS_LINE_MAX];
   scnprintf( text, sizeof( text ), _( sl->display ), value );
   return ss_printLine( buf, len, newline, ss_isGood( sl, value ), text );
}

// Separate from ss_printA because the value is passed as an int: the row's text must use an int
// conversion, as cargo does with "%+d". A "%+G" text here would read the wrong kind of argument.
int ss_printI( char *buf, int len, int newline, const ShipStatsLookup *sl,
               int value )
{
   char text[SS_LINE_MAX];
   scnprintf( text, sizeof( text ), _( sl->display ), value );
   return ss_printLine( buf, len, newline, ss_isGood( sl, value ), text );
}

// Writes one line per stat that has an effect and returns the total length, moving the write
// position on by what each print call returns. With a null list or nothing but zero values it
// returns 0 and leaves buf as it was, so a caller that goes on to read buf must have terminated it
// beforehand.
int ss_statsListDesc( const ShipStatList *ll, char *buf, int len, int newline )
{
   if ( ll == NULL || len < 0 )
      return 0;
   int i   = 0;
   int nl  = newline;
   // The loop ends once no more than the terminator's place is left. A length of 0 or 1 therefore
   // writes nothing.
   for ( ; ll != NULL && i < len - 1; ll = ll->next ) {
      const ShipStatsLookup *sl   = &ss_lookup[ll->type];
      int                    left = len - i;
      int                    n    = 0;
      switch ( sl->data ) {
      case SS_DATA_TYPE_DOUBLE:
      case SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT:
         // The continue also skips the two statements after the switch, so a zero stat neither
         // moves the position nor turns on the line break. If the first stat is zero, the second
         // still counts as the first line.
         if ( fabs( ll->d.d ) < SS_EPSILON )
            continue;
         n = ss_printD( &buf[i], left, nl, sl, ll->d.d );
         break;
      case SS_DATA_TYPE_DOUBLE_ABSOLUTE:
         if ( fabs( ll->d.d ) < SS_EPSILON )
            continue;
         n = ss_printA( &buf[i], left, nl, sl, ll->d.d );
         break;
      case SS_DATA_TYPE_INTEGER:
         if ( ll->d.i == 0 )
            continue;
         n = ss_printI( &buf[i], left, nl, sl, ll->d.i );
         break;
      case SS_DATA_TYPE_BOOLEAN:
         if ( ll->d.i == 0 )
            continue;
         // Boolean texts have no conversion to fill, so the translated text goes straight to
         // ss_printLine, and a flag that is on is shown as good.
         n = ss_printLine( &buf[i], left, nl, 1, _( sl->display ) );
         break;
      }
      i += n;
      // The newline argument governs the first printed line alone; each later line starts with a
      // break, so the text does not end in one.
      nl = 1;
   }
   return i;
}
