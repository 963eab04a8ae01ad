/*
 * Saved games.
 */
#include "save.h"

#include <physfs.h>
#include <stdio.h>

#include "log.h"
#include "qlua_var.h"
#include "qxml.h"

#define SAVE_PATH_MAX 4096

int save_loaded = 0; /* Per game. */

int save_all( void )
{
   /* A file without the player's record could not be loaded again, and
    * writing one would overwrite a good save. */
   WARN( "Saving the player's game is not available yet." );
   return -1;
}

int save_snapshot( const char *annotation )
{
   (void)annotation;
   WARN( "Saving the player's game is not available yet." );
   return -1;
}

int save_data( xmlTextWriterPtr writer )
{
   /* No universe diff can be applied yet: the list is empty. */
   xmlw_startElem( writer, "diffs" );
   xmlw_endElem( writer );
   return var_save( writer );
}

xmlDocPtr load_xml_parsePhysFS( const char *path )
{
   const char *dir = PHYSFS_getWriteDir();
   if ( dir == NULL )
      return NULL;
   char real[SAVE_PATH_MAX];
   if ( snprintf( real, sizeof( real ), "%s/%s", dir, path ) >= (int)sizeof( real ) )
      return NULL;
   /* libxml2 reads gzip-compressed and plain files alike from the host. */
   return xmlReadFile( real, NULL, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR );
}

int load_gameInternal( const char *file, const char *version )
{
   (void)version;
   xmlDocPtr doc = load_xml_parsePhysFS( file );
   if ( doc == NULL ) {
      WARN( "Unable to parse save path '%s'.", file );
      return -1;
   }
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( root == NULL ) {
      WARN( "Unable to get child node of save '%s'.", file );
      xmlFreeDoc( doc );
      return -1;
   }
   var_load( root );
   xmlFreeDoc( doc );
   WARN( "Restoring the player of '%s' is not available yet.", file );
   return -1;
}
