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

/* The file a node was read from, for warnings. */
static const char *xml_docName( xmlNodePtr n )
{
   return ( n->doc != NULL && n->doc->URL != NULL ) ? (const char *)n->doc->URL : "?";
}

int xml_finite( xmlNodePtr n, const char *attr, const char *text, double *out )
{
   /* Nothing in a data pack is measured in infinities: such a value would
    * only come back later as undefined arithmetic far from its file. */
   double v = strtod( text, NULL );
   if ( isfinite( v ) ) {
      *out = v;
      return 1;
   }
   WARN( "File '%s': element '%s'%s%s has the non-finite number '%s', which is ignored.",
         xml_docName( n ), (const char *)n->name, ( attr != NULL ) ? " attribute " : "",
         ( attr != NULL ) ? attr : "", text );
   return 0;
}

double xml_getFloat( xmlNodePtr n )
{
   const char *s = xml_get( n );
   double      v = 0.;
   if ( s != NULL )
      xml_finite( n, NULL, s, &v );
   return v;
}

int xml_getFinite( xmlNodePtr n, const char *attr, double *out )
{
   if ( attr == NULL ) {
      const char *s = xml_get( n );
      if ( s == NULL ) {
         *out = 0.;
         return 1;
      }
      return xml_finite( n, NULL, s, out );
   }
   char *text = xml_nodeProp( n, attr );
   if ( text == NULL )
      return 0;
   int ok = xml_finite( n, attr, text, out );
   free( text );
   return ok;
}

double xml_propFloat( xmlNodePtr n, const char *attr, double def )
{
   double v = def;
   xml_getFinite( n, attr, &v );
   return v;
}

int xml_propInt( xmlNodePtr n, const char *attr, int def )
{
   char *s = xml_nodeProp( n, attr );
   if ( s == NULL )
      return def;
   long v = strtol( s, NULL, 10 );
   free( s );
   return ( v > INT_MAX ) ? INT_MAX : ( v < INT_MIN ) ? INT_MIN : (int)v;
}

double xml_clamp( xmlNodePtr n, const char *what, double v, double lo, double hi )
{
   if ( v >= lo && v <= hi )
      return v;
   double c = ( v > hi ) ? hi : lo;
   WARN( "File '%s': element '%s' gives %s %g, outside %g to %g; %g is used instead.",
         xml_docName( n ), (const char *)n->name, what, v, lo, hi, c );
   return c;
}

void xml_getGrid( xmlNodePtr n, int defsx, int defsy, int *sx, int *sy )
{
   *sx = (int)xml_clamp( n, "the column count sx", xml_propInt( n, "sx", defsx ), 1,
                         XML_GRID_MAX );
   *sy = (int)xml_clamp( n, "the row count sy", xml_propInt( n, "sy", defsy ), 1,
                         XML_GRID_MAX );
}

Texture *xml_parseTexture( xmlNodePtr node, const char *path, int defsx,
                           int defsy, unsigned int flags )
{
   return xml_parseTextureGrid( node, path, &defsx, &defsy, flags );
}

Texture *xml_parseTextureGrid( xmlNodePtr node, const char *path, int *sx, int *sy,
                               unsigned int flags )
{
   xml_getGrid( node, *sx, *sy, sx, sy );
   const char *name = xml_get( node );
   if ( name == NULL )
      return NULL;
   char filename[STRMAX];
   scnprintf( filename, sizeof( filename ), path, name );
   if ( *sx > 1 || *sy > 1 )
      return gl_newSprite( filename, *sx, *sy, flags );
   return gl_newImage( filename, flags );
}

void xmlw_saveTime( xmlTextWriterPtr writer, const char *name, time_t t )
{
   xmlw_elem( writer, name, "%lu", (unsigned long)t );
}
