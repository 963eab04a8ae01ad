/*
 * The whole-game harness itself: a session of frames of several update
 * steps runs all of the game time it simulates in steps no longer than a
 * one-step frame's, drops no frame, and counts its waits in frames of that
 * length; every session starts its loop from the same seed.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string>
#include <sys/stat.h>

#include "game_harness.h"
#include "hook.h"
#include "qorv.h"
#include "rng.h"
#include "testutil.h"

namespace {

struct Session {
   int    steps;   /* Update steps run since the hook was added. */
   double dt_sum;  /* Their game time. */
   double dt_max;  /* The longest of them. */
   double start;   /* game_time() when the hook was added. */
   double elapsed; /* game_time() since then, at the end. */
   int    frames;  /* Frames since then, at the end. */
   double dt_mod;  /* The game speed when the count started. */
   int    held;    /* It was the same at the end. */
   int    counted;     /* steps, when the count ended. */
   double counted_sum; /* dt_sum, when the count ended. */
} run;

int onUpdate( void *data, const HookParam *param, int claims )
{
   (void)data;
   /* A native hook is called in both passes of a raise: count the last one. */
   if ( claims != 0 || param == NULL || param[0].type != HOOK_PARAM_NUMBER )
      return 0;
   run.steps++;
   run.dt_sum += param[0].u.num;
   run.dt_max = fmax( run.dt_max, param[0].u.num );
   return 0;
}

void script( void )
{
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Stepper" ) ) {
         hook_addCallback( onUpdate, NULL, "update" );
         game_nextStage();
      }
      break;
   case 1:
      /* game_newGame returns half a second into space with no window
       * open: the start is over (the dialogues and their sleeps, the ship's
       * speed taking hold), so the count starts at once; a change of speed
       * while it runs fails the test (run.held).  The updates of this
       * frame run after the script: they count. */
      if ( game.frames == 1 ) {
         run.steps  = 0;
         run.dt_sum = run.dt_max = 0.;
         run.start  = game_time();
         run.dt_mod = dt_mod;
         game_nextStage();
      }
      break;
   case 2:
      /* The updates of this frame have not run yet: they do not count. */
      if ( game.frames == game_seconds( 2. ) ) {
         run.frames  = game.frames;
         run.elapsed = game_time() - run.start;
         /* The frame that quits still updates: those steps are not counted. */
         run.counted     = run.steps;
         run.counted_sum = run.dt_sum;
         run.held    = dt_mod == run.dt_mod;
         quit        = 1;
      }
      break;
   }
}

class GameHarness : public ::testing::TestWithParam<int> {};

TEST_P( GameHarness, FramesOfSeveralStepsSimulateAllTheirTimeInShortSteps )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   const int     n = GetParam();
   GameFrameStep step( n );
   ASSERT_EQ( game_updatesPerFrame, n );
   run        = Session{};
   game.limit = game_seconds( 120. );
   game_run( script );
   ASSERT_EQ( game.stage, 2 ) << "the session never reached space: " << game_failure();
   ASSERT_GT( run.frames, 0 ) << "the session ended before its two seconds";
   ASSERT_TRUE( run.held ) << "the game speed changed while the steps were counted";
   /* Two seconds of game time, whatever the step. */
   EXPECT_NEAR( run.frames * game_frameSeconds(), 2., GAME_FRAME * n );
   EXPECT_NEAR( run.elapsed, run.frames * n * GAME_FRAME, 1e-6 );
   /* Every frame ran all its steps (none was dropped as a stall), none
    * longer than a one-step frame at full speed, and together as long as
    * the frames at the ship's speed. */
   double frame_dt  = run.dt_mod * n * GAME_FRAME;
   int    per_frame = ( frame_dt <= GAME_FRAME ) ? 1 : (int)ceil( frame_dt / GAME_FRAME );
   EXPECT_EQ( run.counted, run.frames * per_frame ) << "ship speed " << run.dt_mod;
   EXPECT_LE( run.dt_max, GAME_FRAME );
   EXPECT_NEAR( run.counted_sum, run.elapsed * run.dt_mod, 1e-6 );
}

INSTANTIATE_TEST_SUITE_P( Steps, GameHarness, ::testing::Values( 1, 2, 7 ) );

/* The step holds while its object lives, within what the loop takes whole. */
TEST( GameHarnessStep, IsBoundedAndRestored )
{
   ASSERT_EQ( game_updatesPerFrame, 1 );
   {
      GameFrameStep outer( 2 );
      EXPECT_EQ( game_updatesPerFrame, 2 );
      EXPECT_EQ( game_seconds( 1. ), 15 );
      {
         GameFrameStep inner( 50 );
         EXPECT_EQ( game_updatesPerFrame, 7 ); /* 8 steps would be a dropped frame. */
         EXPECT_LT( game_frameSeconds(), QORV_SKIP_FRAME );
      }
      EXPECT_EQ( game_updatesPerFrame, 2 );
      GameFrameStep none( 0 );
      EXPECT_EQ( game_updatesPerFrame, 1 );
   }
   EXPECT_EQ( game_updatesPerFrame, 1 );
   EXPECT_EQ( game_seconds( 1. ), 30 );
}

/* What the game's generator gives when the loop's first frame starts. */
uint32_t drawn = 0;

void drawScript( void )
{
   drawn = randint();
   quit  = 1;
}

/* The loop starts every run from the same seed, whatever the start-up drew
 * (it reads the system's entropy).  The GL driver's shader cache is the
 * build's, shared by every test. */
TEST( GameHarnessSeed, TheLoopStartsFromTheSameSeed )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   game_run( drawScript );
   rng_seed( 20261215 );
   EXPECT_EQ( drawn, randint() );
   const char *cache = getenv( "MESA_SHADER_CACHE_DIR" );
   ASSERT_NE( cache, nullptr );
   EXPECT_EQ( std::string( cache ).rfind( KELVARAN_TEST_CACHE_DIR, 0 ), 0u ) << cache;
   struct stat st;
   EXPECT_TRUE( stat( cache, &st ) == 0 && S_ISDIR( st.st_mode ) ) << cache;
}

} // namespace
