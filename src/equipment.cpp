/*
 * The equipment tab: the player's ships and stored outfits, refitting with
 * the slot widget, swapping, selling and renaming ships.
 */
#include "equipment.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "colour.h"
#include "dialogue.h"
#include "font.h"
#include "gettext.h"
#include "gui.h"
#include "hook.h"
#include "land.h"
#include "land_outfits.h"
#include "opengl_render.h"
#include "outfit.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qorv.h"
#include "qstring.h"
#include "qtime.h"
#include "ship.h"
#include "shipstats.h"
#include "toolkit.h"

// Builds the equipment tab of the landing window and carries out what the player does there.
// equipment_open creates the buttons and texts, then equipment_genLists adds the two image arrays,
// and picking a cell runs an update function that copies the choice into eq_wgt, the state shared
// with the slot widget and the preview panel. Actions that change ships or storage act on the
// player's data first and then call equipment_regenLists, which saves the view, destroys the lists
// and has equipment_genLists make them again. equipment_cleanup ends the cycle by zeroing
// equipment_wid, after which rebuild requests are ignored.
#define EQ_NTABS 5

// Nonzero while the tab is open; equipment_shownShip and equipment_regenLists use it to tell
// whether the widgets can be touched.
unsigned int           equipment_wid = 0; /* Per landing. */
static EquipSlotWidget eq_wgt;            /* Per landing. */
// Position and scroll offset remembered for each tab, so a rebuilt list can return to where it
// was.
static OutfitsListPos  iar_data[EQ_NTABS];
// Entry i of a tab's array is the outfit behind cell i of that tab's list. The arrays are owned
// here, but the outfits they point to are not and must not be freed through them.
static const Outfit  **iar_outfits[EQ_NTABS];
// Angle of the turning preview sprite in radians, advanced by equipment_renderMisc.
static double          equipment_dir     = 0.;
static Uint32          equipment_lastick = 0;

// Indexed by tab, in the same order as the names in equipment_tabName; a new tab needs an entry in
// both and a larger EQ_NTABS. The null entry is for the tab that shows every outfit type.
static int ( *const equipment_tabFilter[EQ_NTABS] )( const Outfit * ) = {
   NULL, outfit_filterWeapon, outfit_filterUtility, outfit_filterStructure, outfit_filterCore,
};

static const char *equipment_tabName( int i )
{
   switch ( i ) {
   case 0: return p_( "outfit_type", "All" );
   case 1: return p_( "outfit_type", " W " );
   case 2: return p_( "outfit_type", " U " );
   case 3: return p_( "outfit_type", " S " );
   default: return p_( "outfit_type", "Core" );
   }
}

Pilot *equipment_shownShip( void )
{
   // Testing the window first keeps callers from getting a ship out of a closed tab.
   return ( equipment_wid != 0 ) ? eq_wgt.ship_shown : NULL;
}

EquipSlotWidget *equipment_widget( void )
{
   return &eq_wgt;
}

static int equipment_tab( unsigned int wid )
{
   // Falls back to the first tab when the tab widget does not exist yet or reports something out
   // of range, so the result can index the per-tab arrays without another check.
   int t = widget_exists( wid, "tabOutfits" ) ? window_tabWinGetActive( wid, "tabOutfits" ) : 0;
   return ( t < 0 || t >= EQ_NTABS ) ? 0 : t;
}

static const Outfit *equipment_selectedOutfit( unsigned int wid )
{
   if ( !widget_exists( wid, "iarAvailOutfits" ) )
      return NULL;
   int t = equipment_tab( wid );
   int i = toolkit_getImageArrayPos( wid, "iarAvailOutfits" );
   // The position is checked against the outfit array and not the widget's cell count, so a list
   // with no matching outfits gives null.
   if ( i < 0 || i >= array_size( iar_outfits[t] ) )
      return NULL;
   return iar_outfits[t][i];
}

/* The ship of the selected cell: the flown one first, then the sorted stack. */
static Pilot *equipment_selectedShip( unsigned int wid )
{
   if ( !widget_exists( wid, "iarAvailShips" ) )
      return NULL;
   int i = toolkit_getImageArrayPos( wid, "iarAvailShips" );
   // Cell 0 is the flown ship and cell i is player_stack[i - 1], the layout made by
   // equipment_genShipList. With two stored ships, positions 1 and 2 are valid and 3 gives null.
   if ( i == 0 )
      return player.p;
   if ( i < 1 || i > array_size( player_stack ) )
      return NULL;
   return player_stack[i - 1].p;
}

/*
 * Figures
 */

/* One figure against the bare hull's: "#" colour, prefix and the value. */
static void equipment_mark( char *col, const char **pre, double v, double hull, int invalid, int reverse )
{
   // The invalid case is tested first, so an unusable figure is flagged even when it beats the
   // hull. With reverse set, lower is better: 80 against a hull's 100 gives 'G', and 120 gives 'B'
   // with a star. Equality is exact, so the hull value must be worked out the same way as the
   // ship's own figure.
   if ( invalid ) {
      *col = 'D';
      *pre = "!! ";
   } else if ( ( v > hull && !reverse ) || ( v < hull && reverse ) ) {
      *col = 'G';
      *pre = "";
   } else if ( v != hull ) {
      *col = 'B';
      *pre = "* ";
   } else {
      *col = '0';
      *pre = "";
   }
}

// Both buffers need room for size bytes. The product is truncated before it is scaled to game
// time, so only whole seconds are shown: a delay of 0.123456 gives 12345.6 and so 12345 seconds.
void equipment_shipTimes( char *jump, char *takeoff, int size, const Pilot *p )
{
   /* Delays are in periods; a period is 100000 game seconds. */
   qtime_prettyBuf( jump, size, (GameTime)trunc( 100000. * p->stats.jump_delay ) * QTIME_SECOND, 1 );
   qtime_prettyBuf( takeoff, size, (GameTime)trunc( 100000. * p->stats.land_delay ) * QTIME_SECOND,
                    1 );
}

// Works out each figure, marks it against the bare hull through equipment_mark, then prints
// everything with one format. Returns what scnprintf returns.
int equipment_shipDetails( char *buf, int size, const Pilot *p )
{
   const Ship      *s  = p->ship;
   const ShipStats *hs = &s->stat_values;
   char             value[ECON_CRED_STRLEN], money[ECON_CRED_STRLEN], jumps[64];
   char             jtime[64], ttime[64], status[1024];
   int64_t          worth = player_shipPrice( p->name );
   credits2str( value, worth, 2 );
   credits2str( money, player.p != NULL ? player.p->credits : 0, 2 );
   equipment_shipTimes( jtime, ttime, sizeof( jtime ), p );
   // Without fuel use there is no jump limit, and the division must be avoided. Otherwise only
   // full jumps count: 400 fuel at 150 a jump is 2.67, shown as 2.
   if ( p->fuel_consumption > 0. ) {
      int n = (int)floor( p->fuel_max / p->fuel_consumption );
      snprintf( jumps, sizeof( jumps ), n_( "%d jump", "%d jumps", n ), n );
   } else
      snprintf( jumps, sizeof( jumps ), "%s", _( "∞ jumps" ) );
   int cargo = 0;
   for ( int i = 0; i < array_size( p->commodities ); i++ )
      cargo += p->commodities[i].quantity;
   // Fills status with the text shown at the end of the details and returns the number of
   // failures, which picks that text's colour below.
   int    failures = pilot_reportSpaceworthy( p, status, sizeof( status ) );
   double mass     = p->solid->mass;
   double acc      = ( mass > 0. ) ? p->thrust / mass : 0.;
   // Converts radians to degrees; the hull's turn gets the same factor below so that the two can
   // be compared.
   double turn     = p->turn * 57.29577951308232;
   double tc       = 100. * p->stats.time_mod * s->time_mod;
   // Free space plus what is carried gives the full capacity: 40 free with 60 loaded is 100.
   double cap      = p->cargo_free + cargo;

   // One colour letter and prefix for each marked figure. The indices follow the order in which
   // the figures are printed, so a new figure must be added in step with the format and its
   // arguments.
   struct {
      char        c;
      const char *pre;
   } m[17];
   // The hull's value is its base plus its built-in bonus, times its built-in modifier, so only
   // the effect of fitted outfits shows as a difference. At 0.5 or below the figure would print as
   // 0 with %.0f, hence the invalid limit.
   equipment_mark( &m[0].c, &m[0].pre, acc, ( s->thrust + hs->thrust ) * hs->thrust_mod / s->mass, acc <= 0.5, 0 );
   equipment_mark( &m[1].c, &m[1].pre, p->speed, ( s->speed + hs->speed ) * hs->speed_mod, p->speed <= 0.5, 0 );
   equipment_mark( &m[2].c, &m[2].pre, turn, ( s->turn * 57.29577951308232 + hs->turn ) * hs->turn_mod, turn <= 0.5, 0 );
   // The one figure where lower is better, so reverse is set; it has no invalid state.
   equipment_mark( &m[3].c, &m[3].pre, tc, 100. * s->time_mod * hs->time_mod, 0, 1 );
   double absorb = 100. * p->dmg_absorb;
   double habs   = s->absorb + hs->absorb;
   // The hull's absorption is clamped to 0..1 before it becomes a percentage: 1.2 counts as 100
   // and -0.1 as 0. The ship's own value is not clamped here, so a negative one is flagged as
   // invalid.
   habs          = 100. * ( habs < 0. ? 0. : ( habs > 1. ? 1. : habs ) );
   equipment_mark( &m[4].c, &m[4].pre, absorb, habs, absorb < 0., 0 );
   equipment_mark( &m[5].c, &m[5].pre, p->shield_max, ( s->shield + hs->shield ) * hs->shield_mod, p->shield_max <= 0., 0 );
   // The malus comes off after the modifier: (10 + 2) * 1.5 - 3 gives 15. The armour and energy
   // regeneration below follow the same pattern.
   equipment_mark( &m[6].c, &m[6].pre, p->shield_regen,
                   ( s->shield_regen + hs->shield_regen ) * hs->shield_regen_mod - hs->shield_regen_malus,
                   p->shield_regen < 0., 0 );
   equipment_mark( &m[7].c, &m[7].pre, p->armour_max, ( s->armour + hs->armour ) * hs->armour_mod, p->armour_max <= 0., 0 );
   equipment_mark( &m[8].c, &m[8].pre, p->armour_regen,
                   ( s->armour_regen + hs->armour_regen ) * hs->armour_regen_mod - hs->armour_regen_malus,
                   p->armour_regen < 0., 0 );
   equipment_mark( &m[9].c, &m[9].pre, p->energy_max, ( s->energy + hs->energy ) * hs->energy_mod, p->energy_max <= 0., 0 );
   equipment_mark( &m[10].c, &m[10].pre, p->energy_regen,
                   ( s->energy_regen + hs->energy_regen ) * hs->energy_regen_mod - hs->energy_regen_malus,
                   p->energy_regen <= 0.05, 0 );
   equipment_mark( &m[11].c, &m[11].pre, cap, ( s->cargo + hs->cargo ) * hs->cargo_mod, cap < 0., 0 );
   // A tank that cannot hold the fuel for one jump is flagged as invalid, even if it is larger
   // than the hull's.
   equipment_mark( &m[12].c, &m[12].pre, p->fuel_max, s->fuel + hs->fuel, p->fuel_max < p->fuel_consumption, 0 );
   equipment_mark( &m[13].c, &m[13].pre, p->fuel_regen, s->fuel_regen + hs->fuel_regen, p->fuel_regen < 0., 0 );
   equipment_mark( &m[14].c, &m[14].pre, p->rdr_range, ( s->rdr_range + hs->rdr_range ) * hs->rdr_range_mod,
                   p->rdr_range < 0., 0 );
   equipment_mark( &m[15].c, &m[15].pre, p->rdr_jump_range,
                   ( s->rdr_jump_range + hs->rdr_jump_range ) * hs->rdr_jump_range_mod, p->rdr_jump_range < 0., 0 );
   m[16].c   = ( failures > 0 ) ? 'D' : '0';
   m[16].pre = "";

   // Each marked figure takes three arguments in a row: the letter after '#', the prefix and the
   // value. Cargo differs, as the amount carried comes before its letter and the capacity is cast
   // to int to match %d.
   return scnprintf(
      buf, size,
      _( "#nName:#0 %s\n#nModel:#0 %s (%s class)\n#nValue:#0 %s\n#nMoney:#0 %s\n\n"
         "#nMass:#0 %.0f\u00a0kt\n#nJump Time:#0 %s\n#nTakeoff Time:#0 %s\n"
         "#nAcceleration:#0 #%c%s%.0f#0\u00a0mAU/s²\n"
         "#nSpeed:#0 #%c%s%.0f#0\u00a0mAU/s (max %.0f\u00a0mAU/s)\n#nTurn:#0 #%c%s%.0f#0\u00a0deg/s\n"
         "#nTime Constant:#0 #%c%s%.0f%%#0\n\n#nAbsorption:#0 #%c%s%.0f%%\n"
         "#nShield:#0 #%c%s%.0f#0\u00a0GJ; #nRegeneration:#0 #%c%s%.1f#0\u00a0GW\n"
         "#nArmor:#0 #%c%s%.0f#0\u00a0GJ; #nRegeneration:#0 #%c%s%.1f#0\u00a0GW\n"
         "#nEnergy:#0 #%c%s%.0f#0\u00a0GJ; #nRegeneration:#0 #%c%s%.1f#0\u00a0GW\n"
         "#nCargo:#0 %d / #%c%s%d#0\u00a0kt\n"
         "#nFuel:#0 #%c%s%.0f#0\u00a0kL (%s); #nRegeneration:#0 #%c%s%.2f#0\u00a0kL/s\n"
         "#nRadar Range:#0 #%c%s%.0f#0\u00a0mAU\n#nJump Detect Range:#0 #%c%s%.0f#0\u00a0mAU\n\n"
         "#nShip Status:#0\n#%c%s#0" ),
      p->name, _( s->name ), _( s->class_ != NULL ? s->class_ : "" ), value, money, mass, jtime,
      ttime, m[0].c, m[0].pre, acc, m[1].c, m[1].pre, p->speed,
      ( mass > 0. ) ? p->speed + p->thrust / mass / 3. : p->speed, m[2].c, m[2].pre, turn, m[3].c,
      m[3].pre, tc, m[4].c, m[4].pre, absorb, m[5].c, m[5].pre, p->shield_max, m[6].c, m[6].pre,
      p->shield_regen, m[7].c, m[7].pre, p->armour_max, m[8].c, m[8].pre, p->armour_regen, m[9].c,
      m[9].pre, p->energy_max, m[10].c, m[10].pre, p->energy_regen, cargo, m[11].c, m[11].pre,
      (int)cap, m[12].c, m[12].pre, p->fuel_max, jumps, m[13].c, m[13].pre, p->fuel_regen, m[14].c,
      m[14].pre, p->rdr_range, m[15].c, m[15].pre, p->rdr_jump_range, m[16].c, status );
}

// Writes the weapon totals first and then a line for each stat that differs from its neutral
// value. Returns the length written, 0 when there is nothing to tell; equipment_shipCell relies on
// that to leave out the tooltip.
int equipment_shipStats( char *buf, int size, const Pilot *s )
{
   const ShipStats *st  = &s->stats;
   double           dps = 0., eps = 0.;
   for ( int i = 0; i < array_size( s->outfits ); i++ ) {
      const Outfit *o = s->outfits[i]->outfit;
      if ( o == NULL )
         continue;
      switch ( o->type ) {
      case OUTFIT_TYPE_BOLT:
      case OUTFIT_TYPE_TURRET_BOLT: {
         int    tur    = ( o->type == OUTFIT_TYPE_TURRET_BOLT );
         // Shots per second: a fire rate of 1.2 with a delay of 0.5 gives 2.4, so 10 damage a shot
         // adds 24 to dps at a damage modifier of 1.
         double rate   = ( tur ? st->tur_firerate : st->fwd_firerate ) / o->u.blt.delay;
         // Negative energy use is counted as zero, so it cannot lower the total of the other
         // weapons.
         double energy = o->u.blt.energy > 0. ? o->u.blt.energy : 0.;
         dps += ( tur ? st->tur_damage : st->fwd_damage ) * o->u.blt.dmg.damage * rate;
         eps += ( tur ? st->tur_energy : st->fwd_energy ) * rate * energy;
         break;
      }
      case OUTFIT_TYPE_BEAM:
      case OUTFIT_TYPE_TURRET_BEAM: {
         // Share of the time the beam is on; the fire rate shortens only the pause. With duration
         // 2, delay 6 and fire rate 1.5 the cycle is 4 + 2, so the share is 1/3 and 90 damage
         // counts as 30.
         double duty = o->u.bem.duration / ( o->u.bem.delay / st->fwd_firerate + o->u.bem.duration );
         dps += st->fwd_damage * duty * o->u.bem.dmg.damage;
         eps += st->fwd_energy * duty * o->u.bem.energy;
         break;
      }
      case OUTFIT_TYPE_LAUNCHER:
      case OUTFIT_TYPE_TURRET_LAUNCHER:
         // Damage comes from the loaded ammunition type, so a launcher without one adds nothing.
         if ( o->u.lau.ammo != NULL )
            dps += st->launch_damage * st->launch_rate / o->u.lau.delay * o->u.lau.ammo->u.amm.dmg.damage;
         break;
      default:
         break;
      }
   }
   int l = 0;
   if ( dps > 0. )
      l = scnprintf( buf, size, _( "%s%.1f GW Weapon Damage\n%.1f GW Weapon Energy" ), "", dps, eps );
   // The table ends with a sentinel entry, not a count. Entries without a display text or with
   // offset 0 are skipped.
   for ( int i = 0; ss_lookup[i].type != SS_TYPE_SENTINEL; i++ ) {
      const ShipStatsLookup *sl = &ss_lookup[i];
      if ( sl->display == NULL || sl->offset == 0 )
         continue;
      // Reads the stat by its byte offset in ShipStats. The entry's data type decides the cast
      // below, so it must match the real type of the field.
      const char *field = (const char *)st + sl->offset;
      int         nl    = ( l > 0 );
      int         left  = size - l;
      if ( left < 0 )
         break;
      switch ( sl->data ) {
      case SS_DATA_TYPE_DOUBLE: {
         // A multiplier is neutral at 1, so the change is what gets printed: 1.15 becomes 0.15.
         // The tolerance hides stats that differ only by rounding error.
         double v = *(const double *)field - 1.;
         if ( fabs( v ) >= 1e-10 )
            l += ss_printD( &buf[l], left, nl, sl, v );
         break;
      }
      case SS_DATA_TYPE_DOUBLE_ABSOLUTE: {
         double v = *(const double *)field;
         if ( fabs( v ) >= 1e-10 )
            l += ss_printA( &buf[l], left, nl, sl, v );
         break;
      }
      case SS_DATA_TYPE_DOUBLE_ABSOLUTE_PERCENT: {
         // This kind is neutral at 0, so nothing is subtracted, yet it goes to the same printer as
         // the multipliers: 0.15 stored here reads like a multiplier of 1.15.
         double v = *(const double *)field;
         if ( fabs( v ) >= 1e-10 )
            l += ss_printD( &buf[l], left, nl, sl, v );
         break;
      }
      case SS_DATA_TYPE_INTEGER: {
         int v = *(const int *)field;
         if ( v != 0 )
            l += ss_printI( &buf[l], left, nl, sl, v );
         break;
      }
      case SS_DATA_TYPE_BOOLEAN:
         // A flag has no number, so only its text is printed. An inverted flag is a drawback and
         // gets the 'B' colour with a star, the same marking equipment_mark gives a worse figure.
         if ( *(const int *)field )
            l += scnprintf( &buf[l], left, "%s#%c%s%s#0", nl ? "\n" : "", sl->inverted ? 'B' : 'G',
                            sl->inverted ? "* " : "", _( sl->display ) );
         break;
      }
   }
   return l;
}

/*
 * Lists
 */

static void equipment_changeTab( unsigned int wid, const char *wgt, int old, int tab );
static void equipment_rightClickOutfits( unsigned int wid, const char *str );
static void equipment_transChangeShip( unsigned int wid, const char *str );

static void equipment_filterOutfits( unsigned int wid, const char *str )
{
   (void)str;
   // Only the outfits are rebuilt. equipment_genLists reads the filter text itself, so it need not
   // be passed on.
   equipment_regenLists( wid, 1, 0 );
}

// The label and tooltip are heap copies, so the cell does not point into the pilot and stays valid
// when the ship is renamed.
static GridCell equipment_shipCell( const Pilot *p, int flown )
{
   GridCell c   = {};
   c.image      = ( p->ship->gfx_store != NULL ) ? gl_dupTexture( p->ship->gfx_store ) : NULL;
   c.label      = strdup( p->name );
   c.background = cBlack;
   char alt[1024];
   int  l = scnprintf( alt, sizeof( alt ), "%s", _( "Ship Stats\n" ) );
   // The stats are appended right after the heading. If there are none the heading is dropped too,
   // and the tooltip stays null.
   if ( equipment_shipStats( &alt[l], sizeof( alt ) - l, p ) > 0 )
      c.tooltip = strdup( alt );
   outfits_cellLayers( &c, p->ship->gfx_overlays, flown, p->ship->rarity );
   return c;
}

static void equipment_genShipList( unsigned int wid )
{
   // Does nothing while the list exists; to refresh it, the widget must be destroyed first, as
   // equipment_regenLists does.
   if ( widget_exists( wid, "iarAvailShips" ) || player.p == NULL )
      return;
   int w, h;
   window_dimWindow( wid, &w, &h );
   eq_wgt.ship_shown = NULL;
   int n             = 1 + array_size( player_stack );
   // Sorted in place before the cells are made, because equipment_selectedShip finds a ship by its
   // position in this same array. Code that reorders, adds or removes stored ships must rebuild
   // the list afterwards.
   if ( array_size( player_stack ) > 1 )
      qsort( player_stack, array_size( player_stack ), sizeof( PlayerShip_t ), player_shipsCompare );
   GridCell *cells = (GridCell *)calloc( n, sizeof( GridCell ) );
   cells[0]        = equipment_shipCell( player.p, 1 );
   for ( int i = 1; i < n; i++ )
      cells[i] = equipment_shipCell( player_stack[i - 1].p, 0 );
   int L = w - 840;
   window_addImageArray( wid, 10, -40, L, ( h - 100 ) / 3, "iarAvailShips", 96, 96, cells, n,
                         equipment_updateShips, NULL, equipment_transChangeShip );
   window_setImageArrayAccept( wid, "iarAvailShips", equipment_transChangeShip );
}

/* The filter field sits right of the tab titles, where there is room. */
static void equipment_addFilter( unsigned int wid, int L, int T )
{
   // Room left after the tab titles, each with 33 pixels of padding. For L = 500 and titles 100
   // wide in total, 482 - 100 - 165 leaves 217, which is capped to 180 and gives a field 150 wide.
   // Below 60 there is no field, so other code must check that it exists.
   int freew = L - 18;
   for ( int i = 0; i < EQ_NTABS; i++ )
      freew -= gl_printWidthRaw( &gl_smallFont, equipment_tabName( i ) ) + 33;
   if ( freew <= 29 )
      return;
   int f = ( ( freew < 180 ) ? freew : 180 ) - 30;
   if ( f <= 29 )
      return;
   window_addInput( wid, L - f + 5, T - 4, f, 20, "inpFilterOutfits", 32, 1, &gl_smallFont );
   inp_setEmptyText( wid, "inpFilterOutfits", _( "Filter…" ) );
   window_setInputCallback( wid, "inpFilterOutfits", equipment_filterOutfits );
}

// Creates only the widgets that are missing, then refreshes both selections. It serves the first
// opening as well as rebuilds, where the tab bar and the filter field survive.
void equipment_genLists( unsigned int wid )
{
   int w, h;
   window_dimWindow( wid, &w, &h );
   int L = w - 840;
   int T = ( 2 * h - 200 ) / 3;
   eq_wgt.selected_outfit = NULL;
   if ( !widget_exists( wid, "tabOutfits" ) ) {
      const char *names[EQ_NTABS];
      for ( int i = 0; i < EQ_NTABS; i++ )
         names[i] = equipment_tabName( i );
      window_addTabbedWindow( wid, 10, ( T - 10 > 0 ) ? T - 10 : 0, ( L < 0 ) ? w : L, 30,
                              "tabOutfits", EQ_NTABS, names, 1 );
      Widget *tab = tab_getWgt( wid, "tabOutfits" );
      if ( tab != NULL )
         tab->dat.tab.font = gl_smallFont;
      equipment_addFilter( wid, L, T );
   }
   window_tabWinOnChange( wid, "tabOutfits", equipment_changeTab );
   if ( !widget_exists( wid, "iarAvailOutfits" ) ) {
      int t = equipment_tab( wid );
      // Sorting comes before the copy, as the order of the copy is the order of the cells.
      if ( array_size( player_outfits ) > 1 )
         qsort( player_outfits, array_size( player_outfits ), sizeof( PlayerOutfit_t ),
                player_outfitCompare );
      array_free( iar_outfits[t] );
      iar_outfits[t] = array_create_size( const Outfit *, array_size( player_outfits ) + 1 );
      for ( int i = 0; i < array_size( player_outfits ); i++ )
         array_push_back( &iar_outfits[t], player_outfits[i].o );
      const char *filter = widget_exists( wid, "inpFilterOutfits" )
                              ? window_getInput( wid, "inpFilterOutfits" )
                              : NULL;
      // An empty field counts as no filter.
      if ( filter != NULL && filter[0] == '\0' )
         filter = NULL;
      // The filter leaves the n matching outfits at the front, and the erase cuts off the rest, so
      // the array keeps matching the cells made from it next.
      int n = outfits_filter( iar_outfits[t], array_size( iar_outfits[t] ), equipment_tabFilter[t], filter );
      array_erase( &iar_outfits[t], &iar_outfits[t][n], array_end( iar_outfits[t] ) );
      // Takes n by address and may change it, so the cell count passed to the widget can differ
      // from the array's size.
      GridCell *cells = outfits_imageArrayCells( iar_outfits[t], &n );
      window_addImageArray( wid, 14, 23, L - 6, T - 37, "iarAvailOutfits", 96, 96, cells, n,
                            equipment_updateOutfits, equipment_rightClickOutfits,
                            equipment_rightClickOutfits );
      window_setImageArrayAccept( wid, "iarAvailOutfits", equipment_rightClickOutfits );
   }
   equipment_genShipList( wid );
   equipment_updateOutfits( wid, NULL );
   equipment_updateShips( wid, NULL );
}

// Rebuilds the chosen lists while keeping the tab, the position, the selected ship and the focus.
// Calls for another window, a closed tab or a window being destroyed are ignored, so other code
// can call this without checking.
void equipment_regenLists( unsigned int wid, int outfits, int ships )
{
   Window *wdw = ( wid != 0 && wid == equipment_wid ) ? toolkit_getWindow( wid ) : NULL;
   if ( wdw == NULL || ( wdw->flags & WINDOW_KILL ) )
      return;
   char focus[128];
   outfits_focusName( wid, focus, sizeof( focus ) );
   int     t     = equipment_tab( wid );
   int     spos = 0;
   double  soff = 0.;
   char    sel[4096] = "";
   if ( outfits && widget_exists( wid, "iarAvailOutfits" ) ) {
      iar_data[t].pos    = toolkit_getImageArrayPos( wid, "iarAvailOutfits" );
      iar_data[t].offset = toolkit_getImageArrayOffset( wid, "iarAvailOutfits" );
      window_destroyWidget( wid, "iarAvailOutfits" );
   }
   if ( ships && widget_exists( wid, "iarAvailShips" ) ) {
      spos             = toolkit_getImageArrayPos( wid, "iarAvailShips" );
      soff             = toolkit_getImageArrayOffset( wid, "iarAvailShips" );
      const char *name = toolkit_getImageArray( wid, "iarAvailShips" );
      // The name is copied because destroying the widget on the next line would leave the pointer
      // dangling.
      snprintf( sel, sizeof( sel ), "%s", name != NULL ? name : "" );
      window_destroyWidget( wid, "iarAvailShips" );
   }
   equipment_genLists( wid );
   if ( outfits ) {
      toolkit_setImageArrayPos( wid, "iarAvailOutfits", iar_data[t].pos );
      toolkit_setImageArrayOffset( wid, "iarAvailOutfits", iar_data[t].offset );
      equipment_updateOutfits( wid, NULL );
   }
   if ( ships ) {
      toolkit_setImageArrayPos( wid, "iarAvailShips", spos );
      toolkit_setImageArrayOffset( wid, "iarAvailShips", soff );
      const char *now = toolkit_getImageArray( wid, "iarAvailShips" );
      // The old position may now hold another ship, so the selected one is looked up by name: if a
      // ship before it was sold, it moves from cell 3 to cell 2. If its name is gone, as after a
      // sale or a rename, the old position stands.
      if ( sel[0] != '\0' && ( now == NULL || strcmp( now, sel ) != 0 ) ) {
         const Widget *iar = iar_getWidget( wid, "iarAvailShips" );
         for ( int i = 0; iar != NULL && i < iar->dat.iar.ncells; i++ )
            if ( iar->dat.iar.cells[i].label != NULL && strcmp( iar->dat.iar.cells[i].label, sel ) == 0 ) {
               toolkit_setImageArrayPos( wid, "iarAvailShips", i );
               break;
            }
         equipment_updateShips( wid, NULL );
      }
   }
   /* Put back only when it moved: refocusing the filter box as the user
    * types would throw the typing still queued away. */
   char now[128];
   outfits_focusName( wid, now, sizeof( now ) );
   if ( focus[0] != '\0' && strcmp( focus, now ) != 0 )
      window_setFocus( wid, focus );
}

void equipment_updateShips( unsigned int wid, const char *str )
{
   (void)str;
   // A slot index only has meaning for the ship it was picked on, so it is dropped when the
   // selection changes.
   eq_wgt.selected_slot = -1;
   // Restarts the clock of the preview, so the time spent on the previous ship does not turn the
   // new one.
   equipment_lastick    = qorv_ticks();
   Pilot *p             = equipment_selectedShip( wid );
   eq_wgt.ship_shown    = p;
   if ( p == NULL ) {
      window_modifyText( wid, "txtDDesc", NULL );
      return;
   }
   // The flown ship can be neither sold nor swapped for itself.
   if ( p == player.p ) {
      window_disableButton( wid, "btnSellShip" );
      window_disableButton( wid, "btnChangeShip" );
   } else {
      window_enableButton( wid, "btnSellShip" );
      window_enableButton( wid, "btnChangeShip" );
   }
   char buf[STRMAX];
   equipment_shipDetails( buf, sizeof( buf ), p );
   window_modifyText( wid, "txtDDesc", buf );
}

void equipment_updateOutfits( unsigned int wid, const char *str )
{
   (void)str;
   eq_wgt.selected_outfit = equipment_selectedOutfit( wid );
   if ( eq_wgt.selected_outfit != NULL )
      window_enableButton( wid, "btnSellOutfit" );
   else
      window_disableButton( wid, "btnSellOutfit" );
}

static void equipment_changeTab( unsigned int wid, const char *wgt, int old, int tab )
{
   (void)wgt;
   if ( old >= 0 && old < EQ_NTABS && widget_exists( wid, "iarAvailOutfits" ) ) {
      iar_data[old].pos    = toolkit_getImageArrayPos( wid, "iarAvailOutfits" );
      iar_data[old].offset = toolkit_getImageArrayOffset( wid, "iarAvailOutfits" );
   }
   // Clearing the filter runs equipment_filterOutfits, which rebuilds the list, so the direct
   // rebuild is needed only when there was no filter text.
   if ( widget_exists( wid, "inpFilterOutfits" ) && window_getInput( wid, "inpFilterOutfits" )[0] != '\0' )
      window_setInput( wid, "inpFilterOutfits", NULL );
   else
      equipment_regenLists( wid, 1, 0 );
   if ( tab >= 0 && tab < EQ_NTABS ) {
      toolkit_setImageArrayPos( wid, "iarAvailOutfits", iar_data[tab].pos );
      toolkit_setImageArrayOffset( wid, "iarAvailOutfits", iar_data[tab].offset );
   }
   window_setFocus( wid, "iarAvailOutfits" );
}

static void equipment_rightClickOutfits( unsigned int wid, const char *str )
{
   (void)str;
   // The selection is read again so that the fitting works on the cell just clicked.
   eq_wgt.selected_outfit = equipment_selectedOutfit( wid );
   equipment_autoFit( wid, &eq_wgt );
}

/*
 * Ships
 */

static void equipment_transChangeShip( unsigned int wid, const char *str )
{
   (void)str;
   Pilot *p = equipment_selectedShip( wid );
   if ( p == NULL )
      return;
   char name[4096];
   // The swap goes by name and changes which pilot is flown, so the name is copied and p is not
   // used after the swap.
   snprintf( name, sizeof( name ), "%s", p->name );
   if ( land_errDialogue( name, "swapEquipment" ) ) {
      equipment_updateShips( wid, NULL );
      return;
   }
   // The outfit list's tab, position and filter are saved before the swap and put back after it,
   // so changing ships does not disturb the player's search.
   int            t      = equipment_tab( wid );
   OutfitsListPos pos    = { toolkit_getImageArrayPos( wid, "iarAvailOutfits" ),
                             toolkit_getImageArrayOffset( wid, "iarAvailOutfits" ) };
   char           filter[256] = "";
   if ( widget_exists( wid, "inpFilterOutfits" ) )
      snprintf( filter, sizeof( filter ), "%s", window_getInput( wid, "inpFilterOutfits" ) );
   player_swapShip( name, 1 );
   if ( player.p != NULL )
      equipment_restoreShip( player.p );
   window_tabWinSetActive( wid, "tabOutfits", t );
   toolkit_setImageArrayPos( wid, "iarAvailOutfits", pos.pos );
   toolkit_setImageArrayOffset( wid, "iarAvailOutfits", pos.offset );
   if ( filter[0] != '\0' )
      window_setInput( wid, "inpFilterOutfits", filter );
   equipment_regenLists( wid, 0, 1 );
   // The ship just boarded is now cell 0, while the rebuild tries to stay on the earlier
   // selection, so the list is moved to the top explicitly.
   toolkit_setImageArrayPos( wid, "iarAvailShips", 0 );
   toolkit_setImageArrayOffset( wid, "iarAvailShips", 0. );
   equipment_updateShips( wid, NULL );
}

// Sells a stored ship without asking and returns the credits paid, or -1 if the name is unknown or
// belongs to the flown ship. The name is read again after the ship is removed, so pass a copy and
// not the pilot's own string.
int64_t equipment_sellShipNamed( const char *name )
{
   Pilot *p = player_getShip( name );
   if ( p == NULL || p == player.p )
      return -1;
   int64_t price = player_shipPrice( name );
   /* Unique outfits count for nothing in a ship's worth: storage takes them
    * back, or the sale pays for the one storage cannot hold. */
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const Outfit *o = p->outfits[i]->outfit;
      if ( o == NULL || !( o->flags & OUTFIT_PROP_UNIQUE ) )
         continue;
      if ( equipment_canStore( o ) )
         player_addOutfit( o, 1 );
      else
         price = ship_priceSum( price, o->price );
   }
   char hull[256];
   // Copied now because the hooks need the hull's name after player_rmShip; p must not be used
   // past that call.
   snprintf( hull, sizeof( hull ), "%s", p->ship->name );
   player_modCredits( price );
   player_rmShip( name );
   HookParam hparam[3];
   hparam[0].type  = HOOK_PARAM_STRING;
   hparam[0].u.str = hull;
   hparam[1].type  = HOOK_PARAM_STRING;
   hparam[1].u.str = name;
   hparam[2].type  = HOOK_PARAM_SENTINEL;
   hooks_runParam( "ship_sell", hparam );
   return price;
}

static void equipment_sellShip( unsigned int wid, const char *str )
{
   (void)str;
   Pilot *p = equipment_selectedShip( wid );
   if ( p == NULL || land_errDialogue( p->name, "sellShip" ) )
      return;
   char name[4096], price[ECON_CRED_STRLEN];
   // This copy outlives the sale, and the message below still needs it.
   snprintf( name, sizeof( name ), "%s", p->name );
   credits2str( price, player_shipPrice( name ), 2 );
   if ( !dialogue_YesNo( _( "Sell Ship" ),
                         _( "Are you sure you want to sell your ship %s for %s? All equipped "
                            "outfits will be sold along with it." ),
                         name, price ) )
      return;
   int64_t got = equipment_sellShipNamed( name );
   equipment_regenLists( wid, 1, 1 );
   // The buffer is refilled with the amount really paid, since unique outfits can raise it above
   // the price quoted.
   credits2str( price, got, 2 );
   dialogue_msg( _( "Ship Sold" ), _( "You have sold your ship %s for %s." ), name, price );
   if ( land_takeoff )
      takeoff( 1 );
}

// Returns 1 only if the name changed, which tells the caller to rebuild the ship list. Ships are
// looked up by name, so no two may share one. An unchanged name returns early, or the ship would
// collide with itself. Pointers to the old name are invalid afterwards.
int equipment_renameTo( Pilot *p, const char *name )
{
   if ( strcmp( p->name, name ) == 0 )
      return 0;
   int taken = ( player.p != NULL && strcmp( player.p->name, name ) == 0 );
   for ( int i = 0; i < array_size( player_stack ); i++ )
      if ( strcmp( player_stack[i].p->name, name ) == 0 )
         taken = 1;
   if ( taken ) {
      dialogue_msg( _( "Name Collision" ), "%s",
                    _( "Please do not give the ship the same name as another of your ships." ) );
      return 0;
   }
   free( p->name );
   p->name = strdup( name );
   return 1;
}

static void equipment_renameShip( unsigned int wid, const char *str )
{
   (void)str;
   Pilot *p = equipment_selectedShip( wid );
   if ( p == NULL )
      return;
   char *name = dialogue_inputName( _( "Ship Name" ), PLAYER_NAME_MAX, _( "Please enter a new name for your %s:" ),
                                    _( p->ship->name ) );
   if ( name == NULL )
      return;
   if ( equipment_renameTo( p, name ) )
      equipment_regenLists( wid, 0, 1 );
   // The typed name belongs to this function; equipment_renameTo keeps its own copy, so it is
   // freed whether or not the name was accepted.
   free( name );
}

// Moves every outfit that storage can take off the ship and leaves the others fitted. It asks and
// checks nothing, so the caller must first rule out deployed fighters and excess cargo, as
// equipment_unequipShip does.
int equipment_strip( Pilot *p )
{
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      const Outfit    *o = s->outfit;
      if ( o == NULL || !equipment_canStore( o ) )
         continue;
      // The ammunition is unloaded while the slot still holds its launcher or bay, since the
      // amount to remove is worked out from that outfit.
      if ( ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY ) && s->u.ammo.outfit != NULL )
         pilot_rmAmmo( p, s, pilot_maxAmmoO( p, o ) );
      // Stored only if the removal worked; otherwise the outfit would be both on the ship and in
      // storage.
      if ( pilot_rmOutfitRaw( p, s ) == 0 )
         player_addOutfit( o, 1 );
   }
   // The stats are worked out once, after all slots are done, and not for each outfit removed.
   pilot_calcStats( p );
   equipment_restoreShip( p );
   return 0;
}

static void equipment_unequipShip( unsigned int wid, const char *str )
{
   (void)str;
   Pilot *p = eq_wgt.ship_shown;
   if ( p == NULL )
      return;
   // Fighters in flight belong to a bay that would be taken off, so the whole action is refused.
   for ( int i = 0; i < array_size( p->outfits ); i++ )
      if ( p->outfits[i]->outfit != NULL && p->outfits[i]->outfit->type == OUTFIT_TYPE_FIGHTER_BAY &&
           p->outfits[i]->u.ammo.deployed > 0 ) {
         dialogue_alert( "%s", _( "You can not unequip your ship while you have deployed fighters!" ) );
         return;
      }
   int cargo = 0;
   for ( int i = 0; i < array_size( p->commodities ); i++ )
      cargo += p->commodities[i].quantity;
   // Compared with the bare hull, as cargo outfits come off too: 120 loaded on a hull of 100 is
   // refused even if pods now raise the capacity to 160.
   if ( cargo > p->ship->cargo ) {
      dialogue_alert( "%s", _( "You can not unequip your ship when you have more cargo than it can "
                               "hold without modifications!" ) );
      return;
   }
   if ( !dialogue_YesNo( _( "Unequip Ship" ), "%s",
                         _( "Are you sure you want to remove all equipment from your ship?" ) ) )
      return;
   equipment_strip( p );
   equipment_regenLists( wid, 1, 1 );
   outfits_updateEquipmentOutfits();
   equipment_shipReady( p );
}

static void equipment_sellOutfit( unsigned int wid, const char *str )
{
   (void)str;
   const Outfit *o = equipment_selectedOutfit( wid );
   if ( o == NULL || land_errDialogue( o->name, "sellOutfit" ) )
      return;
   char price[ECON_CRED_STRLEN];
   credits2str( price, o->price, 2 );
   if ( !dialogue_YesNo( _( "Sell Outfit" ), _( "Are you sure you want to sell your %s for %s?" ),
                         _( o->name ), price ) )
      return;
   equipment_regenLists( wid, 1, 0 );
   int n = player_rmOutfit( o, 1 );
   player_modCredits( o->price * n );
   outfits_updateEquipmentOutfits();
   HookParam hparam[3];
   hparam[0].type  = HOOK_PARAM_STRING;
   hparam[0].u.str = o->name;
   hparam[1].type  = HOOK_PARAM_NUMBER;
   hparam[1].u.num = 1;
   hparam[2].type  = HOOK_PARAM_SENTINEL;
   hooks_runParam( "outfit_sell", hparam );
   if ( land_takeoff )
      takeoff( 1 );
}

/*
 * Preview panel
 */

static void equipment_bar( double x, double y, double frac, const Colour *c, const char *text )
{
   // The clamp keeps the bar within its 120 pixels. A fraction of 0.25 draws 30 coloured and 90
   // black; a negative one, such as an overloaded ship's mass, draws an empty bar.
   frac = ( frac < 0. ) ? 0. : ( frac > 1. ? 1. : frac );
   gl_renderRect( x, y, 120. * frac, 24., c );
   gl_renderRect( x + 120. * frac, y, 120. * ( 1. - frac ), 24., &cBlack );
   gl_printMidRaw( &gl_smallFont, 120, x, y + 12. - gl_smallFont.h / 2., &cFontWhite, -1., text );
}

static void equipment_renderMisc( double x, double y, double w, double h, void *data )
{
   (void)data;
   const Pilot *p = eq_wgt.ship_shown;
   if ( p == NULL )
      return;
   Uint32 now = qorv_ticks();
   // Turns the sprite at the ship's own turn rate by the milliseconds since the last frame: 1.5
   // radians a second over 200 ms adds 0.3.
   equipment_dir += 0.001 * p->turn * ( now - equipment_lastick );
   if ( equipment_dir > 2. * M_PI )
      equipment_dir = fmod( equipment_dir, 2. * M_PI );
   equipment_lastick = now;

   gl_renderRect( x + ( w - 133. ) / 2., y + h - 133., 138., 138., &cBlack );
   const Texture *sheet = p->ship->gfx_space;
   if ( sheet != NULL && sheet->sx > 0 && sheet->sy > 0 ) {
      int    cols  = (int)sheet->sx;
      int    nsp   = cols * (int)sheet->sy;
      // Picks the sprite nearest to the angle; half a step is added so the cast rounds, and the
      // modulo wraps the end. With 36 sprites a step is 10 degrees: 14 gives sprite 1, and 356
      // gives 36, which wraps to 0.
      double step  = 2. * M_PI / nsp;
      int    index = (int)( ( equipment_dir + step / 2. ) / step ) % nsp;
      int    sx    = index % cols;
      int    sy    = index / cols;
      double sw = sheet->sw, sh = sheet->sh, lower = 0.;
      // Large sprites are shrunk to 128 pixels, while smaller ones keep their size and are raised
      // to the middle: a height of 96 gives an offset of 16.
      if ( sw > 128. )
         sw = sh = 128.;
      else
         lower = ( 128. - sh ) / 2.;
      double tx = sheet->sw * sx / sheet->w;
      // Rows of the sheet are counted from the top but texture coordinates from the bottom: with 6
      // rows, row 0 starts at 5 sprite heights.
      double ty = sheet->sh * ( sheet->sy - sy - 1 ) / sheet->h;
      double px = x + 5. + ( w - 5. - sw ) / 2., py = y + h - 129. + lower;
      gl_blitTexture( sheet, px, py, sw, sh, tx, ty, sheet->srw, sheet->srh, NULL, 0. );
      /* The selected weapon's mount, on the sprite as drawn. */
      const PilotOutfitSlot *sel = equipment_slotGet( p, eq_wgt.selected_slot );
      // Weapon slots come first in the slot numbering, so an index below their count means a
      // weapon, the only kind with a mount to mark.
      if ( sel != NULL && eq_wgt.selected_slot < array_size( p->outfit_weapon ) ) {
         Pilot *shown = eq_wgt.ship_shown;
         // The mount depends on the sprite the pilot is facing with, so the drawn column and row
         // are stored in the pilot before asking for it.
         shown->tsx   = sx;
         shown->tsy   = sy;
         Vec2 v;
         pilot_getMount( p, sel, &v );
         // Brings the mount to the drawn size: a 256 pixel sprite shown at 128 turns an offset of
         // 40 into 20.
         double scale = sw / sheet->sw;
         double mx = px + sw / 2. + v.x * scale, my = py + sh / 2. + v.y * scale;
         gl_drawLine( mx - 3.5, my, mx + 3.5, my, &cRadar_player );
         gl_drawLine( mx, my - 3.5, mx, my + 3.5, &cRadar_player );
      }
   }
   toolkit_drawOutline( x + ( w - 133. ) / 2. + 1., y + h - 132., 135., 130., 1., &cGrey25, NULL );
   toolkit_drawOutline( x + ( w - 133. ) / 2. + 1., y + h - 132., 135., 130., 2., &cGrey10, NULL );

   char   buf[64];
   Colour cyan = { 0., 0.3, 0.35, 1. }, orange = { 0.45, 0.2, 0., 1. };
   gl_printMidRaw( &gl_smallFont, 120, x + 10., y + h - 158., &cFontWhite, -1., _( "CPU Free" ) );
   snprintf( buf, sizeof( buf ), "%d / %d", p->cpu, p->cpu_max );
   equipment_bar( x + 10., y + h - 190., p->cpu_max > 0 ? (double)p->cpu / p->cpu_max : 0., &cyan, buf );

   double limit = p->stats.engine_limit, mass = p->solid->mass;
   gl_printMidRaw( &gl_smallFont, 120, x + 10., y + h - 218., &cFontWhite, -1., _( "Mass Limit Left" ) );
   double b = y + h - 218. - 20. - gl_smallFont.h;
   snprintf( buf, sizeof( buf ), "%.0f / %.0f", limit - mass, limit );
   // A limit of 200 with a mass of 150 reads "50 / 200" and fills a quarter of the bar. The zero
   // check avoids a division by zero for ships without a limit.
   equipment_bar( x + 10., b - 2., limit > 0. ? ( limit - mass ) / limit : 0., &orange, buf );
   // Shown only above the mass limit: a base speed of 100 cut to 80 reads as 20% slower.
   if ( limit > 0. && limit < mass && p->speed_base > 0. )
      gl_printMid( &gl_smallFont, 120, x + 10., b - 20., &cFontRed, _( "!! %.0f%% Slower !!" ),
                   ( 1. - p->speed / p->speed_base ) * 100. );
}

/*
 * Opening
 */

void equipment_open( unsigned int wid )
{
   int w, h;
   window_dimWindow( wid, &w, &h );
   equipment_wid = wid;
   land_generated |= LAND_GEN_EQUIPMENT;
   // Positions and lists left from an earlier opening are dropped, and the null pointers let
   // equipment_genLists free each entry before filling it.
   for ( int i = 0; i < EQ_NTABS; i++ ) {
      iar_data[i] = OutfitsListPos{ 0, 0. };
      array_free( iar_outfits[i] );
      iar_outfits[i] = NULL;
   }
   equipment_dir     = 0.;
   equipment_lastick = qorv_ticks();
   eq_wgt.ship_shown = NULL;
   if ( player.p != NULL )
      equipment_shipReady( player.p );

   window_addButtonKey( wid, -10, 20, 195, 40, "btnCloseEquipment", _( "&Take Off" ),
                        land_buttonTakeoff, SDLK_t );
   window_addButtonKey( wid, w - 410, 20, 195, 40, "btnSellShip", _( "&Sell Ship" ),
                        equipment_sellShip, SDLK_s );
   window_addButtonKey( wid, w - 615, 20, 195, 40, "btnChangeShip", _( "Swa&p Ship" ),
                        equipment_transChangeShip, SDLK_p );
   window_addButtonKey( wid, w - 820, 20, 195, 40, "btnSellOutfit", _( "Sell &Outfit" ),
                        equipment_sellOutfit, SDLK_o );
   window_addButtonKey( wid, -10, -380, 142, 40, "btnUnequipShip", _( "&Unequip" ),
                        equipment_unequipShip, SDLK_u );
   window_addButtonKey( wid, -10, -330, 142, 40, "btnRenameShip", _( "&Rename" ),
                        equipment_renameShip, SDLK_r );
   window_addText( wid, w - 630, -40, 468, h - 100, 0, "txtDDesc", &gl_defFont, NULL, NULL );
   window_addText( wid, 30, -20, w - 840, gl_defFont.h, 0, "txtShipTitle", &gl_defFont, NULL,
                   _( "Available Ships" ) );
   window_addText( wid, 30, -( h - 100 ) / 3 - 60, w - 840, gl_defFont.h, 0, "txtOutfitTitle",
                   &gl_defFont, NULL, _( "Available Outfits" ) );
   // Must follow the buttons and texts above, because it ends by selecting a ship and an outfit,
   // which writes to txtDDesc and enables or disables buttons by name.
   equipment_genLists( wid );
   /* The slot widget resets its state: the ship shown is set again after it. */
   Pilot *shown = eq_wgt.ship_shown;
   equipment_slotWidget( wid, &eq_wgt, w - 820, 180, h - 100 );
   eq_wgt.editable   = 1;
   eq_wgt.ship_shown = shown;
   window_addCust( wid, -10, -40, 142, 280, "cstMisc", 0, equipment_renderMisc, NULL, NULL );
   window_setFocus( wid, "iarAvailShips" );
}

void equipment_cleanup( void )
{
   // From here on equipment_regenLists returns at once and equipment_shownShip gives null, so late
   // calls do not reach destroyed widgets.
   equipment_wid = 0;
   // Drops the pointers to the shown ship and selected outfit, which are not owned here and may
   // not outlast the landing.
   eq_wgt        = EquipSlotWidget{};
   for ( int i = 0; i < EQ_NTABS; i++ ) {
      array_free( iar_outfits[i] );
      iar_outfits[i] = NULL;
   }
}
