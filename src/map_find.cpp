/*
 * Star map: the find dialogue (systems, planets, outfits and ships the
 * player knows of, by name).
 */
#include "map.h"

#include <assert.h>

#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "array.h"
#include "colour.h"
#include "dialogue.h"
#include "font.h"
#include "gettext.h"
#include "log.h"
#include "outfit.h"
#include "player.h"
#include "qstring.h"
#include "ship.h"
#include "tech.h"
#include "tk/widget/button.h"
#include "tk/widget/checkbox.h"
#include "tk/widget/image.h"
#include "tk/widget/input.h"
#include "tk/widget/list.h"
#include "tk/widget/rect.h"
#include "tk/widget/text.h"
#include "toolkit.h"

#define FIND_WDWNAME "wdwFind"
// Marks a result without a path. map_findAccumulateResult tests for this exact value to print
// "unknown route", and map_sortCompare puts such results behind those with fewer jumps, so a real
// path has to stay shorter than this.
#define FIND_NOROUTE_JUMPS 10000
#define FIND_NOROUTE_DIST 1000000.

/* The category ticked in the dialogue; kept between uses (whole run). */
int map_find_systems = 1;
int map_find_planets = 0;
int map_find_outfits = 0;
int map_find_ships   = 0;

// An allocated copy of the sorted results: element i belongs to row i of "lstResult". A new
// search, a new result list and map_findClose each free it.
static MapFindResult *map_found_cur  = NULL; /* While the result list is open. */
static int            map_found_ncur = 0;

/* The travel distance of one leg inside a system: between two points. */
static double map_findLeg( const Vec2 *a, const Vec2 *b )
{
   return hypot( a->x - b->x, a->y - b->y );
}

/* The jump point of sys leading to target, or null. */
static const JumpPoint *map_findJump( const StarSystem *sys, const StarSystem *target )
{
   for ( int i = 0; i < array_size( sys->jumps ); i++ )
      if ( sys->jumps[i].target == target )
         return &sys->jumps[i];
   return NULL;
}

// Sets every field, since map_findAdd passes a slot fresh from array_grow. A null pnt makes the
// system itself the result: the last leg is left out and only the system is named.
void map_findAccumulateResult( MapFindResult *r, StarSystem *sys, Planet *pnt )
{
   r->planet = pnt;
   r->system = sys;
   char route[256];
   // Here the distance is the straight line from the player to the planet. It stays 0 for a system
   // result, or when there is no player position to measure from.
   if ( sys == cur_system ) {
      r->jumps    = 0;
      r->distance = 0.;
      if ( pnt != NULL && player.p != NULL && player.p->solid != NULL )
         r->distance = map_findLeg( &player.p->solid->pos, &pnt->pos );
   } else {
      // The path holds the systems to be entered, without the current one, so its length is the
      // number of jumps. With no current system there is no starting point, and the result counts
      // as having no route.
      StarSystem **path = ( cur_system != NULL )
                             ? map_getJumpPath( cur_system->name, sys->name, 0, 1, NULL )
                             : NULL;
      if ( path == NULL ) {
         r->jumps    = FIND_NOROUTE_JUMPS;
         r->distance = FIND_NOROUTE_DIST;
      } else {
         int n       = array_size( path );
         r->jumps    = n;
         // Adds up the legs flown inside systems. For a path A, B to a planet in B these are:
         // player to the jump for A; in A, from the jump leading back to the jump for B; in B,
         // from the jump leading back to A to the planet.
         r->distance = 0.;
         const JumpPoint *jp = map_findJump( cur_system, path[0] );
         if ( jp == NULL )
            WARN_AS( "map_findDistance", "Jump to first system not found!" );
         else if ( player.p != NULL && player.p->solid != NULL )
            r->distance += map_findLeg( &player.p->solid->pos, &jp->pos );
         // Stops one short of the end, because the last system has no onward jump. With n = 1 the
         // loop does not run.
         for ( int i = 0; i < n - 1; i++ ) {
            const StarSystem *prev = ( i == 0 ) ? cur_system : path[i - 1];
            // The arrival point is taken to be the jump that leads back to the previous system. If
            // there is none, this leg is left out of the sum and the result is kept.
            const JumpPoint  *in   = map_findJump( path[i], prev );
            const JumpPoint  *out  = map_findJump( path[i], path[i + 1] );
            if ( in != NULL && out != NULL )
               r->distance += map_findLeg( &in->pos, &out->pos );
         }
         if ( pnt != NULL ) {
            // A path of one system has no predecessor in the array, so the current system takes
            // that place.
            const StarSystem *prev = ( n >= 2 ) ? path[n - 2] : cur_system;
            const JumpPoint  *in   = map_findJump( path[n - 1], prev );
            if ( in != NULL )
               r->distance += map_findLeg( &in->pos, &pnt->pos );
         }
      }
      array_free( path );
   }
   // The jump count also selects the plural form. In English, 3 jumps over 34000 units read "3
   // jumps, 34k distance".
   if ( r->jumps == FIND_NOROUTE_JUMPS )
      snprintf( route, sizeof( route ), "%s", _( "unknown route" ) );
   else
      snprintf( route, sizeof( route ),
                n_( "%d jump, %.0fk distance", "%d jumps, %.0fk distance", r->jumps ), r->jumps,
                r->distance / 1000. );
   if ( pnt != NULL ) {
      if ( pnt->services & 1 )
         planet_updateLand( pnt );
      snprintf( r->display, sizeof( r->display ), "#%c%s%s (%s, %s)",
                planet_getColourChar( pnt ), planet_getSymbol( pnt ), _( pnt->name ),
                _( sys->name ), route );
   } else
      snprintf( r->display, sizeof( r->display ), "%s (%s)", _( sys->name ), route );
}

// Order for qsort: jumps decide first, so 2 jumps over 90000 units come before 3 jumps over 10000.
// Results without a route tie on both numbers and end up sorted by the untranslated system name.
int map_sortCompare( const void *p1, const void *p2 )
{
   const MapFindResult *a = (const MapFindResult *)p1;
   const MapFindResult *b = (const MapFindResult *)p2;
   if ( a->jumps != b->jumps )
      return ( a->jumps < b->jumps ) ? -1 : 1;
   if ( a->distance != b->distance )
      return ( a->distance < b->distance ) ? -1 : 1;
   return strcasecmp( a->system->name, b->system->name );
}

/* Adds one result to a dynamic array. */
static void map_findAdd( MapFindResult **res, StarSystem *sys, Planet *pnt )
{
   // The new slot is filled in place. Growing can move the array, which is why the callers hand
   // over the address of their pointer.
   map_findAccumulateResult( &array_grow( res ), sys, pnt );
}

/* The known real planets of known systems offering a service and selling an
 * item of the tech kind, as results. */
static void map_findShops( MapFindResult **res, TechItemType type, const void *item,
                           unsigned int service )
{
   // One index serves both arrays, as map_known_techs[i] is the stock of map_known_planets[i].
   // They are filled only between map_knownInit and map_knownClean.
   for ( int i = 0; i < array_size( map_known_planets ); i++ ) {
      Planet *p = map_known_planets[i];
      if ( !( p->services & service ) )
         continue;
      const char *sysname = planet_getSystem( p->name );
      StarSystem *sys     = ( sysname != NULL ) ? system_get( sysname ) : NULL;
      if ( sys == NULL || !sys_isKnown( sys ) )
         continue;
      // Passing null starts a new list for each planet, so a match below belongs to this planet
      // alone.
      void **items = tech_addGroupItem( NULL, type, map_known_techs[i] );
      // Items are compared by address, so the caller must pass the pointer to the game's own entry
      // and not a copy. The break limits a planet to one result.
      for ( int k = 0; k < array_size( items ); k++ )
         if ( items[k] == item ) {
            map_findAdd( res, sys, p );
            break;
         }
      array_free( items );
   }
}

/* Every item of a kind the known shops sell, each once, in shop order. */
static void **map_findShopItems( TechItemType type )
{
   // The list goes into each call and its returned pointer replaces the old one, since growing may
   // move it. Without known shops it stays null. The caller frees the array but not the items,
   // which it does not own.
   void **all = NULL;
   for ( int i = 0; i < array_size( map_known_techs ); i++ )
      all = tech_addGroupItem( all, type, map_known_techs[i] );
   return all;
}

// Gives back an array the caller must free, even when it is empty. If *exact is set, the array is
// empty, so a caller handles either one system to jump to or a list. Categories other than system
// and planet yield neither.
MapFindResult *map_findQuery( int category, const char *name, StarSystem **exact )
{
   MapFindResult *res = array_create( MapFindResult );
   *exact             = NULL;
   int   n;
   char **names;
   switch ( category ) {
   case MAPFIND_SYSTEM: {
      names = system_searchFuzzyCase( name, &n );
      // The text has to be the full untranslated name, in any case, and the search must have
      // returned just that one name. If it returned two, n is 2 and the known ones are listed
      // instead. n counts names before the test for known systems.
      for ( int i = 0; i < array_size( systems_stack ); i++ )
         if ( strcasecmp( systems_stack[i].name, name ) == 0 && n == 1 &&
              sys_isKnown( &systems_stack[i] ) )
            *exact = &systems_stack[i];
      // Does not run at all once an exact system is set, which keeps the array empty in that case.
      for ( int i = 0; *exact == NULL && i < n; i++ ) {
         StarSystem *sys = system_get( names[i] );
         if ( sys != NULL && sys_isKnown( sys ) )
            map_findAdd( &res, sys, NULL );
      }
      free( names );
      break;
   }
   case MAPFIND_PLANET: {
      names = planet_searchFuzzyCase( name, &n );
      for ( int i = 0; i < n && *exact == NULL; i++ ) {
         Planet     *p       = planet_get( names[i] );
         const char *sysname = planet_getSystem( names[i] );
         StarSystem *sys     = ( sysname != NULL ) ? system_get( sysname ) : NULL;
         // Both the planet and its system must be known to the player; otherwise the result would
         // give away a place not yet discovered.
         if ( p == NULL || sys == NULL || !sys_isKnown( sys ) || !planet_isKnown( p ) )
            continue;
         // For a planet, the exact hit is the system it lies in, because the map can only be
         // centred on a system.
         if ( n == 1 && strcasecmp( p->name, name ) == 0 )
            *exact = sys;
         else if ( p->real )
            map_findAdd( &res, sys, p );
      }
      free( names );
      break;
   }
   default:
      break;
   }
   if ( *exact != NULL )
      array_erase( &res, array_begin( res ), array_end( res ) );
   return res;
}

/* Selects a found system and centres the map on it. */
static void map_findGoto( StarSystem *sys )
{
   map_select( sys, 0 );
   map_center( sys->name );
}

void map_findClose( unsigned int wid, const char *str )
{
   (void)str;
   // Pointer and count are reset together, as map_findDisplayMark checks a row against the count
   // before it reads the array.
   free( map_found_cur );
   map_found_cur  = NULL;
   map_found_ncur = 0;
   map_knownClean();
   // The dialogue is looked up by name because wid may be the result window: map_findDisplayMark
   // passes its own window on to here.
   unsigned int find = window_get( FIND_WDWNAME );
   if ( find > 0 )
      window_destroy( find );
   (void)wid;
}

static void map_findDisplayMark( unsigned int wid, const char *str )
{
   (void)str;
   int pos = toolkit_getListPos( wid, "lstResult" );
   // Covers a list without a selection as well as a row beyond the stored results.
   if ( pos < 0 || pos >= map_found_ncur )
      return;
   // Must come before map_findClose, which frees the array this system pointer is read from.
   map_findGoto( map_found_cur[pos].system );
   map_findClose( wid, NULL );
}

static void map_findResultClose( unsigned int wid, const char *str )
{
   (void)str;
   // Closes the result window only. The find dialogue stays open for another search, and the
   // stored results remain until that search or map_findClose frees them.
   window_destroy( wid );
}

void map_findDisplayResult( unsigned int wid, MapFindResult *found, int n )
{
   // Sorts the caller's array in place before both the copy and the row texts are made from it, so
   // that row numbers and stored results agree.
   qsort( found, n, sizeof( MapFindResult ), map_sortCompare );
   free( map_found_cur );
   // A copy is needed because map_findSearch frees its array as soon as this function returns,
   // while the window still has to answer a selection.
   map_found_cur  = (MapFindResult *)malloc( sizeof( MapFindResult ) * n );
   map_found_ncur = n;
   memcpy( map_found_cur, found, sizeof( MapFindResult ) * n );

   unsigned int rw = window_createFlags( "wswFindResult", _( "Search Results" ), -1, -1, 500,
                                         452, 0 );
   window_setParent( rw, wid );
   window_setAccept( rw, map_findDisplayMark );
   window_setCancel( rw, map_findResultClose );
   char **items = (char **)malloc( sizeof( char * ) * n );
   for ( int i = 0; i < n; i++ )
      items[i] = strdup( found[i].display );
   window_addList( rw, 20, -40, 460, 300, "lstResult", items, n, 0, NULL,
                   map_findDisplayMark );
   window_addButton( rw, -20, 20, 120, "btnSelect", _( "Select" ), map_findDisplayMark, 0 );
   window_addButton( rw, -160, 20, 120, "btnClose", _( "Cancel" ), map_findResultClose, 0 );
}

/* Asks which of the outfits or ships matching the text is meant; null when
 * none matched or the player cancelled. */
static const void *map_findPickItem( int category, const char *name )
{
   TechItemType type  = ( category == MAPFIND_OUTFIT ) ? TECH_TYPE_OUTFIT : TECH_TYPE_SHIP;
   void       **all   = map_findShopItems( type );
   const void  *exact = NULL;
   if ( category == MAPFIND_OUTFIT ) {
      // Sorting comes before the filter below, which keeps the order, so the rows the player sees
      // are sorted too.
      qsort( all, array_size( all ), sizeof( void * ), outfit_compareTech );
      for ( int i = 0; i < array_size( outfit_stack ); i++ )
         if ( strcasecmp( outfit_stack[i].name, name ) == 0 )
            exact = &outfit_stack[i];
   } else {
      qsort( all, array_size( all ), sizeof( void * ), ship_compareTech );
      for ( int i = 0; i < array_size( ship_stack ); i++ )
         if ( strcasecmp( ship_stack[i].name, name ) == 0 )
            exact = &ship_stack[i];
   }
   const void **match = array_create( const void * );
   // The text may stand anywhere in the translated name, in any case: "las" finds "Heavy Laser".
   for ( int i = 0; i < array_size( all ); i++ ) {
      const char *n = ( category == MAPFIND_OUTFIT ) ? ( (const Outfit *)all[i] )->name
                                                     : ( (const Ship *)all[i] )->name;
      if ( strcasestr( _( n ), name ) != NULL )
         array_push_back( &match, all[i] );
   }
   // Can go already, since match holds the item pointers themselves and not addresses inside this
   // array.
   array_free( all );
   const void *chosen = NULL;
   int         nm     = array_size( match );
   // The question is skipped only for a single match together with a fully typed name. A single
   // partial match still opens the list, so the player confirms it.
   if ( nm == 1 && exact != NULL )
      chosen = exact;
   else if ( nm > 0 ) {
      char **items = (char **)malloc( sizeof( char * ) * nm );
      for ( int i = 0; i < nm; i++ )
         items[i] = strdup( _( ( category == MAPFIND_OUTFIT )
                                  ? ( (const Outfit *)match[i] )->name
                                  : ( (const Ship *)match[i] )->name ) );
      int pick = ( category == MAPFIND_OUTFIT )
                    ? dialogue_listPanel( _( "Search Results" ), items, nm,
                                          _( "Search results for outfits matching '%s':" ),
                                          name )
                    : dialogue_list( _( "Search Results" ), items, nm,
                                     _( "Search results for ships matching '%s':" ), name );
      // An answer outside 0 to nm - 1 leaves chosen null, which map_findSearch takes as no item.
      if ( pick >= 0 && pick < nm )
         chosen = match[pick];
   }
   array_free( match );
   return chosen;
}

/* The category ticked now. */
static int map_findCategory( void )
{
   // The first flag set wins, in this order. Systems are the fallback, so their own flag is not
   // read.
   return map_find_planets ? MAPFIND_PLANET
          : map_find_outfits ? MAPFIND_OUTFIT
          : map_find_ships   ? MAPFIND_SHIP
                             : MAPFIND_SYSTEM;
}

static void map_findSearch( unsigned int wid, const char *str )
{
   (void)str;
   const char *name = window_getInput( wid, "inpSearch" );
   if ( name == NULL || name[0] == '\0' )
      return;
   // A private copy, so that the searches and the message at the end do not depend on the input
   // widget's text. Anything beyond 63 bytes is cut off.
   char query[64];
   snprintf( query, sizeof( query ), "%s", name );
   // Stays disabled while a search is under way and is enabled again at the end, provided the
   // dialogue still exists.
   window_disableButton( wid, "btnSearch" );
   free( map_found_cur );
   map_found_cur  = NULL;
   map_found_ncur = 0;

   int            category = map_findCategory();
   StarSystem    *exact    = NULL;
   MapFindResult *res      = NULL;
   if ( category == MAPFIND_SYSTEM || category == MAPFIND_PLANET )
      res = map_findQuery( category, query, &exact );
   else {
      const void *item = map_findPickItem( category, query );
      // Created even without an item, so the size test and the release below work alike for all
      // categories.
      res              = array_create( MapFindResult );
      if ( item != NULL )
         map_findShops( &res, ( category == MAPFIND_OUTFIT ) ? TECH_TYPE_OUTFIT : TECH_TYPE_SHIP,
                        item, ( category == MAPFIND_OUTFIT ) ? 64 : 128 );
   }

   if ( exact != NULL ) {
      array_free( res );
      map_findGoto( exact );
      // Destroys the dialogue, hence the return straight after: wid must not be used any more.
      map_findClose( wid, NULL );
      return;
   }
   if ( array_size( res ) == 0 ) {
      // Indexed by category, so the order of the words has to match the MAPFIND_ values. N_ only
      // marks them for translation; the lookup happens with _() when the message is shown.
      static const char *words[] = { N_( "System" ), N_( "Planet" ), N_( "Outfit" ),
                                     N_( "Ship" ) };
      dialogue_alert( _( "%s matching '%s' not found!" ), _( words[category] ), query );
   } else
      map_findDisplayResult( wid, res, array_size( res ) );
   array_free( res );
   // The dialogue may have been closed while a message or list was up, so it is checked before the
   // button is touched.
   if ( window_exists( FIND_WDWNAME ) )
      window_enableButton( wid, "btnSearch" );
}

static void map_find_check_update( unsigned int wid, const char *str )
{
   (void)str;
   // Makes the boxes act like radio buttons. With Systems on, ticking Planets gives states
   // 1,1,0,0; against the old flags 1,0,0,0 the XOR leaves 0,1,0,0. Unticking Systems gives
   // 0,0,0,0 and the XOR leaves 1,0,0,0, so one category stays chosen.
   map_find_systems ^= window_checkboxState( wid, "chkSystem" );
   map_find_planets ^= window_checkboxState( wid, "chkPlanet" );
   map_find_outfits ^= window_checkboxState( wid, "chkOutfit" );
   map_find_ships ^= window_checkboxState( wid, "chkShip" );
   // The boxes still show the raw click, so all four are set from the new flags. The next XOR
   // relies on boxes and flags being equal beforehand.
   window_checkboxSet( wid, "chkSystem", map_find_systems );
   window_checkboxSet( wid, "chkPlanet", map_find_planets );
   window_checkboxSet( wid, "chkOutfit", map_find_outfits );
   window_checkboxSet( wid, "chkShip", map_find_ships );
}

void map_inputFind( unsigned int parent, const char *str )
{
   (void)str;
   // One dialogue at a time: the name identifies it in map_findClose, and the lists of known shops
   // are shared.
   if ( window_exists( FIND_WDWNAME ) )
      return;
   // Collects the shop planets once for the whole life of the dialogue. map_findClose releases
   // them, so both the cancel key and the Close button lead there.
   map_knownInit();
   unsigned int wid = window_createFlags( FIND_WDWNAME, _( "Find..." ), -1, -1, 400, 220, 0 );
   window_setAccept( wid, map_findSearch );
   window_setCancel( wid, map_findClose );
   window_setParent( wid, parent );
   window_addText( wid, 20, -40, 350, gl_defFont.h + 4, 0, "txtDescription", &gl_defFont,
                   NULL, _( "Enter keyword to search for:" ) );
   window_addInput( wid, 30, -70, 340, 20, "inpSearch", 32, 1, &gl_smallFont );
   window_addButton( wid, -30, 70, 120, "btnSearch", _( "Find" ), map_findSearch, 0 );
   window_addButton( wid, -30, 20, 120, "btnClose", _( "Close" ), map_findClose, 0 );
   window_addCheckbox( wid, 40, -110, 160, 20, "chkSystem", _( "Systems" ),
                       map_find_check_update, map_find_systems );
   window_addCheckbox( wid, 40, -130, 160, 20, "chkPlanet", _( "Planets" ),
                       map_find_check_update, map_find_planets );
   window_addCheckbox( wid, 40, -150, 160, 20, "chkOutfit", _( "Outfits" ),
                       map_find_check_update, map_find_outfits );
   window_addCheckbox( wid, 40, -170, 160, 20, "chkShip", _( "Ships" ), map_find_check_update,
                       map_find_ships );
   window_setFocus( wid, "inpSearch" );
}

/*
 * Outfit details beside the outfit result list.
 */

void map_addOutfitDetailFields( unsigned int wid, int x, int y, int w, int h )
{
   (void)h;
   // The frame leaves 4 pixels beside the 128 pixel image: with x = 300 and w = 400 it starts at
   // 544 and the image at 548. map_showOutfitDetail repeats the height 135 to place its texts, so
   // both must change together.
   int iw = 136, ih = 135;
   window_addRect( wid, x + w - iw - 20, -40, iw, ih, "rctImage", &cBlack, 1 );
   window_addImage( wid, x + w - iw - 16, -44, 128, 128, "imgOutfit", NULL, 0 );
   window_addText( wid, x, -40, w - iw - 30, 160, 0, "txtOutfitName", &gl_defFont, NULL, NULL );
   window_addText( wid, x, -40 - ih - 20, w - 20, 100, 0, "txtDDesc", &gl_defFont, NULL, NULL );
   window_addText( wid, x, -40 - ih - 140, w - 20, 40, 0, "txtDescShort", &gl_defFont, NULL,
                   NULL );
   window_addText( wid, x, -40 - ih - 200, w - 20, 200, 0, "txtDescription", &gl_smallFont, NULL,
                   NULL );
   (void)y;
}

/* The outfit whose translated name is the list item, or null. */
static const Outfit *map_findOutfitByItem( const char *item )
{
   // Needs the complete translated name with matching case. If two outfits translate to the same
   // text, the first in outfit_stack is returned.
   for ( int i = 0; item != NULL && i < array_size( outfit_stack ); i++ )
      if ( strcmp( _( outfit_stack[i].name ), item ) == 0 )
         return &outfit_stack[i];
   return NULL;
}

/* Stacks one text of the panel below the previous one (y counts down from
 * the top): fitted to its wrapped height, clamped to the room that is left. */
static int map_stackDetailText( unsigned int wid, const char *name, const Font *font, int x,
                                int w, const char *text, int y, int bottom )
{
   int th   = ( text != NULL ) ? gl_printHeightRaw( font, w, text ) : 0;
   // y is negative, so the sum is what remains above the bottom: 500 and -195 leave 305. Past the
   // bottom it turns negative, and the clamp makes the height 0.
   int room = bottom + y;
   th       = std::max( 0, std::min( th, room ) );
   window_resizeWidget( wid, name, w, th );
   window_moveWidget( wid, name, x, y );
   // Leaves a gap of 20 below the text. From -195 with a height of 120, the next text starts at
   // -335. A null text takes no height but still adds the gap.
   return y - th - 20;
}

void map_showOutfitDetail( unsigned int wid, const char *item, int x, int y, int w, int h )
{
   (void)y;
   // An item that names no outfit leaves the panel as it was.
   const Outfit *o = map_findOutfitByItem( item );
   if ( o == NULL )
      return;
   window_modifyImage( wid, "imgOutfit", o->gfx_store, 128, 128 );
   window_modifyText( wid, "txtOutfitName", _( o->name ) );

   char mass[64];
   const Outfit *ammo = outfit_ammo( o );
   // Only launchers and fighter bays carry ammunition, and the union member read must fit the
   // type. A mass of 20 with 10 rounds of 0.5 is shown as the range 20–25 kt, empty to full.
   int amount = ( o->type == OUTFIT_TYPE_LAUNCHER )      ? o->u.lau.amount
                : ( o->type == OUTFIT_TYPE_FIGHTER_BAY ) ? o->u.bay.amount
                                                         : 0;
   if ( ammo != NULL && amount > 0 )
      snprintf( mass, sizeof( mass ), _( "%.0f–%.0f kt" ), o->mass,
                o->mass + ammo->mass * amount );
   else
      snprintf( mass, sizeof( mass ), _( "%.0f kt" ), o->mass );
   credits_t have = ( player.p != NULL ) ? player.p->credits : 0;
   char      price[ECON_CRED_STRLEN], money[ECON_CRED_STRLEN], lic[256];
   price2str( price, o->price, have, 2 );
   credits2str( money, have, 2 );
   // Three cases: no licence needed, one the player holds, and one the player lacks, which is
   // marked with a coloured star.
   if ( o->license == NULL )
      snprintf( lic, sizeof( lic ), "%s", _( "None" ) );
   else if ( player_hasLicense( o->license ) )
      snprintf( lic, sizeof( lic ), "%s", _( o->license ) );
   else
      snprintf( lic, sizeof( lic ), "#X* %s#0", _( o->license ) );
   char buf[STRMAX_SHORT];
   snprintf( buf, sizeof( buf ),
             _( "#nOwned:#0 %d\n#nSlot:#0 %s (%s)\n#nMass:#0 %s\n#nPrice:#0 %s\n#nMoney:#0 "
                "%s\n#nLicense:#0 %s\n" ),
             player_outfitOwned( o ), _( outfit_slotName( o ) ),
             _( outfit_slotSizeName( o->slot.size ) ), mass, price, money, lic );
   // Missing texts stay null instead of going through _(), and map_stackDetailText then gives them
   // no height.
   const char *summary = ( o->summary != NULL ) ? _( o->summary ) : NULL;
   const char *desc    = ( o->description != NULL ) ? _( o->description ) : NULL;
   window_modifyText( wid, "txtDDesc", buf );
   window_modifyText( wid, "txtDescShort", summary );
   window_modifyText( wid, "txtDescription", desc );

   /* The texts stand below the image, each under the one before. */
   int top = -40 - 135 - 20;
   // Each call returns where the next text starts, so the order of the calls is the order on
   // screen. The height is measured from the same string and font the widget shows.
   top     = map_stackDetailText( wid, "txtDDesc", &gl_defFont, x, w - 20, buf, top, h );
   top     = map_stackDetailText( wid, "txtDescShort", &gl_defFont, x, w - 20, summary, top, h );
   map_stackDetailText( wid, "txtDescription", &gl_smallFont, x, w - 20, desc, top, h );
}
