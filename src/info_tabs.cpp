/*
 * The ship computer's working tabs: weapon sets, cargo with jettison,
 * active missions with abort, and the ship log with the player's own
 * entries.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "colour.h"
#include "commodity.h"
#include "dialogue.h"
#include "equipment_slots.h"
#include "font.h"
#include "gettext.h"
#include "gui.h"
#include "info.h"
#include "info_priv.h"
#include "land.h"
#include "log.h"
#include "map.h"
#include "mission.h"
#include "opengl_render.h"
#include "outfit.h"
#include "osd.h"
#include "pilot_cargo.h"
#include "pilot_weapon.h"
#include "player.h"
#include "shiplog.h"
#include "space.h"
#include "toolkit.h"

/* The weapons tab's slot widget; its weapon set is the one shown and edited. */
static EquipSlotWidget info_eq_weaps;

/* A malloc'd array of one malloc'd line. */
static char **info_oneLine( const char *text )
{
   // The array and the line both pass to the caller, in the shape window_addList is given
   // elsewhere.
   char **items = (char **)malloc( sizeof( char * ) );
   items[0]     = strdup( text );
   return items;
}

// True while a mission or event steers the ship, and false without a ship. Jettisoning and
// aborting are refused while it holds.
static int info_manual( void )
{
   return player.p != NULL && pilot_isFlag( player.p, PILOT_MANUAL_CONTROL );
}

/* ---- Weapons ---- */

/* Index of a slot's entry in a set, or -1. */
static int weapons_find( const PilotWeaponSet *ws, const PilotOutfitSlot *s )
{
   // Slots are matched by address. The index holds until the set's array is next changed, so look
   // it up again after an add or a remove.
   for ( int i = 0; i < array_size( ws->slots ); i++ )
      if ( ws->slots[i].slot == s )
         return i;
   return -1;
}

static int weapons_slotType( const PilotOutfitSlot *s )
{
   // -1 for a slot without a definition, whose type cannot be read.
   return ( s->sslot != NULL ) ? (int)s->sslot->slot.type : -1;
}

/* The first of all sets holding the slot at a real level, or -1. */
static int weapons_firstSet( const Pilot *p, const PilotOutfitSlot *s )
{
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ ) {
      int k = weapons_find( &p->weapon_sets[i], s );
      // An entry with a negative level does not count as membership, so the search goes on to
      // later sets.
      if ( k >= 0 && p->weapon_sets[i].slots[k].level >= 0 )
         return i;
   }
   return -1;
}

// To be called after any change to a set's levels: the range depends on them, and the outfits
// follow the levels of the active set alone.
static void weapons_levelsChanged( Pilot *p, int set )
{
   pilot_weapSetUpdateRange( p, &p->weapon_sets[set] );
   if ( set == p->active_set )
      pilot_weapSetUpdateOutfits( p->outfits, &p->weapon_sets[set] );
}

static void weapons_remove( Pilot *p, int set, PilotOutfitSlot *s )
{
   PilotWeaponSet *ws = &p->weapon_sets[set];
   int             k  = weapons_find( ws, s );
   // A slot that is not in the set leaves everything untouched.
   if ( k < 0 )
      return;
   // The range is half open, so k to k + 1 takes out one entry.
   array_erase( &ws->slots, &ws->slots[k], &ws->slots[k + 1] );
   weapons_levelsChanged( p, set );
   // Worked out after the erase, or the entry just removed could be found again. A slot in sets 2
   // and 5 that leaves set 2 now points at 5; once it leaves 5 as well it gets -1.
   s->weapset = weapons_firstSet( p, s );
}

void weapons_slotPress( Pilot *p, int set, PilotOutfitSlot *s, int button )
{
   if ( p == NULL || s == NULL || set < 0 || set >= PILOT_WEAPON_SETS )
      return;
   int level;
   // Left asks for level 0, the primary weapons, and right for level 1, the secondary ones. Other
   // buttons change nothing, not even the autoweap flag.
   if ( button == SDL_BUTTON_LEFT )
      level = 0;
   else if ( button == SDL_BUTTON_RIGHT )
      level = 1;
   else
      return;
   PilotWeaponSet *ws = &p->weapon_sets[set];
   // The type as it was before the press. ws->type may be rewritten below, while the branches
   // still have to follow the old one.
   int             t  = ws->type;
   int             k  = weapons_find( ws, s );
   int             L  = ( k >= 0 ) ? ws->slots[k].level : -1;
   // A press matching the slot's present level takes it out; the other button moves it. A primary
   // weapon in a switched set is removed by a left press and becomes secondary by a right one. In
   // an instant set the members share level 0, so either button removes a member.
   if ( k >= 0 && ( ( level == 0 && L == 0 ) || ( level == 1 && L == 1 ) ||
                    ( t == WEAPSET_TYPE_WEAPON && L != -1 ) ) )
      weapons_remove( p, set, s );
   else if ( weapons_slotType( s ) != OUTFIT_SLOT_WEAPON ) {
      /* An activated outfit makes the set a toggled one of its own. */
      pilot_weapSetRmSlot( p, set, OUTFIT_SLOT_WEAPON );
      // The weapons have just been cleared out, so the set holds activated outfits and no weapons.
      // Whichever button was pressed, the slot goes in at level 0.
      pilot_weapSetAdd( p, set, s, 0 );
      ws->type = WEAPSET_TYPE_ACTIVE;
      // The toggled type has no primary and secondary, so each entry is put at level 0.
      for ( int i = 0; i < array_size( ws->slots ); i++ )
         ws->slots[i].level = 0;
      weapons_levelsChanged( p, set );
   } else {
      // The reverse case: a weapon drives out structure and utility outfits, so the two kinds do
      // not share a set.
      pilot_weapSetRmSlot( p, set, OUTFIT_SLOT_STRUCTURE );
      pilot_weapSetRmSlot( p, set, OUTFIT_SLOT_UTILITY );
      // A toggled set that receives a weapon becomes a switched one, where the level of the
      // pressed button counts.
      if ( t == WEAPSET_TYPE_ACTIVE ) {
         ws->type = WEAPSET_TYPE_CHANGE;
         pilot_weapSetAdd( p, set, s, level );
      } else if ( t == WEAPSET_TYPE_WEAPON ) {
         // An instant set keeps its entries at level 0, so a right press adds the weapon at 0 too.
         for ( int i = 0; i < array_size( ws->slots ); i++ )
            ws->slots[i].level = 0;
         pilot_weapSetAdd( p, set, s, 0 );
      } else
         pilot_weapSetAdd( p, set, s, level );
      weapons_levelsChanged( p, set );
   }
   // A hand edit ends automatic handling. The refreshes below also run after a removal, so the
   // list labels and the HUD follow either outcome.
   p->autoweap = 0;
   info_update();
   gui_updateShip();
}

/* Sets 0-9 hold a switched set with a weapon at a real level. */
static int weapons_haveSwitched( const Pilot *p )
{
   // Just the ten sets the list shows are looked at.
   for ( int i = 0; i < 10; i++ ) {
      const PilotWeaponSet *ws = &p->weapon_sets[i];
      if ( ws->type != WEAPSET_TYPE_CHANGE )
         continue;
      // A switched set that is empty, or holds its weapons at negative levels, does not count.
      for ( int j = 0; j < array_size( ws->slots ); j++ )
         if ( weapons_slotType( ws->slots[j].slot ) == OUTFIT_SLOT_WEAPON &&
              ws->slots[j].level >= 0 )
            return 1;
   }
   return 0;
}

/* After a type change the active set must still be one the fire keys can use. */
static void weapons_settleActive( Pilot *p )
{
   if ( p->weapon_sets[p->active_set].type == WEAPSET_TYPE_CHANGE ) {
      int act = 0;
      if ( p->weapon_sets[0].type != WEAPSET_TYPE_CHANGE )
         for ( int i = 1; i < PILOT_WEAPON_SETS; i++ )
            if ( p->weapon_sets[i].type == WEAPSET_TYPE_CHANGE ) {
               act = i;
               break;
            }
      p->active_set = act;
   }
   pilot_weapSetUpdateOutfits( p->outfits, &p->weapon_sets[p->active_set] );
}

// Switches a set between instant and switched firing, then checks that a switched set with a
// weapon remains. If none does, the levels are put back from a copy and the change is refused.
int weapons_setInstant( Pilot *p, int set, int instant )
{
   PilotWeaponSet *ws = &p->weapon_sets[set];
   // Refused before anything is touched, so there is nothing to restore.
   if ( ws->type == WEAPSET_TYPE_ACTIVE ) {
      dialogue_alert( "%s", _( "Instant mode is unavailable for activated outfit weapon sets." ) );
      return -1;
   }
   int  nw     = array_size( p->outfit_weapon );
   // Levels of the ship's weapon slots in this set, by slot index, with -1 for those not in it.
   // The copy must be taken before the loop below sets the levels to 0. At least one element is
   // allocated, even for a ship without weapon slots.
   int *levels = (int *)malloc( sizeof( int ) * ( nw > 0 ? nw : 1 ) );
   for ( int i = 0; i < nw; i++ ) {
      int k     = weapons_find( ws, &p->outfit_weapon[i] );
      levels[i] = ( k >= 0 ) ? ws->slots[k].level : -1;
   }
   if ( instant ) {
      ws->type = WEAPSET_TYPE_WEAPON;
      for ( int i = 0; i < array_size( ws->slots ); i++ )
         ws->slots[i].level = 0;
   } else
      ws->type = WEAPSET_TYPE_CHANGE;

   int ret = 0;
   // Tested after the new type is stored, so this set is judged by what it would become.
   if ( weapons_haveSwitched( p ) ) {
      p->autoweap = 0;
      gui_updateShip();
   } else {
      ws->type = WEAPSET_TYPE_CHANGE;
      // With levels 0, 1, 1 the instant type made them 0, 0, 0; this writes 0, 1, 1 back. Weapons
      // marked -1 were not in the set and are left out.
      for ( int i = 0; i < nw; i++ )
         if ( levels[i] >= 0 )
            pilot_weapSetAdd( p, set, &p->outfit_weapon[i], levels[i] );
      dialogue_alert( "%s", _( "You cannot set all your weapon sets to instant fire." ) );
      ret = -1;
   }
   free( levels );
   weapons_settleActive( p );
   gui_updateShip();
   return ret;
}

// Acts on the set selected in the list. After a refusal the box is cleared to match the switched
// type, and the list is rebuilt because its rows name each set's type.
static void weapons_fire( unsigned int wid, const char *str )
{
   int state = window_checkboxState( wid, str );
   if ( weapons_setInstant( player.p, info_eq_weaps.weapon_set, state ) != 0 )
      window_checkboxSet( wid, str, 0 );
   weapons_genList( wid );
}

static void weapons_inrange( unsigned int wid, const char *str )
{
   player.p->weapon_sets[info_eq_weaps.weapon_set].inrange = window_checkboxState( wid, str );
}

static void weapons_autoweap( unsigned int wid, const char *str )
{
   // Unticking clears the flag and leaves the sets as the automatic handling made them.
   if ( !window_checkboxState( wid, str ) ) {
      player.p->autoweap = 0;
      return;
   }
   // Asked first, since pilot_weaponAuto replaces the player's own groups. On any answer but yes
   // the box the player has just ticked is cleared again.
   if ( dialogue_YesNo( _( "Enable autoweapons?" ), "%s",
                        _( "Are you sure you want to enable automatic weapon groups for the "
                           "ship?\n\nThis will overwrite all manually-tweaked weapons groups." ) ) ==
        1 ) {
      player.p->autoweap = 1;
      pilot_weaponAuto( player.p );
      weapons_genList( wid );
      gui_updateShip();
   } else
      window_checkboxSet( wid, str, 0 );
}

static void aim_lines( unsigned int wid, const char *str )
{
   player.p->aim_lines = window_checkboxState( wid, str );
}

static void weapons_update( unsigned int wid, const char *str )
{
   (void)str;
   int pos = toolkit_getListPos( wid, "lstWeapSets" );
   if ( pos < 0 || player.p == NULL )
      return;
   // Row and weapon set share an index. Storing it in the slot widget is what directs later slot
   // presses and the two per-set boxes at this set.
   info_eq_weaps.weapon_set = pos;
   const PilotWeaponSet *ws = &player.p->weapon_sets[pos];
   window_checkboxSet( wid, "chkFire", ws->type == WEAPSET_TYPE_WEAPON );
   window_checkboxSet( wid, "chkInrange", ws->inrange );
   window_checkboxSet( wid, "chkAutoweap", player.p->autoweap );
   window_checkboxSet( wid, "chkHelper", player.p->aim_lines );
}

void weapons_genList( unsigned int wid )
{
   if ( player.p == NULL )
      return;
   /* The flown ship may have changed since the tab was built. */
   info_eq_weaps.ship_shown = player.p;
   // Remembers the selected row across the rebuild. It stays -1 on the first build, when there is
   // no list yet.
   int old = -1;
   if ( widget_exists( wid, "lstWeapSets" ) ) {
      old = toolkit_getListPos( wid, "lstWeapSets" );
      window_destroyWidget( wid, "lstWeapSets" );
   }
   char **items = (char **)malloc( sizeof( char * ) * 10 );
   for ( int i = 0; i < 10; i++ ) {
      const PilotWeaponSet *ws = &player.p->weapon_sets[i];
      const char           *what;
      if ( array_size( ws->slots ) == 0 )
         what = _( "Unused" );
      else if ( ws->type == WEAPSET_TYPE_CHANGE )
         what = _( "Weapons – Switched" );
      else if ( ws->type == WEAPSET_TYPE_WEAPON )
         what = _( "Weapons – Instant Firing" );
      else if ( ws->type == WEAPSET_TYPE_ACTIVE )
         what = _( "Abilities – Toggled" );
      else
         what = "??";
      char line[128];
      // Numbered like the digit keys: row 0 reads 1, row 8 reads 9 and row 9 reads 0.
      snprintf( line, sizeof( line ), "%d - %s", ( i + 1 ) % 10, what );
      items[i] = strdup( line );
   }
   int w, h;
   window_dimWindow( wid, &w, &h );
   // The height is cut to whole rows: a font height of 12 gives 200 / 20 = 10 rows and 200 pixels,
   // while 14 gives 9 rows and 198.
   int rows = 200 / ( gl_defFont.h + 8 );
   window_addList( wid, 220, -40, w - 240, rows * ( gl_defFont.h + 8 ), "lstWeapSets", items, 10,
                   0, weapons_update, NULL );
   // Brings the checkboxes in line with the new list before the former row is selected again.
   weapons_update( wid, NULL );
   if ( old >= 0 )
      toolkit_setListPos( wid, "lstWeapSets", old );
}

/* One legend marker: a grey triangle pointing right with a coloured one over it. */
static void weapons_marker( double x, double r, const Colour *c )
{
   // Fifteen strips, each one unit high, from r - 2 to r + 12. The width falls off linearly from
   // 13 at the middle, r + 5, to 0 at both ends.
   for ( int i = 0; i <= 14; i++ ) {
      double y = r - 2. + i;
      gl_renderRect( x, y, 13. * ( 1. - fabs( y - ( r + 5. ) ) / 7. ), 1., &cGrey50 );
   }
   // Eleven strips with the same middle but at most 10 wide, set 1 to the right, so a grey rim
   // shows around the colour.
   for ( int i = 0; i <= 10; i++ ) {
      double y = r + i;
      gl_renderRect( x + 1., y, 10. * ( 1. - fabs( y - ( r + 5. ) ) / 5. ), 1., c );
   }
}

static void weapons_renderLegend( double x, double y, double w, double h, void *data )
{
   (void)w;
   (void)data;
   // y is the lower edge of the area, so the rows are counted down from the top.
   double top = y + h;
   gl_printRaw( &gl_defFont, x, top - 20., &cWhite, -1., _( "Legend" ) );
   // N_ marks the texts for translation and _() looks them up when they are drawn.
   const struct {
      const Colour *c;
      const char   *text;
   } rows[] = {
      { &cSlotPrimary, N_( "Primary Weapon / Activated Outfit (Left-click slot to toggle)" ) },
      { &cSlotSecondary, N_( "Secondary Weapon (Right-click slot to toggle)" ) },
      { &cSlotRelevant, N_( "Unused in selected weapon set" ) },
   };
   for ( int i = 0; i < 3; i++ ) {
      // Rows sit 25 apart, at 50, 75 and 100 below the top; in the area of 125 the last one is 25
      // above the lower edge.
      double r = top - 50. - 25. * i;
      weapons_marker( x, r, rows[i].c );
      gl_printRaw( &gl_smallFont, x + 21., r, &cWhite, -1., _( rows[i].text ) );
   }
}

void weapons_open( unsigned int wid )
{
   int w, h;
   window_dimWindow( wid, &w, &h );
   equipment_slotWidget( wid, &info_eq_weaps, 20, 180, h - 60 );
   info_eq_weaps.weapon_set = 0;
   // A starting value; weapons_genList sets it again on each refresh, as the player may change
   // ships.
   info_eq_weaps.ship_shown = player.p;
   window_addCust( wid, 220, -240, w - 260, 125, "cstLegend", 0, weapons_renderLegend, NULL,
                   NULL );
   window_addText( wid, 220, -365, w - 420, 20, 0, "txtLocal", NULL, NULL,
                   _( "Current Set Settings" ) );
   window_addCheckbox( wid, 220, -395, w - 420, 20, "chkFire",
                       _( "Instantly fire with weapon set key (only for weapons)" ), weapons_fire,
                       0 );
   window_addCheckbox( wid, 220, -420, w - 420, 20, "chkInrange",
                       _( "Only shoot weapons that are in range" ), weapons_inrange, 0 );
   window_addText( wid, 220, -460, w - 420, 20, 0, "txtGlobal", NULL, NULL,
                   _( "Global Settings" ) );
   window_addCheckbox( wid, 220, -490, w - 420, 20, "chkAutoweap",
                       _( "Automatically handle weapons" ), weapons_autoweap, 0 );
   window_addCheckbox( wid, 220, -515, w - 420, 20, "chkHelper", _( "Aiming helper" ), aim_lines,
                       0 );
   // Comes after the checkboxes, because it runs weapons_update, which sets four of them by name.
   weapons_genList( wid );
   info_addClose( wid, "closeCargo" );
}

/* ---- Cargo ---- */

static void cargo_line( char *buf, size_t size, const PilotCommodity *pc )
{
   // A star marks mission cargo, which has a nonzero id: 12 kt of food reads "Food (12 kt)", or
   // "Food* (12 kt)" when it belongs to a mission.
   snprintf( buf, size, _( "%s%s (%d kt)" ), _( pc->commodity->name ),
             ( pc->id != 0 ) ? "*" : "", pc->quantity );
}

void cargo_genList( unsigned int wid )
{
   if ( widget_exists( wid, "lstCargo" ) )
      window_destroyWidget( wid, "lstCargo" );
   int    w, h;
   window_dimWindow( wid, &w, &h );
   int    n     = array_size( player.p->commodities );
   char **items = NULL;
   // The "None" row stands for no cargo; cargo_update and cargo_jettison check the position
   // against the real count before reading an entry.
   if ( n == 0 ) {
      items = info_oneLine( _( "None" ) );
      n     = 1;
   } else {
      items = (char **)malloc( sizeof( char * ) * n );
      // Row i shows commodity i, and the code that reads the selection relies on this order.
      for ( int i = 0; i < n; i++ ) {
         char line[256];
         cargo_line( line, sizeof( line ), &player.p->commodities[i] );
         items[i] = strdup( line );
      }
   }
   window_addList( wid, 20, -40, 300, h - 60, "lstCargo", items, n, 0, cargo_update, NULL );
}

void cargo_update( unsigned int wid, const char *str )
{
   (void)str;
   // Cleared first, so the early returns below do not leave the name of cargo that is gone.
   window_modifyText( wid, "txtCargoName", NULL );
   if ( player.p == NULL || array_size( player.p->commodities ) == 0 ) {
      window_disableButton( wid, "btnJettisonCargo" );
      return;
   }
   // The same condition that cargo_jettison answers with an alert.
   if ( info_manual() )
      window_disableButtonSoft( wid, "btnJettisonCargo" );
   else
      window_enableButton( wid, "btnJettisonCargo" );
   int pos = toolkit_getListPos( wid, "lstCargo" );
   if ( pos < 0 || pos >= array_size( player.p->commodities ) )
      return;
   const PilotCommodity *pc = &player.p->commodities[pos];
   char                  line[256];
   cargo_line( line, sizeof( line ), pc );
   window_modifyText( wid, "txtCargoName", line );
   /* The star map may never have been opened this game: its commodity list
    * is built here, as the exchange does, before a commodity is picked. */
   if ( commod_known == NULL )
      map_genModeList();
   // The map settings are shared with the missions page, which puts the map in travel mode, so the
   // commodity view is set up again on each update.
   map_mode    = MAPMODE_COMMODITY;
   cur_commod_mode = 0;
   map_minimal = 1;
   map_setCommodity( (Commodity *)pc->commodity );
}

/* The running mission holding a mission cargo id, or -1. */
static int cargo_mission( unsigned int id )
{
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ ) {
      const Mission *m = player_missions[i];
      // A null pointer or an id of 0 marks a free slot.
      if ( m == NULL || m->id == 0 )
         continue;
      for ( int j = 0; j < array_size( m->cargo ); j++ )
         if ( m->cargo[j] == id )
            return i;
   }
   return -1;
}

// Declared ahead because throwing out mission cargo aborts the mission it belongs to.
static void mission_abortSlot( int slot );

static int mission_askAbort( void )
{
   // Any result but 1, such as a closed dialogue, counts as a no.
   return dialogue_YesNoRaw( _( "Abort Mission" ),
                             _( "Are you sure you want to abort this mission?" ) ) == 1;
}

static void mission_afterAbort( void );

// Plain cargo is simply removed. Mission cargo is given up together with its mission, after a
// question.
void cargo_jettison( unsigned int wid, const char *str )
{
   (void)str;
   if ( info_manual() ) {
      dialogue_alert( "%s", _( "You cannot jettison cargo right now as your ship is being "
                               "controlled by a mission or event." ) );
      return;
   }
   int pos = toolkit_getListPos( wid, "lstCargo" );
   if ( player.p == NULL || pos < 0 || pos >= array_size( player.p->commodities ) )
      return;
   // A copy, because the removal or the mission's abort function may change the commodity array
   // while the id and quantity are still needed.
   PilotCommodity pc = player.p->commodities[pos];
   if ( pc.id == 0 ) {
      // In space the cargo is also released outside the ship; when landed it just leaves the hold.
      if ( !landed )
         commodity_Jettison( player.p->id, pc.quantity );
      pilot_cargoRm( player.p, pc.commodity, pc.quantity );
   } else {
      if ( !mission_askAbort() )
         return;
      int slot = cargo_mission( pc.id );
      // Leaves the cargo aboard when no running mission claims its id.
      if ( slot < 0 ) {
         WARN( "Cargo '%d' does not belong to any active mission.", pc.id );
         return;
      }
      // This can run the mission's own script, hence the fresh test of player.p before the hold is
      // touched again.
      mission_abortSlot( slot );
      /* The mission's end takes its cargo along; make sure none is left behind. */
      if ( player.p != NULL )
         pilot_rmMissionCargo( player.p, pc.id, 0 );
      mission_afterAbort();
   }
   // The ship page prints mass and cargo and is not covered by info_update, so it is refreshed
   // from here.
   ship_update( info_page( INFO_SHIP ) );
   // The rows have to be rebuilt before cargo_update reads the selected position.
   cargo_genList( wid );
   cargo_update( wid, NULL );
}

void cargo_open( unsigned int wid )
{
   int w, h;
   window_dimWindow( wid, &w, &h );
   info_addClose( wid, "closeCargo" );
   window_addButtonKey( wid, -220, 20, 180, 30, "btnJettisonCargo", _( "Jettison" ),
                        cargo_jettison, 0 );
   // Stays disabled until cargo_update finds something aboard.
   window_disableButton( wid, "btnJettisonCargo" );
   window_addText( wid, 340, -40, w - 360, 60, 1, "txtCargoName", &gl_defFont, NULL, NULL );
   map_show( wid, -20, 70, w - 360, h - 170, 0.75 );
   cargo_genList( wid );
}

/* ---- Missions ---- */

/* The slots of the missions listed, in list order. */
static int mission_slots[MISSION_MAX];
// Number of real missions listed, and of valid entries in mission_slots. Free slots are skipped,
// so with missions in slots 0, 2 and 5 row 1 stands for slot 2. It remains 0 while the "No
// Missions" row is shown.
static int mission_count = 0;

static int mission_marksSelected( const Mission *m )
{
   for ( int i = 0; i < array_size( m->markers ); i++ )
      if ( m->markers[i].sys == map_selected )
         return 1;
   return 0;
}

// Rebuilds the rows while keeping the focus, the selection and the scroll offset. After a click on
// the map it moves the selection to a mission with a marker in the clicked system.
void mission_menu_genList( unsigned int wid, int first )
{
   Window *wdw = window_wget( wid );
   // Saved because the list is destroyed and made anew, which would otherwise lose the focused
   // widget.
   int     focus = ( wdw != NULL ) ? wdw->focused : -1;
   int     s = 0, offset = 0;
   if ( !first && widget_exists( wid, "lstMission" ) ) {
      s             = toolkit_getListPos( wid, "lstMission" );
      Widget *lst   = lst_getWgt( wid, "lstMission" );
      offset        = ( lst != NULL ) ? lst->dat.lst.first_row : 0;
      window_destroyWidget( wid, "lstMission" );
   }
   if ( s < 0 )
      s = 0;

   int    w, h;
   window_dimWindow( wid, &w, &h );
   char **items = (char **)malloc( sizeof( char * ) * MISSION_MAX );
   char   white[MISSION_MAX];
   mission_count = 0;
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ ) {
      const Mission *m = player_missions[i];
      if ( m == NULL || m->id == 0 )
         continue;
      // With a system selected on the map, missions without a marker there are written in the
      // other colour. With none selected, each row counts as a match.
      char letter = ( map_selected >= 0 && !mission_marksSelected( m ) ) ? 'n' : 'w';
      char line[512];
      snprintf( line, sizeof( line ), "#%c%s#0", letter, ( m->title != NULL ) ? m->title : "NULL" );
      white[mission_count]           = ( letter == 'w' );
      mission_slots[mission_count]   = i;
      items[mission_count++]         = strdup( line );
   }
   int sel = s;
   if ( mission_count > 0 && ( first || info_mapClicked ) ) {
      int found = -1;
      // Looks for the next match below the current row, then from the top, so repeated clicks on a
      // system step through its missions. With matches in rows 1 and 3, a click goes from 1 to 3
      // and the next one back to 1. A single match stays selected.
      for ( int i = s + 1; i < mission_count && found < 0; i++ )
         if ( white[i] )
            found = i;
      for ( int i = 0; i < mission_count && found < 0; i++ )
         if ( white[i] )
            found = i;
      if ( found >= 0 )
         sel = found;
   }
   // n counts the rows shown, placeholder included, while mission_count keeps the true number for
   // mission_menu_update.
   int n = mission_count;
   if ( n == 0 ) {
      items[0] = strdup( _( "No Missions" ) );
      n        = 1;
   }
   // After the last of four missions is aborted, the old position 3 becomes 2.
   if ( sel >= n )
      sel = n - 1;
   window_addList( wid, 20, -40, 300, h - 340, "lstMission", items, n, 0, mission_menu_update,
                   NULL );
   if ( wdw != NULL && focus >= 0 )
      wdw->focused = focus;
   Widget *lst = lst_getWgt( wid, "lstMission" );
   if ( lst != NULL ) {
      int visible = ( h - 340 ) / ( gl_smallFont.h + 8 );
      // Keeps the old scroll offset within the new list: 12 rows with 10 visible allow at most 2,
      // so an offset of 5 becomes 2, and a list that fits goes to 0.
      int maxoff  = ( n - visible > 0 ) ? n - visible : 0;
      lst->dat.lst.first_row = ( offset < 0 ) ? 0 : ( offset > maxoff ) ? maxoff : offset;
   }
   toolkit_setListPos( wid, "lstMission", sel );
   // Fills the texts and the button state for the row just selected.
   mission_menu_update( wid, NULL );
}

/* Resizes a text to its printed height and places it; its height. */
static int mission_placeText( unsigned int wid, const char *name, const char *text, int y )
{
   int w, h;
   window_dimWidget( wid, name, &w, &h );
   // The height is measured at the widget's present width, so that the caller can put the next
   // text right below this one.
   int th = gl_printHeightRaw( &gl_defFont, w, text );
   window_modifyText( wid, name, text );
   window_resizeWidget( wid, name, w, th );
   window_moveWidget( wid, name, 340, y );
   return th;
}

void mission_menu_update( unsigned int wid, const char *str )
{
   (void)str;
   // Undoes the commodity mode the cargo page may have left in the shared map state.
   map_mode    = MAPMODE_TRAVEL;
   map_minimal = 1;
   int pos     = toolkit_getListPos( wid, "lstMission" );
   char buf[1024];
   // No missions, or no valid row: the texts say so and aborting is switched off. mission_slots is
   // not read in this case.
   if ( mission_count == 0 || pos < 0 || pos >= mission_count ) {
      snprintf( buf, sizeof( buf ), _( "#nReward:#0 %s" ), _( "None" ) );
      int rh = mission_placeText( wid, "txtReward", buf, -60 );
      window_modifyText( wid, "txtActiveOSD", NULL );
      mission_placeText( wid, "txtDesc", _( "You currently have no active missions." ), -rh - 80 );
      window_disableButton( wid, "btnAbortMission" );
      return;
   }
   const Mission *m = player_missions[mission_slots[pos]];
   snprintf( buf, sizeof( buf ), _( "#nReward:#0 %s" ),
             ( m->reward != NULL ) ? m->reward : _( "None" ) );
   int rh = mission_placeText( wid, "txtReward", buf, -60 );
   // The reward starts at -60 and a gap of 20 follows it: a height of 14 puts the next text at
   // -94.
   int y  = -rh - 80;
   OSD *osd = ( m->osd != 0 ) ? osd_get( m->osd ) : NULL;
   // The active index is checked against the items, so an objective display without a current item
   // shows no objective line.
   if ( osd != NULL && osd->active >= 0 && osd->active < array_size( osd->items ) ) {
      snprintf( buf, sizeof( buf ), _( "#nCurrent Objective:#0 %s" ), osd->items[osd->active] );
      int oh = mission_placeText( wid, "txtActiveOSD", buf, y );
      // An objective 28 high moves the description from -94 to -142. Without one the description
      // takes its place.
      y -= oh + 20;
   } else
      window_modifyText( wid, "txtActiveOSD", NULL );
   int w, h, pw, ph;
   window_dimWindow( wid, &pw, &ph );
   window_dimWidget( wid, "txtDesc", &w, &h );
   window_modifyText( wid, "txtDesc", m->desc );
   // Uses what is left of the page: a height of 560 with y at -94 gives 406, which ends 60 above
   // the lower edge and clears the buttons, whose top is at 50.
   window_resizeWidget( wid, "txtDesc", w, ph + y - 60 );
   window_moveWidget( wid, "txtDesc", 340, y );
   if ( info_manual() )
      window_disableButtonSoft( wid, "btnAbortMission" );
   else
      window_enableButton( wid, "btnAbortMission" );
   // Centres on the first marker when the player picks a row. During a refresh, or after a click
   // on the map, the view stays put, or it would jump away from where the player is looking.
   if ( array_size( m->markers ) > 0 && !info_updating && !info_mapClicked &&
        m->markers[0].sys >= 0 && m->markers[0].sys < array_size( systems_stack ) )
      map_center( systems_stack[m->markers[0].sys].name );
}

/* Runs a mission's abort function and frees its slot unless it ended itself. */
static void mission_abortSlot( int slot )
{
   Mission *misn = player_missions[slot];
   misn_setEnv( misn );
   int ret = 0;
   qlua_getenv( misn->env, "abort" );
   // Missions need not define an abort function. When there is none, the value pushed by the
   // lookup is popped again, which keeps the Lua stack level.
   if ( lua_isfunction( qorvL, -1 ) )
      ret = misn_runFunc( misn, "abort", 0 );
   else
      lua_pop( qorvL, 1 );
   // A result of 2 means the script has already ended the mission, so cleaning up here would do it
   // a second time. The row table is out of date after this until mission_menu_genList runs.
   if ( ret != 2 ) {
      mission_cleanup( misn );
      mission_shift( slot );
   }
}

static void mission_afterAbort( void )
{
   // The system marks and the claims depend on the running missions, so both are renewed once the
   // aborted one is gone.
   mission_sysMark();
   claim_activateAll();
   unsigned int page = info_page( INFO_MISSIONS );
   // The page ids are looked up afresh and tested, as the window may not be open.
   if ( page != 0 ) {
      // Keeps the map from moving to the mission that is selected next.
      info_updating = 1;
      mission_menu_genList( page, 0 );
      info_updating = 0;
   }
   if ( info_page( INFO_CARGO ) != 0 )
      cargo_genList( info_page( INFO_CARGO ) );
   /* The bar's list lives on the bar's own tab, not on the landing window
    * that holds the tabs: built anywhere else it covers every tab. */
   bar_regen();
}

void mission_menu_abort( unsigned int wid, const char *str )
{
   (void)str;
   if ( info_manual() ) {
      dialogue_alert( "%s", _( "You cannot abort missions right now as your ship is being "
                               "controlled by a mission or event." ) );
      return;
   }
   if ( !mission_askAbort() )
      return;
   // Read after the question has been answered, so the row is the one selected at that moment.
   int pos = toolkit_getListPos( wid, "lstMission" );
   if ( pos < 0 || pos >= mission_count )
      return;
   mission_abortSlot( mission_slots[pos] );
   mission_afterAbort();
}

void mission_menu_open( unsigned int wid )
{
   int w, h;
   window_dimWindow( wid, &w, &h );
   info_addClose( wid, "closeMissions" );
   window_addButtonKey( wid, -220, 20, 180, 30, "btnAbortMission", _( "&Abort" ),
                        mission_menu_abort, SDLK_a );
   if ( info_manual() )
      window_disableButton( wid, "btnAbortMission" );
   // Positions and heights are provisional; mission_menu_update lays the texts out to fit the
   // selected mission.
   window_addText( wid, 340, -60, w - 380, 40, 0, "txtReward", &gl_defFont, NULL, NULL );
   window_addText( wid, 340, -100, w - 380, 40, 0, "txtActiveOSD", &gl_defFont, NULL, NULL );
   window_addText( wid, 340, -140, w - 380, h - 170, 0, "txtDesc", &gl_defFont, NULL, NULL );
   map_show( wid, 20, 20, 300, 260, 0.75 );
   // Comes after the texts and the button, which the update it runs changes by name.
   mission_menu_genList( wid, 1 );
}

/* ---- Ship log ---- */

static int32_t *shiplog_ids      = NULL; /* List order; [0] is "All" (-1). */
// Row in lstLogs and index into shiplog_ids alike; 0 is the "All" row.
static int      shiplog_selected = 0;
// 0 while the lists are being rebuilt, which makes shiplog_menu_update ignore calls that arrive
// with a list missing.
static int      shiplog_ready    = 0;

// Called when the ship computer is destroyed; it frees the id table and turns off the list
// callback.
void shiplog_menu_reset( void )
{
   array_free( shiplog_ids );
   shiplog_ids      = NULL;
   shiplog_selected = 0;
   shiplog_ready    = 0;
}

/* Rebuilds the log list state: "All" then the live logs newest first; the titles. */
static char **shiplog_names( int *n )
{
   int32_t     *ids;
   const char **titles;
   int          nl = shiplog_listLogs( &ids, &titles );
   array_free( shiplog_ids );
   shiplog_ids = array_create( int32_t );
   array_push_back( &shiplog_ids, -1 );
   char **items = (char **)malloc( sizeof( char * ) * ( nl + 1 ) );
   // Row 0 pairs with the id -1 pushed above. Two logs thus give three rows, and log i of the
   // listing is row i + 1 in both arrays.
   items[0]     = strdup( _( "All" ) );
   for ( int i = 0; i < nl; i++ ) {
      array_push_back( &shiplog_ids, ids[i] );
      items[i + 1] = strdup( titles[i] != NULL ? titles[i] : "" );
   }
   // Just the two arrays are freed; the titles were copied into items, which passes to the caller.
   array_free( ids );
   array_free( titles );
   *n = nl + 1;
   return items;
}

static void shiplog_menu_update( unsigned int wid, const char *str );

static void shiplog_addEntries( unsigned int wid )
{
   int    w, h, n;
   char **lines;
   window_dimWindow( wid, &w, &h );
   // Needs shiplog_ids filled and shiplog_selected within it, so shiplog_names has to run first.
   shiplog_listLogEntries( shiplog_ids[shiplog_selected], &n, &lines );
   /* The list takes a plain allocation; the strings move over. */
   char **items = (char **)malloc( sizeof( char * ) * ( n > 0 ? n : 1 ) );
   memcpy( items, lines, sizeof( char * ) * n );
   array_free( lines );
   window_addList( wid, 20, -190, w / 2 - 30, h - 250, "lstLogEntries", items, n, 0,
                   shiplog_menu_update, info_shiplogView );
}

void shiplog_menu_genList( unsigned int wid, int first )
{
   // On the first build there are no lists to remove.
   if ( !first ) {
      window_destroyWidget( wid, "lstLogs" );
      window_destroyWidget( wid, "lstLogEntries" );
   }
   shiplog_ready = 0;
   int    n;
   char **items = shiplog_names( &n );
   // The logs may have become fewer since the last build; a row past the end falls back to "All".
   if ( shiplog_selected >= n )
      shiplog_selected = 0;
   int w, h;
   window_dimWindow( wid, &w, &h );
   // Whole rows within 140 pixels: a font height of 12 gives 140 / 20 = 7.
   int rows = 140 / ( gl_defFont.h + 8 );
   window_addList( wid, 20, -40, w / 2 - 30, rows * ( gl_defFont.h + 8 ), "lstLogs", items, n,
                   shiplog_selected, shiplog_menu_update, NULL );
   shiplog_addEntries( wid );
   shiplog_ready = 1;
   // The update was held back during the rebuild, so the entry text is set here. The null name
   // keeps it from looking for a change of log.
   shiplog_menu_update( wid, NULL );
}

static void shiplog_menu_update( unsigned int wid, const char *str )
{
   if ( !shiplog_ready )
      return;
   // Both lists share this callback, and the name tells them apart. Picking an entry just changes
   // the text; picking another log also rebuilds the entries.
   if ( str != NULL && strcmp( str, "lstLogs" ) == 0 ) {
      int sel = toolkit_getListPos( wid, "lstLogs" );
      if ( sel != shiplog_selected ) {
         int last         = array_size( shiplog_ids ) - 1;
         shiplog_selected = ( sel < 0 ) ? 0 : ( sel > last ) ? last : sel;
         // Destroying and remaking the entry list, and setting its row, may call back into this
         // function; the flag makes such calls return at once.
         shiplog_ready    = 0;
         window_destroyWidget( wid, "lstLogEntries" );
         shiplog_addEntries( wid );
         toolkit_setListPos( wid, "lstLogEntries", 0 );
         shiplog_ready = 1;
      }
   }
   window_modifyText( wid, "txtLogEntry", toolkit_getList( wid, "lstLogEntries" ) );
}

void info_shiplogView( unsigned int wid, const char *str )
{
   (void)str;
   const char *entry = toolkit_getList( wid, "lstLogEntries" );
   if ( entry != NULL )
      dialogue_msgRaw( _( "Log message" ), entry );
}

void info_shiplogAdd( unsigned int wid, const char *str )
{
   (void)str;
   int sel = toolkit_getListPos( wid, "lstLogs" );
   // Row 0, "All", names no single log, so an entry added there goes to the journal instead.
   if ( sel > 0 ) {
      char *text = dialogue_input( _( "Add Log Entry" ), 0, 4096,
                                   _( "Add an entry to the log titled '%s':" ),
                                   toolkit_getList( wid, "lstLogs" ) );
      if ( text != NULL && text[0] != '\0' ) {
         /* The list may be stale: look the log up again at the same place. */
         int32_t     *ids;
         const char **titles;
         int          nl = shiplog_listLogs( &ids, &titles );
         // This fresh listing has no "All" row, hence the shift by one: row 3 is ids[2]. A row
         // beyond the listing leads to the message.
         if ( sel - 1 < nl )
            shiplog_appendByID( ids[sel - 1], text );
         else
            dialogue_msgRaw( _( "Cannot add log" ),
                             _( "Cannot find this log!  Something went wrong here!" ) );
         array_free( ids );
         array_free( titles );
      }
      // Null after a cancelled input, which free accepts.
      free( text );
   } else {
      char *text =
         dialogue_input( _( "Add Log Entry" ), 0, 4096, "%s", _( "Add an entry to your journal:" ) );
      if ( text != NULL && text[0] != '\0' ) {
         // The journal is created with its first entry. It is found by the fixed key "Diary",
         // while its title is translated.
         if ( shiplog_getID( "Diary" ) < 0 )
            shiplog_create( "Diary", p_( "log", "Journal" ), 0, 0 );
         shiplog_append( "Diary", text );
      }
      free( text );
   }
   // Runs after a cancelled input too; shiplog_selected keeps the same log chosen.
   shiplog_menu_genList( wid, 0 );
}

void shiplog_menu_open( unsigned int wid )
{
   int w, h;
   window_dimWindow( wid, &w, &h );
   shiplog_selected = 0;
   info_addClose( wid, "closeShipLog" );
   window_addButtonKey( wid, -220, 20, 180, 30, "btnViewLog", _( "View Entry" ), info_shiplogView,
                        0 );
   window_addButtonKey( wid, -420, 20, 180, 30, "btnAddLog", _( "Add Entry" ), info_shiplogAdd,
                        0 );
   // Made before the lists, because building them writes the entry text. On a page 900 wide it
   // starts at 460 and is 420 wide, 20 to the right of the lists, which end at 440.
   window_addText( wid, w / 2 + 10, -40, w - ( w / 2 + 10 ) - 20, h - 100, 0, "txtLogEntry",
                   &gl_defFont, NULL, NULL );
   shiplog_menu_genList( wid, 1 );
}
