/*
 * Options: the label and binding texts and the size parsing as tables;
 * the options window and the key-binding editor under Xvfb, driven by
 * synthetic events and answered dialogues; every setting the window
 * touches written to "conf.lua" and read back.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "conf.h"
#include "dialogue_fixture.h"
#include "input.h"
#include "options.h"
#include "qlua.h"

namespace {

// Each row gives a text and either the size it must yield or a refusal. The letter x, an asterisk
// and the word "by" all pass as separators, while a missing, zero or negative side is refused.
TEST( OptionsResolution, Table )
{
   struct {
      const char *text;
      int         ok, w, h;
   } cases[] = {
      { "1024x768", 1, 1024, 768 },
      { " 1024 x 768 ", 1, 1024, 768 },
      { "1280*720", 1, 1280, 720 },
      { "800 by 600", 1, 800, 600 },
      { "1024", 0, 0, 0 },
      { "0x768", 0, 0, 0 },
      { "1024x0", 0, 0, 0 },
      { "-5x3", 0, 0, 0 },
      { "x768", 0, 0, 0 },
      { "", 0, 0, 0 },
   };
   for ( const auto &c : cases ) {
      // Both sides start from 0 for each row, so a size left over from the row before cannot
      // satisfy the check.
      int w = 0, h = 0;
      EXPECT_EQ( opt_parseResolution( c.text, &w, &h ) == 0, (bool)c.ok )
         << c.text;
      // The sizes are compared on success alone. What a refused text leaves in w and h is not part
      // of the tested contract.
      if ( c.ok ) {
         EXPECT_EQ( w, c.w ) << c.text;
         EXPECT_EQ( h, c.h ) << c.text;
      }
   }
   // NULL text must come back as an ordinary error, even with no place to store the sizes.
   EXPECT_NE( opt_parseResolution( NULL, NULL, NULL ), 0 );
}

// One binding has two renderings: the short form for the list row and the long form for the
// description. They differ for several modifiers at once: with V and all four, the row spells out
// shift+ctrl+alt+meta while the line says "unknown".
TEST( OptionsKeybindText, RowsAndLines )
{
   // KMOD_QALL shows as "any" on keyboard rows but leaves no trace on joystick rows: 'w' gives
   // <any+W>, axis 2 gives <ja+2>.
   struct {
      KeybindType  type;
      SDL_Keycode  key;
      unsigned int mod;
      const char  *row, *line;
   } cases[] = {
      { KEYBIND_NULL, 0, KMOD_QALL, "Fire", "Not bound" },
      { KEYBIND_KEYBOARD, 'w', KMOD_QNONE, "Fire <W>", "keyboard:   W" },
      { KEYBIND_KEYBOARD, 'w', KMOD_QALL, "Fire <any+W>",
        "keyboard:   Any + W" },
      { KEYBIND_KEYBOARD, 'v', KMOD_QCTRL, "Fire <ctrl+V>",
        "keyboard:   Ctrl + V" },
      { KEYBIND_KEYBOARD, 'v', KMOD_QSHIFT | KMOD_QCTRL | KMOD_QALT | KMOD_QMETA,
        "Fire <shift+ctrl+alt+meta+V>", "keyboard:   unknown + V" },
      { KEYBIND_KEYBOARD, SDLK_SPACE, KMOD_QNONE, "Fire <Space>",
        "keyboard:   Space" },
      { KEYBIND_KEYBOARD, SDLK_LSHIFT, KMOD_QSHIFT, "Fire <shift+Left Shift>",
        "keyboard:   Shift + Left Shift" },
      { KEYBIND_KEYBOARD, '1', KMOD_QALT, "Fire <alt+1>",
        "keyboard:   Alt + 1" },
      { KEYBIND_JAXISPOS, 2, KMOD_QALL, "Fire <ja+2>", "joy axis pos:   <2>" },
      { KEYBIND_JAXISNEG, 0, KMOD_QALL, "Fire <ja-0>", "joy axis neg:   <0>" },
      { KEYBIND_JBUTTON, 7, KMOD_QALL, "Fire <jb7>", "joy button:   <7>" },
      { KEYBIND_JHAT_UP, 1, KMOD_QALL, "Fire <jh1-up>", "joy hat up:   <1>" },
      { KEYBIND_JHAT_DOWN, 1, KMOD_QALL, "Fire <jh1-down>",
        "joy hat down: <1>" },
      { KEYBIND_JHAT_LEFT, 0, KMOD_QALL, "Fire <jh0-left>",
        "joy hat left: <0>" },
      { KEYBIND_JHAT_RIGHT, 3, KMOD_QALL, "Fire <jh3-right>",
        "joy hat right:<3>" },
   };
   for ( const auto &c : cases ) {
      char buf[128];
      opt_keybindRow( buf, sizeof( buf ), "Fire", c.type, c.key, c.mod );
      EXPECT_STREQ( buf, c.row );
      // The same buffer is used again, so the row text has to be compared before this call
      // overwrites it.
      opt_keybindLine( buf, 64, c.type, c.key, c.mod );
      EXPECT_STREQ( buf, c.line );
   }
}

// Fixture for the options window on top of the dialogue loop. The input system is set up once for
// the suite, while configuration and bindings return to their defaults before each test. The
// helpers reach widgets through the page windows, because the named controls belong to the pages
// and not to the outer window.
class Options : public DialogueLoop {
protected:
   static void SetUpTestSuite( void )
   {
      DialogueLoop::SetUpTestSuite();
      input_init();
   }
   static void TearDownTestSuite( void )
   {
      // Taken down in the reverse order of the set-up: input goes before the base that was started
      // ahead of it.
      input_exit();
      DialogueLoop::TearDownTestSuite();
   }
   void SetUp( void ) override
   {
      DialogueLoop::SetUp();
      conf_setDefaults();
      // Set after the defaults so that they cannot overwrite it. Several tests rely on 1280x720
      // being the size they start from and fall back to.
      conf.width = 1280, conf.height = 720;
      conf.mouse_doubleclick = 60.;
      input_setDefault( 1 );
   }
   void TearDown( void ) override
   {
      // A test may end with the window still open, by design or after a failed assertion. An id of
      // 0 means that it is already closed.
      if ( opt_wid != 0 )
         window_destroy( opt_wid );
      // Gamma and the colour-blind filter live in the renderer and not in conf, so resetting conf
      // does not undo them. A test that accepts a gamma of 1.5 would otherwise pass it on to the
      // next one.
      render_setGamma( 1. );
      gl_colorblind( 0, 0 );
      DialogueLoop::TearDown();
   }

   /* The page windows of the open options window. */
   static unsigned int page( int i )
   {
      // Pages are numbered 0 Gameplay, 1 Video, 2 Audio and 3 Input. The index is not checked
      // here; without the tab widget the result is 0.
      Widget *tab = tab_getWgt( opt_wid, "tabOpt" );
      return tab != NULL ? tab->dat.tab.tab_windows[i] : 0;
   }
   static std::string text( unsigned int wid, const char *name )
   {
      // A widget that does not exist and one without text both give "", so a check against "" does
      // not prove that the widget is there.
      Widget *w = window_getwgt( wid, name );
      return ( w != NULL && w->dat.txt.text != NULL ) ? w->dat.txt.text : "";
   }
   static void open( void )
   {
      // This calls the same handler that a menu button would. A failed ASSERT returns from this
      // helper alone, so the calling test carries on.
      menu_options_button( 0, NULL );
      ASSERT_NE( opt_wid, 0u );
   }
   // Feeds one key press straight to the toolkit. The modifier is in SDL's own form, such as
   // KMOD_LSHIFT, whereas stored bindings use the KMOD_Q masks.
   static void press( SDL_Keycode k, Uint16 mod = 0 )
   {
      SDL_Event e        = dlgtest_key( k );
      e.key.keysym.mod   = mod;
      toolkit_input( &e );
   }
   /* Presses OK on the Gameplay page (the one shown). */
   static void ok( void ) { opt_OK( page( 0 ), "btnClose" ); }
};

TEST_F( Options, WindowOpensWithItsFourPagesAndTheMenuBit )
{
   open();
   EXPECT_TRUE( menu_isOpen( MENU_OPTIONS ) );
   Window *w = window_wget( opt_wid );
   EXPECT_EQ( w->w, 720 );
   EXPECT_EQ( w->h, 640 );
   const char *names[] = { "Gameplay", "Video", "Audio", "Input" };
   for ( int i = 0; i < 4; i++ ) {
      EXPECT_STREQ( window_wget( page( i ) )->name, names[i] );
      // The pages are 30 lower than the window around them: 640 - 30 = 610.
      EXPECT_EQ( window_wget( page( i ) )->h, 610 );
   }
   /* Buttons on the bottom edge, 200 wide, placed from the right. */
   Widget *b = window_getwgt( page( 1 ), "btnDefaults" );
   // The button's stored x counts from the left edge: 720 less an offset of 460 and its own width
   // of 200 leaves 60.
   EXPECT_EQ( b->x, 720 - 460 - 200 );
   EXPECT_EQ( b->y, 20 );
   // The exact text ties this test to a Linux build with LuaJIT.
   EXPECT_EQ( text( page( 0 ), "txtFlags" ), "Linux\nUsing LuaJIT\n" );
   // rfind with position 0 is a prefix test. What follows "qdata: " is left open.
   EXPECT_EQ( text( page( 0 ), "txtQdata" ).rfind( "qdata: ", 0 ), 0u );
   EXPECT_EQ( toolkit_getListPos( page( 0 ), "lstLanguage" ), 0 );
   EXPECT_STREQ( toolkit_getList( page( 0 ), "lstLanguage" ), "system" );
   /* The present size, and the screen-size list always offers 1280x720. */
   EXPECT_STREQ( window_getInput( page( 1 ), "inpRes" ), "1280x720" );
   EXPECT_STREQ( window_getInput( page( 1 ), "inpFPS" ), "60" );
   Widget *res = lst_getWgt( page( 1 ), "lstRes" );
   // The whole list is searched because the position of an entry is not fixed.
   bool    has = false;
   for ( int i = 0; i < res->dat.lst.nitems; i++ )
      has |= strcmp( res->dat.lst.items[i], "1280x720" ) == 0;
   EXPECT_TRUE( has );
   EXPECT_EQ( lst_getWgt( page( 3 ), "lstKeybinds" )->dat.lst.nitems,
              INPUT_NUMKEYBINDS );

   /* A second opening does nothing; Escape cancels. */
   unsigned int wid = opt_wid;
   // The id must stay the same: a second window would replace opt_wid and leave the first one
   // without an owner.
   menu_options_button( 0, NULL );
   EXPECT_EQ( opt_wid, wid );
   press( SDLK_ESCAPE );
   EXPECT_EQ( opt_wid, 0u );
   EXPECT_FALSE( menu_isOpen( MENU_OPTIONS ) );
   EXPECT_FALSE( window_exists( "wdwOptions" ) );
}

// Moving a fader must rewrite its label. Velocity snaps to steps of 25: 2513 / 25 is 100.52, which
// rounds to 101 and gives 2525, while 2510 falls back to 2500. The maximum is rounded to a whole
// factor and shown as the gain over 1, so 1.6 becomes 2 and reads +100%, and 201 reads +20000%.
// The reset threshold has words for its two ends, 0 and 1, and a percentage between them.
TEST_F( Options, FaderLabels )
{
   open();
   struct {
      int         page;
      const char *fader, *label;
      double      v;
      const char *text;
   } cases[] = {
      { 0, "fadGameSpeed", "txtGameSpeed", 0.5, "Base Game Speed: 50%" },
      { 0, "fadTCVelocity", "txtTCVelocity", 2510.,
        "TC Velocity: 2500\u00a0mAU/s" },
      { 0, "fadTCVelocity", "txtTCVelocity", 2513.,
        "TC Velocity: 2525\u00a0mAU/s" },
      { 0, "fadTCMax", "txtTCMax", 201., "TC Max: +20000%" },
      { 0, "fadTCMax", "txtTCMax", 1., "TC Max: +0%" },
      { 0, "fadTCMax", "txtTCMax", 1.6, "TC Max: +100%" },
      { 0, "fadResetThreshold", "txtResetThreshold", 1.,
        "TC Reset Threshold: Enemy Presence" },
      { 0, "fadResetThreshold", "txtResetThreshold", 0.25,
        "TC Reset Threshold: 25% Shield" },
      { 0, "fadResetThreshold", "txtResetThreshold", 0.,
        "TC Reset Threshold: Armor Damage" },
      { 1, "fadScale", "txtScale", 1.234, "Scaling: 123%" },
      { 1, "fadScale", "txtScale", 1.235, "Scaling: 124%" },
      { 1, "fadGamma", "txtGamma", 1.5, "Gamma: 150%" },
      { 1, "fadBGBrightness", "txtBGBrightness", 0.3,
        "Background Brightness: 30%" },
      { 1, "fadMapOverlayOpacity", "txtMOpacity", 0.55,
        "Overlay Map Opacity: 55%" },
      { 1, "fadZoomNear", "txtZoomNear", 1.8, "Near Zoom: 180%" },
      { 1, "fadZoomFar", "txtZoomFar", 0.444, "Far Zoom: 44%" },
      { 2, "fadMaster", "txtMaster", 0.5, "Master: 50%" },
      { 2, "fadSound", "txtSound", 0.25, "Sound: 25%" },
      { 2, "fadMusic", "txtMusic", 0.75, "Music: 75%" },
   };
   for ( const auto &c : cases ) {
      window_faderSetBoundedValue( page( c.page ), c.fader, c.v );
      EXPECT_EQ( text( page( c.page ), c.label ), c.text ) << c.fader;
   }
   /* Built labels show the configuration. */
   EXPECT_EQ( text( page( 1 ), "txtZoomNear" ), "Near Zoom: 180%" );
}

// The rule is that the far zoom never exceeds the near one. The fader being moved wins and the
// other follows: far up to 1.5 lifts near from 1 to 1.5, then near down to 0.3 pulls far down to
// 0.3. Configuration and label follow as well.
TEST_F( Options, ZoomFadersDragEachOther )
{
   open();
   unsigned int v = page( 1 );
   window_faderSetBoundedValue( v, "fadZoomFar", 1.5 );
   EXPECT_DOUBLE_EQ( conf.zoom_far, 1.5 );
   EXPECT_DOUBLE_EQ( window_getFaderValue( v, "fadZoomNear" ), 1.5 );
   EXPECT_DOUBLE_EQ( conf.zoom_near, 1.5 );
   window_faderSetBoundedValue( v, "fadZoomNear", 0.3 );
   EXPECT_DOUBLE_EQ( window_getFaderValue( v, "fadZoomFar" ), 0.3 );
   EXPECT_DOUBLE_EQ( conf.zoom_far, 0.3 );
   EXPECT_EQ( text( v, "txtZoomFar" ), "Far Zoom: 30%" );
}

TEST_F( Options, CancelTakesBackThePreviewButKeepsTheVolume )
{
   // Set before opening and different from the default of 0, so the test can tell a return to the
   // opening value from a reset to the defaults.
   conf.colorblind_mode = 2;
   open();
   unsigned int v    = page( 1 );
   // Passes are counted relative to the start, as the final layer may already hold some.
   int          base = render_postprocessCount( PP_LAYER_FINAL );
   window_faderSetBoundedValue( v, "fadGamma", 1.5 );
   EXPECT_DOUBLE_EQ( conf.gamma_correction, 1.5 );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), base + 1 );
   window_checkboxSet( v, "chkColorblind", 1 );
   Widget *chk = window_getwgt( v, "chkColorblind" );
   // The toggle handler is called by hand, so the preview does not depend on whether setting the
   // box runs it.
   chk->dat.chk.onToggle( v, "chkColorblind" );
   EXPECT_EQ( conf.colorblind, 1 );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), base + 2 );
   toolkit_setListPos( v, "lstColorblindMode", 5 );
   EXPECT_EQ( conf.colorblind_mode, 5 );
   // Changing the mode must replace the filter pass and not stack a second one, so the count stays
   // at two above the start.
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), base + 2 );
   window_faderSetBoundedValue( v, "fadScale", 2.345 );
   window_faderSetBoundedValue( v, "fadBGBrightness", 0.2 );
   // Far goes down before near goes up, so neither drags the other and both differ from their
   // opening values of 0.5 and 1.
   window_faderSetBoundedValue( v, "fadZoomFar", 0.25 );
   window_faderSetBoundedValue( v, "fadZoomNear", 1.75 );
   // The scale is kept to two decimals: 2.345 is stored as 2.35.
   EXPECT_DOUBLE_EQ( conf.scalefactor, 2.35 );
   window_faderSetBoundedValue( page( 2 ), "fadMaster", 0.4 );

   // Cancel undoes the previewed video values and removes both passes. The master volume, changed
   // on another page, is kept at 0.4.
   opt_close( v, "btnCancel" );
   EXPECT_EQ( opt_wid, 0u );
   EXPECT_DOUBLE_EQ( conf.gamma_correction, 1. );
   EXPECT_EQ( conf.colorblind, 0 );
   EXPECT_EQ( conf.colorblind_mode, 2 );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), base );
   EXPECT_DOUBLE_EQ( conf.scalefactor, 1. );
   EXPECT_DOUBLE_EQ( conf.bg_brightness, 1. );
   EXPECT_DOUBLE_EQ( conf.zoom_far, 0.5 );
   EXPECT_DOUBLE_EQ( conf.zoom_near, 1. );
   EXPECT_DOUBLE_EQ( conf.volume, 0.4 );
}

TEST_F( Options, OKKeepsThePreview )
{
   open();
   window_faderSetBoundedValue( page( 1 ), "fadGamma", 1.5 );
   // Counted while the gamma pass is active. OK must neither drop that pass nor add it a second
   // time.
   int n = render_postprocessCount( PP_LAYER_FINAL );
   ok();
   EXPECT_EQ( opt_wid, 0u );
   EXPECT_FALSE( menu_isOpen( MENU_OPTIONS ) );
   EXPECT_DOUBLE_EQ( conf.gamma_correction, 1.5 );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), n );
   EXPECT_EQ( frame, 0u ); /* Nothing to ask. */
}

TEST_F( Options, DefaultsButtons )
{
   // These values are moved away from their defaults before the window is built, so the buttons
   // have real work to do.
   conf.dt_mod = 0.5, conf.zoom_manual = 1, conf.save_compress = 0;
   conf.vsync = 1, conf.minimize = 0, conf.colorblind = 1;
   conf.colorblind_mode = 3, conf.zoom_far = 0.2, conf.map_overlay_opacity = 1.;
   conf.al_efx = 0, conf.nosound = 1, conf.sound = 0.1;
   open();
   unsigned int g = page( 0 ), v = page( 1 ), a = page( 2 );
   // Text typed but not yet accepted must be replaced by the defaults too.
   window_setInput( v, "inpRes", "800x600" );
   opt_gameplayDefaults( g, "btnDefaults" );
   opt_videoDefaults( v, "btnDefaults" );
   opt_audioDefaults( a, "btnDefaults" );
   // No OK is pressed. Settings that wait for it are read from the widgets; colour mode, zoom and
   // sound levels take effect at once and are read from conf.
   EXPECT_DOUBLE_EQ( window_getFaderValue( g, "fadGameSpeed" ), 1. );
   EXPECT_EQ( window_checkboxState( g, "chkZoomManual" ), 0 );
   EXPECT_EQ( window_checkboxState( g, "chkCompress" ), 1 );
   EXPECT_EQ( text( g, "txtTCMax" ), "TC Max: +20000%" );
   EXPECT_STREQ( window_getInput( v, "inpRes" ), "1280x720" );
   EXPECT_STREQ( window_getInput( v, "inpFPS" ), "60" );
   EXPECT_EQ( window_checkboxState( v, "chkVSync" ), 0 );
   EXPECT_EQ( window_checkboxState( v, "chkMinimize" ), 1 );
   EXPECT_EQ( conf.colorblind, 0 );
   EXPECT_EQ( conf.colorblind_mode, 0 );
   EXPECT_EQ( toolkit_getListPos( v, "lstColorblindMode" ), 0 );
   EXPECT_DOUBLE_EQ( window_getFaderValue( v, "fadMapOverlayOpacity" ), 0.55 );
   EXPECT_DOUBLE_EQ( conf.zoom_far, 0.5 );
   EXPECT_DOUBLE_EQ( conf.zoom_near, 1. );
   EXPECT_EQ( window_checkboxState( a, "chkEFX" ), 1 );
   EXPECT_EQ( window_checkboxState( a, "chkNosound" ), 0 );
   EXPECT_DOUBLE_EQ( conf.sound, 0.6 );
   EXPECT_DOUBLE_EQ( conf.music, 0.8 );
}

// A refused size must leave both the window and the configuration as they were. "0x768" has the
// right form, so it checks that a zero side is refused as well.
TEST_F( Options, InvalidSizeAlertsAndKeepsTheWindow )
{
   const char *bad[] = { "1024", "0x768" };
   for ( const char *b : bad ) {
      open();
      window_setInput( page( 1 ), "inpRes", b );
      std::string alert;
      // The alert runs its own loop inside ok(), so its text can be read only from this per-frame
      // hook. The hook captures a local of this iteration and is set anew each time round.
      onFrame = [&alert]( void ) {
         for ( Window *w = windows; w != NULL; w = w->next )
            if ( !( w->flags & WINDOW_KILL ) &&
                 strcmp( w->displayname, "Alert" ) == 0 )
               for ( Widget *t = w->widgets; t != NULL; t = t->next )
                  if ( t->type == WIDGET_TEXT && t->dat.txt.text != NULL )
                     alert = t->dat.txt.text;
      };
      // The script has to be in place before ok(), which does not return until the alert is
      // answered. The empty first step lets the alert appear before Return closes it.
      play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
      ok();
      EXPECT_EQ( alert, "Height/Width invalid. Should be formatted like "
                        "1024x768." )
         << b;
      EXPECT_NE( opt_wid, 0u ) << b;
      EXPECT_EQ( conf.width, 1280 ) << b;
      // Closed by hand, because open() does nothing while the window exists and the next bad size
      // would meet the old one.
      opt_close( 0, NULL );
   }
}

/* Finds a live window by caption and the first text in it. */
static std::string dialogueText( const char *caption )
{
   // Windows marked WINDOW_KILL can still be in the list while they wait to be removed, so they
   // are passed over.
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( !( w->flags & WINDOW_KILL ) &&
           strcmp( w->displayname, caption ) == 0 )
         for ( Widget *t = w->widgets; t != NULL; t = t->next )
            if ( t->type == WIDGET_TEXT && t->dat.txt.text != NULL )
               return t->dat.txt.text;
   // An empty result means that no such dialogue is showing. Callers poll on each frame and keep
   // the first text that is not empty.
   return "";
}

TEST_F( Options, DecliningANewSizeRestoresTheOldOne )
{
   open();
   window_setInput( page( 1 ), "inpRes", " 1024 x 768" );
   window_faderSetBoundedValue( page( 1 ), "fadScale", 1.5 );
   std::string asked, restored;
   // Two dialogues follow one another, the question and then the notice. Each text is latched
   // once, so it outlives its window.
   onFrame = [&]( void ) {
      if ( asked.empty() )
         asked = dialogueText( "Keep Video Settings" );
      if ( restored.empty() )
         restored = dialogueText( "Video Settings Restored" );
   };
   // N declines the new size; after another empty step, Return dismisses the notice that the old
   // size is back.
   play( { {}, { dlgtest_key( SDLK_n ) }, {}, { dlgtest_key( SDLK_RETURN ) } } );
   ok();
   EXPECT_EQ( asked, "Do you want to keep running at 1024×768 windowed?" );
   EXPECT_EQ( restored, "Resolution reset to 1280×720 windowed." );
   int w, h;
   // The real window is measured too, since conf alone would not show that the mode was switched
   // back.
   SDL_GetWindowSize( gl_screen.window, &w, &h );
   EXPECT_EQ( w, 1280 );
   EXPECT_EQ( h, 720 );
   EXPECT_EQ( conf.width, 1280 );
   EXPECT_EQ( conf.explicit_size, 0 );
   EXPECT_NE( opt_wid, 0u ); /* The options stay open. */
   EXPECT_STREQ( window_getInput( page( 1 ), "inpRes" ), "1280x720" );
   /* Cancel still goes back to the scale the window opened with. */
   opt_close( page( 1 ), "btnCancel" );
   EXPECT_DOUBLE_EQ( conf.scalefactor, 1. );
}

TEST_F( Options, KeepingANewSizeStoresIt )
{
   open();
   window_setInput( page( 1 ), "inpRes", "1024x768" );
   play( { {}, { dlgtest_key( SDLK_y ) } } );
   ok();
   EXPECT_EQ( opt_wid, 0u );
   EXPECT_EQ( conf.width, 1024 );
   EXPECT_EQ( conf.height, 768 );
   // Accepting a size marks it as chosen by the user; after the declined size in the test above,
   // this flag stays 0.
   EXPECT_EQ( conf.explicit_size, 1 );
   int w, h;
   SDL_GetWindowSize( gl_screen.window, &w, &h );
   EXPECT_EQ( w, 1024 );
   EXPECT_EQ( h, 768 );
   // Puts the real window back to 1280x720. Options::TearDown does not touch its size, so later
   // tests would inherit 1024x768.
   EXPECT_EQ( opt_setVideoMode( 1280, 720, 0, 0 ), 0 );
   SDL_GetWindowSize( gl_screen.window, &w, &h );
   EXPECT_EQ( w, 1280 );
   EXPECT_EQ( gl_screen.logical_w, 1280 );
}

TEST_F( Options, RestartNoteOnceAndOnReopening )
{
   // opt_restart outlives the window and is not reset by the Options fixture. It is saved, cleared
   // for a known start and put back at the end.
   int r0 = opt_restart;
   opt_restart = 0;
   open();
   EXPECT_EQ( text( page( 1 ), "txtRestart" ), "" );
   // Vertical sync is off by default, so turning it on is a real change, and one that needs a
   // restart.
   window_checkboxSet( page( 1 ), "chkVSync", 1 );
   std::string warned;
   onFrame = [&]( void ) {
      if ( warned.empty() )
         warned = dialogueText( "Warning" );
   };
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   ok();
   EXPECT_EQ( warned, "Restart Kelvaran for changes to take effect." );
   EXPECT_EQ( conf.vsync, 1 );
   EXPECT_EQ( opt_restart, 1 );
   open();
   for ( int i = 0; i < 3; i++ )
      EXPECT_EQ( text( page( i ), "txtRestart" ),
                 "Restart Kelvaran for changes to take effect." );
   /* Already noted: OK asks nothing more. */
   play( {} );
   ok();
   EXPECT_EQ( frame, 0u );
   opt_restart = r0;
}

TEST_F( Options, SystemLanguageUnchangedNeedsNoRestart )
{
   int r0      = opt_restart;
   opt_restart = 0;
   open();
   // Row 0 is "system", which is stored as a null language. Choosing it again must compare equal
   // to null and not count as a change.
   toolkit_setListPos( page( 0 ), "lstLanguage", 0 );
   ok();
   EXPECT_EQ( opt_restart, 0 );
   EXPECT_EQ( conf.language, nullptr );
   /* Choosing "en" stores it and asks for a restart. */
   open();
   toolkit_setListPos( page( 0 ), "lstLanguage", 1 );
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   ok();
   // An assertion, because the string comparison after it needs a real pointer.
   ASSERT_NE( conf.language, nullptr );
   EXPECT_STREQ( conf.language, "en" );
   EXPECT_EQ( opt_restart, 1 );
   open();
   EXPECT_EQ( toolkit_getListPos( page( 0 ), "lstLanguage" ), 1 );
   opt_close( 0, NULL );
   // The active translation is separate from conf and is set back here by hand.
   gettext_setLanguage( NULL );
   opt_restart = r0;
}

// Values travel from the widgets through OK into conf, out to the file and back through Lua.
// Nearly all differ from the defaults, so a setting that is dropped on the way shows up as its
// default.
TEST_F( Options, EverySettingSurvivesARestart )
{
   std::string path = testutil_tmpdir() + "/conf.lua";
   open();
   unsigned int g = page( 0 ), v = page( 1 ), a = page( 2 );
   window_checkboxSet( g, "chkZoomManual", 1 );
   window_checkboxSet( g, "chkAfterburn", 1 );
   window_checkboxSet( g, "chkFollow", 0 );
   window_checkboxSet( g, "chkCompress", 0 );
   window_checkboxSet( g, "chkIgnorePassive", 0 );
   window_faderSetBoundedValue( g, "fadGameSpeed", 0.5 );
   // Stored in steps of 25: 5013 / 25 is 200.52, which rounds to 201 and gives 5025. The maximum
   // below goes from 50.4 to 50, and the far zoom from 0.404 to 0.4.
   window_faderSetBoundedValue( g, "fadTCVelocity", 5013. );
   window_faderSetBoundedValue( g, "fadTCMax", 50.4 );
   window_faderSetBoundedValue( g, "fadResetThreshold", 0.25 );
   toolkit_setListPos( g, "lstLanguage", 1 );
   window_checkboxSet( v, "chkVSync", 1 );
   window_checkboxSet( v, "chkMinimize", 0 );
   window_checkboxSet( v, "chkFPS", 1 );
   window_setInput( v, "inpFPS", "144" );
   window_checkboxSet( v, "chkColorblind", 1 );
   window_getwgt( v, "chkColorblind" )->dat.chk.onToggle( v, "chkColorblind" );
   toolkit_setListPos( v, "lstColorblindMode", 4 );
   window_faderSetBoundedValue( v, "fadGamma", 1.2 );
   window_faderSetBoundedValue( v, "fadBGBrightness", 0.7 );
   window_faderSetBoundedValue( v, "fadMapOverlayOpacity", 0.3 );
   window_faderSetBoundedValue( v, "fadZoomFar", 0.404 );
   window_faderSetBoundedValue( v, "fadZoomNear", 1.5 );
   window_checkboxSet( a, "chkNosound", 1 );
   window_checkboxSet( a, "chkEFX", 0 );
   window_faderSetBoundedValue( a, "fadMaster", 0.9 );
   window_faderSetBoundedValue( a, "fadSound", 0.3 );
   window_faderSetBoundedValue( a, "fadMusic", 0.2 );
   /* A binding changed in the editor goes the same way. */
   input_setKeybind( "accel", KEYBIND_KEYBOARD, SDLK_F5, KMOD_QCTRL );
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   ok();
   ASSERT_EQ( opt_wid, 0u );
   ASSERT_EQ( conf_saveConfig( path.c_str() ), 0 );

   // Wipes conf and the bindings, so the values checked below can come only from the file.
   conf_setDefaults();
   input_setDefault( 1 );
   ASSERT_EQ( lua_init(), 0 );
   int loaded = conf_loadConfig( path.c_str() );
   // Lua is shut down before the result is asserted, so a failed load does not leave it running
   // for later tests.
   lua_exit();
   ASSERT_EQ( loaded, 0 );
   EXPECT_EQ( conf.zoom_manual, 1 );
   EXPECT_EQ( conf.doubletap_afterburn, 1 );
   EXPECT_EQ( conf.rightclick_follow, 0 );
   EXPECT_EQ( conf.save_compress, 0 );
   EXPECT_EQ( conf.autonav_ignore_passive, 0 );
   EXPECT_DOUBLE_EQ( conf.dt_mod, 0.5 );
   EXPECT_DOUBLE_EQ( conf.compression_velocity, 5025. );
   EXPECT_DOUBLE_EQ( conf.compression_mult, 50. );
   EXPECT_DOUBLE_EQ( conf.autonav_abort, 0.25 );
   ASSERT_NE( conf.language, nullptr );
   EXPECT_STREQ( conf.language, "en" );
   EXPECT_EQ( conf.vsync, 1 );
   EXPECT_EQ( conf.minimize, 0 );
   EXPECT_EQ( conf.showfps, 1 );
   EXPECT_EQ( conf.maxfps, 144 );
   EXPECT_EQ( conf.colorblind, 1 );
   EXPECT_EQ( conf.colorblind_mode, 4 );
   EXPECT_DOUBLE_EQ( conf.gamma_correction, 1.2 );
   EXPECT_DOUBLE_EQ( conf.bg_brightness, 0.7 );
   EXPECT_DOUBLE_EQ( conf.map_overlay_opacity, 0.3 );
   EXPECT_DOUBLE_EQ( conf.zoom_far, 0.4 );
   EXPECT_DOUBLE_EQ( conf.zoom_near, 1.5 );
   EXPECT_EQ( conf.nosound, 1 );
   EXPECT_EQ( conf.al_efx, 0 );
   EXPECT_DOUBLE_EQ( conf.volume, 0.9 );
   EXPECT_DOUBLE_EQ( conf.sound, 0.3 );
   EXPECT_DOUBLE_EQ( conf.music, 0.2 );
   EXPECT_DOUBLE_EQ( conf.scalefactor, 1. );
   KeybindType  type;
   unsigned int mod;
   EXPECT_EQ( input_getKeybind( "accel", &type, &mod ), SDLK_F5 );
   EXPECT_EQ( type, KEYBIND_KEYBOARD );
   EXPECT_EQ( mod, KMOD_QCTRL );
   gettext_setLanguage( NULL );
}

TEST_F( Options, MainMenuButtonOpensTheWindow )
{
   unsigned int wid = window_createFlags( "wdwMainMenu", "Main Menu", -1, -1,
                                          240, 300, 0 );
   window_addButton( wid, 20, 20, 200, "btnOptions", "&Options",
                     menu_options_button, SDLK_o );
   // The key has to reach the button through the toolkit, which then calls the same handler that
   // open() calls directly.
   press( SDLK_o );
   EXPECT_NE( opt_wid, 0u );
   EXPECT_TRUE( menu_isOpen( MENU_OPTIONS ) );
}

/*
 * The key-binding editor.
 */

class Keybinds : public Options {
protected:
   unsigned int in = 0;

   void SetUp( void ) override
   {
      // The base loads the default bindings first, because opening the window builds the list rows
      // from them.
      Options::SetUp();
      open();
      in = page( 3 );
      // Brings the Input page to the front; the window opens on Gameplay.
      window_tabWinSetActive( opt_wid, "tabOpt", 3 );
   }
   /* Selects the row of a command and opens the capture window. */
   void capture( const char *command )
   {
      // The list position equals the index in keybind_info. The search has no end check, so the
      // command must be a name from that table.
      int row = 0;
      while ( strcmp( keybind_info[row].name, command ) != 0 )
         row++;
      toolkit_setListPos( in, "lstKeybinds", row );
      opt_setKey( in, "btnSet" );
      ASSERT_TRUE( window_exists( "wdwSetKey" ) );
   }
   // Looked up afresh on each call, since every capture opens a new window with its own id.
   static unsigned int captureWindow( void ) { return window_get( "wdwSetKey" ); }
   static SDL_Event joy( Uint32 type, int which, int value )
   {
      // The value matters for axes and hats; a button event carries just its number. Axis values
      // must fit a signed 16-bit integer.
      SDL_Event e{};
      e.type = type;
      if ( type == SDL_JOYAXISMOTION ) {
         e.jaxis.axis  = (Uint8)which;
         e.jaxis.value = (Sint16)value;
      } else if ( type == SDL_JOYHATMOTION ) {
         e.jhat.hat   = (Uint8)which;
         e.jhat.value = (Uint8)value;
      } else
         e.jbutton.button = (Uint8)which;
      return e;
   }
   static std::string row( const char *command )
   {
      // The widget is fetched again each time because the list is rebuilt after a binding changes.
      Widget *l = lst_getWgt( page( 3 ), "lstKeybinds" );
      for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ )
         if ( strcmp( keybind_info[i].name, command ) == 0 )
            return l->dat.lst.items[i];
      return "";
   }
   static void binding( const char *command, KeybindType type, SDL_Keycode key,
                        unsigned int mod )
   {
      // Reads the stored binding and not the list text, so together with row() it covers both the
      // data and what is shown.
      KeybindType  t;
      unsigned int m;
      EXPECT_EQ( input_getKeybind( command, &t, &m ), key ) << command;
      EXPECT_EQ( t, type ) << command;
      EXPECT_EQ( m, mod ) << command;
   }
};

// A lone modifier may be the start of a combination, so its first press only arms it. A different
// modifier starts over: Shift, Ctrl binds nothing, and a second Ctrl binds Ctrl.
TEST_F( Keybinds, ModifierKeysBindOnTheSecondPressInARow )
{
   capture( "follow" );
   press( SDLK_LSHIFT, KMOD_LSHIFT );
   EXPECT_TRUE( window_exists( "wdwSetKey" ) );
   press( SDLK_LSHIFT, KMOD_LSHIFT );
   EXPECT_FALSE( window_exists( "wdwSetKey" ) );
   binding( "follow", KEYBIND_KEYBOARD, SDLK_LSHIFT, KMOD_QSHIFT );
   EXPECT_EQ( row( "follow" ), "Follow Target <shift+Left Shift>" );

   capture( "follow" );
   press( SDLK_LSHIFT, KMOD_LSHIFT );
   press( SDLK_LCTRL, KMOD_LCTRL );
   EXPECT_TRUE( window_exists( "wdwSetKey" ) );
   press( SDLK_LCTRL, KMOD_LCTRL );
   binding( "follow", KEYBIND_KEYBOARD, SDLK_LCTRL, KMOD_QCTRL );

   /* With "Set any modifier" the mask is any. */
   capture( "follow" );
   // Ticked before the presses, because the binding is stored and the window closed on the second
   // one.
   window_checkboxSet( captureWindow(), "chkAny", 1 );
   press( SDLK_LSHIFT, KMOD_LSHIFT );
   press( SDLK_LSHIFT, KMOD_LSHIFT );
   binding( "follow", KEYBIND_KEYBOARD, SDLK_LSHIFT, KMOD_QALL );
   EXPECT_EQ( row( "follow" ), "Follow Target <any+Left Shift>" );
}

TEST_F( Keybinds, OverlapIsReportedAndBothKeepTheKey )
{
   KeybindType  t;
   unsigned int m;
   // The key is taken from the present binding, so the test does not depend on which key fires the
   // primary weapon by default.
   SDL_Keycode  k = input_getKeybind( "primary", &t, &m );
   ASSERT_EQ( t, KEYBIND_KEYBOARD );
   std::string alert;
   onFrame = [&]( void ) {
      if ( alert.empty() )
         alert = dialogueText( "Alert" );
   };
   // Queued before the key press, as the alert is answered inside press().
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   capture( "secondary" );
   press( k, 0 );
   EXPECT_EQ( alert, "Key 'primary' overlaps with key 'secondary' that was "
                     "just set. You may want to correct this." );
   binding( "secondary", KEYBIND_KEYBOARD, k, KMOD_QNONE );
   // The overlap is a warning and nothing more: the older binding keeps its key and its mask.
   binding( "primary", KEYBIND_KEYBOARD, k, m );
   EXPECT_FALSE( window_exists( "wdwSetKey" ) );

   /* Different masks do not overlap ('t' alone and Ctrl+t by default);
    * rebinding a command to what it already has is no overlap either. */
   alert.clear();
   play( {} );
   capture( "target_prev" );
   press( SDLK_t, KMOD_LALT );
   binding( "target_prev", KEYBIND_KEYBOARD, SDLK_t, KMOD_QALT );
   capture( "target_next" );
   press( SDLK_t, 0 );
   EXPECT_EQ( alert, "" );
   EXPECT_EQ( frame, 0u );
}

TEST_F( Keybinds, JoystickInputs )
{
   capture( "left" );
   // An axis at 0 is at rest and must not bind. At -20000 the sign selects the negative direction.
   send( joy( SDL_JOYAXISMOTION, 1, 0 ) );
   EXPECT_TRUE( window_exists( "wdwSetKey" ) );
   send( joy( SDL_JOYAXISMOTION, 1, -20000 ) );
   binding( "left", KEYBIND_JAXISNEG, 1, KMOD_QALL );
   EXPECT_EQ( row( "left" ), "Turn Left <ja-1>" );

   capture( "right" );
   // A diagonal sets two direction bits and the centre sets none. Neither names a single
   // direction, so the window keeps waiting.
   send( joy( SDL_JOYHATMOTION, 0, SDL_HAT_RIGHTUP ) );
   send( joy( SDL_JOYHATMOTION, 0, SDL_HAT_CENTERED ) );
   EXPECT_TRUE( window_exists( "wdwSetKey" ) );
   send( joy( SDL_JOYHATMOTION, 0, SDL_HAT_RIGHT ) );
   binding( "right", KEYBIND_JHAT_RIGHT, 0, KMOD_QALL );

   capture( "primary" );
   send( joy( SDL_JOYBUTTONDOWN, 3, 0 ) );
   binding( "primary", KEYBIND_JBUTTON, 3, KMOD_QALL );
   EXPECT_EQ( row( "primary" ), "Fire Primary Weapon <jb3>" );
}

TEST_F( Keybinds, UnsetAndCancel )
{
   capture( "accel" );
   window_getwgt( captureWindow(), "btnUnset" )
      ->dat.btn.action( captureWindow(), "btnUnset" );
   EXPECT_FALSE( window_exists( "wdwSetKey" ) );
   // An unset command has no key and the "any" mask; its row then shows the caption without angle
   // brackets.
   binding( "accel", KEYBIND_NULL, 0, KMOD_QALL );
   EXPECT_EQ( row( "accel" ), "Accelerate" );
   // The row was not selected again, so the description must have been refreshed by the unbinding
   // itself.
   std::string desc = text( in, "txtDesc" );
   EXPECT_EQ( desc, "Makes your ship accelerate forward.\n\nNot bound\n" );
   EXPECT_EQ( text( in, "txtName" ), "accel" );

   // Gives the command its default key back, so the cancelled capture has a binding to preserve.
   input_setDefault( 1 );
   capture( "accel" );
   window_getwgt( captureWindow(), "btnCancel" )
      ->dat.btn.action( captureWindow(), "btnCancel" );
   EXPECT_FALSE( window_exists( "wdwSetKey" ) );
   binding( "accel", KEYBIND_KEYBOARD, SDLK_w, KMOD_QALL );

   /* Closing the options closes the capture window with them. */
   capture( "accel" );
   opt_close( in, NULL );
   // The update lets the toolkit finish removing windows before the check.
   toolkit_update();
   EXPECT_FALSE( window_exists( "wdwSetKey" ) );
}

TEST_F( Keybinds, RebindingKeepsTheRowAndTheScroll )
{
   Widget *l = lst_getWgt( in, "lstKeybinds" );
   toolkit_setListPos( in, "lstKeybinds", 40 );
   // Row 40 with the view starting at 30 is a scroll position set by hand, so a rebuild that
   // merely scrolled to the selection could be told apart.
   l->dat.lst.first_row = 30;
   opt_setKey( in, "btnSet" );
   press( SDLK_F7 );
   // Binding rebuilds the list, so the earlier widget pointer must not be used again.
   l = lst_getWgt( in, "lstKeybinds" );
   EXPECT_EQ( l->dat.lst.selected, 40 );
   EXPECT_EQ( l->dat.lst.first_row, 30 );
   EXPECT_EQ( input_keybinds[40].key, SDLK_F7 );
   EXPECT_EQ( text( in, "txtName" ), keybind_info[40].name );
   /* A scroll past the end is clamped to the last full page. */
   toolkit_setListPos( in, "lstKeybinds", 65 );
   l->dat.lst.first_row = 65;
   menuKeybinds_genList( in );
   l           = lst_getWgt( in, "lstKeybinds" );
   // A row is the small font's height plus 8. If 20 rows fit, the last full page starts 20 before
   // the end.
   int visible = l->h / ( gl_smallFont.h + 8 );
   EXPECT_EQ( l->dat.lst.first_row, INPUT_NUMKEYBINDS - visible );
}

TEST_F( Keybinds, PresetsApplyTheChosenLayout )
{
   struct {
      const char *choice;
      SDL_Keycode accel;
   } cases[] = { { "ZQSD", SDLK_z }, { "Arrow Keys", SDLK_UP },
                 { "IJKL", SDLK_i }, { "WASD", SDLK_w } };
   for ( const auto &c : cases ) {
      // Unbound first, so the expected key can come only from the preset. Without this WASD would
      // pass unapplied, because W is already the default.
      input_setKeybind( "accel", KEYBIND_NULL, 0, KMOD_QALL );
      std::string told;
      bool        chosen = false;
      onFrame            = [&]( void ) {
         unsigned int cw = window_get( "dlgChoice" );
         // The chooser and the closing notice share the caption "Input Presets". The chosen flag
         // makes sure the button is pressed once and tells the two stages apart.
         for ( Window *w = windows; w != NULL && !chosen; w = w->next )
            if ( !( w->flags & WINDOW_KILL ) &&
                 strcmp( w->displayname, "Input Presets" ) == 0 )
               for ( Widget *b = w->widgets; b != NULL; b = b->next )
                  if ( b->type == WIDGET_BUTTON &&
                       strcmp( b->name, c.choice ) == 0 ) {
                     chosen = true;
                     b->dat.btn.action( w->id, b->name );
                     break;
                  }
         (void)cw;
         std::string t = dialogueText( "Input Presets" );
         // The notice is recognised by its first word, so the chooser's own text is not recorded
         // by mistake.
         if ( chosen && t.rfind( "Controls", 0 ) == 0 )
            told = t;
      };
      // The empty steps leave time for the button to be pressed from the hook and for the notice
      // to open; Return then closes it.
      play( { {}, {}, {}, { dlgtest_key( SDLK_RETURN ) } } );
      opt_keyDefaults( in, "btnDefaults" );
      EXPECT_TRUE( chosen ) << c.choice;
      EXPECT_EQ( told, std::string( "Controls reset to preset: " ) + c.choice );
      // Type and mask may be passed as NULL when the key alone is wanted.
      EXPECT_EQ( input_getKeybind( "accel", NULL, NULL ), c.accel ) << c.choice;
      EXPECT_EQ( row( "accel" ).find( "Accelerate <" ), 0u ) << c.choice;
   }
}

} // namespace
