/*
 * Script module pilot: state changes, flag setters and intrinsic stats.
 */
#include "qlua_pilot_fixture.h"

#include <math.h>

// Three pilots stand 100 units apart: the player's Hero, Ship of a faction that is not hostile to
// the player by itself, and Foe of one that is. Scripts reach them by name, and Gone is a handle
// without a pilot. Tests change them through scripts and then check the C structures, so that a
// setter is not judged by its own getter alone.
class QluaPilotStateTest : public QluaPilotFixture {
protected:
   Pilot *hero, *ship, *foe;
   void   SetUp() override
   {
      QluaPilotFixture::SetUp();
      hero = addPilot( 1, "Hero", FACTION_PLAYER );
      ship = addPilot( 2, "Ship", beta, 100., 0. );
      foe  = addPilot( 3, "Foe", gamma, 200., 0. );
      addGone();
   }
};

/* How each setter reads its second argument. */
TEST_F( QluaPilotStateTest, FlagSettersAndTheirDefaults )
{
   const struct {
      const char *setter;
      int         flag;
   } setters[] = {
      { "setNoClear", PILOT_NOCLEAR },         { "setNoLand", PILOT_NOLAND },
      { "setNoJump", PILOT_NOJUMP },           { "setNoDeath", PILOT_NODEATH },
      { "setActiveBoard", PILOT_BOARDABLE },   { "setHilight", PILOT_HILIGHT },
      { "setVisible", PILOT_VISIBLE },         { "setVisplayer", PILOT_VISPLAYER },
      { "setNoRender", PILOT_NORENDER },       { "setInvisible", PILOT_INVISIBLE },
      { "setHide", PILOT_HIDE },               { "setInvincPlayer", PILOT_INVINC_PLAYER },
      { "setInvincible", PILOT_INVINCIBLE },
   };
   /* Nothing or nil sets, false clears, anything else sets. */
   const struct {
      // Appended after the pilot in a plain pilot.setX(Ship...) call, which is why each non-empty
      // entry starts with a comma.
      const char *args;
      int         set;
   } defaultOn[] = { { "", 1 }, { ", false", 0 }, { ", nil", 1 }, { ", false", 0 }, { ", 0", 1 } };
   // The rows depend on their order. Each ', false' clears the flag again, so that the ', nil' or
   // ', 0' after it is seen to set it and does not just find it set.
   for ( const auto &s : setters )
      for ( const auto &a : defaultOn ) {
         std::string code = std::string( "pilot." ) + s.setter + "(Ship" + a.args + ")";
         EXPECT_EQ( run( env, code ), "" ) << code;
         EXPECT_EQ( pilot_isFlag( ship, s.flag ), a.set ) << code;
         // These setters share one C function, so the error names that function whichever setter
         // was called.
         EXPECT_EQ( run( ro, code ),
                    "ERR: t:1: Cannot call pilotL_setFlagWrapper in read-only environment." );
      }

   /* No argument sets; otherwise the argument's truth, so nil clears. */
   const struct {
      const char *code;
      int         flag, set;
   } absentOn[] = {
      { "Ship:setNoBoard()", PILOT_NOBOARD, 1 },    { "Ship:setNoBoard(nil)", PILOT_NOBOARD, 0 },
      { "Ship:setNoBoard(1)", PILOT_NOBOARD, 1 },   { "Ship:setNoBoard(false)", PILOT_NOBOARD, 0 },
      { "Ship:setNoDisable()", PILOT_NODISABLE, 1 }, { "Ship:setNoDisable(nil)", PILOT_NODISABLE, 0 },
   };
   // Rows for one flag alternate between set and clear, so each starts from the opposite state and
   // a setter that did nothing would fail.
   for ( const auto &c : absentOn ) {
      EXPECT_EQ( run( env, c.code ), "" ) << c.code;
      EXPECT_EQ( pilot_isFlag( ship, c.flag ), c.set ) << c.code;
   }
}

TEST_F( QluaPilotStateTest, MotionNameAndFaction )
{
   // The rows run in order on the same ship. Angles are in degrees and wrap into one turn: -90
   // becomes 270 and 720 becomes 0, compared with a tolerance because of rounding. setFuel returns
   // the resulting fuel: true fills the tank to 300, false empties it, and numbers are held to
   // that range, so 1000 gives 300 and -3 gives 0.
   const LuaCase cases[] = {
      { "Ship:rename('Renamed') return Ship:name()", "Renamed" },
      { "Ship:setPos(vec2.new(3, 4)) return Ship:pos():get()", "3|4" },
      { "Ship:setVel(vec2.new(-1, 2)) return Ship:vel():get()", "-1|2" },
      { "Ship:setDir(-90) return math.abs(Ship:dir() - 270) < 1e-4", "true" },
      { "Ship:setDir(720) return math.abs(Ship:dir()) < 1e-4", "true" },
      { "Ship:setFaction('Gamma') return Ship:faction() == faction.get('Gamma')", "true" },
      { "Ship:setTarget(Foe) return Ship:target() == Foe", "true" },
      { "Ship:setTarget(nil) return Ship:target()", "nil" },
      { "Ship:setTarget(Gone)", "ERR: t:1: Pilot is invalid." },
      { "pilot.setPos(Ship, 3)", "ERR: t:1: bad argument #2 to 'setPos' (vec2 expected, got number)" },
      { "return Ship:setFuel(true), Ship:setFuel(false), Ship:setFuel(1000), Ship:setFuel(-3)",
        "300|0|300|0" },
      { "Ship:setFuel('x')", "ERR: t:1: Invalid parameter for pilotL_setFuel." },
   };
   EXPECT_LUA_CASES( env, cases );
   // Having no target is stored as the pilot's own id, which target() reports as nil. The failed
   // call with Gone has not changed it.
   EXPECT_EQ( ship->target, ship->id );

   /* setTarget changes state without the test; the rest make it. */
   EXPECT_EQ( run( ro, "Ship:setTarget(Foe)" ), "" );
   EXPECT_EQ( run( ro, "Ship:setPos(vec2.new())" ),
              "ERR: t:1: Cannot call pilotL_setPosition in read-only environment." );
}

TEST_F( QluaPilotStateTest, HealthEnergyHeatAndSpeed )
{
   // Energy is a percentage unless the second argument is true. 150 percent of 80 gives 120, above
   // the maximum, while 150 as a plain amount is cut to 80 and -5 is raised to 0.
   ship->energy_max = 80.;
   // A temperature of 100 is raised to 250. setHealth takes percentages but health(true) gives
   // armour and shield in points, so a shield of 20 percent reads as 10.
   const LuaCase cases[] = {
      { "Ship:setEnergy(150) return Ship:energy(true)", "120" },
      { "Ship:setEnergy(150, true) return Ship:energy(true)", "80" },
      { "Ship:setEnergy(-5, true) return Ship:energy(true)", "0" },
      { "Ship:setTemp(100) return Ship:temp()", "250" },
      { "Ship:setHealth(50, 20, 10) return Ship:health(true)", "50|10|10|false" },
      { "Ship:setSpeedLimit(30) return Ship:flags().disabled", "false" },
   };
   EXPECT_LUA_CASES( env, cases );
   EXPECT_DOUBLE_EQ( ship->speed_limit, 30. );
   EXPECT_TRUE( pilot_isFlag( ship, PILOT_HASSPEEDLIMIT ) );
   // A limit of 0 means no limit: the flag goes, and it is the flag that marks a limit as in
   // force.
   EXPECT_EQ( run( env, "Ship:setSpeedLimit(0)" ), "" );
   EXPECT_FALSE( pilot_isFlag( ship, PILOT_HASSPEEDLIMIT ) );
}

TEST_F( QluaPilotStateTest, DisableAndRevive )
{
   EXPECT_EQ( run( env, "Ship:disable()" ), "" );
   EXPECT_TRUE( pilot_isFlag( ship, PILOT_DISABLED ) );
   EXPECT_TRUE( pilot_isFlag( ship, PILOT_DISABLED_PERM ) );
   // Restoring health ends even a permanent disable. Both flags must go, or the ship would be left
   // marked as permanently disabled while it flies.
   EXPECT_EQ( run( env, "Ship:setHealth(100, 100)" ), "" );
   EXPECT_FALSE( pilot_isFlag( ship, PILOT_DISABLED ) );
   EXPECT_FALSE( pilot_isFlag( ship, PILOT_DISABLED_PERM ) );
   // With true the disable is temporary: the ship is disabled but without the permanent mark.
   EXPECT_EQ( run( env, "Ship:disable(true)" ), "" );
   EXPECT_TRUE( pilot_isFlag( ship, PILOT_DISABLED ) );
   EXPECT_FALSE( pilot_isFlag( ship, PILOT_DISABLED_PERM ) );

   /* A dying ship not yet removed stays in play. */
   pilot_setFlag( foe, PILOT_DEAD );
   pilot_setFlag( foe, PILOT_EXPLODED );
   EXPECT_EQ( run( env, "Foe:setHealth(100, 100)" ), "" );
   EXPECT_FALSE( pilot_isFlag( foe, PILOT_DEAD ) );
   EXPECT_FALSE( pilot_isFlag( foe, PILOT_EXPLODED ) );
   // exists() is false for a pilot marked dead, so true here shows that scripts can use the ship
   // again.
   EXPECT_EQ( run( env, "return Foe:exists()" ), "true" );
}

/* A hostile wreck brought back must leave the player's counters even. */
TEST_F( QluaPilotStateTest, ReviveKeepsTheEnemyCountsEven )
{
   EXPECT_EQ( run( env, "Ship:setHostile()" ), "" );
   EXPECT_EQ( player.enemies, 1 );
   EXPECT_EQ( run( env, "Ship:disable()" ), "" );
   EXPECT_EQ( player.enemies_disabled, 1 );
   // Revival has to take the ship out of the disabled count as well as clear its flags, or
   // enemies_disabled would stay at 1 with no disabled enemy left.
   EXPECT_EQ( run( env, "Ship:setHealth(100, 100)" ), "" );
   EXPECT_EQ( player.enemies, 1 );
   EXPECT_EQ( player.enemies_disabled, 0 );
}

TEST_F( QluaPilotStateTest, HostileFriendlyAndBribed )
{
   /* Once hostile, a second call changes no counter. */
   EXPECT_EQ( run( env, "Ship:setHostile() Ship:setHostile()" ), "" );
   EXPECT_EQ( player.enemies, 1 );
   EXPECT_TRUE( pilot_isFlag( ship, PILOT_HOSTILE ) );
   // Ship's faction does not hate the player, so dropping the flag is enough, and the counter goes
   // back down with it.
   EXPECT_EQ( run( env, "Ship:setHostile(false)" ), "" );
   EXPECT_EQ( player.enemies, 0 );
   EXPECT_FALSE( pilot_isFlag( ship, PILOT_HOSTILE ) );

   /* A ship of a faction that hates the player is bribed instead. */
   EXPECT_EQ( run( env, "Foe:setHostile(false) return Foe:hostile()" ), "false" );
   EXPECT_TRUE( pilot_isFlag( foe, PILOT_BRIBED ) );

   // Making a hostile ship friendly has to undo the hostility too, including its place in
   // player.enemies.
   EXPECT_EQ( run( env, "Ship:setHostile() Ship:setFriendly()" ), "" );
   EXPECT_TRUE( pilot_isFlag( ship, PILOT_FRIENDLY ) );
   EXPECT_FALSE( pilot_isFlag( ship, PILOT_HOSTILE ) );
   EXPECT_EQ( player.enemies, 0 );

   /* Turning friendliness off leaves hostility and bribes alone. */
   pilot_setFlag( foe, PILOT_FRIENDLY );
   EXPECT_EQ( run( env, "Foe:setFriendly(false)" ), "" );
   EXPECT_FALSE( pilot_isFlag( foe, PILOT_FRIENDLY ) );
   // The bribe dates from setHostile(false) above and outlives both changes of friendliness.
   EXPECT_TRUE( pilot_isFlag( foe, PILOT_BRIBED ) );
}

TEST_F( QluaPilotStateTest, CooldownWaitsForBraking )
{
   // A moving ship cannot start its cooldown at once. It brakes first, and PILOT_COOLDOWN_BRAKE
   // records that the cooldown is still to come.
   vect_cset( &ship->solid->vel, 100., 0. );
   EXPECT_EQ( run( env, "Ship:setCooldown()" ), "" );
   EXPECT_TRUE( pilot_isFlag( ship, PILOT_BRAKING ) );
   EXPECT_TRUE( pilot_isFlag( ship, PILOT_COOLDOWN_BRAKE ) );
   EXPECT_FALSE( pilot_isFlag( ship, PILOT_COOLDOWN ) );
   // Calling it off while the ship is still braking must drop that record, or the cooldown would
   // start once it stops.
   EXPECT_EQ( run( env, "Ship:setCooldown(false)" ), "" );
   EXPECT_FALSE( pilot_isFlag( ship, PILOT_COOLDOWN_BRAKE ) );
}

TEST_F( QluaPilotStateTest, IntrinsicStats )
{
   /* Adding to a multiplier compounds it; the fourth argument replaces. */
   const char *get = " return string.format('%.4g', Ship:intrinsicGet('armour_mod'))";
   // Values are percentages over a factor: 10 on top of 10 is 1.1 * 1.1 = 1.21, read as 21, and 5
   // on top of 5 is 1.05 * 1.05 = 1.1025, read as 10.25. The ship counts as the first argument, so
   // the true after a table in the second row is the third one and replaces nothing; the table
   // form needs a nil in between.
   const struct {
      const char *set, *expect;
   } cases[] = {
      { "Ship:intrinsicSet({ armour_mod = 10 })", "10" },
      { "Ship:intrinsicSet({ armour_mod = 10 }, true)", "21" },
      { "Ship:intrinsicSet('armour_mod', 5, true)", "5" },
      { "Ship:intrinsicSet('armour_mod', 5, nil)", "10.25" },
      { "Ship:intrinsicSet({ armour_mod = '7' }, nil, true)", "7" },
      { "Ship:intrinsicReset()", "0" },
   };
   // Each row starts from the value the row before it left, so they cannot be reordered.
   for ( const auto &c : cases )
      EXPECT_EQ( run( env, std::string( c.set ) + get ), c.expect ) << c.set;
   // { 5 } stores its value under the number 1, which is not a stat name. A numeric string such as
   // '7' passes as a number, a table does not.
   const LuaCase errors[] = {
      { "Ship:intrinsicSet({ 5 })",
        "ERR: t:1: bad argument #1 to 'intrinsicSet' (stat names must be strings)" },
      { "Ship:intrinsicSet({ armour_mod = {} })",
        "ERR: t:1: bad argument #1 to 'intrinsicSet' (stat values must be numbers)" },
   };
   EXPECT_LUA_CASES( env, errors );
   /* No read-write test for these two. */
   EXPECT_EQ( run( ro, "Ship:intrinsicSet('armour_mod', 1) Ship:intrinsicReset()" ), "" );
}

/* A name goes into the save with the player's ship: one a save cannot hold
 * is refused, and the player's own ship takes no longer name than the
 * naming dialogue. */
TEST_F( QluaPilotStateTest, RenameRefusesWhatASaveCannotHold )
{
   // '\208\150' is one character of two bytes, so 61 of them are refused and 60 pass with a length
   // of 120: the player's limit counts characters, not bytes. Other ships are bound only by what a
   // save can hold. The row that reads both names back shows that a refused rename leaves the old
   // name in place.
   const LuaCase cases[] = {
      { "Ship:rename(string.rep('x', 11000000))",
        "ERR: t:1: Text takes 11000000 bytes in a saved game, more than the 2000000 it may." },
      { "Ship:rename('a\\1b')",
        "ERR: t:1: Text holds a byte that a saved game cannot hold (a control character or "
        "invalid UTF-8)." },
      { "Hero:rename(string.rep('\\208\\150', 61))",
        "ERR: t:1: The name of the player's ship may have 60 characters at most." },
      { "return Ship:name(), Hero:name()", "Ship|Hero" },
      /* The largest honest names. */
      { "Ship:rename(string.rep('y', 1000000)) return #Ship:name()", "1000000" },
      { "Hero:rename(string.rep('\\208\\150', 60)) return #Hero:name()", "120" },
   };
   EXPECT_LUA_CASES( env, cases );
}
