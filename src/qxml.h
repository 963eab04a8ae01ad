/*
 * XML helpers: parsing data-pack files, the small reading conventions every
 * loader shares, and the writer macros, whose failures fail the document.
 */
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlwriter.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "log.h"

struct Texture;

/* Parses a data-pack file; the document (caller frees) or null with a warning. */
xmlDocPtr xml_parsePhysFS( const char *path );
/* The texture an element names: its text put into the path format, with a sprite grid from "sx"/"sy" or the defaults; null without text. */
struct Texture *xml_parseTexture( xmlNodePtr node, const char *path, int defsx,
                                  int defsy, unsigned int flags );
/* xml_parseTexture with the default grid in *sx and *sy, which are left
 * holding the grid the element gives (as xml_getGrid reads it). */
struct Texture *xml_parseTextureGrid( xmlNodePtr node, const char *path, int *sx, int *sy,
                                      unsigned int flags );

/*
 * Reading: a loader walks an element's children and compares names.
 */
/* True when n is an element named s. */
#define xml_isNode( n, s )                                                     \
   ( ( n ) != NULL && ( n )->type == XML_ELEMENT_NODE &&                       \
     strcmp( (const char *)( n )->name, s ) == 0 )
/* Steps n to its next sibling; false at the end (for do-while loops). */
#define xml_nextNode( n ) ( ( n ) != NULL && ( ( n ) = ( n )->next ) != NULL )
/* Skips nodes that are not elements (for the top of a child walk). */
#define xml_onlyNodes( n )                                                     \
   if ( ( n ) == NULL || ( n )->type != XML_ELEMENT_NODE )                     \
   continue
/* The text of an element (its first child's content), or null. */
static inline const char *xml_get( xmlNodePtr n )
{
   if ( n == NULL || n->children == NULL )
      return NULL;
   return (const char *)n->children->content;
}
/* The whole number text holds, read from element n (or its attribute attr
 * when given), held within [lo, hi]: the one reading of every integer a
 * pack gives.  Written as a real ("1e300", "2.5") it is truncated.  One
 * beyond the range reads as the nearest end, and a non-finite one as 0
 * (or lo when 0 is outside), each with a warning naming the file and the
 * element; text that is no number at all reads as 0 as before. */
long long xml_integer( xmlNodePtr n, const char *attr, const char *text, long long lo,
                       long long hi );
/* xml_integer of the element's text (attr null) or of attribute attr; def
 * when there is no text or no such attribute. */
long long xml_getInteger( xmlNodePtr n, const char *attr, long long lo, long long hi,
                          long long def );
/* The element's text as an integer of its type (0 when it has none), as
 * xml_getInteger reads it within the type's range. */
static inline int xml_getInt( xmlNodePtr n )
{
   return (int)xml_getInteger( n, NULL, INT_MIN, INT_MAX, 0 );
}
static inline unsigned int xml_getUInt( xmlNodePtr n )
{
   return (unsigned int)xml_getInteger( n, NULL, 0, UINT_MAX, 0 );
}
static inline long xml_getLong( xmlNodePtr n )
{
   return (long)xml_getInteger( n, NULL, LONG_MIN, LONG_MAX, 0 );
}
/* A text that is no finite decimal number ("nan", "inf", "1e309", "0x10",
 * words) is refused with a warning naming the file and the element, and
 * reads as 0 (as an element without text). */
double xml_getFloat( xmlNodePtr n );
/* The number text holds (read from element n, or its attribute attr when
 * given) into *out, 1; one that is no finite decimal number is refused with a warning naming
 * the file and the element, *out left as it was, 0. */
int xml_finite( xmlNodePtr n, const char *attr, const char *text, double *out );
/* Reads a number from the element's text (0 when it has none) or, with
 * attr, from that attribute (nothing when absent) into *out; 1 when read.
 * A non-finite number ("nan", "inf") is refused with a warning naming the
 * file and the element, and *out keeps its value. */
int xml_getFinite( xmlNodePtr n, const char *attr, double *out );
/* A number attribute, or def when absent or not finite (refused as by
 * xml_getFinite). */
double xml_propFloat( xmlNodePtr n, const char *attr, double def );
/* An integer attribute, or def when absent (read as xml_getInt). */
int xml_propInt( xmlNodePtr n, const char *attr, int def );
/* The most a pack figure that ends up counted in whole units may be (CPU,
 * cargo space, stat modifiers that feed them): far beyond anything a pack
 * means, and small enough that a ship's sums of them stay finite. */
#define XML_FIGURE_MAX 1e9
/* The farthest from the centre a pack coordinate, offset or radius may be:
 * far beyond any system the pack draws, and small enough that a position
 * plus an offset plus a few hours of flight stays where the whole-pixel
 * geometry of collisions and sprite clipping counts without overflowing. */
#define XML_COORD_MAX 1e7
/* The one reading of a pack figure, from element n's text (attr null) or
 * its attribute attr, held within [lo, hi]: def when there is no text or
 * no such attribute; def too, with a warning naming the file and the
 * element, when the text is no finite decimal number ("1e309", "nan",
 * "0x10", words); "-0" reads as 0.  A figure outside the range is held at
 * its nearest end with a warning naming the file and the element. */
double xml_getRange( xmlNodePtr n, const char *attr, double lo, double hi, double def );
/* The most credits a pack price may be, either way: what a purse holds. */
#define XML_PRICE_MAX ( (long long)1 << 53 )
/* The element's number as xml_getRange reads it, held within
 * ±XML_FIGURE_MAX (0 when missing). */
double xml_getFigure( xmlNodePtr n );
/* The most columns or rows a sprite sheet of the pack may have. */
#define XML_GRID_MAX 256
/* A sprite sheet's grid from the attributes "sx" and "sy" (the defaults
 * when absent), each held within 1 to XML_GRID_MAX as by xml_clamp. */
void xml_getGrid( xmlNodePtr n, int defsx, int defsy, int *sx, int *sy );
/* v held within [lo, hi] (lo for a v that is not a number): a number a
 * loader turns into a count of things it makes or loops over.  A v outside
 * is clamped with a warning naming the file, the element and what v is. */
double xml_clamp( xmlNodePtr n, const char *what, double v, double lo, double hi );
/* A new copy of the element's text, or null. */
static inline char *xml_getStrd( xmlNodePtr n )
{
   const char *s = xml_get( n );
   return ( s != NULL ) ? strdup( s ) : NULL;
}
/* A new copy (free with free()) of the text of an element with no element
 * inside: all its text children together; null for an element that holds
 * elements or no text at all. */
char *xml_getLeafText( xmlNodePtr n );
/* A new copy of an attribute's value (free with free()), or null. */
static inline char *xml_nodeProp( xmlNodePtr n, const char *name )
{
   xmlChar *p = xmlGetProp( n, (const xmlChar *)name );
   if ( p == NULL )
      return NULL;
   char *s = strdup( (const char *)p );
   xmlFree( p );
   return s;
}

/*
 * Writing: every step is checked.  A failed step never ends the program:
 * it is warned once (untranslated) and marks the document being written
 * as failed, and xmlw_finish gives the writer's code the verdict, which
 * then keeps whatever file the document was to replace.  Each thread
 * writes one document at a time.
 */
/* The most bytes one text or attribute value may take in a file the game
 * writes, as written (with the writer's escapes: "&amp;", "&quot;", ...):
 * under the parser's limits of 10 000 000 bytes for one text, one
 * attribute value and one whole start tag, with room for the four texts
 * of a script's news article in one tag.  Loaders refuse longer ones. */
#define XML_TEXT_MAX 2000000
/* The bytes s (len bytes) takes as written: as an attribute value when
 * attr, else as element text. */
size_t xml_writtenLen( const char *s, size_t len, int attr );

/* True when the bytes are text an XML file can hold: well-formed UTF-8 of
 * characters XML allows (tab, line feed, carriage return, no other control
 * character, nothing beyond U+10FFFF, no surrogate, neither U+FFFE nor U+FFFF). */
int xml_isXmlText( const char *s, size_t len );

/* A writer of a document into memory, as its file holds it: its bytes are
 * kept when keep is set, else only counted.  Null on failure.  The
 * document ends with xmlw_finish; xmlw_takeBytes then gives its bytes. */
xmlTextWriterPtr xmlw_newMemory( int keep );
/* The bytes w has written so far when it is the writer of the current
 * memory document, else -1. */
int64_t xmlw_bytes( xmlTextWriterPtr w );
/* The bytes of the last memory document finished (the caller frees them;
 * null when they were only counted or ran out of memory) and their count. */
char *xmlw_takeBytes( size_t *len );

/* Per thread, whole run: a test's fault point, the number of steps after
 * xmlw_start that succeed before one is made to fail; off when negative. */
extern thread_local long xmlw_failAfter;
/* Starts counting a new document: no failure yet. */
void xmlw_begin( void );
/* Records the result of one writer step (failed when rc is negative, or
 * when the library met an error building the tree, which it reports for
 * some texts only so), warning as func the first failure of the document
 * with msg.  After a failure the steps call the library no more: a parser
 * that failed makes every later step slow. */
void xmlw_step( int rc, const char *func, const char *msg );
/* 1 when a step of the current document has failed. */
int xmlw_failed( void );
/* Ends the document, frees the writer and gives the verdict: 0 when every
 * step since xmlw_start succeeded and the library met no error building
 * the document (a text too long for its parser), else -1 (warned). */
int xmlw_finish( xmlTextWriterPtr w );

/* Starts a document: indented by one blank, UTF-8. */
#define xmlw_start( w )                                                        \
   do {                                                                        \
      xmlw_begin();                                                            \
      xmlTextWriterSetIndent( w, 1 );                                          \
      xmlTextWriterSetIndentString( w, (const xmlChar *)" " );                 \
      xmlw_step( xmlTextWriterStartDocument( w, NULL, "UTF-8", NULL ),         \
                 __func__, "xmlw: unable to start document" );                 \
   } while ( 0 )
/* Ends the document. */
#define xmlw_done( w )                                                         \
   xmlw_step( xmlw_failed() ? -1 : xmlTextWriterEndDocument( w ), __func__,    \
              "xmlw: unable to end document" )
/* Opens an element. */
#define xmlw_startElem( w, str )                                               \
   xmlw_step( xmlw_failed() ? -1                                               \
                            : xmlTextWriterStartElement( w, (const xmlChar *)( str ) ), \
              __func__, "xmlw: unable to create start element" )
/* Closes the innermost open element. */
#define xmlw_endElem( w )                                                      \
   xmlw_step( xmlw_failed() ? -1 : xmlTextWriterEndElement( w ), __func__,     \
              "xmlw: unable to create end element" )
/* What xmlw_write writes. */
enum { XMLW_ELEM, XMLW_ATTR, XMLW_STR };
/* Writes formatted text: a whole element named name (XMLW_ELEM), an
 * attribute named name of the open element (XMLW_ATTR), or text inside the
 * open element (XMLW_STR, name unused), as one step of the document.  A
 * text longer than XML_TEXT_MAX as written, or one XML cannot hold
 * (xml_isXmlText), fails the step, unwritten. */
void xmlw_write( xmlTextWriterPtr w, const char *func, int kind, const char *name,
                 const char *fmt, ... ) __attribute__( ( format( printf, 5, 6 ) ) );

/* Writes a whole element with formatted text. */
#define xmlw_elem( w, n, str, ... )                                            \
   xmlw_write( w, __func__, XMLW_ELEM, n, str, ##__VA_ARGS__ )
/* Writes an element with no content. */
#define xmlw_elemEmpty( w, n )                                                 \
   do {                                                                        \
      xmlw_startElem( w, n );                                                  \
      xmlw_endElem( w );                                                       \
   } while ( 0 )
/* Writes a formatted attribute on the open element. */
#define xmlw_attr( w, str, val, ... )                                          \
   xmlw_write( w, __func__, XMLW_ATTR, str, val, ##__VA_ARGS__ )
/* Writes formatted text inside the open element. */
#define xmlw_str( w, str, ... )                                                \
   xmlw_write( w, __func__, XMLW_STR, NULL, str, ##__VA_ARGS__ )

/* Writes an element holding a real-time stamp as an unsigned number. */
void xmlw_saveTime( xmlTextWriterPtr writer, const char *name, time_t t );
