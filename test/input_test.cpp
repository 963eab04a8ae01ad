#include <gtest/gtest.h>

#include <string.h>

#include "input.h"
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
