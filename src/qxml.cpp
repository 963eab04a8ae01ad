/*
 * XML helpers.
 */
#include "qxml.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>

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

/* Warns that the text of element n (or of its attribute attr) is no finite
 * number, and is read as absent. */
static void xml_warnNonFinite( const char *func, xmlNodePtr n, const char *attr,
                               const char *text )
{
   const char *at = ( attr != NULL ) ? " attribute " : "";
   const char *a  = ( attr != NULL ) ? attr : "";
   if ( isfinite( strtod( text, NULL ) ) )
      WARN_AS( func, "File '%s': element '%s'%s%s has '%s', which is no decimal number and is ignored.",
               xml_docName( n ), (const char *)n->name, at, a, text );
   else
      WARN_AS( func, "File '%s': element '%s'%s%s has the non-finite number '%s', which is ignored.",
               xml_docName( n ), (const char *)n->name, at, a, text );
}

/* Reads the number text holds, the whole of it (blanks around it aside):
 * 1 with *out set, or 0 when it is no finite decimal number (hexadecimal,
 * words, trailing letters, "inf", "nan", or beyond a double).  A negative
 * zero reads as zero, and a number too small for a double as what it
 * rounds to. */
static int xml_number( const char *text, double *out )
{
   const char *p = text;
   while ( *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' )
      p++;
   const char *q = ( *p == '+' || *p == '-' ) ? p + 1 : p;
   int digit = ( *q >= '0' && *q <= '9' ) || *q == '.';
   if ( !digit || ( q[0] == '0' && ( q[1] == 'x' || q[1] == 'X' ) ) )
      return 0;
   char  *end;
   double v = strtod( p, &end );
   if ( end == p )
      return 0;
   while ( *end == ' ' || *end == '\t' || *end == '\n' || *end == '\r' )
      end++;
   if ( *end != '\0' || !isfinite( v ) )
      return 0;
   *out = v + 0.;
   return 1;
}

int xml_finite( xmlNodePtr n, const char *attr, const char *text, double *out )
{
   /* Nothing in a data pack is measured in infinities: such a value would
    * only come back later as undefined arithmetic far from its file. */
   if ( xml_number( text, out ) )
      return 1;
   xml_warnNonFinite( "xml_finite", n, attr, text );
   return 0;
}

double xml_getRange( xmlNodePtr n, const char *attr, double lo, double hi, double def )
{
   char       *owned = ( attr != NULL ) ? xml_nodeProp( n, attr ) : NULL;
   const char *text  = ( attr != NULL ) ? owned : xml_get( n );
   double      v     = def;
   if ( text != NULL && xml_number( text, &v ) ) {
      if ( v < lo || v > hi ) {
         double c = ( v > hi ) ? hi : lo;
         WARN( "File '%s': element '%s'%s%s gives the figure %g, outside %g to %g; %g is used instead.",
               xml_docName( n ), (const char *)n->name, ( attr != NULL ) ? " attribute " : "",
               ( attr != NULL ) ? attr : "", v, lo, hi, c );
         v = c;
      }
   } else if ( text != NULL )
      xml_warnNonFinite( "xml_getRange", n, attr, text );
   free( owned );
   return v;
}

long long xml_integer( xmlNodePtr n, const char *attr, const char *text, long long lo,
                       long long hi )
{
   /* An integer beyond its type would wrap, or overflow the first sum it
    * joins; read it whole, and hold it within what its reader can take. */
   char     *end;
   errno       = 0;
   long long v = strtoll( text, &end, 10 );
   int       beyond = ( errno == ERANGE );
   if ( end == text || *end == '.' || *end == 'e' || *end == 'E' || beyond ) {
      char  *rend;
      double d = strtod( text, &rend );
      if ( rend == text )
         return ( lo <= 0 && 0 <= hi ) ? 0 : lo;
      if ( !isfinite( d ) ) {
         xml_warnNonFinite( "xml_integer", n, attr, text );
         return ( lo <= 0 && 0 <= hi ) ? 0 : lo;
      }
      /* Compared as doubles, where the ends of a 64-bit range round. */
      d = trunc( d );
      if ( d <= (double)lo ) {
         v      = lo;
         beyond = ( d < (double)lo );
      } else if ( d >= (double)hi ) {
         v      = hi;
         beyond = ( d > (double)hi );
      } else {
         v      = (long long)d;
         beyond = 0;
      }
   } else if ( v < lo || v > hi ) {
      beyond = 1;
      v      = ( v < lo ) ? lo : hi;
   }
   if ( beyond )
      WARN( "File '%s': element '%s'%s%s has the number '%s', outside %lld to %lld; %lld is used instead.",
            xml_docName( n ), (const char *)n->name, ( attr != NULL ) ? " attribute " : "",
            ( attr != NULL ) ? attr : "", text, lo, hi, v );
   return v;
}

long long xml_getInteger( xmlNodePtr n, const char *attr, long long lo, long long hi,
                          long long def )
{
   if ( attr == NULL ) {
      const char *s = xml_get( n );
      return ( s != NULL ) ? xml_integer( n, NULL, s, lo, hi ) : def;
   }
   char *text = xml_nodeProp( n, attr );
   if ( text == NULL )
      return def;
   long long v = xml_integer( n, attr, text, lo, hi );
   free( text );
   return v;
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
   return (int)xml_getInteger( n, attr, INT_MIN, INT_MAX, def );
}

double xml_getFigure( xmlNodePtr n )
{
   return xml_getRange( n, NULL, -XML_FIGURE_MAX, XML_FIGURE_MAX, 0. );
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

char *xml_getLeafText( xmlNodePtr n )
{
   size_t len = 0;
   for ( xmlNodePtr c = n->children; c != NULL; c = c->next ) {
      if ( c->type == XML_ELEMENT_NODE )
         return NULL;
      if ( ( c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ) &&
           c->content != NULL )
         len += strlen( (const char *)c->content );
   }
   if ( len == 0 )
      return NULL;
   char *text = (char *)malloc( len + 1 );
   if ( text == NULL )
      return NULL;
   size_t at = 0;
   for ( xmlNodePtr c = n->children; c != NULL; c = c->next )
      if ( ( c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ) &&
           c->content != NULL ) {
         size_t l = strlen( (const char *)c->content );
         memcpy( &text[at], c->content, l );
         at += l;
      }
   text[at] = '\0';
   return text;
}

int xml_isXmlText( const char *s, size_t len )
{
   const unsigned char *p = (const unsigned char *)s;
   for ( size_t i = 0; i < len; ) {
      unsigned char c = p[i];
      if ( c < 0x80 ) {
         if ( c < 0x20 && c != '\t' && c != '\n' && c != '\r' )
            return 0;
         i++;
         continue;
      }
      /* A lead byte and its continuation bytes, the shortest form only. */
      int      n;
      uint32_t cp;
      if ( c >= 0xC2 && c <= 0xDF ) {
         n  = 1;
         cp = c & 0x1F;
      } else if ( c >= 0xE0 && c <= 0xEF ) {
         n  = 2;
         cp = c & 0x0F;
      } else if ( c >= 0xF0 && c <= 0xF4 ) {
         n  = 3;
         cp = c & 0x07;
      } else
         return 0;
      if ( len - i <= (size_t)n )
         return 0;
      for ( int k = 1; k <= n; k++ ) {
         if ( ( p[i + k] & 0xC0 ) != 0x80 )
            return 0;
         cp = ( cp << 6 ) | ( p[i + k] & 0x3F );
      }
      if ( ( n == 2 && cp < 0x800 ) || ( n == 3 && ( cp < 0x10000 || cp > 0x10FFFF ) ) ||
           ( cp >= 0xD800 && cp <= 0xDFFF ) || cp == 0xFFFE || cp == 0xFFFF )
         return 0;
      i += n + 1;
   }
   return 1;
}

/*
 * A document written into memory, as its file holds it: the text writer
 * escapes each text once on its way out.  (A writer that builds a tree
 * hands every text to a parser, whose time grows faster than the text.)
 */
typedef struct XmlwSink_ {
   xmlTextWriterPtr w;    /* The writer of the document, or null. */
   char            *buf;  /* Its bytes so far, when kept. */
   size_t           len;  /* Bytes written. */
   size_t           cap;  /* Room in buf. */
   int              keep; /* Keep the bytes, or only count them. */
} XmlwSink;
static thread_local XmlwSink xmlw_sink = {}; /* Per document. */

static int xmlw_sinkWrite( void *ctx, const char *buf, int len )
{
   XmlwSink *s = (XmlwSink *)ctx;
   if ( s->keep ) {
      if ( s->len + (size_t)len > s->cap ) {
         size_t cap = ( s->cap == 0 ) ? 65536 : s->cap;
         while ( cap < s->len + (size_t)len )
            cap *= 2;
         char *nbuf = (char *)realloc( s->buf, cap );
         if ( nbuf == NULL )
            return -1;
         s->buf = nbuf;
         s->cap = cap;
      }
      memcpy( &s->buf[s->len], buf, (size_t)len );
   }
   s->len += (size_t)len;
   return len;
}

static int xmlw_sinkClose( void *ctx )
{
   XmlwSink *s = (XmlwSink *)ctx;
   s->w        = NULL;
   return 0;
}

xmlTextWriterPtr xmlw_newMemory( int keep )
{
   free( xmlw_sink.buf );
   xmlw_sink      = {};
   xmlw_sink.keep = keep;
   xmlOutputBufferPtr out =
      xmlOutputBufferCreateIO( xmlw_sinkWrite, xmlw_sinkClose, &xmlw_sink, NULL );
   if ( out == NULL )
      return NULL;
   xmlTextWriterPtr w = xmlNewTextWriter( out );
   if ( w == NULL ) {
      xmlOutputBufferClose( out );
      return NULL;
   }
   xmlw_sink.w = w;
   return w;
}

int64_t xmlw_bytes( xmlTextWriterPtr w )
{
   if ( w == NULL || w != xmlw_sink.w )
      return -1;
   xmlTextWriterFlush( w );
   return (int64_t)xmlw_sink.len;
}

char *xmlw_takeBytes( size_t *len )
{
   char *buf = xmlw_sink.buf;
   *len      = xmlw_sink.len;
   xmlw_sink = {};
   return buf;
}

thread_local long xmlw_failAfter = -1;

static thread_local int  xmlw_bad   = 0; /* Per document: a step has failed. */
static thread_local long xmlw_count = 0; /* Per document: steps since xmlw_start. */
static thread_local int  xmlw_open  = 0; /* Per document: between xmlw_start and xmlw_finish. */

size_t xml_writtenLen( const char *s, size_t len, int attr )
{
   size_t n = 0;
   for ( size_t i = 0; i < len; i++ ) {
      switch ( s[i] ) {
      case '<':
      case '>':
         n += 4; /* "&lt;" */
         break;
      case '&':
         n += 5; /* "&amp;" */
         break;
      case '\r':
         n += 5; /* "&#13;" */
         break;
      case '"':
         n += 6; /* "&quot;" */
         break;
      case '\n':
         n += attr ? 5 : 1; /* "&#10;" */
         break;
      case '\t':
         n += attr ? 4 : 1; /* "&#9;" */
         break;
      default:
         n++;
      }
   }
   return n;
}

/* The library's own report of a failure, which the document's verdict
 * gives instead: not printed. */
static void xmlw_quiet( void *ctx, const char *msg, ... )
{
   (void)ctx;
   (void)msg;
}

void xmlw_begin( void )
{
   xmlSetGenericErrorFunc( NULL, xmlw_quiet );
   xmlw_bad   = 0;
   xmlw_count = 0;
   xmlw_open  = 1;
   /* The library reports some failures (a text too long for the parser
    * that builds the tree) only as its last error. */
   xmlResetLastError();
}

/* The library's last error, or null (warnings are no errors). */
static const xmlError *xmlw_libError( void )
{
   const xmlError *e = xmlGetLastError();
   return ( e != NULL && e->level >= XML_ERR_ERROR ) ? e : NULL;
}

/* Marks the document failed and warns as func, with the library's reason when it gave one. */
static void xmlw_fail( const char *func, const char *msg )
{
   xmlw_bad          = 1;
   const xmlError *e = xmlw_libError();
   if ( e == NULL || e->message == NULL ) {
      WARN_AS_FMT( func, "%s", msg );
      return;
   }
   char why[256];
   snprintf( why, sizeof( why ), "%s", e->message );
   why[strcspn( why, "\n" )] = '\0';
   WARN_AS_FMT( func, "%s: %s", msg, why );
}

void xmlw_step( int rc, const char *func, const char *msg )
{
   if ( xmlw_bad )
      return;
   if ( xmlw_failAfter >= 0 && xmlw_count++ == xmlw_failAfter )
      rc = -1;
   if ( rc >= 0 && ( !xmlw_open || xmlw_libError() == NULL ) )
      return;
   xmlw_fail( func, msg );
}

void xmlw_write( xmlTextWriterPtr w, const char *func, int kind, const char *name,
                 const char *fmt, ... )
{
   if ( xmlw_bad )
      return;
   va_list ap;
   va_start( ap, fmt );
   char *text = NULL;
   int   len  = vasprintf( &text, fmt, ap );
   va_end( ap );
   static const char *const what[] = { "xmlw: unable to write format element",
                                       "xmlw: unable to write element attribute",
                                       "xmlw: unable to write element data" };
   const char *msg = what[kind];
   if ( len < 0 ) {
      xmlw_step( -1, func, msg );
      return;
   }
   /* The parser that builds the tree takes no longer text (and a long
    * one costs it time that grows with the square of its length). */
   size_t written = xml_writtenLen( text, (size_t)len, kind == XMLW_ATTR );
   if ( written > XML_TEXT_MAX ) {
      char why[128];
      snprintf( why, sizeof( why ), "%s: a text of %lu bytes, more than %d", msg,
                (unsigned long)written, XML_TEXT_MAX );
      xmlw_step( -1, func, why );
      free( text );
      return;
   }
   if ( !xml_isXmlText( text, (size_t)len ) ) {
      char why[160];
      snprintf( why, sizeof( why ), "%s: a text holding a byte XML cannot hold", msg );
      xmlw_step( -1, func, why );
      free( text );
      return;
   }
   int rc;
   if ( kind == XMLW_ELEM )
      rc = xmlTextWriterWriteElement( w, (const xmlChar *)name, (const xmlChar *)text );
   else if ( kind == XMLW_ATTR )
      rc = xmlTextWriterWriteAttribute( w, (const xmlChar *)name, (const xmlChar *)text );
   else
      rc = xmlTextWriterWriteString( w, (const xmlChar *)text );
   free( text );
   xmlw_step( rc, func, msg );
}

int xmlw_failed( void )
{
   return xmlw_bad;
}

int xmlw_finish( xmlTextWriterPtr w )
{
   xmlw_done( w );
   /* Freeing closes the output, which hands the parser its last bytes. */
   xmlFreeTextWriter( w );
   if ( xmlw_open && !xmlw_bad && xmlw_libError() != NULL )
      xmlw_fail( __func__, "xmlw: unable to build the document" );
   int ret   = xmlw_bad ? -1 : 0;
   xmlw_bad  = 0;
   xmlw_open = 0;
   xmlSetGenericErrorFunc( NULL, NULL );
   return ret;
}

void xmlw_saveTime( xmlTextWriterPtr writer, const char *name, time_t t )
{
   xmlw_elem( writer, name, "%lu", (unsigned long)t );
}
