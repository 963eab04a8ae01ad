/*
 * The spawn scheduler on a fixture pack whose spawn script records every
 * call: create on entry, spawn when the timer runs out, decrease when
 * presence is given back, the bookings of the pilots a script returns, and
 * the faction order by local presence.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai.h"
#include "array.h"
#include "asteroid.h"
#include "faction.h"
#include "log.h"
#include "pilot.h"
#include "player.h"
#include "qlua.h"
#include "qlua_jump.h"
#include "qlua_pilot.h"
#include "qlua_planet.h"
#include "space.h"
#include "testutil.h"

extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

namespace {

const std::string DAT  = KELVARAN_SOURCE_DIR "/dat";
/* The space fixture's universe under this suite's factions and scripts. */
const std::string PACK    = TEST_DATA_DIR "/space/pack";
const std::string OVERLAY = TEST_DATA_DIR "/spawn";

class Spawn : public ::testing::Test {
protected:
   LogCapture *log = nullptr;
   Ship        hull{};
   int64_t     kc = 0, dr = 0, hollow = 0;
   StarSystem *alpha = nullptr;

   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 640, 480 ) );
      lua_init();
   }
   static void TearDownTestSuite( void )
   {
      lua_exit();
      testutil_glStop();
   }
   void SetUp( void ) override
   {
      if ( __lsan_disable != NULL )
         __lsan_disable();
      PHYSFS_unmount( DAT.c_str() );
      PHYSFS_mount( OVERLAY.c_str(), NULL, 1 );
      PHYSFS_mount( PACK.c_str(), NULL, 1 );
      PHYSFS_mount( ( DAT + "/gfx" ).c_str(), "gfx", 1 );
      log = new LogCapture;
      factions_load();
      planets_load();
      if ( asteroidTypes_load() >= 0 && systems_load() >= 0 )
         space_load();
      kc     = faction_get( "Kelvar Concord" );
      dr     = faction_get( "Drift Raiders" );
      hollow = faction_get( "Hollow" );
      alpha  = system_get( "Alpha" );
      ASSERT_NE( alpha, nullptr );
      cur_system = alpha;

      hull.name            = (char *)"Test Hull";
      hull.mass            = 10.;
      hull.slots_structure = array_create( ShipSlot );
      hull.slots_utility   = array_create( ShipSlot );
      hull.slots_weapon    = array_create( ShipSlot );
      log->clear();
   }
   void TearDown( void ) override
   {
      pilots_free();
      player.p = NULL;
      array_free( hull.slots_structure );
      array_free( hull.slots_utility );
      array_free( hull.slots_weapon );
      space_exit();
      factions_free();
      delete log;
      PHYSFS_unmount( OVERLAY.c_str() );
      PHYSFS_unmount( PACK.c_str() );
      PHYSFS_unmount( ( DAT + "/gfx" ).c_str() );
      PHYSFS_mount( DAT.c_str(), NULL, 1 );
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }

   SystemPresence &entry( int64_t f )
   {
      int i = getPresenceIndex( alpha, f ); /* May move the array. */
      return alpha->presence[i];
   }
   /* Runs code in the faction's spawn environment. */
   void run( int64_t f, const std::string &code )
   {
      qlua_env env = faction_getScheduler( f );
      ASSERT_EQ( qlua_dobufenv( env, code.c_str(), code.size(), "=test" ), 0 )
         << lua_tostring( qorvL, -1 );
   }
   /* The calls the faction's script recorded, joined by '|'. */
   std::string calls( int64_t f )
   {
      run( f, "return table.concat( calls, '|' )" );
      std::string s = lua_tostring( qorvL, -1 );
      lua_pop( qorvL, 1 );
      run( f, "calls = {}" );
      return s;
   }
   /* A pilot of the faction, exposed to the faction's script as global name. */
   Pilot *pilot( int64_t f, int64_t script, const char *name )
   {
      char         flags[PILOT_FLAGS_MAX] = {};
      unsigned int id = pilot_create( &hull, NULL, f, NULL, 0., NULL, NULL, flags, 0, -1 );
      lua_pushpilot( qorvL, id );
      qlua_setenv( faction_getScheduler( script ), name );
      return pilot_get( id );
   }
   int count( const std::string &s )
   {
      std::string all = log->out() + log->err();
      int         n   = 0;
      for ( size_t at = all.find( s ); at != std::string::npos; at = all.find( s, at + 1 ) )
         n++;
      return n;
   }
};

TEST_F( Spawn, CreateOnEntryThenSpawnWhenTheTimerRunsOut )
{
   ASSERT_DOUBLE_EQ( entry( kc ).value, 15. );
   system_scheduler( 0., 1 );
   EXPECT_EQ( calls( kc ), "create 15" );
   EXPECT_DOUBLE_EQ( entry( kc ).timer, 5. );

   system_scheduler( 3., 0 );
   EXPECT_EQ( calls( kc ), "" );
   EXPECT_DOUBLE_EQ( entry( kc ).timer, 2. );
   system_scheduler( 2., 0 ); /* Exactly 0 is not yet run out. */
   EXPECT_EQ( calls( kc ), "" );
   system_scheduler( 1., 0 );
   EXPECT_EQ( calls( kc ), "spawn 0 15" );
   EXPECT_DOUBLE_EQ( entry( kc ).timer, 4. );

   /* Disabled, or without presence: never called. */
   entry( kc ).disabled = 1;
   system_scheduler( 100., 0 );
   system_scheduler( 0., 1 );
   EXPECT_EQ( calls( kc ), "" );
   entry( dr ).value = -3.;
   system_scheduler( 0., 1 );
   EXPECT_EQ( calls( dr ), "" );
}

TEST_F( Spawn, ReturnedPilotsAreBookedAgainstTheirFaction )
{
   Pilot *a    = pilot( kc, kc, "a" );
   Pilot *gone = pilot( kc, kc, "gone" );
   Pilot *r    = pilot( dr, kc, "r" );
   Pilot *b    = pilot( kc, kc, "b" );
   pilot_delete( gone );
   run( kc, "pilots = { { pilot = a, presence = 7.9 }, 'x', { pilot = 5 },"
            " { pilot = gone, presence = 4 }, { pilot = b, presence = 'many' },"
            " { pilot = r, presence = 3 }, { pilot = b, presence = 2 } }" );
   system_scheduler( 0., 1 );

   EXPECT_EQ( a->presence, 7 );
   EXPECT_EQ( r->presence, 3 );
   EXPECT_EQ( b->presence, 2 );
   /* Every pilot ends up booked to its own faction, with a warning at each switch. */
   EXPECT_DOUBLE_EQ( entry( kc ).current, 9. );
   EXPECT_DOUBLE_EQ( entry( dr ).current, 3. );
   for ( const char *w :
         { "returns invalid data (not a table).", "returns invalid data (not a pilot).",
           "returns invalid data (not a number).",
           "Lua spawn script for faction 'Kelvar Concord' actually spawned a 'Drift Raiders' pilot.",
           "Lua spawn script for faction 'Drift Raiders' actually spawned a 'Kelvar Concord' pilot." } )
      EXPECT_EQ( count( w ), 1 ) << w;
}

/* The engine reads the entries after the script's call has ended, where no
 * budget would stop a metamethod that never returns: the reads are raw. */
TEST_F( Spawn, EntriesAreReadRawNeverThroughTheirMetamethods )
{
   Pilot *a = pilot( kc, kc, "a" );
   Pilot *b = pilot( kc, kc, "b" );
   run( kc, "local mt = { __index = function( t, k ) note_index( k ) return 4 end }"
            " function note_index( k ) calls[#calls + 1] = 'index ' .. k end"
            " pilots = { setmetatable( { pilot = a }, mt ),"
            " setmetatable( { pilot = b, presence = 6 }, mt ) }" );
   system_scheduler( 0., 1 );

   EXPECT_EQ( calls( kc ), "create 15" );
   EXPECT_EQ( b->presence, 6 );
   EXPECT_EQ( a->presence, 0 );
   EXPECT_EQ( count( "returns invalid data (not a number)." ), 1 );
}

TEST_F( Spawn, GivenBackPresenceCallsDecrease )
{
   Pilot *a = pilot( kc, kc, "a" );
   run( kc, "pilots = { { pilot = a, presence = 7 } }" );
   system_scheduler( 0., 1 );
   calls( kc );

   system_rmCurrentPresence( alpha, kc, 10. );
   EXPECT_DOUBLE_EQ( entry( kc ).current, 0. ); /* Never below 0. */
   EXPECT_EQ( calls( kc ), "decrease 0 15 5" );
   EXPECT_DOUBLE_EQ( entry( kc ).timer, 2. );

   /* Freeing a spawned pilot gives its presence back once. */
   entry( kc ).current = 7.;
   pilot_delete( a );
   pilots_update( 0.1 );
   EXPECT_DOUBLE_EQ( entry( kc ).current, 0. );
   EXPECT_EQ( calls( kc ), "decrease 0 15 2" );

   /* No number back (or one that is not finite): the timer stays. */
   for ( const char *none : { "'soon'", "0/0", "-math.huge" } ) {
      run( kc, std::string( "dec_timer = " ) + none );
      system_rmCurrentPresence( alpha, kc, 1. );
      EXPECT_DOUBLE_EQ( entry( kc ).timer, 2. ) << none;
   }
   EXPECT_TRUE( log->contains( "Lua spawn script for faction 'Kelvar Concord' failed to return timer value." ) );
   run( kc, "function decrease() error( 'boom' ) end" );
   system_rmCurrentPresence( alpha, kc, 1. );
   EXPECT_TRUE( log->contains( "Lua decrease script for faction 'Kelvar Concord' : " ) );
   EXPECT_TRUE( log->contains( "boom" ) );
}

/* A script that gives no timer (or one that is not finite) leaves the timer
 * where it was, so it is asked again at the very next update; the warning
 * comes once. */
TEST_F( Spawn, NoTimerIsAskedAgainAtTheNextUpdateAndWarnsOnce )
{
   for ( const char *none : { "nil", "'soon'", "0/0", "-math.huge" } ) {
      SCOPED_TRACE( none );
      log->clear();
      entry( kc ).timer = 0.;
      run( kc, std::string( "timer = " ) + none );
      system_scheduler( 0., 1 );
      EXPECT_EQ( calls( kc ), "create 15" );
      EXPECT_DOUBLE_EQ( entry( kc ).timer, 0. );
      for ( int i = 1; i <= 5; i++ ) {
         system_scheduler( 0.5, 0 );
         EXPECT_EQ( calls( kc ), "spawn 0 15" ) << "update " << i;
         EXPECT_DOUBLE_EQ( entry( kc ).timer, -0.5 * i ) << "update " << i;
      }
      /* A warning said again would show as a count of repeats. */
      log_reportRepeats();
      EXPECT_EQ( count( "Lua spawn script for faction 'Kelvar Concord' failed to return timer value." ), 1 );
   }

   /* A timer given again counts from where the timer stands. */
   run( kc, "timer = 4" );
   system_scheduler( 0.5, 0 );
   EXPECT_EQ( calls( kc ), "spawn 0 15" );
   EXPECT_DOUBLE_EQ( entry( kc ).timer, 1. );
   system_scheduler( 0.5, 0 );
   EXPECT_EQ( calls( kc ), "" );
}

/* math.huge is a timer that never runs out: the faction spawns no more
 * until the system is entered again, and nothing is warned. */
TEST_F( Spawn, AnEndlessTimerMeansNoMoreSpawnsThisStay )
{
   run( kc, "timer = math.huge" );
   system_scheduler( 0., 1 );
   EXPECT_EQ( calls( kc ), "create 15" );
   for ( int i = 0; i < 200; i++ )
      system_scheduler( 0.5, 0 );
   EXPECT_EQ( calls( kc ), "" );

   /* From a spent timer too, and from decrease. */
   run( kc, "timer = 2" );
   entry( kc ).timer = -1.;
   run( kc, "timer = math.huge" );
   system_scheduler( 0.5, 0 );
   EXPECT_EQ( calls( kc ), "spawn 0 15" );
   system_scheduler( 1e6, 0 );
   EXPECT_EQ( calls( kc ), "" );
   entry( kc ).timer = 1.;
   run( kc, "dec_timer = math.huge" );
   system_rmCurrentPresence( alpha, kc, 1. );
   EXPECT_EQ( calls( kc ), "decrease 0 15 1" );
   system_scheduler( 1e6, 0 );
   EXPECT_EQ( calls( kc ), "" );
   EXPECT_FALSE( log->contains( "failed to return timer value." ) );
}

TEST_F( Spawn, MissingEntryPointsAndScriptErrorsWarnWithoutSpinning )
{
   system_addPresence( alpha, hollow, 0, 20. );
   system_scheduler( 0., 1 );
   EXPECT_TRUE( log->contains( "Lua Spawn script for faction 'Hollow' missing obligatory entry point 'create'." ) );
   for ( int i = 0; i < 100; i++ )
      system_scheduler( 0.05, 0 );
   EXPECT_LE( count( "Lua Spawn script for faction 'Hollow' missing obligatory entry point 'spawn'." ), 1 );
   EXPECT_GE( count( "Lua Spawn script for faction 'Hollow' missing obligatory entry point 'spawn'." ), 1 );

   run( kc, "function spawn() error( 'broken' ) end" );
   entry( kc ).timer = 0.;
   for ( int i = 0; i < 100; i++ )
      system_scheduler( 0.05, 0 );
   EXPECT_EQ( count( "Lua Spawn script for faction 'Kelvar Concord' : " ), 1 );
}

TEST_F( Spawn, FactionsSortByLocalPresence )
{
   cur_system = NULL;
   factions_sort();
   EXPECT_TRUE( log->contains( "Attempted to sort factions with no cur_system set." ) );
   cur_system = alpha;
   system_addPresence( alpha, dr, 0, 40. );
   system_addPresence( alpha, hollow, 0, -5. );
   factions_sort();
   ASSERT_GE( array_size( faction_stack ), 3 );
   EXPECT_EQ( faction_stack[0]->id, dr );
   EXPECT_EQ( faction_stack[1]->id, kc );
   for ( int i = 1; i < array_size( faction_stack ); i++ )
      EXPECT_GE( system_getPresence( alpha, faction_stack[i - 1]->id ),
                 system_getPresence( alpha, faction_stack[i]->id ) );
}

} // namespace

namespace {

/* pilot.add on the fixture universe, with a hand-made ship class. */
class SpawnAdd : public Spawn {
protected:
   qlua_env env = QLUA_NOREF;

   void SetUp( void ) override
   {
      Spawn::SetUp();
      ship_stack = array_create( Ship );
      array_push_back( &ship_stack, hull );
      env = qlua_newEnv( 1 );
      qlua_loadStandard( env );
   }
   void TearDown( void ) override
   {
      qlua_freeEnv( env );
      array_free( ship_stack );
      ship_stack = NULL;
      Spawn::TearDown();
   }
   /* Runs code in the test environment: "" and the first result as a
    * string, or the error message. */
   std::string call( const std::string &code )
   {
      int         top = lua_gettop( qorvL );
      std::string out;
      if ( qlua_dobufenv( env, code.c_str(), code.size(), "=t" ) != 0 )
         out = std::string( "ERR: " ) + lua_tostring( qorvL, -1 );
      else if ( lua_gettop( qorvL ) > top && lua_tostring( qorvL, top + 1 ) != NULL )
         out = lua_tostring( qorvL, top + 1 );
      lua_settop( qorvL, top );
      return out;
   }
   Pilot *last( void ) { return pilot_stack[array_size( pilot_stack ) - 1]; }
};

TEST_F( SpawnAdd, PlacesAndFailures )
{
   struct Case {
      const char *code;
      const char *result;
   } cases[] = {
      { "pilot.add( 'Nope', 'Kelvar Concord' )", "ERR: t:1: Ship 'Nope' not found!" },
      { "pilot.add( 'Test Hull', 'Kelvar Concord', nil, nil, 5 )",
        "ERR: t:1: 'parameters' should be a table of options or omitted!" },
      { "return pilot.add( 'Test Hull', 'Kelvar Concord', nil, 'Named', nil ):name()", "Named" },
      { "return pilot.add( 'Test Hull', 'Kelvar Concord' ):name()", "Test Hull" },
   };
   for ( const Case &c : cases )
      EXPECT_EQ( call( c.code ), c.result ) << c.code;
}

/*
 * One script call adds at most PILOTL_ADD_MAX pilots: a call that wants
 * more is stopped with a script error and nothing is made past the cap;
 * the next call may add as many again.  The cap lies far above a system's
 * first spawn, the pack's heaviest call.
 */
TEST_F( SpawnAdd, OneCallAddsABoundedNumberOfPilots )
{
   const std::string add = "for i = 1, n do pilot.add( 'Test Hull', 'Kelvar Concord', vec2.new( i, 0 ) ) end";
   int before = array_size( pilot_stack );
   EXPECT_EQ( call( "n = " + std::to_string( PILOTL_ADD_MAX ) + " " + add ), "" );
   EXPECT_EQ( array_size( pilot_stack ) - before, PILOTL_ADD_MAX );
   EXPECT_EQ( call( "n = 100000 " + add ),
              "ERR: t:1: Cannot add pilot 'Test Hull': this script call already added " +
                 std::to_string( PILOTL_ADD_MAX ) + ", the most one call may add." );
   EXPECT_EQ( array_size( pilot_stack ) - before, 2 * PILOTL_ADD_MAX );
   /* The count is the call's, however its adds are spread. */
   EXPECT_NE( call( "n = 600 local function f() " + add + " end f() f()" ).find( "Cannot add pilot" ),
              std::string::npos );
   EXPECT_EQ( array_size( pilot_stack ) - before, 3 * PILOTL_ADD_MAX );
}

/*
 * A pilot's name is a text the game keeps for as long as the pilot flies:
 * one longer than a saved game holds is refused before anything is made,
 * and the name a pilot keeps counts in the script memory account until the
 * pilot is freed.  A name of a megabyte is still taken.
 */
TEST_F( SpawnAdd, ANameIsBoundedAndCountedWhileThePilotKeepsIt )
{
   QluaMem mem;
   qlua_memStats( &mem );
   int64_t before = mem.native;
   int     n      = array_size( pilot_stack );
   EXPECT_EQ( call( "pilot.add( 'Test Hull', 'Kelvar Concord', nil, string.rep( 'n', 100000000 ) )" ),
              "ERR: t:1: A pilot's name or spoken line may have " + std::to_string( PILOTL_TEXT_MAX ) +
                 " bytes at most." );
   EXPECT_EQ( array_size( pilot_stack ), n );
   EXPECT_EQ( call( "P = pilot.add( 'Test Hull', 'Kelvar Concord', nil, string.rep( 'n', 1000000 ) ) return #P:name()" ),
              "1000000" );
   ASSERT_EQ( array_size( pilot_stack ), n + 1 );
   qlua_memStats( &mem );
   EXPECT_GE( mem.native - before, 1000000 );
   Pilot *p = last();
   EXPECT_EQ( call( "P:rename( 'Short' ) return P:name()" ), "Short" );
   qlua_memStats( &mem );
   EXPECT_LT( mem.native - before, 1000 );
   EXPECT_EQ( call( "P:rename( string.rep( 'r', 2000 ) )" ), "" );
   qlua_memStats( &mem );
   EXPECT_GE( mem.native - before, 2000 );
   pilot_free( p );
   array_erase( &pilot_stack, &pilot_stack[n], &pilot_stack[n + 1] );
   qlua_memStats( &mem );
   EXPECT_EQ( mem.native, before );
}

TEST_F( SpawnAdd, ThroughAJumpOrFromAPlanet )
{
   /* Beta's jump to Alpha can be used: the pilot arrives from hyperspace. */
   call( "pilot.add( 'Test Hull', 'Kelvar Concord', system.get( 'Beta' ) )" );
   EXPECT_TRUE( pilot_isFlag( last(), PILOT_HYP_END ) );
   EXPECT_FALSE( log->contains( "non-adjacent" ) );
   EXPECT_GE( last()->solid->dir, 0. );
   EXPECT_LT( last()->solid->dir, 2. * M_PI );

   /* Gamma's only way here is exit-only. */
   call( "pilot.add( 'Test Hull', 'Kelvar Concord', system.get( 'Gamma' ) )" );
   EXPECT_TRUE( log->contains( "Pilot 'Test Hull' jumping in from non-adjacent system 'Gamma' to 'Alpha'." ) );

   EXPECT_EQ( call( "pilot.add( 'Test Hull', 'Kelvar Concord', (planet.get( 'Port' )) )" ), "" );
   const Planet *port = planet_get( "Port" );
   EXPECT_TRUE( pilot_isFlag( last(), PILOT_TAKEOFF ) );
   EXPECT_LE( hypot( last()->solid->pos.x - port->pos.x, last()->solid->pos.y - port->pos.y ),
              fabs( port->radius ) + 1e-9 ); /* No sprite here: radius -1. */

   call( "pilot.add( 'Test Hull', 'Kelvar Concord', vec2.new( 30, 40 ) )" );
   EXPECT_DOUBLE_EQ( last()->solid->pos.x, 30. );
   EXPECT_DOUBLE_EQ( last()->solid->pos.y, 40. );
   EXPECT_FALSE( pilot_isFlag( last(), PILOT_HYP_END ) );

   /* A spawn script's fleet, end to end: booked with the presence it reported. */
   run( kc, "function spawn( c, m ) local p = pilot.add( 'Test Hull', 'Kelvar Concord' )"
            " return 3, { { pilot = p, presence = 4 } } end" );
   entry( kc ).timer = 0.;
   system_scheduler( 1., 0 );
   EXPECT_EQ( last()->presence, 4 );
   EXPECT_DOUBLE_EQ( entry( kc ).current, 4. );
}

} // namespace

#include "load.h"
#include "sound.h"

/*
 * The bundled pack: every system can be entered and flown for a while with
 * its factions' fleets, without a script warning, and no faction keeps more
 * ships alive than its presence allows (rounding aside).
 */
TEST( SpawnPack, FleetsFillTheSystemsWithinTheirPresence )
{
   if ( __lsan_disable != NULL )
      __lsan_disable();
   ASSERT_TRUE( testutil_glStart( 640, 480 ) );
   lua_init();
   load_all();
   LogCapture log;
   int        busiest = 0, emptiest = 1 << 30;
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      space_init( systems_stack[i].name );
      for ( int k = 0; k < 600; k++ ) {
         space_update( 0.5 );
         pilots_update( 0.5 );
      }
      int n = array_size( pilot_stack );
      busiest  = std::max( busiest, n );
      emptiest = std::min( emptiest, n );
      for ( int k = 0; k < array_size( cur_system->presence ); k++ ) {
         const SystemPresence *sp = &cur_system->presence[k];
         EXPECT_LE( sp->current, fmax( sp->value, 0. ) + 10. )
            << cur_system->name << " " << faction_name( sp->faction );
      }
   }
   /* Busy core systems, quiet backwaters. */
   EXPECT_GT( busiest, 20 );
   EXPECT_LT( 3 * emptiest, busiest );
   std::string err = log.err() + log.out();
   EXPECT_EQ( err.find( "spawn script" ), std::string::npos ) << err;
   EXPECT_EQ( err.find( "Spawn script" ), std::string::npos ) << err;
   EXPECT_EQ( err.find( "equip" ), std::string::npos ) << err;
   space_exit();
   unload_all();
   lua_exit();
   testutil_glStop();
   if ( __lsan_enable != NULL )
      __lsan_enable();
}

/*
 * The pack's home system, behind the main menu, with its capital's presence
 * made 1e308: the presence is held at its bound with a warning naming the
 * file and the element, and entering the system (with its 30 seconds of
 * warm-up) ends; unbounded, the spawn scripts never filled such a system.
 * The whole case runs in the bounded child, which opens its own window.
 */
TEST( SpawnPack, AnAbsurdPresenceIsHeldSoTheMenusSystemComesToLife )
{
   std::string overlay = testutil_tmpdir();
   std::string capital = testutil_readFile( DAT + "/assets/tessaly_prime.xml" );
   size_t      at      = capital.find( "<value>" );
   ASSERT_NE( at, std::string::npos );
   capital.replace( at + 7, capital.find( "</value>", at ) - at - 7, "1e308" );
   ASSERT_TRUE( testutil_writeFile( overlay + "/assets/tessaly_prime.xml", capital ) );

   int status = testutil_runBounded(
      [&]() {
         if ( !testutil_glStart( 640, 480 ) )
            return 2;
         sound_disabled = 1;
         if ( !PHYSFS_mount( overlay.c_str(), NULL, 0 ) )
            return 3;
         lua_init();
         LogCapture log;
         load_all();
         if ( !log.contains( "File 'assets/tessaly_prime.xml': element 'value' gives a presence "
                             "of 1e+308, outside -5000 to 5000; 5000 is used instead." ) ) {
            fprintf( stderr, "%s\n", log.err().c_str() );
            return 4;
         }
         const Planet *p = planet_get( "Tessaly Prime" );
         if ( p == NULL || p->presenceAmount != 5000. )
            return 5;
         space_init( "Tessaly" );
         return ( cur_system != NULL && array_size( pilot_stack ) > 0 ) ? 0 : 1;
      },
      240 );
   EXPECT_EQ( status, 0 ) << "1: nobody came; 2, 3: no window or pack; 4: no warning; 5: the "
                             "presence not held; -1: entering never ended; past 128: a crash";
}

namespace {

/*
 * Where a spawned pilot came from goes into its own memory: two pilots made
 * one after the other with the same profile each keep their own jump or
 * planet.
 */
TEST_F( SpawnAdd, EachPilotRemembersItsOwnOrigin )
{
   ai_load();
   call( "pilot.add( 'Test Hull', 'Kelvar Concord', system.get( 'Beta' ), nil, { ai = 'tester' } )" );
   Pilot *jumped = last();
   call( "pilot.add( 'Test Hull', 'Kelvar Concord', (planet.get( 'Port' )), nil, { ai = 'tester' } )" );
   Pilot *landed = last();
   if ( jumped->ai == NULL ) {
      ai_exit();
      GTEST_SKIP() << "AI profiles are not bound to pilots in this build";
   }
   qlua_getenv( jumped->ai->env, "__mem" );
   lua_rawgeti( qorvL, -1, jumped->id );
   lua_getfield( qorvL, -1, "create_jump" );
   EXPECT_TRUE( lua_isjump( qorvL, -1 ) );
   lua_getfield( qorvL, -2, "create_planet" );
   EXPECT_TRUE( lua_isnil( qorvL, -1 ) );
   lua_pop( qorvL, 3 );
   lua_rawgeti( qorvL, -1, landed->id );
   lua_getfield( qorvL, -1, "create_planet" );
   EXPECT_TRUE( lua_isplanet( qorvL, -1 ) );
   lua_pop( qorvL, 3 );
   pilots_free();
   ai_exit();
}

} // namespace

#include "rng.h"
#include "weapon.h"

namespace {

/* The presence of a faction in a system, 0 when absent. */
double presenceOf( const StarSystem *sys, const char *faction )
{
   int64_t f = faction_get( faction );
   for ( int k = 0; k < array_size( sys->presence ); k++ )
      if ( sys->presence[k].faction == f )
         return sys->presence[k].value;
   return 0.;
}

} // namespace

/*
 * Ten simulated minutes in the pack's liveliest border system, where
 * traders, patrols and raiders all spawn: ships arrive by jump and from the
 * ports, land, leave by jump, fight and die, and no faction ever keeps more
 * ships alive than its presence allows.
 */
TEST( SpawnPack, TenMinutesInABusySystemLiveAndStayWithinPresence )
{
   if ( __lsan_disable != NULL )
      __lsan_disable();
   ASSERT_TRUE( testutil_glStart( 640, 480 ) );
   sound_disabled = 1;
   /* One seed: ten minutes of traffic in which no raider happened to meet
    * a trader would fail the death count by chance. */
   rng_seed( 20261217 );
   lua_init();
   load_all();
   LogCapture log;

   /* The system with a port open to traders where raiders and lawful
    * traffic meet most (presences are known from loading: no system needs
    * entering, and warming up, to be compared). */
   const char *busiest = NULL;
   double      best    = 0.;
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys  = &systems_stack[i];
      int               port = 0;
      for ( int k = 0; k < array_size( sys->planets ); k++ ) {
         const Planet *pnt = sys->planets[k];
         port |= planet_hasService( pnt, PLANET_SERVICE_LAND ) &&
                 areAllies( faction_get( "Free Traders" ), pnt->faction );
      }
      if ( !port )
         continue;
      double meet = fmin( presenceOf( sys, "Drift Raiders" ),
                          presenceOf( sys, "Kelvar Concord" ) + presenceOf( sys, "Free Traders" ) );
      if ( meet > best ) {
         best    = meet;
         busiest = systems_stack[i].name;
      }
   }
   ASSERT_NE( busiest, nullptr ) << "no system where raiders meet lawful traffic";
   space_init( busiest );

   std::vector<unsigned int> known;
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      known.push_back( pilot_stack[i]->id );
   int arrivedJump = 0, arrivedPort = 0, landed = 0, jumped = 0, died = 0,
       worstExcess = 0;
   std::vector<unsigned int> seenLanding, seenJumping, seenDead;
   auto once = []( std::vector<unsigned int> &v, unsigned int id ) {
      if ( std::find( v.begin(), v.end(), id ) != v.end() )
         return false;
      v.push_back( id );
      return true;
   };
   const double dt = 1. / 20.;
   for ( int k = 0; k < (int)( 600. / dt ); k++ ) {
      space_update( dt );
      weapons_updateLayer( WEAPON_LAYER_BG, dt );
      weapons_updateLayer( WEAPON_LAYER_FG, dt );
      pilots_update( dt );
      for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
         const Pilot *p = pilot_stack[i];
         if ( std::find( known.begin(), known.end(), p->id ) == known.end() ) {
            known.push_back( p->id );
            arrivedJump += pilot_isFlag( p, PILOT_HYP_END ) != 0;
            arrivedPort += pilot_isFlag( p, PILOT_TAKEOFF ) != 0;
         }
         if ( pilot_isFlag( p, PILOT_LANDING ) && once( seenLanding, p->id ) )
            landed++;
         if ( pilot_isFlag( p, PILOT_HYPERSPACE ) && once( seenJumping, p->id ) )
            jumped++;
         if ( pilot_isFlag( p, PILOT_DEAD ) && once( seenDead, p->id ) )
            died++;
      }
      for ( int j = 0; j < array_size( cur_system->presence ); j++ ) {
         const SystemPresence *sp = &cur_system->presence[j];
         /* A fleet is booked whole, so one fleet may overshoot what is left. */
         int excess = (int)( sp->current - fmax( sp->value, 0. ) );
         worstExcess = std::max( worstExcess, excess );
      }
   }
   printf( "%s: arrived %d by jump, %d from ports; landed %d, jumped %d, died %d; "
           "worst excess %d\n",
           busiest, arrivedJump, arrivedPort, landed, jumped, died, worstExcess );
   EXPECT_GT( arrivedJump + arrivedPort, 5 ) << busiest;
   EXPECT_GT( landed, 0 ) << busiest;
   EXPECT_GT( jumped, 0 ) << busiest;
   EXPECT_GT( died, 0 ) << busiest;
   EXPECT_LE( worstExcess, 10 ) << busiest;
   std::string err = log.err();
   EXPECT_EQ( err.find( "Warning" ), std::string::npos ) << err.substr( 0, 2000 );
   space_exit();
   unload_all();
   lua_exit();
   testutil_glStop();
   if ( __lsan_enable != NULL )
      __lsan_enable();
}
