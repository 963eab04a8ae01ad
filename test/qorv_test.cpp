#include <gtest/gtest.h>

#include <filesystem>
#include <math.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "array.h"
#include "conf.h"
#include "hook.h"
#include "menu.h"
#include "opengl.h"
#include "player.h"
#include "qorv.h"
#include "testutil.h"
#include "weapon.h"

namespace {

std::vector<double> steps;
void                recordStep( double dt ) { steps.push_back( dt ); }

/* A scripted monotonic clock and a sleep recorder. */
std::vector<double> clock_times;
size_t              clock_pos = 0;
double              slept     = 0.;
int                 fakeMonotonic( struct timespec *ts )
{
   double t    = clock_times[clock_pos < clock_times.size() ? clock_pos++
                                                            : clock_pos - 1];
   ts->tv_sec  = (time_t)floor( t );
   ts->tv_nsec = (long)llround( ( t - floor( t ) ) * 1e9 );
   return 0;
}
Uint32 fakeTicks( void ) { return 0; }
void   fakeSleep( double s ) { slept += s; }

class Frame : public ::testing::Test {
protected:
   void SetUp( void ) override
   {
      steps.clear();
      fps_skipped    = 0;
      dt_mod         = 1.;
      qorv_time      = 0;
      qorv_remainder = 0.;
      qtime_enable   = 1;
      hook_time_accum = 0;
      paused = player_paused = 0;
   }
   void TearDown( void ) override
   {
      qorv_setClock( NULL );
      hook_cleanup();
   }
};

} // namespace

TEST_F( Frame, UpdateSplit )
{
   struct {
      double rdt, dtmod;
      int    skipped_before;
      int    nsteps;
      double step;
      int    skipped_after;
   } cases[] = {
      { 0.01, 1., 0, 1, 0.01, 0 },              /* Short frame: one step. */
      { 1. / 30., 1., 0, 1, 1. / 30., 0 },      /* Exactly 1/30: still one. */
      { 0.1, 1., 0, 3, 0.1 / 3., 0 },           /* ceil(3) equal steps. */
      { 0.1, 2., 0, 6, 0.2 / 6., 0 },           /* Scaled time counts. */
      { 0.5, 1., 0, 0, 0., 1 },                 /* Overlong: skipped once, */
      { 0.5, 1., 1, 15, 0.5 / 15., 0 },         /* but not twice in a row. */
      { 0.26, 0.25, 0, 0, 0., 1 },              /* Real time decides the skip. */
      { 0.2, 0.25, 0, 2, 0.025, 0 },            /* 0.05 s scaled: two steps. */
   };
   for ( const auto &c : cases ) {
      steps.clear();
      dt_mod      = c.dtmod;
      fps_skipped = c.skipped_before;
      int n       = qorv_updateSplit( c.rdt, c.dtmod * c.rdt, recordStep );
      EXPECT_EQ( n, c.nsteps ) << c.rdt << " " << c.dtmod;
      ASSERT_EQ( (int)steps.size(), c.nsteps );
      for ( double s : steps )
         EXPECT_NEAR( s, c.step, 1e-12 );
      EXPECT_EQ( fps_skipped, c.skipped_after );
   }
}

TEST_F( Frame, UpdateSplitStopsOnceTheOwedTimeIsDone )
{
   /* Time compression dropped the factor from 4 to 1 during the frame: the
    * frame owes 0.1 s, not the 0.4 s measured before. */
   dt_mod = 1.;
   int n  = qorv_updateSplit( 0.1, 0.4, recordStep );
   EXPECT_EQ( n, 4 ); /* Steps of 1/30 s: the fourth passes 0.1. */
   double sum = 0.;
   for ( double s : steps )
      sum += s;
   EXPECT_GT( sum, 0.1 );
   EXPECT_LT( sum - steps.back(), 0.1 + 1e-12 );
}

TEST_F( Frame, GameClockKeepsItsRemainder )
{
   struct {
      double  dt;
      int     enabled;
      int64_t time;
      double  remainder;
      int64_t accum;
   } cases[] = {
      /* The step's end hands the clock's advance to the date hooks (none
       * without a player), so nothing is left gathered after a step. */
      { 1e-6, 1, 0, 0.75, 0 },     /* 0.75 units: nothing yet, */
      { 1e-6, 1, 1, 0.5, 0 },      /* the second step adds one. */
      { 1., 1, 750001, 0.5, 0 },
      { 0., 1, 750001, 0.5, 0 }, /* dt 0 still runs the step. */
      { 1., 0, 750001, 0.5, 0 }, /* Clock stopped. */
   };
   for ( const auto &c : cases ) {
      qtime_enable = c.enabled;
      update_routine( c.dt );
      EXPECT_EQ( qorv_time, c.time ) << c.dt;
      EXPECT_NEAR( qorv_remainder, c.remainder, 1e-6 );
      EXPECT_EQ( hook_time_accum, c.accum );
      EXPECT_EQ( hook_atomic, 0 ); /* Every step leaves the queue closed. */
   }
}

TEST_F( Frame, FrameCapSleepsTheRestOfTheFrame )
{
   struct {
      int    vsync, maxfps;
      int    swapped, waits; /* The frame was shown by a swap; swaps wait. */
      double frame;          /* Measured frame length. */
      double sleep;
   } cases[] = {
      { 0, 60, 1, 0, 0.005, 1. / 60. - 0.005 },
      { 0, 0, 1, 0, 0.005, 0. },
      { 0, 60, 1, 0, 0.02, 0. },
      /* Vsync replaces the sleep only after a swap that waits. */
      { 1, 60, 1, 1, 0.005, 0. },
      { 1, 60, 1, 0, 0.005, 1. / 60. - 0.005 }, /* The interval did not take. */
      { 1, 60, 0, 1, 0.005, 1. / 60. - 0.005 }, /* Shown in part, or left out. */
      { 1, 0, 0, 0, 0.005, 0. },
      /* Vsync ticked off while the swaps still wait: the cap again. */
      { 0, 60, 1, 1, 0.005, 1. / 60. - 0.005 },
   };
   PlayerConf saved = conf;
   glInfo     screen = gl_screen;
   for ( const auto &c : cases ) {
      conf.vsync     = c.vsync;
      conf.maxfps    = c.maxfps;
      clock_times    = { 10., 10. + c.frame };
      clock_pos      = 0;
      slept          = 0.;
      QorvClock fake = { fakeMonotonic, fakeTicks, fakeSleep };
      qorv_setClock( &fake );
      fps_init();
      gl_screen.swaps += c.swapped;
      gl_screen.swap_waits = c.waits;
      dt_mod = 2.;
      fps_control();
      EXPECT_NEAR( real_dt, c.frame, 1e-9 );
      EXPECT_NEAR( game_dt, 2. * c.frame, 1e-9 );
      EXPECT_NEAR( slept, c.sleep, 1e-9 ) << c.vsync << c.swapped << c.waits;
   }
   gl_screen = screen;
   conf      = saved;
}

namespace {

/* A simulated clock: time passes only through frame work and sleeps, and
 * every sleep oversleeps a little, as a real one does. */
double simNow        = 0.;
double simOversleep  = 0.;
int    simMonotonic( struct timespec *ts )
{
   ts->tv_sec  = (time_t)floor( simNow );
   ts->tv_nsec = (long)llround( ( simNow - floor( simNow ) ) * 1e9 );
   return 0;
}
void simSleep( double s ) { simNow += s + simOversleep; }

} // namespace

TEST_F( Frame, FrameCapHoldsTheRateAndTheCounterShowsIt )
{
   struct {
      int                 maxfps;
      std::vector<double> work; /* Frame work in turn, seconds. */
      double              oversleep;
      double              rate; /* Frames per second expected. */
   } cases[] = {
      { 60, { 0.005 }, 0., 60. },
      { 60, { 0.002, 0.012 }, 0.0003, 60. }, /* Uneven work, late wake-ups. */
      { 30, { 0.010, 0.001 }, 0.001, 30. },
      /* A frame held up now and then is made up by the ones after it. */
      { 60, { 0.005, 0.005, 0.005, 0.005, 0.005, 0.005, 0.005, 0.005, 0.04 }, 0.,
        60. },
      { 60, { 0.025 }, 0., 40. }, /* Too slow for the cap. */
      { 0, { 0.004, 0.006 }, 0., 200. }, /* No cap: never sleeps. */
   };
   PlayerConf saved = conf;
   for ( const auto &c : cases ) {
      conf.vsync     = 0;
      conf.maxfps    = c.maxfps;
      simNow         = 100.;
      simOversleep   = c.oversleep;
      QorvClock fake = { simMonotonic, fakeTicks, simSleep };
      qorv_setClock( &fake );
      fps_init();
      fps_dt = fps_cur = fps = 0.;
      const int frames     = 900;
      double    start      = 0.;
      for ( int i = 0; i < frames + 1; i++ ) {
         fps_control();
         if ( i == 0 )
            start = simNow; /* Rate from the first frame's deadline on. */
         else
            fps_count( real_dt );
         simNow += c.work[i % c.work.size()];
      }
      fps_control();
      double rate = frames / ( simNow - start );
      EXPECT_NEAR( rate, c.rate, c.rate * 0.02 ) << c.maxfps << " " << c.work.back();
      /* The counter shows the rate presented, not the rate of the work. */
      EXPECT_NEAR( fps, c.rate, c.rate * 0.02 ) << c.maxfps << " " << c.work.back();
   }
   conf = saved;
}

TEST_F( Frame, FrameCapStartsAnewAfterAStall )
{
   /* A frame half a second late is not followed by a burst of unslept
    * frames: the next one sleeps a whole period again. */
   PlayerConf saved = conf;
   conf.vsync       = 0;
   conf.maxfps      = 60;
   simNow           = 100.;
   simOversleep     = 0.;
   QorvClock fake   = { simMonotonic, fakeTicks, simSleep };
   qorv_setClock( &fake );
   fps_init();
   fps_control();
   simNow += 0.5;
   fps_control(); /* Late: no sleep. */
   double before = simNow;
   simNow += 0.001;
   fps_control();
   EXPECT_NEAR( simNow - before, 1. / 60., 1e-9 );
   conf = saved;
}

TEST_F( Frame, PauseNestsNotAndUnpauseClearsThePlayersMark )
{
   pause_game();
   player_paused = 1;
   pause_game(); /* Already paused: the player's mark stays. */
   EXPECT_EQ( player_paused, 1 );
   unpause_game();
   EXPECT_EQ( paused, 0 );
   EXPECT_EQ( player_paused, 0 );
   unpause_game();
   EXPECT_EQ( paused, 0 );
}

TEST_F( Frame, QuitEventEndsPolling )
{
   /* On the bare main menu a quit request quits without asking. */
   quit      = 0;
   menu_open = MENU_MAIN;
   SDL_Event ev;
   ev.type = SDL_QUIT;
   EXPECT_EQ( qorv_handleEvent( &ev ), 1 );
   EXPECT_EQ( quit, 1 );
   quit      = 0;
   menu_open = 0;
}

TEST_F( Frame, DestroyedProjectilesAreAllRemoved )
{
   const int removed[] = { 0, 1, 1, 0, 1 };
   for ( int r : removed ) {
      Weapon *w = (Weapon *)calloc( 1, sizeof( Weapon ) );
      w->flags  = r ? WEAPON_FLAG_DESTROYED : 0;
      if ( wbackLayer == NULL )
         wbackLayer = array_create( Weapon * );
      array_push_back( &wbackLayer, w );
   }
   EXPECT_EQ( weapons_purgeLayer( &wbackLayer ), 3 );
   EXPECT_EQ( array_size( wbackLayer ), 2 );
   for ( int i = 0; i < array_size( wbackLayer ); i++ )
      EXPECT_EQ( wbackLayer[i]->flags & WEAPON_FLAG_DESTROYED, 0u );
   weapon_clear();
}

TEST_F( Frame, HooksRaisedDuringAStepAreQueued )
{
   /* Raises are queued only while the player has a ship; it is never looked into. */
   Pilot ship = {};
   player.p    = &ship;
   hook_atomic = 1;
   HookParam h[2];
   h[0].type  = HOOK_PARAM_NUMBER;
   h[0].u.num = 3.;
   h[1].type  = HOOK_PARAM_SENTINEL;
   hooks_runParam( "land", h );
   hooks_run( "safe" );
   ASSERT_NE( hook_queue, nullptr );
   EXPECT_STREQ( hook_queue->stack, "land" );
   EXPECT_EQ( hook_queue->hparam[0].u.num, 3. );
   EXPECT_EQ( hook_queue->hparam[1].type, HOOK_PARAM_SENTINEL );
   ASSERT_NE( hook_queue->next, nullptr );
   EXPECT_STREQ( hook_queue->next->stack, "safe" );
   /* Without a player the closing queue is emptied without running. */
   player.p = NULL;
   hook_exclusionEnd( 0. );
   EXPECT_EQ( hook_queue, nullptr );
   EXPECT_EQ( hook_atomic, 0 );
}

TEST( Program, HelpAndVersionExitAtOnce )
{
   std::string home = testutil_tmpdir();
   GameRun     r    = testutil_runGame( { "-h" }, home, NULL );
   EXPECT_EQ( r.status, 0 ) << r.err;
   EXPECT_EQ( r.out.rfind( " Kelvaran v0.12.0 (linux-x86_64)\n", 0 ), 0u );
   EXPECT_NE( r.out.find( std::string( "Usage: " ) + KELVARAN_BINARY +
                          " [OPTIONS] [DATA]\nOptions are:\n" ),
              std::string::npos );
   EXPECT_NE( r.out.find( "   -v, --version         print the version and "
                          "exit\n" ),
              std::string::npos );
   r = testutil_runGame( { "--version" }, home, NULL );
   EXPECT_EQ( r.status, 0 );
   EXPECT_EQ( r.out.find( "Usage" ), std::string::npos );
}

TEST( Program, RunsUntilAQuitEvent )
{
   ASSERT_TRUE( testutil_requireDisplay() );
   std::string home = testutil_tmpdir();
   GameRun     r    = testutil_runGame( {}, home, "Reached main menu" );
   EXPECT_EQ( r.status, 0 ) << r.out << r.err;
   EXPECT_EQ( r.out.rfind( " Kelvaran v0.12.0 (linux-x86_64)\n", 0 ), 0u );
   /* The bundled pack starts without a single warning. */
   EXPECT_EQ( r.err.find( "Warning:" ), std::string::npos ) << r.err;
   std::string cdir = home + "/config/kelvaran/";
   std::string wdir = home + "/data/kelvaran/";
   const std::string lines[] = {
      "Loaded configuration: " + cdir + "conf.lua\n",
      "Read locations, searched in order:\n    " + wdir + "\n",
      "Write location: " + wdir + "\n\n", "Reached main menu\n" };
   for ( const auto &l : lines )
      EXPECT_NE( r.out.find( l ), std::string::npos ) << l;

   /* The file start-up created empty is written back whole at exit. */
   std::string conf = testutil_readFile( cdir + "conf.lua" );
   EXPECT_EQ( conf.rfind( "-- Kelvaran configuration file\n\n-- START "
                          "GENERATED SECTION\n",
                          0 ),
              0u );
   EXPECT_NE( conf.find( "accel = { type = \"keyboard\", mod = \"any\", key "
                         "= \"W\" }\n" ),
              std::string::npos );
   EXPECT_EQ( testutil_readFile( cdir + "conf.lua.backup" ), "" );

   /* The log begins with the lines logged before it opened. */
   std::string log = testutil_readFile( wdir + "logs/stdout.txt" );
   EXPECT_EQ( log.rfind( " Kelvaran v0.12.0 (linux-x86_64)\n", 0 ), 0u );
   EXPECT_NE( log.find( "Reached main menu" ), std::string::npos );
   int dated = 0;
   for ( const auto &e : std::filesystem::directory_iterator( wdir + "logs" ) )
      if ( e.path().filename().string().find( "_stdout.txt" ) != std::string::npos )
         dated++;
   EXPECT_EQ( dated, 1 );
}

TEST_F( Frame, TimeCompressionFollowsThePlayersState )
{
   Ship  ship  = {};
   Pilot pilot = {};
   Solid body  = {};
   pilot.solid          = &body;
   ship.time_mod        = 1.;
   pilot.ship           = &ship;
   pilot.stats.time_mod = 1.;
   PlayerConf saved     = conf;
   conf.dt_mod          = 1.;
   player_cleanup();
   player.p      = &pilot;
   player.tc_max = 11.;
   real_dt       = 0.5;
   struct {
      int    autonav, rampdown, disabled;
      double accum, dtimer;
      double tc_before, tc_after;
   } cases[] = {
      { 1, 0, 0, 0., 0., 1., 2. },    /* Ramps up by (11 - 1) * 0.2 * 0.5. */
      { 1, 0, 0, 0., 0., 10.5, 11. }, /* Never beyond tc_max. */
      { 1, 1, 0, 0., 0., 3., 2. },    /* Ramps down by tc_down * dt, */
      { 1, 1, 0, 0., 0., 1.2, 1. },   /* not below the base. */
      { 0, 0, 0, 0., 0., 3., 3. },    /* No autonav: unchanged. */
      { 0, 0, 1, 0.5, 30., 7., 1. },  /* Just disabled: the base. */
      { 0, 0, 1, 2., 30., 7., 9.5 },  /* Long disable: speeds up, */
      { 0, 0, 1, 2., 30., 9.5, 10. }, /* at most to 10; */
      { 0, 0, 1, 2., 13., 7., 4.5 },  /* near its end: slows down. */
   };
   tc_down = 2.;
   for ( const auto &c : cases ) {
      player.flags[PLAYER_AUTONAV]  = c.autonav;
      tc_rampdown                   = c.rampdown;
      pilot.flags[PILOT_DISABLED]   = c.disabled;
      pilot.dtimer_accum            = c.accum;
      pilot.dtimer                  = c.dtimer;
      tc_mod = dt_mod = c.tc_before;
      qorv_timeCompression();
      EXPECT_DOUBLE_EQ( tc_mod, c.tc_after ) << c.tc_before;
      EXPECT_DOUBLE_EQ( dt_mod, tc_mod );
   }
   /* A dead pilot changes nothing. */
   pilot.flags[PILOT_DEAD] = 1;
   tc_mod = dt_mod = 5.;
   qorv_timeCompression();
   EXPECT_EQ( tc_mod, 5. );
   player.p = NULL;
   conf     = saved;
}

TEST_F( Frame, EmptyOrUnchangedDrawableLeavesTheScreenAlone )
{
   const int sizes[][2] = { { 0, 720 }, { 1280, 0 }, { -1, -1 }, { 0, 0 } };
   for ( const auto &s : sizes )
      EXPECT_EQ( qorv_resizeTo( s[0], s[1] ), 0 );
   /* The same size as the screen record: nothing to redo, a defined result. */
   gl_screen.pixel_w = 1280;
   gl_screen.pixel_h = 720;
   fps_y             = -15.;
   EXPECT_EQ( qorv_resizeTo( 1280, 720 ), 0 );
   EXPECT_EQ( fps_y, -15. );
   gl_screen.pixel_w = gl_screen.pixel_h = 0;
}

TEST( Program, MusicPlaysFromTheStartThroughTheMainMenu )
{
   ASSERT_TRUE( testutil_requireDisplay() );
   std::string home = testutil_tmpdir();
   std::string wav  = home + "/out.wav";
   std::string conf = testutil_waveConf( home, wav );
   ASSERT_FALSE( conf.empty() );
   GameRun r = testutil_runGame( {}, home, "Reached main menu", conf.c_str() );
   ASSERT_EQ( r.status, 0 ) << r.out << r.err;
   EXPECT_EQ( r.err.find( "Sound disabled" ), std::string::npos ) << r.err;
   /* Well over a tenth of a second of stereo music at 44.1 kHz. */
   EXPECT_GT( testutil_loudSamples( testutil_readFile( wav ) ), 8820 );
}

TEST( Program, SecondStartReadsEverythingBack )
{
   ASSERT_TRUE( testutil_requireDisplay() );
   std::string home = testutil_tmpdir();
   std::string file = home + "/config/kelvaran/conf.lua";
   GameRun r = testutil_runGame( { "-W", "1300", "-M" }, home, "Reached main menu" );
   ASSERT_EQ( r.status, 0 ) << r.out << r.err;
   std::string first = testutil_readFile( file );
   ASSERT_NE( first.find( "width = 1300\n" ), std::string::npos );

   /* Edited by hand: a binding, a value, and lines of the user's own. */
   std::string edited = "-- mine above\n" + first + "-- mine below\n";
   const std::string from[] = {
      "accel = { type = \"keyboard\", mod = \"any\", key = \"W\" }",
      "maxfps = 60" };
   const std::string to[] = {
      "accel = { type = \"keyboard\", mod = \"ctrl\", key = \"Up\" }",
      "maxfps = 30" };
   for ( int i = 0; i < 2; i++ ) {
      size_t at = edited.find( from[i] );
      ASSERT_NE( at, std::string::npos );
      edited.replace( at, from[i].size(), to[i] );
   }
   testutil_writeFile( file, edited );
   r = testutil_runGame( {}, home, "Reached main menu" );
   ASSERT_EQ( r.status, 0 ) << r.out << r.err;
   EXPECT_EQ( testutil_readFile( file + ".backup" ), edited );
   std::string second = testutil_readFile( file );
   EXPECT_EQ( second, edited );

   r = testutil_runGame( {}, home, "Reached main menu" );
   ASSERT_EQ( r.status, 0 ) << r.out << r.err;
   EXPECT_EQ( testutil_readFile( file ), second );
}
