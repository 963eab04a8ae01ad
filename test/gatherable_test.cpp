/*
 * Gatherables and the loot of exploding asteroids, without a window:
 * drift and expiry, how much an asteroid scatters, pilots letting go of a
 * destroyed asteroid, and how many pieces jettisoned cargo shows.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdio.h>
#include <string.h>

#include "array.h"
#include "asteroid.h"
#include "commodity.h"
#include "gatherable.h"
#include "pilot.h"
#include "rng.h"
#include "space.h"
#include "log.h"
#include "testutil.h"

namespace {

// The fixture points the globals gatherable_stack, asteroid_types, cur_system and pilot_stack at a
// tiny hand-made world: one system, one asteroid type and one field of two rocks. SetUp rebuilds
// it for each test, so nothing carries over.
class Gather : public ::testing::Test {
protected:
   Commodity     ore{}, gem{};
   StarSystem    sys{};
   AsteroidField fld{};
   Asteroid      rocks[2]{};

   void SetUp( void ) override
   {
      rng_seed( 5 );
      ore.name         = (char *)"Ore";
      gem.name         = (char *)"Gem";
      gatherable_stack = array_create( Gatherable );

      AsteroidType at{};
      // material and quantity are parallel arrays: entry i of one belongs to entry i of the other.
      // Ore gets 4 and gem 0, which lets a test prove that a listed material with no quantity
      // never appears.
      at.material = array_create( Commodity * );
      at.quantity = array_create( int );
      array_push_back( &at.material, &ore );
      array_push_back( &at.quantity, 4 );
      array_push_back( &at.material, &gem );
      array_push_back( &at.quantity, 0 );
      at.armour      = 20.;
      asteroid_types = array_create( AsteroidType );
      array_push_back( &asteroid_types, at );

      fld.id     = 0;
      fld.radius = 1000.;
      fld.type   = &typeIndex;
      fld.ntype  = 1;
      fld.nb     = 2;
      // The field only points at the fixture's rocks, so a test that changes rocks[1] changes what
      // the field in sys.asteroids sees.
      fld.asteroids = rocks;
      for ( int i = 0; i < 2; i++ ) {
         rocks[i].id     = i;
         rocks[i].state  = ASTEROID_DRIFTING;
         // This differs from the type's armour of 20, so the explosion test can tell that the
         // armour was set anew.
         rocks[i].armour = 5.;
      }
      sys.asteroids = array_create( AsteroidField );
      // The array holds its own copy of fld, so the field must be complete before this push; later
      // changes to fld would not reach the system.
      array_push_back( &sys.asteroids, fld );
      sys.rdr_range_mod = 1.;
      cur_system        = &sys;
      pilot_stack       = array_create( Pilot * );
   }
   void TearDown( void ) override
   {
      cur_system = NULL;
      array_free( sys.asteroids );
      array_free( asteroid_types[0].material );
      array_free( asteroid_types[0].quantity );
      array_free( asteroid_types );
      asteroid_types = NULL;
      array_free( gatherable_stack );
      gatherable_stack = NULL;
      pilots_free();
   }
   int typeIndex = 0;

   // Adds a zeroed pilot with a body to pilot_stack. anchor is the index of a field and ast that
   // of a rock within it; -1 in both means no asteroid is targeted.
   Pilot *addPilot( unsigned int id, int anchor, int ast )
   {
      Pilot *p        = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id           = id;
      p->solid        = solid_create( 1., 0., NULL, NULL, 2 );
      p->nav_anchor   = anchor;
      p->nav_asteroid = ast;
      array_push_back( &pilot_stack, p );
      return p;
   }
};

} // namespace

TEST_F( Gather, GatherablesDriftAndExpireInOrder )
{
   Vec2 pos, vel;
   vect_cset( &pos, 0., 0. );
   vect_cset( &vel, 10., -5. );
   gatherable_init( &ore, &pos, &vel, 1.0, 2 );
   gatherable_init( &gem, &pos, &vel, 3.0, 1 );
   gatherable_init( &ore, &pos, &vel, 0.5, 3 );
   // After 0.6 the ore with a life of 0.5 is gone. The gem has moved by velocity times time, 10 *
   // 0.6 = 6 and -5 * 0.6 = -3, and the survivors keep their order.
   gatherable_update( 0.6 );
   ASSERT_EQ( array_size( gatherable_stack ), 2 );
   EXPECT_EQ( gatherable_stack[0].type, &ore );
   EXPECT_EQ( gatherable_stack[1].type, &gem );
   EXPECT_NEAR( gatherable_stack[1].pos.x, 6., 1e-12 );
   EXPECT_NEAR( gatherable_stack[1].pos.y, -3., 1e-12 );
   EXPECT_NEAR( gatherable_stack[1].timer, 0.6, 1e-12 );
   // The total is now 1.2, past the first ore's life of 1.0 but short of the gem's 3.0.
   gatherable_update( 0.6 );
   ASSERT_EQ( array_size( gatherable_stack ), 1 );
   EXPECT_EQ( gatherable_stack[0].type, &gem );
}

TEST_F( Gather, ExplodingAsteroidScattersItsMaterialsAndIsLetGo )
{
   LogCapture log; /* No damage types or effects are loaded. */
   Pilot *aiming  = addPilot( 2, 0, 1 );
   Pilot *other   = addPilot( 3, 0, 0 );
   int    total   = 0;
   for ( int k = 0; k < 40; k++ ) {
      // Emptying the stack first makes its size the yield of this one explosion. The state is set
      // again as well, because the explosion leaves the rock fresh.
      array_erase( &gatherable_stack, array_begin( gatherable_stack ), array_end( gatherable_stack ) );
      rocks[1].state = ASTEROID_EXPLODING;
      asteroid_explode( &rocks[1], &sys.asteroids[0], 1 );
      ASSERT_LE( array_size( gatherable_stack ), 4 );
      for ( int i = 0; i < array_size( gatherable_stack ); i++ ) {
         const Gatherable *g = &gatherable_stack[i];
         EXPECT_EQ( g->type, &ore ); /* Quantity 0: never a gem. */
         EXPECT_GE( g->quantity, 1 );
         EXPECT_LE( g->quantity, 5 );
         EXPECT_GE( g->lifetime, 50. );
         EXPECT_LE( g->lifetime, 150. );
      }
      total += array_size( gatherable_stack );
      EXPECT_EQ( rocks[1].state, ASTEROID_FRESH );
      EXPECT_DOUBLE_EQ( rocks[1].armour, 20. );
   }
   // A single explosion may scatter nothing, so only the sum of forty has to be positive.
   EXPECT_GT( total, 0 );
   EXPECT_EQ( aiming->nav_anchor, -1 );
   EXPECT_EQ( aiming->nav_asteroid, -1 );
   EXPECT_EQ( other->nav_asteroid, 0 );

   /* Without loot nothing is scattered. */
   array_erase( &gatherable_stack, array_begin( gatherable_stack ), array_end( gatherable_stack ) );
   asteroid_explode( &rocks[0], &sys.asteroids[0], 0 );
   EXPECT_EQ( array_size( gatherable_stack ), 0 );
}

TEST_F( Gather, JettisonShowsOnePieceForEveryFiveToTenUnits )
{
   Pilot *p = addPilot( 2, -1, -1 );
   (void)p;
   // Bounds on the number of pieces: 100 units give 100 / 10 = 10 to 100 / 5 = 20. Amounts of 3
   // and 0 still show one.
   struct {
      int qtt, lo, hi;
   } cases[] = { { 3, 1, 1 }, { 100, 10, 20 }, { 0, 1, 1 } };
   for ( auto &c : cases )
      for ( int k = 0; k < 20; k++ ) {
         LogCapture log;
         commodity_Jettison( 2, c.qtt );
         /* A warning repeated word for word is printed once and counted. */
         log_reportRepeats();
         std::istringstream err( log.err() );
         // Pieces are counted through their "invalid effect" warnings. One warning followed by a
         // line saying it was repeated 11 more times gives 1 + 11 = 12.
         int                n = 0;
         for ( std::string line; std::getline( err, line ); ) {
            if ( line.find( "invalid effect" ) == std::string::npos )
               continue;
            unsigned long more = 0;
            n += ( sscanf( line.c_str(), "Repeated %lu more times", &more ) == 1 ) ? (int)more : 1;
         }
         EXPECT_GE( n, c.lo ) << c.qtt;
         EXPECT_LE( n, c.hi ) << c.qtt;
      }
}
