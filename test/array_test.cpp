/*
 * Exercises the growable array through its public calls: creation, growth, copying, erasing,
 * shrinking, line alignment, a NULL handle and the misuse assertions. An array is handled as a
 * plain element pointer, so calls that may move its storage take the pointer's address. Size and
 * capacity are checked apart, since erasing lowers the first and only shrinking gives back the
 * second.
 */
#include <gtest/gtest.h>

#include "array.h"

TEST( Array, CreateGrowAndCopy )
{
   int *a = array_create_size( int, 0 );
   EXPECT_EQ( array_capacity( a ), 1u );
   EXPECT_EQ( array_size( a ), 0 );
   for ( int i = 0; i < 4; i++ )
      array_push_back( &a, i );
   EXPECT_EQ( array_capacity( a ), 4u );
   array_push_back( &a, 4 );
   EXPECT_EQ( array_capacity( a ), 8u );
   for ( int i = 0; i < 5; i++ )
      EXPECT_EQ( a[i], i );
   // The copy gets room for exactly its 5 elements and does not inherit the source's capacity of
   // 8.
   int *c = array_copy( int, a );
   EXPECT_EQ( array_size( c ), 5 );
   EXPECT_EQ( array_capacity( c ), 5u );
   EXPECT_EQ( memcmp( a, c, 5 * sizeof( int ) ), 0 );
   array_free( c );
   array_free( a );
}

TEST( Array, EraseAndShrink )
{
   int *a = array_create( int );
   for ( int i = 0; i < 6; i++ )
      array_push_back( &a, i );
   // Ranges are half-open: [1, 1) removes nothing, while [1, 3) below removes the values 1 and 2,
   // so 3 moves down to index 1.
   array_erase( &a, &a[1], &a[1] );
   EXPECT_EQ( array_size( a ), 6 );
   array_erase( &a, &a[1], &a[3] );
   ASSERT_EQ( array_size( a ), 4 );
   EXPECT_EQ( a[1], 3 );
   array_erase( &a, &a[3], array_end( a ) );
   EXPECT_EQ( array_size( a ), 3 );
   EXPECT_EQ( array_capacity( a ), 8u );
   array_erase( &a, array_begin( a ), array_end( a ) );
   array_shrink( &a );
   EXPECT_EQ( array_capacity( a ), 1u );
   EXPECT_EQ( array_size( a ), 0 );
   int *empty = array_copy( int, a );
   EXPECT_EQ( array_capacity( empty ), 1u );
   array_free( empty );
   array_free( a );
}

/* Records of a whole cache line each stay one line each however the array
 * grows, shrinks or loses elements, and keep their contents. */
TEST( Array, LinedArraysKeepTheirElementsOnALine )
{
   struct Line {
      char b[64];
   };
   const struct {
      size_t first;
      int    grow, keep;
   } cases[] = { { 0, 1, 1 }, { 1, 9, 3 }, { 3, 40, 0 }, { 16, 16, 16 } };
   for ( const auto &c : cases ) {
      Line *a = array_create_lined( Line, c.first );
      EXPECT_EQ( (uintptr_t)a % ARRAY_LINE, 0u ) << c.first;
      EXPECT_EQ( array_capacity( a ), c.first > 0 ? c.first : 1u );
      for ( int i = 0; i < c.grow; i++ ) {
         // The reference is fetched anew each round because growing may move the storage and leave
         // an older one dangling.
         Line &l = array_grow( &a );
         memset( l.b, i + 1, sizeof( l.b ) );
         ASSERT_EQ( (uintptr_t)a % ARRAY_LINE, 0u ) << c.first << " " << i;
      }
      ASSERT_EQ( array_size( a ), c.grow );
      EXPECT_GE( array_capacity( a ), (size_t)c.grow );
      // When keep equals grow the range is empty, so nothing may be lost.
      array_erase( &a, &a[c.keep], array_end( a ) );
      array_shrink( &a );
      EXPECT_EQ( (uintptr_t)a % ARRAY_LINE, 0u ) << c.first;
      EXPECT_EQ( array_capacity( a ), c.keep > 0 ? (size_t)c.keep : 1u );
      for ( int i = 0; i < c.keep; i++ )
         EXPECT_EQ( a[i].b[63], i + 1 ) << c.first;
      array_free( a );
   }
}

TEST( Array, NullHandle )
{
   int *a = NULL;
   EXPECT_EQ( array_size( a ), 0 );
   array_erase( &a, a, a );
   array_free( a );
   int n = 0;
   for ( int *p = array_begin( a ); p != array_end( a ); p++ )
      n++;
   EXPECT_EQ( n, 0 );
}

/* The misuse checks are assertions: a release build compiles them out. */
TEST( ArrayDeathTest, Misuse )
{
#ifdef NDEBUG
   GTEST_SKIP() << "assertions are compiled out of this build";
#endif
   int *a = NULL;
   EXPECT_DEATH( array_grow( &a ), "NULL array!" );
   int *b = array_create( int );
   array_push_back( &b, 1 );
   array_push_back( &b, 2 );
   // Three bytes are not a whole number of ints, so the range cannot describe elements.
   EXPECT_DEATH( array_erase( &b, (char *)&b[0], (char *)&b[0] + 3 ),
                 "Invalid iterators passed to array erase" );
   array_free( b );
}
