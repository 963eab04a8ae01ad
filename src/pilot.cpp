/*
 * Pilots: the ships flying in the current system.  No pilot is created
 * yet; the stack stays empty.
 */
#include "pilot.h"

#include <math.h>
#include <stdlib.h>

#include "array.h"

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

double angle_diff( double a, double b )
{
   if ( fabs( a ) >= 2. * M_PI ) {
      a = fmod( a, 2. * M_PI );
      if ( a < 0. )
         a += 2. * M_PI;
   }
   if ( fabs( b ) >= 2. * M_PI ) {
      b = fmod( b, 2. * M_PI );
      if ( b < 0. )
         b += 2. * M_PI;
   }
   double d = b - a;
   if ( d >= M_PI )
      d -= 2. * M_PI;
   else if ( d <= -M_PI )
      d += 2. * M_PI;
   return d;
}
