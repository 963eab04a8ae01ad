/*
 * The credits crawl: parsing of the text, scrolling through the ring of
 * lines, speed keys, the text column and the image fades, driven by
 * scroll distance without the crawl's own loop.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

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
