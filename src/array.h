/*
 * Generic growable array.
 *
 * The handle is a plain pointer to element 0; a hidden header of two
 * 64-bit words (capacity, count) sits directly in front of it.  Elements
 * are plain bytes: nothing is constructed, copied by value semantics or
 * destroyed.  A null handle is a valid empty array for reading and freeing.
 *
 * Operations that may move the block take the address of the handle.
 *
 * An array made by array_create_lined starts its elements on a cache line
 * and keeps them there when it grows or shrinks: records of whole lines
 * then each take no more lines than their size.  Its capacity word carries
 * ARRAY_LINED, which array_capacity leaves out.
 */
#pragma once

#include <assert.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The cache line an array made by array_create_lined starts its elements on. */
#define ARRAY_LINE 64
/* Set in the capacity word of an array whose elements start on a line. */
#define ARRAY_LINED ( (uint64_t)1 << 63 )

typedef struct _private_container_ {
   uint64_t _reserved;
   uint64_t _size;
   char _array[]; /* the elements, aligned like the header */
} _private_container;

/* A zeroed block of size bytes, rounded up to whole lines and starting on a
 * line, for records whose hot fields should take as few lines as they can;
 * null when out of memory.  Released with free. */
void *array_allocLined( size_t size );
/* Creates a new array of the given element size and initial capacity (1 when 0). */
void *_array_create_helper( size_t e_size, size_t initial_size );
/* The same with the elements starting on a cache line, and staying there. */
void *_array_create_lined_helper( size_t e_size, size_t initial_size );
/* Appends one uninitialised slot and returns its address; may move the block. */
void *_array_grow_helper( void **a, size_t e_size );
/* Removes the elements in [first, last). */
void _array_erase_helper( void **a, size_t e_size, void *first, void *last );
/* Reallocates so that capacity equals count (1 when empty). */
void _array_shrink_helper( void **a, size_t e_size );
/* Frees the block; a null handle is ignored. */
void _array_free_helper( void *a );
/* New array holding a byte copy of the elements of a. */
void *_array_copy_helper( size_t e_size, void *a );

static inline _private_container *_array_private_container( void *a )
{
   assert( "NULL array!" && ( a != NULL ) );
   return (_private_container *)a - 1;
}

static inline int _array_size( const void *a )
{
   if ( a == NULL )
      return 0;
   return (int)( (const _private_container *)a - 1 )->_size;
}

static inline size_t _array_capacity( void *a )
{
   return _array_private_container( a )->_reserved & ~ARRAY_LINED;
}

#ifdef __cplusplus
#include <type_traits>
/* In C++ the element type is deduced from the handle. */
#define ARRAY_ELEM_SIZE( ptr ) sizeof( *( ptr ) )
#define array_create( basic_type )                                             \
   ( (basic_type *)( _array_create_helper( sizeof( basic_type ), 1 ) ) )
#define array_create_size( basic_type, capacity )                              \
   ( (basic_type *)( _array_create_helper( sizeof( basic_type ), capacity ) ) )
#define array_create_lined( basic_type, capacity )                              \
   ( (basic_type *)( _array_create_lined_helper( sizeof( basic_type ), capacity ) ) )
#define array_grow( ptr_array )                                                \
   ( *(std::remove_reference_t<decltype( **( ptr_array ) )> *)                 \
        _array_grow_helper( (void **)( ptr_array ),                            \
                            sizeof( **( ptr_array ) ) ) )
#define array_push_back( ptr_array, element )                                  \
   do                                                                          \
      array_grow( ptr_array ) = element;                                       \
   while ( 0 )
#define array_erase( ptr_array, first, last )                                  \
   ( _array_erase_helper( (void **)( ptr_array ), sizeof( **( ptr_array ) ),   \
                          (void *)( first ), (void *)( last ) ) )
#define array_shrink( ptr_array )                                              \
   ( _array_shrink_helper( (void **)( ptr_array ), sizeof( **( ptr_array ) ) ) )
#define array_free( ptr_array ) _array_free_helper( (void *)( ptr_array ) )
#define array_size( array ) _array_size( (const void *)( array ) )
#define array_capacity( array ) _array_capacity( (void *)( array ) )
#define array_begin( array ) ( array )
#define array_end( array ) ( ( array ) + array_size( array ) )
#define array_front( ptr_array ) ( *array_begin( ptr_array ) )
#define array_back( ptr_array ) ( *( array_end( ptr_array ) - 1 ) )
#define array_copy( basic_type, ptr_array )                                    \
   ( (basic_type *)( _array_copy_helper( sizeof( basic_type ),                 \
                                         (void *)( ptr_array ) ) ) )
#endif
