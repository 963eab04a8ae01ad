/*
 * Ship classes.  The catalogue is not loaded yet.
 */
#include "ship.h"

#include "log.h"

const Ship *ship_get( const char *name )
{
   WARN( "Ship '%s' not found in stack", name );
   return NULL;
}
