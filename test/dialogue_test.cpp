/*
 * Modal dialogues: sizing, and every kind answered through the nested
 * loop, fed with synthetic events one batch per frame from the frame's
 * window-drawing step.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogue.h"
#include "dialogue_fixture.h"
#include "menu.h"

namespace {

class Dialogue : public DialogueLoop {
protected:
   /* Opens a list dialogue of the items, answers it with Escape, and gives
    * the size its window had. */
   static void listWindowSize( char **items, int n, int minh, int *w, int *h )
   {
      *w = *h = 0;
      onFrame = [=]( void ) {
         unsigned int wid = window_get( "dlgListPanel" );
         if ( wid != 0 && *h == 0 )
            window_dimWindow( wid, w, h );
      };
      play( { {}, { dlgtest_key( SDLK_ESCAPE ) } } );
      dialogue_listPanelRaw( "List", items, n, 0, minh, NULL, NULL, "Pick" );
      onFrame = nullptr;
   }
};

TEST_F( Dialogue, SizeFollowsCaptionAndText )
{
   int w, h;
   dialogue_getSize( "", "", &w, &h );
   EXPECT_EQ( w, 300 );
   EXPECT_EQ( h, 0 );

   std::string caption( 60, 'M' );
   int         cw = gl_printWidthRaw( &gl_defFont, caption.c_str() );
   dialogue_getSize( caption.c_str(), "", &w, &h );
   EXPECT_EQ( w, cw + 40 );

   std::string wide = "a fairly long single line of text that is wider than "
                      "two hundred and fifty nine units";
   int tw = gl_printWidthRaw( &gl_defFont, wide.c_str() );
   ASSERT_GT( tw, 259 );
   ASSERT_LT( tw, 760 );
   dialogue_getSize( "", wide.c_str(), &w, &h );
   EXPECT_EQ( w, tw + 40 );
   EXPECT_EQ( h, gl_defFont.h + 1 );
}

TEST_F( Dialogue, TallNarrowTextIsWidened )
{
   const int lh = (int)( 1.5 * gl_defFont.h );
   struct {
      int lines;
      int width; /* 0: as tall as the text */
   } cases[] = { { 20, 0 }, { 5, 300 }, { 60, 300 } };
   for ( const auto &c : cases ) {
      std::string text;
      for ( int i = 0; i < c.lines; i++ )
         text += "line\n";
      text.pop_back();
      int w, h;
      dialogue_getSize( "", text.c_str(), &w, &h );
      int expect_h = ( c.lines - 1 ) * lh + gl_defFont.h + 1;
      EXPECT_EQ( h, expect_h ) << c.lines;
      EXPECT_EQ( w, c.width ? c.width : expect_h ) << c.lines;
   }
}

/* A text tall enough to be widened beyond the screen is widened to the
 * screen only. */
TEST_F( Dialogue, AWidenedTextFitsTheScreen )
{
   std::string line;
   while ( gl_printWidthRaw( &gl_defFont, line.c_str() ) < 700 )
      line += "word ";
   const int   lh    = (int)( 1.5 * gl_defFont.h );
   const int   lines = gl_screen.logical_w * 6 / 5 / lh;
   std::string text;
   for ( int i = 0; i < lines; i++ )
      text += line + "\n";
   text.pop_back();
   int w, h;
   dialogue_getSize( "", text.c_str(), &w, &h );
   int expect_h = ( lines - 1 ) * lh + gl_defFont.h + 1;
   ASSERT_GT( expect_h, gl_screen.logical_w ) << "taller than the screen is wide";
   EXPECT_EQ( w, gl_screen.logical_w );
   EXPECT_EQ( h, expect_h );
}

TEST_F( Dialogue, YesNoAnswers )
{
   struct {
      SDL_Keycode k;
      int         answer;
   } cases[] = { { SDLK_y, 1 }, { SDLK_n, 0 }, { SDLK_RETURN, 1 } };
   for ( const auto &c : cases ) {
      play( { {}, { dlgtest_key( c.k ) } } );
      EXPECT_EQ( dialogue_YesNoRaw( "Question", "Really?" ), c.answer ) << c.k;
      EXPECT_FALSE( window_exists( "dlgYesNo" ) );
      EXPECT_EQ( quit, 0 );
   }
}

TEST_F( Dialogue, YesNoEndedByQuitOnTheBareMainMenu )
{
   menu_open = MENU_MAIN;
   play( { { dlgtest_quit() } } );
   EXPECT_EQ( dialogue_YesNoRaw( "Question", "Really?" ), -1 );
   EXPECT_EQ( quit, 1 );
   EXPECT_FALSE( window_exists( "dlgYesNo" ) );
}

TEST_F( Dialogue, DeclinedQuitLeavesTheDialogueOpen )
{
   /* With the options open the quit is asked about; "no" keeps the outer
    * dialogue, which is then answered itself. */
   menu_open = MENU_MAIN | MENU_OPTIONS;
   int questions = 0;
   onFrame       = [&]( void ) {
      int n = 0;
      for ( Window *w = windows; w != NULL; w = w->next )
         if ( !( w->flags & WINDOW_KILL ) && strcmp( w->name, "dlgYesNo" ) == 0 )
            n++;
      questions = std::max( questions, n );
   };
   play( { {}, { dlgtest_quit() }, {}, { dlgtest_key( SDLK_n ) }, {}, { dlgtest_key( SDLK_y ) } } );
   EXPECT_EQ( dialogue_YesNoRaw( "Question", "Really?" ), 1 );
   EXPECT_EQ( questions, 2 );
   EXPECT_EQ( quit, 0 );
   EXPECT_FALSE( menu_isOpen( MENU_ASKQUIT ) );
}

TEST_F( Dialogue, MessageClosesOnReturn )
{
   unsigned int seen = 0;
   onFrame = [&]( void ) {
      if ( seen == 0 )
         seen = window_get( "dlgMsg" );
   };
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   EXPECT_EQ( dialogue_msgRaw( "Caption", "Hello" ), 0 );
   ASSERT_NE( seen, 0u );
   EXPECT_FALSE( window_exists( "dlgMsg" ) );
}

TEST_F( Dialogue, MessageLayout )
{
   struct {
      const char *caption;
      int         extra, text_y;
   } cases[] = { { "Caption", 110, -40 }, { "", 90, -20 } };
   for ( const auto &c : cases ) {
      int w = 0, h = 0, tx = 0, ty = 0, bx = 0;
      onFrame = [&]( void ) {
         unsigned int wid = window_get( "dlgMsg" );
         if ( wid == 0 || w != 0 )
            return;
         window_dimWindow( wid, &w, &h );
         Widget *t = window_getwgt( wid, "txtMsg" );
         Widget *b = window_getwgt( wid, "btnOK" );
         tx        = t->x;
         ty        = t->y + t->h;
         bx        = b->x;
      };
      play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
      dialogue_msgRaw( c.caption, "Hello" );
      int dw, dh;
      dialogue_getSize( c.caption, "Hello", &dw, &dh );
      EXPECT_EQ( w, dw );
      EXPECT_EQ( h, dh + c.extra );
      EXPECT_EQ( tx, 20 );
      EXPECT_EQ( ty, h + c.text_y ); /* Top edge measured from the top. */
      EXPECT_EQ( bx, ( dw - 120 ) / 2 );
   }
}

TEST_F( Dialogue, ChoiceOptionsStackFromTheTop )
{
   dialogue_makeChoice( "Pick", "Which one?", 3 );
   dialogue_choiceOption( "Pick", "Which one?", "first" );
   dialogue_choiceOption( "Pick", "Which one?", "second" );
   dialogue_choiceOption( "Pick", "Which one?", "third" );
   dialogue_choiceOption( "Pick", "Which one?", "ignored" );
   unsigned int wid = window_get( "dlgChoice" );
   ASSERT_NE( wid, 0u );
   const char *names[] = { "first", "second", "third" };
   const int   ys[]    = { 90, 50, 10 };
   for ( int i = 0; i < 3; i++ )
      EXPECT_EQ( window_getwgt( wid, names[i] )->y, ys[i] ) << names[i];
   EXPECT_EQ( widget_exists( wid, "ignored" ), 0 );

   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   char *res = dialogue_choiceWait();
   ASSERT_NE( res, nullptr );
   EXPECT_STREQ( res, "first" );
   free( res );
   EXPECT_FALSE( window_exists( "dlgChoice" ) );
}

TEST_F( Dialogue, InputBelowTheMinimumAsksAgain )
{
   std::string alert;
   char       *second = (char *)1;
   onFrame            = [&]( void ) {
      unsigned int wid = window_get( "dlgMsg" );
      if ( wid != 0 && alert.empty() )
         alert = window_getwgt( wid, "txtMsg" )->dat.txt.text;
      if ( frame == 1 )
         second = dialogue_input( "Again", 0, 10, "%s", "no" );
   };
   play( { {},
              { dlgtest_typed( "ab" ) },
              { dlgtest_key( SDLK_RETURN ) },
              {},
              { dlgtest_key( SDLK_RETURN ) }, /* Closes the alert. */
              {},
              { dlgtest_typed( "c" ) },
              { dlgtest_key( SDLK_RETURN ) } } );
   char *res = dialogue_input( "Name", 3, 10, "%s", "Your name?" );
   ASSERT_NE( res, nullptr );
   EXPECT_STREQ( res, "abc" );
   free( res );
   EXPECT_EQ( alert, "Input must be at least 3 characters long!" );
   EXPECT_EQ( second, nullptr ); /* Only one input dialogue at a time. */
   EXPECT_FALSE( window_exists( "dlgInput" ) );
}

TEST_F( Dialogue, InputCancelled )
{
   play( { {}, { dlgtest_typed( "abc" ) }, { dlgtest_key( SDLK_ESCAPE ) } } );
   char *res = dialogue_input( "Name", 1, 10, "%s", "Your name?" );
   EXPECT_EQ( res, nullptr );
   /* A new one may open again. */
   play( { {}, { dlgtest_typed( "x" ) }, { dlgtest_key( SDLK_RETURN ) } } );
   res    = dialogue_inputName( "Name", 10, "%s", "Again?" );
   ASSERT_NE( res, nullptr );
   EXPECT_STREQ( res, "x" );
   free( res );
}

/* A list of n copies of an item, owned by the caller until a dialogue takes it. */
char **makeItems( int n )
{
   char **items = (char **)malloc( n * sizeof( char * ) );
   for ( int i = 0; i < n; i++ ) {
      char buf[32];
      snprintf( buf, sizeof( buf ), "item %d", i );
      items[i] = strdup( buf );
   }
   return items;
}

TEST_F( Dialogue, ListAnswers )
{
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   EXPECT_EQ( dialogue_list( "List", makeItems( 3 ), 3, "%s", "Pick" ), 0 );
   play( { {}, { dlgtest_key( SDLK_ESCAPE ) } } );
   EXPECT_EQ( dialogue_list( "List", makeItems( 3 ), 3, "%s", "Pick" ), -1 );
   EXPECT_EQ( dialogue_listSelected, -1 );
}

TEST_F( Dialogue, ListHeightIsCapped )
{
   struct {
      int n, minh, expect;
   } cases[] = {
      { 3, 0, 300 },         /* Never below 300. */
      { 100, 0, 720 * 2 / 3 }, /* 80 % of 2200, capped at two thirds of the screen. */
      { 100, 600, 600 },     /* The minimum wins. */
   };
   for ( const auto &c : cases ) {
      int w, h;
      listWindowSize( makeItems( c.n ), c.n, c.minh, &w, &h );
      EXPECT_EQ( h, c.expect ) << c.n;
   }
}

/* A list dialogue is as wide as its widest item, but no wider than the
 * screen: an item wider than that is cut. */
TEST_F( Dialogue, AListFitsTheScreen )
{
   struct {
      int item_w;   /* pixels of the widest item, about */
      int expect_w; /* of the window; 0: the item's own width and the margins */
   } cases[] = {
      { 10, 500 },                         /* Never below 440 and the margins. */
      { 700, 0 },                          /* As wide as the item. */
      { 1100, 0 },                         /* Up to the screen less its margins. */
      { 5000, 1280 - 100 + 60 },           /* Wider: cut to the screen. */
      { 200000, 1280 - 100 + 60 },
   };
   for ( const auto &c : cases ) {
      const char *unit = "Wide item ";
      std::string wide;
      for ( int n = c.item_w / gl_printWidthRaw( &gl_defFont, unit ) + 1; n > 0; n-- )
         wide += unit;
      int    item_w = gl_printWidthRaw( &gl_defFont, wide.c_str() );
      char **items  = makeItems( 3 );
      free( items[1] );
      items[1] = strdup( wide.c_str() );
      int w, h;
      listWindowSize( items, 3, 0, &w, &h );
      EXPECT_EQ( w, c.expect_w ? c.expect_w : item_w + 60 ) << c.item_w;
      EXPECT_LE( w, gl_screen.logical_w ) << c.item_w;
   }
}

/* The side panel hears which item is chosen, by its text, as the selection moves. */
namespace {
std::vector<std::string> panel_heard;
void panelHear( unsigned int, const char *item, int, int, int, int )
{
   panel_heard.push_back( item != NULL ? item : "(null)" );
}
} // namespace

TEST_F( Dialogue, ThePanelIsToldTheChosenItem )
{
   panel_heard.clear();
   play( { {}, { dlgtest_key( SDLK_DOWN ) }, {}, { dlgtest_key( SDLK_ESCAPE ) } } );
   char **items = makeItems( 3 );
   std::string first = items[0], second = items[1];
   dialogue_listPanelRaw( "List", items, 3, 0, 0, NULL, panelHear, "Pick" );
   ASSERT_GE( panel_heard.size(), 2u );
   EXPECT_EQ( panel_heard.front(), first );
   EXPECT_EQ( panel_heard.back(), second );
   for ( const auto &h : panel_heard )
      EXPECT_NE( h, "lstDialogue" );
}

TEST_F( Dialogue, NullFormatsOpenNothing )
{
   EXPECT_EQ( dialogue_YesNo( "x", NULL ), -1 );
   EXPECT_EQ( dialogue_input( "x", 1, 2, NULL ), nullptr );
   EXPECT_EQ( dialogue_list( "x", NULL, 0, NULL ), -1 );
   dialogue_msg( "x", NULL );
   dialogue_alert( NULL );
   EXPECT_EQ( windows, nullptr );
}

/* With as many dialogues open inside one another as may be, every kind
 * answers "no answer" at once and builds no window; the refusal is told
 * once however often it is met. */
TEST_F( Dialogue, EveryKindIsRefusedPastTheNestingCap )
{
   LogCapture log;
   const std::vector<std::pair<const char *, std::function<bool( void )>>> doors = {
      { "msgRaw", []() { return dialogue_msgRaw( "x", "y" ) == 0; } },
      { "msg", []() { dialogue_msg( "x", "%s", "y" ); return true; } },
      { "alert", []() { dialogue_alert( "%s", "y" ); return true; } },
      { "msgImgRaw", []() { dialogue_msgImgRaw( "x", "y", "icon.png", -1, -1 ); return true; } },
      { "YesNoRaw", []() { return dialogue_YesNoRaw( "x", "y" ) == -1; } },
      { "YesNo", []() { return dialogue_YesNo( "x", "%s", "y" ) == -1; } },
      { "inputRaw", []() { return dialogue_inputRaw( "x", 0, 5, "y" ) == nullptr; } },
      { "input", []() { return dialogue_input( "x", 0, 5, "%s", "y" ) == nullptr; } },
      { "inputName", []() { return dialogue_inputName( "x", 5, "%s", "y" ) == nullptr; } },
      { "listPanelRaw",
        []() {
           char **items = (char **)malloc( sizeof( char * ) );
           items[0]     = strdup( "a" );
           return dialogue_listPanelRaw( "x", items, 1, 0, 0, NULL, NULL, "y" ) == -1;
        } },
      { "list",
        []() {
           char **items = (char **)malloc( sizeof( char * ) );
           items[0]     = strdup( "a" );
           return dialogue_list( "x", items, 1, "%s", "y" ) == -1;
        } },
      { "choice",
        []() {
           dialogue_makeChoice( "x", "y", 2 );
           dialogue_choiceOption( "x", "y", "A" );
           dialogue_choiceOption( "x", "y", "B" );
           return dialogue_choiceWait() == nullptr;
        } },
   };
   dialogue_open = DIALOGUE_OPEN_MAX;
   for ( const auto &d : doors ) {
      EXPECT_TRUE( d.second() ) << d.first;
      EXPECT_EQ( windows, nullptr ) << d.first;
   }
   dialogue_open = 0;
   const std::string said = "dialogues are open inside one another, the most that may be";
   std::string       all  = log.err();
   EXPECT_NE( all.find( said ), std::string::npos );
   EXPECT_EQ( all.find( said ), all.rfind( said ) );

   /* One below the cap, a dialogue still opens and answers. */
   dialogue_open = DIALOGUE_OPEN_MAX - 1;
   play( { {}, { dlgtest_key( SDLK_y ) } } );
   EXPECT_EQ( dialogue_YesNoRaw( "x", "y" ), 1 );
   dialogue_open = 0;
}

TEST_F( Dialogue, CounterOutOfSyncIsReported )
{
   LogCapture log;
   dialogue_open = -1;
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   dialogue_msgRaw( "", "x" );
   EXPECT_TRUE( log.contains( "Dialogue counter not in sync!" ) );
   dialogue_open = 0;
}

TEST_F( Dialogue, CustomUpdateClosesTheDialogue )
{
   int          done  = 0;
   int          calls = 0;
   unsigned int wid   = window_createFlags( "dlgCustom", "Custom", -1, -1, 200,
                                            200, 0 );
   dialogue_update_t du;
   du.wid    = wid;
   du.data   = &calls;
   du.update = []( double dt, void *data ) {
      (void)dt;
      return ++*(int *)data >= 3 ? 1 : 0;
   };
   EXPECT_EQ( toolkit_loop( &done, &du ), 0 );
   EXPECT_EQ( calls, 3 );
   EXPECT_EQ( done, 1 );
   EXPECT_FALSE( window_exists( "dlgCustom" ) );
}

TEST_F( Dialogue, CustomEventsInsideTheAreaOnly )
{
   unsigned int wid = window_createFlags( "dlgCustom", "Custom", -1, -1, 200,
                                          200, 0 );
   static int   seen;
   seen = 0;
   dialogue_custom_t cd;
   cd.event = []( unsigned int, SDL_Event *, void * ) {
      seen++;
      return 1;
   };
   cd.data = NULL;
   cd.mx = cd.my = 0;
   cd.w = cd.h = 100;
   window_setDone( wid, (int *)(void *)&cd );

   int wx, wy;
   SDL_GetWindowSize( gl_screen.window, &wx, &wy );
   SDL_Event e{};
   e.type     = SDL_MOUSEBUTTONDOWN;
   e.button.x = 10;
   e.button.y = wy - 10; /* Near the bottom-left corner of the screen. */
   EXPECT_EQ( dialogue_custom_event( wid, &e ), 1 );
   EXPECT_EQ( seen, 1 );
   e.button.x = wx - 10;
   e.button.y = 10;
   EXPECT_EQ( dialogue_custom_event( wid, &e ), 0 );
   EXPECT_EQ( seen, 1 );
   SDL_Event k = dlgtest_key( SDLK_a );
   EXPECT_EQ( dialogue_custom_event( wid, &k ), 1 );
   EXPECT_EQ( seen, 2 );
   window_setDone( wid, NULL );
}

} // namespace

#include "qorv.h"

namespace {

double fakeMs = 0.; /* The injected clock, in milliseconds. */
int    fakeMonotonic( struct timespec *ts )
{
   ts->tv_sec  = (time_t)( fakeMs / 1000. );
   ts->tv_nsec = 0;
   return 0;
}
Uint32 fakeTicks( void ) { return (Uint32)fakeMs; }
void   fakeSleep( double s ) { fakeMs += s * 1000.; }

} // namespace

/*
 * A modal loop's frames run at 30 a second whatever their work takes below
 * the frame: ten frames of 10 ms work take a third of a second, and each
 * frame reports its whole length.  A frame that overruns is not slept.
 */
TEST( DialogueFrame, CapHoldsThirtyFramesASecondAndReportsWholeFrames )
{
   QorvClock clock = { fakeMonotonic, fakeTicks, fakeSleep };
   qorv_setClock( &clock );
   fakeMs       = 1000.;
   Uint32 start = qorv_ticks();
   for ( int i = 0; i < 10; i++ ) {
      fakeMs += 10.; /* the frame's work */
      double dt;
      start = dialogue_frameCap( start, &dt );
      EXPECT_NEAR( dt, 0.033, 1e-9 ) << "frame " << i;
   }
   EXPECT_NEAR( fakeMs, 1330., 1e-6 );
   fakeMs += 50.; /* a slow frame */
   double dt;
   dialogue_frameCap( start, &dt );
   EXPECT_NEAR( dt, 0.050, 1e-9 );
   EXPECT_NEAR( fakeMs, 1380., 1e-6 );
   qorv_setClock( NULL );
}
