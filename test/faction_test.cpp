/*
 * Factions: loading "faction.xml", relations, dynamic factions, the player's
 * standing through the standing scripts, and the standings in saved games.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <physfs.h>
#include <string>
#include <vector>

#include "array.h"
#include "faction.h"
#include "hook.h"
#include "player.h"
#include "qlua.h"
#include "qorv.h"
#include "qxml.h"
#include "space.h"
#include "testutil.h"

/* The fixture pack "ok" loaded into a fresh Lua state, with a player ship. */
class Factions : public ::testing::Test {
protected:
   Pilot ship = {};

   void mount( const char *pack )
   {
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      std::string dir = std::string( TEST_DATA_DIR "/faction/" ) + pack;
      ASSERT_TRUE( PHYSFS_mount( dir.c_str(), NULL, 1 ) );
      lua_init();
   }
   void SetUp( void ) override
   {
      mount( "ok" );
      LogCapture quiet;
      ASSERT_EQ( factions_load(), 0 );
      player.p    = &ship;
      hook_atomic = 1; /* Standing hooks are queued where the test can read them. */
   }
   void TearDown( void ) override
   {
      hook_cleanup();
      player.p = NULL;
      factions_free();
      lua_exit();
      if ( PHYSFS_isInit() )
         PHYSFS_deinit();
      quit = 0;
   }

   static int64_t id( const char *name ) { return faction_get( name ); }

   /* The queued "standing" hook runs, each as its parameters joined by blanks. */
   static std::vector<std::string> hooks( void )
   {
      std::vector<std::string> out;
      for ( HookQueue_t *q = hook_queue; q != NULL; q = q->next ) {
         std::string s;
         for ( int i = 0; q->hparam[i].type != HOOK_PARAM_SENTINEL; i++ ) {
            char buf[64];
            const HookParam &p = q->hparam[i];
            if ( p.type == HOOK_PARAM_NUMBER )
               snprintf( buf, sizeof( buf ), "%g", p.u.num );
            else if ( p.type == HOOK_PARAM_FACTION )
               snprintf( buf, sizeof( buf ), "F%ld", (long)p.u.lf );
            else if ( p.type == HOOK_PARAM_BOOL )
               snprintf( buf, sizeof( buf ), "%s", p.u.b ? "true" : "false" );
            else
               snprintf( buf, sizeof( buf ), "kind%d", (int)p.type );
            s += ( i > 0 ? " " : "" ) + std::string( buf );
         }
         EXPECT_STREQ( q->stack, "standing" );
         out.push_back( s );
      }
      return out;
   }
};

using FactionsDeathTest = Factions;

TEST_F( Factions, LoadsRecordsInFileOrder )
{
   /* The player faction, then every named faction of the file; the nameless one takes no id. */
   ASSERT_EQ( array_size( faction_stack ), 8 );
   const char *names[] = { "Player", "Alpha", "Beta", "Gamma", "Delta", "Broken", "Odd", "Dup" };
   for ( int i = 0; i < 8; i++ ) {
      EXPECT_STREQ( faction_stack[i]->name, names[i] );
      EXPECT_EQ( faction_stack[i]->id, i + 1 );
   }
   EXPECT_EQ( faction_id, 8 );

   EXPECT_EQ( id( "Escort" ), 1 );
   EXPECT_EQ( id( "Player" ), 1 );
   EXPECT_STREQ( faction_name( 1 ), "Escort" );
   EXPECT_STREQ( faction_shortname( 1 ), "Escort" );
   EXPECT_STREQ( faction_longname( 1 ), "Player" );
   EXPECT_STREQ( faction_shortname( 2 ), "Alphans" );
   EXPECT_STREQ( faction_longname( 2 ), "Alpha League" );
   EXPECT_STREQ( faction_shortname( 3 ), "Beta" );
   EXPECT_STREQ( faction_longname( 3 ), "Beta" );
   EXPECT_STREQ( faction_shortname( 8 ), "Two" );

   EXPECT_EQ( faction_stack[1]->player_def, 10. );
   EXPECT_EQ( faction_stack[3]->player_def, -30. );
   EXPECT_EQ( faction_stack[1]->player, 0. ); /* Until a game resets the standings. */
   EXPECT_TRUE( faction_isKnown( 2 ) );
   EXPECT_FALSE( faction_isKnown( 5 ) );
   EXPECT_EQ( faction_stack[4]->flags, (uint32_t)( FACTION_STATIC | FACTION_INVISIBLE ) );
   EXPECT_EQ( faction_stack[4]->oflags, faction_stack[4]->flags );
   EXPECT_EQ( faction_stack[0]->flags, (uint32_t)( FACTION_STATIC | FACTION_INVISIBLE ) );

   /* Colours: sRGB attributes made linear, a named colour, white for an unknown name. */
   const Colour *a = faction_colour( 2 );
   EXPECT_FLOAT_EQ( a->r, 1.f );
   EXPECT_NEAR( a->g, 0.214, 0.001 );
   EXPECT_FLOAT_EQ( a->a, 1.f );
   EXPECT_EQ( memcmp( faction_colour( 3 ), &cGold, sizeof( Colour ) ), 0 );
   EXPECT_EQ( memcmp( faction_colour( 4 ), &cWhite, sizeof( Colour ) ), 0 );
}

TEST_F( Factions, LoadWarnings )
{
   factions_free();
   LogCapture log;
   ASSERT_EQ( factions_load(), 0 );
   const char *warnings[] = {
      "Warning: [col_fromName] Unknown colour 'Mauve'!\n",
      "Warning: [faction_parse] Unable to read data from 'faction.xml'\n",
      "Warning: [faction_parse] Failed to run standing script: "
      "factions/standing/broken.lua\n",
      "Warning: [faction_parse] Faction 'Broken' has no Lua and isn't static!\n",
      "Warning: [faction_parse] Node 'display' already loaded and being "
      "replaced from 'One' to 'Two'\n",
      "Warning: [faction_parse] Faction 'Dup' has duplicate 'standing' tag.\n",
      "Warning: [faction_get] Faction 'Nowhere' not found in stack.\n",
      "Warning: [factions_load] Faction id '0' is invalid.\n",
   };
   for ( const char *w : warnings )
      EXPECT_TRUE( log.contains( w ) ) << w << log.err();
   /* Beta has neither script nor the static flag. */
   EXPECT_TRUE( log.contains( "Faction 'Beta' has no Lua and isn't static!" ) );
   EXPECT_FALSE( log.contains( "Faction 'Delta' has no Lua" ) );
   /* The duplicate script was replaced, not leaked or lost. */
   EXPECT_NE( faction_stack[7]->lua_env, QLUA_NOREF );
}

TEST_F( Factions, RelationsBecomeMutual )
{
   int64_t alpha = 2, beta = 3, gamma = 4, delta = 5;
   struct {
      int64_t a, b;
      int     allies, enemies;
   } cases[] = {
      { alpha, beta, 1, 0 },  { beta, alpha, 1, 0 },   /* named on one side only */
      { alpha, delta, 1, 0 }, { delta, alpha, 1, 0 },  /* named by the other side */
      { alpha, gamma, 0, 1 }, { gamma, alpha, 0, 1 },
      { beta, gamma, 0, 0 },  { 99, 99, 1, 0 },        /* same id, valid or not */
      { alpha, 99, 0, 0 },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( std::to_string( c.a ) + "/" + std::to_string( c.b ) );
      EXPECT_EQ( areAllies( c.a, c.b ), c.allies );
      EXPECT_EQ( areEnemies( c.a, c.b ), c.enemies );
   }
   /* An ally name that does not exist stays as a 0 entry. */
   ASSERT_EQ( array_size( faction_stack[3]->allies ), 1 );
   EXPECT_EQ( faction_stack[3]->allies[0], 0 );

   LogCapture log;
   faction_addAlly( 2, 1 );
   faction_addEnemy( 1, 3 );
   EXPECT_TRUE( log.contains( "Warning: [faction_addAlly] 1 is the player faction" ) );
   EXPECT_TRUE( log.contains( "Warning: [faction_addEnemy] 1 is the player faction" ) );
   EXPECT_EQ( array_size( faction_stack[1]->allies ), 2 );

   faction_clearAlly( alpha );
   EXPECT_FALSE( areAllies( alpha, beta ) );
   EXPECT_FALSE( areAllies( alpha, delta ) );
   faction_addEnemy( beta, gamma );
   faction_rmEnemy( beta, gamma );
   EXPECT_FALSE( areEnemies( beta, gamma ) );
}

TEST_F( FactionsDeathTest, Files )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   factions_free();
   lua_exit();
   PHYSFS_deinit();
   struct {
      const char *pack, *message;
   } cases[] = {
      { "badroot", "Malformed faction.xml file: missing root element 'Factions'" },
      { "empty", "Malformed faction.xml file: does not contain elements" },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.pack );
      mount( c.pack );
      EXPECT_DEATH( factions_load(), c.message );
      lua_exit();
      PHYSFS_deinit();
   }
   mount( "" ); /* no faction.xml there */
   LogCapture log;
   EXPECT_EQ( factions_load(), -1 );
   EXPECT_EQ( faction_stack, nullptr );
   EXPECT_EQ( faction_get( "Escort" ), 1 );
   EXPECT_TRUE( log.contains( "Warning: [faction_get] Faction 'Escort' not found in stack." ) );
}

TEST_F( Factions, ModPlayerReachesAlliesAndEnemies )
{
   /* Beta has no standing script: the change lands whole on it, halved on its ally
    * Alpha, reversed on its enemy Gamma, and not at all on the static Delta. */
   faction_addEnemy( 3, 4 );
   faction_addAlly( 3, 5 );
   faction_modPlayer( 3, "kill", -10 );
   EXPECT_EQ( faction_getPlayer( 3 ), -10. );
   EXPECT_EQ( faction_getPlayer( 2 ), -5. );
   EXPECT_EQ( faction_getPlayer( 4 ), 10. );
   EXPECT_EQ( faction_getPlayer( 5 ), 0. );
   EXPECT_EQ( hooks(), ( std::vector<std::string>{ "F3 -10 false", "F2 -5 true",
                                                   "F4 10 true" } ) );

   /* A static faction is left alone but its allies still change. */
   hook_cleanup();
   hook_atomic = 1;
   faction_modPlayer( 5, "kill", -4 );
   EXPECT_EQ( faction_getPlayer( 5 ), 0. );
   EXPECT_EQ( faction_getPlayer( 2 ), -7. );
   EXPECT_EQ( hooks(), std::vector<std::string>{ "F2 -2 true" } );

   /* No player ship: nothing changes. */
   player.p = NULL;
   faction_modPlayer( 3, "kill", -10 );
   EXPECT_EQ( faction_getPlayer( 3 ), -10. );
}

TEST_F( Factions, ModPlayerThroughScripts )
{
   qlua_env before = __QLUA_CURENV;
   faction_modPlayerLua( 2, "distress", 1, 30 );
   EXPECT_EQ( faction_getPlayer( 2 ), 15. );
   EXPECT_EQ( __QLUA_CURENV, before );
   qlua_getenv( faction_stack[1]->lua_env, "last" );
   EXPECT_STREQ( lua_tostring( qorvL, -1 ), "distress true Alpha" );
   lua_pop( qorvL, 1 );

   /* Clamped to the range; a change below 1e-10 raises no hook and leaves
    * the landing rules alone. */
   faction_modPlayerLua( 4, "script", 0, 500 );
   EXPECT_EQ( faction_getPlayer( 4 ), 100. );
   EXPECT_EQ( space_fchg, 1 );
   space_fchg = 0;
   faction_modPlayerLua( 4, "script", 0, 5 );
   faction_modPlayerLua( 4, "script", 0, 1e-12 );
   EXPECT_EQ( space_fchg, 0 );
   EXPECT_EQ( hooks(), ( std::vector<std::string>{ "F2 15 true", "F4 100 false" } ) );

   LogCapture log;
   faction_modPlayerLua( 7, "script", 0, 5 );
   EXPECT_EQ( faction_getPlayer( 7 ), 0. );
   EXPECT_TRUE( log.contains( "Warning: [faction_modPlayerLua] Lua script for faction 'Odd' "
                              "did not return a number from 'faction_hit(...)'." ) );
   faction_modPlayerLua( 42, "script", 0, 5 );
   EXPECT_TRUE( log.contains( "Warning: [faction_modPlayerLua] Faction id '42' is invalid." ) );
}

TEST_F( Factions, RawAndSetBypassScriptsAndStatic )
{
   faction_setPlayer( 2, 80 );
   faction_modPlayerRaw( 2, 50 );
   EXPECT_EQ( faction_getPlayer( 2 ), 100. );
   faction_setPlayer( 5, 150 ); /* static too */
   EXPECT_EQ( faction_getPlayer( 5 ), 100. );
   faction_modPlayerRaw( 5, -250 );
   EXPECT_EQ( faction_getPlayer( 5 ), -100. );
   /* The hook gets the change that landed, after the clamp. */
   EXPECT_EQ( hooks(), ( std::vector<std::string>{ "F2 80", "F2 20", "F5 100", "F5 -200" } ) );
}

TEST_F( Factions, FriendAndEnemyTests )
{
   struct {
      int64_t     id;
      double      standing;
      int         friend_, enemy;
      const char *symbol;
      char        letter;
      const Colour *colour;
   } cases[] = {
      { 1, 0, 1, 0, "? ", 'I', &cInert },      /* the player's faction is not known */
      { 4, 20, 1, 0, "+ ", 'F', &cFriend },
      { 4, 19, 0, 0, "~ ", 'N', &cNeutral },
      { 4, -21, 0, 1, "!! ", 'H', &cHostile },
      { 3, 90, 0, 0, "~ ", 'N', &cNeutral },   /* no script: never friend nor enemy */
      { 5, 0, 0, 0, "? ", 'I', &cInert },      /* not known */
      { 0, 0, 0, 0, "", 'I', &cInert },
      { 77, 0, 0, 0, "", 'I', &cInert },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( std::to_string( c.id ) + " at " + std::to_string( c.standing ) );
      if ( faction_isFaction( c.id ) )
         faction_stack[c.id - 1]->player = c.standing;
      EXPECT_EQ( faction_isPlayerFriend( c.id ), c.friend_ );
      EXPECT_EQ( faction_isPlayerEnemy( c.id ), c.enemy );
      EXPECT_STREQ( faction_getSymbol( c.id ), c.symbol );
      EXPECT_EQ( faction_getColourChar( c.id ), c.letter );
      EXPECT_EQ( faction_getColour( c.id ), c.colour );
   }

   /* The player's lists come from the scripts: itself and friends; enemies without itself. */
   faction_stack[1]->player = 60;
   int64_t *allies          = faction_getAllies( 1 );
   ASSERT_EQ( array_size( allies ), 2 );
   EXPECT_EQ( allies[0], 1 );
   EXPECT_EQ( allies[1], 2 );
   EXPECT_TRUE( areAllies( 1, 2 ) );
   int64_t *enemies = faction_getEnemies( 1 );
   ASSERT_EQ( array_size( enemies ), 1 );
   EXPECT_EQ( enemies[0], 4 );
   EXPECT_TRUE( areEnemies( 4, 1 ) );

   /* A misbehaving script answers false. */
   LogCapture log;
   EXPECT_FALSE( faction_isPlayerFriend( 7 ) );
   EXPECT_FALSE( faction_isPlayerEnemy( 7 ) );
   EXPECT_TRUE( log.contains( "Warning: [faction_isPlayerFriend] Lua script for faction 'Odd' "
                              "did not return a boolean from 'faction_player_friend(...)'." ) );
   EXPECT_TRUE( log.contains( "Warning: [faction_isPlayerEnemy] Faction 'Odd': " ) );
   EXPECT_TRUE( log.contains( "no enemy" ) );
}

TEST_F( Factions, StandingTexts )
{
   faction_stack[1]->player = 12;
   faction_stack[3]->player = -7.5;
   LogCapture log;
   /* Each text is copied at once: the next query reuses the buffer. */
   struct {
      std::string got;
      const char *want;
   } cases[] = {
      { faction_getStandingText( 1 ), "Subordinate" },
      { faction_getStandingText( 2 ), "halved 12" },
      { faction_getStandingText( 4 ), "-7.5" }, /* a number is accepted as text */
      { faction_getStandingText( 3 ), "???" },  /* no script */
      { faction_getStandingText( 7 ), "???" },  /* a table */
      { faction_getStandingText( 42 ), "???" },
      { faction_getStandingBroad( 2, 1, -1 ), "true -1" },
      { faction_getStandingBroad( 4, 0, 0 ), "???" }, /* nothing returned */
      { faction_getStandingBroad( 1, 0, 0 ), "Subordinate" },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( c.got, c.want );
   EXPECT_TRUE( log.contains( "Warning: [faction_getStandingText] Lua script for faction 'Odd' "
                              "did not return a string from 'faction_standing_text(...)'." ) );
   EXPECT_TRUE( log.contains( "Warning: [faction_getStandingBroad] Lua script for faction "
                              "'Gamma' did not return a string from "
                              "'faction_standing_broad(...)'." ) );
   EXPECT_TRUE( log.contains( "Warning: [faction_getStandingText] Faction id '42' is invalid." ) );
}

TEST_F( Factions, DynamicFactions )
{
   faction_stack[1]->player = 33;
   int64_t dyn = faction_dynAdd( 2, "Splinter", NULL, "raider" );
   EXPECT_EQ( dyn, 9 );
   EXPECT_TRUE( faction_isDynamic( dyn ) );
   EXPECT_STREQ( faction_shortname( dyn ), "Splinter" );
   EXPECT_STREQ( faction_default_ai( dyn ), "raider" );
   EXPECT_EQ( faction_getPlayer( dyn ), 33. );
   EXPECT_EQ( faction_getEquipper( dyn ), faction_stack[1]->equip_env );
   /* Allied and at war, both ways, with the template's allies and enemies. */
   for ( int64_t ally : { 3, 5 } ) {
      EXPECT_GE( std::count( faction_stack[ally - 1]->allies,
                             array_end( faction_stack[ally - 1]->allies ), dyn ), 1 );
      EXPECT_TRUE( areAllies( dyn, ally ) );
   }
   EXPECT_GE( std::count( faction_stack[3]->enemies, array_end( faction_stack[3]->enemies ), dyn ),
              1 );
   /* Static: standing scripts never move it and it is never saved. */
   faction_modPlayerLua( dyn, "script", 0, 10 );
   EXPECT_EQ( faction_getPlayer( dyn ), 33. );

   LogCapture log;
   EXPECT_EQ( faction_dynAdd( 99, "Orphan", NULL, NULL ), 0 );
   EXPECT_TRUE( log.contains( "Warning: [faction_dynAdd] Faction id '99' is invalid." ) );

   /* Leaving the system removes every dynamic faction and every link to it. */
   log.clear();
   factions_clearDynamic();
   EXPECT_EQ( array_size( faction_stack ), 8 );
   EXPECT_FALSE( faction_isFaction( dyn ) );
   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      EXPECT_EQ( std::count( faction_stack[i]->allies, array_end( faction_stack[i]->allies ), dyn ), 0 );
      EXPECT_EQ( std::count( faction_stack[i]->enemies, array_end( faction_stack[i]->enemies ), dyn ), 0 );
   }
   /* Gamma still names an ally that never existed. */
   EXPECT_TRUE( log.contains( "Faction '0' is not a valid faction, but still allies with "
                              "faction: Gamma (FID 4)" ) );
   EXPECT_EQ( faction_dynAdd( 0, "Next", NULL, NULL ), 11 ); /* ids are never reused */
}

TEST_F( Factions, SaveRoundTrip )
{
   factions_restoreDefaults();
   EXPECT_EQ( faction_getPlayer( 2 ), 10. );
   faction_setPlayer( 2, 42.5 );
   faction_setPlayer( 3, -3 );
   faction_setKnown( 5, 1 ); /* static: not written */
   faction_dynAdd( 2, "Splinter", NULL, NULL );

   xmlBufferPtr     buf = xmlBufferCreate();
   xmlTextWriterPtr w   = xmlNewTextWriterMemory( buf, 0 );
   xmlw_startElem( w, "save" );
   pfaction_save( w );
   xmlw_endElem( w );
   xmlFreeTextWriter( w );
   std::string xml( (const char *)xmlBufferContent( buf ) );
   xmlBufferFree( buf );
   EXPECT_NE( xml.find( "<faction name=\"Alpha\"><standing>42.500000</standing><known/></faction>" ),
              std::string::npos ) << xml;
   EXPECT_NE( xml.find( "<faction name=\"Beta\"><standing>-3.000000</standing><known/>" ),
              std::string::npos ) << xml;
   for ( const char *absent : { "Player", "Escort", "Delta", "Splinter" } )
      EXPECT_EQ( xml.find( absent ), std::string::npos ) << absent;

   /* A new game forgets; loading brings the saved standings back over the defaults. */
   factions_clearDynamic();
   faction_setKnown( 2, 0 );
   factions_restoreDefaults();
   EXPECT_EQ( faction_getPlayer( 2 ), 10. );
   xml.insert( xml.find( "</factions>" ),
               "<faction name=\"Gone\"><standing>5</standing></faction>"
               "<faction name=\"Odd\"><standing>150</standing><known/></faction>"
               "<faction name=\"Broken\"><known/></faction>"
               "<faction><standing>1</standing></faction>" );
   xmlDocPtr doc = xmlReadMemory( xml.data(), xml.size(), NULL, NULL, 0 );
   ASSERT_NE( doc, nullptr );
   LogCapture log;
   EXPECT_EQ( pfaction_load( xmlDocGetRootElement( doc ) ), 0 );
   xmlFreeDoc( doc );
   EXPECT_EQ( faction_getPlayer( 2 ), 42.5 );
   EXPECT_EQ( faction_getPlayer( 3 ), -3. );
   EXPECT_EQ( faction_getPlayer( 7 ), 100. ); /* a saved standing is kept in range */
   EXPECT_TRUE( faction_isKnown( 6 ) );
   EXPECT_TRUE( log.contains( "Warning: [faction_get] Faction 'Gone' not found in stack." ) );
}

/* The bundled pack's factions, without their logos (no window here). */
class PackFactions : public Factions {
protected:
   void SetUp( void ) override
   {
      std::string xml = testutil_readFile( TEST_DATA_DIR "/../../dat/faction.xml" );
      for ( size_t at; ( at = xml.find( "<logo>" ) ) != std::string::npos; )
         xml.erase( at, xml.find( "</logo>", at ) + 7 - at );
      std::string dir = testutil_tmpdir();
      ASSERT_TRUE( testutil_writeFile( dir + "/faction.xml", xml ) );
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( dir.c_str(), NULL, 1 ) );
      ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/../../dat", NULL, 1 ) );
      lua_init();
      LogCapture log;
      ASSERT_EQ( factions_load(), 0 );
      EXPECT_EQ( log.err(), "" );
      factions_restoreDefaults();
      player.p = &ship;
   }

   /* Calls a global function of an environment with numeric arguments; its results as text. */
   static std::string call( qlua_env env, const char *func, std::initializer_list<double> args )
   {
      lua_State *L = qorvL;
      qlua_getenv( env, func );
      for ( double a : args )
         lua_pushnumber( L, a );
      if ( lua_pcall( L, (int)args.size(), 2, 0 ) != 0 ) {
         std::string err = lua_tostring( L, -1 );
         lua_pop( L, 1 );
         return "ERR: " + err;
      }
      std::string out = std::string( luaL_typename( L, -2 ) ) + " " + luaL_typename( L, -1 );
      lua_pop( L, 2 );
      return out;
   }
};

TEST_F( PackFactions, StandingRules )
{
   int64_t concord = id( "Kelvar Concord" ), traders = id( "Free Traders" );
   int64_t raiders = id( "Drift Raiders" ), lantern = id( "Lantern Guild" );
   EXPECT_TRUE( faction_isPlayerEnemy( raiders ) );
   EXPECT_STREQ( faction_getStandingText( raiders ), "Prey" );
   EXPECT_FALSE( faction_isPlayerEnemy( concord ) || faction_isPlayerFriend( concord ) );
   EXPECT_TRUE( areEnemies( raiders, concord ) && areEnemies( traders, raiders ) );
   EXPECT_TRUE( areAllies( traders, concord ) );
   EXPECT_FALSE( faction_isKnown( lantern ) );
   EXPECT_TRUE( faction_isDynamic( faction_dynAdd( raiders, "Raider Cell", NULL, NULL ) ) );

   /* Killing raiders: the Concord and the traders like it, at half weight, up to a cap. */
   for ( int i = 0; i < 30; i++ )
      faction_modPlayer( raiders, "kill", -5 );
   EXPECT_EQ( faction_getPlayer( raiders ), -100. );
   EXPECT_EQ( faction_getPlayer( concord ), 50. );
   EXPECT_TRUE( faction_isPlayerFriend( concord ) );
   EXPECT_STREQ( faction_getStandingText( concord ), "Trusted" );
   EXPECT_STREQ( faction_getStandingBroad( concord, 0, 0 ), "Friendly" );
   EXPECT_STREQ( faction_getStandingBroad( concord, 1, -1 ), "Bribed" );
   EXPECT_STREQ( faction_getStandingBroad( raiders, 0, 0 ), "Hostile" );

   /* Spawn and equipment entry points answer as the engine expects. */
   for ( int i = 1; i < array_size( faction_stack ); i++ ) {
      const ::Faction *f = faction_stack[i];
      SCOPED_TRACE( f->name );
      if ( f->flags & FACTION_STATIC )
         continue;
      ASSERT_NE( f->sched_env, QLUA_NOREF );
      /* No room to fill: the scripts answer without making ships. */
      EXPECT_EQ( call( f->sched_env, "create", { 0 } ), "number table" );
      EXPECT_EQ( call( f->sched_env, "spawn", { 100, 100 } ), "number table" );
      EXPECT_EQ( call( f->sched_env, "decrease", { 0, 100, 7 } ), "number nil" );
      if ( f->equip_env != QLUA_NOREF ) {
         qlua_getenv( f->equip_env, "equip" );
         EXPECT_TRUE( lua_isfunction( qorvL, -1 ) );
         lua_pop( qorvL, 1 );
      }
   }
}
