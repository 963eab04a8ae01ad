/*
 * Overlay map markers and the margins the HUD leaves for the overlay.
 */
#include "map_overlay.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"

int        ovr_open    = 0;    /* Per game. */
OvrMarker *ovr_markers = NULL; /* Per game. */
static int mrk_idgen   = 0;    /* Whole run: last marker id. */
static int ovr_bounds[4];      /* Per HUD: top, right, bottom, left. */

int ovr_isOpen( void )
{
   return ovr_open;
}

void ovr_render( double dt )
{
   (void)dt;
}

void ovr_refresh( void )
{
}

void ovr_setBounds( int top, int right, int bottom, int left )
{
   ovr_bounds[0] = top;
   ovr_bounds[1] = right;
   ovr_bounds[2] = bottom;
   ovr_bounds[3] = left;
}

int ovr_mrkAdd( const char *text, double x, double y )
{
   if ( ovr_markers == NULL )
      ovr_markers = array_create( OvrMarker );
   OvrMarker *m = &array_grow( &ovr_markers );
   *m           = OvrMarker{};
   m->id        = ++mrk_idgen;
   m->text      = ( text != NULL ) ? strdup( text ) : NULL;
   m->x         = x;
   m->y         = y;
   if ( ovr_open )
      ovr_refresh();
   return m->id;
}

void ovr_mrkRm( int id )
{
   for ( int i = 0; i < array_size( ovr_markers ); i++ ) {
      if ( ovr_markers[i].id != id )
         continue;
      free( ovr_markers[i].text );
      array_erase( &ovr_markers, &ovr_markers[i], &ovr_markers[i + 1] );
      break;
   }
   if ( ovr_open )
      ovr_refresh();
}

void ovr_mrkClear( void )
{
   for ( int i = 0; i < array_size( ovr_markers ); i++ )
      free( ovr_markers[i].text );
   if ( ovr_markers != NULL )
      array_erase( &ovr_markers, array_begin( ovr_markers ), array_end( ovr_markers ) );
}

void ovr_mrkFree( void )
{
   ovr_mrkClear();
   array_free( ovr_markers );
   ovr_markers = NULL;
}
