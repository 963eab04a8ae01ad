/*
 * The outfitter: the landing tab (and scripted merchant windows) that sells
 * outfits and buys back the ones in storage, and the outfit cells, texts and
 * refresh that the equipment tab and the maps share.
 */
#include "land_outfits.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "colour.h"
#include "dialogue.h"
#include "equipment.h"
#include "font.h"
#include "gettext.h"
#include "gui.h"
#include "land.h"
#include "map.h"
#include "opengl_render.h"
#include "outfit.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qstring.h"
#include "slots.h"
#include "tech.h"
#include "toolkit.h"

// Builds the list of outfits on sale, shows the selected one and carries out purchases and sales.
// outfits_open lays out the window and calls outfits_genList, which collects the stock for the
// active tab, filters it and turns it into image-array cells; the array then calls outfits_update
// on selection. The buy and sell buttons look up the selection, trade through outfits_buyOutfit or
// outfits_sellOutfit, and rebuild the list. A rebuild means destroying the list widget and calling
// outfits_genList again, with position and focus saved before and restored after. The lists and
// positions are file-wide and indexed by tab, so the landing tab and a merchant window use the
// same storage.
#define OUTFITS_NTABS 6

/* Kept across rebuilds within one landing or merchant window. */
static const Outfit **iar_outfits[OUTFITS_NTABS];
// Saved when a list is torn down or its tab is left, read back once the new list stands, and
// zeroed in outfits_open.
static OutfitsListPos iar_data[OUTFITS_NTABS];
// The modifier seen when the marker was last drawn; outfits_renderMod compares against it to
// notice a key going down or up.
static int            outfits_mod = 1;
static unsigned int   outfits_wid = 0; /* The landing tab, per landing. */

// A function rather than a table, so each title is translated when asked for. outfits_genList and
// outfits_addFilter both take titles from here, which keeps the measured widths in step with the
// tabs drawn.
static const char *outfits_tabName( int i )
{
   switch ( i ) {
   case 0: return p_( "outfit_type", "All" );
   case 1: return p_( "outfit_type", " W " );
   case 2: return p_( "outfit_type", " U " );
   case 3: return p_( "outfit_type", " S " );
   case 4: return p_( "outfit_type", "Core" );
   default: return p_( "outfit_type", "Other" );
   }
}

// Indexed like outfits_tabName, so both must change together along with OUTFITS_NTABS. The null
// entry belongs to "All": outfits_filter takes a null filter as letting every outfit through.
static int ( *const outfits_tabFilter[OUTFITS_NTABS] )( const Outfit * ) = {
   NULL, outfit_filterWeapon, outfit_filterUtility, outfit_filterStructure, outfit_filterCore,
   outfit_filterOther,
};

int outfits_modifier( void )
{
   // This reads the keys as they are at the moment of the call, so callers that need one
   // consistent amount should fetch it once and pass it on. KMOD_CTRL and KMOD_SHIFT match the
   // left and the right key alike.
   SDL_Keymod mod = SDL_GetModState();
   int        q   = 1;
   if ( mod & KMOD_CTRL )
      q *= 5;
   if ( mod & KMOD_SHIFT )
      q *= 10;
   return q;
}

/* Outfits that only ever come one at a time. */
static int outfits_single( const Outfit *o )
{
   return ( o->flags & OUTFIT_PROP_UNIQUE ) || o->type == OUTFIT_TYPE_MAP ||
          o->type == OUTFIT_TYPE_LOCALMAP || o->type == OUTFIT_TYPE_LICENSE;
}

// With Ctrl held (mod 5), a plain outfit gives 5 and a map still gives 1. Price display,
// affordability check and purchase all go through here, so they agree on the amount.
int outfits_quantity( const Outfit *o, int mod )
{
   return outfits_single( o ) ? 1 : mod;
}

// The number goes straight into the file name, so rarity 2 loads rarity_2.webp; a new rarity level
// needs a matching image.
Texture *rarity_texture( int rarity )
{
   char path[PATH_MAX];
   snprintf( path, sizeof( path ), "gfx/overlays/rarity_%d.webp", rarity );
   return gl_newImage( path, 0 );
}

const Colour *outfits_slotColour( OutfitSlotSize size )
{
   switch ( size ) {
   case OUTFIT_SLOT_SIZE_SMALL: return &cSlotSmall;
   case OUTFIT_SLOT_SIZE_MEDIUM: return &cSlotMedium;
   case OUTFIT_SLOT_SIZE_LARGE: return &cSlotLarge;
   default: return &cBlack;
   }
}

// A slot property takes precedence over the type, so a slot with a nonzero spid shows that
// property's name even when it is also a weapon or utility slot.
const char *outfits_slotKind( const OutfitSlot *slot )
{
   if ( slot->spid != 0 )
      return _( sp_display( slot->spid ) );
   switch ( slot->type ) {
   case OUTFIT_SLOT_NULL: return _( "NULL" );
   case OUTFIT_SLOT_NA: return _( "N/A" );
   case OUTFIT_SLOT_STRUCTURE: return _( "Structure" );
   case OUTFIT_SLOT_UTILITY: return _( "Utility" );
   case OUTFIT_SLOT_WEAPON: return _( "Weapon" );
   default: return _( "Unknown" );
   }
}

// The upper bound adds a full load to the bare mass: an outfit of 10 with 20 rounds of 0.5 each
// reads 10–20. A launcher or bay without ammo set falls back to the single figure.
void outfit_massText( char *buf, size_t size, const Outfit *o )
{
   const Outfit *ammo = NULL;
   int           amount = 0;
   if ( outfit_isLauncher( o ) ) {
      ammo   = o->u.lau.ammo;
      amount = o->u.lau.amount;
   } else if ( o->type == OUTFIT_TYPE_FIGHTER_BAY ) {
      ammo   = o->u.bay.ammo;
      amount = o->u.bay.amount;
   }
   if ( ammo != NULL )
      snprintf( buf, size, _( "%.0f–%.0f\u00a0kt" ), o->mass, o->mass + amount * ammo->mass );
   else
      snprintf( buf, size, _( "%.0f\u00a0kt" ), o->mass );
}

// Each piece is appended at offset l with size - l bytes left. This relies on scnprintf returning
// what was really stored, not what would have been needed as snprintf does; otherwise l could run
// past the buffer once the text is cut short.
int outfit_altText( char *buf, int size, const Outfit *o )
{
   int l = scnprintf( buf, size, "%s\n", _( o->name ) );
   if ( o->slot.type != OUTFIT_SLOT_NA )
      l += scnprintf( &buf[l], size - l, _( "Requires %s slot (%s)" ), outfits_slotKind( &o->slot ),
                      outfit_slotSizeName( o->slot.size ) );
   // Ends the slot line, or leaves a blank line under the name when the outfit needs no slot.
   l += scnprintf( &buf[l], size - l, "\n" );
   if ( o->mass > 0. ) {
      char mass[64];
      outfit_massText( mass, sizeof( mass ), o );
      l += scnprintf( &buf[l], size - l, "%s\n", mass );
   }
   if ( o->price > 0 ) {
      char price[ECON_CRED_STRLEN];
      credits2str( price, o->price, 2 );
      l += scnprintf( &buf[l], size - l, "%s\n", price );
   }
   if ( o->flags & OUTFIT_PROP_UNIQUE )
      l += scnprintf( &buf[l], size - l, "#o%s#0\n", p_( "outfit", "Unique" ) );
   l += scnprintf( &buf[l], size - l, "\n%s", o->summary != NULL ? _( o->summary ) : "" );
   return l;
}

// The count is worked out first because it sizes the array, so its conditions must match those of
// the filling steps below. Two overlays, no badge and rarity 3 give three layers: overlays at 0
// and 1, the rarity mark at 2.
void outfits_cellLayers( GridCell *c, Texture *const *overlays, int active, int rarity )
{
   int nover      = array_size( overlays );
   c->layer_count = nover + ( active ? 1 : 0 ) + ( rarity > 0 ? 1 : 0 );
   // Leaves c->layers untouched, which is null for cells that come from calloc.
   if ( c->layer_count == 0 )
      return;
   c->layers = (Texture **)calloc( c->layer_count, sizeof( Texture * ) );
   int j     = 0;
   // The cell gets references of its own, so the outfit's overlays do not depend on how long the
   // cell lives.
   for ( ; j < nover; j++ )
      c->layers[j] = gl_dupTexture( overlays[j] );
   if ( active )
      c->layers[j++] = gl_newImage( "gfx/overlays/active.webp", 0 );
   if ( rarity > 0 )
      c->layers[j] = rarity_texture( rarity );
}

// Cell i stands for outfits[i], and outfits_selected depends on that match to turn a cell position
// back into an outfit. Labels, tooltips and marks are heap copies held by the cells.
GridCell *outfits_imageArrayCells( const Outfit **outfits, int *n )
{
   GridCell *cells;
   // The placeholder raises only the cell count; the outfit array stays empty. Selecting "None"
   // therefore gives position 0 against a size of 0, which outfits_selected reports as no outfit.
   if ( *n <= 0 ) {
      *n                 = 1;
      cells              = (GridCell *)calloc( 1, sizeof( GridCell ) );
      cells[0].label     = strdup( _( "None" ) );
      cells[0].background = cBlack;
      return cells;
   }
   cells = (GridCell *)calloc( *n, sizeof( GridCell ) );
   for ( int i = 0; i < *n; i++ ) {
      const Outfit *o = outfits[i];
      GridCell     *c = &cells[i];
      c->image        = ( o->gfx_store != NULL ) ? gl_dupTexture( o->gfx_store ) : NULL;
      c->label        = strdup( _( o->name ) );
      c->count        = player_outfitOwned( o );
      c->background   = *outfits_slotColour( o->slot.size );
      if ( o->summary != NULL ) {
         char alt[4096];
         outfit_altText( alt, sizeof( alt ), o );
         c->tooltip = strdup( alt );
      }
      switch ( o->slot.type ) {
      case OUTFIT_SLOT_WEAPON: c->slot_mark = strdup( p_( "outfit_type", "W" ) ); break;
      case OUTFIT_SLOT_UTILITY: c->slot_mark = strdup( p_( "outfit_type", "U" ) ); break;
      case OUTFIT_SLOT_STRUCTURE: c->slot_mark = strdup( p_( "outfit_type", "S" ) ); break;
      default: break;
      }
      outfits_cellLayers( c, o->gfx_overlays, 0, o->rarity );
   }
   return cells;
}

// Survivors are moved down over rejected entries, which is safe in place because j never passes i.
// Entries from the returned count onward are leftovers, so the caller has to cut them off, as
// outfits_genList does.
int outfits_filter( const Outfit **outfits, int n, int ( *filter )( const Outfit * ),
                    const char *name )
{
   int j = 0;
   for ( int i = 0; i < n; i++ ) {
      if ( filter != NULL && !filter( outfits[i] ) )
         continue;
      if ( name != NULL && strcasestr( _( outfits[i]->name ), name ) == NULL )
         continue;
      outfits[j++] = outfits[i];
   }
   return j;
}

/*
 * Checks
 */

int outfits_canAfford( int64_t price )
{
   // Without a player ship the credits count as 0, so any positive price is refused. With 300
   // credits and a price of 500, the message asks for 200 more.
   int64_t credits = ( player.p != NULL ) ? player.p->credits : 0;
   if ( price < 0 || price <= credits )
      return 1;
   char buf[ECON_CRED_STRLEN];
   credits2str( buf, price - credits, 2 );
   land_errDialogueBuild( _( "You need %s more." ), buf );
   return 0;
}

// An owned unique outfit, a useless map or an owned licence ends the check at once, since no money
// or licence would change the answer. Credits and a missing licence are both checked, so the
// player can learn of both together.
int outfit_canBuy( const char *name, const Planet *planet )
{
   const Outfit *o = outfit_get( name );
   if ( o == NULL )
      return 0;
   // This uses player_outfitOwnedTotal, whereas the cells and outfit_canSell go by
   // player_outfitOwned.
   if ( ( o->flags & OUTFIT_PROP_UNIQUE ) && player_outfitOwnedTotal( o ) > 0 ) {
      land_errDialogueBuild( "%s", _( "You can only own one of this outfit." ) );
      return 0;
   }
   if ( ( o->type == OUTFIT_TYPE_MAP && map_isUseless( o ) ) ||
        ( o->type == OUTFIT_TYPE_LOCALMAP && localmap_isUseless() ) ) {
      land_errDialogueBuild( "%s", _( "You already know of everything this map contains." ) );
      return 0;
   }
   if ( o->type == OUTFIT_TYPE_LICENSE && player_hasLicense( o->name ) ) {
      land_errDialogueBuild( "%s", _( "You already have this license." ) );
      return 0;
   }
   /* The price is that of what would actually be bought. */
   int ok = outfits_canAfford( o->price * outfits_quantity( o, outfits_modifier() ) );
   // A licence item is exempt from needing a licence itself, and a black market waives the need.
   // With a null planet there is no waiver.
   if ( o->license != NULL && o->type != OUTFIT_TYPE_LICENSE && !player_hasLicense( o->license ) &&
        ( planet == NULL || !planet_hasService( planet, PLANET_SERVICE_BLACKMARKET ) ) ) {
      land_errDialogueBuild( _( "License needed: %s." ), _( o->license ) );
      ok = 0;
   }
   return ok;
}

// The checks do not stop at the first refusal, so a unique map, for instance, reports both
// reasons. Only an unknown name returns early, without a message.
int outfit_canSell( const char *name )
{
   const Outfit *o = outfit_get( name );
   if ( o == NULL )
      return 0;
   int ok = 1;
   if ( o->flags & OUTFIT_PROP_UNIQUE ) {
      land_errDialogueBuild( "%s", _( "You can't sell a unique outfit." ) );
      ok = 0;
   }
   if ( o->type == OUTFIT_TYPE_MAP || o->type == OUTFIT_TYPE_LOCALMAP ) {
      land_errDialogueBuild( "%s", _( "You can't sell a map." ) );
      ok = 0;
   }
   if ( o->type == OUTFIT_TYPE_LICENSE ) {
      land_errDialogueBuild( "%s", _( "You can't sell a license." ) );
      ok = 0;
   }
   if ( player_outfitOwned( o ) <= 0 ) {
      land_errDialogueBuild( "%s", _( "You can't sell something you don't have!" ) );
      ok = 0;
   }
   return ok;
}

/*
 * Trading
 */

int outfits_buyOutfit( const Outfit *o, int mod )
{
   // The null test must come first because the refusal check reads o->name. It also covers a
   // button press with nothing selected.
   if ( o == NULL || land_errDialogue( o->name, "buyOutfit" ) )
      return -1;
   // The charge follows the number player_addOutfit reports, not the number asked for: if 5 were
   // wanted and 3 were added, 3 are paid for.
   int n = player_addOutfit( o, outfits_quantity( o, mod ) );
   player_modCredits( -o->price * n );
   outfits_updateEquipmentOutfits();
   /* Scripts hear of what really changed hands. */
   if ( n > 0 )
      land_tradeHook( "outfit_buy", o->name, n );
   return n;
}

// The amount is not reduced by outfits_quantity here, since outfit_canSell refuses the
// one-at-a-time kinds. The player is credited for what player_rmOutfit reports as removed, so
// asking for 10 while holding 4 cannot pay for 10.
int outfits_sellOutfit( const Outfit *o, int mod )
{
   if ( o == NULL || land_errDialogue( o->name, "sellOutfit" ) )
      return -1;
   int n = player_rmOutfit( o, mod );
   player_modCredits( o->price * n );
   outfits_updateEquipmentOutfits();
   if ( n > 0 )
      land_tradeHook( "outfit_sell", o->name, n );
   return n;
}

/* The outfit selected in the array, or null. */
static const Outfit *outfits_selected( unsigned int wid )
{
   if ( !widget_exists( wid, "iarOutfits" ) || !widget_exists( wid, "tabOutfits" ) )
      return NULL;
   int tab = window_tabWinGetActive( wid, "tabOutfits" );
   int i   = toolkit_getImageArrayPos( wid, "iarOutfits" );
   // Catches the "None" cell as well as a missing selection; callers have to cope with null.
   if ( tab < 0 || i < 0 || i >= array_size( iar_outfits[tab] ) )
      return NULL;
   return iar_outfits[tab][i];
}

// Runs once the trade is complete, hooks included. When land_takeoff is set by then, the takeoff
// goes ahead and the list is not rebuilt. The rebuild here also serves merchant windows, which
// outfits_updateEquipmentOutfits does not reach.
static void outfits_after( unsigned int wid )
{
   if ( land_takeoff )
      takeoff( 1 );
   else
      outfits_regenList( wid, NULL );
}

void outfits_buy( unsigned int wid, const char *str )
{
   (void)str;
   // A result of 0 still refreshes the list; only -1, a refusal or no selection, leaves the window
   // as it was.
   if ( outfits_buyOutfit( outfits_selected( wid ), outfits_modifier() ) >= 0 )
      outfits_after( wid );
}

void outfits_sell( unsigned int wid, const char *str )
{
   (void)str;
   if ( outfits_sellOutfit( outfits_selected( wid ), outfits_modifier() ) >= 0 )
      outfits_after( wid );
}

// Opens the find dialogue through the map code, then looks it up by name to set its boxes. If no
// such window came up, nothing is changed.
void outfits_openFind( unsigned int wid, int outfits, int ships )
{
   map_inputFind( wid, NULL );
   unsigned int fwid = window_get( "wdwFind" );
   if ( fwid == 0 )
      return;
   window_checkboxSet( fwid, "chkSystem", 0 );
   window_checkboxSet( fwid, "chkPlanet", 0 );
   window_checkboxSet( fwid, "chkOutfit", outfits );
   window_checkboxSet( fwid, "chkShip", ships );
}

static void outfits_find( unsigned int wid, const char *str )
{
   (void)str;
   outfits_openFind( wid, 1, 0 );
}

/*
 * The tab
 */

static int outfits_isMerchant( unsigned int wid )
{
   const Window *w = window_wget( wid );
   return w != NULL && w->name != NULL && strcmp( w->name, "wdwMerchantOutfit" ) == 0;
}

// Owned here from outfits_open until the window closes or another list replaces it. The array is
// freed, not the outfits it points to.
static const Outfit **outfits_explicit = NULL; /* Per merchant window. */

static void outfits_onClose( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   array_free( outfits_explicit );
   outfits_explicit = NULL;
}

// Doubles as the watcher for the modifier keys: as it runs whenever the marker is drawn, a changed
// amount is noticed here and the lists are refreshed so that prices and button states follow.
// Nothing is drawn at a modifier of 1.
static void outfits_renderMod( double bx, double by, double w, double h, void *data )
{
   (void)data;
   int q = outfits_modifier();
   if ( q != outfits_mod ) {
      // Stored before the refresh, so the same key change does not trigger a rebuild on every
      // draw.
      outfits_mod = q;
      outfits_updateEquipmentOutfits();
   }
   if ( q == 1 )
      return;
   char buf[16];
   snprintf( buf, sizeof( buf ), "%d×", q );
   int tw = gl_printWidthRaw( &gl_smallFont, buf );
   Colour bg = { 0.0331, 0.0331, 0.0331, 0.95 };
   // The backing extends 4 pixels beyond the text on each side; it is drawn first so that the text
   // lies on top.
   gl_renderRect( bx + ( w - tw ) / 2. - 4., by + 4. - 4., tw + 8., gl_smallFont.h + 8., &bg );
   gl_printMidRaw( &gl_smallFont, (int)w, bx, by + 4., &cFontWhite, -1., buf );
}

static void outfits_changeTab( unsigned int wid, const char *wgt, int old, int tab );

/* The filter field sits right of the tab titles, where there is room. */
static void outfits_addFilter( unsigned int wid, int L, int H )
{
   if ( L < 30 )
      return;
   int R = L - 18;
   // What remains after each title's width plus 33 pixels per tab is the room for the field. If R
   // comes to 100, the field is 70 wide and starts at L - 55; from 180 upward it stays at 150.
   // Either way its right edge is at L + 15, just inside the tab bar's end at L + 20.
   for ( int i = 0; i < OUTFITS_NTABS; i++ )
      R -= gl_printWidthRaw( &gl_defFont, outfits_tabName( i ) ) + 33;
   int fw, fx;
   if ( R < 30 ) {
      // With too little room the field is still created, at zero width, so code that looks it up
      // by name keeps working.
      fw = 0;
      fx = L + 15;
   } else {
      fw = ( ( R < 180 ) ? R : 180 ) - 30;
      fx = L - fw + 15;
   }
   window_addInput( wid, fx, H - 64, fw, 20, "inpFilterOutfits", 32, 1, &gl_smallFont );
   inp_setEmptyText( wid, "inpFilterOutfits", _( "Filter…" ) );
   window_setInputCallback( wid, "inpFilterOutfits", outfits_regenList );
}

// Safe to call repeatedly: the tab bar and filter field are made once, and an existing list is
// left alone. To refresh the stock, a caller must destroy iarOutfits first.
void outfits_genList( unsigned int wid )
{
   int W, H;
   window_dimWindow( wid, &W, &H );
   int L = W - 576;
   if ( !widget_exists( wid, "tabOutfits" ) ) {
      const char *names[OUTFITS_NTABS];
      for ( int i = 0; i < OUTFITS_NTABS; i++ )
         names[i] = outfits_tabName( i );
      window_addTabbedWindow( wid, 20, H - 70, L, 30, "tabOutfits", OUTFITS_NTABS, names, 1 );
      outfits_addFilter( wid, L, H );
   }
   window_tabWinOnChange( wid, "tabOutfits", outfits_changeTab );
   if ( widget_exists( wid, "iarOutfits" ) )
      return;
   const char *filter = widget_exists( wid, "inpFilterOutfits" ) ? window_getInput( wid, "inpFilterOutfits" ) : NULL;
   // An empty field means no name filter.
   if ( filter != NULL && filter[0] == '\0' )
      filter = NULL;
   int tab = window_tabWinGetActive( wid, "tabOutfits" );
   if ( tab < 0 )
      tab = 0;

   array_free( iar_outfits[tab] );
   iar_outfits[tab] = array_create( const Outfit * );
   // The choice goes by window name, so a list handed to outfits_open is only used if its window
   // is called wdwMerchantOutfit. Other windows sell what the landed planet's tech offers, or
   // nothing if it has none.
   if ( outfits_isMerchant( wid ) ) {
      for ( int i = 0; i < array_size( outfits_explicit ); i++ )
         array_push_back( &iar_outfits[tab], outfits_explicit[i] );
   } else if ( land_planet != NULL && land_planet->tech != NULL ) {
      const Outfit **all = (const Outfit **)tech_addGroupItem( NULL, TECH_TYPE_OUTFIT, land_planet->tech );
      qsort( all, array_size( all ), sizeof( const Outfit * ), outfit_compareTech );
      for ( int i = 0; i < array_size( all ); i++ )
         array_push_back( &iar_outfits[tab], all[i] );
      array_free( all );
   }
   int n = outfits_filter( iar_outfits[tab], array_size( iar_outfits[tab] ), outfits_tabFilter[tab], filter );
   // Drops the leftovers of filtering. This must happen before the cells are built, as that call
   // may change n from 0 to 1 and n would no longer be the array's length.
   array_erase( &iar_outfits[tab], &iar_outfits[tab][n], array_end( iar_outfits[tab] ) );
   GridCell *cells = outfits_imageArrayCells( iar_outfits[tab], &n );
   window_addImageArray( wid, 20, 20, L, H - 94, "iarOutfits", 128, 128, cells, n, outfits_update,
                         outfits_buy, NULL );
   outfits_update( wid, NULL );
}

void outfits_focusName( unsigned int wid, char *buf, size_t size )
{
   buf[0]          = '\0';
   const Window *w = window_wget( wid );
   if ( w == NULL || w->focused < 0 )
      return;
   // Widgets flagged for removal are skipped, so a list that was just destroyed is not mistaken
   // for the focused one. If nothing matches, the buffer stays empty.
   for ( const Widget *wgt = w->widgets; wgt != NULL; wgt = wgt->next )
      if ( wgt->id == w->focused && !( wgt->flags & WGT_FLAG_KILL ) )
         snprintf( buf, size, "%s", wgt->name );
}

// Also the filter field's callback; the typed text is ignored here because outfits_genList reads
// the field itself. Position and offset must be read before the widget is destroyed. Outside
// merchant windows it does nothing unless the player is landed and the list exists.
void outfits_regenList( unsigned int wid, const char *str )
{
   (void)str;
   if ( !outfits_isMerchant( wid ) && !( landed && widget_exists( wid, "iarOutfits" ) ) )
      return;
   char focus[128];
   outfits_focusName( wid, focus, sizeof( focus ) );
   int tab = window_tabWinGetActive( wid, "tabOutfits" );
   if ( tab < 0 )
      tab = 0;
   iar_data[tab].pos    = toolkit_getImageArrayPos( wid, "iarOutfits" );
   iar_data[tab].offset = toolkit_getImageArrayOffset( wid, "iarOutfits" );
   window_destroyWidget( wid, "iarOutfits" );
   outfits_genList( wid );
   toolkit_setImageArrayPos( wid, "iarOutfits", iar_data[tab].pos );
   toolkit_setImageArrayOffset( wid, "iarOutfits", iar_data[tab].offset );
   outfits_update( wid, NULL );
   /* Put back only when it moved: refocusing the filter box as the user
    * types would throw the typing still queued away. */
   char now[128];
   outfits_focusName( wid, now, sizeof( now ) );
   if ( focus[0] != '\0' && strcmp( focus, now ) != 0 )
      window_setFocus( wid, focus );
}

// Saves the position of the tab being left, clears the name filter and builds the new tab's list
// at the position it last had.
static void outfits_changeTab( unsigned int wid, const char *wgt, int old, int tab )
{
   (void)wgt;
   if ( old >= 0 && old < OUTFITS_NTABS && widget_exists( wid, "iarOutfits" ) ) {
      iar_data[old].pos    = toolkit_getImageArrayPos( wid, "iarOutfits" );
      iar_data[old].offset = toolkit_getImageArrayOffset( wid, "iarOutfits" );
   }
   // Copied now because clearing the filter can lead into outfits_regenList, which overwrites
   // iar_data for the active tab.
   OutfitsListPos pos = iar_data[tab];
   window_destroyWidget( wid, "iarOutfits" );
   if ( widget_exists( wid, "inpFilterOutfits" ) )
      window_setInput( wid, "inpFilterOutfits", NULL );
   // In a merchant window outfits_regenList may already have rebuilt the list when the filter was
   // cleared; in the landing tab it returns early because the list is gone.
   if ( !widget_exists( wid, "iarOutfits" ) )
      outfits_genList( wid );
   toolkit_setImageArrayPos( wid, "iarOutfits", pos.pos );
   toolkit_setImageArrayOffset( wid, "iarOutfits", pos.offset );
   window_setFocus( wid, "iarOutfits" );
}

// The previous lists and positions are dropped first, so each opening starts at the top.
// outfits_explicit has to be set before outfits_genList runs at the end, since the stock is read
// from it.
void outfits_open( unsigned int wid, const struct Outfit_ **outfits )
{
   int W, H;
   window_dimWindow( wid, &W, &H );
   for ( int i = 0; i < OUTFITS_NTABS; i++ ) {
      array_free( iar_outfits[i] );
      iar_outfits[i] = NULL;
      iar_data[i]    = OutfitsListPos{ 0, 0. };
   }
   if ( outfits == NULL ) {
      land_generated |= LAND_GEN_OUTFITS;
      outfits_wid = wid;
   }
   else {
      array_free( outfits_explicit );
      outfits_explicit = outfits;
      window_setClose( wid, outfits_onClose );
   }
   if ( outfits == NULL )
      window_addButtonKey( wid, -10, 20, 126, 40, "btnCloseOutfits", _( "&Take Off" ),
                           land_buttonTakeoff, SDLK_t );
   else
      window_addButtonKey( wid, -10, 20, 126, 40, "btnCloseOutfits", _( "Close" ), window_close, 0 );
   // Each button sits 136 further left than the last: 126 of width and a gap of 10.
   window_addButtonKey( wid, -146, 20, 126, 40, "btnSellOutfit", _( "&Sell" ), outfits_sell, SDLK_s );
   window_addButtonKey( wid, -282, 20, 126, 40, "btnBuyOutfit", _( "&Buy" ), outfits_buy, SDLK_b );
   window_addButtonKey( wid, -418, 20, 126, 40, "btnFindOutfits", _( "&Find Outfits" ), outfits_find,
                        SDLK_f );
   window_addRect( wid, -17, -16, 200, 199, "rctImage", &cBlack, 1 );
   window_addImage( wid, -20, -20, 192, 192, "imgOutfit", NULL, 1 );
   window_addText( wid, W - 536, -40, 316, 160, 0, "txtOutfitName", &gl_defFont, NULL, NULL );
   window_addText( wid, W - 536, -40, 316, 10, 0, "txtDDesc", &gl_defFont, NULL, NULL );
   window_addText( wid, W - 536, -40, 516, 10, 0, "txtDescShort", &gl_defFont, NULL, NULL );
   window_addText( wid, W - 536, -40, 516, 10, 0, "txtDescription", &gl_smallFont, NULL, NULL );
   window_addCust( wid, -282, 70, 40, 2 * gl_smallFont.h, "cstMod", 0, outfits_renderMod, NULL, NULL );
   window_setAccept( wid, outfits_buy );
   outfits_genList( wid );
   window_setFocus( wid, "iarOutfits" );
}

// Runs on selection and after each rebuild. Texts are stacked by measured height, so every block's
// place depends on those above it.
void outfits_update( unsigned int wid, const char *str )
{
   (void)str;
   int           W, H;
   const Outfit *o = outfits_selected( wid );
   window_dimWindow( wid, &W, &H );
   if ( o == NULL ) {
      // With no outfit both buttons are fully disabled, unlike the soft disabling used below for
      // an outfit that cannot be traded.
      window_modifyImage( wid, "imgOutfit", NULL, 192, 192 );
      window_disableButton( wid, "btnBuyOutfit" );
      window_disableButton( wid, "btnSellOutfit" );
      window_modifyText( wid, "txtOutfitName", _( "None" ) );
      window_modifyText( wid, "txtDDesc", NULL );
      window_modifyText( wid, "txtDescShort", NULL );
      window_modifyText( wid, "txtDescription", NULL );
      return;
   }
   window_modifyImage( wid, "imgOutfit", o->gfx_store, 192, 192 );
   int64_t credits = ( player.p != NULL ) ? player.p->credits : 0;
   /* The refusal list is only shown by the buttons; here it just decides the look. */
   window_enableButton( wid, "btnBuyOutfit" );
   if ( !outfit_canBuy( o->name, land_planet ) )
      window_disableButtonSoft( wid, "btnBuyOutfit" );
   window_enableButton( wid, "btnSellOutfit" );
   if ( !outfit_canSell( o->name ) )
      window_disableButtonSoft( wid, "btnSellOutfit" );

   char price[ECON_CRED_STRLEN], money[ECON_CRED_STRLEN], license[256], mass[64];
   price2str( price, o->price * outfits_quantity( o, outfits_modifier() ), credits, 2 );
   credits2str( money, credits, 2 );
   if ( o->license == NULL )
      snprintf( license, sizeof( license ), "%s", _( "None" ) );
   else if ( player_hasLicense( o->license ) ||
             ( land_planet != NULL && planet_hasService( land_planet, PLANET_SERVICE_BLACKMARKET ) ) )
      snprintf( license, sizeof( license ), "%s", _( o->license ) );
   else
      snprintf( license, sizeof( license ), "#X* %s#0", _( o->license ) );
   outfit_massText( mass, sizeof( mass ), o );

   char buf[STRMAX_SHORT];
   snprintf( buf, sizeof( buf ),
             _( "#nSlot:#0 %s (%s)\n#nMass:#0 %s\n#nPrice:#0 %s\n#nMoney:#0 %s\n#nLicense:#0 %s" ),
             outfits_slotKind( &o->slot ), _( outfit_slotSizeName( o->slot.size ) ), mass, price,
             money, license );
   window_modifyText( wid, "txtOutfitName", _( o->name ) );
   window_modifyText( wid, "txtDDesc", buf );
   int N = gl_printHeightRaw( &gl_defFont, 316, _( o->name ) );
   int D = gl_printHeightRaw( &gl_defFont, 316, buf );
   window_resizeWidget( wid, "txtDDesc", 316, D );
   window_moveWidget( wid, "txtDDesc", W - 536, -N - 70 );
   const char *summary = ( o->summary != NULL ) ? _( o->summary ) : "";
   window_modifyText( wid, "txtDescShort", summary );
   int S = gl_printHeightRaw( &gl_defFont, 516, summary );
   window_resizeWidget( wid, "txtDescShort", 516, S );
   // With N = 14, D = 70 and S = 28, the details start at -84, the summary at -174 and the
   // description at -222. In a window 600 high the description then gets 318 pixels, which leaves
   // 60 at the bottom for the buttons.
   int y = -N - 70 - D - 20;
   window_moveWidget( wid, "txtDescShort", W - 536, y );
   y -= S + 20;
   window_modifyText( wid, "txtDescription", o->description != NULL ? _( o->description ) : NULL );
   /* Top-anchored widgets are placed by their height: size first, then move. */
   window_resizeWidget( wid, "txtDescription", 516, ( H + y - 60 > 0 ) ? H + y - 60 : 0 );
   window_moveWidget( wid, "txtDescription", W - 536, y );
}

// Works only while landed. The outfitter list is refreshed first, then the ship's ammo, weapons
// and the GUI, and the equipment lists last, so that they are rebuilt from the updated ship.
void outfits_updateEquipmentOutfits( void )
{
   if ( !landed || land_planet == NULL )
      return;
   int outfitter = planet_hasService( land_planet, PLANET_SERVICE_OUTFITS );
   int shipyard  = planet_hasService( land_planet, PLANET_SERVICE_SHIPYARD );
   if ( outfitter ) {
      unsigned int wid = outfits_tabWid();
      if ( wid != 0 )
         outfits_regenList( wid, NULL );
   }
   if ( !outfitter && !shipyard )
      return;
   // The ship shown in the equipment tab is preferred, as it may not be the one being flown; the
   // player's ship is the fallback.
   Pilot *p = equipment_shownShip();
   if ( p == NULL )
      p = player.p;
   if ( p != NULL ) {
      pilot_fillAmmo( p );
      if ( p->autoweap )
         pilot_weaponAuto( p );
      pilot_weaponSafe( p );
      gui_updateShip();
   }
   if ( equipment_wid != 0 )
      equipment_regenLists( equipment_wid, 1, 0 );
}

// Tests for the list widget, not just the stored id, so it also gives 0 between the destruction of
// the list and its rebuild.
unsigned int outfits_tabWid( void )
{
   return ( outfits_wid != 0 && widget_exists( outfits_wid, "iarOutfits" ) ) ? outfits_wid : 0;
}

// Pointers are nulled after freeing so that a later outfits_open can free them again without harm.
// Saved positions are left for outfits_open to reset.
void outfits_cleanup( void )
{
   for ( int i = 0; i < OUTFITS_NTABS; i++ ) {
      array_free( iar_outfits[i] );
      iar_outfits[i] = NULL;
   }
   outfits_wid = 0;
}
