/*
 * The player's possessions: stored ships, outfits in storage, licences, the
 * choosable HUDs and the credits carried by the flown ship.
 */
#include "player.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "gettext.h"
#include "load.h"
#include "log.h"
#include "map.h"
#include "outfit.h"
#include "pgrid.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "pilot_cargo.h"
#include "camera.h"
#include "dialogue.h"
#include "equipment.h"
#include "escort.h"
#include "faction.h"
#include "gui.h"
#include "land.h"
#include "rng.h"
#include "ship.h"
#include "spfx.h"

// Keeps what the player owns in per-game arrays beside the flown ship, player.p: stored ships are
// found by name, stored outfits by their outfit pointer and licences by string. Buying, trading
// and swapping move whole Pilot objects between player.p and the storage array. A trade needs a
// fixed order: the new ship is put into storage, swapped with the flown one, and only then is the
// old ship removed from storage by its name. The arrays start out null and are made on the first
// addition, and player_freePossessions returns them to null for the next game.
PlayerShip_t   *player_stack    = NULL; /* Per game. */
PlayerOutfit_t *player_outfits  = NULL; /* Per game. */
char          **player_licenses = NULL; /* Per game. */
int64_t         player_creds    = 0;
const Ship     *player_ship     = NULL;
int64_t         player_payback  = 0;

/* Credits never leave [0, 2^53] so that a double can hold them exactly. */
static constexpr int64_t CREDITS_MAX = (int64_t)1 << 53;

// Adds or takes credits and returns the new balance, or 0 when no ship is flown. The balance stops
// at either end of its range instead of failing, so a caller that must know whether the player can
// pay has to compare before it takes.
int64_t player_modCredits( int64_t amount )
{
   if ( player.p == NULL )
      return 0;
   int64_t *c = &player.p->credits;
   if ( amount > 0 ) {
      // Compares with the room left so that the sum cannot overflow: with a balance of 100, an
      // amount of INT64_MAX is checked against 2^53 - 100 and the balance becomes 2^53.
      if ( amount < CREDITS_MAX - *c )
         *c += amount;
      else
         *c = CREDITS_MAX;
   } else if ( amount < 0 ) {
      // The first test keeps INT64_MIN from being negated, as it has no positive counterpart. With
      // a balance of 500, taking 500 or 700 gives 0, while taking 200 passes both tests and leaves
      // 300.
      if ( amount < -( CREDITS_MAX - 1 ) || -amount >= *c )
         *c = 0;
      else
         *c += amount;
   }
   return *c;
}

// Searches storage only, not the flown ship. The result points into the array, so it must not be
// kept across an addition to player_stack or an erase from it.
static PlayerShip_t *player_findStored( const char *name )
{
   for ( int i = 0; i < array_size( player_stack ); i++ )
      if ( strcmp( player_stack[i].p->name, name ) == 0 )
         return &player_stack[i];
   return NULL;
}

// The flown ship is tried before storage. A null name gives null quietly, while an unknown name is
// logged as well.
Pilot *player_getShip( const char *name )
{
   if ( name == NULL )
      return NULL;
   if ( player.p != NULL && strcmp( player.p->name, name ) == 0 )
      return player.p;
   PlayerShip_t *ps = player_findStored( name );
   if ( ps != NULL )
      return ps->p;
   WARN( _( "Player ship '%s' not found in stack" ), name );
   return NULL;
}

// Only storage is searched, so the flown ship cannot be removed this way; a null or unknown name
// does nothing. The name is not read again after the lookup, so it may be the stored ship's own
// string, which goes with the ship.
void player_rmShip( const char *name )
{
   PlayerShip_t *ps = ( name != NULL ) ? player_findStored( name ) : NULL;
   if ( ps == NULL )
      return;
   pilot_free( ps->p );
   array_erase( &player_stack, ps, ps + 1 );
   // Comes after the erase, so that the lists are built from the array without the freed ship.
   if ( landed )
      equipment_regenLists( equipment_wid, 1, 1 );
}

// Works for the flown ship and for stored ones. The -1 for an unknown ship must be told apart
// before the price enters a sum.
int64_t player_shipPrice( const char *name )
{
   const Pilot *p = NULL;
   if ( name != NULL && player.p != NULL && strcmp( player.p->name, name ) == 0 )
      p = player.p;
   else if ( name != NULL ) {
      PlayerShip_t *ps = player_findStored( name );
      if ( ps != NULL )
         p = ps->p;
   }
   if ( p == NULL ) {
      WARN( _( "Unable to find price for player's ship '%s': ship does not exist!" ),
            name != NULL ? name : "" );
      return -1;
   }
   return pilot_worth( p );
}

// A qsort comparison that puts the highest worth first and settles equal worth by name, since
// qsort promises no order for equal elements. The worths are compared and not subtracted, because
// an int64_t difference may not fit the int result.
int player_shipsCompare( const void *arg1, const void *arg2 )
{
   const PlayerShip_t *ps1 = (const PlayerShip_t *)arg1;
   const PlayerShip_t *ps2 = (const PlayerShip_t *)arg2;
   int64_t             w1  = pilot_worth( ps1->p );
   int64_t             w2  = pilot_worth( ps2->p );
   if ( w1 != w2 )
      return ( w1 < w2 ) ? 1 : -1;
   return strcmp( ps1->p->name, ps2->p->name );
}

static PlayerOutfit_t *player_findOutfit( const Outfit *o )
{
   for ( int i = 0; i < array_size( player_outfits ); i++ )
      if ( player_outfits[i].o == o )
         return &player_outfits[i];
   return NULL;
}

// A null name counts as held, so a licence requirement that is null is met.
int player_hasLicense( const char *name )
{
   if ( name == NULL )
      return 1;
   for ( int i = 0; i < array_size( player_licenses ); i++ )
      if ( strcmp( player_licenses[i], name ) == 0 )
         return 1;
   return 0;
}

// Stores a copy of the name, which player_freePossessions frees. A name already held is not added
// twice.
void player_addLicense( const char *name )
{
   if ( name == NULL || player_hasLicense( name ) )
      return;
   if ( player_licenses == NULL )
      player_licenses = array_create( char * );
   array_push_back( &player_licenses, strdup( name ) );
}

// Gives the stored quantity for ordinary outfits and a plain 1 for a map, local map or licence
// whose benefit is already had. Outfits fitted to ships are not counted here.
int player_outfitOwned( const Outfit *o )
{
   if ( o == NULL )
      return 0;
   /* Maps and licences are never stored: owning one means having what it gives. */
   if ( o->type == OUTFIT_TYPE_MAP && map_isUseless( o ) )
      return 1;
   if ( o->type == OUTFIT_TYPE_LOCALMAP && localmap_isUseless() )
      return 1;
   /* A licence outfit is the licence of its own name. */
   if ( o->type == OUTFIT_TYPE_LICENSE && player_hasLicense( o->name ) )
      return 1;
   PlayerOutfit_t *po = player_findOutfit( o );
   return ( po != NULL ) ? po->q : 0;
}

static int player_countFitted( const Pilot *p, const Outfit *o )
{
   int n = 0;
   for ( int i = 0; i < array_size( p->outfits ); i++ )
      if ( p->outfits[i]->outfit == o )
         n++;
   return n;
}

// Adds the fitted outfits to the stored ones: three in storage, two on the flown ship and one on a
// stored ship give 6.
int player_outfitOwnedTotal( const Outfit *o )
{
   int n = player_outfitOwned( o );
   if ( player.p != NULL )
      n += player_countFitted( player.p, o );
   for ( int i = 0; i < array_size( player_stack ); i++ )
      n += player_countFitted( player_stack[i].p, o );
   return n;
}

// Returns how many were taken, which can be fewer than asked for. It is 0 for a null outfit, a
// quantity below one, or a unique outfit that player_outfitOwned already reports.
int player_addOutfit( const Outfit *o, int quantity )
{
   if ( o == NULL || quantity <= 0 )
      return 0;
   if ( ( o->flags & OUTFIT_PROP_UNIQUE ) && player_outfitOwned( o ) > 0 )
      return 0;
   // These kinds take effect at once and get no entry in player_outfits. The quantity plays no
   // part for them, so the result is 1 however many were asked for.
   switch ( o->type ) {
   case OUTFIT_TYPE_MAP:
      map_map( o );
      return 1;
   case OUTFIT_TYPE_LOCALMAP:
      localmap_map();
      return 1;
   case OUTFIT_TYPE_LICENSE:
      player_addLicense( o->name );
      return 1;
   default:
      break;
   }
   if ( quantity > PLAYER_OUTFIT_MAX )
      quantity = PLAYER_OUTFIT_MAX;
   PlayerOutfit_t *po = player_findOutfit( o );
   if ( po != NULL ) {
      // Tests the room left, not the sum: with 5 places free below PLAYER_OUTFIT_MAX, adding 8
      // stores 5 and returns 5, and a full entry takes nothing and returns 0.
      if ( quantity > PLAYER_OUTFIT_MAX - po->q )
         quantity = PLAYER_OUTFIT_MAX - po->q;
      po->q += quantity;
      return quantity;
   }
   if ( player_outfits == NULL )
      player_outfits = array_create( PlayerOutfit_t );
   PlayerOutfit_t add = { o, quantity };
   array_push_back( &player_outfits, add );
   return quantity;
}

// Takes outfits from storage only and returns how many went: asking for 10 when 4 are stored
// removes and returns 4.
int player_rmOutfit( const Outfit *o, int quantity )
{
   PlayerOutfit_t *po = player_findOutfit( o );
   if ( po == NULL || quantity <= 0 )
      return 0;
   int q = ( quantity < po->q ) ? quantity : po->q;
   po->q -= q;
   // An entry that has run out is dropped, so no empty entry is left behind. After the erase po no
   // longer stands for this outfit.
   if ( po->q <= 0 )
      array_erase( &player_outfits, po, po + 1 );
   return q;
}

// outfit_compareTech is itself written for sorting arrays of outfit pointers, so it is handed the
// addresses of the o members and not their values.
int player_outfitCompare( const void *arg1, const void *arg2 )
{
   const PlayerOutfit_t *po1 = (const PlayerOutfit_t *)arg1;
   const PlayerOutfit_t *po2 = (const PlayerOutfit_t *)arg2;
   return outfit_compareTech( &po1->o, &po2->o );
}

// Returns 0 when the name was added, 1 when it was already listed and -1 for null. The list holds
// its own copy.
int player_guiAdd( const char *name )
{
   if ( name == NULL )
      return -1;
   for ( int i = 0; i < array_size( gui_list ); i++ )
      if ( strcmp( gui_list[i], name ) == 0 )
         return 1;
   if ( gui_list == NULL )
      gui_list = array_create( char * );
   array_push_back( &gui_list, strdup( name ) );
   return 0;
}

/* Whether the flown ship or a stored ship bears the name. */
static int player_nameTaken( const char *name, int stored_only )
{
   // The flown ship is left out when stored_only is set; one without a name clashes with nothing.
   if ( !stored_only && player.p != NULL && player.p->name != NULL &&
        strcmp( player.p->name, name ) == 0 )
      return 1;
   return player_findStored( name ) != NULL;
}

/* The ship name: asked for unless noname, else the default made unique. */
static char *player_newShipName( const char *def_name, int noname )
{
   // The caller frees the result. When the dialogue gives no name, def_name is used if there is
   // one; otherwise the result is null.
   char *name = NULL;
   if ( !noname )
      name = dialogue_inputName( _( "Ship Name" ), PLAYER_NAME_MAX, "%s",
                                 _( "Please name your new ship:" ) );
   if ( name != NULL || def_name == NULL )
      return name;
   // The ten extra bytes hold a space, up to eight digits and the closing zero.
   size_t len = strlen( def_name ) + 10;
   name       = (char *)malloc( len );
   snprintf( name, len, "%s", def_name );
   // Tries the bare default first and then counts from 2: with "Hawk" and "Hawk 2" taken, the
   // result is "Hawk 3".
   for ( int i = 2; player_nameTaken( name, 0 ); i++ )
      snprintf( name, len, "%s %d", def_name, i );
   return name;
}

/* Gives the flown ship the first free temporary name so a trade may reuse its name. */
static void player_tempName( void )
{
   char buf[16];
   for ( int i = 2;; i++ ) {
      snprintf( buf, sizeof( buf ), "temp-%d", i );
      if ( !player_nameTaken( buf, 0 ) )
         break;
   }
   // The old string goes away here, so a pointer kept to the flown ship's name is no longer valid
   // after this call.
   free( player.p->name );
   player.p->name = strdup( buf );
}

// Returns the flown ship, not always the new one: a first ship or a traded one is flown at once,
// but a plain purchase goes into storage and the old ship is returned. Null means that the class
// was null, no name was given or the name was taken, and in these cases no ship has been made.
Pilot *player_newShip( const Ship *ship, const char *def_name, int trade, int noname )
{
   if ( ship == NULL )
      return NULL;
   int64_t credits = ( player.p != NULL ) ? player.p->credits : 0;
   player_ship     = ship;
   char *name      = player_newShipName( def_name, noname );
   if ( name == NULL )
      return NULL;
   /* Trading in may give the new ship the name of the one it replaces. */
   if ( player_nameTaken( name, trade ) ) {
      dialogue_msg( _( "Name collision" ), "%s",
                    _( "Please do not give the ship the same name as another of your ships." ) );
      free( name );
      return NULL;
   }
   if ( trade ) {
      if ( player.p == NULL )
         ERR( _( "Player ship isn't valid... This shouldn't happen!" ) );
      if ( strcmp( player.p->name, name ) == 0 )
         player_tempName();
   }
   // Copied after the possible renaming, because player_rmShip later looks for the old ship in
   // storage under this name. A copy made earlier could still read as the new ship's name and
   // would find nothing there.
   char *old_name = ( trade && player.p != NULL ) ? strdup( player.p->name ) : NULL;

   char flags[PILOT_FLAGS_MAX] = { 0 };
   flags[PILOT_PLAYER]         = 1;
   player_rmFlag( PLAYER_CREATING );
   // Only a first ship is created in the world, at the origin and with the camera on it. A later
   // one is built by pilot_createEmpty and waits in storage.
   if ( player.p == NULL ) {
      Vec2 zero;
      vect_reset( &zero );
      unsigned int id = pilot_create( ship, name, faction_get( "Player" ), "player", 0.,
                                      &zero, &zero, flags, 0, 0 );
      player.p        = pilot_get( id );
      if ( player.p != NULL )
         cam_setTargetPilot( player.p->id, 0 );
   } else {
      Pilot *stored = pilot_createEmpty( ship, name, faction_get( "Player" ), flags );
      if ( stored != NULL ) {
         if ( player_stack == NULL )
            player_stack = array_create( PlayerShip_t );
         PlayerShip_t ps = { stored };
         array_push_back( &player_stack, ps );
      }
   }
   if ( player.p == NULL )
      ERR( _( "Something seriously wonky went on, newly created player does not "
              "exist, bailing!" ) );
   player_guiAdd( ship->gui );
   // Puts back the balance read at the start, or 0 for a first ship, whatever creation left in the
   // pilot.
   player.p->credits = credits;

   // The swap finds the new ship by name in storage and leaves the old one there, which is what
   // lets player_rmShip find and free it. Cargo has to move during the swap, before the old ship
   // is gone.
   if ( trade ) {
      pilot_undeployAll( player.p );
      player_swapShip( name, 1 );
      player_rmShip( old_name );
   }
   free( old_name );
   free( name );
   player_ship = NULL;
   if ( landed )
      equipment_regenLists( equipment_wid, 1, 1 );
   return player.p;
}

/* The player's index in the pilot stack, or -1. */
static int player_stackIndex( void )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      if ( pilot_stack[i] == player.p )
         return i;
   return -1;
}

/*
 * Swapping keeps the player's place in the world: the stored ship takes the
 * flown one's slot in the pilot stack (id 1), its targets, position and
 * facing, and the flown ship goes into storage where the other one was.
 */
void player_swapShip( const char *name, int move_cargo )
{
   PlayerShip_t *ps = ( name != NULL ) ? player_findStored( name ) : NULL;
   if ( ps == NULL || player.p == NULL ) {
      WARN( _( "Unable to swap player.p with ship '%s': ship does not exist!" ),
            name != NULL ? name : "" );
      return;
   }
   Pilot *old  = player.p;
   Pilot *ship = ps->p;
   pilot_undeployAll( old );
   ship->credits = old->credits;
   if ( move_cargo )
      pilot_cargoMove( ship, old );

   ship->target          = old->target;
   ship->nav_planet      = old->nav_planet;
   ship->nav_hyperspace  = old->nav_hyperspace;
   ship->nav_anchor      = old->nav_anchor;
   ship->nav_asteroid    = old->nav_asteroid;
   ship->solid->pos      = old->solid->pos;
   ship->solid->dir      = old->solid->dir;
   // Both ships are worked out anew, since cargo may just have moved from one to the other.
   pilot_calcStats( ship );
   pilot_calcStats( old );

   // The storage entry is overwritten in place, so the array keeps its size and the order of its
   // other ships.
   ps->p = old;
   pilot_setFlag( old, PILOT_EMPTY );
   pilot_rmFlag( ship, PILOT_EMPTY );
   // Looked up while player.p is still the old ship, because player_stackIndex searches for
   // player.p; after the assignment below it would look for a ship not yet in the pilot stack.
   int idx = player_stackIndex();
   if ( idx >= 0 ) {
      // The old ship leaves the world, so its trails go with it, and the null pointer keeps a
      // freed array from being used while it is stored.
      for ( int i = 0; i < array_size( old->trails ); i++ )
         spfx_trail_remove( old->trails[i] );
      array_free( old->trails );
      old->trails        = NULL;
      pilot_stack[idx]   = ship;
      pilot_init_trails( ship );
      pgrid_invalidate();
   }
   // The steps below, from weapon sets to HUD and camera, run with the new ship already in
   // player.p.
   player.p = ship;
   /* A ship bought while another was flown never had its sets made: it
    * would fly with nothing on the fire keys. */
   if ( ship->autoweap )
      pilot_weaponAuto( ship );
   pilot_weaponSafe( ship );
   if ( landed )
      land_refuel();
   gui_load( gui_pick() );
   cam_setTargetPilot( ship->id, 0 );
}

/*
 * Fighters out in space are not kept across take-off or loading: bays start
 * empty-handed, escorts that need not persist go, and every remaining bay
 * escort is launched again from a bay that still has room for it.
 */
int player_addEscorts( void )
{
   Pilot *p = player.p;
   if ( p == NULL )
      return 0;
   // Cleared before the room test below, which adds this count to the fighters on board; old
   // figures would make a bay look full.
   for ( int i = 0; i < array_size( p->outfits ); i++ )
      if ( p->outfits[i]->outfit != NULL && p->outfits[i]->outfit->type == OUTFIT_TYPE_FIGHTER_BAY )
         p->outfits[i]->u.ammo.deployed = 0;
   // Runs backwards because an erase moves the later entries down by one, and a forward loop would
   // step over the next entry. The ship name belongs to the entry and is freed first.
   for ( int i = array_size( p->escorts ) - 1; i >= 0; i-- ) {
      if ( p->escorts[i].persist )
         continue;
      free( p->escorts[i].ship );
      array_erase( &p->escorts, &p->escorts[i], &p->escorts[i + 1] );
   }
   int dockslot = -1;
   for ( int i = 0; i < array_size( p->escorts ); i++ ) {
      // Picks a random point 50 units from the player: an angle of 0 gives x + 50 with y
      // unchanged.
      double a = randfp() * 2. * M_PI;
      Vec2   pos;
      vect_cset( &pos, p->solid->pos.x + 50. * cos( a ), p->solid->pos.y + 50. * sin( a ) );
      if ( p->escorts[i].type != ESCORT_TYPE_BAY )
         continue;
      // Takes the first bay whose fighter is of this escort's ship class and which has room. The
      // null tests must stay ahead of the strcmp.
      for ( int j = 0; j < array_size( p->outfits ); j++ ) {
         const PilotOutfitSlot *s = p->outfits[j];
         const Outfit          *o = s->outfit;
         if ( o == NULL || o->type != OUTFIT_TYPE_FIGHTER_BAY || o->u.bay.ammo == NULL ||
              o->u.bay.ammo->u.ftr.ship == NULL ||
              strcmp( o->u.bay.ammo->u.ftr.ship, p->escorts[i].ship ) != 0 )
            continue;
         // An amount of 4 with an fbay_capacity of 1.2 makes 4.8, rounded to 5. With 3 on board
         // and 1 deployed there is room; with 4 and 1 there is none.
         int room = (int)lround( o->u.bay.amount * p->stats.fbay_capacity );
         if ( s->u.ammo.quantity + s->u.ammo.deployed < room ) {
            dockslot = j;
            break;
         }
      }
      p->escorts[i].id = escort_create( p, p->escorts[i].ship, &pos, &p->solid->vel,
                                        p->solid->dir, ESCORT_TYPE_BAY, 0, dockslot );
   }
   return 0;
}

// Frees the ships and licence strings before the arrays that point to them. The outfits themselves
// are only pointed to, so just their array goes, and the flown ship in player.p is not touched.
void player_freePossessions( void )
{
   for ( int i = 0; i < array_size( player_stack ); i++ )
      pilot_free( player_stack[i].p );
   array_free( player_stack );
   player_stack = NULL;
   array_free( player_outfits );
   player_outfits = NULL;
   for ( int i = 0; i < array_size( player_licenses ); i++ )
      free( player_licenses[i] );
   array_free( player_licenses );
   player_licenses = NULL;
   player_creds   = 0;
   player_ship    = NULL;
   player_payback = 0;
}
