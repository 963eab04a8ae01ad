/*
 * Ship classes.  Only the class name is parsed so far.
 */
#include "ship.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qdata.h"
#include "qxml.h"

#define SHIP_DATA_PATH "ships/"

Ship *ship_stack = NULL; /* Per game data load. */

const Ship *ship_get( const char *name )
{
   for ( int i = 0; i < array_size( ship_stack ); i++ )
      if ( strcmp( ship_stack[i].name, name ) == 0 )
         return &ship_stack[i];
   WARN( "Ship '%s' not found in stack", name );
   return NULL;
}

int ship_parse( Ship *temp, xmlNodePtr parent )
{
   *temp            = Ship{};
   temp->name       = xml_nodeProp( parent, "name" );
   temp->dt_default = 1.;
   temp->speed      = 1.;
   if ( temp->name == NULL ) {
      WARN( "Ship in %s has invalid or no name", SHIP_DATA_PATH );
      return -1;
   }
   return 0;
}

static void ship_parseRoot( void *root, void *data )
{
   (void)data;
   Ship temp;
   if ( ship_parse( &temp, (xmlNodePtr)root ) == 0 )
      array_push_back( &ship_stack, temp );
}

int ships_load( void )
{
   if ( ship_stack == NULL ) {
      char **files = qdata_listRecursive( SHIP_DATA_PATH );
      ship_stack   = array_create_size( Ship, array_size( files ) );
      qdata_listFree( files );
   }
   load_xmlDir( SHIP_DATA_PATH, "ship", "ships_load", ship_parseRoot, NULL );
   array_shrink( &ship_stack );
   return 0;
}

void ships_free( void )
{
   for ( int i = 0; i < array_size( ship_stack ); i++ )
      free( ship_stack[i].name );
   array_free( ship_stack );
   ship_stack = NULL;
}
