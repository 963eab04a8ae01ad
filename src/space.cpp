/*
 * Star systems, planets and jump points.  No universe is loaded yet: there
 * is no current system and every lookup fails.
 */
#include "space.h"

#include "log.h"

StarSystem *cur_system            = NULL; /* Per system. */
StarSystem *systems_stack         = NULL; /* Per game data load. */
Planet     *space_landQueuePlanet = NULL; /* Per frame. */

void space_update( double dt )
{
   (void)dt;
}

void space_init( const char *sysname )
{
   if ( sysname != NULL )
      system_get( sysname );
   cur_system = NULL;
}

int space_load( void )
{
   return 0;
}

int asteroidTypes_load( void )
{
   return 0;
}

int systems_load( void )
{
   return 0;
}

void space_exit( void )
{
   cur_system            = NULL;
   space_landQueuePlanet = NULL;
}

int space_isInField( double x, double y )
{
   (void)x;
   (void)y;
   return -1;
}

StarSystem *system_get( const char *sysname )
{
   WARN( "System '%s' not found in stack", sysname );
   return NULL;
}

Planet *planet_get( const char *planetname )
{
   WARN( "Planet '%s' not found in the universe", planetname );
   return NULL;
}

Planet *planet_getIndex( int ind )
{
   WARN( "Planet index '%d' out of range (max %d)", ind, 0 );
   return NULL;
}

JumpPoint *jump_get( const char *jumpname, const StarSystem *sys )
{
   (void)sys;
   WARN( "Jump point '%s' not found", jumpname );
   return NULL;
}
