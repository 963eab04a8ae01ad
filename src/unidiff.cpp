/*
 * The list of universe diffs.
 */
#include "unidiff.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qdata.h"
#include "qxml.h"

#define DIFF_DATA_PATH "unidiff/"

UniDiffData_t *diff_available = NULL; /* Per game data load. */
UniDiff       *diff_stack     = NULL; /* Per game. */

int diff_loadAvailable( void )
{
   char **files   = qdata_listRecursive( DIFF_DATA_PATH );
   diff_available = array_create_size( UniDiffData_t, array_size( files ) );
   for ( int i = 0; i < array_size( files ); i++ ) {
      if ( load_pollQuit() )
         break;
      /* A broken file (already warned about by name) costs only itself. */
      xmlDocPtr doc = xml_parsePhysFS( files[i] );
      if ( doc == NULL )
         continue;
      xmlNodePtr root = xmlDocGetRootElement( doc );
      if ( !xml_isNode( root, "unidiff" ) )
         ERR( "Malformed XML header for '%s' UniDiff: missing root element "
              "'%s'",
              files[i], "unidiff" );
      UniDiffData_t *d = &array_grow( &diff_available );
      d->name          = xml_nodeProp( root, "name" );
      d->filename      = files[i];
      files[i]         = NULL;
      xmlFreeDoc( doc );
   }
   qdata_listFree( files );
   return 0;
}

void diff_free( void )
{
   diff_clear();
   for ( int i = 0; i < array_size( diff_available ); i++ ) {
      free( diff_available[i].name );
      free( diff_available[i].filename );
   }
   array_free( diff_available );
   diff_available = NULL;
}

int diff_apply( const char *name )
{
   for ( int i = 0; i < array_size( diff_available ); i++ ) {
      if ( diff_available[i].name == NULL || strcmp( diff_available[i].name, name ) != 0 )
         continue;
      /* Listing a diff as applied without its changes would mislead every
       * script that asks. */
      WARN( "UniDiff '%s' cannot be applied: changing the universe is not available yet.",
            name );
      return -1;
   }
   WARN( "UniDiff '%s' not found in %s.", name, DIFF_DATA_PATH );
   return -1;
}

void diff_removeDiff( UniDiff *diff )
{
   free( diff->name );
   diff->name = NULL;
}

void diff_remove( const char *name )
{
   for ( int i = 0; i < array_size( diff_stack ); i++ ) {
      if ( strcmp( diff_stack[i].name, name ) != 0 )
         continue;
      diff_removeDiff( &diff_stack[i] );
      array_erase( &diff_stack, &diff_stack[i], &diff_stack[i + 1] );
      return;
   }
}

void diff_clear( void )
{
   for ( int i = array_size( diff_stack ) - 1; i >= 0; i-- )
      diff_removeDiff( &diff_stack[i] );
   array_free( diff_stack );
   diff_stack = NULL;
}

int diff_isApplied( const char *name )
{
   for ( int i = 0; i < array_size( diff_stack ); i++ )
      if ( strcmp( diff_stack[i].name, name ) == 0 )
         return 1;
   return 0;
}
