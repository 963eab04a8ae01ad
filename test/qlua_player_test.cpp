/*
 * Script module player: credits, fuel, landing rules, ships and outfits,
 * cinematics and the read-only rule.
 */
#include "data/qlua/testenv.h"

#include <string.h>
#include <vector>

#include "array.h"
#include "dialogue_fixture.h"
#include "hook.h"
#include "land.h"
#include "omsg.h"
#include "tk/widget/tabwin.h"
#include "opengl.h"
#include "pilot_fixture.h"
#include "player.h"
#include "qlua_outfit.h"
#include "qlua_planet.h"
#include "qlua_ship.h"
#include "space.h"
#include "toolkit.h"

// Builds the smallest world the player functions need here: one real planet inside one system,
// which is also the current one. It sets up no player ship; tests that need one use QluaPlayerShip
// below.
class QluaPlayerTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      Planet *p = planet_new();
      p->name   = strdup( "Dock" );
      p->real   = 1;
      /* Dock lies in the current system. */
      systems_stack = array_create( StarSystem );
      // The new slot is overwritten with an empty StarSystem before use, so the fields not set
      // here start from their defaults and not from whatever the memory held.
      StarSystem *s = &array_grow( &systems_stack );
      *s            = StarSystem{};
      s->name       = strdup( "Home" );
      s->planets    = array_create( Planet * );
      // The system stores the address of the planet's slot in planet_stack, so the planet must be
      // created first.
      array_push_back( &s->planets, &planet_stack[0] );
      cur_system = s;
   }
   void TearDown() override
   {
      // LandQueuesThePlanet leaves this pointing into planet_stack, which planets_free() releases
      // below. It also expects to find NULL at its start.
      space_landQueuePlanet = NULL;
      // The name and the planet list hang off the array's element, so they are freed while the
      // array still exists.
      free( systems_stack[0].name );
      array_free( systems_stack[0].planets );
      array_free( systems_stack );
      systems_stack = NULL;
      cur_system    = NULL;
      planets_free();
      // The flags are global, and tests here leave some of them set, such as those of cinematics.
      // Clearing them keeps one test from changing the next.
      memset( player.flags, 0, sizeof( player.flags ) );
      LuaEnvTest::TearDown();
   }
};

TEST_F( QluaPlayerTest, LandQueuesThePlanet )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   // The handle is made from the planet's index in the stack, and 0 is Dock. The global is visible
   // in both environments although it is set after they are created.
   lua_pushplanet( qorvL, 0 );
   lua_setglobal( qorvL, "dock" );
   EXPECT_EQ( run( ro, "player.land(dock)" ),
              "ERR: t:1: Cannot call playerL_land in read-only environment." );
   EXPECT_EQ( space_landQueuePlanet, nullptr );
   EXPECT_EQ( run( rw, "player.land(dock)" ), "" );
   EXPECT_EQ( space_landQueuePlanet, &planet_stack[0] );
   // The land call has only queued the planet. Since this fixture sets up no ship, asking the
   // player's pilot for its id raises an error, which replaces the whole result, isLanded()
   // included.
   EXPECT_EQ( run( rw, "return player.isLanded(), player.pilot():id()" ),
              "ERR: t:1: Pilot is invalid." );
}

TEST_F( QluaPlayerTest, CinematicsHideTheHudAndWidenTheView )
{
   qlua_env env      = stdEnv( 1 );
   // The view starts at an offset of 50, 40, so the later zeros prove that cinematics moved it to
   // the viewport's corner.
   gl_screen.vp_w    = 800;
   gl_screen.vp_h    = 600;
   gl_view_x         = 50;
   gl_view_y         = 40;
   EXPECT_EQ( run( env, "player.cinematics(true, 5)" ),
              "ERR: t:1: Second parameter to cinematics should be a table of options or omitted!" );
   // The bad second parameter must be refused before anything changes; otherwise the script would
   // fail and leave the player stuck in cinematics.
   EXPECT_FALSE( player_isFlag( PLAYER_CINEMATICS ) );
   // The no2x option sets the 2X flag. No option about the GUI is given, and its flag is set as
   // well.
   EXPECT_EQ( run( env, "player.cinematics(true, {no2x=true})" ), "" );
   EXPECT_TRUE( player_isFlag( PLAYER_CINEMATICS ) );
   EXPECT_TRUE( player_isFlag( PLAYER_CINEMATICS_GUI ) );
   EXPECT_TRUE( player_isFlag( PLAYER_CINEMATICS_2X ) );
   EXPECT_EQ( gl_view_x, 0 );
   EXPECT_EQ( gl_view_y, 0 );
   EXPECT_EQ( gl_view_w, 800 );
   EXPECT_EQ( gl_view_h, 600 );
   EXPECT_EQ( run( env, "player.cinematics(false)" ), "" );
   EXPECT_FALSE( player_isFlag( PLAYER_CINEMATICS ) );
   EXPECT_FALSE( player_isFlag( PLAYER_CINEMATICS_GUI ) );
}

TEST_F( QluaPlayerTest, MessagesNeedAReadWriteEnvironment )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   EXPECT_EQ( run( ro, "player.msg('no')" ),
              "ERR: t:1: Cannot call playerL_msg in read-only environment." );
   /* Without a message log (no HUD yet) the text goes nowhere, quietly. */
   EXPECT_EQ( run( rw, "player.msg('#oHello')" ), "" );
   // As a plain statement the call keeps its caller's frame, so the error carries the position
   // "t:1:" and the name 'msg'. Calls written as "return f(...)" lose both.
   EXPECT_EQ( run( rw, "player.msg()" ),
              "ERR: t:1: bad argument #1 to 'msg' (string expected, got no value)" );
}

/*
 * Overlay messages keep a font per size and their text: both count against
 * the scripts' memory, so thousands of sizes are refused with a script
 * error (the old code kept two gigabytes of fonts for ever), sizes outside
 * the font range are refused, and a size's font goes with its last message.
 */
TEST_F( QluaPlayerTest, OverlayMessagesCountAgainstTheScriptMemory )
{
   // The inner function's result tells the failures apart: 1 means that the loop did not end in a
   // memory error, 2 that native memory was still counted after the cleanup.
   int status = testutil_runBounded(
      [&]() {
         LogCapture  log;
         qlua_env    env = stdEnv( 1 );
         // The sizes stay within 1 to 1024, so only memory can stop the loop: i = 1023 gives 1024,
         // i = 1024 wraps to 1, and i = 2001 gives 978.
         std::string got = run( env, "for i = 1, 2001 do player.omsgAdd( 'Size ' .. i, 0, 1 + i % 1024 ) end" );
         // Runs before the result is looked at, so that the messages added before the refusal are
         // gone when native memory is compared with 0.
         omsg_cleanup();
         if ( got.find( "not enough memory" ) == std::string::npos ) {
            fprintf( stderr, "got: %s\n", got.c_str() );
            return 1;
         }
         QluaMem mem;
         qlua_memStats( &mem );
         return ( mem.native == 0 ) ? 0 : 2;
      },
      300 );
   EXPECT_EQ( status, 0 ) << "-1: never returned";

   qlua_env env = stdEnv( 1 );
   // pcall calls the function straight from C, so there is no script line to report and the
   // message has no "t:1:" in front.
   EXPECT_EQ( run( env, "return pcall( player.omsgAdd, 'x', 1, 0 )" ),
              "false|font size 0 is out of range (1 to 1024)." );
   EXPECT_EQ( run( env, "return pcall( player.omsgAdd, 'x', 1, -5 )" ),
              "false|font size -5 is out of range (1 to 1024)." );
   // A refused size must not leave a half-made message behind.
   EXPECT_EQ( omsg_count(), 0 );
   /* What a mission shows: a few messages in two sizes, one font each. */
   EXPECT_EQ( run( env, "a = player.omsgAdd( 'Entering Tessaly', 0 )\n"
                        "b = player.omsgAdd( 'Warning', 0, 16 )\n"
                        "c = player.omsgAdd( 'Mission accomplished', 0, 24 ) return b - a, c - b" ),
              "1|1" );
   // Three messages share two fonts. Message a gives no size, yet removing c below leaves a single
   // font for a and b, so the default must be the 16 that b asks for.
   EXPECT_EQ( omsg_fontCount(), 2 );
   QluaMem mem;
   qlua_memStats( &mem );
   // Both fonts have to be counted, yet ordinary use must stay under one 64th of the scripts'
   // limit.
   EXPECT_GE( mem.native, 2 * FONT_STASH_BYTES );
   EXPECT_LT( mem.native, mem.max / 64 );
   run( env, "player.omsgRm( c )" );
   EXPECT_EQ( omsg_fontCount(), 1 );
   // The shared font goes only when both messages that use it are gone.
   run( env, "player.omsgRm( a ) player.omsgRm( b )" );
   EXPECT_EQ( omsg_fontCount(), 0 );
   qlua_memStats( &mem );
   EXPECT_EQ( mem.native, 0 );
   /* A message of empty lines counts what each line keeps, not only its bytes. */
   EXPECT_EQ( run( env, "d = player.omsgAdd( string.rep( '\\n', 4096 ), 0 )" ), "" );
   qlua_memStats( &mem );
   // The text is 4096 newlines, so counting bytes alone would add just 4096. The test asks for at
   // least 40 bytes for each of them, 163840 in all, on top of the font.
   EXPECT_GE( mem.native, FONT_STASH_BYTES + 4096 * 40 );
   run( env, "player.omsgRm( d )" );
   qlua_memStats( &mem );
   EXPECT_EQ( mem.native, 0 );
   omsg_cleanup();
}

TEST_F( QluaPlayerTest, RowsAreRegistered )
{
   qlua_env          env    = stdEnv( 0 );
   const char *const rows[] = {
      "name", "ship", "pay", "credits", "msg", "msgClear", "omsgAdd", "omsgChange", "omsgRm",
      "allowSave", "pos", "pilot", "jumps", "fuel", "refuel", "autonav", "autonavDest",
      "autonavAbort", "autonavReset", "cinematics", "damageSPFX", "screenshot", "unboard",
      "isLanded", "takeoff", "land", "allowLand", "landWindow", "commClose", "ships",
      "shipOutfits", "shipOutfitAdd", "shipOutfitRm", "outfits", "numOutfit", "outfitAdd",
      "outfitRm", "addShip", "swapShip", "misnActive", "misnDone", "evtActive", "evtDone",
      "teleport", "dt_mod",
   };
   for ( const char *r : rows )
      EXPECT_EQ( run( env, std::string( "return type(player['" ) + r + "'])" ), "function" ) << r;
}

// Each function is called without arguments and without a ship, and must still answer with the
// read-only error. The check therefore has to come before any argument is read. The message is
// built from the row's name, so a function registered under a different name than its own fails
// here too.
TEST_F( QluaPlayerTest, ReadOnlyEnvironmentsChangeNothing )
{
   qlua_env          ro     = stdEnv( 0 );
   const char *const rows[] = {
      "pay", "msg", "msgClear", "omsgAdd", "omsgChange", "omsgRm", "allowSave", "refuel",
      "cinematics", "unboard", "takeoff", "land", "allowLand", "landWindow", "commClose",
      "shipOutfitAdd", "shipOutfitRm", "outfitAdd", "outfitRm", "addShip", "swapShip", "teleport",
   };
   for ( const char *r : rows )
      EXPECT_EQ( run( ro, std::string( "player." ) + r + "()" ),
                 std::string( "ERR: t:1: Cannot call playerL_" ) + r + " in read-only environment." )
         << r;
}

/* With a ship: credits, fuel and the outfits it carries. */
class QluaPlayerShip : public QluaPlayerTest {
protected:
   Ship  *hull;
   // These are members and not locals of shipEnv(), so the addresses given to the script handles
   // stay valid for the whole test.
   Outfit mod = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY );
   Outfit hog = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_STRUCTURE );

   void SetUp() override
   {
      QluaPlayerTest::SetUp();
      // The three slot counts add up to 8, the number that removing 'all' reports in
      // ShipsAndOutfits.
      hull                        = fx_ship( 2, 2, 4 );
      player.p                    = fx_pilot( hull );
      // With 250 units of fuel and 100 used per jump, player.jumps() gives 2, the whole part of
      // 2.5.
      player.p->fuel_max          = 300.;
      player.p->fuel              = 250.;
      player.p->fuel_consumption  = 100.;
      player.p->credits           = 1234567;
      vect_cset( &player.p->solid->pos, 3., 4. );
   }
   /* An environment with the standard set and the outfit handle "mod". */
   qlua_env shipEnv( int rw )
   {
      qlua_env env = stdEnv( rw );
      lua_pushoutfit( qorvL, &mod );
      lua_setglobal( qorvL, "mod" );
      hog.cpu = 150.; /* More than the hull's 100. */
      lua_pushoutfit( qorvL, &hog );
      lua_setglobal( qorvL, "hog" );
      return env;
   }
   void TearDown() override
   {
      player_freePossessions();
      // The pilot was built on the hull, so it goes first and the hull after it.
      fx_pilotFree( player.p );
      player.p = NULL;
      fx_shipFree( hull );
      hook_cleanup();
      land_cleanup();
      // allowLand(false) leaves a heap string here. Setting the pointer to NULL keeps a later test
      // from using or freeing the old one.
      free( player_nolandMsg );
      player_nolandMsg = NULL;
      QluaPlayerTest::TearDown();
   }
};

TEST_F( QluaPlayerShip, CreditsFuelAndPlace )
{
   qlua_env      env     = stdEnv( 1 );
   // The cases build on each other, so their order matters. Fuel goes from 250 to 280, stops at
   // the tank's 300 instead of 380, drops to 0 instead of below it, and is filled up when no
   // amount is given. Credits stop at 2^53, the end of the range in which a double holds each
   // whole number exactly, then at 0, and 10.6 is rounded to 11.
   const LuaCase cases[] = {
      { "return player.ship(), player.pos():get()", "Tester|3|4" },
      { "return player.credits()", "1234567" },
      { "local n, s = player.credits(2) return s", "1.23\u00a0M¢" },
      { "return player.fuel()", "250|100" },
      { "return player.jumps()", "2" },
      { "player.refuel(30) return player.fuel()", "280|100" },
      { "player.refuel(100) return player.fuel()", "300|100" },
      { "player.refuel(-1000) return player.jumps()", "0" },
      { "player.refuel() return player.fuel()", "300|100" },
      { "player.pay(1e300) return player.credits()", "9007199254740992" },
      { "player.pay(-1e300) return player.credits()", "0" },
      { "player.pay(10.6, true) return player.credits()", "11" },
      { "return player.autonavDest()", "" },
   };
   EXPECT_LUA_CASES( env, cases );
   // Dividing the fuel by zero would give no usable count, so jumps() returns nothing.
   player.p->fuel_consumption = 0.;
   EXPECT_EQ( run( env, "return player.jumps()" ), "" );
}

TEST_F( QluaPlayerShip, PayRaisesTheHookWithTheReason )
{
   qlua_env env = stdEnv( 1 );
   hook_atomic  = 1; /* Queued where the test can read them. */
   // The first payment passes its reason on, the second has none, and the third must raise no hook
   // because its second argument is true.
   EXPECT_EQ( run( env, "player.pay(-50, false, 'fine') player.pay(1e300) player.pay(5, true)" ),
              "" );
   std::vector<std::string> seen;
   for ( HookQueue_t *q = hook_queue; q != NULL; q = q->next ) {
      std::string s = q->stack;
      // The parameters have no count; a sentinel entry ends them. What is not a number is printed
      // as a string, which fits the pay hook's amount and reason. The format %.17g has enough
      // digits to show a double exactly.
      for ( int i = 0; q->hparam[i].type != HOOK_PARAM_SENTINEL; i++ ) {
         char buf[64];
         if ( q->hparam[i].type == HOOK_PARAM_NUMBER )
            snprintf( buf, sizeof( buf ), " %.17g", q->hparam[i].u.num );
         else
            snprintf( buf, sizeof( buf ), " %s", q->hparam[i].u.str );
         s += buf;
      }
      seen.push_back( s );
   }
   // The hook reports the payment after it is cut to 2^53, not the 1e300 asked for. Nor is it the
   // change in the balance, which is smaller because the player already had credits.
   EXPECT_EQ( seen, ( std::vector<std::string>{ "pay -50 fine", "pay 9007199254740992" } ) );
   hook_atomic = 0;
}

TEST_F( QluaPlayerShip, LandingRules )
{
   qlua_env      env     = stdEnv( 1 );
   const LuaCase cases[] = {
      { "player.allowLand(false)", "" },
      { "player.takeoff()", "ERR: t:1: Player must be landed to force takeoff." },
      { "player.landWindow('bar')", "ERR: t:1: Must be landed to set the active land window." },
      { "player.teleport(5)", "ERR: t:1: Invalid parameter for playerL_teleport." },
      { "player.teleport('Atlantis')", "ERR: t:1: 'Atlantis' is not a valid teleportation target." },
   };
   EXPECT_LUA_CASES( env, cases );
   /* Nor while the player is talking to someone. */
   unsigned int comm =
      window_createFlags( "wdwComm", "Communication Channel", -1, -1, 200, 100, 0 );
   EXPECT_EQ( run( env, "player.teleport('Atlantis')" ),
              "ERR: t:1: Can not teleport the player while the comm is open!" );
   window_destroy( comm );
   // Still set by allowLand(false) in the first table, which gave no message and so got the
   // default one.
   EXPECT_TRUE( player_isFlag( PLAYER_NOLAND ) );
   EXPECT_STREQ( player_nolandMsg, "You are not allowed to land at this moment." );
   EXPECT_EQ( run( env, "player.allowLand(false, 'Quarantine.')" ), "" );
   EXPECT_STREQ( player_nolandMsg, "Quarantine." );
   // Leaving out the argument means that landing is allowed.
   EXPECT_EQ( run( env, "player.allowLand()" ), "" );
   EXPECT_FALSE( player_isFlag( PLAYER_NOLAND ) );

   // The bar is among the services and the shipyard is not, which decides the landWindow() results
   // below.
   planet_stack[0].services = PLANET_SERVICE_INHABITED | PLANET_SERVICE_LAND | PLANET_SERVICE_BAR;
   land( &planet_stack[0], 0 );
   /* The window really shows the tab asked for. */
   EXPECT_EQ( run( env, "player.landWindow('bar')" ), "" );
   EXPECT_EQ( window_tabWinGetActive( land_wid, "tabLand" ), 1 );
   EXPECT_EQ( run( env, "player.landWindow('main')" ), "" );
   EXPECT_EQ( window_tabWinGetActive( land_wid, "tabLand" ), 0 );
   // Tab names ignore case. A known tab that this planet lacks gives false, while a name that is
   // no tab at all raises an error.
   const LuaCase landed[] = {
      { "return player.landWindow('Main'), player.landWindow('BAR'), player.landWindow('shipyard')",
        "true|true|false" },
      { "return player.landWindow('space')", "ERR: Invalid parameter for playerL_landWindow." },
      { "player.teleport('Dock')", "ERR: t:1: Can not teleport the player while landed!" },
      { "player.takeoff()", "" },
   };
   EXPECT_LUA_CASES( env, landed );
   // takeoff() only leaves a request here; the script call itself does not take the ship off.
   EXPECT_EQ( land_takeoff, 1 );
}

TEST_F( QluaPlayerShip, ShipsAndOutfits )
{
   // Works out the pilot's totals from its hull before the cases below weigh an outfit's CPU use
   // against them.
   pilot_calcStats( player.p );
   qlua_env      env     = shipEnv( 1 );
   // Fitted and stored outfits are counted apart: with two fitted, numOutfit(mod) is 2, but with
   // true, which asks for storage alone, it is 0. Stripping the ship does not fill the storage
   // either, as the 3 added afterwards are the 3 then counted. Removing 'all' reports 8 although
   // just two slots were filled, so empty slots count too.
   const LuaCase cases[] = {
      { "return #player.ships(), #player.outfits(), #player.shipOutfits('Tester')", "0|0|0" },
      { "return player.shipOutfits('Barge')", "ERR: Player does not own a ship named 'Barge'" },
      /* Two utility slots take the modification; the third is not fitted. */
      { "return player.shipOutfitAdd('Tester', mod, 3)", "2" },
      { "local o = player.shipOutfits('Tester') return #o, o[1] == mod", "2|true" },
      { "return player.numOutfit(mod), player.numOutfit(mod, true)", "2|0" },
      { "return player.shipOutfitRm('Tester', mod)", "1" },
      /* Too much CPU stops the fitting, unless forced. */
      { "return player.shipOutfitAdd('Tester', hog), player.shipOutfitAdd('Tester', hog, 1, true)",
        "0|1" },
      /* Every slot that is not a core slot counts. */
      { "return player.shipOutfitRm('Tester', 'all'), #player.shipOutfits('Tester')", "8|0" },
      { "player.outfitAdd(mod, 3) return player.numOutfit(mod, true), #player.outfits()", "3|1" },
      { "player.outfitRm(mod, 2) return player.numOutfit(mod, true)", "1" },
      { "player.outfitRm('all') return #player.outfits()", "0" },
      { "player.outfitRm()", "ERR: t:1: Too few arguments for playerL_outfitRm." },
      /* Storage stops at its most, however the counts are given. */
      { "player.outfitAdd(mod, 1e9) player.outfitAdd(mod, 2^31 - 1) player.outfitAdd(mod, 2^63)\n"
        "return player.numOutfit(mod, true), player.numOutfit(mod)",
        "1073741824|1073741824" },
      { "player.outfitAdd(mod, -5) player.outfitAdd(mod, 0/0) return player.numOutfit(mod, true)",
        "1073741824" },
      { "player.outfitRm('all') return #player.outfits()", "0" },
   };
   // The storage limit is 2^30, or 1073741824. The first 1e9 fits below it, and the next two
   // amounts would overflow a 32-bit count if they were simply added. A negative amount or NaN
   // leaves the stock unchanged.
   EXPECT_LUA_CASES( env, cases );
}

// An unknown name raises an error rather than giving false, so a misspelt mission is not taken for
// one that was not done. These functions only ask, so a read-only environment is enough.
TEST_F( QluaPlayerShip, FinishedMissionsAndEventsNeedKnownNames )
{
   qlua_env      env     = stdEnv( 0 );
   const LuaCase cases[] = {
      { "return player.misnActive('Ghost run')", "ERR: Mission 'Ghost run' not found in stack" },
      { "return player.misnDone('Ghost run')", "ERR: Mission 'Ghost run' not found in stack" },
      { "return player.evtActive('Comet')", "ERR: Event 'Comet' not found in stack" },
      { "return player.evtDone('Comet')", "ERR: Event 'Comet' not found in stack" },
   };
   EXPECT_LUA_CASES( env, cases );
}

/* Naming a new ship through the real dialogue, answered as a player would. */
class PlayerNaming : public DialogueLoop {
protected:
   Ship *hull;

   void SetUp() override
   {
      DialogueLoop::SetUp();
      // This fixture comes from DialogueLoop, so it starts the Lua state itself and closes it in
      // TearDown(), after the pilot and hull are freed.
      lua_init();
      hull     = fx_ship( 1, 1, 1 );
      player.p = fx_pilot( hull );
   }
   void TearDown() override
   {
      player_freePossessions();
      fx_pilotFree( player.p );
      player.p = NULL;
      fx_shipFree( hull );
      lua_exit();
      DialogueLoop::TearDown();
   }
};

TEST_F( PlayerNaming, TakenNameIsAskedAgainAndCancelStops )
{
   qlua_env env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   lua_pushship( qorvL, hull );
   lua_setglobal( qorvL, "hull" );
   std::string alert;
   int         asked = 0;
   // Watches the windows while addShip() is still waiting inside the script. The first message
   // text is kept, as that window is gone by the time the call returns. An input window is counted
   // when its id changes, so one that stays open for many frames counts once.
   onFrame           = [&]( void ) {
      unsigned int wid = window_get( "dlgMsg" );
      if ( wid != 0 && alert.empty() )
         alert = window_getwgt( wid, "txtMsg" )->dat.txt.text;
      static unsigned int last = 0;
      unsigned int        in   = window_get( "dlgInput" );
      if ( in != 0 && in != last )
         asked++;
      last = in;
   };
   // The input has to be lined up before the script runs, because addShip() does not return until
   // the dialogue is finished.
   play( { {},
           { dlgtest_typed( "Tester" ) }, /* The flown ship's name. */
           { dlgtest_key( SDLK_RETURN ) },
           {},
           { dlgtest_key( SDLK_RETURN ) }, /* Closes the refusal. */
           {},
           { dlgtest_key( SDLK_ESCAPE ) } } );
   LogCapture  log;
   const char *code = "return player.addShip(hull)";
   ASSERT_EQ( qlua_dobufenv( env, code, strlen( code ), "=t" ), 0 );
   EXPECT_EQ( lua_gettop( qorvL ), 0 ); /* No name: no ship. */
   lua_settop( qorvL, 0 );
   EXPECT_EQ( alert, "Please do not give the ship the same name as another of your ships." );
   // Once for the first question and once more after the refusal.
   EXPECT_EQ( asked, 2 );
   EXPECT_TRUE( log.contains( "Naming the new 'Fixture' was cancelled: no ship was given." ) );
   EXPECT_EQ( array_size( player_stack ), 0 );
   // Escape must cancel the naming without asking the game to quit.
   EXPECT_EQ( quit, 0 );
   qlua_freeEnv( env );
}
