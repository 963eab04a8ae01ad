/*
 * Script module tk: every dialogue answered through the modal loop with
 * injected keys and clicks, the custom dialogue's callbacks, and the error
 * texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "data/qlua/testenv.h"
#include "dialogue.h"
#include "log.h"
#include "testutil.h"
#include "dialogue_fixture.h"
#include "qlua.h"
#include "qlua_tk.h"

namespace {

class QluaTk : public DialogueLoop {
protected:
   qlua_env env = QLUA_NOREF;

   void SetUp() override
   {
      DialogueLoop::SetUp();
      lua_init();
      env = qlua_newEnv( 1 );
      qlua_loadStandard( env );
      qlua_register( env, "tk", tk_methods, 0 );
   }
   void TearDown() override
   {
      lua_exit();
      DialogueLoop::TearDown();
   }
   std::string run( const std::string &code ) { return testenv_run( env, code ); }
   /* The log holds the warning exactly once (a count of its repeats
    * would quote it again). */
   static ::testing::AssertionResult saidOnce( const LogCapture &log, const std::string &said )
   {
      log_reportRepeats();
      const std::string all = log.err();
      if ( all.find( said ) == std::string::npos || all.find( said ) != all.rfind( said ) )
         return ::testing::AssertionFailure() << "'" << said << "' not said once in:\n" << all;
      return ::testing::AssertionSuccess();
   }
   /* Clicks the centre of a widget of the newest window of that name, once. */
   static void clickOn( const char *wdwname, const char *wgtname )
   {
      onFrame = [wdwname, wgtname]() {
         unsigned int wid = window_get( wdwname );
         Widget      *w   = ( wid != 0 ) ? window_getwgt( wid, wgtname ) : NULL;
         if ( w == NULL )
            return;
         Window *wdw = window_wget( wid );
         int     x   = wdw->x + w->x + w->w / 2;
         int     y   = wdw->y + w->y + w->h / 2;
         SDL_Event d = button( x, y, true ), u = button( x, y, false );
         SDL_PushEvent( &d );
         SDL_PushEvent( &u );
         onFrame = nullptr;
      };
   }
};

} // namespace

TEST_F( QluaTk, QuestionsAnsweredByKeys )
{
   const struct {
      std::vector<std::vector<SDL_Event>> keys;
      const char                         *code, *result;
   } cases[] = {
      { { {}, { dlgtest_key( SDLK_RETURN ) } }, "return tk.msg('T', 'Hello')", "" },
      { { {}, { dlgtest_key( SDLK_y ) } }, "return tk.yesno('T', 'Sure?')", "true" },
      { { {}, { dlgtest_key( SDLK_n ) } }, "return tk.yesno('T', 'Sure?')", "false" },
      { { {}, { dlgtest_typed( "abc" ) }, { dlgtest_key( SDLK_RETURN ) } },
        "return tk.input('T', 0, 10, 'Name?')", "abc" },
      { { {}, { dlgtest_key( SDLK_ESCAPE ) } }, "return tk.input('T', 0, 10, 'Name?')", "nil" },
      { { {}, { dlgtest_key( SDLK_DOWN ) }, { dlgtest_key( SDLK_RETURN ) } },
        "return tk.list('T', 'Pick', 'a', 5, 'c')", "2|5" },
      { { {}, { dlgtest_key( SDLK_ESCAPE ) } }, "return tk.list('T', 'Pick', 'a', 'b')", "" },
   };
   for ( const auto &c : cases ) {
      play( c.keys );
      EXPECT_EQ( run( c.code ), c.result ) << c.code;
      EXPECT_EQ( toolkit_getWindow( 0 ), nullptr );
   }
}

/*
 * A dialogue measures its text for the call that opens it, charged as it
 * goes: a text too long for the call's budget stops the call before any
 * window opens (measuring it held the game for as long as the text was
 * long, then showed a dialogue nobody could read).  A long honest text
 * still opens its dialogue.
 */
TEST_F( QluaTk, AHugeTextStopsTheCallBeforeItsDialogueOpens )
{
   static const char *const calls[] = {
      "tk.msg( 'T', W )",          "tk.yesno( 'T', W )",       "tk.input( 'T', 0, 10, W )",
      "tk.choice( 'T', W, 'A' )", "tk.list( 'T', W, 'a' )", "tk.msg( W, 'x' )",
   };
   qlua_setBudget( QLUA_BUDGET / 20 );
   for ( const char *call : calls ) {
      play( {} );
      quit            = 0;
      std::string got = run( std::string( "local W = string.rep( 'W', 1e6 ) " ) + call );
      EXPECT_NE( got.find( "it ran past its budget of 1000000 instructions." ), std::string::npos )
         << call << " gave " << got;
      EXPECT_EQ( toolkit_getWindow( 0 ), nullptr ) << call;
   }
   qlua_setBudget( 0 );
   quit = 0;
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   EXPECT_EQ( run( "return tk.msg( 'T', string.rep( 'A long line of the story. ', 400 ) )" ), "" );
   EXPECT_EQ( toolkit_getWindow( 0 ), nullptr );
}

TEST_F( QluaTk, ChoiceGivesNumberAndText )
{
   play( {} );
   clickOn( "dlgChoice", "B" );
   EXPECT_EQ( run( "return tk.choice('T', 'Which?', 'A', 'B', 'C')" ), "2|B" );
   /* Two options of the same text: the first of them answers. */
   clickOn( "dlgChoice", "A" );
   EXPECT_EQ( run( "return tk.choice('T', 'Which?', 'X', 'A', 'A')" ), "2|A" );
}

TEST_F( QluaTk, ListWhileTextInputIsOpenAnswersNothing )
{
   unsigned int wid = window_createFlags( "dlgInput", "Input", -1, -1, 200, 100, 0 );
   EXPECT_EQ( run( "return select('#', tk.list('T', 'Pick', 'a'))" ), "0" );
   window_destroy( wid );
}

TEST_F( QluaTk, CustomDialogue )
{
   /* The update callback sees the window's size and ends the loop itself. */
   EXPECT_EQ( run( "local w, h\n"
                   "tk.custom('C', 200, 100, function(dt) w, h = tk.customSize(); tk.customDone() end,"
                   " function() end, function() end, function() end)\n"
                   "return w, h" ),
              "240|160" );
   EXPECT_EQ( window_get( "dlgMsg" ), 0u );
   /* A window the toolkit keeps has a title of at most 1024 bytes. */
   for ( const char *code : { "tk.custom(string.rep('t', 100000000), 10, 10, print, print, print, print)",
                              "tk.merchantOutfit(string.rep('t', 1025), {})" } )
      EXPECT_NE( run( code ).find( "A window's title may have 1024 bytes at most." ), std::string::npos )
         << code;
   EXPECT_EQ( window_get( "dlgMsg" ), 0u );
   EXPECT_EQ( window_get( "wdwMerchantOutfit" ), 0u );
   /* Sizes past any screen are clamped. */
   EXPECT_EQ( run( "local w, h\n"
                   "tk.custom('C', 2^31 - 1, -2^31, function(dt) w, h = tk.customSize(); tk.customDone() end,"
                   " function() end, function() end, function() end)\n"
                   "return w, h" ),
              "1048616|-1048516" );
   /* Only both sizes negative mean full screen. */
   EXPECT_EQ( run( "local w, h\n"
                   "tk.custom('C', -1, 100, function(dt) w, h = tk.customSize(); tk.customDone() end,"
                   " function() end, function() end, function() end)\n"
                   "return w, h" ),
              "39|160" );
   EXPECT_EQ( run( "local w, h\n"
                   "tk.custom('C', -1, -1, function(dt) w, h = tk.customSize(); tk.customDone() end,"
                   " function() end, function() end, function() end)\n"
                   "return w, h" ),
              "1280|720" );
   /* Full screen and back keeps the windowed size. */
   EXPECT_EQ( run( "local s = {}\n"
                   "tk.custom('C', 200, 100, function(dt)\n"
                   "  tk.customFullscreen(true); s[#s+1] = table.concat({tk.customSize()}, 'x')\n"
                   "  tk.customFullscreen(false); s[#s+1] = table.concat({tk.customSize()}, 'x')\n"
                   "  tk.customResize(100, 50); s[#s+1] = table.concat({tk.customSize()}, 'x')\n"
                   "  tk.customDone() end,"
                   " function() end, function() end, function() end)\n"
                   "return table.concat(s, ' ')" ),
              "1280x720 240x160 140x110" );
   /* An error in update closes the dialogue. */
   EXPECT_EQ( run( "tk.custom('C', 50, 50, function(dt) error('boom') end,"
                   " function() end, function() end, function() end)\n"
                   "return 'out'" ),
              "out" );
   EXPECT_EQ( window_get( "dlgMsg" ), 0u );
}

TEST_F( QluaTk, CustomDialogueGetsKeysAndClicks )
{
   play( { {}, { dlgtest_key( SDLK_a ) }, {}, {} } );
   onFrame = []() {
      if ( frame == 2 ) {
         unsigned int wid = window_get( "dlgMsg" );
         Window      *wdw = window_wget( wid );
         SDL_Event    d   = button( wdw->x + 20 + 10, wdw->y + 20 + 5, true );
         SDL_PushEvent( &d );
      }
   };
   EXPECT_EQ( run( "local got = {}\n"
                   "local n = 0\n"
                   "tk.custom('C', 100, 50, function(dt) n = n + 1; if n > 5 then tk.customDone() end end,"
                   " function() end,"
                   " function(pressed, key, mod) if pressed then got[#got+1] = key end; return true end,"
                   " function(x, y, ev, b) if ev == 1 then got[#got+1] = x..','..y..','..b end end)\n"
                   "return table.concat(got, ' ')" ),
              "A 10,5,1" );
}

/*
 * A script that opens a message from every frame of the messages' own
 * loops (as a chain of "safe" hooks does) gets them nested up to the cap
 * and no deeper; past it each call answers at once, and the refusal is
 * told once, not every frame.
 */
TEST_F( QluaTk, MessagesOpenedEveryFrameNestOnlyToTheCap )
{
   LogCapture log;
   int        deepest = 0, calls = 0;
   onFrame = [&]() {
      deepest = std::max( deepest, dialogue_open );
      if ( frame < 50 && !quit ) {
         calls++;
         EXPECT_EQ( run( "tk.msg( 'Again', 'One more' ) return 'back'" ), "back" );
      }
   };
   EXPECT_EQ( run( "tk.msg( 'First', 'One' ) return 'out'" ), "out" );
   onFrame = nullptr;
   EXPECT_EQ( deepest, DIALOGUE_OPEN_MAX );
   EXPECT_GT( calls, DIALOGUE_OPEN_MAX + 10 );
   EXPECT_TRUE( saidOnce( log, "dialogues are open inside one another, the most that may be" ) );
}

/* At the cap every tk dialogue gives its answer for "nothing chosen" at
 * once, without a window, and a custom dialogue calls none of its
 * functions. */
TEST_F( QluaTk, EveryDialogueAnswersNothingPastTheCap )
{
   const struct {
      const char *code, *result;
   } cases[] = {
      { "return tk.msg( 'T', 'Hello' )", "" },
      { "return tk.msg( 'T', 'Hello', 'icon.png' )", "" },
      { "return tk.yesno( 'T', 'Sure?' )", "false" },
      { "return tk.input( 'T', 0, 10, 'Name?' )", "nil" },
      { "return tk.choice( 'T', 'Which?', 'A', 'B' )", "" },
      { "return tk.list( 'T', 'Pick', 'a', 'b' )", "" },
      { "local f = function() error( 'called' ) end\n"
        "tk.custom( 'C', 50, 50, f, f, f, f ) return 'out'",
        "out" },
   };
   dialogue_open = DIALOGUE_OPEN_MAX;
   for ( const auto &c : cases ) {
      EXPECT_EQ( run( c.code ), c.result ) << c.code;
      EXPECT_EQ( windows, nullptr ) << c.code;
   }
   dialogue_open = 0;
}

/* A custom dialogue's function that fails every frame (a runaway stopped
 * each time) is logged once, naming the dialogue and the function. */
TEST_F( QluaTk, AFailingCustomFunctionIsLoggedOnce )
{
   LogCapture                          log;
   std::vector<std::vector<SDL_Event>> keys( 20, { dlgtest_key( SDLK_a ) } );
   play( keys );
   qlua_setBudget( 20000 );
   EXPECT_EQ( run( "local n = 0\n"
                   "tk.custom( 'Spinner', 50, 50,"
                   " function() n = n + 1 if n >= 25 then tk.customDone() end end,"
                   " function() end, function() while true do end end, function() end )\n"
                   "return n" ),
              "25" );
   qlua_setBudget( 0 );
   EXPECT_TRUE( saidOnce( log, "Custom dialogue 'Spinner': its keyboard function failed: " ) );

   /* Each dialogue is told of its own; an update that fails closes it. */
   log.clear();
   play( keys );
   EXPECT_EQ( run( "for i = 1, 2 do\n"
                   "  local n = 0\n"
                   "  tk.custom( 'Broken ' .. i, 50, 50,"
                   "   function() n = n + 1 if n >= 5 then tk.customDone() end end, function() end,"
                   "   function() error( 'keys' ) end, function() end )\n"
                   "end\n"
                   "tk.custom( 'Closing', 50, 50, function() error( 'stop' ) end,"
                   " function() end, function() end, function() end )\n"
                   "return 'out'" ),
              "out" );
   for ( const char *w : { "Custom dialogue 'Broken 1': its keyboard function failed: ",
                           "Custom dialogue 'Broken 2': its keyboard function failed: ",
                           "Custom dialogue 'Closing': its update function failed: " } )
      EXPECT_TRUE( log.contains( w ) ) << w;
}

TEST_F( QluaTk, ErrorTexts )
{
   const struct {
      const char *code, *error;
   } cases[] = {
      { "tk.msg('a')", "Too few arguments for tk_msg." },
      { "tk.yesno('a')", "Too few arguments for tk_yesno." },
      { "tk.input('a', 1, 2)", "Too few arguments for tk_input." },
      { "tk.choice('a', 'b')", "Too few arguments for tk_choice." },
      { "tk.choice('a', 'b', 'yes', string.rep('\\n', 1025))",
        "tk_choice: option 2 is longer than 1024 bytes." },
      { "tk.list('a', 'b')", "Too few arguments for tk_list." },
      { "tk.merchantOutfit('Shop', 3)", "Invalid parameter for tk_merchantOutfit." },
      { "tk.customSize()", "custom dialogue not open" },
      { "tk.customDone()", "custom dialogue not open" },
      { "tk.custom('C', 1, 1, 1, 2, 3, 4)", "bad argument #4" },
   };
   for ( const auto &c : cases ) {
      std::string r = run( c.code );
      EXPECT_NE( r.find( c.error ), std::string::npos ) << c.code << " -> " << r;
   }
   EXPECT_NE( run( "tk.list('a', 'b', {})" ).find( "ERR: " ), std::string::npos );
}
