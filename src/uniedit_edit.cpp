/*
 * Universe editor: the star system property window (general figures and
 * virtual assets) and the find dialogue.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "array.h"
#include "conf.h"
#include "dev_system.h"
#include "dialogue.h"
#include "economy.h"
#include "font.h"
#include "gettext.h"
#include "log.h"
#include "sysedit.h"
#include "toolkit.h"
#include "uniedit.h"

// Two developer windows for the universe editor: one edits the first selected system, the other
// lists the planets and systems matching a text. The property window is filled from
// uniedit_sys[0]; its fields stay plain text until closing parses and applies them, while adding
// or removing an asset changes the system at once. The search handler rebuilds found_cur and then
// the list from it, row for row, so a list position is also an index into found_cur. Choosing a
// row moves the view shared with the main editor window.
UniFound *found_cur  = NULL;
int       found_ncur = 0;

static void uniedit_editGenList( unsigned int wid );
static void uniedit_btnEditRename( unsigned int wid, const char *name );
static void uniedit_btnEditAddAsset( unsigned int wid, const char *name );
static void uniedit_btnEditRmAsset( unsigned int wid, const char *name );

/* Adds a label and its input to a row; x moves past both. */
static void uniedit_row( unsigned int wid, int *x, int y, const char *label,
                         const char *lblname, const char *inpname, int w, int max,
                         const char *value )
{
   // The label is measured so that its input starts 7 past it, and the next pair 12 past the
   // input. From x = 20 with a label 40 wide and w = 80, the input lies at 67 and x ends at 159.
   int lw = gl_printWidthRaw( NULL, label );
   window_addText( wid, *x, y, lw, gl_defFont.h + 4, 0, lblname, NULL, NULL, label );
   *x += lw + 7;
   window_addInput( wid, *x, y + 2, w, 20, inpname, max, 1, NULL );
   window_setInputFilter( wid, inpname, DEV_NUMERIC_FILTER );
   window_setInput( wid, inpname, value );
   *x += w + 12;
}

// Writes the window's heading. fmt must hold exactly one %s, and the selection must not be empty,
// since a count of one or less reads uniedit_sys[0].
static void uniedit_nameText( unsigned int wid, const char *fmt )
{
   char buf[1024];
   if ( uniedit_nsys > 1 )
      snprintf( buf, sizeof( buf ), fmt, _( "#rvarious" ) );
   else
      snprintf( buf, sizeof( buf ), fmt, uniedit_sys[0]->name );
   window_modifyText( wid, "txtName", buf );
}

void uniedit_btnEdit( unsigned int wid_unused, const char *name_unused )
{
   (void)wid_unused;
   (void)name_unused;
   if ( uniedit_nsys <= 0 )
      return;
   const StarSystem *sys = uniedit_sys[0];
   unsigned int      wid = window_createFlags( "wdwStarSystemPropertyEditor",
                                               _( "Star System Property Editor" ),
                                               -1, -1, 400, 450, 0 );
   // Kept because the window that adds an asset gets only its own id in its handler, yet has to
   // refresh the asset list of this one.
   uniedit_widEdit = wid;
   // Cancelling runs the same handler as Close, so it applies the fields instead of dropping them.
   window_setCancel( wid, uniedit_editSysClose );
   window_addButton( wid, -20, 20, 80, "btnClose", _( "Close" ), uniedit_editSysClose, 0 );

   window_addText( wid, 20, -45, 180, 15, 0, "txtName", &gl_smallFont, NULL, NULL );
   uniedit_nameText( wid, _( "Name: #n%s" ) );
   window_addButtonKey( wid, 200, -42, 80, 21, "btnRename", _( "Rename" ),
                        uniedit_btnEditRename, 0 );

   char buf[64];
   // Each row lies dy below the one before. With a font height of 12 the three rows are at -72,
   // -99 and -126.
   int  x = 20, y = -gl_defFont.h - 60, dy = 15 + gl_defFont.h;
   snprintf( buf, sizeof( buf ), "%G", sys->radius );
   uniedit_row( wid, &x, y, _( "Radius" ), "txtRadius", "inpRadius", 80, 10, buf );
   window_addText( wid, x, y, 200, gl_defFont.h + 4, 0, "txtRadiusComment", NULL,
                   NULL, _( "(Scales asset positions)" ) );

   // uniedit_row moved x past the last input, so each new row starts again from the left margin.
   x = 20;
   y -= dy;
   snprintf( buf, sizeof( buf ), "%d", sys->stars );
   uniedit_row( wid, &x, y, _( "Stars" ), "txtStars", "inpStars", 50, 4, buf );
   snprintf( buf, sizeof( buf ), "%G", sys->rdr_range_mod );
   uniedit_row( wid, &x, y, _( "Radar Range Mod" ), "txtInterference",
                "inpInterference", 55, 5, buf );

   x = 20;
   y -= dy;
   snprintf( buf, sizeof( buf ), "%G", sys->nebu_density );
   uniedit_row( wid, &x, y, _( "Nebula" ), "txtNebula", "inpNebula", 50, 4, buf );
   snprintf( buf, sizeof( buf ), "%G", sys->nebu_volatility );
   uniedit_row( wid, &x, y, _( "Volatility" ), "txtVolatility", "inpVolatility",
                50, 4, buf );
   // The hue is stored as a fraction of a turn and edited in degrees: 0.25 is shown as 90.
   // uniedit_applySysProps converts it back.
   snprintf( buf, sizeof( buf ), "%G", 360. * sys->nebu_hue );
   uniedit_row( wid, &x, y, _( "Hue" ), "txtHue", "inpHue", 50, 4, buf );

   uniedit_editGenList( wid );
}

// Rebuilds the list of the first selected system's virtual assets, those whose real is zero. It
// runs when the window opens and again after an asset is added or removed, reading the system
// afresh.
static void uniedit_editGenList( unsigned int wid )
{
   const StarSystem *sys   = uniedit_sys[0];
   char            **items = NULL;
   int               n     = 0;
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      if ( sys->planets[i]->real )
         continue;
      // The first call grows a null pointer, which realloc treats as a plain allocation. The names
      // are duplicated, so the rows do not share the planets' own strings.
      items        = (char **)realloc( items, sizeof( char * ) * ( n + 1 ) );
      items[n++]   = strdup( sys->planets[i]->name );
   }
   // An empty list gets one placeholder row. The Remove handler recognises it by the same
   // translated word, so both places must use the same text.
   if ( n == 0 ) {
      items    = (char **)malloc( sizeof( char * ) );
      items[0] = strdup( _( "None" ) );
      n        = 1;
   }
   // The old list has to go before another is added under the same name; on the first call there
   // is none yet.
   if ( widget_exists( wid, "lstAssets" ) )
      window_destroyWidget( wid, "lstAssets" );
   window_addList( wid, 20, -175, 360, 155, "lstAssets", items, n, 0, NULL, NULL );
   // Only the list is replaced on a rebuild. The buttons stay, so they are made the first time
   // only.
   if ( !widget_exists( wid, "btnRmAsset" ) ) {
      window_addButton( wid, -20, -347, 80, "btnRmAsset", _( "Remove" ),
                        uniedit_btnEditRmAsset, 0 );
      window_addButton( wid, -120, -347, 80, "btnAddAsset", _( "Add" ),
                        uniedit_btnEditAddAsset, 0 );
   }
}

/* Parses a whole decimal number; 0 when the text is not one. */
static int uniedit_parse( const char *s, double *out )
{
   if ( s == NULL )
      return 0;
   char *end;
   *out = strtod( s, &end );
   // Refuses empty text (nothing consumed), trailing characters as in "12a", and "inf", "nan" or
   // an overflow such as "1e999". *out has been written even then, so callers must look at the
   // result first.
   return end != s && *end == '\0' && isfinite( *out );
}

/* A number from a field, 0 when it cannot be read. */
static double uniedit_num( const char *s )
{
   double v;
   return uniedit_parse( s, &v ) ? v : 0.;
}

const char *uniedit_applySysProps( StarSystem *sys, const char *radius,
                                   const char *stars, const char *rdr,
                                   const char *nebula, const char *volatility,
                                   const char *hue )
{
   // The next refusal overwrites this buffer, so the returned text is to be used before another
   // call.
   static char msg[256];
   double      r;
   // The radius is checked before any field is written, so a refusal leaves the system exactly as
   // it was. A null text is refused too.
   if ( !uniedit_parse( radius, &r ) || r <= 0. ) {
      snprintf( msg, sizeof( msg ), _( "'%s' is not a valid radius!" ),
                ( radius != NULL ) ? radius : "" );
      return msg;
   }
   /* A system without a radius has nothing to scale from. */
   if ( sys->radius > 0. )
      sysedit_sysScale( sys, r / sys->radius );
   else
      sys->radius = r;
   // Unlike the radius, these fields are never refused: unreadable text becomes 0. The star count
   // loses its fraction, so 12.9 gives 12.
   sys->stars           = (int)uniedit_num( stars );
   sys->rdr_range_mod   = uniedit_num( rdr );
   sys->nebu_density    = uniedit_num( nebula );
   sys->nebu_volatility = uniedit_num( volatility );
   // The factor is 1/360, turning degrees into a fraction of a turn: 90 gives 0.25. Nothing wraps,
   // so 720 gives 2.
   sys->nebu_hue        = uniedit_num( hue ) * 0.002777777777777778;
   space_reconstructPresences();
   return NULL;
}

void uniedit_editSysClose( unsigned int wid, const char *name )
{
   (void)name;
   if ( uniedit_nsys > 0 ) {
      StarSystem *sys = uniedit_sys[0];
      const char *err = uniedit_applySysProps(
         sys, window_getInput( wid, "inpRadius" ), window_getInput( wid, "inpStars" ),
         window_getInput( wid, "inpInterference" ), window_getInput( wid, "inpNebula" ),
         window_getInput( wid, "inpVolatility" ), window_getInput( wid, "inpHue" ) );
      // A refused radius keeps the window open with what was typed, so it can be corrected.
      // Nothing has been applied or saved at this point.
      if ( err != NULL ) {
         dialogue_alert( "%s", err );
         return;
      }
      // Runs after the presences were rebuilt, so the editor's texts show the new figures.
      uniedit_selectText();
      if ( conf.devautosave && dsys_saveSystem( sys ) != 0 )
         dialogue_alert( _( "Failed to save the Star System '%s'!" ), sys->name );
   }
   window_destroy( wid );
   uniedit_widEdit = 0;
}

// Renaming covers the whole selection, although the fields belong to the first system only. The
// heading is written again afterwards to pick up the new name.
static void uniedit_btnEditRename( unsigned int wid, const char *name )
{
   (void)name;
   uniedit_renameSys();
   uniedit_nameText( wid, _( "Name: %s" ) );
}

// Here wid is the window offering the assets, not the property window. A failed add returns early
// and leaves it open for another choice.
static void uniedit_btnEditAddAssetAdd( unsigned int wid, const char *name )
{
   (void)name;
   const char *chosen = toolkit_getList( wid, "lstAssets" );
   if ( chosen == NULL || uniedit_nsys <= 0 )
      return;
   StarSystem *sys = uniedit_sys[0];
   if ( system_addPlanet( sys, chosen ) != 0 ) {
      dialogue_alert( _( "Failed to add virtual asset '%s'!" ), chosen );
      return;
   }
   if ( econ_initialised )
      econ_queued = 0;
   // Refreshes the property window through its stored id.
   uniedit_editGenList( uniedit_widEdit );
   if ( conf.devautosave && dsys_saveSystem( sys ) != 0 )
      dialogue_alert( _( "Failed to save the Star System '%s'!" ), sys->name );
   window_destroy( wid );
}

static void uniedit_btnEditAddAsset( unsigned int wid_unused, const char *name )
{
   (void)wid_unused;
   (void)name;
   char **items = NULL;
   int    n     = 0;
   for ( int i = 0; i < array_size( planet_stack ); i++ ) {
      if ( planet_stack[i].real )
         continue;
      items      = (char **)realloc( items, sizeof( char * ) * ( n + 1 ) );
      items[n++] = strdup( planet_stack[i].name );
   }
   // Checked before the window is made. items is still null here, so there is nothing to free.
   if ( n == 0 ) {
      dialogue_alert( _( "No virtual assets to add! Please add virtual assets to "
                         "the 'assets' directory first." ) );
      return;
   }
   unsigned int wid = window_createFlags( "wdwAddaVirtualAsset",
                                          _( "Add a Virtual Asset" ), -1, -1, 400,
                                          450, 0 );
   window_setCancel( wid, window_close );
   window_addList( wid, 20, -40, 360, 340, "lstAssets", items, n, 0, NULL, NULL );
   window_addButton( wid, -20, 20, 80, "btnClose", _( "Close" ), window_close, 0 );
   window_addButton( wid, -120, 20, 80, "btnAdd", _( "Add" ),
                     uniedit_btnEditAddAssetAdd, 0 );
}

static void uniedit_btnEditRmAsset( unsigned int wid, const char *name )
{
   (void)name;
   const char *chosen = toolkit_getList( wid, "lstAssets" );
   // The placeholder row is not an asset and must not reach system_rmPlanet.
   if ( chosen == NULL || strcmp( chosen, _( "None" ) ) == 0 || uniedit_nsys <= 0 )
      return;
   // A copy keeps the name independent of the list, which is destroyed and rebuilt below.
   char *pname = strdup( chosen );
   if ( system_rmPlanet( uniedit_sys[0], pname ) != 0 )
      dialogue_alert( _( "Failed to remove planet '%s'!" ), pname );
   else {
      if ( econ_initialised )
         econ_queued = 0;
      uniedit_editGenList( wid );
   }
   free( pname );
}

/*
 * Find dialogue.
 */

int uniedit_sortCompare( const void *a, const void *b )
{
   const UniFound *fa = (const UniFound *)a;
   const UniFound *fb = (const UniFound *)b;
   // A planet sorts under its system's name, so a system and its planets compare equal and end up
   // side by side. qsort promises no order among equals.
   return strcasecmp( fa->sys->name, fb->sys->name );
}

// Pointer and count are reset together, so a later search or a second call starts from a valid
// empty set.
static void uniedit_findFree( void )
{
   free( found_cur );
   found_cur  = NULL;
   found_ncur = 0;
}

// Appends a zeroed result, whose null pnt marks a system until the caller sets it. The pointer
// holds only until the next call, as realloc may move the array.
static UniFound *uniedit_foundAdd( void )
{
   found_cur = (UniFound *)realloc( found_cur, sizeof( UniFound ) * ( found_ncur + 1 ) );
   UniFound *f = &found_cur[found_ncur++];
   memset( f, 0, sizeof( *f ) );
   return f;
}

void uniedit_findMatches( const char *text )
{
   uniedit_findFree();
   int    n;
   char **names = planet_searchFuzzyCase( text, &n );
   for ( int i = 0; i < n; i++ ) {
      Planet *pnt = planet_get( names[i] );
      // Virtual assets are left out; only real planets are listed.
      if ( pnt == NULL || !pnt->real )
         continue;
      const char *sysname = planet_getSystem( names[i] );
      StarSystem *sys     = ( sysname != NULL ) ? system_get( sysname ) : NULL;
      // A planet without a system is dropped, as there would be no position to centre on and no
      // name to sort by.
      if ( sys == NULL )
         continue;
      UniFound *f = uniedit_foundAdd();
      f->pnt      = pnt;
      f->sys      = sys;
      snprintf( f->display, sizeof( f->display ), _( "%s (%s system)" ), pnt->name,
                sys->name );
   }
   // Only the array is freed here, not the names in it.
   free( names );

   names = system_searchFuzzyCase( text, &n );
   for ( int i = 0; i < n; i++ ) {
      StarSystem *sys = system_get( names[i] );
      if ( sys == NULL )
         continue;
      UniFound *f = uniedit_foundAdd();
      f->sys      = sys;
      snprintf( f->display, sizeof( f->display ), "%s", sys->name );
   }
   free( names );
   if ( found_ncur > 1 )
      qsort( found_cur, found_ncur, sizeof( UniFound ), uniedit_sortCompare );
}

static void uniedit_centerSystem( unsigned int wid, const char *name )
{
   (void)name;
   // With no results the list still has its placeholder row, whose position would index nothing.
   if ( found_ncur <= 0 )
      return;
   int pos = toolkit_getListPos( wid, "lstResults" );
   if ( pos < 0 || pos >= found_ncur )
      return;
   const StarSystem *sys = found_cur[pos].sys;
   // The view position is in zoomed units: a system at x = 100 with a zoom of 1.2 gives 120.
   uniedit_xpos          = sys->pos.x * uniedit_zoom;
   uniedit_ypos          = sys->pos.y * uniedit_zoom;
}

static void uniedit_findShowResults( unsigned int wid )
{
   // At least one row is allocated, to hold the placeholder when nothing matched.
   int    n     = ( found_ncur > 0 ) ? found_ncur : 1;
   char **items = (char **)malloc( sizeof( char * ) * n );
   if ( found_ncur == 0 )
      items[0] = strdup( _( "None" ) );
   for ( int i = 0; i < found_ncur; i++ )
      items[i] = strdup( found_cur[i].display );
   if ( widget_exists( wid, "lstResults" ) )
      window_destroyWidget( wid, "lstResults" );
   int rowh = gl_defFont.h + 2;
   // Cuts the height to whole rows: with a font height of 12 a row takes 14, and 345 becomes 336,
   // or 24 rows.
   int h    = 345 - 345 % rowh;
   window_addList( wid, 20, -95, 360, h, "lstResults", items, n, 0,
                   uniedit_centerSystem, NULL );
   // Called directly so that the view follows the new list's current row without a click.
   uniedit_centerSystem( wid, "lstResults" );
}

static void uniedit_findSearch( unsigned int wid, const char *name )
{
   (void)name;
   const char *text = window_getInput( wid, "inpFind" );
   uniedit_findMatches( ( text != NULL ) ? text : "" );
   uniedit_findShowResults( wid );
}

static void uniedit_findSysClose( unsigned int wid, const char *name )
{
   // With the count at 0, uniedit_centerSystem returns at once should the list still call it.
   uniedit_findFree();
   window_close( wid, name );
}

void uniedit_btnFind( unsigned int wid_unused, const char *name )
{
   (void)wid_unused;
   (void)name;
   unsigned int wid = window_createFlags( "wdwFindSystemsandAssets",
                                          _( "Find Systems and Assets" ), 40, -1,
                                          400, 500, 0 );
   window_setCancel( wid, uniedit_findSysClose );
   window_addButton( wid, -20, 20, 80, "btnClose", _( "Close" ), uniedit_findSysClose, 0 );
   window_addInput( wid, 20, -45, 360, 20, "inpFind", 128, 1, NULL );
   window_setInputCallback( wid, "inpFind", uniedit_findSearch );
   // A first search by hand creates the results list, which otherwise would not exist until the
   // input's callback ran.
   uniedit_findSearch( wid, "inpFind" );
   window_setFocus( wid, "inpFind" );
}
