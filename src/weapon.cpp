/*
 * Projectiles of the back and front layers.  Nothing fires yet, so both
 * layers stay empty.
 */
#include "weapon.h"

#include <stdlib.h>

#include "array.h"

Weapon **wbackLayer  = NULL; /* Per system. */
Weapon **wfrontLayer = NULL; /* Per system. */

void weapons_updateLayer( int layer, double dt )
{
   (void)layer;
   (void)dt;
}

void weapon_free( Weapon *w )
{
   solid_free( w->solid );
   free( w );
}

void weapon_render( Weapon *w, double dt )
{
   (void)w;
   (void)dt;
}

/* Frees every projectile of a layer and the layer. */
static void weapon_clearLayer( Weapon ***layer )
{
   for ( int i = 0; *layer != NULL && i < array_size( *layer ); i++ )
      weapon_free( ( *layer )[i] );
   array_free( *layer );
   *layer = NULL;
}

void weapon_clear( void )
{
   weapon_clearLayer( &wbackLayer );
   weapon_clearLayer( &wfrontLayer );
}

int weapons_purgeLayer( Weapon ***layer )
{
   int n = 0;
   /* The scan stays at the same index after a removal so that neighbours
    * destroyed together are all caught. */
   for ( int i = 0; *layer != NULL && i < array_size( *layer ); ) {
      Weapon *w = ( *layer )[i];
      if ( !( w->flags & WEAPON_FLAG_DESTROYED ) ) {
         i++;
         continue;
      }
      weapon_free( w );
      array_erase( layer, &( *layer )[i], &( *layer )[i + 1] );
      n++;
   }
   return n;
}
