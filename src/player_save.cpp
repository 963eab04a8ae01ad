/*
 * The player's part of a saved game: writing the record, its ships and
 * possessions, and reading them back into a playable game.  A saved file is
 * outside input: every number is range-checked, and what cannot be had (a
 * ship class, a planet) is refused by player_checkSave before the running
 * game is cleared, never left to end the program.
 */
#include "player_save.h"

#include <errno.h>
#include <inttypes.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "commodity.h"
#include "escort.h"
#include "event.h"
#include "faction.h"
#include "gettext.h"
#include "gui.h"
#include "load.h"
#include "log.h"
#include "map.h"
#include "map_overlay.h"
#include "mission.h"
#include "outfit.h"
#include "pgrid.h"
#include "pilot.h"
#include "pilot_cargo.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qstring.h"
#include "qdata.h"
#include "qlua.h"
#include "qlua_outfit.h"
#include "qlua_ship.h"
#include "qorv.h"
#include "qxml.h"
#include "rng.h"
#include "camera.h"
#include "land.h"
#include "start.h"

// A macro rather than a constant, because it is pasted onto "@" at compile time to form the Lua
// chunk name, which Lua then shows as a file name in its error messages.
#define UPDATER_FILE  "save_updater.lua"
// player_parse starts player.radar_res at this value, and it stays there when the save has no
// finite, positive radar_res.
#define PLANET_RADAR_RES 100.

/* Credits never leave [0, 2^53] so that a double can hold them exactly. */
static constexpr int64_t CREDITS_MAX = (int64_t)1 << 53;
/* A clock far beyond any game, still well inside 64 bits. */
static constexpr double TIME_MAX = 4e18;

// The value -2 means that no environment exists yet. player_updaterFree puts it back, so a later
// lookup builds a fresh environment and loads the script again.
static qlua_env player_updaterEnv = -2; /* Whole run: created on first use. */

/* ==================================================================== */
/* Writing                                                              */
/* ==================================================================== */

int player_saveShipSlot( xmlTextWriterPtr writer, const PilotOutfitSlot *slot, int i )
{
   // The slot must hold an outfit, since it is read without a check. player_saveSlots skips empty
   // slots before calling.
   const Outfit *o = slot->outfit;
   xmlw_startElem( writer, "outfit" );
   // Attributes have to be written before the element's text, because the XML writer closes the
   // start tag at the first content.
   xmlw_attr( writer, "slot", "%d", i );
   // Ammo is looked at just for launchers and fighter bays. player_parseShipSlot makes the same
   // distinction when it reads these attributes back, so a change to one test needs the same
   // change in the other.
   if ( ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY ) &&
        slot->u.ammo.outfit != NULL ) {
      xmlw_attr( writer, "ammo", "%s", slot->u.ammo.outfit->name );
      xmlw_attr( writer, "quantity", "%d", slot->u.ammo.quantity );
   }
   xmlw_str( writer, "%s", o->name );
   xmlw_endElem( writer );
   return 0;
}

/* Whether a running mission lists the cargo id. */
static int player_cargoHasMission( unsigned int id )
{
   // With no mission list at all the answer is 0. A mission whose id is 0 counts as not running,
   // so its cargo list is not searched.
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ ) {
      const Mission *m = player_missions[i];
      for ( int j = 0; m->id != 0 && j < array_size( m->cargo ); j++ )
         if ( m->cargo[j] == id )
            return 1;
   }
   return 0;
}

// Empty slots leave no element, but each written outfit carries its index, so gaps survive:
// outfits in slots 0 and 2 give two elements numbered 0 and 2. The kind has to be one of the names
// that player_parseShip and player_checkShip look for.
static void player_saveSlots( xmlTextWriterPtr writer, const char *kind,
                              const PilotOutfitSlot *slots )
{
   xmlw_startElem( writer, kind );
   for ( int i = 0; i < array_size( slots ); i++ )
      if ( slots[i].outfit != NULL )
         player_saveShipSlot( writer, &slots[i], i );
   xmlw_endElem( writer );
}

// With automatic weapon sets on, just the in-range flag and id of each set are written, because
// loading rebuilds the rest with pilot_weaponAuto. Otherwise the type and the weapons with their
// levels are written too.
static void player_saveWeaponSets( xmlTextWriterPtr writer, const Pilot *ship )
{
   xmlw_startElem( writer, "weaponsets" );
   xmlw_attr( writer, "autoweap", "%d", ship->autoweap );
   xmlw_attr( writer, "active_set", "%d", ship->active_set );
   xmlw_attr( writer, "aim_lines", "%d", ship->aim_lines );
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ ) {
      const PilotWeaponSet *ws = &ship->weapon_sets[i];
      xmlw_startElem( writer, "weaponset" );
      xmlw_attr( writer, "inrange", "%d", ws->inrange );
      xmlw_attr( writer, "id", "%d", i );
      if ( !ship->autoweap ) {
         xmlw_attr( writer, "type", "%d", ws->type );
         for ( int j = 0; j < array_size( ws->slots ); j++ ) {
            xmlw_startElem( writer, "weapon" );
            xmlw_attr( writer, "level", "%d", ws->slots[j].level );
            // player_parseWeaponSet uses this number as an index into ship->outfits, so a slot's
            // id and its place in that list have to agree.
            xmlw_str( writer, "%d", ws->slots[j].slot->id );
            xmlw_endElem( writer );
         }
      }
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );
}

// Serves both the flown ship and the stored ones. The element looks the same in either case; its
// place in the file, directly under the player or inside "ships", tells player_parse which it is.
int player_saveShip( xmlTextWriterPtr writer, const Pilot *ship )
{
   xmlw_startElem( writer, "ship" );
   xmlw_attr( writer, "name", "%s", ship->name );
   xmlw_attr( writer, "model", "%s", ship->ship->name );
   xmlw_elem( writer, "fuel", "%f", ship->fuel );
   player_saveSlots( writer, "outfits_structure", ship->outfit_structure );
   player_saveSlots( writer, "outfits_utility", ship->outfit_utility );
   player_saveSlots( writer, "outfits_weapon", ship->outfit_weapon );

   xmlw_startElem( writer, "commodities" );
   for ( int i = 0; i < array_size( ship->commodities ); i++ ) {
      const PilotCommodity *pc = &ship->commodities[i];
      // Cargo with a non-zero id belongs to a mission. When no running mission lists that id, the
      // cargo is left out of the file, though it stays on the ship in memory. Ordinary cargo has
      // id 0 and skips the search.
      if ( pc->id != 0 && !player_cargoHasMission( pc->id ) ) {
         WARN( "Found mission cargo without associated mission." );
         WARN( "Please reload save game to remove the dead cargo." );
         continue;
      }
      xmlw_startElem( writer, "commodity" );
      xmlw_attr( writer, "quantity", "%d", pc->quantity );
      // Ordinary cargo gets no id attribute; player_parseCargo takes a missing one as 0, so both
      // forms mean the same.
      if ( pc->id != 0 )
         xmlw_attr( writer, "id", "%u", pc->id );
      xmlw_str( writer, "%s", pc->commodity->name );
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );

   player_saveWeaponSets( writer, ship );
   xmlw_endElem( writer );
   return 0;
}

/* The clock as cycles, periods, seconds and the rest. */
static void player_saveTime( xmlTextWriterPtr writer )
{
   // The clock is split into whole parts by integer division, each part counted within the next
   // larger one, so that player_parseTime can multiply them out and add them up again.
   GameTime t = qorv_time;
   xmlw_startElem( writer, "time" );
   xmlw_elem( writer, "years", "%" PRId64, t / QTIME_CYCLE );
   // Whole periods since the start, less those in completed cycles, taking 360 periods to a cycle.
   // At 2 cycles and 5 periods this is 725 - 720 = 5.
   xmlw_elem( writer, "days", "%" PRId64, t / QTIME_PERIOD - ( t / QTIME_CYCLE ) * 360 );
   xmlw_elem( writer, "seconds", "%" PRId64,
              t / QTIME_SECOND - ( t / QTIME_PERIOD ) * ( QTIME_PERIOD / QTIME_SECOND ) );
   // Joins the units below one second with the fraction kept in qorv_remainder. With 250 units and
   // a fraction of 0.4 the file gets 250.400000, and player_parseTime splits it into 250 and 0.4
   // again.
   xmlw_elem( writer, "Remainder", "%lf", (double)( t % QTIME_SECOND ) + qorv_remainder );
   xmlw_endElem( writer );
}

// Writes the elements that stand beside the player element, not inside it; player_parseSibling
// reads them back. Finished missions and events are stored by name, since their indices depend on
// the order of the loaded data.
static void player_saveSiblings( xmlTextWriterPtr writer )
{
   xmlw_startElem( writer, "missions_done" );
   for ( int i = 0; i < array_size( missions_done ); i++ )
      if ( missions_done[i] >= 0 && missions_done[i] < array_size( mission_stack ) )
         xmlw_elem( writer, "done", "%s", mission_stack[missions_done[i]].name );
   xmlw_endElem( writer );

   xmlw_startElem( writer, "events_done" );
   for ( int i = 0; i < array_size( events_done ); i++ )
      if ( events_done[i] >= 0 && events_done[i] < array_size( event_data ) &&
           event_data[events_done[i]].name != NULL )
         xmlw_elem( writer, "done", "%s", event_data[events_done[i]].name );
   xmlw_endElem( writer );

   xmlw_startElem( writer, "escorts" );
   for ( int i = 0; player.p != NULL && i < array_size( player.p->escorts ); i++ ) {
      const Escort *e = &player.p->escorts[i];
      // Escorts without the persist mark are left out. Those that are written get the type "bay",
      // the one type that player_parseEscorts accepts without a warning.
      if ( !e->persist )
         continue;
      xmlw_startElem( writer, "escort" );
      xmlw_attr( writer, "type", "bay" );
      xmlw_str( writer, "%s", e->ship );
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );

   time_t now = time( NULL );
   // Moving session_start to now after adding the elapsed time keeps a second save from counting
   // it twice. With a start at 1000, a save at 1600 adds 600 and one at 1900 adds 300.
   player.time_played += now - player.session_start;
   player.session_start = now;
   xmlw_startElem( writer, "metadata" );
   xmlw_saveTime( writer, "last_played", time( NULL ) );
   xmlw_saveTime( writer, "date_created", player.date_created );
   xmlw_saveTime( writer, "time_played", player.time_played );
   xmlw_elem( writer, "dmg_done_shield", "%f", player.dmg_done_shield );
   xmlw_elem( writer, "dmg_done_armour", "%f", player.dmg_done_armour );
   xmlw_elem( writer, "dmg_taken_shield", "%f", player.dmg_taken_shield );
   xmlw_elem( writer, "dmg_taken_armour", "%f", player.dmg_taken_armour );
   xmlw_elem( writer, "ships_destroyed", "%u", player.ships_destroyed );
   xmlw_endElem( writer );
}

// Needs a flown ship, as player.p is read without a check. Saving also changes state: it copies
// the current radar resolution into the player and, through player_saveSiblings, brings the played
// time up to date.
int player_save( xmlTextWriterPtr writer )
{
   xmlw_startElem( writer, "player" );
   xmlw_attr( writer, "name", "%s", player.name );
   xmlw_elem( writer, "credits", "%" PRId64, player.p->credits );
   if ( player.gui != NULL )
      xmlw_elem( writer, "gui", "%s", player.gui );
   xmlw_elem( writer, "guiOverride", "%d", player.guiOverride );
   xmlw_elem( writer, "mapOverlay", "%d", ovr_isOpen() );
   player.radar_res = gui_radar.res;
   xmlw_elem( writer, "radar_res", "%f", player.radar_res );
   player_saveTime( writer );
   // The location is known just while landed. Without it player_parse has no wanted planet and
   // player_choosePlanet picks one.
   if ( land_planet != NULL ) {
      xmlw_elem( writer, "location", "%s", land_planet->name );
      const char *sys = planet_getSystem( land_planet->name );
      if ( sys != NULL )
         xmlw_elem( writer, "location_system", "%s", sys );
   }
   // The flown ship is a direct child of the player element, while the stored ships go inside
   // "ships". player_parse relies on that nesting to tell them apart.
   player_saveShip( writer, player.p );

   xmlw_startElem( writer, "ships" );
   for ( int i = 0; i < array_size( player_stack ); i++ )
      player_saveShip( writer, player_stack[i].p );
   xmlw_endElem( writer );

   xmlw_startElem( writer, "guis" );
   for ( int i = 0; i < array_size( gui_list ); i++ )
      xmlw_elem( writer, "gui", "%s", gui_list[i] );
   xmlw_endElem( writer );

   xmlw_startElem( writer, "outfits" );
   for ( int i = 0; i < array_size( player_outfits ); i++ ) {
      xmlw_startElem( writer, "outfit" );
      xmlw_attr( writer, "quantity", "%d", player_outfits[i].q );
      xmlw_str( writer, "%s", player_outfits[i].o->name );
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );

   xmlw_startElem( writer, "licenses" );
   for ( int i = 0; i < array_size( player_licenses ); i++ )
      xmlw_elem( writer, "license", "%s", player_licenses[i] );
   xmlw_endElem( writer );
   xmlw_endElem( writer ); /* "player" */

   // Called after the player element is closed, so these elements become its siblings.
   player_saveSiblings( writer );
   return 0;
}

/* ==================================================================== */
/* Numbers read from a save                                             */
/* ==================================================================== */

/* A whole number in [lo, hi] from text; 0 on success, -1 when absent, malformed or out of range. */
static int save_parseLong( const char *s, long long lo, long long hi, long long *out )
{
   if ( s == NULL )
      return -1;
   char *end;
   // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE from an
   // earlier call would make a good number look bad.
   errno          = 0;
   long long v = strtoll( s, &end, 10 );
   // When end equals s, no digits were found. On overflow strtoll returns the nearest limit, which
   // the range test alone would accept when hi is INT64_MAX, as in player_parseMetadata; hence the
   // separate look at errno.
   if ( end == s || errno == ERANGE || v < lo || v > hi )
      return -1;
   *out = v;
   return 0;
}

/* A finite number from text; 0 on success, -1 otherwise. */
static int save_parseDouble( const char *s, double *out )
{
   if ( s == NULL )
      return -1;
   char  *end;
   double v = strtod( s, &end );
   // strtod accepts texts such as "inf" and "nan" and turns 1e999 into infinity. They are refused
   // here because a NaN would pass tests such as v < 0. in the callers.
   if ( end == s || !isfinite( v ) )
      return -1;
   *out = v;
   return 0;
}

/* An attribute as a whole number in [lo, hi], or def when absent or bad. */
static long long save_attrLong( xmlNodePtr node, const char *name, long long lo, long long hi,
                                long long def )
{
   // The string is a copy owned by this function, or null when the attribute is missing.
   // save_parseLong turns null into a failure, so a missing attribute ends up as def, and freeing
   // null does nothing.
   char     *s = xml_nodeProp( node, name );
   long long v;
   if ( save_parseLong( s, lo, hi, &v ) != 0 )
      v = def;
   free( s );
   return v;
}

/* A quantity attribute: truncated, 0 when absent; -1 when negative, too large or not a number. */
static long long save_quantity( xmlNodePtr node )
{
   // A missing attribute gives 0 and a bad one gives -1, so callers can tell the two apart.
   // player_checkShip refuses just the bad one, while the outfit list in player_parse skips both.
   char *s = xml_nodeProp( node, "quantity" );
   if ( s == NULL )
      return 0;
   // Read as a real number so that "2.7" gives 2 and "1e3" gives 1000. The range is tested before
   // the truncation, so -0.5 is refused rather than becoming 0.
   double v;
   int    ok = save_parseDouble( s, &v );
   free( s );
   if ( ok != 0 || v < 0. || v > SAVE_QUANTITY_MAX )
      return -1;
   return (long long)v;
}

/* ==================================================================== */
/* The save updater                                                     */
/* ==================================================================== */

int player_runUpdaterScript( const char *kind, const char *name, int quantity )
{
   // Returns 1 with the script's result left on top of the Lua stack, and the caller must read and
   // pop it. Returns 0 with nothing left there, either after a failure or when the result was a
   // number, which is booked as a refund.
   lua_State *L = qorvL;
   if ( L == NULL )
      return 0;
   // The script is loaded once, on first use, and its environment is kept for later lookups, so a
   // save with many old names does not read the file again each time.
   if ( player_updaterEnv == -2 ) {
      player_updaterEnv = qlua_newEnv( 0 );
      qlua_forgetAtExit( &player_updaterEnv );
      qlua_loadStandard( player_updaterEnv );
      size_t len;
      char  *buf = qdata_read( UPDATER_FILE, &len );
      if ( buf == NULL ||
           qlua_dobufenv( player_updaterEnv, buf, len, "@" UPDATER_FILE ) != 0 ) {
         WARN( _( "Error loading file: %s\n%s\nMost likely Lua file has improper syntax, "
                  "please check" ),
               UPDATER_FILE, buf != NULL ? lua_tostring( L, -1 ) : "" );
         // An error message is on the stack just when the buffer was read and running it failed.
         // When the file could not be read nothing was pushed, and a pop would remove a value that
         // belongs to someone else.
         if ( buf != NULL )
            lua_pop( L, 1 );
         free( buf );
         return 0;
      }
      free( buf );
   }
   // The script provides one function per kind, named "outfit" or "ship". It gets the old name as
   // its single argument and gives back a single result.
   qlua_getenv( player_updaterEnv, kind );
   lua_pushstring( L, name );
   int ret = qlua_callEnv( player_updaterEnv, 1, 1, kind );
   if ( ret != 0 ) {
      WARN( _( "Updater (%s): '%s'" ), kind, lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
      return 0;
   }
   if ( lua_type( L, -1 ) == LUA_TNUMBER ) {
      // A number means that the item is gone and this is the price paid back for one piece. It is
      // rounded before multiplying, so 10.6 for 3 pieces gives 33, not 32.
      double each = lua_tonumber( L, -1 );
      lua_pop( L, 1 );
      /* A refund beyond any price is nonsense: it is taken as none. */
      double refund = round( each ) * quantity;
      // The range is tested while the value is still a double, because converting one that does
      // not fit into int64_t is undefined in C++.
      if ( isfinite( refund ) && fabs( refund ) <= (double)CREDITS_MAX ) {
         /* Both terms lie within ±2^53: the sum cannot overflow, and it is kept there. */
         int64_t sum    = player_payback + (int64_t)refund;
         player_payback = ( sum > CREDITS_MAX ) ? CREDITS_MAX : ( sum < -CREDITS_MAX ) ? -CREDITS_MAX : sum;
      }
      return 0;
   }
   // The result is neither popped nor checked here; player_tryGetOutfit and player_tryGetShip
   // decide whether it is a name or an object.
   return 1;
}

void player_updaterFree( void )
{
   // Nothing is freed when the environment was never created. The reset afterwards also makes a
   // repeated call harmless.
   if ( player_updaterEnv >= 0 )
      qlua_freeEnv( player_updaterEnv );
   player_updaterEnv = -2;
}

// Looks in the catalogue first and asks the updater just for unknown names. Null can mean that
// nothing was found or that the item was refunded, in which case player_payback has already grown.
// The quantity matters for the refund alone.
const Outfit *player_tryGetOutfit( const char *name, int quantity )
{
   if ( name == NULL )
      return NULL;
   const Outfit *o = outfit_getW( name );
   if ( o != NULL )
      return o;
   if ( !player_runUpdaterScript( "outfit", name, quantity ) )
      return NULL;
   lua_State *L = qorvL;
   // The script may answer with a new name or with the outfit itself. Numbers do not get here, as
   // player_runUpdaterScript has dealt with them.
   if ( lua_type( L, -1 ) == LUA_TSTRING )
      o = outfit_get( lua_tostring( L, -1 ) );
   else if ( lua_isoutfit( L, -1 ) )
      o = lua_tooutfit( L, -1 );
   else
      WARN( _( "Outfit '%s' in player save not found!" ), name );
   // Popped after the lookup, since the text from lua_tostring is guaranteed to live just as long
   // as its value is on the stack.
   lua_pop( L, 1 );
   return o;
}

// Works like player_tryGetOutfit, with a quantity of 1 because each saved ship stands for one.
// player_shipAvailable also calls it as a mere test and undoes the refund.
const Ship *player_tryGetShip( const char *name )
{
   if ( name == NULL )
      return NULL;
   const Ship *s = ship_getW( name );
   if ( s != NULL )
      return s;
   if ( !player_runUpdaterScript( "ship", name, 1 ) )
      return NULL;
   lua_State *L = qorvL;
   if ( lua_type( L, -1 ) == LUA_TSTRING )
      s = ship_get( lua_tostring( L, -1 ) );
   else if ( lua_isship( L, -1 ) )
      s = lua_toship( L, -1 );
   else
      WARN( _( "Ship '%s' in player save not found!" ), name );
   lua_pop( L, 1 );
   return s;
}

/* ==================================================================== */
/* Checking a save before the running game is cleared                   */
/* ==================================================================== */

int player_guiValid( const char *name )
{
   // Names with a path separator or a leading dot are turned down even if the list were to hold
   // them. After that the name has to match a gui_list entry exactly, so an empty list accepts
   // nothing.
   if ( name == NULL || name[0] == '\0' || name[0] == '.' || strchr( name, '/' ) != NULL ||
        strchr( name, '\\' ) != NULL )
      return 0;
   for ( int i = 0; i < array_size( gui_list ); i++ )
      if ( strcmp( gui_list[i], name ) == 0 )
         return 1;
   return 0;
}

// Reads the clock under either set of element names. Sets *bad when a part or the remainder is
// missing or malformed, and *any when at least one of the three main parts was read. A save with
// just years sets both: player_parse warns, yet still uses the time.
GameTime player_parseTime( xmlNodePtr time, double *rem, int *bad, int *any )
{
   // Every part starts at -1 for "not seen", because 0 is a valid amount.
   long long c = -1, d = -1, s = -1, sc = -1, stp = -1, stu = -1;
   double    r = -1.;
   for ( xmlNodePtr n = time->children; n != NULL; n = n->next ) {
      long long   v;
      const char *t = xml_get( n );
      if ( xml_isNode( n, "years" ) && save_parseLong( t, 0, 100000000, &v ) == 0 )
         c = v;
      else if ( xml_isNode( n, "days" ) && save_parseLong( t, 0, 1000000000, &v ) == 0 )
         d = v;
      else if ( xml_isNode( n, "seconds" ) && save_parseLong( t, 0, 1000000000000LL, &v ) == 0 )
         s = v;
      else if ( xml_isNode( n, "SCU" ) && save_parseLong( t, 0, 100000000, &v ) == 0 )
         sc = v;
      else if ( xml_isNode( n, "STP" ) && save_parseLong( t, 0, 10000000000LL, &v ) == 0 )
         stp = v;
      else if ( xml_isNode( n, "STU" ) && save_parseLong( t, 0, 1000000000000LL, &v ) == 0 )
         stu = v;
      else if ( xml_isNode( n, "Remainder" ) ) {
         double x;
         if ( save_parseDouble( t, &x ) == 0 && x >= 0. && x < 1e9 )
            r = x;
      }
   }
   // The other set of names fills in just what years, days and seconds did not give, so those win
   // when a file has both.
   if ( c < 0 )
      c = sc;
   // Ten STP make one day here, by integer division: 57 gives 5.
   if ( d < 0 && stp >= 0 )
      d = stp / 10;
   if ( s < 0 )
      s = stu;
   *any = ( c >= 0 || d >= 0 || s >= 0 );
   *bad = ( c < 0 || d < 0 || s < 0 || r < 0. );
   /* Missing parts count as nothing rather than as negative amounts. */
   double t = (double)( c > 0 ? c : 0 ) * (double)QTIME_CYCLE +
              (double)( d > 0 ? d : 0 ) * (double)QTIME_PERIOD +
              (double)( s > 0 ? s : 0 ) * (double)QTIME_SECOND + floor( r > 0. ? r : 0. );
   // The sum was formed in double, so huge parts cannot overflow an integer on the way. The cap of
   // 4e18 lies below the largest 64-bit value, about 9.22e18, which keeps the final conversion
   // defined.
   if ( t > TIME_MAX ) {
      *bad = 1;
      t    = TIME_MAX;
   }
   *rem = ( r > 0. ) ? fmod( r, 1. ) : 0.;
   return (GameTime)t;
}

/* Checks the numbers of one saved ship. */
static int player_checkShip( xmlNodePtr ship, char *why, size_t len )
{
   // Reports the first bad number in why and returns -1. Unknown outfit or cargo names are not
   // looked at here; the loading functions deal with those later.
   for ( xmlNodePtr n = ship->children; n != NULL; n = n->next ) {
      if ( xml_isNode( n, "fuel" ) && xml_get( n ) != NULL ) {
         double f;
         // There is no upper limit, since player_parseShip cuts the fuel down to what the ship can
         // hold.
         if ( save_parseDouble( xml_get( n ), &f ) != 0 || f < 0. ) {
            snprintf( why, len, _( "ship fuel '%s' is not a valid amount" ), xml_get( n ) );
            return -1;
         }
      } else if ( xml_isNode( n, "commodities" ) || xml_isNode( n, "outfits_structure" ) ||
                  xml_isNode( n, "outfits_utility" ) || xml_isNode( n, "outfits_weapon" ) ) {
         for ( xmlNodePtr c = n->children; c != NULL; c = c->next ) {
            // The white space between elements shows up as text nodes, which have no attributes to
            // check.
            if ( c->type != XML_ELEMENT_NODE )
               continue;
            if ( save_quantity( c ) < 0 ) {
               snprintf( why, len, _( "a quantity of '%s' is negative or too large" ),
                         xml_get( c ) != NULL ? xml_get( c ) : "" );
               return -1;
            }
         }
      }
   }
   return 0;
}

/* Whether a saved ship's class can be had from the catalogue or the updater. */
static int player_shipAvailable( xmlNodePtr ship )
{
   char *model = xml_nodeProp( ship, "model" );
   /* Asking the updater may refund: a check must not pay anything. */
   int64_t     payback = player_payback;
   const Ship *s       = player_tryGetShip( model );
   player_payback      = payback;
   free( model );
   return s != NULL;
}

// Runs before the running game is cleared, so it must leave that game as it was. On refusal it
// returns -1 with the reason in why; on success why is left untouched. Missing credits are no
// reason to refuse.
int player_checkSave( xmlNodePtr node, char *why, size_t len )
{
   int have_ship = 0;
   for ( xmlNodePtr n = node->children; n != NULL; n = n->next ) {
      if ( xml_isNode( n, "credits" ) && xml_get( n ) != NULL ) {
         long long c;
         if ( save_parseLong( xml_get( n ), 0, CREDITS_MAX, &c ) != 0 ) {
            snprintf( why, len, _( "credits '%s' are not a valid amount" ), xml_get( n ) );
            return -1;
         }
      } else if ( xml_isNode( n, "ship" ) ) {
         if ( player_checkShip( n, why, len ) != 0 )
            return -1;
         // One obtainable ship anywhere in the save is enough, so the results are joined. Ships
         // that cannot be had are dropped one by one by player_parseShip.
         have_ship |= player_shipAvailable( n );
      } else if ( xml_isNode( n, "ships" ) ) {
         for ( xmlNodePtr s = n->children; s != NULL; s = s->next ) {
            if ( !xml_isNode( s, "ship" ) )
               continue;
            if ( player_checkShip( s, why, len ) != 0 )
               return -1;
            have_ship |= player_shipAvailable( s );
         }
      } else if ( xml_isNode( n, "outfits" ) ) {
         for ( xmlNodePtr o = n->children; o != NULL; o = o->next ) {
            if ( xml_isNode( o, "outfit" ) && save_quantity( o ) < 0 ) {
               snprintf( why, len, _( "a quantity of '%s' is negative or too large" ),
                         xml_get( o ) != NULL ? xml_get( o ) : "" );
               return -1;
            }
         }
      }
   }
   // With none of the saved ships available, player_recoverShip would fall back on the start ship,
   // so the save is still accepted as long as that one exists.
   if ( !have_ship && ( start_ship() == NULL || ship_getW( start_ship() ) == NULL ) ) {
      snprintf( why, len, "%s", _( "none of the player's ships exists in this game" ) );
      return -1;
   }
   // A single planet in any system will do, because player_choosePlanet takes the first such
   // planet as its last resort.
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      if ( array_size( systems_stack[i].planets ) > 0 )
         return 0;
   snprintf( why, len, "%s", _( "there is no planet to land on" ) );
   return -1;
}

/* ==================================================================== */
/* Reading ships                                                        */
/* ==================================================================== */

void player_parseShipSlot( xmlNodePtr node, Pilot *ship, PilotOutfitSlot *slot )
{
   const char *name = xml_get( node );
   if ( name == NULL ) {
      WARN( _( "Empty ship slot node found, skipping." ) );
      return;
   }
   // On null there is nothing to fit or store: the outfit is unknown, or the updater has already
   // refunded it.
   const Outfit *o = player_tryGetOutfit( name, 1 );
   if ( o == NULL )
      return;
   // A non-null answer from pilot_canEquip means that the outfit does not fit. It then goes to
   // storage instead of being lost, as does a second outfit saved for the same slot.
   if ( slot->outfit != NULL || pilot_canEquip( ship, slot, o ) != NULL ) {
      player_addOutfit( o, 1 );
      return;
   }
   pilot_addOutfitRaw( ship, o, slot );
   // Refreshed after each outfit, so that the next one is tested against a ship whose stats
   // already count this one.
   pilot_calcStats( ship );

   if ( ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY ) &&
        outfit_ammo( o ) != NULL ) {
      char         *ammo = xml_nodeProp( node, "ammo" );
      long long     q    = save_quantity( node );
      // Ammo is looked up in the catalogue alone, without the updater. An unknown name, or a
      // quantity that is missing, zero or bad, leaves the launcher or bay without saved ammo.
      const Outfit *a    = ( ammo != NULL ) ? outfit_getW( ammo ) : NULL;
      free( ammo );
      if ( a != NULL && q > 0 )
         pilot_addAmmo( ship, slot, a, (int)q );
   }
}

/* Reads one kind of outfit slots; out-of-range slots give their outfit to storage. */
static void player_parseSlots( xmlNodePtr parent, Pilot *ship, PilotOutfitSlot *slots,
                               int warn )
{
   for ( xmlNodePtr n = parent->children; n != NULL; n = n->next ) {
      if ( !xml_isNode( n, "outfit" ) )
         continue;
      // A missing or out-of-range index comes back as -1. A ship with no slots of this kind gives
      // the range 0 to -1, which no number meets, so all its saved outfits go to storage.
      long long i = save_attrLong( n, "slot", 0, array_size( slots ) - 1, -1 );
      if ( i >= 0 && i < array_size( slots ) ) {
         player_parseShipSlot( n, ship, &slots[i] );
         continue;
      }
      player_addOutfit( player_tryGetOutfit( xml_get( n ), 1 ), 1 );
      if ( warn )
         WARN( _( "Outfit slot out of range, not adding to ship." ) );
   }
}

static void player_parseCargo( xmlNodePtr parent, Pilot *ship )
{
   for ( xmlNodePtr n = parent->children; n != NULL; n = n->next ) {
      if ( !xml_isNode( n, "commodity" ) )
         continue;
      long long q  = save_quantity( n );
      long long id = save_attrLong( n, "id", 0, UINT32_MAX, 0 );
      if ( xml_get( n ) == NULL ) {
         WARN( _( "Commodity missing name, removing." ) );
         continue;
      }
      const Commodity *c = commodity_getW( xml_get( n ) );
      if ( c == NULL ) {
         WARN( _( "Unknown commodity '%s' detected, removing." ), xml_get( n ) );
         continue;
      }
      // A bad quantity arrives as -1 and must not get into the hold.
      if ( q < 0 )
         continue;
      pilot_cargoAddRaw( ship, c, (int)q, (unsigned int)id );
      // Id 0 marks ordinary cargo, so there is no mission id to note.
      if ( id != 0 )
         mission_noteCargoID( (unsigned int)id );
   }
}

/* Sets a weapon set's kind; firing sets start with every slot at level 0. */
static void player_setWeapSetType( Pilot *ship, int id, int type )
{
   // Neither id nor type is checked here; player_parseWeaponSet has already limited both.
   PilotWeaponSet *ws = &ship->weapon_sets[id];
   ws->type           = type;
   if ( type != WEAPSET_TYPE_CHANGE )
      for ( int i = 0; i < array_size( ws->slots ); i++ )
         ws->slots[i].level = 0;
}

static void player_parseWeaponSet( xmlNodePtr node, Pilot *ship, int autoweap )
{
   const char *name = ship->name;
   // Read over the whole int range, not just the valid one, so that an id such as 99 gets the
   // warning about an invalid id instead of looking like a missing one.
   long long   id   = save_attrLong( node, "id", INT32_MIN, INT32_MAX, -1 );
   if ( id == -1 ) {
      WARN( _( "Player ship '%s' missing 'id' tag for weapon set." ), name );
      return;
   }
   if ( id < 0 || id >= PILOT_WEAPON_SETS ) {
      WARN( _( "Player ship '%s' has invalid weapon set id '%d' [max %d]." ), name, (int)id,
            PILOT_WEAPON_SETS - 1 );
      return;
   }
   // Kept even with automatic sets, since this flag is the one setting that player_saveWeaponSets
   // stores for them. The type and weapons are skipped in that case.
   ship->weapon_sets[id].inrange = (int)save_attrLong( node, "inrange", 0, 1, 0 );
   if ( autoweap )
      return;
   long long type = save_attrLong( node, "type", -1, WEAPSET_TYPE_ACTIVE, -1 );
   if ( type == -1 ) {
      WARN( _( "Player ship '%s' missing 'type' tag for weapon set." ), name );
      return;
   }
   player_setWeapSetType( ship, (int)id, (int)type );
   int n = array_size( ship->outfits );
   for ( xmlNodePtr w = node->children; w != NULL; w = w->next ) {
      if ( w->type != XML_ELEMENT_NODE )
         continue;
      if ( !xml_isNode( w, "weapon" ) ) {
         WARN( _( "Player ship '%s' has unknown 'weaponset' child node '%s' (expected "
                  "'weapon')." ),
               name, (const char *)w->name );
         continue;
      }
      // A level is 0 or 1; a missing or out-of-range one comes back as -1, and the weapon is left
      // out of the set.
      long long level = save_attrLong( w, "level", -1, 1, -1 );
      if ( level == -1 ) {
         WARN( _( "Player ship '%s' missing 'level' tag for weapon set weapon." ), name );
         continue;
      }
      long long slot;
      // An element without text counts as slot 0. With no outfit slots on the ship n - 1 is -1, so
      // every number is refused before it can index the list.
      if ( save_parseLong( xml_get( w ) != NULL ? xml_get( w ) : "0", 0, n - 1, &slot ) != 0 ) {
         WARN( _( "Player ship '%s' has invalid weapon id %d [max %d]." ), name,
               xml_getInt( w ), n - 1 );
         continue;
      }
      pilot_weapSetAdd( ship, (int)id, ship->outfits[slot], (int)level );
   }
}

// Has to run after the outfits are in place, since weapons are found by their index in
// ship->outfits. The node may be null, in which case the defaults below give an automatic setup
// with all sets firing in range.
static void player_parseWeaponSets( xmlNodePtr node, Pilot *ship )
{
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ )
      ship->weapon_sets[i].inrange = 1;
   int autoweap = 1, active = -1, aim = 0;
   if ( node != NULL ) {
      autoweap = (int)save_attrLong( node, "autoweap", 0, 1, 0 );
      active   = (int)save_attrLong( node, "active_set", -1, PILOT_WEAPON_SETS - 1, -1 );
      aim      = (int)save_attrLong( node, "aim_lines", 0, 1, 0 );
      for ( xmlNodePtr n = node->children; n != NULL; n = n->next ) {
         if ( n->type != XML_ELEMENT_NODE )
            continue;
         if ( !xml_isNode( n, "weaponset" ) ) {
            WARN( _( "Player ship '%s' has unknown node '%s' in 'weaponsets' (expected "
                     "'weaponset')." ),
                  ship->name, (const char *)n->name );
            continue;
         }
         player_parseWeaponSet( n, ship, autoweap );
      }
   }
   ship->autoweap = autoweap;
   // Done after the sets have been read, when the saved in-range flags are already in place.
   if ( autoweap )
      pilot_weaponAuto( ship );
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ ) {
      PilotWeaponSet *ws = &ship->weapon_sets[i];
      // Removes entries whose slot is now empty, for example because the outfit went to storage.
      // It walks backwards because an erase moves later entries down: going forwards, with two
      // empty slots at 1 and 2, erasing 1 would move the second into its place and skip it.
      for ( int j = array_size( ws->slots ) - 1; j >= 0; j-- )
         if ( ws->slots[j].slot->outfit == NULL )
            array_erase( &ws->slots, &ws->slots[j], &ws->slots[j + 1] );
   }
   if ( active >= 0 )
      ship->active_set = active;
   else if ( ship->weapon_sets[ship->active_set].type == WEAPSET_TYPE_CHANGE ) {
      // Without a saved active set, a current one of the change type is replaced by the
      // lowest-numbered set of that type. If sets 1 and 2 are of that type and 2 is current, 1
      // becomes active.
      ship->active_set = 0;
      for ( int i = 0; i < PILOT_WEAPON_SETS; i++ )
         if ( ship->weapon_sets[i].type == WEAPSET_TYPE_CHANGE ) {
            ship->active_set = i;
            break;
         }
   }
   // Comes after the choice above, because it applies to the set that ends up active.
   pilot_weapSetUpdateOutfits( ship->outfits, &ship->weapon_sets[ship->active_set] );
   ship->aim_lines = aim;
}

/* Moves every fitted outfit of a ship into storage. */
static void player_stripShip( Pilot *ship )
{
   for ( int i = 0; i < array_size( ship->outfits ); i++ ) {
      PilotOutfitSlot *s = ship->outfits[i];
      if ( s->outfit == NULL )
         continue;
      // Stored first, while the slot still holds the outfit; taking it out first would lose the
      // pointer needed here.
      player_addOutfit( s->outfit, 1 );
      pilot_rmOutfitRaw( ship, s );
   }
   pilot_calcStats( ship );
}

// Builds one ship and gives it to player.p or to player_stack. Returns -1 when the ship is
// dropped; player_parse carries on after that and, if no flown ship remains, calls
// player_recoverShip.
int player_parseShip( xmlNodePtr parent, int flown )
{
   char       *name  = xml_nodeProp( parent, "name" );
   char       *model = xml_nodeProp( parent, "model" );
   const Ship *cls   = player_tryGetShip( model );
   if ( cls == NULL || name == NULL ) {
      WARN( _( "Player ship '%s' not found!" ), model != NULL ? model : "" );
      free( name );
      free( model );
      return -1;
   }
   free( model );
   /* No name is longer than the naming dialogue takes. */
   if ( u8_strlen( name ) > PLAYER_NAME_MAX ) {
      u8_truncate( name, PLAYER_NAME_MAX );
      WARN( _( "Player ship name longer than %d characters, cut to '%s'." ), PLAYER_NAME_MAX,
            name );
   }
   /* A ship saved twice would be a second pilot of the player's that no
    * clean-up expects (ship names are unique among the player's ships). */
   if ( flown && player.p != NULL ) {
      WARN( _( "Player ship '%s' is a second flown ship, dropping it." ), name );
      free( name );
      return -1;
   }
   // Names are compared after the cut above, so two long names that differ just beyond the limit
   // count as the same ship.
   int twice = ( player.p != NULL && strcmp( player.p->name, name ) == 0 );
   for ( int i = 0; i < array_size( player_stack ) && !twice; i++ )
      twice = ( strcmp( player_stack[i].p->name, name ) == 0 );
   if ( twice ) {
      WARN( _( "Player ship '%s' is saved twice, dropping the copy." ), name );
      free( name );
      return -1;
   }
   player_guiAdd( cls->gui );

   char flags[PILOT_FLAGS_MAX] = {};
   flags[PILOT_PLAYER]         = 1;
   flags[PILOT_NO_OUTFITS]     = 1;
   Pilot *ship;
   // The flown ship is created through pilot_create and then fetched by its id, while a stored one
   // is made with pilot_createEmpty and reached through player_stack.
   if ( flown ) {
      Vec2 zero;
      vect_reset( &zero );
      unsigned int id = pilot_create( cls, name, faction_get( "Player" ), "player", 0., &zero,
                                      &zero, flags, 0, 0 );
      ship            = pilot_get( id );
   } else
      ship = pilot_createEmpty( cls, name, faction_get( "Player" ), flags );
   free( name );
   if ( ship == NULL )
      return -1;
   // The slots must start empty, because player_parseShipSlot sends a saved outfit to storage when
   // it finds its slot taken.
   for ( int i = 0; i < array_size( ship->outfits ); i++ )
      if ( ship->outfits[i]->outfit != NULL )
         pilot_rmOutfitRaw( ship, ship->outfits[i] );

   // Stays at -1 when the save has no fuel element, and the ship then keeps the fuel it was
   // created with. An empty, bad or negative value becomes 0.
   double     fuel     = -1.;
   // Just remembered in the loop, since the element may come before the outfits that it refers to.
   xmlNodePtr weapsets = NULL;
   for ( xmlNodePtr n = parent->children; n != NULL; n = n->next ) {
      if ( xml_isNode( n, "fuel" ) ) {
         if ( save_parseDouble( xml_get( n ) != NULL ? xml_get( n ) : "0", &fuel ) != 0 ||
              fuel < 0. )
            fuel = 0.;
      } else if ( xml_isNode( n, "outfits_structure" ) )
         player_parseSlots( n, ship, ship->outfit_structure, 0 );
      else if ( xml_isNode( n, "outfits_utility" ) )
         player_parseSlots( n, ship, ship->outfit_utility, 1 );
      else if ( xml_isNode( n, "outfits_weapon" ) )
         player_parseSlots( n, ship, ship->outfit_weapon, 1 );
      else if ( xml_isNode( n, "commodities" ) )
         player_parseCargo( n, ship );
      else if ( xml_isNode( n, "weaponsets" ) )
         weapsets = n;
   }
   pilot_calcStats( ship );
   // Applied after the stats are recalculated, because outfits can change the tank size. A saved
   // 900 with a maximum of 600 gives 600.
   if ( fuel >= 0. )
      ship->fuel = fmin( fuel, ship->fuel_max );
   // A fit that fails the check as a whole is not repaired piece by piece: everything goes to
   // storage and the ship is left bare.
   if ( !pilot_slotsCheckSafety( ship ) )
      player_stripShip( ship );

   if ( flown )
      player.p = ship;
   else {
      if ( player_stack == NULL )
         player_stack = array_create( PlayerShip_t );
      PlayerShip_t ps = { ship };
      array_push_back( &player_stack, ps );
   }
   // Comes last, after a possible stripping, so that sets pointing at emptied slots are cleaned
   // up.
   player_parseWeaponSets( weapsets, ship );
   return 0;
}

/* ==================================================================== */
/* Reading the player                                                   */
/* ==================================================================== */

/* Planets of the player's faction or of factions not hostile to it. */
static int player_filterSuitable( Planet *p )
{
   return p->faction == FACTION_PLAYER || !areEnemies( FACTION_PLAYER, p->faction );
}

/* The saved planet when the player may be there, else a suitable one. */
static Planet *player_choosePlanet( const char *wanted )
{
   // The saved planet is kept if it exists, belongs to a system and allows landing; its faction
   // plays no part. Otherwise the demands are lowered step by step until some planet is found.
   Planet *pnt = ( wanted != NULL ) ? planet_get( wanted ) : NULL;
   if ( pnt != NULL && planet_getSystem( pnt->name ) != NULL &&
        ( pnt->services & PLANET_SERVICE_LAND ) )
      return pnt;
   WARN( _( "Player starts out in non-existent or invalid planet '%s',trying to find a "
            "suitable one instead." ),
         wanted != NULL ? wanted : "" );
   // Each entry is the one before with a bit taken away (199 - 128 = 71, 71 - 64 = 7), so every
   // round asks for less. The last round also drops the faction filter.
   static const unsigned int services[3] = { 199, 71, 7 };
   for ( int i = 0; i < 3; i++ ) {
      const char *name = space_getRndPlanet( 1, services[i], i < 2 ? player_filterSuitable : NULL );
      if ( name != NULL )
         return planet_get( name );
      WARN( _( "Could not find a planet satisfying criteria %d." ), i );
   }
   WARN( _( "Could not find a suitable planet. Choosing a random planet." ) );
   const char *name = space_getRndPlanet( 0, 0, NULL );
   if ( name != NULL )
      return planet_get( name );
   /* Even an unreachable planet is better than none. */
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      if ( array_size( systems_stack[i].planets ) > 0 )
         return systems_stack[i].planets[0];
   // Reached when no system has a planet, which player_checkSave refuses beforehand.
   return NULL;
}

/* A ship when the saved flown one could not be made: the last stored one, or the start ship. */
static int player_recoverShip( void )
{
   // Expects player.p to be null, since the result is judged by whether it was set. The ship is
   // created anew from a class and a name, without outfits.
   WARN( _( "Player ship does not exist!" ) );
   char flags[PILOT_FLAGS_MAX] = {};
   flags[PILOT_PLAYER]         = 1;
   flags[PILOT_NO_OUTFITS]     = 1;
   const Ship *cls  = NULL;
   char       *name = NULL;
   if ( array_size( player_stack ) > 0 ) {
      Pilot *last = player_stack[array_size( player_stack ) - 1].p;
      cls         = last->ship;
      // Copied because the stored pilot is about to be removed, and its name must outlast it for
      // the warning and the new pilot.
      name        = strdup( last->name );
      player_rmShip( name );
      WARN( _( "Giving player ship '%s'." ), name );
   } else {
      WARN( _( "Player has no other ships, giving starting ship." ) );
      // If the start ship is unknown as well, cls stays null, no pilot is made and the function
      // returns -1.
      cls  = ( start_ship() != NULL ) ? ship_getW( start_ship() ) : NULL;
      name = strdup( "MIA" );
   }
   if ( cls != NULL ) {
      Vec2 zero;
      vect_reset( &zero );
      unsigned int id = pilot_create( cls, name, faction_get( "Player" ), "player", 0., &zero,
                                      &zero, flags, 0, 0 );
      player.p        = pilot_get( id );
   }
   free( name );
   return ( player.p != NULL ) ? 0 : -1;
}

// Reads the whole player element first and then puts the parts together: ship, credits, clock,
// planet and position. Returns the planet to start on, or null when no ship or no planet with a
// system could be had.
Planet *player_parse( xmlNodePtr parent )
{
   // Cleared first, because player_parseShip takes a non-null value as a flown ship already read,
   // and the check after the loop takes null as none.
   player.p         = NULL;
   player.name      = xml_nodeProp( parent, "name" );
   player.radar_res = PLANET_RADAR_RES;
   if ( player.name == NULL )
      player.name = strdup( "" );

   // Points into the XML tree rather than to a copy, so the document must stay alive until the
   // planet is chosen. If there are several locations, the last one counts.
   const char *wanted = NULL;
   for ( xmlNodePtr n = parent->children; n != NULL; n = n->next )
      if ( xml_isNode( n, "location" ) )
         wanted = xml_get( n );

   int time_read = 0, overlay = 0;
   for ( xmlNodePtr n = parent->children; n != NULL; n = n->next ) {
      long long v;
      if ( xml_isNode( n, "credits" ) ) {
         /* Checked before loading: never negative, never beyond the cap. */
         if ( save_parseLong( xml_get( n ), 0, CREDITS_MAX, &v ) == 0 )
            player_creds = v;
      } else if ( xml_isNode( n, "gui" ) ) {
         const char *g = xml_get( n );
         // An unknown HUD name is ignored, and whatever player.gui held before is kept.
         if ( !player_guiValid( g ) ) {
            WARN( _( "Saved HUD '%s' is not one of the game's HUDs, ignoring." ),
                  g != NULL ? g : "" );
            continue;
         }
         if ( player.gui != NULL ) {
            WARN( _( "Node '%s' already loaded and being replaced from '%s' to '%s'" ), "gui",
                  player.gui, g );
            free( player.gui );
         }
         player.gui = strdup( g );
      } else if ( xml_isNode( n, "guiOverride" ) )
         player.guiOverride = ( xml_getInt( n ) != 0 );
      else if ( xml_isNode( n, "mapOverlay" ) )
         overlay = ( xml_getInt( n ) != 0 );
      else if ( xml_isNode( n, "radar_res" ) ) {
         double r;
         if ( save_parseDouble( xml_get( n ), &r ) == 0 && r > 0. )
            player.radar_res = r;
      } else if ( xml_isNode( n, "time" ) ) {
         double   rem;
         int      bad, any;
         GameTime t = player_parseTime( n, &rem, &bad, &any );
         if ( bad )
            WARN( _( "Malformed time in save game!" ) );
         // Stored even when malformed, with missing parts counted as nothing. The start date
         // replaces it further down only if no main part of the clock could be read.
         qorv_time      = t;
         qorv_remainder = rem;
         time_read |= any;
      } else if ( xml_isNode( n, "ship" ) )
         player_parseShip( n, 1 );
      else if ( xml_isNode( n, "ships" ) ) {
         for ( xmlNodePtr s = n->children; s != NULL; s = s->next )
            if ( xml_isNode( s, "ship" ) )
               player_parseShip( s, 0 );
      } else if ( xml_isNode( n, "outfits" ) ) {
         for ( xmlNodePtr o = n->children; o != NULL; o = o->next ) {
            if ( !xml_isNode( o, "outfit" ) )
               continue;
            if ( xml_get( o ) == NULL ) {
               WARN( _( "Outfit was saved without name, skipping." ) );
               continue;
            }
            long long q = save_quantity( o );
            if ( q <= 0 ) {
               WARN( _( "Outfit '%s' was saved without quantity!" ), xml_get( o ) );
               continue;
            }
            // The full quantity goes to the updater too, so that a refund covers all pieces: 3
            // pieces at 100 each pay back 300.
            player_addOutfit( player_tryGetOutfit( xml_get( o ), (int)q ), (int)q );
         }
      } else if ( xml_isNode( n, "licenses" ) ) {
         for ( xmlNodePtr l = n->children; l != NULL; l = l->next ) {
            if ( !xml_isNode( l, "license" ) )
               continue;
            if ( xml_get( l ) == NULL || xml_get( l )[0] == '\0' )
               WARN( _( "License node is missing name attribute." ) );
            else
               player_addLicense( xml_get( l ) );
         }
      }
   }
   ovr_setOpen( overlay );

   // Checked after the whole element has been read, because the stored ships, from which a
   // replacement may be taken, can follow the flown one in the file.
   if ( player.p == NULL && player_recoverShip() != 0 ) {
      WARN( _( "Something went horribly wrong, player does not exist after load..." ) );
      return NULL;
   }
   player_rmFlag( PLAYER_CREATING );
   player.speed = 1.;
   /* Both are capped at 2^53, so the sum cannot overflow. */
   int64_t credits = player_payback + player_creds;
   // Set this late because each ship or outfit read above may have added a refund to
   // player_payback. The script can give negative amounts, so the lower limit is needed as well.
   player.p->credits = ( credits < 0 ) ? 0 : ( credits > CREDITS_MAX ) ? CREDITS_MAX : credits;

   if ( !time_read ) {
      WARN( _( "Save has no time information, setting to start information." ) );
      qorv_time      = start_date();
      qorv_remainder = 0.;
   }

   Planet     *pnt = player_choosePlanet( wanted );
   StarSystem *sys = ( pnt != NULL ) ? system_get( planet_getSystem( pnt->name ) ) : NULL;
   if ( sys == NULL ) {
      WARN( _( "Ended up on a planet that either doesn't exist, or has no system." ) );
      return NULL;
   }
   space_gfxLoad( sys );
   // Picks a random direction and a distance of up to 0.8 of the planet's radius, so the ship
   // starts over the planet. With a radius of 200 and a draw of 0.5 the distance is 80.
   double a = RNGF() * 2. * M_PI, r = RNGF() * 0.8 * pnt->radius;
   vect_cset( &player.p->solid->pos, pnt->pos.x + r * cos( a ), pnt->pos.y + r * sin( a ) );
   pgrid_invalidate();
   vect_reset( &player.p->solid->vel );
   // A whole number of degrees turned into radians, so 90 becomes pi / 2.
   player.p->solid->dir = (double)RNG( 0, 359 ) * M_PI / 180.;
   cam_setTargetPilot( player.p->id, 0 );
   space_init( sys->name );
   map_reset();
   player_initSound();
   return pnt;
}

/* ==================================================================== */
/* The siblings of the player element                                   */
/* ==================================================================== */

static void player_parseMetadata( xmlNodePtr node )
{
   for ( xmlNodePtr n = node->children; n != NULL; n = n->next ) {
      long long v     = 0;
      double    d     = 0.;
      // Each text is tried both as a whole number and as a real one, and the branch for its name
      // uses the form it needs. A value that fails leaves the player's field as it was, except
      // ships_destroyed, which becomes 0.
      int       isnum = ( save_parseLong( xml_get( n ), 0, INT64_MAX, &v ) == 0 );
      int       isdbl = ( save_parseDouble( xml_get( n ), &d ) == 0 );
      if ( xml_isNode( n, "last_played" ) && isnum )
         player.last_played = (time_t)v;
      else if ( xml_isNode( n, "time_played" ) && isnum )
         player.time_played = (time_t)v;
      else if ( xml_isNode( n, "date_created" ) && isnum )
         player.date_created = (time_t)v;
      else if ( xml_isNode( n, "dmg_done_shield" ) && isdbl )
         player.dmg_done_shield = d;
      else if ( xml_isNode( n, "dmg_done_armour" ) && isdbl )
         player.dmg_done_armour = d;
      else if ( xml_isNode( n, "dmg_taken_shield" ) && isdbl )
         player.dmg_taken_shield = d;
      else if ( xml_isNode( n, "dmg_taken_armour" ) && isdbl )
         player.dmg_taken_armour = d;
      else if ( xml_isNode( n, "ships_destroyed" ) )
         player.ships_destroyed = ( isnum && v <= UINT32_MAX ) ? (unsigned int)v : 0;
   }
}

/* Appends an index to a list unless it is there already. */
static void player_addDone( int **list, int id )
{
   // A name repeated in the save is thus recorded once. The list may still be null and is created
   // with its first entry.
   for ( int i = 0; i < array_size( *list ); i++ )
      if ( ( *list )[i] == id )
         return;
   if ( *list == NULL )
      *list = array_create( int );
   array_push_back( list, id );
}

static void player_parseEscorts( xmlNodePtr node )
{
   for ( xmlNodePtr n = node->children; n != NULL; n = n->next ) {
      if ( !xml_isNode( n, "escort" ) )
         continue;
      char *type = xml_nodeProp( n, "type" );
      // An unknown type brings a warning, but the escort is still added, with the null type.
      int   t    = ESCORT_TYPE_NULL;
      if ( type != NULL && strcmp( type, "bay" ) == 0 )
         t = ESCORT_TYPE_BAY;
      else
         WARN( _( "Escort has invalid type '%s'." ), type != NULL ? type : "" );
      free( type );
      if ( xml_get( n ) == NULL ) {
         WARN( _( "Escort is missing ship type, skipping" ) );
         continue;
      }
      if ( player.p->escorts == NULL )
         player.p->escorts = array_create( Escort );
      // The name is copied because the text belongs to the XML document, while the escort list
      // outlives it.
      Escort e = { strdup( xml_get( n ) ), t, 0, 1 };
      array_push_back( &player.p->escorts, e );
   }
}

// Takes any node beside the player element and passes over names it does not know. The player
// element has to be read first, as escorts are attached to the flown ship and are skipped without
// one.
void player_parseSibling( xmlNodePtr node )
{
   if ( xml_isNode( node, "metadata" ) )
      player_parseMetadata( node );
   else if ( xml_isNode( node, "missions_done" ) ) {
      for ( xmlNodePtr n = node->children; n != NULL; n = n->next ) {
         // Names that the loaded missions do not know give a negative id and are left out, so the
         // list holds just indices that can be looked up.
         int id = ( xml_isNode( n, "done" ) && xml_get( n ) != NULL ) ? mission_getID( xml_get( n ) ) : -1;
         if ( id >= 0 )
            player_addDone( &missions_done, id );
      }
   } else if ( xml_isNode( node, "events_done" ) ) {
      for ( xmlNodePtr n = node->children; n != NULL; n = n->next ) {
         int id = ( xml_isNode( n, "done" ) && xml_get( n ) != NULL ) ? event_dataID( xml_get( n ) ) : -1;
         if ( id >= 0 )
            player_addDone( &events_done, id );
      }
   } else if ( xml_isNode( node, "escorts" ) && player.p != NULL )
      player_parseEscorts( node );
}
