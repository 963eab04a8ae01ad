/*
 * The whole program on the real data pack at the idle main menu: frames
 * whose picture would not change are left out, what stays on screen is
 * exactly what a drawn frame shows, and input, a changed window and a ship
 * flying into view are all drawn by the very next frame.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>
#include <time.h>
#include <vector>

#include "array.h"
#include "camera.h"
#include "conf.h"
#include "game_harness.h"
#include "menu.h"
#include "opengl_tex.h"
#include "opengl.h"
#include "pilot.h"
#include "qorv.h"
#include "render.h"
#include "ship.h"
#include "space.h"
#include "spfx.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

int              presents = 0; /* Frames drawn since the counting ops went in. */
int              partial  = 0; /* Of those, drawn only where things moved. */
int              lastPartial = 0; /* The last one was. */
const RenderOps *realOps  = nullptr;

void countingPresent( void )
{
   presents++;
   /* A frame drawn in part is drawn under its box's scissor. */
   lastPartial = glIsEnabled( GL_SCISSOR_TEST );
   partial += lastPartial;
   realOps->present();
}

/* The shown screen as RGBA, as the pixel comparison takes it. */
std::vector<unsigned char> screenRGBA( int *w, int *h )
{
   std::vector<unsigned char> rgb = testutil_grabScreen( w, h );
   std::vector<unsigned char> rgba( rgb.size() / 3 * 4 );
   for ( size_t i = 0, j = 0; i + 2 < rgb.size(); i += 3, j += 4 ) {
      rgba[j]     = rgb[i];
      rgba[j + 1] = rgb[i + 1];
      rgba[j + 2] = rgb[i + 2];
      rgba[j + 3] = 255;
   }
   return rgba;
}

/* What a script saw, frame by frame. */
struct MenuWatch {
   int                        lastPresents;   /* presents at the previous call */
   int                        skippedRun;     /* frames left out in a row */
   int                        frames, drawn;  /* over the idle span */
   std::vector<unsigned char> before;         /* the screen before a change */
   int                        w, h;
   int                        compared, differ; /* still pictures checked, pixels off */
   int                        wait;             /* frames until the change is read */
   int                        settled;          /* a still stretch has been seen */
} watch;

/* Called at the start of every frame: whether the previous frame was drawn. */
int previousDrawn( void )
{
   int drawn          = presents != watch.lastPresents;
   watch.lastPresents = presents;
   watch.skippedRun   = drawn ? 0 : watch.skippedRun + 1;
   return drawn;
}

/* Puts a ship at rest at a point of the world. */
void placeShip( Pilot *p, double x, double y )
{
   p->solid->pos.x = x;
   p->solid->pos.y = y;
   p->solid->vel.x = 0.;
   p->solid->vel.y = 0.;
}

/* The system goes quiet: no more ships arrive, and all but one leave, that
 * one parked far out of view (it flies at most a few thousand units in the
 * seconds a test lasts). */
void quietSystem( void )
{
   space_spawn = 0;
   for ( int i = 1; i < array_size( pilot_stack ); i++ )
      pilot_delete( pilot_stack[i] );
   if ( array_size( pilot_stack ) > 0 )
      placeShip( pilot_stack[0], camera_X + 1e6, camera_Y + 1e6 );
}

/* Sets the counting ops once the menu is up; 1 when it has idled a while,
 * and the system is then sent quiet. */
int menuReady( void )
{
   if ( !menu_isOpen( MENU_MAIN ) ) {
      if ( game.frames > game_seconds( 30. ) )
         game_fail( "the main menu never opened" );
      return 0;
   }
   if ( realOps == nullptr ) {
      realOps       = render_defaultOps();
      RenderOps ops = *realOps;
      ops.present   = countingPresent;
      render_setOps( &ops );
   }
   if ( game.frames <= game_seconds( 3. ) )
      return 0;
   quietSystem();
   return 1;
}

/* One change made to a still menu. */
struct MenuChange {
   const char *name;
   void ( *make )( void ); /* Called at the start of a frame of a still stretch. */
   int         events;     /* Made by input (handled by the next frame). */
};

const MenuChange *change  = nullptr;
int               repeats = 1;   /* Changes to make, one a still stretch. */
double            span    = 0.;  /* Game seconds to count, from the first still stretch. */

/*
 * At a still stretch (two frames in a row left out) the change is made; the
 * frame that first sees it (the same frame for a change in the game, the
 * next for input, which is read before a frame begins) must be drawn, and
 * its picture is compared with the one shown before.
 */
void changeScript( void )
{
   int drawn = previousDrawn();
   /* Counted from the first still stretch: the departing ships' trails
    * have faded by then. */
   watch.settled |= game.stage > 0 && watch.skippedRun >= 2;
   if ( watch.settled ) {
      watch.frames++;
      watch.drawn += drawn;
   }
   switch ( game.stage ) {
   case 0:
      if ( menuReady() )
         game_nextStage();
      break;
   case 1:
      if ( watch.skippedRun >= 2 && watch.compared < repeats ) {
         watch.before = screenRGBA( &watch.w, &watch.h );
         change->make();
         watch.wait = change->events;
         game_nextStage();
      } else if ( watch.compared == repeats && watch.frames >= game_seconds( span ) )
         quit = 1;
      else if ( game.total > game_seconds( 60. ) )
         game_fail( "no still stretch at the menu" );
      break;
   case 2: { /* The frame that saw the change has been shown. */
      if ( watch.wait-- > 0 )
         return;
      if ( !drawn ) {
         game_fail( "%s was not drawn by the next frame", change->name );
         return;
      }
      int                        w, h;
      std::vector<unsigned char> now = screenRGBA( &w, &h );
      TestutilPixelDiff          d   = testutil_comparePixels(
         watch.before, now, w, h, "menu_shown.png", "menu_drawn.png" );
      watch.differ += d.differ;
      watch.compared++;
      game.stage = 1;
      break;
   }
   }
}

/* Runs the game with a script from a fresh watch, and restores what the
 * scripts change. */
void playScript( void ( *script )( void ) )
{
   watch   = MenuWatch{};
   realOps = nullptr;
   partial = presents = 0;
   game_run( script );
   render_setOps( NULL );
   space_spawn = 1;
}

/* Plays the menu with a change (repeated). */
void playChange( const MenuChange *c, int times, double seconds )
{
   change  = c;
   repeats = times;
   span    = seconds;
   playScript( changeScript );
}

/*
 * The idle menu of a quiet system: once still, most frames are left out,
 * and three times the picture left on screen is compared with a frame
 * drawn at once from the same state.
 */
TEST( GameMenu, IdleMenuLeavesStillFramesOutAndShowsWhatItWouldDraw )
{
   const MenuChange redraw = { "a frame drawn anew", render_frameChanged, 0 };
   playChange( &redraw, 3, 8. );
   ASSERT_STREQ( game_failure(), "" );
   EXPECT_EQ( watch.compared, 3 );
   /* Tolerance: none.  The still picture is the drawn one, pixel for pixel. */
   EXPECT_EQ( watch.differ, 0 );
   /* Once still, the forced frames are about all that is drawn. */
   EXPECT_LT( watch.drawn, watch.frames / 4 ) << watch.drawn << " of " << watch.frames;
}

/* What the flying-by script saw. */
struct FlyBy {
   int          compared, differ; /* shown pictures checked against whole frames, pixels off */
   int          depthDiffer;      /* depth values off between the two, where there is depth */
   unsigned int ship;             /* the ship flying by */
   int          model;            /* it is drawn from a model */
   int          partialBefore;    /* frames drawn in part before the checks */
   int          presentsBefore;   /* frames drawn before the checks */
   RenderCounts countsBefore;     /* the renderer's counts then */
} fly;

/* The window's depth buffer, bottom row first; empty when it has none. */
std::vector<float> screenDepth( void )
{
   GLint bits = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, 0 );
   glGetFramebufferAttachmentParameteriv( GL_FRAMEBUFFER, GL_DEPTH,
                                          GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &bits );
   std::vector<float> d;
   if ( bits <= 0 )
      return d;
   d.resize( (size_t)gl_screen.pixel_w * gl_screen.pixel_h );
   glPixelStorei( GL_PACK_ALIGNMENT, 1 );
   glReadPixels( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h, GL_DEPTH_COMPONENT, GL_FLOAT,
                 d.data() );
   return d;
}

/* Where a ship flies by: from (dx, dy) world units off a point at speed
 * (vx, vy); the point is the view's centre, or the centre of a widget of the
 * menu's windows (which are drawn again over every part of a frame that
 * reaches them).  The ship is the system's own, or one of a class put in
 * for the flight. */
struct FlyPath {
   const char *name;
   const char *window, *widget; /* null for the view's centre */
   double      dx, dy, vx, vy;
   const char *ship;  /* null for the system's own */
   int         grows; /* 1: it takes off as the checks start, -1: it lands, 0: neither */
};

/* Seconds a take-off or landing of the checks lasts: most of their span. */
const double FLY_GROW_S = 2.8;

const FlyPath *flyPath = nullptr;

/* The world point under the centre of a widget. */
void widgetWorld( const char *window, const char *widget, double *x, double *y )
{
   unsigned int wid = window_get( window );
   Window      *w   = window_wget( wid );
   Widget      *wgt = window_getwgt( wid, widget );
   *x = camera_X;
   *y = camera_Y;
   if ( w == NULL || wgt == NULL ) {
      game_fail( "no widget %s of %s", widget, window );
      return;
   }
   gl_screenToGameCoords( x, y, w->x + wgt->x + wgt->w / 2, w->y + wgt->y + wgt->h / 2 );
}

/*
 * A ship crosses the idle menu's view.  It is put well off its path's point,
 * and once the trail of its jump there has faded (a frame is drawn in part
 * again), while it flies on,
 * every half second the picture on screen, made of frames drawn only where
 * the ship, its trail and an explosion beside it moved, is compared with a
 * frame drawn whole at once from the same state.
 */
void flyByScript( void )
{
   switch ( game.stage ) {
   case 0: {
      if ( !menuReady() )
         return;
      ASSERT_GT( array_size( pilot_stack ), 0 );
      fly.ship = pilot_stack[0]->id;
      if ( flyPath->ship != nullptr ) {
         Vec2 at, still;
         vect_cset( &at, camera_X + 1e6, camera_Y - 1e6 );
         vect_cset( &still, 0., 0. );
         char flags[PILOT_FLAGS_MAX] = {};
         fly.ship = pilot_create( ship_get( flyPath->ship ), NULL, pilot_stack[0]->faction,
                                  NULL, 0., &at, &still, flags, 0, -1 );
      }
      Pilot *p = pilot_get( fly.ship );
      ASSERT_NE( p, nullptr );
      fly.model = ( p->ship->model != NULL );
      double x = camera_X, y = camera_Y;
      if ( flyPath->window != nullptr )
         widgetWorld( flyPath->window, flyPath->widget, &x, &y );
      placeShip( p, x + flyPath->dx, y + flyPath->dy );
      p->solid->vel.x = flyPath->vx;
      p->solid->vel.y = flyPath->vy;
      game_nextStage();
      break;
   }
   case 1:
      if ( ( gl_screen.caps & OPENGL_PRESENT_PART ) && !lastPartial ) {
         if ( game.frames > game_seconds( 10. ) )
            game_fail( "no frame was drawn in part" );
         return;
      }
      fly.partialBefore  = partial;
      fly.presentsBefore = presents;
      fly.countsBefore   = *render_counts();
      if ( flyPath->grows != 0 ) {
         /* Drawn growing from nothing, or shrinking to nothing and gone. */
         Pilot *p = pilot_get( fly.ship );
         ASSERT_NE( p, nullptr );
         pilot_setFlag( p, ( flyPath->grows > 0 ) ? PILOT_TAKEOFF : PILOT_LANDING );
         p->ptimer = p->landing_delay = FLY_GROW_S;
      }
      game_nextStage();
      break;
   case 2: {
      if ( game.frames == 0 || ( game.frames % game_seconds( .5 ) ) != 0 )
         return;
      int                        w, h, w2, h2;
      std::vector<unsigned char> shown      = screenRGBA( &w, &h );
      std::vector<float>         shownDepth = screenDepth();
      render_frameChanged();
      render_all( 0., 0. );
      std::vector<unsigned char> whole      = screenRGBA( &w2, &h2 );
      std::vector<float>         wholeDepth = screenDepth();
      ASSERT_EQ( w, w2 );
      /* A part starts on a clear depth buffer as a whole frame does, and
       * what draws its text clears its own: the frames leave equal depths. */
      ASSERT_EQ( shownDepth.size(), wholeDepth.size() );
      for ( size_t i = 0; i < shownDepth.size(); i++ )
         fly.depthDiffer += ( shownDepth[i] != wholeDepth[i] );
      TestutilPixelDiff d = testutil_comparePixels( shown, whole, w, h, "flyby_shown.png",
                                                    "flyby_whole.png" );
      fly.differ += d.differ;
      /* Then something blows up beside it, drifting, and plays out over
       * the next checks. */
      const Pilot *p = pilot_get( fly.ship );
      if ( fly.compared == 1 && p != NULL )
         spfx_add( spfx_get( "ExpM" ), p->solid->pos.x + 150., p->solid->pos.y - 80., 40., 25.,
                   SPFX_LAYER_FRONT );
      if ( ++fly.compared == 6 )
         quit = 1;
      break;
   }
   }
}

const FlyPath flyPaths[] = {
   { "ThroughTheView", nullptr, nullptr, -1000., -60., 250., 30. },
   { "AcrossTheButtons", "wdwMainMenu", "btnOptions", -400., 0., 250., 0. },
   { "AcrossTheLogo", "wdwBG", "imgLogo", -400., 20., 250., -15. },
   { "AlongTheVersionLine", "wdwBG", "txtBG", -400., 0., 250., 0. },
   /* Its trail lies across the view's diagonal, boxed in several parts
    * apart from the ship's. */
   { "SteeplyAcrossTheView", nullptr, nullptr, -700., -450., 220., 140. },
   /* Ships drawn from models, which test depth, over the sky and under the
    * text of a window. */
   { "AModelThroughTheView", nullptr, nullptr, -1000., -60., 250., 30., "Lanner" },
   { "AModelAlongTheVersionLine", "wdwBG", "txtBG", -400., 0., 250., 0., "Skiff" },
   /* Ships taking off and landing are drawn smaller than their cells: big
    * ones sit still beside the buttons, where no trail's box covers them. */
   { "TakingOffBesideTheButtons", nullptr, nullptr, -700., -60., 0., 0., "Aerie", 1 },
   { "LandingBesideTheButtons", nullptr, nullptr, 700., 60., 0., 0., "Regent", -1 },
   { "AModelTakingOffUnderTheVersionLine", "wdwBG", "txtBG", -100., 0., 40., 0., "Lanner", 1 },
   { "AModelLandingBesideTheButtons", nullptr, nullptr, 600., -40., 30., 10., "Skiff", -1 },
};

class GameMenuFlyBy : public ::testing::TestWithParam<FlyPath> {};

TEST_P( GameMenuFlyBy, ShipsAreDrawnWhereTheyMoveAndTheScreenMatchesAWholeFrame )
{
   flyPath = &GetParam();
   fly     = FlyBy{};
   playScript( flyByScript );
   ASSERT_STREQ( game_failure(), "" );
   EXPECT_EQ( fly.compared, 6 );
   /* Tolerance: none. */
   EXPECT_EQ( fly.differ, 0 );
   EXPECT_EQ( fly.depthDiffer, 0 );
   /* The software renderer shows part of a frame, so nearly all the frames
    * between the checks were drawn only where the ship moved, each part
    * started from the sky kept since the last whole frame. */
   int                 drawn = presents - fly.presentsBefore - fly.compared;
   const RenderCounts *now   = render_counts();
   if ( gl_screen.caps & OPENGL_PRESENT_PART ) {
      EXPECT_GE( partial - fly.partialBefore, drawn * 4 / 5 ) << "of " << drawn;
      EXPECT_EQ( now->sky_copies - fly.countsBefore.sky_copies,
                 now->boxes - fly.countsBefore.boxes );
      /* Some were drawn in several parts, each leaving out the ship, its
       * trail's segments and the blast where they could not reach it. */
      EXPECT_GT( now->boxes - fly.countsBefore.boxes, now->parts - fly.countsBefore.parts );
      /* Drawn again only after each whole frame of the checks. */
      EXPECT_LE( now->sky_kept - fly.countsBefore.sky_kept, (unsigned)fly.compared + 1 );
      EXPECT_GT( now->sky_kept - fly.countsBefore.sky_kept, 0u );
      /* Only parts that a model reaches, or reached a frame before, start
       * on a clear depth buffer; the rest copy the sky alone. */
      unsigned int depth = now->sky_depth - fly.countsBefore.sky_depth;
      if ( !fly.model )
         EXPECT_EQ( depth, 0u );
      else {
         EXPECT_GT( depth, 0u );
         EXPECT_LT( depth, now->sky_copies - fly.countsBefore.sky_copies );
      }
   }
}

INSTANTIATE_TEST_SUITE_P( GameMenu, GameMenuFlyBy, ::testing::ValuesIn( flyPaths ),
                          []( const ::testing::TestParamInfo<FlyPath> &info ) {
                             return std::string( info.param.name );
                          } );

/* What the script of a ship under the menu's window saw. */
struct UnderWindow {
   double x, y;       /* the world point the ship starts from */
   int    start;      /* game frame it started at */
   int    stillAt;    /* game frame the frames went still, 0 before */
   int    drawnAfter; /* frames drawn since */
} under;

/*
 * A ship is moved slowly along under the button window, which is drawn
 * opaque over everything: once the trail of its jump there has faded, the
 * frames go still although it moves, and stay so.
 */
void underWindowScript( void )
{
   int drawn = previousDrawn();
   if ( game.stage > 0 ) {
      /* Five pixels a second (the menu's zoom is a half), whatever its AI wants. */
      double t = (double)( game.frames - under.start ) / game_seconds( 1. );
      placeShip( pilot_stack[0], under.x + 10. * t, under.y );
   }
   switch ( game.stage ) {
   case 0:
      if ( !menuReady() )
         return;
      if ( !( gl_screen.caps & OPENGL_PRESENT_PART ) || array_size( pilot_stack ) == 0 ) {
         quit = 1;
         return;
      }
      widgetWorld( "wdwMainMenu", "btnCredits", &under.x, &under.y );
      under.x -= 40.;
      under.start = game.frames;
      game_nextStage();
      break;
   case 1:
      if ( watch.skippedRun >= 2 ) {
         under.stillAt = game.frames;
         game_nextStage();
      } else if ( game.frames - under.start > game_seconds( 15. ) )
         game_fail( "frames kept being drawn for a ship under a window" );
      break;
   case 2:
      under.drawnAfter += drawn;
      if ( game.frames - under.stillAt >= game_seconds( 2. ) )
         quit = 1;
      break;
   }
}

TEST( GameMenu, ShipUnderAnOpaqueWindowLeavesTheFramesOut )
{
   under = UnderWindow{};
   playScript( underWindowScript );
   ASSERT_STREQ( game_failure(), "" );
   if ( gl_screen.caps & OPENGL_PRESENT_PART )
      EXPECT_GT( under.stillAt, 0 );
   EXPECT_EQ( under.drawnAfter, 0 );
}

/* Notes whether the menu's windows are up, and quits once they are. */
int menuWindows = 0;
void windowsScript( void )
{
   if ( menu_isOpen( MENU_MAIN ) && game.frames > game_seconds( 1. ) ) {
      menuWindows = window_exists( "wdwMainMenu" ) && window_exists( "wdwBG" );
      quit        = 1;
   } else if ( game.frames > game_seconds( 30. ) )
      game_fail( "the main menu never opened" );
}

/* A run that quit at the main menu leaves none of it to the next run in
 * the same process: the second opens its main menu with its windows. */
TEST( GameMenu, SecondRunAfterQuittingAtTheMenuOpensItAgain )
{
   for ( int run = 0; run < 2; run++ ) {
      menuWindows = 0;
      game_run( windowsScript );
      ASSERT_STREQ( game_failure(), "" ) << "run " << run;
      EXPECT_EQ( menuWindows, 1 ) << "run " << run;
   }
}

/* The centre of a widget of the main menu in window pixels from the top left. */
void widgetCentre( const char *window, const char *widget, int *x, int *y )
{
   unsigned int wid = window_get( window );
   Window      *w   = window_wget( wid );
   Widget      *wgt = window_getwgt( wid, widget );
   *x = *y = -1;
   if ( w == NULL || wgt == NULL )
      return;
   *x = w->x + wgt->x + wgt->w / 2;
   *y = gl_screen.logical_h - ( w->y + wgt->y + wgt->h / 2 );
}

void hoverOptions( void )
{
   int x, y;
   widgetCentre( "wdwMainMenu", "btnOptions", &x, &y );
   game_mouseMove( x, y );
}

void focusNext( void )
{
   game_tap( SDLK_TAB );
}

void retitle( void )
{
   window_modifyText( window_get( "wdwBG" ), "txtBG", "A different version line" );
}

/* The one ship left in the system, put in the middle of the view. */
void shipIntoView( void )
{
   if ( array_size( pilot_stack ) > 0 )
      placeShip( pilot_stack[0], camera_X, camera_Y );
}

/*
 * Pacing.  The menu's frames are shown in part or left out, never by a
 * swap, and under Xvfb the swap interval does not take at all: asking for
 * vsync must leave them paced by the frame cap.  Measured on the processor
 * clock: the share of game time the process spends on the processor over
 * two spans of the menu, one as the game started and one after vsync was
 * ticked in the options the other way.  Sound is off, so that no thread
 * works to the wall clock beside the loop.
 */
struct Pacing {
   int    span;      /* Spans measured so far. */
   double share[2];  /* Processor time over game time, per span. */
   int    frames[2]; /* Frames per span. */
   int    vsync[2];  /* Vsync asked for, per span. */
   double gameStart, cpuStart;
} pacing;

const double PACING_SPAN_S      = 3.;   /* Game seconds a span lasts, */
const int    PACING_SPAN_FRAMES = 4000; /* or frames, if fewer. */

double processorSeconds( void )
{
   struct timespec ts;
   clock_gettime( CLOCK_PROCESS_CPUTIME_ID, &ts );
   return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void pacingScript( void )
{
   previousDrawn();
   switch ( game.stage ) {
   case 0:
      /* The pack's images are judged on a thread of their own, past the
       * first menu frames when a cache is new: its processor time is not
       * the menu's. */
      if ( menuReady() && !gl_texJudgeBusy() )
         game_nextStage();
      break;
   case 1: /* Once still, a span starts, on the processor clock (from the next frame). */
      if ( watch.skippedRun < 2 ) {
         if ( game.frames > game_seconds( 30. ) )
            game_fail( "no still stretch at the menu" );
         return;
      }
      if ( pacing.span == 1 )
         conf.vsync = !conf.vsync; /* As the options' OK applies it. */
      pacing.vsync[pacing.span] = conf.vsync;
      game_processorClock       = 1;
      game_nextStage();
      break;
   case 2:
      if ( game.frames == 1 ) {
         pacing.gameStart = game_time();
         pacing.cpuStart  = processorSeconds();
         return;
      }
      if ( game_time() - pacing.gameStart < PACING_SPAN_S && game.frames < PACING_SPAN_FRAMES )
         return;
      pacing.share[pacing.span] =
         ( processorSeconds() - pacing.cpuStart ) / ( game_time() - pacing.gameStart );
      pacing.frames[pacing.span] = game.frames - 1;
      game_processorClock        = 0;
      if ( ++pacing.span == 2 )
         quit = 1;
      else
         game.stage = 1;
      break;
   }
}

TEST( GameMenu, VsyncThatCannotTakeLeavesTheMenuPacedByTheCap )
{
   const struct {
      const char *conf;
   } sessions[] = {
      { "nosound = true\nmaxfps = 60\n" },
      { "nosound = true\nmaxfps = 60\nvsync = true\n" },
   };
   PlayerConf saved = conf;
   int        limit = game.limit;
   game.limit       = 3 * PACING_SPAN_FRAMES + game_seconds( 60. );
   for ( const auto &c : sessions ) {
      std::string home = testutil_tmpdir();
      testutil_writeFile( home + "/config/kelvaran/conf.lua", c.conf );
      pacing  = Pacing{};
      watch   = MenuWatch{};
      realOps = nullptr;
      game_run( pacingScript, home );
      render_setOps( NULL );
      space_spawn = 1;
      ASSERT_STREQ( game_failure(), "" );
      ASSERT_EQ( pacing.span, 2 );
      EXPECT_EQ( gl_screen.caps & OPENGL_VSYNC, 0 ) << "the swap interval took under Xvfb";
      int    asked  = pacing.vsync[0] ? 0 : 1;
      double capped = pacing.share[1 - asked], vsync = pacing.share[asked];
      ASSERT_TRUE( pacing.vsync[asked] && !pacing.vsync[1 - asked] );
      /* Capped, the menu sleeps most of its time (which is what tells a
       * spinning loop apart), at the cap's rate; with vsync asked for, it
       * does the same (give or take a hundredth of a core: both spend a
       * few thousandths, where a ratio alone is noise). */
      EXPECT_LT( capped, 0.5 ) << c.conf;
      EXPECT_LT( vsync, 1.5 * capped + 0.01 ) << c.conf << vsync << " against " << capped;
      for ( int i = 0; i < 2; i++ )
         EXPECT_NEAR( pacing.frames[i] / PACING_SPAN_S, 60., 6. ) << c.conf << i;
   }
   conf       = saved;
   game.limit = limit;
}

const MenuChange changes[] = {
   { "mouse over a button", hoverOptions, 1 },
   { "focus moved by a key", focusNext, 1 },
   { "a window's text changed", retitle, 0 },
   { "a ship flown into view", shipIntoView, 0 },
};

class GameMenuChange : public ::testing::TestWithParam<MenuChange> {};

TEST_P( GameMenuChange, IsDrawnByTheNextFrame )
{
   playChange( &GetParam(), 1, 0. );
   ASSERT_STREQ( game_failure(), "" );
   EXPECT_GT( watch.differ, 0 ) << GetParam().name << " shows on screen";
}

INSTANTIATE_TEST_SUITE_P( GameMenu, GameMenuChange, ::testing::ValuesIn( changes ),
                          []( const ::testing::TestParamInfo<MenuChange> &info ) {
                             std::string n;
                             for ( const char *c = info.param.name; *c != '\0'; c++ )
                                if ( isalnum( (unsigned char)*c ) )
                                   n += *c;
                             return n;
                          } );

} // namespace
