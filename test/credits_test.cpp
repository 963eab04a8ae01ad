/*
 * The credits crawl: parsing of the text, scrolling through the ring of
 * lines, speed keys, the text column and the image fades, driven by
 * scroll distance without the crawl's own loop; and the real game's crawl
 * read back from its screen.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "array.h"
#include "credits.h"
#include "font.h"
#include "testutil.h"

extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

namespace {

/* llvmpipe keeps state made by the first drawing until exit, in frames no
 * suppression can name: leak checking is off while a test draws. */
struct NoLeakCheck {
   NoLeakCheck( void )
   {
      if ( __lsan_disable != NULL )
         __lsan_disable();
   }
   ~NoLeakCheck( void )
   {
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }
};

class Credits : public testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      ASSERT_EQ( gl_fontInit( &font, NULL, 16, FONT_PATH_PREFIX, 0 ), 0 );
   }
   static void TearDownTestSuite( void )
   {
      gl_freeFont( &font );
      testutil_glStop();
   }
   void TearDown( void ) override
   {
      if ( started )
         intro_stateFree( &st );
   }

   /* Starts a crawl over a copy of text on a 1280x720 screen. */
   void start( const std::string &text )
   {
      intro_stateInit( &st, strdup( text.c_str() ), &font, 1280, 720 );
      started = true;
   }
   /* The non-empty lines on screen, oldest first. */
   std::vector<std::string> visible( void ) const
   {
      std::vector<std::string> out;
      for ( int i = 0; i < st.nlines; i++ ) {
         const char *l = st.lines[( st.line_index + i ) % st.nlines];
         if ( l != NULL )
            out.push_back( l );
      }
      return out;
   }

   static Font font;
   IntroState  st;
   bool        started = false;
};
Font Credits::font;

TEST_F( Credits, ParsesLinesAndCommands )
{
   start( "Kelvaran\r\n\n[fadein gfx/kelvaran.png]\nArt\n[fadeout]\nlast" );
   ASSERT_EQ( array_size( st.cmds ), 6 );
   const IntroCmdType types[] = { INTRO_TEXT, INTRO_TEXT,    INTRO_FADEIN,
                                  INTRO_TEXT, INTRO_FADEOUT, INTRO_TEXT };
   const char *texts[] = { "Kelvaran", "", "gfx/kelvaran.png", "Art", NULL,
                           "last" };
   for ( int i = 0; i < 6; i++ ) {
      EXPECT_EQ( st.cmds[i].type, types[i] ) << i;
      if ( texts[i] != NULL )
         EXPECT_STREQ( st.cmds[i].text, texts[i] ) << i;
   }
   EXPECT_TRUE( st.has_side_gfx );
}

TEST_F( Credits, TextColumnMovesOverForPictures )
{
   start( "one\ntwo\n" );
   EXPECT_FALSE( st.has_side_gfx );
   EXPECT_EQ( intro_textX( &st ), 640 - 360 );
   intro_stateFree( &st );
   start( "one\ntwo\n[fadein gfx/kelvaran.png]\n" );
   EXPECT_EQ( intro_textX( &st ), 640 - 200 );
}

TEST_F( Credits, RingSizeAndLineHeightFollowTheFont )
{
   start( "x" );
   EXPECT_EQ( st.lh, 21 ); /* ceil(1.3 × 16) */
   EXPECT_EQ( st.nlines, (int)( 720. / 21 + 1.5 ) );
   EXPECT_DOUBLE_EQ( st.offset, 21. );
   EXPECT_DOUBLE_EQ( st.vel, 16. );
}

TEST_F( Credits, LinesEnterAtTheBottomAndLeaveAtTheTop )
{
   start( "first\nsecond\nthird" );
   intro_scroll( &st, 0. ); /* The offset starts at one line: one line in. */
   EXPECT_EQ( visible(), std::vector<std::string>( { "first" } ) );
   intro_scroll( &st, 2. * st.lh );
   EXPECT_EQ( visible(),
              std::vector<std::string>( { "first", "second", "third" } ) );
   {
      NoLeakCheck nl;
      EXPECT_EQ( intro_render( &st ), 1 );
   }
   /* Once the commands are used up, empty lines push the text out. */
   intro_scroll( &st, (double)st.nlines * st.lh );
   EXPECT_TRUE( visible().empty() );
}

TEST_F( Credits, LongLinesWrapAt720 )
{
   std::string longline;
   for ( int i = 0; i < 60; i++ )
      longline += "word ";
   start( longline );
   intro_scroll( &st, 5. * st.lh );
   std::vector<std::string> v = visible();
   ASSERT_GE( v.size(), 2u );
   for ( const auto &l : v )
      EXPECT_LE( gl_printWidthRaw( &font, l.c_str() ), 720 ) << l;
}

TEST_F( Credits, SpeedKeys )
{
   struct {
      double      from;
      SDL_Keycode key;
      double      to;
   } cases[] = {
      { 16., SDLK_DOWN, 8. }, { 4., SDLK_DOWN, 0. },   { 0., SDLK_DOWN, 0. },
      { 96., SDLK_UP, 100. }, { 16., SDLK_UP, 24. },   { 0., SDLK_a, 16. },
      { 100., SDLK_q, 16. },
   };
   start( "x" );
   for ( const auto &c : cases ) {
      st.vel = c.from;
      EXPECT_EQ( intro_key( &st, c.key ), 0 );
      EXPECT_DOUBLE_EQ( st.vel, c.to ) << c.from << " " << c.key;
   }
   EXPECT_EQ( intro_key( &st, SDLK_ESCAPE ), 1 );
}

TEST_F( Credits, JumpKeysMoveTheOffset )
{
   start( "x" );
   double o = st.offset;
   intro_key( &st, SDLK_SPACE );
   EXPECT_DOUBLE_EQ( st.offset, o + 100. );
   intro_key( &st, SDLK_RETURN );
   EXPECT_DOUBLE_EQ( st.offset, o + 200. );
   intro_key( &st, SDLK_BACKSPACE );
   EXPECT_DOUBLE_EQ( st.offset, o + 100. );
}

TEST_F( Credits, SpeedZeroFreezesTextAndFade )
{
   start( "[fadein gfx/kelvaran.png]\none\ntwo\n" );
   intro_scroll( &st, 0. );
   ASSERT_NE( st.side_image.tex, nullptr );
   intro_scroll( &st, 3. );
   double alpha  = st.side_image.c;
   double offset = st.offset;
   intro_key( &st, SDLK_DOWN );
   intro_key( &st, SDLK_DOWN );
   ASSERT_DOUBLE_EQ( st.vel, 0. );
   for ( int i = 0; i < 10; i++ )
      intro_scroll( &st, st.vel * 0.025 );
   EXPECT_DOUBLE_EQ( st.side_image.c, alpha );
   EXPECT_DOUBLE_EQ( st.offset, offset );
}

TEST_F( Credits, ImagesFadeInOverTenPixelsAndOut )
{
   start( "[fadein gfx/kelvaran.png]\na\nb\nc\nd\n[fadeout]\ne\nf\ng\nh\n" );
   intro_scroll( &st, 0. );
   ASSERT_NE( st.side_image.tex, nullptr );
   EXPECT_DOUBLE_EQ( st.side_image.c, 0. );
   /* The logo is 640 wide: shown 300 wide, kept in proportion, 520 left of
    * the centre and centred vertically. */
   EXPECT_DOUBLE_EQ( st.side_image.w, 300. );
   EXPECT_DOUBLE_EQ( st.side_image.h, 300. * st.side_image.tex->h /
                                          st.side_image.tex->w );
   EXPECT_DOUBLE_EQ( st.side_image.x, 640. - 520. );
   EXPECT_DOUBLE_EQ( st.side_image.y, ( 720. - st.side_image.h ) / 2. );
   intro_scroll( &st, 5. );
   EXPECT_NEAR( st.side_image.c, 0.5, 1e-9 );
   intro_scroll( &st, 6. );
   EXPECT_DOUBLE_EQ( st.side_image.c, 1. );
   EXPECT_DOUBLE_EQ( st.side_image.fade_rate, 0. );
   /* Scroll pixel by pixel to the fade-out line, then out it goes. */
   for ( int i = 0; i < 10 * st.lh && st.side_image.fade_rate == 0.; i++ )
      intro_scroll( &st, 1. );
   EXPECT_LT( st.side_image.fade_rate, 0. );
   EXPECT_NEAR( st.side_image.c, 0.89, 1e-9 );
   intro_scroll( &st, 9. );
   EXPECT_EQ( st.side_image.tex, nullptr );
}

TEST_F( Credits, ThirdImageTooSoonReplacesTheWaitingOne )
{
   LogCapture log;
   start( "[fadein gfx/kelvaran.png]\n[fadein gfx/kelvaran-red.png]\n"
          "[fadein gfx/kelvaran-aro.png]\ntext\n" );
   intro_scroll( &st, 0. );
   EXPECT_TRUE( log.contains( "Intro scrolling too fast!" ) ) << log.err();
   ASSERT_NE( st.transition.tex, nullptr );
   EXPECT_STREQ( st.transition.tex->name, "gfx/kelvaran-aro.png" );
   /* The first was already going out, so the newest waits for it. */
   EXPECT_STREQ( st.side_image.tex->name, "gfx/kelvaran.png" );
   EXPECT_LT( st.side_image.fade_rate, 0. );
   EXPECT_DOUBLE_EQ( st.transition.fade_rate, 0. );
   /* When the first is gone the waiting one takes its place. */
   intro_scroll( &st, 11. );
   ASSERT_NE( st.side_image.tex, nullptr );
   EXPECT_STREQ( st.side_image.tex->name, "gfx/kelvaran-aro.png" );
   EXPECT_EQ( st.transition.tex, nullptr );
   EXPECT_DOUBLE_EQ( st.side_image.fade_rate, 0.1 );
}

TEST_F( Credits, FadeOutWithoutImageOnlyWarns )
{
   LogCapture log;
   start( "[fadeout]\ntext\n" );
   intro_scroll( &st, 0. );
   EXPECT_TRUE( log.contains( "Warning: [intro_display] Tried to fade out "
                              "without an image." ) )
      << log.err();
   EXPECT_EQ( visible(), std::vector<std::string>( { "text" } ) );
}

TEST_F( Credits, MissingImageIsSkipped )
{
   LogCapture log;
   start( "[fadein gfx/nowhere.png]\ntext\n" );
   intro_scroll( &st, 0. );
   EXPECT_EQ( st.side_image.tex, nullptr );
   EXPECT_EQ( visible(), std::vector<std::string>( { "text" } ) );
}

TEST_F( Credits, NoTextDrawsNothing )
{
   intro_stateInit( &st, NULL, &font, 1280, 720 );
   started = true;
   EXPECT_EQ( array_size( st.cmds ), 0 );
   intro_scroll( &st, 0. );
   EXPECT_EQ( intro_render( &st ), 0 );
}

} // namespace

/* The real game: the crawl from the main menu, read back from the screen. */
namespace {

/* Where the screen shows bright (near white) pixels. */
struct Ink {
   long count = 0;
   int  top = -1, bottom = -1, left = -1; /* Rows from the top, columns. */
   bool operator==( const Ink &o ) const
   {
      return count == o.count && top == o.top && bottom == o.bottom &&
             left == o.left;
   }
};

/* Bright pixels right of column x0 on the screen; count -1 when it cannot
 * be read.  The text column starts at 440 beside pictures. */
Ink inkIn( int x0 = 430 )
{
   Ink  ink;
   int  w = 0, h = 0;
   auto rgb = testutil_grabScreen( &w, &h );
   if ( rgb.empty() ) {
      ink.count = -1;
      return ink;
   }
   for ( int y = 0; y < h; y++ )
      for ( int x = x0; x < w; x++ ) {
         const unsigned char *p = &rgb[( (size_t)y * w + x ) * 3];
         if ( p[0] < 200 || p[1] < 200 || p[2] < 200 )
            continue;
         if ( ink.count++ == 0 )
            ink.top = y;
         ink.bottom = y;
         ink.left   = ( ink.left < 0 ) ? x : std::min( ink.left, x );
      }
   return ink;
}

/* Lit pixels (the menu's logo and stars are not all bright) in the
 * columns [x0, x1) of the rows [y0, y1). */
long litIn( int x0, int x1, int y0, int y1 )
{
   int  w = 0, h = 0;
   auto rgb = testutil_grabScreen( &w, &h );
   long n   = 0;
   for ( int y = std::max( y0, 0 ); y < std::min( y1, h ); y++ )
      for ( int x = std::max( x0, 0 ); x < std::min( x1, w ); x++ ) {
         const unsigned char *p = &rgb[( (size_t)y * w + x ) * 3];
         n += ( std::max( { p[0], p[1], p[2] } ) > 40 );
      }
   return n;
}
/* The menu's logo area, above the crawl's pictures. */
long litTop( void )
{
   return litIn( 0, 1280, 0, 200 );
}

/* Polls the screen until cond holds; false when it never does (a bound on
 * real time only: sanitizer builds on a busy machine draw slowly). */
bool waitFor( const std::function<bool( void )> &cond )
{
   for ( int i = 0; i < 1200; i++ ) {
      if ( cond() )
         return true;
      usleep( 50000 );
   }
   return false;
}

/* The text's ink once it has not changed for a second: the crawl stands
 * still (at its slowest speed it would have moved 8 pixels). */
Ink settledInk( void )
{
   Ink last = inkIn(), now;
   int same = 0;
   waitFor( [&]() {
      now  = inkIn();
      same = ( now == last && now.count > 0 ) ? same + 1 : 0;
      last = now;
      return same >= 20;
   } );
   return now;
}

} // namespace

TEST( CreditsProgram, TextScrollsUpFromTheBottomToItsMusic )
{
   ASSERT_TRUE( testutil_requireDisplay( true ) );
   std::string home = testutil_tmpdir();
   std::string wav  = home + "/out.wav";
   std::string conf = testutil_waveConf( home, wav );
   ASSERT_FALSE( conf.empty() );
   const char *win = "Kelvaran";
   Ink         before, after;
   long        picture = 0, beside = 0;
   int         left = -1;
   long        heard_at_start = -1, heard_at_end = -1;
   bool        crawl = false, appeared = false, rose = false, back = false;

   /* Keys go in as synthetic X events, which the input method SDL opens
    * under a UTF-8 locale does not hand on as key presses: the crawl is
    * driven in the C locale. */
   std::string lc_all = getenv( "LC_ALL" ) != NULL ? getenv( "LC_ALL" ) : "";
   setenv( "LC_ALL", "C", 1 );
   GameRun r = testutil_runGame( {}, home, "Reached main menu", conf.c_str(), [&]() {
      /* The menu's logo is up; its hot key starts the crawl, which clears
       * the screen above the text entering at the bottom. */
      if ( !waitFor( [&]() { return litTop() > 1000; } ) ||
           !testutil_sendKey( win, "c" ) )
         return;
      crawl = waitFor( [&]() { return litTop() == 0; } );
      if ( !crawl )
         return;
      heard_at_start = testutil_loudSamples( testutil_readFile( wav ) );
      /* Left alone, the first line comes up from the bottom and rises. */
      Ink first;
      appeared = waitFor( [&]() { return ( first = inkIn() ).count > 0; } );
      rose     = appeared && waitFor( [&]() {
                 Ink now = inkIn();
                 return now.count > 0 && now.top < first.top;
              } );
      if ( !rose )
         return;
      /* The first picture takes 10 pixels of scrolling to fade in fully. */
      waitFor( [&]() { return inkIn().top <= first.top - 12; } );
      /* Speed 16 less 8 twice stops the text, so only a jump (100 pixels)
       * moves it, whatever the machine's speed. */
      for ( const char *k : { "Down", "Down" } )
         testutil_sendKey( win, k );
      before  = settledInk();
      picture = litIn( 120, 420, 0, 720 );
      beside  = litIn( 420, 440, 0, 720 );
      left    = inkIn( 0 ).left;
      testutil_sendKey( win, "space" );
      waitFor( [&]() { return inkIn().top != before.top; } );
      after        = settledInk();
      heard_at_end = testutil_loudSamples( testutil_readFile( wav ) );
      /* Escape gives the menu back. */
      testutil_sendKey( win, "Escape" );
      back = waitFor( [&]() { return litTop() > 1000; } );
   } );
   if ( lc_all.empty() )
      unsetenv( "LC_ALL" );
   else
      setenv( "LC_ALL", lc_all.c_str(), 1 );
   ASSERT_EQ( r.status, 0 ) << r.out << r.err;
   ASSERT_TRUE( crawl ) << "the menu never gave way to the crawl";
   ASSERT_TRUE( appeared ) << "no text came up";
   EXPECT_TRUE( rose ) << "the text did not move up by itself";
   /* The pack's credits open with a picture 520 pixels left of the centre,
    * at most 300 wide, and the text column moves over to 200 left of it. */
   EXPECT_NEAR( before.left, 640 - 200, 4 );
   EXPECT_LT( left, 420 ); /* The picture's own highlights. */
   EXPECT_GT( picture, 300 * 100 );
   EXPECT_EQ( beside, 0 );
   /* The lines are at the bottom; a jump moves every line up 100. */
   EXPECT_GT( before.bottom, 600 );
   EXPECT_NEAR( before.top - after.top, 100, 1 );
   EXPECT_GT( after.count, std::max( before.count, 1000L ) );
   /* The music went on under the crawl. */
   EXPECT_GT( heard_at_end - heard_at_start, 8820 );
   EXPECT_TRUE( back );
}
