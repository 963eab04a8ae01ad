/*
 * The frame's drawing order, and the post-processing passes read back
 * under Xvfb.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <physfs.h>

#include <string>
#include <vector>

#include "array.h"
#include "camera.h"
#include "conf.h"
#include "gui.h"
#include "opengl.h"
#include "opengl_shader.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "render.h"
#include "testutil.h"
#include "windows_only_ops.h"

namespace {

std::vector<std::string> calls;
unsigned int             handovers; /* render_counts()->handovers at the last step recorded */

/* Records a step, after a mark where the frame was flushed since the last. */
void rec( const std::string &step )
{
   if ( render_counts()->handovers != handovers ) {
      calls.push_back( "handover" );
      handovers = render_counts()->handovers;
   }
   calls.push_back( step );
}

void recBackground( double, double ) { rec( "background" ); }
void recHooksBg( void ) { rec( "renderbg" ); }
void recSystem( double ) { rec( "system" ); }
void recSpfx( int layer, double )
{
   rec( "spfx" + std::to_string( layer ) );
}
void recWeapons( int layer, double )
{
   rec( "weapons" + std::to_string( layer ) );
}
void recPilots( double ) { rec( "pilots" ); }
void recDeath( double ) { rec( "death" ); }
void recPlayer( double ) { rec( "player" ); }
void recOverlays( double, double ) { rec( "overlays" ); }
void recReticles( void ) { rec( "reticles" ); }
void recPilotOverlays( double ) { rec( "pilot_overlays" ); }
void recHooksFg( void ) { rec( "renderfg" ); }
void recPostprocess( int layer, double )
{
   rec( "pp" + std::to_string( layer ) );
}
void recHud( double ) { rec( "hud" ); }
void recOverlayMap( double ) { rec( "overlay_map" ); }
void recTexts( double ) { rec( "texts" ); }
void recWindows( void ) { rec( "windows" ); }
void recPresent( void ) { rec( "present" ); }

/* sRGB encoding of a linear value, as the framebuffer stores it. */
double enc( double l )
{
   return ( l <= 0.0031308 ) ? 12.92 * l : 1.055 * pow( l, 1. / 2.4 ) - 0.055;
}

class Render : public ::testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 320, 240 ) );
      render_init();
   }
   static void TearDownTestSuite( void )
   {
      render_exit();
      testutil_glStop();
   }
   void TearDown( void ) override
   {
      render_setGamma( 1. );
      gl_colorblind( 0, 0 );
      render_setOps( NULL );
   }

   /* Draws a flat linear colour through the final layer; the window pixel read back (0-255). */
   static void frame( double r, double g, double b, double out[3] )
   {
      render_fboStart();
      glClearColor( (GLfloat)r, (GLfloat)g, (GLfloat)b, 1.f );
      glClear( GL_COLOR_BUFFER_BIT );
      glClearColor( 0.f, 0.f, 0.f, 1.f );
      for ( int layer = 0; layer < PP_LAYER_MAX; layer++ )
         render_fboLayer( layer, 0. );
      glBindFramebuffer( GL_FRAMEBUFFER, 0 );
      glReadBuffer( GL_BACK );
      unsigned char px[4];
      glReadPixels( 10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px );
      for ( int i = 0; i < 3; i++ )
         out[i] = px[i];
   }
};

TEST_F( Render, DrawingOrder )
{
   RenderOps ops = { recBackground,  recHooksBg,       recSystem,
                     recSpfx,        recWeapons,       recPilots,
                     recDeath,       recPlayer,        recOverlays,
                     recReticles,    recPilotOverlays, recHooksFg,
                     recPostprocess, recHud,           recOverlayMap,
                     recTexts,       recWindows,       recPresent };
   render_setOps( &ops );
   calls.clear();
   handovers = render_counts()->handovers;
   render_all( 0.1, 0.1 );
   /* The renderer is handed the sky, then what lies under the ships, then
    * what moves, while the rest is still being drawn. */
   const std::vector<std::string> expected = {
      "background", "renderbg", "system",   "handover",       "spfx2",
      "weapons0",   "handover", "pilots",   "weapons1",       "spfx1",          "death",
      "player",     "spfx0",    "handover", "overlays",       "reticles",
      "pilot_overlays",         "renderfg", "pp0",
      "hud",        "pp1",      "overlay_map",
      "texts",      "windows",  "pp2",      "present" };
   EXPECT_EQ( calls, expected );
}

TEST_F( Render, RealFrameWithoutGame )
{
   /* No system, no player: every step copes and the window is cleared. */
   LogCapture log;
   render_all( 0., 0.016 );
   EXPECT_EQ( log.err(), "" );
}

TEST_F( Render, GammaPass )
{
   render_setGamma( 1.0005 );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), 0 );
   double px[3];

   render_setGamma( 2.0 );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), 1 );
   frame( 0.5, 0.5, 0.5, px );
   for ( int i = 0; i < 3; i++ )
      EXPECT_NEAR( px[i], 255. * pow( enc( 0.5 ), 0.5 ), 2.5 );
   /* Replaced, not stacked. */
   render_setGamma( 0.5 );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), 1 );
   frame( 0.5, 0.5, 0.5, px );
   EXPECT_NEAR( px[0], 255. * pow( enc( 0.5 ), 2. ), 2.5 );
}

TEST_F( Render, ColourBlindModes )
{
   const double in[3]    = { 0.6, 0.3, 0.1 };
   const double luma[3]  = { 0.2126, 0.7152, 0.0722 };
   const double m[6][9]  = {
      { 0.152286, 1.052583, -0.204868, 0.114503, 0.786281, 0.099216, -0.003882,
        -0.048116, 1.051998 },
      { 0.367322, 0.860646, -0.227968, 0.280085, 0.672501, 0.047413, -0.011820,
        0.042940, 0.968881 },
      { 1.255528, -0.076749, -0.178779, -0.078411, 0.930809, 0.147602,
        0.004733, 0.691367, 0.303900 },
      { 0.385450, 0.769005, -0.154455, 0.100526, 0.829802, 0.069673, -0.007442,
        -0.022190, 1.029632 },
      { 0.547494, 0.607765, -0.155259, 0.181692, 0.781742, 0.036566, -0.010410,
        0.027275, 0.983136 },
      { 1.104996, -0.046633, -0.058363, -0.032137, 0.971635, 0.060503,
        0.001336, 0.317922, 0.680742 },
   };
   double y = in[0] * luma[0] + in[1] * luma[1] + in[2] * luma[2];
   for ( int mode = 0; mode < 8; mode++ ) {
      SCOPED_TRACE( mode );
      double want[3];
      for ( int c = 0; c < 3; c++ ) {
         if ( mode == 0 )
            want[c] = y;
         else if ( mode == 1 )
            want[c] = y + ( in[c] - y ) * 0.2;
         else {
            const double *r = &m[mode - 2][3 * c];
            want[c]         = r[0] * in[0] + r[1] * in[1] + r[2] * in[2];
         }
         want[c] = 255. * enc( fmin( fmax( want[c], 0. ), 1. ) );
      }
      gl_colorblind( 1, mode );
      EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), 1 );
      double px[3];
      frame( in[0], in[1], in[2], px );
      for ( int c = 0; c < 3; c++ )
         EXPECT_NEAR( px[c], want[c], 3. ) << "channel " << c;
   }
   gl_colorblind( 0, 0 );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), 0 );
}

TEST_F( Render, PassOrderAndLayers )
{
   /* Added after the colour-blind pass, gamma (98) still runs before it (99). */
   const double in[3] = { 0.6, 0.3, 0.1 };
   gl_colorblind( 1, 0 );
   render_setGamma( 2.0 );
   double gam[3], y = 0.;
   const double luma[3] = { 0.2126, 0.7152, 0.0722 };
   for ( int c = 0; c < 3; c++ ) {
      double e = pow( enc( in[c] ), 0.5 );
      gam[c]   = ( e <= 0.04045 ) ? e / 12.92 : pow( ( e + 0.055 ) / 1.055, 2.4 );
      y += gam[c] * luma[c];
   }
   double px[3];
   frame( in[0], in[1], in[2], px );
   for ( int c = 0; c < 3; c++ )
      EXPECT_NEAR( px[c], 255. * enc( y ), 3. );

   /* A game-layer pass feeds the final layer through a framebuffer. */
   render_setGamma( 1. );
   LuaShader gamma{};
   gamma.program            = shaders.gamma_correction.program;
   gamma.VertexPosition     = shaders.gamma_correction.VertexPosition;
   gamma.ClipSpaceFromLocal = shaders.gamma_correction.ClipSpaceFromLocal;
   gamma.MainTex            = shaders.gamma_correction.MainTex;
   gamma.VertexTexCoord     = -1;
   glUseProgram( gamma.program );
   glUniform1f( shaders.gamma_correction.gamma, 2.f );
   glUseProgram( 0 );
   unsigned int id = render_postprocessAdd( &gamma, PP_LAYER_GAME, 5 );
   frame( in[0], in[1], in[2], px );
   for ( int c = 0; c < 3; c++ )
      EXPECT_NEAR( px[c], 255. * enc( y ), 3. );

   /* Alone, the game pass writes the window directly. */
   gl_colorblind( 0, 0 );
   frame( 0.5, 0.5, 0.5, px );
   EXPECT_NEAR( px[0], 255. * pow( enc( 0.5 ), 0.5 ), 2.5 );

   LogCapture log;
   EXPECT_EQ( render_postprocessRm( id ), 0 );
   EXPECT_EQ( render_postprocessRm( id ), -1 );
   EXPECT_TRUE( log.contains( "Trying to remove non-existant post-processing "
                              "shader with id '" + std::to_string( id ) +
                              "'!" ) );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_GAME ), 0 );
}

/*
 * The real steps on screen, under a HUD that is one opaque red panel over
 * the whole screen: a pilot's hail mark is drawn before the HUD, which
 * covers it, and the hyperspace effect after the HUD script's drawing,
 * over it.  Only the pilots' overlays, the passes and the HUD are drawn.
 */
class RenderOnScreen : public ::testing::Test {
protected:
   Solid   meBody{}, otherBody{};
   Pilot   me{}, other{};
   Pilot **savedStack = nullptr;

   void SetUp( void ) override
   {
      ASSERT_TRUE( testutil_worldStart() );
      PHYSFS_mount( TEST_DATA_DIR "/render", NULL, 1 );
      ASSERT_NE( gui_ico_hail, nullptr );
      me.id     = PLAYER_ID;
      me.solid  = &meBody;
      me.target = PLAYER_ID;
      me.nav_hyperspace = me.nav_planet = me.nav_asteroid = -1;
      pilot_setFlag( &me, PILOT_PLAYER );
      other.id             = 2;
      other.solid          = &otherBody;
      other.render_overlay = pilot_renderOverlay;
      pilot_setFlag( &other, PILOT_HAILING );
      savedStack  = pilot_stack;
      pilot_stack = array_create( Pilot * );
      array_push_back( &pilot_stack, &other );
      memset( player.flags, 0, sizeof( player.flags ) );
      player.p = &me;
      dt_mod   = 1.;
      cam_setZoom( 1. );
      cam_setTargetPos( 0., 0., 0 );
      ASSERT_EQ( gui_load( "cover" ), 0 );

      /* The frame stays in the back buffer. */
      RenderOps ops      = render_noOps();
      ops.pilot_overlays = render_defaultOps()->pilot_overlays;
      ops.postprocess    = render_defaultOps()->postprocess;
      ops.hud            = render_defaultOps()->hud;
      render_setOps( &ops );
   }
   void TearDown( void ) override
   {
      render_setOps( NULL );
      gui_cleanup();
      player.p = NULL;
      memset( player.flags, 0, sizeof( player.flags ) );
      array_free( pilot_stack );
      pilot_stack = savedStack;
      testutil_worldStop();
   }
   /* Draws a frame into frame; how many of its pixels are not the HUD's red. */
   int notRed( const char *shot )
   {
      render_all( 0., 0.016 );
      int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
      frame.resize( (size_t)w * h * 4 );
      glReadBuffer( GL_BACK );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, frame.data() );
      testutil_saveShot( frame.data(), w, h, shot );
      int n = 0;
      for ( size_t i = 0; i < frame.size(); i += 4 )
         n += ( frame[i] < 250 || frame[i + 1] > 5 || frame[i + 2] > 5 );
      return n;
   }
   std::vector<unsigned char> frame; /* RGBA of the last frame, bottom row first */
};

TEST_F( RenderOnScreen, TheHudCoversHailMarksAndTheJumpCoversTheHud )
{
   /* Without the HUD the hail mark shows on the black frame. */
   player_setFlag( PLAYER_CINEMATICS_GUI );
   EXPECT_GT( notRed( "hail_alone.png" ), 0 );
   int lit = 0;
   for ( size_t i = 0; i < frame.size(); i += 4 )
      lit += ( frame[i] + frame[i + 1] + frame[i + 2] > 60 );
   EXPECT_GT( lit, 20 ) << "no hail mark was drawn";

   /* The HUD's panel goes over it. */
   player_rmFlag( PLAYER_CINEMATICS_GUI );
   EXPECT_EQ( notRed( "hail_under_hud.png" ), 0 ) << "the hail mark shows over the HUD";

   /* The jump's streaks and flash go over the panel. */
   pilot_rmFlag( &other, PILOT_HAILING );
   pilot_setFlag( &me, PILOT_HYPERSPACE );
   me.ptimer = 0.05;
   EXPECT_GT( notRed( "jump_over_hud.png" ), 1000 ) << "the HUD hides the jump";
}

} // namespace
