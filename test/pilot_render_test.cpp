#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

#include "array.h"
#include "camera.h"
#include "conf.h"
#include "faction.h"
#include "font.h"
#include "gui.h"
#include "load.h"
#include "nebula.h"
#include "opengl.h"
#include "opengl_render.h"
#include "pilot.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qlua.h"
#include "qorv.h"
#include "render.h"
#include "ship.h"
#include "sound.h"
#include "space.h"
#include "spfx.h"
#include "testutil.h"
#include "toolkit.h"
#include "weapon.h"

extern "C" {
void __lsan_disable( void ) __attribute__( ( weak ) );
void __lsan_enable( void ) __attribute__( ( weak ) );
}

namespace {

/*
 * Engine trails, on hand-made records: a ship class with emitters and a
 * pilot that is never put in the stack.
 */
class Trails : public ::testing::Test {
protected:
   TrailSpec   plain{}, nebular{};
   Ship        ship{};
   Solid       body{};
   Pilot       p{};
   StarSystem  sys{};
   StarSystem *saved = nullptr;

   void SetUp( void ) override
   {
      for ( TrailSpec *t : { &plain, &nebular } )
         for ( int m = 0; m < MODE_MAX; m++ ) {
            t->style[m].scale = 2.f;
            t->style[m].col   = { 1.f, 1.f, 1.f, 1.f };
         }
      plain.style[MODE_IDLE].scale = 0.f; /* an unlit engine leaves nothing */
      nebular.nebula               = 1;
      ship.trails                  = array_create( TrailMount );
      saved                        = cur_system;
      cur_system                   = &sys;
      p.ship                       = &ship;
      p.solid                      = &body;
   }
   void TearDown( void ) override
   {
      for ( int i = 0; i < array_size( p.trails ); i++ )
         spfx_trail_remove( p.trails[i] );
      array_free( p.trails );
      spfx_clear();
      array_free( ship.trails );
      cur_system = saved;
   }
   void mount( const TrailSpec *spec, double x, double y, double h, int under = 0,
               int over = 0 )
   {
      array_push_back( &ship.trails, ( TrailMount{ x, y, h, under, over, spec } ) );
   }
   const TrailPoint &newest( int k )
   {
      return trail_at( p.trails[k], p.trails[k]->iwrite - 1 );
   }
};

TEST_F( Trails, NebulaOnlyEmittersGetNoTrailInClearSpace )
{
   mount( &nebular, 0., 0., 0. );
   mount( &plain, -10., 0., 0. );
   sys.nebu_density = 0.;
   pilot_init_trails( &p );
   ASSERT_EQ( array_size( p.trails ), 1 );
   EXPECT_EQ( p.trails[0]->spec, &plain );

   /* The second emitter's position feeds the first (and only) trail. */
   p.engine_glow = 1.;
   pilot_sample_trails( &p, 0 );
   ASSERT_EQ( trail_size( p.trails[0] ), 1u );
   EXPECT_FLOAT_EQ( newest( 0 ).x, -10.f );
   EXPECT_EQ( newest( 0 ).mode, MODE_GLOW );

   for ( int i = 0; i < array_size( p.trails ); i++ )
      spfx_trail_remove( p.trails[i] );
   array_free( p.trails );
   p.trails         = nullptr;
   sys.nebu_density = 3.;
   pilot_init_trails( &p );
   EXPECT_EQ( array_size( p.trails ), 2 );
}

TEST_F( Trails, EmitterPositionTurnsWithTheShipAndIsForeshortened )
{
   mount( &plain, -10., 4., 6. );
   pilot_init_trails( &p );
   body.pos         = { 100., 50. };
   body.dir         = M_PI / 2.;
   p.engine_glow    = 0.5;
   pilot_sample_trails( &p, 0 );
   /* Heading up: x = px - ey, y = py + (ex + h) × √2/2. */
   EXPECT_NEAR( newest( 0 ).x, 96., 1e-4 );
   EXPECT_NEAR( newest( 0 ).y, 50. + ( -10. + 6. ) * M_SQRT1_2, 1e-4 );

   /* An idle style of no width samples nothing. */
   p.engine_glow = 0.;
   body.pos      = { 0., 0. };
   pilot_sample_trails( &p, 0 );
   EXPECT_NEAR( newest( 0 ).x, 96., 1e-4 );
}

TEST_F( Trails, TrailsPassInFrontOnlyOfShipsHeadingUpTheScreen )
{
   mount( &plain, -10., 0., 0. );
   mount( &plain, -10., 0., 0., 1 );    /* always under */
   mount( &plain, -10., 0., 0., 0, 1 ); /* always over */
   pilot_init_trails( &p );
   p.engine_glow = 1.;
   body.dir      = M_PI / 2.;
   pilot_sample_trails( &p, 0 ); /* the first point lies behind the ship */
   pilot_sample_trails( &p, 0 );
   EXPECT_EQ( p.trails[0]->ontop, 1 );
   EXPECT_EQ( p.trails[1]->ontop, 0 );
   EXPECT_EQ( p.trails[2]->ontop, 1 );

   body.dir = -M_PI / 2.; /* heading down the screen */
   pilot_sample_trails( &p, 0 );
   EXPECT_EQ( p.trails[0]->ontop, 0 );
   EXPECT_EQ( p.trails[1]->ontop, 0 );
   EXPECT_EQ( p.trails[2]->ontop, 1 );
}

TEST_F( Trails, ModeFollowsTheEngineAndForcedSamplingStartsANewSegment )
{
   mount( &plain, 0., 0., 0. );
   pilot_init_trails( &p );
   struct {
      int    flag;
      double glow;
      int    mode;
   } cases[] = {
      { -1, 1., MODE_GLOW },
      { PILOT_AFTERBURNER, 1., MODE_AFTERBURN },
      { PILOT_HYPERSPACE, 1., MODE_JUMPING },
      { PILOT_HYP_END, 0., MODE_JUMPING },
   };
   for ( const auto &c : cases ) {
      memset( p.flags, 0, sizeof( p.flags ) );
      if ( c.flag >= 0 )
         pilot_setFlag( &p, c.flag );
      p.engine_glow = c.glow;
      pilot_sample_trails( &p, 0 );
      EXPECT_EQ( newest( 0 ).mode, c.mode ) << c.flag;
   }

   /* A teleport: the newest point is cut off and a new one begins there. */
   memset( p.flags, 0, sizeof( p.flags ) );
   size_t n = trail_size( p.trails[0] );
   body.pos = { 5000., 0. };
   pilot_sample_trails( &p, 1 );
   ASSERT_EQ( trail_size( p.trails[0] ), n + 1 );
   const Trail *t = p.trails[0];
   EXPECT_EQ( trail_at( t, t->iwrite - 2 ).mode, MODE_NONE );
   EXPECT_EQ( trail_at( t, t->iwrite - 1 ).mode, MODE_NONE );
   EXPECT_FLOAT_EQ( trail_at( t, t->iwrite - 2 ).x, 5000.f );
}

/*
 * Drawing one hand-made pilot with a plain white 64 × 64 sprite.
 */
class Drawing : public ::testing::Test {
protected:
   static inline Texture *white = nullptr;
   Ship                   ship{};
   Solid                  body{};
   Pilot                  p{};

   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      if ( __lsan_disable != NULL )
         __lsan_disable();
      render_init();
      gl_fontInit( &gl_defFont, NULL, conf.font_size_def, "fonts/", 0 );
      std::vector<float> px( 64 * 64 * 4, 1.f );
      white = gl_loadImageData( px.data(), 64, 64, 1, 1, NULL );
   }
   static void TearDownTestSuite( void )
   {
      gl_freeTexture( white );
      gl_freeFont( &gl_defFont );
      render_exit();
      testutil_glStop();
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }
   void SetUp( void ) override
   {
      ship.gfx_space  = white;
      p.ship          = &ship;
      p.solid         = &body;
      p.landing_delay = 2.;
      cam_setZoom( 1. );
      cam_setTargetPos( 0., 0., 0 );
   }
   /* The number of lit pixels after drawing the pilot (or its overlay, with
    * that time step) alone. */
   int litAfterDrawing( void ( *draw )( Pilot *, double ) = pilot_render, double dt = 0. )
   {
      glClearColor( 0.f, 0.f, 0.f, 1.f );
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT ); /* text is depth-tested */
      draw( &p, dt );
      int                        w = gl_screen.pixel_w, h = gl_screen.pixel_h;
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      glReadBuffer( GL_BACK );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      int lit = 0;
      for ( size_t i = 0; i < px.size(); i += 4 )
         lit += ( px[i] > 128 );
      return lit;
   }
};

TEST_F( Drawing, LandingShipsShrinkAndTakingOffShipsGrow )
{
   int full = litAfterDrawing();
   EXPECT_GT( full, 3000 );

   struct {
      int    flag;
      double ptimer;
      double area; /* of the full size */
   } cases[] = {
      { PILOT_LANDING, 1., 0.25 },  { PILOT_LANDING, -0.5, 0. },
      { PILOT_LANDING, 5., 1. },    { PILOT_TAKEOFF, 1.5, 0.0625 },
      { PILOT_TAKEOFF, -1., 1. },   { PILOT_NORENDER, 1., 0. },
   };
   for ( const auto &c : cases ) {
      memset( p.flags, 0, sizeof( p.flags ) );
      pilot_setFlag( &p, c.flag );
      p.ptimer = c.ptimer;
      EXPECT_NEAR( litAfterDrawing(), c.area * full, 0.05 * full + 40 )
         << c.flag << " " << c.ptimer;
   }
   /* A dying ship that was landing is drawn whole. */
   memset( p.flags, 0, sizeof( p.flags ) );
   pilot_setFlag( &p, PILOT_LANDING );
   pilot_setFlag( &p, PILOT_DEAD );
   p.ptimer = 0.;
   EXPECT_EQ( litAfterDrawing(), full );
}

/* One pass of the overlays over a single pilot, as the frame draws it. */
void overlayPass( Pilot *p, double dt )
{
   pilot_renderOverlay( p, dt );
   pilot_renderOverlayFlush();
}

TEST_F( Drawing, BroadcastTextFadesAndIsDroppedWhenItsTimeIsUp )
{
   p.comm_msg       = strdup( "Surrender your cargo!" );
   p.comm_msg_width = 120.;
   p.comm_msg_timer = 15.;
   overlayPass( &p, 9.5 );
   ASSERT_NE( p.comm_msg, nullptr );
   EXPECT_DOUBLE_EQ( p.comm_msg_timer, 5.5 );
   overlayPass( &p, 5. );
   ASSERT_NE( p.comm_msg, nullptr );
   overlayPass( &p, 1. );
   EXPECT_EQ( p.comm_msg, nullptr );
   overlayPass( &p, 1. ); /* nothing left to draw */
   EXPECT_EQ( p.comm_msg, nullptr );
}

/* A ship's broadcast is drawn wherever any of it shows, even when the ship
 * itself is off screen, and its time runs on where none of it shows. */
TEST_F( Drawing, BroadcastTextShowsWhereverAnyOfItIsOnScreen )
{
   struct {
      Vec2 pos;   /* of the ship; the view is 1280 × 720 around (0, 0) */
      int  shown; /* whether any of the text is on screen */
   } cases[] = {
      { { 0., 0. }, 1 },       { { -690., 0. }, 1 },    { { 0., -372. }, 1 },
      { { 0., 380. }, 0 },     { { 5000., 0. }, 0 },    { { -800., -900. }, 0 },
   };
   for ( const auto &c : cases ) {
      body.pos         = c.pos;
      free( p.comm_msg );
      p.comm_msg       = strdup( "Surrender your cargo!" );
      p.comm_msg_width = 120.;
      p.comm_msg_timer = 15.;
      int lit          = litAfterDrawing( overlayPass, 1. );
      if ( c.shown )
         EXPECT_GT( lit, 20 ) << c.pos.x << " " << c.pos.y;
      else
         EXPECT_EQ( lit, 0 ) << c.pos.x << " " << c.pos.y;
      EXPECT_DOUBLE_EQ( p.comm_msg_timer, 14. ) << c.pos.x << " " << c.pos.y;
   }
   free( p.comm_msg );
   p.comm_msg = NULL;
}

/*
 * Pilots' words drawn in groups (boxes, then texts) look as drawn pilot by
 * pilot: words apart, words overlapping each other (the later on top),
 * fading ones, a hail icon among them, and a pilot dropping its message
 * before the group is drawn.
 */
TEST_F( Drawing, WordsDrawnTogetherLookAsDrawnPilotByPilot )
{
   struct {
      Vec2        pos;
      const char *text;
      double      timer;
      int         hailing;
   } cases[] = {
      { { -300., 100. }, "Surrender your cargo!", 15., 0 },
      { { -290., 108. }, "#rNo!#0 Help, we are under fire", 3., 0 },
      { { 200., -50. }, "Clear the lane", 15., 0 },
      { { -280., 96. }, "Overlapping both", 15., 1 },
      { { 250., -40. }, "Too close to the lane", 2.5, 0 },
      { { 0., 250. }, "Far from the rest", 15., 0 },
   };
   const int        N = sizeof( cases ) / sizeof( cases[0] );
   std::vector<Pilot> pilots( N );
   std::vector<Solid> bodies( N );
   Texture         *ico = gui_ico_hail;
   gui_ico_hail         = white;
   auto scene = [&]( bool together ) {
      glClearColor( 0.f, 0.f, 0.f, 1.f );
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
      for ( int i = 0; i < N; i++ ) {
         Pilot *q = &pilots[i];
         memset( (void *)q, 0, sizeof( *q ) );
         bodies[i]        = Solid{};
         bodies[i].pos    = cases[i].pos;
         q->ship          = &ship;
         q->solid         = &bodies[i];
         q->comm_msg      = strdup( cases[i].text );
         q->comm_msg_width = gl_printWidthRaw( &gl_defFont, cases[i].text );
         q->comm_msg_timer = cases[i].timer;
         if ( cases[i].hailing )
            pilot_setFlag( q, PILOT_HAILING );
      }
      for ( int i = 0; i < N; i++ ) {
         pilot_renderOverlay( &pilots[i], 0.5 );
         if ( !together )
            pilot_renderOverlayFlush();
      }
      /* The one dropping its words leaves its copy to be drawn. */
      pilot_renderOverlay( &pilots[0], 100. );
      EXPECT_EQ( pilots[0].comm_msg, nullptr );
      pilot_renderOverlayFlush();
      for ( int i = 0; i < N; i++ )
         free( pilots[i].comm_msg );
      return testutil_readBack();
   };
   std::vector<unsigned char> alone = scene( false ), together = scene( true );
   gui_ico_hail = ico;
   auto d = testutil_comparePixels( alone, together, gl_screen.pixel_w, gl_screen.pixel_h,
                                    "words-alone.png", "words-together.png" );
   EXPECT_GT( d.lit, 3000 );
   EXPECT_EQ( d.differ, 0 );
}

/* The backing boxes of a group of words, drawn together, cover exactly the
 * pixels of each box drawn alone as a rectangle before its text, wherever
 * the words fall between pixels and at any zoom. */
TEST_F( Drawing, WordBoxesLookAsRectanglesDrawnAlone )
{
   const struct {
      Vec2        pos;
      const char *text;
   } words[] = {
      { { -301.37, 100.21 }, "Surrender your cargo!" },
      { { 190.5, -52.75 }, "Clear the lane" },
      { { 12.125, 240.875 }, "Far from the rest" },
      { { -120.3, -230.6 }, "Hold" },
   };
   const int N = sizeof( words ) / sizeof( words[0] );
   /* A lit ground, for the translucent black boxes to show on. */
   auto ground = [&]( void ) {
      glClearColor( 0.2f, 0.3f, 0.1f, 1.f );
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   };
   ground();
   std::vector<unsigned char> bare = testutil_readBack();
   for ( double zoom : { 1., 0.77, 1.3 } ) {
      cam_setZoom( zoom );
      auto scene = [&]( bool together ) {
         ground();
         for ( int i = 0; i < N; i++ ) {
            Solid b = {};
            Pilot q = {};
            b.pos   = words[i].pos;
            q.ship  = &ship;
            q.solid = &b;
            double width = gl_printWidthRaw( &gl_defFont, words[i].text );
            if ( together ) {
               q.comm_msg       = strdup( words[i].text );
               q.comm_msg_width = width;
               q.comm_msg_timer = 15.;
               pilot_renderOverlay( &q, 0. );
               free( q.comm_msg );
               continue;
            }
            double x, y;
            gl_gameToScreenCoords( &x, &y, b.pos.x, b.pos.y );
            y += white->sh * 0.4;
            x -= width * 0.5;
            gl_renderRect( x - 2., y - 2., width + 4., gl_defFont.h + 4., &cTransBack );
            gl_printRaw( &gl_defFont, x, y, &cWhite, -1., words[i].text );
         }
         pilot_renderOverlayFlush();
         return testutil_readBack();
      };
      std::vector<unsigned char> alone = scene( false ), together = scene( true );
      auto d = testutil_comparePixels( alone, together, gl_screen.pixel_w, gl_screen.pixel_h,
                                       "boxes-alone.png", "boxes-together.png" );
      EXPECT_EQ( d.differ, 0 ) << zoom;
      /* The boxes darken the ground wherever they lie. */
      auto shown = testutil_comparePixels( bare, together, gl_screen.pixel_w, gl_screen.pixel_h,
                                           "boxes-bare.png", "boxes-shown.png" );
      EXPECT_GT( shown.differ, 4 * 14 * 60 ) << zoom;
   }
   glClearColor( 0.f, 0.f, 0.f, 1.f );
   cam_setZoom( 1. );
}

/*
 * A battle in the bundled pack, played through the real frame (update and
 * drawing) on a scripted clock.
 */
double fake_now = 0.;
int    fakeMonotonic( struct timespec *ts )
{
   fake_now += 1. / 60.;
   ts->tv_sec  = (time_t)floor( fake_now );
   ts->tv_nsec = (long)( ( fake_now - floor( fake_now ) ) * 1e9 );
   return 0;
}
Uint32 fakeTicks( void ) { return (Uint32)( fake_now * 1000. ); }
void   fakeSleep( double s ) { (void)s; }

unsigned int spawn( const char *ship, const char *faction, double x, double y,
                    double dir )
{
   Vec2 pos = { x, y }, vel = { 60. * cos( dir ), 60. * sin( dir ) };
   return pilot_create( ship_get( ship ), ship, faction_get( faction ), "", dir,
                        &pos, &vel, NULL, 0, 0 );
}

/* Lights the engines and fires every weapon each frame: the AI's part. */
void fly( Pilot *p )
{
   if ( pilot_isFlag( p, PILOT_DEAD ) )
      return;
   p->solid->thrust = p->thrust;
   pilot_weapSetFire( p, &p->weapon_sets[0], -1 );
}

struct Frame {
   int w, h;
   std::vector<unsigned char> px;
   void read( void )
   {
      w = gl_screen.pixel_w;
      h = gl_screen.pixel_h;
      px.assign( (size_t)w * h * 4, 0 );
      glReadBuffer( GL_BACK );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
   }
   /* Brightness around a world position. */
   int litNear( double wx, double wy, int r ) const
   {
      double sx, sy;
      gl_gameToScreenCoords( &sx, &sy, wx, wy );
      sx *= (double)w / gl_screen.logical_w;
      sy *= (double)h / gl_screen.logical_h;
      int lit = 0;
      for ( int y = (int)sy - r; y <= (int)sy + r; y++ )
         for ( int x = (int)sx - r; x <= (int)sx + r; x++ ) {
            if ( x < 0 || y < 0 || x >= w || y >= h )
               continue;
            const unsigned char *q = &px[( (size_t)y * w + x ) * 4];
            lit += ( q[0] + q[1] + q[2] > 150 );
         }
      return lit;
   }
};

/* The bundled pack loaded and the player's home system entered, with no player. */
void worldStart( void )
{
   ASSERT_TRUE( testutil_worldStart() );
   load_all();
   space_init( "Tessaly" );
   ASSERT_NE( cur_system, nullptr );
}

void worldStop( void )
{
   pilots_clean( 0 );
   space_exit();
   testutil_worldStop();
}

/* The sheets of the ships in the system stay for the stay: each pilot
 * holds them from its arrival until it is gone. */
TEST( Battle, ShipsInTheSystemHoldTheirSheets )
{
   worldStart();
   if ( HasFatalFailure() )
      return;
   const Ship *lanner = ship_get( "Lanner" );
   ASSERT_NE( lanner, nullptr );
   ASSERT_NE( lanner->gfx_space, nullptr );
   ASSERT_NE( lanner->gfx_engine, nullptr );
   EXPECT_EQ( lanner->gfx_space->held, 0 );
   spawn( "Lanner", "Drift Raiders", 0., 0., 0. );
   spawn( "Lanner", "Drift Raiders", 100., 0., 0. );
   EXPECT_EQ( lanner->gfx_space->held, 2 );
   EXPECT_EQ( lanner->gfx_engine->held, 2 );
   /* A hold outlasts the ship's own reference: the sheets stay whole
    * whichever goes first. */
   pilots_clean( 0 );
   EXPECT_EQ( lanner->gfx_space->held, 0 );
   EXPECT_EQ( lanner->gfx_engine->held, 0 );
   worldStop();
}

TEST( Battle, ShipsFlyFightAndOneIsDestroyedOnScreen )
{
   worldStart();
   if ( HasFatalFailure() )
      return;

   unsigned int raider = spawn( "Lanner", "Drift Raiders", -350., 0., 0. );
   unsigned int wing   = spawn( "Kestrel", "Drift Raiders", -400., 140., 0.2 );
   unsigned int guard  = spawn( "Hammerhead", "Kelvar Concord", 150., 40., M_PI );
   unsigned int escort = spawn( "Aerie", "Kelvar Concord", 200., -160., M_PI - 0.3 );
   for ( unsigned int id : { raider, wing, guard, escort } )
      ASSERT_NE( pilot_get( id ), nullptr );
   pilot_setTarget( pilot_get( raider ), guard );
   pilot_setTarget( pilot_get( wing ), guard );
   pilot_setTarget( pilot_get( guard ), raider );
   pilot_setTarget( pilot_get( escort ), wing );
   /* The guard is nearly spent, so a few volleys end it. */
   Pilot *g  = pilot_get( guard );
   g->shield = 0.;
   g->armour = 40.;

   cam_setZoom( 0.8 );
   cam_setTargetPilot( raider, 0 );
   Vec2 start = pilot_get( raider )->solid->pos;

   static const QorvClock clk = { fakeMonotonic, fakeTicks, fakeSleep };
   qorv_setClock( &clk );
   fps_init();
   Frame f;
   int   weapons_seen = 0, effects_seen = 0, dead_frames = 0;
   bool  shot_taken   = false;
   for ( int frame = 0; frame < 600 && pilot_get( guard ) != NULL; frame++ ) {
      for ( int i = 0; i < array_size( pilot_stack ); i++ )
         fly( pilot_stack[i] );
      main_loop( 1 );
      weapons_seen = std::max( weapons_seen, array_size( wfrontLayer ) +
                                                 array_size( wbackLayer ) );
      int fx       = spfx_count();
      /* The picture: the guard's death explosions in full swing. */
      if ( g != NULL && pilot_isFlag( g, PILOT_DEAD ) )
         dead_frames++;
      if ( !shot_taken && dead_frames == 20 && fx > 0 ) {
         f.read();
         testutil_saveShot( f.px.data(), f.w, f.h, "combat.png" );
         shot_taken = true;
      }
      effects_seen = std::max( effects_seen, fx );
      if ( pilot_get( guard ) == NULL )
         g = NULL;
   }
   qorv_setClock( NULL );

   /* The guard was shot down, exploded and is gone; the raiders live. */
   EXPECT_EQ( pilot_get( guard ), nullptr );
   EXPECT_GT( weapons_seen, 0 );
   EXPECT_GT( effects_seen, 0 );
   EXPECT_TRUE( shot_taken );
   Pilot *r = pilot_get( raider );
   ASSERT_NE( r, nullptr );
   EXPECT_GT( hypot( r->solid->pos.x - start.x, r->solid->pos.y - start.y ), 100. );
   EXPECT_GT( array_size( r->trails ), 0 );
   EXPECT_GT( trail_size( r->trails[0] ), 2u );

   /* The camera kept the raider in the middle of the screen, where it is
    * drawn; an empty corner stays dark. */
   main_loop( 1 );
   f.read();
   EXPECT_NEAR( camera_X, r->solid->pos.x, 50. );
   EXPECT_GT( f.litNear( r->solid->pos.x, r->solid->pos.y, 12 ), 10 );
   Pilot *w = pilot_get( wing );
   ASSERT_NE( w, nullptr );
   EXPECT_GT( f.litNear( w->solid->pos.x, w->solid->pos.y, 12 ), 10 );

   /* Flown by the player, the raider also shows its aiming guide towards
    * its target, unless the player turned the guide off. */
   auto litWithGuide = [&]( int on ) {
      r->aim_lines = on;
      glBindFramebuffer( GL_FRAMEBUFFER, 0 );
      gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
      render_defaultOps()->player( 0. );
      f.read();
      int lit = 0;
      for ( size_t i = 0; i < f.px.size(); i += 4 )
         lit += ( f.px[i] + f.px[i + 1] + f.px[i + 2] > 60 );
      return lit;
   };
   player.p = r;
   pilot_setTarget( r, escort );
   ASSERT_NE( pilot_get( escort ), nullptr );
   int plain = litWithGuide( 0 );
   EXPECT_GT( plain, 100 );
   EXPECT_GT( litWithGuide( 1 ), plain + 100 );
   player.p = NULL;
   worldStop();
}

/* The pilots drawn one after the other, each trail over its ship as it comes. */
void renderEachInTurn( double dt )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( !pilot_isFlag( p, PILOT_HIDE ) && p->render != NULL )
         p->render( p, dt );
   }
}

TEST( Battle, TrailsOverShipsDrawnTogetherLookAsDrawnInTurn )
{
   worldStart();
   if ( HasFatalFailure() )
      return;
   /* Columns of ships heading up the screen, each close behind the one
    * ahead and later in the stack: the trails pass over their own ships
    * and under the ships behind them, of several types and styles side by
    * side. */
   const char *types[] = { "Drover", "Lanner", "Gnat", "Packrat", "Warden" };
   for ( int c = 0; c < 5; c++ )
      for ( int r = 0; r < 4; r++ )
         ASSERT_NE( spawn( types[( c + r ) % 5], "Independent", -440. + 220. * c + 15. * r,
                           250. - 80. * r, M_PI / 2. + 0.1 * ( c - 2 ) ),
                    0u );
   cam_setZoom( 1. );
   cam_setTargetPos( 0., 0., 0 );
   static const QorvClock clk = { fakeMonotonic, fakeTicks, fakeSleep };
   qorv_setClock( &clk );
   fps_init();
   for ( int frame = 0; frame < 45; frame++ ) {
      for ( int i = 0; i < array_size( pilot_stack ); i++ )
         pilot_stack[i]->solid->thrust = pilot_stack[i]->thrust;
      main_loop( 1 );
   }
   qorv_setClock( NULL );
   int over = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      for ( int k = 0; k < array_size( pilot_stack[i]->trails ); k++ )
         over += pilot_stack[i]->trails[k]->ontop;
   EXPECT_GT( over, 10 );

   auto picture = [&]( void ( *draw )( double ) ) {
      glBindFramebuffer( GL_FRAMEBUFFER, 0 );
      gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
      draw( 0. );
      Frame f;
      f.read();
      return f;
   };
   Frame inTurn   = picture( renderEachInTurn );
   Frame together = picture( pilots_render );
   auto  d = testutil_comparePixels( inTurn.px, together.px, inTurn.w, inTurn.h,
                                     "trails-in-turn.png", "trails-together.png" );
   EXPECT_GT( d.lit, 20000 );
   EXPECT_EQ( d.differ, 0 );
   worldStop();
}

} // namespace
