#include <gtest/gtest.h>

#include <math.h>
#include <vector>

#include "array.h"
#include "conf.h"
#include "hook.h"
#include "player.h"
#include "qorv.h"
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
      { 1e-6, 1, 0, 0.75, 0 },     /* 0.75 units: nothing yet, */
      { 1e-6, 1, 1, 0.5, 1 },      /* the second step adds one. */
      { 1., 1, 750001, 0.5, 750001 },
      { 0., 1, 750001, 0.5, 750001 }, /* dt 0 still runs the step. */
      { 1., 0, 750001, 0.5, 750001 }, /* Clock stopped. */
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
      double frame; /* Measured frame length. */
      double sleep;
   } cases[] = {
      { 0, 60, 0.005, 1. / 60. - 0.005 },
      { 0, 0, 0.005, 0. },
      { 1, 60, 0.005, 0. },
      { 0, 60, 0.02, 0. },
   };
   PlayerConf saved = conf;
   for ( const auto &c : cases ) {
      conf.vsync     = c.vsync;
      conf.maxfps    = c.maxfps;
      clock_times    = { 10., 10. + c.frame };
      clock_pos      = 0;
      slept          = 0.;
      QorvClock fake = { fakeMonotonic, fakeTicks, fakeSleep };
      qorv_setClock( &fake );
      fps_init();
      dt_mod = 2.;
      fps_control();
      EXPECT_NEAR( real_dt, c.frame, 1e-9 );
      EXPECT_NEAR( game_dt, 2. * c.frame, 1e-9 );
      EXPECT_NEAR( slept, c.sleep, 1e-9 );
   }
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
   quit = 0;
   SDL_Event ev;
   ev.type = SDL_QUIT;
   EXPECT_EQ( qorv_handleEvent( &ev ), 1 );
   EXPECT_EQ( quit, 1 );
   quit = 0;
}

TEST_F( Frame, DestroyedProjectilesAreAllRemoved )
{
   const int removed[] = { 0, 1, 1, 0, 1 };
   for ( int r : removed ) {
      Weapon *w = (Weapon *)calloc( 1, sizeof( Weapon ) );
      w->remove = r;
      if ( wbackLayer == NULL )
         wbackLayer = array_create( Weapon * );
      array_push_back( &wbackLayer, w );
   }
   EXPECT_EQ( weapons_purgeLayer( &wbackLayer ), 3 );
   EXPECT_EQ( array_size( wbackLayer ), 2 );
   for ( int i = 0; i < array_size( wbackLayer ); i++ )
      EXPECT_EQ( wbackLayer[i]->remove, 0 );
   weapon_clear();
}

TEST_F( Frame, HooksRaisedDuringAStepAreQueued )
{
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
   hook_exclusionEnd( 0. );
   EXPECT_EQ( hook_queue, nullptr );
   EXPECT_EQ( hook_atomic, 0 );
}
