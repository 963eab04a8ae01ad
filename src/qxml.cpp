/*
 * XML helpers.
 */
#include "qxml.h"

#include "opengl_tex.h"
#include "qdata.h"
#include "qstring.h"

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

Texture *xml_parseTexture( xmlNodePtr node, const char *path, int defsx,
                           int defsy, unsigned int flags )
{
   const char *name = xml_get( node );
   if ( name == NULL )
      return NULL;
   char filename[STRMAX];
   scnprintf( filename, sizeof( filename ), path, name );

   int   sx = defsx, sy = defsy;
   char *attr = xml_nodeProp( node, "sx" );
   if ( attr != NULL )
      sx = strtol( attr, NULL, 10 );
   free( attr );
   attr = xml_nodeProp( node, "sy" );
   if ( attr != NULL )
      sy = strtol( attr, NULL, 10 );
   free( attr );

   if ( sx > 1 || sy > 1 )
      return gl_newSprite( filename, sx, sy, flags );
   return gl_newImage( filename, flags );
}

void xmlw_saveTime( xmlTextWriterPtr writer, const char *name, time_t t )
{
   xmlw_elem( writer, name, "%lu", (unsigned long)t );
}
