/*
 * Landing: the landed state and the landing window.  Nothing lands yet.
 */
#include "land.h"

#include <stddef.h>

int landed      = 0; /* Per game. */
int land_loaded = 0; /* Per landing. */
Planet *land_planet = NULL; /* Per landing. */
int land_takeoff    = 0; /* Per landing. */

void land( Planet *p, int load )
{
   (void)load;
   if ( p == NULL )
      return;
   landed      = 1;
   land_planet = p;
}

/* Placeholder until the landing window exists: leaving only drops the state. */
void takeoff( int delay )
{
   (void)delay;
   if ( !landed )
      return;
   land_cleanup();
}

void land_cleanup( void )
{
   landed      = 0;
   land_loaded = 0;
   land_planet = NULL;
   land_takeoff = 0;
}

void bar_genList( unsigned int wid )
{
   (void)wid;
}

/* The landing tabs are not built yet: there is nothing to refresh. */
void land_updateTabs( void ) {}
