/*
 * Pilots: the ships flying in the current system.  No pilot is created
 * yet; the stack stays empty.
 */
#include "pilot.h"

#include <math.h>
#include <stdlib.h>

#include "array.h"
#include "faction.h"

Pilot **pilot_stack = NULL; /* Per system. */

void pilots_update( double dt )
{
   (void)dt;
}

Pilot *pilot_get( unsigned int id )
{
   for ( int i = 0; pilot_stack != NULL && i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( p->id == id )
         return pilot_isFlag( p, PILOT_DELETE ) ? NULL : p;
   }
   return NULL;
}

void pilot_free( Pilot *p )
{
   if ( p == NULL )
      return;
   free( p->name );
   solid_free( p->solid );
   free( p );
}

void pilots_clean( int persist )
{
   for ( int i = 0; i < array_size( pilot_stack ); ) {
      Pilot *p = pilot_stack[i];
      if ( pilot_isFlag( p, PILOT_PLAYER ) ||
           ( persist && pilot_isFlag( p, PILOT_PERSIST ) ) ) {
         i++;
         continue;
      }
      pilot_free( p );
      array_erase( &pilot_stack, &pilot_stack[i], &pilot_stack[i + 1] );
   }
}

void pilots_free( void )
{
   for ( int i = 0; pilot_stack != NULL && i < array_size( pilot_stack ); i++ )
      pilot_free( pilot_stack[i] );
   array_free( pilot_stack );
   pilot_stack = NULL;
}

void pilot_setTarget( Pilot *p, unsigned int id )
{
   p->target = id;
}

/* Sensors are not built yet: every pilot in the system counts as detected. */
int pilot_validTarget( const Pilot *p, const Pilot *target )
{
   (void)p;
   static const int excluded[] = { PILOT_DISABLED, PILOT_INVINCIBLE, PILOT_DELETE,
                                   PILOT_DEAD, PILOT_INVISIBLE, PILOT_HIDE };
   for ( int f : excluded )
      if ( pilot_isFlag( target, f ) )
         return 0;
   return 1;
}

/* The player's own faction or one allied to the player. */
static int pilot_isPlayerSide( const Pilot *p )
{
   return p->faction == FACTION_PLAYER || faction_isPlayerFriend( p->faction );
}

int pilot_isHostile( const Pilot *p )
{
   if ( pilot_isFlag( p, PILOT_FRIENDLY ) || pilot_isFlag( p, PILOT_BRIBED ) )
      return 0;
   if ( pilot_isPlayerSide( p ) )
      return pilot_isFlag( p, PILOT_HOSTILE );
   return pilot_isFlag( p, PILOT_HOSTILE ) || faction_isPlayerEnemy( p->faction );
}

int pilot_isFriendly( const Pilot *p )
{
   return pilot_isFlag( p, PILOT_FRIENDLY ) ||
          ( pilot_isPlayerSide( p ) && !pilot_isFlag( p, PILOT_HOSTILE ) );
}

/*
 * Leads a moving target: the time t at which a shot of speed s meets it,
 * then the direction to where the target will be.  Pilots carry no weapon
 * sets yet, so the shot speed is 0 and a target at rest is aimed at directly.
 */
double pilot_aimAngle( const Pilot *p, const Pilot *target )
{
   const double s  = 0.;
   double       wx = p->solid->vel.x - target->solid->vel.x;
   double       wy = p->solid->vel.y - target->solid->vel.y;
   double       dx = target->solid->pos.x - p->solid->pos.x;
   double       dy = target->solid->pos.y - p->solid->pos.y;
   double       d  = hypot( dx, dy );
   double       a  = s * s - ( wx * wx + wy * wy );
   double       t  = 0.;
   if ( a != 0. && d > 0. ) {
      double nx = p->solid->pos.y - target->solid->pos.y;
      double ny = target->solid->pos.x - p->solid->pos.x;
      double q  = ( nx * wx + ny * wy ) / d;
      double c  = s * s - q * q;
      if ( c > 0. ) {
         double r  = sqrt( c );
         double pp = ( wx * dx + wy * dy ) / d;
         t         = ( r - pp ) * d / a;
         if ( t < 0. )
            t = fmax( 0., -( r + pp ) * d / a );
      }
   }
   return atan2( dy - wy * t, dx - wx * t );
}

/* Ship classes have no space graphics yet: there is nothing to draw. */
void pilot_render( Pilot *p, double dt )
{
   (void)p;
   (void)dt;
}
