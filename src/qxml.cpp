/*
 * XML helpers.
 */
#include "qxml.h"

#include <math.h>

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

int xml_getFinite( xmlNodePtr n, const char *attr, double *out )
{
   char *text = ( attr != NULL ) ? xml_nodeProp( n, attr ) : xml_getStrd( n );
   if ( text == NULL ) {
      if ( attr != NULL )
         return 0;
      *out = 0.;
      return 1;
   }
   /* Nothing in a data pack is measured in infinities: such a value would
    * only come back later as undefined arithmetic far from its file. */
   double v  = strtod( text, NULL );
   int    ok = isfinite( v );
   if ( ok )
      *out = v;
   else
      WARN( "File '%s': element '%s'%s%s has the non-finite number '%s', which is ignored.",
            ( n->doc != NULL && n->doc->URL != NULL ) ? (const char *)n->doc->URL : "?",
            (const char *)n->name, ( attr != NULL ) ? " attribute " : "",
            ( attr != NULL ) ? attr : "", text );
   free( text );
   return ok;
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
