/*
 * The player's possessions: stored ships, outfits in storage, licences, the
 * choosable HUDs and the credits carried by the flown ship.
 */
#include "player.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "gettext.h"
#include "load.h"
#include "log.h"
#include "map.h"
#include "outfit.h"
#include "pilot_outfit.h"

PlayerShip_t   *player_stack    = NULL; /* Per game. */
PlayerOutfit_t *player_outfits  = NULL; /* Per game. */
char          **player_licenses = NULL; /* Per game. */
int64_t         player_creds    = 0;
const Ship     *player_ship     = NULL;
int64_t         player_payback  = 0;

/* Credits never leave [0, 2^53] so that a double can hold them exactly. */
static constexpr int64_t CREDITS_MAX = (int64_t)1 << 53;

int64_t player_modCredits( int64_t amount )
{
   if ( player.p == NULL )
      return 0;
   int64_t *c = &player.p->credits;
   if ( amount > 0 ) {
      if ( amount < CREDITS_MAX - *c )
         *c += amount;
      else
         *c = CREDITS_MAX;
   } else if ( amount < 0 ) {
      if ( amount < -( CREDITS_MAX - 1 ) || -amount >= *c )
         *c = 0;
      else
         *c += amount;
   }
   return *c;
}

static PlayerShip_t *player_findStored( const char *name )
{
   for ( int i = 0; i < array_size( player_stack ); i++ )
      if ( strcmp( player_stack[i].p->name, name ) == 0 )
         return &player_stack[i];
   return NULL;
}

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

void player_rmShip( const char *name )
{
   PlayerShip_t *ps = ( name != NULL ) ? player_findStored( name ) : NULL;
   if ( ps == NULL )
      return;
   pilot_free( ps->p );
   array_erase( &player_stack, ps, ps + 1 );
}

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

int player_hasLicense( const char *name )
{
   if ( name == NULL )
      return 1;
   for ( int i = 0; i < array_size( player_licenses ); i++ )
      if ( strcmp( player_licenses[i], name ) == 0 )
         return 1;
   return 0;
}

void player_addLicense( const char *name )
{
   if ( name == NULL || player_hasLicense( name ) )
      return;
   if ( player_licenses == NULL )
      player_licenses = array_create( char * );
   array_push_back( &player_licenses, strdup( name ) );
}

int player_outfitOwned( const Outfit *o )
{
   if ( o == NULL )
      return 0;
   /* Maps and licences are never stored: owning one means having what it gives. */
   if ( o->type == OUTFIT_TYPE_MAP && map_isUseless( o ) )
      return 1;
   if ( o->type == OUTFIT_TYPE_LOCALMAP && localmap_isUseless() )
      return 1;
   if ( o->type == OUTFIT_TYPE_LICENSE &&
        ( o->license == NULL || player_hasLicense( o->license ) ) )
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

int player_outfitOwnedTotal( const Outfit *o )
{
   int n = player_outfitOwned( o );
   if ( player.p != NULL )
      n += player_countFitted( player.p, o );
   for ( int i = 0; i < array_size( player_stack ); i++ )
      n += player_countFitted( player_stack[i].p, o );
   return n;
}

int player_addOutfit( const Outfit *o, int quantity )
{
   if ( o == NULL || quantity <= 0 )
      return 0;
   if ( ( o->flags & OUTFIT_PROP_UNIQUE ) && player_outfitOwned( o ) > 0 )
      return 0;
   switch ( o->type ) {
   case OUTFIT_TYPE_MAP:
      map_map( o );
      return 1;
   case OUTFIT_TYPE_LOCALMAP:
      localmap_map();
      return 1;
   case OUTFIT_TYPE_LICENSE:
      player_addLicense( o->license );
      return 1;
   default:
      break;
   }
   PlayerOutfit_t *po = player_findOutfit( o );
   if ( po != NULL ) {
      po->q += quantity;
      return quantity;
   }
   if ( player_outfits == NULL )
      player_outfits = array_create( PlayerOutfit_t );
   PlayerOutfit_t add = { o, quantity };
   array_push_back( &player_outfits, add );
   return quantity;
}

int player_rmOutfit( const Outfit *o, int quantity )
{
   PlayerOutfit_t *po = player_findOutfit( o );
   if ( po == NULL || quantity <= 0 )
      return 0;
   int q = ( quantity < po->q ) ? quantity : po->q;
   po->q -= q;
   if ( po->q <= 0 )
      array_erase( &player_outfits, po, po + 1 );
   return q;
}

int player_outfitCompare( const void *arg1, const void *arg2 )
{
   const PlayerOutfit_t *po1 = (const PlayerOutfit_t *)arg1;
   const PlayerOutfit_t *po2 = (const PlayerOutfit_t *)arg2;
   return outfit_compareTech( &po1->o, &po2->o );
}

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

/* Placeholder until the shipyard brings ship swapping. */
void player_swapShip( const char *name, int move_cargo )
{
   (void)move_cargo;
   WARN( _( "Unable to swap player.p with ship '%s': ship does not exist!" ),
         name != NULL ? name : "" );
}

/* Placeholder until fighters are re-created after take-off and loading. */
int player_addEscorts( void )
{
   return 0;
}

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
