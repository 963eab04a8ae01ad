/*
 * Gatherables of the current system: creation, drift and expiry, and
 * scooping by pilots.
 */
#include "gatherable.h"

#include <algorithm>

#include "array.h"
#include "asteroid.h"
#include "gettext.h"
#include "hook.h"
#include "pilot.h"
#include "pilot_cargo.h"
#include "player.h"

/* Seconds between two "no cargo space" messages. */
#define GATHER_NOSCOOP_DELAY 2.f

// Copies position and velocity but keeps only the pointer to the commodity, so com must outlive
// the entry. The returned index holds only until an earlier entry is erased, which shifts the
// later ones down.
int gatherable_init( Commodity *com, const Vec2 *pos, const Vec2 *vel, double lifetime,
                     int qtt )
{
   if ( gatherable_stack == NULL )
      gatherable_stack = array_create( Gatherable );
   Gatherable g{};
   g.type     = com;
   g.pos      = *pos;
   g.vel      = *vel;
   g.timer    = 0.;
   g.lifetime = lifetime;
   g.quantity = qtt;
   array_push_back( &gatherable_stack, g );
   return array_size( gatherable_stack ) - 1;
}

void gatherable_update( double dt )
{
   // The index advances only past entries that stay: an erase moves the next entry into slot i,
   // and stepping on would skip its update.
   for ( int i = 0; i < array_size( gatherable_stack ); ) {
      Gatherable *g = &gatherable_stack[i];
      g->timer += dt;
      vect_cset( &g->pos, g->pos.x + g->vel.x * dt, g->pos.y + g->vel.y * dt );
      if ( g->timer > g->lifetime ) {
         array_erase( &gatherable_stack, g, g + 1 );
         continue;
      }
      i++;
   }
}

void gatherable_gather( Pilot *p )
{
   if ( p->ship == NULL || p->ship->gfx_space == NULL )
      return;
   // Reach is a radius around the ship's centre, compared squared to spare a root: a sprite 50
   // wide reaches 40, so squared distances up to 1600 count.
   double reach  = 0.8 * p->ship->gfx_space->sw;
   int    player = pilot_isFlag( p, PILOT_PLAYER );
   for ( int i = 0; i < array_size( gatherable_stack ); ) {
      Gatherable *g  = &gatherable_stack[i];
      double      dx = g->pos.x - p->solid->pos.x, dy = g->pos.y - p->solid->pos.y;
      if ( dx * dx + dy * dy > reach * reach ) {
         i++;
         continue;
      }
      // Negative free space counts as zero. With 10 in the gatherable and 4 free, q is 4.
      int q     = std::min( g->quantity, std::max( 0, p->cargo_free ) );
      int added = ( q > 0 ) ? pilot_cargoAddRaw( p, g->type, q, 0 ) : 0;
      if ( added <= 0 ) {
         // Runs for each gatherable in reach that adds nothing, so the shared timer keeps the
         // message from repeating on every pass.
         if ( player && noscoop_timer > GATHER_NOSCOOP_DELAY ) {
            noscoop_timer = 0.f;
            player_message( "%s", _( "Cannot gather material: no more cargo space available" ) );
         }
         i++;
         continue;
      }
      if ( player ) {
         player_message( n_( "%d kt of %s gathered", "%d kt of %s gathered", added ), added,
                         _( g->type->name ) );
         HookParam hparam[3];
         hparam[0].type  = HOOK_PARAM_STRING;
         hparam[0].u.str = g->type->name;
         hparam[1].type  = HOOK_PARAM_NUMBER;
         hparam[1].u.num = added;
         hparam[2].type  = HOOK_PARAM_SENTINEL;
         hooks_runParam( "gather", hparam );
      }
      // The whole entry goes, even when only part of its quantity was added.
      array_erase( &gatherable_stack, g, g + 1 );
      if ( player && p->cargo_free < 1 )
         player_message( "%s", _( "No more cargo space available" ) );
   }
}
