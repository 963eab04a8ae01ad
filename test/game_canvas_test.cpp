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
#include "game_harness.h"
#include "qlua_canvas.h"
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
