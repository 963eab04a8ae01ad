/*
 * Commodity prices on a small hand-built universe: the planet pass, the
 * system and neighbour blending, the waves and the averages.
 */
#include <gtest/gtest.h>

#include "array.h"
#include "commodity.h"
#include "economy.h"
#include "faction.h"
#include "space.h"
#include "testutil.h"

/* Two systems joined both ways, one trading planet in each, one faction. */
class EconomyTest : public ::testing::Test {
protected:
   // The faction stack holds a pointer to this member, so freeing that array leaves the faction
   // itself alone. Its name is a string literal and must not be freed either.
   Faction guild = {};

   // Order matters because the stacks point into each other. Planets store the address of the
   // first commodity and systems store addresses of planets, and growing an array may move its
   // elements. Each stack is therefore filled completely before the next one takes pointers into
   // it.
   void SetUp( void ) override
   {
      guild.id      = 2;
      guild.name    = (char *)"Guild";
      faction_stack = array_create( Faction * );
      array_push_back( &faction_stack, &guild );

      commodity_stack = array_create( Commodity );
      econ_comm       = array_create( int );
      addCommodity( "Grain", 100 );
      addCommodity( "Ore", 0 );
      Commodity *grain           = &commodity_stack[0];
      grain->population_modifier = 0.5;
      addModifier( &grain->planet_modifier, "D", 3. ); /* written first */
      addModifier( &grain->planet_modifier, "M", 2. );
      addModifier( &grain->faction_modifier, "Guild", 0.5 );
      // The list holds indices into the commodity stack, and index 0 is Grain. Ore is left out on
      // purpose, so it exists as a commodity but gets no computed price.
      array_push_back( &econ_comm, 0 );

      planet_stack = array_create( Planet );
      // Both planets have 100,000,000 inhabitants, a size at which population leaves the price
      // unchanged in the sums below. Alpha matches the "M" modifier. Beta's class "X" matches
      // none, so its price differs through its presence range alone.
      addPlanet( "Alpha Farm", "M", 100000000, 0 );
      addPlanet( "Beta Mine", "X", 100000000, 3 );
      systems_stack = array_create( StarSystem );
      for ( int i = 0; i < 2; i++ ) {
         StarSystem *s    = &array_grow( &systems_stack );
         *s               = StarSystem{};
         s->id            = i;
         s->rdr_range_mod = 1.;
         s->planets       = array_create( Planet * );
         array_push_back( &s->planets, &planet_stack[i] );
         s->jumps      = array_create( JumpPoint );
         JumpPoint *jp = &array_grow( &s->jumps );
         *jp           = JumpPoint{};
         // System 0 points to 1 and system 1 to 0, which makes each the other's sole neighbour.
         jp->targetid  = 1 - i;
      }
   }
   void TearDown( void ) override
   {
      economy_destroy();
      for ( int i = 0; i < array_size( systems_stack ); i++ ) {
         array_free( systems_stack[i].planets );
         array_free( systems_stack[i].jumps );
      }
      array_free( systems_stack );
      systems_stack = NULL;
      for ( int i = 0; i < array_size( planet_stack ); i++ ) {
         free( planet_stack[i].name );
         free( planet_stack[i].class_ );
         // Beta's list may already be NULL here, because one test frees and clears it in its own
         // body.
         array_free( planet_stack[i].commodities );
      }
      array_free( planet_stack );
      planet_stack = NULL;
      // Runs after the planets are gone, since their lists point at the commodities.
      commodity_free();
      array_free( faction_stack );
      faction_stack = NULL;
   }
   void addCommodity( const char *name, double price )
   {
      Commodity *c = &array_grow( &commodity_stack );
      *c           = Commodity{};
      c->name      = strdup( name );
      c->price     = price;
   }
   // Adds at the head, so the list ends up in reverse order of the calls: "D" then "M" gives M, D.
   // Node and name are heap allocated because the list owns them and they outlive this call.
   static void addModifier( CommodityModifier **list, const char *name, float v )
   {
      CommodityModifier *m = (CommodityModifier *)calloc( 1, sizeof( *m ) );
      m->name              = strdup( name );
      m->value             = v;
      m->next              = *list;
      *list                = m;
   }
   void addPlanet( const char *name, const char *cls, uint64_t pop, int range )
   {
      Planet *p        = &array_grow( &planet_stack );
      *p               = Planet{};
      // The new element is already counted, so size minus one is its index, and ids match
      // positions in the stack.
      p->id            = array_size( planet_stack ) - 1;
      p->name          = strdup( name );
      p->class_        = strdup( cls );
      p->faction       = guild.id;
      p->population    = pop;
      p->presenceRange = range;
      p->flags         = PLANET_KNOWN;
      p->commodities   = array_create( Commodity * );
      array_push_back( &p->commodities, &commodity_stack[0] );
   }
};

TEST_F( EconomyTest, PricesBlendWithTheNeighbours )
{
   economy_initialiseCommodityPrices();
   const Commodity *grain = &commodity_stack[0];
   /* Alpha: 100 x 2 (class M) x 0.5 (Guild) = 100; Beta: 100 x 0.9 (range 3)
    * x 0.5 = 45.  Each system blends half and half with the other:
    * 0.25 x 100 + 0.75 x 72.5 = 79.375 and 0.25 x 45 + 0.75 x 72.5 = 65.625. */
   EXPECT_EQ( economy_getPriceAtTime( grain, &planet_stack[0], 0 ), 79 );
   // Prices are rounded by adding 0.5 and truncating: 65.625 becomes 66.125 and gives 66, while
   // 79.375 becomes 79.875 and gives 79.
   EXPECT_EQ( economy_getPriceAtTime( grain, &planet_stack[1], 0 ), 66 );

   int64_t mean;
   double  spread;
   ASSERT_EQ( economy_getAveragePlanetPrice( grain, &planet_stack[0], &mean, &spread ), 0 );
   EXPECT_EQ( mean, 79 );
   /* 0.05 x (0.25 + 0.25) x price + 0.2 x 0.25 x price */
   EXPECT_DOUBLE_EQ( spread, 0.075 * 79.375 );

   /* The planet's wave peaks a quarter period in: its period is 100. */
   GameTime quarter = (GameTime)( 100. * 0.25 / 1e-7 );
   // The quarter is about 250,000,000 time units, or 25 after scaling by 1e-7, which is a quarter
   // of the planet's period of 100. The system wave has period 1000, so it has only reached
   // sin(0.157), about 0.156. The sum is 79.875 + 1.984 + 0.621 = 82.48, hence 82.
   double   a       = 2. * M_PI * 1e-7 * (double)quarter;
   int64_t  want    = (int64_t)( 79.375 + 0.5 + 0.025 * 79.375 +
                                0.05 * 79.375 * sin( a / 1000. ) );
   EXPECT_EQ( economy_getPriceAtTime( grain, &planet_stack[0], quarter ), want );

   ASSERT_EQ( economy_getAveragePrice( grain, &mean, &spread ), 0 );
   // The plain mean of 79.375 and 65.625 is 72.5, yet 72 is expected, so the rounding up seen for
   // single prices does not carry over to this figure.
   EXPECT_EQ( mean, 72 );
   EXPECT_EQ( spread, 12. );
   /* The modifier lists are spent. */
   EXPECT_EQ( grain->planet_modifier, nullptr );
}

TEST_F( EconomyTest, UnpricedCommoditiesAndPlanets )
{
   economy_initialiseCommodityPrices();
   // Capturing starts after the initialisation, so the exact comparison below sees just the
   // messages of the two queries.
   LogCapture log;
   int64_t    mean;
   double     spread;
   const Commodity *ore = &commodity_stack[1];
   EXPECT_EQ( economy_getPriceAtTime( ore, &planet_stack[0], 0 ), 0 );
   // The two failures have different codes: -1 for a commodity without any price, and 1 further
   // down for a priced commodity that this planet does not carry.
   EXPECT_EQ( economy_getAveragePlanetPrice( ore, &planet_stack[0], &mean, &spread ), -1 );
   EXPECT_EQ( log.err(), "Warning: [economy_getPriceAtTime] Price for commodity 'Ore' not known.\n"
                         "Warning: [economy_getAveragePlanetPrice] Average price for "
                         "commodity 'Ore' not known.\n" );
   array_free( planet_stack[1].commodities );
   planet_stack[1].commodities = NULL;
   // Captured text accumulates, so it is emptied before the next exact comparison.
   log.clear();
   EXPECT_EQ( economy_getPriceAtTime( &commodity_stack[0], &planet_stack[1], 0 ), 0 );
   EXPECT_EQ( log.err(), "Warning: [economy_getPriceAtTime] Price for commodity 'Grain' "
                         "not known on this planet.\n" );
   EXPECT_EQ( economy_getAveragePlanetPrice( &commodity_stack[0], &planet_stack[1], &mean,
                                             &spread ),
              1 );
}

TEST_F( EconomyTest, PopulationAndPresence )
{
   /* No population: g = -1, so the price is base x (1 - 0.5) and never below 1. */
   planet_stack[0].population = 0;
   // Blending a price with itself changes nothing (0.25 x 50 + 0.75 x 50 = 50), which leaves the
   // population effect visible on its own. Both this and the population must be set before the
   // prices are initialised.
   systems_stack[0].jumps[0].targetid = 0; /* each system its own neighbour */
   systems_stack[1].jumps[0].targetid = 1;
   economy_initialiseCommodityPrices();
   int64_t mean;
   double  spread;
   economy_getAveragePlanetPrice( &commodity_stack[0], &planet_stack[0], &mean, &spread );
   EXPECT_EQ( mean, 50 ); /* 100 x 2 x 0.5 x 0.5 */
   /* Planet wave 0.05 x (0.375 + 0.375), system wave 0.2 x 0.375. */
   EXPECT_DOUBLE_EQ( spread, ( 0.0375 + 0.075 ) * 50. );
}

TEST_F( EconomyTest, APlanetWithoutFactionStopsTheComputation )
{
   // No faction has id 9; the single one has id 2. Alpha comes first, so the failure also keeps
   // Beta from being priced: it reports the base 100 instead of its usual value.
   planet_stack[0].faction = 9;
   LogCapture log;
   economy_initialiseCommodityPrices();
   EXPECT_TRUE( log.contains( "Warning: [economy_calcPrice] Planet 'Alpha Farm' appears to "
                              "have commodity 'Grain' defined, but no faction.\n" ) );
   /* Records keep their base price; the waves stay flat. */
   EXPECT_EQ( economy_getPriceAtTime( &commodity_stack[0], &planet_stack[1], 123456789 ), 100 );
}
