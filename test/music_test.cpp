/*
 * The music thread with OpenAL Soft's null backend: loading, the command
 * table, fades, the volume and shut-down.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "data/sound/sound_fixture.h"
#include "music.h"
#include "qlua.h"
#include "sound.h"

namespace {

// Every test gets the sound system started afresh at full volume and closed again afterwards.
// State changes made by the music thread arrive on its own time, so tests go through waitState for
// those and read the state directly only after a command.
class Music : public ::testing::Test {
protected:
   void SetUp( void ) override
   {
      // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
      ASSERT_TRUE( sndtest_soundOn() );
      music_al_volume( 1. );
   }
   void TearDown( void ) override { sound_exit(); }

   /* Waits (at most 3 s) for the thread to reach a state. */
   static bool waitState( MusicState s )
   {
      for ( int i = 0; i < 300 && music_getState() != s; i++ )
         SDL_Delay( 10 );
      // The state is read once more, so a change during the last 10 ms still counts. A state that
      // comes and goes between two polls is missed, so wait only for states that last.
      return music_getState() == s;
   }
};

TEST_F( Music, StartsIdle )
{
   EXPECT_EQ( music_getState(), MUSIC_STATE_IDLE );
   EXPECT_FALSE( music_isPlaying() );
   EXPECT_DOUBLE_EQ( music_getVolumeLog(), 1. );
   music_al_volume( 0.5 );
   // The reading is not linear in the volume set: 1 reads back as 1, but 0.5 as 0.0625. Both are
   // exact in binary, which is why they can be compared this tightly.
   EXPECT_DOUBLE_EQ( music_getVolumeLog(), 1. / 16. );
}

TEST_F( Music, LoadReportsWhatCannotPlay )
{
   // A bare name stands for a file under snd/music with .ogg added, as the message for "nosuch"
   // shows. A name with a leading slash is taken as a whole path, extension included.
   struct {
      const char *name;
      int         ret;
      const char *log;
   } cases[] = {
      { "drift", 0, "" },
      { "/snd/music/harbour.ogg", 0, "" },
      { "nosuch", -1, "Music 'snd/music/nosuch.ogg' not found." },
      { "notogg", -1, "Song 'notogg' does not appear to be a Vorbis bitstream." },
      { "/junk.txt", -1, "Song '/junk.txt' does not appear to be a Vorbis bitstream." },
   };
   for ( const auto &c : cases ) {
      LogCapture log;
      EXPECT_EQ( music_load( c.name ), c.ret ) << c.name;
      EXPECT_TRUE( log.contains( c.log ) ) << log.err();
      double      secs;
      const char *cur = music_current( &secs );
      ASSERT_NE( cur, nullptr ); /* even a failed name is recorded */
      EXPECT_STREQ( cur, c.name );
   }
}

TEST_F( Music, CommandsMoveTheStateAsTabled )
{
   ASSERT_EQ( music_load( "drift" ), 0 );
   // The rows form one sequence, not separate cases: each command starts from the state the row
   // before left, so moving or dropping a row changes what the later ones mean. Resuming a track
   // paused during its fade-in goes to PLAYING, not back to FADEIN.
   struct {
      MusicCommand cmd;
      MusicState   after;
   } steps[] = {
      { MUSIC_CMD_PAUSE, MUSIC_STATE_IDLE },     /* nothing to pause */
      { MUSIC_CMD_FADEOUT, MUSIC_STATE_IDLE },   /* nothing to fade */
      { MUSIC_CMD_PLAY, MUSIC_STATE_FADEIN },
      { MUSIC_CMD_PLAY, MUSIC_STATE_FADEIN },    /* again: no change */
      { MUSIC_CMD_PAUSE, MUSIC_STATE_PAUSED },
      { MUSIC_CMD_RESUME, MUSIC_STATE_PLAYING },
      { MUSIC_CMD_PLAY, MUSIC_STATE_PLAYING },
      { MUSIC_CMD_FADEOUT, MUSIC_STATE_FADEOUT },
      { MUSIC_CMD_PAUSE, MUSIC_STATE_FADEOUT },  /* pause while fading out: nothing */
      { MUSIC_CMD_STOP, MUSIC_STATE_IDLE },
      { MUSIC_CMD_STOP, MUSIC_STATE_IDLE },
   };
   for ( const auto &s : steps ) {
      music_command( s.cmd );
      // There is no wait here, so music_command must have settled the state by the time it
      // returns. The fades must also last longer than the few steps taken during them.
      EXPECT_EQ( music_getState(), s.after ) << "command " << s.cmd;
   }
}

TEST_F( Music, FadesInAndOut )
{
   ASSERT_EQ( music_load( "drift" ), 0 );
   music_command( MUSIC_CMD_PLAY );
   // One second falls inside the fade-in. The bounds below are wide because the exact gain depends
   // on when the thread last ran.
   SDL_Delay( 1000 );
   double g = music_sourceGain();
   EXPECT_GT( g, 0.2 );
   EXPECT_LT( g, 0.9 );
   EXPECT_TRUE( waitState( MUSIC_STATE_PLAYING ) );
   EXPECT_DOUBLE_EQ( music_sourceGain(), 1. );
   music_command( MUSIC_CMD_FADEOUT );
   // A track that is fading out still counts as playing; only the end of the fade brings the state
   // to idle.
   EXPECT_TRUE( music_isPlaying() );
   EXPECT_TRUE( waitState( MUSIC_STATE_IDLE ) );
}

TEST_F( Music, ResumeAfterPlayIsNotSilent )
{
   ASSERT_EQ( music_load( "drift" ), 0 );
   music_command( MUSIC_CMD_PLAY );
   // Stopping right after the start catches the gain near the bottom of the fade-in. RESUME then
   // goes straight to PLAYING with no fade to raise it, so the gain has to be put back to full or
   // the track would run unheard.
   music_command( MUSIC_CMD_STOP );
   ASSERT_EQ( music_getState(), MUSIC_STATE_IDLE );
   music_command( MUSIC_CMD_RESUME );
   EXPECT_EQ( music_getState(), MUSIC_STATE_PLAYING );
   SDL_Delay( 50 );
   EXPECT_DOUBLE_EQ( music_sourceGain(), 1. );
}

TEST_F( Music, HoldAndRepeatNeedTheirConditions )
{
   LogCapture log;
   EXPECT_EQ( music_setRepeat( 1 ), -1 );
   EXPECT_TRUE( log.contains( "Trying to set music on repeat when no music is loaded!" ) );
   ASSERT_EQ( music_load( "drift" ), 0 );
   EXPECT_EQ( music_setRepeat( 1 ), 0 );
   music_setHold( 1 );
   EXPECT_TRUE( music_getHold() );
   // Scheduling a choice lifts the hold at once, not when the 2 seconds are over: no music_update
   // runs in between.
   music_delay( "combat", 2. );
   EXPECT_FALSE( music_getHold() );
   music_choose( "idle" );
   EXPECT_FALSE( music_getHold() );
}

TEST_F( Music, RepeatReplaysTheTrackWhenAChoiceIsDue )
{
   ASSERT_EQ( music_load( "drift" ), 0 );
   ASSERT_EQ( music_setRepeat( 1 ), 0 );
   // The delay counts down by the time given to music_update: after 0.25 of 0.5 seconds nothing
   // plays, and the second 0.25 makes the choice due. These values are exact in binary, so the
   // second call lands on the limit without rounding error.
   music_delay( "idle", 0.5 );
   music_update( 0.25 );
   EXPECT_FALSE( music_isPlaying() );
   music_update( 0.25 );
   EXPECT_EQ( music_getState(), MUSIC_STATE_FADEIN );
}

TEST_F( Music, ShutDownLeavesAStuckThreadItsResources )
{
   LogCapture log;
   ASSERT_EQ( music_load( "drift" ), 0 );
   // The stalled thread cannot answer the request to exit, so sound_exit gives up waiting, logs it
   // and marks the thread as abandoned.
   music_stallThread( 1 );
   sound_exit();
   EXPECT_TRUE( log.contains( "Music thread did not exit when asked, ignoring..." ) );
   EXPECT_TRUE( music_threadAbandoned() );
   /* The thread wakes after shut-down and must find its locks alive. */
   music_stallThread( 0 );
   // Once released, the thread has to run to its own end, which shows as state NONE.
   for ( int i = 0; i < 300 && music_getState() != MUSIC_STATE_NONE; i++ )
      SDL_Delay( 10 );
   EXPECT_EQ( music_getState(), MUSIC_STATE_NONE );
   // Sound must start again even after a thread was abandoned; it also gives TearDown a running
   // system to close.
   ASSERT_EQ( sound_init(), 0 );
}

/* The pack's own chooser, run by the engine in its environment. */
class MusicScript : public Music {
protected:
   void SetUp( void ) override
   {
      // Lua comes up before sound and goes down after it, because the chooser's environment lives
      // in the Lua state.
      lua_init();
      Music::SetUp();
   }
   void TearDown( void ) override
   {
      Music::TearDown();
      lua_exit();
   }
};

TEST_F( MusicScript, ChoosesTracksForSituations )
{
   struct {
      const char *situation;
      const char *track;
   } cases[] = { { "combat", "skirmish" }, { "credits", "harbour" }, { "land", "harbour" } };
   for ( const auto &c : cases ) {
      music_choose( c.situation );
      double secs;
      EXPECT_STREQ( music_current( &secs ), c.track ) << c.situation;
      // No play command is sent: a choice both loads and starts its track. From the second case on
      // it also replaces one that is still playing.
      EXPECT_TRUE( music_isPlaying() );
   }
}

TEST_F( MusicScript, TheEndOfATrackAsksForAnother )
{
   music_choose( "combat" );
   music_command( MUSIC_CMD_FADEOUT );
   // The fade ends on the music thread, but nothing new starts until music_update handles that
   // end.
   ASSERT_TRUE( waitState( MUSIC_STATE_IDLE ) );
   music_update( 0.016 ); /* the "idle" choice runs on this thread */
   EXPECT_TRUE( music_isPlaying() );

   /* Held: the end of the fade-out leaves silence. */
   music_command( MUSIC_CMD_FADEOUT );
   // Setting the hold after the fade has begun is early enough, since it is consulted when the end
   // of the track is handled.
   music_setHold( 1 );
   ASSERT_TRUE( waitState( MUSIC_STATE_IDLE ) );
   music_update( 0.016 );
   EXPECT_FALSE( music_isPlaying() );
}

TEST_F( MusicScript, ScriptErrorsAreReported )
{
   LogCapture log;
   // Nothing restores the table, as TearDown discards this Lua state.
   lua_pushnil( qorvL );
   lua_setglobal( qorvL, "math" ); /* the chooser's random pick now fails */
   music_choose( "ambient" );
   EXPECT_TRUE( log.contains( "Error while choosing music:" ) ) << log.err();
}

TEST_F( MusicScript, RunawayChooserIsStoppedAndMusicGoesOn )
{
   LogCapture log;
   // Unlike the test above, this one chooses again in the same state, so the real table is kept in
   // the registry and put back later.
   lua_getglobal( qorvL, "math" );
   lua_setfield( qorvL, LUA_REGISTRYINDEX, "saved_math" );
   /* The chooser's random pick now never returns. */
   ASSERT_EQ( luaL_dostring( qorvL, "math = { random = function() while true do end end }" ), 0 );
   // This call returns only because the instruction budget cuts the loop off.
   music_choose( "ambient" );
   EXPECT_TRUE( log.contains( "Error while choosing music: " ) ) << log.err();
   EXPECT_TRUE( log.contains( "Script 'snd/music.lua' was stopped in 'choose': it ran past "
                              "its budget of 20000000 instructions." ) )
      << log.err();
   lua_getfield( qorvL, LUA_REGISTRYINDEX, "saved_math" );
   lua_setglobal( qorvL, "math" );
   // The chooser must still work in the environment where it was stopped.
   music_choose( "combat" );
   double secs;
   EXPECT_STREQ( music_current( &secs ), "skirmish" );
}

} // namespace
