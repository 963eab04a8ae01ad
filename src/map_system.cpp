/*
 * Star map: the system information window (the star and the known planets
 * of the selected system, with their descriptions).
 */
#include "map.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "array.h"
#include "background.h"
#include "colour.h"
#include "commodity.h"
#include "economy.h"
#include "faction.h"
#include "font.h"
#include "gettext.h"
#include "log.h"
#include "opengl.h"
#include "opengl_render.h"
#include "outfit.h"
#include "pilot_cargo.h"
#include "player.h"
#include "qstring.h"
#include "qtime.h"
#include "ship.h"
#include "tech.h"
#include "tk/widget/button.h"
#include "tk/widget/cust.h"
#include "tk/widget/imagearray.h"
#include "tk/widget/text.h"
#include "toolkit.h"

// The window is found by name wherever its id is not at hand: map_system_open tests for it to act
// as a toggle, and map_system_close looks it up to destroy it whatever wid was passed in.
#define SYSINFO_WDWNAME "wdwSystemMap"

// Points into systems_stack. Null means closed, and makes the render and update functions return
// at once.
static StarSystem *cur_sys_sel       = NULL; /* While the window is open. */
static int         cur_planet_sel    = 0;    /* 0 the star, k the k-th shown planet. */
// Null while the star entry is chosen. Set by map_system_updateSelected from the index above.
static Planet     *cur_planetObj_sel = NULL;
// Entries in the list including the star, so two shown planets give 3.
static int         nshow             = 0;
// Side in pixels of one square list entry. It is also the width of the clickable column.
static int         pitch             = 0;
static int         nameWidth         = 0;
static int         phase             = 0; /* Star animation frame, 0-150. */
// An empty string means no item is chosen, and the renderer then draws no detail text.
static char        infobuf[4096];            /* Details of the clicked item. */
// Null is also a valid value here, meaning the star entry, so grids_built is needed to tell "built
// for the star" from "not built yet".
static const Planet *grids_for       = NULL; /* Planet the grids were built for. */
static int           grids_built     = 0;
// Position i in the grid is looked up as element i here, so the array must not be reordered or
// freed while its grid can still report a choice.
static const Outfit **cur_planet_sel_outfits = NULL; /* Parallel to "mapSysOutfits". */
static const Ship   **cur_planet_sel_ships   = NULL; /* Parallel to "mapSysShips". */
// Holds duplicated textures that map_system_close frees one by one before freeing the array.
static Texture      **bgImages  = NULL; /* The shown system's backdrop, then its stars. */
static int            starCnt   = 0;    /* Index of the star image shown. */

static const char *sys_grids[] = { "mapSysOutfits", "mapSysShips", "mapSysTrade" };

/* The licence text: its name when held or not needed on a black market. */
static const char *map_system_licence( const char *lic, char *buf, size_t size )
{
   if ( lic == NULL )
      return _( "None" );
   if ( cur_planetObj_sel != NULL && ( cur_planetObj_sel->services & 256 ) )
      return _( lic );
   // Only this marked form uses buf. The other branches return a translated string directly, so
   // callers must use the return value and not buf.
   snprintf( buf, size, "#X* %s#0", _( lic ) );
   return buf;
}

/* The ship's figures after its name, price and licence. */
static void map_system_shipText( char *buf, size_t size, const Ship *sh )
{
   // l is the running end of the text. Appending relies on scnprintf returning the characters
   // actually stored: size is unsigned, so an l past size would make size - l wrap to a huge
   // number.
   int l = 0;
   // Figures that are zero are left out to keep the list short. Mass, time constant, fuel use and
   // the two radar ranges are printed even at zero.
   if ( sh->cpu != 0. )
      l += scnprintf( &buf[l], size - l, _( "\n#nCPU:#0 %.0f TFLOPS" ), sh->cpu );
   l += scnprintf( &buf[l], size - l, _( "\n#nMass:#0 %.0f kt" ), sh->mass );
   if ( sh->thrust != 0. )
      l += scnprintf( &buf[l], size - l, _( "\n#nAcceleration:#0 %G mAU/s²" ), sh->thrust );
   if ( sh->speed != 0. )
      l += scnprintf( &buf[l], size - l, _( "\n#nSpeed:#0 %G mAU/s" ), sh->speed );
   // The factor is 180/pi, turning radians into degrees: a turn of 1.5708 shows as 90 deg/s.
   if ( sh->turn != 0. )
      l += scnprintf( &buf[l], size - l, _( "\n#nTurn:#0 %.0f deg/s" ),
                      sh->turn * 57.29577951308232 );
   l += scnprintf( &buf[l], size - l, _( "\n#nTime Constant:#0 %.0f%%" ), sh->time_mod * 100. );
   if ( sh->absorb != 0. )
      l += scnprintf( &buf[l], size - l, _( "\n#nAbsorption:#0 %.0f%%" ), sh->absorb * 100. );
   // Capacity and regeneration share a line, so either one being nonzero is enough to show both.
   // Armour and energy follow the same rule.
   if ( sh->shield != 0. || sh->shield_regen != 0. )
      l += scnprintf( &buf[l], size - l, _( "\n#nShield:#0 %G GJ (%G GW)" ), sh->shield,
                      sh->shield_regen );
   if ( sh->armour != 0. || sh->armour_regen != 0. )
      l += scnprintf( &buf[l], size - l, _( "\n#nArmor:#0 %G GJ (%G GW)" ), sh->armour,
                      sh->armour_regen );
   if ( sh->energy != 0. || sh->energy_regen != 0. )
      l += scnprintf( &buf[l], size - l, _( "\n#nEnergy:#0 %G GJ (%G GW)" ), sh->energy,
                      sh->energy_regen );
   if ( sh->cargo != 0. )
      l += scnprintf( &buf[l], size - l, _( "\n#nCargo Space:#0 %.0f kt" ), sh->cargo );
   if ( sh->fuel != 0. )
      l += scnprintf( &buf[l], size - l, _( "\n#nFuel:#0 %.0f kL" ), sh->fuel );
   l += scnprintf( &buf[l], size - l, _( "\n#nFuel Use:#0 %.0f kL" ), sh->fuel_consumption );
   l += scnprintf( &buf[l], size - l, _( "\n#nRadar Range:#0 %.0f mAU" ), sh->rdr_range );
   scnprintf( &buf[l], size - l, _( "\n#nJump Detect Range:#0 %.0f mAU" ), sh->rdr_jump_range );
}

/* What the player holds and paid for a commodity, and the prices seen. */
static void map_system_tradeText( char *buf, size_t size, const Commodity *c )
{
   char    cur[ECON_CRED_STRLEN], here[ECON_CRED_STRLEN], all[ECON_CRED_STRLEN];
   // Without a player pilot the amount counts as 0, which also drops the purchase price line
   // below.
   int     owned = ( player.p != NULL ) ? pilot_cargoOwned( player.p, c ) : 0;
   int     l     = scnprintf( buf, size, "%s\n\n", _( c->name ) );
   l += scnprintf( &buf[l], size - l, n_( "#nYou have:#0 %d kt\n", "#nYou have:#0 %d kt\n", owned ),
                   owned );
   if ( owned > 0 ) {
      credits2str( cur, c->lastPurchasePrice, 0 );
      l += scnprintf( &buf[l], size - l, _( "#nPurchased for:#0 %s/kt\n" ), cur );
   }
   int64_t mean_here = 0, mean_all = 0;
   double  dev_here = 0., dev_all = 0.;
   // The chosen planet is used without a check from here on. The caller, map_system_array_update,
   // has already made sure it is not null.
   economy_getAveragePlanetPrice( c, cur_planetObj_sel, &mean_here, &dev_here );
   economy_getAveragePrice( c, &mean_all, &dev_all );
   // cur can be reused here because the purchase price it held has already been copied into buf.
   credits2str( cur, economy_getPriceAtTime( c, cur_planetObj_sel, qorv_time ), 0 );
   credits2str( here, mean_here, 0 );
   credits2str( all, mean_all, 0 );
   scnprintf( &buf[l], size - l,
              _( "#nCurrent price here:#0 %s/kt\n#nAverage price seen here:#0 %s/kt ± %.1f ¢/kt\n"
                 "#nAverage price seen everywhere:#0 %s/kt ± %.1f ¢/kt\n" ),
              cur, here, dev_here, all, dev_all );
}

/* Shows the details of the item chosen in a grid. */
static void map_system_array_update( unsigned int wid, const char *str )
{
   int i = toolkit_getImageArrayPos( wid, str );
   // Clearing before the index test means that losing the selection also removes the old item's
   // details from the window.
   infobuf[0] = '\0';
   if ( i < 0 )
      return;
   char price[ECON_CRED_STRLEN], lic[256];
   credits_t have = ( player.p != NULL ) ? player.p->credits : 0;
   // str is the name of the grid that called, which decides the array that i indexes. The size
   // check guards against a position beyond the present list.
   if ( strcmp( str, "mapSysOutfits" ) == 0 && i < array_size( cur_planet_sel_outfits ) ) {
      const Outfit *o = cur_planet_sel_outfits[i];
      price2str( price, o->price, have, 2 );
      snprintf( infobuf, sizeof( infobuf ),
                _( "%s\n\n#nOwned:#0 %d\n#nPrice:#0 %s\n#nLicense:#0 %s" ), _( o->name ),
                player_outfitOwned( o ), price,
                map_system_licence( o->license, lic, sizeof( lic ) ) );
   } else if ( strcmp( str, "mapSysShips" ) == 0 && i < array_size( cur_planet_sel_ships ) ) {
      const Ship *sh = cur_planet_sel_ships[i];
      price2str( price, sh->price, have, 2 );
      int l = scnprintf( infobuf, sizeof( infobuf ),
                         _( "%s (%s)\n\n#nFabricator:#0 %s\n#nPrice:#0 %s\n#nLicense:#0 %s" ),
                         _( sh->name ), sh->class_ != NULL ? _( sh->class_ ) : "",
                         sh->fabricator != NULL ? _( sh->fabricator ) : "", price,
                         map_system_licence( sh->license, lic, sizeof( lic ) ) );
      // The ship figures continue right after the header, so they get the rest of infobuf and its
      // remaining size.
      map_system_shipText( &infobuf[l], sizeof( infobuf ) - l, sh );
   } else if ( strcmp( str, "mapSysTrade" ) == 0 && cur_planetObj_sel != NULL &&
               i < array_size( cur_planetObj_sel->commodities ) ) {
      map_system_tradeText( infobuf, sizeof( infobuf ), cur_planetObj_sel->commodities[i] );
   } else
      WARN( "Unexpected call to map_system_array_update\n" );
}

/* A grid cell with a shop picture and a caption. */
static void map_system_cell( GridCell *cell, const Texture *img, const char *label )
{
   *cell            = GridCell{};
   // The cell takes its own texture reference and its own copy of the label, so it does not depend
   // on the item's strings or pictures.
   cell->image      = gl_dupTexture( img );
   cell->label      = strdup( label );
   cell->background = cBlack;
}

/* Adds one picture grid of n items below *y (moved down past it); none when empty. */
template <typename F>
static void map_system_addGrid( unsigned int wid, const char *name, int x, int *y, int w, int h,
                                int size, int n, F item )
{
   // Leaving *y alone lets the next grid move up into the place of the empty one.
   if ( n <= 0 )
      return;
   // malloc leaves the cells uninitialised, so map_system_cell assigns each one whole before
   // setting its fields. The array is handed to the image array widget and not freed here.
   GridCell *cells = (GridCell *)malloc( sizeof( GridCell ) * n );
   for ( int i = 0; i < n; i++ ) {
      const Texture *img;
      const char    *label;
      // The callback supplies the picture and the untranslated name. Translation happens once, in
      // the call below.
      item( i, &img, &label );
      map_system_cell( &cells[i], img, _( label ) );
   }
   // The widget is 10 pixels shorter than its share, which leaves a gap before the next grid,
   // while *y moves by the full share.
   window_addImageArray( wid, x, *y, w, h - 10, name, size, size, cells, n,
                         map_system_array_update, NULL, NULL );
   // Position -1 starts the grid with nothing chosen, matching the negative index that
   // map_system_array_update treats as no item.
   toolkit_setImageArrayPos( wid, name, -1 );
   *y -= h;
}

/* Rebuilds the outfit, ship and trade grids of the chosen planet. */
static void map_system_buildGrids( unsigned int wid )
{
   // The old grids go before their arrays are freed, because their callback indexes those arrays.
   // A grid may be missing when the previous planet had nothing of that kind.
   for ( const char *g : sys_grids )
      if ( widget_exists( wid, g ) )
         window_destroyWidget( wid, g );
   array_free( cur_planet_sel_outfits );
   array_free( cur_planet_sel_ships );
   // Resetting to null matters for a planet without tech: both arrays then stay null and are
   // counted as empty below.
   cur_planet_sel_outfits = NULL;
   cur_planet_sel_ships   = NULL;
   infobuf[0]             = '\0';
   const Planet *p        = cur_planetObj_sel;
   if ( p == NULL )
      return;
   if ( p->tech != NULL ) {
      cur_planet_sel_outfits =
         (const Outfit **)tech_addGroupItem( NULL, TECH_TYPE_OUTFIT, p->tech );
      cur_planet_sel_ships = (const Ship **)tech_addGroupItem( NULL, TECH_TYPE_SHIP, p->tech );
      // Sorting has to come before the grids are built, since a grid position is later used
      // directly as an index into the sorted array.
      if ( cur_planet_sel_outfits != NULL )
         qsort( cur_planet_sel_outfits, array_size( cur_planet_sel_outfits ), sizeof( Outfit * ),
                outfit_compareTech );
      if ( cur_planet_sel_ships != NULL )
         qsort( cur_planet_sel_ships, array_size( cur_planet_sel_ships ), sizeof( Ship * ),
                ship_compareTech );
   }
   int no = array_size( cur_planet_sel_outfits ), ns = array_size( cur_planet_sel_ships );
   int nc = array_size( p->commodities );
   int w, h;
   window_dimWindow( wid, &w, &h );
   // What remains beside the names and the icon column is split into two equal columns, text on
   // the left and grids on the right. With w 1280, nameWidth 120 and pitch 160, u is 470 and x is
   // 785, so the grids end at 1255, 25 pixels from the edge.
   int    u      = ( w - nameWidth - pitch - 60 ) / 2;
   int    x      = nameWidth + pitch + u + 35;
   int    avail  = h - 120;
   // The height shares add up to 1 for whichever grids exist. With all three, outfits get 0.4,
   // ships 0.25 and trade 0.35; without trade, outfits get 0.75 and ships 0.25; a single grid gets
   // everything. For an avail of 600 the first case gives 240, 150 and 210 pixels.
   double share  = ( nc > 0 ) ? 0.65 : 1.;
   double houtf  = ( no > 0 ) ? ( ( ns > 0 ) ? share - 0.25 : share ) : 0.;
   double hship  = ( ns > 0 ) ? ( ( no > 0 ) ? 0.25 : share ) : 0.;
   double htrade = ( nc > 0 ) ? ( ( no + ns > 0 ) ? 0.35 : 1. ) : 0.;
   // Offsets are negative and grow downwards. Each map_system_addGrid call lowers y for the next
   // one, so the call order is the order on screen.
   int y = -40;
   map_system_addGrid( wid, "mapSysOutfits", x, &y, u, (int)( avail * houtf ), 64, no,
                       [&]( int i, const Texture **img, const char **name ) {
                          *img  = cur_planet_sel_outfits[i]->gfx_store;
                          *name = cur_planet_sel_outfits[i]->name;
                       } );
   map_system_addGrid( wid, "mapSysShips", x, &y, u, (int)( avail * hship ), 48, ns,
                       [&]( int i, const Texture **img, const char **name ) {
                          *img  = cur_planet_sel_ships[i]->gfx_store;
                          *name = cur_planet_sel_ships[i]->name;
                       } );
   map_system_addGrid( wid, "mapSysTrade", x, &y, u, (int)( avail * htrade ), 48, nc,
                       [&]( int i, const Texture **img, const char **name ) {
                          *img  = p->commodities[i]->gfx_store;
                          *name = p->commodities[i]->name;
                       } );
   // Cleared once more so that nothing written through the grid callback during setup stays on
   // show.
   infobuf[0] = '\0';
}

/* The shown planets: the known real ones, in order. */
static int map_systemShown( const Planet *p )
{
   // The list layout, the renderer and the faction summary share this test. Entry numbers only
   // match between choosing and drawing because both count planets with it.
   return p->real && planet_isKnown( p );
}

/* Recomputes the entry list, the chosen planet and the entry pitch. */
static void map_system_updateSelected( unsigned int wid )
{
   if ( cur_sys_sel == NULL )
      return;
   // Counting starts at 1 because the star takes entry 0. During the loop nshow is the number of
   // the planet being looked at.
   nshow             = 1;
   nameWidth         = gl_printWidthRaw( &gl_smallFont, _( cur_sys_sel->name ) );
   cur_planetObj_sel = NULL;
   for ( int i = 0; i < array_size( cur_sys_sel->planets ); i++ ) {
      Planet *p = cur_sys_sel->planets[i];
      if ( !map_systemShown( p ) )
         continue;
      char buf[STRMAX_SHORT];
      snprintf( buf, sizeof( buf ), "#%c%s%s#0", planet_getColourChar( p ), planet_getSymbol( p ),
                _( p->name ) );
      // The widest name sets where the text column starts. It is measured with the same font and
      // colour-coded string that the renderer prints.
      nameWidth = std::max( nameWidth, gl_printWidthRaw( &gl_smallFont, buf ) );
      if ( nshow == cur_planet_sel )
         cur_planetObj_sel = p;
      nshow++;
   }
   int w, h;
   window_dimWindow( wid, &w, &h );
   // h - 100 is the height of the drawing widget, so the whole list fits into it. With w 1280, h
   // 720 and 5 entries, pitch is min(256, 124) = 124, and 5 * 124 fills the 620 pixels exactly.
   // nshow is at least 1, so the division is defined.
   pitch          = std::min( w / 5, ( h - 100 ) / nshow );
   cur_planet_sel = std::clamp( cur_planet_sel, 0, nshow - 1 );
   if ( cur_planet_sel == 0 )
      cur_planetObj_sel = NULL;
   // Grids are rebuilt only when the chosen planet changes. Choosing the same entry again keeps
   // the grids and the item details as they are.
   if ( !grids_built || grids_for != cur_planetObj_sel ) {
      grids_built = 1;
      grids_for   = cur_planetObj_sel;
      map_system_buildGrids( wid );
   }
}

/* The description of the star entry. */
static int map_system_starText( char *buf, size_t size )
{
   const StarSystem *sys = cur_sys_sel;
   int               l   = scnprintf( buf, size, _( "System: %s\n" ), _( sys->name ) );
   // The first image is the backdrop, so three images mean a 2-star system. The lower bound of 0
   // covers a system without images.
   int               nstars = std::max( array_size( bgImages ) - 1, 0 );
   l += scnprintf( &buf[l], size - l, n_( "%d-star system\n", "%d-star system\n", nstars ),
                   nstars );
   if ( sys->nebu_density > 0. ) {
      if ( sys->nebu_volatility > 0. )
         l += scnprintf( &buf[l], size - l, _( "Nebula: %G GW volatility\n" ),
                         sys->nebu_volatility );
      else
         l += scnprintf( &buf[l], size - l, "%s", _( "Nebula: Stable\n" ) );
   }
   // 1 is the neutral factor, and 0 is left out as well. A factor of 0.8 shows as -20%.
   if ( sys->rdr_range_mod != 1. && sys->rdr_range_mod != 0. )
      l += scnprintf( &buf[l], size - l, _( "Radar Range: %+G%%\n" ),
                      ( sys->rdr_range_mod - 1. ) * 100. );
   if ( array_size( sys->asteroids ) > 0 ) {
      double count = 0., area = 0.;
      for ( int i = 0; i < array_size( sys->asteroids ); i++ ) {
         // This figure is summed over the fields, while the area is that of the largest single
         // field, not the total.
         count += sys->asteroids[i].nb;
         area = std::max( area, sys->asteroids[i].area );
      }
      if ( area > 0. )
         l += scnprintf( &buf[l], size - l, _( "Asteroid field density: %.2g\n" ),
                         count * 500000. / area );
   }
   // f holds the last faction met and multi is set as soon as another one follows. Planets of
   // factions 3, 3 and 5 set it at the third; planets without a faction are skipped and do not
   // count as a difference.
   int64_t f = -1, multi = 0;
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      const Planet *p = sys->planets[i];
      if ( !map_systemShown( p ) || p->faction <= 0 )
         continue;
      if ( f > 0 && f != p->faction )
         multi = 1;
      f = p->faction;
   }
   if ( multi )
      l += scnprintf( &buf[l], size - l, "%s", _( "Faction: Multiple\n" ) );
   else if ( f > 0 )
      l += scnprintf( &buf[l], size - l, _( "Faction: %s\nStanding: %s\n" ),
                      faction_longname( f ), faction_getStandingText( f ) );
   else
      l += scnprintf( &buf[l], size - l, "%s", _( "Faction: N/A\n" ) );
   double unknown = 0.;
   int    any     = 0;
   for ( int i = 0; i < array_size( sys->presence ); i++ ) {
      const SystemPresence *sp = &sys->presence[i];
      if ( sp->value <= 0. )
         continue;
      // Set before the test for known factions, so a system with only unknown presence shows the
      // "Unknown" line and not "N/A".
      any = 1;
      if ( !faction_isKnown( sp->faction ) ) {
         // Presence of factions the player does not know is pooled into one total, which shows its
         // strength without naming anyone.
         unknown += sp->value;
         continue;
      }
      l += scnprintf( &buf[l], size - l, "#%c%s%s:#0 %.0f\n", faction_getColourChar( sp->faction ),
                      faction_isPlayerFriend( sp->faction )  ? "+ "
                      : faction_isPlayerEnemy( sp->faction ) ? "!! "
                                                             : "~ ",
                      faction_shortname( sp->faction ), sp->value );
   }
   if ( unknown != 0. )
      l += scnprintf( &buf[l], size - l, _( "#0Unknown: #I%.0f\n" ), unknown );
   if ( !any )
      l += scnprintf( &buf[l], size - l, "%s", _( "Presence: N/A\n" ) );
   l += scnprintf( &buf[l], size - l, "%s", _( "\n   Jump points to:\n" ) );
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      const JumpPoint *jp = &sys->jumps[i];
      // Exit-only jumps cannot be entered from here, so they are not offered as destinations.
      if ( !jp_isKnown( jp ) || jp_isFlag( jp, JP_EXITONLY ) || jp->target == NULL )
         continue;
      // A known jump may lead to a system that is still unknown. It is listed, but without giving
      // away the name.
      if ( sys_isKnown( jp->target ) )
         l += scnprintf( &buf[l], size - l, "     %s\n", _( jp->target->name ) );
      else
         l += scnprintf( &buf[l], size - l, "%s", _( "     Unknown system\n" ) );
   }
   return l;
}

/* The description of a planet entry. */
static int map_system_planetText( char *buf, size_t size, Planet *p )
{
   int l = scnprintf( buf, size, _( "#%c%s%s#0\nPlanetary class: %s\n" ),
                      planet_getColourChar( p ), planet_getSymbol( p ), _( p->name ),
                      p->class_ != NULL ? _( p->class_ ) : "" );
   if ( p->faction > 0 )
      l += scnprintf( &buf[l], size - l, _( "Faction: %s\n" ), faction_shortname( p->faction ) );
   else
      l += scnprintf( &buf[l], size - l, "%s", _( "Faction: None\n" ) );
   l += scnprintf( &buf[l], size - l, "%s", _( "\nServices:\n" ) );
   int any = 0;
   // Services are single bits from 1 to 256, so the loop tests nine of them. The last is the bit
   // that map_system_licence checks.
   for ( unsigned int bit = 1; bit <= 256; bit <<= 1 )
      if ( p->services & bit ) {
         l += scnprintf( &buf[l], size - l, "%s\n", _( planet_getServiceName( bit ) ) );
         any = 1;
      }
   if ( !any )
      l += scnprintf( &buf[l], size - l, "%s", _( "None\n" ) );
   return l;
}

/* Draws a picture fitted into a square box, aspect kept. */
static void map_system_fit( const Texture *t, double x, double y, double box, double alpha )
{
   // The longer side is scaled to the box and the shorter one is centred. A 200 by 100 picture in
   // a box of 50 is drawn 50 by 25, moved up by 12.5.
   double s    = box / std::max( t->sw, t->sh );
   Colour col  = cWhite;
   col.a       = (float)alpha;
   double w    = t->sw * s, h = t->sh * s;
   gl_blitScale( t, x + ( box - w ) / 2., y + ( box - h ) / 2., w, h, &col );
}

static void map_system_render( double bx, double by, double w, double h, void *data )
{
   (void)data;
   if ( cur_sys_sel == NULL )
      return;
   int nimg = array_size( bgImages );
   // The phase advances once per drawn frame, so animation speed follows the frame rate. On
   // wrapping, the star index steps through 1 to nimg - 1 and skips the backdrop at 0: with four
   // images it runs 1, 2, 3, 1.
   if ( ++phase > 150 ) {
      phase   = 0;
      starCnt = ( nimg < 2 ) ? 0 : ( starCnt % ( nimg - 1 ) ) + 1;
   }
   gl_renderRect( bx, by, w, h, &cBlack );
   // y grows upwards and the list hangs from the top edge, so e is the bottom of the last entry.
   // Entry k starts at e + pitch * (nshow - 1 - k), which puts the star, entry 0, at the top.
   double e  = by + h - pitch * nshow;
   double sy = e + pitch * ( nshow - 1 );

   /* With the star chosen, the system's backdrop fills the free area. */
   if ( cur_planet_sel == 0 && nimg > 0 ) {
      const Texture *bg = bgImages[0];
      double         ax = bx + 10. + nameWidth + pitch, aw = w - 50. - nameWidth - pitch;
      double         ah = h - 110.;
      // The smaller of the two ratios keeps the whole backdrop inside the area without distorting
      // it.
      double         sc = std::min( aw / bg->w, ah / bg->h );
      gl_blitScale( bg, ax + ( aw - bg->w * sc ) / 2., by + ( ah - bg->h * sc ) / 2., bg->w * sc,
                    bg->h * sc, &cWhite );
   }
   if ( starCnt < nimg ) {
      /* The star entry cross-fades to the next star image near the end of each cycle. */
      double a = ( phase > 120 && nimg > 2 ) ? cos( ( phase - 121 ) * M_PI / 60. ) : 1.;
      map_system_fit( bgImages[starCnt], bx + 2., sy, pitch, a );
      // The next index must be computed as in the phase wrap above, or the picture would jump when
      // the new cycle starts.
      if ( phase > 120 && nimg > 2 )
         map_system_fit( bgImages[( starCnt % ( nimg - 1 ) ) + 1], bx + 2., sy, pitch, 1. - a );
   } else {
      /* No background pictures: a warm corona around a white-hot core. */
      double scx   = bx + 2. + pitch / 2., scy = sy + pitch / 2.;
      double pulse = 1. + 0.04 * sin( phase * 2. * M_PI / 150. );
      // Ten faint discs are drawn from the largest to a quarter of its size. Their low alpha adds
      // up where they overlap, so the glow brightens towards the middle.
      for ( int k = 0; k < 10; k++ ) {
         Colour glow = { 1.f, 0.75f + 0.02f * k, 0.35f + 0.05f * k, 0.07f };
         gl_drawCircle( scx, scy, pitch * 0.46 * pulse * ( 1. - k / 12. ), &glow, 1 );
      }
      Colour core = { 1.f, 0.97f, 0.85f, 1.f };
      gl_drawCircle( scx, scy, pitch * 0.12, &core, 1 );
   }
   gl_printRaw( &gl_smallFont, bx + pitch + 5., sy + ( pitch - gl_smallFont.h ) / 2., &cFontWhite,
                -1., _( cur_sys_sel->name ) );

   int k = 1;
   for ( int i = 0; i < array_size( cur_sys_sel->planets ); i++ ) {
      Planet *p = cur_sys_sel->planets[i];
      if ( !map_systemShown( p ) )
         continue;
      // With pitch 100 and four entries, the first planet is drawn at e + 200, directly below the
      // star at e + 300.
      double py = e + pitch * ( nshow - 1 - k );
      // A missing picture only costs the icon. The name is still printed and k still advances, so
      // the later entries keep their places.
      if ( p->gfx_space != NULL )
         map_system_fit( p->gfx_space, bx + 2., py, pitch, 1. );
      else
         WARN_AS( "map_system_render", "No gfx for %s...\n", p->name );
      char buf[STRMAX_SHORT];
      snprintf( buf, sizeof( buf ), "#%c%s%s#0", planet_getColourChar( p ), planet_getSymbol( p ),
                _( p->name ) );
      gl_printRaw( &gl_smallFont, bx + pitch + 5., py + ( pitch - gl_smallFont.h ) / 2.,
                   &cFontWhite, -1., buf );
      k++;
   }

   /* Corner brackets around the chosen entry. */
   double cy = e + pitch * ( nshow - 1 - cur_planet_sel );
   // The green pulses between 0.2 and 1, one swing per star animation cycle.
   Colour g  = { 0.f, (float)( 0.6 + 0.4 * sin( phase * 2. * M_PI / 150. ) ), 0.f, 1.f };
   // Bit 0 of c picks the right side and bit 1 the top. Each corner gets two bars of 3 by 15
   // pixels, and the shift of 12, 15 less the thickness of 3, turns the arms inwards so they stay
   // within the entry.
   for ( int c = 0; c < 4; c++ ) {
      double x = ( c & 1 ) ? bx + 2. + pitch - 3. : bx + 2.;
      double y = ( c & 2 ) ? cy + pitch - 3. : cy;
      gl_renderRect( x, ( c & 2 ) ? y - 12. : y, 3., 15., &g );
      gl_renderRect( ( c & 1 ) ? x - 12. : x, y, 15., 3., &g );
   }

   char   buf[4096];
   double tx = bx + 10. + nameWidth + pitch;
   double tw = ( w - 10. - nameWidth - pitch ) / 2.;
   if ( cur_planetObj_sel != NULL )
      map_system_planetText( buf, sizeof( buf ), cur_planetObj_sel );
   else
      map_system_starText( buf, sizeof( buf ) );
   gl_printTextRaw( &gl_smallFont, (int)tw, (int)( h - 20. ), tx, by + 10., 0, &cFontWhite, -1.,
                    buf );
   // Item details share the text column with the description but use only a third of the height.
   if ( infobuf[0] != '\0' )
      gl_printTextRaw( &gl_smallFont, (int)tw, (int)( h / 3. ), tx, by + 10., 0, &cFontWhite, -1.,
                       infobuf );
}

static int map_system_mouse( unsigned int wid, SDL_Event *event, double mx, double my,
                             double w, double h, double rx, double ry, void *data )
{
   (void)w;
   (void)rx;
   (void)ry;
   (void)data;
   // Only presses inside the icon column count. my is measured from the bottom, and the pitch test
   // also protects the division below before the layout has been computed.
   if ( event->type != SDL_MOUSEBUTTONDOWN || mx < 0. || my <= 0. || my > h || mx >= pitch ||
        pitch <= 0 )
      return 0;
   // Turned round to count from the top: with h 620, pitch 124 and my 400, 220 / 124 gives entry
   // 1, the first planet.
   cur_planet_sel = (int)( ( h - my ) / pitch );
   map_system_updateSelected( wid );
   return 1;
}

static void map_system_close( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   // The pictures were loaded by map_system_open only for a system other than the current one. The
   // current system's pictures are still needed in flight and must stay.
   if ( cur_sys_sel != NULL && cur_sys_sel != cur_system )
      for ( int i = 0; i < array_size( cur_sys_sel->planets ); i++ ) {
         gl_freeTexture( cur_sys_sel->planets[i]->gfx_space );
         // Nulling the pointer keeps the planet from referring to a freed texture.
         cur_sys_sel->planets[i]->gfx_space = NULL;
      }
   for ( int i = 0; i < array_size( bgImages ); i++ )
      gl_freeTexture( bgImages[i] );
   array_free( bgImages );
   bgImages    = NULL;
   // Cleared before the window is destroyed, so a late draw or update finds nothing to work on and
   // a second close skips the planet pictures.
   cur_sys_sel = NULL;
   grids_built = 0;
   grids_for   = NULL;
   array_free( cur_planet_sel_outfits );
   array_free( cur_planet_sel_ships );
   cur_planet_sel_outfits = NULL;
   cur_planet_sel_ships   = NULL;
   // An id of 0 means there is no such window, which makes closing harmless when it was never
   // opened.
   unsigned int w = window_get( SYSINFO_WDWNAME );
   if ( w > 0 )
      window_destroy( w );
}

static int map_system_keyHandler( unsigned int wid, SDL_Keycode key, SDL_Keymod mod )
{
   (void)mod;
   // The key closes through the same function as the button and the cancel action, so the textures
   // are released on each of these paths.
   if ( key == SDLK_m ) {
      map_system_close( wid, NULL );
      return 1;
   }
   if ( key == SDLK_DOWN || key == SDLK_UP ) {
      cur_planet_sel = ( key == SDLK_DOWN ) ? cur_planet_sel + 1
                                            : std::max( cur_planet_sel - 1, 0 );
      map_system_updateSelected( wid );
      return 1;
   }
   return 0;
}

/* Copies the shown system's background pictures by loading its background
 * for a moment, then gives the current system its own back. */
static void map_system_borrowBackground( void )
{
   StarSystem *real = cur_system;
   bgImages         = array_create( Texture * );
   // The global is pointed at the shown system only while its background loads. It must be put
   // back before the real system's background is loaded again.
   cur_system       = cur_sys_sel;
   background_clear();
   background_load( cur_sys_sel->background );
   // The bk images come first, which is what puts the backdrop at index 0. Duplicating them here
   // is essential, as the clear below drops the loaded background.
   for ( const background_image_t *arr : { bkg_image_arr_bk, bkg_image_arr_ft } )
      for ( int i = 0; i < array_size( arr ); i++ )
         array_push_back( &bgImages, gl_dupTexture( arr[i].image ) );
   background_clear();
   cur_system = real;
   // There may be no current system, and then the background is simply left cleared.
   if ( real != NULL )
      background_load( real->background );
   // Starts on the first star image, or on index 0 when there is at most one image.
   starCnt = ( array_size( bgImages ) < 2 ) ? 0 : 1;
}

void map_system_open( int sys_selected )
{
   if ( sys_selected < 0 || sys_selected >= array_size( systems_stack ) ||
        !sys_isKnown( &systems_stack[sys_selected] ) )
      return;
   // A second call closes the window, even if another system is passed this time.
   if ( window_exists( SYSINFO_WDWNAME ) ) {
      map_system_close( 0, NULL );
      return;
   }
   cur_sys_sel       = &systems_stack[sys_selected];
   cur_planet_sel    = 0;
   cur_planetObj_sel = NULL;
   grids_built       = 0;
   infobuf[0]        = '\0';
   // A pitch of 0 makes the mouse handler ignore clicks until the layout has been computed.
   pitch = nameWidth = nshow = 0;
   if ( cur_sys_sel != cur_system )
      space_gfxLoad( cur_sys_sel );
   // Comes before the window is created, since the renderer and the star text both read bgImages.
   map_system_borrowBackground();

   // The lower bounds give a window of at least 1280 by 720, so the columns and grids keep a
   // usable size on small screens.
   int W = std::max( gl_screen.logical_w, 1380 );
   int H = std::max( gl_screen.logical_h, 820 );
   unsigned int wid = window_createFlags( SYSINFO_WDWNAME, _( "System Info" ), -1, -1, W - 100,
                                          H - 100, 0 );
   // Cancelling goes through map_system_close too; destroying the window alone would leave the
   // textures and item arrays behind.
   window_setCancel( wid, map_system_close );
   window_setKeyHandler( wid, map_system_keyHandler );
   window_addText( wid, 40, H - 130, 160, 20, 0, "txtSysname", &gl_defFont, NULL,
                   _( cur_sys_sel->name ) );
   window_addButton( wid, -20, 20, 200, "btnClose", _( "Close" ), map_system_close, 0 );
   // The widget height H - 200 equals the window height less 100, the same figure that
   // map_system_updateSelected divides among the entries. Change both together or the list no
   // longer fits.
   window_addCust( wid, 20, 60, W - 140, H - 200, "cstMapSys", 1, map_system_render,
                   map_system_mouse, NULL );
   // Comes last because it measures the finished window and adds the grids to it. It also sets
   // nshow and pitch, which are still 0 up to here.
   map_system_updateSelected( wid );
}

void map_system_exit( void )
{
   map_system_close( 0, NULL );
}
