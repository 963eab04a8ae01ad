/*
 * Script modules hook, misn and evt, called from a running mission and
 * from an environment that owns nothing.
 */
#include "data/hook/campaign.h"
#include "data/qlua/testenv.h"
#include "qlua_evt.h"
#include "qlua_hook.h"
#include "qlua_misn.h"
#include "qlua_pilot.h"

class QluaHookTest : public CampaignTest {
protected:
   /* A lone pilot 2, "Hooked", known to scripts as P. */
   Pilot *hookedPilot( void )
   {
      pilot_stack = array_create( Pilot * );
      Pilot *p    = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id       = 2;
      p->name     = strdup( "Hooked" );
      p->solid    = solid_create( 1., 0., NULL, NULL, 0 );
      p->messages = LUA_NOREF;
      array_push_back( &pilot_stack, p );
      lua_pushpilot( qorvL, 2 );
      lua_setglobal( qorvL, "P" );
      return p;
   }

   /* Runs code in an environment: its results joined by "|", or the error. */
   std::string inEnv( qlua_env env, const std::string &code, const char *chunk )
   {
      lua_State *L = qorvL;
      if ( luaL_loadbuffer( L, code.data(), code.size(), chunk ) != 0 )
         return lua_tostring( L, -1 );
      lua_rawgeti( L, LUA_REGISTRYINDEX, env );
      lua_setfenv( L, -2 );
      qlua_env prev = __QLUA_CURENV;
      __QLUA_CURENV = env;
      int err       = lua_pcall( L, 0, LUA_MULTRET, 0 );
      __QLUA_CURENV = prev;
      std::string out;
      for ( int i = 1; i <= lua_gettop( L ); i++ ) {
         lua_getglobal( L, "tostring" );
         lua_pushvalue( L, i );
         lua_call( L, 1, 1 );
         out += ( i > 1 ? "|" : "" ) + std::string( lua_tostring( L, -1 ) );
         lua_pop( L, 1 );
      }
      lua_settop( L, 0 );
      return err ? "ERR: " + out : out;
   }

   /* Runs code in the first mission slot's environment. */
   std::string inMission( const std::string &code )
   {
      Mission *m = player_missions[0];
      misn_setEnv( m );
      return inEnv( m->env, code, "=m" );
   }
   /* Runs code in a running event's environment. */
   std::string inEvent( unsigned int id, const std::string &code )
   {
      Event *ev = event_get( id );
      if ( ev == NULL )
         return "no such event";
      event_setEnv( ev );
      return inEnv( ev->env, code, "=e" );
   }
};

TEST_F( QluaHookTest, OutsideAMissionOrEvent )
{
   qlua_env env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   qlua_loadHook( env );
   qlua_loadMisn( env );
   qlua_loadEvt( env );
   const LuaCase cases[] = {
      { "hook.land( 'f' )",
        "t:1: Attempting to set a hook outside of a mission or event." },
      { "misn.setTitle( 'x' )",
        "t:1: Mission functions can only be called from a mission." },
      { "evt.save()",
        "t:1: Event functions can only be called from a running event." },
   };
   for ( const LuaCase &c : cases ) {
      ASSERT_NE( qlua_dobufenv( env, c.code, strlen( c.code ), "=t" ), 0 );
      EXPECT_STREQ( lua_tostring( qorvL, -1 ), c.expect ) << c.code;
      lua_settop( qorvL, 0 );
   }
}

TEST_F( QluaHookTest, HookCalls )
{
   mission_start( "Acceptor" );
   trace();
   /* "land" with a tab name listens there and passes the name on. */
   EXPECT_EQ( inMission( "return hook.land( 'onping', 'bar' ) > 0" ), "true" );
   raise( "bar" );
   EXPECT_EQ( trace(), "ping:bar:nil;" );
   /* A date of no time is a timer that runs at the end of the next step. */
   inMission( "hook.date( time.fromnumber( 0 ), 'onping', 'd' )" );
   hook_exclusionEnd( 0. );
   hook_exclusionEnd( 0. );
   EXPECT_EQ( trace(), "ping:d:nil;" );
   /* Removing a hook also clears the caller's own argument of that id. */
   inMission( "id = hook.custom( 'gone', 'onping', { 1 } )" );
   EXPECT_EQ( inMission( "hook.rm( id ); hook.rm(); hook.rm( -1 )\n"
                         "return __hook_arg[id] == nil" ),
              "true" );
   raise( "gone" );
   EXPECT_EQ( trace(), "" );
   EXPECT_EQ( inMission( "local id = hook.timer( 'x' )" ),
              "ERR: m:1: bad argument #1 to 'timer' (number expected, got string)" );
}

/*
 * A script holds at most HOOK_MAX_OWNED hooks at once: one more is a
 * script error, and a hook removed or run makes room again.  The pack's
 * busiest script holds about fifteen; a thousand timers of one script all
 * run in the next step.
 */
TEST_F( QluaHookTest, AScriptHoldsABoundedNumberOfHooks )
{
   mission_start( "Acceptor" ); /* It holds four hooks of its own. */
   trace();
   const unsigned int misn = player_missions[0]->id;
   ASSERT_EQ( hook_countOwner( HOOK_TYPE_MISSION, misn ), 4 );
   inMission( "function count() fired = ( fired or 0 ) + 1 end" );
   EXPECT_EQ( inMission( "for i = 1, 1000 do hook.timer( 0, 'count' ) end" ), "" );
   hook_exclusionEnd( 0. );
   EXPECT_EQ( inMission( "return fired" ), "1000" );
   EXPECT_EQ( hook_countOwner( HOOK_TYPE_MISSION, misn ), 4 );

   const std::string full = "ERR: m:1: Cannot add a hook: this script already holds " +
                            std::to_string( HOOK_MAX_OWNED ) +
                            ", the most one script may hold.";
   EXPECT_EQ( inMission( "ids = {} for i = 1, " + std::to_string( HOOK_MAX_OWNED - 4 ) +
                         " do ids[i] = hook.custom( 'many', 'count' ) end" ),
              "" );
   for ( const char *call : { "hook.timer( 100000, 'count' )", "hook.land( 'count' )",
                              "hook.date( time.create( 0, 1, 0 ), 'count' )",
                              "hook.custom( 'many', 'count' )" } )
      EXPECT_EQ( inMission( call ), full ) << call;
   /* A hook removed, or one that ran, leaves room for the next. */
   EXPECT_EQ( inMission( "hook.rm( ids[1] ) return hook.timer( 0, 'count' ) > 0" ), "true" );
   EXPECT_EQ( inMission( "hook.timer( 0, 'count' )" ), full );
   hook_exclusionEnd( 0. );
   EXPECT_EQ( inMission( "return hook.custom( 'many', 'count' ) > 0" ), "true" );
   EXPECT_EQ( hook_countOwner( HOOK_TYPE_MISSION, misn ), HOOK_MAX_OWNED );
}

/*
 * The cap counts every running copy of one script together: an event that
 * starts sixty copies of itself holds no more hooks than one copy may.
 * Another script keeps its own room, and a copy that ends gives its hooks'
 * room back.
 */
TEST_F( QluaHookTest, CopiesOfOneScriptShareTheirHookCap )
{
   const int          copies = 60;
   const int          crowd  = event_dataID( "Crowd" );
   std::vector<unsigned int> ids;
   for ( int i = 0; i < copies; i++ ) {
      unsigned int id = 0;
      ASSERT_EQ( event_create( crowd, &id ), 0 );
      ids.push_back( id ); /* Each holds one timer. */
   }
   trace();
   EXPECT_EQ( hook_countScript( HOOK_TYPE_EVENT, ids[0] ), copies );
   EXPECT_EQ( hook_countOwner( HOOK_TYPE_EVENT, ids[0] ), 1 );

   /* Honest use: every copy adds a few more. */
   for ( unsigned int id : ids )
      ASSERT_EQ( inEvent( id, "for i = 1, 10 do hook.custom( 'many', 'ontimer' ) end" ), "" );
   EXPECT_EQ( hook_countScript( HOOK_TYPE_EVENT, ids.back() ), 11 * copies );

   const std::string full = "ERR: e:1: Cannot add a hook: this script already holds " +
                            std::to_string( HOOK_MAX_OWNED ) +
                            ", the most one script may hold.";
   EXPECT_EQ( inEvent( ids[0], "for i = 1, " + std::to_string( HOOK_MAX_OWNED - 11 * copies ) +
                                  " do hook.custom( 'many', 'ontimer' ) end" ),
              "" );
   /* Every copy is full now, however few hooks it holds itself. */
   for ( unsigned int id : { ids[1], ids[copies / 2], ids.back() } )
      EXPECT_EQ( inEvent( id, "hook.timer( 1, 'ontimer' )" ), full );
   unsigned int more = 0;
   EXPECT_EQ( event_create( crowd, &more ), -1 ); /* Its create cannot hook. */
   int held = 0;
   for ( unsigned int id : ids )
      held += hook_countOwner( HOOK_TYPE_EVENT, id );
   EXPECT_EQ( held, HOOK_MAX_OWNED );

   /* Another script is not held back by this one. */
   mission_start( "Acceptor" );
   EXPECT_EQ( inMission( "return hook.custom( 'mine', 'onping' ) > 0" ), "true" );

   /* A copy that ends takes its hooks with it, and leaves their room. */
   event_remove( ids[1] );
   EXPECT_EQ( hook_countScript( HOOK_TYPE_EVENT, ids[0] ), HOOK_MAX_OWNED - 11 );
   EXPECT_EQ( inEvent( ids[2], "for i = 1, 11 do hook.timer( 1, 'ontimer' ) end" ), "" );
   EXPECT_EQ( inEvent( ids[2], "hook.timer( 1, 'ontimer' )" ), full );
}

/*
 * The work of a step grows with the number of hooks, not its square: a
 * hundred thousand timers (made by the engine, past any script's cap)
 * that all run out in one step take one pass.  In a child process, as
 * the old pass took minutes.
 */
TEST_F( QluaHookTest, AHundredThousandTimersRunInOnePass )
{
   mission_start( "Acceptor" );
   const unsigned int misn = player_missions[0]->id;
   inMission( "function count() fired = ( fired or 0 ) + 1 end" );
   int status = testutil_runBounded(
      [&]() {
         for ( int i = 0; i < 100000; i++ )
            hook_addTimerMisn( misn, "count", 0. );
         hook_exclusionEnd( 0. );
         if ( inMission( "return fired" ) != "100000" )
            return 1;
         return ( hook_countStack( "timer" ) == 0 ) ? 0 : 2;
      },
      60 );
   EXPECT_EQ( status, 0 ) << "-1: the pass never ended";
}

TEST_F( QluaHookTest, MissionCalls )
{
   mission_start( "Acceptor" );
   const LuaCase cases[] = {
      /* Marker ids count up; the largest removed is reused. */
      { "return misn.markerAdd( Alpha ), misn.markerAdd( 'Gamma', 'plot' ), "
        "misn.markerAdd( Beta, 'low', 'Port' )",
        "0|1|2" },
      { "misn.markerRm( 2 ); misn.markerRm( 42 ); return misn.markerAdd( Alpha )",
        "2" },
      { "misn.markerAdd( Alpha, 'bogus' )", "ERR: m:1: Unknown marker type: bogus" },
      { "misn.markerMove( 9, Alpha )",
        "ERR: m:1: Mission does not have a marker with id '9'" },
      { "misn.markerAdd( 'Nowhere' )", "ERR: m:1: System is invalid" },
      /* finish without an argument only leaves the function. */
      { "misn.finish(); error( 'not reached' )", "ERR: __done__" },
      { "local ok = misn.accept()", "ERR: m:1: Mission already accepted!" },
      { "return #misn.factions()", "0" },
      /* Not landed: no character and no result. */
      { "return misn.npcAdd( 'f', 'Ann', 'ann.png', 'A pilot.' )", "" },
      { "misn.npcRm( 3 )", "ERR: m:1: Invalid NPC ID!" },
      /* Claims: a test claims nothing; the claim then holds. */
      { "return misn.claim( Alpha, true ), misn.claim( { Alpha, 'x', 3 } )",
        "true|true" },
      { "misn.claim( Gamma )",
        "ERR: m:1: Mission trying to claim but already has." },
      { "local ok = misn.claim( print, true )",
        "ERR: m:1: Invalid parameter for misn_claim." },
   };
   for ( const LuaCase &c : cases )
      EXPECT_EQ( inMission( c.code ), c.expect ) << c.code;
   Mission *m = player_missions[0];
   EXPECT_EQ( array_size( m->markers ), 3 );
   EXPECT_STREQ( m->markers[1].planet, nullptr );
   EXPECT_EQ( m->markers[1].type, SYSMARKER_PLOT );
   EXPECT_TRUE( claim_isClaimed( 0 ) );
   EXPECT_TRUE( sys_isFlag( &systems_stack[0], SYSTEM_CLAIMED ) );
   /* Two markers on Alpha, one on Gamma. */
   EXPECT_EQ( systems_stack[0].markers[SYSMARKER_HIGH], 2 );
   EXPECT_EQ( systems_stack[2].markers[SYSMARKER_PLOT], 1 );
   EXPECT_TRUE( sys_isFlag( &systems_stack[2], SYSTEM_MARKED ) );
   EXPECT_FALSE( sys_isFlag( &systems_stack[1], SYSTEM_MARKED ) );
   EXPECT_EQ( m->data, &mission_stack[mission_getID( "Acceptor" )] );
}

/* Pilot hooks: on one pilot, or with nil on every pilot. */
TEST_F( QluaHookTest, PilotHooks )
{
   Pilot *p = hookedPilot();
   lua_pushpilot( qorvL, 9 );
   lua_setglobal( qorvL, "Gone" );
   mission_start( "Acceptor" );
   trace();

   EXPECT_EQ( inMission( "return hook.pilot( P, 'death', 'onping', 'dead' ) > 0" ), "true" );
   EXPECT_EQ( inMission( "return hook.pilot( nil, 'board', 'onping', 'any' ) > 0" ), "true" );
   ASSERT_EQ( array_size( p->hooks ), 1 );
   EXPECT_EQ( p->hooks[0].type, PILOT_HOOK_DEATH );
   ASSERT_EQ( array_size( pilot_globalHooks ), 1 );
   EXPECT_EQ( pilot_globalHooks[0].type, PILOT_HOOK_BOARD );

   /* The pilot comes first, the stored argument last. */
   EXPECT_EQ( pilot_runHook( p, PILOT_HOOK_DEATH ), 1 );
   std::string t = trace();
   EXPECT_EQ( t.rfind( "ping:userdata", 0 ), 0u ) << t;
   EXPECT_NE( t.find( ":dead;" ), std::string::npos ) << t;
   EXPECT_EQ( pilot_runHook( p, PILOT_HOOK_BOARD ), 1 );
   EXPECT_NE( trace().find( ":any;" ), std::string::npos );
   EXPECT_EQ( pilot_runHook( p, PILOT_HOOK_JUMP ), 0 );

   const LuaCase errors[] = {
      { "hook.pilot( P, 'bogus', 'onping' )", "ERR: m:1: Invalid pilot hook type: 'bogus'" },
      { "hook.pilot( 5, 'death', 'onping' )",
        "ERR: m:1: Invalid parameter #1 for hook.pilot, expecting pilot or nil." },
      { "hook.pilot( Gone, 'death', 'onping' )", "ERR: m:1: Pilot is invalid." },
   };
   for ( const LuaCase &c : errors )
      EXPECT_EQ( inMission( c.code ), c.expect ) << c.code;
   EXPECT_EQ( array_size( p->hooks ), 1 );
   pilots_free();
}

TEST_F( QluaHookTest, PilotHookRemovedByTheScriptIsForgotten )
{
   Pilot *p = hookedPilot();
   mission_start( "Acceptor" );

   EXPECT_EQ( inMission( "h = hook.pilot( P, 'attacked', 'onping' ); "
                         "g = hook.pilot( nil, 'attacked', 'onping' ); return h > 0 and g > 0" ),
              "true" );
   pilot_runAttackedHooks( p, 0, 5. );
   EXPECT_NE( trace().find( "ping" ), std::string::npos );
   EXPECT_EQ( inMission( "hook.rm( h ); hook.rm( g )" ), "" );
   hook_exclusionEnd( 0. ); /* The end of the step frees them. */
   EXPECT_EQ( array_size( p->hooks ), 0 );
   EXPECT_EQ( array_size( pilot_globalHooks ), 0 );

   /* Hit after hit, nothing runs and nothing is reported. */
   LogCapture log;
   for ( int i = 0; i < 3; i++ )
      pilot_runAttackedHooks( p, 0, 5. );
   EXPECT_EQ( log.err(), "" );
   EXPECT_EQ( trace(), "" );
   pilots_free();
}
