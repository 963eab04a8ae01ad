/*
 * System editor: the plane, its selection and drag rules, and creating,
 * renaming, removing and scaling.  Property windows: sysedit_props.cpp.
 */
#include "sysedit.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "colour.h"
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
#include "qorv.h"
#include "rng.h"
#include "toolkit.h"
#include "uniedit.h"

// Runs the editing window of one star system: it draws the system on a plane that can be panned
// and zoomed, and changes it through buttons and the mouse. The parts share file-wide state: the
// edited system, the view, the drag in progress and the selection, which holds type and index
// pairs into the system's arrays. sysedit_mouse turns events into changes of that state and
// sysedit_render draws from it. sysedit_open has to run first, as it sets the system and resets
// the rest. Whatever removes planets must drop the selection afterwards, because its indices no
// longer fit.
#define SYSEDIT_DRAG_THRESHOLD  300 /* ms before a press becomes a drag. */
#define SYSEDIT_MOVE_THRESHOLD  10  /* Pixels of travel that make a drag. */
#define SYSEDIT_CLICK_THRESHOLD 600 /* ms between the presses of a double click. */

StarSystem  *sysedit_sys      = NULL;
unsigned int sysedit_wid      = 0;
unsigned int sysedit_widEdit  = 0;
// Pixels per system unit.
double       sysedit_zoom     = SYSEDIT_ZOOM_MIN;
// The system point at the middle of the view, in pixels at the current zoom; divide by the zoom
// for system units. An offset of 50 at zoom 0.1 means x = 500.
double       sysedit_xpos     = 0.;
double       sysedit_ypos     = 0.;
int          sysedit_grid     = 1;
// Last pointer position inside the view, kept for the coordinates that sysedit_render prints.
double       sysedit_mx       = 0.;
double       sysedit_my       = 0.;
// Set while a press on empty plane pans the view.
int          sysedit_drag     = 0;
// Set while a press on an object may turn into moving the selection.
int          sysedit_dragSel  = 0;
// Ticks at the last press. It separates clicks from drags, and at the next press it tells whether
// that one makes a double click.
Uint32       sysedit_dragTime = 0;
// Pixels travelled since the last press. The value survives the release so that the next press can
// rule out a double click after a drag.
int          sysedit_moved    = 0;
// The already selected object under the press. What happens to it is decided at the release, since
// the press may yet become a drag.
Select       sysedit_tsel     = { SELECT_NONE, 0 };
// What a click on sysedit_tsel does at the release: -1 makes it the sole selection, 0 takes it out
// of the selection.
int          sysedit_tadd     = 0;
// Owned array: sysedit_nselect entries are in use and sysedit_mselect have room.
Select      *sysedit_select   = NULL;
int          sysedit_nselect  = 0;
int          sysedit_mselect  = 0;

static void sysedit_render( double x, double y, double w, double h, void *data );
static void sysedit_btnGrid( unsigned int wid, const char *name );
static void sysedit_btnEdit( unsigned int wid, const char *name );
static void sysedit_btnRemove( unsigned int wid, const char *name );
static void sysedit_btnRename( unsigned int wid, const char *name );
static void sysedit_btnNew( unsigned int wid, const char *name );
static void sysedit_btnScale( unsigned int wid, const char *name );

static void sysedit_radiusText( void )
{
   // sysedit_sysScale also works with no editor window open, and then there is no text to change.
   if ( sysedit_wid == 0 )
      return;
   char buf[64];
   snprintf( buf, sizeof( buf ), _( "Radius: %.0f" ), sysedit_sys->radius );
   window_modifyText( sysedit_wid, "txtSelected", buf );
}

static void sysedit_freeSelection( void )
{
   free( sysedit_select );
   sysedit_select  = NULL;
   sysedit_nselect = 0;
   sysedit_mselect = 0;
}

void sysedit_open( StarSystem *sys )
{
   sysedit_sys = sys;
   systems_reconstructJumps();
   sysedit_zoom    = SYSEDIT_ZOOM_MIN;
   // This state outlives the window, so the view and any half-finished drag of the system edited
   // before must be reset here.
   sysedit_xpos    = 0.;
   sysedit_ypos    = 0.;
   sysedit_drag    = 0;
   sysedit_dragSel = 0;
   sysedit_tsel.type = SELECT_NONE;
   sysedit_freeSelection();
   // Planets without a loaded space graphic are neither drawn nor found by the mouse, so the
   // graphics come before the window is used.
   space_gfxLoad( sys );

   char title[128];
   snprintf( title, sizeof( title ), _( "%s - Star System Editor" ), sys->name );
   unsigned int wid = window_createFlags( "wdwSysEdit", title, -1, -1, -1, -1, 0 );
   sysedit_wid      = wid;
   window_setAccept( wid, sysedit_close );
   int sw, sh;
   window_dimWindow( wid, &sw, &sh );

   window_addButtonKey( wid, -15, 20, 90, 30, "btnClose", _( "E&xit" ),
                        sysedit_close, SDLK_x );
   window_addCheckbox( wid, -150, 25, sw / 2 - 150, 20, "chkEditAutoSave",
                       _( "Automatically save changes" ), uniedit_autosave,
                       conf.devautosave );
   window_addButton( wid, -15, 70, 90, "btnScale", _( "Scale" ), sysedit_btnScale, 0 );
   window_addButtonKey( wid, -15, 120, 90, 30, "btnReset", _( "&Reset Jumps" ),
                        sysedit_btnReset, SDLK_r );
   window_addButtonKey( wid, -15, 170, 90, 30, "btnEdit", _( "&Edit" ),
                        sysedit_btnEdit, SDLK_e );
   window_addButton( wid, -15, 220, 90, "btnRemove", _( "Remove" ),
                     sysedit_btnRemove, 0 );
   window_addButton( wid, -15, 270, 90, "btnRename", _( "Rename" ),
                     sysedit_btnRename, 0 );
   window_addButtonKey( wid, -15, 320, 90, 30, "btnNew", _( "&New Planet" ),
                        sysedit_btnNew, SDLK_n );
   window_addButtonKey( wid, -15, 420, 90, 30, "btnGrid", _( "&Grid" ),
                        sysedit_btnGrid, SDLK_g );
   // Both buttons share one callback that tells them apart by widget name; the mouse wheel uses
   // the same names.
   window_addButton( wid, 40, 20, 30, "btnZoomIn", "+", sysedit_buttonZoom, 0 );
   window_addButton( wid, 80, 20, 30, "btnZoomOut", "-", sysedit_buttonZoom, 0 );
   window_addText( wid, 140, 10, sw / 2 - 140, 30, 0, "txtSelected", &gl_smallFont,
                   NULL, NULL );
   sysedit_radiusText();
   window_addCust( wid, 20, 60, sw - 150, sh - 100, "cstSysEdit", 1,
                   sysedit_render, sysedit_mouse, NULL );
   window_custSetClipping( wid, "cstSysEdit", 1 );
   // The selection is empty at this point, which switches off the buttons that need one.
   sysedit_checkButtons();
}

void sysedit_close( unsigned int wid, const char *name )
{
   (void)name;
   StarSystem *sys = sysedit_sys;
   space_gfxLoad( sys );
   sysedit_freeSelection();
   system_setFaction( sys );
   // A failed save is reported but does not keep the window open; the edits stay in memory.
   if ( conf.devautosave && dsys_saveSystem( sys ) != 0 )
      dialogue_alert( _( "Failed to save the Star System '%s'!" ), sys->name );
   space_reconstructPresences();
   window_destroy( wid );
   // Zero tells sysedit_checkButtons and sysedit_radiusText that there is no window to update.
   sysedit_wid = 0;
   uniedit_selectText();
   // Both editors show the same setting, and it may have been changed in this window, so the other
   // checkbox is brought into line.
   if ( uniedit_wid != 0 )
      window_checkboxSet( uniedit_wid, "chkEditAutoSave", conf.devautosave );
}

// Counts the selection by type to decide which buttons apply. Two planets (p = 2, j = 0) allow
// removing and renaming but not editing; one planet and one jump allow everything except editing,
// which needs exactly one object.
void sysedit_checkButtons( void )
{
   if ( sysedit_wid == 0 )
      return;
   int p = 0, j = 0;
   for ( int i = 0; i < sysedit_nselect; i++ ) {
      p += ( sysedit_select[i].type == SELECT_PLANET );
      j += ( sysedit_select[i].type == SELECT_JUMPPOINT );
   }
   auto set = [&]( const char *btn, int on ) {
      if ( on )
         window_enableButton( sysedit_wid, btn );
      else
         window_disableButton( sysedit_wid, btn );
   };
   set( "btnRemove", p > 0 );
   set( "btnRename", p > 0 );
   set( "btnReset", j > 0 );
   set( "btnEdit", ( p == 1 && j == 0 ) || ( p == 0 && j == 1 ) );
}

void sysedit_buttonZoom( unsigned int wid, const char *name )
{
   (void)wid;
   // The offset is turned into system units at the old zoom and back into pixels at the new one,
   // so the point in the middle stays put. An offset of 200 at zoom 0.5 is 400 units, which
   // becomes 400 pixels at zoom 1. At a zoom limit nothing changes.
   sysedit_xpos /= sysedit_zoom;
   sysedit_ypos /= sysedit_zoom;
   if ( strcmp( name, "btnZoomIn" ) == 0 )
      sysedit_zoom = fmin( sysedit_zoom * SYSEDIT_ZOOM_STEP, SYSEDIT_ZOOM_MAX );
   else if ( strcmp( name, "btnZoomOut" ) == 0 )
      sysedit_zoom = fmax( sysedit_zoom / SYSEDIT_ZOOM_STEP, SYSEDIT_ZOOM_MIN );
   sysedit_xpos *= sysedit_zoom;
   sysedit_ypos *= sysedit_zoom;
}

static void sysedit_btnGrid( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   sysedit_grid = !sysedit_grid;
}

static void sysedit_btnEdit( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   if ( sysedit_nselect <= 0 )
      return;
   // Looking at the first entry is enough, because the button is enabled only for a single
   // selected object.
   if ( sysedit_select[0].type == SELECT_PLANET )
      sysedit_editPnt();
   else if ( sysedit_select[0].type == SELECT_JUMPPOINT )
      sysedit_editJump();
}

// Gives the selected jumps back to automatic placement and then rebuilds the jumps. Dragging a
// jump clears the same flag, so this undoes a manual position.
void sysedit_btnReset( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   for ( int i = 0; i < sysedit_nselect; i++ )
      if ( sysedit_select[i].type == SELECT_JUMPPOINT )
         jp_setFlag( &sysedit_sys->jumps[sysedit_select[i].index], JP_AUTOPOS );
   systems_reconstructJumps();
}

/* The names of the selected planets (a dynamic array of borrowed names). */
static const char **sysedit_selectedPlanetNames( void )
{
   // The caller frees the array but not the strings, which belong to the planets.
   const char **names = array_create( const char * );
   for ( int i = 0; i < sysedit_nselect; i++ )
      if ( sysedit_select[i].type == SELECT_PLANET )
         array_push_back( &names, sysedit_sys->planets[sysedit_select[i].index]->name );
   return names;
}

int sysedit_removePlanet( Planet *p )
{
   char path[QFILE_PATH_MAX];
   // The result of remove is ignored: a planet that has no file yet is taken out of the system all
   // the same.
   if ( dsys_objectPath( DEV_DIR_ASSET, p->name, path ) == 0 )
      remove( path );
   if ( system_rmPlanet( sysedit_sys, p->name ) != 0 )
      return -1;
   if ( econ_initialised )
      econ_queued = 0;
   return 0;
}

static void sysedit_btnRemove( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   if ( !dialogue_YesNo( _( "Remove selected planets?" ), "%s",
                         _( "This can not be undone." ) ) )
      return;
   /* Removing shifts the indices the selection holds: go by name. */
   const char **names = sysedit_selectedPlanetNames();
   for ( int i = 0; i < array_size( names ); i++ ) {
      // Looked up afresh on each pass, so no planet pointer is carried across a removal.
      Planet *p = planet_get( names[i] );
      if ( p != NULL )
         sysedit_removePlanet( p );
   }
   array_free( names );
   // The stored indices may now point at other planets or past the end of the array.
   sysedit_deselect();
}

// Lets dsys_nameClash read the planets' names by index without knowing the type.
static const char *sysedit_planetNameAt( int i ) { return planet_stack[i].name; }

// Returns null when the name can be used, otherwise the reason as text. The text sits in a static
// buffer: the next call may overwrite it and it must not be freed. Pass the planet itself when
// renaming, so that its own name does not count as a clash, or null for a new planet.
const char *sysedit_checkPlanetName( const char *name, const Planet *self )
{
   static char msg[1024];
   int         same = 0;
   // The result is -1 for no clash, -2 for a name that yields no file name, or else the index of
   // the planet in the way. In the last case same separates an equal name from a different one
   // that leads to the same file.
   int clash = dsys_nameClash( name, array_size( planet_stack ), sysedit_planetNameAt,
                               ( self != NULL ) ? self->id : -1, &same );
   if ( clash == -1 )
      return NULL;
   const char *sys = ( clash >= 0 ) ? planet_getSystem( planet_stack[clash].name ) : NULL;
   if ( clash == -2 )
      snprintf( msg, sizeof( msg ), _( "The name '%s' gives no file name!" ), name );
   else if ( same && sys != NULL )
      snprintf( msg, sizeof( msg ),
                _( "Planet by the name of #r'%s'#0 already exists in the #r'%s'#0 system" ),
                name, sys );
   else if ( same )
      snprintf( msg, sizeof( msg ),
                _( "Planet by the name of #r'%s'#0 already exists (but not in a system)" ),
                name );
   else {
      // Different names can be filtered to one file name, and saving would then overwrite the
      // other planet's file, so both are shown.
      char *file = uniedit_nameFilter( name );
      snprintf( msg, sizeof( msg ),
                _( "The name '%s' would share the file '%s.xml' of the planet '%s'!" ),
                name, file, planet_stack[clash].name );
      free( file );
   }
   return msg;
}

// Checks the name, renames, refreshes an open property window and saves, whether or not automatic
// saving is on. Returns -1 for a refused name, otherwise the result of the save.
int sysedit_renamePlanet( Planet *p, const char *name )
{
   const char *err = sysedit_checkPlanetName( name, p );
   if ( err != NULL ) {
      WARN( "%s", err );
      return -1;
   }
   // Takes the address of the name because the pointer itself is replaced; the lines below read
   // p->name again for that reason.
   dsys_rename( DEV_DIR_ASSET, &p->name, name, planetname_stack );
   // The open property window may be one without a name field, such as that of a jump, hence the
   // test for the widget.
   if ( sysedit_widEdit != 0 && widget_exists( sysedit_widEdit, "txtName" ) )
      window_modifyText( sysedit_widEdit, "txtName", p->name );
   return dpl_savePlanet( p );
}

void sysedit_askRename( Planet *p )
{
   char *newname = dialogue_input( _( "New Planet Creation" ), 1, 32,
                                   _( "What do you want to rename the planet #r%s#0?" ),
                                   p->name );
   if ( newname == NULL )
      return;
   // sysedit_renamePlanet repeats this check but only logs the reason; asking first lets the user
   // see it in a dialogue.
   const char *err = sysedit_checkPlanetName( newname, p );
   if ( err != NULL )
      dialogue_alert( "%s", err );
   else if ( sysedit_renamePlanet( p, newname ) != 0 )
      dialogue_alert( _( "Failed to save the planet '%s'!" ), newname );
   free( newname );
}

// Asks once per selected planet; cancelling one question leaves that planet alone and goes on to
// the next.
static void sysedit_btnRename( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   /* Renaming does not move planets: the selection's indices stay valid. */
   for ( int i = 0; i < sysedit_nselect; i++ )
      if ( sysedit_select[i].type == SELECT_PLANET )
         sysedit_askRename( sysedit_sys->planets[sysedit_select[i].index] );
}

/* A random real planet with a space graphic, or null when there is none. */
static Planet *sysedit_rndLooks( void )
{
   // Two passes: the first counts the candidates, the second walks to the one drawn. With 3
   // candidates and k = 1, the first lowers k to 0 and the second is returned. The countdown
   // stands last in the condition so that planets which do not qualify leave k alone.
   int n = 0;
   for ( int i = 0; i < array_size( planet_stack ); i++ )
      n += ( planet_stack[i].real && planet_stack[i].gfx_spaceName != NULL );
   if ( n == 0 )
      return NULL;
   int k = RNG( 0, n - 1 );
   for ( int i = 0; i < array_size( planet_stack ); i++ )
      if ( planet_stack[i].real && planet_stack[i].gfx_spaceName != NULL && k-- == 0 )
         return &planet_stack[i];
   return NULL;
}

// strdup must not be given null, and the planet copied from may lack some of these texts.
static char *sysedit_dup( const char *s )
{
   return ( s != NULL ) ? strdup( s ) : NULL;
}

// Creates a planet at the middle of the view with the looks of a random existing one. Returns
// null, with a warning, when the name is refused or no planet has looks to offer; nothing has been
// created in either case.
Planet *sysedit_newPlanet( const char *name )
{
   const char *err = sysedit_checkPlanetName( name, NULL );
   if ( err != NULL ) {
      WARN( "%s", err );
      return NULL;
   }
   Planet *looks = sysedit_rndLooks();
   if ( looks == NULL ) {
      WARN( _( "No planet to take the looks of the new planet '%s' from." ), name );
      return NULL;
   }
   // The id doubles as the index in planet_stack, so it still finds the model planet after the
   // stack has moved, when the old pointer may dangle.
   int     id = looks->id;
   Planet *p  = planet_new(); /* May move the stack. */
   looks      = &planet_stack[id];
   // Each text is duplicated so that the two planets never share a string that one of them might
   // free or replace.
   p->name             = strdup( name );
   p->class_           = sysedit_dup( looks->class_ );
   p->gfx_spaceName    = sysedit_dup( looks->gfx_spaceName );
   p->gfx_spacePath    = sysedit_dup( looks->gfx_spacePath );
   p->gfx_exterior     = sysedit_dup( looks->gfx_exterior );
   p->gfx_exteriorPath = sysedit_dup( looks->gfx_exteriorPath );
   p->radius           = looks->radius;
   p->rdr_range_mod    = 1.;
   // The view offset is in pixels; dividing by the zoom gives system units.
   p->pos.x            = sysedit_xpos / sysedit_zoom;
   p->pos.y            = sysedit_ypos / sysedit_zoom;
   // The planet is added by name, so the name has to be set before this call.
   system_addPlanet( sysedit_sys, p->name );
   if ( econ_initialised )
      econ_queued = 0;
   if ( conf.devautosave && dpl_savePlanet( p ) != 0 )
      dialogue_alert( _( "Failed to save the planet '%s'!" ), p->name );
   // Without its graphic the new planet would be skipped by both drawing and picking.
   space_gfxLoad( sysedit_sys );
   return p;
}

static void sysedit_btnNew( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   // Asks again after a refused name until one is accepted or the dialogue is cancelled.
   for ( ;; ) {
      char *newname = dialogue_inputRaw( _( "New Planet Creation" ), 1, 32,
                                         _( "What do you want to name the new planet?" ) );
      if ( newname == NULL )
         return;
      const char *err = sysedit_checkPlanetName( newname, NULL );
      if ( err != NULL ) {
         dialogue_alert( "%s", err );
         free( newname );
         continue;
      }
      // The name has just passed the same check, so a null result can only mean that no model
      // planet was found.
      if ( sysedit_newPlanet( newname ) == NULL )
         dialogue_alert( _( "There is no planet to take the looks of the new planet from!" ) );
      free( newname );
      return;
   }
}

// Scales the radius and the positions of planets and jumps about the system's centre. A factor of
// 2 moves a planet from (100, -50) to (200, -100) and turns a radius of 5000 into 10000.
void sysedit_sysScale( StarSystem *sys, double factor )
{
   sys->radius *= factor;
   // The system need not be the one being edited, and the window shows the radius of that one
   // alone.
   if ( sys == sysedit_sys )
      sysedit_radiusText();
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      Planet *p = sys->planets[i];
      vect_cset( &p->pos, p->pos.x * factor, p->pos.y * factor );
   }
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      JumpPoint *jp = &sys->jumps[i];
      vect_cset( &jp->pos, jp->pos.x * factor, jp->pos.y * factor );
   }
   // Comes last so that the jumps are rebuilt from the new radius and positions.
   systems_reconstructJumps();
}

static void sysedit_btnScale( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   char *str = dialogue_inputRaw( _( "Scale Star System" ), 1, 32,
                                  _( "By how much do you want to scale the star system?" ) );
   if ( str == NULL )
      return;
   char  *end;
   double s = strtod( str, &end );
   // Accepts the text only if all of it is one finite, positive number. Empty input fails because
   // end equals str, "2x" because of the leftover x, and "inf", "nan" and "1e999" in isfinite.
   // This must be worked out before the free, as end points into str.
   int    ok = ( end != str && *end == '\0' && isfinite( s ) && s > 0. );
   free( str );
   if ( !ok ) {
      dialogue_alert( _( "The scale must be a positive number!" ) );
      return;
   }
   StarSystem *sys = sysedit_sys;
   // Factors from 0.1 to 10 go ahead without a question; 0.05 or 20 must be confirmed.
   if ( ( s < 0.1 || s > 10. ) &&
        !dialogue_YesNo( _( "Scale Star System" ),
                         _( "Are you sure you want to scale the star system by %.2f (from %.2f to %.2f)?" ),
                         s, sys->radius, sys->radius * s ) )
      return;
   sysedit_sysScale( sys, s );
}

// Later layers cover earlier ones, so the background comes first and the names last.
void sysedit_renderMap( double bx, double by, double w, double h, double x,
                        double y, double r )
{
   gl_renderRect( bx, by, w, h, &cBlack );
   map_renderDecorators( 1, x, y, 1. );
   map_renderFactionDisks( 1, x, y, r, 1. );
   map_renderJumps( 1, x, y, r );
   map_renderSystems( 1, bx, by, x, y, w, h, r );
   map_renderNames( 1, bx, by, x, y, w, h, 1. );
}

// Type and index must both match, because planet 2 and jump 2 are different objects.
static int sysedit_isSelected( int type, int index )
{
   for ( int i = 0; i < sysedit_nselect; i++ )
      if ( sysedit_select[i].type == type && sysedit_select[i].index == index )
         return 1;
   return 0;
}

/* One object's sprite, selection disk and label. */
static void sysedit_renderSprite( const Texture *gfx, int sx, int sy,
                                  const Colour *tint, int selected,
                                  const char *label, double cx, double cy,
                                  const Vec2 *pos )
{
   double z    = sysedit_zoom;
   // A position marks the middle of the sprite, so half its size is taken off before scaling. With
   // x = 100, a width of 40, zoom 0.5 and cx = 300 the left edge lies at (100 - 20) * 0.5 + 300 =
   // 340.
   double left = ( pos->x - gfx->sw / 2. ) * z + cx;
   double bot  = ( pos->y - gfx->sh / 2. ) * z + cy;
   if ( selected ) {
      const Colour sel = { 0.1329f, 0.3185f, 1.f, 0.5f };
      // Drawn before the sprite so that the disk lies beneath it.
      gl_drawCircle( pos->x * z + cx, pos->y * z + cy, 1.1 * gfx->sw * z, &sel, 1 );
   }
   // sx and sy choose one cell of the sprite sheet, srw and srh being a cell's share of the
   // texture. Planets pass 0, 0.
   gl_blitTexture( gfx, left, bot, gfx->sw * z, gfx->sh * z, gfx->srw * sx,
                   gfx->srh * sy, gfx->srw, gfx->srh, tint, 0. );
   // The selection's red wins over a tint, and a tint over white.
   const Colour *c = selected ? &cRed : ( tint != NULL ? tint : &cFontWhite );
   // The text box reaches 50 pixels past the sprite on either side, which keeps the label centred
   // and leaves room for names wider than a small sprite.
   gl_printMidRaw( &gl_smallFont, (int)( gfx->sw * z + 100. ), left - 50.,
                   bot - 5. - gl_smallFont.h, c, -1., label );
}

static void sysedit_renderGrid( double x, double y, double w, double h,
                                double cx, double cy )
{
   // The two thick lines cross at the system's centre.
   gl_renderRect( cx - 1., y, 3., h, &cLightBlue );
   gl_renderRect( x, cy - 1., w, 3., &cLightBlue );
   /* Zoomed out the lines crowd together: they fade so the objects stay readable. */
   double s    = 1000. * sysedit_zoom;
   Colour line = cBlue;
   line.a      = (float)fmin( 1., 0.25 + s / 100. );
   int nx = (int)round( w / s ), ny = (int)round( h / s );
   for ( int i = 0; i < nx; i++ ) {
      // fmod finds where the first line falls so that the grid stays tied to the centre while
      // panning. With x = 20, cx = 270 and s = 100 the lines stand at 70, 170, 270 and so on. When
      // the centre is left of the view the remainder is negative or zero.
      double lx = x + fmod( cx - x, s ) + i * s;
      gl_renderRect( lx, y, 1., h, &line );
   }
   for ( int i = 0; i < ny; i++ ) {
      double ly = y + fmod( cy - y, s ) + i * s;
      gl_renderRect( x, ly, w, 1., &line );
   }
   gl_drawCircle( cx, cy, sysedit_zoom * sysedit_sys->radius, &cLightBlue, 0 );
}

static void sysedit_render( double x, double y, double w, double h, void *data )
{
   (void)data;
   StarSystem *sys = sysedit_sys;
   double      z   = sysedit_zoom;
   // cx and cy are where the system's centre falls on the screen; everything below is placed at
   // position * zoom plus these.
   double      cx  = x + w / 2. - sysedit_xpos;
   double      cy  = y + h / 2. - sysedit_ypos;

   gl_renderRect( x, y, w, h, &cBlack );
   if ( sysedit_grid )
      sysedit_renderGrid( x, y, w, h, cx, cy );

   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      const Planet *p = sys->planets[i];
      // sysedit_objectAt skips the same planets, so one that is not drawn cannot be picked either.
      if ( !p->real || p->gfx_space == NULL )
         continue;
      sysedit_renderSprite( p->gfx_space, 0, 0, NULL,
                            sysedit_isSelected( SELECT_PLANET, i ), p->name, cx, cy,
                            &p->pos );
   }
   for ( int i = 0; jumppoint_gfx != NULL && i < array_size( sys->jumps ); i++ ) {
      const JumpPoint *jp = &sys->jumps[i];
      // The label is the target's name, so a jump without a target cannot be drawn.
      if ( jp->target == NULL )
         continue;
      sysedit_renderSprite( jumppoint_gfx, jp->sx, jp->sy,
                            jp_isFlag( jp, JP_AUTOPOS ) ? &cGreen : NULL,
                            sysedit_isSelected( SELECT_JUMPPOINT, i ),
                            jp->target->name, cx, cy, &jp->pos );
   }
   for ( int i = 0; i < array_size( sys->asteroids ); i++ ) {
      const AsteroidField *a = &sys->asteroids[i];
      double fx = cx + a->pos.x * z, fy = cy + a->pos.y * z;
      gl_printMidRaw( &gl_smallFont, 100, fx - 50., fy - 5. - gl_smallFont.h,
                      &cFontWhite, -1., _( "Asteroid Field" ) );
      gl_drawCircle( fx, fy, z * a->radius, &cOrange, 0 );
   }
   for ( int i = 0; i < array_size( sys->astexclude ); i++ ) {
      const AsteroidExclusion *e = &sys->astexclude[i];
      double ex = cx + e->pos.x * z, ey = cy + e->pos.y * z, r = z * e->radius;
      gl_drawCircle( ex, ey, r, &cRed, 0 );
      // glUniform1f acts on the program in use, so the program has to be bound first.
      glUseProgram( shaders.crosshairs.program );
      glUniform1f( shaders.crosshairs.paramf, 1.f );
      gl_renderShader( ex, ey, r, r, 0., &shaders.crosshairs, &cRed, 1 );
      // 0.7071 is about 1 / sqrt(2), which makes s half the side of the square whose corners touch
      // the circle: r = 100 gives 70.71.
      double s = 0.7071 * r;
      gl_renderRect( ex - s, ey - s, 2. * s, 1., &cRed );
      // This line and the right-hand one are moved in by their own thickness so that they stay
      // inside the square.
      gl_renderRect( ex - s, ey + s - 1., 2. * s, 1., &cRed );
      gl_renderRect( ex - s, ey - s, 1., 2. * s, &cRed );
      gl_renderRect( ex + s - 1., ey - s, 1., 2. * s, &cRed );
   }
   // Turns the pointer's place into system units: in a view 800 wide with no offset and zoom 0.5,
   // mx = 500 reads (500 - 400) / 0.5 = 200.
   gl_print( &gl_smallFont, x + 5., y + 5., &cWhite, "%.2f, %.2f",
             ( sysedit_xpos + sysedit_mx - w / 2. ) / z,
             ( sysedit_ypos + sysedit_my - h / 2. ) / z );
}

// Does not look for duplicates: the caller makes sure the object is not selected yet. sel must not
// point into the selection itself, since realloc may move the array before the entry is copied.
void sysedit_selectAdd( const Select *sel )
{
   if ( sysedit_nselect >= sysedit_mselect ) {
      // Capacity grows 2, 4, 8 and so on, so adding many objects seldom reallocates.
      sysedit_mselect = ( sysedit_mselect == 0 ) ? 2 : 2 * sysedit_mselect;
      sysedit_select  = (Select *)realloc( sysedit_select,
                                           sizeof( Select ) * sysedit_mselect );
   }
   sysedit_select[sysedit_nselect++] = *sel;
   sysedit_checkButtons();
}

void sysedit_deselect( void )
{
   // The memory is kept for the next selection; sysedit_freeSelection releases it.
   sysedit_nselect = 0;
   sysedit_checkButtons();
}

static void sysedit_selectRm( const Select *sel )
{
   for ( int i = 0; i < sysedit_nselect; i++ )
      if ( sysedit_select[i].type == sel->type && sysedit_select[i].index == sel->index ) {
         sysedit_nselect--;
         // The count is lowered first, so sysedit_nselect - i is the number of entries behind the
         // gap: removing entry 1 of 4 moves 2. The order is kept.
         memmove( &sysedit_select[i], &sysedit_select[i + 1],
                  sizeof( Select ) * ( sysedit_nselect - i ) );
         sysedit_checkButtons();
         return;
      }
   WARN( _( "Trying to deselect item that is not in selection!" ) );
}

/* The object under a point of the view (pixels from the system's centre). */
static Select sysedit_objectAt( double ux, double uy )
{
   StarSystem *sys = sysedit_sys;
   double      z   = sysedit_zoom;
   // Planets are tried before jumps, and lower indices before higher, so where objects overlap the
   // first match wins, even if another is drawn on top.
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      const Planet *p = sys->planets[i];
      if ( !p->real || p->gfx_space == NULL )
         continue;
      double dx = p->pos.x * z - ux, dy = p->pos.y * z - uy;
      // Compares squared distances, which spares a square root. The reach is the sprite's full
      // drawn size rather than half of it: a 100 by 100 sprite at zoom 0.5 is 50 pixels wide and
      // is hit within 50 pixels of its middle.
      if ( dx * dx + dy * dy < p->gfx_space->sw * p->gfx_space->sh * z * z )
         return Select{ SELECT_PLANET, i };
   }
   for ( int i = 0; jumppoint_gfx != NULL && i < array_size( sys->jumps ); i++ ) {
      const JumpPoint *jp = &sys->jumps[i];
      double dx = jp->pos.x * z - ux, dy = jp->pos.y * z - uy;
      if ( dx * dx + dy * dy < jumppoint_gfx->sw * jumppoint_gfx->sh * z * z )
         return Select{ SELECT_JUMPPOINT, i };
   }
   return Select{ SELECT_NONE, 0 };
}

// A drag moves selected objects only, so saving the selected planets covers all it changed.
static void sysedit_autoSavePlanets( void )
{
   if ( !conf.devautosave )
      return;
   for ( int i = 0; i < sysedit_nselect; i++ )
      if ( sysedit_select[i].type == SELECT_PLANET ) {
         Planet *p = sysedit_sys->planets[sysedit_select[i].index];
         if ( dpl_savePlanet( p ) != 0 )
            dialogue_alert( _( "Failed to save the planet '%s'!" ), p->name );
      }
}

// Handles the view's mouse events and returns 1 for those it uses up. A press picks or starts a
// drag, motion pans or moves, and the release decides whether it was a click after all.
int sysedit_mouse( unsigned int wid, SDL_Event *event, double mx, double my,
                   double w, double h, double rx, double ry, void *data )
{
   (void)wid;
   (void)data;
   // Wheel and presses count only inside the view; motion and release are handled outside too, so
   // a drag that leaves the view can still finish.
   int    inside = ( mx >= 0. && my >= 0. && mx < w && my < h );
   Uint32 now    = qorv_ticks();
   int    ctrl   = ( SDL_GetModState() & KMOD_CTRL ) != 0;

   switch ( event->type ) {
   case SDL_MOUSEWHEEL:
      if ( !inside )
         return 0;
      // The wheel borrows the zoom buttons' names; the window id is not used there.
      sysedit_buttonZoom( 0, ( event->wheel.y > 0 ) ? "btnZoomIn" : "btnZoomOut" );
      return 1;

   case SDL_MOUSEBUTTONDOWN: {
      if ( !inside )
         return 0;
      // Shifts the point from the view's corner to the system's centre, still in pixels, as
      // sysedit_objectAt expects.
      Select sel = sysedit_objectAt( mx + sysedit_xpos - w / 2.,
                                     my + sysedit_ypos - h / 2. );
      if ( sel.type != SELECT_NONE ) {
         if ( sysedit_isSelected( sel.type, sel.index ) ) {
            sysedit_dragSel = 1;
            sysedit_tsel    = sel;
            // Time and travel here still belong to the previous press, so this test must come
            // before they are overwritten below. The first press selects the object, which is why
            // the second lands in this branch.
            if ( !ctrl && now - sysedit_dragTime < SYSEDIT_CLICK_THRESHOLD &&
                 sysedit_moved < SYSEDIT_MOVE_THRESHOLD ) {
               sysedit_dragSel = 0;
               /* The property windows edit the first selected object. */
               sysedit_deselect();
               sysedit_selectAdd( &sel );
               if ( sel.type == SELECT_PLANET )
                  sysedit_editPnt();
               else
                  sysedit_editJump();
               return 1;
            }
            // Not applied yet: if the press becomes a drag, the whole selection must still be
            // there to move.
            sysedit_tadd = ctrl ? 0 : -1;
         } else {
            if ( !ctrl )
               sysedit_deselect();
            sysedit_selectAdd( &sel );
            // A newly picked object is selected at the press itself. With no pending object the
            // release has nothing to do, and so a Ctrl click does not take it straight out again.
            sysedit_tsel.type = SELECT_NONE;
            sysedit_dragSel   = 1;
         }
         sysedit_dragTime = now;
         sysedit_moved    = 0;
      } else if ( !ctrl ) {
         sysedit_drag      = 1;
         sysedit_dragTime  = now;
         sysedit_moved     = 0;
         sysedit_tsel.type = SELECT_NONE;
      }
      return 1;
   }

   case SDL_MOUSEBUTTONUP: {
      // A click must be both short and nearly still: 200 ms with 3 pixels of travel counts, 400 ms
      // or 15 pixels does not.
      int click = ( now - sysedit_dragTime < SYSEDIT_DRAG_THRESHOLD &&
                    sysedit_moved < SYSEDIT_MOVE_THRESHOLD );
      if ( sysedit_drag ) {
         if ( click ) {
            // The press on empty plane cleared sysedit_tsel, so a click there empties the
            // selection, while a pan leaves it alone.
            if ( sysedit_tsel.type != SELECT_NONE ) {
               sysedit_deselect();
               sysedit_selectAdd( &sysedit_tsel );
            } else
               sysedit_deselect();
         }
         sysedit_drag = 0;
         sysedit_autoSavePlanets();
      }
      if ( sysedit_dragSel ) {
         if ( click && sysedit_tsel.type != SELECT_NONE ) {
            // A plain click on one of several selected objects narrows the selection to it; with
            // Ctrl the object is taken out.
            if ( sysedit_tadd == -1 ) {
               sysedit_deselect();
               sysedit_selectAdd( &sysedit_tsel );
            } else
               sysedit_selectRm( &sysedit_tsel );
         }
         sysedit_dragSel = 0;
         sysedit_autoSavePlanets();
      }
      return 0;
   }

   case SDL_MOUSEMOTION:
      sysedit_mx = mx;
      sysedit_my = my;
      if ( sysedit_drag ) {
         // The offset runs against the motion so that the plane follows the pointer. ry counts
         // downwards while the plane's y grows upwards, hence the opposite sign.
         sysedit_xpos -= rx;
         sysedit_ypos += ry;
         sysedit_moved += (int)( fabs( rx ) + fabs( ry ) );
      } else if ( sysedit_dragSel ) {
         // Objects stay still until the travel exceeds 10 pixels or 300 ms have passed, so a shaky
         // click does not shift them. With quick steps of 4 pixels the travel reaches 12 on the
         // third, and the fourth is the first to move anything.
         if ( sysedit_moved <= SYSEDIT_MOVE_THRESHOLD &&
              now - sysedit_dragTime < SYSEDIT_DRAG_THRESHOLD ) {
            sysedit_moved += (int)( fabs( rx ) + fabs( ry ) );
            return 0;
         }
         sysedit_moved += (int)( fabs( rx ) + fabs( ry ) );
         // Pixels become system units: 10 pixels at zoom 0.5 move an object by 20.
         double dx = rx / sysedit_zoom, dy = -ry / sysedit_zoom;
         for ( int i = 0; i < sysedit_nselect; i++ ) {
            const Select *s = &sysedit_select[i];
            if ( s->type == SELECT_PLANET ) {
               Planet *p = sysedit_sys->planets[s->index];
               p->pos.x += dx;
               p->pos.y += dy;
            } else if ( s->type == SELECT_JUMPPOINT ) {
               JumpPoint *jp = &sysedit_sys->jumps[s->index];
               jp->pos.x += dx;
               jp->pos.y += dy;
               // A jump placed by hand no longer counts as automatic; Reset Jumps sets the flag
               // again.
               jp_rmFlag( jp, JP_AUTOPOS );
            }
         }
      }
      return 0;
   }
   return 0;
}
