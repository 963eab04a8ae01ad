/*
 * The window stack, widget management, event dispatch, focus and window
 * drawing, driven by synthetic SDL events under Xvfb.
 */
#include <string>
#include <vector>

#include "player.h"
#include "frame_clock.h"
#include "pilot_fixture.h"
#include "pilot_outfit.h"
#include "toolkit_fixture.h"

namespace {

// Shared by the three callbacks below. Their prefixes tell which one ran, and the order of the
// entries is the order of the calls.
std::vector<std::string> calls;

void record( unsigned int wid, const char *name )
{
   (void)wid;
   calls.push_back( name );
}
// Destroys the window whose callback is still running, the case in which the toolkit must not free
// it before the dispatch has ended.
void closeOwn( unsigned int wid, const char *name )
{
   calls.push_back( std::string( "close " ) + name );
   window_close( wid, name );
}
void onClose( unsigned int wid, const char *name )
{
   (void)wid;
   calls.push_back( std::string( "closed " ) + name );
}

class ToolkitTest : public Toolkit {
protected:
   void SetUp( void ) override
   {
      Toolkit::SetUp();
      calls.clear();
   }
   /* A plain 400 × 300 window at (100, 100). */
   static unsigned int plain( const char *name = "wdwTest" )
   {
      return window_createFlags( name, "Test", 100, 100, 400, 300, 0 );
   }
};

/* Must stay first: ids come from a counter that never goes back. */
TEST_F( ToolkitTest, IdsStartAtOneAndAreNeverReused )
{
   unsigned int a = plain( "a" );
   EXPECT_EQ( a, 1u );
   window_destroy( a );
   toolkit_purgeDead();
   // The first window has been freed by now, yet its id is not handed out again, so a stale id
   // can't come to mean another window.
   EXPECT_EQ( plain( "b" ), 2u );
}

TEST_F( ToolkitTest, PlacementOnCreation )
{
   // Inputs first, then the expected result. A position of -1 centres: (1280 - 400) / 2 = 440.
   // Other negative positions count from the far edge: 1280 - 400 - 10 = 870. A size of -1 fills
   // that direction, and only when both are -1 does the window become full screen and drop its
   // given position, here (7, 7).
   struct Case {
      int          x, y, w, h;
      int          ex, ey, ew, eh;
      unsigned int flags;
   } cases[] = {
      { -1, -1, 400, 300, 440, 210, 400, 300, WINDOW_CENTERX | WINDOW_CENTERY },
      { -10, -20, 400, 300, 870, 400, 400, 300, 0 },
      { 5, 6, 400, 300, 5, 6, 400, 300, 0 },
      { 0, -1, -1, 100, 0, 310, 1280, 100, WINDOW_CENTERY },
      { 7, 7, -1, -1, 0, 0, 1280, 720, WINDOW_FULLSCREEN },
   };
   for ( const Case &c : cases ) {
      Window *w =
         window_wget( window_createFlags( "w", "", c.x, c.y, c.w, c.h, 0 ) );
      ASSERT_NE( w, nullptr );
      EXPECT_EQ( w->x, c.ex ) << c.x << "," << c.y;
      EXPECT_EQ( w->y, c.ey ) << c.x << "," << c.y;
      EXPECT_EQ( w->w, c.ew );
      EXPECT_EQ( w->h, c.eh );
      EXPECT_EQ( w->flags, c.flags );
      window_destroy( w->id );
   }
}

TEST_F( ToolkitTest, RepositionFollowsOnlyCentredAndFullScreenWindows )
{
   Window *centred = window_wget( window_createFlags( "c", "", -1, -1, 400, 300, 0 ) );
   Window *edge    = window_wget( window_createFlags( "e", "", -10, -10, 400, 300, 0 ) );
   Window *full    = window_wget( window_createFlags( "f", "", 0, 0, -1, -1, 0 ) );
   // Changes only the recorded size, not the real window, which is enough for toolkit_reposition.
   gl_screen.logical_w = 1600;
   gl_screen.logical_h = 900;
   toolkit_reposition();
   EXPECT_EQ( centred->x, 600 );
   EXPECT_EQ( centred->y, 300 );
   // Still 1280 - 400 - 10. The negative offset is used up at creation and not measured again from
   // the new edge, which would give 1190.
   EXPECT_EQ( edge->x, 870 );
   EXPECT_EQ( edge->y, 410 );
   EXPECT_EQ( full->w, 1600 );
   EXPECT_EQ( full->h, 900 );
   // The screen size is shared by the whole suite, and later tests count on 1280 × 720.
   gl_screen.logical_w = 1280;
   gl_screen.logical_h = 720;
}

TEST_F( ToolkitTest, DuplicateNamesWarnAndTheNewestIsFound )
{
   LogCapture   log;
   unsigned int a = plain( "dup" );
   unsigned int b = plain( "dup" );
   EXPECT_TRUE( log.contains( "Window with name 'dup' already exists!" ) );
   EXPECT_EQ( window_get( "dup" ), b );
   window_destroy( b );
   // The newer window has only been marked, not purged, and the lookup by name already passes over
   // it.
   EXPECT_EQ( window_get( "dup" ), a );
}

TEST_F( ToolkitTest, MissingWindowWarns )
{
   LogCapture log;
   EXPECT_EQ( window_wget( 99999 ), nullptr );
   EXPECT_TRUE( log.contains( "Window '99999' not found in list!" ) );
   log.clear();
   // Unlike the lookup, destroying an unknown id is silent. The log was cleared so that the
   // earlier warning can't hide this.
   window_destroy( 99999 );
   EXPECT_EQ( log.err(), "" );
}

TEST_F( ToolkitTest, DestroyMarksChildrenFirstThenPurgeFrees )
{
   unsigned int parent = plain( "parent" );
   unsigned int child  = plain( "child" );
   window_setParent( child, parent );
   window_setClose( parent, onClose );
   window_setClose( child, onClose );

   window_destroy( parent );
   // The child's callback runs while its parent has not yet been closed.
   EXPECT_EQ( calls, ( std::vector<std::string>{ "closed child",
                                                  "closed parent" } ) );
   EXPECT_FALSE( window_exists( "parent" ) );
   EXPECT_EQ( window_get( "child" ), 0u );
   // A marked window is gone for lookups by name, but its id stays valid until the purge. Code
   // that is still working on the window can therefore reach it.
   ASSERT_NE( window_wget( parent ), nullptr );
   EXPECT_TRUE( window_wget( parent )->flags & WINDOW_KILL );
   EXPECT_EQ( window_dead, 1 );

   // Destroying a marked window again does nothing, so its close callback can't run twice.
   window_destroy( parent );
   EXPECT_EQ( calls.size(), 2u );
   toolkit_purgeDead();
   EXPECT_EQ( windows, nullptr );
   EXPECT_EQ( window_dead, 0 );
}

TEST_F( ToolkitTest, CancelDestroyingItsOwnWindowIsPurgedAfterDispatch )
{
   unsigned int under = plain( "under" );
   unsigned int wid   = plain( "dialog" );
   window_setCancel( wid, closeOwn );
   EXPECT_TRUE( send( key( SDLK_ESCAPE ) ) );
   EXPECT_EQ( calls, std::vector<std::string>{ "close dialog" } );
   ASSERT_NE( windows, nullptr );
   // There was no call to toolkit_update, so the purge took place within send itself, and the
   // window below has the focus again.
   EXPECT_EQ( windows->id, under );
   EXPECT_EQ( windows->next, nullptr );
   EXPECT_EQ( window_wget( under )->focus, 1 );
}

TEST_F( ToolkitTest, FirstWindowPausesLastClosedUnpauses )
{
   unpause_game();
   unsigned int wid = plain();
   EXPECT_EQ( toolkit_open, 1 );
   EXPECT_EQ( paused, 1 );

   /* A modal dialogue holds the purge and so the unpause. */
   window_destroy( wid );
   dialogue_open = 1;
   toolkit_update();
   EXPECT_EQ( paused, 1 );
   dialogue_open = 0;
   toolkit_update();
   EXPECT_EQ( toolkit_open, 0 );
   EXPECT_EQ( paused, 0 );

   /* The player's own pause survives. */
   wid = plain();
   // Set while the window is open, so closing the last window must leave the game paused.
   player_paused = 1;
   window_destroy( wid );
   toolkit_update();
   EXPECT_EQ( paused, 1 );
   unpause_game();
}

TEST_F( ToolkitTest, NewWindowTakesFocusUnlessNoFocus )
{
   unsigned int a = plain( "a" );
   unsigned int b = window_createFlags( "b", "", 0, 0, 10, 10, WINDOW_NOFOCUS );
   EXPECT_EQ( window_wget( a )->focus, 1 );
   EXPECT_EQ( window_wget( b )->focus, 0 );
   unsigned int c = plain( "c" );
   EXPECT_EQ( window_wget( a )->focus, 0 );
   EXPECT_EQ( window_wget( c )->focus, 1 );

   /* Events go to the newest window that takes focus. */
   window_setAccept( a, record );
   window_setAccept( b, record );
   window_setAccept( c, record );
   send( key( SDLK_RETURN ) );
   EXPECT_EQ( calls, std::vector<std::string>{ "c" } );

   // With c at the bottom, b is the topmost window, but it is passed over because of
   // WINDOW_NOFOCUS and the focus goes to a.
   window_lower( c );
   EXPECT_EQ( window_wget( c )->focus, 0 );
   EXPECT_EQ( window_wget( a )->focus, 1 );
   send( key( SDLK_KP_ENTER ) );
   EXPECT_EQ( calls, ( std::vector<std::string>{ "c", "a" } ) );
}

TEST_F( ToolkitTest, WindowKeysAcceptCancelAndKeyHandler )
{
   unsigned int wid = plain();
   EXPECT_FALSE( send( key( SDLK_ESCAPE ) ) );
   EXPECT_FALSE( send( key( SDLK_RETURN ) ) );

   // Static because a lambda that captures nothing is needed to serve as a plain function pointer.
   // It has to be reset by hand for the same reason.
   static SDL_Keycode seen;
   seen = 0;
   window_setKeyHandler( wid, []( unsigned int, SDL_Keycode k, SDL_Keymod ) {
      seen = k;
      return k == SDLK_p ? 1 : 0;
   } );
   EXPECT_TRUE( send( key( SDLK_p ) ) );
   EXPECT_FALSE( send( key( SDLK_q ) ) );
   // The handler was asked about q and returned 0, which is why send reported the key as not
   // consumed.
   EXPECT_EQ( seen, SDLK_q );
   seen = 0;
   // Key releases never get to the handler, so seen keeps its 0.
   EXPECT_FALSE( send( key( SDLK_p, 0, false ) ) );
   EXPECT_EQ( seen, 0 );

   window_setAccept( wid, record );
   window_setCancel( wid, record );
   // The key handler is still set, but it returns 0 for both keys and so does not keep accept and
   // cancel from running.
   EXPECT_TRUE( send( key( SDLK_RETURN ) ) );
   EXPECT_TRUE( send( key( SDLK_ESCAPE ) ) );
   EXPECT_EQ( calls, ( std::vector<std::string>{ "wdwTest", "wdwTest" } ) );
}

TEST_F( ToolkitTest, WidgetsByNameReuseAndPlacement )
{
   LogCapture   log;
   unsigned int wid = plain();
   // Negative offsets count from the window's far edges: 400 - 100 - 20 = 280 and 300 - 50 - 30 =
   // 220.
   window_addRect( wid, -20, -30, 100, 50, "r", &cWhite, 0 );
   Widget *r = window_getwgt( wid, "r" );
   ASSERT_NE( r, nullptr );
   EXPECT_EQ( r->x, 280 );
   EXPECT_EQ( r->y, 220 );
   EXPECT_EQ( r->id, 0 );

   window_addRect( wid, 0, 0, 10, 10, "r", &cWhite, 0 );
   EXPECT_TRUE( log.contains( "Trying to create widget 'r' over existing one "
                              "that hasn't been destroyed" ) );

   window_destroyWidget( wid, "r" );
   EXPECT_FALSE( widget_exists( wid, "r" ) );
   // The destroyed widget is only marked. It can still be fetched by name, although widget_exists
   // already denies it.
   EXPECT_EQ( window_getwgt( wid, "r" ), r );
   window_addText( wid, 1, 2, 30, 40, 0, "r", NULL, NULL, "again" );
   Widget *t = window_getwgt( wid, "r" );
   // The new widget takes over the memory of the marked one, so a pointer held from before now
   // describes a text. Its id is new, and being 1 it shows that the duplicate attempt above used
   // none up.
   EXPECT_EQ( t, r );
   EXPECT_EQ( t->type, WIDGET_TEXT );
   EXPECT_EQ( t->id, 1 );
   EXPECT_TRUE( widget_exists( wid, "r" ) );

   log.clear();
   window_destroyWidget( wid, "nothing" );
   EXPECT_TRUE( log.contains( "Widget 'nothing' not found in window 'Test'" ) );
}

TEST_F( ToolkitTest, TabCyclesFocusThroughFocusableWidgets )
{
   unsigned int wid = plain();
   window_addButtonKey( wid, 10, 10, 80, 30, "b1", "One", record, 0 );
   window_addText( wid, 10, 50, 80, 30, 0, "txt", NULL, NULL, "text" );
   window_addButtonKey( wid, 10, 90, 80, 30, "b2", "Two", record, 0 );
   // Without a callback the button is disabled, so the focus skips it just as it skips the text.
   window_addButtonKey( wid, 10, 130, 80, 30, "b3", "Off", NULL, 0 );
   Window *w = window_wget( wid );
   EXPECT_EQ( w->focused, window_getwgt( wid, "b1" )->id );

   // The cycle has one stop without any focus, where focused is -1: b1, b2, none, then b1 again.
   const char *forward[] = { "b2", NULL, "b1" };
   for ( const char *name : forward ) {
      EXPECT_TRUE( send( key( SDLK_TAB ) ) );
      EXPECT_EQ( w->focused, name ? window_getwgt( wid, name )->id : -1 );
   }
   // Shift on its own must not move the focus. If it did, the backward steps would not start from
   // b1.
   send( key( SDLK_LSHIFT ) );
   const char *backward[] = { NULL, "b2", "b1" };
   for ( const char *name : backward ) {
      send( key( SDLK_TAB, KMOD_LSHIFT ) );
      EXPECT_EQ( w->focused, name ? window_getwgt( wid, name )->id : -1 );
   }
   EXPECT_TRUE( window_getwgt( wid, "b1" )->flags & WGT_FLAG_FOCUSED );
}

TEST_F( ToolkitTest, ButtonClicksAndHotkeys )
{
   // A window at the origin makes widget positions equal to screen positions, so (20, 20) is
   // inside "buy".
   unsigned int wid = window_createFlags( "w", "", 0, 0, 400, 300, 0 );
   // The ampersand marks the next letter as the hotkey and is replaced by colour codes around it.
   // "sell" gets its key as an argument instead.
   window_addButtonKey( wid, 10, 10, 80, 30, "buy", "&Buy it", record, 0 );
   window_addButtonKey( wid, 100, 10, 80, 30, "sell", "Sell", record, SDLK_s );
   EXPECT_EQ( window_getwgt( wid, "buy" )->dat.btn.hotkey, SDLK_b );
   EXPECT_STREQ( window_getwgt( wid, "buy" )->dat.btn.label, "#wB#0uy it" );

   click( 20, 20 );
   EXPECT_EQ( calls, std::vector<std::string>{ "buy" } );

   /* Released outside without motion: still a click; with motion: none. */
   send( button( 110, 20, true ) );
   send( button( 300, 200, false ) );
   send( button( 110, 20, true ) );
   send( motion( 300, 200 ) );
   send( button( 300, 200, false ) );
   EXPECT_EQ( calls, ( std::vector<std::string>{ "buy", "sell" } ) );

   calls.clear();
   type( SDLK_b );
   type( SDLK_s );
   type( SDLK_RETURN ); /* "sell" has focus since its click. */
   EXPECT_EQ( calls, ( std::vector<std::string>{ "buy", "sell", "sell" } ) );

   /* A disabled button ignores everything; a soft-disabled one does not. */
   calls.clear();
   window_disableButton( wid, "buy" );
   click( 20, 20 );
   type( SDLK_b );
   window_disableButtonSoft( wid, "sell" );
   window_enableButton( wid, "sell" );
   // The soft setting outlasts window_enableButton, so this plain disable still leaves "sell"
   // answering its hotkey.
   window_disableButton( wid, "sell" );
   type( SDLK_s );
   EXPECT_EQ( calls, std::vector<std::string>{ "sell" } );
}

TEST_F( ToolkitTest, HotkeyMarkers )
{
   unsigned int wid = plain();
   // An ampersand marks whatever follows it, even another ampersand, unless that is a space. In "A
   // & &Bee" the first one is therefore plain text and the second makes B the hotkey.
   struct Case {
      const char *label, *shown;
      SDL_Keycode key;
   } cases[] = {
      { "&&More", "#w&#0More", SDLK_AMPERSAND },
      { "Fish & chips", "Fish & chips", 0 },
      { "A & &Bee", "A & #wB#0ee", SDLK_b },
   };
   for ( const Case &c : cases ) {
      // The label serves as the name too, which keeps the names in this window distinct.
      window_addButtonKey( wid, 0, 0, 10, 10, c.label, c.label, record, 0 );
      Widget *b = window_getwgt( wid, c.label );
      EXPECT_STREQ( b->dat.btn.label, c.shown );
      EXPECT_EQ( b->dat.btn.hotkey, c.key );
   }
}

TEST_F( ToolkitTest, PressesTellClicksFromDoubleClicks )
{
   static std::vector<std::string> presses;
   presses.clear();
   unsigned int wid = plain();
   Window      *w   = window_wget( wid );
   // The widgets cover x 100 to 150 and x 200 to 250 on the screen, so a click at 110 hits "one"
   // and a click at 210 hits "two".
   for ( const char *name : { "one", "two" } ) {
      Widget *wgt = window_newWidget( w, name );
      wgt->w      = 50;
      wgt->h      = 50;
      wgt->x      = ( name[0] == 'o' ) ? 0 : 100;
      wgt->mclick = []( Widget *g, int, int, int ) {
         presses.push_back( std::string( "click " ) + g->name );
         return 1;
      };
      wgt->mdoubleclick = []( Widget *g, int, int, int ) {
         presses.push_back( std::string( "double " ) + g->name );
         return 1;
      };
   }
   click( 110, 110 );
   click( 110, 110 );
   click( 210, 110 );
   // The limit is 60 seconds here, so this counts as a single click only because "two" was hit in
   // between.
   click( 110, 110 );
   // A limit of 0 turns the next press into a double click, although the press before it hit the
   // other widget.
   conf.mouse_doubleclick = 0.;
   click( 210, 110 );
   EXPECT_EQ( presses,
              ( std::vector<std::string>{ "click one", "double one",
                                          "click two", "click one",
                                          "double two" } ) );
}

TEST_F( ToolkitTest, DoubleClicksAreTimedByTheFrameClock )
{
   static std::vector<std::string> presses;
   presses.clear();
   Window *w   = window_wget( plain() );
   Widget *wgt = window_newWidget( w, "one" );
   wgt->w      = 50;
   wgt->h      = 50;
   wgt->mclick = []( Widget *g, int, int, int ) {
      presses.push_back( "click" );
      return 1;
   };
   wgt->mdoubleclick = []( Widget *g, int, int, int ) {
      presses.push_back( "double" );
      return 1;
   };
   // In milliseconds the gaps below are 400, 2000 and 600. Only the first is within the half
   // second, so only the second click is a double one.
   conf.mouse_doubleclick = 0.5;
   /* Clicks at once on the wall clock, but apart on the frame clock. */
   for ( unsigned int at : { 100000u, 100400u, 102400u, 103000u } ) {
      testutil_setFrameClock( at );
      click( 110, 110 );
   }
   // The clock setting would otherwise carry over into later tests.
   qorv_setClock( NULL );
   EXPECT_EQ( presses, ( std::vector<std::string>{ "click", "double", "click", "click" } ) );
}

TEST_F( ToolkitTest, CustomWidgetGetsEveryMouseEventRelative )
{
   static std::vector<double> at;
   static int                 consume = 0;
   at.clear();
   unsigned int wid = plain();
   // The last argument comes back to the callback as data. Here it points at consume, so the
   // callback returns 0 and claims no event.
   window_addCust( wid, 50, 60, 100, 100, "cst", 0, NULL,
                   []( unsigned int, SDL_Event *, double x, double y,
                       double w, double h, double, double, void *data ) {
                      at.insert( at.end(), { x, y, w, h } );
                      return *(int *)data;
                   },
                   &consume );
   /* Far outside the widget, even outside the window. */
   send( motion( 600, 450 ) );
   // The widget's corner is at (100 + 50, 100 + 60) on the screen, and 600 - 150 = 450, 450 - 160
   // = 290.
   EXPECT_EQ( at, ( std::vector<double>{ 450., 290., 100., 100. } ) );
}

TEST_F( ToolkitTest, DrawnWindowAndButton )
{
   unsigned int wid = window_createFlags( "w", "Title", 100, 100, 400, 300, 0 );
   // On the screen the button spans x 120 to 220 and y 120 to 160. The samples near its corner
   // avoid the label in the middle.
   window_addButtonKey( wid, 20, 20, 100, 40, "btn", "Press", record, 0 );
   window_addButtonKey( wid, 200, 20, 100, 40, "off", "Off", NULL, 0 );
   toolkit_render();
   EXPECT_TRUE( grey( pixel( 250, 200 ), 51 ) );  /* background, grey 20 % */
   EXPECT_TRUE( grey( pixel( 99, 250 ), 26 ) );   /* outer border, grey 10 % */
   EXPECT_TRUE( grey( pixel( 50, 50 ), 0 ) );     /* outside */
   EXPECT_TRUE( grey( pixel( 125, 125 ), 64 ) );  /* button, grey 25 % */
   EXPECT_TRUE( grey( pixel( 305, 125 ), 51 ) );  /* disabled button */
   EXPECT_TRUE( grey( pixel( 120, 140 ), 179 ) ); /* focus frame, grey 70 % */

   // Glyph edges are blended, so no exact colour is expected. It is enough that some pixels near
   // the window's upper edge at 400 differ from the background.
   int lit = 0;
   for ( int x = 100; x < 500; x++ )
      for ( int y = 386; y < 396; y++ )
         lit += !grey( pixel( x, y ), 51, 6 );
   EXPECT_GT( lit, 20 ) << "the title";

   send( motion( 125, 125 ) );
   toolkit_render();
   EXPECT_TRUE( grey( pixel( 125, 125 ), 77 ) ); /* mouse over, grey 30 % */

   window_setBorder( wid, 0 );
   // The earlier frame must go first, or its background would still be there although a borderless
   // window draws none.
   glClear( GL_COLOR_BUFFER_BIT );
   toolkit_render();
   EXPECT_TRUE( grey( pixel( 250, 200 ), 0 ) );
   EXPECT_TRUE( grey( pixel( 125, 125 ), 77 ) );

   /* A soft-disabled button is greyed until it is enabled again. */
   window_disableButtonSoft( wid, "btn" );
   toolkit_render();
   // The mouse is still over the button, so the disabled colour wins over the mouse-over one.
   EXPECT_TRUE( grey( pixel( 125, 125 ), 51 ) );
   window_enableButton( wid, "btn" );
   toolkit_render();
   EXPECT_FALSE( grey( pixel( 125, 125 ), 51 ) );
}

TEST_F( ToolkitTest, TooltipsStayOnScreen )
{
   /* Near the bottom: the box's lower edge is at 10. */
   toolkit_drawAltText( 100, 5, "Tip" );
   EXPECT_TRUE( grey( pixel( 115, 9 ), 0 ) );
   EXPECT_FALSE( grey( pixel( 115, 11 ), 0 ) );
   /* Near the right edge: left of the mouse. */
   toolkit_drawAltText( 1250, 400, "Tip" );
   // A box to the right of the mouse at 1250 would cross the edge at 1280, so x 1265 stays black
   // and the box appears at 1230.
   EXPECT_TRUE( grey( pixel( 1265, 370 ), 0 ) );
   EXPECT_FALSE( grey( pixel( 1230, 370 ), 0 ) );
   glClear( GL_COLOR_BUFFER_BIT );
   toolkit_drawAltText( 100, 400, "" );
   EXPECT_TRUE( grey( pixel( 115, 380 ), 0 ) );
}

} // namespace

/* Keys held when a window opens never see their release in space: the
 * controls they held are let go, all but the reverse key. */
TEST_F( ToolkitTest, OpeningAWindowLetsGoOfHeldControls )
{
   const int held[] = { PLAYER_ACCEL,   PLAYER_TURN_LEFT, PLAYER_TURN_RIGHT,
                        PLAYER_FACE,    PLAYER_PRIMARY,   PLAYER_SECONDARY };
   for ( int f : held )
      player_setFlag( f );
   player_setFlag( PLAYER_REVERSE );
   player_acc = player_left = player_right = 1.;
   // Creating the window is enough to release the controls; no event or update follows before the
   // checks.
   plain();
   for ( int f : held )
      EXPECT_FALSE( player_isFlag( f ) ) << "flag " << f;
   EXPECT_TRUE( player_isFlag( PLAYER_REVERSE ) );
   EXPECT_EQ( player_acc, 0. );
   EXPECT_EQ( player_left, 0. );
   EXPECT_EQ( player_right, 0. );
   // The player's flags are global and would leak into later tests.
   player_rmFlag( PLAYER_REVERSE );
}

/* A window opening in flight ends a running afterburner too. */
TEST_F( ToolkitTest, OpeningAWindowEndsTheAfterburner )
{
   Ship  *ship       = fx_ship( 0, 1, 0 );
   Pilot *p          = fx_pilot( ship );
   Outfit ab         = fx_outfit( OUTFIT_TYPE_AFTERBURNER, OUTFIT_SLOT_UTILITY );
   ab.u.afb.heat_cap = 100.;
   ab.u.afb.sound_on = ab.u.afb.sound_off = -1;
   pilot_addOutfitRaw( p, &ab, &p->outfit_utility[0] );
   pilot_calcStats( p );
   // The global player pointer is borrowed for this test. It is put back before the pilot is
   // freed, so it never points at freed memory.
   Pilot *was = player.p;
   player.p   = p;
   // The outfit's state and the pilot's flag are set by hand to stand for a running burn. Both
   // must be reset, since each records it separately.
   p->outfit_utility[0].state = PILOT_OUTFIT_ON; /* burning */
   pilot_setFlag( p, PILOT_AFTERBURNER );
   plain();
   EXPECT_EQ( p->outfit_utility[0].state, PILOT_OUTFIT_OFF );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_AFTERBURNER ) );
   player.p = was;
   fx_pilotFree( p );
   fx_shipFree( ship );
}
