/*
 * The tabbed window: headers, keys and bindings that switch pages, and
 * events passed on to the shown page.
 */
#include <string>
#include <vector>

#include "input.h"
#include "toolkit_fixture.h"

namespace {

// Each switch is kept as "old>new", so a test can check both the pages involved and the order. The
// list outlives the fixture object, hence the clearing in SetUp.
std::vector<std::string> changes;
std::vector<std::string> pageKeys;

void onChange( unsigned int, const char *, int old, int tab )
{
   changes.push_back( std::to_string( old ) + ">" + std::to_string( tab ) );
}
int pageKey( unsigned int wid, SDL_Keycode key, SDL_Keymod )
{
   // The page's name goes in front of the key, as in "Three:3", to tell which page the key
   // reached.
   pageKeys.push_back( window_wget( wid )->name + std::string( ":" ) +
                       SDL_GetKeyName( key ) );
   return 1;
}

class TabTest : public Toolkit {
protected:
   unsigned int  wid   = 0;
   unsigned int *pages = NULL;
   Widget       *tab   = NULL;

   // Page shortcuts such as Alt+3 need the default key bindings, so these are set up once the
   // toolkit is running. This static function hides the base one, which therefore has to be called
   // by name.
   static void SetUpTestSuite( void )
   {
      Toolkit::SetUpTestSuite();
      input_init();
      input_setDefault( 1 );
   }
   static void TearDownTestSuite( void )
   {
      input_exit();
      Toolkit::TearDownTestSuite();
   }
   void SetUp( void ) override
   {
      Toolkit::SetUp();
      changes.clear();
      pageKeys.clear();
   }
   // Fills a 600 × 400 window at (100, 100) with three pages. With bartop 0 the 30 pixel bar lies
   // along the lower edge, with 1 along the upper one.
   void tabs( int bartop )
   {
      const char *names[] = { "One", "Two", "Three" };
      wid   = window_createFlags( "wdwTabs", "", 100, 100, 600, 400, 0 );
      pages = window_addTabbedWindow( wid, 0, 0, -1, -1, "tab", 3, names,
                                      bartop );
      window_tabWinOnChange( wid, "tab", onChange );
      for ( int i = 0; i < 3; i++ )
         window_setKeyHandler( pages[i], pageKey );
      tab = window_getwgt( wid, "tab" );
   }
   /* Screen x of the middle of header i. */
   int header( int i )
   {
      // Headers start at the window's left edge and are 30 pixels wider than their names. With
      // names 20 and 30 pixels wide, header 1 would give 100 + 50 + 15 + 15 = 180.
      int x = 100;
      for ( int k = 0; k < i; k++ )
         x += tab->dat.tab.name_widths[k] + 30;
      return x + tab->dat.tab.name_widths[i] / 2 + 15;
   }
};

TEST_F( TabTest, PagesAreHiddenWindowsUnderTheBar )
{
   tabs( 0 );
   Window *p = window_wget( pages[1] );
   EXPECT_EQ( p->flags, (unsigned)( WINDOW_NOFOCUS | WINDOW_NOINPUT |
                                    WINDOW_NORENDER | WINDOW_NOBORDER ) );
   EXPECT_EQ( p->x, 100 );
   EXPECT_EQ( p->y, 130 );
   EXPECT_EQ( p->h, 370 );
   EXPECT_EQ( window_wget( wid )->focus, 1 );
}

TEST_F( TabTest, HeaderClickSwitchesAndReachesThePage )
{
   static int pageClicks = 0;
   pageClicks            = 0;
   tabs( 0 );
   window_addCust( pages[2], 0, 0, 600, 370, "cst", 0, NULL,
                   []( unsigned int, SDL_Event *e, double, double, double,
                       double, double, double, void * ) {
                      pageClicks += ( e->type == SDL_MOUSEBUTTONDOWN );
                      return 0;
                   },
                   NULL );
   // At y 115 the press hits the bar, which spans 100 to 130. It switches first and then still
   // reaches the page it has just opened, whose widget counts it.
   send( button( header( 2 ), 115, true ) );
   EXPECT_EQ( changes, std::vector<std::string>{ "0>2" } );
   EXPECT_EQ( pageClicks, 1 );
   EXPECT_EQ( window_tabWinGetActive( wid, "tab" ), 2 );
   send( button( header( 0 ), 115, true, SDL_BUTTON_X2 ) );
   EXPECT_EQ( window_tabWinGetActive( wid, "tab" ), 0 );
}

TEST_F( TabTest, BarOnTopTakesTheTopRows )
{
   tabs( 1 );
   EXPECT_EQ( window_wget( pages[0] )->y, 100 );
   send( button( header( 1 ), 115, true ) );
   EXPECT_TRUE( changes.empty() );
   // The window's top is at 500, so y 485 is the middle of the bar, while the press at 115 landed
   // in the page.
   send( button( header( 1 ), 100 + 400 - 15, true ) );
   EXPECT_EQ( changes, std::vector<std::string>{ "0>1" } );
}

TEST_F( TabTest, CtrlTabWrapsAndBindingsSelect )
{
   tabs( 0 );
   send( key( SDLK_TAB, KMOD_LCTRL | KMOD_LSHIFT ) );
   EXPECT_EQ( window_tabWinGetActive( wid, "tab" ), 2 );
   send( key( SDLK_TAB, KMOD_LCTRL ) );
   EXPECT_EQ( window_tabWinGetActive( wid, "tab" ), 0 );

   send( key( SDLK_3, KMOD_LALT ) );
   EXPECT_EQ( window_tabWinGetActive( wid, "tab" ), 2 );
   send( key( SDLK_3 ) );
   // Three tabs leave Alt+5 nothing to select, so like the plain 3 it goes on to the active page.
   // The keys that did switch never appear in pageKeys.
   send( key( SDLK_5, KMOD_LALT ) );
   EXPECT_EQ( window_tabWinGetActive( wid, "tab" ), 2 );
   EXPECT_EQ( changes, ( std::vector<std::string>{ "0>2", "2>0", "0>2" } ) );
   EXPECT_EQ( pageKeys, ( std::vector<std::string>{ "Three:3", "Three:5" } ) );
}

TEST_F( TabTest, PlainTabMovesFocusInsideThePage )
{
   tabs( 0 );
   window_addButtonKey( pages[0], 10, 10, 80, 30, "a", "A", window_close, 0 );
   window_addButtonKey( pages[0], 10, 50, 80, 30, "b", "B", window_close, 0 );
   Window *p = window_wget( pages[0] );
   EXPECT_EQ( p->focused, window_getwgt( pages[0], "a" )->id );
   // Without Ctrl the key is left to the page, which moves its own focus although it is flagged
   // WINDOW_NOFOCUS.
   send( key( SDLK_TAB ) );
   EXPECT_EQ( p->focused, window_getwgt( pages[0], "b" )->id );
   send( key( SDLK_TAB, KMOD_LSHIFT ) );
   EXPECT_EQ( p->focused, window_getwgt( pages[0], "a" )->id );
   EXPECT_TRUE( changes.empty() );
}

TEST_F( TabTest, DestroyingTheOwnerFreesThePages )
{
   tabs( 0 );
   window_destroy( wid );
   toolkit_purgeDead();
   // The pages sit on the same window stack, so it is empty only if they went with their owner.
   EXPECT_EQ( windows, nullptr );
}

TEST_F( TabTest, ShownPageIsDrawnWithItsBar )
{
   tabs( 0 );
   // Page 0 starts at (100, 130), so this rectangle covers x 110 to 160 and y 140 to 190. The one
   // on page 1 starts at x 200, which lets one pixel in each tell the pages apart.
   window_addRect( pages[0], 10, 10, 50, 50, "r0", &cWhite, 0 );
   window_addRect( pages[1], 100, 10, 50, 50, "r1", &cWhite, 0 );
   toolkit_render();
   EXPECT_TRUE( grey( pixel( 120, 150 ), 255 ) );
   EXPECT_TRUE( grey( pixel( 210, 150 ), 51 ) );
   EXPECT_TRUE( grey( pixel( header( 0 ), 102 ), 51 ) ); /* shown header */
   EXPECT_TRUE( grey( pixel( header( 1 ), 102 ), 38 ) ); /* other header, grey 15 % */
   window_tabWinSetActive( wid, "tab", 1 );
   toolkit_render();
   EXPECT_TRUE( grey( pixel( 120, 150 ), 51 ) );
   EXPECT_TRUE( grey( pixel( 210, 150 ), 255 ) );
}

} // namespace
