/*
 * Script modules kelv and debug.
 */
#include "conf.h"
#include "frame_clock.h"
#include "data/qlua/testenv.h"
#include "hook.h"
#include "input.h"
#include "player.h"
#include "qlua_kelv.h"
#include "qorv.h"

// Checks the kelv and debug script modules against the engine state behind them: the
// configuration, key bindings, frame clock, player record and hook queue. Each test runs Lua
// snippets through run() and then compares the returned text or looks straight at the C globals.
// Those globals outlive a test, so TearDown puts back what the tests touch before the Lua side is
// closed. Hook tests call giveShip() first, since without a ship nothing is queued, and then read
// the entries from hook_queue.
class QluaKelvTest : public LuaEnvTest {
protected:
   Pilot *fakeShip = nullptr;
   void   SetUp() override
   {
      LuaEnvTest::SetUp();
      input_init();
      conf_setDefaults();
   }
   void TearDown() override
   {
      hook_cleanup();
      // The pointer may still lead into this fixture object, which is gone after the test, so it
      // has to be cleared here.
      player.p = NULL;
      player_rmFlag( PLAYER_DESTROYED );
      // Facts fills this with strdup, and free accepts NULL for the other tests. Resetting it to
      // NULL makes the next kelv.version() give nil as its second result again.
      free( player.loaded_version );
      player.loaded_version = NULL;
      input_exit();
      conf_cleanup();
      LuaEnvTest::TearDown();
   }
   /* The player needs a ship for hooks to be queued; it is never looked into. */
   void giveShip( void ) { player.p = (Pilot *)&fakeShip; }

   // Walks the linked list from its head, so an empty queue gives 0.
   int queued( void )
   {
      int n = 0;
      for ( HookQueue_t *q = hook_queue; q != NULL; q = q->next )
         n++;
      return n;
   }
};

TEST_F( QluaKelvTest, Facts )
{
   qlua_env env = stdEnv( 1 );
   EXPECT_EQ( run( env, "return kelv.version()" ), "0.12.0|nil" );
   player.loaded_version = strdup( "0.11.3" );
   EXPECT_EQ( run( env, "return kelv.version()" ), "0.12.0|0.11.3" );
   EXPECT_EQ( run( env, "return kelv.language()" ), "en" );
   EXPECT_EQ( run( env, "return type(kelv.ticks()), kelv.ticks() >= 0" ), "number|true" );
   // Two days ago in seconds. The script gets days with a fraction, so adding 0.5 and rounding
   // down still gives 2 if a moment passes between the two time readings.
   player.last_played = time( NULL ) - 2 * 86400;
   EXPECT_EQ( run( env, "return math.floor(kelv.lastplayed() + 0.5)" ), "2" );
}

/* Scripts time themselves by the frame's clock, as the engine does. */
TEST_F( QluaKelvTest, TicksFollowTheFrameClock )
{
   qlua_env env = stdEnv( 1 );
   testutil_setFrameClock( 4242 );
   // The result is stored first so that the test clock is already removed when the check runs.
   std::string ticks = run( env, "return kelv.ticks()" );
   qorv_setClock( NULL );
   EXPECT_EQ( ticks, "4242" );
}

TEST_F( QluaKelvTest, Keys )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   char     display[128];
   // The expected text is asked from the input code, so the test does not depend on which key is
   // bound by default.
   input_getKeybindDisplay( "accel", display, sizeof( display ) );
   EXPECT_EQ( run( rw, "return kelv.keyGet('accel')" ), display );
   EXPECT_EQ( run( rw, "kelv.keyEnable('accel')" ), "" );
   // Without a second argument keyEnable disables the key, and it takes an explicit true to enable
   // it again.
   EXPECT_EQ( input_keybinds[0].disabled, 1 );
   EXPECT_EQ( run( rw, "kelv.keyEnable('accel', true)" ), "" );
   EXPECT_EQ( input_keybinds[0].disabled, 0 );
   // An unknown command name raises no error.
   EXPECT_EQ( run( rw, "kelv.keyEnable('no such command', false)" ), "" );
   EXPECT_EQ( run( rw, "kelv.keyDisableAll()" ), "" );
   // Adding the flags of two distant entries checks both at once: 2 means both are disabled, and 0
   // further down means both are enabled.
   EXPECT_EQ( input_keybinds[0].disabled + input_keybinds[65].disabled, 2 );
   EXPECT_EQ( run( rw, "kelv.keyEnableAll()" ), "" );
   EXPECT_EQ( input_keybinds[0].disabled + input_keybinds[65].disabled, 0 );
   const LuaCase ro_cases[] = {
      { "kelv.keyEnable('accel')", "ERR: t:1: Cannot call kelvL_keyEnable in read-only environment." },
      { "kelv.keyEnableAll()", "ERR: t:1: Cannot call kelvL_keyEnableAll in read-only environment." },
      { "kelv.keyDisableAll()", "ERR: t:1: Cannot call kelvL_keyDisableAll in read-only environment." },
      { "return kelv.keyGet('accel') ~= nil", "true" },
   };
   EXPECT_LUA_CASES( ro, ro_cases );
}

TEST_F( QluaKelvTest, ConfAndCache )
{
   qlua_env a = stdEnv( 1 );
   qlua_env b = stdEnv( 0 );
   conf.width = 1600;
   EXPECT_EQ( run( a, "local c = kelv.conf(); local n = 0 for k in pairs(c) do n = n + 1 end\n"
                      "c.width = 1; return n, kelv.conf().width, kelv.conf() ~= kelv.conf(), "
                      "type(c.vsync), c.language" ),
              "46|1600|true|boolean|nil" ); /* 48 keys, two texts unset */
   // The script wrote 1 into its own table. Every kelv.conf() call builds a new one, so neither
   // the C configuration nor the next call sees the change.
   EXPECT_EQ( conf.width, 1600 );
   EXPECT_EQ( run( a, "kelv.cache().shared = 'hello'" ), "" );
   // Unlike conf, the cache is one table for all callers: what environment a stored is read from
   // b, and two calls return the same table.
   EXPECT_EQ( run( b, "return kelv.cache().shared, kelv.cache() == kelv.cache()" ),
              "hello|true" );
}

TEST_F( QluaKelvTest, HookTrigger )
{
   qlua_env env = stdEnv( 1 );
   /* Without a living player the arguments are still checked, nothing is queued. */
   EXPECT_EQ( run( env, "kelv.hookTrigger('x', 1)" ), "" );
   EXPECT_EQ( run( env, "kelv.hookTrigger('x', {})" ),
              "ERR: t:1: Unsupported Lua hook paramater type 'table'!" );
   EXPECT_EQ( queued(), 0 );

   giveShip();
   EXPECT_EQ( run( env, "kelv.hookTrigger('x', print)" ),
              "ERR: t:1: Unsupported Lua hook paramater type 'function'!" );
   // A valid first argument followed by a bad one must not leave a partly filled entry in the
   // queue.
   EXPECT_EQ( run( env, "kelv.hookTrigger('x', 1, {})" ),
              "ERR: t:1: Unsupported Lua hook paramater type 'table'!" );
   EXPECT_EQ( queued(), 0 );
   // Three arguments are kept at most: 1, true and nil fill p[0] to p[2], the end mark stands in
   // p[3], and 4 and 5 are dropped.
   EXPECT_EQ( run( env, "kelv.hookTrigger('five', 1, true, nil, 4, 5)" ), "" );
   // Has to stop the test on failure, because the lines below read through hook_queue.
   ASSERT_EQ( queued(), 1 );
   const HookParam *p = hook_queue->hparam;
   EXPECT_STREQ( hook_queue->stack, "five" );
   EXPECT_EQ( p[0].type, HOOK_PARAM_NUMBER );
   EXPECT_EQ( p[0].u.num, 1. );
   EXPECT_EQ( p[1].type, HOOK_PARAM_BOOL );
   EXPECT_EQ( p[2].type, HOOK_PARAM_NIL );
   EXPECT_EQ( p[3].type, HOOK_PARAM_SENTINEL );

   /* Handles carry their payload; other userdata are refused. */
   static const luaL_Reg none[] = { { 0, 0 } };
   uint32_t              pid    = 42;
   int64_t               fid    = 7;
   int32_t               aid    = 3;
   HookJump              jid    = { 2, 5 };
   const struct {
      const char   *type;
      const void   *payload;
      size_t        size;
      HookParamType kind;
   } handles[] = { { "pilot", &pid, sizeof( pid ), HOOK_PARAM_PILOT },
                   { "faction", &fid, sizeof( fid ), HOOK_PARAM_FACTION },
                   { "planet", &aid, sizeof( aid ), HOOK_PARAM_ASSET },
                   { "jump", &jid, sizeof( jid ), HOOK_PARAM_JUMP } };
   // Empties the queue so that the four handles below are its sole entries. This also ends the
   // life of p.
   hook_cleanup();
   for ( const auto &h : handles ) {
      // Registers the type name without methods, then stores a value of that type as the global
      // "handle" for the snippet.
      qlua_register( env, h.type, none, 1 );
      qlua_pushValue( qorvL, h.type, h.payload, h.size );
      qlua_setenv( env, "handle" );
      EXPECT_EQ( run( env, "kelv.hookTrigger('handle', handle)" ), "" ) << h.type;
   }
   EXPECT_EQ( run( env, "kelv.hookTrigger('pilot', file.new('x'))" ),
              "ERR: t:1: Unsupported Lua hook paramater type 'userdata'!" );
   ASSERT_EQ( queued(), 4 );
   // Entries are queued in the order they were raised, so the queue and the handle table can be
   // walked side by side.
   const HookQueue_t *q = hook_queue;
   for ( const auto &h : handles ) {
      EXPECT_EQ( q->hparam[0].type, h.kind ) << h.type;
      // The payload lies at the start of the union, so comparing h.size bytes works for every
      // kind.
      EXPECT_EQ( memcmp( &q->hparam[0].u, h.payload, h.size ), 0 ) << h.type;
      q = q->next;
   }
   hook_cleanup();

   /* The string argument outlives the script's own string. */
   EXPECT_EQ( run( env, "kelv.hookTrigger('text', string.rep('ab', 20) .. 'end')\n"
                        "collectgarbage(); collectgarbage()" ),
              "" );
   // A full collection once the chunk has ended, when nothing in the script refers to the 43 byte
   // string any more.
   lua_gc( qorvL, LUA_GCCOLLECT, 0 );
   ASSERT_EQ( queued(), 1 );
   EXPECT_EQ( hook_queue->hparam[0].type, HOOK_PARAM_STRING );
   EXPECT_STREQ( hook_queue->hparam[0].u.str,
                 "abababababababababababababababababababab" "end" );

   hook_cleanup();

   /* A raise keeps its name and texts until it runs: a name is bounded,
    * and what the queue keeps counts in the script memory account. */
   QluaMem mem;
   qlua_memStats( &mem );
   // The baseline, as other native memory may already be counted.
   int64_t before = mem.native;
   EXPECT_EQ( run( env, "kelv.hookTrigger(string.rep('n', 100000000))" ),
              "ERR: t:1: A hook's name may have 1024 bytes at most." );
   EXPECT_EQ( queued(), 0 );
   EXPECT_EQ( run( env, "kelv.hookTrigger(string.rep('n', 1024), string.rep('t', 1000000))" ), "" );
   ASSERT_EQ( queued(), 1 );
   qlua_memStats( &mem );
   // Each text is counted with its terminating zero: 1024 + 1 for the longest name allowed and
   // 1000000 + 1 for the argument.
   EXPECT_EQ( mem.native - before, 1025 + 1000001 );
   hook_cleanup();
   qlua_memStats( &mem );
   EXPECT_EQ( mem.native, before );

   // The ship is still set here, so it is the flag alone that keeps the hook out of the queue.
   player_setFlag( PLAYER_DESTROYED );
   EXPECT_EQ( run( env, "kelv.hookTrigger('dead', 'x')" ), "" );
   EXPECT_EQ( queued(), 0 );
}

TEST_F( QluaKelvTest, DebugModule )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   EXPECT_EQ( run( rw, "debug.showEmitters(true)" ), "ERR: t:1: Requires a debug build." );
   // The read-only refusal comes before the check for a debug build, so this message differs from
   // the one above.
   EXPECT_EQ( run( ro, "debug.showEmitters()" ),
              "ERR: t:1: Cannot call debugL_showEmitters in read-only environment." );
}
