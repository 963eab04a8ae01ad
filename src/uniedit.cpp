/*
 * Universe editor: the galaxy plane, its selection and drag rules, system
 * creation, renaming and jump toggling.  The property window and the find
 * dialogue live in uniedit_edit.cpp.
 */
#include "uniedit.h"

#include <ctype.h>
#include <math.h>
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
#include "opengl_render.h"
#include "qorv.h"
#include "sysedit.h"
#include "toolkit.h"
#include "unidiff.h"

#define UNIEDIT_DRAG_THRESHOLD 300 /* ms before a press becomes a drag. */
#define UNIEDIT_MOVE_THRESHOLD 10  /* Pixels of travel that make a drag. */
#define UNIEDIT_CLICK_THRESHOLD 600 /* ms between the presses of a double click. */

// Zero while the editor is closed. The selection functions test it before they touch a widget, so
// they also work without the window.
unsigned int uniedit_wid     = 0;
unsigned int uniedit_widEdit = 0;
unsigned int uniedit_mode    = UNIEDIT_DEFAULT;
// Owned array of borrowed pointers into systems_stack. The first uniedit_nsys entries are in use
// and uniedit_msys is the allocated count. Growth of systems_stack can leave the pointers stale,
// so the selection has to be emptied first.
StarSystem **uniedit_sys     = NULL;
int          uniedit_nsys    = 0;
int          uniedit_msys    = 0;
double       uniedit_zoom    = 1.;
// Pan of the view in screen pixels, already multiplied by the zoom, so a zoom change must rescale
// it.
double       uniedit_xpos    = 0.;
double       uniedit_ypos    = 0.;
// Set while a press on empty space pans the view; uniedit_dragSys is its counterpart for moving
// the selected systems.
int          uniedit_drag    = 0;
int          uniedit_dragSys = 0;
// The system pressed when it was already selected, whose click is settled on release. Null when
// the press itself selected the system or hit empty space.
StarSystem  *uniedit_tsys    = NULL;
// What a click on uniedit_tsys does on release: 0 takes it out of the selection, -1 makes it the
// only one selected.
int          uniedit_tadd    = 0;
Uint32       uniedit_dragTime = 0;
// Pixels travelled since the last press, summed over both axes. It keeps its value after the
// release because the double click test reads it at the next press.
int          uniedit_moved   = 0;
double       uniedit_mx      = 0.;
double       uniedit_my      = 0.;

static int  uniedit_keys( unsigned int wid, SDL_Keycode key, SDL_Keymod mod );
static void uniedit_render( double x, double y, double w, double h, void *data );
static void uniedit_renderOverlay( double x, double y, double w, double h,
                                   void *data );
static void uniedit_btnJump( unsigned int wid, const char *name );
static void uniedit_btnRename( unsigned int wid, const char *name );
static void uniedit_btnNewSys( unsigned int wid, const char *name );

// Turns a name into a file name stem: letters become lower case, spaces become underscores, and
// punctuation, control and non-ASCII bytes are dropped. "Gamma-7 Pol" gives "gamma7_pol". An
// underscore counts as punctuation, so "A_B" gives "ab". Null or a name with nothing usable gives
// an empty string. The caller frees the result.
char *uniedit_nameFilter( const char *name )
{
   size_t len = ( name != NULL ) ? strlen( name ) : 0;
   // The output is at most as long as the input, and the zeroed buffer supplies the terminator.
   char  *out = (char *)calloc( len + 1, 1 );
   size_t j   = 0;
   for ( size_t i = 0; i < len; i++ ) {
      unsigned char c = (unsigned char)name[i];
      if ( c < 32 || c > 126 || ispunct( c ) )
         continue;
      out[j++] = ( c == ' ' ) ? '_' : (char)tolower( c );
   }
   return out;
}

/* Drops queued price refreshes: the planets they name may have changed. */
static void uniedit_dropEconomy( void )
{
   if ( econ_initialised )
      econ_queued = 0;
}

// Applied diffs are undone before anything else is set up, so that the systems shown, edited and
// saved do not carry their changes. Queued price refreshes are dropped after that, since undoing
// diffs can change planets.
void uniedit_open( void )
{
   pause_game();
   // Kept equal to uniedit_zoom, here and in uniedit_buttonZoom.
   map_zoom = 1.;
   diff_clear();
   uniedit_dropEconomy();

   uniedit_mode     = UNIEDIT_DEFAULT;
   uniedit_drag     = 0;
   uniedit_dragSys  = 0;
   uniedit_tsys     = NULL;
   uniedit_zoom     = 1.;
   uniedit_xpos     = 0.;
   uniedit_ypos     = 0.;

   unsigned int wid = window_createFlags( "wdwUniverseEditor", _( "Universe Editor" ),
                                          -1, -1, -1, -1, 0 );
   uniedit_wid = wid;
   window_setKeyHandler( wid, uniedit_keys );
   int sw, sh;
   window_dimWindow( wid, &sw, &sh );

   window_addButtonKey( wid, -20, 20, 80, 30, "btnClose", _( "E&xit" ),
                        uniedit_close, SDLK_x );
   window_addButton( wid, -20, 70, 80, "btnSave", _( "Save All" ), uniedit_save, 0 );
   window_addButtonKey( wid, -20, 170, 80, 30, "btnJump", _( "&Jump" ),
                        uniedit_btnJump, SDLK_j );
   window_addButtonKey( wid, -20, 220, 80, 30, "btnRename", _( "&Rename" ),
                        uniedit_btnRename, SDLK_r );
   window_addButtonKey( wid, -20, 270, 80, 30, "btnEdit", _( "&Edit" ),
                        uniedit_btnEdit, SDLK_e );
   window_addButtonKey( wid, -20, 320, 80, 30, "btnNew", _( "&New Sys" ),
                        uniedit_btnNewSys, SDLK_n );
   window_addButtonKey( wid, -20, 370, 80, 30, "btnOpen", _( "&Open" ),
                        uniedit_btnOpen, SDLK_o );
   window_addButtonKey( wid, -20, 420, 80, 30, "btnFind", _( "&Find" ),
                        uniedit_btnFind, SDLK_f );
   window_addButton( wid, 40, 20, 30, "btnZoomIn", "+", uniedit_buttonZoom, 0 );
   window_addButton( wid, 80, 20, 30, "btnZoomOut", "-", uniedit_buttonZoom, 0 );
   window_addCheckbox( wid, -150, 25, sw / 2 - 150, 20, "chkEditAutoSave",
                       _( "Automatically save changes" ), uniedit_autosave,
                       conf.devautosave );

   int s = gl_smallFont.h;
   window_addText( wid, -20, -40, 100, 20, 0, "txtSNebula", &gl_smallFont, NULL,
                   _( "Nebula:" ) );
   window_addText( wid, -10, -s - 45, 110, 60, 0, "txtNebula", &gl_smallFont,
                   NULL, _( "N/A" ) );
   window_addText( wid, -20, -100, 100, 20, 0, "txtSPresence", &gl_smallFont,
                   NULL, _( "Presence:" ) );
   window_addText( wid, -10, -s - 105, 110, 140, 0, "txtPresence", &gl_smallFont,
                   NULL, _( "N/A" ) );
   window_addText( wid, 140, 10, sw / 2 - 140, 30, 0, "txtSelected",
                   &gl_smallFont, NULL, NULL );

   window_addCust( wid, 20, -40, sw - 150, sh - 100, "cstSysEdit", 1,
                   uniedit_render, uniedit_mouse, NULL );
   window_custSetOverlay( wid, "cstSysEdit", uniedit_renderOverlay );
   window_custSetClipping( wid, "cstSysEdit", 1 );

   // Has to come after uniedit_wid is set and the widgets exist, because it disables buttons and
   // fills in the texts created above.
   uniedit_deselect();
}

// Deselecting comes first, while the widgets still exist and before the array is freed. Pointer
// and capacity are reset together so that the next uniedit_selectAdd allocates afresh.
void uniedit_close( unsigned int wid, const char *name )
{
   (void)name;
   uniedit_deselect();
   free( uniedit_sys );
   uniedit_sys  = NULL;
   uniedit_msys = 0;
   // Dragging a system changes only its position, so the jumps are rebuilt here to match the final
   // layout.
   systems_reconstructJumps();
   if ( paused )
      unpause_game();
   window_close( wid, name );
   uniedit_wid = 0;
}

void uniedit_save( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   int failed = dsys_saveAll();
   if ( failed > 0 )
      dialogue_alert( n_( "%d file could not be written!",
                          "%d files could not be written!", failed ),
                      failed );
}

void uniedit_autosave( unsigned int wid, const char *name )
{
   conf.devautosave = window_checkboxState( wid, name );
}

/* Writes a system when autosave is on, telling the developer of a failure. */
static void uniedit_autoSaveSys( StarSystem *sys )
{
   if ( conf.devautosave && dsys_saveSystem( sys ) != 0 )
      dialogue_alert( _( "Failed to save the Star System '%s'!" ), sys->name );
}

// Escape abandons a pending jump or new system click and leaves the selection as it is.
static int uniedit_keys( unsigned int wid, SDL_Keycode key, SDL_Keymod mod )
{
   (void)wid;
   (void)mod;
   if ( key == SDLK_ESCAPE ) {
      uniedit_mode = UNIEDIT_DEFAULT;
      return 1;
   }
   return 0;
}

/* The disk radius in pixels at the editor's zoom. */
static double uniedit_sysRadius( void )
{
   // Eight pixels at zoom 1, held between 6 and 20: zoom 0.5 gives 4 and is raised to 6, zoom 3
   // gives 24 and is cut to 20.
   double r = round( 8. * uniedit_zoom );
   return fmin( fmax( r, 6. ), 20. );
}

static void uniedit_render( double x, double y, double w, double h, void *data )
{
   (void)data;
   double r  = uniedit_sysRadius();
   // Screen position of the universe's origin; a system is drawn at this point plus its position
   // times the zoom. uniedit_mouse inverts the same mapping, so the two must change together.
   double cx = round( x + w / 2. - uniedit_xpos );
   double cy = round( y + h / 2. - uniedit_ypos );
   sysedit_renderMap( x, y, w, h, cx, cy, r );
   for ( int i = 0; i < uniedit_nsys; i++ ) {
      const StarSystem *sys = uniedit_sys[i];
      gl_drawCircle( cx + sys->pos.x * uniedit_zoom, cy + sys->pos.y * uniedit_zoom,
                     1.5 * r, &cWhite, 0 );
   }
}

static void uniedit_renderOverlay( double x, double y, double w, double h,
                                   void *data )
{
   (void)w;
   (void)h;
   (void)data;
   const char *tip = NULL;
   if ( uniedit_mode == UNIEDIT_JUMP )
      tip = _( "Click to toggle jump route" );
   else if ( uniedit_mode == UNIEDIT_NEWSYS )
      tip = _( "Click to add a new system" );
   // The stored pointer position is relative to the widget, so the widget's own corner is added.
   if ( tip != NULL )
      toolkit_drawAltText( (int)( x + uniedit_mx ), (int)( y + uniedit_my ), tip );
}

// Zooms about the centre of the view. The pan is taken back to universe units with the old zoom
// and scaled again with the new one: a pan of 300 at zoom 1 would become 450 at zoom 1.5. The
// mouse wheel comes through here too, passing a button name and window 0.
void uniedit_buttonZoom( unsigned int wid, const char *name )
{
   (void)wid;
   uniedit_xpos /= uniedit_zoom;
   uniedit_ypos /= uniedit_zoom;
   if ( strcmp( name, "btnZoomIn" ) == 0 )
      uniedit_zoom = fmin( uniedit_zoom * UNIEDIT_ZOOM_STEP, UNIEDIT_ZOOM_MAX );
   else if ( strcmp( name, "btnZoomOut" ) == 0 )
      uniedit_zoom = fmax( uniedit_zoom / UNIEDIT_ZOOM_STEP, UNIEDIT_ZOOM_MIN );
   uniedit_xpos *= uniedit_zoom;
   uniedit_ypos *= uniedit_zoom;
   map_zoom = uniedit_zoom;
}

static int uniedit_isSelected( const StarSystem *sys )
{
   for ( int i = 0; i < uniedit_nsys; i++ )
      if ( uniedit_sys[i] == sys )
         return 1;
   return 0;
}

/* Removes one system from the selection; -1 when it was not there. */
static int uniedit_selectRm( StarSystem *sys )
{
   for ( int i = 0; i < uniedit_nsys; i++ )
      if ( uniedit_sys[i] == sys ) {
         // The count drops first, so it also gives the number of entries to shift: removing index
         // 1 of 4 leaves a count of 3 and moves 2 pointers. The order of the rest is kept.
         uniedit_nsys--;
         memmove( &uniedit_sys[i], &uniedit_sys[i + 1],
                  sizeof( StarSystem * ) * ( uniedit_nsys - i ) );
         if ( uniedit_nsys == 0 )
            uniedit_deselect();
         else
            uniedit_selectText();
         return 0;
      }
   WARN( _( "Trying to remove system '%s' from selection when not selected." ),
         sys->name );
   return -1;
}

/* The first system whose disk holds the pointer (view pixels), or null. */
static StarSystem *uniedit_sysAt( double ux, double uy )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem *sys = &systems_stack[i];
      double      dx  = sys->pos.x * uniedit_zoom - ux;
      double      dy  = sys->pos.y * uniedit_zoom - uy;
      // The reach is 15 pixels at every zoom, whatever the drawn radius. The bound is exclusive:
      // an offset of 9 by 12 gives 81 + 144 = 225 and misses.
      if ( dx * dx + dy * dy < 225. )
         return sys;
   }
   return NULL;
}

/* Asks for a new system's name until it is accepted or cancelled. */
static void uniedit_askNewSys( double x, double y )
{
   // A cancelled prompt ends the loop, while a rejected name shows the reason and asks again. The
   // position is in universe units.
   for ( ;; ) {
      char *name = dialogue_inputRaw( _( "New Star System Creation" ), 1, 32,
                                      _( "What do you want to name the new system?" ) );
      if ( name == NULL ) {
         dialogue_alert( _( "Star System creation aborted!" ) );
         return;
      }
      const char *err = uniedit_checkSysName( name, NULL );
      if ( err != NULL ) {
         dialogue_alert( "%s", err );
         free( name );
         continue;
      }
      uniedit_newSys( name, x, y );
      free( name );
      return;
   }
}

// Wheel and press events count only inside the widget and then return 1. Releases and motion are
// handled wherever the pointer is, so a drag that leaves the widget still continues and ends; they
// return 0.
int uniedit_mouse( unsigned int wid, SDL_Event *event, double mx, double my,
                   double w, double h, double rx, double ry, void *data )
{
   (void)wid;
   (void)data;
   int    inside = ( mx >= 0. && my >= 0. && mx < w && my < h );
   Uint32 now    = qorv_ticks();
   int    ctrl   = ( SDL_GetModState() & KMOD_CTRL ) != 0;

   switch ( event->type ) {
   case SDL_MOUSEWHEEL:
      if ( !inside )
         return 0;
      uniedit_buttonZoom( 0, ( event->wheel.y > 0 ) ? "btnZoomIn" : "btnZoomOut" );
      return 1;

   case SDL_MOUSEBUTTONDOWN: {
      if ( !inside )
         return 0;
      // Pointer offset from the universe's origin in zoomed pixels. With a width of 800, a pan of
      // 100 and the pointer at 500 this gives 200, which is universe x 100 at zoom 2.
      double ux = mx + uniedit_xpos - w / 2.;
      double uy = my + uniedit_ypos - h / 2.;
      // Tested before looking for a system, so a click on top of an existing one still creates a
      // new one. The mode ends even when the naming is cancelled.
      if ( uniedit_mode == UNIEDIT_NEWSYS ) {
         uniedit_askNewSys( ux / uniedit_zoom, uy / uniedit_zoom );
         uniedit_mode = UNIEDIT_DEFAULT;
         return 1;
      }
      StarSystem *sys = uniedit_sysAt( ux, uy );
      if ( sys != NULL && uniedit_isSelected( sys ) ) {
         // uniedit_dragTime still holds the time of the previous press, so this is a second press
         // on the sole selected system with little travel between. The unsigned subtraction stays
         // right when the tick counter wraps.
         if ( now - uniedit_dragTime < UNIEDIT_CLICK_THRESHOLD &&
              uniedit_moved < UNIEDIT_MOVE_THRESHOLD && uniedit_nsys == 1 ) {
            // Ends any system drag before the other editor opens, so later motion does not move
            // the system.
            uniedit_dragSys = 0;
            uniedit_btnOpen( 0, NULL );
            return 1;
         }
         // The selection is left alone until the release, since this press may start a drag of the
         // whole group. uniedit_tadd records what to do if it proves to be a click.
         if ( uniedit_mode == UNIEDIT_DEFAULT ) {
            uniedit_dragSys  = 1;
            uniedit_tsys     = sys;
            uniedit_tadd     = ctrl ? 0 : -1;
            uniedit_dragTime = now;
            uniedit_moved    = 0;
         }
      } else if ( sys != NULL && uniedit_mode == UNIEDIT_DEFAULT ) {
         if ( !ctrl )
            uniedit_deselect();
         // An unselected system joins at once, replacing the selection unless Ctrl is held. The
         // null uniedit_tsys tells the release that nothing is left to decide.
         uniedit_selectAdd( sys );
         uniedit_dragSys  = 1;
         uniedit_tsys     = NULL;
         uniedit_dragTime = now;
         uniedit_moved    = 0;
      } else if ( sys != NULL && uniedit_mode == UNIEDIT_JUMP ) {
         // Selected systems were caught by the first branch, so the target here is outside the
         // selection. Pressing a selected system leaves the jump mode on.
         uniedit_toggleJump( sys );
         uniedit_mode = UNIEDIT_DEFAULT;
      } else if ( sys == NULL && uniedit_mode == UNIEDIT_DEFAULT && !ctrl ) {
         uniedit_drag     = 1;
         uniedit_dragTime = now;
         uniedit_moved    = 0;
         uniedit_tsys     = NULL;
      }
      return 1;
   }

   case SDL_MOUSEBUTTONUP: {
      // Both limits must hold: a long press without travel, or a quick flick of 10 pixels or more,
      // counts as a drag and leaves the selection alone.
      int click = ( now - uniedit_dragTime < UNIEDIT_DRAG_THRESHOLD &&
                    uniedit_moved < UNIEDIT_MOVE_THRESHOLD );
      if ( uniedit_drag ) {
         if ( click )
            uniedit_deselect();
         uniedit_drag = 0;
      }
      if ( uniedit_dragSys ) {
         if ( click && uniedit_tsys != NULL ) {
            if ( uniedit_tadd == 0 )
               uniedit_selectRm( uniedit_tsys );
            else {
               uniedit_deselect();
               uniedit_selectAdd( uniedit_tsys );
            }
         }
         uniedit_dragSys = 0;
         // Runs after the click has been settled, so it covers the systems selected now. It also
         // runs after a plain click, with no position changed.
         for ( int i = 0; i < uniedit_nsys; i++ )
            uniedit_autoSaveSys( uniedit_sys[i] );
      }
      return 0;
   }

   case SDL_MOUSEMOTION:
      uniedit_mx = mx;
      uniedit_my = my;
      if ( uniedit_drag ) {
         // The plane follows the pointer. The signs differ because ry grows down the screen while
         // the plane's y grows upwards.
         uniedit_xpos -= rx;
         uniedit_ypos += ry;
         uniedit_moved += (int)( fabs( rx ) + fabs( ry ) );
      } else if ( uniedit_dragSys && uniedit_nsys > 0 ) {
         // Small jitters of a click must not move systems. Motion before the threshold is dropped,
         // not caught up: after two events of 6 pixels within 300 ms, the third is the first to
         // move anything.
         if ( uniedit_moved > UNIEDIT_MOVE_THRESHOLD ||
              now - uniedit_dragTime > UNIEDIT_DRAG_THRESHOLD )
            for ( int i = 0; i < uniedit_nsys; i++ ) {
               // Pixels become universe units, so 30 pixels at zoom 2 move a system by 15.
               uniedit_sys[i]->pos.x += rx / uniedit_zoom;
               uniedit_sys[i]->pos.y -= ry / uniedit_zoom;
            }
         uniedit_moved += (int)( fabs( rx ) + fabs( ry ) );
      }
      return 0;
   }
   return 0;
}

// Does not look for duplicates: the caller makes sure the system is not selected yet, or empties
// the selection first.
void uniedit_selectAdd( StarSystem *sys )
{
   // Capacity goes 2, 4, 8 and so on; realloc on the null pointer makes the first allocation.
   if ( uniedit_nsys >= uniedit_msys ) {
      uniedit_msys = ( uniedit_msys == 0 ) ? 2 : 2 * uniedit_msys;
      uniedit_sys  = (StarSystem **)realloc( uniedit_sys,
                                             sizeof( StarSystem * ) * uniedit_msys );
   }
   uniedit_sys[uniedit_nsys++] = sys;
   uniedit_selectText();
   if ( uniedit_wid == 0 )
      return;
   window_enableButton( uniedit_wid, "btnJump" );
   window_enableButton( uniedit_wid, "btnRename" );
   window_enableButton( uniedit_wid, "btnEdit" );
   // Opening works on exactly one system, whereas the other actions accept several.
   if ( uniedit_nsys == 1 )
      window_enableButton( uniedit_wid, "btnOpen" );
   else
      window_disableButton( uniedit_wid, "btnOpen" );
}

// Resets only the count and keeps the array for reuse; uniedit_close is what frees it.
// uniedit_tsys is untouched, which the release handler relies on when it selects that system
// again.
void uniedit_deselect( void )
{
   uniedit_nsys = 0;
   if ( uniedit_wid == 0 )
      return;
   window_disableButton( uniedit_wid, "btnJump" );
   window_disableButton( uniedit_wid, "btnRename" );
   window_disableButton( uniedit_wid, "btnEdit" );
   window_disableButton( uniedit_wid, "btnOpen" );
   window_modifyText( uniedit_wid, "txtSelected", _( "No selection" ) );
   window_modifyText( uniedit_wid, "txtNebula", _( "N/A" ) );
   window_modifyText( uniedit_wid, "txtPresence", _( "N/A" ) );
}

// Brings the name list, presence and nebula texts in line with the selection. Call it after a
// selected system's name or presence changes.
void uniedit_selectText( void )
{
   if ( uniedit_nsys == 0 ) {
      uniedit_deselect();
      return;
   }
   if ( uniedit_wid == 0 )
      return;
   char   buf[4096];
   size_t l = 0;
   buf[0]   = '\0';
   // snprintf returns the length it wanted, so a cut-off list pushes l past the buffer: at 4090, a
   // piece of 20 makes it 4110. The loop test then stops before the remaining size could
   // underflow, and the text stays terminated.
   for ( int i = 0; i < uniedit_nsys && l < sizeof( buf ); i++ )
      l += snprintf( &buf[l], sizeof( buf ) - l, "%s%s", ( i > 0 ) ? ", " : "",
                     uniedit_sys[i]->name );
   window_modifyText( uniedit_wid, "txtSelected", buf );

   if ( uniedit_nsys > 1 ) {
      window_modifyText( uniedit_wid, "txtPresence", _( "Multiple selected" ) );
      window_modifyText( uniedit_wid, "txtNebula", _( "Multiple selected" ) );
      return;
   }
   const StarSystem *sys = uniedit_sys[0];
   map_updateFactionPresence( uniedit_wid, "txtPresence", sys, 1 );
   if ( sys->nebu_density > 0. ) {
      snprintf( buf, sizeof( buf ), _( "%G Density\n%G GW Volatility" ),
                sys->nebu_density, sys->nebu_volatility );
      window_modifyText( uniedit_wid, "txtNebula", buf );
   } else
      window_modifyText( uniedit_wid, "txtNebula", _( "None" ) );
}

void uniedit_btnOpen( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   // Also reached from a double click, not just from the button.
   if ( uniedit_nsys != 1 )
      return;
   sysedit_open( uniedit_sys[0] );
}

static void uniedit_btnJump( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   // Only arms the mode; uniedit_mouse does the work at the next suitable click, and Escape
   // cancels it.
   uniedit_mode = UNIEDIT_JUMP;
}

static void uniedit_btnNewSys( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   uniedit_mode = UNIEDIT_NEWSYS;
}

static void uniedit_btnRename( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   uniedit_renameSys();
}

// Lets dsys_nameClash read the names by index without knowing the system type.
static const char *uniedit_sysNameAt( int i ) { return systems_stack[i].name; }

// Returns null when the name can be used, else a message in a static buffer that the next call
// overwrites. Pass the system being renamed as self so that it does not clash with itself, or null
// for a new one.
const char *uniedit_checkSysName( const char *name, const StarSystem *self )
{
   static char msg[1024];
   int         same = 0;
   int clash = dsys_nameClash( name, array_size( systems_stack ), uniedit_sysNameAt,
                               ( self != NULL ) ? self->id : -1, &same );
   if ( clash == -1 )
      return NULL;
   if ( clash == -2 )
      snprintf( msg, sizeof( msg ), _( "The name '%s' gives no file name!" ), name );
   else if ( same )
      snprintf( msg, sizeof( msg ), _( "The Star System '%s' already exists!" ), name );
   else {
      // The names differ but reduce to the same file: "Sol-1" and "Sol1" both give "sol1". Here
      // clash is the index of the system that already has it.
      char *file = uniedit_nameFilter( name );
      snprintf( msg, sizeof( msg ),
                _( "The name '%s' would share the file '%s.xml' of the Star System '%s'!" ),
                name, file, systems_stack[clash].name );
      free( file );
   }
   return msg;
}

// Creates a system with default values at a position in universe units and makes it the sole
// selection. Returns null, with the old selection intact, when the name is rejected.
StarSystem *uniedit_newSys( const char *name, double x, double y )
{
   const char *err = uniedit_checkSysName( name, NULL );
   if ( err != NULL ) {
      WARN( "%s", err );
      return NULL;
   }
   /* The stack may move: the selection and the pressed system go first. */
   uniedit_deselect();
   uniedit_tsys = NULL;
   StarSystem *sys    = system_new();
   // The system gets its own copy, so the caller keeps ownership of the name passed in.
   sys->name          = strdup( name );
   sys->pos.x         = x;
   sys->pos.y         = y;
   sys->stars         = 400;
   sys->radius        = 10000.;
   sys->rdr_range_mod = 1.;
   // Hue as a fraction of the full circle: 260 degrees is about 0.72.
   sys->nebu_hue      = 260. / 360.;
   uniedit_selectAdd( sys );
   uniedit_autoSaveSys( sys );
   return sys;
}

// Goes through the selection one system at a time. Cancelling skips that system and moves on to
// the next; a rejected name asks again for the same one.
void uniedit_renameSys( void )
{
   for ( int i = 0; i < uniedit_nsys; i++ ) {
      StarSystem *sys = uniedit_sys[i];
      for ( ;; ) {
         char *name = dialogue_input( _( "Rename Star System" ), 1, 32,
                                      _( "What do you want to rename #r%s#0?" ),
                                      sys->name );
         if ( name == NULL )
            break;
         const char *err = uniedit_checkSysName( name, sys );
         if ( err != NULL ) {
            dialogue_alert( "%s", err );
            free( name );
            continue;
         }
         // The name has just passed the same check that this call repeats, so a nonzero result
         // here means that a file could not be written.
         if ( uniedit_renameSysTo( sys, name ) != 0 )
            dialogue_alert( _( "Failed to save the Star System '%s'!" ), name );
         free( name );
         break;
      }
   }
   uniedit_selectText();
}

// Returns -1 with nothing changed when the name is rejected. Otherwise it renames, then writes the
// system and those its jumps lead to, whatever the autosave setting.
int uniedit_renameSysTo( StarSystem *sys, const char *name )
{
   const char *err = uniedit_checkSysName( name, sys );
   if ( err != NULL ) {
      WARN( "%s", err );
      return -1;
   }
   dsys_rename( DEV_DIR_SYS, &sys->name, name, systemname_stack );

   int ret = dsys_saveSystem( sys );
   for ( int i = 0; i < array_size( sys->jumps ); i++ )
      if ( sys->jumps[i].target != NULL )
         ret |= dsys_saveSystem( sys->jumps[i].target );
   return ret;
}

// Removes one direction only. The caller removes the way back and rebuilds the jumps and presences
// afterwards.
void uniedit_jumpRm( StarSystem *sys, StarSystem *target )
{
   for ( int i = 0; i < array_size( sys->jumps ); i++ )
      if ( sys->jumps[i].target == target ) {
         // Erasing shifts the later jumps down, so pointers into this array are no longer valid
         // and the loop must not go on.
         array_erase( &sys->jumps, &sys->jumps[i], &sys->jumps[i + 1] );
         return;
      }
   WARN( _( "Jump for system '%s' not found in system '%s' for removal." ),
         target->name, sys->name );
}

/* The jump of sys leading to target, or null. */
static JumpPoint *uniedit_jumpTo( StarSystem *sys, const StarSystem *target )
{
   for ( int i = 0; i < array_size( sys->jumps ); i++ )
      if ( sys->jumps[i].target == target )
         return &sys->jumps[i];
   return NULL;
}

// Adds one direction without checking for an existing jump; the caller does that and rebuilds
// afterwards. Growing the array can move it, so earlier pointers to this system's jumps may go
// stale.
static void uniedit_jumpAdd( StarSystem *sys, StarSystem *target )
{
   JumpPoint *jp     = &array_grow( &sys->jumps );
   *jp               = JumpPoint{};
   jp->from          = sys;
   jp->target        = target;
   jp->targetid      = target->id;
   jp->flags         = JP_AUTOPOS;
   jp->radius        = 200.;
   jp->rdr_range_mod = 1.;
}

// Each selected system is toggled on its own: with A linked to q and B not, A loses its link and B
// gains one. The jump from the selected system decides, and the way back is made to match, so a
// lone jump from q is completed, not removed.
void uniedit_toggleJump( StarSystem *q )
{
   for ( int i = 0; i < uniedit_nsys; i++ ) {
      StarSystem *s = uniedit_sys[i];
      // A system must not get a jump to itself.
      if ( s == q )
         continue;
      if ( uniedit_jumpTo( s, q ) != NULL ) {
         uniedit_jumpRm( s, q );
         if ( uniedit_jumpTo( q, s ) != NULL )
            uniedit_jumpRm( q, s );
      } else {
         uniedit_jumpAdd( s, q );
         if ( uniedit_jumpTo( q, s ) == NULL )
            uniedit_jumpAdd( q, s );
      }
   }
   // Done once after all the links have changed, and before saving and refreshing the texts, so
   // that both see the rebuilt state.
   systems_reconstructJumps();
   space_reconstructPresences();
   uniedit_autoSaveSys( q );
   // The target was saved just above, so it is skipped here if it is also selected.
   for ( int i = 0; i < uniedit_nsys; i++ )
      if ( uniedit_sys[i] != q )
         uniedit_autoSaveSys( uniedit_sys[i] );
   uniedit_selectText();
}
