/*
 * Landing: the landed state and the landing window.  Nothing lands yet.
 */
#include "land.h"

#include <stddef.h>

int landed      = 0; /* Per game. */
int land_loaded = 0; /* Per landing. */

void land( Planet *p, int load )
{
   (void)load;
   if ( p == NULL )
      return;
   landed = 1;
}

void land_cleanup( void )
{
   landed      = 0;
   land_loaded = 0;
}

void bar_genList( unsigned int wid )
{
   (void)wid;
}
