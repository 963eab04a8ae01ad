/*
 * Overlay messages.  What they keep (their lines, and a font for each size
 * that some message shows) counts against the scripts' memory, whose
 * requests they are, and is given back when a message goes; a size's font
 * goes with the last message of that size.
 */
#include "omsg.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "font.h"
#include "gettext.h"
#include "qlua.h"

#define OMSG_FOREVER 1e-10
/* What a message's record costs beside its lines. */
#define OMSG_RECORD_BYTES 256
/* What one wrapped line keeps besides its text: its allocation's header
 * and rounding, and its pointer. */
#define OMSG_LINE_BYTES 48

/* One overlay message. */
typedef struct OMsg_ {
   unsigned int id;
   char       **lines;    /* The text wrapped to the block's width (owned). */
   int64_t      held;     /* Bytes of its lines counted for scripts. */
   double       duration; /* Seconds left; HUGE_VAL for ever. */
   int          font;     /* Index into omsg_fonts. */
   Colour       col;
} OMsg;

/* One font size in use; shared by every message of that size.  A slot of
 * size 0 is free. */
typedef struct OMsgFont_ {
   int  size;
   int  users; /* Messages shown in it. */
   Font font;
} OMsgFont;

static OMsg        *omsg_array    = NULL; /* Per game: created on first use. */
static OMsgFont    *omsg_fonts    = NULL; /* Per game: a font lives while a message uses it. */
static unsigned int omsg_idgen    = 0;    /* Whole run. */
static double       omsg_center_x = 0.;   /* Per HUD. */
static double       omsg_center_y = 0.;   /* Per HUD. */
static double       omsg_center_w = 100.; /* Per HUD. */

static OMsg *omsg_get( unsigned int id )
{
   for ( int i = 0; i < array_size( omsg_array ); i++ )
      if ( omsg_array[i].id == id )
         return &omsg_array[i];
   return NULL;
}

static void omsg_freeLines( OMsg *m )
{
   for ( int i = 0; i < array_size( m->lines ); i++ )
      free( m->lines[i] );
   array_free( m->lines );
   m->lines = NULL;
   qlua_memRelease( m->held );
   m->held = 0;
}

/* What a message keeps of a text of len bytes in n lines: the text (twice,
 * for the lines' copies and the allocator's rounding), and each line's
 * allocation and pointer. */
static int64_t omsg_cost( size_t len, int64_t n )
{
   return (int64_t)len * 2 + OMSG_RECORD_BYTES + n * OMSG_LINE_BYTES;
}

int64_t omsg_textCost( const char *msg )
{
   /* Every newline starts a line; wrapping may add more, counted when made. */
   int64_t n = 1;
   for ( const char *p = strchr( msg, '\n' ); p != NULL; p = strchr( p + 1, '\n' ) )
      n++;
   return omsg_cost( strlen( msg ), n );
}

int64_t omsg_fontCost( int fontsize )
{
   for ( int i = 0; i < array_size( omsg_fonts ); i++ )
      if ( omsg_fonts[i].size == fontsize )
         return 0;
   return FONT_STASH_BYTES;
}

/* A message lets go of its font; the last one frees it. */
static void omsg_dropFont( int font )
{
   OMsgFont *f = &omsg_fonts[font];
   if ( --f->users > 0 )
      return;
   gl_freeFont( &f->font );
   qlua_memRelease( FONT_STASH_BYTES );
   f->size = 0;
}

/* A message is gone: its lines, and its share of its font. */
static void omsg_free( OMsg *m )
{
   omsg_freeLines( m );
   omsg_dropFont( m->font );
}

/* Wraps a text into the message's lines at the block's width. */
static void omsg_setMsg( OMsg *m, const char *msg )
{
   omsg_freeLines( m );
   m->lines = array_create( char * );
   PrintLineIterator iter;
   gl_printLineIteratorInit( &iter, &omsg_fonts[m->font].font, msg,
                             (int)omsg_center_w );
   while ( gl_printLineIteratorNext( &iter ) )
      array_push_back( &m->lines, strndup( &msg[iter.l_begin], iter.l_end - iter.l_begin ) );
   m->held = omsg_cost( strlen( msg ), array_size( m->lines ) );
   qlua_memTake( m->held );
}

/* The cache index of a font size, loading it on first use into a free slot
 * (-1 when no font of that size can be made); the caller's message is
 * counted as one more user. */
static int omsg_getFont( int size )
{
   int slot = -1;
   for ( int i = 0; i < array_size( omsg_fonts ); i++ ) {
      if ( omsg_fonts[i].size == size ) {
         omsg_fonts[i].users++;
         return i;
      }
      if ( omsg_fonts[i].size == 0 )
         slot = i;
   }
   Font font = Font{};
   if ( gl_fontInit( &font, _( FONT_MONOSPACE_PATH ), size, FONT_PATH_PREFIX, 0 ) != 0 )
      return -1;
   if ( omsg_fonts == NULL )
      omsg_fonts = array_create( OMsgFont );
   if ( slot < 0 ) {
      (void)array_grow( &omsg_fonts );
      slot = array_size( omsg_fonts ) - 1;
   }
   OMsgFont *f = &omsg_fonts[slot];
   f->size     = size;
   f->users    = 1;
   f->font     = font;
   qlua_memTake( FONT_STASH_BYTES );
   return slot;
}

unsigned int omsg_add( const char *msg, double duration, int fontsize,
                       const Colour *col )
{
   int font = omsg_getFont( fontsize );
   if ( font < 0 )
      return 0;
   if ( omsg_array == NULL )
      omsg_array = array_create( OMsg );
   OMsg *m     = &array_grow( &omsg_array );
   *m          = OMsg{};
   m->id       = ++omsg_idgen;
   m->duration = ( duration < OMSG_FOREVER ) ? HUGE_VAL : duration;
   m->font     = font;
   m->col      = ( col != NULL ) ? *col : cWhite;
   omsg_setMsg( m, msg );
   return m->id;
}

int omsg_change( unsigned int id, const char *msg, double duration )
{
   OMsg *m = omsg_get( id );
   if ( m == NULL )
      return 0;
   omsg_setMsg( m, msg );
   m->duration = ( duration < OMSG_FOREVER ) ? HUGE_VAL : duration;
   return 1;
}

void omsg_rm( unsigned int id )
{
   OMsg *m = omsg_get( id );
   if ( m == NULL )
      return;
   omsg_free( m );
   array_erase( &omsg_array, m, m + 1 );
}

void omsg_position( double center_x, double center_y, double width )
{
   omsg_center_x = center_x;
   omsg_center_y = center_y;
   omsg_center_w = width;
}

void omsg_render( double dt )
{
   double x = omsg_center_x - omsg_center_w / 2.;
   double y = omsg_center_y;
   for ( int i = 0; i < array_size( omsg_array ); ) {
      OMsg  *m   = &omsg_array[i];
      Colour col = m->col;
      if ( m->duration < 1. )
         col.a = m->duration;
      gl_printRestoreClear();
      const Font *font = &omsg_fonts[m->font].font;
      for ( int j = 0; j < array_size( m->lines ); j++ ) {
         y -= 1.5 * font->h;
         /* Lines only go down from here: the rest are below the screen. */
         if ( y < -font->h )
            break;
         gl_printMidRaw( font, (int)omsg_center_w, x, y, &col, -1., m->lines[j] );
         if ( j + 1 < array_size( m->lines ) )
            gl_printRestoreLast();
      }
      m->duration -= dt;
      if ( m->duration < 0. ) {
         omsg_free( m );
         array_erase( &omsg_array, m, m + 1 );
         continue;
      }
      i++;
   }
}

void omsg_cleanup( void )
{
   for ( int i = 0; i < array_size( omsg_array ); i++ )
      omsg_free( &omsg_array[i] );
   array_free( omsg_array );
   omsg_array = NULL;
   array_free( omsg_fonts );
   omsg_fonts = NULL;
}

int omsg_count( void )
{
   return array_size( omsg_array );
}

int omsg_fontCount( void )
{
   int n = 0;
   for ( int i = 0; i < array_size( omsg_fonts ); i++ )
      n += ( omsg_fonts[i].size != 0 );
   return n;
}
