/*
 * Landing: the landed state and the landing window.  Nothing lands yet.
 */
#include "land.h"

#include <stddef.h>

int landed      = 0; /* Per game. */
int land_loaded = 0; /* Per landing. */
Planet *land_planet = NULL; /* Per landing. */

void land( Planet *p, int load )
{
   (void)load;
   if ( p == NULL )
      return;
   landed      = 1;
   land_planet = p;
}

void land_cleanup( void )
{
   landed      = 0;
   land_loaded = 0;
   land_planet = NULL;
}

void bar_genList( unsigned int wid )
{
   (void)wid;
}

/* The landing tabs are not built yet: there is nothing to refresh. */
void land_updateTabs( void ) {}
