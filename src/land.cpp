/*
 * Landing: the landed state, the landing window and take-off.
 *
 * Landing builds one window, "wdwLand", whose tabbed widget holds a page per
 * planet service.  Each page is built once per landing (land_generated) and
 * refreshed whenever it is shown.  Take-off checks the ship, leaves the
 * landed state before any hook runs (so hooks see the player in space) and
 * makes the system live again.
 */
#include "land.h"

#include <math.h>
#include <physfs.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "camera.h"
#include "commodity.h"
#include "conf.h"
#include "dialogue.h"
#include "economy.h"
#include "equipment.h"
#include "event.h"
#include "faction.h"
#include "font.h"
#include "gettext.h"
#include "gui.h"
#include "hook.h"
#include "land_missions.h"
#include "land_outfits.h"
#include "land_shipyard.h"
#include "land_trade.h"
#include "log.h"
#include "map.h"
#include "menu.h"
#include "mission.h"
#include "music.h"
#include "news.h"
#include "npc.h"
#include "opengl.h"
#include "outfit.h"
#include "pgrid.h"
#include "pilot_outfit.h"
#include "player.h"
#include "qdata.h"
#include "qlua.h"
#include "qorv.h"
#include "qstring.h"
#include "qtime.h"
#include "rng.h"
#include "save.h"
#include "sound.h"
#include "toolkit.h"

#define LAND_WDWNAME "wdwLand"
#define RESCUE_PATH  "rescue.lua"
/* The outfit a refuelling port is expected to offer. */
#define LOCAL_MAP_NAME "Local System Map"

// Set by land_genWindows once the main tab exists and cleared by land_cleanup; land, takeoff,
// land_updateTabs and land_setWindow all test it before acting.
int          landed         = 0;    /* Per game. */
Planet      *land_planet    = NULL; /* Per landing. */
int          land_loaded    = 0;    /* Per landing. */
// Holds the gen bits of the tabs already built. It must return to 0 whenever the window is
// destroyed, or land_buildTab would skip pages that no longer exist.
int          land_generated = 0;    /* Per landing. */
unsigned int land_wid       = 0;    /* Per landing. */
// A nonzero value asks for take-off. It is tested only at the end of land, land_changeTab and
// land_setWindow, so the window is not torn down while one of them is still working on it.
int          land_takeoff   = 0;    /* Per landing. */
// While above zero, land_cleanupWindow counts it down and returns early, which keeps the exterior
// image alive for the window that replaces the closed one.
int          land_regen     = 0;    /* Per landing. */
// Nonzero just while land_updateTabs refreshes the shown page.
int          updating_tabs  = 0;    /* Per refresh. */

// Indexed by tab position, not by LAND_WINDOW_* kind; go through land_getWid, which translates one
// into the other.
static unsigned int *land_windows = NULL; /* Per landing; owned by the tab widget. */
// Maps a tab kind to its position in the tab widget, or -1 when the planet lacks the service. With
// only a bar and a commodity exchange, rows 0, 1 and 6 of land_tabs map to positions 0, 1 and 2
// and the others to -1.
static int land_windowsMap[LAND_NUMWINDOWS];  /* Per landing. */
// Bit 0 records that the landing missions have run for this visit.
static int land_visited    = 0;               /* Per landing. */
// Kind (not position) of the tab last refreshed, so that a rebuild can reopen it even if positions
// have shifted.
static int last_window     = 0;               /* Per game. */
static Texture *gfx_exterior = NULL;          /* Per landing. */
// Created by the first rescue of a landing and reused by later ones, so the script keeps its state
// until land_cleanup frees it.
static qlua_env rescue_env   = QLUA_NOREF;    /* Per landing. */

/* The refusal list (per action). */
static char  errorreason[STRMAX_SHORT];
static char  errorlist[STRMAX_SHORT];
// Offset in errorlist where the next reason is written.
static int   errorappend  = 0;
// Null means that no reason has been recorded, which land_errDialogue reads as permission;
// otherwise it points at errorlist.
static char *errorlist_ptr = NULL;

/* One tab kind: label, services creating it, hook, generated bit. */
typedef struct LandTab_ {
   const char  *label;
   // One matching service bit is enough: the equipment tab appears with either outfits or a
   // shipyard. The main tab has 0 here and is added by an explicit test in land_genWindows.
   unsigned int services;
   const char  *hook;
   int          gen;
} LandTab;

// Rows are indexed by LAND_WINDOW_* kind, so their order must follow those constants. Labels are
// only marked for translation here and are translated when the tabs are created.
static const LandTab land_tabs[LAND_NUMWINDOWS] = {
   { N_( "Landing Main" ), 0, NULL, 0 },
   { N_( "Spaceport Bar" ), PLANET_SERVICE_BAR, "bar", LAND_GEN_BAR },
   { N_( "Missions" ), PLANET_SERVICE_MISSIONS, "mission", LAND_GEN_MISSION },
   { N_( "Outfits" ), PLANET_SERVICE_OUTFITS, "outfits", LAND_GEN_OUTFITS },
   { N_( "Shipyard" ), PLANET_SERVICE_SHIPYARD, "shipyard", LAND_GEN_SHIPYARD },
   { N_( "Equipment" ), PLANET_SERVICE_OUTFITS | PLANET_SERVICE_SHIPYARD,
     "equipment", LAND_GEN_EQUIPMENT },
   { N_( "Commodity" ), PLANET_SERVICE_COMMODITY, "commodity",
     LAND_GEN_COMMODITY },
};

static void land_cleanupWindow( unsigned int wid, const char *name );

// Returns 0 for an unknown kind, for a tab this planet does not have and when no window is open.
// Callers use that both to ask whether a page exists and to notice that a hook has ended the
// landing.
unsigned int land_getWid( int window )
{
   // The range tests come first because the map is indexed in the same condition.
   if ( window < 0 || window >= LAND_NUMWINDOWS || land_windowsMap[window] < 0 ||
        land_windows == NULL || land_wid == 0 )
      return 0;
   return land_windows[land_windowsMap[window]];
}

/* Clears the mission computer's markings of every system. */
static void land_clearMarkings( void )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem *sys = &systems_stack[i];
      sys_rmFlag( sys, SYSTEM_CMARKED );
      sys->markers[MAP_MARKER_AVAIL] = 0;
      sys_rmFlag( sys, SYSTEM_PMARKED );
   }
}

/* Services the flown ship: full armour, shield and energy, no stress. */
static void land_serviceShip( Pilot *p, int heat )
{
   // land passes 1 to reset temperatures and cooldown as well; take-off passes 0 and only restores
   // the values below.
   if ( heat ) {
      /* Landing ends a cooldown the HUD still shows. */
      if ( p == player.p && pilot_isFlag( p, PILOT_COOLDOWN ) )
         gui_endCooldown();
      // Cleared after the test above, which needs the flag to know whether the HUD is still
      // showing a cooldown.
      pilot_rmFlag( p, PILOT_COOLDOWN );
      pilot_rmFlag( p, PILOT_COOLDOWN_BRAKE );
      p->heat_T = 250.;
      pgrid_noteSignature( p );
      for ( int i = 0; i < array_size( p->outfits ); i++ )
         p->outfits[i]->heat_T = 250.;
   }
   p->armour = p->armour_max;
   p->stress = 0.;
   p->shield = p->shield_max;
   p->energy = p->energy_max;
   p->stimer = 0.;
   p->sbonus = 0.;
}

// Entry point of a landing; does nothing when already landed or without a planet. A nonzero load
// means the player is restored in port: the "land" hooks are skipped and the "load" hooks run
// instead, once the windows are built.
void land( Planet *p, int load )
{
   if ( landed || p == NULL )
      return;
   if ( player.p != NULL )
      land_serviceShip( player.p, 1 );
   player_soundStop();

   // Set before any window is built, since the tab choice, the main page and the arrival code all
   // read it.
   land_planet = p;
   gl_freeTexture( gfx_exterior );
   gfx_exterior = ( p->gfx_exteriorPath != NULL )
                     ? gl_newImage( p->gfx_exteriorPath, 0 )
                     : NULL;
   if ( planet_hasService( p, PLANET_SERVICE_BAR ) )
      generate_news( p->faction );
   // Emptied before land_genWindows, because land_arrive adds this port's mission givers to the
   // list.
   npc_clear();

   land_genWindows( load, 0 );
   if ( load )
      hooks_run( "load" );
   // The hooks may have ended the landing, so the state is tested again. The bar list is
   // regenerated because they may also have changed who is there.
   if ( landed && land_loaded && land_getWid( LAND_WINDOW_BAR ) != 0 )
      bar_genList( land_getWid( LAND_WINDOW_BAR ) );
   // A delay of 0 leaves the clock alone, unlike the take-offs started from the button or a tab
   // change.
   if ( land_takeoff )
      takeoff( 0 );
}

/* Wraps a tab's builder so the generated bit is tested once. */
static void land_buildTab( int window )
{
   // Called for every kind by land_genWindows and again for the shown one by land_updateTabs. A
   // missing tab gives wid 0 and is skipped. The bits for outfits, shipyard and equipment are set
   // here; the bar, missions and commodity pages count as built only once their bit is set
   // elsewhere.
   unsigned int wid = land_getWid( window );
   if ( wid == 0 || ( land_generated & land_tabs[window].gen ) )
      return;
   switch ( window ) {
   case LAND_WINDOW_BAR:
      bar_open( wid );
      break;
   case LAND_WINDOW_MISSION:
      misn_open( wid );
      break;
   case LAND_WINDOW_OUTFITS:
      outfits_open( wid, NULL );
      land_generated |= LAND_GEN_OUTFITS;
      break;
   case LAND_WINDOW_SHIPYARD:
      shipyard_open( wid );
      land_generated |= LAND_GEN_SHIPYARD;
      break;
   case LAND_WINDOW_EQUIPMENT:
      equipment_open( wid );
      land_generated |= LAND_GEN_EQUIPMENT;
      break;
   case LAND_WINDOW_COMMODITY:
      commodity_exchange_open( wid );
      break;
   default:
      break;
   }
}

/* The main tab's widgets. */
static void land_createMainTab( unsigned int wid )
{
   int W, H;
   window_dimWindow( wid, &W, &H );
   int y = -40, loss = 20;
   Texture *logo = faction_isFaction( land_planet->faction )
                      ? faction_logoSmall( land_planet->faction )
                      : NULL;
   // Centres the logo over the text column, which starts at 440 and is W - 460 wide. With W = 800
   // and a logo 100 wide, x is (800 - 460 - 100) / 2 + 440 = 560, so the logo spans 560 to 660 in
   // a column from 440 to 780.
   if ( logo != NULL ) {
      window_addImage( wid, ( W - 460 - logo->w ) / 2 + 440, -20, 0, 0,
                       "imgFaction", logo, 0 );
      // The text starts 64 lower to clear the logo and gives up the same 64 in height (84 instead
      // of 20), so its bottom edge stays in place.
      y    = -104;
      loss = 84;
   }
   window_addImage( wid, 20, -40, 400, 400, "imgPlanet", gfx_exterior, 1 );
   window_addText( wid, 440, y, W - 460, H - 190 - loss, 0, "txtPlanetDesc",
                   &gl_smallFont, NULL,
                   land_planet->description != NULL ? _( land_planet->description )
                                                    : NULL );
   // Created empty and without a height; land_updateMainTab supplies both, so it has to run after
   // this function.
   window_addText( wid, 20, 20, W - 220, 0, 0, "txtDInfo", &gl_defFont, NULL,
                   NULL );
   window_addButtonKey( wid, -20, 20, 200, 40, "btnTakeoff", _( "&Take Off" ),
                        land_buttonTakeoff, SDLK_t );
   window_addButtonKey( wid, -20, 70, 200, 40, "btnSaveSnapshot",
                        _( "&Save Snapshot" ), spaceport_saveSnapshot, SDLK_s );
   if ( !planet_hasService( land_planet, PLANET_SERVICE_REFUEL ) )
      window_addText( wid, -20, 140, 200, gl_defFont.h, 1, "txtRefuel",
                      &gl_defFont, NULL, _( "No refueling services." ) );
}

/* The first arrival's hooks, events and offered missions. */
static void land_arrive( int load )
{
   // Runs once per landing, after landed is set and before the other pages are built, so hooks
   // find the player landed and the bar and mission pages open on lists that are already filled.
   music_choose( "land" );
   if ( !load )
      hooks_run( "land" );
   events_trigger( EVENT_TRIGGER_LAND );
   const char *sysname = cur_system != NULL ? cur_system->name : NULL;
   if ( planet_hasService( land_planet, PLANET_SERVICE_BAR ) &&
        !planet_isFlag( land_planet, PLANET_NOMISNSPAWN ) ) {
      int      n    = 0;
      Mission *list = missions_genList( &n, land_planet->faction,
                                        land_planet->name, sysname,
                                        MIS_AVAIL_BAR );
      for ( int i = 0; i < n; i++ )
         npc_addMission( &list[i] );
      free( list );
      npc_sort();
   }
   if ( planet_hasService( land_planet, PLANET_SERVICE_MISSIONS ) )
      misn_genComputer();
}

void land_windowSize( int sw, int sh, int *w, int *h )
{
   /* Large screens get half of their extra room, small ones all of it. */
   *w = *h = -1;
   // Both sizes must reach the minimum, otherwise both results stay -1: 1280x600 gives -1 and -1.
   // A 1920x1080 screen gives 640 * 0.5 + 1280 = 1600 by 360 * 0.5 + 720 = 900.
   if ( sw >= 1280 && sh >= 720 ) {
      *w = (int)( ( sw - 1280 ) * 0.5 + 1280 );
      *h = (int)( ( sh - 720 ) * 0.5 + 720 );
   }
}

// Builds the window for a new landing or replaces an open one. The main page comes first, then
// landed is set, then the arrival hooks run, then the remaining pages are built. Since hooks can
// take off, the steps after them check that the window or the landing still exists.
void land_genWindows( int load, int rebuild )
{
   if ( land_planet == NULL )
      return;
   // Read before landed is set below; it separates a first arrival, which runs hooks and missions,
   // from a rebuild, which must not run them again.
   int was_landed = landed;
   if ( land_wid > 0 ) {
      // Must precede window_destroy, so that the close callback leaves gfx_exterior for the new
      // main tab.
      land_regen = 2;
      window_destroy( land_wid );
      // The old pages went with the window, so every builder has to run again.
      land_generated = 0;
   }
   land_loaded = 0;

   int w, h;
   land_windowSize( gl_screen.logical_w, gl_screen.logical_h, &w, &h );
   land_wid = window_createFlags( LAND_WDWNAME, _( land_planet->name ), -1, -1,
                                  w, h, 0 );
   window_setClose( land_wid, land_cleanupWindow );

   const char *names[LAND_NUMWINDOWS];
   int         n = 0;
   for ( int i = 0; i < LAND_NUMWINDOWS; i++ ) {
      land_windowsMap[i] = -1;
      if ( i == LAND_WINDOW_MAIN ||
           ( land_planet->services & land_tabs[i].services ) ) {
         // Positions count only the tabs that are created, which keeps names and the map in step.
         land_windowsMap[i] = n;
         names[n++]         = _( land_tabs[i].label );
      }
   }
   int W, H;
   window_dimWindow( land_wid, &W, &H );
   land_windows = window_addTabbedWindow( land_wid, -1, -1, -1, -1, "tabLand",
                                          n, names, 0 );

   land_createMainTab( land_getWid( LAND_WINDOW_MAIN ) );
   land_updateMainTab();
   // Set before land_arrive and before the first land_updateTabs, which returns at once while this
   // is 0.
   landed = 1;

   if ( !was_landed )
      land_arrive( load );

   // If the arrival hooks took off, land_getWid returns 0 for each kind and nothing is built.
   for ( int i = LAND_WINDOW_BAR; i < LAND_NUMWINDOWS; i++ )
      land_buildTab( i );

   if ( !was_landed ) {
      mission_sysMark();
      if ( !( land_visited & 1 ) ) {
         missions_run( MIS_AVAIL_LAND, land_planet->faction, land_planet->name,
                       cur_system != NULL ? cur_system->name : NULL );
         land_visited |= 1;
      }
   }

   /* Hooks above may have sent the player away already. */
   if ( land_wid == 0 )
      return;
   // Registered after the pages are built; from here on a tab switch, including the one just
   // below, runs land_changeTab.
   window_tabWinOnChange( land_wid, "tabLand", land_changeTab );
   // The old tab is reopened only if the planet still offers it; otherwise the new window stays on
   // its initial tab.
   if ( rebuild && land_getWid( last_window ) != 0 )
      window_tabWinSetActive( land_wid, "tabLand", land_windowsMap[last_window] );
   // Tested again because switching tabs runs hooks that may take off.
   if ( landed )
      land_updateTabs();
   // Comes after the pages are built so that an equipment page can be refreshed with the new fuel
   // level.
   land_refuel();
   land_loaded = 1;
   window_lower( land_wid );
}

void land_refuel( void )
{
   if ( player.p == NULL || land_planet == NULL )
      return;
   // A full tank skips the refresh too. Credits are not touched here.
   if ( player.p->fuel < player.p->fuel_max &&
        planet_hasService( land_planet, PLANET_SERVICE_REFUEL ) ) {
      player.p->fuel = player.p->fuel_max;
      if ( land_getWid( LAND_WINDOW_EQUIPMENT ) != 0 )
         equipment_updateShips( land_getWid( LAND_WINDOW_EQUIPMENT ), NULL );
   }
}

// Writes small populations in full and others with one decimal and a superscript exponent. The
// buffer must hold at least one byte, as it is terminated before the pieces are appended.
void land_populationText( char *buf, size_t len, uint64_t population )
{
   static const char *const sup[10] = { "⁰", "¹", "²", "³", "⁴",
                                        "⁵", "⁶", "⁷", "⁸", "⁹" };
   if ( population < 1000 ) {
      snprintf( buf, len, "%.0Lf", (long double)population );
      return;
   }
   char raw[64];
   // For 2500000 this gives "2.5e+06": the part before the e is copied, "×10" follows, the "+0" is
   // skipped and the 6 becomes "⁶", giving "2.5×10⁶".
   snprintf( raw, sizeof( raw ), "%.1Le", (long double)population );
   const char *e = strchr( raw, 'e' );
   size_t      o = 0;
   buf[0]        = '\0';
   o += scnprintf( buf + o, len - o, "%.*s×10", (int)( e - raw ), raw );
   const char *d = e + 1;
   // Only leading zeros are dropped, so an exponent of 10 keeps its 0. From 1000 up the exponent
   // is at least 3, so a digit always remains.
   while ( *d == '+' || *d == '0' )
      d++;
   for ( ; *d >= '0' && *d <= '9'; d++ )
      o += scnprintf( buf + o, len - o, "%s", sup[*d - '0'] );
}

void land_updateMainTab( void )
{
   unsigned int wid = land_getWid( LAND_WINDOW_MAIN );
   if ( wid == 0 )
      return;
   // Enabled first and then disabled if needed, so that each refresh follows the flag in both
   // directions.
   window_enableButton( wid, "btnSaveSnapshot" );
   if ( player_isFlag( PLAYER_NOSAVE ) )
      window_disableButton( wid, "btnSaveSnapshot" );

   char pop[128], space[128], cred[ECON_CRED_STRLEN];
   land_populationText( pop, sizeof( pop ), land_planet->population );
   int freec = ( player.p != NULL ) ? player.p->cargo_free : 0;
   snprintf( space, sizeof( space ), n_( "%d kt", "%d kt", freec ), freec );
   credits2str( cred, player.p != NULL ? player.p->credits : 0, 2 );
   const char *fac = faction_isFaction( land_planet->faction )
                        ? _( faction_name( land_planet->faction ) )
                        : _( "None" );
   char buf[STRMAX];
   snprintf( buf, sizeof( buf ),
             _( "#nStationed at#0 %s\n#nSystem:#0 %s\n#nClass:#0 %s\n"
                "#nFaction:#0 %s\n#nPopulation:#0 %s\n\n#nFree Space:#0 %s\n"
                "#nMoney:#0 %s" ),
             _( land_planet->name ),
             cur_system != NULL ? _( cur_system->name ) : "",
             land_planet->class_ != NULL ? _( land_planet->class_ ) : "", fac,
             pop, space, cred );
   int w, h;
   window_dimWidget( wid, "txtDInfo", &w, &h );
   // The widget was created with no height, so it is fitted to the text before the text is set.
   window_resizeWidget( wid, "txtDInfo", w,
                        gl_printHeightRaw( &gl_defFont, 200, buf ) );
   window_modifyText( wid, "txtDInfo", buf );

   if ( planet_hasService( land_planet, PLANET_SERVICE_REFUEL ) &&
        outfit_getW( LOCAL_MAP_NAME ) == NULL )
      WARN( "Outfit '%s' does not exist!", LOCAL_MAP_NAME );
}

// Refreshes only the page being shown, building it first if its bit is not set. Does nothing
// unless landed with a window open.
void land_updateTabs( void )
{
   if ( !landed || land_wid == 0 )
      return;
   updating_tabs = 1;
   int active    = window_tabWinGetActive( land_wid, "tabLand" );
   int kind      = LAND_WINDOW_MAIN;
   // Turns the active tab position back into a kind; absent tabs hold -1 and cannot match a real
   // position.
   for ( int i = 0; i < LAND_NUMWINDOWS; i++ )
      if ( land_windowsMap[i] == active )
         kind = i;
   last_window      = kind;
   unsigned int wid = land_getWid( kind );
   land_buildTab( kind );
   switch ( kind ) {
   case LAND_WINDOW_MAIN:
      land_updateMainTab();
      break;
   case LAND_WINDOW_BAR:
      bar_update( wid, NULL );
      break;
   case LAND_WINDOW_MISSION:
      misn_genList( wid, 0 );
      break;
   case LAND_WINDOW_OUTFITS:
      outfits_update( wid, NULL );
      break;
   case LAND_WINDOW_SHIPYARD:
      shipyard_update( wid, NULL );
      break;
   case LAND_WINDOW_EQUIPMENT:
      equipment_updateShips( wid, NULL );
      equipment_updateOutfits( wid, NULL );
      break;
   case LAND_WINDOW_COMMODITY:
      commodity_regenList( wid );
      break;
   }
   // The mission page is the exception because its markings belong to what it is showing.
   if ( kind != LAND_WINDOW_MISSION )
      land_clearMarkings();
   updating_tabs = 0;
}

// Callback of the tab widget; tab is a position, not a kind. It recentres the map, refreshes the
// page, runs that page's hook and only then honours a pending take-off, which destroys the window.
void land_changeTab( unsigned int wid, const char *name, int old, int tab )
{
   (void)wid;
   (void)name;
   (void)old;
   map_zoom = 0.75;
   if ( cur_system != NULL ) {
      // Map offsets are in zoomed units, hence the product: a system at x = 200 gives 150 at zoom
      // 0.75.
      map_xpos = cur_system->pos.x * map_zoom;
      map_ypos = cur_system->pos.y * map_zoom;
   }
   if ( landed )
      land_updateTabs();
   // Starts after the main tab, which has no hook. Positions are distinct, so at most one kind
   // matches.
   for ( int i = LAND_WINDOW_BAR; i < LAND_NUMWINDOWS; i++ ) {
      if ( land_windowsMap[i] != tab )
         continue;
      // A positive result means hooks ran and may have changed the bar's patrons. The page is
      // looked up after the call, since a hook can also end the landing.
      if ( hooks_run( land_tabs[i].hook ) > 0 &&
           land_getWid( LAND_WINDOW_BAR ) != 0 )
         bar_genList( land_getWid( LAND_WINDOW_BAR ) );
   }
   if ( land_takeoff )
      takeoff( 1 );
}

// Takes a kind and returns 0 when not landed or when the planet has no such tab. A result of 1
// does not promise that the player is still landed, because the switch may lead to take-off.
int land_setWindow( int window )
{
   if ( !landed || land_wid == 0 || window < 0 || window >= LAND_NUMWINDOWS ||
        land_windowsMap[window] < 0 )
      return 0;
   /* Switching runs the change callback: view reset, refresh, hook, take-off. */
   window_tabWinSetActive( land_wid, "tabLand", land_windowsMap[window] );
   if ( !landed )
      return 1; /* the switch took off */
   map_zoom = 0.75;
   if ( cur_system != NULL ) {
      map_xpos = cur_system->pos.x * map_zoom;
      map_ypos = cur_system->pos.y * map_zoom;
   }
   land_updateTabs();
   if ( window != LAND_WINDOW_MAIN && hooks_run( land_tabs[window].hook ) > 0 &&
        land_getWid( LAND_WINDOW_BAR ) != 0 )
      bar_genList( land_getWid( LAND_WINDOW_BAR ) );
   if ( land_takeoff )
      takeoff( 1 );
   return 1;
}

// Close callback of the landing window. Clearing the pointer after the free matters because
// land_cleanup frees gfx_exterior again after destroying the window.
static void land_cleanupWindow( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   if ( land_regen > 0 ) {
      land_regen--;
      return;
   }
   land_clearMarkings();
   gl_freeTexture( gfx_exterior );
   gfx_exterior = NULL;
}

void land_buttonTakeoff( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   takeoff( 1 );
}

/* Runs "rescue.lua" for a ship that may not leave. */
static void land_rescue( void )
{
   if ( !PHYSFS_exists( RESCUE_PATH ) )
      return;
   if ( rescue_env == QLUA_NOREF ) {
      rescue_env = qlua_newEnv( 1 );
      qlua_forgetAtExit( &rescue_env );
      mission_loadLibs( rescue_env );
      size_t len = 0;
      char  *buf = qdata_read( RESCUE_PATH, &len );
      // Lua takes a chunk name starting with @ as a file name and shows it in error messages.
      int    ret = ( buf != NULL )
                      ? qlua_dobufenv( rescue_env, buf, len, "@" RESCUE_PATH )
                      : -1;
      free( buf );
      // An unread file never reached Lua, so a message is pushed for the warning and the pop below
      // to use.
      if ( buf == NULL )
         lua_pushstring( qorvL, "unreadable" );
      if ( ret != 0 ) {
         WARN( "Error loading file: %s\n%s\nMost likely Lua file has improper "
               "syntax, please check",
               RESCUE_PATH, lua_tostring( qorvL, -1 ) );
         lua_pop( qorvL, 1 );
         return;
      }
   }
   // Leaves the script's function on the Lua stack for hook_callEnv, which is told to pass no
   // arguments.
   qlua_getenv( rescue_env, "rescue" );
   if ( hook_callEnv( rescue_env, 0, "rescue" ) < 0 ) {
      WARN( "Rescue: 'rescue' : '%s'", lua_tostring( qorvL, -1 ) );
      lua_pop( qorvL, 1 );
   }
}

static void land_takeoffRun( int delay );

/* Puts the ship somewhere over the planet, at rest, facing anywhere. */
static void land_placeExit( Pilot *p, const Planet *pnt )
{
   double a          = RNGF() * 2. * M_PI;
   double r          = RNGF() * pnt->radius;
   p->solid->pos.x   = pnt->pos.x + r * cos( a );
   p->solid->pos.y   = pnt->pos.y + r * sin( a );
   p->solid->vel.x   = 0.;
   p->solid->vel.y   = 0.;
   p->solid->dir     = RNGF() * 2. * M_PI;
   cam_setTargetPilot( p->id, 0 );
}

/* The save's alert runs frames: a second press must not take off again
 * from inside the first take-off. */
static int taking_off = 0; /* Per take-off. */

// Wraps land_takeoffRun so that taking_off is cleared whichever of its returns is used. A nonzero
// delay makes the stay in port cost game time.
void takeoff( int delay )
{
   if ( !landed || taking_off )
      return;
   taking_off = 1;
   land_takeoffRun( delay );
   taking_off = 0;
}

static void land_takeoffRun( int delay )
{
   Pilot *pp = player.p;
   if ( pp == NULL ) {
      land_cleanup();
      return;
   }
   char report[STRMAX_SHORT];
   // Any reported problem keeps the player landed: the reasons are shown first, then the rescue
   // script gets its chance.
   if ( pilot_reportSpaceworthy( pp, report, sizeof( report ) ) > 0 ) {
      dialogue_msgRaw( _( "Ship not fit for flight" ), report );
      land_rescue();
      return;
   }
   land_takeoff = 0;
   // Has to come before land_cleanup, which clears the planet that land_refuel consults.
   land_refuel();
   last_window = 0;
   sound_stopAll();

   Planet *pnt = land_planet;
   land_placeExit( pp, pnt );
   player_rmFlag( PLAYER_LANDPERM );
   pilot_rmFlag( pp, PILOT_LANDING );
   land_serviceShip( pp, 0 );
   pilot_fillAmmo( pp );
   player_targetPlanetSet( -1, 1 );

   pilots_clean( 0 );
   // Saved and restored around space_init so that the chosen jump target survives the system being
   // set up again.
   int nav_hyp = pp->nav_hyperspace;
   space_init( NULL );
   pp->nav_hyperspace = nav_hyp;

   // Saved before the port delay is added and before land_cleanup, so the state written is still
   // the landed one.
   if ( !player_isFlag( PLAYER_NOSAVE ) )
      save_allTold();
   if ( delay ) {
      econ_queued = 0;
      // Truncating before the last factor makes the delay a whole multiple of 1000: a land_delay
      // of 1.5 gives 150000 * 1000 = 150000000.
      GameTime t  = (GameTime)trunc( pp->stats.land_delay * 100000. ) * 1000;
      qorv_time += t;
      // The clock is advanced directly above, so the same amount is added to the hooks'
      // accumulated time.
      if ( t > 0 )
         hook_time_accum += t;
   }
   char date[64];
   // Formatted after the delay is added, so the message shows the date of departure.
   qtime_prettyBuf( date, sizeof( date ), 0, 2 );
   player_message( _( "#oTaking off from %s on %s." ), _( pnt->name ), date );

   land_cleanup();
   player_addEscorts();

   hooks_run( "takeoff" );
   // Hooks can end the game and open the main menu; the rest of the take-off would then act on a
   // game that is over, so each batch is followed by this test.
   if ( menu_isOpen( MENU_MAIN ) )
      return;
   hooks_run( "enter" );
   if ( menu_isOpen( MENU_MAIN ) )
      return;
   events_trigger( EVENT_TRIGGER_ENTER );
   missions_run( MIS_AVAIL_SPACE, -1, NULL, NULL );
   if ( menu_isOpen( MENU_MAIN ) || player.p == NULL )
      return;

   // Uses player.p rather than pp from here on, since the hooks and missions above may have
   // replaced the ship.
   pilot_setFlag( player.p, PILOT_TAKEOFF );
   // Both timers start at the same value, 2 scaled by three time factors: factors of 1, 2 and 1
   // give 4.
   player.p->ptimer = player.p->landing_delay =
      2. * ( conf.dt_mod * player.p->stats.time_mod * player.p->ship->time_mod );
   // Resets thrust and turning so that the ship does not start out with controls left from before
   // the landing.
   player_accel( 0. );
   player_left = player_right = 0.;
   player_autonavResetSpeed();
}

void land_cleanup( void )
{
   // Zeroed before window_destroy, so that the close callback does its full cleanup instead of
   // treating this as a rebuild.
   land_regen     = 0;
   land_planet    = NULL;
   landed         = 0;
   land_visited   = 0;
   land_generated = 0;
   land_takeoff   = 0;
   land_loaded    = 0;
   if ( land_wid > 0 )
      window_destroy( land_wid );
   land_wid     = 0;
   // The array belongs to the tab widget, so the pointer is only dropped, not freed.
   land_windows = NULL;
   gl_freeTexture( gfx_exterior );
   gfx_exterior = NULL;
   misn_freeComputer();
   npc_clear();
   /* The shops belong to this landing: a later landing, or a diff applied
    * before its tabs are built, must not find the last port's windows or the
    * ship they showed (which may be gone with the game it belonged to). */
   shipyard_cleanup();
   outfits_cleanup();
   equipment_cleanup();
   if ( rescue_env != QLUA_NOREF )
      qlua_freeEnv( rescue_env );
   // Marks the environment as gone, so the next landing that needs a rescue loads the script
   // afresh.
   rescue_env = QLUA_NOREF;
}

void land_errClear( void )
{
   errorlist_ptr = NULL;
   errorappend   = 0;
   errorlist[0]  = '\0';
}

// Returns null when the last check found no reason. The text lives in a static buffer that the
// next land_errClear empties.
const char *land_errList( void )
{
   return errorlist_ptr;
}

// Passes the item name and then the quantity to the hooks of the given stack; the sentinel ends
// the list, so it must stay last.
void land_tradeHook( const char *stack, const char *name, int q )
{
   HookParam hparam[3];
   hparam[0].type  = HOOK_PARAM_STRING;
   hparam[0].u.str = name;
   hparam[1].type  = HOOK_PARAM_NUMBER;
   hparam[1].u.num = q;
   hparam[2].type  = HOOK_PARAM_SENTINEL;
   hooks_runParam( stack, hparam );
}

// Adds one reason to the list, separated by a newline. After land_errClear, "A" and then "BC" give
// "A\nBC", with errorappend going from 1 to 4.
void land_errDialogueBuild( const char *fmt, ... )
{
   va_list ap;
   va_start( ap, fmt );
   vsnprintf( errorreason, sizeof( errorreason ), fmt, ap );
   va_end( ap );
   if ( errorlist_ptr == NULL ) {
      errorappend   = scnprintf( errorlist, sizeof( errorlist ), "%s", errorreason );
      errorlist_ptr = errorlist;
      return;
   }
   // Depends on scnprintf returning the characters actually stored, not those wanted: the offset
   // then stays inside the buffer and an overlong list is cut off.
   errorappend += scnprintf( &errorlist[errorappend],
                             sizeof( errorlist ) - errorappend, "\n%s",
                             errorreason );
}

/* The tonnes of ordinary cargo of a commodity the flown ship carries. */
static int land_cargoOwned( const char *name )
{
   int q = 0;
   for ( int i = 0; player.p != NULL && i < array_size( player.p->commodities ); i++ ) {
      const PilotCommodity *pc = &player.p->commodities[i];
      // Entries with a nonzero id are left out, so cargo held under an id does not count as
      // something to sell.
      if ( pc->id == 0 && strcmp( pc->commodity->name, name ) == 0 )
         q += pc->quantity;
   }
   return q;
}

/* The reasons a stored ship cannot take over from the flown one. */
static void land_errSwap( const char *name )
{
   if ( player.p != NULL && strcmp( name, player.p->name ) == 0 ) {
      land_errDialogueBuild( _( "You're already onboard the %s." ), name );
      return;
   }
   const Pilot *ship = player_getShip( name );
   if ( ship == NULL || player.p == NULL )
      return;
   int total = 0;
   for ( int i = 0; i < array_size( player.p->commodities ); i++ )
      total += player.p->commodities[i].quantity;
   int own = 0;
   for ( int i = 0; i < array_size( ship->commodities ); i++ )
      own += ship->commodities[i].quantity;
   // The stored ship's room is its free space plus what it already carries: with 10 free and 5
   // loaded, the flown ship may bring up to 15 tonnes.
   if ( total > ship->cargo_free + own ) {
      int more = total - ship->cargo_free;
      land_errDialogueBuild( n_( "You have %d tonne more cargo than the new ship can hold.",
                                 "You have %d tonnes more cargo than the new ship can hold.",
                                 more ),
                             more );
   }
}

// Returns 1 after showing the reasons for a refusal, 0 when none were recorded. The results of the
// check functions are ignored; only reasons added through land_errDialogueBuild count, so an
// unknown type also gives 0.
int land_errDialogue( const char *name, const char *type )
{
   land_errClear();
   if ( strcmp( type, "tradeShip" ) == 0 )
      shipyard_canTrade( name );
   else if ( strcmp( type, "buyShip" ) == 0 )
      shipyard_canBuy( name, land_planet );
   else if ( strcmp( type, "buyOutfit" ) == 0 )
      outfit_canBuy( name, land_planet );
   else if ( strcmp( type, "sellOutfit" ) == 0 )
      outfit_canSell( name );
   else if ( strcmp( type, "buyCommodity" ) == 0 ) {
      Commodity *c = commodity_getW( name );
      if ( c != NULL )
         commodity_canBuy( c, commodity_getMod() );
   } else if ( strcmp( type, "sellCommodity" ) == 0 ) {
      if ( land_cargoOwned( name ) <= 0 )
         land_errDialogueBuild( "%s", _( "You can't sell something you don't have!" ) );
   } else if ( strcmp( type, "sellShip" ) == 0 ) {
      if ( player.p != NULL && strcmp( name, player.p->name ) == 0 )
         land_errDialogueBuild( "%s", _( "You can't sell the ship you're piloting!" ) );
   } else if ( strcmp( type, "swapEquipment" ) == 0 )
      land_errSwap( name );
   if ( errorlist_ptr == NULL )
      return 0;
   // Passed through "%s" so that a percent sign in a name is not taken as a format.
   dialogue_alert( "%s", errorlist );
   return 1;
}

void spaceport_saveSnapshot( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   if ( player_isFlag( PLAYER_NOSAVE ) ) {
      dialogue_msg( _( "Save Snapshot" ), "%s",
                    _( "Cannot save; saving is currently being restricted by a "
                       "mission or event." ) );
      return;
   }
   char *snap = dialogue_input( _( "Save Snapshot" ), 1, 60, "%s",
                                _( "Please enter a name for the snapshot:" ) );
   if ( snap == NULL )
      return;
   // Tested again because the flag may have changed while the name was being entered.
   if ( player_isFlag( PLAYER_NOSAVE ) )
      WARN_AS( "save_snapshot",
               "Attempted to save snapshot when saving is not allowed." );
   else
      save_snapshot( snap );
   free( snap );
}
