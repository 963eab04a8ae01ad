/*
 * Script module faction: handles, lookups and their errors, standing calls,
 * the read-only rule, dynamic factions, and faction handles in saved script
 * environments.
 */
#include <libxml/parser.h>

#include "array.h"
#include "data/qlua/testenv.h"
#include "faction.h"
#include "hook.h"
#include "player.h"
#include "qxml_lua.h"

/* The faction fixture pack loaded, with a player ship so standings can change. */
class QluaFaction : public LuaEnvTest {
protected:
   // Lives in the fixture because player.p points at it for the whole test. The object goes away
   // with the test, so TearDown has to clear that pointer.
   Pilot ship = {};

   void SetUp() override
   {
      LuaEnvTest::SetUp();
      PHYSFS_mount( TEST_DATA_DIR "/faction/ok", NULL, 1 );
      // Captures what the loader logs, until the end of SetUp.
      LogCapture quiet;
      // A failure here leaves SetUp at once. GoogleTest then skips the test body but still runs
      // TearDown.
      ASSERT_EQ( factions_load(), 0 );
      player.p = &ship;
   }
   void TearDown() override
   {
      hook_cleanup();
      player.p = NULL;
      factions_free();
      PHYSFS_unmount( TEST_DATA_DIR "/faction/ok" );
      LuaEnvTest::TearDown();
   }
};

TEST_F( QluaFaction, Queries )
{
   qlua_env      env     = stdEnv( 0 );
   // A faction may be given as a handle or by its raw name, and name() can differ from the raw
   // name, as Alphans does from Alpha. A faction counts as its own ally and not as its own enemy.
   // The number 42 is turned into the string '42' and looked up as a name, not used as an id.
   const LuaCase cases[] = {
      { "local p = faction.get('Escort') return p:name(), p:nameRaw(), p:longname()",
        "Escort|Escort|Player" },
      { "local a = faction.get('Alpha')\n"
        "return a:name(), faction.nameRaw('Alpha'), a:longname(), tostring(a)",
        "Alphans|Alpha|Alpha League|Alphans" },
      { "return faction.get('Alpha') == faction.get('Alpha'), "
        "faction.get('Alpha') == faction.get('Beta')",
        "true|false" },
      { "return faction.areAllies('Alpha', 'Beta'), faction.areEnemies('Gamma', 'Alpha'), "
        "faction.areEnemies('Beta', 'Beta'), faction.areAllies('Gamma', 'Gamma')",
        "true|true|false|true" },
      { "local t = {}\n"
        "for _, f in ipairs(faction.allies('Alpha')) do t[#t + 1] = f:nameRaw() end\n"
        "for _, f in ipairs(faction.get('Alpha'):enemies()) do t[#t + 1] = f:nameRaw() end\n"
        "return table.concat(t, ',')",
        "Beta,Delta,Gamma" },
      { "return faction.getPrefix('Delta'), faction.getPrefix('Gamma'), "
        "faction.getPrefix('Escort')",
        "#I? |#N~ |#I? " },
      { "return faction.known('Alpha'), faction.known('Delta')", "true|false" },
      { "return faction.playerStanding('Alpha')", "0|halved 0" },
      /* Errors. */
      { "faction.get('Nope')", "ERR: t:1: Faction 'Nope' not found in stack." },
      { "faction.name(42)", "ERR: t:1: Faction '42' not found in stack. (FID returned: 0)" },
      { "faction.name({})", "ERR: t:1: bad argument #1 to 'name' (faction expected, got table)" },
      { "faction.get()", "ERR: t:1: bad argument #1 to 'get' (string expected, got no value)" },
   };
   // The failed lookup of '42' writes a warning besides raising the Lua error, so the capture has
   // to start before the cases run.
   LogCapture log;
   EXPECT_LUA_CASES( env, cases );
   EXPECT_TRUE( log.contains( "Warning: [faction_get] Faction '42' not found in stack." ) );
}

TEST_F( QluaFaction, ColourAndLogos )
{
   qlua_env env = stdEnv( 1 );
   // The cases compare with colour.new, so the colour module has to be loaded. The environment is
   // read-write because both colour.new and setPlayerStanding need that.
   qlua_loadGFX( env );
   // The order matters: Gamma is checked as Neutral first, and the next case lowers its standing
   // to -50, which turns its colour to Hostile. select('#') counts results, so 0 means that
   // nothing at all was returned, not even nil.
   const LuaCase cases[] = {
      { "return faction.colour('Escort') == colour.new('Friend'), "
        "faction.colour('Delta') == colour.new('Inert'), "
        "faction.get('Gamma'):colour() == colour.new('Neutral')",
        "true|true|true" },
      { "faction.setPlayerStanding('Gamma', -50) return faction.colour('Gamma') == colour.new('Hostile')",
        "true" },
      { "return select('#', faction.logoSmall('Alpha')), select('#', faction.logoTiny('Alpha'))",
        "0|0" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaFaction, ChangesNeedReadWrite )
{
   qlua_env ro = stdEnv( 0 );
   // An entry holds the script call and, after the '|', the C function expected in the message.
   // "setKnown('Beta')|factionL_setknown" thus runs faction.setKnown('Beta') and expects "Cannot
   // call factionL_setknown".
   for ( const char *call :
         { "modPlayer('Beta', 1)|factionL_modplayer",
           "modPlayerSingle('Beta', 1)|factionL_modplayersingle",
           "modPlayerRaw('Beta', 1)|factionL_modplayerraw",
           "setPlayerStanding('Beta', 1)|factionL_setplayerstanding",
           "setKnown('Beta')|factionL_setknown", "dynAdd(nil, 'X')|factionL_dynAdd",
           "dynAlly('Beta', 'Alpha')|factionL_dynAlly",
           "dynEnemy('Beta', 'Alpha')|factionL_dynEnemy" } ) {
      std::string c( call );
      std::string code = "faction." + c.substr( 0, c.find( '|' ) );
      EXPECT_EQ( run( ro, code ), "ERR: t:1: Cannot call " + c.substr( c.find( '|' ) + 1 ) +
                                     " in read-only environment." );
   }
   // Read outside Lua, the standing is still 0, so the refused calls did not change it before
   // raising their errors.
   EXPECT_EQ( faction_getPlayer( 3 ), 0. );
}

TEST_F( QluaFaction, Standing )
{
   qlua_env      env     = stdEnv( 1 );
   // Standings carry over from case to case, so these cannot be reordered freely. The first leaves
   // Alpha at -5; the second adds 10, which Alpha's script halves to 5, and so ends at 0.
   // Standings are held between -100 and 100, as 150 and -150 show. setKnown with no second
   // argument sets the flag, but an explicit nil clears it, so the number of arguments counts.
   const LuaCase cases[] = {
      /* Beta has no script: Beta -10, its ally Alpha halves it, nothing else moves. */
      { "faction.modPlayer('Beta', -10)\n"
        "local s, t = faction.playerStanding('Beta') return s, t, faction.playerStanding('Alpha')",
        "-10|???|-5|halved -5" },
      { "faction.get('Alpha'):modPlayerSingle(10) return faction.playerStanding('Alpha')",
        "0|halved 0" },
      { "faction.modPlayerRaw('Gamma', 150) local a = faction.playerStanding('Gamma')\n"
        "faction.setPlayerStanding('Gamma', -150) return a, faction.playerStanding('Gamma')",
        "100|-100|-100" },
      { "faction.setKnown('Delta') local a = faction.known('Delta')\n"
        "faction.setKnown('Delta', nil) return a, faction.known('Delta')",
        "true|false" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaFaction, DynamicFactions )
{
   qlua_env      env     = stdEnv( 1 );
   // Adding a dynamic name twice returns the existing faction, while the name of a faction from
   // the data is an error. Shards takes over Alpha's two allies, and clear_enemies drops the
   // inherited enemies without changing Gamma's own list. For dynAlly and dynEnemy a missing or
   // true last argument adds the relation, and adding it again makes no second entry; false or an
   // explicit nil removes it.
   const LuaCase cases[] = {
      { "local d = faction.dynAdd(nil, 'Ghosts') local e = faction.dynAdd(nil, 'Ghosts')\n"
        "return d == e, d:name(), d:known()",
        "true|Ghosts|true" },
      { "faction.dynAdd(nil, 'Alpha')", "ERR: t:1: Faction 'Alpha' already exists!" },
      { "faction.dynAdd(nil, 'Escort')", "ERR: t:1: Faction 'Escort' already exists!" },
      { "local d = faction.dynAdd('Alpha', 'Shards', 'Shard Clans', { clear_enemies = true })\n"
        "return d:name(), #d:allies(), #d:enemies(), d:areAllies('Beta'), "
        "d:areEnemies('Gamma'), #faction.enemies('Gamma')",
        "Shard Clans|2|0|true|false|1" },
      { "local d = faction.dynAdd(nil, 'Loners') d:dynAlly('Beta') local a = d:areAllies('Beta')\n"
        "d:dynAlly('Beta', true) local n = #d:allies()\n"
        "d:dynAlly('Beta', false) return a, n, d:areAllies('Beta')",
        "true|1|false" },
      { "local d = faction.dynAdd(nil, 'Feuds') d:dynEnemy('Beta') local a = d:areEnemies('Beta')\n"
        "d:dynEnemy('Beta', nil) return a, d:areEnemies('Beta')",
        "true|false" },
      { "faction.dynAlly('Alpha', 'Beta')", "ERR: t:1: Can only add allies to dynamic factions" },
      { "faction.dynEnemy('Alpha', 'Beta')", "ERR: t:1: Can only add allies to dynamic factions" },
   };
   EXPECT_LUA_CASES( env, cases );
}

/* A faction a script makes keeps its names for the rest of the game: each
 * is bounded, and what they hold counts in the script memory account until
 * the dynamic factions are cleared. */
TEST_F( QluaFaction, ADynamicFactionsNamesAreBoundedAndCounted )
{
   qlua_env env = stdEnv( 1 );
   QluaMem  mem;
   qlua_memStats( &mem );
   // The account may already hold other memory, so the checks below use the difference from this
   // figure.
   int64_t before = mem.native;
   int     n      = array_size( faction_stack );
   // The three entries go over the limit in the name, the display name and the ai name in turn.
   // 1025 is the first length refused.
   const char *refused[] = { "faction.dynAdd(nil, string.rep('n', 100000000))",
                             "faction.dynAdd(nil, 'N', string.rep('d', 1025))",
                             "faction.dynAdd(nil, 'N', 'D', { ai = string.rep('a', 1025) })" };
   for ( const char *code : refused )
      EXPECT_EQ( run( env, code ), "ERR: t:1: A faction's name may have 1024 bytes at most." )
         << code;
   // A refusal must come before the faction is added, or a half-made entry would stay on the
   // stack.
   EXPECT_EQ( array_size( faction_stack ), n );
   /* The longest names pass, and count while the faction lasts. */
   EXPECT_EQ( run( env, "return #faction.dynAdd(nil, string.rep('n', 1024), string.rep('d', 1024),"
                        " { ai = string.rep('a', 1024) }):name()" ),
              "1024" );
   qlua_memStats( &mem );
   // Three names of 1024 bytes, with a terminating zero byte for each, make 3 * 1025 = 3075 bytes.
   EXPECT_EQ( mem.native - before, 3 * 1025 );
   // Clearing the dynamic factions must give back exactly what was counted, or the account would
   // creep upwards with repeated use.
   factions_clearDynamic();
   qlua_memStats( &mem );
   EXPECT_EQ( mem.native, before );
}

TEST_F( QluaFaction, HandlesInSavedEnvironments )
{
   qlua_env env = stdEnv( 1 );
   // The table is marked with __save and holds three handles: two for factions from the data and
   // one for a dynamic faction that will be gone by the time of saving.
   ASSERT_EQ( run( env, "h = { __save = true, a = faction.get('Alpha'), p = faction.get('Escort'),\n"
                        "      gone = faction.dynAdd(nil, 'Passing') }" ),
              "" );
   // Done before saving, so that h.gone is a handle whose faction no longer exists.
   factions_clearDynamic();

   xmlBufferPtr     buf = xmlBufferCreate();
   xmlTextWriterPtr w   = xmlNewTextWriterMemory( buf, 0 );
   LogCapture       log;
   qxml_saveEnv( w, env, "t" );
   // Freeing the writer flushes its pending output into buf, so this has to come before the
   // content is read.
   xmlFreeTextWriter( w );
   // xmlBufferContent returns memory owned by buf, so the text is copied before the buffer is
   // freed.
   std::string xml( (const char *)xmlBufferContent( buf ) );
   xmlBufferFree( buf );
   // Handles are written as raw names. Loading looks the name up again, so a save does not depend
   // on faction ids.
   EXPECT_NE( xml.find( "<data type=\"faction\" name=\"a\">Alpha</data>" ), std::string::npos )
      << xml;
   EXPECT_NE( xml.find( "<data type=\"faction\" name=\"p\">Escort</data>" ), std::string::npos )
      << xml;
   /* A faction gone since is dropped silently. */
   EXPECT_EQ( xml.find( "gone" ), std::string::npos ) << xml;
   // Checked at this point because loading the unknown name below writes a warning to the same
   // capture.
   EXPECT_EQ( log.err(), "" );

   // Puts an entry for an unknown faction just before the closing tag, outside the table h, so
   // that it would load as the global x.
   xml.insert( xml.rfind( "</lua>" ), "<data type=\"faction\" name=\"x\">Nowhere</data>" );
   xmlDocPtr doc  = xmlReadMemory( xml.data(), xml.size(), NULL, NULL, 0 );
   // A fresh environment, so h can come from the XML alone and not from the script that made it.
   qlua_env  back = stdEnv( 1 );
   ASSERT_NE( doc, nullptr );
   qxml_loadEnv( xmlDocGetRootElement( doc ), back );
   xmlFreeDoc( doc );
   // The unknown faction leaves x as nil and logs a warning, and the rest of the environment still
   // loads.
   EXPECT_EQ( run( back, "return h.a == faction.get('Alpha'), h.p:name(), x" ),
              "true|Escort|nil" );
   EXPECT_TRUE( log.contains( "Warning: [faction_get] Faction 'Nowhere' not found in stack." ) );
}
