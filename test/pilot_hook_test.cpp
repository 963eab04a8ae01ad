/*
 * Pilot hooks, AI messages and broadcasts, the relation to the player and
 * target changes with their seeker lock-ons.
 */
#include <physfs.h>

#include "faction.h"
#include "hook.h"
#include "outfit.h"
#include "pilot_stack_fixture.h"
#include "pilot_hook.h"
#include "qlua.h"
#include "qorv.h"
#include "testutil.h"

/* The faction pack "ok": faction 4 has standing scripts (friend from 20, enemy below -20). */
class PilotHookTest : public PilotStackTest {
protected:
   void SetUp() override
   {
      PilotStackTest::SetUp();
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/faction/ok", NULL, 1 ) );
      lua_init();
      LogCapture quiet;
      ASSERT_EQ( factions_load(), 0 );
   }
   void TearDown() override
   {
      hook_cleanup();
      PilotStackTest::TearDown();
      array_free( pilot_globalHooks );
      pilot_globalHooks = NULL;
      player_rmFlag( PLAYER_DESTROYED );
      player.enemies = player.enemies_disabled = 0;
      factions_free();
      lua_exit();
      PHYSFS_deinit();
      quit = 0;
   }
   static void standing( int64_t f, double s ) { faction_stack[f - 1]->player = s; }
};

TEST_F( PilotHookTest, HostilityAndColour )
{
   enum { FRIEND = 20, NEUTRAL = 0, ENEMY = -40 };
   const struct {
      double      standing;
      int         flags[3];
      int         hostile, friendly;
      char        colour;
   } cases[] = {
      { FRIEND, { PILOT_HOSTILE, PILOT_BRIBED, -1 }, 0, 0, 'F' }, /* coloured by faction */
      { FRIEND, { PILOT_HOSTILE, -1, -1 }, 1, 0, 'H' },
      { FRIEND, { -1, -1, -1 }, 0, 1, 'F' },
      { NEUTRAL, { -1, -1, -1 }, 0, 0, 'N' },
      { NEUTRAL, { PILOT_HOSTILE, -1, -1 }, 1, 0, 'H' },
      { ENEMY, { -1, -1, -1 }, 1, 0, 'H' },
      { ENEMY, { PILOT_BRIBED, PILOT_HOSTILE, -1 }, 0, 0, 'H' }, /* its faction's colour */
      { ENEMY, { PILOT_FRIENDLY, -1, -1 }, 0, 1, 'F' },
      { ENEMY, { PILOT_DISABLED, -1, -1 }, 1, 0, 'I' },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( testing::Message() << c.standing << " " << c.flags[0] << " " << c.flags[1] );
      standing( 4, c.standing );
      Pilot *p = addPilot( 10 + array_size( pilot_stack ), 4, 0., 0. );
      for ( int f : c.flags )
         if ( f >= 0 )
            pilot_setFlag( p, f );
      EXPECT_EQ( pilot_isHostile( p ), c.hostile );
      EXPECT_EQ( pilot_isFriendly( p ), c.friendly );
      EXPECT_EQ( pilot_getFactionColourChar( p ), c.colour );
   }
}

/* Standing answers for pilot_stance that count the questions asked. */
static int stanceFriend, stanceEnemy, stanceAskedFriend, stanceAskedEnemy;
static int stanceIsFriend( int64_t )
{
   stanceAskedFriend++;
   return stanceFriend;
}
static int stanceIsEnemy( int64_t )
{
   stanceAskedEnemy++;
   return stanceEnemy;
}

/*
 * The rule every view of the relation shares, by the pilot's flags and the
 * answers about its faction; each question is asked only when it decides.
 */
TEST_F( PilotHookTest, StanceRuleAsksOnlyWhatDecides )
{
   enum { NONE, FRIEND, ENEMY, OWN }; /* the player's standing, OWN: the player's faction */
   enum { N = PILOT_STANCE_NEUTRAL, F = PILOT_STANCE_FRIEND, H = PILOT_STANCE_HOSTILE };
   const struct {
      int standing;
      int flags[2];
      int stance;
      int askedFriend, askedEnemy;
   } cases[] = {
      { NONE, { -1, -1 }, N, 1, 1 },
      { NONE, { PILOT_HOSTILE, -1 }, H, 1, 0 },
      { NONE, { PILOT_BRIBED, -1 }, N, 1, 0 },
      { NONE, { PILOT_HOSTILE, PILOT_BRIBED }, N, 1, 0 },
      { FRIEND, { -1, -1 }, F, 1, 0 },
      { FRIEND, { PILOT_HOSTILE, -1 }, H, 1, 0 },
      { FRIEND, { PILOT_HOSTILE, PILOT_BRIBED }, N, 1, 0 },
      { FRIEND, { PILOT_BRIBED, -1 }, F, 1, 0 },
      { ENEMY, { -1, -1 }, H, 1, 1 },
      { ENEMY, { PILOT_BRIBED, -1 }, N, 1, 0 },
      { ENEMY, { PILOT_FRIENDLY, -1 }, F, 0, 0 },
      { ENEMY, { PILOT_FRIENDLY, PILOT_HOSTILE }, F, 0, 0 },
      { OWN, { -1, -1 }, F, 0, 0 },
      { OWN, { PILOT_HOSTILE, -1 }, H, 0, 0 },
      { OWN, { PILOT_HOSTILE, PILOT_BRIBED }, N, 0, 0 },
   };
   const PilotStandingAsk ask = { stanceIsFriend, stanceIsEnemy };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( testing::Message() << c.standing << " " << c.flags[0] << " " << c.flags[1] );
      Pilot *p = addPilot( 10 + array_size( pilot_stack ), c.standing == OWN ? FACTION_PLAYER : 4,
                           0., 0. );
      for ( int f : c.flags )
         if ( f >= 0 )
            pilot_setFlag( p, f );
      stanceFriend      = ( c.standing == FRIEND );
      stanceEnemy       = ( c.standing == ENEMY );
      stanceAskedFriend = stanceAskedEnemy = 0;
      EXPECT_EQ( pilot_stance( p, &ask ), c.stance );
      EXPECT_EQ( stanceAskedFriend, c.askedFriend );
      EXPECT_EQ( stanceAskedEnemy, c.askedEnemy );

      /* The faction module's answers give the same stance at the same standing. */
      if ( c.standing != OWN )
         standing( 4, c.standing == FRIEND ? 20 : c.standing == ENEMY ? -40 : 0 );
      EXPECT_EQ( pilot_stance( p, NULL ), c.stance );
      EXPECT_EQ( pilot_isHostile( p ), c.stance == H );
      EXPECT_EQ( pilot_isFriendly( p ), c.stance == F );
   }
}

TEST_F( PilotHookTest, RemovingHostility )
{
   /* An unflagged ship of an enemy faction is only bribed. */
   standing( 4, -40 );
   player.enemies = 2;
   Pilot *p       = addPilot( 3, 4, 0., 0. );
   pilot_rmHostile( p );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_BRIBED ) );
   EXPECT_FALSE( pilot_isHostile( p ) );
   EXPECT_EQ( player.enemies, 2 );

   /* A flagged, disabled one also leaves the counters. */
   standing( 4, 0 );
   Pilot *q = addPilot( 4, 4, 0., 0. );
   pilot_setFlag( q, PILOT_HOSTILE );
   pilot_setFlag( q, PILOT_DISABLED );
   player.enemies_disabled = 1;
   pilot_rmHostile( q );
   EXPECT_FALSE( pilot_isFlag( q, PILOT_HOSTILE ) );
   EXPECT_FALSE( pilot_isFlag( q, PILOT_BRIBED ) );
   EXPECT_EQ( player.enemies, 1 );
   EXPECT_EQ( player.enemies_disabled, 0 );

   /* A friendly-flagged one is left alone. */
   Pilot *r = addPilot( 5, 4, 0., 0. );
   pilot_setFlag( r, PILOT_FRIENDLY );
   pilot_setFlag( r, PILOT_HOSTILE );
   pilot_rmHostile( r );
   EXPECT_TRUE( pilot_isFlag( r, PILOT_HOSTILE ) );
   EXPECT_EQ( player.enemies, 1 );
}

static int hook_calls = 0;
static uint32_t hook_lastParam[3];
static int hook_count( void *data, const HookParam *param, int claims )
{
   (void)data;
   (void)claims;
   hook_calls++;
   for ( int i = 0; i < 3; i++ )
      hook_lastParam[i] = ( param[i].type == HOOK_PARAM_PILOT ) ? param[i].u.lp : 0;
   return 0;
}

TEST_F( PilotHookTest, HooksRunOwnThenGlobal )
{
   Pilot *pl = addPilot( 1, FACTION_PLAYER, 0., 0. );
   Pilot *p  = addPilot( 3, 4, 0., 0. );
   hook_calls = 0;
   uint64_t own  = hook_addCallback( hook_count, NULL, "pilot" );
   uint64_t glob = hook_addCallback( hook_count, NULL, "pilot" );
   p->hooks      = array_create( PilotHook );
   PilotHook ph  = { PILOT_HOOK_DEATH, (unsigned int)own };
   array_push_back( &p->hooks, ph );
   ph.type = PILOT_HOOK_BOARD;
   array_push_back( &p->hooks, ph );
   pilot_globalHooks = array_create( PilotHook );
   ph                = { PILOT_HOOK_DEATH, (unsigned int)glob };
   array_push_back( &pilot_globalHooks, ph );

   HookParam killer = {};
   killer.type      = HOOK_PARAM_PILOT;
   killer.u.lp      = pl->id;
   EXPECT_EQ( pilot_runHookParam( p, PILOT_HOOK_DEATH, &killer, 1 ), 2 );
   EXPECT_EQ( hook_calls, 2 );
   EXPECT_EQ( hook_lastParam[0], 3u );
   EXPECT_EQ( hook_lastParam[1], 1u );
   EXPECT_EQ( pilot_runHook( p, PILOT_HOOK_IDLE ), 0 );

   /* While the player is destroyed hooks count but do not run. */
   player_setFlag( PLAYER_DESTROYED );
   EXPECT_EQ( pilot_runHook( p, PILOT_HOOK_DEATH ), 2 );
   EXPECT_EQ( hook_calls, 2 );
   player_rmFlag( PLAYER_DESTROYED );

   /* A freed hook leaves every list that named it, under each of its types. */
   hook_delete( own );
   hook_cleanup();
   EXPECT_EQ( array_size( p->hooks ), 0 );
   EXPECT_EQ( array_size( pilot_globalHooks ), 0 );
   LogCapture quiet;
   EXPECT_EQ( pilot_runHook( p, PILOT_HOOK_BOARD ), 0 );
   EXPECT_EQ( quiet.err(), "" );

   /* An id that names no hook at all does not count and is reported. */
   ph = { PILOT_HOOK_BOARD, 999999u };
   array_push_back( &p->hooks, ph );
   LogCapture log;
   EXPECT_EQ( pilot_runHook( p, PILOT_HOOK_BOARD ), 0 );
   EXPECT_TRUE( log.contains( "which is not in the stack" ) );
   EXPECT_TRUE( log.contains( "Pilot 'Test' failed to run hook type 4" ) );
}

TEST_F( PilotHookTest, FreedHookLeavesOnlyItsOwnEntries )
{
   Pilot *a = addPilot( 3, 4, 0., 0. );
   Pilot *b = addPilot( 4, 4, 0., 0. );
   uint64_t gone = hook_addCallback( hook_count, NULL, "pilot" );
   uint64_t kept = hook_addCallback( hook_count, NULL, "pilot" );
   a->hooks = array_create( PilotHook );
   b->hooks = array_create( PilotHook );
   pilot_globalHooks = array_create( PilotHook );
   const PilotHook rows[] = { { PILOT_HOOK_DEATH, (unsigned int)gone },
                              { PILOT_HOOK_DEATH, (unsigned int)kept },
                              { PILOT_HOOK_BOARD, (unsigned int)gone } };
   for ( const PilotHook &r : rows ) {
      array_push_back( &a->hooks, r );
      array_push_back( &b->hooks, r );
      array_push_back( &pilot_globalHooks, r );
   }
   hook_delete( gone );
   hook_exclusionEnd( 0. ); /* The sweep frees it. */
   for ( PilotHook *list : { a->hooks, b->hooks } ) {
      ASSERT_EQ( array_size( list ), 1 );
      EXPECT_EQ( list[0].id, (unsigned int)kept );
   }
   /* The global list names a hook once: only its first entry goes. */
   ASSERT_EQ( array_size( pilot_globalHooks ), 2 );
   EXPECT_EQ( pilot_globalHooks[0].id, (unsigned int)kept );
   EXPECT_EQ( pilot_globalHooks[1].type, PILOT_HOOK_BOARD );
}

TEST_F( PilotHookTest, MessagesQueueInOrder )
{
   Pilot     *from = addPilot( 2, 4, 0., 0. );
   Pilot     *to   = addPilot( 3, 4, 0., 0. );
   lua_State *L    = qorvL;
   lua_newtable( L );
   to->messages = luaL_ref( L, LUA_REGISTRYINDEX );
   lua_pushnumber( L, 42. );
   pilot_msg( from, to, "e_attack", -1 );
   lua_pop( L, 1 );
   pilot_msg( from, to, "e_hold", 0 );

   lua_rawgeti( L, LUA_REGISTRYINDEX, to->messages );
   ASSERT_EQ( (int)lua_objlen( L, -1 ), 2 );
   lua_rawgeti( L, -1, 1 );
   lua_rawgeti( L, -1, 2 );
   EXPECT_STREQ( lua_tostring( L, -1 ), "e_attack" );
   lua_rawgeti( L, -2, 3 );
   EXPECT_EQ( lua_tonumber( L, -1 ), 42. );
   lua_pop( L, 3 );
   lua_rawgeti( L, -1, 2 );
   lua_rawgeti( L, -1, 3 );
   EXPECT_TRUE( lua_isnil( L, -1 ) );
   lua_pop( L, 3 );
   luaL_unref( L, LUA_REGISTRYINDEX, to->messages );
}

TEST_F( PilotHookTest, BroadcastNeedsToBeHeard )
{
   Pilot *p = addPilot( 3, 4, 5000., 0. );
   pilot_broadcast( p, "Hello", 0 ); /* no player ship */
   EXPECT_EQ( p->comm_msg, nullptr );
   addPilot( 1, FACTION_PLAYER, 0., 0. );
   pilot_broadcast( p, "Hello", 0 ); /* too far to be seen */
   EXPECT_EQ( p->comm_msg, nullptr );
   pilot_broadcast( p, "Hello", 1 );
   ASSERT_NE( p->comm_msg, nullptr );
   EXPECT_STREQ( p->comm_msg, "Hello" );
   EXPECT_EQ( p->comm_msg_timer, 15. );
}

TEST_F( PilotHookTest, NewTargetResetsSeekers )
{
   Outfit missile = {}, launcher = {}, dumb = {}, dumbLauncher = {};
   missile.type            = OUTFIT_TYPE_AMMO;
   missile.u.amm.ai        = AMMO_AI_SEEK;
   launcher.type           = OUTFIT_TYPE_LAUNCHER;
   launcher.u.lau.ammo     = &missile;
   launcher.u.lau.lockon   = 3.;
   dumb.type               = OUTFIT_TYPE_AMMO;
   dumb.u.amm.ai           = AMMO_AI_UNGUIDED;
   dumbLauncher.type       = OUTFIT_TYPE_LAUNCHER;
   dumbLauncher.u.lau.ammo = &dumb;
   PilotOutfitSlot seeker = {}, plain = {}, empty = {};
   seeker.outfit          = &launcher;
   plain.outfit           = &dumbLauncher;
   for ( PilotOutfitSlot *s : { &seeker, &plain } ) {
      s->u.ammo.lockon_timer = -1.;
      s->u.ammo.in_arc       = 1;
   }

   Pilot *p   = addPilot( 2, 4, 0., 0. );
   p->outfits = array_create( PilotOutfitSlot * );
   for ( PilotOutfitSlot *s : { &seeker, &plain, &empty } )
      array_push_back( &p->outfits, s );
   p->target       = 5;
   p->nav_anchor   = 2;
   p->nav_asteroid = 3;

   pilot_setTarget( p, 5 ); /* the same target keeps the lock */
   EXPECT_EQ( seeker.u.ammo.lockon_timer, -1. );
   EXPECT_EQ( p->nav_asteroid, 3 );

   pilot_setTarget( p, 6 );
   EXPECT_EQ( p->target, 6u );
   EXPECT_EQ( seeker.u.ammo.lockon_timer, 3. );
   EXPECT_EQ( seeker.u.ammo.in_arc, 0 );
   EXPECT_EQ( plain.u.ammo.lockon_timer, -1. );
   EXPECT_EQ( p->nav_anchor, -1 );
   EXPECT_EQ( p->nav_asteroid, -1 );
   array_free( p->outfits );
   p->outfits = NULL;
}

/*
 * A pilot that outlives the script state it got its message queue from
 * (lua_exit, then lua_init for a new game) gets a queue of the new state:
 * a message to it never lands in whatever the new state keeps under the old
 * reference, and freeing the pilot leaves that alone.
 */
TEST_F( PilotStackTest, MessageQueueOutlivesItsScriptState )
{
   lua_init();
   Pilot *sender = addPilot( 2, 4, 0., 0. );
   Pilot *p      = addPilot( 3, 4, 0., 0. );
   pilot_msg( sender, p, "before", 0 );
   int old = p->messages;
   ASSERT_GE( old, 0 );
   lua_exit();
   EXPECT_EQ( pilot_messages( p ), LUA_NOREF ); /* no state, no queue */
   lua_init();

   /* Something of the new state under the old number. */
   int sentinel = LUA_NOREF;
   for ( int i = 0; i < 4096 && sentinel != old; i++ ) {
      lua_newtable( qorvL );
      sentinel = luaL_ref( qorvL, LUA_REGISTRYINDEX );
   }
   ASSERT_EQ( sentinel, old ) << "no reference of the new state took the old number";

   pilot_msg( sender, p, "after", 0 );
   lua_rawgeti( qorvL, LUA_REGISTRYINDEX, sentinel );
   EXPECT_EQ( lua_objlen( qorvL, -1 ), 0u ) << "the message went into another's table";
   lua_pop( qorvL, 1 );
   lua_rawgeti( qorvL, LUA_REGISTRYINDEX, pilot_messages( p ) );
   ASSERT_TRUE( lua_istable( qorvL, -1 ) );
   EXPECT_EQ( lua_objlen( qorvL, -1 ), 1u ) << "only the message sent in this state";
   lua_rawgeti( qorvL, -1, 1 );
   lua_rawgeti( qorvL, -1, 2 );
   EXPECT_STREQ( lua_tostring( qorvL, -1 ), "after" );
   lua_pop( qorvL, 3 );

   /* Freed in the new state: the sentinel keeps its slot. */
   array_erase( &pilot_stack, &pilot_stack[1], &pilot_stack[2] );
   pilot_free( p );
   lua_rawgeti( qorvL, LUA_REGISTRYINDEX, sentinel );
   EXPECT_TRUE( lua_istable( qorvL, -1 ) );
   lua_pop( qorvL, 1 );
   lua_newtable( qorvL );
   int next = luaL_ref( qorvL, LUA_REGISTRYINDEX );
   EXPECT_NE( next, sentinel ) << "the old queue's release freed another's reference";
   lua_exit();
}
