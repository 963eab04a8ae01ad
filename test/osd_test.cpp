/*
 * Objective display: wrapping with bullet prefixes, merging of identical
 * lists, the active item, the height shown and freeing.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "array.h"
#include "font.h"
#include "osd.h"
#include "testutil.h"

class Osd : public ::testing::Test {
protected:
   /* One window and font for the whole suite: opening them is slow. */
   static void SetUpTestSuite()
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      ASSERT_EQ( gl_fontInit( &gl_smallFont, NULL, 12, FONT_PATH_PREFIX, 0 ), 0 );
   }
   static void TearDownTestSuite()
   {
      gl_freeFont( &gl_smallFont );
      testutil_glStop();
   }
   void SetUp() override { osd_setup( 30, 600, 150, 300 ); }
   void TearDown() override { osd_exit(); }
   static int line( void ) { return gl_smallFont.h + 5; }
};

TEST_F( Osd, WrapsItemsWithTheirBullets )
{
   const char *items[] = { "Fly to Aro", "\tAvoid the patrols near the old station", "" };
   unsigned int id     = osd_create( NULL, "Cargo run", 3, items, 0 );
   OSD         *osd    = osd_get( id );
   ASSERT_NE( osd, nullptr );
   ASSERT_EQ( array_size( osd->lines[0] ), 1 );
   EXPECT_STREQ( osd->lines[0][0], "- Fly to Aro" );
   ASSERT_GE( array_size( osd->lines[1] ), 2 );
   EXPECT_EQ( strncmp( osd->lines[1][0], "   - Avoid", 10 ), 0 ) << osd->lines[1][0];
   EXPECT_EQ( strncmp( osd->lines[1][1], "   ", 3 ), 0 );
   EXPECT_NE( osd->lines[1][1][3], ' ' );
   EXPECT_EQ( array_size( osd->lines[2] ), 0 );
   /* Title plus every wrapped line. */
   EXPECT_EQ( osd_getHeight(), ( 2 + array_size( osd->lines[1] ) ) * line() );
}

TEST_F( Osd, IdenticalListsShowOnce )
{
   const char *items[] = { "Land on Dock", "Pay the fee" };
   unsigned int a      = osd_create( NULL, "Errand", 2, items, 3 );
   unsigned int b      = osd_create( NULL, "Errand", 2, items, 1 );
   EXPECT_EQ( b, a + 1 );
   /* Priority orders the lists but does not keep them apart. */
   EXPECT_EQ( osd_groupSize( a ) + osd_groupSize( b ), 2 );
   EXPECT_EQ( osd_getHeight(), 3 * line() );
   /* A different active item does. */
   EXPECT_EQ( osd_active( a, 1 ), 0 );
   EXPECT_EQ( osd_groupSize( a ), 1 );
   EXPECT_EQ( osd_groupSize( b ), 1 );
   EXPECT_EQ( osd_getHeight(), ( 3 + 2 ) * line() );
}

TEST_F( Osd, BadActiveItemsAndIdsAreRefused )
{
   const char *items[] = { "One", "Two" };
   unsigned int id     = osd_create( NULL, "Task", 2, items, 0 );
   LogCapture   log;
   for ( int bad : { 2, -1 } ) {
      EXPECT_EQ( osd_active( id, bad ), -1 );
      EXPECT_EQ( osd_get( id )->active, 0 );
   }
   EXPECT_TRUE( log.contains( "Warning: [osd_active] OSD 'Task' only has 2 items (requested 2)" ) );
   EXPECT_EQ( osd_active( id + 7, 0 ), -1 );
   EXPECT_TRUE( log.contains( "not found." ) );
   EXPECT_EQ( osd_destroy( id + 7 ), 0 );
   EXPECT_TRUE( log.contains( "not found to destroy." ) );
   /* Destroying the last list empties the display; ids keep counting. */
   EXPECT_EQ( osd_destroy( id ), 0 );
   EXPECT_EQ( osd_getHeight(), 0 );
   EXPECT_GT( osd_create( NULL, "Next", 0, NULL, 0 ), id );
}

TEST_F( Osd, TooTallListsShowOnlyActiveItems )
{
   osd_setup( 30, 600, 150, 4 * line() + 3 );
   const char *items[] = { "A", "B", "C", "D", "E" };
   osd_create( NULL, "Long", 5, items, 0 );
   EXPECT_EQ( osd_isAbbreviated(), 1 );
   EXPECT_EQ( osd_getHeight(), 2 * line() );
}

#include "mission.h"
#include "space.h"

TEST_F( Osd, TheActiveObjectiveTurnsOrangeInTheMissionsSystem )
{
   StarSystem *saved = systems_stack;
   systems_stack     = array_create( StarSystem );
   array_push_back( &systems_stack, StarSystem{} );
   array_push_back( &systems_stack, StarSystem{} );
   Mission m{};
   m.markers        = array_create( MissionMarker );
   MissionMarker mk = {};
   mk.sys           = 1;
   array_push_back( &m.markers, mk );
   const char  *items[] = { "Deliver the crates", "\tBefore noon", "Collect the fee" };
   unsigned int mine    = osd_create( &m, "Freight", 3, items, 0 );
   unsigned int other   = osd_create( NULL, "Event", 1, items, 0 );
   /* Creating a list may move the others: look them up afterwards. */
   const OSD *osd = osd_get( mine ), *event = osd_get( other );

   struct {
      StarSystem *sys;
      int         mission, event;
   } cases[] = {
      { &systems_stack[1], 1, 0 }, /* the marker's system */
      { &systems_stack[0], 0, 0 }, /* elsewhere */
      { NULL, 0, 0 },              /* no system yet */
   };
   for ( const auto &c : cases ) {
      cur_system = c.sys;
      EXPECT_EQ( osd_ownerHere( osd ), c.mission );
      /* A list owned by no mission (an event's) stays white everywhere. */
      EXPECT_EQ( osd_ownerHere( event ), c.event );
   }
   cur_system = NULL;
   array_free( m.markers );
   array_free( systems_stack );
   systems_stack = saved;
}
