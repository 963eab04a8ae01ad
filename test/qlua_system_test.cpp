/*
 * Script module system and the system handle.
 */
#include "places_fixture.h"

#include "commodity.h"
#include "gatherable.h"
#include "map_overlay.h"

// Exercises the system module on the small universe of the places fixture, where Brel is the
// current system and snippets use handles such as aro, cay and dock. Some tests only compare the
// text snippets give; others first write C globals such as systems_stack, or look into ovr_markers
// and gatherable_stack afterwards. The map markers a test adds are freed before it ends, and the
// memory tests compare counters taken before and after, so a marker left behind would show.
TEST_F( PlacesTest, SystemModule )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   const LuaCase cases[] = {
      { "return system.cur() == brel, system.cur():name(), tostring(cay)",
        "true|Brel|Cay" },
      { "return system.get(dock) == aro, #system.getAll(), system.getAll()[3] == cay",
        "true|3|true" },
      { "return aro == brel, aro == system.getAll()[1]", "false|true" },
      { "local a = aro:adjacentSystems() return #a", "0" },
      { "local a = aro:adjacentSystems(true) return #a, a[1] == brel", "1|true" },
      /* Routes: Aro -> Brel is hidden, Aro -> Cay exit-only, Brel is current. */
      { "return aro:jumpDist(), aro:jumpDist(nil, true), brel:jumpDist()", "nil|1|0" },
      { "return brel:jumpDist(aro), brel:jumpDist('Aro', false, true) == nil", "1|true" },
      { "return aro:jumpDist(cay, true) == nil, aro:jumpPath(cay, true) == nil", "true|true" },
      { "local p = brel:jumpPath(aro) return #p, p[1] == brel:jumps()[1]", "1|true" },
      { "return aro:jumpDist({})", "ERR: Invalid parameter for systemL_jumpdistance." },
      { "return aro:jumpPath(5)", "ERR: System is invalid" },
      { "local j = aro:jumps() return #j, j[1] == ab", "1|true" },
      { "local j = aro:jumps(true) return #j, j[2] == ac", "2|true" },
      { "local p = aro:planets() return #p, p[1] == dock, #cay:planets()", "1|true|0" },
      { "return system.get(true)", "ERR: Invalid parameter for systemL_get." },
      { "return system.name(dock)",
        "ERR: bad argument #1 to '?' (system expected, got userdata)" },
      { "return system.name('Nowhere')", "ERR: System is invalid" },
   };
   EXPECT_LUA_CASES( env, cases );
}


TEST_F( PlacesTest, SystemRowsAreRegistered )
{
   qlua_env          env    = stdEnv( 0 );
   // The names are looked up in the module table without being called, and a missing one is named
   // in the failure.
   const char *const rows[] = {
      "cur", "get", "getAll", "__eq", "__tostring", "name", "nameRaw", "faction", "nebula",
      "jumpDist", "jumpPath", "adjacentSystems", "jumps", "asteroidFields", "asteroid",
      "asteroidPos", "asteroidDestroyed", "addGatherable", "presences", "planets", "presence",
      "radius", "known", "setKnown", "marked", "hidden", "setHidden", "mrkClear", "mrkAdd",
      "mrkRm",
   };
   for ( const char *r : rows )
      EXPECT_EQ( run( env, std::string( "return type(system['" ) + r + "'])" ), "function" ) << r;
}

// Uses two environments on the same systems: setKnown is refused in the read-only one and takes
// effect in the read-write one.
TEST_F( PlacesTest, SystemFlagsAndKnowledge )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   pushHandles();
   // These fields are written straight into the stack entry behind aro. The nebula call returns
   // two values, density and then volatility.
   systems_stack[0].radius          = 8000.;
   systems_stack[0].nebu_density    = 300.;
   systems_stack[0].nebu_volatility = 2.5;
   sys_setFlag( &systems_stack[0], SYSTEM_MARKED );
   // The rows run in order: setHidden(true) hides the system and the call without an argument
   // shows it again, so the later tables start from a visible one.
   const LuaCase reads[] = {
      { "return aro:radius(), aro:nebula()", "8000|300|2.5" },
      { "return aro:known(), aro:marked(), aro:hidden(), brel:marked()", "false|true|false|false" },
      { "return aro:faction()", "nil" },
      { "aro:setKnown()", "ERR: t:1: Cannot call systemL_setknown in read-only environment." },
      /* Hiding takes no read-write environment. */
      { "aro:setHidden(true) return aro:hidden()", "true" },
      { "aro:setHidden() return aro:hidden()", "false" },
   };
   EXPECT_LUA_CASES( ro, reads );

   // Each row starts from what the one before left. In the last, nil counts as false for the
   // system itself, and the false after it leaves the contents alone, so dock stays known from the
   // row above.
   const LuaCase known[] = {
      { "aro:setKnown() return aro:known(), dock:known()", "true|false" },
      { "aro:setKnown(false) return aro:known()", "false" },
      /* With contents: real planets and jumps learnt... */
      { "aro:setKnown(true, true) return aro:known(), dock:known(), ghost:known(), ac:known()",
        "true|true|false|true" },
      { "aro:setKnown(nil, false) return aro:known(), dock:known()", "false|true" },
   };
   EXPECT_LUA_CASES( rw, known );
   /* ...and forgotten, virtual planets too. */
   planet_setFlag( &planet_stack[1], PLANET_KNOWN );
   EXPECT_EQ( run( rw, "aro:setKnown(false, true) return dock:known(), ghost:known(), ab:known()" ),
              "false|false|false" );
}

TEST_F( PlacesTest, SystemMarkers )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   EXPECT_EQ( run( ro, "system.mrkAdd('x', vec2.new())" ),
              "ERR: t:1: Cannot call systemL_mrkAdd in read-only environment." );
   // The ids are kept in the script globals a and b, which the removals below use. Markers added
   // one after the other get consecutive ids.
   EXPECT_EQ( run( rw, "a = system.mrkAdd('Wreck', vec2.new(10, 20)) b = system.mrkAdd('Buoy', vec2.new())"
                       " return b - a" ),
              "1" );
   ASSERT_EQ( array_size( ovr_markers ), 2 );
   EXPECT_STREQ( ovr_markers[0].text, "Wreck" );
   EXPECT_EQ( ovr_markers[0].y, 20. );
   // Removing nil or an id that no marker has is silently ignored, and the count below must not
   // change.
   EXPECT_EQ( run( rw, "system.mrkRm(nil) system.mrkRm(b + 100)" ), "" );
   EXPECT_EQ( array_size( ovr_markers ), 2 );
   EXPECT_EQ( run( rw, "system.mrkRm(a)" ), "" );
   // Taking out the first marker closes the gap, so Buoy moves to index 0. Code must hold on to a
   // marker's id, not its index.
   ASSERT_EQ( array_size( ovr_markers ), 1 );
   EXPECT_STREQ( ovr_markers[0].text, "Buoy" );
   EXPECT_EQ( run( rw, "return system.mrkAdd('Pos', 5)" ),
              "ERR: bad argument #2 to '?' (vec2 expected, got number)" );
   /* A label is drawn while the marker lasts: one of 1024 bytes at most. */
   EXPECT_EQ( run( rw, "system.mrkAdd(string.rep('m', 100000000), vec2.new())" ),
              "ERR: t:1: A marker's text may have 1024 bytes at most." );
   // The bound is inclusive: 1024 bytes still pass. This marker and Buoy make the two counted
   // next, so the refused one before it added nothing.
   EXPECT_EQ( run( rw, "system.mrkAdd(string.rep('m', 1024), vec2.new())" ), "" );
   EXPECT_EQ( array_size( ovr_markers ), 2 );
   EXPECT_EQ( run( rw, "system.mrkClear()" ), "" );
   EXPECT_EQ( array_size( ovr_markers ), 0 );
   ovr_mrkFree();
}

/*
 * Markers are bounded in number, every script's together, and each counts
 * against the scripts' memory while it lasts.  A script that adds markers
 * of the longest label without end is refused at the bound (the old code
 * kept 879 900 of them, a gigabyte, in two and a half minutes), and what
 * they held is given back when they are removed, cleared, or freed with
 * the game.
 */
TEST_F( PlacesTest, MarkersAreBoundedAndCountedWhileTheyLast )
{
   qlua_env rw = stdEnv( 1 );
   QluaMem  before, held, after;
   // The later readings are compared with this one, so only the difference the markers make is
   // looked at.
   qlua_memStats( &before );
   // The loop ends at its 257th call. The 256 markers added before the error stay, as the array's
   // size shows.
   EXPECT_EQ( run( rw, "for i = 1, 100000 do system.mrkAdd( string.rep( 'm', 1000 ), vec2.new( i, i ) ) end" ),
              "ERR: t:1: The map holds 256 markers at most." );
   EXPECT_EQ( array_size( ovr_markers ), OVR_MARKERS_MAX );
   qlua_memStats( &held );
   // The labels alone are 256 × 1000 = 256,000 bytes. The test asks for at least that, since a
   // marker may be charged for more than its text.
   EXPECT_GE( held.native - before.native, (int64_t)OVR_MARKERS_MAX * 1000 );
   /* Room again once one goes, and its bytes with it. */
   EXPECT_EQ( run( rw, "system.mrkRm( " + std::to_string( ovr_markers[0].id ) +
                          " ) return system.mrkAdd( 'Back', vec2.new() ) > 0" ),
              "true" );
   EXPECT_EQ( array_size( ovr_markers ), OVR_MARKERS_MAX );
   qlua_memStats( &after );
   // The map is full again, but a label of 4 bytes has taken the place of one of 1000, so less is
   // held than before.
   EXPECT_LT( after.native, held.native );
   EXPECT_EQ( run( rw, "system.mrkClear()" ), "" );
   qlua_memStats( &after );
   // Equality is asked for, not just a smaller figure: a few bytes left per marker would add up
   // over a long game.
   EXPECT_EQ( after.native, before.native );
   /* The game's clean-up gives back what markers still hold. */
   EXPECT_EQ( run( rw, "for i = 1, 10 do system.mrkAdd( 'Buoy', vec2.new( i, 0 ) ) end" ), "" );
   // Freed with the ten markers still up, without a clear before it, so this call has to return
   // their bytes itself.
   ovr_mrkFree();
   qlua_memStats( &after );
   EXPECT_EQ( after.native, before.native );
}

/*
 * The largest honest use, a quarter of the bound: a big mod's survey job
 * marking sixty-four beacons at once (the pack's own scripts mark none, a
 * mission a handful), removing them as they are reached, for a hundred
 * rounds.  Never refused, and nothing held once they are gone.
 */
TEST_F( PlacesTest, AModsBeaconsComeAndGoWithoutEnd )
{
   qlua_env rw = stdEnv( 1 );
   QluaMem  before, after;
   qlua_memStats( &before );
   // A hundred rounds of 64 are 6400 markers, 25 times the bound. If removed markers still
   // counted, four rounds would fill the 256 places and the fifth would be refused.
   EXPECT_EQ( run( rw, "local most = 0\n"
                       "for round = 1, 100 do\n"
                       "   local ids = {}\n"
                       "   for m = 1, 64 do\n"
                       "      ids[m] = system.mrkAdd( 'Survey beacon ' .. m .. ' of the Vashti Drift run',\n"
                       "                              vec2.new( m * 500, round * 10 ) )\n"
                       "   end\n"
                       "   most = math.max( most, #ids )\n"
                       "   for m = 1, #ids do system.mrkRm( ids[m] ) end\n"
                       "end\n"
                       "return most" ),
              "64" );
   EXPECT_EQ( array_size( ovr_markers ), 0 );
   qlua_memStats( &after );
   EXPECT_EQ( after.native, before.native );
   ovr_mrkFree();
}

TEST_F( PlacesTest, SystemAsteroidsAndGatherables )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   EXPECT_EQ( run( env, "return system.asteroid()" ), "" ); /* No field here: silence. */

   // The rocks live on this test's stack and the field only points at them. That is why a state
   // changed here later is seen by scripts at once.
   Asteroid rocks[3] = {};
   // One rock in each of three states; only the one at index 1, which is fresh, may be picked,
   // which makes the random draw predictable.
   rocks[0].state    = ASTEROID_PLACING;
   rocks[1].state    = ASTEROID_FRESH;
   rocks[2].state    = ASTEROID_LOST;
   vect_cset( &rocks[1].pos, 7., 8. );
   vect_cset( &rocks[1].vel, -1., 0. );
   AsteroidField f   = {};
   f.asteroids       = rocks;
   f.nb              = 3;
   f.density         = 0.5;
   f.radius          = 900.;
   vect_cset( &f.pos, 100., 0. );
   cur_system->asteroids = array_create( AsteroidField );
   // Pushing copies the field struct but not the rocks, so the copy shares the pointer to the
   // local array.
   array_push_back( &cur_system->asteroids, f );

   LogCapture    log;
   // Field and asteroid numbers count from 0 here, while the list from asteroidFields is an
   // ordinary Lua table that starts at 1. Indices out of range, the negative one too, return
   // nothing and are logged.
   const LuaCase cases[] = {
      /* Only the asteroid in play can be drawn. */
      { "return system.asteroid()", "0|1" },
      { "local p, v = system.asteroidPos(0, 1) local x, y = p:get() return x, y, v:get()",
        "7|8|-1|0" },
      { "return system.asteroidDestroyed(0, 1), system.asteroidDestroyed(0, 2)", "true|false" },
      { "return system.asteroidPos(1, 0)", "" },
      { "return system.asteroidPos(0, -1)", "" },
      { "local f = brel:asteroidFields()[1] return #brel:asteroidFields(), f.pos:dist(), f.density, f.radius",
        "1|100|0.5|900" },
   };
   EXPECT_LUA_CASES( env, cases );
   EXPECT_TRUE( log.contains( "field index 1 too high" ) );
   EXPECT_TRUE( log.contains( "asteroid index too high" ) );

   // Now no rock can be drawn. The call has to give up with a log line and return nothing, not go
   // on drawing.
   rocks[1].state = ASTEROID_LOST;
   EXPECT_EQ( run( env, "return system.asteroid()" ), "" );
   EXPECT_TRUE( log.contains( "Failed to get a valid asteroid in field 0." ) );
   // Only the array of fields is freed, as the rocks are locals. The pointer is then nulled so
   // that nothing later follows it to freed memory.
   array_free( cur_system->asteroids );
   cur_system->asteroids = NULL;

   commodity_newTemp( "Ore", "Rocks." );
   // The results are indices into gatherable_stack, starting from 0. The unknown commodity raises
   // an error and adds nothing, which leaves the two entries counted below.
   const LuaCase gather[] = {
      { "return system.addGatherable('Ore', 5, vec2.new(1, 2), vec2.new(), -1)", "0" },
      { "return system.addGatherable('Ore', 1, vec2.new(), vec2.new(), 20)", "1" },
      { "return system.addGatherable('Gold', 1, vec2.new(), vec2.new())",
        "ERR: Commodity 'Gold' not found!" },
   };
   EXPECT_LUA_CASES( env, gather );
   ASSERT_EQ( array_size( gatherable_stack ), 2 );
   // The lifetime of -1 asked for a default, which falls between 50 and 150; the 20 given to the
   // second one is kept as it is.
   EXPECT_GE( gatherable_stack[0].lifetime, 50. );
   EXPECT_LE( gatherable_stack[0].lifetime, 150. );
   EXPECT_EQ( gatherable_stack[0].quantity, 5 );
   EXPECT_EQ( gatherable_stack[1].lifetime, 20. );
   commodity_free();
}

/* Faction presence with the faction fixture pack loaded. */
TEST_F( PlacesTest, SystemPresence )
{
   // The factions must be loaded before the table below is filled, since faction_get looks them up
   // by name.
   loadFactions();
   qlua_env env = stdEnv( 0 );
   pushHandles();
   const struct {
      const char *name;
      double      value;
   } entries[] = { { "Escort", 5. }, { "Alpha", 10. }, { "Gamma", 3. }, { "Beta", -1. } };
   for ( const auto &e : entries ) {
      SystemPresence sp = {};
      sp.faction        = faction_get( e.name );
      sp.value          = e.value;
      if ( systems_stack[0].presence == NULL )
         systems_stack[0].presence = array_create( SystemPresence );
      array_push_back( &systems_stack[0].presence, sp );
   }
   systems_stack[0].faction = faction_get( "Alpha" );
   // The positive presences add up to 5 + 10 + 3 = 18. Beta's -1 is left out of the sum, has no
   // key in the presences table and reads as 0 when asked for. The friendly, hostile and neutral
   // parts must add up to the same 18, so no faction is counted twice or missed.
   const LuaCase cases[] = {
      { "local p = aro:presences() return p.Escort, p.Alpha, p.Gamma, p.Beta", "5|10|3|nil" },
      { "return aro:presence('all'), aro:presence('Alpha'), aro:presence(faction.get('Gamma'))",
        "18|10|3" },
      { "return aro:presence('Beta'), brel:presence('all')", "0|0" },
      /* The player's own faction counts as friendly; the three kinds cover all. */
      { "local f, h, n = aro:presence('friendly'), aro:presence('hostile'), aro:presence('neutral')"
        " return f >= 5, f + h + n", "true|18" },
      { "return aro:presence('Nobody')", "ERR: Faction 'Nobody' not found in stack. (FID returned: 0)" },
      { "return aro:faction() == faction.get('Alpha'), brel:faction()", "true|nil" },
   };
   EXPECT_LUA_CASES( env, cases );
}
