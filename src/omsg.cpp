/*
 * Overlay messages.
 */
#include "omsg.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "font.h"
#include "gettext.h"

#define OMSG_FOREVER 1e-10

/* One overlay message. */
typedef struct OMsg_ {
   unsigned int id;
   char       **lines;    /* The text wrapped to the block's width (owned). */
   double       duration; /* Seconds left; HUGE_VAL for ever. */
   int          font;     /* Index into omsg_fonts. */
   Colour       col;
} OMsg;

/* One font size in use; shared by every message of that size. */
typedef struct OMsgFont_ {
   int  size;
   Font font;
} OMsgFont;

static OMsg        *omsg_array    = NULL; /* Per game: created on first use. */
static OMsgFont    *omsg_fonts    = NULL; /* Per game: freed only by omsg_cleanup. */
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
}

/* The cache index of a font size, loading it on first use. */
static int omsg_getFont( int size )
{
   for ( int i = 0; i < array_size( omsg_fonts ); i++ )
      if ( omsg_fonts[i].size == size )
         return i;
   if ( omsg_fonts == NULL )
      omsg_fonts = array_create( OMsgFont );
   OMsgFont *f = &array_grow( &omsg_fonts );
   f->size     = size;
   f->font     = Font{};
   gl_fontInit( &f->font, _( FONT_MONOSPACE_PATH ), size, FONT_PATH_PREFIX, 0 );
   return array_size( omsg_fonts ) - 1;
}

unsigned int omsg_add( const char *msg, double duration, int fontsize,
                       const Colour *col )
{
   int font = omsg_getFont( fontsize );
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
   omsg_freeLines( m );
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
         gl_printMidRaw( font, (int)omsg_center_w, x, y, &col, -1., m->lines[j] );
         if ( j + 1 < array_size( m->lines ) )
            gl_printRestoreLast();
      }
      m->duration -= dt;
      if ( m->duration < 0. ) {
         omsg_freeLines( m );
         array_erase( &omsg_array, m, m + 1 );
         continue;
      }
      i++;
   }
}

void omsg_cleanup( void )
{
   for ( int i = 0; i < array_size( omsg_fonts ); i++ )
      gl_freeFont( &omsg_fonts[i].font );
   array_free( omsg_fonts );
   omsg_fonts = NULL;
   for ( int i = 0; i < array_size( omsg_array ); i++ )
      omsg_freeLines( &omsg_array[i] );
   array_free( omsg_array );
   omsg_array = NULL;
}

int omsg_count( void )
{
   return array_size( omsg_array );
}

int omsg_fontCount( void )
{
   return array_size( omsg_fonts );
}
