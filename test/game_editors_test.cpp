/*
 * The whole program in developer mode: from the main menu the player opens
 * the editors, the universe editor, selects a system with the mouse, opens
 * it in the system editor and leaves everything again, by injected input.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string>

#include "game_harness.h"
#include "menu.h"
#include "opengl.h"
#include "qorv.h"
#include "space.h"
#include "sysedit.h"
#include "testutil.h"
#include "toolkit.h"
#include "uniedit.h"

namespace {

// What the script saw at each step, read by the test once the run is over. As a static it starts
// zeroed, so a stage that is never reached leaves its flag at 0 and its expectation fails.
struct Seen {
   int  editors_menu, universe, selected, system_editor, back_to_main;
   char system[64];
   char opened[64];
} seen;

// Directory for the screenshots; while it is empty none are taken.
std::string shots;

/* Clicks a system of the universe editor's plane. */
void clickSystem( const StarSystem *s )
{
   Widget *wgt = window_getwgt( uniedit_wid, "cstSysEdit" );
   Window *wdw = window_wget( uniedit_wid );
   // The view offset is in zoomed units, so only the system's position is scaled. With a widget
   // 800 wide, an offset of 100, a zoom of 2 and a system at x = 150, mx is 400 - 100 + 300 = 600.
   double  mx  = wgt->w / 2. - uniedit_xpos + s->pos.x * uniedit_zoom;
   double  my  = wgt->h / 2. - uniedit_ypos + s->pos.y * uniedit_zoom;
   double  sx  = wdw->x + wgt->x + mx;
   double  sy  = wdw->y + wgt->y + my; /* From the bottom. */
   /* Screen units to window pixels (the inverse of gl_windowToScreenPos). */
   double rx = ( sx + gl_screen.vp_x ) / gl_screen.px_scale_x;
   // The y axis flips here: sy counts up from the bottom, the click counts down from the top.
   double ry = gl_screen.pixel_h - ( sy + gl_screen.vp_y ) / gl_screen.px_scale_y;
   game_click( (int)lround( rx * gl_screen.win_scale_x ),
               (int)lround( ry * gl_screen.win_scale_y ) );
}

// Runs as a state machine: each stage waits for its window and a short pause, records what it
// sees, then sends the one input that leads to the next stage.
void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( menu_isOpen( MENU_MAIN ) && frames > game_seconds( 1. / 6. ) ) {
         game_tap( SDLK_e );
         game_nextStage();
      }
      break;
   case 1:
      if ( window_exists( "wdwEditors" ) && frames > game_seconds( 1. / 12. ) ) {
         seen.editors_menu = 1;
         game_tap( SDLK_u );
         game_nextStage();
      }
      break;
   case 2:
      if ( uniedit_wid != 0 && frames > game_seconds( 1. / 6. ) ) {
         seen.universe = 1;
         const StarSystem *s = &systems_stack[0];
         // Kept for the later comparisons; a name over 63 characters would be cut and no longer
         // match.
         snprintf( seen.system, sizeof( seen.system ), "%s", s->name );
         clickSystem( s );
         game_nextStage();
      }
      break;
   case 3:
      if ( frames > game_seconds( 1. / 6. ) ) {
         // Exactly one system may be selected, and it must be the one clicked.
         seen.selected = ( uniedit_nsys == 1 && strcmp( uniedit_sys[0]->name, seen.system ) == 0 );
         if ( !shots.empty() )
            game_screenshot( ( shots + "/game_uniedit.png" ).c_str() );
         game_tap( SDLK_o );
         game_nextStage();
      }
      break;
   case 4:
      if ( sysedit_wid != 0 && frames > game_seconds( 1. / 6. ) ) {
         seen.system_editor = 1;
         snprintf( seen.opened, sizeof( seen.opened ), "%s", sysedit_sys->name );
         if ( !shots.empty() )
            game_screenshot( ( shots + "/game_sysedit.png" ).c_str() );
         game_tap( SDLK_x );
         game_nextStage();
      }
      break;
   case 5:
      // The same key closes both editors, so the system editor must be gone before it is pressed
      // again.
      if ( sysedit_wid == 0 && frames > game_seconds( 1. / 6. ) ) {
         game_tap( SDLK_x );
         game_nextStage();
      }
      break;
   case 6:
      if ( uniedit_wid == 0 && window_exists( "wdwEditors" ) && frames > game_seconds( 1. / 6. ) ) {
         game_tap( SDLK_x );
         game_nextStage();
      }
      break;
   case 7:
      if ( menu_isOpen( MENU_MAIN ) && frames > game_seconds( 1. / 6. ) ) {
         seen.back_to_main = 1;
         quit = 1;
      }
      break;
   }
   // Eight stages of at most 10 seconds make 80, within the test's limit of 84.
   if ( game.frames > game_seconds( 10 ) )
      quit = 1; /* Stuck in a stage. */
}

} // namespace

TEST( GameEditors, OpenASystemFromTheUniverseEditor )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   const char *dir = getenv( "KELVARAN_SHOT_DIR" );
   shots           = ( dir != NULL ) ? dir : "";
   std::string home = testutil_tmpdir();
   // Has to be written before game_run, which is given this home directory.
   testutil_writeFile( home + "/config/kelvaran/conf.lua", "devmode = true\n" );
   game.limit = game_seconds( 84 );
   game_run( script, home );

   EXPECT_TRUE( seen.editors_menu ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( seen.universe );
   EXPECT_TRUE( seen.selected );
   EXPECT_TRUE( seen.system_editor );
   // Two empty names would also be equal, so this counts only together with the flags above.
   EXPECT_STREQ( seen.opened, seen.system );
   EXPECT_TRUE( seen.back_to_main );
}
