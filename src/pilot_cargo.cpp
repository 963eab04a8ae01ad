/*
 * Pilot cargo.  Every change runs the same bookkeeping so that the free
 * space, the cargo mass and the body's mass stay in step with the list.
 */
#include "pilot_cargo.h"

#include <string.h>

#include "array.h"
#include "faction.h"
#include "gui.h"
#include "land.h"
#include "log.h"
#include "pilot_outfit.h"

/* How the bookkeeping tells the interface. */
enum {
   CARGO_NOTIFY_HUD  = 1 << 0, /* The HUD script hears of the change. */
   CARGO_NOTIFY_LAND = 1 << 1, /* The landing window's tabs are refreshed. */
   CARGO_NOTIFY_ALL  = CARGO_NOTIFY_HUD | CARGO_NOTIFY_LAND,
};

/* Accounts for q kilotonnes taken on (negative when unloaded). */
static void pilot_cargoUpdate( Pilot *p, int q, int notify )
{
   // The sign of q carries the direction: loading 5 lowers the free space by 5 and raises the
   // cargo mass by 5, while -5 undoes exactly that.
   p->cargo_free -= q;
   p->mass_cargo += q;
   // A pilot without a body still gets its cargo counts adjusted; only the body's mass, scaled by
   // the cargo inertia stat, is skipped.
   if ( p->solid != NULL )
      p->solid->mass += q * p->stats.cargo_inertia;
   pilot_updateMass( p );
   if ( notify & CARGO_NOTIFY_HUD )
      gui_setGeneric( p );
   if ( ( notify & CARGO_NOTIFY_LAND ) && p->faction == FACTION_PLAYER && landed )
      land_updateTabs();
}

/* Merges with the ordinary entry of the commodity or appends an entry, without bookkeeping. */
static void pilot_cargoInsert( Pilot *p, const Commodity *cargo, int q, unsigned int id )
{
   // Only ordinary cargo, id 0, is merged. A nonzero id gets an entry of its own even if the
   // commodity is already listed, so it can later be removed by that id.
   if ( id == 0 ) {
      for ( int i = 0; i < array_size( p->commodities ); i++ ) {
         PilotCommodity *pc = &p->commodities[i];
         if ( pc->id == 0 && pc->commodity == cargo ) {
            pc->quantity += q;
            return;
         }
      }
   }
   if ( p->commodities == NULL )
      p->commodities = array_create( PilotCommodity );
   // Growing may move the array, so entry pointers taken earlier must not be used after this.
   PilotCommodity *pc = &array_grow( &p->commodities );
   pc->commodity      = cargo;
   pc->quantity       = q;
   pc->id             = id;
}

/* Erases one entry; an emptied list is released. */
static void pilot_cargoErase( Pilot *p, int i )
{
   array_erase( &p->commodities, &p->commodities[i], &p->commodities[i + 1] );
   if ( array_size( p->commodities ) == 0 ) {
      array_free( p->commodities );
      // The insertion tests for NULL to decide whether to create a list, so a freed pointer must
      // not stay here.
      p->commodities = NULL;
   }
}

// A quantity of 0 with id 0 adds no entry, but a nonzero id is listed even when empty. Free space
// is not tested and can drop below zero.
int pilot_cargoAddRaw( Pilot *p, const struct Commodity_ *cargo, int quantity, unsigned int id )
{
   if ( quantity != 0 || id != 0 )
      pilot_cargoInsert( p, cargo, quantity, id );
   pilot_cargoUpdate( p, quantity, CARGO_NOTIFY_ALL );
   return quantity;
}

// Returns what was really taken, which may be less than asked. With 10 held, asking for 4 leaves 6
// and returns 4; asking for 15 erases the entry and returns 10.
int pilot_cargoRm( Pilot *p, const Commodity *cargo, int quantity )
{
   for ( int i = 0; i < array_size( p->commodities ); i++ ) {
      PilotCommodity *pc = &p->commodities[i];
      if ( pc->id != 0 || pc->commodity != cargo )
         continue;
      int r;
      if ( quantity < pc->quantity ) {
         pc->quantity -= quantity;
         r = quantity;
      }
      else {
         // Read before the erase, which invalidates pc.
         r = pc->quantity;
         pilot_cargoErase( p, i );
      }
      pilot_cargoUpdate( p, -r, CARGO_NOTIFY_ALL );
      return r;
   }
   return 0;
}

int pilot_cargoRmAll( Pilot *p, int cleanup )
{
   int total = 0;
   // Walking backwards keeps the indices still to be visited valid when an erase shifts later
   // entries down.
   for ( int i = array_size( p->commodities ) - 1; i >= 0; i-- ) {
      if ( !cleanup && p->commodities[i].id != 0 )
         continue;
      total += p->commodities[i].quantity;
      pilot_cargoErase( p, i );
   }
   // One update covers the whole total; a cleanup notifies no part of the interface.
   pilot_cargoUpdate( p, -total, cleanup ? 0 : CARGO_NOTIFY_HUD );
   return total;
}

// Returns 0 once the first entry with the id is removed, 1 if none matches.
int pilot_rmMissionCargo( Pilot *p, unsigned int cargo_id, int jettison )
{
   for ( int i = 0; i < array_size( p->commodities ); i++ ) {
      if ( p->commodities[i].id != cargo_id )
         continue;
      int q = p->commodities[i].quantity;
      if ( jettison )
         commodity_Jettison( p->id, q );
      pilot_cargoErase( p, i );
      pilot_cargoUpdate( p, -q, CARGO_NOTIFY_HUD );
      return 0;
   }
   return 1;
}

// Matches by commodity name rather than by pointer, and leaves out entries with a nonzero id.
int pilot_cargoOwned( const Pilot *p, const Commodity *cargo )
{
   for ( int i = 0; i < array_size( p->commodities ); i++ ) {
      const PilotCommodity *pc = &p->commodities[i];
      if ( pc->id == 0 && strcmp( pc->commodity->name, cargo->name ) == 0 )
         return pc->quantity;
   }
   return 0;
}

int pilot_cargoMove( Pilot *dest, Pilot *src )
{
   int total = 0;
   for ( int i = 0; i < array_size( src->commodities ); i++ )
      total += src->commodities[i].quantity;
   // Tested before anything is inserted, so a refusal leaves both lists untouched; a total equal
   // to the free space still fits.
   if ( total > dest->cargo_free ) {
      WARN( "Unable to copy cargo over from pilot '%s' to '%s'. Leaving cargo as is.",
            src->name, dest->name );
      return -1;
   }
   for ( int i = 0; i < array_size( src->commodities ); i++ ) {
      const PilotCommodity *pc = &src->commodities[i];
      if ( pc->quantity != 0 || pc->id != 0 )
         pilot_cargoInsert( dest, pc->commodity, pc->quantity, pc->id );
   }
   array_free( src->commodities );
   src->commodities = NULL;
   return 0;
}
