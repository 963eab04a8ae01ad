/*
 * The equipment slot widget: a ship's weapon, utility and structure slots as
 * three columns of boxes, fitting and removing outfits with the mouse.
 */
#include "equipment_slots.h"

#include <stdio.h>
#include <string.h>

#include "array.h"
#include "colour.h"
#include "equipment.h"
#include "font.h"
#include "gettext.h"
#include "gui.h"
#include "info.h"
#include "land.h"
#include "land_outfits.h"
#include "land_shipyard.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_shader.h"
#include "outfit.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qstring.h"
#include "slots.h"
#include "toolkit.h"

/* The three columns of a ship, in slot-index order. */
static int equipment_columns( const Pilot *p, PilotOutfitSlot *cols[3], int n[3] )
{
   // The order weapon, utility, structure defines the slot indices used across this widget.
   // Drawing, hit testing and lookup all count through the columns this way, so changing it here
   // alone would make a click act on a different box than the one drawn.
   cols[0] = p->outfit_weapon;
   cols[1] = p->outfit_utility;
   cols[2] = p->outfit_structure;
   for ( int k = 0; k < 3; k++ )
      n[k] = array_size( cols[k] );
   // The result is the length of the longest column, which decides how many rows the layout must
   // fit.
   int m = n[0];
   if ( n[1] > m )
      m = n[1];
   if ( n[2] > m )
      m = n[2];
   return m;
}

// All columns share one box size, set by the tighter of row height and column width, less 20 for
// the gap. With w 600, h 400 and 4, 2 and 2 slots, a row is 100 high and a column 200 wide, so
// boxes are 80, the columns start at 60, 260 and 460, and the top box lies at y 310. Later boxes
// go down by 100 each, to 210, 110 and 10.
EquipLayout equipment_layout( const Pilot *p, double w, double h )
{
   PilotOutfitSlot *cols[3];
   EquipLayout      l = {};
   int              m = equipment_columns( p, cols, l.n );
   // A ship without slots still counts as one row, so the divisions by m below stay defined.
   if ( m <= 0 )
      m = 1;
   if ( h / m <= w / 3. )
      l.size = h / m - 20.;
   else
      l.size = w / 3. - 20.;
   for ( int k = 0; k < 3; k++ )
      l.col_x[k] = ( w / 3. - l.size ) / 2. + k * w / 3.;
   l.top_y = h - l.size - 10.;
   return l;
}

// Drawing and hit testing share equipment_layout, so w and h must be the size the widget is drawn
// with. The coordinates are relative to the widget's lower left corner.
int equipment_slotAt( const Pilot *p, double w, double h, double mx, double my )
{
   if ( p == NULL )
      return -1;
   EquipLayout l    = equipment_layout( p, w, h );
   int         base = 0;
   for ( int k = 0; k < 3; k++ ) {
      if ( mx >= l.col_x[k] - 10. && mx < l.col_x[k] + l.size + 10. ) {
         for ( int i = 0; i < l.n[k]; i++ ) {
            double by = l.top_y - i * ( 20. + l.size );
            // The margin of 10 on both sides fills the gap of 20 between boxes, and the half-open
            // range gives a shared edge to one box only. With boxes of 80 at y 310 and 210, the
            // first takes 300 up to 400 and the second 200 up to 300.
            if ( my >= by - 10. && my < by + l.size + 10. )
               return base + i;
         }
      }
      // Slots of the columns passed so far are added, so the result is an index over the whole
      // ship. With 4 weapon slots, the second utility box is 4 + 1 = 5.
      base += l.n[k];
   }
   return -1;
}

PilotOutfitSlot *equipment_slotGet( const Pilot *p, int index )
{
   PilotOutfitSlot *cols[3];
   int              n[3];
   if ( p == NULL || index < 0 )
      return NULL;
   equipment_columns( p, cols, n );
   for ( int k = 0; k < 3; k++ ) {
      if ( index < n[k] )
         return &cols[k][index];
      // Turns the index into one relative to the next column: with 4 weapon slots, index 5 becomes
      // 1, the second utility slot. An index past the last column runs out of the loop and gives
      // null.
      index -= n[k];
   }
   return NULL;
}

/* Usable in weapon sets: an active outfit, or a modification that can be switched on. */
static int equipment_slotRelevant( const PilotOutfitSlot *s )
{
   if ( s->outfit == NULL )
      return 0;
   // The type has to be checked before u.mod is read, as that part of the union only holds for
   // modifications.
   if ( s->outfit->type == OUTFIT_TYPE_MODIFICATION )
      return s->outfit->u.mod.active;
   return s->sslot == NULL || s->sslot->slot.type == OUTFIT_SLOT_WEAPON ||
          s->outfit->type == OUTFIT_TYPE_AFTERBURNER;
}

// Draws one column downwards from its top box at y. The base is the number of slots in the columns
// before it, so that base + i can be compared with the widget's selected slot.
static void equipment_renderColumn( const EquipSlotWidget *wgt, double x, double y, double s,
                                    PilotOutfitSlot *slots, int n, int base, OutfitSlotType type,
                                    const char *title )
{
   const Outfit *sel     = wgt->selected_outfit;
   const Colour *tcol    = ( n > 0 && sel != NULL && sel->slot.type == type ) ? &cFontBlue : &cFontWhite;
   gl_printMidRaw( &gl_smallFont, 60, x - 10. + ( s - 40. ) / 2., y + s + 10., tcol, -1., title );
   for ( int i = 0; i < n; i++ ) {
      PilotOutfitSlot *ps  = &slots[i];
      double           by  = y - i * ( 20. + s );
      OutfitSlotSize   sz  = ( ps->sslot != NULL ) ? ps->sslot->slot.size : OUTFIT_SLOT_SIZE_NA;
      const Colour    *bg  = outfits_slotColour( sz );
      Colour           tint = { 1., 1., 1., 1. };
      // In weapon set mode the background shows the slot's part in the set instead of its size. A
      // lev of -1 means the set doesn't hold the slot; such slots are told apart by whether they
      // could be used in a set, and the rest are drawn half transparent.
      if ( wgt->weapon_set >= 0 ) {
         int lev = -1;
         const PilotWeaponSet *ws = &wgt->ship_shown->weapon_sets[wgt->weapon_set];
         for ( int j = 0; j < array_size( ws->slots ); j++ )
            if ( ws->slots[j].slot == ps )
               lev = ws->slots[j].level;
         if ( lev == 0 )
            bg = &cSlotPrimary;
         else if ( lev == 1 )
            bg = &cSlotSecondary;
         else if ( equipment_slotRelevant( ps ) )
            bg = &cSlotRelevant;
         else {
            bg   = &cSlotIrrelevant;
            tint = Colour{ 0.5, 0.5, 0.5, 0.5 };
         }
      }
      toolkit_drawRect( x, by, s, s, bg, NULL );
      if ( ps->outfit != NULL && ps->outfit->gfx_store != NULL )
         gl_blitScale( ps->outfit->gfx_store, x, by, s, s, &tint );
      else if ( ps->outfit == NULL && sel != NULL && ps->sslot != NULL &&
                ps->sslot->slot.type == sel->slot.type ) {
         // An empty slot of the selected outfit's type gets a status mark, whose parameter is 1
         // when pilot_canEquip gives no objection and 0 otherwise.
         glUseProgram( shaders.status.program );
         glUniform1i( shaders.status.parami, pilot_canEquip( wgt->ship_shown, ps, sel ) == NULL );
         gl_renderShader( x, by, s, s, 0., &shaders.status, &cWhite, 0 );
      }
      const ShipSlot *ss = ps->sslot;
      // Only one outline is drawn, the first that applies: required, then exclusive, then typed,
      // then a faint default. Required slots are marked only where the ship can be edited.
      if ( wgt->editable && ss != NULL && ss->required )
         toolkit_drawOutlineThick( x, by, s, s, 1, 3, &cSlotRequired, NULL );
      else if ( ss != NULL && ss->slot.exclusive )
         toolkit_drawOutlineThick( x, by, s, s, 1, 3, &cSlotExclusive, &cSlotExclusiveLight );
      else if ( ss != NULL && ss->slot.spid != 0 )
         toolkit_drawOutlineThick( x, by, s, s, 1, 3, &cSlotTypedLight, &cSlotTyped );
      else {
         Colour faint = { 0., 0., 0., 0.1 };
         toolkit_drawOutlineThick( x, by, s, s, 1, 3, &faint, NULL );
      }
      if ( base + i == wgt->selected_slot ) {
         toolkit_drawOutlineThick( x, by, s, s, 3, 2, &cWhite, NULL );
         toolkit_drawOutlineThick( x, by, s, s, 1, 1, &cBlack, NULL );
      }
   }
}

static void equipment_renderSlots( double bx, double by, double bw, double bh, void *data )
{
   const EquipSlotWidget *wgt = (const EquipSlotWidget *)data;
   const Pilot           *p   = wgt->ship_shown;
   if ( p == NULL )
      return;
   EquipLayout l = equipment_layout( p, bw, bh );
   equipment_renderColumn( wgt, bx + l.col_x[0], by + l.top_y, l.size, p->outfit_weapon, l.n[0], 0,
                           OUTFIT_SLOT_WEAPON, _( "Weapon" ) );
   equipment_renderColumn( wgt, bx + l.col_x[1], by + l.top_y, l.size, p->outfit_utility, l.n[1],
                           l.n[0], OUTFIT_SLOT_UTILITY, _( "Utility" ) );
   equipment_renderColumn( wgt, bx + l.col_x[2], by + l.top_y, l.size, p->outfit_structure, l.n[2],
                           l.n[0] + l.n[1], OUTFIT_SLOT_STRUCTURE, _( "Structure" ) );
}

const char *equipment_hint( const EquipSlotWidget *wgt, const PilotOutfitSlot *s, const Colour **c )
{
   if ( s->outfit != NULL ) {
      *c = &cFontBlue;
      return _( "Right click to remove" );
   }
   const Outfit *o = wgt->selected_outfit;
   if ( o == NULL || s->sslot == NULL || s->sslot->slot.type != o->slot.type )
      return NULL;
   // A null answer means the outfit may be fitted; otherwise the text is the reason and is shown
   // as the hint itself. On the paths that return null, *c is left untouched, so callers must test
   // the hint before using the colour.
   const char *why = pilot_canEquip( wgt->ship_shown, s, o );
   if ( why != NULL ) {
      *c = &cFontYellow;
      return why;
   }
   *c = &cFontBlue;
   return _( "Right click to add" );
}

int equipment_tooltip( char *buf, int size, const PilotOutfitSlot *s )
{
   if ( s->sslot == NULL )
      return scnprintf( buf, size, "%s", "" );
   /* The fitted outfit, not the hull's default, is what the slot holds now. */
   ShipSlot shown = *s->sslot;
   // The change is made on a local copy, so the ship's own slot description keeps its default
   // outfit.
   shown.outfit   = s->outfit;
   return shipyard_slotText( buf, size, &shown );
}

static void equipment_renderOverlaySlots( double bx, double by, double bw, double bh, void *data )
{
   const EquipSlotWidget *wgt = (const EquipSlotWidget *)data;
   const Pilot           *p   = wgt->ship_shown;
   if ( p == NULL || wgt->hover_slot < 0 )
      return;
   PilotOutfitSlot *s = equipment_slotGet( p, wgt->hover_slot );
   if ( s == NULL )
      return;
   EquipLayout l = equipment_layout( p, bw, bh );
   int         k = 0, i = wgt->hover_slot;
   // Splits the index into column k and row i. Index 5 with 4 weapon slots gives column 1, row 1.
   // The lookup above has already rejected indices out of range, so stopping at the last column is
   // enough.
   while ( k < 2 && i >= l.n[k] )
      i -= l.n[k++];
   double cx  = bx + l.col_x[k];
   double top = by + l.top_y - i * ( 20. + l.size ) + l.size;
   if ( wgt->editable ) {
      const Colour *c    = NULL;
      const char   *hint = equipment_hint( wgt, s, &c );
      if ( hint != NULL ) {
         Colour bg = { 0., 0., 0., 0.9 };
         int    tw = gl_printWidthRaw( &gl_smallFont, hint );
         toolkit_drawRect( cx, top + 2. - 5., tw + 60, gl_smallFont.h + 10, &bg, NULL );
         gl_printRaw( &gl_smallFont, cx + 5., top + 2., c, -1., hint );
      }
   }
   char buf[STRMAX];
   equipment_tooltip( buf, sizeof( buf ), s );
   toolkit_drawAltText( bx + wgt->alt_x, by + wgt->alt_y, buf );
}

static int equipment_mouseSlots( unsigned int wid, SDL_Event *event, double mx, double my,
                                 double w, double h, double rx, double ry, void *data )
{
   (void)rx;
   (void)ry;
   EquipSlotWidget *wgt = (EquipSlotWidget *)data;
   Pilot           *p   = wgt->ship_shown;
   if ( p == NULL || ( event->type != SDL_MOUSEMOTION && event->type != SDL_MOUSEBUTTONDOWN ) )
      return 0;
   int slot = equipment_slotAt( p, w, h, mx, my );
   if ( slot < 0 ) {
      wgt->hover_slot = -1;
      return 0;
   }
   if ( event->type == SDL_MOUSEMOTION ) {
      wgt->hover_slot = slot;
      wgt->alt_x      = mx;
      wgt->alt_y      = my;
      return 0;
   }
   // While a weapon set is edited, every press on a slot goes to that set, whichever the button,
   // so no outfit can be selected or swapped in this mode.
   if ( wgt->weapon_set >= 0 ) {
      weapons_slotPress( p, wgt->weapon_set, equipment_slotGet( p, slot ), event->button.button );
      return 1;
   }
   if ( event->button.button == SDL_BUTTON_LEFT )
      wgt->selected_slot = slot;
   else if ( event->button.button == SDL_BUTTON_RIGHT && wgt->editable )
      equipment_swapSlot( wid, wgt, slot );
   return 1;
}

void equipment_slotWidget( unsigned int wid, EquipSlotWidget *wgt, int x, int w, int h )
{
   *wgt               = EquipSlotWidget{};
   // Zero is a valid slot and a valid weapon set, so the cleared state needs -1 here. The ship is
   // null after the reset, so callers set it after this call. The window keeps the pointer to wgt,
   // which must therefore outlive the widget.
   wgt->selected_slot = -1;
   wgt->hover_slot    = -1;
   wgt->weapon_set    = -1;
   if ( x < 0 ) {
      int ww, wh;
      window_dimWindow( wid, &ww, &wh );
      // A negative x is the distance of the right edge from the window's right side: -20 with w
      // 400 in a window of 800 gives 380.
      x = x + ww - w;
   }
   window_addCust( wid, x, -40, w, h, "cstEquipment", 0, equipment_renderSlots,
                   equipment_mouseSlots, wgt );
   // The column titles start at the very top edge of the widget (310 + 80 + 10 = 400 in a height
   // of 400), so they're drawn outside its area.
   window_custSetClipping( wid, "cstEquipment", 0 );
   window_custSetOverlay( wid, "cstEquipment", equipment_renderOverlaySlots );
}

/* Empties a launcher's or bay's load and recalls the fighters flying from it. */
static void equipment_emptySlot( Pilot *p, PilotOutfitSlot *s )
{
   const Outfit *o = s->outfit;
   if ( ( outfit_isLauncher( o ) || o->type == OUTFIT_TYPE_FIGHTER_BAY ) && s->u.ammo.outfit != NULL )
      pilot_rmAmmo( p, s, s->u.ammo.quantity );
   if ( o->type != OUTFIT_TYPE_FIGHTER_BAY )
      return;
   for ( int i = array_size( p->escorts ) - 1; i >= 0; i-- ) {
      Pilot *e = pilot_get( p->escorts[i].id );
      if ( e == NULL || pilot_isFlag( e, PILOT_DEAD ) || pilot_isFlag( e, PILOT_DELETE ) )
         continue;
      // Only fighters that belong to this bay are recalled; those of other bays carry another slot
      // id and keep flying.
      if ( e->dockslot == s->id )
         pilot_delete( e );
   }
}

/* Storage keeps one of a unique outfit: a second one stays on its ship
 * rather than being lost on the way. */
int equipment_canStore( const Outfit *o )
{
   return !( o->flags & OUTFIT_PROP_UNIQUE ) || player_outfitOwned( o ) < 1;
}

void equipment_shipReady( Pilot *p )
{
   pilot_fillAmmo( p );
   if ( p->autoweap )
      pilot_weaponAuto( p );
   pilot_weaponSafe( p );
   gui_updateShip();
}

void equipment_restoreShip( Pilot *p )
{
   // Copies the current maxima, so the ship's stats must be recalculated before this call, as
   // equipment_swapSlot does.
   p->armour = p->armour_max;
   p->shield = p->shield_max;
   p->energy = p->energy_max;
   p->stress = 0.;
   p->stimer = p->sbonus = 0.;
}

// The slot's content picks the direction: a filled slot is emptied, an empty one is filled, never
// both in one call. It returns 0 whether or not anything changed, so a caller who needs to know
// must look at the slot.
int equipment_swapSlot( unsigned int wid, EquipSlotWidget *wgt, int slot )
{
   Pilot           *p = wgt->ship_shown;
   PilotOutfitSlot *s = equipment_slotGet( p, slot );
   if ( s == NULL )
      return 0;
   if ( s->outfit != NULL ) {
      const Outfit *o = s->outfit;
      if ( !equipment_canStore( o ) )
         return 0;
      // Ammunition and fighters are dealt with while the outfit is still in the slot, because
      // equipment_emptySlot reads its type from there.
      equipment_emptySlot( p, s );
      // Storage gains the outfit only when the removal succeeded, so a refused removal can't
      // duplicate it.
      if ( pilot_rmOutfit( p, s ) == 0 )
         player_addOutfit( o, 1 );
   } else {
      const Outfit *o = wgt->selected_outfit;
      // All checks come before anything is taken from storage, so a refusal costs the player
      // nothing.
      if ( o == NULL || s->sslot == NULL || !outfit_fitsSlot( o, &s->sslot->slot ) ||
           pilot_canEquip( p, s, o ) != NULL )
         return 0;
      /* Fitting takes the one from storage, unique or not, so it is never on two ships. */
      if ( player_rmOutfit( o, 1 ) != 1 )
         return 0;
      pilot_addOutfitRaw( p, o, s );
      pilot_calcStats( p );
      equipment_shipReady( p );
   }
   land_refuel();
   pilot_calcStats( p );
   equipment_restoreShip( p );
   equipment_regenLists( wid, 1, 1 );
   outfits_updateEquipmentOutfits();
   equipment_shipReady( p );
   return 0;
}

/* Whether outfit o goes in slot s for automatic fitting. */
static int equipment_compatible( const Outfit *o, const ShipSlot *s )
{
   // A smaller outfit may go in a larger slot but not the reverse; the comparison relies on the
   // size values rising with size.
   if ( s->slot.type != o->slot.type || o->slot.size == OUTFIT_SLOT_SIZE_NA ||
        s->slot.size < o->slot.size )
      return 0;
   // An outfit with a slot kind of its own goes only in a slot of that same kind. One without may
   // also use a typed slot, unless that slot is exclusive.
   if ( o->slot.spid != 0 )
      return s->slot.spid == o->slot.spid;
   return !s->slot.exclusive || s->slot.spid == 0;
}

/* Empties slot i (when needed) and fits the outfit there. */
static void equipment_fitAt( unsigned int wid, EquipSlotWidget *wgt, const Outfit *o, int i )
{
   PilotOutfitSlot *s = equipment_slotGet( wgt->ship_shown, i );
   if ( s->outfit != NULL ) {
      // The two calls to equipment_swapSlot do one half each: the first empties the slot, the
      // second fits o, which is why the selection is set again in between.
      wgt->selected_outfit = NULL;
      equipment_swapSlot( wid, wgt, i );
   }
   wgt->selected_outfit = o;
   equipment_swapSlot( wid, wgt, i );
}

// Tries three choices in order: the only compatible slot, even if filled; then a slot whose outfit
// shares the limit of the new one; then the smallest empty slot that fits.
int equipment_autoFit( unsigned int wid, EquipSlotWidget *wgt )
{
   const Outfit *o = wgt->selected_outfit;
   Pilot        *p = wgt->ship_shown;
   if ( o == NULL || p == NULL ||
        ( o->slot.type != OUTFIT_SLOT_STRUCTURE && o->slot.type != OUTFIT_SLOT_UTILITY &&
          o->slot.type != OUTFIT_SLOT_WEAPON ) )
      return -1;
   int ncompat = 0, compat = -1, limit = -1, best = -1;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const PilotOutfitSlot *s = equipment_slotGet( p, i );
      if ( s == NULL || s->sslot == NULL || !equipment_compatible( o, s->sslot ) )
         continue;
      ncompat++;
      compat = i;
      // Outfits with the same limit text compete, so the new one replaces the old. If several
      // match, the last slot found is used.
      if ( o->limit != NULL && s->outfit != NULL && s->outfit->limit != NULL &&
           strcmp( s->outfit->limit, o->limit ) == 0 )
         limit = i;
   }
   if ( ncompat == 1 ) {
      equipment_fitAt( wid, wgt, o, compat );
      return compat;
   }
   if ( o->limit != NULL && limit >= 0 ) {
      equipment_fitAt( wid, wgt, o, limit );
      return limit;
   }
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const PilotOutfitSlot *s = equipment_slotGet( p, i );
      if ( s == NULL || s->outfit != NULL || s->sslot == NULL ||
           !outfit_fitsSlot( o, &s->sslot->slot ) || o->slot.size == OUTFIT_SLOT_SIZE_NA )
         continue;
      // The strict comparison keeps the first of equal slots: with empty slots of large, small and
      // small, the second is chosen. This leaves larger slots free for outfits that need them.
      if ( best < 0 || s->sslot->slot.size < equipment_slotGet( p, best )->sslot->slot.size )
         best = i;
   }
   if ( best < 0 )
      return -1;
   wgt->selected_outfit = o;
   equipment_swapSlot( wid, wgt, best );
   return best;
}
