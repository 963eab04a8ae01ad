/*
 * The ship computer window: its tab frame, the overview with the HUD
 * choice, the ship figures, the standings and the refresh of the visible
 * tab.  The weapons, cargo, missions and ship-log tabs live in
 * info_tabs.cpp.
 */
#include "info.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "array.h"
#include "dialogue.h"
#include "equipment.h"
#include "faction.h"
#include "gettext.h"
#include "gui.h"
#include "info_priv.h"
#include "land.h"
#include "load.h"
#include "log.h"
#include "map.h"
#include "menu.h"
#include "outfit.h"
#include "player.h"
#include "qstring.h"
#include "qtime.h"
#include "ship.h"
#include "toolkit.h"

#define INFO_WIDTH  920
#define INFO_HEIGHT 600
#define SETGUI_WIDTH  400
#define SETGUI_HEIGHT 300

unsigned int info_wid        = 0; /* Per game. */
int          info_mapClicked = 0; /* Per click. */
// Set to 1 by info_update and mission_afterAbort around their list rebuilds; mission_menu_update
// reads it so that a refresh does not move the map to a mission's marker.
int          info_updating   = 0; /* While the window refreshes itself. */

// Page window ids indexed by the INFO_ tab constants; null until window_addTabbedWindow has
// returned and again once the window is destroyed.
static unsigned int *info_windows  = NULL; /* Owned by the tab bar. */
// Entry i is the faction id behind row i of lstStandings. It is empty when the list shows just its
// "None" row.
static int64_t      *info_factions = NULL; /* Standings list order. */

static const char *info_names[INFO_TABS] = {
   N_( "Overview" ), N_( "Ship" ),      N_( "Weapons" ), N_( "Cargo" ),
   N_( "Missions" ), N_( "Standings" ), N_( "Ship log" ),
};

unsigned int info_page( int tab )
{
   // Both globals are tested because info_open sets info_wid before the tab bar has handed over
   // its pages. A result of 0 lets callers such as mission_afterAbort skip pages that are gone.
   if ( info_wid == 0 || info_windows == NULL || tab < 0 || tab >= INFO_TABS )
      return 0;
   return info_windows[tab];
}

/* "%d jump(s)" for the fuel a ship carries, "∞ jumps" without consumption. */
void info_jumpsText( char *buf, size_t size, const Pilot *p )
{
   // Zero or negative consumption is caught here, so the division below has a positive divisor.
   if ( p->fuel_consumption <= 0. ) {
      snprintf( buf, size, "%s", _( "∞ jumps" ) );
      return;
   }
   // The cast drops the part jump: 250 fuel at 100 a jump gives 2.
   int n = (int)( p->fuel / p->fuel_consumption );
   snprintf( buf, size, n_( "%d jump", "%d jumps", n ), n );
}

// Adapter with the callback signature, shared by the Close buttons and the window's cancel action.
static void info_closeAction( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   info_close();
}

// The button takes 180 plus a margin of 20 at the right edge, so pages put their second button at
// -220, which leaves a gap of 20 between the two.
void info_addClose( unsigned int page, const char *name )
{
   window_addButtonKey( page, -20, 20, 180, 30, name, _( "Close" ), info_closeAction, 0 );
}

/* True when every window above the ship computer is hidden or dying. */
static int info_onTop( void )
{
   Window *w = window_wget( info_wid );
   // With no window found nothing can cover it; info_close still tests info_wid for itself.
   if ( w == NULL )
      return 1;
   for ( w = w->next; w != NULL; w = w->next )
      if ( !( w->flags & ( WINDOW_NORENDER | WINDOW_KILL ) ) )
         return 0;
   return 1;
}

/* ---- Overview ---- */

static int64_t info_netWorth( void )
{
   // Adds up the credits, the flown ship, each stored ship and the outfits in player_outfits by
   // price times quantity.
   int64_t worth = player.p->credits;
   int64_t price = player_shipPrice( player.p->name );
   // A price of zero or less adds nothing, so it cannot pull the total down. The stored ships
   // below follow the same rule.
   if ( price > 0 )
      worth = ship_priceSum( worth, price );
   for ( int i = 0; i < array_size( player_stack ); i++ ) {
      price = player_shipPrice( player_stack[i].p->name );
      if ( price > 0 )
         worth = ship_priceSum( worth, price );
   }
   for ( int i = 0; i < array_size( player_outfits ); i++ )
      worth = ship_priceSum(
         worth, ship_priceTimes( player_outfits[i].o->price, player_outfits[i].q ) );
   return worth;
}

static void info_setGui( unsigned int wid, const char *str );

// Builds the page once, when the window opens. info_update has no branch for this tab, so its
// figures stay as they were at that moment.
static void info_openMain( unsigned int wid )
{
   time_t now = time( NULL );
   // Moves the running session into the total and restarts the session at now; without the restart
   // the next such sum would count the same seconds twice. With 1000 s played and a session of 100
   // s, the total becomes 1100 and the session starts again from 0.
   player.time_played += now - player.session_start;
   player.session_start = now;

   int w, h;
   window_dimWindow( wid, &w, &h );
   Pilot *p = player.p;
   char   date[64], creds[ECON_CRED_STRLEN], worth[ECON_CRED_STRLEN], jumps[64];
   qtime_prettyBuf( date, sizeof( date ), 0, 2 );
   credits2str( creds, p->credits, 2 );
   credits2str( worth, info_netWorth(), 2 );
   info_jumpsText( jumps, sizeof( jumps ), p );
   // Split below into days, hours and minutes with the seconds dropped: 93784 s gives 1 day, 7384
   // / 3600 = 2 hours and 184 / 60 = 3 minutes, shown as 1:02:03.
   long long t = (long long)player.time_played;
   char      text[2048];
   snprintf( text, sizeof( text ),
             _( "#nPilot:#0 %s\n#nDate:#0 %s\n\n#nMoney:#0 %s\n#nShip:#0 %s\n"
                "#nFuel:#0 %.0f (%s)\n\n#nTime played (D:HH:MM):#0 %lld:%02lld:%02lld\n"
                "#nNet Worth:#0 %s\n#nDamage done:#0 %.0f\u00a0GJ\n"
                "#nDamage taken:#0 %.0f\u00a0GJ\n#nShips destroyed:#0 %u" ),
             player.name, date, creds, p->name, p->fuel, jumps, t / 86400,
             ( t % 86400 ) / 3600, ( t % 3600 ) / 60, worth,
             player.dmg_done_shield + player.dmg_done_armour,
             player.dmg_taken_shield + player.dmg_taken_armour, player.ships_destroyed );
   // The 460 taken off the width is the left margin of 40, a gap of 20, the licence column of 380
   // and its right margin of 20.
   window_addText( wid, 40, 20, w - 460, h - 80, 0, "txtPilot", &gl_defFont, NULL, text );
   /* The text hangs from the top edge. */
   window_moveWidget( wid, "txtPilot", 40, -40 );

   info_addClose( wid, "btnClose" );
   window_addButtonKey( wid, -220, 20, 180, 30, "btnSetGUI", _( "Set GUI" ), info_setGui, 0 );

   window_addText( wid, -20, -40, 380, 20, 1, "txtList", NULL, NULL, _( "Licenses" ) );
   int    n     = array_size( player_licenses );
   // Room for at least one pointer, because the "None" row is stored in this array when there are
   // no licences.
   char **items = (char **)malloc( sizeof( char * ) * ( n > 0 ? n : 1 ) );
   for ( int i = 0; i < n; i++ )
      items[i] = strdup( _( player_licenses[i] ) );
   // Sorted after translation, so the order follows the text the player reads. "None" is added
   // afterwards and stands alone.
   qsort( items, n, sizeof( char * ), strsort );
   if ( n == 0 )
      items[n++] = strdup( _( "None" ) );
   window_addList( wid, -20, -70, 380, h - 140, "lstLicenses", items, n, 0, NULL, NULL );
}

/* ---- HUD choice ---- */

const char *info_guiDefault( void )
{
   // The result is borrowed from the ship or from player.gui. setgui_load frees player.gui when
   // another HUD is chosen, so the pointer must not be kept.
   if ( player.p == NULL || pilot_isFlag( player.p, PILOT_DEAD ) )
      return NULL;
   const char *hull = player.p->ship->gui;
   // A hull naming "default" yields to the player's own choice: with player.gui "slim" the result
   // is "slim", and with player.gui null it is "default" itself. A hull naming any other HUD gets
   // that name back whatever player.gui holds.
   if ( hull != NULL && strcmp( hull, "default" ) == 0 && player.gui != NULL )
      return player.gui;
   return hull;
}

/* Selects the named HUD in the list, when it is there. */
static void setgui_select( unsigned int wid, const char *name )
{
   // A null or unknown name leaves the selection where it is.
   if ( name == NULL )
      return;
   for ( int i = 0; i < array_size( gui_list ); i++ )
      if ( strcmp( gui_list[i], name ) == 0 ) {
         // The index in gui_list serves as the row, which holds because info_setGui copies the
         // names in order without sorting them.
         toolkit_setListPos( wid, "lstGUI", i );
         return;
      }
}

// The flag changes at once, but the HUD on screen does not: it is reloaded when the dialogue
// closes, through setgui_close or setgui_load. Unticking also moves the selection back to the
// default HUD.
static void info_toggleGuiOverride( unsigned int wid, const char *name )
{
   player.guiOverride = window_checkboxState( wid, name );
   if ( !player.guiOverride )
      setgui_select( wid, info_guiDefault() );
}

static void setgui_reload( void )
{
   // The old HUD is taken down before the pick. When gui_pick gives null, no HUD is loaded in its
   // place.
   gui_cleanup();
   const char *pick = gui_pick();
   if ( pick != NULL )
      gui_load( pick );
}

static void setgui_load( unsigned int wid, const char *str )
{
   (void)str;
   const char *sel = toolkit_getList( wid, "lstGUI" );
   if ( sel == NULL || strcmp( sel, _( "None" ) ) == 0 )
      return;
   // A chosen HUD goes together with the override, so the player is asked to turn it on. Any
   // answer but yes returns with the choice, the flag and the dialogue unchanged.
   if ( !player.guiOverride ) {
      if ( dialogue_YesNo( _( "GUI Override is not set." ),
                           _( "Enable GUI Override and change GUI to '%s'?" ), sel ) != 1 )
         return;
      player.guiOverride = 1;
      window_checkboxSet( wid, "chkOverride", 1 );
   }
   // The name is duplicated while the list still exists, as window_destroy below takes the list
   // down with the window. player.gui holds a string of its own, so the former one is freed before
   // it is replaced.
   char *name = strdup( sel );
   free( player.gui );
   player.gui = name;
   window_destroy( wid );
   setgui_reload();
}

// Serves both the Close button and cancel. Reloading here is what makes a changed override box
// take effect without pressing Load.
static void setgui_close( unsigned int wid, const char *str )
{
   (void)str;
   window_destroy( wid );
   // Without a living ship the HUD is taken down and none is loaded.
   if ( player.p == NULL || pilot_isFlag( player.p, PILOT_DEAD ) ) {
      gui_cleanup();
      return;
   }
   setgui_reload();
}

static void info_setGui( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   int n = array_size( gui_list );
   if ( n == 0 ) {
      WARN( "No GUI available." );
      dialogue_alert( "%s", _( "There are no GUI available, this means something went wrong "
                               "somewhere. Inform the Kelvaran maintainer." ) );
      return;
   }
   unsigned int gw = window_createFlags( "wdwSetGUI", _( "Select GUI" ), -1, -1, SETGUI_WIDTH,
                                         SETGUI_HEIGHT, 0 );
   // Cancel and accept run the same functions as the Close and Load buttons.
   window_setCancel( gw, setgui_close );
   window_setAccept( gw, setgui_load );
   char **items = (char **)malloc( sizeof( char * ) * n );
   for ( int i = 0; i < n; i++ )
      items[i] = strdup( gui_list[i] );
   window_addList( gw, 20, -50, 250, 190, "lstGUI", items, n, 0, NULL, NULL );
   // Has to follow window_addList, since it selects a row of that list.
   setgui_select( gw, gui_pick() );
   window_addButtonKey( gw, -20, 20, 90, 30, "btnBack", _( "Close" ), setgui_close, 0 );
   window_addButtonKey( gw, -20, 60, 90, 30, "btnLoad", _( "Load" ), setgui_load, 0 );
   window_addCheckbox( gw, 20, 20, 180, 30, "chkOverride", _( "Override GUI" ),
                       info_toggleGuiOverride, player.guiOverride );
}

/* ---- Ship ---- */

void ship_update( unsigned int wid )
{
   // Run when the page is built and again after a jettison, which changes the mass and cargo
   // figures. info_update does not refresh this page.
   const Pilot *p = player.p;
   if ( p == NULL )
      return;
   char value[ECON_CRED_STRLEN], jtime[64], ttime[64], jumps[64], buf[4096];
   credits2str( value, player_shipPrice( p->name ), 2 );
   /* The same figures the equipment tab shows. */
   equipment_shipTimes( jtime, ttime, sizeof( jtime ), p );
   info_jumpsText( jumps, sizeof( jumps ), p );
   // Counts mission cargo too. The capacity printed is free space plus this sum: 30 kt carried
   // with 20 kt free reads 30 / 50.
   int cargo = 0;
   for ( int i = 0; i < array_size( p->commodities ); i++ )
      cargo += p->commodities[i].quantity;
   double mass    = p->solid->mass;
   double limit   = p->stats.engine_limit;
   // The share of the base speed that is lost: a base of 200 and a speed of 150 give ( 1 - 0.75 )
   // * 100 = 25%. A base of zero or less gives 0 and avoids the division.
   double penalty = ( p->speed_base > 0. ) ? ( 1. - p->speed / p->speed_base ) * 100. : 0.;
   // The arguments must keep the order of the format, translations included. A mass of zero gives
   // an acceleration of 0. Top speed is speed plus a third of the acceleration: thrust 3000 and
   // mass 100 give 30, so 10 is added to the speed. The mass left turns negative once the ship is
   // over its limit.
   snprintf( buf, sizeof( buf ),
             _( "#nName:#0 %s\n#nModel:#0 %s (%s class)\n#nValue:#0 %s\n\n"
                "#nMass:#0 %.0f\u00a0kt\n#nMass Limit Left:#0 %.0f / %.0f\u00a0kt\n"
                "#nSpeed Penalty:#0 %.0f%%\n#nJump Time:#0 %s\n#nTakeoff Time:#0 %s\n"
                "#nAcceleration:#0 %.0f\u00a0mAU/s²\n"
                "#nSpeed:#0 %.0f\u00a0mAU/s (max %.0f\u00a0mAU/s)\n#nTurn:#0 %.0f\u00a0deg/s\n"
                "#nTime Constant:#0 %.0f%%\n\n#nAbsorption:#0 %.0f%%\n"
                "#nShield:#0 %.0f\u00a0/\u00a0%.0f\u00a0GJ; #nRegeneration:#0 %.1f\u00a0GW\n"
                "#nArmor:#0 %.0f\u00a0/\u00a0%.0f\u00a0GJ; #nRegeneration:#0 %.1f\u00a0GW\n"
                "#nEnergy:#0 %.0f\u00a0/\u00a0%.0f\u00a0GJ; #nRegeneration:#0 %.1f\u00a0GW\n"
                "#nCargo:#0 %d\u00a0/\u00a0%d\u00a0kt\n"
                "#nFuel:#0 %.0f\u00a0/\u00a0%.0f\u00a0kL (%s); #nRegeneration:#0 %.2f\u00a0kL/s\n"
                "#nRadar Range:#0 %.0f\u00a0mAU\n#nJump Detect Range:#0 %.0f\u00a0mAU\n\n" ),
             p->name, _( p->ship->name ), _( p->ship->class_ ), value, mass, limit - mass, limit,
             penalty, jtime, ttime, ( mass > 0. ) ? p->thrust / mass : 0., p->speed,
             p->speed + ( ( mass > 0. ) ? p->thrust / mass / 3. : 0. ), p->turn * 180. / M_PI,
             100. * p->stats.time_mod * p->ship->time_mod, p->dmg_absorb * 100., p->shield,
             p->shield_max, p->shield_regen, p->armour, p->armour_max, p->armour_regen, p->energy,
             p->energy_max, p->energy_regen, cargo, p->cargo_free + cargo, p->fuel, p->fuel_max,
             jumps, p->fuel_regen, p->rdr_range, p->rdr_jump_range );
   window_modifyText( wid, "txtDDesc", buf );
   // buf is used a second time, so the first text has to be handed over before this call writes
   // over it.
   equipment_shipStats( buf, sizeof( buf ), p );
   window_modifyText( wid, "txtStats", buf );
}

static void info_openShip( unsigned int wid )
{
   int w, h;
   window_dimWindow( wid, &w, &h );
   // Both texts start empty, and ship_update at the end fills them by name, so they must exist
   // before it runs.
   window_addText( wid, 40, -40, 2 * w / 3 - 50, h - 40, 0, "txtDDesc", &gl_defFont, NULL, NULL );
   // On a page 900 wide this column starts at 610 and asks for 550, which would end at 1160. The
   // resize below cuts it to 270, so it stops 20 short of the edge.
   window_addText( wid, 2 * w / 3 + 10, -40, 2 * w / 3 - 50, h - 90, 0, "txtStats", &gl_defFont,
                   NULL, NULL );
   /* The figures column is as wide as the other by rule; keep it on the page. */
   window_resizeWidget( wid, "txtStats", w - ( 2 * w / 3 + 10 ) - 20, h - 90 );
   info_addClose( wid, "closeOutfits" );
   ship_update( wid );
}

/* ---- Standings ---- */

/* A standing rounded to the nearest integer, halves away from zero. */
int info_roundStanding( double s )
{
   // 49.5 gives 50 and -49.5 gives -50, while -0.4 gives 0, which the callers' %+d prints as +0.
   return (int)lround( s );
}

// Close handler of the standings page: it frees the row table and clears the pointer, so the next
// opening starts from a fresh array.
static void standings_close( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   array_free( info_factions );
   info_factions = NULL;
}

static void standings_update( unsigned int wid, const char *str )
{
   (void)str;
   int pos = toolkit_getListPos( wid, "lstStandings" );
   // Also covers the "None" row: its position is 0 while info_factions is empty, so nothing is
   // looked up.
   if ( pos < 0 || pos >= array_size( info_factions ) )
      return;
   int64_t f = info_factions[pos];
   int     w, h;
   window_dimWindow( wid, &w, &h );
   // The right column is 300 wide with a margin of 20.
   int      x    = w - 320;
   int      y    = -40;
   Texture *logo = faction_logoSmall( f );
   // The logo is centred in the column and pushes the texts down. A 64 by 64 logo sits at x + 118,
   // the name at -40 - 64 - 20 = -124 and the standing at -164; without a logo they sit at -40 and
   // -80.
   if ( logo != NULL ) {
      window_modifyImage( wid, "imgLogo", logo, 0, 0 );
      window_moveWidget( wid, "imgLogo", x + ( 300 - (int)logo->w ) / 2, -40 );
      y = -40 - (int)logo->h - 20;
   } else
      window_modifyImage( wid, "imgLogo", NULL, 0, 0 );
   window_modifyText( wid, "txtName", faction_longname( f ) );
   window_moveWidget( wid, "txtName", x, y );
   char buf[256];
   snprintf( buf, sizeof( buf ), "%+d%%   [ %s ]", info_roundStanding( faction_getPlayer( f ) ),
             faction_getStandingText( f ) );
   window_modifyText( wid, "txtStanding", buf );
   window_moveWidget( wid, "txtStanding", x, y - 40 );
}

static void info_openStandings( unsigned int wid )
{
   int w, h;
   window_dimWindow( wid, &w, &h );
   window_setClose( wid, standings_close );
   info_addClose( wid, "closeMissions" );
   // The image and the two texts are made at provisional positions; standings_update places them
   // for the selected faction.
   window_addImage( wid, 0, 0, 0, 0, "imgLogo", NULL, 0 );
   window_addText( wid, w - 320, 0, 300, 20, 1, "txtName", &gl_defFont, NULL, NULL );
   window_addText( wid, w - 320, 0, 300, 20, 1, "txtStanding", &gl_smallFont, NULL, NULL );

   info_factions = array_create( int64_t );
   char **items  = NULL;
   int    n      = 0;
   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      const Faction *f = faction_stack[i];
      // Factions the player has not met and invisible ones get no row.
      if ( !( f->flags & FACTION_KNOWN ) || ( f->flags & FACTION_INVISIBLE ) )
         continue;
      // The id and its row are added in the same pass, which keeps the array index equal to the
      // list position.
      array_push_back( &info_factions, f->id );
      char line[256];
      snprintf( line, sizeof( line ), "%s   [ %+d%% ]",
                ( f->id == FACTION_PLAYER ) ? _( "Escort" ) : faction_name( f->id ),
                info_roundStanding( faction_getPlayer( f->id ) ) );
      // items is null on the first pass, where realloc acts as malloc.
      items          = (char **)realloc( items, sizeof( char * ) * ( n + 1 ) );
      items[n++]     = strdup( line );
   }
   if ( n == 0 ) {
      items    = (char **)malloc( sizeof( char * ) );
      items[n++] = strdup( _( "None" ) );
   }
   window_addList( wid, 20, -40, w - 360, h - 60, "lstStandings", items, n, 0, standings_update,
                   NULL );
   standings_update( wid, NULL );
}

/* ---- Window ---- */

static void info_changeTab( unsigned int wid, const char *name, int old, int tab )
{
   (void)wid;
   (void)name;
   (void)old;
   (void)tab;
   // The map globals are shared by the maps on the cargo and missions pages, so a tab change puts
   // them back on the current system. Positions are in zoomed units, hence the zoom is set first:
   // a system at x 1000 goes to 750.
   map_zoom = 0.75;
   if ( cur_system != NULL ) {
      map_xpos = cur_system->pos.x * map_zoom;
      map_ypos = cur_system->pos.y * map_zoom;
   }
   info_update();
}

void info_update( void )
{
   if ( info_wid == 0 )
      return;
   // Raised for the whole refresh, so rebuilding the mission list leaves the map where it is.
   info_updating = 1;
   int tab = window_tabWinGetActive( info_wid, "tabInfo" );
   // The other four tabs have no branch and keep what they show. For cargo just the details of the
   // selected row are renewed; cargo_genList is what rebuilds the rows.
   if ( tab == INFO_WEAPONS )
      weapons_genList( info_windows[INFO_WEAPONS] );
   else if ( tab == INFO_CARGO )
      cargo_update( info_windows[INFO_CARGO], NULL );
   else if ( tab == INFO_MISSIONS )
      mission_menu_genList( info_windows[INFO_MISSIONS], 0 );
   info_updating = 0;
}

/* However the window goes (a button, the small menu's exit, the main menu),
 * the ship computer forgets it. */
static void info_destroyed( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   // From here info_page returns 0 for every tab. The page array belongs to the tab bar, so it is
   // dropped without being freed.
   info_wid     = 0;
   info_windows = NULL;
   shiplog_menu_reset();
   menu_open &= ~MENU_INFO;
}

// Expects a player ship and no ship computer open, both of which menu_info checks.
static void info_open( int tab )
{
   // The pages embed maps that share the map state, so a separate star map window is closed first.
   if ( window_exists( "wdwStarMap" ) )
      map_destroy();
   if ( landed )
      land_updateTabs();

   info_wid = window_createFlags( "wdwInfo", _( "Ship Computer" ), -1, -1, INFO_WIDTH,
                                  INFO_HEIGHT, 0 );
   window_setCancel( info_wid, info_closeAction );
   // Tied to the window itself and not to a button, so the globals are reset whichever way it
   // closes.
   window_setClose( info_wid, info_destroyed );
   const char *names[INFO_TABS];
   for ( int i = 0; i < INFO_TABS; i++ )
      names[i] = _( info_names[i] );
   // Must come before the page builders, which need the ids stored here.
   info_windows = window_addTabbedWindow( info_wid, -1, -1, -1, -1, "tabInfo", INFO_TABS, names,
                                          1 );

   info_openMain( info_windows[INFO_MAIN] );
   info_openShip( info_windows[INFO_SHIP] );
   weapons_open( info_windows[INFO_WEAPONS] );
   cargo_open( info_windows[INFO_CARGO] );
   mission_menu_open( info_windows[INFO_MISSIONS] );
   info_openStandings( info_windows[INFO_STANDINGS] );
   shiplog_menu_open( info_windows[INFO_SHIPLOG] );

   menu_open |= MENU_INFO;
   // An out-of-range tab goes to the nearest end: -1 opens tab 0 and 9 opens tab 6.
   tab = ( tab < 0 ) ? 0 : ( tab >= INFO_TABS ) ? INFO_TABS - 1 : tab;
   window_tabWinSetActive( info_wid, "tabInfo", tab );
   // Attached after the first tab is set, so that call does not run info_changeTab; the refresh
   // below is done directly instead.
   window_tabWinOnChange( info_wid, "tabInfo", info_changeTab );
   info_update();
}

// Works as a toggle: it opens when no dialogue is up and the computer is closed, and closes it
// when it is open with nothing above it. When closing, tab is ignored.
void menu_info( int tab )
{
   if ( !dialogue_open && !menu_isOpen( MENU_INFO ) ) {
      if ( player.p == NULL )
         return;
      info_open( tab );
   } else if ( menu_isOpen( MENU_INFO ) && info_onTop() )
      info_close();
}

// Destroys the window and leaves the resetting of the globals to info_destroyed. With no window
// open it just refreshes the landing tabs, if landed.
void info_close( void )
{
   if ( info_wid > 0 )
      window_destroy( info_wid );
   if ( landed )
      land_updateTabs();
}
