/*
 * HUD: the game viewport and its corner angles, loading HUD scripts (module
 * timing, failures), calling their functions and the update notifications.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <physfs.h>

#include "font.h"
#include "gui.h"
#include "omsg.h"
#include "qorv.h"
#include <string.h>
#include "pilot.h"
#include "player.h"
#include "opengl.h"
#include "opengl_render.h"
#include "shot.h"
#include "testutil.h"

TEST( Gui, ViewportAndCornerAngles )
{
   gui_setViewport( 10., 20., 400., 200. );
   EXPECT_EQ( gl_view_x, 10 );
   EXPECT_EQ( gl_view_y, 20 );
   EXPECT_EQ( gl_view_w, 400 );
   EXPECT_EQ( gl_view_h, 200 );
   EXPECT_EQ( gl_screen.vp_w, 400 );
   EXPECT_EQ( gui_viewport_x, 10. );
   EXPECT_EQ( gui_viewport_y, 20. );
   /* Angles from the centre to the corners, all in [0, 2pi). */
   EXPECT_NEAR( gui_tr, atan2( 100., 200. ), 1e-12 );
   EXPECT_NEAR( gui_tl, atan2( 100., -200. ), 1e-12 );
   EXPECT_NEAR( gui_bl, atan2( -100., -200. ) + 2. * M_PI, 1e-12 );
   EXPECT_NEAR( gui_br, atan2( -100., 200. ) + 2. * M_PI, 1e-12 );
   EXPECT_TRUE( gui_tr < gui_tl && gui_tl < gui_bl && gui_bl < gui_br );
}

class GuiScript : public ::testing::Test {
protected:
   void SetUp() override
   {
      PHYSFS_init( NULL );
      PHYSFS_mount( TEST_DATA_DIR "/gui", NULL, 1 );
      lua_init();
   }
   void TearDown() override
   {
      gui_cleanup();
      lua_exit();
      PHYSFS_deinit();
   }
   /* A global of the HUD environment as a boolean. */
   bool global( const char *name )
   {
      qlua_getenv( gui_env, name );
      bool b = lua_toboolean( qorvL, -1 );
      lua_pop( qorvL, 1 );
      return b;
   }
};

TEST_F( GuiScript, LoadsRunsCreateAndCallsFunctions )
{
   gui_xoff = 12.;
   ASSERT_EQ( gui_load( "good" ), 0 );
   EXPECT_EQ( gui_xoff, 0. );
   ASSERT_TRUE( gui_isLoaded() );
   EXPECT_TRUE( global( "created" ) );
   EXPECT_FALSE( global( "top_saw_tk" ) );
   EXPECT_TRUE( global( "create_saw_tk" ) );

   LogCapture log;
   EXPECT_NE( gui_doFunc( "fails" ), 0 );
   EXPECT_TRUE( log.contains( "Warning: [gui_runFunc] GUI 'good' Lua -> 'fails': " ) );
   EXPECT_TRUE( log.contains( "boom" ) );
   EXPECT_NE( gui_doFunc( "nothing" ), 0 );
   EXPECT_TRUE( gui_isLoaded() );
   gui_cleanup();
   EXPECT_FALSE( gui_isLoaded() );
}

TEST_F( GuiScript, Failures )
{
   LogCapture log;
   EXPECT_EQ( gui_load( "none" ), -1 );
   EXPECT_TRUE( log.contains( "Warning: [gui_load] Unable to find GUI 'gui/none.lua'." ) );
   EXPECT_EQ( gui_load( "syntax" ), -1 );
   EXPECT_TRUE( log.contains( "Warning: [gui_load] Failed to load GUI Lua: gui/syntax.lua\n" ) );
   EXPECT_FALSE( gui_isLoaded() );
   /* A failing create drops the script and the load says so. */
   EXPECT_EQ( gui_load( "refuses" ), -1 );
   EXPECT_FALSE( gui_isLoaded() );
   EXPECT_TRUE( log.contains( "GUI 'refuses' Lua -> 'create': " ) );
   EXPECT_EQ( gui_load( NULL ), 0 );
}

TEST_F( GuiScript, GenericUpdatesFollowWhatChanged )
{
   ASSERT_EQ( gui_load( "good" ), 0 );
   Solid a{}, b{};
   Pilot me{}, them{};
   me.id = 1, me.target = 2, me.solid = &a;
   them.id = 2, them.target = 2, them.solid = &b;
   player.p = &me;
   player_rmFlag( PLAYER_CREATING );
   gui_setGeneric( &them ); /* the target changed */
   gui_setGeneric( &me );   /* the player's own ship changed */
   player_setFlag( PLAYER_CREATING );
   gui_setGeneric( &me ); /* nothing while the player is being made */
   player_rmFlag( PLAYER_CREATING );
   qlua_getenv( gui_env, "calls" );
   EXPECT_STREQ( lua_tostring( qorvL, -1 ), "tcs" );
   lua_pop( qorvL, 1 );
   player.p = nullptr;
}

TEST( Gui, BorderPointsSitSevenPixelsInsideTheNearestEdge )
{
   gui_setViewport( 0., 0., 800., 600. );
   struct {
      double x, y, bx, by;
   } cases[] = {
      { 0., 1000., 400., 593. },     /* straight up */
      { -1000., 0., 7., 300. },      /* straight left */
      { 0., -1000., 400., 7. },      /* straight down */
      { 1000., 0., 793., 300. },     /* straight right */
      { 1000., 100., 793., 339.3 },  /* right, a little up */
      { 100., 1000., 429.3, 593. },  /* up, a little right */
      { -1000., -500., 7., 103.5 },  /* left, down */
   };
   for ( const auto &c : cases ) {
      double bx, by;
      gui_borderPoint( &bx, &by, c.x, c.y );
      EXPECT_NEAR( bx, c.bx, 1e-9 ) << c.x << "," << c.y;
      EXPECT_NEAR( by, c.by, 1e-9 ) << c.x << "," << c.y;
   }
}

TEST( Gui, RadarOutsideTestByShape )
{
   struct {
      int    shape;
      double x, y, r;
      int    out;
   } cases[] = {
      { RADAR_RECT, 50., 0., 0., 0 },   /* on the edge of a 100 wide box */
      { RADAR_RECT, 51., 0., 0., 1 },
      { RADAR_RECT, 55., 0., 5., 0 },   /* its radius still reaches in */
      { RADAR_RECT, 0., -41., 0., 1 },  /* 80 high */
      { RADAR_CIRCLE, 50., 0., 0., 0 }, /* radius 50 */
      { RADAR_CIRCLE, 36., 36., 0., 1 },
      { RADAR_CIRCLE, 30., 30., 0., 0 },
      { 2, 1e6, 1e6, 0., 0 },           /* no shape: nothing is outside */
   };
   for ( const auto &c : cases )
      EXPECT_EQ( gui_radarOutside( c.shape, c.shape == RADAR_CIRCLE ? 50. : 100.,
                                   c.shape == RADAR_CIRCLE ? 50. : 80., c.x, c.y, c.r ),
                 c.out )
         << c.shape << ": " << c.x << "," << c.y;
}

TEST( Gui, OutOfRangeLineStartsOnTheNearestEdge )
{
   struct {
      int    shape, x, y;
      double ex, ey;
   } cases[] = {
      { RADAR_RECT, 0, 500, 0., 40. },      /* top of a 100 × 80 box */
      { RADAR_RECT, 500, 100, 50., 8. },    /* right */
      { RADAR_RECT, -500, 100, -50., 8. },  /* left */
      { RADAR_RECT, 100, -500, 10., -40. }, /* bottom */
      { RADAR_CIRCLE, 0, -300, 0., -100. }, /* circle of radius 100 */
   };
   for ( const auto &c : cases ) {
      double ex, ey;
      double w = ( c.shape == RADAR_CIRCLE ) ? 100. : 100.;
      double h = ( c.shape == RADAR_CIRCLE ) ? 100. : 80.;
      gui_radarEdgePoint( c.shape, w, h, c.x, c.y, &ex, &ey );
      EXPECT_NEAR( ex, c.ex, 1e-9 ) << c.x << "," << c.y;
      EXPECT_NEAR( ey, c.ey, 1e-9 ) << c.x << "," << c.y;
   }
}

class GuiMesg : public ::testing::Test {
protected:
   static void SetUpTestSuite()
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      ASSERT_EQ( gl_fontInit( &gl_defFont, NULL, 14, FONT_PATH_PREFIX, 0 ), 0 );
   }
   static void TearDownTestSuite()
   {
      gl_freeFont( &gl_defFont );
      testutil_glStop();
   }
   void SetUp() override
   {
      player.radar_res = 40.;
      gui_init();
      gui_mesg_lines = 5;
      gui_mesg_w     = 300;
      mesg_pointer   = 0;
      mesg_viewpoint = -1;
   }
   void TearDown() override { gui_exit(); }
   static int filled( void )
   {
      int n = 0;
      for ( int i = 0; i < MESG_SIZE; i++ )
         n += ( mesg_stack[i].str != NULL );
      return n;
   }
};

TEST_F( GuiMesg, LongTextWrapsIntoIndentedLinesKeepingItsColour )
{
   player_messageRaw( "#oThe cargo hold is full, so nothing more can be loaded until some "
                      "of the cargo is sold or jettisoned at a dock" );
   ASSERT_GE( filled(), 2 );
   int        n     = filled();
   const Mesg *last = &mesg_stack[mesg_pointer];
   const Mesg *first = &mesg_stack[( mesg_pointer - n + 1 + MESG_SIZE ) % MESG_SIZE];
   EXPECT_EQ( strncmp( first->str, "#oThe cargo", 11 ), 0 );
   EXPECT_EQ( first->restorecol, nullptr );
   EXPECT_EQ( last->str[0], '\t' );
   EXPECT_EQ( last->restorecol, gl_fontGetColour( 'o' ) );
   EXPECT_EQ( last->t, 45. );
   /* A "#0" before the break brings the default colour back. */
   mesg_clear();
   player_messageRaw( "#rRefused#0 because the landing pad is closed to ships of your "
                      "standing for the rest of the cycle, please wait" );
   EXPECT_EQ( mesg_stack[mesg_pointer].str[0], '\t' );
   EXPECT_EQ( mesg_stack[mesg_pointer].restorecol, nullptr );
}

TEST_F( GuiMesg, RingKeepsTheNewest128Lines )
{
   for ( int i = 0; i < 130; i++ )
      player_message( "line %d", i );
   EXPECT_EQ( filled(), MESG_SIZE );
   EXPECT_STREQ( mesg_stack[mesg_pointer].str, "line 129" );
   EXPECT_STREQ( mesg_stack[( mesg_pointer + 1 ) % MESG_SIZE].str, "line 2" );
   /* Nothing is kept while messages are off. */
   gui_getMessage = 0;
   player_message( "warm-up" );
   gui_getMessage = 1;
   EXPECT_STREQ( mesg_stack[mesg_pointer].str, "line 129" );
}

/* A message longer than the ring keeps its last lines, as many as the
 * ring holds, each in the colour in force where it broke. */
TEST_F( GuiMesg, AMessageLongerThanTheRingKeepsItsLastLines )
{
   player_message( "before" );
   std::string text = "#o";
   for ( int i = 0; i < 300; i++ )
      text += ( i == 250 ? "#rline " : "line " ) + std::to_string( i ) + "\n";
   text += "end";
   player_messageRaw( text.c_str() );
   EXPECT_EQ( filled(), MESG_SIZE );
   for ( int i = 0; i < MESG_SIZE; i++ )
      EXPECT_STRNE( mesg_stack[i].str, "before" );
   const Mesg *newest = &mesg_stack[mesg_pointer];
   EXPECT_STREQ( newest->str, "\tend" );
   EXPECT_EQ( newest->restorecol, gl_fontGetColour( 'r' ) );
   for ( int k = 1; k < MESG_SIZE; k++ ) {
      const Mesg *m    = &mesg_stack[( mesg_pointer - k + MESG_SIZE ) % MESG_SIZE];
      int         line = 300 - k;
      std::string want = std::string( "\t" ) + ( line == 250 ? "#r" : "" ) + "line " +
                         std::to_string( line );
      ASSERT_STREQ( m->str, want.c_str() ) << k;
      EXPECT_EQ( m->restorecol, gl_fontGetColour( line > 250 ? 'r' : 'o' ) ) << k;
      EXPECT_EQ( m->t, 45. );
   }
}

TEST_F( GuiMesg, ScrollingStopsAndPostingKeepsTheView )
{
   for ( int i = 0; i < 130; i++ )
      player_message( "line %d", i );
   mesg_scrollBack(); /* into scrolled mode, nothing moves */
   EXPECT_EQ( mesg_viewpoint, mesg_pointer );
   for ( int i = 0; i < 100; i++ )
      mesg_scrollBack();
   int o = ( mesg_pointer - mesg_viewpoint + MESG_SIZE ) % MESG_SIZE;
   EXPECT_EQ( o, MESG_SIZE - 2 * gui_mesg_lines );
   player_message( "new" );
   EXPECT_EQ( ( mesg_pointer - mesg_viewpoint + MESG_SIZE ) % MESG_SIZE, o );
   for ( int i = 0; i < 100 && mesg_viewpoint != -1; i++ )
      mesg_scrollForward();
   EXPECT_EQ( mesg_viewpoint, -1 );
}

TEST_F( GuiMesg, LinesExpireOnlyWhileLiveAndNotPaused )
{
   dt_mod = 1.;
   player_message( "hello" );
   Mesg *m = &mesg_stack[mesg_pointer];
   mesg_render( 0. ); /* paused */
   EXPECT_EQ( m->t, 45. );
   mesg_scrollBack();
   mesg_render( 50. ); /* scrolled back: nothing ages */
   EXPECT_EQ( m->t, 45. );
   mesg_scrollForward();
   mesg_render( 30. );
   EXPECT_EQ( m->t, 15. );
   mesg_render( 20. ); /* turns negative in this frame */
   EXPECT_LT( m->t, 0. );
   mesg_render( 20. ); /* then is skipped and no longer ages */
   EXPECT_EQ( m->t, -5. );
}

/*
 * The log's backings are drawn as one before its texts, which share draw
 * calls.  Over a lit background it must look as each line drawn in turn
 * on its own backing: plain and coloured lines, a long one wrapped into
 * indented lines that keep its colour, and an empty one.
 */
TEST_F( GuiMesg, LogLooksAsEachLineDrawnOnItsOwnBacking )
{
   gui_mesg_lines = 7;
   gui_mesg_x     = 40;
   gui_mesg_y     = 50;
   dt_mod         = 1.;
   player_messageRaw( "Broadcast Gnat> #r\"Civilian vessel under fire!\"" );
   player_messageRaw( "" );
   player_messageRaw( "#oThe cargo hold is full, so nothing more can be loaded until some "
                      "of the cargo is sold or jettisoned at a dock" );
   player_messageRaw( "Jumping to #gTessaly#0, Wg@Qj" );
   const Colour back = { 0., 0., 0., 0.6 }, ground = { 0.3, 0.5, 0.7, 1. };
   auto grab = [&]( bool alone ) {
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
      gl_renderRect( 0., 0., 640., 400., &ground );
      if ( !alone )
         mesg_render( 0. );
      else {
         double y = gui_mesg_y;
         for ( int i = 0; i < gui_mesg_lines; i++ ) {
            const Mesg *m = &mesg_stack[( mesg_pointer - i + MESG_SIZE ) % MESG_SIZE];
            if ( m->t < 0. || m->str == NULL )
               continue;
            int         cont = ( m->str[0] == '\t' );
            const char *text = cont ? &m->str[1] : m->str;
            double      h    = ( text[0] != '\0' ) ? gl_defFont.h + 7 : 6.;
            gl_renderRect( gui_mesg_x - 4., y - 1., gui_mesg_w - 13., h, &back );
            if ( cont ) {
               if ( m->restorecol != NULL ) {
                  FontRestore r = { m->restorecol };
                  gl_printRestore( &r );
               }
               gl_printMaxRaw( &gl_defFont, gui_mesg_w - 45, gui_mesg_x + 30., y + 3., &cWhite,
                               -1., text );
            } else
               gl_printMaxRaw( &gl_defFont, gui_mesg_w - 15, gui_mesg_x, y + 3., &cWhite, -1.,
                               text );
            y += h;
         }
      }
      return testutil_readBack();
   };
   std::vector<unsigned char> alone = grab( true ), together = grab( false );
   int text = 0;
   for ( size_t i = 0; i < alone.size(); i += 4 )
      text += ( alone[i] > 200 && alone[i + 1] > 200 && alone[i + 2] > 200 );
   EXPECT_GT( text, 300 ) << "no text drawn";
   auto d = testutil_comparePixels( alone, together, gl_screen.pixel_w, gl_screen.pixel_h,
                                    "log-alone.png", "log-together.png" );
   EXPECT_EQ( d.differ, 0 );
}

TEST_F( GuiMesg, RadarScaleStaysInItsRange )
{
   gui_radar.res = 20.;
   gui_setRadarRel( -1 );
   gui_setRadarRel( -1 );
   EXPECT_EQ( gui_radar.res, 10. );
   EXPECT_STREQ( mesg_stack[mesg_pointer].str, "#oRadar set to 10×." );
   gui_radar.res = 295.;
   gui_setRadarRel( 1 );
   EXPECT_EQ( gui_radar.res, 300. );
   EXPECT_STREQ( mesg_stack[mesg_pointer].str, "#oRadar set to 300×." );
}

#include <vector>

#include "array.h"
#include "conf.h"
#include "faction.h"
#include "load.h"
#include "render.h"
#include "ship.h"
#include "space.h"
#include "asteroid.h"
#include "opengl_vbo.h"

/* The pack loaded in a window, in Tessaly with every planet and jump known. */
class GuiHud : public ::testing::Test {
protected:
   void SetUp( void ) override
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      lua_init();
      render_init();
      gl_fontInit( &gl_defFont, NULL, conf.font_size_def, "fonts/", 0 );
      gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, "fonts/", 0 );
      load_all();
      cur_system = system_get( "Tessaly" );
      ASSERT_NE( cur_system, nullptr );
      for ( int i = 0; i < array_size( cur_system->planets ); i++ )
         planet_setFlag( cur_system->planets[i], PLANET_KNOWN );
      for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
         jp_setFlag( &cur_system->jumps[i], JP_KNOWN );
   }
   void TearDown( void ) override
   {
      gui_exit();
      pilots_free();
      if ( player.p != NULL )
         pilot_free( player.p );
      player.p   = NULL;
      cur_system = NULL;
      unload_all();
      gl_freeFont( &gl_smallFont );
      gl_freeFont( &gl_defFont );
      render_exit();
      lua_exit();
      testutil_glStop();
   }
   /* The player's ship at pos, heading dir. */
   void makePlayer( Vec2 pos, double dir )
   {
      char flags[PILOT_FLAGS_MAX] = {};
      flags[PILOT_PLAYER]         = 1;
      pilot_create( ship_get( "Kestrel" ), "Second Wind", FACTION_PLAYER, NULL, dir, &pos,
                    NULL, flags, 0, -1 );
      ASSERT_NE( player.p, nullptr );
      player_rmFlag( PLAYER_CREATING );
   }
   /* Draws into a black offscreen frame of the window's size from here to endFrame. */
   void beginFrame( void )
   {
      ASSERT_EQ( gl_fboCreate( &fbo, &tex, gl_screen.pixel_w, gl_screen.pixel_h ), 1 );
      glBindFramebuffer( GL_FRAMEBUFFER, fbo );
      glClearColor( 0., 0., 0., 1. );
      glClear( GL_COLOR_BUFFER_BIT );
   }
   /* The offscreen frame's pixels, bottom row first; drawing goes back to the window. */
   std::vector<unsigned char> endFrame( void )
   {
      std::vector<unsigned char> px = readFrame();
      glBindFramebuffer( GL_FRAMEBUFFER, 0 );
      glDeleteFramebuffers( 1, &fbo );
      glDeleteTextures( 1, &tex );
      return px;
   }
   GLuint fbo = 0, tex = 0;
   /* The frame's pixels, bottom row first. */
   std::vector<unsigned char> readFrame( void )
   {
      int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      return px;
   }
};

/* The whole HUD over an empty sky: a player ship, a target on the radar and
 * a second ship far enough away to get a border marker. */
TEST_F( GuiHud, DrawsThePackHudWithAPlayerAndATarget )
{
   makePlayer( { 1200., -650. }, 0.6 );
   char none[PILOT_FLAGS_MAX] = {};
   Vec2 near                  = { 1200. + 900., -650. + 700. };
   Vec2 far                   = { 1200. - 9000., -650. - 3000. };
   unsigned int target        = pilot_create( ship_get( "Gnat" ), "Raider", FACTION_PLAYER,
                                              NULL, 2.0, &near, NULL, none, 0, -1 );
   pilot_create( ship_get( "Drover" ), "Hauler", FACTION_PLAYER, NULL, 0., &far, NULL,
                 none, 0, -1 );
   player.p->target       = target;
   player.p->nav_planet   = array_size( cur_system->planets ) > 0 ? 0 : -1;
   player.p->nav_hyperspace = array_size( cur_system->jumps ) > 0 ? 0 : -1;

   player.radar_res = 40.;
   gui_init();
   ASSERT_EQ( gui_load( "standard" ), 0 );
   EXPECT_TRUE( gui_isLoaded() );
   dt_mod = 1.;
   player_message( "#oWelcome aboard the Second Wind." );
   player_message( "Docking clearance for Tessaly Prime is granted; keep your speed "
                   "below the port limit while you approach the ring." );
   omsg_add( "Entering Tessaly", 3., 24, &cWhite );

   LogCapture log;
   glClearColor( 0.02, 0.03, 0.06, 1. );
   glClear( GL_COLOR_BUFFER_BIT );
   gui_render( 0.016 );
   EXPECT_FALSE( log.contains( "Lua ->" ) ) << log.err();
   int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   glReadBuffer( GL_BACK );
   std::vector<unsigned char> px = readFrame();
   testutil_saveShot( px.data(), w, h, "hud.png" );
   /* The radar's centre (110, 110) carries the player's marker, not the sky. */
   const unsigned char *c = &px[( (size_t)110 * w + 110 ) * 4];
   EXPECT_GT( c[0] + c[1] + c[2], 3 * 20 );
}

/*
 * Every kind of radar marker at once: a crowd of pilots of several
 * factions (some hilighted), the target blinking on one radar and out of
 * range on the other, planets and jumps with their targets and hilights,
 * asteroids with a blinking target and a lost one, on a rectangular and a
 * round radar, then the overlay map's markers and labels.  Its pixels are
 * compared with "radar_scene.png", taken from the drawing made one marker
 * per draw.  Vertices computed on the CPU instead of by the matrix on the
 * GPU may move an edge's coverage by a step or two; a pixel whose channel
 * moves by more than RADAR_TOLERANCE counts as bad, and only a few such
 * pixels are allowed.
 */
#define RADAR_TOLERANCE 2
#define RADAR_BAD_PIXELS_MAX 20

TEST_F( GuiHud, RadarMarkersLookAsBefore )
{
   makePlayer( { 0., 0. }, 0.6 );
   gui_init();
   const char *ships[]    = { "Gnat", "Drover", "Kestrel", "Warden", "Hammerhead" };
   const char *factions[] = { "Kelvar Concord", "Free Traders", "Drift Raiders",
                              "Independent" };
   unsigned int target    = 0;
   for ( int i = 0; i < 60; i++ ) {
      char   flags[PILOT_FLAGS_MAX] = {};
      double a = 2.39996 * i, r = 150. + 60. * i;
      Vec2   pos = { r * cos( a ), r * sin( a ) };
      int64_t f  = ( i % 5 == 4 ) ? FACTION_PLAYER : faction_get( factions[i % 4] );
      unsigned int id = pilot_create( ship_get( ships[i % 5] ), "Crowd", f, NULL, 0.37 * i,
                                      &pos, NULL, flags, 0, -1 );
      Pilot *p        = pilot_get( id );
      ASSERT_NE( p, nullptr );
      pilot_setFlag( p, PILOT_VISIBLE );
      if ( i % 7 == 3 )
         pilot_setFlag( p, PILOT_HILIGHT );
      if ( i == 9 )
         target = id;
   }
   char flags[PILOT_FLAGS_MAX] = {};
   Vec2 tpos                   = { 200., 3600. };
   target = pilot_create( ship_get( "Warden" ), "Target", faction_get( "Drift Raiders" ), NULL,
                          1.1, &tpos, NULL, flags, 0, -1 );
   pilot_setFlag( pilot_get( target ), PILOT_VISIBLE );
   player.p->target         = target;
   player.p->nav_planet     = 0;
   player.p->nav_hyperspace = 0;
   ASSERT_GE( array_size( cur_system->planets ), 2 );
   ASSERT_GE( array_size( cur_system->jumps ), 2 );
   cur_system->planets[1]->hilights = 1;
   cur_system->jumps[1].hilights    = 1;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      cur_system->planets[i]->mo = { 9.f, 12.f, -4.f };
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      cur_system->jumps[i].mo = { 7.f, 10.f, -4.f };

   /* An asteroid field of the scene's own, one asteroid lost. */
   AsteroidField *savedFields = cur_system->asteroids;
   cur_system->asteroids      = array_create( AsteroidField );
   AsteroidField field{};
   Asteroid      rocks[40]{};
   for ( int k = 0; k < 40; k++ ) {
      rocks[k].pos   = { -1500. + 37. * k, -900. + 23. * ( k % 9 ) };
      rocks[k].state = ( k == 17 ) ? ASTEROID_LOST : ASTEROID_DRIFTING;
   }
   field.asteroids = rocks;
   field.nb        = 40;
   array_push_back( &cur_system->asteroids, field );
   player.p->nav_anchor   = 0;
   player.p->nav_asteroid = 5;

   blink_pilot  = 0.1;
   blink_planet = 0.3;
   animation_dt = 0.7;
   beginFrame();
   gui_radarInit( 0, 240, 160 );
   gui_radar.res = 20.;
   gui_radarRender( 40., 40. );
   gui_radarInit( 1, 110, 110 );
   gui_radar.res = 40.;
   gui_radarRender( 480., 200. );
   Matrix4 saved = gl_view_matrix;
   gl_Matrix4_Translate( &gl_view_matrix, 950., 400. );
   gui_markersBegin(); /* as the overlay map draws them */
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      gui_renderPlanetHilight( i, RADAR_RECT, 600., 600., 30., 1 );
      gui_renderPlanet( i, RADAR_RECT, 600., 600., 30., 1 );
   }
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      gui_renderJumpPoint( i, RADAR_RECT, 600., 600., 30., 1 );
   gui_renderAsteroids( RADAR_RECT, 600., 600., 30., 1 );
   gui_renderPilots( RADAR_RECT, 600., 600., 30., 1 );
   gui_markersEnd();
   gl_view_matrix = saved;
   std::vector<unsigned char> px = endFrame();
   array_free( cur_system->asteroids );
   cur_system->asteroids = savedFields;

   int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   EXPECT_TRUE( shot_looksAsBefore( px.data(), w, h, "radar_scene.png",
                                    TEST_DATA_DIR "/gui/radar_scene.png", RADAR_TOLERANCE,
                                    RADAR_BAD_PIXELS_MAX, 3000 ) );
}

/*
 * The HUD over a crowd of ships all around and beyond the screen, each
 * with its marker on the screen's border, and the planets and jumps that
 * lie off screen marked there too.  Its pixels are compared with
 * "border_scene.png", taken from the drawing made one border marker per
 * draw, with the tolerance of the radar's scene.
 */
TEST_F( GuiHud, BorderMarkersLookAsBefore )
{
   makePlayer( { 0., 0. }, 0.6 );
   for ( int i = 0; i < 300; i++ ) {
      char    flags[PILOT_FLAGS_MAX] = {};
      double  a = 2.39996 * i, r = 900. + 17. * i;
      Vec2    pos = { r * cos( a ), r * sin( a ) };
      int64_t f   = ( i % 3 == 0 ) ? FACTION_PLAYER : faction_get( "Drift Raiders" );
      unsigned int id = pilot_create( ship_get( ( i % 2 ) ? "Gnat" : "Drover" ), "Crowd", f,
                                      NULL, 0.1 * i, &pos, NULL, flags, 0, -1 );
      ASSERT_NE( pilot_get( id ), nullptr );
      pilot_setFlag( pilot_get( id ), PILOT_VISIBLE );
      if ( i == 40 )
         player.p->target = id;
   }
   player.p->nav_planet     = 0;
   player.p->nav_hyperspace = 0;
   player.radar_res         = 40.;
   gui_init();
   ASSERT_EQ( gui_load( "standard" ), 0 );
   beginFrame();
   gui_render( 0. );
   std::vector<unsigned char> px = endFrame();

   int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   EXPECT_TRUE( shot_looksAsBefore( px.data(), w, h, "border_scene.png",
                                    TEST_DATA_DIR "/gui/border_scene.png", RADAR_TOLERANCE,
                                    RADAR_BAD_PIXELS_MAX, 3000 ) );
}

/* The radar and the border list their shapes' corners through element
 * buffers of their own; whatever element buffer was bound before the HUD
 * drew is bound again after, for drawing that relies on it.  Two frames
 * with a crowd larger than the first frame's let the buffers grow. */
TEST_F( GuiHud, MarkerAndBorderBatchesLeaveTheBoundElementBufferAlone )
{
   makePlayer( { 0., 0. }, 0.6 );
   player.radar_res = 40.;
   gui_init();
   ASSERT_EQ( gui_load( "standard" ), 0 );
   GLuint mine = 0;
   glGenBuffers( 1, &mine );
   glBindBuffer( GL_ELEMENT_ARRAY_BUFFER, mine );
   beginFrame();
   for ( int crowd : { 20, 200 } ) {
      for ( int i = 0; i < crowd; i++ ) {
         char   flags[PILOT_FLAGS_MAX] = {};
         double a = 2.39996 * i, r = ( i % 2 ) ? 300. + 10. * i : 1500. + 20. * i;
         Vec2   pos = { r * cos( a ), r * sin( a ) };
         unsigned int id = pilot_create( ship_get( "Gnat" ), "Crowd", FACTION_PLAYER, NULL,
                                         0.1 * i, &pos, NULL, flags, 0, -1 );
         pilot_setFlag( pilot_get( id ), PILOT_VISIBLE );
      }
      gui_render( 0. );
      GLint bound = 0;
      glGetIntegerv( GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound );
      EXPECT_EQ( (GLuint)bound, mine ) << "with " << crowd << " more ships";
   }
   std::vector<unsigned char> px = endFrame();
   glBindBuffer( GL_ELEMENT_ARRAY_BUFFER, 0 );
   glDeleteBuffers( 1, &mine );
   /* The radar's centre (110, 110) carries the player's marker. */
   int                  w = gl_screen.pixel_w;
   const unsigned char *c = &px[( (size_t)110 * w + 110 ) * 4];
   EXPECT_GT( c[0] + c[1] + c[2], 3 * 20 );
}

#include "opengl_shader.h"
#include "spfx.h"

/* The radar's marker shaders in the order of the batch's kinds (the order
 * of the shapes in "radarmarkers.frag"). */
static const SimpleShader *markerShader( int kind )
{
   const SimpleShader *kinds[] = { &shaders.pilotmarker,  &shaders.playermarker,
                                   &shaders.blinkmarker,  &shaders.hilight,
                                   &shaders.planetmarker, &shaders.jumpmarker,
                                   &shaders.asteroidmarker };
   return kinds[kind];
}
#define MARKER_KINDS 7

/*
 * A program made for one kind of radar marker draws that kind's markers
 * pixel for pixel as the program of every kind does, at several sizes and
 * headings, translucent and opaque, planets with and without a centre.
 */
TEST_F( GuiHud, RadarMarkerKindProgramsDrawAsTheProgramOfEveryKind )
{
   const Shader_radarmarkers *shd = &shaders.radarmarkers;
   ASSERT_NE( shd->program, 0u );
   shaders_ready( shd->program ); /* its locations */
   static SpfxStyleProgram own[MARKER_KINDS]; /* spfx_free deletes and forgets them */
   const int  w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   GlBatchVbo vbo = {};
   GlShapeIndices idx = { gl_quadTriangles, 6, {}, 0 };
   /* A vertex as "radarmarkers.vert" reads it: position and corner, colour,
    * half-size, kind and integer parameter. */
   struct Vertex {
      GLfloat x, y, cx, cy, col[4], w, h, kind, parami;
   };
   /* Rows of markers of one kind, growing along a row and turning. */
   auto markers = []( int kind ) {
      std::vector<Vertex> v;
      static const int corner[4][2] = { { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } };
      for ( int i = 0; i < 48; i++ ) {
         double  size = 3. + 1.5 * ( i % 12 ) + 0.37 * ( i / 12 );
         double  x = 40. + 100. * ( i % 12 ), y = 60. + 150. * ( i / 12 ), a = 0.41 * i;
         GLfloat alpha = ( i % 3 == 0 ) ? 0.45f : 1.f;
         for ( const auto &o : corner ) {
            double dx = size * o[0], dy = size * o[1];
            Vertex c  = { (GLfloat)( x + cos( a ) * dx - sin( a ) * dy ),
                          (GLfloat)( y + sin( a ) * dx + cos( a ) * dy ),
                          (GLfloat)o[0],
                          (GLfloat)o[1],
                          { 0.2f + 0.1f * ( i % 8 ), 1.f - 0.05f * ( i % 10 ), 0.6f, alpha },
                          (GLfloat)size,
                          (GLfloat)size,
                          (GLfloat)kind,
                          (GLfloat)( ( i % 2 ) ? 2 : 0 ) };
            v.push_back( c );
         }
      }
      return v;
   };
   /* Draws the markers with a program in use and reads them back. */
   auto draw = [&]( GLuint program, const std::vector<Vertex> &v ) {
      glClear( GL_COLOR_BUFFER_BIT );
      gl_Matrix4_Uniform( glGetUniformLocation( program, "projection" ), &gl_view_matrix );
      glUniform1f( glGetUniformLocation( program, "dt" ), 0.7f );
      const GlBatchAttrib attribs[] = {
         { glGetAttribLocation( program, "vertex" ), 4, offsetof( Vertex, x ) },
         { glGetAttribLocation( program, "colour" ), 4, offsetof( Vertex, col ) },
         { glGetAttribLocation( program, "param" ), 4, offsetof( Vertex, w ) } };
      gl_drawShapes( &vbo, &idx, GL_TRIANGLES, v.data(), (int)v.size() / 4, sizeof( Vertex ),
                     attribs, 3 );
      glUseProgram( 0 );
      return readFrame();
   };
   beginFrame();
   for ( int k = 0; k < MARKER_KINDS; k++ ) {
      SCOPED_TRACE( testing::Message() << "kind " << k );
      ASSERT_EQ( spfx_styleProgram( &own[k], "radarmarkers.vert", "radarmarkers.frag",
                                    "RADAR_MARKER_KIND", k, NULL, NULL ),
                 1 );
      std::vector<Vertex> v = markers( k );
      spfx_styleProgramUse( &own[k] );
      std::vector<unsigned char> mine = draw( own[k].program, v );
      glUseProgram( shd->program );
      std::vector<unsigned char> every = draw( shd->program, v );
      TestutilPixelDiff d =
         testutil_comparePixels( mine, every, w, h, "marker_own.png", "marker_every.png" );
      EXPECT_GT( d.lit, 1500 );
      EXPECT_EQ( d.differ, 0 ) << "drawn otherwise by its own program";
   }
   endFrame();
   gl_batchVboFree( &vbo );
   gl_shapeIndicesFree( &idx );
}

/*
 * Markers of different kinds that overlap are drawn in the order they were
 * queued however the batch is split into draws: one batch looks as each
 * marker drawn in a batch of its own, while the same markers drawn kind by
 * kind look otherwise (so the scene would show a change of order).
 */
TEST_F( GuiHud, RadarMarkersOfDifferentKindsKeepTheQueuedOrder )
{
   struct Marker {
      int    kind;
      double x, y, size, angle;
      Colour c;
   };
   /* Piles of markers of every kind at nearly one place, in a different
    * order in each pile, with a pilot after the others; some translucent. */
   std::vector<Marker> pile;
   for ( int p = 0; p < 12; p++ ) {
      double x = 150. + 160. * ( p % 6 ), y = 200. + 200. * ( p / 6 );
      for ( int i = 0; i <= MARKER_KINDS; i++ ) {
         int    kind = ( i == MARKER_KINDS ) ? 0 : ( 5 * i + p ) % MARKER_KINDS;
         Colour c    = { (float)( ( i * 37 ) % 100 ) / 100.f, (float)( ( p * 53 ) % 100 ) / 100.f,
                         (float)( i % 2 ), ( ( i + p ) % 3 == 0 ) ? 0.5f : 1.f };
         pile.push_back( { kind, x + 3. * i, y - 2. * i, 14. + 3. * ( i % 3 ), 0.3 * i + p, c } );
      }
   }
   animation_dt = 0.7;
   auto queue   = []( const Marker &m ) {
      gui_marker( markerShader( m.kind ), m.x, m.y, m.size, m.angle, &m.c );
   };
   beginFrame();
   gui_markersBegin();
   for ( const Marker &m : pile )
      queue( m );
   gui_markersEnd();
   std::vector<unsigned char> together = readFrame();
   glClear( GL_COLOR_BUFFER_BIT );
   for ( const Marker &m : pile ) {
      gui_markersBegin();
      queue( m );
      gui_markersEnd();
   }
   std::vector<unsigned char> inTurn = readFrame();
   glClear( GL_COLOR_BUFFER_BIT );
   gui_markersBegin();
   for ( int k = 0; k < MARKER_KINDS; k++ )
      for ( const Marker &m : pile )
         if ( m.kind == k )
            queue( m );
   gui_markersEnd();
   std::vector<unsigned char> byKind = endFrame();

   int               w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   TestutilPixelDiff d = testutil_comparePixels( together, inTurn, w, h, "markers_together.png",
                                                 "markers_in_turn.png" );
   EXPECT_GT( d.lit, 5000 );
   EXPECT_EQ( d.differ, 0 ) << "markers drawn otherwise than one after the other";
   int reordered = 0;
   for ( size_t i = 0; i < together.size(); i += 4 )
      reordered += memcmp( &together[i], &byKind[i], 4 ) != 0;
   EXPECT_GT( reordered, 500 ) << "the scene does not show the order it is drawn in";
}

/* Loading makes the program of every marker kind: no radar frame makes one. */
TEST_F( GuiHud, RadarMarkerProgramsOfEveryKindAreMadeByLoading )
{
   const int kinds[] = { 0, 1, 2, 3, 4, 5, 6 };
   animation_dt = 0.7;
   beginFrame();
   for ( int round = 0; round < 2; round++ )
      for ( int kind : kinds ) {
         int built = shaders_builds();
         gui_markersBegin();
         gui_marker( markerShader( kind ), 300., 300., 12., 0.5, &cWhite );
         gui_markersEnd();
         EXPECT_EQ( shaders_builds(), built ) << "kind " << kind << ", draw " << round + 1;
      }
   std::vector<unsigned char> px = endFrame();
   /* Every marker was drawn there, the last over the others. */
   const unsigned char *m = &px[( (size_t)300 * gl_screen.pixel_w + 300 ) * 4];
   EXPECT_GT( m[0] + m[1] + m[2], 3 * 100 );
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
}

TEST( Gui, AsteroidMarkersNeverPassTheRadarsLowerLeftBound )
{
   struct {
      double x, y, ex, ey;
   } cases[] = {
      { 10., 5., 9., 4. },        /* a pixel down and left */
      { -100., 0., -60., -1. },   /* clamped at -w */
      { 0., -100., -1., -40. },   /* clamped at -h */
   };
   for ( const auto &c : cases ) {
      double x = c.x, y = c.y;
      gui_radarAsteroidAt( &x, &y, 60., 40. );
      EXPECT_EQ( x, c.ex );
      EXPECT_EQ( y, c.ey );
   }
}

TEST( Gui, JumpReadinessNeedsFuelReachAndNoBan )
{
   StarSystem sys{};
   sys.jumps     = array_create( JumpPoint );
   JumpPoint jp{};
   jp.pos        = { 1000., 0. };
   jp.radius     = 200.;
   array_push_back( &sys.jumps, jp );
   cur_system    = &sys;
   Solid  s{};
   Pilot  p{};
   p.solid                = &s;
   p.nav_hyperspace       = 0;
   p.fuel_consumption     = 100.;
   p.stats.jump_distance  = 1.5; /* reach 300 */
   struct {
      double x, fuel;
      int    nojump, nav, ready;
   } cases[] = {
      { 700., 100., 0, 0, 1 },  /* exactly at the edge of its reach */
      { 699., 100., 0, 0, 0 },  /* just outside */
      { 900., 99., 0, 0, 0 },   /* a drop short of one jump */
      { 900., 500., 1, 0, 0 },  /* jumping forbidden */
      { 900., 500., 0, -1, 0 }, /* no hyperspace target */
   };
   for ( const auto &c : cases ) {
      s.pos.x          = c.x;
      p.fuel           = c.fuel;
      p.nav_hyperspace = c.nav;
      if ( c.nojump )
         pilot_setFlag( &p, PILOT_NOJUMP );
      else
         pilot_rmFlag( &p, PILOT_NOJUMP );
      EXPECT_EQ( gui_jumpReady( &p ), c.ready ) << c.x << " " << c.fuel;
   }
   cur_system = NULL;
   array_free( sys.jumps );
}

#include "weapon.h"

/* Which projectiles the radar shows, and in which colour. */
TEST( Gui, RadarShotsShowWithinRangeHostileOnlyWhenAimedAtThePlayer )
{
   /* The layers stand in for the game's own, which an earlier load may have
    * made: those are set aside and put back whatever the outcome. */
   struct Layers {
      Weapon **front = wfrontLayer, **back = wbackLayer;
      Layers( void ) { wfrontLayer = wbackLayer = NULL; }
      ~Layers( void )
      {
         wfrontLayer = front;
         wbackLayer  = back;
      }
   } layers;
   StarSystem sys{};
   sys.rdr_range_mod = 1.;
   cur_system        = &sys;
   Solid ps{};
   Pilot pl{};
   pl.solid     = &ps;
   pl.id        = PLAYER_ID;
   pl.rdr_range = 3000.;
   player.p     = &pl;

   Outfit bolt{}, missile{}, launcher{};
   bolt.type           = OUTFIT_TYPE_BOLT;
   missile.type        = OUTFIT_TYPE_AMMO;
   missile.u.amm.ai    = AMMO_AI_SEEK;
   launcher.type       = OUTFIT_TYPE_LAUNCHER;
   launcher.u.lau.ammo = &missile;
   const unsigned int other = 77, gone = 78;
   struct {
      int           front;
      double        x, y;
      const Outfit *o;
      int64_t       faction;
      unsigned int  parent, target;
      int           shown, hostile;
      const char   *what;
   } cases[] = {
      { 0, 400., 0., &bolt, FACTION_PLAYER, gone, other, 1, 0, "an escort's shot" },
      { 0, 400., 0., &bolt, 5, gone, PLAYER_ID, 1, 1, "a shot at the player" },
      { 0, 400., 0., &missile, 5, gone, other, 1, 0, "a seeker after someone else" },
      { 0, 400., 0., &missile, 5, gone, PLAYER_ID, 1, 1, "a seeker after the player" },
      { 0, 400., 0., &bolt, 5, gone, other, 1, 0, "a shot of a pilot now gone" },
      { 1, -300., 200., &bolt, FACTION_PLAYER, PLAYER_ID, other, 1, 0, "the player's own shot" },
      { 1, 0., -500., &missile, 5, PLAYER_ID, other, 1, 0, "the player's seeker" },
      { 1, 0., 100., &bolt, 5, other, PLAYER_ID, 1, 1, "a front-layer shot at the player" },
      { 0, 2500., 0., &bolt, 5, gone, PLAYER_ID, 0, 0, "beyond the radar's edge" },
      { 0, 3100., 0., &bolt, 5, gone, PLAYER_ID, 0, 0, "beyond sensor range" },
   };
   /* A 120 × 80 rectangle at 20 units a pixel reaches 1200 by 800 units. */
   for ( const auto &c : cases ) {
      Solid   s{};
      Weapon  w{};
      Weapon *wp = &w;
      s.pos      = { c.x, c.y };
      w.solid    = &s;
      w.outfit   = c.o;
      w.faction  = c.faction;
      w.parent   = c.parent;
      w.target   = c.target;
      Weapon **layer = array_create( Weapon * );
      array_push_back( &layer, wp );
      ( c.front ? wfrontLayer : wbackLayer ) = layer;
      float pos[2], col[4];
      int   n = gui_radarShots( RADAR_RECT, 120., 80., 20., pos, col, 1 );
      ( c.front ? wfrontLayer : wbackLayer ) = NULL;
      array_free( layer );
      ASSERT_EQ( n, c.shown ) << c.what;
      if ( n == 0 )
         continue;
      EXPECT_FLOAT_EQ( pos[0], (float)( c.x / 20. ) ) << c.what;
      EXPECT_FLOAT_EQ( pos[1], (float)( c.y / 20. ) ) << c.what;
      const Colour *e = c.hostile ? &cHostile : &cNeutral;
      EXPECT_EQ( col[0], e->r ) << c.what;
      EXPECT_EQ( col[1], e->g ) << c.what;
      EXPECT_EQ( col[3], 1.f ) << c.what;
   }
   /* A launcher whose ammunition seeks counts as a seeker too. */
   Solid   s{};
   Weapon  w{};
   Weapon *wp = &w;
   w.solid    = &s;
   w.outfit   = &bolt;
   w.launcher = &launcher;
   w.faction  = 5;
   w.parent   = gone;
   w.target   = other;
   wbackLayer = array_create( Weapon * );
   array_push_back( &wbackLayer, wp );
   float pos[2], col[4];
   ASSERT_EQ( gui_radarShots( RADAR_CIRCLE, 60., 60., 20., pos, col, 1 ), 1 );
   EXPECT_EQ( col[0], cNeutral.r );
   array_free( wbackLayer );
   wbackLayer = NULL;
   player.p   = NULL;
   cur_system = NULL;
}

#include "asteroid.h"

/* A targeted asteroid whose image index its type lacks gets no reticle, only a warning. */
TEST( Gui, AnAsteroidTargetWithoutItsImageGetsAWarningNotAReticle )
{
   AsteroidType *savedTypes = asteroid_types;
   asteroid_types           = array_create( AsteroidType );
   AsteroidType type{};
   type.gfxs = array_create( Texture * ); /* A type without images. */
   array_push_back( &asteroid_types, type );
   Asteroid a{};
   a.type  = 0;
   a.gfxID = 0;
   StarSystem sys{};
   sys.asteroids   = array_create( AsteroidField );
   AsteroidField f{};
   f.asteroids = &a;
   f.nb        = 1;
   array_push_back( &sys.asteroids, f );
   cur_system = &sys;
   Solid s{};
   Pilot pl{};
   pl.solid          = &s;
   pl.id             = PLAYER_ID;
   pl.target         = PLAYER_ID;
   pl.nav_hyperspace = -1;
   pl.nav_planet     = -1;
   pl.nav_anchor     = 0;
   pl.nav_asteroid   = 0;
   player.p          = &pl;

   LogCapture log;
   render_defaultOps()->reticles();
   EXPECT_TRUE( log.contains( "[gui_renderPlanetTarget] Gfx index out of range" ) ) << log.err();

   player.p   = NULL;
   cur_system = NULL;
   array_free( sys.asteroids );
   array_free( asteroid_types[0].gfxs );
   array_free( asteroid_types );
   asteroid_types = savedTypes;
}

/* A pilot target that is gone is reset to the player by the reticle pass,
 * which is skipped while the player is dead, destroyed or making a ship:
 * then the target is left as it is. */
TEST( Gui, ALostPilotTargetIsResetOnlyWhileThePlayerLives )
{
   const unsigned int gone = 99; /* no such pilot */
   const struct {
      const char  *what;
      int          dead;       /* the player's ship is dead */
      int          playerFlag; /* set on the player, or -1 */
      unsigned int after;      /* the target after the pass */
   } cases[] = {
      { "in flight", 0, -1, PLAYER_ID },
      { "dead", 1, -1, gone },
      { "destroyed", 0, PLAYER_DESTROYED, gone },
      { "making a ship", 0, PLAYER_CREATING, gone },
   };
   Solid s{};
   Pilot pl{};
   pl.solid          = &s;
   pl.id             = PLAYER_ID;
   pl.nav_hyperspace = pl.nav_planet = pl.nav_anchor = pl.nav_asteroid = -1;
   player.p          = &pl;
   for ( const auto &c : cases ) {
      memset( player.flags, 0, sizeof( player.flags ) );
      pilot_rmFlag( &pl, PILOT_DEAD );
      if ( c.dead )
         pilot_setFlag( &pl, PILOT_DEAD );
      if ( c.playerFlag >= 0 )
         player_setFlag( c.playerFlag );
      pl.target = gone;
      render_defaultOps()->reticles();
      EXPECT_EQ( pl.target, c.after ) << c.what;
   }
   memset( player.flags, 0, sizeof( player.flags ) );
   player.p = NULL;
}

/*
 * The colours of the border and the radar are those of the hostility rules
 * (pilot_isHostile, pilot_isFriendly), for every mix of the pilot's flags
 * and the player's standing with its faction; the HUD asks the standing
 * scripts once per faction within a frame, and a standing changed within
 * the frame is asked about again.
 */
TEST_F( GuiHud, PilotColoursFollowTheHostilityRulesAndTheStandingOfTheMoment )
{
   makePlayer( { 0., 0. }, 0. );
   int64_t raiders = faction_get( "Drift Raiders" );
   int64_t concord = faction_get( "Kelvar Concord" );
   struct {
      int64_t faction;
      double  standing; /* the player's, with that faction */
      int     flag;     /* set on the pilot, or -1 */
   } cases[] = {
      { raiders, -50., -1 },           { raiders, 50., -1 },
      { raiders, 20., -1 },            { raiders, -50., PILOT_BRIBED },
      { raiders, -50., PILOT_FRIENDLY }, { raiders, 20., PILOT_HOSTILE },
      { concord, 30., -1 },            { concord, 30., PILOT_HOSTILE },
      { concord, 30., PILOT_BRIBED },  { concord, -30., PILOT_DISABLED },
      { FACTION_PLAYER, 0., -1 },      { FACTION_PLAYER, 0., PILOT_HOSTILE },
   };
   gui_init();
   for ( const auto &c : cases ) {
      char flags[PILOT_FLAGS_MAX] = {};
      Vec2 pos                    = { 300., 200. };
      Pilot *p = pilot_get( pilot_create( ship_get( "Gnat" ), "Probe", c.faction, NULL, 0., &pos,
                                          NULL, flags, 0, -1 ) );
      ASSERT_NE( p, nullptr );
      pilot_setFlag( p, PILOT_VISIBLE );
      if ( c.flag >= 0 )
         pilot_setFlag( p, c.flag );
      if ( c.faction != FACTION_PLAYER )
         faction_setPlayer( c.faction, c.standing );
      const Colour *want = pilot_isFlag( p, PILOT_DISABLED ) ? &cInert
                           : pilot_isFriendly( p )            ? &cFriend
                           : pilot_isHostile( p )             ? &cHostile
                                                              : &cNeutral;
      /* Twice: the second answer comes from what the first one asked. */
      EXPECT_EQ( gui_pilotColour( p ), want ) << c.faction << " " << c.standing << " " << c.flag;
      EXPECT_EQ( gui_pilotColour( p ), want ) << c.faction << " " << c.standing << " " << c.flag;
      pilot_delete( p );
   }

   /* Within one frame: the raiders turn from foes to friends and back. */
   char flags[PILOT_FLAGS_MAX] = {};
   Vec2 pos                    = { 300., 200. };
   Pilot *p = pilot_get( pilot_create( ship_get( "Gnat" ), "Probe", raiders, NULL, 0., &pos,
                                       NULL, flags, 0, -1 ) );
   ASSERT_NE( p, nullptr );
   pilot_setFlag( p, PILOT_VISIBLE );
   faction_setPlayer( raiders, -60. );
   EXPECT_EQ( gui_pilotColour( p ), &cHostile );
   faction_setPlayer( raiders, 60. );
   EXPECT_EQ( gui_pilotColour( p ), &cFriend );
   faction_setPlayer( raiders, -60. );
   EXPECT_EQ( gui_pilotColour( p ), &cHostile );
}
