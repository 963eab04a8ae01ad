/*
 * Shared by the pilot cargo, sensor, hook, boarding and escort tests: a
 * pilot stack of hand-made pilots with neutral stats, a radar of 1000 and a
 * cold hull, released again after each test.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "pilot.h"
#include "faction.h"
#include "player.h"

class PilotStackTest : public ::testing::Test {
protected:
   void SetUp() override { pilot_stack = array_create( Pilot * ); }
   void TearDown() override
   {
      player.p = NULL;
      for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
         Pilot *p = pilot_stack[i];
         array_free( p->commodities );
         p->commodities = NULL;
         for ( int j = 0; j < array_size( p->escorts ); j++ )
            free( p->escorts[j].ship );
         array_free( p->escorts );
         p->escorts = NULL;
         array_free( p->hooks );
         p->hooks = NULL;
         free( p->comm_msg );
         p->comm_msg = NULL;
      }
      pilots_free();
   }

   /* A bare hull every fixture pilot flies. */
   Ship hull{};

   /* A pilot of the faction at (x, y), at rest, appended to the stack. */
   Pilot *addPilot( unsigned int id, int64_t faction, double x, double y )
   {
      Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id    = id;
      p->ship  = &hull;
      p->name  = strdup( "Test" );
      p->faction = faction;
      p->solid   = solid_create( 1., 0., NULL, NULL, 0 );
      p->solid->pos.x = x;
      p->solid->pos.y = y;
      ss_statsInit( &p->stats );
      ss_statsInit( &p->intrinsic_stats );
      p->rdr_range = 1000.;
      p->heat_T    = 250.;
      p->heat_C    = 1000.;
      p->target    = id;
      if ( id == 1 ) {
         pilot_setFlag( p, PILOT_PLAYER );
         player.p = p;
      }
      array_push_back( &pilot_stack, p );
      return p;
   }
};
