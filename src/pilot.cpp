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


/* Ship classes have no space graphics yet: there is nothing to draw. */
void pilot_render( Pilot *p, double dt )
{
   (void)p;
   (void)dt;
}
