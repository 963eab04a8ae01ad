/*
 * Star map.  Nothing is shown yet.
 */
#include "map.h"

int map_init( void )
{
   return 0;
}

void map_exit( void )
{
   map_system_exit();
}

int map_load( void )
{
   return 0;
}

void map_system_exit( void )
{
}
