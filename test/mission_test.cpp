/*
 * Running missions: starting, accepting, ending, offered lists and the
 * saved form of the player's missions.
 */
#include <libxml/xmlwriter.h>

#include "data/hook/campaign.h"
#include "qxml.h"

using MissionTest = CampaignTest;

TEST_F( MissionTest, StartAcceptAndFinish )
{
   LogCapture log;
   EXPECT_EQ( mission_start( "Nope" ), -1 );
   EXPECT_EQ( mission_start( "Broken" ), -1 );
   EXPECT_TRUE( log.contains( "Error loading mission file: missions/broken.lua" ) );

   /* Accepted in create: it started and holds the first slot. */
   ASSERT_EQ( mission_start( "Acceptor" ), 3 );
   EXPECT_EQ( trace(), "create;accepted;" );
   EXPECT_STREQ( player_missions[0]->title, "Acceptor title" );
   int acceptor = mission_getID( "Acceptor" );
   /* Unique and running: not offered again. */
   EXPECT_EQ( mission_meetReq( acceptor, -1, NULL, NULL ), 0 );

   /* Not accepted in space: cleaned up at once; its hook was refused. */
   EXPECT_EQ( mission_start( "Offered" ), 0 );
   EXPECT_EQ( trace(), "offer;hook=0;" );
   EXPECT_TRUE( log.contains( "Mission not in stack trying to hook" ) );
   EXPECT_EQ( slotsUsed(), 1 );

   /* Ending from a hook frees the slot and records the unique mission once. */
   raise( "stop" );
   EXPECT_EQ( trace(), "stop;" );
   EXPECT_EQ( slotsUsed(), 0 );
   EXPECT_EQ( array_size( missions_done ), 1 );
   EXPECT_EQ( mission_meetReq( acceptor, -1, NULL, NULL ), 0 );
   /* Its hooks went with it. */
   raise( "ping", "x" );
   EXPECT_EQ( trace(), "" );
}

/* A mission's calls are held to the missions' and events' share of the
 * scripts' memory (see QluaTest.AMissionsHoldLeavesThePacksScriptsRoom). */
TEST_F( MissionTest, MissionsAreHeldToTheirShareOfTheScriptsMemory )
{
   ASSERT_EQ( mission_start( "Acceptor" ), 3 );
   qlua_env env = player_missions[0]->env;
   EXPECT_NE( errorIn( env, "return data.new( 118e6, 'number' )" )
                 .find( "that missions and events may hold" ),
              std::string::npos );
}

TEST_F( MissionTest, EndedMissionMovesToTheLastSlot )
{
   /* Fill slot 0 with another mission, then end the Acceptor in slot 1. */
   int      n    = 0;
   Mission *list = missions_genList( &n, -1, NULL, NULL, MIS_AVAIL_COMPUTER );
   ASSERT_EQ( n, 3 ); /* Chance 300: three certain copies. */
   EXPECT_EQ( trace(), "offer;hook=0;offer;hook=0;offer;hook=0;" );
   misn_setEnv( &list[0] );
   qlua_getenv( list[0].env, "accept" );
   /* Accepting and then failing still counts as accepted. */
   EXPECT_EQ( misn_runFunc( &list[0], "accept", 0 ), 3 );
   EXPECT_EQ( trace(), "took;" );
   Mission *first = player_missions[0];
   mission_start( "Acceptor" );
   Mission *second = player_missions[1];
   trace();
   raise( "stop" );
   EXPECT_EQ( player_missions[0], first );
   EXPECT_EQ( player_missions[MISSION_MAX - 1], second );
   EXPECT_EQ( second->data, nullptr );
   for ( int i = 0; i < n; i++ )
      mission_cleanup( &list[i] );
   free( list );
}

/* A mission's handle kept in kelv.cache() and put in place of another
 * mission's own: refused whether its mission ended (its record freed) or
 * still runs, never followed to the record. */
TEST_F( MissionTest, MissionHandlesOfOtherMissionsAreRefused )
{
   for ( int accept = 0; accept <= 1; accept++ ) {
      SCOPED_TRACE( accept ? "running mission" : "ended mission" );
      int status = testutil_runBounded(
         [&]() {
            LogCapture quiet;
            if ( accept ) {
               if ( console( "kelv.cache().accept = true" ) != "" )
                  return 10;
               if ( mission_start( "Stasher" ) != 3 )
                  return 11;
            } else {
               /* A record of its own, freed once the offer is gone. */
               Mission *m = (Mission *)calloc( 1, sizeof( Mission ) );
               if ( mission_init( m, mission_get( "Stasher" ), 1, 1 ) != 0 )
                  return 12;
               mission_cleanup( m );
               free( m );
            }
            trace();
            mission_start( "Stasher" );
            if ( trace() != "refused;" )
               return 13;
            if ( accept && strcmp( player_missions[0]->title, "kept" ) != 0 )
               return 14;
            return 0;
         },
         120 );
      EXPECT_EQ( status, 0 ) << "a crash gives a signal's number past 128";
   }
}

TEST_F( MissionTest, Requirements )
{
   int r = mission_getID( "Restricted" );
   /* Wrong or missing planet, then the mission it needs is not done. */
   EXPECT_EQ( mission_meetReq( r, -1, "Elsewhere", "Beta" ), 0 );
   EXPECT_EQ( mission_meetReq( r, -1, NULL, NULL ), 0 );
   EXPECT_EQ( mission_meetReq( r, -1, "Nowhere", "Beta" ), 0 );
   mission_markDone( &mission_stack[mission_getID( "Acceptor" )] );
   EXPECT_EQ( mission_meetReq( r, -1, "Nowhere", "Beta" ), 1 );
   EXPECT_EQ( mission_meetReq( 99, -1, NULL, NULL ), 0 );
}

TEST_F( MissionTest, SavedMissionsReadBack )
{
   mission_start( "Acceptor" );
   lua_pushstring( qorvL, "tab\there" );
   qlua_setenv( player_missions[0]->env, "note" );

   std::string xml = saveXml( []( xmlTextWriterPtr w ) {
      xmlw_startElem( w, "mission_cargo" );
      missions_saveActive( w );
   } );
   EXPECT_NE( xml.find( "<mission data=\"Acceptor\" id=\"" ), std::string::npos );
   EXPECT_NE( xml.find( "<reward></reward>" ), std::string::npos );

   /* A mission whose script is gone is skipped; the next fills its slot. */
   size_t at = xml.find( "<mission " );
   xml.insert( at, "<mission data=\"Gone\" id=\"77\"/>" );
   for ( int i = 0; i < MISSION_MAX; i++ )
      mission_cleanup( player_missions[i] );
   trace();

   LogCapture log;
   xmlDocPtr  doc = xmlReadMemory( xml.data(), (int)xml.size(), "s", NULL,
                                  XML_PARSE_NOBLANKS );
   ASSERT_NE( doc, nullptr );
   xmlNodePtr missions = xmlDocGetRootElement( doc )->children->next;
   ASSERT_STREQ( (const char *)missions->name, "missions" );
   missions_parseActive( missions->children );
   xmlFreeDoc( doc );
   EXPECT_TRUE( log.contains(
      "Mission 'Gone' from saved game not found in game - ignoring." ) );

   Mission *m = player_missions[0];
   ASSERT_NE( m->data, nullptr );
   EXPECT_TRUE( m->accepted );
   EXPECT_STREQ( m->title, "Acceptor title" );
   EXPECT_EQ( m->reward, nullptr );
   lua_State *L = qorvL;
   qlua_getenv( m->env, "kept" );
   qlua_getenv( m->env, "note" );
   qlua_getenv( m->env, "box" );
   EXPECT_EQ( lua_tonumber( L, -3 ), 5 );
   EXPECT_STREQ( lua_tostring( L, -2 ), "tab\there" );
   lua_rawgeti( L, -1, 2 );
   EXPECT_EQ( lua_tonumber( L, -1 ), 2 );
   lua_settop( L, 0 );
}

TEST_F( MissionTest, StartFromScripts )
{
   EXPECT_EQ( console( "assert( kelv.missionStart( 'Acceptor' ) )\n"
                       "assert( not kelv.missionStart( 'Nope' ) )" ),
              "" );
   EXPECT_EQ( slotsUsed(), 1 );
   EXPECT_EQ( readOnly( "kelv.missionStart( 'Acceptor' )" ),
              "t:1: Cannot call kelvL_missionStart in read-only environment." );
}

TEST_F( MissionTest, ScriptsSeeEveryCampaignModule )
{
   ASSERT_EQ( mission_start( "Inspector" ), 3 );
   EXPECT_EQ( trace(), "misn modules:;" );
   EXPECT_EQ( lacksSets( player_missions[0]->env ), "" );
}

TEST_F( MissionTest, RunawayCreateIsStoppedAndTheGameGoesOn )
{
   LogCapture log;
   EXPECT_EQ( mission_start( "Runaway" ), -1 );
   EXPECT_TRUE( log.contains( "Mission 'Runaway' -> 'create': missions/runaway.lua:" ) );
   EXPECT_TRUE( log.contains( "Script 'missions/runaway.lua' was stopped in 'create': "
                              "it ran past its budget of 20000000 instructions." ) );
   ASSERT_EQ( mission_start( "Acceptor" ), 3 );
   EXPECT_EQ( trace(), "create;accepted;" );
}

/* A mission that replaces the engine's handle of it with values of its own
 * (one the size of a pointer) gets refusals, never a write through them. */
TEST_F( MissionTest, ForgedMissionHandlesAreRefused )
{
   int status = testutil_runBounded(
      [&]() {
         LogCapture quiet;
         mission_start( "Forger" );
         return ( trace() == "refused;refused;refused;" ) ? 0 : 1;
      },
      120 );
   EXPECT_EQ( status, 0 ) << "a crash gives a signal's number past 128";
}
