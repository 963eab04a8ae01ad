/*
 * Star systems, planets and jump points.  No universe is loaded yet: there
 * is no current system and every lookup fails.
 */
#include "space.h"

#include <stdlib.h>

#include "array.h"
#include "log.h"
#include "qxml.h"

StarSystem *cur_system            = NULL; /* Per system. */
StarSystem *systems_stack         = NULL; /* Per game data load. */
Planet     *space_landQueuePlanet = NULL; /* Per frame. */
Planet     *planet_stack          = NULL; /* Per game data load. */

Planet *planet_new( void )
{
   if ( planet_stack == NULL )
      planet_stack = array_create_size( Planet, 256 );
   Planet *p = &array_grow( &planet_stack );
   *p        = Planet{};
   p->id     = array_size( planet_stack ) - 1;
   return p;
}

int planet_parse( Planet *planet, xmlNodePtr parent,
                  struct Commodity_ **stdList )
{
   (void)stdList;
   planet->name = xml_nodeProp( parent, "name" );
   planet->real = 1;
   return 0;
}

void planets_free( void )
{
   for ( int i = 0; i < array_size( planet_stack ); i++ )
      free( planet_stack[i].name );
   array_free( planet_stack );
   planet_stack = NULL;
}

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
