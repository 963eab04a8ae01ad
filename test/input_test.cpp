#include <gtest/gtest.h>

#include <string.h>

#include "conf.h"
#include "input.h"
#include "pilot_stack_fixture.h"
#include "player.h"
#include "toolkit.h"
#include "testutil.h"

namespace {

class Input : public ::testing::Test {
protected:
   void SetUp( void ) override { input_init(); }
   void TearDown( void ) override { input_exit(); }
};

struct Expected {
   const char  *name;
   KeybindType  type;
   SDL_Keycode  key;
   unsigned int mod;
};

void expectBinding( const Expected &e )
{
   KeybindType  type;
   unsigned int mod;
   SDL_Keycode  key = input_getKeybind( e.name, &type, &mod );
   EXPECT_EQ( type, e.type ) << e.name;
   EXPECT_EQ( key, e.key ) << e.name;
   EXPECT_EQ( mod, e.mod ) << e.name;
}

} // namespace

TEST_F( Input, TableHas66CommandsInOrder )
{
   int n = 0;
   while ( keybind_info[n].name != NULL )
      n++;
   EXPECT_EQ( n, INPUT_NUMKEYBINDS );
   EXPECT_STREQ( keybind_info[0].name, "accel" );
   EXPECT_STREQ( keybind_info[54].name, "console" );
   EXPECT_STREQ( keybind_info[65].name, "paste" );
   EXPECT_EQ( keybind_info[66].display, nullptr );
   EXPECT_EQ( input_paste, &input_keybinds[65] );
   for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ )
      EXPECT_STREQ( input_keybinds[i].name, keybind_info[i].name );
}

TEST_F( Input, DefaultLayouts )
{
   struct {
      int      layout;
      Expected e;
   } cases[] = {
      { 1, { "accel", KEYBIND_KEYBOARD, 'w', KMOD_QALL } },
      { 1, { "target_nearest", KEYBIND_NULL, 0, KMOD_QALL } },
      { 0, { "target_nearest", KEYBIND_KEYBOARD, 'n', KMOD_QALL } },
      { 0, { "accel", KEYBIND_KEYBOARD, SDLK_UP, KMOD_QALL } },
      { 2, { "left", KEYBIND_KEYBOARD, 'q', KMOD_QALL } },
      { 3, { "target_clear", KEYBIND_KEYBOARD, SDLK_BACKSPACE, KMOD_QALL } },
      { 3, { "autonav", KEYBIND_KEYBOARD, 'n', KMOD_QCTRL } },
      { 1, { "jump", KEYBIND_KEYBOARD, 'j', KMOD_QNONE } },
      { 1, { "switchtab0", KEYBIND_KEYBOARD, '0', KMOD_QALT } },
      { 2, { "paste", KEYBIND_KEYBOARD, 'v', KMOD_QCTRL } },
      { 0, { "e_targetPrev", KEYBIND_NULL, 0, KMOD_QALL } },
   };
   for ( const auto &c : cases ) {
      input_setDefault( c.layout );
      expectBinding( c.e );
   }
   /* A layout change rewrites every binding, also ones set by hand. */
   input_setKeybind( "target_nextHostile", KEYBIND_JBUTTON, 3, KMOD_QALL );
   input_setDefault( 1 );
   expectBinding( { "target_nextHostile", KEYBIND_NULL, 0, KMOD_QALL } );
}

TEST_F( Input, UnknownCommandsWarnAndChangeNothing )
{
   input_setDefault( 1 );
   LogCapture   log;
   KeybindType  type = KEYBIND_JHAT_UP;
   unsigned int mod  = 42;
   input_setKeybind( "warp", KEYBIND_KEYBOARD, 'x', 0 );
   EXPECT_TRUE( log.contains(
      "Unable to set keybinding 'warp', that command doesn't exist" ) );
   EXPECT_EQ( input_getKeybind( "warp", &type, &mod ), -1 );
   EXPECT_EQ( type, KEYBIND_JHAT_UP );
   EXPECT_EQ( mod, 42u );
   EXPECT_TRUE( log.contains( "[input_getKeybind] Unable to get keybinding "
                              "'warp', that command doesn't exist" ) );
   EXPECT_EQ( input_getKeybindDescription( "warp" ), nullptr );
   EXPECT_TRUE( log.contains( "Unable to get keybinding description 'warp'" ) );
   EXPECT_STREQ( input_getKeybindDescription( "pause" ), "Pauses the game." );
}

TEST_F( Input, DisplayTexts )
{
   struct {
      KeybindType  type;
      SDL_Keycode  key;
      unsigned int mod;
      const char  *text;
   } cases[] = {
      { KEYBIND_NULL, 0, KMOD_QALL, "Not bound" },
      { KEYBIND_KEYBOARD, 'j', KMOD_QCTRL, "Ctrl\xc2\xa0+\xc2\xa0J" },
      { KEYBIND_KEYBOARD, 'j', KMOD_QALL, "J" },
      { KEYBIND_KEYBOARD, 'j', KMOD_QNONE, "J" },
      { KEYBIND_KEYBOARD, SDLK_UP, KMOD_QALL, "Up" },
      { KEYBIND_KEYBOARD, '1', KMOD_QALT, "Alt\xc2\xa0+\xc2\xa0" "1" },
      { KEYBIND_JAXISPOS, 2, KMOD_QALL, "joy axis 2+" },
      { KEYBIND_JAXISNEG, 1, KMOD_QALL, "joy axis 1-" },
      { KEYBIND_JBUTTON, 5, KMOD_QALL, "joy button 5" },
      { KEYBIND_JHAT_LEFT, 0, KMOD_QALL, "joy hat 0 left" },
   };
   for ( const auto &c : cases ) {
      char buf[128];
      input_setKeybind( "land", c.type, c.key, c.mod );
      input_getKeybindDisplay( "land", buf, sizeof( buf ) );
      EXPECT_STREQ( buf, c.text );
   }
}

TEST( InputWords, TypesModsAndModifierState )
{
   for ( int t = KEYBIND_NULL; t <= KEYBIND_JHAT_RIGHT; t++ )
      EXPECT_EQ( input_keybindTypeFromName(
                    input_keybindTypeName( (KeybindType)t ) ),
                 t );
   EXPECT_EQ( input_keybindTypeFromName( "mouse" ), -1 );
   EXPECT_EQ( input_keybindTypeName( (KeybindType)9 ), nullptr );
   EXPECT_EQ( input_modFromName( NULL ), 0 );
   EXPECT_EQ( input_modFromName( "any" ), 0xffff );
   EXPECT_EQ( input_modFromName( "hyper" ), -1 );
   EXPECT_STREQ( input_modName( 3 ), "none" );
   EXPECT_STREQ( input_modToText( 3 ), "unknown" );
   EXPECT_STREQ( input_modToText( KMOD_QALL ), "Any" );
   EXPECT_EQ( input_translateMod( (SDL_Keymod)( KMOD_RSHIFT | KMOD_LCTRL |
                                                KMOD_NUM | KMOD_CAPS ) ),
              KMOD_QSHIFT | KMOD_QCTRL );
   EXPECT_EQ( input_translateMod( (SDL_Keymod)( KMOD_RALT | KMOD_LGUI ) ),
              KMOD_QALT | KMOD_QMETA );
}

TEST( InputMouse, LastReleaseRestartsTheHideTimer )
{
   input_mouseCounter = 2;
   input_mouseTimer   = 0.;
   input_mouseHide();
   EXPECT_EQ( input_mouseTimer, 0. );
   input_mouseHide();
   EXPECT_EQ( input_mouseCounter, 0 );
   EXPECT_EQ( input_mouseTimer, 3. );
}

namespace {

/* The dispatcher with a player's ship in a hand-made pilot stack. */
class InputDispatch : public PilotStackTest {
protected:
   void SetUp() override
   {
      PilotStackTest::SetUp();
      input_init();
      saved = conf;
      memset( player.flags, 0, sizeof( player.flags ) );
      player_left = player_right = player_acc = 0.;
      player.speed = 1.;
      me           = addPilot( PLAYER_ID, 0, 0., 0. );
      input_setTicks( fakeTicks );
   }
   void TearDown() override
   {
      input_setTicks( NULL );
      conf         = saved;
      toolkit_open = 0;
      repeat_key   = -1;
      memset( player.flags, 0, sizeof( player.flags ) );
      player_left = player_right = player_acc = 0.;
      input_exit();
      PilotStackTest::TearDown();
   }
   static Uint32 fakeTicks( void ) { return ticks; }
   static int    key( const char *name )
   {
      for ( int i = 0; keybind_info[i].name != NULL; i++ )
         if ( strcmp( keybind_info[i].name, name ) == 0 )
            return i;
      return -1;
   }
   static inline Uint32 ticks = 1000;
   PlayerConf           saved;
   Pilot               *me = nullptr;
};

} // namespace

TEST_F( InputDispatch, HeldControlsFollowPressAndReleaseNotRepeats )
{
   const struct {
      const char *cmd;
      int         flag;
      double     *amount;
   } cases[] = {
      { "accel", PLAYER_ACCEL, &player_acc },
      { "left", PLAYER_TURN_LEFT, &player_left },
      { "right", PLAYER_TURN_RIGHT, &player_right },
      { "reverse", PLAYER_REVERSE, nullptr },
      { "face", PLAYER_FACE, nullptr },
      { "primary", PLAYER_PRIMARY, nullptr },
      { "secondary", PLAYER_SECONDARY, nullptr },
   };
   for ( const auto &c : cases ) {
      int k = key( c.cmd );
      input_key( k, 1., 1 ); /* A repeat alone holds nothing. */
      EXPECT_FALSE( player_isFlag( c.flag ) ) << c.cmd;
      input_key( k, 1., 0 );
      EXPECT_TRUE( player_isFlag( c.flag ) ) << c.cmd;
      if ( c.amount != nullptr )
         EXPECT_EQ( *c.amount, 1. ) << c.cmd;
      input_key( k, -1., 1 ); /* A repeated release changes nothing either. */
      EXPECT_TRUE( player_isFlag( c.flag ) ) << c.cmd;
      input_key( k, -1., 0 );
      EXPECT_FALSE( player_isFlag( c.flag ) ) << c.cmd;
      if ( c.amount != nullptr )
         EXPECT_EQ( *c.amount, 0. ) << c.cmd;
   }
}

TEST_F( InputDispatch, ReverseReleaseKeepsThrustWhileAccelerating )
{
   input_key( key( "accel" ), 1., 0 );
   input_key( key( "reverse" ), 1., 0 );
   input_key( key( "reverse" ), -1., 0 );
   EXPECT_EQ( player_acc, 1. );
   input_key( key( "accel" ), -1., 0 );
   player_acc = 0.7;
   input_key( key( "reverse" ), 1., 0 );
   input_key( key( "reverse" ), -1., 0 );
   EXPECT_EQ( player_acc, 0. );
}

TEST_F( InputDispatch, GatesOfFireAndTargetCommands )
{
   Pilot *other = addPilot( 2, 3, 100., 0. );
   (void)other;
   const struct {
      const char *what;
      int         dead, jumping, window;
      const char *cmd;
      int         flag;         /* Held flag expected, or -1. */
      unsigned    target;       /* Target expected after the press, or 0. */
   } cases[] = {
      { "primary on a dead ship", 1, 0, 0, "primary", 0, 0 },
      { "primary while jumping", 0, 1, 0, "primary", 1, 0 },
      { "secondary while jumping", 0, 1, 0, "secondary", 0, 0 },
      { "target with a window open", 0, 0, 1, "target_nearest", -1, PLAYER_ID },
      { "target on a dead ship", 1, 0, 0, "target_nearest", -1, PLAYER_ID },
      { "target in flight", 0, 0, 0, "target_nearest", -1, 2 },
   };
   for ( const auto &c : cases ) {
      memset( player.flags, 0, sizeof( player.flags ) );
      pilot_setTarget( me, PLAYER_ID );
      if ( c.dead )
         pilot_setFlag( me, PILOT_DEAD );
      else
         pilot_rmFlag( me, PILOT_DEAD );
      if ( c.jumping )
         pilot_setFlag( me, PILOT_HYPERSPACE );
      else
         pilot_rmFlag( me, PILOT_HYPERSPACE );
      toolkit_open = c.window;
      input_key( key( c.cmd ), 1., 0 );
      if ( c.flag >= 0 )
         EXPECT_EQ( player_isFlag( strcmp( c.cmd, "primary" ) == 0 ? PLAYER_PRIMARY
                                                                   : PLAYER_SECONDARY ),
                    c.flag )
            << c.what;
      if ( c.target != 0 )
         EXPECT_EQ( me->target, c.target ) << c.what;
   }
}

TEST_F( InputDispatch, TargetKeyRepeatCyclesButTargetingIgnoresReleases )
{
   addPilot( 2, 3, 100., 0. );
   addPilot( 3, 3, 200., 0. );
   int k = key( "target_next" );
   input_key( k, 1., 0 );
   EXPECT_EQ( me->target, 2u );
   input_key( k, 1., 1 ); /* A held key keeps cycling. */
   EXPECT_EQ( me->target, 3u );
   input_key( k, -1., 0 );
   EXPECT_EQ( me->target, 3u );
}

TEST_F( InputDispatch, RepeatIsArmedByFreshPressesAndDisarmedByAnyRelease )
{
   const struct {
      int    delay;
      double value;
      int    repeat;
      int    before, after;
   } cases[] = {
      { 300, 1., 0, -1, -2 },   /* -2: the key pressed. */
      { 300, 1., 1, -1, -1 },   /* A repeat does not arm. */
      { 300, -1., 0, 7, -1 },   /* Any release disarms. */
      { 0, 1., 0, -1, -1 },     /* No repeat configured. */
      { 0, -1., 0, 7, 7 },
   };
   int k = key( "target_clear" );
   for ( const auto &c : cases ) {
      conf.repeat_delay = c.delay;
      repeat_key        = c.before;
      ticks             = 5000;
      input_key( k, c.value, c.repeat );
      EXPECT_EQ( repeat_key, c.after == -2 ? k : c.after ) << c.delay << " " << c.value;
      if ( c.after == -2 ) {
         EXPECT_EQ( repeat_keyTimer, 5000u );
         EXPECT_EQ( repeat_keyCounter, 0u );
      }
   }
}

TEST_F( InputDispatch, AccelPressesRememberTheirTick )
{
   conf.doubletap_afterburn = 1;
   const Uint32 presses[]   = { 1000, 1200, 2000 };
   for ( Uint32 t : presses ) {
      ticks = t;
      input_key( key( "accel" ), 1., 0 );
      EXPECT_EQ( input_accelLast, t );
      input_key( key( "accel" ), -1., 0 );
   }
}

TEST_F( InputDispatch, SpeedKeyCyclesOneTwoFour )
{
   const double expect[] = { 2., 4., 1., 2. };
   for ( double e : expect ) {
      input_key( key( "speed" ), 1., 0 );
      EXPECT_EQ( player.speed, e );
   }
   player_setFlag( PLAYER_CINEMATICS_2X );
   input_key( key( "speed" ), 1., 0 );
   EXPECT_EQ( player.speed, 2. );
}
