/*
 * The shipyard.  Placeholder until the shop is built: the tab stays empty.
 */
#include "land_shipyard.h"

void shipyard_open( unsigned int wid )
{
   (void)wid;
}

void shipyard_update( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
}

void shipyard_cleanup( void ) {}
