/*
 * Slot properties: look-up by name and the accessors by id.
 */
#include <gtest/gtest.h>
#include <physfs.h>

#include "array.h"
#include "slots.h"
#include "testutil.h"

// Mounts a small slot pack through PhysicsFS, loads it with sp_load and checks the look-up by name
// and the accessors by id, then repeats a few of them with nothing mounted. Each test starts
// PhysicsFS itself, so TearDown asks PHYSFS_isInit before closing it, and calls sp_cleanup first.
class SlotsTest : public ::testing::Test {
protected:
   void TearDown( void ) override
   {
      sp_cleanup();
      if ( PHYSFS_isInit() )
         PHYSFS_deinit();
   }
};

TEST_F( SlotsTest, LookUpAndAccessors )
{
   ASSERT_TRUE( PHYSFS_init( NULL ) );
   ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/slots", NULL, 1 ) );
   LogCapture log;
   ASSERT_EQ( sp_load(), 0 );
   EXPECT_TRUE( log.contains( "Warning: [sp_load] Node 'display' already loaded and being "
                              "replaced from 'Core' to 'Core Systems'\n" ) );
   EXPECT_TRUE( log.contains( "Warning: [sp_load] Slot Property 'turret' has unknown node "
                              "'colour'.\n" ) );
   /* The first of two properties of one name. */
   EXPECT_EQ( sp_get( "systems" ), 1u );
   EXPECT_EQ( sp_get( "turret" ), 2u );
   // Emptied so that the next check sees only what the NULL look-up logs. NULL gives 0 in silence,
   // while an unknown name gives 0 with a warning.
   log.clear();
   EXPECT_EQ( sp_get( NULL ), 0u );
   EXPECT_EQ( log.err(), "" );
   EXPECT_EQ( sp_get( "hull" ), 0u );
   EXPECT_TRUE( log.contains( "Warning: [sp_get] Slot property 'hull' not found in array.\n" ) );

   // Id 0 is what a failed look-up returns. Each accessor answers it with NULL or 0, so a result
   // of sp_get can be passed on unchecked.
   const struct {
      unsigned int id;
      const char  *display, *description;
      int          required, exclusive;
   } cases[] = {
      { 0, NULL, NULL, 0, 0 },
      { 1, "Core Systems", "Needed.", 1, 0 },
      { 2, NULL, NULL, 0, 1 },
      { 3, "Second", NULL, 0, 0 },
      { 4, NULL, NULL, 0, 0 },
   };
   for ( const auto &c : cases ) {
      EXPECT_STREQ( sp_display( c.id ), c.display ) << c.id;
      EXPECT_STREQ( sp_description( c.id ), c.description ) << c.id;
      EXPECT_EQ( sp_required( c.id ), c.required ) << c.id;
      EXPECT_EQ( sp_exclusive( c.id ), c.exclusive ) << c.id;
   }
}

TEST_F( SlotsTest, WithoutTheFileEveryIdIsNone )
{
   ASSERT_TRUE( PHYSFS_init( NULL ) );
   LogCapture log;
   EXPECT_EQ( sp_load(), -1 );
   EXPECT_EQ( sp_get( "systems" ), 0u );
   EXPECT_EQ( sp_display( 1 ), nullptr );
   EXPECT_EQ( sp_required( 1 ), 0 );
}
