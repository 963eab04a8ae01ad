/*
 * Script module pilot: the handle and its basic methods on a live, a dead and
 * a vanished pilot.
 */
#include "data/qlua/testenv.h"
#include "qlua_pilot_fixture.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "outfit.h"
#include "player.h"
#include "qlua_outfit.h"
#include "qlua_faction.h"
#include "qlua_pilot.h"

// Builds its pilots by hand, without the shared fixture: Hero is live and the player's, Wreck is
// dead, Shade is hidden. A test first makes its environment, which registers the module, then
// calls pushHandles to publish the pilots as Lua globals. The fourth handle, Gone, has an id that
// no pilot bears, to check how methods treat a pilot that has left.
class QluaPilotTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      pilot_stack = array_create( Pilot * );
      addPilot( 1, "Hero", -1 );
      addPilot( 2, "Wreck", PILOT_DEAD );
      addPilot( 3, "Shade", PILOT_HIDE );
   }
   void TearDown() override
   {
      // The pilots go while the base fixture is still up; its own teardown comes after, in the
      // reverse order of SetUp.
      pilots_free();
      LuaEnvTest::TearDown();
   }
   void addPilot( unsigned int id, const char *name, int flag )
   {
      // Pilot and name come from the heap because pilots_free releases them. Zeroed memory leaves
      // the pilot with no outfits, weapon sets or leader.
      Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id    = id;
      p->name  = strdup( name );
      p->solid = solid_create( 1., 0., NULL, NULL, 0 );
      // A negative flag means none, since 0 has to stay usable as a flag number.
      if ( flag >= 0 )
         pilot_setFlag( p, flag );
      array_push_back( &pilot_stack, p );
      if ( id == 1 )
         player.p = p; /* Id 1 is always the player's pilot. */
   }
   /* Handles need the module's metatable: push them after registering it. */
   void pushHandles( void )
   {
      const char *names[] = { "Hero", "Wreck", "Shade", "Gone" };
      for ( unsigned int id = 1; id <= 4; id++ ) {
         // The fourth handle gets id 9, which no test here gives to a pilot.
         lua_pushpilot( qorvL, id == 4 ? 9 : id );
         lua_setglobal( qorvL, names[id - 1] );
      }
   }
};

TEST_F( QluaPilotTest, Handles )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   // A dead or hidden pilot does not exist for scripts, yet its handle still works, as Shade's
   // name shows. A handle to a vanished pilot can be compared and asked whether it exists, but
   // other methods raise an error. Lua tries __eq only between two values of the same type, so the
   // check of a number has to call it by name.
   const LuaCase cases[] = {
      { "return Hero:name(), Hero:id(), Hero:exists()", "Hero|1|true" },
      { "return Wreck:exists(), Shade:exists(), Shade:name()", "false|false|Shade" },
      { "return Gone:exists(), Gone == Gone, Hero == Wreck", "false|true|false" },
      { "return Gone:name()", "ERR: Pilot is invalid." },
      { "return pilot.exists(1)",
        "ERR: bad argument #1 to '?' (pilot expected, got number)" },
      { "return pilot.__eq(Hero, 1)",
        "ERR: bad argument #2 to '?' (pilot expected, got number)" },
   };
   EXPECT_LUA_CASES( env, cases );
}

/* Sets the figures the queries read on a pilot of the fixture. */
static Pilot *pilotSetup( unsigned int id )
{
   Pilot *p            = pilot_get( id );
   // Armour and shield both stand at 25 percent. Stress is given as a share of the current armour,
   // not of its maximum: 15 / 30 is 50 percent, in points mode too.
   p->armour           = 30.;
   p->armour_max       = 120.;
   p->shield           = 50.;
   p->shield_max       = 200.;
   p->stress           = 15.;
   p->energy           = 40.;
   p->energy_max       = 160.;
   p->heat_T           = 310.;
   // 250 of fuel at 100 a jump gives 2 whole jumps; the rest is not counted.
   p->fuel             = 250.;
   p->fuel_max         = 400.;
   p->fuel_consumption = 100.;
   // Scripts get thrust divided by mass, 300 / 10 = 30, and angles in degrees, so a turn of pi
   // reads as 180 and a direction of pi / 2 as 90.
   p->thrust           = 300.;
   p->speed            = 90.;
   p->turn             = M_PI;
   p->cpu              = 7;
   p->cpu_max          = 20;
   p->lockons          = 2;
   p->solid->mass      = 10.;
   p->solid->dir       = M_PI / 2.;
   p->solid->pos       = { 3., 4. };
   // Targeting itself is how a pilot without a target is stored, so target() gives nil until a
   // test sets another id.
   p->target           = id;
   return p;
}

TEST_F( QluaPilotTest, Queries )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   Pilot *hero         = pilotSetup( 1 );
   hero->target        = 2;
   Pilot *wreck        = pilotSetup( 2 );
   // Three zeros that would otherwise be divisors. Without armour, stress reads as 100; without an
   // energy maximum, energy reads as 0; without fuel consumption, the number of jumps is -1.
   wreck->armour       = 0.;
   wreck->energy_max   = 0.;
   wreck->fuel_consumption = 0.;
   pilot_setFlag( wreck, PILOT_DISABLED );
   pilot_setFlag( wreck, PILOT_HOSTILE );
   pilotSetup( 3 )->target = 9; /* Targets a pilot that is gone. */
   // The flags table has a fixed set of 36 keys, so a new flag changes that count. 'dead' is not
   // among them and reads as nil, while a known flag that is off, such as 'carried', reads as
   // false. A dead pilot can still be returned as a target, but one that is gone gives nil.
   const LuaCase cases[] = {
      { "return Hero:target() == Wreck, Wreck:target(), Shade:target()", "true|nil|nil" },
      { "return Hero:health()", "25|25|50|false" },
      { "return Hero:health(true)", "30|50|50|false" },
      { "return Wreck:health()", "0|25|100|true" },
      { "return Hero:energy(), Hero:energy(true), Wreck:energy()", "25|40|0" },
      { "return Hero:temp(), Hero:mass(), Hero:dir(), Hero:ew(), Wreck:ew()",
        "310|10|90|0|0" },
      { "local v = Hero:pos() return v:get()", "3|4" },
      { "return Hero:lockon(), Hero:cooldown()", "2|false|false" },
      { "local s = Hero:stats() return s.cpu, s.cpu_max, s.thrust, s.turn, s.speed_max, s.jumps",
        "7|20|30|180|100|2" },
      { "return Wreck:stats().jumps", "-1" },
      { "local n = 0 for k in pairs(Hero:flags()) do n = n + 1 end return n", "36" },
      { "local f = Wreck:flags() return f.disabled, f.hostile, f.carried, f.dead",
        "true|true|false|nil" },
      { "return Wreck:getPrefix()", "#I= " },
      { "return type(Hero:shipstat()), type(Hero:intrinsicGet())", "table|table" },
      { "return Gone:health()", "ERR: Pilot is invalid." },
      { "return Gone:stats()", "ERR: Pilot is invalid." },
      { "return Hero:inrange(Gone)", "ERR: Pilot is invalid." },
      { "return Hero:inrange(3)",
        "ERR: bad argument #2 to '?' (pilot expected, got number)" },
      { "return pilot.temp()", "ERR: bad argument #1 to '?' (pilot expected, got no value)" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaPilotTest, UnknownShipStat )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   // Has to exist before the call, because an unknown stat raises no Lua error: the script gets
   // nil and the reason appears only in the log, as two messages.
   LogCapture log;
   EXPECT_EQ( run( env, "return Hero:shipstat('no_such_stat')" ), "nil" );
   EXPECT_TRUE( log.contains( "No ship stat matching 'no_such_stat'" ) );
   EXPECT_TRUE( log.contains( "Unknown ship stat type 'no_such_stat'!" ) );
}

TEST_F( QluaPilotTest, Leaders )
{
   // Writable, because setLeader changes the pilots.
   qlua_env env = stdEnv( 1 );
   addPilot( 5, "Alpha", -1 );
   addPilot( 6, "Beta", -1 );
   pushHandles();
   // pushHandles publishes only its four fixed names, so the two extra pilots need their own
   // globals.
   lua_pushpilot( qorvL, 5 );
   lua_setglobal( qorvL, "Alpha" );
   lua_pushpilot( qorvL, 6 );
   lua_setglobal( qorvL, "Beta" );
   LogCapture log;
   // Each row builds on the one before. Beta follows Alpha and Alpha follows Hero, so leader()
   // gives the next pilot up and leader(true) the top of the chain. Once Alpha leaves Hero, the
   // top for Beta becomes Alpha, though Beta itself was not touched.
   const LuaCase cases[] = {
      { "return Alpha:leader(), Alpha:leader(true)", "nil|nil" },
      { "Beta:setLeader(Alpha) Alpha:setLeader(Hero) return Beta:leader() == Alpha, "
        "Beta:leader(true) == Hero",
        "true|true" },
      /* Hero -> Alpha -> Beta would close a loop: refused, nothing changes. */
      { "Hero:setLeader(Beta) return Hero:leader(), Beta:leader(true) == Hero", "nil|true" },
      { "Alpha:setLeader(Alpha) return Alpha:leader() == Hero", "true" },
      { "Alpha:setLeader(nil) return Alpha:leader(), Beta:leader(true) == Alpha", "nil|true" },
      /* A dead or hidden leader is no leader. */
      { "Beta:setLeader(Wreck) return Beta:leader(), Beta:leader(true)", "nil|nil" },
      { "Beta:setLeader(Shade) return Beta:leader()", "nil" },
      { "pilot.setLeader(Beta)", "ERR: t:1: bad argument #2 to 'setLeader' (pilot expected, got no value)" },
      { "Beta:setLeader(Gone)", "ERR: t:1: Pilot is invalid." },
   };
   EXPECT_LUA_CASES( env, cases );
   // A refused loop is only logged, so the script goes on without an error and has to read
   // leader() to notice.
   EXPECT_TRUE( log.contains( "the chain of leaders would loop" ) );
   /* Each leader lists a follower once, and a pilot that left is dropped. */
   EXPECT_EQ( array_size( pilot_get( 1 )->escorts ), 0 );
   // Beta ended up with Shade, and the two failed calls after that changed nothing. The hidden
   // pilot does keep Beta in its escorts, although leader() reports nil. Wreck's list is empty
   // again because Beta moved on.
   EXPECT_EQ( array_size( pilot_get( 3 )->escorts ), 1 );
   EXPECT_EQ( array_size( pilot_get( 2 )->escorts ), 0 );

   /* A loop made behind the module's back still ends. */
   pilot_get( 5 )->parent = 6;
   pilot_get( 6 )->parent = 5;
   EXPECT_EQ( run( env, "return Alpha:leader(true) == Beta, Beta:leader(true) == Alpha" ),
              "true|true" );
}

TEST_F( QluaPilotTest, SetLeaderNeedsWrite )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   // nil is a valid argument, so the error can come only from the test for write access.
   EXPECT_EQ( run( env, "Hero:setLeader(nil)" ),
              "ERR: t:1: Cannot call pilotL_setLeader in read-only environment." );
}

TEST_F( QluaPilotTest, WeaponSetsAndOutfitsOfABareHull )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   // A pilot without weapon sets or slots gives empty lists, not nil, and a set number beyond the
   // range is answered like an unused set. Only a wrong type or an unknown slot name is an error.
   const LuaCase cases[] = {
      { "local name, list = Hero:weapset() return name, #list", "Unused|0" },
      { "local name, list = Hero:weapset(99) return name, #list", "Unused|0" },
      { "local name, list = Hero:weapset(true) return #list", "0" },
      { "return #Hero:outfits(), #Hero:outfits('weapon')", "0|0" },
      { "return Hero:outfits('engine')", "ERR: Unknown slot type 'engine'" },
      { "return Hero:weapset('x')", "ERR: Invalid parameter for pilotL_weapset." },
      { "return Gone:weapset()", "ERR: Pilot is invalid." },
   };
   EXPECT_LUA_CASES( env, cases );
}

/* Fitting and stripping a small in-memory hull: two structure slots (the
 * second a required core), one utility slot. */
TEST_F( QluaPilotTest, OutfitAddAndRemove )
{
   // Hull and outfit live on the stack of this test while the pilot points to them, so the pilot
   // must be freed before the test returns.
   Ship   ship    = {};
   Outfit plating = {};
   plating.name       = (char *)"Plating";
   plating.type       = OUTFIT_TYPE_MODIFICATION;
   plating.slot.type  = OUTFIT_SLOT_STRUCTURE;
   plating.slot.size  = OUTFIT_SLOT_SIZE_SMALL;
   ship.name          = (char *)"Test Hull";
   ship.mass          = 64.;
   ss_statsInit( &ship.stat_values );
   ship.slots_structure = array_create( ShipSlot );
   ship.slots_utility   = array_create( ShipSlot );
   ship.slots_weapon    = array_create( ShipSlot );
   // One slot serves as a pattern: array_push_back copies it, so it can be changed and pushed
   // again.
   ShipSlot s           = {};
   s.slot.type          = OUTFIT_SLOT_STRUCTURE;
   s.slot.size          = OUTFIT_SLOT_SIZE_SMALL;
   array_push_back( &ship.slots_structure, s );
   s.required = 1;
   array_push_back( &ship.slots_structure, s );
   // Has to be taken back, or the utility slot would be a core too and 'cores' would count two
   // slots instead of one.
   s.required  = 0;
   s.slot.type = OUTFIT_SLOT_UTILITY;
   array_push_back( &ship.slots_utility, s );

   qlua_env env = stdEnv( 1 );
   char     noflags[PILOT_FLAGS_MAX] = {};
   Vec2     zero                     = {};
   // Set before pilot_create so that the new pilot takes neither an id of the fixture's pilots, 1
   // to 3, nor 9, which Gone needs to stay free.
   pilot_id                          = 10;
   unsigned int id = pilot_create( &ship, "Fitter", 0, NULL, 0., &zero, &zero, noflags, 0, -1 );
   // Stops the test at once, since everything after it needs the pilot.
   ASSERT_NE( id, 0u );
   lua_pushpilot( qorvL, id );
   lua_setglobal( qorvL, "Fitter" );
   lua_pushoutfit( qorvL, &plating );
   lua_setglobal( qorvL, "Plating" );
   // The rows run in order. Three platings are asked for and two fit, as the utility slot does not
   // take a structure outfit. outfitRm with an outfit removes one piece by default. 'all' then
   // reports 2, for the plain structure slot and the utility slot, but leaves the plating in the
   // core slot, which only 'cores' takes out.
   const LuaCase cases[] = {
      /* Three asked, two structure slots free. */
      { "return Fitter:outfitAdd(Plating, 3, true), #Fitter:outfits('structure')", "2|2" },
      { "return Fitter:outfitAdd(Plating, 1, true)", "0" },
      { "return Fitter:outfitRm(Plating), #Fitter:outfits()", "1|1" },
      /* Every non-core slot counts, empty or not. */
      { "return Fitter:outfitRm('all'), #Fitter:outfits()", "2|1" },
      { "return Fitter:outfitRm('cores'), #Fitter:outfits()", "1|0" },
      { "return Fitter:outfitAdd(Plating, 0)", "0" },
   };
   EXPECT_LUA_CASES( env, cases );
   // Frees the pilot while ship and plating still exist. TearDown calls pilots_free once more, so
   // it is given a fresh, empty stack.
   pilots_free();
   pilot_stack = array_create( Pilot * );
   array_free( ship.slots_structure );
   array_free( ship.slots_utility );
   array_free( ship.slots_weapon );
}

/* Every row of the module, under its script name. */
TEST_F( QluaPilotTest, EveryMethodIsRegistered )
{
   static const char *const names[] = {
      /* handle and spawning */
      "add", "choosePoint", "get", "getHostiles", "getVisible", "rm", "clear", "toggleSpawn",
      "__eq", "id", "exists", "name",
      /* queries */
      "target", "inrange", "nav", "pos", "vel", "dir", "ew", "temp", "mass", "cooldown",
      "faction", "spaceworthy", "health", "energy", "lockon", "stats", "shipstat",
      "intrinsicGet", "colour", "getPrefix", "hostile", "flags", "ship",
      /* weapon sets and outfits */
      "activeWeapset", "weapset", "weapsetType", "weapsetHeat", "actives", "outfits", "ammo",
      "outfitByID", "outfitAdd", "outfitRm", "outfitEquipDefaults", "fillAmmo",
      /* cargo and credits */
      "cargoFree", "cargoHas", "cargoAdd", "cargoRm", "cargoList", "pay", "credits", "value",
      /* state changes and flags */
      "rename", "setTarget", "setPos", "setVel", "setDir", "setFaction", "setHostile",
      "setFriendly", "setTemp", "setHealth", "setEnergy", "setFuel", "setSpeedLimit",
      "setCooldown", "disable", "setNoBoard", "setNoDisable", "setNoClear", "setNoLand",
      "setNoJump", "setNoDeath", "setActiveBoard", "setHilight", "setVisible", "setVisplayer",
      "setNoRender", "setInvisible", "setHide", "setInvincPlayer", "setInvincible",
      "intrinsicReset", "intrinsicSet",
      /* AI control and manual tasks */
      "changeAI", "control", "memory", "task", "taskname", "taskdata", "taskClear", "idle",
      "moveto", "face", "brake", "follow", "attack", "runaway", "gather", "localjump",
      "hyperspace", "land",
      /* communication, leaders and hooks */
      "hailPlayer", "msg", "broadcast", "comm", "leader", "setLeader", "followers", "hookClear",
   };
   // A new method needs its name in the list and both counts raised. The list must hold no name
   // twice: the totals would still agree while one method went unchecked.
   ASSERT_EQ( sizeof( names ) / sizeof( names[0] ), 113u );
   qlua_env env = stdEnv( 0 );
   for ( const char *n : names )
      EXPECT_EQ( run( env, std::string( "return type(pilot." ) + n + ")" ), "function" ) << n;
   /* Nothing more than those. */
   EXPECT_EQ( run( env, "local n = 0 for k, v in pairs(pilot) do "
                        "if type(v) == 'function' then n = n + 1 end end return n" ),
              "113" );
}

/* Finding, removing and spawning pilots among Alpha, Beta and Gamma ships. */
class QluaPilotFindTest : public QluaPilotFixture {
protected:
   // A1, G2 and Hero stand at the origin, so a ship's x is also its distance from A1: B1 at 50, G1
   // at 100, GFar at 50000. G2 is disabled, to show which calls leave such ships out.
   Pilot *hero, *a1, *b1, *g1, *g2, *gFar;
   // space_spawn is a global that outlives the test, so its value is kept here and put back in
   // TearDown.
   int    spawn;
   void   SetUp() override
   {
      QluaPilotFixture::SetUp();
      spawn = space_spawn;
      hero  = addPilot( 1, "Hero", FACTION_PLAYER );
      a1    = addPilot( 2, "A1", alpha );
      b1    = addPilot( 3, "B1", beta, 50., 0. );
      g1    = addPilot( 4, "G1", gamma, 100., 0. );
      g2    = addPilot( 5, "G2", gamma, 0., 0. );
      gFar  = addPilot( 6, "GFar", gamma, 50000., 0. );
      pilot_setFlag( g2, PILOT_DISABLED );
      addGone();
      lua_pushfaction( qorvL, alpha );
      lua_setglobal( qorvL, "fa" );
   }
   void TearDown() override
   {
      space_spawn = spawn;
      QluaPilotFixture::TearDown();
   }
   /* The names of the pilots a call returns, joined by spaces. */
   std::string names( const char *call )
   {
      // Runs in the read-only environment, so it also shows that the search methods need no write
      // access. The names keep the order of the returned list, and a pilot returned twice appears
      // twice.
      return run( ro, std::string( "local t = {} for _, p in ipairs(" ) + call +
                         ") do t[#t + 1] = p:name() end return table.concat(t, ' ')" );
   }
};

TEST_F( QluaPilotFindTest, GetByFaction )
{
   // A pilot marked for deletion is left out of every list below, even though it is still on the
   // stack.
   pilot_setFlag( b1, PILOT_DELETE );
   // Disabled ships such as G2 are listed only when the second argument is true. A faction handle
   // given twice returns its pilots twice, hence the two A1. Gamma's ships come once, from the
   // handle: the plain string in the table adds nothing.
   const struct {
      const char *call, *names;
   } cases[] = {
      { "pilot.get()", "Hero A1 G1 GFar" },
      { "pilot.get(nil, true)", "Hero A1 G1 G2 GFar" },
      { "pilot.get(fa)", "A1" },
      { "pilot.get({ fa, 'Gamma', fa, faction.get('Gamma') }, true)", "A1 A1 G1 G2 GFar" },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( names( c.call ), c.names ) << c.call;
   EXPECT_EQ( run( ro, "pilot.get(5)" ), "ERR: t:1: Invalid parameter for pilotL_getPilots." );
}

TEST_F( QluaPilotFindTest, Hostiles )
{
   pilot_setFlag( b1, PILOT_HOSTILE );
   // Without a range, or with -1, distance does not matter, and true leaves out disabled ships.
   // The limit itself is included: 100 still finds G1 at exactly 100, and 0 finds G2 on the same
   // spot. The square of 50001 is 2500100001, above the 2147483647 a 32-bit int holds, so the
   // comparison needs a wider type.
   const struct {
      const char *call, *names;
   } cases[] = {
      { "A1:getHostiles()", "G1 G2 GFar" },
      { "A1:getHostiles(-1, true)", "G1 GFar" },
      { "A1:getHostiles(100)", "G1 G2" },
      { "A1:getHostiles(0)", "G2" },
      /* A range whose square does not fit an int still reaches that far. */
      { "A1:getHostiles(50001)", "G1 G2 GFar" },
      { "A1:getHostiles(1e9)", "G1 G2 GFar" },
      /* The player's enemies: by standing, and ships flagged hostile. */
      { "Hero:getHostiles()", "B1 G1 G2 GFar" },
      /* Only the player's side looks at the flag. */
      { "B1:getHostiles()", "" },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( names( c.call ), c.names ) << c.call;
}

TEST_F( QluaPilotFindTest, Visible )
{
   pilot_setFlag( b1, PILOT_INVISIBLE );
   // A1 is in its own list. B1 drops out for its flag and GFar for its distance.
   EXPECT_EQ( names( "A1:getVisible()" ), "Hero A1 G1 G2" );
   EXPECT_EQ( names( "A1:getVisible(true)" ), "Hero A1 G1" );
   // The flag makes the ship seen at any distance, so GFar appears although it has not moved.
   pilot_setFlag( gFar, PILOT_VISIBLE );
   EXPECT_EQ( names( "A1:getVisible(true)" ), "Hero A1 G1 GFar" );
}

TEST_F( QluaPilotFindTest, RemoveAndClear )
{
   pilot_setFlag( g1, PILOT_PERSIST );
   pilot_setFlag( g2, PILOT_NOCLEAR );
   // A removed pilot stops existing for scripts at once, within the same chunk. clear() spares the
   // player and ships with PILOT_PERSIST; PILOT_NOCLEAR does not keep G2 from it.
   const LuaCase cases[] = {
      { "Hero:rm()", "ERR: t:1: Trying to remove the bloody player!" },
      { "B1:rm() return B1:exists()", "false" },
      { "Gone:rm()", "ERR: t:1: Pilot is invalid." },
      { "pilot.clear() return Hero:exists(), G1:exists(), G2:exists(), A1:exists()",
        "true|true|false|false" },
   };
   EXPECT_LUA_CASES( env, cases );
   // A1 was cleared above, yet the error is about the environment: write access is tested before
   // the pilot is looked up.
   EXPECT_EQ( run( ro, "A1:rm()" ), "ERR: t:1: Cannot call pilotL_remove in read-only environment." );
   EXPECT_EQ( run( ro, "pilot.clear()" ),
              "ERR: t:1: Cannot call pilotL_clear in read-only environment." );
}

TEST_F( QluaPilotFindTest, ToggleSpawn )
{
   // A known start, as the first call without an argument flips the value: 1 gives false, then
   // true. A boolean sets it instead.
   space_spawn = 1;
   const LuaCase cases[] = {
      { "return pilot.toggleSpawn(), pilot.toggleSpawn()", "false|true" },
      { "return pilot.toggleSpawn(false), pilot.toggleSpawn(true)", "false|true" },
      { "return pilot.toggleSpawn('Alpha')", "true" },
      { "return pilot.toggleSpawn({})", "ERR: Invalid parameter for pilotL_toggleSpawn." },
   };
   EXPECT_LUA_CASES( env, cases );
   // With a faction the call flips the mark on that faction's presence in the current system. It
   // still returned true, so the result does not tell whether this faction is switched off.
   EXPECT_TRUE( cur_system->presence[0].disabled );
   EXPECT_EQ( run( env, "return pilot.toggleSpawn(fa, true)" ), "true" );
   EXPECT_FALSE( cur_system->presence[0].disabled );
   EXPECT_EQ( run( ro, "pilot.toggleSpawn()" ),
              "ERR: t:1: Cannot call pilotL_toggleSpawn in read-only environment." );
}
