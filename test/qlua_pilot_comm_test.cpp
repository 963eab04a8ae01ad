/*
 * Script module pilot: talking, hailing, AI messages, followers and
 * clearing a pilot's hooks.
 */
#include "qlua_pilot_fixture.h"

#include "escort.h"

// Checks what pilots say to the player, how they hail, how they message each other, who follows
// them and how their hooks are cleared. SetUp places two speakers in range of the player and one
// far outside it, plus a handle to a pilot that does not exist. Scripts make the calls, and the
// results are read from the pilot structs, the player's hail globals, the Lua message queues and
// the hook list. Rows in a table share the pilots, so what one leaves behind is visible to the
// next.
class QluaPilotCommTest : public QluaPilotFixture {
protected:
   Pilot *hero, *near, *far, *other;
   void   SetUp() override
   {
      QluaPilotFixture::SetUp();
      hero  = addPilot( 1, "Hero", FACTION_PLAYER );
      near  = addPilot( 2, "Near", beta, 100., 0. );
      // Far beyond the radar range of 1000 that addPilot sets, so Far is heard only when a call
      // ignores range.
      far   = addPilot( 3, "Far", beta, 1e6, 0. );
      other = addPilot( 4, "Other", alpha, 200., 0. );
      addGone();
   }
   /* What the pilot says beside its ship, or "" for nothing. */
   static std::string said( const Pilot *p ) { return p->comm_msg ? p->comm_msg : ""; }
};

TEST_F( QluaPilotCommTest, CommReachesOnlyThePlayerInRange )
{
   // A message stays until another replaces it: the row addressed to Other expects Near's earlier
   // "hello" to be still there.
   const struct {
      const char *code;
      const Pilot *speaker;
      const char *said;
   } cases[] = {
      { "Near:comm('hello')", near, "hello" },
      { "Far:comm('shout')", far, "" },
      { "Far:comm('shout', true)", far, "shout" },
      { "Near:comm(Other, 'psst')", near, "hello" }, /* not the player: nothing */
      { "Near:comm(Hero, 'again')", near, "again" },
   };
   for ( const auto &c : cases ) {
      EXPECT_EQ( run( env, c.code ), "" ) << c.code;
      EXPECT_EQ( said( c.speaker ), c.said ) << c.code;
   }
   EXPECT_DOUBLE_EQ( near->comm_msg_timer, 15. );
   // Lua leaves the pilot before the colon out of the count, so broadcast's text is argument 1.
   const LuaCase errors[] = {
      { "Near:comm(Gone, 'x')", "ERR: t:1: Pilot param 2 not found in pilot stack!" },
      { "Near:broadcast({})",
        "ERR: t:1: bad argument #1 to 'broadcast' (string expected, got table)" },
   };
   EXPECT_LUA_CASES( env, errors );
   EXPECT_EQ( run( ro, "Near:comm('x')" ),
              "ERR: t:1: Cannot call pilotL_comm in read-only environment." );

   /* Without the player's ship nobody hears anything. */
   player.p = NULL;
   // Other is near and also ignores range, so only the missing player can keep it silent.
   EXPECT_EQ( run( env, "Other:comm('alone', true) Other:broadcast('alone', true)" ), "" );
   EXPECT_EQ( said( other ), "" );
   // Restored because the broadcasts below need a listener again.
   player.p = hero;
   EXPECT_EQ( run( env, "Far:broadcast('loud', true) Near:broadcast('quiet')" ), "" );
   EXPECT_EQ( said( far ), "loud" );
   EXPECT_EQ( said( near ), "quiet" );
}

TEST_F( QluaPilotCommTest, HailingThePlayer )
{
   player_hailCounter = 0;
   EXPECT_EQ( run( env, "Near:hailPlayer()" ), "" );
   EXPECT_TRUE( pilot_isFlag( near, PILOT_HAILING ) );
   EXPECT_EQ( player_hailCounter, 5 );
   EXPECT_GE( player.autonav_timer, 10. );
   /* Unanswered, the hail rings at once and then every 3 seconds. */
   player_hailTimer = 0.;
   // The first 0.1 rings at once, 5 to 4, and starts a 3 second wait. After 2.8 there is 0.2 left,
   // so nothing rings; 0.3 more passes it, giving 3, and 3.1 rings again, giving 2.
   const struct {
      double dt;
      int    left;
   } steps[] = { { 0.1, 4 }, { 2.8, 4 }, { 0.3, 3 }, { 3.1, 2 } };
   for ( const auto &s : steps ) {
      player_updateHails( s.dt );
      EXPECT_EQ( player_hailCounter, s.left ) << s.dt;
   }
   // Cleared first, so the 0 checked below shows that withdrawing a hail adds no rings.
   player_hailCounter = 0;
   EXPECT_EQ( run( env, "Near:hailPlayer(false)" ), "" );
   EXPECT_FALSE( pilot_isFlag( near, PILOT_HAILING ) );
   EXPECT_EQ( player_hailCounter, 0 );
   // The counter is a global that the fixture's TearDown does not reset.
   player_hailCounter = 0;
}

TEST_F( QluaPilotCommTest, MessagesToEveryReceiver )
{
   // Receivers are served one by one, so Far already has its "x" when the 5 behind it is rejected.
   // The #5 in that error is a stack position, as the script itself passes only two arguments.
   const LuaCase cases[] = {
      { "Near:msg({ Far, Other, Hero }, 'hi')", "" },
      { "Near:msg(Far, 'data', 42)", "" },
      { "Near:msg({ Far, 5 }, 'x')",
        "ERR: t:1: bad argument #5 to 'msg' (pilot expected, got number)" },
      { "Near:msg({ Gone }, 'x')", "ERR: t:1: Pilot is invalid." },
   };
   EXPECT_LUA_CASES( env, cases );
   /* Far got "hi", "data" and the "x" delivered before the bad value. */
   lua_rawgeti( qorvL, LUA_REGISTRYINDEX, far->messages );
   lua_setglobal( qorvL, "farq" );
   lua_rawgeti( qorvL, LUA_REGISTRYINDEX, other->messages );
   lua_setglobal( qorvL, "otherq" );
   // Each entry holds sender, type and data, with nil where no data was sent.
   EXPECT_EQ( run( env, "return #farq, farq[1][1] == Near, farq[1][2], farq[1][3], "
                        "farq[2][2], farq[2][3], farq[3][2], #otherq" ),
              "3|true|hi|nil|data|42|x|1" );
}

TEST_F( QluaPilotCommTest, Followers )
{
   // Far follows Near and not Hero, so it is missing from Hero's count: only direct followers are
   // listed.
   ASSERT_EQ( run( env, "Near:setLeader(Hero) Far:setLeader(Near) Other:setLeader(Hero)" ), "" );
   // Hidden pilots are left out unless followers(true) asks for them, which raises Hero's count
   // from 1 to 2.
   pilot_setFlag( other, PILOT_HIDE );
   const LuaCase cases[] = {
      { "local f = Hero:followers() return #f, f[1] == Near", "1|true" },
      { "local f = Hero:followers(true) return #f", "2" },
      { "return #Far:followers()", "0" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaPilotCommTest, HookClearDropsEveryHookOfThePilot )
{
   uint64_t id = hook_addEvent( 1, "f", "p_death" );
   // Belongs to the same event but is never attached to Near, so it must survive the clearing.
   hook_addEvent( 1, "g", "p_death" );
   PilotHook h = { PILOT_HOOK_DEATH, (unsigned int)id };
   // Attached by hand, because hook_addEvent alone does not tie a hook to a pilot.
   near->hooks = array_create( PilotHook );
   array_push_back( &near->hooks, h );
   EXPECT_EQ( run( ro, "Near:hookClear()" ),
              "ERR: t:1: Cannot call pilotL_hookClear in read-only environment." );
   EXPECT_EQ( run( env, "Near:hookClear()" ), "" );
   EXPECT_EQ( near->hooks, nullptr );
   // A cleared hook can still be found, only marked as deleted, while the owner's count drops from
   // 2 to 1.
   ASSERT_NE( hook_get( id ), nullptr );
   EXPECT_TRUE( hook_get( id )->deleted );
   EXPECT_EQ( hook_countOwner( HOOK_TYPE_EVENT, 1 ), 1 );
}
