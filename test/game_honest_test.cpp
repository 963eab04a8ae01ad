/*
 * An honest mod in the real game: an event that opens three 4096 x 4096
 * backgrounds in one call and an 8192 x 8192 image in another, builds about
 * 400 MiB of ordinary strings and tables and keeps them while the game flies
 * on (the HUD, the AI of the ships about and the music go on running), fills
 * its files to their quota and still has its prints logged, and stores the
 * longest texts a save holds, which the take-off's save then writes.  Every
 * piece of it succeeds, with no warning, and every call stays well inside
 * its budget.
 */
#include <gtest/gtest.h>

#include <physfs.h>
#include <zlib.h>

#include <string>

#include "array.h"
#include "console.h"
#include "game_harness.h"
#include "game_ui.h"
#include "land.h"
#include "pilot.h"
#include "player.h"
#include "qlua.h"
#include "qorv.h"
#include "space.h"
#include "testutil.h"

namespace {

/* The event's steps (see test/data/honest/events/honest.lua). */
const int STEPS = 20;

struct Seen {
   std::string three, huge, full;
   double      held;
   int         done;
   int         pilots;   /* Ships about while the heap was held. */
   int64_t     account;  /* The scripts' memory while held. */
   QluaPeak    peak;     /* The heaviest calls of the mod's work. */
   int         tookOff;
   std::string save;     /* The save written at take-off, uncompressed. */
} seen;

void lua( const std::string &line )
{
   cli_runLine( line.c_str() );
}

/* A field of the event's report in the shared cache, as a string. */
std::string report( const char *key )
{
   lua_State *L = qorvL;
   lua_rawgeti( L, LUA_REGISTRYINDEX, cache_table );
   lua_getfield( L, -1, "honest" );
   std::string v;
   if ( lua_istable( L, -1 ) ) {
      lua_getfield( L, -1, key );
      if ( lua_isstring( L, -1 ) )
         v = lua_tostring( L, -1 );
      lua_pop( L, 1 );
   }
   lua_pop( L, 2 );
   return v;
}

std::string gunzip( const std::string &path )
{
   gzFile gz = gzopen( path.c_str(), "rb" );
   if ( gz == NULL )
      return "";
   std::string out;
   char        buf[65536];
   int         n;
   while ( ( n = gzread( gz, buf, sizeof( buf ) ) ) > 0 )
      out.append( buf, (size_t)n );
   gzclose( gz );
   return out;
}

void script( void )
{
   int &frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Honest" ) ) {
         qlua_budgetPeakReset();
         lua( "kelv.eventStart( 'Honest Mod' )" );
         game_nextStage();
      }
      break;
   case 1: /* One step a frame. */
      seen.done = atoi( report( "done" ).c_str() );
      if ( seen.done < STEPS )
         break;
      qlua_budgetPeak( &seen.peak );
      seen.three = report( "three" );
      seen.huge  = report( "huge" );
      seen.full  = report( "full" );
      seen.held  = atof( report( "held" ).c_str() );
      game_nextStage();
      break;
   case 2: /* The heap held, the game flies on among the Drift's ships. */
      if ( frames < game_seconds( 20. ) )
         break;
      {
         QluaMem m;
         qlua_memStats( &m );
         seen.account = m.heap + m.native;
      }
      seen.pilots = array_size( pilot_stack );
      game_nextStage();
      break;
   case 3: /* Lands, and takes off: the take-off saves the texts. */
      if ( game_landAt( game_firstPort(), frames ) && land_loaded )
         game_nextStage();
      break;
   case 4:
      if ( frames == game_seconds( 1. ) )
         game_tap( SDLK_t );
      if ( landed )
         break;
      seen.tookOff = 1;
      seen.save    = gunzip( std::string( PHYSFS_getWriteDir() ) + "/saves/Honest.qs" );
      quit = 1;
      break;
   default:
      quit = 1;
   }
}

} // namespace

TEST( GameHonest, AnHonestModsWorkStaysInsideEveryLimit )
{
   std::string home = testutil_tmpdir();
   std::string pack = home + "/data/kelvaran";
   ASSERT_TRUE( testutil_writeFile( pack + "/events/honest.lua",
                                    testutil_readFile( TEST_DATA_DIR "/honest/events/honest.lua" ) ) );
   ASSERT_TRUE( testutil_writeFlatPng( pack + "/gfx/honest/nebula_red.png", 4096, 4096, 0xc02010ff ) );
   ASSERT_TRUE( testutil_writeFlatPng( pack + "/gfx/honest/nebula_green.png", 4096, 4096, 0x20c010ff ) );
   ASSERT_TRUE( testutil_writeFlatPng( pack + "/gfx/honest/nebula_blue.png", 4096, 4096, 0x1020c0ff ) );
   ASSERT_TRUE( testutil_writeFlatPng( pack + "/gfx/honest/panorama.png", 8192, 8192, 0x102040ff ) );

   GameFrameStep step( 2 );
   LogCapture    log;
   seen = Seen{};
   game_run( script, home );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage << ", step " << seen.done;

   EXPECT_EQ( seen.done, STEPS );
   EXPECT_EQ( seen.three, "4096x4096 4096x4096 4096x4096" );
   EXPECT_EQ( seen.huge, "8192x8192" );
   EXPECT_EQ( seen.full, "Script files may not take more than 64 MiB." );
   /* Ninety strings of 4 MiB and half a million rows. */
   EXPECT_GE( seen.held, 360. * 1024 * 1024 );
   EXPECT_GE( seen.account, (int64_t)400 << 20 );
   EXPECT_GT( seen.pilots, 1 );
   EXPECT_LT( seen.peak.steps, QLUA_BUDGET / 2 ) << seen.peak.steps_script << " " << seen.peak.steps_func;
   fprintf( stderr,
            "honest mod: heaviest call %lld steps (%s %s), %.0f ms of processor time (%s %s); "
            "scripts' memory while held %.1f MiB; %d ships about\n",
            (long long)seen.peak.steps, seen.peak.steps_script, seen.peak.steps_func,
            seen.peak.cpu_ns / 1e6, seen.peak.cpu_script, seen.peak.cpu_func,
            seen.account / 1048576., seen.pilots );

   /* Its prints are logged though its files are full. */
   EXPECT_TRUE( log.contains( "honest archive written" ) );
   /* Nothing refused, nothing stopped, for the mod or for the pack's own scripts. */
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   EXPECT_FALSE( log.contains( "not enough memory" ) );

   /* The take-off's save holds the four longest texts. */
   ASSERT_TRUE( seen.tookOff );
   for ( int k = 1; k <= 4; k++ ) {
      std::string name = "honest_text_" + std::to_string( k );
      size_t      at   = seen.save.find( name );
      ASSERT_NE( at, std::string::npos ) << name;
      EXPECT_NE( seen.save.find( std::string( 1999000, (char)( '0' + k ) ), at ), std::string::npos )
         << name;
   }
}
