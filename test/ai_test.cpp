/*
 * AI profiles: loading the scripts of "ai/" with their memory defaults and
 * function references, the warnings for broken ones, the equipment script,
 * lookup and freeing.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <string>

#include "ai.h"
#include "array.h"
#include "ai_fixture.h"
#include "log.h"
#include "pgrid.h"
#include "pilot_fixture.h"
#include "pilot_weapon.h"
#include "qlua_pilot.h"
#include "qlua_vec2.h"
#include "shipstats.h"
#include "testutil.h"

class AiTest : public ::testing::Test {
protected:
   void SetUp() override
   {
      PHYSFS_init( NULL );
      lua_init();
   }
   void TearDown() override
   {
      ai_exit();
      lua_exit();
      PHYSFS_deinit();
   }
   void mount( const char *pack )
   {
      PHYSFS_mount( ( std::string( TEST_DATA_DIR "/ai/" ) + pack ).c_str(), NULL, 1 );
   }
};

TEST_F( AiTest, LoadsEveryProfileAndWarnsAboutBrokenOnes )
{
   mount( "pack" );
   LogCapture log;
   EXPECT_EQ( ai_load(), 0 );
   /* broken.lua is dropped, notes.txt and ".lua" are not profiles. */
   ASSERT_EQ( array_size( profiles ), 2 );
   EXPECT_NE( ai_getProfile( "brave" ), nullptr );
   AI_Profile *lazy = ai_getProfile( "lazy" );
   ASSERT_NE( lazy, nullptr );
   EXPECT_NE( lazy->ref_control, QLUA_NOREF );
   EXPECT_EQ( lazy->ref_control_manual, QLUA_NOREF );
   EXPECT_EQ( lazy->ref_refuel, QLUA_NOREF );
   EXPECT_NE( equip_env, QLUA_NOREF );

   const std::string err = log.err();
   EXPECT_NE( err.find( "Warning: [ai_loadProfile] Error loading AI file: ai/broken.lua\n" ),
              std::string::npos ) << err;
   EXPECT_NE( err.find( "Warning: [ai_load] Error loading AI profile 'ai/broken.lua'" ),
              std::string::npos ) << err;
   for ( const char *f : { "control_manual", "refuel" } )
      EXPECT_NE( err.find( std::string( "Warning: [ai_loadProfile] AI Profile 'ai/lazy.lua' "
                                        "is missing '" ) + f + "' function!" ),
                 std::string::npos ) << err;
   EXPECT_EQ( err.find( "brave" ), std::string::npos ) << err;

   /* Top-level assignments to mem are the defaults of every pilot. */
   AI_Profile *brave = ai_getProfile( "brave" );
   ASSERT_NE( brave, nullptr );
   lua_State *L = qorvL;
   qlua_getenv( brave->env, "__mem" );
   lua_getfield( L, -1, "def" );
   lua_getfield( L, -1, "range" );
   EXPECT_EQ( lua_tonumber( L, -1 ), 3000. );
   qlua_getenv( brave->env, "mem" );
   EXPECT_TRUE( lua_rawequal( L, -1, -3 ) );
   qlua_getenv( brave->env, "ai" );
   EXPECT_TRUE( lua_istable( L, -1 ) );
   lua_pop( L, 5 );

   EXPECT_EQ( ai_getProfile( "Brave" ), nullptr );
   EXPECT_TRUE( log.contains( "Warning: [ai_getProfile] AI Profile 'Brave' not found in AI stack" ) );

   ai_exit();
   EXPECT_EQ( profiles, nullptr );
   EXPECT_EQ( equip_env, QLUA_NOREF );
}

TEST_F( AiTest, MissingEquipmentScriptFails )
{
   mount( "noequip" );
   LogCapture log;
   EXPECT_EQ( ai_load(), -1 );
   EXPECT_EQ( array_size( profiles ), 1 );
   EXPECT_TRUE( log.contains( "Warning: [ai_loadEquip] Error loading file: "
                              "factions/equip/generic.lua" ) );
}

TEST_F( AiTest, CreationWithoutAnyProfileStillEnds )
{
   mount( "pack" ); /* no "dummy" here */
   ai_load();
   Pilot p = {};
   p.name  = (char *)"Lost";
   pilot_setFlag( &p, PILOT_NO_EQUIPMENT );
   LogCapture log;
   EXPECT_EQ( ai_pinit( &p, "nosuch" ), 0 );
   EXPECT_EQ( p.ai, nullptr );
   EXPECT_EQ( aiL_status, AI_STATUS_NORMAL );
   EXPECT_TRUE( pilot_isFlag( &p, PILOT_CREATED_AI ) );
   ai_think( &p, 0.1 ); /* nothing to think with */
}

class AiThink : public AiFixture {};

TEST_F( AiThink, ControlRunsOnItsTimerAndPushedTasksRunAtOnce )
{
   Pilot *p = pilot( 2, 0., 0., "tasker" );
   EXPECT_TRUE( num( p, "mem.created and 1 or 0" ) == 1. );
   /* mem.shared is a default table: shared, not copied. */
   Pilot *q = pilot( 3, 0., 0., "tasker" );
   EXPECT_EQ( run( p, "mem.shared.x = 7" ), "" );
   EXPECT_EQ( num( q, "mem.shared.x" ), 7. );

   run( p, "function on_control() if ai.taskname() == nil then ai.pushtask( 'work', 5 ) end end" );
   ai_think( p, 0.1 );
   EXPECT_EQ( num( p, "mem.controls" ), 1. );
   EXPECT_EQ( num( p, "mem.works" ), 1. ); /* same cycle */
   EXPECT_EQ( num( p, "mem.arg" ), 5. );
   EXPECT_EQ( p->tcontrol, 0.5 );

   p->tcontrol = 0.2; /* the timer has not run out: only the task runs */
   ai_think( p, 0.1 );
   EXPECT_EQ( num( p, "mem.controls" ), 1. );
   EXPECT_EQ( num( p, "mem.works" ), 2. );
   p->tcontrol = -0.1;
   ai_think( p, 0.1 );
   EXPECT_EQ( num( p, "mem.controls" ), 2. );
   EXPECT_EQ( num( p, "mem.works" ), 3. );
   /* Each pilot has its own memory. */
   EXPECT_EQ( num( q, "mem.controls" ), 0. );
}

TEST_F( AiThink, MissingControlRateRunsControlEveryStep )
{
   Pilot *p  = pilot( 2, 0., 0., "norate" );
   p->tcontrol = 3.;
   ai_think( p, 0.1 ); /* no task yet: control runs whatever the timer */
   EXPECT_EQ( p->tcontrol, 0. );
   p->tcontrol -= 0.1;
   ai_think( p, 0.1 );
   EXPECT_EQ( num( p, "ncontrols" ), 2. );
}

TEST_F( AiThink, PlayerWithoutManualControlOnlyRunsControlManual )
{
   Pilot *p = pilot( PLAYER_ID, 0., 0., "tasker" );
   run( p, "function on_control() ai.pushtask( 'work' ) end" );
   ai_think( p, 0.1 );
   EXPECT_EQ( num( p, "mem.manual" ), 1. );
   EXPECT_EQ( num( p, "mem.controls" ), 0. );
   EXPECT_EQ( num( p, "mem.works or 0" ), 0. );

   /* Under manual control the tasks run too. */
   pilot_setFlag( p, PILOT_MANUAL_CONTROL );
   run( p, "function on_control() end" );
   p->tcontrol = -1.;
   ai_think( p, 0.1 );
   EXPECT_EQ( num( p, "mem.manual" ), 2. );
   EXPECT_EQ( num( p, "mem.works" ), 1. );
   EXPECT_EQ( num( p, "mem.nargs" ), 0. );
}

TEST_F( AiThink, ManualControlOfAnAiPilotRunsControlManual )
{
   Pilot *p = pilot( 2, 0., 0., "tasker" );
   pilot_setFlag( p, PILOT_MANUAL_CONTROL );
   ai_think( p, 0.1 );
   EXPECT_EQ( num( p, "mem.manual" ), 1. );
   EXPECT_EQ( num( p, "mem.controls" ), 0. );
}

TEST_F( AiThink, SubtasksRunWithTheirOwnDataOrTheTasks )
{
   Pilot *p = pilot( 2, 0., 0., "tasker" );
   p->tcontrol = 1.;
   EXPECT_EQ( run( p, "ai.pushtask( 'work', 'task' ); ai.pushsubtask( 'other' )" ), "" );
   ai_think( p, 0.1 );
   EXPECT_EQ( run( p, "assert( mem.others == 1 and mem.arg == 'task' and not mem.works )" ), "" );
   EXPECT_EQ( run( p, "ai.pushsubtask( 'other', 'sub' )" ), "" );
   ai_think( p, 0.1 );
   EXPECT_EQ( run( p, "assert( mem.others == 2 and mem.arg == 'sub' )" ), "" );
   EXPECT_EQ( run( p, "assert( ai.subtaskname() == 'other' and ai.subtaskdata() == 'sub' )" ), "" );
   EXPECT_EQ( run( p, "ai.popsubtask(); assert( ai.subtaskname() == 'other' and ai.subtaskdata() == nil )" ), "" );
   EXPECT_EQ( run( p, "assert( select( '#', ai.subtaskdata() ) == 0 )" ), "" );
   EXPECT_EQ( run( p, "ai.popsubtask(); assert( ai.subtaskname() == nil )" ), "" );
   EXPECT_NE( run( p, "ai.popsubtask()" ).find(
                 "Trying to pop subtask when there are no subtasks for the task 'work'." ),
              std::string::npos );
   ai_think( p, 0.1 );
   EXPECT_EQ( num( p, "mem.works" ), 1. );
   EXPECT_EQ( run( p, "assert( mem.arg == 'task' and ai.taskdata() == 'task' )" ), "" );
}

/* Reading a pilot's task ahead of its think cycle leaves the script stack,
 * the task list and what the cycle then runs as they were, whatever state
 * the list is in. */
TEST_F( AiThink, ReadingAheadChangesNothing )
{
   struct Case {
      const char *setup;  /* run before the read ahead */
      const char *check;  /* true after the next think cycle */
   };
   const Case cases[] = {
      { "", "mem.controls == 1" }, /* no task: control runs */
      { "ai.pushtask( 'work', 'task' )", "mem.works == 1 and mem.arg == 'task'" },
      { "ai.pushtask( 'work' )", "mem.works == 1 and mem.nargs == 0" },
      { "ai.pushtask( 'other' ); ai.pushtask( 'work', 1 ); ai.poptask()",
        "mem.others == 1 and not mem.works" },
      { "ai.pushtask( 'work', 'task' ); ai.pushsubtask( 'other' )",
        "mem.others == 1 and mem.arg == 'task' and not mem.works" },
      { "ai.pushtask( 'work', 'task' ); ai.pushsubtask( 'other', 'sub' )",
        "mem.others == 1 and mem.arg == 'sub'" },
      /* Data holding handles: the read ahead looks into the table. */
      { "ai.pushtask( 'work', { t = ai.pilot(), v = vec2.new( 1, 2 ), n = 3 } )",
        "mem.works == 1 and mem.arg.n == 3 and mem.arg.v:get() == 1 and mem.arg.t == ai.pilot()" },
      { "ai.pushtask( 'work', { ai.pilot(), { vec2.new( 1, 2 ) } } )",
        "mem.works == 1 and mem.arg[1] == ai.pilot() and #mem.arg[2] == 1" },
   };
   unsigned int id = 2;
   for ( const Case &c : cases ) {
      SCOPED_TRACE( c.setup );
      Pilot *p    = pilot( id++, 0., 0., "tasker" );
      p->tcontrol = 1.;
      EXPECT_EQ( run( p, c.setup ), "" );
      std::string before;
      for ( const Task *t = p->task; t != NULL; t = t->next )
         before += std::string( t->name ) + ( t->done ? "*" : "" ) + " ";
      int top = lua_gettop( qorvL );
      ai_prefetch( p );
      ai_prefetch( p );
      EXPECT_EQ( lua_gettop( qorvL ), top );
      std::string after;
      for ( const Task *t = p->task; t != NULL; t = t->next )
         after += std::string( t->name ) + ( t->done ? "*" : "" ) + " ";
      EXPECT_EQ( after, before );
      ai_think( p, 0.1 );
      EXPECT_EQ( run( p, ( std::string( "assert( " ) + c.check + " )" ).c_str() ), "" );
   }
}

/* Pushing a task notes where the first pilot or vector of its data lies
 * (among the first eight entries of a table), for reading it ahead. */
TEST_F( AiThink, PushingNotesTheHandleOfTheData )
{
   struct Case {
      const char *data;
      const char *noted; /* the handle noted, "" for none */
   };
   const Case cases[] = {
      { "'text'", "" },
      { "ai.pilot()", "ai.pilot()" },
      { "{ 1, 2, ai.pilot() }", "ai.pilot()" },
      { "{ a = {}, b = vec2.new( 1, 2 ) }", "vec2.new( 1, 2 )" },
      { "{ 1, 2, 3, 4, 5, 6, 7, 8, ai.pilot() }", "" },
      { "{ {}, { ai.pilot() } }", "" },
   };
   Pilot *p    = pilot( 2, 0., 0., "tasker" );
   p->tcontrol = 1.;
   for ( const Case &c : cases ) {
      SCOPED_TRACE( c.data );
      int top = lua_gettop( qorvL );
      EXPECT_EQ( run( p, std::string( "ai.pushtask( 'work', " ) + c.data + " )" ), "" );
      EXPECT_EQ( run( p, std::string( "ai.pushsubtask( 'other', " ) + c.data + " )" ), "" );
      EXPECT_EQ( lua_gettop( qorvL ), top );
      ASSERT_NE( p->task, nullptr );
      ASSERT_NE( p->task->subtasks, nullptr );
      for ( const Task *t : { (const Task *)p->task, (const Task *)p->task->subtasks } ) {
         if ( c.noted[0] == '\0' )
            EXPECT_EQ( t->handle, nullptr );
         else
            ASSERT_NE( t->handle, nullptr );
      }
      /* The noted block is the handle's payload. */
      if ( std::string( c.noted ) == "ai.pilot()" )
         EXPECT_EQ( *(const LuaPilot *)p->task->handle, p->id );
      else if ( c.noted[0] != '\0' )
         EXPECT_EQ( ( (const Vec2 *)p->task->handle )->x, 1. );
   }
}

/* A task whose data no longer holds the handle it was pushed with (it may
 * be freed by then) is read ahead and runs as any other. */
TEST_F( AiThink, ReadingAheadSurvivesFreedHandles )
{
   Pilot *p    = pilot( 2, 0., 0., "tasker" );
   p->tcontrol = 1.;
   EXPECT_EQ( run( p, "ai.pushtask( 'work', { t = ai.pilot(), v = vec2.new( 1, 2 ) } )" ), "" );
   EXPECT_EQ( run( p, "local d = ai.taskdata(); d.t = nil; d.v = nil; d.n = 1" ), "" );
   lua_gc( qorvL, LUA_GCCOLLECT, 0 );
   int top = lua_gettop( qorvL );
   ai_prefetch( p );
   EXPECT_EQ( lua_gettop( qorvL ), top );
   ai_think( p, 0.1 );
   EXPECT_EQ( run( p, "assert( mem.works == 1 and mem.arg.n == 1 and mem.arg.t == nil )" ), "" );
}

TEST_F( AiThink, PoppedTasksWaitForTheEndOfTheCycle )
{
   Pilot *p = pilot( 2, 0., 0., "tasker" );
   p->tcontrol = 1.;
   EXPECT_EQ( run( p, "ai.pushtask( 'other' ); ai.pushtask( 'work' ); ai.pushtask( 'idle_missing' )" )
                 .find( "function expected" ) != std::string::npos,
              true );
   ASSERT_NE( p->task, nullptr );
   EXPECT_STREQ( p->task->name, "work" );
   EXPECT_EQ( run( p, "ai.poptask(); assert( ai.taskname() == 'other' )" ), "" );
   EXPECT_STREQ( p->task->name, "work" ); /* still linked, marked done */
   EXPECT_TRUE( p->task->done );
   ai_think( p, 0.1 );
   EXPECT_EQ( num( p, "mem.others" ), 1. );
   ASSERT_NE( p->task, nullptr );
   EXPECT_STREQ( p->task->name, "other" );
   EXPECT_EQ( p->task->next, nullptr );

   EXPECT_EQ( run( p, "ai.pushtask( 'work' ); ai.poptask(); ai.poptask(); assert( ai.taskname() == nil )" ), "" );
   EXPECT_NE( run( p, "ai.poptask()" ).find( "Trying to pop task when there are no tasks on the stack." ),
              std::string::npos );
   EXPECT_NE( run( p, "ai.pushsubtask( 'work' )" ).find( "Trying to add subtask 'work' to non-existent task." ),
              std::string::npos );
   ai_think( p, 0.1 ); /* control runs: no task */
   EXPECT_EQ( p->task, nullptr );
}

TEST_F( AiThink, ExplicitNilDataIsOneArgument )
{
   Pilot *p = pilot( 2, 0., 0., "tasker" );
   p->tcontrol = 1.;
   run( p, "ai.pushtask( 'work', nil )" );
   ai_think( p, 0.1 );
   EXPECT_EQ( num( p, "mem.nargs" ), 1. );
   EXPECT_EQ( run( p, "assert( select( '#', ai.taskdata() ) == 1 )" ), "" );
}

TEST_F( AiThink, TimersAndTheirIndices )
{
   Pilot *p = pilot( 2, 0., 0., "tasker" );
   EXPECT_EQ( run( p, "ai.settimer( 0, 0.5 ); ai.settimer( 1, '2' )" ), "" );
   EXPECT_EQ( p->timer[0], 0.5 );
   EXPECT_EQ( p->timer[1], 2. );
   EXPECT_EQ( run( p, "ai.settimer( 1, {} )" ), "" );
   EXPECT_EQ( p->timer[1], 0. );
   EXPECT_EQ( run( p, "assert( not ai.timeup( 1 ) )" ), "" ); /* 0 never runs out */
   p->timer[0] = -0.01;
   EXPECT_EQ( run( p, "assert( ai.timeup( 0 ) )" ), "" );
   for ( const char *code : { "ai.settimer( 2, 1 )", "ai.settimer( -1, 1 )", "ai.timeup( 2 )",
                              "ai.timeup( -1 )", "ai.timeup( 1e9 )" } )
      EXPECT_NE( run( p, code ).find( "Invalid parameter for" ), std::string::npos ) << code;
   EXPECT_EQ( p->timer[1], 0. );
}

TEST_F( AiThink, ScriptErrorsAreWarningsNamingThePilot )
{
   LogCapture log;
   Pilot *p = pilot( 2, 0., 0., "touchy" );
   ai_think( p, 0.1 );
   EXPECT_TRUE( log.contains( "Warning: [ai_run] Pilot 'P2' ai error: " ) ) << log.err();
   EXPECT_TRUE( log.contains( "boom" ) );
}

TEST_F( AiThink, AttackedReachesOnlyProfilesThatWantIt )
{
   Pilot *shooter = pilot( 2 );
   Pilot *touchy  = pilot( 3, 0., 0., "touchy" );
   Pilot *calm    = pilot( 4, 0., 0., "norate" );
   LogCapture log;
   ai_attacked( touchy, shooter->id, 10. );
   EXPECT_EQ( num( touchy, "hit_by:id()" ), 2. );
   ai_attacked( calm, shooter->id, 10. );
   EXPECT_EQ( log.err().find( "attacked" ), std::string::npos ) << log.err();

   /* Under manual control the profile is not told. */
   run( touchy, "hit_by = nil" );
   pilot_setFlag( touchy, PILOT_MANUAL_CONTROL );
   ai_attacked( touchy, shooter->id, 10. );
   EXPECT_EQ( num( touchy, "hit_by == nil and 1 or 0" ), 1. );
}

TEST_F( AiThink, DistressReachesTheHearerAndRestoresTheCurrentPilot )
{
   Pilot *victim   = pilot( 2, 0., 0., "tasker" );
   Pilot *attacker = pilot( 3 );
   Pilot *hearer   = pilot( 4, 0., 0., "norate" );
   victim->target  = attacker->id;
   cur_pilot       = victim;
   ai_getDistress( hearer, victim, NULL );
   EXPECT_EQ( cur_pilot, victim );
   EXPECT_EQ( num( hearer, "mem.heard[1]:id() * 10 + mem.heard[2]:id()" ), 23. );
}

/*
 * An instant weapon set the profile holds fires in the pilot's update: held
 * in its thinking, or by its answer to a call for help after it thought, and
 * on every update until a think lets it go.
 */
TEST_F( AiThink, HeldInstantSetsFireInThePilotsUpdate )
{
   Ship  *armed = fx_ship( 0, 0, 1 );
   Outfit gun   = fx_bolt();
   Pilot *p     = fx_pilot( armed );
   p->messages  = LUA_NOREF;
   pilot_setFlag( p, PILOT_NO_EQUIPMENT );
   array_push_back( &pilot_stack, p );
   ai_pinit( p, "tasker" );
   pilot_addOutfitRaw( p, &gun, &p->outfit_weapon[0] );
   pilot_calcStats( p );
   pilot_weaponAuto( p );
   pilot_weapSetAdd( p, 1, &p->outfit_weapon[0], 0 );
   Pilot *caller = pilot( 3 );
   run( p, "function distress() ai.weapset( 1 ) end" );

   static const struct {
      const char *control; /* what control does, or null for no think */
      int         distress; /* a call for help reaches it after it thought */
      int         fires;
   } steps[] = {
      { "ai.weapset( 1 )", 0, 1 },
      { "", 0, 0 },
      { "", 1, 1 },
      { NULL, 0, 1 }, /* not thinking, it holds on */
      { NULL, 0, 1 },
      { "", 0, 0 },
      { "ai.weapset( 1, false )", 1, 1 },
   };
   int n = 0;
   for ( const auto &s : steps ) {
      p->energy                = 100.;
      p->outfit_weapon[0].timer = 0.;
      if ( s.control != NULL ) {
         run( p, std::string( "function on_control() " ) + s.control + " end" );
         p->tcontrol = -1.;
         ai_think( p, 0.01 );
      }
      if ( s.distress )
         ai_getDistress( p, caller, NULL );
      pilot_update( p, 0.01 );
      EXPECT_EQ( p->outfit_weapon[0].timer > 0., s.fires != 0 ) << "step " << n;
      n++;
   }
   array_erase( &pilot_stack, &pilot_stack[0], &pilot_stack[1] );
   pilot_free( p );
   fx_shipFree( armed );
}

TEST_F( AiThink, UnknownProfileFallsBackToDummy )
{
   LogCapture log;
   Pilot *p = pilot( 2, 0., 0., "nosuch" );
   ASSERT_NE( p->ai, nullptr );
   EXPECT_STREQ( p->ai->name, "dummy" );
   EXPECT_TRUE( log.contains( "Warning: [ai_pinit] AI Profile 'nosuch' not found, using dummy fallback." ) );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_CREATED_AI ) );
}

TEST_F( AiThink, EquipmentRunsOnceOnFirstCreation )
{
   Pilot *p = pilot( 2 );
   pilot_rmFlag( p, PILOT_NO_EQUIPMENT );
   p->armour_max = 50.;
   ai_pinit( p, "dummy" );
   EXPECT_EQ( p->armour, 50. ); /* healed */
   qlua_getenv( equip_env, "equipped" );
   EXPECT_EQ( *lua_topilot( qorvL, -1 ), 2u );
   lua_pop( qorvL, 1 );
   lua_pushnil( qorvL );
   qlua_setenv( equip_env, "equipped" );
   ai_pinit( p, "tasker" ); /* a new profile, not a new ship */
   qlua_getenv( equip_env, "equipped" );
   EXPECT_TRUE( lua_isnil( qorvL, -1 ) );
   lua_pop( qorvL, 1 );
   EXPECT_EQ( aiL_status, AI_STATUS_NORMAL );
}

TEST_F( AiThink, DistressRequestedInTheCycleReachesPilotsThatSeeTheCaller )
{
   Pilot *victim   = pilot( 2, 0., 0., "tasker" );
   Pilot *attacker = pilot( 3, 100., 0. );
   Pilot *hearer   = pilot( 4, 200., 0., "norate" );
   Pilot *deaf     = pilot( 5, 9e9, 0., "norate" );
   pilot_setFlag( hearer, PILOT_VISIBLE ); /* the caller sees it, not the far one */
   attacker->faction = 7;
   victim->target    = attacker->id;
   run( victim, "function on_control() ai.distress( nil ) end" );
   ai_think( victim, 0.1 );
   EXPECT_EQ( cur_pilot, victim );
   EXPECT_EQ( num( hearer, "mem.heard[1]:id() * 10 + mem.heard[2]:id()" ), 23. );
   EXPECT_EQ( num( deaf, "mem.heard == nil and 1 or 0" ), 1. );
   /* Not the player's doing: no standing lost, so the caller may call again. */
   EXPECT_FALSE( pilot_isFlag( victim, PILOT_DISTRESSED ) );
}

/* The profiles of the game's own pack. */
class AiPack : public AiFixture {
protected:
   const char *pack( void ) override { return KELVARAN_SOURCE_DIR "/dat"; }
};

TEST_F( AiPack, EveryProfileLoadsCleanlyWithItsEntryPoints )
{
   EXPECT_EQ( load_log, "" );
   for ( const char *name :
         { "trader", "patrol", "raider", "miner", "civilian", "hunter", "escort", "player",
           "dummy" } ) {
      AI_Profile *prof = ai_getProfile( name );
      ASSERT_NE( prof, nullptr ) << name;
      EXPECT_NE( prof->ref_control, QLUA_NOREF ) << name;
      EXPECT_NE( prof->ref_control_manual, QLUA_NOREF ) << name;
      EXPECT_NE( prof->ref_refuel, QLUA_NOREF ) << name;
   }
   /* The shared code is not a profile of its own. */
   EXPECT_EQ( ai_getProfile( "common" ), nullptr );
   EXPECT_EQ( ai_getProfile( "tasks" ), nullptr );
   LogCapture log;
   unsigned int id = 2;
   for ( const char *name : { "trader", "patrol", "raider", "miner", "civilian", "hunter" } ) {
      Pilot *p = pilot( id++, 0., 0., name );
      ai_think( p, 0.1 ); /* no system: nowhere to go, and no error either */
   }
   EXPECT_EQ( log.err(), "" );
}

/* A pilot with a leader keeps station on it; once the leader is gone it goes its own way. */
TEST_F( AiPack, EscortsKeepStationOnTheirLeaderUntilItIsGone )
{
   LogCapture log;
   Pilot     *leader = pilot( 2, 0., 0., "trader" );
   for ( const char *name : { "escort", "patrol", "raider" } ) {
      Pilot *e = pilot( leader->id + 1 + ( leader->escorts ? array_size( leader->escorts ) : 0 ),
                        900., 0., name );
      EXPECT_EQ( run( e, "ai.pilot():setLeader( P2 )" ), "" ) << name;
      ai_think( e, 0.1 );
      ASSERT_NE( e->task, nullptr ) << name;
      EXPECT_STREQ( e->task->name, "escort" ) << name;
   }
   pilot_delete( leader );
   Pilot *e = pilot_stack[1];
   ai_think( e, 1.1 );
   EXPECT_TRUE( e->task == nullptr || strcmp( e->task->name, "escort" ) != 0 );
   EXPECT_EQ( log.err(), "" );
}

TEST_F( AiPack, EachProfileAnswersHitsInItsOwnWay )
{
   struct Case {
      const char *profile;
      int         hits;
      const char *task;
   } cases[] = {
      { "trader", 1, "runaway" },   { "civilian", 1, "runaway" }, { "miner", 1, "runaway" },
      { "patrol", 1, "attack" },    { "hunter", 1, "attack" },    { "raider", 1, "attack" },
      { "raider", 25, "runaway" },  /* a beaten raider breaks off */
      { "civilian", 50, "runaway" },
   };
   unsigned int id      = 2;
   Pilot       *shooter = pilot( id++, 500., 0. );
   for ( const Case &c : cases ) {
      Pilot *p = pilot( id++, 0., 0., c.profile );
      for ( int i = 0; i < c.hits; i++ )
         ai_attacked( p, shooter->id, 10. );
      cur_pilot = p;
      qlua_getenv( p->ai->env, "ai" );
      lua_getfield( qorvL, -1, "taskname" );
      lua_call( qorvL, 0, 1 );
      const char *task = lua_tostring( qorvL, -1 );
      EXPECT_STREQ( task, c.task ) << c.profile << " after " << c.hits;
      lua_settop( qorvL, 0 );
      /* Every hit after the first finds the same task, not a pile of them. */
      int n = 0;
      for ( Task *t = p->task; t != NULL; t = t->next )
         n += !t->done;
      EXPECT_EQ( n, 1 ) << c.profile;
   }
}

TEST_F( AiPack, FleeingTraderCallsForHelpAndAPatrolAnswers )
{
   Pilot *trader   = pilot( 2, 0., 0., "trader" );
   Pilot *attacker = pilot( 3, 300., 0. );
   Pilot *patrol   = pilot( 4, -300., 0., "patrol" );
   attacker->faction = 7;
   pilot_setFlag( patrol, PILOT_VISIBLE );
   ai_attacked( trader, attacker->id, 10. );
   ai_think( trader, 0.1 );
   EXPECT_EQ( trader->target, attacker->id );
   EXPECT_EQ( num( patrol, "ai.taskname() == 'attack' and ai.taskdata().target:id() or 0" ), 3. );
}

#include "faction.h"
#include "rng.h"
#include "weapon.h"

/*
 * A pilot hit by the player calls for help: a pilot hears it when its
 * squared distance is within a quarter of its radar range (the range taken
 * as it is, not squared), so only pilots right beside the victim answer.
 */
TEST_F( AiThink, PlayerHitCallsForHelpWithinAQuarterOfTheRadarRangeSquared )
{
   Pilot *pl     = pilot( PLAYER_ID );
   Pilot *victim = pilot( 2, 0., 0., "tasker" );
   Pilot *near   = pilot( 3, 9., 12., "norate" ); /* 15 away: 225 <= 1001 / 4 */
   Pilot *far    = pilot( 4, 0., 16., "norate" ); /* 16 away: 256 > 1001 / 4 */
   Pilot *seen   = pilot( 5, 0., 500., "norate" ); /* half its range away */
   pl->faction   = FACTION_PLAYER;
   pl->target    = victim->id;
   near->rdr_range = far->rdr_range = seen->rdr_range = 1001.;
   weapon_hitAI( victim, pl, 1. );
   EXPECT_EQ( num( near, "mem.heard[1]:id() * 10 + mem.heard[2]:id()" ), 21. );
   EXPECT_EQ( num( far, "mem.heard == nil and 1 or 0" ), 1. );
   EXPECT_EQ( num( seen, "mem.heard == nil and 1 or 0" ), 1. );
}

/* What the communication window finds in a pilot's memory after creation. */
TEST_F( AiPack, EachProfileSetsItsCommKeysOnCreate )
{
   rng_seed( 1234 ); /* a fixed mood draw, so the counts below cannot flake */
   ASSERT_EQ( factions_load(), 0 );
   struct Case {
      const char *profile;
      const char *faction; /* null: the first one */
      int         talks;   /* greets and threatens */
      int         bribes;  /* 1 may take money, 0 never, -1 some refuse */
      int         sells;   /* sells fuel */
   } cases[] = {
      { "trader", NULL, 1, -1, 1 },      { "civilian", NULL, 1, -1, 1 },
      { "miner", NULL, 1, -1, 1 },       { "hunter", NULL, 1, -1, 1 },
      { "escort", NULL, 1, -1, 1 },      { "raider", "Drift Raiders", 1, -1, 0 },
      { "patrol", "Independent", 1, -1, 1 },
      { "patrol", "Kelvar Concord", 1, 0, 1 }, /* the Concord's law is not for sale */
      { "dummy", NULL, 0, 0, 0 },        { "idle", NULL, 0, 0, 0 },
      { "player", NULL, 0, 0, 0 },
   };
   LogCapture   log;
   unsigned int id = 2;
   for ( const Case &c : cases ) {
      /* Twenty of each: a refusal is a pilot's mood, never the whole voice's. */
      int offers = 0, refusals = 0;
      for ( int n = 0; n < 20; n++ ) {
         Pilot *p   = pilot( id, 0., 0. );
         p->faction = ( c.faction != NULL ) ? faction_get( c.faction ) : 0;
         p->fuel = p->fuel_max = 500.;
         p->fuel_consumption   = 100.;
         ai_pinit( p, c.profile );
         const std::string who = std::string( c.profile ) + " of " +
                                 ( c.faction != NULL ? c.faction : "the first faction" );
         EXPECT_EQ( num( p, "type( mem.comm_greet ) == 'string' and type( mem.comm_threat ) == "
                            "'string' and 1 or 0" ),
                    c.talks )
            << who;
         int offer = ( num( p, "mem.bribe or 0" ) > 0. );
         int no    = ( num( p, "type( mem.bribe_no ) == 'string' and 1 or 0" ) == 1. );
         EXPECT_FALSE( offer && no ) << who;
         if ( offer )
            EXPECT_EQ( num( p, "( type( mem.bribe_prompt ) == 'string' and type( "
                               "mem.bribe_paid ) == 'string' ) and 1 or 0" ),
                       1. )
               << who;
         offers += offer;
         refusals += no;
         EXPECT_EQ( num( p, "( ( mem.refuel or 0 ) > 0 and type( mem.refuel_msg ) == 'string' "
                            "and type( mem.refuel_cannot ) == 'string' ) and 1 or 0" ),
                    c.sells )
            << who;
         if ( c.talks && !c.sells )
            EXPECT_EQ( num( p, "type( mem.refuel_no ) == 'string' and 1 or 0" ), 1. ) << who;
         pilot_delete( p );
         id++;
      }
      if ( c.bribes == -1 ) {
         EXPECT_GT( offers, 0 ) << c.profile;
         EXPECT_GT( refusals + offers, 19 ) << c.profile;
      } else
         EXPECT_EQ( offers, 0 ) << c.profile;
      if ( c.bribes == 0 && c.talks )
         EXPECT_EQ( refusals, 20 ) << c.profile;
   }
   EXPECT_EQ( log.err(), "" );
   factions_free();
}

/* A bribe is a share of what the whole fleet is worth, and follows it. */
TEST_F( AiPack, BribeScalesWithTheFleetsWorth )
{
   Ship   big = hull;
   big.price  = 10 * hull.price;
   Pilot *small_one = pilot( 2, 0., 0., "raider" );
   Pilot *big_one   = pilot( 3, 0., 0. );
   big_one->ship    = &big;
   ai_pinit( big_one, "raider" );
   /* Whatever mood they were made in, both now take money with the same greed. */
   const char *offer = "mem.bribe_no = nil; mem.bribe_open = true; mem.bribe = 1; mem.greed = 1; "
                       "require( 'ai.lib.comm' ).refresh()";
   for ( Pilot *p : { small_one, big_one } )
      EXPECT_EQ( run( p, offer ), "" );
   double small_price = num( small_one, "mem.bribe" ), big_price = num( big_one, "mem.bribe" );
   EXPECT_EQ( small_price, 6000. ); /* six percent of a raider's worth, rounded */
   EXPECT_EQ( big_price, 60000. );

   /* A wingman joins: the leader now speaks for both. */
   Pilot *wing = pilot( 4, 100., 0., "raider" );
   EXPECT_EQ( run( wing, "ai.pilot():setLeader( P2 )" ), "" );
   EXPECT_EQ( run( small_one, "require( 'ai.lib.comm' ).refresh()" ), "" );
   EXPECT_EQ( num( small_one, "mem.bribe" ), 12000. );

   /* Paid (the window clears the price): the next hostility finds no deal. */
   EXPECT_EQ( run( small_one, "mem.bribe = nil; require( 'ai.lib.comm' ).refresh()" ), "" );
   EXPECT_EQ( num( small_one, "mem.bribe == nil and type( mem.bribe_no ) == 'string' and 1 or 0" ),
              1. );
}

/* A pilot low on fuel keeps it; one with plenty quotes a jump's worth at its markup. */
TEST_F( AiPack, FuelOffersFollowTheTanks )
{
   Pilot *me       = pilot( PLAYER_ID, 0., 0. );
   me->fuel_consumption = 50.;
   Pilot *trader   = pilot( 2, 0., 0. );
   trader->fuel = trader->fuel_max = 150.;
   trader->fuel_consumption        = 100.;
   ai_pinit( trader, "trader" );
   EXPECT_EQ( num( trader, "type( mem.refuel_no ) == 'string' and 1 or 0" ), 1. );
   trader->fuel = 300.;
   EXPECT_EQ( run( trader, "mem.greed = 1; require( 'ai.lib.comm' ).refresh()" ), "" );
   EXPECT_EQ( num( trader, "mem.refuel_no == nil and mem.refuel or -1" ), 50. * 8. * 2.5 );
   /* A refusal a mission gave it is not the tanks' to lift. */
   EXPECT_EQ( run( trader, "mem.refuel_no = 'Not for you.'; require( 'ai.lib.comm' ).refresh()" ),
              "" );
   EXPECT_EQ( num( trader, "mem.refuel_no == 'Not for you.' and 1 or 0" ), 1. );
}

/* The fuel price is a jump of the player's ship as it is at each refresh,
 * whoever calls it and however often: a jump's worth of the usual size while
 * the player has no ship in space. */
TEST_F( AiPack, FuelPriceFollowsThePlayersShipFromRefreshToRefresh )
{
   Pilot *me     = pilot( PLAYER_ID, 0., 0. );
   Pilot *trader = pilot( 2, 0., 0. );
   trader->fuel = trader->fuel_max = 1000.;
   trader->fuel_consumption        = 100.;
   ai_pinit( trader, "trader" );
   static const struct {
      double      consumption;
      int         flag; /* set on the player's ship, or -1 */
      int         shipless;
      const char *refresh;
      double      jump; /* the fuel priced */
   } cases[] = {
      { 50., -1, 0, "refresh()", 50. },
      { 80., -1, 0, "refresh( ai.pilot() )", 80. },
      { 80., PILOT_DEAD, 0, "refresh()", 100. },
      { 80., PILOT_HIDE, 0, "refresh( ai.pilot() )", 100. },
      { 30., -1, 0, "refresh()", 30. },
      { 30., -1, 1, "refresh()", 100. },
      { 40., -1, 0, "refresh( ai.pilot() )", 40. },
   };
   for ( const auto &c : cases ) {
      me->fuel_consumption = c.consumption;
      pilot_rmFlag( me, PILOT_DEAD );
      pilot_rmFlag( me, PILOT_HIDE );
      if ( c.flag >= 0 )
         pilot_setFlag( me, c.flag );
      player.p = c.shipless ? NULL : me;
      EXPECT_EQ( run( trader, std::string( "mem.greed = 1; require( 'ai.lib.comm' )." ) + c.refresh ),
                 "" )
         << c.refresh;
      EXPECT_EQ( num( trader, "mem.refuel" ), c.jump * 8. * 2.5 ) << c.jump;
   }
   player.p = me;
}

#include "opengl_tex.h"

/*
 * The task the communication window pushes once fuel is paid for: the
 * seller flies to the player, docks within reach at a crawl, and the engine
 * moves the fuel; the task ends when the transfer is over.
 */
TEST_F( AiPack, RefuelTaskFliesToThePlayerAndDocks )
{
   Texture sprite{};
   sprite.sw         = 40.;
   hull.gfx_space    = &sprite;
   Pilot *me         = pilot( PLAYER_ID, 0., 0. );
   Pilot *seller     = pilot( 2, 900., 300., "trader" );
   seller->fuel      = 400.;
   seller->fuel_consumption = 100.;
   me->fuel_max = me->fuel_consumption = 100.;

   /* What the window does after the player paid. */
   pilot_setFlag( seller, PILOT_REFUELING );
   Task *t     = (Task *)calloc( 1, sizeof( Task ) );
   t->name     = strdup( "refuel" );
   lua_rawgeti( qorvL, LUA_REGISTRYINDEX, seller->ai->ref_refuel );
   t->func_ref = luaL_ref( qorvL, LUA_REGISTRYINDEX );
   lua_pushpilot( qorvL, PLAYER_ID );
   t->data_ref  = luaL_ref( qorvL, LUA_REGISTRYINDEX );
   t->next      = seller->task;
   seller->task = t;

   LogCapture log;
   const double dt = 0.05;
   int          step;
   for ( step = 0; step < 20 * 60 * 5 && !pilot_isFlag( seller, PILOT_REFUELBOARDING ); step++ ) {
      ai_think( seller, dt );
      seller->solid->update( seller->solid, dt );
   }
   ASSERT_TRUE( pilot_isFlag( seller, PILOT_REFUELBOARDING ) ) << "never docked";
   EXPECT_LE( hypot( seller->solid->pos.x, seller->solid->pos.y ), 0.8 * sprite.sw );
   EXPECT_LE( seller->solid->vel.mod, 25. );
   EXPECT_EQ( seller->target, PLAYER_ID );

   /* Docked: it waits for the transfer and does not fly off. */
   ai_think( seller, dt );
   EXPECT_STREQ( seller->task->name, "refuel" );
   /* The engine's transfer ends the refuelling; the task is then done. */
   pilot_rmFlag( seller, PILOT_REFUELING );
   pilot_rmFlag( seller, PILOT_REFUELBOARDING );
   ai_think( seller, dt );
   EXPECT_TRUE( seller->task == nullptr || strcmp( seller->task->name, "refuel" ) != 0 );
   EXPECT_EQ( log.err(), "" );
}

#include "qlua_jump.h"
#include "qlua_planet.h"
#include "space.h"

/* The pack's profiles in a system of one jump (to system 7) and one port. */
class AiPackNav : public AiPack {
protected:
   StarSystem sys = {};
   void       SetUp() override
   {
      AiPack::SetUp();
      sys.id       = 4;
      sys.jumps    = array_create( JumpPoint );
      JumpPoint jp = {};
      jp.targetid  = 7;
      jp.radius    = 150.;
      vect_cset( &jp.pos, 3000., 0. );
      array_push_back( &sys.jumps, jp );
      planet_stack = array_create( Planet );
      Planet pl    = {};
      pl.radius    = 100.;
      pl.services  = PLANET_SERVICE_INHABITED | PLANET_SERVICE_LAND;
      vect_cset( &pl.pos, -3000., 0. );
      array_push_back( &planet_stack, pl );
      sys.planets = array_create( Planet * );
      array_push_back( &sys.planets, &planet_stack[0] );
      cur_system = &sys;
   }
   void TearDown() override
   {
      cur_system = NULL;
      array_free( sys.jumps );
      array_free( sys.planets );
      array_free( planet_stack );
      planet_stack = NULL;
      AiPack::TearDown();
   }
   /* A trader held under manual control, with fuel for one jump. */
   Pilot *freighter( void )
   {
      Pilot *p                = pilot( 2, 0., 0., "trader" );
      p->fuel                 = 100.;
      p->fuel_consumption     = 100.;
      p->stats.jump_distance  = 1.;
      p->nav_hyperspace       = -1;
      p->nav_planet           = -1;
      pilot_setFlag( p, PILOT_MANUAL_CONTROL );
      return p;
   }
   /* Thinks and flies until the flag is up (then 1) or a game minute passed. */
   int flyUntil( Pilot *p, int flag )
   {
      for ( int step = 0; step < 60 * 20; step++ ) {
         ai_think( p, 0.05 );
         if ( pilot_isFlag( p, flag ) )
            return 1;
         p->solid->update( p->solid, 0.05 );
      }
      return 0;
   }
};

/* An order to jump begins the jump only from a stop within reach, since a
 * ship that brakes on the way through strays out of reach and the jump is
 * aborted; and the order stands until the ship is gone, so an aborted jump
 * is flown again instead of leaving the ship adrift. */
TEST_F( AiPackNav, JumpOrderStartsFromAStopAndOutlastsAnAbortedJump )
{
   LogCapture log;
   Pilot     *p = freighter();
   lua_pushjump( qorvL, LuaJump{ sys.id, 7 } );
   lua_setglobal( qorvL, "J" );
   EXPECT_EQ( run( p, "ai.pushtask( '__hyperspace', J )" ), "" );
   for ( int attempt = 0; attempt < 2; attempt++ ) {
      ASSERT_TRUE( flyUntil( p, PILOT_HYP_PREP ) ) << attempt;
      EXPECT_LE( hypot( p->solid->pos.x - 3000., p->solid->pos.y ), 150. ) << attempt;
      EXPECT_LE( p->solid->vel.mod, PILOT_STOPPED_SPEED ) << attempt;
      EXPECT_EQ( p->nav_hyperspace, 0 );
      /* The engine aborts the jump and the ship is knocked away. */
      pilot_rmFlag( p, PILOT_HYP_PREP );
      vect_cset( &p->solid->vel, 0., 150. );
      ai_think( p, 0.05 );
      ASSERT_NE( p->task, nullptr ) << attempt;
      EXPECT_STREQ( p->task->name, "__hyperspace" ) << attempt;
   }
   EXPECT_EQ( log.err(), "" );
}

/* An order to land that stops short of the port, off its edge, makes for
 * the port's middle and lands there instead of giving up. */
TEST_F( AiPackNav, LandOrderStoppedOffThePortTriesAgainAtItsMiddle )
{
   LogCapture log;
   Pilot     *p = freighter();
   p->nav_planet = 0;
   lua_pushplanet( qorvL, 0 );
   lua_setglobal( qorvL, "PL" );
   /* The pad on the near edge: braking for it ends outside the port. */
   EXPECT_EQ( run( p, "ai.pushtask( '__land', { PL, vec2.new( -2905, 0 ) } )" ), "" );
   ASSERT_TRUE( flyUntil( p, PILOT_LANDING ) );
   EXPECT_LE( hypot( p->solid->pos.x + 3000., p->solid->pos.y ), 100. );
   EXPECT_EQ( log.err(), "" );
}

/* The pack's land task flies a pilot onto the planet whether its order came
 * from the profile's own way out (which reads the port's position once) or
 * names only the planet; on the way it leaves nothing for the collector. */
TEST_F( AiPackNav, LandTaskReachesThePortAndLeavesNoGarbageOnTheWay )
{
   const char *orders[] = {
      "require( 'ai.lib.common' ).leave( 'land' )",
      "ai.pushtask( 'land', { planet = PL } )",
   };
   for ( const char *order : orders ) {
      LogCapture log;
      Pilot     *p = freighter();
      p->nav_planet = 0;
      lua_pushplanet( qorvL, 0 );
      lua_setglobal( qorvL, "PL" );
      EXPECT_EQ( run( p, order ), "" ) << order;
      ASSERT_NE( p->task, nullptr ) << order;
      EXPECT_STREQ( p->task->name, "land" ) << order;
      ai_think( p, 0.05 );
      p->solid->update( p->solid, 0.05 );
      lua_gc( qorvL, LUA_GCSTOP, 0 );
      int kb = lua_gc( qorvL, LUA_GCCOUNT, 0 ), b = lua_gc( qorvL, LUA_GCCOUNTB, 0 );
      for ( int step = 0; step < 100; step++ ) {
         ai_think( p, 0.05 );
         p->solid->update( p->solid, 0.05 );
      }
      EXPECT_EQ( lua_gc( qorvL, LUA_GCCOUNT, 0 ), kb ) << order;
      EXPECT_EQ( lua_gc( qorvL, LUA_GCCOUNTB, 0 ), b ) << order;
      lua_gc( qorvL, LUA_GCRESTART, 0 );
      ASSERT_TRUE( flyUntil( p, PILOT_LANDING ) ) << order;
      EXPECT_LE( hypot( p->solid->pos.x + 3000., p->solid->pos.y ), 100. ) << order;
      EXPECT_EQ( log.err(), "" ) << order;
      pilots_free();
      pilot_stack = array_create( Pilot * );
   }
}

TEST_F( AiThink, RunawayControlIsStoppedAndOthersThinkOn )
{
   LogCapture log;
   Pilot     *stuck = pilot( 2, 0., 0., "runaway" );
   Pilot     *calm  = pilot( 3, 0., 0., "tasker" );
   ai_think( stuck, 0.1 );
   EXPECT_TRUE( log.contains( "Warning: [ai_run] Pilot 'P2' ai error: ai/runaway.lua:2: "
                              "Script 'ai/runaway.lua' was stopped in 'control': it ran "
                              "past its budget of 20000000 instructions." ) )
      << log.err();
   log.clear();
   ai_think( calm, 0.1 );
   EXPECT_EQ( log.err(), "" );
}

/*
 * A profile's script may replace its memory holder with anything: the
 * profile then loses its memory with a warning, and every pilot flying it
 * thinks on with a fresh one.  Run in a child process, as the old failure
 * crashed the game.
 */
TEST_F( AiThink, AReplacedMemoryHolderIsDroppedWithAWarning )
{
   static const struct {
      const char *code, *type;
   } cases[] = {
      { "__mem = 5", "number" },
      { "__mem = 'x'", "string" },
      { "__mem = nil", "nil" },
      { "__mem = true", "boolean" },
      { "function on_control() __mem = print end", "function" },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.code );
      int status = testutil_runBounded(
         [&]() {
            LogCapture log;
            Pilot     *p = pilot( 2, 0., 0., "tasker" );
            if ( run( p, c.code ) != "" )
               return 1;
            for ( int i = 0; i < 3; i++ )
               ai_think( p, 0.6 );
            /* A pilot made afterwards, its memory read by the engine and
             * by scripts, and freed. */
            Pilot *q = pilot( 3, 0., 0., "tasker" );
            ai_think( q, 0.6 );
            if ( num( q, "type( mem ) == 'table' and 1 or 0" ) != 1. ||
                 num( p, "type( mem ) == 'table' and 1 or 0" ) != 1. )
               return 2;
            if ( run( p, "assert( pilot.memory( P2 ) == mem )" ) != "" )
               return 3;
            std::string warning = std::string( "Warning: [ai_pushMemory] AI Profile 'tasker' "
                                               "set its memory holder '__mem' to a " ) +
                                  c.type + ": its memory is dropped.";
            if ( !log.contains( warning ) ) {
               fprintf( stderr, "%s\n", log.err().c_str() );
               return 4;
            }
            pilots_free();
            pilot_stack = array_create( Pilot * );
            return 0;
         },
         60 );
      EXPECT_EQ( status, 0 ) << "above 128: the game crashed";
   }
}

TEST_F( AiThink, AFailingProfileWarnsOncePerPilotNotEveryThink )
{
   LogCapture log;
   Pilot     *a = pilot( 2, 0., 0., "touchy" );
   Pilot     *b = pilot( 3, 0., 0., "touchy" );
   for ( int i = 0; i < 50; i++ ) {
      ai_think( a, 0.1 );
      ai_think( b, 0.1 );
   }
   std::string err = log.err();
   for ( const char *who : { "Pilot 'P2' ai error: ", "Pilot 'P3' ai error: " } ) {
      size_t at = err.find( who );
      ASSERT_NE( at, std::string::npos ) << who;
      EXPECT_EQ( err.find( who, at + 1 ), std::string::npos ) << who << " again in\n" << err;
   }
   log.clear();
   log_reportRepeats();
   EXPECT_TRUE( log.contains( "Repeated 49 more times: Warning: [ai_run] Pilot 'P2' ai error: " ) )
      << log.err();
}

/*
 * Who hears a call for help does not depend on whether the pilot grid
 * offers the hearers: held or not, the same pilots hear it in the same
 * order, both for a call the thinking pilot makes and for a player's hit.
 */
class AiHearing : public AiFixture {
protected:
   void TearDown() override
   {
      if ( held )
         pgrid_release();
      AiFixture::TearDown();
   }
   int held = 0;

   /* A crowd of listeners around the origin with radars of mixed reach. */
   void crowd( uint32_t seed, int n, double spread )
   {
      rng_seed( seed );
      for ( int i = 0; i < n; i++ ) {
         double x     = spread * ( 2. * randfp() - 1. ), y = spread * ( 2. * randfp() - 1. );
         Pilot *p     = pilot( 10 + i, x, y, "norate" );
         p->rdr_range = 200. + 2000. * randfp();
         p->heat_C    = 1000.;
         p->heat_T    = 250.;
         ss_statsInit( &p->stats );
         p->faction = ( randfp() < 0.3 ) ? 7 : 0;
         if ( randfp() < 0.03 )
            pilot_setFlag( p, PILOT_VISIBLE );
      }
   }
   /* The ids of the listeners that heard, in the order they heard. */
   std::string order( Pilot *any )
   {
      std::string err = run( any, "__result = table.concat( order or {}, ',' ); order = {}" );
      EXPECT_EQ( err, "" );
      qlua_getenv( any->ai->env, "__result" );
      std::string s = lua_tostring( qorvL, -1 );
      lua_pop( qorvL, 1 );
      return s;
   }
};

TEST_F( AiHearing, TheGridChangesNoHearer )
{
   Pilot *pl     = pilot( PLAYER_ID, 0., 0. );
   Pilot *victim = pilot( 2, 0., 0., "tasker" );
   Pilot *att    = pilot( 3, 150., 0. );
   pl->faction   = FACTION_PLAYER;
   pl->target    = victim->id;
   att->faction  = 7;
   for ( Pilot *p : { victim, att } ) {
      p->rdr_range = 1500.;
      p->heat_C    = 1000.;
      p->heat_T    = 250.;
      ss_statsInit( &p->stats );
   }
   victim->target = att->id;
   crowd( 5, 300, 6000. );
   Pilot *any = pilot_stack[array_size( pilot_stack ) - 1];
   /* Two right beside the victim, close enough to hear a hit (within 22). */
   vect_cset( &pilot_stack[5]->solid->pos, 15., 0. );
   vect_cset( &pilot_stack[9]->solid->pos, 0., -20. );
   pilot_stack[5]->rdr_range = pilot_stack[9]->rdr_range = 2000.;
   run( any, "function distress( v, a ) mem.heard = { v, a }; order = order or {}; "
             "order[#order + 1] = ai.pilot():id() end" );
   run( victim, "function on_control() ai.distress( nil ) end" );
   std::string calls[2][2];
   for ( int h = 0; h < 2; h++ ) {
      if ( h == 1 ) {
         pgrid_hold();
         held = 1;
      }
      victim->tcontrol = -1.;
      ai_think( victim, 0.1 );
      calls[h][0] = order( any );
      weapon_hitAI( victim, pl, 1. );
      calls[h][1] = order( any );
   }
   EXPECT_NE( calls[0][0], "" );
   EXPECT_NE( calls[0][1], "" );
   EXPECT_EQ( calls[1][0], calls[0][0] );
   EXPECT_EQ( calls[1][1], calls[0][1] );
}
