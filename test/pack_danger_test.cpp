/*
 * The pack's fights and their danger: every job that puts raiders against
 * the pilot weighs them with the one danger helper, says the danger in its
 * offer and is held back while the pilot's ship cannot stand them.  The
 * test finds those jobs by what they spawn, so a job added later that sends
 * raiders without the helper is caught.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

const std::string DAT = KELVARAN_SOURCE_DIR "/dat/";

/* Missions that spawn hostile raiders. */
std::vector<fs::path> raiderJobs( void )
{
   std::vector<fs::path> out;
   const std::regex      spawns( R"(pilot\.add\([^\n]*"Drift Raiders")" );
   for ( const auto &e : fs::directory_iterator( DAT + "missions" ) ) {
      if ( e.path().extension() != ".lua" )
         continue;
      std::string lua = testutil_readFile( e.path().string() );
      if ( std::regex_search( lua, spawns ) )
         out.push_back( e.path() );
   }
   return out;
}

TEST( PackDanger, EveryJobAgainstRaidersWeighsThemThroughTheOneHelper )
{
   ASSERT_TRUE( fs::exists( DAT + "missions/lib/danger.lua" ) );
   std::vector<fs::path> jobs = raiderJobs();
   /* The Concord's bounty and sweep, and the Tessaly convoy, at least. */
   EXPECT_GE( jobs.size(), 3u );
   for ( const fs::path &p : jobs ) {
      std::string lua = testutil_readFile( p.string() );
      SCOPED_TRACE( p.filename().string() );
      EXPECT_NE( lua.find( "require \"missions.lib.danger\"" ), std::string::npos );
      /* The offer says how dangerous it is ... */
      EXPECT_TRUE( std::regex_search( lua, std::regex( R"(misn\.setDesc\(\s*danger\.label\()" ) ) );
      /* ... and is not made when the pilot's ship cannot stand it. */
      EXPECT_TRUE( lua.find( "danger.pick(" ) != std::string::npos ||
                   lua.find( "danger.fits(" ) != std::string::npos );
   }
}

} // namespace
