/*
 * Star map decorators read from "map.xml": values, defaults, unknown nodes,
 * and the fatal root errors.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <string>

#include "array.h"
#include "map.h"
#include "testutil.h"

static void map_mount( const char *pack )
{
   PHYSFS_init( NULL );
   PHYSFS_mount( ( std::string( TEST_DATA_DIR "/map/" ) + pack ).c_str(), NULL, 1 );
}

TEST( Map, LoadsDecorators )
{
   map_mount( "ok" );
   LogCapture log;
   EXPECT_EQ( map_load(), 0 );
   ASSERT_EQ( array_size( decorator_stack ), 2 );
   const MapDecorator &a = decorator_stack[0];
   EXPECT_EQ( a.x, -150.5 );
   EXPECT_EQ( a.y, 42. );
   EXPECT_EQ( a.detection_radius, 300 );
   EXPECT_EQ( a.auto_fade, 1 );
   EXPECT_EQ( a.image, nullptr );
   /* Defaults; an unknown child is only warned about. */
   const MapDecorator &b = decorator_stack[1];
   EXPECT_EQ( b.detection_radius, 10 );
   EXPECT_EQ( b.x, 0. );
   EXPECT_TRUE( log.contains(
      "Warning: [map_decorator_parse] Map decorator has unknown node 'colour'.\n" ) );
   EXPECT_TRUE( log.contains( "Warning: [map_load] 'map.xml' has unknown node 'label'.\n" ) );
   map_exit();
   EXPECT_EQ( decorator_stack, nullptr );
   PHYSFS_deinit();
}

TEST( Map, MissingFileIsAFailure )
{
   map_mount( "nowhere" );
   LogCapture log;
   EXPECT_EQ( map_load(), -1 );
   EXPECT_EQ( array_size( decorator_stack ), 0 );
   map_exit();
   PHYSFS_deinit();
}

TEST( MapDeathTest, MalformedFileIsFatal )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   const struct {
      const char *pack, *message;
   } cases[] = {
      { "badroot", "Malformed map.xml file: missing root element 'map'" },
      { "empty", "Malformed map.xml file: does not contain elements" },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.pack );
      map_mount( c.pack );
      EXPECT_DEATH( map_load(), c.message );
      map_exit();
      PHYSFS_deinit();
   }
}
