/*
 * Runs start_load() against mounted pack directories and checks its return value, the text it logs
 * and what the getters then give. StartPack has to exist before the load so that start.xml can be
 * found, and it calls start_cleanup() before unmounting. Where a LogCapture is used, it is
 * declared after the pack and so destroyed first, which keeps cleanup output out of the capture.
 */
#include <gtest/gtest.h>

#include <physfs.h>
#include <string>

#include "start.h"
#include "testutil.h"

namespace {
/* A fixture pack of test/data/start/. */
std::string fixture( const char *name )
{
   return std::string( TEST_DATA_DIR ) + "/start/" + name;
}

/* Mounts a pack directory for the life of the object. */
class StartPack {
public:
   explicit StartPack( const std::string &path ) : dir( path )
   {
      // PhysFS stays initialised from one pack to the next; a second PHYSFS_init() would fail.
      if ( !PHYSFS_isInit() )
         PHYSFS_init( NULL );
      // The 1 appends to the search path, so a pack still mounted would win over this one.
      EXPECT_NE( PHYSFS_mount( dir.c_str(), NULL, 1 ), 0 ) << dir;
   }
   ~StartPack( void )
   {
      // Being in the destructor, this also runs when a failed ASSERT returns early from a test.
      start_cleanup();
      PHYSFS_unmount( dir.c_str() );
   }

private:
   std::string dir;
};

const char *WARN_PREFIX = "Warning: [start_load] ";
} // namespace

TEST( Start, CompleteFile )
{
   StartPack  pack( fixture( "complete" ) );
   LogCapture log;
   ASSERT_EQ( start_load(), 0 );
   EXPECT_EQ( log.err(), "" );
   EXPECT_STREQ( start_name(), "Test Scenario" );
   EXPECT_EQ( start_credits(), 12345u );
   EXPECT_STREQ( start_mission(), "First Steps" );
   EXPECT_STREQ( start_event(), "Welcome" );
   EXPECT_STREQ( start_ship(), "Courier" );
   EXPECT_STREQ( start_shipname(), "Starling" );
   EXPECT_STREQ( start_system(), "Alpha" );
   double x, y;
   start_position( &x, &y );
   // Both coordinates are exact in binary, so no tolerance is needed.
   EXPECT_EQ( x, -1.5 );
   EXPECT_EQ( y, 2.25 );
   EXPECT_EQ( start_date(), 603 * QTIME_CYCLE + 3 * QTIME_PERIOD );
}

TEST( Start, RepeatedTextIsReplacedWithOneWarning )
{
   StartPack  pack( fixture( "twomissions" ) );
   LogCapture log;
   ASSERT_EQ( start_load(), 0 );
   EXPECT_STREQ( start_mission(), "New One" );
   // Comparing the whole log also proves that nothing else was warned about.
   EXPECT_EQ( log.err(), std::string( WARN_PREFIX ) +
                            "Node 'mission' already loaded and being replaced "
                            "from 'Old One' to 'New One'\n" );
   // The counts 1, 2 and 3 differ, so swapped units would show.
   EXPECT_EQ( start_date(), QTIME_CYCLE + 2 * QTIME_PERIOD + 3 * QTIME_SECOND );
}

TEST( Start, ShipWithoutNameAttribute )
{
   StartPack  pack( fixture( "noshipname" ) );
   LogCapture log;
   ASSERT_EQ( start_load(), 0 );
   EXPECT_STREQ( start_ship(), "Courier" );
   EXPECT_EQ( start_shipname(), nullptr );
   EXPECT_EQ( log.err(), "" );
}

TEST( Start, MissingDateWarnsThreeTimes )
{
   StartPack  pack( fixture( "nodate" ) );
   LogCapture log;
   ASSERT_EQ( start_load(), 0 );
   std::string w = std::string( WARN_PREFIX ) + "Module start data missing/invalid '";
   EXPECT_EQ( log.err(), w + "years' element\n" + w + "periods' element\n" + w +
                            "seconds' element\n" );
   // Each missing part counts as -1, yet the load still returns 0.
   EXPECT_EQ( start_date(), -QTIME_CYCLE - QTIME_PERIOD - QTIME_SECOND );
}

TEST( Start, UnknownNodesAndMissingFields )
{
   StartPack  pack( fixture( "unknown" ) );
   LogCapture log;
   ASSERT_EQ( start_load(), 0 );
   std::string p = WARN_PREFIX, m = p + "Module start data missing/invalid '";
   // Order matters here: unknown nodes are reported first, missing fields after them.
   EXPECT_EQ( log.err(), p + "'start.xml' has unknown node 'weather'.\n" + p +
                            "'start.xml' has unknown player node 'cargo'.\n" + p +
                            "'start.xml' has unknown system node 'z'.\n" + p +
                            "'start.xml' has unknown date node 'months'.\n" + m +
                            "credits' element\n" + m + "ship' element\n" + m +
                            "years' element\n" + m + "periods' element\n" + m +
                            "seconds' element\n" );
   EXPECT_STREQ( start_system(), "Alpha" );
   EXPECT_EQ( start_credits(), 0u );
}

TEST( Start, UnreadableFilesFail )
{
   // Each pass unmounts its pack before the next, so the second directory cannot pick up the first
   // one's start.xml.
   for ( const std::string &dir : { fixture( "notxml" ), testutil_tmpdir() } ) {
      StartPack  pack( dir );
      LogCapture log;
      EXPECT_EQ( start_load(), -1 ) << dir;
      EXPECT_TRUE( log.contains( "'start.xml'" ) ) << log.err();
   }
}

TEST( StartDeathTest, MalformedRootIsFatal )
{
   {
      StartPack pack( fixture( "lowerroot" ) );
      // The load runs in a child process, so the parent's state is untouched; the message is
      // matched as a regular expression.
      EXPECT_DEATH( start_load(),
                    "Malformed 'start.xml' file: missing root element 'Start'" );
   }
   {
      StartPack pack( fixture( "empty" ) );
      EXPECT_DEATH( start_load(),
                    "Malformed 'start.xml' file: does not contain elements" );
   }
}

TEST( Start, BundledPackLoadsWithoutWarnings )
{
   StartPack  pack( std::string( KELVARAN_SOURCE_DIR ) + "/dat" );
   LogCapture log;
   ASSERT_EQ( start_load(), 0 );
   EXPECT_EQ( log.err(), "" );
   EXPECT_NE( start_name(), nullptr );
   EXPECT_GT( start_credits(), 0u );
   // A positive date rules out the negative one that missing parts produce.
   EXPECT_GT( start_date(), 0 );
}
