/*
 * Script module planet and the planet handle.
 */
#include "places_fixture.h"


// Snippet results come back joined with bars, and a raised error comes back as text starting with
// ERR. The planet errors in the table lack the "t:1:" position and name the function '?' because
// "return f(...)" is a Lua tail call, which drops the caller's frame. Rewriting such a snippet as
// a plain statement changes the expected text.
TEST_F( PlacesTest, PlanetModule )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   // Argument kinds fail differently. The number 5 reaches the lookup and gives "Planet is
   // invalid", while a table, a string given to __eq, or a system handle is refused by its type. A
   // system handle is userdata too, so the check has to tell kinds of userdata apart.
   const LuaCase cases[] = {
      { "return dock:name(), tostring(dock), ghost:nameRaw()", "Dock|Dock|Ghost" },
      { "return dock == planet.getAll()[1], #planet.getAll(), dock == ghost",
        "true|1|false" },
      { "return dock:system() == aro, ghost:system():name()", "true|Aro" },
      { "local p = dock:pos() return p:get()", "30|40" },
      { "local s = dock:services() return s.inhabited, s.land, s.refuel, s.blackmarket",
        "Inhabited|Land|nil|Black Market" },
      { "return next(ghost:services()), dock:blackmarket(), ghost:blackmarket()",
        "nil|true|false" },
      { "return planet.name(5)", "ERR: Planet is invalid" },
      { "return planet.name({})",
        "ERR: bad argument #1 to '?' (planet expected, got table)" },
      { "return planet.name(aro)",
        "ERR: bad argument #1 to '?' (planet expected, got userdata)" },
      { "return planet.__eq(dock, 'Dock')",
        "ERR: bad argument #2 to '?' (planet expected, got string)" },
      { "return planet.get(dock)", "ERR: Invalid parameter for planetL_getBackend." },
      { "return planet.cur()",
        "ERR: Attempting to get landed planet when player not landed." },
   };
   EXPECT_LUA_CASES( env, cases );

   /* A handle kept across an unload names nothing. */
   EXPECT_EQ( run( env, "planet.kept = ghost" ), "" );
   // This has to come after the table above, whose cases need the loaded planets.
   planets_free();
   EXPECT_EQ( run( env, "return planet.kept:name()" ), "ERR: Planet is invalid" );
}

// The counterpart of the planet.cur() error above: once landed, the call gives two results, the
// planet and its system.
TEST_F( PlacesTest, LandedPlanet )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   land( &planet_stack[0], 0 );
   EXPECT_EQ( run( env, "local p, s = planet.cur() return p == dock, s == aro" ),
              "true|true" );
}


/* Every row of the module is there, each a function. */
TEST_F( PlacesTest, PlanetRowsAreRegistered )
{
   qlua_env          env    = stdEnv( 0 );
   const char *const rows[] = {
      "cur", "get", "getLandable", "getAll", "system", "__eq", "__tostring", "name",
      "nameRaw", "radius", "faction", "colour", "getPrefix", "class", "pos", "services",
      "canLand", "landOverride", "getLandOverride", "hilightAdd", "hilightRm", "gfxSpace",
      "gfxExterior", "shipsSold", "outfitsSold", "commoditiesSold", "blackmarket",
      "restriction", "known", "setKnown",
   };
   // A missing row gives type "nil". The row name is streamed into the failure message because the
   // snippet's result alone would not tell which one is absent.
   for ( const char *r : rows )
      EXPECT_EQ( run( env, std::string( "return type(planet['" ) + r + "'])" ), "function" ) << r;
}

TEST_F( PlacesTest, PlanetChoices )
{
   qlua_env env = stdEnv( 0 );
   qlua_loadGFX( env ); /* For colours. */
   pushHandles();
   // Only Dock gets a class here, so the class case expects "M" for Dock and nil for Ghost.
   planet_stack[0].class_ = strdup( "M" );
   // A single "nil" for two calls is deliberate. Lua cuts a call that is not last in the list to
   // one value, so faction() with no result shows as nil, while restriction() in last place adds
   // as many values as it returns, here none. The two graphics calls work the same way.
   const LuaCase cases[] = {
      { "local p, s = planet.get('Ghost') return p == ghost, s == aro", "true|true" },
      { "return planet.get('Nowhere')", "ERR: Planet 'Nowhere' not found in stack" },
      /* Dock refuses landing: no result, and no error. */
      { "return planet.getLandable('Dock')", "" },
      { "return planet.getLandable('Nowhere')", "ERR: Planet 'Nowhere' not found in stack" },
      { "return planet.get()", "ERR: Invalid parameter for planetL_getBackend." },
      /* Dock is the only real planet to choose from. */
      { "local p, s = planet.get(true) return p == dock, s == aro", "true|true" },
      { "return dock:class(), ghost:class()", "M|nil" },
      { "return dock:faction(), dock:restriction()", "nil" },
      { "return dock:canLand()", "false|false" },
      { "return #dock:shipsSold(), #dock:outfitsSold(), #dock:commoditiesSold()", "0|0|0" },
      { "return dock:gfxSpace(), dock:gfxExterior()", "nil" },
      /* Uninhabited with a landing pad, or inhabited by an unknown faction. */
      { "return ghost:getPrefix(), dock:getPrefix()", "#I|#I? " },
      { "return dock:colour() == ghost:colour()", "true" },
   };
   EXPECT_LUA_CASES( env, cases );

   // These changes turn the refusals above into results: canLand() goes from false|false to
   // true|true, and getLandable('Dock') from nothing to Dock and its system. They must follow the
   // first table, which relies on Dock refusing landing.
   planet_stack[0].can_land    = 1;
   planet_stack[0].bribe_price = 100;
   sys_setFlag( &systems_stack[0], SYSTEM_KNOWN );
   const LuaCase landable[] = {
      { "local p, s = planet.getLandable('Dock') return p == dock, s == aro", "true|true" },
      { "return dock:canLand()", "true|true" },
      /* Ghost is virtual: the only planet to choose is Dock. */
      { "local p, s = planet.get(false) return p == dock, s == aro", "true|true" },
      { "local p, s = planet.getLandable(true) return p == dock, s == aro", "true|true" },
   };
   EXPECT_LUA_CASES( env, landable );
}

// One pushHandles() call serves both environments, and both act on the same planets. The refusals
// run first, before the read-write calls alter Dock.
TEST_F( PlacesTest, PlanetChanges )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   pushHandles();
   const LuaCase readOnly[] = {
      { "dock:landOverride(true)",
        "ERR: t:1: Cannot call planetL_landOverride in read-only environment." },
      { "dock:hilightAdd()", "ERR: t:1: Cannot call planetL_hilightAdd in read-only environment." },
      { "dock:hilightRm()", "ERR: t:1: Cannot call planetL_hilightRm in read-only environment." },
      { "dock:setKnown()", "ERR: t:1: Cannot call planetL_setKnown in read-only environment." },
   };
   EXPECT_LUA_CASES( ro, readOnly );

   // The flag is zeroed before each call under test, so a 1 can come only from that call.
   // Switching the override from false to true raises it; setting true again must leave it at 0.
   space_fchg = 0;
   EXPECT_EQ( run( rw, "dock:landOverride(true) return dock:getLandOverride()" ), "true" );
   EXPECT_EQ( space_fchg, 1 );
   space_fchg = 0;
   EXPECT_EQ( run( rw, "dock:landOverride(true)" ), "" );
   EXPECT_EQ( space_fchg, 0 ); /* Nothing changed. */
   EXPECT_EQ( run( rw, "dock:landOverride() return dock:getLandOverride()" ), "false" );

   // Hilights are counted, not just switched: two added and one removed leave 1. The nil argument
   // is accepted without an error and changes nothing.
   EXPECT_EQ( run( rw, "dock:hilightAdd() dock:hilightAdd() dock:hilightRm() planet.hilightAdd(nil)" ),
              "" );
   EXPECT_EQ( planet_stack[0].hilights, 1 );
   {
      LogCapture log;
      // One hilight is left, so the first removal brings the count to 0 and the second finds none.
      // That one logs the warning and must leave the count at 0, not at -1.
      EXPECT_EQ( run( rw, "dock:hilightRm() dock:hilightRm()" ), "" );
      EXPECT_EQ( planet_stack[0].hilights, 0 );
      EXPECT_TRUE( log.contains( "Attempted to remove hilight from planet 'Dock', which has no "
                                 "hilights." ) );
   }
   {
      // Landing comes before the capture starts, so its own log output stays out of the check.
      // With the player landed on Dock, removing a hilight that does not exist gives no warning.
      land( &planet_stack[0], 0 );
      LogCapture log;
      EXPECT_EQ( run( rw, "dock:hilightRm()" ), "" );
      EXPECT_EQ( planet_stack[0].hilights, 0 );
      EXPECT_FALSE( log.contains( "hilight" ) );
   }

   /* A virtual planet never becomes known; forgetting works on any. */
   const LuaCase known[] = {
      { "dock:setKnown() ghost:setKnown() return dock:known(), ghost:known()", "true|false" },
      { "dock:setKnown(false) return dock:known()", "false" },
      { "dock:setKnown(true) dock:setKnown(nil) return dock:known()", "false" },
   };
   // A left-out argument and an explicit nil differ: setKnown() means true, while setKnown(nil)
   // means false. landOverride() differs again, as leaving out its argument means false.
   EXPECT_LUA_CASES( rw, known );
}

TEST_F( PlacesTest, PlanetRadiusOfAVirtualPlanetIsStored )
{
   qlua_env env            = stdEnv( 0 );
   // Ghost is the second planet in the stack. The snippet names it by a string, which the planet
   // functions take in place of a handle, so no handles are pushed here.
   planet_stack[1].radius  = 120.;
   EXPECT_EQ( run( env, "return planet.radius('Ghost')" ), "120" );
}

/* Choosing planets by faction, with the faction fixture pack loaded. */
TEST_F( PlacesTest, PlanetFactionChoices )
{
   // The factions have to be loaded before faction_get() below can find Alpha.
   loadFactions();
   qlua_env env            = stdEnv( 0 );
   pushHandles();
   planet_stack[0].faction = faction_get( "Alpha" );
   // In the list case Beta owns no planet and 'x' is not a faction, yet both are passed over and
   // Alpha still finds Dock. A faction without planets, or an empty list, gives no result, whereas
   // an unknown planet name raises an error.
   const LuaCase cases[] = {
      { "return dock:faction() == faction.get('Alpha')", "true" },
      { "local p, s = planet.get(faction.get('Alpha')) return p == dock, s == aro", "true|true" },
      { "local p = planet.get({faction.get('Beta'), 'x', faction.get('Alpha')}) return p == dock",
        "true" },
      { "return planet.get(faction.get('Beta'))", "" },
      { "return planet.get({})", "" },
      /* Dock refuses landing. */
      { "return planet.getLandable(faction.get('Alpha'))", "" },
   };
   EXPECT_LUA_CASES( env, cases );
   planet_stack[0].can_land = 1;
   // The comparison keeps only the first result, so the system that comes with the planet is not
   // printed.
   EXPECT_EQ( run( env, "return planet.getLandable(faction.get('Alpha')) == dock" ), "true" );
}
