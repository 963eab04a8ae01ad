/*
 * Commodities from "commodities/".
 */
#include "commodity.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qdata.h"
#include "qxml.h"

#define COMMODITY_DATA_PATH "commodities/"

Commodity  *commodity_stack  = NULL; /* Per game data load. */
int        *econ_comm        = NULL; /* Per game data load. */
Gatherable *gatherable_stack = NULL; /* Per system. */

int commodity_parse( Commodity *temp, xmlNodePtr parent )
{
   xmlNodePtr node = parent;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "description" ) ) {
         free( temp->description );
         temp->description = xml_getStrd( node );
      } else if ( xml_isNode( node, "price" ) )
         temp->price = xml_getFloat( node );
      else if ( xml_isNode( node, "standard" ) )
         temp->standard = 1;
   } while ( xml_nextNode( node ) );
   return 0;
}

int commodity_load( void )
{
   commodity_stack  = array_create( Commodity );
   econ_comm        = array_create( int );
   gatherable_stack = array_create( Gatherable );

   char **files = qdata_listRecursive( COMMODITY_DATA_PATH );
   for ( int i = 0; i < array_size( files ); i++ ) {
      if ( load_pollQuit() )
         break;
      /* A broken file (already warned about by name) costs only itself. */
      xmlDocPtr doc = xml_parsePhysFS( files[i] );
      if ( doc == NULL )
         continue;
      xmlNodePtr root = xmlDocGetRootElement( doc );
      if ( !xml_isNode( root, "commodity" ) )
         ERR( "Malformed %s file: missing root element '%s'",
              COMMODITY_DATA_PATH, "commodity" );
      Commodity *com = &array_grow( &commodity_stack );
      *com           = Commodity{};
      com->name      = xml_nodeProp( root, "name" );
      commodity_parse( com, root->children );
      if ( com->price > 0. )
         array_push_back( &econ_comm, array_size( commodity_stack ) - 1 );
      xmlFreeDoc( doc );
   }
   qdata_listFree( files );
   return 0;
}

Commodity *commodity_get( const char *name )
{
   for ( int i = 0; i < array_size( commodity_stack ); i++ )
      if ( commodity_stack[i].name != NULL &&
           strcmp( commodity_stack[i].name, name ) == 0 )
         return &commodity_stack[i];
   WARN( "Commodity '%s' not found in stack", name );
   return NULL;
}

void commodity_freeOne( Commodity *com )
{
   free( com->name );
   free( com->description );
   *com = Commodity{};
}

void commodity_free( void )
{
   for ( int i = 0; i < array_size( commodity_stack ); i++ )
      commodity_freeOne( &commodity_stack[i] );
   array_free( commodity_stack );
   commodity_stack = NULL;
   array_free( econ_comm );
   econ_comm = NULL;
   array_free( gatherable_stack );
   gatherable_stack = NULL;
}
