/*
 * The list of universe diffs.
 */
#include "unidiff.h"

#include <stdlib.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qdata.h"
#include "qxml.h"

#define DIFF_DATA_PATH "unidiff/"

UniDiffData_t *diff_available = NULL; /* Per game data load. */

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
   for ( int i = 0; i < array_size( diff_available ); i++ ) {
      free( diff_available[i].name );
      free( diff_available[i].filename );
   }
   array_free( diff_available );
   diff_available = NULL;
}
