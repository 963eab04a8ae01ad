/*
 * The input widget: typing, capacity, filters, cursor keys, word editing,
 * line movement and horizontal scrolling, through synthetic SDL events.
 */
#include <string>
#include <vector>

#include "qstring.h"
#include "toolkit_fixture.h"

namespace {

int changes = 0;

void changed( unsigned int, const char * )
{
   changes++;
}

class InputTest : public Toolkit {
protected:
   unsigned int wid = 0;

   void SetUp( void ) override
   {
      Toolkit::SetUp();
      changes = 0;
      wid     = window_createFlags( "wdwInput", "", 0, 0, 600, 400, 0 );
   }
   /* Adds a focused box with the change counter. */
   WidgetInputData *box( int capacity, int oneline, int w = 300 )
   {
      window_addInput( wid, 10, 10, w, oneline ? 30 : 200, "inp", capacity,
                       oneline, NULL );
      window_setInputCallback( wid, "inp", changed );
      window_setFocus( wid, "inp" );
      return &window_getwgt( wid, "inp" )->dat.inp;
   }
   /* Presses a key, with Ctrl held around it when asked. */
   static void press( SDL_Keycode k, bool ctrl = false )
   {
      if ( ctrl )
         send( key( SDLK_LCTRL ) );
      type( k );
      if ( ctrl )
         send( key( SDLK_LCTRL, 0, false ) );
   }
};

TEST_F( InputTest, TakesNoFocusOnCreationAndKeepsKeysFromTheWindow )
{
   static int accepted = 0;
   accepted            = 0;
   window_addButtonKey( wid, 400, 10, 80, 30, "btn", "&Go",
                        []( unsigned int, const char * ) { accepted++; }, 0 );
   window_addInput( wid, 10, 10, 300, 30, "inp", 10, 1, NULL );
   EXPECT_EQ( window_wget( wid )->focused, window_getwgt( wid, "btn" )->id );

   window_setFocus( wid, "inp" );
   EXPECT_TRUE( send( key( SDLK_g ) ) ); /* the box keeps the hotkey */
   EXPECT_EQ( accepted, 0 );
   window_setAccept( wid, []( unsigned int, const char * ) { accepted += 10; } );
   EXPECT_TRUE( send( key( SDLK_RETURN ) ) );
   EXPECT_EQ( accepted, 10 );
}

TEST_F( InputTest, CapacityCountsCharactersNotBytes )
{
   WidgetInputData *d = box( 32, 1 );
   EXPECT_EQ( d->byte_max, 129u );
   for ( int i = 0; i < 33; i++ )
      EXPECT_TRUE( send( text( "\xF0\x9F\x98\x80" ) ) );
   EXPECT_EQ( strlen( window_getInput( wid, "inp" ) ), 128u );
   EXPECT_EQ( d->pos, 128u );
   EXPECT_EQ( changes, 33 );
   EXPECT_EQ( d->input[d->byte_max - 1], '\0' );
}

TEST_F( InputTest, HashAndFilteredCharactersAreDropped )
{
   box( 32, 1 );
   window_setInputFilter( wid, "inp", "/é" );
   EXPECT_TRUE( send( text( "a#b/cé" ) ) );
   EXPECT_TRUE( send( text( "#" ) ) );
   EXPECT_FALSE( send( text( "" ) ) );
   EXPECT_STREQ( window_getInput( wid, "inp" ), "abc" );
   EXPECT_EQ( changes, 2 );
}

TEST_F( InputTest, Editing )
{
   struct Step {
      SDL_Keycode key;
      bool        ctrl;
   };
   struct Case {
      const char       *start;
      std::vector<Step> keys;
      const char       *text;
      size_t            pos;
   } cases[] = {
      { "a word; ", { { SDLK_BACKSPACE, true } }, "a ", 2 },
      { "héllo", { { SDLK_LEFT, false }, { SDLK_LEFT, false }, { SDLK_LEFT, false },
                   { SDLK_BACKSPACE, false } },
        "hllo", 1 },
      { "héllo", { { SDLK_HOME, false }, { SDLK_RIGHT, false }, { SDLK_DELETE, false } },
        "hllo", 1 },
      { "one two", { { SDLK_HOME, false }, { SDLK_DELETE, true } }, "two", 0 },
      { "one two", { { SDLK_LEFT, true }, { SDLK_LEFT, true } }, "one two", 0 },
      { "one two", { { SDLK_HOME, false }, { SDLK_RIGHT, true } }, "one two", 4 },
      { "x", { { SDLK_END, false }, { SDLK_DELETE, false } }, "x", 1 },
      { "x", { { SDLK_HOME, false }, { SDLK_BACKSPACE, false } }, "x", 0 },
   };
   for ( const Case &c : cases ) {
      window_destroyWidget( wid, "inp" );
      WidgetInputData *d = box( 32, 1 );
      window_setInput( wid, "inp", c.start );
      for ( const Step &s : c.keys )
         press( s.key, s.ctrl );
      EXPECT_STREQ( d->input, c.text ) << c.start;
      EXPECT_EQ( d->pos, c.pos ) << c.start;
   }
}

TEST_F( InputTest, SetInputCutsAndClears )
{
   WidgetInputData *d = box( 4, 1 );
   window_setInput( wid, "inp", std::string( 30, 'x' ).c_str() );
   EXPECT_EQ( strlen( d->input ), 16u );
   EXPECT_EQ( d->pos, 16u );
   EXPECT_EQ( window_setInput( wid, "inp", NULL ), d->input );
   EXPECT_STREQ( d->input, "" );
   EXPECT_EQ( d->pos, 0u );
   EXPECT_EQ( changes, 2 );
}

TEST_F( InputTest, OneLineBoxScrollsToKeepTheCursorVisible )
{
   WidgetInputData *d   = box( 200, 1, 100 );
   Widget          *wgt = window_getwgt( wid, "inp" );
   for ( int i = 0; i < 40; i++ )
      send( text( "m" ) );
   EXPECT_GT( d->view, 0u );
   std::string shown( &d->input[d->view], d->pos - d->view );
   EXPECT_LT( gl_printWidthRaw( &d->font, shown.c_str() ), wgt->w - 9 );
   press( SDLK_HOME );
   EXPECT_EQ( d->view, 0u );
}

TEST_F( InputTest, MultiLineBoxTakesReturnAndMovesByLines )
{
   WidgetInputData *d = box( 32, 0 );
   send( text( "abc" ) );
   EXPECT_TRUE( send( key( SDLK_RETURN ) ) );
   send( text( "abc" ) );
   EXPECT_STREQ( d->input, "abc\nabc" );

   press( SDLK_UP );
   EXPECT_EQ( d->pos, 3u );
   press( SDLK_DOWN );
   EXPECT_EQ( d->pos, 7u );
   press( SDLK_DOWN );
   EXPECT_EQ( d->pos, 7u );
   press( SDLK_UP );
   press( SDLK_UP );
   EXPECT_EQ( d->pos, 0u );
}

TEST_F( InputTest, WrongKindWarns )
{
   LogCapture log;
   window_addRect( wid, 0, 0, 10, 10, "rct", &cWhite, 0 );
   EXPECT_EQ( window_getInput( wid, "rct" ), nullptr );
   EXPECT_TRUE( log.contains(
      "Warning: [window_getInput] Trying to get input from non-input widget 'rct'." ) );
}

TEST_F( InputTest, DrawnBoxWithCursor )
{
   box( 32, 1 );
   window_setInput( wid, "inp", "" );
   inp_setEmptyText( wid, "inp", "Search" );
   toolkit_render();
   /* Black box, then the cursor at the left edge of the text area. */
   EXPECT_TRUE( grey( pixel( 8, 8 ), 0 ) );
   EXPECT_TRUE( grey( pixel( 15, 25 ), 242, 6 ) );
   EXPECT_TRUE( grey( pixel( 200, 25 ), 0 ) );
}

} // namespace

namespace {

/* A list that refilters on every change and disables its buy button while
 * nothing is selected. */
void refilter( unsigned int wid, const char *name )
{
   changes++;
   window_disableButton( wid, "btnBuy" );
}

} // namespace

/* Typing that arrives faster than the game handles it waits in the event
 * queue; a box whose change disables a button keeps all of it. */
TEST_F( InputTest, DisablingAButtonKeepsTheTypingQueuedForTheFocusedBox )
{
   window_addButtonKey( wid, 400, 60, 80, 30, "btnBuy", "Buy", window_close, 0 );
   window_addInput( wid, 10, 10, 300, 30, "inp", 32, 1, NULL );
   window_setInputCallback( wid, "inp", refilter );
   window_setFocus( wid, "inp" );
   SDL_FlushEvent( SDL_TEXTINPUT );
   for ( const char *c : { "S", "p", "a", "r", "k" } ) {
      SDL_Event e = text( c );
      ASSERT_EQ( SDL_PushEvent( &e ), 1 );
   }
   SDL_Event e;
   while ( SDL_PollEvent( &e ) )
      if ( e.type == SDL_TEXTINPUT )
         send( e );
   EXPECT_STREQ( window_getInput( wid, "inp" ), "Spark" );
   EXPECT_EQ( changes, 5 );
   EXPECT_TRUE( window_getwgt( wid, "inp" )->flags & WGT_FLAG_FOCUSED );

   /* Focus that really moves away still ends the box's text input. */
   window_addButtonKey( wid, 400, 10, 80, 30, "btn", "Go", window_close, 0 );
   window_setFocus( wid, "btn" );
   EXPECT_FALSE( SDL_IsTextInputActive() );
   window_setFocus( wid, "inp" );
   EXPECT_TRUE( SDL_IsTextInputActive() );
}

/* A quick player clicks the box and types at once: the press and the
 * typing wait in the queue together, and a press on the box that already
 * has the focus must not lose what follows it.  A press elsewhere still
 * takes the focus, and text input, away. */
TEST_F( InputTest, APressOnTheFocusedBoxKeepsTheTypingQueuedBehindIt )
{
   window_addButtonKey( wid, 400, 10, 80, 30, "btn", "Go", []( unsigned int, const char * ) {}, 0 );
   box( 32, 1 );
   const Window *w   = window_wget( wid );
   const Widget *inp = window_getwgt( wid, "inp" );
   const Widget *btn = window_getwgt( wid, "btn" );
   SDL_FlushEvent( SDL_TEXTINPUT );
   std::vector<SDL_Event> queue = { button( w->x + inp->x + 20, w->y + inp->y + 15, true ),
                                    button( w->x + inp->x + 20, w->y + inp->y + 15, false ) };
   for ( const char *c : { "P", "r", "o", "s", "p" } )
      queue.push_back( text( c ) );
   for ( SDL_Event &e : queue )
      ASSERT_EQ( SDL_PushEvent( &e ), 1 );
   SDL_Event e;
   while ( SDL_PollEvent( &e ) )
      if ( e.type == SDL_TEXTINPUT || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP )
         send( e );
   EXPECT_STREQ( window_getInput( wid, "inp" ), "Prosp" );
   EXPECT_EQ( changes, 5 );
   EXPECT_TRUE( SDL_IsTextInputActive() );

   click( w->x + btn->x + 20, w->y + btn->y + 15 );
   EXPECT_EQ( w->focused, btn->id );
   EXPECT_FALSE( SDL_IsTextInputActive() );
   click( w->x + inp->x + 20, w->y + inp->y + 15 );
   EXPECT_EQ( w->focused, inp->id );
   EXPECT_TRUE( SDL_IsTextInputActive() );
}
