/*
 * Script module pilot: manual control, AI profiles and memory, and the
 * manual tasks.
 */
#include "qlua_pilot_fixture.h"
#include "ai_fixture.h"

#include "qlua_planet.h"
#include "qlua_system.h"

// Calls the pilot script functions for manual control, tasks, profiles and memory from Lua, then
// checks both the text they return and the pilot structs behind them. SetUp builds on the shared
// fixture and gives scripts four pilots plus the systems and planet they name in orders. Most of
// the tests run tables of snippets in order on those same pilots, so a row can depend on the state
// that earlier rows left. The last test uses another fixture with the game's own profiles and lets
// the AI think through real orders.
class QluaPilotAiTest : public QluaPilotFixture {
protected:
   Pilot *hero, *ship, *bare, *foe;
   void   SetUp() override
   {
      // Must come first: it creates the Lua state, factions, profiles, universe and pilot stack
      // that the lines below use.
      QluaPilotFixture::SetUp();
      hero = addPilot( 1, "Hero", FACTION_PLAYER, 0., 0., "dummy" );
      ship = addPilot( 2, "Ship", alpha, 0., 0., "steer" );
      // Without a profile Bare has no task functions or memory, which the "does not have AI" rows
      // rely on.
      bare = addPilot( 3, "Bare", alpha );
      // Foe's faction is an enemy of Ship's and it stands 300 away, so an attack order without a
      // target finds it.
      foe  = addPilot( 4, "Foe", gamma, 300., 0., "dummy" );
      // The number is an index into the fixture's systems: 0 is Aro, the current one, so 1 is
      // Brel, 2 Cay and 3 Dun.
      lua_pushsystem( qorvL, 1 );
      lua_setglobal( qorvL, "brel" );
      lua_pushsystem( qorvL, 2 );
      lua_setglobal( qorvL, "cay" );
      lua_pushsystem( qorvL, 3 );
      lua_setglobal( qorvL, "dun" );
      lua_pushplanet( qorvL, 0 );
      lua_setglobal( qorvL, "dock" );
      addGone();
   }
};

/* Each task row queues the right task with the right data. */
TEST_F( QluaPilotAiTest, TaskRows )
{
   // Needed before any row: task orders on a pilot that is not under manual control raise an
   // error.
   ASSERT_EQ( run( env, "Ship:control()" ), "" );
   // An omitted argument and an explicit nil differ: moveto(v, false) queues __moveto_nobrake, but
   // moveto(v, false, nil) queues __moveto_nobrake_raw. The land row accepts any spot up to 50
   // from the centre, which is Dock's radius.
   const LuaCase cases[] = {
      { "Ship:moveto(vec2.new(1, 2)) local n, d = Ship:task() return n, d:get()",
        "__moveto_precise|1|2" },
      { "Ship:moveto(vec2.new(), false) return Ship:taskname()", "__moveto_nobrake" },
      { "Ship:moveto(vec2.new(), false, nil) return Ship:taskname()", "__moveto_nobrake_raw" },
      { "Ship:moveto(vec2.new(), false, true) return Ship:taskname()", "__moveto_nobrake" },
      { "Ship:face(Foe) return Ship:taskname(), Ship:taskdata() == Foe", "__face|true" },
      { "Ship:face(vec2.new(5, 0), true) return Ship:taskname(), Ship:taskdata():get()",
        "__face_towards|5|0" },
      { "Ship:brake() return Ship:task()", "brake" },
      { "Ship:follow(Hero, true) return Ship:taskname(), Ship:taskdata() == Hero",
        "follow_accurate|true" },
      { "Ship:attack() return Ship:taskname(), Ship:taskdata() == Foe", "attack_forced|true" },
      { "Ship:attack(Hero) return Ship:taskdata() == Hero", "true" },
      { "Ship:runaway(Foe, true) return Ship:taskname()", "__runaway_nojump" },
      { "Ship:gather() return Ship:taskname(), Ship:taskdata() == Ship", "gather|true" },
      { "Ship:localjump(7) return Ship:taskname(), Ship:taskdata()", "localjump|7" },
      { "Ship:hyperspace(brel) local n, j = Ship:task() return n, j:dest() == brel",
        "__hyperspace|true" },
      { "Ship:hyperspace(nil, true) return Ship:task()", "__hyperspace_shoot" },
      { "Ship:land(dock) local d = Ship:taskdata() "
        "return Ship:taskname(), d[1] == dock, d[2]:dist(dock:pos()) <= 50",
        "__land|true|true" },
   };
   /* Every row appends behind what is queued: clear between cases. */
   for ( const LuaCase &c : cases ) {
      EXPECT_EQ( run( env, std::string( "Ship:taskClear() " ) + c.code ), c.expect )
         << "snippet: " << c.code;
   }
   // addPilot starts nav_planet at -1, so 0 can only come from the orders above; planet 0 is Dock.
   EXPECT_EQ( ship->nav_planet, 0 );

   /* Tasks queue in order: the first one stays current. */
   EXPECT_EQ( run( env, "Ship:taskClear() Ship:brake() Ship:gather() return Ship:taskname()" ),
              "brake" );
   // With an empty queue task() returns no value at all; a returned nil would make the text
   // "true|nil".
   EXPECT_EQ( run( env, "Ship:taskClear() return Ship:idle(), Ship:task()" ), "true" );
}

// Runs in two stages, first without manual control and then with it, so each refusal has a single
// cause.
TEST_F( QluaPilotAiTest, TaskErrors )
{
   const LuaCase before[] = {
      { "Ship:brake()", "ERR: t:1: Pilot 'Ship' is not under manual control." },
      /* Nothing to attack: no task, no error, even without control. */
      { "Foe:setPos(vec2.new(1e7, 0)) Foe:attack() return Foe:idle()", "true" },
   };
   EXPECT_LUA_CASES( env, before );
   // The refused brake must not leave a task behind.
   EXPECT_EQ( ship->task, nullptr );

   // Bare accepts control even without a profile, so its errors below come from the missing AI and
   // not from missing control.
   ASSERT_EQ( run( env, "Ship:control() Hero:control(false) Bare:control()" ), "" );
   // Called with a dot, the pilot itself counts as argument 1, so the bad target is reported as
   // #2.
   const LuaCase cases[] = {
      { "Ship:hyperspace(dun)", "ERR: t:1: System 'Dun' is not adjacent to current system 'Aro'" },
      { "Ship:hyperspace(cay)", "ERR: t:1: Pilot 'Ship' can't jump out exit only jump 'Cay'" },
      { "Ship:follow(Gone)", "ERR: t:1: Pilot is invalid." },
      { "pilot.follow(Ship, 3)", "ERR: t:1: bad argument #2 to 'follow' (pilot expected, got number)" },
      { "pilot.moveto(Ship, 3)", "ERR: t:1: bad argument #2 to 'moveto' (vec2 expected, got number)" },
      /* A pilot with no profile has no task functions to run. */
      { "Bare:brake()", "ERR: t:1: Pilot does not have AI." },
      { "Bare:memory()", "ERR: t:1: Pilot does not have AI." },
      { "pilot.memory()", "ERR: t:1: pilot.memory requires 1 argument!" },
      /* The dummy profile knows no "follow". */
      { "Foe:control() Foe:follow(Hero)",
        "ERR: t:1: bad argument #4 to 'follow' (function expected, got nil)" },
   };
   EXPECT_LUA_CASES( env, cases );
   /* A failed jump leaves its task queued without data. */
   EXPECT_EQ( run( env, "return Ship:task()" ), "__hyperspace" );
   EXPECT_EQ( bare->task, nullptr );

   // The message carries the C function's name, which can differ from the script's in case:
   // taskClear is reported as pilotL_taskclear.
   const struct {
      const char *code, *func;
   } writes[] = {
      { "Ship:brake()", "pilotL_brake" },       { "Ship:memory()", "pilotL_memory" },
      { "Ship:control()", "pilotL_control" },   { "Ship:taskClear()", "pilotL_taskclear" },
      { "Ship:changeAI('steer')", "pilotL_changeAI" },
   };
   for ( const auto &w : writes )
      EXPECT_EQ( run( ro, w.code ),
                 std::string( "ERR: t:1: Cannot call " ) + w.func + " in read-only environment." );
   /* Reading tasks and jumping locally need no write access. */
   EXPECT_EQ( run( ro, "Ship:localjump() return Ship:idle()" ), "false" );
}

// Calling control() again keeps the queued brake. An explicit nil counts as false, so it ends
// control and empties the queue, while leaving the argument out switches control on.
TEST_F( QluaPilotAiTest, ControlKeepsOrDropsTasks )
{
   const LuaCase cases[] = {
      { "Ship:control() Ship:brake() Ship:control() return Ship:task()", "brake" },
      { "Ship:control(nil) return Ship:idle(), Ship:flags().manualcontrol", "true|false" },
      { "Ship:control(true) return Ship:flags().manualcontrol", "true" },
      /* The player's ship is flown by the "player" profile while steered. */
      { "Hero:control() return Hero:memory().steered", "true" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaPilotAiTest, ChangeAIAndMemory )
{
   // Lowered from 100 so that the last check can see it refilled.
   ship->armour = 1.;
   LogCapture log;
   // Changing the profile replaces the memory table: note is gone, yet created is 1 again. An
   // unknown profile returns false, but the pilot still ends up on "dummy".
   const LuaCase cases[] = {
      { "Ship:memory().note = 5 return Ship:memory().note, Ship:memory().created", "5|1" },
      { "return Ship:changeAI('steer'), Ship:memory().note, Ship:memory().created", "true|nil|1" },
      { "return Ship:changeAI('nosuch')", "false" },
   };
   EXPECT_LUA_CASES( env, cases );
   EXPECT_TRUE( log.contains( "AI Profile 'nosuch' not found, using dummy fallback." ) );
   EXPECT_STREQ( ship->ai->name, "dummy" );
   EXPECT_DOUBLE_EQ( ship->armour, ship->armour_max );
}

/* The game's own profiles know every manual task and run each without a
 * script error. */
class PackManualTasksTest : public AiFixture {
protected:
   const char *pack( void ) override { return TEST_DATA_DIR "/../../dat"; }
};

TEST_F( PackManualTasksTest, EveryFlyingProfileObeys )
{
   // The names the orders queue, with and without their optional flags. A profile lacking one
   // would make the order fail with "function expected, got nil", as "follow" does on the dummy
   // profile.
   static const char *const tasks[] = {
      "__moveto_precise", "__moveto_nobrake", "__moveto_nobrake_raw", "__face",
      "__face_towards", "brake", "follow", "follow_accurate", "attack_forced", "__runaway",
      "__runaway_nojump", "gather", "localjump", "__hyperspace", "__hyperspace_shoot",
      "__land", "__land_shoot",
   };
   // Keeps the loop below from passing merely because no profiles were loaded.
   ASSERT_GT( array_size( profiles ), 2 );
   for ( int i = 0; i < array_size( profiles ); i++ ) {
      if ( strcmp( profiles[i].name, "dummy" ) == 0 )
         continue;
      for ( const char *t : tasks ) {
         qlua_getenv( profiles[i].env, t );
         EXPECT_TRUE( lua_isfunction( qorvL, -1 ) ) << profiles[i].name << " " << t;
         // Takes the looked-up value off again, so the Lua stack does not grow with each name.
         lua_pop( qorvL, 1 );
      }
   }

   /* One think cycle of each order on a trader under control. */
   Pilot *other = pilot( 2, 300., 0., "trader" );
   // Scripts know the two traders as P2 and P3; P3 gets the orders and P2 serves as their target.
   Pilot *p     = pilot( 3, 0., 0., "trader" );
   (void)other;
   const char *orders[] = {
      "pilot.moveto(P3, vec2.new(500, 0))", "pilot.moveto(P3, vec2.new(500, 0), false)",
      "pilot.face(P3, P2)", "pilot.face(P3, vec2.new(0, 100), true)", "pilot.brake(P3)",
      "pilot.follow(P3, P2)", "pilot.attack(P3, P2)", "pilot.runaway(P3, P2)",
      "pilot.gather(P3)", "pilot.hyperspace(P3)", "pilot.land(P3)",
   };
   for ( const char *o : orders ) {
      // A fresh capture for each order, so an error is blamed on the order that caused it.
      LogCapture log;
      // Clearing first matters because new tasks go behind queued ones, and an unfinished earlier
      // order would otherwise stay current.
      ASSERT_EQ( run( p, std::string( "pilot.control(P3) pilot.taskClear(P3) " ) + o ), "" ) << o;
      // Three thinks of 0.1 each, so a task is also run again after its first call.
      for ( int k = 0; k < 3; k++ )
         ai_think( p, 0.1 );
      // Errors inside a task do not come back through ai_think; they are looked for in the log.
      EXPECT_FALSE( log.contains( "ai error" ) ) << o << ": " << log.err();
   }
   /* A ship at rest that is told to brake is done at once. */
   ASSERT_EQ( run( p, "pilot.taskClear(P3) pilot.brake(P3)" ), "" );
   ai_think( p, 0.1 );
   // A null current task means that a single think both ran the brake and removed it.
   EXPECT_EQ( ai_curTask( p ), nullptr );
}
