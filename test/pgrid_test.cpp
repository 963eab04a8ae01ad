/*
 * The pilot grid: it answers only while held, its answers hold every pilot
 * a scan of the stack would accept, searches through it pick what the scans
 * pick (ties included), and a change reported while held is seen at once.
 */
#include <algorithm>
#include <math.h>
#include <vector>

#include "faction.h"
#include "pgrid.h"
#include "pilot_ew.h"
#include "pilot_stack_fixture.h"
#include "rng.h"

class PGrid : public PilotStackTest {
protected:
   void TearDown() override
   {
      while ( held-- > 0 )
         pgrid_release();
      PilotStackTest::TearDown();
   }
   int  held = 0;
   void hold( void )
   {
      pgrid_hold();
      held++;
   }
   void release( void )
   {
      pgrid_release();
      held--;
   }

   /* A uniform draw in [lo, hi). */
   static double draw( double lo, double hi ) { return lo + ( hi - lo ) * ( randint() / 4294967296. ); }

   /* A scene of n pilots of the player's faction, a share of them hostile to
    * the player (so that the two kinds are enemies), spread over a square of
    * that side around the origin, with radars, hot hulls, disabled ships,
    * ships visible to all and followers mixed in. */
   void scene( uint32_t seed, int n, double spread, double grid_step )
   {
      rng_seed( seed );
      for ( int i = 0; i < n; i++ ) {
         double x = draw( -spread, spread ), y = draw( -spread, spread );
         if ( grid_step > 0. ) { /* on a lattice: many equal distances */
            x = grid_step * floor( x / grid_step );
            y = grid_step * floor( y / grid_step );
         }
         Pilot *p     = addPilot( 2 + i, FACTION_PLAYER, x, y );
         p->rdr_range = draw( 300., 3000. );
         p->heat_C    = draw( 0., 1. ) < 0.1 ? 100. : 1000.; /* some hulls grow more visible hot */
         p->heat_T    = draw( 250., 600. );
         p->stats.rdr_enemy_range_mod = draw( 0.5, 1.5 );
         double kind                  = draw( 0., 1. );
         if ( kind < 0.45 )
            pilot_setFlag( p, PILOT_HOSTILE );
         else if ( kind < 0.5 )
            pilot_setFlag( p, PILOT_DISABLED );
         else if ( kind < 0.52 )
            pilot_setFlag( p, PILOT_VISIBLE );
         else if ( kind < 0.56 && i > 0 )
            p->parent = 2 + (unsigned int)draw( 0., i );
      }
   }

   /* A pilot hostile to the player at the origin and one of the player's
    * side that far away, out of its sight; the grid held. */
   Pilot *lonelyHunter( double far, Pilot **prey )
   {
      Pilot *me = addPilot( 2, FACTION_PLAYER, 0., 0. );
      *prey     = addPilot( 3, FACTION_PLAYER, far, 0. );
      pilot_setFlag( me, PILOT_HOSTILE );
      hold();
      EXPECT_EQ( pilot_getNearestEnemy( me ), 0u );
      return me;
   }

   /* Every pilot's nearest enemy, as the query answers now. */
   static std::vector<unsigned int> nearestEnemies( void )
   {
      std::vector<unsigned int> out;
      for ( int i = 0; i < array_size( pilot_stack ); i++ )
         out.push_back( pilot_getNearestEnemy( pilot_stack[i] ) );
      return out;
   }
};

TEST_F( PGrid, AnswersOnlyWhileHeld )
{
   addPilot( 2, FACTION_PLAYER, 0., 0. );
   std::vector<int> out;
   EXPECT_EQ( pgrid_within( 0., 0., 10., out ), -1 );
   EXPECT_LT( pgrid_maxRange(), 0. );
   hold();
   hold(); /* nested */
   EXPECT_EQ( pgrid_within( 0., 0., 10., out ), 0 );
   EXPECT_EQ( out, std::vector<int>{ 0 } );
   EXPECT_EQ( pgrid_maxRange(), 1000. );
   release();
   EXPECT_EQ( pgrid_within( 0., 0., 10., out ), 0 );
   release();
   EXPECT_EQ( pgrid_within( 0., 0., 10., out ), -1 );
   EXPECT_TRUE( out.empty() );
}

TEST_F( PGrid, NearestEnemiesMatchTheScan )
{
   const struct {
      uint32_t    seed;
      int         n;
      double      spread, lattice;
      const char *what;
   } cases[] = {
      { 1, 200, 4000., 0., "a crowd" },
      { 2, 300, 20000., 0., "thinly spread" },
      { 3, 150, 1500., 0., "packed in a few cells" },
      { 4, 300, 3000., 250., "on a lattice: ties everywhere" },
      { 5, 60, 2e6, 0., "spread so wide that the cells grow" },
      { 6, 1, 100., 0., "alone" },
   };
   for ( const auto &c : cases ) {
      scene( c.seed, c.n, c.spread, c.lattice );
      std::vector<unsigned int> scan = nearestEnemies();
      hold();
      EXPECT_EQ( nearestEnemies(), scan ) << c.what;
      release();
      TearDown();
      SetUp();
   }
}

TEST_F( PGrid, NearbyPilotsHoldEveryMutualDetection )
{
   scene( 7, 250, 5000., 0. );
   hold();
   std::vector<int> near;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *p = pilot_stack[i];
      if ( pilot_isFlag( p, PILOT_VISIBLE ) )
         continue; /* seen by all from anywhere: its callers scan the stack */
      ASSERT_EQ( pgrid_within( p->solid->pos.x, p->solid->pos.y, pilot_mutualReach( p ), near ), 0 );
      EXPECT_TRUE( std::is_sorted( near.begin(), near.end() ) );
      EXPECT_EQ( std::adjacent_find( near.begin(), near.end() ), near.end() );
      for ( int j = 0; j < array_size( pilot_stack ); j++ ) {
         const Pilot *q = pilot_stack[j];
         if ( pilot_inRangePilot( p, q ) != 0 || pilot_inRangePilot( q, p ) != 0 )
            EXPECT_TRUE( std::binary_search( near.begin(), near.end(), j ) )
               << "pilot " << q->id << " missing near " << p->id;
      }
   }
}

TEST_F( PGrid, GrowingRangesAndSignaturesAreSeenAtOnce )
{
   Pilot *far = NULL;
   Pilot *me  = lonelyHunter( 50000., &far );
   unsigned int epoch = pgrid_epoch();
   me->rdr_range      = 60000.; /* a new radar */
   pgrid_noteSignature( me );
   EXPECT_NE( pgrid_epoch(), epoch );
   EXPECT_EQ( pilot_getNearestEnemy( me ), far->id );
   me->rdr_range = 1000.;
   far->heat_C   = 100.; /* a hull that glows when hot */
   far->heat_T   = 250. + 150. * 100.;
   pgrid_noteSignature( far );
   EXPECT_EQ( pilot_inRangePilot( me, far ), 1 );
   EXPECT_EQ( pilot_getNearestEnemy( me ), far->id );
}

TEST_F( PGrid, ReportedMovesAndNewPilotsAreSeen )
{
   Pilot *t  = NULL;
   Pilot *me = lonelyHunter( 5000., &t );
   vect_cset( &t->solid->pos, 100., 0. );
   pgrid_invalidate();
   EXPECT_EQ( pilot_getNearestEnemy( me ), t->id );
   /* A pilot pushed on the stack is found even unreported: the size changed. */
   Pilot *u = addPilot( 4, FACTION_PLAYER, 50., 0. );
   EXPECT_EQ( pilot_getNearestEnemy( me ), u->id );
   /* Becoming visible from afar is reported, and then counts. */
   Pilot *v = addPilot( 5, FACTION_PLAYER, 1e6, 0. );
   pilot_setFlag( u, PILOT_DISABLED );
   pilot_setFlag( t, PILOT_DISABLED );
   EXPECT_EQ( pilot_getNearestEnemy( me ), 0u );
   pilot_setFlag( v, PILOT_VISIBLE );
   pgrid_invalidate();
   EXPECT_EQ( pilot_getNearestEnemy( me ), v->id );
}

TEST_F( PGrid, FarOffPilotsLeaveItToTheScan )
{
   Pilot *me = addPilot( 2, FACTION_PLAYER, 0., 0. );
   addPilot( 3, FACTION_PLAYER, 1e13, 0. );
   pilot_setFlag( me, PILOT_HOSTILE );
   hold();
   std::vector<int> out;
   EXPECT_EQ( pgrid_within( 0., 0., 10., out ), -1 );
   EXPECT_LT( pilot_detectReach( me ), 0. );
   EXPECT_EQ( pilot_getNearestEnemy( me ), 0u );
}

TEST_F( PGrid, EachInOrderGoesOnAsAScanAfterAChange )
{
   for ( int i = 0; i < 10; i++ )
      addPilot( 2 + i, FACTION_PLAYER, 100. * i, 0. );
   hold();
   std::vector<int> cand = { 1, 3, 5, 7 };
   auto each = []( int i, void *data ) {
      std::vector<int> *seen = (std::vector<int> *)data;
      seen->push_back( i );
      if ( i == 3 ) {
         Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
         *p       = *pilot_stack[0];
         p->id    = 50;
         p->solid = solid_create( 1., 0., NULL, NULL, 0 );
         p->name  = strdup( "Late" );
         array_push_back( &pilot_stack, p );
         pgrid_invalidate();
      }
   };
   std::vector<int> seen;
   pgrid_eachInOrder( cand, 0, each, &seen );
   EXPECT_EQ( seen, ( std::vector<int>{ 1, 3, 4, 5, 6, 7, 8, 9, 10 } ) );
   /* Without an answer from the grid: the whole stack. */
   seen.clear();
   pgrid_eachInOrder( {}, -1, []( int i, void *data ) { ( (std::vector<int> *)data )->push_back( i ); },
                      &seen );
   EXPECT_EQ( seen.size(), 11u );
}

/* The pilots a blast at (x, y) of that radius reaches: a sprite within the
 * radius, as the explosion's own test says. */
static std::vector<int> blastScan( double x, double y, double r )
{
   std::vector<int> out;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *p = pilot_stack[i];
      double w  = ( p->ship->gfx_space != NULL ) ? p->ship->gfx_space->sw : 0.;
      double dx = p->solid->pos.x - x, dy = p->solid->pos.y - y;
      if ( r * r > std::max( 0., dx * dx + dy * dy - w * w ) )
         out.push_back( i );
   }
   return out;
}

/* The same through the movement pass's grid: its offer, ascending, holding
 * every pilot the scan finds. */
static std::vector<int> blastNear( double x, double y, double r, std::vector<int> *offer )
{
   std::vector<int> near, out;
   EXPECT_EQ( pgrid_nearMoving( x, y, r, near ), 0 );
   EXPECT_TRUE( std::is_sorted( near.begin(), near.end() ) );
   EXPECT_EQ( std::adjacent_find( near.begin(), near.end() ), near.end() );
   std::vector<int> all = blastScan( x, y, r );
   for ( int i : near )
      if ( std::binary_search( all.begin(), all.end(), i ) )
         out.push_back( i );
   if ( offer != NULL )
      *offer = near;
   return out;
}

TEST_F( PGrid, BlastsWhileShipsMoveReachWhatTheScanReaches )
{
   Texture sprites[3] = {};
   sprites[0].sw = 20.;
   sprites[1].sw = 90.;
   sprites[2].sw = 400.;
   Ship hulls[3]      = {};
   for ( int k = 0; k < 3; k++ )
      hulls[k].gfx_space = &sprites[k];
   const struct {
      uint32_t    seed;
      int         n;
      double      spread, move, radius;
      const char *what;
   } cases[] = {
      { 11, 300, 4000., 30., 150., "a crowd drifting" },
      { 12, 200, 30000., 0., 600., "thinly spread, nobody moving" },
      { 13, 150, 1000., 500., 80., "packed, some racing off" },
      { 14, 60, 2e6, 2000., 5000., "spread so wide that the cells grow" },
      { 15, 100, 3000., 50., 0., "blasts of no size" },
   };
   for ( const auto &c : cases ) {
      scene( c.seed, c.n, c.spread, 0. );
      for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
         double k = draw( 0., 4. );
         if ( k < 3. ) /* a few without a sprite */
            pilot_stack[i]->ship = &hulls[(int)k];
      }
      int n = array_size( pilot_stack );
      pgrid_beginMoves();
      for ( int i = 0; i < n; i++ ) {
         pgrid_turn( i );
         Pilot *p = pilot_stack[i];
         /* A pilot moves in its turn, and may blow up after moving. */
         p->solid->pos.x += draw( -c.move, c.move );
         p->solid->pos.y += draw( -c.move, c.move );
         if ( i % 7 != 3 )
            continue;
         for ( double at : { 0., 1. } ) {
            double x = p->solid->pos.x + at * draw( -c.radius, c.radius );
            double y = p->solid->pos.y + at * draw( -c.radius, c.radius );
            double r = c.radius * draw( 0.5, 1.5 );
            std::vector<int> offer;
            EXPECT_EQ( blastNear( x, y, r, &offer ), blastScan( x, y, r ) ) << c.what << ", turn " << i;
            EXPECT_TRUE( std::binary_search( offer.begin(), offer.end(), i ) ) << c.what;
            if ( c.spread <= 4000. && c.move <= 100. )
               EXPECT_LT( offer.size(), (size_t)n / 2 ) << c.what << ": the grid offers too much";
         }
      }
      pgrid_turn( -1 );
      pgrid_endMoves();
      TearDown();
      SetUp();
   }
}

TEST_F( PGrid, BlastsOutsideTheMovesOrBeyondReasonLeaveItToTheScan )
{
   std::vector<int> out = { 7 };
   pgrid_beginMoves(); /* nobody to hit */
   EXPECT_EQ( pgrid_nearMoving( 0., 0., 10., out ), 0 );
   EXPECT_TRUE( out.empty() );
   pgrid_endMoves();
   addPilot( 2, FACTION_PLAYER, 0., 0. );
   EXPECT_EQ( pgrid_nearMoving( 0., 0., 10., out ), -1 );
   pgrid_beginMoves();
   pgrid_turn( 0 );
   const double bad[][3] = {
      { 0., 0., NAN }, { 0., 0., -5. }, { 0., 0., HUGE_VAL }, { NAN, 0., 10. }, { 1e13, 0., 10. },
   };
   for ( const auto &b : bad )
      EXPECT_EQ( pgrid_nearMoving( b[0], b[1], b[2], out ), -1 ) << b[0] << " " << b[1] << " " << b[2];
   EXPECT_EQ( pgrid_nearMoving( 0., 0., 10., out ), 0 );
   EXPECT_EQ( out, std::vector<int>{ 0 } );
   /* A sprite whose width is not a number is reached by every blast. */
   Texture odd = {};
   odd.sw      = NAN;
   Ship oddHull = {};
   oddHull.gfx_space = &odd;
   Pilot *q          = addPilot( 3, FACTION_PLAYER, 5000., 0. );
   q->ship           = &oddHull;
   EXPECT_EQ( pgrid_nearMoving( 0., 0., 10., out ), -1 );
   q->ship = &hull;
   pgrid_invalidate();
   EXPECT_EQ( pgrid_nearMoving( 0., 0., 10., out ), 0 );
   /* A pilot far off the usual space leaves every blast to the scan. */
   addPilot( 4, FACTION_PLAYER, 1e13, 0. );
   EXPECT_EQ( pgrid_nearMoving( 0., 0., 10., out ), -1 );
   pgrid_endMoves();
   EXPECT_EQ( pgrid_nearMoving( 0., 0., 10., out ), -1 );
}

TEST_F( PGrid, BlastsSeeMovesReportedOutsideTheMovingPilotsTurn )
{
   for ( int i = 0; i < 5; i++ )
      addPilot( 2 + i, FACTION_PLAYER, 1000. * i, 0. );
   pgrid_beginMoves();
   pgrid_turn( 0 );
   std::vector<int> out;
   EXPECT_EQ( blastNear( 4000., 0., 10., NULL ), std::vector<int>{ 4 } );
   /* A script puts pilot 1 where the next blast goes off, and says so. */
   vect_cset( &pilot_stack[1]->solid->pos, 4000., 5. );
   pgrid_invalidate();
   EXPECT_EQ( blastNear( 4000., 0., 10., NULL ), ( std::vector<int>{ 1, 4 } ) );
   /* Pilot 2 moves far in its turn: the next blasts still find it. */
   pgrid_turn( 2 );
   vect_cset( &pilot_stack[2]->solid->pos, -3000., 0. );
   EXPECT_EQ( blastNear( -3000., 0., 10., NULL ), std::vector<int>{ 2 } );
   pgrid_turn( 3 );
   EXPECT_EQ( blastNear( -3000., 0., 10., NULL ), std::vector<int>{ 2 } );
   pgrid_turn( -1 );
   pgrid_endMoves();
}
