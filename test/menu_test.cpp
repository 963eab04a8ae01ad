/*
 * Menus: the logo calendar and the main menu's layout arithmetic headless;
 * the menus themselves under Xvfb, driven by synthetic events through the
 * toolkit.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "dialogue_fixture.h"
#include "camera.h"
#include "menu.h"
#include "qorv.h"
#include "start.h"

namespace {

/* A local date with its weekday worked out. */
struct tm date( int year, int month, int day )
{
   struct tm t{};
   t.tm_year  = year - 1900;
   t.tm_mon   = month - 1;
   t.tm_mday  = day;
   // Noon, with the DST flag left for mktime to settle, keeps an hour's shift from moving the time
   // into another day.
   t.tm_hour  = 12;
   t.tm_isdst = -1;
   // Called for its side effect: it fills in tm_wday, which would otherwise stay 0 and make every
   // date a Sunday.
   mktime( &t );
   return t;
}

TEST( MenuLogo, DateTable )
{
   // The February weeks are checked on their first and last day and on the days just outside. The
   // rows fit a week that begins on the first Sunday from the 14th on: in 2022 the 14th is a
   // Monday, so it begins on the 20th.
   struct {
      int         y, m, d;
      const char *logo;
      bool        tagline;
   } cases[] = {
      { 2026, 1, 15, "gfx/kelvaran.png", false },
      { 2026, 4, 1, "gfx/kelvaran-red.png", true },
      { 2026, 4, 30, "gfx/kelvaran-red.png", true },
      { 2026, 5, 1, "gfx/kelvaran.png", false },
      { 2026, 6, 15, "gfx/kelvaran-rainbow.png", true },
      { 2026, 7, 1, "gfx/kelvaran.png", false },
      /* 14 February 2021 is a Sunday: the week is the 14th to the 20th. */
      { 2021, 2, 13, "gfx/kelvaran.png", false },
      { 2021, 2, 14, "gfx/kelvaran-aro.png", true },
      { 2021, 2, 20, "gfx/kelvaran-aro.png", true },
      { 2021, 2, 21, "gfx/kelvaran.png", false },
      /* 14 February 2022 is a Monday: the week is the 20th to the 26th. */
      { 2022, 2, 14, "gfx/kelvaran.png", false },
      { 2022, 2, 19, "gfx/kelvaran.png", false },
      { 2022, 2, 20, "gfx/kelvaran-aro.png", true },
      { 2022, 2, 26, "gfx/kelvaran-aro.png", true },
      { 2022, 2, 27, "gfx/kelvaran.png", false },
      /* 14 February 2026 is a Saturday: the 15th to the 21st. */
      { 2026, 2, 14, "gfx/kelvaran.png", false },
      { 2026, 2, 15, "gfx/kelvaran-aro.png", true },
      { 2026, 2, 21, "gfx/kelvaran-aro.png", true },
      { 2026, 2, 22, "gfx/kelvaran.png", false },
   };
   for ( const auto &c : cases ) {
      struct tm t = date( c.y, c.m, c.d );
      MenuLogo  l = menu_logoForDate( &t );
      EXPECT_STREQ( l.logo, c.logo ) << c.y << "-" << c.m << "-" << c.d;
      EXPECT_EQ( l.tagline != NULL, c.tagline ) << c.y << "-" << c.m << "-"
                                                << c.d;
   }
   struct tm feb = date( 2022, 2, 20 );
   EXPECT_STREQ( menu_logoForDate( &feb ).tagline,
                 "Love takes many forms. Happy Aromantic Spectrum Awareness "
                 "Week!" );
   struct tm jun = date( 2022, 6, 20 );
   EXPECT_STREQ( menu_logoForDate( &jun ).tagline,
                 "We're here. We're queer. Get used to it." );
}

TEST( MenuLayout, SpaceIsSharedOrTheMenuSitsAtTheBottom )
{
   // Heights count from the bottom of the screen. The rows follow s = screen - logo - menu - tag,
   // never below 0, with half of s under the menu and a quarter above the logo, in whole numbers:
   // 720 - 160 - 350 gives s = 210, so the menu sits at 105 and the logo at 720 - 52 - 160. With a
   // screen of 400, s would be negative and counts as 0, so the menu sits on the bottom edge and
   // the logo touches the top.
   struct {
      int screen, logo, menu, tag, menu_y, logo_y;
   } cases[] = {
      { 720, 160, 300, 0, 130, 720 - 65 - 160 },  /* s = 260 */
      { 720, 160, 350, 0, 105, 720 - 52 - 160 },  /* devmode, s = 210 */
      { 720, 160, 300, 50, 105, 720 - 52 - 160 }, /* with a tagline */
      { 460, 160, 300, 0, 0, 460 - 0 - 160 },     /* s = 0 */
      { 400, 160, 300, 0, 0, 400 - 160 },         /* too short */
      { 400, 160, 350, 20, 0, 400 - 160 },
   };
   for ( const auto &c : cases ) {
      MenuLayout l = menu_mainLayout( c.screen, c.logo, c.menu, c.tag );
      EXPECT_EQ( l.menu_y, c.menu_y ) << c.screen << " " << c.menu;
      EXPECT_EQ( l.logo_y, c.logo_y ) << c.screen << " " << c.menu;
   }
}

// Fixture for the tests that open real menus. The game data is loaded once for the whole suite,
// inside the base class's own setup and teardown; the date and devmode are set anew for each test,
// as both change what the main menu shows.
class Menu : public DialogueLoop {
protected:
   static void SetUpTestSuite( void )
   {
      DialogueLoop::SetUpTestSuite();
      ASSERT_EQ( start_load(), 0 );
   }
   static void TearDownTestSuite( void )
   {
      start_cleanup();
      DialogueLoop::TearDownTestSuite();
   }
   void SetUp( void ) override
   {
      DialogueLoop::SetUp();
      // This day has the plain logo and no tagline, so the layout tests can count on a tagline
      // height of 0 whatever day they run.
      struct tm jan = date( 2026, 1, 15 );
      menu_setDate( &jan );
      conf.devmode = 0;
   }
   void TearDown( void ) override
   {
      menu_setDate( NULL );
      conf.devmode = 0;
      DialogueLoop::TearDown();
   }
   /* Hands one key press to the toolkit as the event loop would. */
   static void press( SDL_Keycode k )
   {
      // Goes straight to the toolkit, past SDL's queue, so the tests can check the effect as soon
      // as this returns.
      SDL_Event e = dlgtest_key( k );
      toolkit_input( &e );
   }
};

TEST_F( Menu, MainMenuLayout )
{
   // Buttons are 50 apart, counted up from the lowest at 20, so the editor button makes the window
   // 50 taller and lifts those above it: btnNew goes from 170 to 220.
   struct {
      int         devmode, height;
      const char *buttons[6];
      int         ys[6];
   } cases[] = {
      { 0, 300,
        { "btnLoad", "btnNew", "btnOptions", "btnCredits", "btnExit", NULL },
        { 220, 170, 120, 70, 20 } },
      { 1, 350,
        { "btnLoad", "btnNew", "btnEditor", "btnOptions", "btnCredits",
          "btnExit" },
        { 270, 220, 170, 120, 70, 20 } },
   };
   for ( const auto &c : cases ) {
      conf.devmode = c.devmode;
      menu_main();
      EXPECT_EQ( menu_open, MENU_MAIN );
      unsigned int wid = window_get( "wdwMainMenu" );
      ASSERT_NE( wid, 0u );
      Window *w = window_wget( wid );
      EXPECT_EQ( w->w, 240 );
      EXPECT_EQ( w->h, c.height );
      EXPECT_EQ( w->x, ( gl_screen.logical_w - 240 ) / 2 );

      unsigned int bwid = window_get( "wdwBG" );
      ASSERT_NE( bwid, 0u );
      Widget    *logo = window_getwgt( bwid, "imgLogo" );
      // The expected places come from the arithmetic that the MenuLayout test checks with fixed
      // numbers, so this tests its use on the real windows. The 160 is the logo's height and the 0
      // the absent tagline.
      MenuLayout l    = menu_mainLayout( gl_screen.logical_h, 160, c.height, 0 );
      EXPECT_EQ( w->y, l.menu_y );
      EXPECT_EQ( logo->y, l.logo_y );
      EXPECT_EQ( logo->h, 160 );
      EXPECT_EQ( logo->x, ( gl_screen.logical_w - 640 ) / 2 );
      Widget *ver = window_getwgt( bwid, "txtBG" );
      EXPECT_EQ( ver->y, 10 );
      EXPECT_EQ( ver->h, 30 );
      EXPECT_STREQ( ver->dat.txt.text, menu_versionHuman() );
      // Searching backwards from position 0 can match only at the start, so this is a prefix test;
      // what follows the dash is left open.
      EXPECT_EQ( std::string( menu_versionHuman() )
                    .rfind( " Kelvaran v0.12.0 – ", 0 ),
                 0u );

      // The NULL ends the shorter list, whose sixth y is only a filler 0.
      for ( int i = 0; i < 6 && c.buttons[i] != NULL; i++ ) {
         Widget *b = window_getwgt( wid, c.buttons[i] );
         ASSERT_NE( b, nullptr ) << c.buttons[i];
         EXPECT_EQ( b->x, 20 );
         EXPECT_EQ( b->y, c.ys[i] ) << c.buttons[i];
         EXPECT_EQ( b->w, 200 );
         EXPECT_EQ( b->h, 30 );
      }
      // devmode is 0 or 1 here, so it doubles as the expected result.
      EXPECT_EQ( widget_exists( wid, "btnEditor" ), c.devmode );

      /* No save: Load is greyed and New Game has the focus. */
      EXPECT_TRUE( window_getwgt( wid, "btnLoad" )->dat.btn.disabled );
      EXPECT_EQ( w->focused, window_getwgt( wid, "btnNew" )->id );

      /* Destroying the menu takes the backdrop along. */
      menu_main_close();
      EXPECT_EQ( menu_open, 0 );
      EXPECT_FALSE( window_exists( "wdwBG" ) );
      EXPECT_EQ( paused, 1 );
   }
}

TEST_F( Menu, OpeningTwiceOnlyWarns )
{
   menu_main();
   LogCapture log;
   menu_main();
   EXPECT_TRUE( log.contains( "Warning: [menu_main] Menu main is already open." ) );
   int n = 0;
   // Windows flagged WINDOW_KILL are left out, so one that is on its way out but still linked
   // would not be counted as a second menu.
   for ( Window *w = windows; w != NULL; w = w->next )
      n += !( w->flags & WINDOW_KILL ) && strcmp( w->name, "wdwMainMenu" ) == 0;
   EXPECT_EQ( n, 1 );
}

/* A quit during loading still opens the menu, but nothing is brought up
 * behind it from the half-filled catalogues: the camera stays put. */
TEST_F( Menu, AQuitDuringLoadingOpensTheMenuWithNothingBehindIt )
{
   // The pass with q = 0 is the control: it shows that opening the menu normally does move the
   // camera, without which an unmoved camera in the second pass would prove nothing.
   for ( int q : { 0, 1 } ) {
      // Doubles hold both numbers exactly, so a plain == can tell whether anything moved the
      // camera.
      cam_setTargetPos( 12345., -678., 0 );
      quit = q;
      menu_main();
      // Cleared at once, so that the checks and the close below run without a pending quit.
      quit = 0;
      EXPECT_TRUE( menu_isOpen( MENU_MAIN ) ) << q;
      EXPECT_NE( window_get( "wdwMainMenu" ), 0u ) << q;
      double x, y;
      cam_getPos( &x, &y );
      if ( q )
         EXPECT_TRUE( x == 12345. && y == -678. ) << x << " " << y;
      else
         EXPECT_FALSE( x == 12345. && y == -678. ) << "the backdrop was not placed";
      menu_main_close();
   }
}

TEST_F( Menu, ClosingAMissingMenuWarnsAndClearsTheBit )
{
   struct {
      void ( *close )( void );
      int         bit;
      const char *msg;
   } cases[] = {
      { menu_main_close, MENU_MAIN, "Main menu does not exist." },
      { menu_small_close, MENU_SMALL, "Small menu does not exist." },
      { menu_death_close, MENU_DEATH, "Death menu does not exist." },
   };
   for ( const auto &c : cases ) {
      LogCapture log;
      // The bit is set by hand with no window behind it. Closing must still clear it, or menu_open
      // would go on naming a menu that is not there.
      menu_open = c.bit;
      c.close();
      EXPECT_EQ( menu_open, 0 ) << c.msg;
      EXPECT_TRUE( log.contains( c.msg ) ) << c.msg;
   }
}

TEST_F( Menu, SeasonalLogoAndTagline )
{
   struct tm feb = date( 2022, 2, 20 );
   menu_setDate( &feb );
   menu_main();
   unsigned int bwid = window_get( "wdwBG" );
   ASSERT_NE( bwid, 0u );
   Widget *logo = window_getwgt( bwid, "imgLogo" );
   ASSERT_NE( logo->dat.img.image, nullptr );
   EXPECT_STREQ( logo->dat.img.image->name, "gfx/kelvaran-aro.png" );
   Widget *tag = window_getwgt( bwid, "txtTagline" );
   EXPECT_STREQ( tag->dat.txt.text, "Love takes many forms. Happy Aromantic "
                                    "Spectrum Awareness Week!" );
   /* The tagline sits right under the logo, as tall as it wraps. */
   EXPECT_EQ( tag->y + tag->h, logo->y );
   EXPECT_EQ( tag->h, gl_printHeightRaw( &gl_defFont, gl_screen.logical_w,
                                         tag->dat.txt.text ) );
   Window    *w = window_wget( window_get( "wdwMainMenu" ) );
   // The wrapped height of the tagline is part of the sum, so while there is space to share the
   // menu sits lower by half that height.
   MenuLayout l = menu_mainLayout( gl_screen.logical_h, 160, 300, tag->h );
   EXPECT_EQ( w->y, l.menu_y );
}

TEST_F( Menu, ResizeOnAShortScreen )
{
   menu_main();
   int saved              = gl_screen.logical_h;
   // Only the stored height changes, and the resize has to work from it. 400 - 160 - 300 is
   // negative, so no space is left to share.
   gl_screen.logical_h    = 400;
   menu_main_resize();
   Window *w    = window_wget( window_get( "wdwMainMenu" ) );
   Widget *logo = window_getwgt( window_get( "wdwBG" ), "imgLogo" );
   EXPECT_EQ( w->y, 0 );
   EXPECT_EQ( logo->y, 400 - 160 );
   gl_screen.logical_h = 600;
   menu_main_resize();
   EXPECT_EQ( w->y, 70 ); /* s = 140 */
   EXPECT_EQ( logo->y, 600 - 35 - 160 );
   // The height is global, so it is put back for later tests, and the open windows are laid out
   // for it again.
   gl_screen.logical_h = saved;
   menu_main_resize();
}

TEST_F( Menu, ExitButtonAndEscapeQuit )
{
   SDL_Keycode ks[] = { SDLK_x, SDLK_ESCAPE };
   // quit is cleared before each press, so each key has to set it by itself.
   for ( SDL_Keycode k : ks ) {
      menu_main();
      quit = 0;
      press( k );
      EXPECT_EQ( quit, 1 ) << k;
      /* Escape quits without a question. */
      EXPECT_FALSE( window_exists( "dlgYesNo" ) );
      menu_main_close();
   }
}

TEST_F( Menu, CreditsReturnOnEscape )
{
   menu_main();
   SDL_Event esc = dlgtest_key( SDLK_ESCAPE );
   // The Escape must already be queued when C is pressed, because the credits run and end within
   // that one press. Had it reached the main menu instead, quit would be 1.
   SDL_PushEvent( &esc );
   press( SDLK_c );
   EXPECT_EQ( quit, 0 );
   EXPECT_TRUE( window_exists( "wdwMainMenu" ) );
   EXPECT_EQ( menu_open, MENU_MAIN );
}

TEST_F( Menu, AskQuitRules )
{
   struct {
      int                      open;
      SDL_Keycode              answer; /* 0: no question expected */
      int                      result, asked, open_after;
   } cases[] = {
      /* The bare main menu and a question already showing quit at once. */
      { MENU_MAIN, 0, 1, 0, MENU_MAIN },
      { MENU_ASKQUIT, 0, 1, 0, MENU_ASKQUIT },
      /* With options or the load window over the menu, or in a game, ask. */
      { MENU_MAIN | MENU_OPTIONS, SDLK_n, 0, 1, MENU_MAIN | MENU_OPTIONS },
      { MENU_MAIN | MENU_LOAD, SDLK_y, 1, 1,
        MENU_MAIN | MENU_LOAD | MENU_ASKQUIT },
      { 0, SDLK_n, 0, 1, 0 },
      { MENU_SMALL, SDLK_y, 1, 1, MENU_SMALL | MENU_ASKQUIT },
   };
   for ( const auto &c : cases ) {
      // No menu is opened here: only the bits are set, and the result has to follow from them.
      menu_open = c.open;
      quit      = 0;
      // The answer is scripted before the call, because menu_askQuit returns only after the
      // question has been answered.
      play( { {}, { dlgtest_key( c.answer ) } } );
      EXPECT_EQ( menu_askQuit(), c.result ) << c.open;
      EXPECT_EQ( quit, c.result ) << c.open;
      // Tells a quit that was asked and confirmed from one made without a question, as both return
      // 1.
      EXPECT_EQ( frame > 0, (bool)c.asked ) << c.open;
      // A yes leaves MENU_ASKQUIT set, but a no must take it away again: with the bit still set,
      // the next attempt would quit without asking, as in the second row.
      EXPECT_EQ( menu_open, c.open_after ) << c.open;
   }
}

TEST_F( Menu, SmallMenuNeedsAShipAndResumes )
{
   menu_small();
   EXPECT_FALSE( window_exists( "wdwMenuSmall" ) ); /* No ship. */
   // menu_small refuses without a ship; menu_small_open makes no such check, which lets the window
   // be tested without a player.
   menu_small_open();
   EXPECT_EQ( menu_open, MENU_SMALL );
   unsigned int wid = window_get( "wdwMenuSmall" );
   ASSERT_NE( wid, 0u );
   const char *names[] = { "btnResume", "btnLoad", "btnInfo", "btnOptions",
                           "btnExit" };
   const int   ys[]    = { 220, 170, 120, 70, 20 };
   for ( int i = 0; i < 5; i++ )
      EXPECT_EQ( window_getwgt( wid, names[i] )->y, ys[i] ) << names[i];
   // Escape resumes the game here, while in the main menu it quits.
   press( SDLK_ESCAPE );
   EXPECT_EQ( menu_open, 0 );
   EXPECT_FALSE( window_exists( "wdwMenuSmall" ) );
}

TEST_F( Menu, EditorsMenuReplacesTheMainMenu )
{
   // Has to come before menu_main, which adds btnEditor only in devmode.
   conf.devmode = 1;
   menu_main();
   press( SDLK_e );
   // An exact comparison, not a bit test: MENU_MAIN has to be gone while the editors menu is up,
   // and leaving with X has to bring it back alone.
   EXPECT_EQ( menu_open, MENU_EDITORS );
   EXPECT_FALSE( window_exists( "wdwMainMenu" ) );
   unsigned int wid = window_get( "wdwEditors" );
   ASSERT_NE( wid, 0u );
   press( SDLK_x );
   EXPECT_EQ( menu_open, MENU_MAIN );
   EXPECT_TRUE( window_exists( "wdwMainMenu" ) );
}

TEST_F( Menu, DeathMenuOffersRestartWithoutASave )
{
   menu_death();
   EXPECT_EQ( menu_open, MENU_DEATH );
   unsigned int wid = window_get( "wdwRIP" );
   ASSERT_NE( wid, 0u );
   // With no save to continue from, btnRestart is offered in place of btnContinue.
   EXPECT_EQ( widget_exists( wid, "btnRestart" ), 1 );
   EXPECT_EQ( widget_exists( wid, "btnContinue" ), 0 );
   EXPECT_EQ( paused, 0 );
   menu_death_close();
   EXPECT_EQ( menu_open, 0 );
   EXPECT_EQ( paused, 1 ); /* Its close pauses the game again. */
}

} // namespace
