/*
 * Generic growable array: see array.h for the layout.
 */
#include "array.h"

#include <stdlib.h>

static void *_array_resize_container( _private_container **c_, size_t e_size,
                                      size_t new_size )
{
   assert( new_size <= (size_t)INT_MAX );
   _private_container *c = *c_;
   if ( new_size > c->_reserved ) {
      do
         c->_reserved *= 2;
      while ( new_size > c->_reserved );
      c = (_private_container *)realloc(
         c, sizeof( _private_container ) + e_size * c->_reserved );
   }
   c->_size = new_size;
   *c_      = c;
   return c->_array;
}

void *_array_create_helper( size_t e_size, size_t capacity )
{
   if ( capacity <= 0 )
      capacity = 1;
   _private_container *c = (_private_container *)malloc(
      sizeof( _private_container ) + e_size * capacity );
   c->_reserved = capacity;
   c->_size     = 0;
   return c->_array;
}

void *_array_grow_helper( void **a, size_t e_size )
{
   _private_container *c = _array_private_container( *a );
   if ( c->_size == c->_reserved ) {
      c->_reserved *= 2;
      c = (_private_container *)realloc(
         c, sizeof( _private_container ) + e_size * c->_reserved );
      *a = c->_array;
   }
   return c->_array + e_size * c->_size++;
}

void _array_erase_helper( void **a, size_t e_size, void *first, void *last )
{
   intptr_t diff = (char *)last - (char *)first;
   if ( diff == 0 )
      return;
   _private_container *c = _array_private_container( *a );
   assert( "Invalid iterators passed to array erase" &&
           ( diff % (intptr_t)e_size == 0 ) );
   char *end = c->_array + c->_size * e_size;
   memmove( first, last, (size_t)( end - (char *)last ) );
   c->_size -= (uint64_t)diff / e_size;
}

void _array_shrink_helper( void **a, size_t e_size )
{
   _private_container *c = _array_private_container( *a );
   c->_reserved = ( c->_size == 0 ) ? 1 : c->_size;
   c = (_private_container *)realloc(
      c, sizeof( _private_container ) + e_size * c->_reserved );
   *a = c->_array;
}

void _array_free_helper( void *a )
{
   if ( a == NULL )
      return;
   free( _array_private_container( a ) );
}

void *_array_copy_helper( size_t e_size, void *a )
{
   _private_container *c    = _array_private_container( a );
   void               *copy = _array_create_helper( e_size, c->_size );
   _private_container *n    = _array_private_container( copy );
   _array_resize_container( &n, e_size, c->_size );
   memcpy( n->_array, c->_array, e_size * c->_size );
   return n->_array;
}
