/*
 * The hook core: raising stacks, the queue of an update step, timers and
 * dates, claims, failures and the saved form.
 */
#include <libxml/xmlwriter.h>

#include "data/hook/campaign.h"
#include "qxml.h"

using HookTest = CampaignTest;

TEST_F( HookTest, QueueRunsAtTheEndOfTheStep )
{
   ASSERT_EQ( mission_start( "Acceptor" ), 3 );
   trace();
   hook_atomic = 1;
   EXPECT_EQ( raise( "ping", "q" ), 0 );
   EXPECT_EQ( trace(), "" );
   hook_exclusionEnd( 0. );
   EXPECT_EQ( trace(), "ping:q:arg;" );

   /* Without a living player raises are dropped, queued ones too. */
   hook_atomic = 1;
   raise( "ping", "late" );
   player_setFlag( PLAYER_DESTROYED );
   hook_exclusionEnd( 0. );
   EXPECT_EQ( raise( "ping", "x" ), 0 );
   EXPECT_EQ( trace(), "" );
   player_rmFlag( PLAYER_DESTROYED );

   /* While the main menu is open nothing runs and the hooks stay. */
   menu_open = MENU_MAIN;
   raise( "ping", "menu" );
   menu_open = 0;
   raise( "ping", "again" );
   EXPECT_EQ( trace(), "ping:again:arg;" );
}

TEST_F( HookTest, NewHooksWaitForTheNextRaise )
{
   mission_start( "Acceptor" );
   trace();
   raise( "nest" );
   EXPECT_EQ( trace(), "nest;" );
   raise( "nest" );
   EXPECT_EQ( trace(), "nest;nest;" );
}

TEST_F( HookTest, FailingHooks )
{
   LogCapture log;
   mission_start( "Acceptor" );
   events_trigger( EVENT_TRIGGER_LOAD );
   trace();
   raise( "boom" );
   raise( "boom" );
   /* The mission's hook runs again; the event's is gone after its first failure. */
   EXPECT_EQ( trace(), "evboom;boom;boom;" );
   EXPECT_TRUE( log.contains( "Hook [boom]" ) );
   EXPECT_TRUE( log.contains( "Mission 'Acceptor' -> 'onboom': " ) );
}

TEST_F( HookTest, ClaimingOwnersRunFirst )
{
   unsigned int a = 0, b = 0;
   event_create( event_dataID( "Claimer" ), &a );
   event_create( event_dataID( "Lander" ), &b );
   /* The string "crate" is taken by the first claim. */
   EXPECT_EQ( trace(), "free:true;claim:true;taken:false;" );
   raise( "land" );
   EXPECT_EQ( trace(), "claimer;lander;" );
   EXPECT_TRUE( claim_isClaimed( 1 ) );
   event_remove( a );
   EXPECT_FALSE( claim_isClaimed( 1 ) );
}

TEST_F( HookTest, TimersAndDates )
{
   events_trigger( EVENT_TRIGGER_ENTER ); /* Crowd: a timer of 0 s. */
   events_trigger( EVENT_TRIGGER_LOAD );  /* Greeter: a date every 1000. */
   EXPECT_EQ( trace(), "crowd;greet;" );
   hook_time_accum = 2500;
   hook_exclusionEnd( 0.1 );
   EXPECT_EQ( trace(), "crowdtimer;date:d;" );
   /* The timer is gone; the date kept 500 and runs again after 500 more. */
   hook_time_accum = 400;
   hook_exclusionEnd( 0.1 );
   EXPECT_EQ( trace(), "" );
   hook_time_accum = 100;
   hook_exclusionEnd( 0.1 );
   EXPECT_EQ( trace(), "date:d;" );
   /* Three resolutions at once: one run, nothing kept. */
   hook_time_accum = 3000;
   hook_exclusionEnd( 0. );
   hook_time_accum = 999;
   hook_exclusionEnd( 0. );
   EXPECT_EQ( trace(), "date:d;" );
}

/* A native hook receives the parameters as given. */
static int hook_testCallback( void *data, const HookParam *param, int claims )
{
   (void)claims;
   int *n = (int *)data;
   for ( ; param[*n].type != HOOK_PARAM_SENTINEL; ( *n )++ )
      ;
   return 0;
}

TEST_F( HookTest, ParametersReachScripts )
{
   int      n  = 0;
   uint64_t id = hook_addCallback( hook_testCallback, &n, "cb" );
   HookParam p[9];
   p[0].type  = HOOK_PARAM_NIL;
   p[1].type  = HOOK_PARAM_NUMBER;
   p[1].u.num = 2.5;
   p[2].type  = HOOK_PARAM_STRING;
   p[2].u.str = "s";
   p[3].type  = HOOK_PARAM_BOOL;
   p[3].u.b   = 1;
   p[4].type  = HOOK_PARAM_PILOT;
   p[4].u.lp  = 7;
   p[5].type  = HOOK_PARAM_FACTION;
   p[5].u.lf  = 9;
   p[6].type  = HOOK_PARAM_ASSET;
   p[6].u.la  = 4;
   p[7].type  = HOOK_PARAM_JUMP;
   p[7].u.lj  = { 1, 2 };
   p[8].type  = HOOK_PARAM_SENTINEL;
   EXPECT_EQ( hook_runIDparam( id, p ), 0 );
   EXPECT_EQ( n, 8 );

   static const luaL_Reg none[] = { { 0, 0 } };
   qlua_env              env    = qlua_newEnv( 1 );
   for ( const char *t : { "pilot", "faction", "planet", "jump" } )
      qlua_register( env, t, none, 1 );
   lua_State *L = qorvL;
   ASSERT_EQ( hook_parseParam( p ), 8 );
   EXPECT_TRUE( lua_isnil( L, 1 ) );
   EXPECT_EQ( lua_tonumber( L, 2 ), 2.5 );
   EXPECT_STREQ( lua_tostring( L, 3 ), "s" );
   EXPECT_TRUE( lua_toboolean( L, 4 ) );
   EXPECT_TRUE( qlua_isValue( L, 5, "pilot" ) );
   EXPECT_EQ( *(uint32_t *)lua_touserdata( L, 5 ), 7u );
   EXPECT_EQ( *(int64_t *)lua_touserdata( L, 6 ), 9 );
   EXPECT_EQ( *(int32_t *)lua_touserdata( L, 7 ), 4 );
   EXPECT_TRUE( qlua_isValue( L, 8, "jump" ) );
   EXPECT_EQ( ( (int32_t *)lua_touserdata( L, 8 ) )[1], 2 );
   lua_settop( L, 0 );

   LogCapture log;
   EXPECT_EQ( hook_runIDparam( 999999, p ), -1 );
   EXPECT_TRUE( log.contains( "which is not in the stack" ) );
}

TEST_F( HookTest, SavedFormRoundTrip )
{
   mission_start( "Acceptor" );
   events_trigger( EVENT_TRIGGER_LOAD );
   events_trigger( EVENT_TRIGGER_ENTER ); /* A timer and an unsaved event. */
   hook_addCallback( hook_testCallback, NULL, "cb" );

   std::string xml = saveXml( []( xmlTextWriterPtr w ) { hook_save( w ); } );
   trace();
   raise( "ping", "back" );
   std::string before = trace();

   /* Four mission hooks and four of the saved event, one a date. */
   size_t hooks = 0;
   for ( size_t pos = 0; ( pos = xml.find( "<hook ", pos ) ) != std::string::npos;
         pos++ )
      hooks++;
   EXPECT_EQ( hooks, 8u );
   EXPECT_EQ( xml.find( "timer" ), std::string::npos );
   EXPECT_EQ( xml.find( ">cb<" ), std::string::npos );
   EXPECT_NE( xml.find( "<resolution>1000</resolution>" ), std::string::npos );

   xmlDocPtr doc = xmlReadMemory( xml.data(), (int)xml.size(), "s", NULL, 0 );
   ASSERT_NE( doc, nullptr );
   hook_load( xmlDocGetRootElement( doc )->children );
   xmlFreeDoc( doc );
   trace();
   raise( "ping", "back" );
   /* The arguments live in the environments, which stayed; the hooks run
    * in the order they ran before the save. */
   EXPECT_EQ( trace(), "evping:hello;ping:back:arg;" );
   EXPECT_EQ( before, "evping:hello;ping:back:arg;" );
}
