/*
 * Generic growable array: see array.h for the layout.
 */
#include "array.h"

#include <stdlib.h>

/* Where a lined array's header sits in its block: right before the block's
 * second line. */
#define ARRAY_LINED_HEAD ( ARRAY_LINE - sizeof( _private_container ) )

/* A block for a header and capacity elements, the elements on a line. */
static _private_container *_array_lined_alloc( size_t e_size, size_t capacity )
{
   // The block is one line for the header, then the elements, rounded up to whole lines because
   // aligned_alloc wants a size that is a multiple of the alignment. Three elements of 24 bytes
   // need 64 + 72 = 136 bytes and get 192.
   size_t bytes = ( ARRAY_LINE + e_size * capacity + ARRAY_LINE - 1 ) / ARRAY_LINE * ARRAY_LINE;
   char  *block = (char *)aligned_alloc( ARRAY_LINE, bytes );
   if ( block == NULL )
      return NULL;
   // The 16-byte header starts 48 bytes into the block, so this pointer is not the one free
   // expects: ARRAY_LINED_HEAD has to be subtracted first.
   return (_private_container *)( block + ARRAY_LINED_HEAD );
}

void *array_allocLined( size_t size )
{
   size_t bytes = ( size + ARRAY_LINE - 1 ) / ARRAY_LINE * ARRAY_LINE;
   void  *p     = aligned_alloc( ARRAY_LINE, bytes );
   if ( p != NULL )
      memset( p, 0, bytes );
   return p;
}

/* Moves the array to a block of the capacity its header holds, keeping a
 * lined array's elements on a line (realloc only keeps malloc's alignment). */
static _private_container *_array_realloc( _private_container *c, size_t e_size )
{
   size_t cap = c->_reserved & ~ARRAY_LINED;
   if ( !( c->_reserved & ARRAY_LINED ) )
      return (_private_container *)realloc( c, sizeof( _private_container ) + e_size * cap );
   _private_container *n = _array_lined_alloc( e_size, cap );
   if ( n == NULL )
      return NULL;
   // The lower of the two counts keeps the copy inside the new block. The header is copied too, so
   // the capacity and flag the caller has just written survive the move.
   size_t keep = ( c->_size < cap ) ? c->_size : cap;
   memcpy( n, c, sizeof( _private_container ) + e_size * keep );
   free( (char *)c - ARRAY_LINED_HEAD );
   return n;
}

static void *_array_resize_container( _private_container **c_, size_t e_size,
                                      size_t new_size )
{
   assert( new_size <= (size_t)INT_MAX );
   _private_container *c = *c_;
   // Doubles the capacity with its flag bit masked out: 4 becomes 16 for a new size of 9. The
   // capacity must be at least 1 here, since doubling 0 would never end.
   if ( new_size > ( c->_reserved & ~ARRAY_LINED ) ) {
      do
         c->_reserved = ( c->_reserved & ~ARRAY_LINED ) * 2 | ( c->_reserved & ARRAY_LINED );
      while ( new_size > ( c->_reserved & ~ARRAY_LINED ) );
      c = _array_realloc( c, e_size );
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

void *_array_create_lined_helper( size_t e_size, size_t capacity )
{
   if ( capacity <= 0 )
      capacity = 1;
   _private_container *c = _array_lined_alloc( e_size, capacity );
   c->_reserved          = capacity | ARRAY_LINED;
   c->_size              = 0;
   return c->_array;
}

void *_array_grow_helper( void **a, size_t e_size )
{
   _private_container *c = _array_private_container( *a );
   if ( c->_size == ( c->_reserved & ~ARRAY_LINED ) ) {
      // A full array of 4 goes to 8. The flag is carried over because _array_realloc reads it to
      // choose how to move the block.
      c->_reserved = c->_size * 2 | ( c->_reserved & ARRAY_LINED );
      c            = _array_realloc( c, e_size );
      *a           = c->_array;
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
   // The tail may overlap the gap, hence memmove. Erasing [1, 3) from five 4-byte elements moves 8
   // bytes down and leaves a count of 3; the capacity and the handle stay as they were.
   memmove( first, last, (size_t)( end - (char *)last ) );
   c->_size -= (uint64_t)diff / e_size;
}

void _array_shrink_helper( void **a, size_t e_size )
{
   _private_container *c = _array_private_container( *a );
   // An empty array keeps room for one element, because growing only ever doubles.
   c->_reserved = ( ( c->_size == 0 ) ? 1 : c->_size ) | ( c->_reserved & ARRAY_LINED );
   c            = _array_realloc( c, e_size );
   *a           = c->_array;
}

void _array_free_helper( void *a )
{
   if ( a == NULL )
      return;
   _private_container *c = _array_private_container( a );
   if ( c->_reserved & ARRAY_LINED )
      free( (char *)c - ARRAY_LINED_HEAD );
   else
      free( c );
}

void *_array_copy_helper( size_t e_size, void *a )
{
   _private_container *c    = _array_private_container( a );
   // The copy is a plain array even when a is lined. Its capacity already covers the count, so the
   // resize sets the count without moving the block.
   void               *copy = _array_create_helper( e_size, c->_size );
   _private_container *n    = _array_private_container( copy );
   _array_resize_container( &n, e_size, c->_size );
   memcpy( n->_array, c->_array, e_size * c->_size );
   return n->_array;
}
