/*
 * Script module pilot: the handle and its basic methods on a live, a dead and
 * a vanished pilot.
 */
#include "data/qlua/testenv.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "outfit.h"
#include "player.h"
#include "qlua_outfit.h"
#include "qlua_pilot.h"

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
      pilots_free();
      LuaEnvTest::TearDown();
   }
   void addPilot( unsigned int id, const char *name, int flag )
   {
      Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id    = id;
      p->name  = strdup( name );
      p->solid = solid_create( 1., 0., NULL, NULL, 0 );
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
         lua_pushpilot( qorvL, id == 4 ? 9 : id );
         lua_setglobal( qorvL, names[id - 1] );
      }
   }
};

TEST_F( QluaPilotTest, Handles )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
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
   p->armour           = 30.;
   p->armour_max       = 120.;
   p->shield           = 50.;
   p->shield_max       = 200.;
   p->stress           = 15.;
   p->energy           = 40.;
   p->energy_max       = 160.;
   p->heat_T           = 310.;
   p->fuel             = 250.;
   p->fuel_max         = 400.;
   p->fuel_consumption = 100.;
   p->thrust           = 300.;
   p->speed            = 90.;
   p->turn             = M_PI;
   p->cpu              = 7;
   p->cpu_max          = 20;
   p->lockons          = 2;
   p->solid->mass      = 10.;
   p->solid->dir       = M_PI / 2.;
   p->solid->pos       = { 3., 4. };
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
   wreck->armour       = 0.;
   wreck->energy_max   = 0.;
   wreck->fuel_consumption = 0.;
   pilot_setFlag( wreck, PILOT_DISABLED );
   pilot_setFlag( wreck, PILOT_HOSTILE );
   pilotSetup( 3 )->target = 9; /* Targets a pilot that is gone. */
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
   LogCapture log;
   EXPECT_EQ( run( env, "return Hero:shipstat('no_such_stat')" ), "nil" );
   EXPECT_TRUE( log.contains( "No ship stat matching 'no_such_stat'" ) );
   EXPECT_TRUE( log.contains( "Unknown ship stat type 'no_such_stat'!" ) );
}

TEST_F( QluaPilotTest, Leaders )
{
   qlua_env env = stdEnv( 1 );
   addPilot( 5, "Alpha", -1 );
   addPilot( 6, "Beta", -1 );
   pushHandles();
   lua_pushpilot( qorvL, 5 );
   lua_setglobal( qorvL, "Alpha" );
   lua_pushpilot( qorvL, 6 );
   lua_setglobal( qorvL, "Beta" );
   LogCapture log;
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
   EXPECT_TRUE( log.contains( "the chain of leaders would loop" ) );
   /* Each leader lists a follower once, and a pilot that left is dropped. */
   EXPECT_EQ( array_size( pilot_get( 1 )->escorts ), 0 );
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
   EXPECT_EQ( run( env, "Hero:setLeader(nil)" ),
              "ERR: t:1: Cannot call pilotL_setLeader in read-only environment." );
}

TEST_F( QluaPilotTest, WeaponSetsAndOutfitsOfABareHull )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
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
   ShipSlot s           = {};
   s.slot.type          = OUTFIT_SLOT_STRUCTURE;
   s.slot.size          = OUTFIT_SLOT_SIZE_SMALL;
   array_push_back( &ship.slots_structure, s );
   s.required = 1;
   array_push_back( &ship.slots_structure, s );
   s.required  = 0;
   s.slot.type = OUTFIT_SLOT_UTILITY;
   array_push_back( &ship.slots_utility, s );

   qlua_env env = stdEnv( 1 );
   char     noflags[PILOT_FLAGS_MAX] = {};
   Vec2     zero                     = {};
   pilot_id                          = 10;
   unsigned int id = pilot_create( &ship, "Fitter", 0, NULL, 0., &zero, &zero, noflags, 0, -1 );
   ASSERT_NE( id, 0u );
   lua_pushpilot( qorvL, id );
   lua_setglobal( qorvL, "Fitter" );
   lua_pushoutfit( qorvL, &plating );
   lua_setglobal( qorvL, "Plating" );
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
   pilots_free();
   pilot_stack = array_create( Pilot * );
   array_free( ship.slots_structure );
   array_free( ship.slots_utility );
   array_free( ship.slots_weapon );
}
