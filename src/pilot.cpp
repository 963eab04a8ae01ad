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

/* Outfits carry no projectile speed yet: every shot counts speed 1. */
double pilot_weapFlyTime( const struct Outfit_ *o, const Pilot *p, double tx, double ty,
                          double tvx, double tvy )
{
   (void)o;
   double rx = tx - p->solid->pos.x, ry = ty - p->solid->pos.y;
   double d  = hypot( rx, ry );
   double vx = p->solid->vel.x - tvx, vy = p->solid->vel.y - tvy;
   double s2 = 1.;
   if ( d <= 0. )
      return 0.;
   double vpar  = ( vx * rx + vy * ry ) / d;
   double vperp2 = vx * vx + vy * vy - vpar * vpar;
   double g      = s2 - ( vx * vx + vy * vy );
   if ( g == 0. || s2 - vperp2 <= 0. )
      return HUGE_VAL;
   double root = sqrt( s2 - vperp2 );
   double t1   = d * ( root - vpar ) / g;
   if ( t1 >= 0. )
      return t1;
   double t2 = -d * ( root + vpar ) / g;
   return ( t2 >= 0. ) ? t2 : HUGE_VAL;
}

/* Ship classes have no space graphics yet: there is nothing to draw. */
void pilot_render( Pilot *p, double dt )
{
   (void)p;
   (void)dt;
}

int pilot_outfitOff( Pilot *p, PilotOutfitSlot *o )
{
   if ( pilot_isFlag( p, PILOT_DISABLED ) || o == NULL || !o->active )
      return 0;
   o->active = 0;
   return 1;
}
