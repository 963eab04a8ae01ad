/*
 * XML helpers.
 */
#include "qxml.h"

#include "qdata.h"

xmlDocPtr xml_parsePhysFS( const char *path )
{
   size_t bufsize;
   char  *buf = qdata_read( path, &bufsize );
   if ( buf == NULL ) {
      WARN( "Unable to read data from '%s'", path );
      return NULL;
   }
   /* Parse errors are ours to report, not libxml2's to print. */
   xmlDocPtr doc = xmlReadMemory( buf, bufsize, path, NULL,
                                  XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                     XML_PARSE_NONET );
   free( buf );
   if ( doc == NULL )
      WARN( "Unable to parse document '%s'", path );
   return doc;
}

void xmlw_saveTime( xmlTextWriterPtr writer, const char *name, time_t t )
{
   xmlw_elem( writer, name, "%lu", (unsigned long)t );
}
