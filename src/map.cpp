/*
 * Star map: decorators, route and vertex buffer.
 */
#include "map.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "array.h"
#include "commodity.h"
#include "economy.h"
#include "faction.h"
#include "font.h"
#include "gettext.h"
#include "gui.h"
#include "info.h"
#include "land.h"
#include "load.h"
#include "log.h"
#include "mission.h"
#include "opengl.h"
#include "player.h"
#include "qstring.h"
#include "qtime.h"
#include "qxml.h"
#include "tk/widget/button.h"
#include "tk/widget/checkbox.h"
#include "tk/widget/cust.h"
#include "tk/widget/image.h"
#include "tk/widget/list.h"
#include "tk/widget/text.h"
#include "toolkit.h"

// Keeps the view, selection and route of the star map and builds the window that shows them.
// Mouse, button and list callbacks change the shared globals, then map_update rewrites the side
// panel from them. A click goes through map_mouse to map_select, which plans the route, aims the
// player's hyperspace target and refreshes whichever window holds the map. Closing the window
// resets the view through map_clear, while the set_map_ values survive so that map_open can
// restore mode and minimal setting. map_genModeList must run before anything reads cur_commod as
// an index.
#define MAP_DECORATOR_FILE "map.xml"
#define MAP_VBO_SIZE 144

Vbo          *map_vbo         = NULL; /* Whole run. */
MapDecorator *decorator_stack = NULL; /* Per game data load. */
// Systems still to be visited, without the current one: the first entry is the target of the first
// jump. NULL or empty means no route.
StarSystem  **map_path        = NULL; /* Per game. */
double        map_zoom        = 1.;   /* Whole run. */
// View centre in zoomed units, that is, universe position times map_zoom. A system at x 300 is
// centred with 300 at zoom 1 and with 600 at zoom 2, so a change of zoom must rescale both
// coordinates, as map_zoomBy does.
double        map_xpos        = 0.;   /* Whole run. */
double        map_ypos        = 0.;   /* Whole run. */
// A system's id, also used directly as its index in systems_stack; -1 means nothing is selected.
int           map_selected    = -1;   /* Per game. */
int           map_mode        = MAPMODE_TRAVEL; /* Whole run. */
int           map_minimal     = 0;    /* Whole run. */
int           map_clicked     = 0;    /* Per click. */
// The mode to come back to: map_clear puts map_mode back to travel on every close, and map_open
// copies this value over it. Code that changes the mode for good has to set both.
int           set_map_mode    = MAPMODE_TRAVEL; /* Per game. */
int           set_map_minimal = 0;    /* Per game. */
// Index into commod_known, or -1 for none. The list is rebuilt by map_genModeList, so an index
// kept across a rebuild may be out of range or point at another commodity; readers check it
// against the array's size.
int           cur_commod      = -1;   /* Whole run. */
// 0 shows prices, 1 shows the profit or loss of trading from the selected system.
int           cur_commod_mode = 0;    /* Whole run. */
// The array is owned here, the commodities in it are not: freeing it leaves them alone.
Commodity   **commod_known    = NULL; /* While the star map is open. */
double        commod_av_gal_price = 0.; /* Whole run. */
double map_alpha_decorators = 1., map_alpha_faction = 1., map_alpha_path = 1.,
       map_alpha_names = 1., map_alpha_markers = 1.; /* Per frame. */

static char **map_modes           = NULL; /* While the star map is open. */
// 0 when the mode list is hidden, 1 when it is shown, 2 while it is being added and its first
// change report is still to be swallowed.
static int    listMapModeVisible  = 0;    /* Whole run. */
// 1 from a left press inside the map until the left button is released, wherever that happens.
static int    map_drag            = 0;    /* Whole run. */
// This and the next two hold the mode that a Ctrl click on the mode button left, for the next Ctrl
// click to bring back.
static int    map_mode_last       = MAPMODE_TRAVEL; /* Whole run. */
static int    cur_commod_last     = 0;    /* Whole run. */
static int    cur_commod_mode_last = 0;   /* Whole run. */

int map_init( void )
{
   // A second call keeps the existing buffer instead of leaking it.
   if ( map_vbo == NULL )
      map_vbo = gl_vboCreateStream( MAP_VBO_SIZE );
   return 0;
}

/* Frees every decorator's image and the list. */
static void map_freeDecorators( void )
{
   for ( int i = 0; i < array_size( decorator_stack ); i++ )
      gl_freeTexture( decorator_stack[i].image );
   array_free( decorator_stack );
   // Cleared so that a later load or a second call does not touch the freed array.
   decorator_stack = NULL;
}

// Pointers are set to NULL after being freed, so map_init can create the buffer anew and a later
// free finds nothing.
void map_exit( void )
{
   map_system_exit();
   gl_vboDestroy( map_vbo );
   map_vbo = NULL;
   map_freeDecorators();
   array_free( map_path );
   map_path = NULL;
}

/* Fills a decorator from its element's children. */
static void map_decoratorParse( MapDecorator *d, xmlNodePtr node )
{
   *d                  = MapDecorator{};
   // Default for decorators whose element gives no radius; the assignment before it has set the
   // other fields to their defaults.
   d->detection_radius = 10;
   xmlNodePtr cur      = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "x" ) )
         d->x = xml_getFloat( cur );
      else if ( xml_isNode( cur, "y" ) )
         d->y = xml_getFloat( cur );
      else if ( xml_isNode( cur, "auto_fade" ) )
         d->auto_fade = xml_getInt( cur );
      else if ( xml_isNode( cur, "detection_radius" ) )
         d->detection_radius = xml_getInt( cur );
      else if ( xml_isNode( cur, "image" ) ) {
         // An empty image element yields no text, and a NULL must not reach the %s below.
         const char *name = ( xml_get( cur ) != NULL ) ? xml_get( cur ) : "";
         char        path[PATH_MAX];
         snprintf( path, sizeof( path ), "gfx/map/%s", name );
         // With a repeated image element the last one wins, and the earlier texture is released
         // here first.
         gl_freeTexture( d->image );
         d->image = gl_newImage( path, 0 );
         if ( d->image == NULL )
            WARN_AS( "map_decorator_parse", "Could not load map decorator texture '%s'.",
                     name );
      } else
         WARN_AS( "map_decorator_parse", "Map decorator has unknown node '%s'.",
                  (const char *)cur->name );
   } while ( xml_nextNode( cur ) );
}

// Can be called again to reload: the old decorators are dropped first. Returns -1 when the file
// cannot be parsed, leaving an empty list rather than a NULL one.
int map_load( void )
{
   map_freeDecorators();
   decorator_stack = array_create( MapDecorator );
   xmlDocPtr doc   = xml_parsePhysFS( MAP_DECORATOR_FILE );
   if ( doc == NULL )
      return -1;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, "map" ) )
      ERR( "Malformed %s file: missing root element 'map'", MAP_DECORATOR_FILE );
   xmlNodePtr node = root->children;
   if ( node == NULL )
      ERR( "Malformed %s file: does not contain elements", MAP_DECORATOR_FILE );
   do {
      // A quit request ends the loop early; the document is still freed, and the decorators read
      // so far stay in the list with a return of 0.
      if ( load_pollQuit() )
         break;
      xml_onlyNodes( node );
      if ( xml_isNode( node, "decorator" ) )
         map_decoratorParse( &array_grow( &decorator_stack ), node );
      else
         WARN( "'%s' has unknown node '%s'.", MAP_DECORATOR_FILE, (const char *)node->name );
   } while ( xml_nextNode( node ) );
   xmlFreeDoc( doc );
   return 0;
}

#define MAP_WDWNAME "wdwStarMap"
#define MAP_ZOOM_MIN 0.5
#define MAP_ZOOM_MAX 2.5
#define MAP_BUTTON_WIDTH 140
#define MAP_BUTTON_HEIGHT 30

/* The window's full size: the screen, never smaller than the layout needs. */
static void map_windowSize( int *w, int *h )
{
   *w = std::max( gl_screen.logical_w, 1380 );
   *h = std::max( gl_screen.logical_h, 820 );
}

// The hidden flag overrides the rest, so even a marked system stays off the map while it is set.
// Otherwise a system shows when known or marked, or when space_sysReachable accepts it. Clicking,
// routing and the side panel go by this same test.
int map_isShown( const StarSystem *sys )
{
   if ( sys_isFlag( sys, SYSTEM_HIDDEN ) )
      return 0;
   return sys_isFlag( sys, SYSTEM_KNOWN | SYSTEM_MARKED | SYSTEM_CMARKED ) ||
          space_sysReachable( sys );
}

// Takes a system name and returns -1, with the view unmoved, when there is no such system. The
// position is scaled by the zoom in force now, so set the zoom before calling.
int map_center( const char *sys )
{
   const StarSystem *s = system_get( sys );
   if ( s == NULL )
      return -1;
   map_xpos = s->pos.x * map_zoom;
   map_ypos = s->pos.y * map_zoom;
   return 0;
}

/* Centres the view on the current system (the origin without one). */
static void map_centerCur( void )
{
   map_xpos = ( cur_system != NULL ) ? cur_system->pos.x * map_zoom : 0.;
   map_ypos = ( cur_system != NULL ) ? cur_system->pos.y * map_zoom : 0.;
}

/* Selects the current system when nothing is selected. */
static void map_selectDefault( void )
{
   // An existing selection is kept. Without a current system the value stays -1, and map_update
   // then does nothing.
   if ( map_selected == -1 && cur_system != NULL )
      map_selected = cur_system->id;
}

// The zoom has to be reset before the centring, which multiplies by it. Selection and route are
// kept, apart from filling in a missing selection, so a route chosen on the map outlives the
// window.
void map_clear( void )
{
   map_mode    = MAPMODE_TRAVEL;
   map_minimal = 0;
   map_zoom    = 1.;
   map_centerCur();
   map_selectDefault();
}

// map_destroy already runs map_clear, but with the old selection still in place. The second
// map_clear, after map_selected is set to -1, is the one that selects the current system.
void map_reset( void )
{
   map_destroy();
   array_free( map_path );
   map_path        = NULL;
   map_selected    = -1;
   set_map_mode    = MAPMODE_TRAVEL;
   set_map_minimal = 0;
   map_clear();
}

// Recomputes the explored flag of each system, then has the mission markers set again. A system is
// explored when each jump is known, hidden or exit-only and each real planet is known; one with
// neither jumps nor planets passes as well. The flag is removed as well as set, so this can be
// rerun whenever knowledge changes.
void map_setup( void )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem *sys      = &systems_stack[i];
      int         explored = 1;
      // The flag in the loop condition stops the search at the first jump that is still to be
      // found, and then skips the planet loop too.
      for ( int j = 0; explored && j < array_size( sys->jumps ); j++ )
         explored = jp_isFlag( &sys->jumps[j], JP_KNOWN | JP_HIDDEN | JP_EXITONLY ) != 0;
      for ( int j = 0; explored && j < array_size( sys->planets ); j++ )
         explored = !sys->planets[j]->real || planet_isKnown( sys->planets[j] );
      if ( explored )
         sys_setFlag( sys, SYSTEM_EXPLORED );
      else
         sys_rmFlag( sys, SYSTEM_EXPLORED );
   }
   mission_sysMark();
}

/* Resets the layer opacities to fully opaque. */
static void map_resetAlpha( void )
{
   map_alpha_decorators = map_alpha_faction = map_alpha_path = map_alpha_names =
      map_alpha_markers = 1.;
}

/* Frees the mode lists. */
static void map_freeModeLists( void )
{
   array_free( commod_known );
   commod_known = NULL;
   // The strings were made with strdup in map_genModeList, so each is freed before the array that
   // holds them.
   for ( int i = 0; i < array_size( map_modes ); i++ )
      free( map_modes[i] );
   array_free( map_modes );
   map_modes = NULL;
}

// Closes the system map window along with the star map, and does its resets even when neither is
// open. It tells no other window; map_close adds that.
void map_destroy( void )
{
   unsigned int sys_wid = window_get( "wdwSystemMap" );
   if ( sys_wid > 0 )
      window_destroy( sys_wid );
   map_freeModeLists();
   map_clear();
   map_resetAlpha();
   unsigned int wid = window_get( MAP_WDWNAME );
   if ( wid > 0 )
      window_destroy( wid );
}

// The other windows are refreshed after map_destroy, so they read the state as the closed map
// leaves it.
void map_close( void )
{
   map_destroy();
   /* A route chosen on the map shows in the landing tab and the ship computer. */
   if ( landed )
      land_updateTabs();
   if ( info_wid > 0 )
      info_update();
}

void map_window_close( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   map_close();
}

// Rebuilds an open map from scratch, and does nothing when none is open. View and zoom start
// afresh, while mode and minimal setting come back through the set_map_ values.
void map_reopen( void )
{
   /* A map already being closed is not brought back. */
   if ( window_get( MAP_WDWNAME ) == 0 )
      return;
   map_close();
   map_open();
}

/* Zooms by a factor, keeping the universe point at the view centre. */
static void map_zoomBy( double factor )
{
   // Dividing by the old zoom gives the universe position, and multiplying by the new one scales
   // it again. At zoom 2.4 a factor of 1.2 asks for 2.88 and is clamped to 2.5, so a centre at 240
   // moves to 250: universe x is 100 both times. map_zoom must change last, since both lines still
   // need the old value.
   double z = map_zoom * factor;
   z        = std::clamp( z, MAP_ZOOM_MIN, MAP_ZOOM_MAX );
   map_xpos = map_xpos / map_zoom * z;
   map_ypos = map_ypos / map_zoom * z;
   map_zoom = z;
}

static void map_buttonZoom( unsigned int wid, const char *str )
{
   (void)wid;
   // The widget's name tells the two buttons apart; any other name zooms out. The steps are not
   // inverses: in and out again from 1 gives 0.96.
   map_zoomBy( ( strcmp( str, "btnZoomIn" ) == 0 ) ? 1.2 : 0.8 );
}

/* Whether the player's ship can start the planned route now. */
static int map_canAutonav( void )
{
   // Needs a ship, a selection and a planned route.
   if ( player.p == NULL || map_selected < 0 || array_size( map_path ) == 0 )
      return 0;
   if ( cur_system != NULL && map_selected == cur_system->id )
      return 0;
   if ( pilot_isFlag( player.p, PILOT_NOJUMP ) )
      return 0;
   // Fuel for one jump is enough, however long the route is.
   return player.p->fuel >= player.p->fuel_consumption;
}

static void map_buttonAutonav( unsigned int wid, const char *str )
{
   player_autonavStartWindow( wid, str );
}

static void map_buttonSystemMap( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   // Without a selection the button does nothing.
   if ( map_selected >= 0 )
      map_system_open( map_selected );
}

static void map_chkMinimal( unsigned int wid, const char *str )
{
   // Stored twice: map_minimal acts now, and set_map_minimal survives the reset on closing, to
   // preset the checkbox next time.
   map_minimal     = window_checkboxState( wid, str );
   set_map_minimal = map_minimal;
}

// Builds commod_known from the goods of known planets, and map_modes with two fixed rows followed
// by a cost and a trade row per commodity. Commodity i therefore sits at rows 2 + 2i and 3 + 2i,
// which map_modeRow and map_modeUpdate depend on. Frees the old lists first, so it can be called
// again at any time.
void map_genModeList( void )
{
   map_freeModeLists();
   commod_known = array_create( Commodity * );
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      for ( int k = 0; k < array_size( systems_stack[i].planets ); k++ ) {
         const Planet *p = systems_stack[i].planets[k];
         if ( !planet_isKnown( p ) )
            continue;
         for ( int c = 0; c < array_size( p->commodities ); c++ ) {
            // Commodities are compared by pointer, and each is entered once, in the order it is
            // first met. A newly known planet can thus shift the indices of later ones.
            int seen = 0;
            for ( int j = 0; !seen && j < array_size( commod_known ); j++ )
               seen = ( commod_known[j] == p->commodities[c] );
            if ( !seen )
               array_push_back( &commod_known, p->commodities[c] );
         }
      }
   map_modes = array_create( char * );
   array_push_back( &map_modes, strdup( _( "Travel (Default)" ) ) );
   array_push_back( &map_modes, strdup( _( "Discovery" ) ) );
   for ( int i = 0; i < array_size( commod_known ); i++ ) {
      char buf[STRMAX_SHORT];
      snprintf( buf, sizeof( buf ), _( "%s: Cost" ), _( commod_known[i]->name ) );
      array_push_back( &map_modes, strdup( buf ) );
      snprintf( buf, sizeof( buf ), _( "%s: Trade" ), _( commod_known[i]->name ) );
      array_push_back( &map_modes, strdup( buf ) );
   }
}

// Makes the given commodity current, or none when passed NULL, and refreshes the average price.
// Returns -1 when the lists were never built or the commodity is not among the known ones; in the
// latter case cur_commod ends up -1. It does not touch map_mode, which is the caller's to set.
int map_setCommodity( Commodity *c )
{
   int ret = 0;
   if ( commod_known == NULL ) {
      WARN( "commod_known has not been populated." );
      return -1;
   }
   // Rebuilt first, so that the index found below fits the list as it is now.
   map_genModeList();
   cur_commod = -1;
   if ( c != NULL ) {
      ret = -1;
      for ( int i = 0; i < array_size( commod_known ); i++ )
         if ( strcmp( commod_known[i]->name, c->name ) == 0 ) {
            cur_commod = i;
            ret        = 0;
         }
   }
   map_update_commod_av_price();
   return ret;
}

// Averages first within each system, then over the systems, so one with many markets weighs no
// more than one with a single market. Prices of 10 and 20 in one system and 30 in another give (15
// + 30) / 2 = 22.5, not 20. The result is 0 in trade mode, without a selection or valid commodity,
// and when no known planet deals in it.
void map_update_commod_av_price( void )
{
   commod_av_gal_price = 0.;
   if ( cur_commod < 0 || cur_commod >= array_size( commod_known ) || map_selected < 0 ||
        cur_commod_mode != 0 )
      return;
   const Commodity *c     = commod_known[cur_commod];
   double           total = 0.;
   int              n     = 0;
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      if ( !sys_isKnown( sys ) || !system_hasPlanet( sys ) )
         continue;
      double sum   = 0.;
      int    count = 0;
      for ( int k = 0; k < array_size( sys->planets ); k++ ) {
         const Planet *p = sys->planets[k];
         if ( !p->real || !planet_isKnown( p ) )
            continue;
         for ( int j = 0; j < array_size( p->commodities ); j++ )
            if ( p->commodities[j] == c ) {
               sum += economy_getPriceAtTime( c, p, qorv_time );
               count++;
            }
      }
      // Systems that do not trade the commodity are left out instead of pulling the average down
      // as zeros.
      if ( count > 0 ) {
         total += sum / count;
         n++;
      }
   }
   commod_av_gal_price = ( n > 0 ) ? total / n : 0.;
}

/* The mode list's row of the shown mode. */
static int map_modeRow( void )
{
   // The reverse of the row arithmetic in map_modeUpdate: commodity 1 in trade mode gives 2 + 2 +
   // 1 = row 5.
   if ( map_mode == MAPMODE_COMMODITY && cur_commod >= 0 )
      return 2 + 2 * cur_commod + cur_commod_mode;
   return ( map_mode == MAPMODE_DISCOVER ) ? 1 : 0;
}

// Turns the chosen row into mode, commodity and price or trade view. Row 5 gives (5 - 2) / 2 =
// commodity 1 and (5 - 2) % 2 = 1, trade.
static void map_modeUpdate( unsigned int wid, const char *str )
{
   // The report that comes while the list is being added is not a choice by the player; it only
   // moves the state on to 1.
   if ( listMapModeVisible == 2 ) {
      listMapModeVisible = 1;
      return;
   }
   if ( listMapModeVisible != 1 )
      return;
   int row = toolkit_getListPos( wid, str );
   if ( row < 2 ) {
      map_mode        = ( row == 1 ) ? MAPMODE_DISCOVER : MAPMODE_TRAVEL;
      cur_commod      = -1;
      cur_commod_mode = 0;
   } else {
      map_mode        = MAPMODE_COMMODITY;
      cur_commod      = ( row - 2 ) / 2;
      cur_commod_mode = ( row - 2 ) % 2;
   }
   set_map_mode = map_mode;
   map_update( wid );
}

// A plain click shows or hides the mode list. With Ctrl held it switches between travel mode and
// the last other mode without opening the list.
static void map_buttonCommodity( unsigned int wid, const char *str )
{
   (void)str;
   if ( SDL_GetModState() & KMOD_CTRL ) {
      if ( map_mode != MAPMODE_TRAVEL ) {
         map_mode_last        = map_mode;
         cur_commod_last      = cur_commod;
         cur_commod_mode_last = cur_commod_mode;
         map_mode             = MAPMODE_TRAVEL;
         cur_commod           = -1;
      } else {
         map_mode        = map_mode_last;
         cur_commod      = cur_commod_last;
         cur_commod_mode = cur_commod_mode_last;
         if ( cur_commod < 0 && array_size( commod_known ) > 0 )
            cur_commod = 0;
         // The remembered index may date from an earlier list, so it is dropped when the present
         // one is shorter.
         if ( cur_commod >= array_size( commod_known ) )
            cur_commod = -1;
      }
      set_map_mode = map_mode;
      // The list is removed, as its highlighted row would no longer match the mode.
      if ( widget_exists( wid, "lstMapMode" ) )
         window_destroyWidget( wid, "lstMapMode" );
      listMapModeVisible = 0;
      map_update( wid );
      return;
   }
   if ( listMapModeVisible ) {
      window_destroyWidget( wid, "lstMapMode" );
      listMapModeVisible = 0;
      return;
   }
   /* The list keeps its own copy of the items. */
   int    n     = array_size( map_modes );
   // At least one slot is requested, because malloc may return NULL for a size of zero.
   char **items = (char **)malloc( sizeof( char * ) * std::max( n, 1 ) );
   for ( int i = 0; i < n; i++ )
      items[i] = strdup( map_modes[i] );
   /* The list reports its first row as a change while being added: that one is skipped. */
   listMapModeVisible = 2;
   // The row is passed at creation, so the list opens on the mode now shown.
   window_addList( wid, -10, 60, 200, 200, "lstMapMode", items, n, map_modeRow(),
                   map_modeUpdate, NULL );
   window_setFocus( wid, "lstMapMode" );
}

// Makes the slash key a second way into the search; returns 1 when the key was used, 0 to leave it
// to others.
static int map_keyHandler( unsigned int wid, SDL_Keycode key, SDL_Keymod mod )
{
   (void)mod;
   if ( key == SDLK_SLASH ) {
      map_inputFind( wid, NULL );
      return 1;
   }
   return 0;
}

// Handles wheel zoom, selection by click and dragging, for the map window and for embedded maps
// alike. Returns 1 when the event was used. Wheel and press must lie inside the map; release and
// motion are not tested, so a drag carries on and ends properly beyond its edge.
int map_mouse( unsigned int wid, SDL_Event *event, double mx, double my, double w,
               double h, double rx, double ry, void *data )
{
   (void)data;
   int inside = ( mx >= 0. && my >= 0. && mx < w && my < h );
   switch ( event->type ) {
   case SDL_MOUSEWHEEL:
      if ( !inside )
         return 0;
      map_zoomBy( ( event->wheel.y > 0 ) ? 1.2 : 0.8 );
      return 1;

   case SDL_MOUSEBUTTONDOWN:
      if ( !inside || event->button.button != SDL_BUTTON_LEFT )
         return 0;
      // Set even when the press hits a system, so one press can both select and start a drag.
      map_drag = 1;
      {
         /* The pointer in zoomed universe units. */
         double ux = mx - w / 2. + map_xpos;
         // The middle of the widget stands for the view centre. In a map 800 wide centred on 120,
         // a press at x 500 gives 500 - 400 + 120 = 220, which at zoom 2 is universe x 110.
         double uy = my - h / 2. + map_ypos;
         for ( int i = 0; i < array_size( systems_stack ); i++ ) {
            StarSystem *sys = &systems_stack[i];
            if ( !map_isShown( sys ) )
               continue;
            double dx = sys->pos.x * map_zoom - ux;
            double dy = sys->pos.y * map_zoom - uy;
            // Within 15 pixels, compared as squares to save the root. Positions are scaled before
            // the comparison, so the target stays the same size on screen at each zoom level.
            // Where systems overlap, the first in the stack is taken.
            if ( dx * dx + dy * dy < 225. ) {
               map_select( sys, ( SDL_GetModState() & KMOD_SHIFT ) != 0 );
               break;
            }
         }
      }
      (void)wid;
      return 1;

   case SDL_MOUSEBUTTONUP:
      if ( event->button.button == SDL_BUTTON_LEFT )
         map_drag = 0;
      return 0;

   case SDL_MOUSEMOTION:
      if ( !map_drag )
         return 0;
      // The centre moves against the pointer, so the map itself follows it. The y sign is the
      // opposite one because ry grows downwards while map y grows upwards.
      map_xpos -= rx;
      map_ypos += ry;
      return 1;
   }
   return 0;
}

// Adds the map widget to any window, which is how maps get embedded elsewhere too. The zoom is
// stored before centring, since the centre is kept in zoomed units.
void map_show( unsigned int wid, int x, int y, int w, int h, double zoom )
{
   map_setup();
   map_zoom = zoom;
   map_centerCur();
   // A selection that may no longer be shown falls back to the current system.
   if ( map_selected >= 0 && map_selected < array_size( systems_stack ) &&
        !map_isShown( &systems_stack[map_selected] ) && cur_system != NULL )
      map_selected = cur_system->id;
   window_addCust( wid, x, y, w, h, "cstMap", 1, map_render, map_mouse, NULL );
   window_custSetClipping( wid, "cstMap", 1 );
}

// Opens the star map, or closes it when it is already open. Nothing opens while the player's ship
// is under manual control, though the mode settings have been restored by then.
void map_open( void )
{
   map_mode           = set_map_mode;
   map_minimal        = set_map_minimal;
   listMapModeVisible = 0;
   map_resetAlpha();
   if ( player.p != NULL && pilot_isFlag( player.p, PILOT_MANUAL_CONTROL ) )
      return;

   unsigned int old = window_get( MAP_WDWNAME );
   if ( old > 0 ) {
      /* A live dialogue opened over the map keeps it open. */
      int blocked = 0;
      // Walks the windows that follow the map in the list. Those marked as killed or not rendered
      // do not count, as they are on their way out or unseen.
      for ( Window *w = window_wget( old ); w != NULL && w->next != NULL; ) {
         w = w->next;
         if ( !( w->flags & ( WINDOW_KILL | WINDOW_NORENDER ) ) )
            blocked = 1;
      }
      if ( !blocked )
         map_close();
      return;
   }

   map_setup();
   map_xpos = ( cur_system != NULL ) ? cur_system->pos.x : 0.;
   map_ypos = ( cur_system != NULL ) ? cur_system->pos.y : 0.;
   // Has to come before map_update, which fills in nothing while the selection is negative.
   map_selectDefault();

   int W, H;
   // W and H stand for the full size, while the window is 100 smaller each way. Offsets from W
   // below must allow for that: the right edge is at W - 100.
   map_windowSize( &W, &H );
   unsigned int wid = window_createFlags( MAP_WDWNAME, p_( "titlebar", "Star Map" ), -1, -1,
                                          W - 100, H - 100, 0 );
   window_setCancel( wid, map_window_close );
   window_setKeyHandler( wid, map_keyHandler );

   window_addText( wid, W - 370, -20, 260, 20, 1, "txtSysname", &gl_defFont, NULL, NULL );
   window_addImage( wid, -90 + 32, -20, 0, 0, "imgFaction", NULL, 0 );
   // N_ only marks the strings for translation; the lookup happens with _ in the loop below.
   const char *labels[][2] = {
      { "txtSFaction", N_( "Faction:" ) },   { "txtSStanding", N_( "Standing:" ) },
      { "txtSPresence", N_( "Presence:" ) }, { "txtSPlanets", N_( "Planets:" ) },
      { "txtSServices", N_( "Services:" ) },
   };
   const char *values[] = { "txtFaction", "txtStanding", "txtPresence", "txtPlanets",
                            "txtServices" };
   // Starting positions only: map_layoutPanel moves the rows once their texts are known.
   for ( int i = 0; i < 5; i++ ) {
      window_addText( wid, W - 360, -60 - 40 * i, 240, 20, 0, labels[i][0], &gl_smallFont,
                      &cFontGrey, _( labels[i][1] ) );
      window_addText( wid, W - 340, -80 - 40 * i, 200, 100, 0, values[i], &gl_smallFont,
                      NULL, NULL );
   }

   window_addButton( wid, -20, 20, MAP_BUTTON_WIDTH, "btnClose", _( "Close" ),
                     map_window_close, 0 );
   window_addButton( wid, -20 - 150, 20, MAP_BUTTON_WIDTH, "btnCommod", _( "M&ode" ),
                     map_buttonCommodity, SDLK_o );
   window_addButton( wid, -20 - 300, 20, MAP_BUTTON_WIDTH, "btnFind", _( "&Find" ),
                     map_inputFind, SDLK_f );
   window_addButton( wid, -20 - 450, 20, MAP_BUTTON_WIDTH, "btnSystemMap",
                     _( "&System Info" ), map_buttonSystemMap, SDLK_s );
   window_addButton( wid, -20 - 600, 20, MAP_BUTTON_WIDTH, "btnAutonav", _( "&Autonav" ),
                     map_buttonAutonav, SDLK_a );
   window_addButtonKey( wid, 20, 20, 30, MAP_BUTTON_HEIGHT, "btnZoomOut", "#w-#0",
                        map_buttonZoom, SDLK_MINUS );
   window_addButtonKey( wid, 20, 60, 30, MAP_BUTTON_HEIGHT, "btnZoomIn", "#w+#0",
                        map_buttonZoom, SDLK_EQUALS );
   window_addCheckbox( wid, 20, -10, ( W - 120 ) / 3, 20, "chkMinimal", _( "Minimal Mode" ),
                       map_chkMinimal, set_map_minimal );
   window_addText( wid, 60, 10 + 20, W - 910, 30, 0, "txtSystemStatus", &gl_smallFont, NULL,
                   NULL );
   window_addText( wid, 60, 60, W - 460, 20, 0, "txtPlayerInfo", &gl_smallFont, NULL, NULL );

   // Built before map_update, which looks up cur_commod in the list.
   map_genModeList();
   map_show( wid, 20, -40, W - 400, H - 240, 1. );
   map_update( wid );
   // Set once here; from then on map_select keeps the button in step with the route.
   if ( map_canAutonav() )
      window_enableButton( wid, "btnAutonav" );
   else
      window_disableButton( wid, "btnAutonav" );
}

/* Points the player's hyperspace target at the route's first jump; 0 when
 * the current system has no such jump. */
static int map_targetRoute( void )
{
   if ( cur_system == NULL || array_size( map_path ) == 0 )
      return 0;
   // The ship's target is an index into the current system's jumps, not a system, so the jump
   // leading to the first route entry is searched for.
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      if ( cur_system->jumps[i].target == map_path[0] ) {
         player_preemption = 1;
         if ( player.p != NULL )
            player.p->nav_hyperspace = i;
         return 1;
      }
   return 0;
}

// Drops the route as well, because it led to the former selection.
void map_selectCur( void )
{
   map_selected = ( cur_system != NULL ) ? cur_system->id : -1;
   array_free( map_path );
   map_path = NULL;
}

// Selects a system, plans the route and brings ship, button, panel and GUI into line. NULL selects
// the current system and clears the route. With shifted set, the existing route is handed to the
// path search to be extended; otherwise it is freed and planned anew. A system that is not shown
// can be selected but gets no route.
void map_select( StarSystem *sys, char shifted )
{
   unsigned int wid = window_get( MAP_WDWNAME );
   if ( sys == NULL ) {
      map_selectCur();
      if ( wid > 0 )
         window_disableButton( wid, "btnAutonav" );
   } else {
      map_selected = sys->id;
      if ( !shifted ) {
         array_free( map_path );
         map_path = NULL;
      }
      int routed = 0;
      if ( map_isShown( sys ) && cur_system != NULL ) {
         map_path = map_getJumpPath( cur_system->name, sys->name, 0, 1, map_path );
         routed   = array_size( map_path ) > 0;
         if ( routed )
            map_targetRoute();
      }
      // Without a route, the hyperspace target set by an earlier selection must not linger, so it
      // is withdrawn here and just below.
      if ( !routed )
         player_preemption = 0;
      if ( !routed && player.p != NULL ) {
         player.p->nav_hyperspace = -1;
         /* The jump it was flying to is gone. */
         if ( !pilot_isFlag( player.p, PILOT_HYPERSPACE ) && player_autonavJumping() )
            player_autonavAbort( NULL, 0 );
      }
      if ( wid > 0 ) {
         if ( routed && map_canAutonav() )
            window_enableButton( wid, "btnAutonav" );
         else
            window_disableButton( wid, "btnAutonav" );
      }
   }
   // Comes after the route is settled, since the panel describes the new selection.
   if ( wid > 0 )
      map_update( wid );
   if ( gui_isLoaded() )
      gui_doFunc( "update_nav" );
   /* A click on the map embedded in the ship computer moves its mission list along. */
   if ( wid == 0 && info_wid > 0 ) {
      // Raised only for the length of the call, so the update can tell a map click from other
      // refreshes.
      info_mapClicked = 1;
      info_update();
      info_mapClicked = 0;
   } else if ( wid == 0 && landed ) {
      /* A click on a map embedded in a landing tab. */
      map_clicked = 1;
      land_updateTabs();
      map_clicked = 0;
   }
}

/*
 * Side panel.
 */

/* Which category a known planet's services fall into. */
static int map_planetCategory( Planet *p )
{
   // The tests run in a fixed order. An unknown faction is caught before its attitude could be
   // given away, and planet_updateLand must run before can_land is read. Permission to land
   // outweighs enmity: a bribed planet of a hostile faction counts as neutral.
   if ( !( p->services & 1 ) )
      return MAPSVC_INERT;
   if ( p->faction > 0 && !faction_isKnown( p->faction ) )
      return MAPSVC_UNKNOWN;
   planet_updateLand( p );
   int friendly = ( p->faction == FACTION_PLAYER ) || faction_isPlayerFriend( p->faction );
   if ( p->can_land || p->bribed )
      return friendly ? MAPSVC_FRIENDLY : MAPSVC_NEUTRAL;
   if ( p->faction != FACTION_PLAYER && faction_isPlayerEnemy( p->faction ) )
      return MAPSVC_HOSTILE;
   return MAPSVC_RESTRICTED;
}

// Collects the service bits of known real planets per category and returns all of them combined. A
// friendly planet with bits 1 and 2 and a hostile one with 1, 2 and 4 give 3 for friendly, 7 for
// hostile and 7 as the result. The caller's array is cleared first.
unsigned int map_systemServices( const StarSystem *sys, unsigned int svc[MAPSVC_COUNT] )
{
   unsigned int all = 0;
   for ( int i = 0; i < MAPSVC_COUNT; i++ )
      svc[i] = 0;
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      Planet *p = sys->planets[i];
      if ( !p->real || !planet_isKnown( p ) )
         continue;
      svc[map_planetCategory( p )] |= p->services;
      all |= p->services;
   }
   return all;
}

void map_updateFactionPresence( unsigned int wid, const char *name, const StarSystem *sys,
                                int omniscient )
{
   char buf[1024];
   // Length written so far, and so the place of the next entry. It relies on scnprintf returning
   // the characters actually stored; snprintf's would-be length could run past the buffer.
   int  l = 0;
   buf[0] = '\0';
   for ( int i = 0; i < array_size( sys->presence ); i++ ) {
      const SystemPresence *sp = &sys->presence[i];
      if ( sp->value <= 0. )
         continue;
      const char *sep = ( l == 0 ) ? "" : "\n";
      if ( !omniscient && !faction_isKnown( sp->faction ) ) {
         if ( sp->value != 0. )
            l += scnprintf( &buf[l], sizeof( buf ) - l, "%s#0%s: #I%.0f", sep, _( "Unknown" ),
                            sp->value );
         break;
      }
      int         own = ( sp->faction == FACTION_PLAYER );
      // The question mark is left only for a faction the player does not know, which gets this far
      // only when omniscient is set.
      const char *sym = "? ";
      char        col = 'I';
      if ( own || faction_isPlayerFriend( sp->faction ) ) {
         sym = "+ ";
         col = 'F';
      } else if ( faction_isPlayerEnemy( sp->faction ) ) {
         sym = "!! ";
         col = 'H';
      } else if ( faction_isKnown( sp->faction ) ) {
         sym = "~ ";
         col = 'N';
      }
      // The omniscient view uses the plain faction name throughout, so the player's own presence
      // is labelled as escort only without it.
      const char *fname = omniscient ? faction_name( sp->faction )
                          : own      ? _( "Escort" )
                                     : faction_shortname( sp->faction );
      l += scnprintf( &buf[l], sizeof( buf ) - l, "%s#%c%s%s:#0 %.0f", sep, col, sym,
                      fname != NULL ? fname : "", sp->value );
   }
   if ( l == 0 )
      snprintf( buf, sizeof( buf ), "%s", _( "None" ) );
   window_modifyText( wid, name, buf );
}

/* The number of jumps the fuel allows, -1 for unlimited. */
static int map_fuelReach( void )
{
   if ( player.p == NULL )
      return 0;
   // Also keeps the division below from dividing by zero.
   if ( player.p->fuel_consumption <= 0. )
      return -1;
   // Rounded down, as part of a jump is no use: 450 fuel at 100 per jump gives 4.
   return (int)floor( player.p->fuel / player.p->fuel_consumption );
}

/* Writes the player line. */
static void map_updatePlayerLine( unsigned int wid )
{
   char        credits[ECON_CRED_STRLEN], jumps[64], route[64], buf[STRMAX_SHORT];
   int         reach = map_fuelReach();
   // The index is not checked against the stack's size here; map_update has done so before
   // calling.
   const char *sel   = ( map_selected >= 0 ) ? _( systems_stack[map_selected].name ) : "";
   credits2str( credits, ( player.p != NULL ) ? player.p->credits : 0, 2 );
   if ( reach < 0 )
      snprintf( jumps, sizeof( jumps ), "%s", _( "∞ jumps" ) );
   else
      snprintf( jumps, sizeof( jumps ), n_( "%d jump", "%d jumps", reach ), reach );
   route[0] = '\0';
   if ( cur_system != NULL && map_selected >= 0 ) {
      // A fresh path is searched from the current system and freed again, leaving map_path alone.
      // The count is thus that of the direct route, even when Shift clicks have built a longer
      // one.
      StarSystem **r =
         map_getJumpPath( cur_system->name, systems_stack[map_selected].name, 0, 1, NULL );
      if ( r != NULL )
         snprintf( route, sizeof( route ), n_( "(%d jump)", "(%d jumps)", array_size( r ) ),
                   array_size( r ) );
      array_free( r );
   }
   snprintf( buf, sizeof( buf ),
             _( "#nCredits:#0 %s    #nFuel:#0 %.0f kL (%s)    #nCurrent System:#0 %s    "
                "#nTarget System:#0 %s %s" ),
             credits, ( player.p != NULL ) ? player.p->fuel : 0., jumps,
             ( cur_system != NULL ) ? _( cur_system->name ) : "", sel, route );
   window_modifyText( wid, "txtPlayerInfo", buf );
}

/* Lays the value texts out under their labels, each as tall as its text. */
static void map_layoutPanel( unsigned int wid, int W )
{
   // Both arrays list the rows in the same order, from top to bottom, and are read with one index.
   const char *labels[] = { "txtSFaction", "txtSStanding", "txtSPresence", "txtSPlanets",
                            "txtSServices" };
   const char *values[] = { "txtFaction", "txtStanding", "txtPresence", "txtPlanets",
                            "txtServices" };
   // Negative offsets count down from the window's top. With a small font 12 high and a value text
   // 36 high, the value goes 12 + 5 = 17 below its label and the next label 36 + 20 = 56 below
   // that.
   int         y        = -gl_defFont.h - 104;
   for ( int i = 0; i < 5; i++ ) {
      window_moveWidget( wid, labels[i], W - 360, y );
      y -= gl_smallFont.h + 5;
      const Widget *wgt = window_getwgt( wid, values[i] );
      int h = gl_smallFont.h;
      // Measured from the text now in the widget, wrapped at 200, so the values must be set before
      // the layout runs.
      if ( wgt != NULL && wgt->dat.txt.text != NULL )
         h = gl_printHeightRaw( &gl_smallFont, 200, wgt->dat.txt.text );
      /* Resized first: a negative y places the widget's top edge. */
      window_resizeWidget( wid, values[i], 200, h + 4 );
      window_moveWidget( wid, values[i], W - 340, y );
      y -= h + 20;
   }
}

// Rewrites the side panel and the two status lines from the selection and the mode. Does nothing
// when the map window is closed or the selection is out of range. Call it after any change to
// either; the layout comes last because it measures the new texts.
void map_update( unsigned int wid )
{
   if ( !window_exists( MAP_WDWNAME ) || map_selected < 0 ||
        map_selected >= array_size( systems_stack ) )
      return;
   StarSystem *sys = &systems_stack[map_selected];
   if ( !map_isShown( sys ) && cur_system != NULL ) {
      map_selected = cur_system->id;
      sys          = cur_system;
   }
   // Refreshed before the status text below prints it.
   map_update_commod_av_price();
   int W, H;
   map_windowSize( &W, &H );

   char status[4096];
   status[0] = '\0';
   if ( map_mode == MAPMODE_COMMODITY && cur_commod >= 0 &&
        cur_commod < array_size( commod_known ) ) {
      const char *cname = _( commod_known[cur_commod]->name );
      if ( cur_commod_mode == 1 )
         snprintf( status, sizeof( status ),
                   _( "Showing #oprofit#0 or #bloss#0 selling %s bought from %s." ), cname,
                   _( sys->name ) );
      else
         snprintf( status, sizeof( status ),
                   _( "Showing %s prices. Galaxy-wide average: %.2f ¢/kt" ), cname,
                   commod_av_gal_price );
   }
   // Outside commodity mode this is still empty and clears the old text; the end of the function
   // may fill it in.
   window_modifyText( wid, "txtSystemStatus", status );
   map_updatePlayerLine( wid );

   const char *values[] = { "txtFaction", "txtStanding", "txtPresence", "txtPlanets",
                            "txtServices" };
   // An unknown system reveals nothing but, if marked, its name. Other fields read unknown, and
   // the commodity status written above is taken back.
   if ( !sys_isKnown( sys ) ) {
      window_modifyText( wid, "txtSysname",
                         sys_isFlag( sys, SYSTEM_MARKED ) ? _( sys->name ) : _( "Unknown" ) );
      window_modifyImage( wid, "imgFaction", NULL, 0, 0 );
      for ( const char *v : values )
         window_modifyText( wid, v, _( "Unknown" ) );
      window_modifyText( wid, "txtSystemStatus", NULL );
      map_layoutPanel( wid, W );
      return;
   }
   window_modifyText( wid, "txtSysname", _( sys->name ) );

   /* Faction: the known planets' known faction with the most presence. */
   int64_t f     = -1;
   // Only presence above zero can win, so a faction that owns planets but has no presence here
   // leaves the result at -1 and the panel at N/A.
   double  best  = 0.;
   int     multi = 0;
   int64_t first = -1;
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      const Planet *p = sys->planets[i];
      if ( !p->real || !planet_isKnown( p ) || p->faction <= 0 || !faction_isKnown( p->faction ) )
         continue;
      if ( first >= 0 && first != p->faction )
         multi = 1;
      if ( first < 0 )
         first = p->faction;
      double pres = system_getPresence( sys, p->faction );
      if ( pres > best ) {
         best = pres;
         f    = p->faction;
      }
   }
   if ( f < 0 ) {
      window_modifyText( wid, "txtFaction", _( "N/A" ) );
      window_modifyText( wid, "txtStanding", _( "N/A" ) );
      window_modifyImage( wid, "imgFaction", NULL, 0, 0 );
   } else {
      // Several owners are shown as multiple, yet standing and logo remain those of the strongest
      // one. With presences of 30 and 50, they are those of the faction with 50.
      window_modifyText( wid, "txtFaction", multi ? _( "Multiple" ) : faction_longname( f ) );
      window_modifyText( wid, "txtStanding", faction_getStandingText( f ) );
      const Texture *logo = faction_logoSmall( f );
      window_modifyImage( wid, "imgFaction", logo, 0, 0 );
      // Centres the logo on x W - 240, the middle of the value column, which starts at W - 340 and
      // is 200 wide.
      if ( logo != NULL )
         window_moveWidget( wid, "imgFaction", W - 100 - 140 - (int)( logo->w / 2 ),
                            -( 62 + gl_defFont.h ) + (int)( logo->h / 2 ) );
   }
   map_updateFactionPresence( wid, "txtPresence", sys, 0 );

   /* Planets. */
   char buf[4096];
   int  l = 0;
   buf[0] = '\0';
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      Planet *p = sys->planets[i];
      if ( !p->real || !planet_isKnown( p ) )
         continue;
      // Brings the landing state up to date before the planet's colour and symbol are fetched.
      if ( p->services & 1 )
         planet_updateLand( p );
      l += scnprintf( &buf[l], sizeof( buf ) - l, "%s#%c%s%s#n", ( l > 0 ) ? ",\n" : "",
                      planet_getColourChar( p ), planet_getSymbol( p ), _( p->name ) );
   }
   window_modifyText( wid, "txtPlanets", ( l > 0 ) ? buf : _( "None" ) );

   /* Services, each under the best category that offers it. */
   unsigned int svc[MAPSVC_COUNT];
   map_systemServices( sys, svc );
   // Indexed by service category, so the order must match the MAPSVC_ values.
   static const char *fmt[MAPSVC_COUNT] = { "#F+ %s#0\n",  "#N~ %s#0\n",   "#I= %s#0\n",
                                            "#R* %s#0\n",  "#H!! %s#0\n",  "#I? %s#0\n" };
   l = 0;
   buf[0] = '\0';
   // Tries the eight bits from 2 to 256; bit 1 is not listed. The inner loop stops at the first
   // category offering the service, so each service appears once even when several planets have
   // it.
   for ( unsigned int bit = 2; bit <= 256; bit <<= 1 )
      for ( int c = 0; c < MAPSVC_COUNT; c++ )
         if ( svc[c] & bit ) {
            l += scnprintf( &buf[l], sizeof( buf ) - l, fmt[c],
                            _( planet_getServiceName( bit ) ) );
            break;
         }
   window_modifyText( wid, "txtServices", ( l > 0 ) ? buf : _( "None" ) );

   /* What the system is like, in travel and discovery modes. */
   if ( map_mode != MAPMODE_COMMODITY ) {
      char list[2048];
      int  n = 0;
      list[0] = '\0';
      // Appends an item, with a comma before all but the first.
      auto add = [&]( const char *item ) {
         n += scnprintf( &list[n], sizeof( list ) - n, "%s%s", ( n > 0 ) ? ", " : "", item );
      };
      char tmp[256];
      if ( sys->features != NULL && sys->features[0] != '\0' )
         add( _( sys->features ) );
      if ( sys->nebu_density > 0. ) {
         if ( sys->nebu_volatility > 0. ) {
            snprintf( tmp, sizeof( tmp ), _( "Nebula (%G GW volatility)" ),
                      sys->nebu_volatility );
            add( tmp );
         } else
            add( _( "Nebula" ) );
      }
      // A factor of 1 changes nothing and 0 is passed over too. Others are shown as a signed
      // percentage: 0.75 gives (0.75 - 1) * 100 = -25, printed as -25%.
      if ( sys->rdr_range_mod != 1. && sys->rdr_range_mod != 0. ) {
         snprintf( tmp, sizeof( tmp ), _( "%+G%% radar range" ),
                   ( sys->rdr_range_mod - 1. ) * 100. );
         add( tmp );
      }
      if ( array_size( sys->asteroids ) > 0 )
         add( _( "Asteroid Field" ) );
      // With nothing to tell, the line stays empty as set above.
      if ( n > 0 ) {
         snprintf( status, sizeof( status ), "#n%s:#0 %s", _( sys->name ), list );
         window_modifyText( wid, "txtSystemStatus", status );
      }
   }
   map_layoutPanel( wid, W );
}
