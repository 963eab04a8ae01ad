/*
 * System editor: the planet property window with its faction, tech,
 * graphics and description sub-windows, and the jump point window.  The
 * edited object is the first entry of the system editor's selection.
 */
#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "commodity.h"
#include "conf.h"
#include "dev_system.h"
#include "dialogue.h"
#include "faction.h"
#include "font.h"
#include "gettext.h"
#include "log.h"
#include "outfit.h"
#include "ship.h"
#include "sysedit.h"
#include "tech.h"
#include "toolkit.h"

// Buttons in these windows sit at x -20, -138, -256 and -374, steps of 118: the button width of
// 103 plus a gap of 15. Changing PROP_BTN means moving those offsets too, and the service list at
// x 138, which uses the same step from 20.
#define PROP_W 500
#define PROP_H 400
#define PROP_BTN 103

/* The jump window's checkbox states (while it is open). */
static int jp_hidden, jp_exit, jp_longrange;

static void sysedit_genServicesList( unsigned int wid );
static void sysedit_btnFaction( unsigned int wid, const char *name );
static void sysedit_btnTechEdit( unsigned int wid, const char *name );
static void sysedit_planetGFX( unsigned int wid, const char *name );
static void sysedit_planetDesc( unsigned int wid, const char *name );
static void sysedit_btnRmServiceBtn( unsigned int wid, const char *name );
static void sysedit_btnAddServiceBtn( unsigned int wid, const char *name );
static void sysedit_btnRenameFromProps( unsigned int wid, const char *name );

// Looks the planet up from the selection on each call, so handlers hold no pointer between events
// and must cope with null. Null comes back when nothing is selected or the first entry is not a
// planet. The index is used as it is, so the selection must match the system's current planet
// list.
static Planet *sysedit_curPlanet( void )
{
   if ( sysedit_nselect <= 0 || sysedit_select[0].type != SELECT_PLANET )
      return NULL;
   return sysedit_sys->planets[sysedit_select[0].index];
}

// Counterpart of sysedit_curPlanet for jump points. The jumps are stored by value in the system's
// array, so the returned pointer is good only until that array is resized or reordered; fetch it
// again rather than keep it.
static JumpPoint *sysedit_curJump( void )
{
   if ( sysedit_nselect <= 0 || sysedit_select[0].type != SELECT_JUMPPOINT )
      return NULL;
   return &sysedit_sys->jumps[sysedit_select[0].index];
}

/* A label and an input on one row; x moves past both. */
static void sysedit_field( unsigned int wid, int *x, int y, const char *lblname,
                           const char *label, const char *inpname, int w, int max,
                           int filtered, const char *value )
{
   // The label's width is measured in the current language, so the input starts right after it
   // whatever the translation. With a label 60 wide and an input of 140, x goes from 20 to 86 for
   // the input and to 238 for the next field.
   int lw = gl_printWidthRaw( NULL, label );
   window_addText( wid, *x, y, lw, gl_defFont.h + 4, 0, lblname, NULL, NULL, label );
   *x += lw + 6;
   window_addInput( wid, *x, y + 2, w, 20, inpname, max, 1, NULL );
   if ( filtered )
      window_setInputFilter( wid, inpname, DEV_NUMERIC_FILTER );
   window_setInput( wid, inpname, value );
   *x += w + 12;
}

// Text fields edited here reach the planet only when sysedit_editPntClose runs. The faction,
// service, tech, graphics and description sub-windows and buttons write to the planet directly,
// without waiting for that close.
void sysedit_editPnt( void )
{
   Planet *p = sysedit_curPlanet();
   if ( p == NULL )
      return;
   char title[128], buf[128];
   // The name is cut to 99 bytes so the title fits: the untranslated prefix takes 25, which with
   // 99 and the terminator makes 125 of the 128.
   snprintf( title, sizeof( title ), _( "Planet Property Editor - %.99s" ), p->name );
   unsigned int wid = window_createFlags( "wdwSysEditPnt", title, -1, -1, PROP_W,
                                          PROP_H, 0 );
   // Remembered so that the faction chooser can refresh this window's label and the description
   // window can close it. Closing resets it to 0, which those handlers test before using it.
   sysedit_widEdit = wid;
   // The cancel handler is the same as that of the Close button, so leaving the window either way
   // applies the fields; there is no path that discards them.
   window_setCancel( wid, sysedit_editPntClose );

   int y  = -40;
   int lw = gl_printWidthRaw( NULL, _( "Name: " ) );
   window_addText( wid, 20, y, lw, gl_defFont.h + 4, 0, "txtNameLabel", NULL, NULL,
                   _( "Name: " ) );
   window_addText( wid, 20 + lw, y, 180, gl_defFont.h + 4, 0, "txtName", NULL,
                   NULL, p->name );
   int by = -25 - gl_defFont.h / 2;
   window_addButton( wid, -20, by, PROP_BTN, "btnRename", _( "Rename" ),
                     sysedit_btnRenameFromProps, 0 );
   window_addButton( wid, -138, by, PROP_BTN, "btnFaction", _( "Faction" ),
                     sysedit_btnFaction, 0 );

   /* Rows close enough that the service lists fit below them. */
   const int dy = 26;
   // The four rows land at -40, -66, -92 and -118. The service lists reach 110 + 150 = 260 up from
   // the bottom of the 400 high window, which is 140 below its top, so a larger step or another
   // row would run into them.
   y -= dy;
   lw = gl_printWidthRaw( NULL, _( "Faction: " ) );
   window_addText( wid, 20, y, lw, gl_defFont.h + 4, 0, "txtFactionLabel", NULL,
                   NULL, _( "Faction: " ) );
   // Faction 0 means no faction, so only positive ids are turned into a name.
   window_addText( wid, 20 + lw, y, 200, gl_defFont.h + 4, 0, "txtFaction", NULL,
                   NULL, ( p->faction > 0 ) ? faction_name( p->faction ) : _( "None" ) );

   int x = 20;
   y -= dy;
   snprintf( buf, sizeof( buf ), "%lu", (unsigned long)p->population );
   sysedit_field( wid, &x, y, "txtPop", _( "Population" ), "inpPop", 140, 12, 1, buf );
   sysedit_field( wid, &x, y, "txtClass", _( "Class" ), "inpClass", 30, 1, 0,
                  ( p->class_ != NULL ) ? p->class_ : "" );
   sysedit_field( wid, &x, y, "txtLand", _( "Land" ), "inpLand", 60, 20, 0,
                  ( p->land_func != NULL ) ? p->land_func : "" );

   x = 20;
   y -= dy;
   // The %G format drops trailing zeros, so an amount of 100.0 is offered for editing as 100.
   snprintf( buf, sizeof( buf ), "%G", p->presenceAmount );
   sysedit_field( wid, &x, y, "txtPresence", _( "Presence" ), "inpPresence", 60, 5,
                  1, buf );
   snprintf( buf, sizeof( buf ), "%d", p->presenceRange );
   sysedit_field( wid, &x, y, "txtPresenceRange", _( "Range" ), "inpPresenceRange",
                  30, 1, 1, buf );
   snprintf( buf, sizeof( buf ), "%G", p->rdr_range_mod );
   sysedit_field( wid, &x, y, "txtHide", _( "rdr_range_mod" ), "inpHide", 50, 64, 1,
                  buf );

   sysedit_genServicesList( wid );

   window_addButton( wid, -374, 65, PROP_BTN, "btnRmService", _( "Rm Service" ),
                     sysedit_btnRmServiceBtn, 0 );
   window_addButton( wid, -256, 65, PROP_BTN, "btnAddService", _( "Add Service" ),
                     sysedit_btnAddServiceBtn, 0 );
   window_addButton( wid, -138, 65, PROP_BTN, "btnEditTech", _( "Edit Tech" ),
                     sysedit_btnTechEdit, 0 );
   window_addButton( wid, -374, 20, PROP_BTN, "btnDesc", _( "Description" ),
                     sysedit_planetDesc, 0 );
   window_addButton( wid, -256, 20, PROP_BTN, "btnLandGFX", _( "Land GFX" ),
                     sysedit_planetGFX, 0 );
   window_addButton( wid, -138, 20, PROP_BTN, "btnSpaceGFX", _( "Space GFX" ),
                     sysedit_planetGFX, 0 );
   window_addButton( wid, -20, 20, PROP_BTN, "btnClose", _( "Close" ),
                     sysedit_editPntClose, 0 );
}

static void sysedit_btnRenameFromProps( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   Planet *p = sysedit_curPlanet();
   if ( p != NULL )
      sysedit_askRename( p );
}

// Null texts count as 0 or as no string, and an empty class or landing function is stored as null
// rather than as an empty string. The number parsers stop at the first character they can't use,
// so "12a" gives 12 and "" gives 0. The old strings are freed before the new ones are read, so cls
// and land must not point at the planet's own class_ and land_func.
const char *sysedit_applyPntProps( Planet *p, const char *pop, const char *cls,
                                   const char *land, const char *presence,
                                   const char *range, const char *rdr )
{
   p->population = ( pop != NULL ) ? strtoull( pop, NULL, 10 ) : 0;
   free( p->class_ );
   p->class_ = ( cls != NULL && cls[0] != '\0' ) ? strdup( cls ) : NULL;
   free( p->land_func );
   p->land_func      = ( land != NULL && land[0] != '\0' ) ? strdup( land ) : NULL;
   p->presenceAmount = ( presence != NULL ) ? strtod( presence, NULL ) : 0.;
   p->presenceRange  = ( range != NULL ) ? atoi( range ) : 0;
   p->rdr_range_mod  = ( rdr != NULL ) ? strtod( rdr, NULL ) : 0.;
   return NULL;
}

void sysedit_editPntClose( unsigned int wid, const char *name )
{
   (void)name;
   Planet *p = sysedit_curPlanet();
   if ( p != NULL ) {
      // The planet's old contribution has to be taken out while the old amount and range are still
      // in place, because applying the fields overwrites them. Going from amount 100 at range 2 to
      // 150 at range 1 first adds -100 at range 2, then 150 at range 1.
      system_addPresence( sysedit_sys, p->faction, p->presenceRange,
                          -p->presenceAmount );
      sysedit_applyPntProps( p, window_getInput( wid, "inpPop" ),
                             window_getInput( wid, "inpClass" ),
                             window_getInput( wid, "inpLand" ),
                             window_getInput( wid, "inpPresence" ),
                             window_getInput( wid, "inpPresenceRange" ),
                             window_getInput( wid, "inpHide" ) );
      system_addPresence( sysedit_sys, p->faction, p->presenceRange,
                          p->presenceAmount );
      // A failed write is only reported; the edit stays in memory and the window still closes.
      // Without autosave nothing is written here.
      if ( conf.devautosave && dpl_savePlanet( p ) != 0 )
         dialogue_alert( _( "Failed to save the planet '%s'!" ), p->name );
      // Runs after both presence changes so that the rebuild sees the planet's new values.
      space_reconstructPresences();
   }
   window_destroy( wid );
   sysedit_widEdit = 0;
}

/*
 * Services.
 */

/* The landing services in their shown order (Land to Black Market). */
static const unsigned int sysedit_services[] = {
   PLANET_SERVICE_LAND,     PLANET_SERVICE_REFUEL,    PLANET_SERVICE_BAR,
   PLANET_SERVICE_MISSIONS, PLANET_SERVICE_COMMODITY, PLANET_SERVICE_OUTFITS,
   PLANET_SERVICE_SHIPYARD, PLANET_SERVICE_BLACKMARKET,
};

// Removing Land clears the whole mask, including Inhabited. Any other service clears just its own
// bit: Land, Refuel and Inhabited without Refuel leaves Land and Inhabited.
void sysedit_rmService( Planet *p, unsigned int service )
{
   if ( service == PLANET_SERVICE_LAND )
      p->services = 0;
   else
      p->services &= ~service;
}

// Keeps the rule that a planet with a service can be landed on and is inhabited. Adding Bar to a
// planet with no services sets Bar, Inhabited and Land together.
void sysedit_addService( Planet *p, unsigned int service )
{
   p->services |= service | PLANET_SERVICE_INHABITED | PLANET_SERVICE_LAND;
}

/* Rebuilds a list widget keeping its selection. */
static void sysedit_relist( unsigned int wid, const char *name, int x, int y,
                            int w, int h, char **items, int n,
                            void ( *activate )( unsigned int, const char * ) )
{
   // Stays -1 on the first build, when there is no widget yet and so no position to restore. On a
   // rebuild the position must be read before the old list is destroyed.
   int pos = -1;
   if ( widget_exists( wid, name ) ) {
      pos = toolkit_getListPos( wid, name );
      window_destroyWidget( wid, name );
   }
   // An empty list arrives with items still null, where realloc acts as malloc. The "None" entry
   // keeps the list from being empty, and the button handlers recognise that text and ignore it.
   if ( n == 0 ) {
      items    = (char **)realloc( items, sizeof( char * ) );
      items[0] = strdup( _( "None" ) );
      n        = 1;
   }
   // The array and its strings are handed to the list here and not freed by this function or its
   // callers.
   window_addList( wid, x, y, w, h, name, items, n, 0, NULL, activate );
   if ( pos >= 0 )
      toolkit_setListPos( wid, name, pos );
}

// Splits the services into those the planet has and those it lacks, then rebuilds both lists. It
// runs when the window opens and again after each add or remove, since one change can move several
// entries: removing Land moves all the planet's services to the other list.
static void sysedit_genServicesList( unsigned int wid )
{
   Planet *p = sysedit_curPlanet();
   if ( p == NULL )
      return;
   char **have = NULL, **lack = NULL;
   int    nh = 0, nl = 0;
   for ( unsigned int s : sysedit_services ) {
      const char *name = planet_getServiceName( (int)s );
      if ( name == NULL )
         continue;
      if ( planet_hasService( p, s ) ) {
         have       = (char **)realloc( have, sizeof( char * ) * ( nh + 1 ) );
         have[nh++] = strdup( name );
      } else {
         lack       = (char **)realloc( lack, sizeof( char * ) * ( nl + 1 ) );
         lack[nl++] = strdup( name );
      }
   }
   sysedit_relist( wid, "lstServicesHave", 20, 110, PROP_BTN, 150, have, nh,
                   sysedit_btnRmServiceBtn );
   sysedit_relist( wid, "lstServicesLacked", 138, 110, PROP_BTN, 150, lack, nl,
                   sysedit_btnAddServiceBtn );
}

/* The service bit of a list's chosen entry, or 0. */
static unsigned int sysedit_chosenService( unsigned int wid, const char *list )
{
   // The lists hold names rather than bits, so the choice is turned back through
   // planet_getService. No choice, the "None" entry and a result that is not positive all become
   // 0, which the callers take as nothing to do.
   const char *s = toolkit_getList( wid, list );
   if ( s == NULL || strcmp( s, _( "None" ) ) == 0 )
      return 0;
   int svc = planet_getService( s );
   return ( svc > 0 ) ? (unsigned int)svc : 0;
}

// Serves both as the button's handler and as the list's activate callback, so it reads the choice
// from the list and ignores the name it is given.
static void sysedit_btnRmServiceBtn( unsigned int wid, const char *name )
{
   (void)name;
   Planet      *p   = sysedit_curPlanet();
   unsigned int svc = sysedit_chosenService( wid, "lstServicesHave" );
   if ( p == NULL || svc == 0 )
      return;
   sysedit_rmService( p, svc );
   sysedit_genServicesList( wid );
}

static void sysedit_btnAddServiceBtn( unsigned int wid, const char *name )
{
   (void)name;
   Planet      *p   = sysedit_curPlanet();
   unsigned int svc = sysedit_chosenService( wid, "lstServicesLacked" );
   if ( p == NULL || svc == 0 )
      return;
   sysedit_addService( p, svc );
   sysedit_genServicesList( wid );
}

/*
 * Faction chooser.
 */

static void sysedit_btnFactionSet( unsigned int wid, const char *name )
{
   (void)name;
   Planet     *p      = sysedit_curPlanet();
   const char *chosen = toolkit_getList( wid, "lstFactions" );
   if ( p == NULL || chosen == NULL )
      return;
   // "None" is tested first because it is an entry added by the chooser, not a faction to look up;
   // it is stored as 0.
   p->faction = ( strcmp( chosen, _( "None" ) ) == 0 ) ? 0 : faction_get( chosen );
   // The property window stays open beneath the chooser, so its label is updated by hand; it is
   // not rebuilt.
   if ( sysedit_widEdit != 0 )
      window_modifyText( sysedit_widEdit, "txtFaction",
                         ( p->faction > 0 ) ? faction_name( p->faction ) : _( "None" ) );
   window_destroy( wid );
}

static void sysedit_btnFaction( unsigned int wid_unused, const char *name )
{
   (void)wid_unused;
   (void)name;
   char **items = NULL;
   int    n     = 0;
   // Invisible factions are left out. The names are copied untranslated because the chosen text
   // goes straight to faction_get.
   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      const Faction *f = faction_stack[i];
      if ( f->flags & FACTION_INVISIBLE )
         continue;
      items      = (char **)realloc( items, sizeof( char * ) * ( n + 1 ) );
      items[n++] = strdup( f->name );
   }
   // Added after the loop, so "None" is the last entry and the list has at least one entry even
   // when no faction qualifies.
   items      = (char **)realloc( items, sizeof( char * ) * ( n + 1 ) );
   items[n++] = strdup( _( "None" ) );
   unsigned int wid = window_createFlags( "wdwModifyFaction", _( "Modify Faction" ),
                                          -1, -1, PROP_W, PROP_H, 0 );
   window_setCancel( wid, window_close );
   window_addList( wid, 20, -40, 460, 305, "lstFactions", items, n, 0, NULL,
                   sysedit_btnFactionSet );
   window_addButton( wid, -20, 20, PROP_BTN, "btnClose", _( "Close" ), window_close, 0 );
   window_addButton( wid, -138, 20, PROP_BTN, "btnAdd", _( "Set" ),
                     sysedit_btnFactionSet, 0 );
}

/*
 * Tech editor.
 */

int sysedit_rmTech( Planet *p, const char *name )
{
   TechGroup *t = p->tech;
   for ( int i = 0; t != NULL && i < array_size( t->items ); i++ ) {
      const char *iname = tech_itemName( &t->items[i] );
      if ( iname == NULL || strcmp( iname, name ) != 0 )
         continue;
      // Erases the half-open range from item i up to i + 1, which is one item. The function
      // returns straight after, so the loop never goes on over the shifted array.
      array_erase( &t->items, &t->items[i], &t->items[i + 1] );
      // A planet without tech is kept as a null pointer, not as an empty group, so the group goes
      // away with its last item.
      if ( array_size( t->items ) == 0 ) {
         tech_groupDestroy( t );
         p->tech = NULL;
      }
      return 0;
   }
   WARN( _( "Item '%s' not found in tech group" ), name );
   return -1;
}

// The name is tried as a tech group, then an outfit, a ship and a commodity, and the first match
// wins: a name shared by an outfit and a ship adds the outfit. The planet's group is created on
// demand before the first try.
int sysedit_addTech( Planet *p, const char *name )
{
   if ( p->tech == NULL )
      p->tech = (TechGroup *)calloc( 1, sizeof( TechGroup ) );
   if ( tech_addItemGroup( p->tech, name ) == 0 )
      return 0;
   const Outfit *o = outfit_get( name );
   if ( o != NULL ) {
      tech_addPointer( p->tech, TECH_TYPE_OUTFIT, o );
      return 0;
   }
   const Ship *s = ship_get( name );
   if ( s != NULL ) {
      tech_addPointer( p->tech, TECH_TYPE_SHIP, s );
      return 0;
   }
   const Commodity *c = commodity_get( name );
   if ( c != NULL ) {
      tech_addPointer( p->tech, TECH_TYPE_COMMODITY, c );
      return 0;
   }
   WARN( _( "Generic item '%s' not found in tech group" ), name );
   // Undoes the creation above when nothing matched, so a failed add leaves a planet that had no
   // tech with a null pointer again. A group that already held items is kept.
   if ( array_size( p->tech->items ) == 0 ) {
      tech_groupDestroy( p->tech );
      p->tech = NULL;
   }
   return -1;
}

static void sysedit_btnRmTech( unsigned int wid, const char *name );
static void sysedit_btnAddTech( unsigned int wid, const char *name );

// The left list shows everything in the planet's own group, but the right one offers just the
// global tech groups it doesn't hold. Removing a single outfit therefore doesn't make it reappear
// on the right as something to add back.
static void sysedit_genTechList( unsigned int wid )
{
   Planet *p = sysedit_curPlanet();
   if ( p == NULL )
      return;
   char **have = NULL, **lack = NULL;
   int    nh = 0, nl = 0;
   for ( int i = 0; p->tech != NULL && i < array_size( p->tech->items ); i++ ) {
      const char *n = tech_itemName( &p->tech->items[i] );
      if ( n == NULL )
         continue;
      have       = (char **)realloc( have, sizeof( char * ) * ( nh + 1 ) );
      have[nh++] = strdup( n );
   }
   for ( int i = 0; i < array_size( tech_groups ); i++ ) {
      if ( p->tech != NULL && tech_hasItem( p->tech, tech_groups[i].name ) )
         continue;
      lack       = (char **)realloc( lack, sizeof( char * ) * ( nl + 1 ) );
      lack[nl++] = strdup( tech_groups[i].name );
   }
   sysedit_relist( wid, "lstTechsHave", -257, 110, 222, 260, have, nh,
                   sysedit_btnRmTech );
   sysedit_relist( wid, "lstTechsLacked", -20, 110, 222, 260, lack, nl,
                   sysedit_btnAddTech );
}

// Used by both the button and the list. The rebuild comes last, as it destroys the list widget
// that the chosen name was read from.
static void sysedit_btnRmTech( unsigned int wid, const char *name )
{
   (void)name;
   Planet     *p = sysedit_curPlanet();
   const char *s = toolkit_getList( wid, "lstTechsHave" );
   if ( p == NULL || s == NULL || strcmp( s, _( "None" ) ) == 0 )
      return;
   char *item = strdup( s );
   sysedit_rmTech( p, item );
   free( item );
   sysedit_genTechList( wid );
}

static void sysedit_btnAddTech( unsigned int wid, const char *name )
{
   (void)name;
   Planet     *p = sysedit_curPlanet();
   const char *s = toolkit_getList( wid, "lstTechsLacked" );
   if ( p == NULL || s == NULL || strcmp( s, _( "None" ) ) == 0 )
      return;
   char *item = strdup( s );
   sysedit_addTech( p, item );
   free( item );
   sysedit_genTechList( wid );
}

static void sysedit_btnTechEdit( unsigned int wid_unused, const char *name )
{
   (void)wid_unused;
   (void)name;
   unsigned int wid = window_createFlags( "wdwPlanetTechEditor",
                                          _( "Planet Tech Editor" ), -1, -1, PROP_W,
                                          PROP_H, 0 );
   window_setCancel( wid, window_close );
   window_addButton( wid, -20, 20, PROP_BTN, "btnClose", _( "Close" ), window_close, 0 );
   window_addButton( wid, -257, 65, 222, "btnRm", _( "Rm Tech" ), sysedit_btnRmTech, 0 );
   window_addButton( wid, -20, 65, 222, "btnAdd", _( "Add Tech" ), sysedit_btnAddTech, 0 );
   sysedit_genTechList( wid );
}

/*
 * Graphics chooser.
 */

#define SYSEDIT_GFX_EXTERIOR "gfx/planet/exterior/"
// Both directory strings end in a slash because file names are appended to them directly, here and
// in sysedit_planetGFX.
#define SYSEDIT_GFX_SPACE    "gfx/planet/space/"

// The button's name tells which picture is being set: "btnApplyLand" takes the landing branch and
// any other name the space branch, so these names must stay in step with the ones
// sysedit_planetGFX gives its button.
static void sysedit_btnGFXApply( unsigned int wid, const char *name )
{
   Planet     *p    = sysedit_curPlanet();
   const char *file = toolkit_getImageArray( wid, "iarGFX" );
   if ( p == NULL || file == NULL )
      return;
   char path[PATH_MAX];
   if ( strcmp( name, "btnApplyLand" ) == 0 ) {
      snprintf( path, sizeof( path ), SYSEDIT_GFX_EXTERIOR "%s", file );
      free( p->gfx_exterior );
      free( p->gfx_exteriorPath );
      p->gfx_exterior     = strdup( file );
      p->gfx_exteriorPath = strdup( path );
   } else {
      snprintf( path, sizeof( path ), SYSEDIT_GFX_SPACE "%s", file );
      gl_freeTexture( p->gfx_space );
      // Cleared at once so that the planet doesn't keep a pointer to the freed texture when it is
      // not real and no new one is loaded.
      p->gfx_space = NULL;
      free( p->gfx_spaceName );
      free( p->gfx_spacePath );
      p->gfx_spaceName = strdup( file );
      p->gfx_spacePath = strdup( path );
      // Only a real planet gets its texture loaded here; for others just the name and path change.
      // The radius is half the mean of the two sides, so a 128 by 128 image gives (128 + 128) / 4
      // = 64, and it keeps its old value when loading fails.
      if ( p->real ) {
         p->gfx_space = gl_newImage( path, 0 );
         if ( p->gfx_space != NULL )
            p->radius = ( p->gfx_space->w + p->gfx_space->h ) / 4.;
      }
   }
   // Done last, since the chosen file name was obtained from this window's image array and is
   // copied above.
   window_destroy( wid );
}

// One chooser for both pictures: the name of the pressed button picks the directory, the current
// file to highlight and the name of the Apply button, which carries the choice on to
// sysedit_btnGFXApply.
static void sysedit_planetGFX( unsigned int wid_unused, const char *name )
{
   (void)wid_unused;
   Planet *p = sysedit_curPlanet();
   if ( p == NULL )
      return;
   int         land    = ( strcmp( name, "btnLandGFX" ) == 0 );
   const char *dir     = land ? SYSEDIT_GFX_EXTERIOR : SYSEDIT_GFX_SPACE;
   const char *current = land ? p->gfx_exterior : p->gfx_spaceName;

   char title[128];
   snprintf( title, sizeof( title ), _( "%s - Planet Properties" ), p->name );
   unsigned int wid = window_createFlags( "wdwPlanetGFX", title, -1, -1, -1, -1, 0 );
   window_setCancel( wid, window_close );
   window_setAccept( wid, sysedit_btnGFXApply );
   int w, h;
   window_dimWindow( wid, &w, &h );

   char    **files = PHYSFS_enumerateFiles( dir );
   GridCell *cells = NULL;
   int       n = 0, selected = 0;
   // The enumeration can return null, which the loop treats as an empty directory. It also returns
   // subdirectories, and the type check below skips those.
   for ( char **f = files; f != NULL && *f != NULL; f++ ) {
      char          path[PATH_MAX];
      PHYSFS_Stat   st;
      snprintf( path, sizeof( path ), "%s%s", dir, *f );
      if ( !PHYSFS_stat( path, &st ) ) {
         WARN( _( "Unable to check file type for '%s'!" ), path );
         continue;
      }
      if ( st.filetype != PHYSFS_FILETYPE_REGULAR )
         continue;
      cells        = (GridCell *)realloc( cells, sizeof( GridCell ) * ( n + 1 ) );
      GridCell *c  = &cells[n];
      // The grown memory from realloc is uninitialised, so the cell is zeroed before the fields
      // used here are filled in.
      memset( c, 0, sizeof( *c ) );
      c->image      = gl_newImage( path, 0 );
      c->label      = strdup( *f );
      int cur       = ( current != NULL && strcmp( current, *f ) == 0 );
      c->background = cur ? cOrange : cBlack;
      if ( cur )
         selected = n;
      // Counted only once a cell is complete. Skipped entries leave no gap, and selected is an
      // index into the cells, not into the directory listing.
      n++;
   }
   PHYSFS_freeList( files );
   // The grid begins at 20 and is w - 150 wide, so it ends 130 from the right edge. The 90 wide
   // buttons start 110 from that edge, which leaves a gap of 20.
   window_addImageArray( wid, 20, 20, w - 150, h - 60, "iarGFX", 128, 128, cells, n,
                         NULL, NULL, NULL );
   // With no cells, selected is still 0 but there is no cell 0 to select.
   if ( n > 0 )
      toolkit_setImageArrayPos( wid, "iarGFX", selected );
   window_addButton( wid, -20, 20, 90, "btnClose", _( "Close" ), window_close, 0 );
   window_addButton( wid, -20, 70, 90, land ? "btnApplyLand" : "btnApplySpace",
                     _( "Apply" ), sysedit_btnGFXApply, 0 );
}

/*
 * Description editor.
 */

static void sysedit_planetDescReturn( unsigned int wid, const char *name )
{
   (void)name;
   Planet *p = sysedit_curPlanet();
   if ( p != NULL ) {
      const char *d = window_getInput( wid, "txtDescription" );
      const char *b = window_getInput( wid, "txtBarDescription" );
      free( p->description );
      free( p->bar_description );
      p->description     = ( d != NULL ) ? strdup( d ) : NULL;
      p->bar_description = ( b != NULL ) ? strdup( b ) : NULL;
   }
   window_destroy( wid );
}

// Stores the texts and then closes the property window as well, which applies its fields and
// autosaves if that is enabled. The order matters: the descriptions must be on the planet before
// it is written.
static void sysedit_planetDescClose( unsigned int wid, const char *name )
{
   sysedit_planetDescReturn( wid, name );
   if ( sysedit_widEdit != 0 )
      sysedit_editPntClose( sysedit_widEdit, name );
}

static void sysedit_planetDesc( unsigned int wid_unused, const char *name )
{
   (void)wid_unused;
   (void)name;
   Planet *p = sysedit_curPlanet();
   if ( p == NULL )
      return;
   char title[128];
   snprintf( title, sizeof( title ), _( "Planet Information - %.99s" ), p->name );
   unsigned int wid = window_createFlags( "wdwPlanetDesc", title, -1, -1, PROP_W,
                                          PROP_H, 0 );
   // Unlike in the property window, cancelling here drops the edits, because window_close does not
   // copy the texts back. The Properties and Close buttons both store them.
   window_setCancel( wid, window_close );
   const char *filter = "[]{}~<>@#$^|_";
   int         fh     = gl_defFont.h;
   // Two labels and two inputs share 270 units of height: with a font height of 12 each input gets
   // (270 - 24) / 2 = 123.
   int         ih     = ( 270 - 2 * fh ) / 2;
   int         y      = -40;
   window_addText( wid, 20, y, 300, fh + 4, 0, "txtDescriptionLabel", NULL, NULL,
                   _( "Landing Description" ) );
   y -= fh + 8;
   window_addInput( wid, 20, y - ih + 20, 460, ih, "txtDescription", 1024, 0, NULL );
   window_setInputFilter( wid, "txtDescription", filter );
   window_setInput( wid, "txtDescription",
                    ( p->description != NULL ) ? p->description : _( "None" ) );
   y -= ih + 10;
   window_addText( wid, 20, y, 300, fh + 4, 0, "txtBarDescriptionLabel", NULL, NULL,
                   _( "Bar Description" ) );
   y -= fh + 8;
   window_addInput( wid, 20, y - ih + 20, 460, ih, "txtBarDescription", 1024, 0, NULL );
   window_setInputFilter( wid, "txtBarDescription", filter );
   window_setInput( wid, "txtBarDescription",
                    ( p->bar_description != NULL ) ? p->bar_description : _( "None" ) );
   window_addButton( wid, -374, 20, PROP_BTN, "btnProperties", _( "Properties" ),
                     sysedit_planetDescReturn, 0 );
   window_addButton( wid, -20, 20, PROP_BTN, "btnClose", _( "Close" ),
                     sysedit_planetDescClose, 0 );
}

/*
 * Jump point window.
 */

void sysedit_setJumpFlags( JumpPoint *jp, int hidden, int exitonly, int longrange )
{
   // All three flags are cleared first so that an unticked box really removes its flag. With
   // hidden, exit-only and long range all requested, the result is hidden and long range.
   jp_rmFlag( jp, JP_HIDDEN | JP_EXITONLY | JP_LONGRANGE );
   if ( hidden )
      jp_setFlag( jp, JP_HIDDEN );
   else if ( exitonly )
      jp_setFlag( jp, JP_EXITONLY );
   if ( longrange )
      jp_setFlag( jp, JP_LONGRANGE );
}

// Hidden and exit-only exclude each other, so ticking one clears the other in both the stored
// state and the widget. Unticking leaves the other alone, so both may be off. The jump point
// itself is not touched until the window closes.
static void jp_type_check_hidden_update( unsigned int wid, const char *name )
{
   jp_hidden = window_checkboxState( wid, name );
   if ( jp_hidden ) {
      jp_exit = 0;
      window_checkboxSet( wid, "chkExit", 0 );
   }
}

static void jp_type_check_exit_update( unsigned int wid, const char *name )
{
   jp_exit = window_checkboxState( wid, name );
   if ( jp_exit ) {
      jp_hidden = 0;
      window_checkboxSet( wid, "chkHidden", 0 );
   }
}

static void jp_type_check_longrange_update( unsigned int wid, const char *name )
{
   jp_longrange = window_checkboxState( wid, name );
}

// Runs for both Close and cancel, so the checkbox states and the range modifier are applied either
// way. The input is read before the window that holds it is destroyed.
static void sysedit_editJumpClose( unsigned int wid, const char *name )
{
   (void)name;
   JumpPoint *jp = sysedit_curJump();
   if ( jp != NULL ) {
      sysedit_setJumpFlags( jp, jp_hidden, jp_exit, jp_longrange );
      const char *s = window_getInput( wid, "inpHide" );
      jp->rdr_range_mod = ( s != NULL ) ? strtod( s, NULL ) : 0.;
   }
   window_destroy( wid );
   sysedit_widEdit = 0;
}

void sysedit_editJump( void )
{
   JumpPoint *jp = sysedit_curJump();
   // A jump without a target gets no window, since the target's name is shown in it.
   if ( jp == NULL || jp->target == NULL )
      return;
   unsigned int wid = window_createFlags( "wdwJumpPointEditor",
                                          _( "Jump Point Editor" ), -1, -1, PROP_W,
                                          PROP_H, 0 );
   sysedit_widEdit = wid;
   window_setCancel( wid, sysedit_editJumpClose );
   int lw = gl_printWidthRaw( NULL, _( "Target: " ) );
   window_addText( wid, 20, -40, lw, gl_defFont.h + 4, 0, "txtTargetLabel", NULL,
                   NULL, _( "Target: " ) );
   window_addText( wid, 20 + lw, -40, 200, gl_defFont.h + 4, 0, "txtName", NULL,
                   NULL, jp->target->name );

   // The states are loaded before the checkboxes that display them are created. Hidden wins here
   // as in sysedit_setJumpFlags, so a jump carrying both flags opens with only Hidden ticked.
   jp_hidden    = jp_isFlag( jp, JP_HIDDEN ) != 0;
   jp_exit      = !jp_hidden && jp_isFlag( jp, JP_EXITONLY );
   jp_longrange = jp_isFlag( jp, JP_LONGRANGE ) != 0;
   int y        = -40 - gl_defFont.h - 20;
   window_addCheckbox( wid, 20, y, 100, 20, "chkHidden", _( "Hidden" ),
                       jp_type_check_hidden_update, jp_hidden );
   y -= 30;
   window_addCheckbox( wid, 20, y, 100, 20, "chkExit", _( "Exit only" ),
                       jp_type_check_exit_update, jp_exit );
   y -= 30;
   window_addCheckbox( wid, 20, y, 100, 20, "chkLongRange", _( "Long-Range" ),
                       jp_type_check_longrange_update, jp_longrange );
   y -= 40;
   lw = gl_printWidthRaw( NULL, _( "Radar Range Modifier" ) );
   window_addText( wid, 20, y, lw, gl_defFont.h + 4, 0, "txtHide", NULL, NULL,
                   _( "Radar Range Modifier" ) );
   window_addInput( wid, 28 + lw, y + 2, 50, 20, "inpHide", 5, 1, NULL );
   window_setInputFilter( wid, "inpHide", DEV_NUMERIC_FILTER );
   char buf[32];
   snprintf( buf, sizeof( buf ), "%G", jp->rdr_range_mod );
   window_setInput( wid, "inpHide", buf );
   window_addButton( wid, -20, 20, PROP_BTN, "btnClose", _( "Close" ),
                     sysedit_editJumpClose, 0 );
}
