/*
 * Commodities: parsing "commodities/", lookups and temporary commodities.
 */
#include <gtest/gtest.h>
#include <physfs.h>

#include "array.h"
#include "commodity.h"
#include "testutil.h"

// Mounts the commodity test data in PhysFS, where commodity_load() finds it. Each test loads for
// itself, and TearDown() frees the commodities before PhysFS is shut down.
class CommodityTest : public ::testing::Test {
protected:
   void SetUp( void ) override
   {
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/commodity", NULL, 1 ) );
   }
   void TearDown( void ) override
   {
      commodity_free();
      PHYSFS_deinit();
   }
};

// The data has one full entry (Grain), one without a price (Rock) and one without a name. The
// nameless one is warned about but still takes the third place on the stack.
TEST_F( CommodityTest, ParsesTheCatalogue )
{
   LogCapture log;
   ASSERT_EQ( commodity_load(), 0 );
   ASSERT_EQ( array_size( commodity_stack ), 3 );
   const Commodity *g = &commodity_stack[0];
   EXPECT_STREQ( g->name, "Grain" );
   EXPECT_STREQ( g->description, "Seeds." );
   EXPECT_EQ( g->price, 12. ); /* whole part only */
   EXPECT_EQ( g->standard, 1 );
   EXPECT_EQ( g->period, 50. );
   EXPECT_EQ( g->population_modifier, 0.25 );
   EXPECT_EQ( g->temporary, 0 );
   /* The modifier written last comes first. */
   ASSERT_NE( g->planet_modifier, nullptr );
   EXPECT_STREQ( g->planet_modifier->name, "M" );
   EXPECT_EQ( g->planet_modifier->value, 2.f );
   EXPECT_STREQ( g->planet_modifier->next->name, "D" );
   EXPECT_STREQ( g->faction_modifier->name, "Guild" );

   const Commodity *r = &commodity_stack[1];
   EXPECT_EQ( r->price, 0. );
   EXPECT_EQ( r->period, 200. );
   EXPECT_EQ( r->gfx_store, nullptr ); /* no price, no default images */
   EXPECT_EQ( r->gfx_space, nullptr );

   /* Only priced commodities take part in the economy. */
   ASSERT_EQ( array_size( econ_comm ), 2 );
   // econ_comm holds positions in commodity_stack: Rock at 1 has no price, which leaves 0 and 2.
   EXPECT_EQ( econ_comm[0], 0 );
   EXPECT_EQ( econ_comm[1], 2 );

   // Strings joined into one entry have to appear in the log back to back, so they fix the order
   // of the warnings too.
   const char *expected[] = {
      "Warning: [commodity_parse] Node 'name' already loaded and being "
      "replaced from 'Wheat' to 'Grain'\n",
      "Warning: [commodity_parse] No <gfx_store> node found, using default "
      "texture for commodity \"Grain\"\n",
      "Warning: [commodity_parse] Commodity 'Rock' missing 'price' element\n"
      "Warning: [commodity_parse] Commodity 'Rock' missing 'gfx_store' element\n",
      "Warning: [commodity_parse] Commodity from commodities/ has invalid or no name\n",
      "Warning: [commodity_parse] Commodity '' missing 'name' element\n"
      "Warning: [commodity_parse] Commodity '' missing 'description' element\n",
   };
   for ( const char *e : expected )
      EXPECT_TRUE( log.contains( e ) ) << e << "\nin:\n" << log.err();
}

// commodity_get() warns about an unknown name, while commodity_getW() returns null silently.
TEST_F( CommodityTest, LookupsAndTemporaryCommodities )
{
   commodity_load();
   // Started after loading, because the log is compared as a whole below and the warnings of the
   // load would spoil that.
   LogCapture log;
   EXPECT_EQ( commodity_get( "Grain" ), &commodity_stack[0] );
   EXPECT_EQ( commodity_get( "Nothing" ), nullptr );
   EXPECT_EQ( log.err(),
              "Warning: [commodity_get] Commodity 'Nothing' not found in stack\n" );
   log.clear();
   EXPECT_EQ( commodity_getW( "Nothing" ), nullptr );
   EXPECT_EQ( log.err(), "" );

   Commodity *parcel = commodity_newTemp( "Parcel", "Sealed." );
   Commodity *shadow = commodity_newTemp( "Grain", "Fake." );
   EXPECT_EQ( parcel->temporary, 1 );
   EXPECT_EQ( commodity_get( "Parcel" ), parcel );
   /* A temporary commodity never hides a catalogue entry. */
   EXPECT_EQ( commodity_get( "Grain" ), &commodity_stack[0] );
   EXPECT_NE( commodity_get( "Grain" ), shadow );
   // Two temporary commodities were added, yet the economy still counts its two catalogue entries.
   EXPECT_EQ( array_size( econ_comm ), 2 );
}
