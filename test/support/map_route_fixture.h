/*
 * Small universes built in memory for the route-finding tests and benchmark.
 */
#pragma once

#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "array.h"
#include "space.h"

/* One jump of a fixture universe: from, to (system indices), jump flags. */
struct FixtureJump {
   int          from, to;
   unsigned int flags;
};

/* Fills systems_stack with n systems named by names (or "S<i>"), known as
 * given, joined by the jumps in the order listed (that order is each
 * system's jump order). */
static inline void fixture_universe( int n, const std::vector<FixtureJump> &jumps,
                                     unsigned int sysflags = SYSTEM_KNOWN,
                                     const std::vector<std::string> &names = {} )
{
   systems_stack = array_create_size( StarSystem, n );
   for ( int i = 0; i < n; i++ ) {
      StarSystem *s = &array_grow( &systems_stack );
      memset( s, 0, sizeof( *s ) );
      s->id         = i;
      std::string name = ( i < (int)names.size() ) ? names[i] : "S" + std::to_string( i );
      s->name          = strdup( name.c_str() );
      s->flags         = sysflags;
      s->pos.x         = 30. * ( i % 25 );
      s->pos.y         = 30. * ( i / 25 );
      s->jumps         = array_create( JumpPoint );
   }
   for ( const FixtureJump &j : jumps ) {
      JumpPoint *jp = &array_grow( &systems_stack[j.from].jumps );
      memset( jp, 0, sizeof( *jp ) );
      jp->from     = &systems_stack[j.from];
      jp->targetid = j.to;
      jp->target   = &systems_stack[j.to];
      jp->flags    = j.flags;
   }
   for ( int i = 0; i < n; i++ )
      for ( int k = 0; k < array_size( systems_stack[i].jumps ); k++ ) {
         JumpPoint *jp = &systems_stack[i].jumps[k];
         for ( int r = 0; r < array_size( jp->target->jumps ); r++ )
            if ( jp->target->jumps[r].target == &systems_stack[i] )
               jp->returnJump = &jp->target->jumps[r];
      }
}

/* Jumps both ways between a and b with the same flags. */
static inline void fixture_link( std::vector<FixtureJump> &jumps, int a, int b,
                                 unsigned int flags = JP_KNOWN )
{
   jumps.push_back( { a, b, flags } );
   jumps.push_back( { b, a, flags } );
}

/* Frees what fixture_universe made. */
static inline void fixture_free( void )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      free( systems_stack[i].name );
      array_free( systems_stack[i].jumps );
   }
   array_free( systems_stack );
   systems_stack = NULL;
}
