/*
 * Map outfit editor: the galaxy plane with its selection, the map outfit
 * file writer and the load window.
 */
#include "mapedit.h"

#include <inttypes.h>
#include <math.h>
#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "conf.h"
#include "dev_system.h"
#include "dialogue.h"
#include "economy.h"
#include "font.h"
#include "gettext.h"
#include "log.h"
#include "map.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_shader.h"
#include "qdata.h"
#include "qorv.h"
#include "qxml.h"
#include "sysedit.h"
#include "toolkit.h"
#include "unidiff.h"

// One step multiplies or divides the zoom by 1.2. The limits are 1.2 to the power of 5 and its
// inverse, so five steps either way from 1 reach the end of the range: 1.2, 1.44, 1.728, 2.0736,
// 2.48832.
#define MAPEDIT_ZOOM_STEP 1.2
#define MAPEDIT_ZOOM_MAX  2.4883199999999994
#define MAPEDIT_ZOOM_MIN  0.40187757201646096
// The trailing slash is needed because mapedit_parse appends the file name directly.
#define MAP_DIR "outfits/maps/"

// Zero means that the editor is not open. mapedit_deselect and mapedit_selectText test this before
// they touch any widget.
unsigned int   mapedit_wid     = 0;
unsigned int   mapedit_widLoad = 0;
// The selection, in the order the systems were added. The array belongs to the editor, but the
// systems are borrowed from systems_stack and must not be freed here. mapedit_nsys counts the
// entries in use and mapedit_msys the entries allocated.
StarSystem   **mapedit_sys     = NULL;
int            mapedit_nsys    = 0;
int            mapedit_msys    = 0;
double         mapedit_zoom    = 1.;
// View offset in screen pixels at the current zoom, not in galaxy units. The galaxy point at the
// centre of the canvas is this offset divided by mapedit_zoom, so a zoom change has to rescale it.
double         mapedit_xpos    = 0.;
double         mapedit_ypos    = 0.;
int            mapedit_drag    = 0;
double         mapedit_moved   = 0.;
int            mapedit_iLastClickedSystem = -1;
// Owns the three strings of each entry. Pointers into it, such as the one from mapedit_chosen,
// hold only until the next scan or until the editor closes.
MapOutfitInfo *mapList         = NULL;
static char   *mapedit_sLoadMapName = NULL;

static void mapedit_render( double x, double y, double w, double h, void *data );
static void mapedit_selectText( void );
static void mapedit_buttonZoom( unsigned int wid, const char *name );
static void mapedit_clear( unsigned int wid, const char *name );
static void mapedit_btnSaveMapAs( unsigned int wid, const char *name );
static void mapedit_btnOpen( unsigned int wid, const char *name );

static int mapedit_keys( unsigned int wid, SDL_Keycode key, SDL_Keymod mod )
{
   (void)mod;
   if ( key == SDLK_ESCAPE ) {
      mapedit_close( wid, NULL );
      return 1;
   }
   return 0;
}

// Resets the view, builds the window and ends with an empty selection. The previously clicked
// system is not reset, so its blue marker can show again when the editor is reopened.
void mapedit_open( void )
{
   pause_game();
   // sysedit_renderMap takes no zoom argument, so map_zoom is kept equal to mapedit_zoom, here and
   // in mapedit_buttonZoom.
   map_zoom = 1.;
   // Saving copies jumps and planets from the loaded universe, so diffs are removed first to keep
   // their changes out of the written map.
   diff_clear();
   if ( econ_initialised )
      econ_queued = 0;
   mapedit_drag = 0;
   mapedit_xpos = 0.;
   mapedit_ypos = 0.;
   mapedit_zoom = 1.;

   unsigned int wid = window_createFlags( "wdwMapOutfitEditor", _( "Map Outfit Editor" ),
                                          -1, -1, -1, -1, 0 );
   mapedit_wid = wid;
   window_setKeyHandler( wid, mapedit_keys );
   int sw, sh;
   window_dimWindow( wid, &sw, &sh );

   // The canvas leaves room for the column on the right. With a screen width of 1280 it is 930
   // wide and spans 20 to 950, while the 280 wide column starts at 980.
   window_addCust( wid, 20, -40, sw - 350, sh - 100, "cstSysEdit", 1,
                   mapedit_render, mapedit_mouse, NULL );
   // Rings around systems near the edge would otherwise be drawn over the neighbouring widgets.
   window_custSetClipping( wid, "cstSysEdit", 1 );
   window_addButtonKey( wid, -220, 70, 80, 30, "btnClear", "&Reset", mapedit_clear, SDLK_r );
   window_addButtonKey( wid, -120, 70, 80, 30, "btnOpen", "&Open", mapedit_btnOpen, SDLK_o );
   window_addButtonKey( wid, -20, 70, 80, 30, "btnSaveAs", "&Save",
                        mapedit_btnSaveMapAs, SDLK_s );
   window_addButtonKey( wid, -20, 20, 80, 30, "btnClose", "E&xit", mapedit_close, SDLK_x );
   window_addButtonKey( wid, 40, 20, 30, 30, "btnZoomIn", "#w+#0", mapedit_buttonZoom,
                        SDLK_EQUALS );
   window_addButtonKey( wid, 80, 20, 30, 30, "btnZoomOut", "#w-#0", mapedit_buttonZoom,
                        SDLK_MINUS );

   // The widget names below are the keys by which the save, load and selection code finds each
   // field, so renaming one means changing those calls too. Vertical positions derive from the
   // font height s and the row height c, which is s plus 5.
   const Font *f = &gl_smallFont;
   int         s = gl_smallFont.h, c = s + 5;
   window_addText( wid, -200, -40, 100, c, 0, "txtSFileName", f, NULL, _( "File Name:" ) );
   window_addInput( wid, -30, -40, 170, c, "inpFileName", 1024, 1, f );
   window_addText( wid, -200, -c - 50, 100, c, 0, "txtSMapName", f, NULL, _( "Map Name:" ) );
   // The offset reduces to -c - 50, the same row as the label before it.
   window_addInput( wid, -30, -2 * c - 50 + c, 170, c, "inpMapName", 1024, 1, f );
   window_addText( wid, -20, -2 * c - 60, 280, c, 0, "txtSDescription", f, NULL,
                   _( "Description:" ) );
   window_addInput( wid, -20, -3 * c - 60, 280, 7 * c, "inpDescription", 32768, 0, f );
   window_addText( wid, -20, -10 * s - 120, 280, 20, 0, "txtSCurrentNumSystems", f,
                   NULL, _( "Number of Systems (up to 100):" ) );
   // Shares its row with the label above. Only this widget is rewritten when the selection
   // changes.
   window_addText( wid, -20, -10 * s - 120, 60, c, 0, "txtCurrentNumSystems", f, NULL,
                   _( "N/A" ) );
   window_addText( wid, -20, -11 * s - 135, 280, 20, 0, "txtSPresence", f, NULL,
                   _( "Presence:" ) );
   window_addText( wid, -20, -12 * s - 140, 280, 5 * s + 25, 0, "txtPresence", f,
                   NULL, _( "No selection" ) );
   window_addText( wid, -200, -17 * c - 90, 100, 20, 0, "txtSPrice", f, NULL, _( "Price:" ) );
   window_addInput( wid, -30, -17 * c - 90, 170, c, "inpPrice", 64, 1, f );
   window_setInputFilter( wid, "inpPrice", DEV_NUMERIC_FILTER );
   // The price row sits at -17 * c - 90, which is -17 * s - 175, so this row lies 2 * s + 20
   // lower. With s at 12 the two are at -379 and -423.
   window_addText( wid, -200, -19 * s - 195, 100, 20, 0, "txtSRarity", f, NULL,
                   _( "Rarity:" ) );
   window_addInput( wid, -30, -19 * s - 195, 170, c, "inpRarity", 64, 1, f );
   window_setInputFilter( wid, "inpRarity", DEV_NUMERIC_FILTER );
   window_addText( wid, -20, -21 * s - 215, 280, 4 * c, 0, "txtSWarning", f, NULL,
                   _( "Warning: Editor can't (yet) manage which details are mapped "
                      "within a system. Review its changes before committing." ) );
   window_addText( wid, 140, 10, sw - 510, 30, 0, "txtSelected", f, NULL, NULL );

   // This has to come last: it writes to text widgets that must already exist, through mapedit_wid
   // set above.
   mapedit_deselect();
}

// Frees the strings before the array that holds their pointers. Both globals return to null, so
// the function can run again, as it does at the start of each scan and when the editor closes.
void mapsList_free( void )
{
   for ( int i = 0; i < array_size( mapList ); i++ ) {
      free( mapList[i].fileName );
      free( mapList[i].mapName );
      free( mapList[i].description );
   }
   array_free( mapList );
   mapList = NULL;
   free( mapedit_sLoadMapName );
   mapedit_sLoadMapName = NULL;
}

void mapedit_close( unsigned int wid, const char *name )
{
   (void)name;
   // Runs while the window still exists, since it updates two of its texts. It also sets the count
   // to zero before the array is freed.
   mapedit_deselect();
   free( mapedit_sys );
   mapedit_sys  = NULL;
   // The capacity must be reset together with the pointer. Otherwise mapedit_selectAdd would
   // believe that there is room and write through null instead of allocating.
   mapedit_msys = 0;
   mapsList_free();
   systems_reconstructJumps();
   if ( paused )
      unpause_game();
   window_destroy( wid );
   mapedit_wid = 0;
}

static void mapedit_clear( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   mapedit_deselect();
}

// Only the count is cleared. The array stays allocated for reuse, and the last clicked system
// keeps its marker and presence text.
void mapedit_deselect( void )
{
   mapedit_nsys = 0;
   if ( mapedit_wid == 0 )
      return;
   window_modifyText( mapedit_wid, "txtSelected", _( "No selection" ) );
   window_modifyText( mapedit_wid, "txtCurrentNumSystems", "0" );
}

// Appends without checking MAPEDIT_MAX_SYSTEMS, so callers compare the count first. Capacity
// doubles from 2, which gives 2, 4, 8 and so on up to 128 for a full selection of 100.
static void mapedit_selectAdd( StarSystem *sys )
{
   if ( mapedit_nsys >= mapedit_msys ) {
      mapedit_msys = ( mapedit_msys == 0 ) ? 2 : 2 * mapedit_msys;
      mapedit_sys  = (StarSystem **)realloc( mapedit_sys,
                                             sizeof( StarSystem * ) * mapedit_msys );
   }
   mapedit_sys[mapedit_nsys++] = sys;
}

/* The system clicked last, or null (an index survives the stack moving). */
static StarSystem *mapedit_lastClicked( void )
{
   int i = mapedit_iLastClickedSystem;
   return ( i >= 0 && i < array_size( systems_stack ) ) ? &systems_stack[i] : NULL;
}

// A click counts as the last one even when it deselects the system or when the selection is
// already full, so the presence text follows the mouse rather than the selection.
void mapedit_toggleSys( StarSystem *sys )
{
   if ( sys >= systems_stack && sys < systems_stack + array_size( systems_stack ) )
      mapedit_iLastClickedSystem = (int)( sys - systems_stack );
   for ( int i = 0; i < mapedit_nsys; i++ )
      if ( mapedit_sys[i] == sys ) {
         // The count drops before the move, so the length covers just the entries after the
         // removed one. Removing index 1 of 5 leaves a count of 4 and moves 3 pointers, which
         // keeps the order of the rest.
         mapedit_nsys--;
         memmove( &mapedit_sys[i], &mapedit_sys[i + 1],
                  sizeof( StarSystem * ) * ( mapedit_nsys - i ) );
         mapedit_selectText();
         return;
      }
   if ( mapedit_nsys < MAPEDIT_MAX_SYSTEMS )
      mapedit_selectAdd( sys );
   mapedit_selectText();
}

// Rebuilds all the texts that depend on the selection or on the last click. Code that changes the
// selection through mapedit_selectAdd has to call this afterwards, because adding does not refresh
// the window.
static void mapedit_selectText( void )
{
   if ( mapedit_wid == 0 )
      return;
   char   buf[1024];
   size_t l = 0;
   buf[0]   = '\0';
   // snprintf returns the length it would have needed, so l can pass the buffer size when the
   // names do not fit. The loop test then stops before sizeof( buf ) - l could wrap around, and
   // the list is shown cut off.
   for ( int i = 0; i < mapedit_nsys && l < sizeof( buf ); i++ )
      l += snprintf( &buf[l], sizeof( buf ) - l, "%s%s", ( i > 0 ) ? ", " : "",
                     mapedit_sys[i]->name );
   window_modifyText( mapedit_wid, "txtSelected",
                      ( mapedit_nsys > 0 ) ? buf : _( "No selection" ) );
   snprintf( buf, sizeof( buf ), "%d", mapedit_nsys );
   window_modifyText( mapedit_wid, "txtCurrentNumSystems", buf );

   const StarSystem *last = mapedit_lastClicked();
   if ( last != NULL ) {
      map_updateFactionPresence( mapedit_wid, "txtPresence", last, 1 );
      snprintf( buf, sizeof( buf ), _( "Presence (%s)" ), last->name );
      window_modifyText( mapedit_wid, "txtSPresence", buf );
   } else {
      window_modifyText( mapedit_wid, "txtSPresence", _( "Presence" ) );
      window_modifyText( mapedit_wid, "txtPresence", _( "No system yet clicked" ) );
   }
}

static void mapedit_buttonZoom( unsigned int wid, const char *name )
{
   (void)wid;
   // The offset is turned into galaxy units with the old zoom and back into pixels with the new
   // one, so the point at the centre of the canvas stays put. An offset of 120 at zoom 1 becomes
   // 144 at zoom 1.2. At a limit the zoom and the offset both keep their values.
   mapedit_xpos /= mapedit_zoom;
   mapedit_ypos /= mapedit_zoom;
   if ( strcmp( name, "btnZoomIn" ) == 0 )
      mapedit_zoom = fmin( mapedit_zoom * MAPEDIT_ZOOM_STEP, MAPEDIT_ZOOM_MAX );
   else if ( strcmp( name, "btnZoomOut" ) == 0 )
      mapedit_zoom = fmax( mapedit_zoom / MAPEDIT_ZOOM_STEP, MAPEDIT_ZOOM_MIN );
   mapedit_xpos *= mapedit_zoom;
   mapedit_ypos *= mapedit_zoom;
   map_zoom = mapedit_zoom;
}

/* A circle outline with the marker shader. */
static void mapedit_ring( double x, double y, double r, const Colour *c )
{
   // glUniform calls act on the program in use, so the program must be bound before its parameters
   // are set.
   glUseProgram( shaders.circle.program );
   glUniform2f( shaders.circle.dimensions, (GLfloat)r, (GLfloat)r );
   glUniform1i( shaders.circle.parami, 0 );
   gl_renderShader( x, y, r, r, 0., &shaders.circle, c, 1 );
   glUseProgram( 0 );
}

static void mapedit_render( double x, double y, double w, double h, void *data )
{
   (void)data;
   // The system radius follows the zoom but stays within 6 to 20 pixels. Zoom 1 gives 8, the
   // largest zoom gives 20, and the smallest would give 3 and is raised to 6.
   double r  = fmin( fmax( round( 8. * mapedit_zoom ), 6. ), 20. );
   // Screen position of the galaxy's origin. Each system is drawn at this point plus its position
   // times the zoom, and mapedit_mouse uses the inverse of the same relation.
   double cx = round( x + w / 2. - mapedit_xpos );
   double cy = round( y + h / 2. - mapedit_ypos );
   sysedit_renderMap( x, y, w, h, cx, cy, r );
   for ( int i = 0; i < mapedit_nsys; i++ ) {
      const StarSystem *s = mapedit_sys[i];
      double sx = cx + s->pos.x * mapedit_zoom, sy = cy + s->pos.y * mapedit_zoom;
      mapedit_ring( sx, sy, 1.8 * r, &cRed );
      mapedit_ring( sx, sy, 2. * r, &cRed );
   }
   // The blue rings begin at 2.4 radii, outside the red ones at 1.8 and 2, so a system that is
   // both selected and last clicked shows both marks.
   if ( mapedit_lastClicked() != NULL ) {
      const StarSystem *s = mapedit_lastClicked();
      double sx = cx + s->pos.x * mapedit_zoom, sy = cy + s->pos.y * mapedit_zoom;
      for ( double k : { 2.4, 2.6, 2.8 } )
         mapedit_ring( sx, sy, k * r, &cBlue );
   }
}

int mapedit_mouse( unsigned int wid, SDL_Event *event, double mx, double my,
                   double w, double h, double rx, double ry, void *data )
{
   (void)wid;
   (void)data;
   // Only wheel and press events are tested against the canvas. Release and motion are handled
   // anywhere, so a drag continues past the edge and still ends when the button is let go outside.
   int inside = ( mx >= 0. && my >= 0. && mx < w && my < h );
   switch ( event->type ) {
   case SDL_MOUSEWHEEL:
      if ( !inside )
         return 0;
      mapedit_buttonZoom( 0, ( event->wheel.y > 0 ) ? "btnZoomIn" : "btnZoomOut" );
      return 1;
   case SDL_MOUSEBUTTONDOWN: {
      if ( !inside )
         return 0;
      if ( event->button.button == SDL_BUTTON_X1 || event->button.button == SDL_BUTTON_X2 ) {
         mapedit_buttonZoom( 0, ( event->button.button == SDL_BUTTON_X1 ) ? "btnZoomIn"
                                                                          : "btnZoomOut" );
         return 1;
      }
      // Converts the pointer to zoomed galaxy coordinates, the inverse of the drawing offset. With
      // a width of 800, an offset of 100 and zoom 1.2, a click at 420 gives 120, which matches a
      // system at x = 100.
      double ux = mx + mapedit_xpos - w / 2.;
      double uy = my + mapedit_ypos - h / 2.;
      for ( int i = 0; i < array_size( systems_stack ); i++ ) {
         StarSystem *sys = &systems_stack[i];
         double      dx  = sys->pos.x * mapedit_zoom - ux;
         double      dy  = sys->pos.y * mapedit_zoom - uy;
         // Compares squared distances, so a hit is anything closer than 15 pixels at any zoom.
         // Offsets of 9 and 11 give 202 and hit, while 9 and 12 give exactly 225 and miss. Where
         // systems overlap, the first one in systems_stack wins.
         if ( dx * dx + dy * dy < 225. ) {
            mapedit_toggleSys( sys );
            return 1;
         }
      }
      // Reached only when no system was hit, so a press on a system toggles it and never starts a
      // drag.
      mapedit_drag  = 1;
      mapedit_moved = 0.;
      return 0;
   }
   case SDL_MOUSEBUTTONUP:
      mapedit_drag = 0;
      return 0;
   case SDL_MOUSEMOTION:
      if ( mapedit_drag ) {
         // The content follows the pointer: moving right lowers the x offset. The y sign is
         // opposite because SDL reports downward motion as positive while the plane's y grows
         // upward.
         mapedit_xpos -= rx;
         mapedit_ypos += ry;
         mapedit_moved += fabs( rx ) + fabs( ry );
      }
      return 0;
   }
   return 0;
}

/* 1 when a jump is drawn by the map: both ends selected, neither hidden nor exit-only. */
static int mapedit_jumpMapped( const JumpPoint *jp )
{
   if ( jp->target == NULL || jp_isFlag( jp, JP_HIDDEN | JP_EXITONLY ) )
      return 0;
   // Only the target is looked up here, because mapedit_saveMap passes jumps of systems that are
   // selected themselves. With A and B selected and C not, A's jump to B is written and its jump
   // to C is left out.
   for ( int i = 0; i < mapedit_nsys; i++ )
      if ( mapedit_sys[i] == jp->target )
         return 1;
   return 0;
}

// Builds the document in memory and writes it to disk only once it is complete. The systems come
// from the current selection, the other values from the arguments. A rejected file name returns
// before anything is allocated.
int mapedit_saveMap( const char *file, const char *mapName, const char *desc,
                     uint64_t price, int rarity )
{
   char path[QFILE_PATH_MAX];
   if ( dsys_filePath( DEV_DIR_MAP, file, path ) != 0 )
      return -1;
   xmlDocPtr        doc;
   xmlTextWriterPtr w = xmlNewTextWriterDoc( &doc, 0 );
   if ( w == NULL ) {
      WARNR( "testXmlwriterDoc: Error creating the xml writer" );
      return -1;
   }
   xmlw_start( w );
   xmlw_startElem( w, "outfit" );
   xmlw_attr( w, "name", "%s", mapName );
   xmlw_startElem( w, "general" );
   xmlw_elem( w, "rarity", "%d", rarity );
   xmlw_elem( w, "mass", "%d", 0 );
   xmlw_elem( w, "price", "%" PRIu64, price );
   xmlw_elem( w, "description", "%s", desc );
   xmlw_elem( w, "gfx_store", "%s", "map.webp" );
   xmlw_endElem( w );
   xmlw_startElem( w, "specific" );
   xmlw_attr( w, "type", "%s", "map" );
   for ( int i = 0; i < mapedit_nsys; i++ ) {
      const StarSystem *s = mapedit_sys[i];
      xmlw_startElem( w, "sys" );
      xmlw_attr( w, "name", "%s", s->name );
      for ( int k = 0; k < array_size( s->jumps ); k++ )
         if ( mapedit_jumpMapped( &s->jumps[k] ) )
            xmlw_elem( w, "jump", "%s", s->jumps[k].target->name );
      // Planets without the real flag are left out of the map.
      for ( int k = 0; k < array_size( s->planets ); k++ )
         if ( s->planets[k]->real )
            xmlw_elem( w, "asset", "%s", s->planets[k]->name );
      xmlw_endElem( w );
   }
   xmlw_endElem( w );
   xmlw_endElem( w );
   // The document is separate from the writer that fills it, so it is freed here on failure as
   // well as after saving.
   if ( xmlw_finish( w ) != 0 ) {
      xmlFreeDoc( doc );
      return -1;
   }
   int ret = dsys_saveDoc( doc, path );
   xmlFreeDoc( doc );
   return ret;
}

static void mapedit_btnSaveMapAs( unsigned int wid, const char *name )
{
   (void)name;
   const char *file  = window_getInput( wid, "inpFileName" );
   const char *mname = window_getInput( wid, "inpMapName" );
   const char *desc  = window_getInput( wid, "inpDescription" );
   const char *price = window_getInput( wid, "inpPrice" );
   const char *rar   = window_getInput( wid, "inpRarity" );
   if ( !dsys_isBareName( file ) ) {
      dialogue_alert( _( "The file name must be a plain name, without '/' or '..'!" ) );
      return;
   }
   // A missing input counts as empty text or as 0. Text that does not start with a number also
   // gives 0 for the price and the rarity.
   if ( mapedit_saveMap( file, ( mname != NULL ) ? mname : "", ( desc != NULL ) ? desc : "",
                         ( price != NULL ) ? strtoull( price, NULL, 10 ) : 0,
                         ( rar != NULL ) ? atoi( rar ) : 0 ) != 0 )
      dialogue_alert( _( "Failed to save the map outfit '%s'!" ), file );
}

/* Parses a file of the pack's map directory, or null. */
static xmlDocPtr mapedit_parse( const char *file )
{
   char   path[PATH_MAX];
   size_t len;
   snprintf( path, sizeof( path ), MAP_DIR "%s", file );
   char *buf = qdata_read( path, &len );
   if ( buf == NULL )
      return NULL;
   xmlDocPtr doc = xmlParseMemory( buf, (int)len );
   // The parsed tree keeps its own copies of the text, so the buffer can go at once. The caller
   // frees the returned document.
   free( buf );
   return doc;
}

/* Reads one map outfit's entry; 0, or -1 when the file is no map outfit. */
static int mapedit_readInfo( const char *file, MapOutfitInfo *info )
{
   xmlDocPtr doc = mapedit_parse( file );
   if ( doc == NULL )
      return -1;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   int        ret  = -1;
   if ( root != NULL && xml_isNode( root, "outfit" ) ) {
      *info          = MapOutfitInfo{};
      info->mapName  = xml_nodeProp( root, "name" );
      // Price used when the file has no price element. The other numbers start at zero from the
      // reset above.
      info->price    = 1000;
      for ( xmlNodePtr n = root->children; n != NULL; n = n->next ) {
         if ( xml_isNode( n, "general" ) ) {
            for ( xmlNodePtr c = n->children; c != NULL; c = c->next ) {
               const char *t = xml_get( c );
               // Only the first description is kept, as a second copy would leak the first. An
               // empty element becomes empty text, so the field is never null for a listed map.
               if ( xml_isNode( c, "description" ) && info->description == NULL )
                  info->description = strdup( ( t != NULL ) ? t : "" );
               else if ( xml_isNode( c, "price" ) )
                  info->price = xml_getInteger( c, NULL, -XML_PRICE_MAX, XML_PRICE_MAX, 0 );
               else if ( xml_isNode( c, "rarity" ) )
                  info->rarity = xml_getInt( c );
            }
         } else if ( xml_isNode( n, "specific" ) ) {
            char *type = xml_nodeProp( n, "type" );
            // A section of another type leaves the count at zero, which makes the file fail the
            // test below.
            if ( type != NULL && strcmp( type, "map" ) == 0 )
               for ( xmlNodePtr c = n->children; c != NULL; c = c->next )
                  info->numSystems += xml_isNode( c, "sys" );
            free( type );
            // Only the first specific section counts, and reading stops there, so a general
            // section placed after it is not read.
            break;
         }
      }
      if ( info->numSystems > 0 && info->mapName != NULL ) {
         info->fileName = strdup( file );
         if ( info->description == NULL )
            info->description = strdup( "" );
         ret = 0;
      } else {
         // Frees what was gathered for a rejected file. The pointers in info are not cleared, so
         // the caller must not use the entry after -1.
         free( info->mapName );
         free( info->description );
      }
   }
   xmlFreeDoc( doc );
   return ret;
}

// Replaces the whole list. Files that mapedit_readInfo rejects are skipped without a message, and
// the strings of accepted entries pass to mapList, where mapsList_free releases them.
void mapedit_scanMaps( void )
{
   mapsList_free();
   mapList      = array_create( MapOutfitInfo );
   char **files = PHYSFS_enumerateFiles( MAP_DIR );
   for ( char **f = files; f != NULL && *f != NULL; f++ ) {
      MapOutfitInfo info;
      if ( mapedit_readInfo( *f, &info ) == 0 )
         array_push_back( &mapList, info );
   }
   PHYSFS_freeList( files );
}

// Reads the file again rather than relying on the scan, and goes on only if the outfit's name
// still equals the listed one. Until that check passes the selection is untouched, so a failed
// load loses nothing. The texts of the window are left for the caller to refresh.
int mapedit_loadMap( const MapOutfitInfo *info )
{
   xmlDocPtr doc = mapedit_parse( info->fileName );
   if ( doc == NULL )
      return -1;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   char      *name = ( root != NULL && xml_isNode( root, "outfit" ) )
                        ? xml_nodeProp( root, "name" ) : NULL;
   int        ret  = -1;
   if ( name != NULL && strcmp( name, info->mapName ) == 0 ) {
      mapedit_deselect();
      xmlNodePtr n = root->children;
      while ( n != NULL && !xml_isNode( n, "specific" ) )
         n = n->next;
      // Only the system names are used. The jumps and assets stored in the file are ignored, and
      // saving derives them anew from the selection. Names not found in systems_stack are skipped,
      // and reading stops once 100 systems are selected.
      for ( xmlNodePtr c = ( n != NULL ) ? n->children : NULL;
            c != NULL && mapedit_nsys < MAPEDIT_MAX_SYSTEMS; c = c->next ) {
         if ( !xml_isNode( c, "sys" ) )
            continue;
         char *sname = xml_nodeProp( c, "name" );
         for ( int i = 0; sname != NULL && i < array_size( systems_stack ); i++ )
            if ( strcmp( systems_stack[i].name, sname ) == 0 ) {
               mapedit_selectAdd( &systems_stack[i] );
               break;
            }
         free( sname );
      }
      free( mapedit_sLoadMapName );
      mapedit_sLoadMapName = strdup( info->mapName );
      ret                  = 0;
   }
   free( name );
   xmlFreeDoc( doc );
   return ret;
}

static const MapOutfitInfo *mapedit_chosen( unsigned int wid )
{
   int pos = toolkit_getListPos( wid, "lstMapOutfits" );
   // Also covers the empty list: its placeholder row has position 0 while mapList has size 0, so
   // nothing is chosen.
   if ( pos < 0 || pos >= array_size( mapList ) )
      return NULL;
   return &mapList[pos];
}

static void mapedit_loadMapMenu_update( unsigned int wid, const char *name )
{
   (void)name;
   const MapOutfitInfo *m = mapedit_chosen( wid );
   if ( m == NULL )
      return;
   // Long descriptions are cut to fit this buffer. That affects the preview only, since loading
   // passes the full text on.
   char buf[4096];
   snprintf( buf, sizeof( buf ),
             _( "File Name:\n   %s\nMap name:\n   %s\nDescription:\n   %s\nSystems:\n   %i" ),
             m->fileName, m->mapName, m->description, m->numSystems );
   window_modifyText( wid, "txtMapInfo", buf );
}

static void mapedit_loadMapMenu_close( unsigned int wid, const char *name )
{
   (void)name;
   window_destroy( wid );
   mapedit_widLoad = 0;
}

static void mapedit_loadMapMenu_load( unsigned int wid, const char *name )
{
   // Here wid is the load window, while the fields to fill belong to the editor in mapedit_wid. If
   // nothing is chosen or the load fails, the function returns early and the load window stays
   // open.
   const MapOutfitInfo *m = mapedit_chosen( wid );
   if ( m == NULL || mapedit_loadMap( m ) != 0 )
      return;
   char buf[64];
   window_setInput( mapedit_wid, "inpFileName", m->fileName );
   window_setInput( mapedit_wid, "inpMapName", m->mapName );
   window_setInput( mapedit_wid, "inpDescription", m->description );
   snprintf( buf, sizeof( buf ), "%" PRId64, m->price );
   window_setInput( mapedit_wid, "inpPrice", buf );
   snprintf( buf, sizeof( buf ), "%i", m->rarity );
   window_setInput( mapedit_wid, "inpRarity", buf );
   mapedit_selectText();
   snprintf( buf, sizeof( buf ), "%d", m->numSystems );
   window_modifyText( mapedit_wid, "txtCurrentNumSystems", buf );
   mapedit_loadMapMenu_close( wid, name );
}

static void mapedit_btnOpen( unsigned int wid_unused, const char *name )
{
   (void)wid_unused;
   (void)name;
   unsigned int wid = window_createFlags( "wdwOpenMapOutfit", _( "Open Map Outfit" ),
                                          -1, -1, 800, 500, 0 );
   mapedit_widLoad = wid;
   window_setAccept( wid, mapedit_loadMapMenu_load );
   window_setCancel( wid, mapedit_loadMapMenu_close );
   // The scan must come before the rows are built. They are created in the order of mapList, which
   // lets mapedit_chosen use the list position directly as an index.
   mapedit_scanMaps();

   int    n     = array_size( mapList );
   // At least one row is allocated, because an empty list still shows a placeholder.
   char **items = (char **)malloc( sizeof( char * ) * ( ( n > 0 ) ? n : 1 ) );
   for ( int i = 0; i < n; i++ )
      items[i] = strdup( mapList[i].mapName );
   if ( n == 0 )
      items[0] = strdup( _( "None" ) );
   window_addText( wid, -20, -40, 300, 340, 0, "txtMapInfo", NULL, NULL, NULL );
   int rowh = gl_defFont.h + 2;
   // The height is rounded down to whole rows. With a row height of 14 the remainder is 12, so the
   // list is 378 high and shows 27 rows.
   window_addList( wid, 20, -50, 440, 390 - 390 % rowh, "lstMapOutfits", items,
                   ( n > 0 ) ? n : 1, 0, mapedit_loadMapMenu_update,
                   mapedit_loadMapMenu_load );
   window_addButtonKey( wid, -20, 70, 80, 30, "btnLoad", "&Load",
                        mapedit_loadMapMenu_load, SDLK_l );
   window_addButton( wid, -20, 20, 80, "btnBack", "Back", mapedit_loadMapMenu_close, 0 );
   window_addButton( wid, 20, 20, 80, "btnDelete", "Del", mapedit_loadMapMenu_close, 0 );
   if ( n > 0 )
      mapedit_loadMapMenu_update( wid, "lstMapOutfits" );
}
