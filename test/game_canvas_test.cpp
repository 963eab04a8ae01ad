/*
 * A mod's render hook that fails with a canvas selected, in the real game.
 * The mod's event draws a glow into a canvas every frame and, at its third
 * frame, fails between selecting the canvas and going back to the screen.
 * The game then draws on whole: the space view and the HUD fill the window
 * as they did before the mistake (the old code left the canvas selected,
 * and everything after was drawn squashed into its 128 x 128 corner), and
 * one warning names the mod's script.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "console.h"
#include "dialogue.h"
#include "opengl.h"
#include "toolkit.h"
#include "game_harness.h"
#include "qlua_canvas.h"
#include "qlua.h"
#include "qorv.h"
#include "testutil.h"

namespace {

/* The canvas of test/data/canvas/events/slip.lua. */
const int GLOW = 128;

struct Seen {
   int lit_before; /* Lit pixels outside the glow's corner before the event. */
   int lit_after;  /* And after its mistake. */
   int selected;   /* A canvas still selected between frames afterwards. */
} seen;

/* Pixels outside the window's bottom left GLOW x GLOW corner that are not black. */
int litOutsideTheCorner( void )
{
   int  w = 0, h = 0;
   auto px = testutil_grabScreen( &w, &h );
   int  lit = 0;
   for ( int y = 0; y < h; y++ )
      for ( int x = 0; x < w; x++ ) {
         if ( x < GLOW && y >= h - GLOW )
            continue;
         const unsigned char *p = &px[( (size_t)y * w + x ) * 3];
         lit += ( p[0] + p[1] + p[2] > 30 );
      }
   return lit;
}

void script( void )
{
   int &frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Slip" ) )
         game_nextStage();
      break;
   case 1: /* The space view and the HUD as the player sees them. */
      if ( frames < game_seconds( 1. ) )
         break;
      seen.lit_before = litOutsideTheCorner();
      cli_runLine( "kelv.eventStart( 'Canvas Slip' )" );
      game_nextStage();
      break;
   case 2: /* The hook fails at its third frame; the game flies on. */
      if ( frames < game_seconds( 1. ) )
         break;
      seen.selected  = canvas_isSelected();
      seen.lit_after = litOutsideTheCorner();
      if ( getenv( "KELVARAN_SHOT_DIR" ) != NULL )
         game_screenshot( ( std::string( getenv( "KELVARAN_SHOT_DIR" ) ) + "/canvas_slip.png" ).c_str() );
      quit = 1;
      break;
   default:
      quit = 1;
   }
}

} // namespace

TEST( GameCanvas, AHooksMistakeWithACanvasSelectedLeavesTheScreenWhole )
{
   std::string home = testutil_tmpdir();
   ASSERT_TRUE( testutil_writeFile( home + "/data/kelvaran/events/slip.lua",
                                    testutil_readFile( TEST_DATA_DIR "/canvas/events/slip.lua" ) ) );
   LogCapture log;
   seen = Seen{};
   game_run( script, home );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;

   EXPECT_FALSE( seen.selected );
   /* The window is drawn whole: as much of it lit as before the mistake. */
   EXPECT_GT( seen.lit_before, 100000 );
   EXPECT_GT( seen.lit_after, seen.lit_before / 2 );
   fprintf( stderr, "lit outside the corner: %d before, %d after\n", seen.lit_before, seen.lit_after );
   /* The mistake itself, and one warning naming the mod's script. */
   EXPECT_TRUE( log.contains( "attempt to index local 'beacon'" ) ) << log.err();
   std::string err  = log.err();
   int         warn = 0;
   for ( size_t at = err.find( "left a canvas selected" ); at != std::string::npos;
         at = err.find( "left a canvas selected", at + 1 ) )
      warn++;
   EXPECT_EQ( warn, 1 ) << err;
   EXPECT_TRUE( log.contains( "Script 'events/slip.lua' left a canvas selected" ) ) << err;
}

/*
 * A script that opens a dialogue while its canvas is selected (a mod that
 * asks the player something halfway through drawing its picture).  The
 * game's frames while the dialogue waits go to the screen, so the player
 * sees it; once it closes, the script draws into its canvas again and goes
 * back to the screen itself, with no warning.
 */
namespace {

struct Target {
   int    selected;
   GLuint fbo;
};
struct Aside {
   std::vector<Target> probed; /* What the script found, in order. */
   int                 open;   /* Frames the dialogue was seen open. */
   int                 onScreen; /* Of those, frames drawing to the screen. */
   int                 changed; /* Pixels of the window's middle the dialogue changed. */
   GLuint              screen;  /* The frame's target before the script ran. */
} aside;
std::vector<unsigned char> asideBefore;

int probe( lua_State * )
{
   aside.probed.push_back( { canvas_isSelected(), gl_screen.cur_fbo } );
   return 0;
}

/* Pixels of the window's middle third that differ between two pictures. */
int middleChanged( const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, int w,
                   int h )
{
   int n = 0;
   for ( int y = h / 3; y < 2 * h / 3; y++ )
      for ( int x = w / 3; x < 2 * w / 3; x++ ) {
         const unsigned char *p = &a[( (size_t)y * w + x ) * 3], *q = &b[( (size_t)y * w + x ) * 3];
         n += abs( p[0] - q[0] ) + abs( p[1] - q[1] ) + abs( p[2] - q[2] ) > 30;
      }
   return n;
}

void asideScript( void )
{
   int &frames = game.frames;
   int  w = 0, h = 0;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Aside" ) )
         game_nextStage();
      break;
   case 1:
      if ( frames < game_seconds( 1. ) )
         break;
      asideBefore  = testutil_grabScreen( &w, &h );
      aside.screen = gl_screen.cur_fbo;
      lua_pushcfunction( qorvL, probe );
      qlua_setenv( cli_env, "probe" );
      game_nextStage(); /* The dialogue's frames run stage 2. */
      cli_runLine( "local c = canvas.new( 64, 64 ) canvas.set( c ) probe() "
                   "tk.msg( 'A question', 'Halfway through a picture.' ) probe() "
                   "gfx.renderRect( 0, 0, 64, 64, colour.new( 1, 0, 0 ) ) canvas.set() probe()" );
      game_nextStage();
      break;
   case 2: /* Inside the dialogue. */
      if ( !window_exists( "dlgMsg" ) )
         break;
      aside.open++;
      aside.onScreen += !canvas_isSelected() && gl_screen.cur_fbo == aside.screen;
      if ( frames == game_seconds( 1. ) ) {
         auto now      = testutil_grabScreen( &w, &h );
         aside.changed = middleChanged( asideBefore, now, w, h );
         if ( getenv( "KELVARAN_SHOT_DIR" ) != NULL )
            game_screenshot( ( std::string( getenv( "KELVARAN_SHOT_DIR" ) ) + "/canvas_dialogue.png" ).c_str() );
         game_tap( SDLK_RETURN );
      }
      break;
   default:
      quit = 1;
   }
}

} // namespace

TEST( GameCanvas, ADialogueOpenedOverACanvasShowsOnTheScreen )
{
   LogCapture log;
   aside = Aside{};
   game_run( asideScript );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;

   ASSERT_EQ( aside.probed.size(), 3u ) << log.err();
   /* Before and after the dialogue the script draws into its canvas, then
    * goes back to the screen. */
   EXPECT_TRUE( aside.probed[0].selected );
   EXPECT_NE( aside.probed[0].fbo, aside.screen );
   EXPECT_TRUE( aside.probed[1].selected );
   EXPECT_EQ( aside.probed[1].fbo, aside.probed[0].fbo );
   EXPECT_FALSE( aside.probed[2].selected );
   EXPECT_EQ( aside.probed[2].fbo, aside.screen );
   /* Meanwhile every frame went to the screen, and the dialogue showed. */
   EXPECT_GT( aside.open, 10 );
   EXPECT_EQ( aside.onScreen, aside.open );
   int w = 0, h = 0;
   testutil_grabScreen( &w, &h );
   EXPECT_GT( aside.changed, w / 3 * h / 3 / 20 ) << "the dialogue did not show";
   EXPECT_FALSE( log.contains( "left a canvas selected" ) ) << log.err();
}
