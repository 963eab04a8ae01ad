/*
 * Sound effects with OpenAL Soft's null backend, and a real playback through
 * its wave backend (in a child process, which reads its own configuration).
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include "data/sound/sound_fixture.h"
#include "array.h"
#include "camera.h"
#include "music.h"
#include "pilot.h"
#include "player.h"
#include "sound.h"

namespace {

// Checks loading, voices, sources, groups and volume with sound switched on for each test and the
// listener at the origin, then checks real output in a second process. The SoundWave tests come in
// pairs: the parent test calls run_child, which starts this binary again filtered to the child
// test, and an environment variable tells the two sides apart. The child reports through its exit
// status and, for playback, a WAV file that wav_peak scans. Tests that point player.p, pilot_stack
// or the camera at their own locals must undo that before they return.
class Sound : public ::testing::Test {
protected:
   void SetUp( void ) override
   {
      ASSERT_TRUE( sndtest_soundOn() );
      sound_updateListener( 0., 0., 0., 0. );
   }
   void TearDown( void ) override { sound_exit(); }
};

TEST( SoundGain, FollowsTheExponentialRule )
{
   // The positive rows fit 2^(8(x - 1)): 0.5 gives 2^-4 = 1/16 and 0.75 gives 2^-2 = 0.25. At 0
   // the formula would still give 1/256, so zero and below are cases of their own that must be
   // fully silent.
   struct {
      double x, gain;
   } cases[] = { { -1., 0. }, { 0., 0. }, { 0.5, 1. / 16. }, { 0.75, 0.25 }, { 1., 1. } };
   for ( const auto &c : cases )
      EXPECT_DOUBLE_EQ( sound_gain( c.x ), c.gain ) << "x = " << c.x;
}

TEST_F( Sound, LoadsTheSoundListByExactExtension )
{
   LogCapture log;
   EXPECT_GE( sound_get( "compression" ), 0 );
   EXPECT_GT( sound_getLength( sound_get( "hyperspace_powerup" ) ), 2.5 );
   /* a.ogg and a.wav: the first listed wins. */
   int a = sound_get( "a" );
   ASSERT_GE( a, 0 );
   EXPECT_NEAR( sound_getLength( a ), 0.8, 0.1 ); /* the Ogg copy, not the 0.1 s WAV */
   struct {
      const char *name;
   } missing[] = { { "x" }, { "ab" }, { "abc" }, { "bad4" }, { "junk" }, { "nosuch" } };
   for ( const auto &m : missing ) {
      // Cleared for each name, so a warning left by an earlier one cannot satisfy the check.
      log.clear();
      EXPECT_EQ( sound_get( m.name ), -1 ) << m.name;
      EXPECT_TRUE( log.contains( std::string( "Sound '" ) + m.name + "' not found in sound list" ) );
   }
}

TEST_F( Sound, RefusesBadFiles )
{
   struct {
      std::string data;
      const char *why;
   } cases[] = {
      { sndtest_wav( 4, 800 ), "SDL_LoadWav_RW failed" },
      { sndtest_wav( 2, 800 ), "SDL_LoadWav_RW failed" },
      { "not a sound at all", "SDL_LoadWav_RW failed" },
   };
   for ( const auto &c : cases ) {
      LogCapture log;
      // SDL reads straight from the string's memory without copying it, so the data must outlive
      // the stream.
      SDL_RWops *rw = SDL_RWFromConstMem( c.data.data(), (int)c.data.size() );
      ALuint     buf = 0;
      EXPECT_EQ( sound_al_buffer( &buf, rw, "bad" ), -1 );
      EXPECT_TRUE( log.contains( c.why ) ) << log.err();
      EXPECT_TRUE( log.contains( "Failed to load sound file 'bad'." ) );
      // The stream stays the caller's after a failed load, and after a successful one too, as the
      // truncated Ogg test shows.
      SDL_RWclose( rw );
   }
}

TEST_F( Sound, TruncatedOggDecodesOnlyWhatItHas )
{
   std::string ogg = testutil_readFile( KELVARAN_SOURCE_DIR "/dat/snd/sounds/hyperspace_powerup.ogg" );
   ASSERT_FALSE( ogg.empty() );
   /* Damage a page in the middle: the stream's own total no longer holds. */
   std::string cut = ogg;
   // Flipping bits in 64 bytes a third of the way in breaks the checksum of the Ogg page there,
   // while the file keeps its length and its opening pages.
   for ( size_t i = ogg.size() / 3; i < ogg.size() / 3 + 64; i++ )
      cut[i] ^= 0x55;
   SDL_RWops  *rw  = SDL_RWFromConstMem( cut.data(), (int)cut.size() );
   ALuint      buf = 0;
   ASSERT_EQ( sound_al_buffer( &buf, rw, "cut" ), 0 );
   SDL_RWclose( rw );
   ALint size = 0;
   alGetBufferi( buf, AL_SIZE, &size );
   /* The whole sound is 3 s of 16-bit mono at 22050 Hz; only part was read. */
   EXPECT_GT( size, 0 );
   // The limit is two thirds of the full size: 3 * 22050 * 2 = 132300 bytes, of which 88200 are
   // allowed.
   EXPECT_LT( size, 3 * 22050 * 2 * 2 / 3 );
   alDeleteBuffers( 1, &buf );
}

TEST_F( Sound, VoicesReplaceNearerCopiesOfThemselves )
{
   int id = sound_get( "hyperspace_powerup" );
   // Distances are from the listener at the origin. A copy at 5000 leaves the one at 1500 playing,
   // so two voices; a copy at 1200 takes its place, so one.
   struct {
      double first, second;
      int    voices;
   } cases[] = {
      { 0., 0., 1 },       /* near the listener: restart */
      { 1500., 5000., 2 }, /* farther than the playing copy: both */
      { 1500., 1200., 1 }, /* nearer: replaces the farther copy */
   };
   for ( const auto &c : cases ) {
      int v1 = sound_playPos( id, c.first, 0., 0., 0. );
      int v2 = sound_playPos( id, c.second, 0., 0., 0. );
      EXPECT_GT( v1, 0 );
      EXPECT_GT( v2, v1 ); /* ids only grow */
      sound_update();
      EXPECT_EQ( sound_activeVoices(), c.voices ) << c.first << " then " << c.second;
      // Without emptying the voices here, the two left by the second row would be counted in the
      // third.
      sound_stopAll();
      sound_update();
      EXPECT_EQ( sound_activeVoices(), 0 );
   }
}

TEST_F( Sound, PositionalSoundsStayWithinTheRadarRange )
{
   int   id = sound_get( "laser" );
   Pilot ship{};
   Solid body{};
   ship.solid     = &body;
   ship.rdr_range = 1000.;
   struct {
      Pilot *p;
      int    dead;
      double x;
      bool   heard;
   } cases[] = {
      { &ship, 0, 999., true },
      { &ship, 0, 1001., false },
      { &ship, 1, 5000., true }, /* a dead ship hears everything */
      { nullptr, 0, 5000., true },
   };
   for ( const auto &c : cases ) {
      player.p = c.p;
      // All rows share one ship, so the dead flag is cleared before a row may set it.
      pilot_rmFlag( &ship, PILOT_DEAD );
      if ( c.dead )
         pilot_setFlag( &ship, PILOT_DEAD );
      int v = sound_playPos( id, c.x, 0., 0., 0. );
      EXPECT_EQ( v > 0, c.heard ) << c.x;
      // Out of range is 0, not the -1 of a failed play, so callers can tell an unheard sound from
      // an error.
      if ( !c.heard )
         EXPECT_EQ( v, 0 );
   }
   // The pointer leads to a local of this test and must not outlive it.
   player.p = nullptr;
}

TEST_F( Sound, ACameraFollowingAPilotHearsWithThatPilotsRadar )
{
   int   id = sound_get( "laser" );
   Pilot other{};
   Solid body{};
   other.solid       = &body;
   other.id          = 7;
   other.target      = 7;
   other.solid->pos.x = 5000.;
   other.rdr_range   = 500.;
   pilot_stack       = array_create( Pilot * );
   array_push_back( &pilot_stack, &other );
   cam_setTargetPilot( 7, 0 );
   // Distance counts from the followed pilot at 5000 with a range of 500. 5400 and 4600 are both
   // 400 away and heard; 5500 is exactly 500 away and already out.
   struct {
      double x;
      bool   heard;
   } cases[] = { { 5400., true }, { 5500., false }, { 5600., false }, { 4600., true } };
   for ( const auto &c : cases ) {
      int v = sound_playPos( id, c.x, 0., 0., 0. );
      EXPECT_EQ( v > 0, c.heard ) << c.x;
   }
   // The camera is put on a fixed point before the pilot it follows leaves the stack and goes out
   // of scope.
   cam_setTargetPos( 0., 0., 0 );
   array_free( pilot_stack );
   pilot_stack = NULL;
}

TEST_F( Sound, SourcesRunOutAndComeBack )
{
   int id    = sound_get( "hyperspace_powerup" );
   int nfree = sound_freeSources();
   ASSERT_GT( nfree, 0 );
   /* Each copy farther away than the last keeps the earlier ones. */
   for ( int i = 0; i < nfree; i++ )
      ASSERT_GT( sound_playPos( id, 2000. + i, 0., 0., 0. ), 0 );
   // This copy is farther than the others, so it cannot replace one and needs a source of its own,
   // with none left. The ids just outside 0 to sound_count() - 1 fail with the same -1.
   EXPECT_EQ( sound_playPos( id, 9000., 0., 0., 0. ), -1 );
   EXPECT_EQ( sound_playPos( -1, 0., 0., 0., 0. ), -1 );
   EXPECT_EQ( sound_playPos( sound_count(), 0., 0., 0., 0. ), -1 );
   sound_stopAll();
   sound_update();
   EXPECT_EQ( sound_freeSources(), nfree );
   EXPECT_GT( sound_playPos( id, 0., 0., 0., 0. ), 0 );
}

TEST_F( Sound, GroupsReserveSourcesAndGiveBackOnFailure )
{
   LogCapture log;
   int        nfree = sound_freeSources();
   // One source more than there are makes the group fail. 0 means no group, so real group ids are
   // positive.
   EXPECT_EQ( sound_createGroup( nfree + 1 ), 0 );
   EXPECT_EQ( sound_freeSources(), nfree ); /* nothing kept by the failed group */
   int g = sound_createGroup( 4 );
   EXPECT_GT( g, 0 );
   EXPECT_EQ( sound_freeSources(), nfree - 4 );

   int id = sound_get( "hyperspace_engine" );
   EXPECT_EQ( sound_playGroup( g, id, 0 ), 0 );
   EXPECT_EQ( sound_playGroup( g, -1, 0 ), -1 );
   EXPECT_EQ( sound_playGroup( g + 100, id, 0 ), -1 );
   EXPECT_TRUE( log.contains( "Group '" + std::to_string( g + 100 ) + "' not found." ) );
   sound_pauseGroup( g + 100 );
   sound_speedGroup( g, 0 );
}

TEST_F( Sound, DisabledSoundAnswersNeutrally )
{
   sound_exit();
   sound_disabled = 1;
   music_disabled = 1;
   // With sound off even an unknown name gives 0 instead of -1, so callers do not see a failure.
   EXPECT_EQ( sound_get( "anything" ), 0 );
   EXPECT_EQ( sound_playPos( 3, 0., 0., 0., 0. ), 0 );
   EXPECT_EQ( sound_createGroup( 2 ), 0 );
   EXPECT_EQ( sound_getVolume(), 0. );
   EXPECT_EQ( sound_init(), 0 ); /* both disabled: nothing to do */
   // Sound goes back on so that TearDown again closes a running system.
   ASSERT_TRUE( sndtest_soundOn() );
}

TEST_F( Sound, VolumeAndSpeedSetGains )
{
   sound_volume( 0.5 );
   EXPECT_DOUBLE_EQ( sound_getVolume(), 0.5 );
   // sound_getVolume returns the setting as given, sound_getVolumeLog the gain that sound_gain's
   // rule makes of it.
   EXPECT_DOUBLE_EQ( sound_getVolumeLog(), 1. / 16. );
   sound_volume( 1. );
   int id = sound_get( "hyperspace_powerup" );
   int v  = sound_playPos( id, 0., 0., 0., 0. );
   ASSERT_GT( v, 0 );
   /* Half-way through the compression range: speed-following sounds at half gain. */
   sound_setSpeed( 1. + 4.5 / 2. );
   sound_update();
   sound_setSpeed( 1. );
   sound_env( 1, 1000. );
   // The first environment cuts the speed of sound to a third, about 1144.3; the call with 0
   // brings the full 3433 back.
   EXPECT_NEAR( alGetFloat( AL_SPEED_OF_SOUND ), 3433. / 3., 0.1 );
   sound_env( 0, 0. );
   EXPECT_NEAR( alGetFloat( AL_SPEED_OF_SOUND ), 3433., 0.1 );
}

/*
 * Real output: the child plays through the wave backend into a file, the
 * parent reads the RIFF chunks back and looks for sound.
 */
const char *WAVE_ENV = "KELVARAN_WAVE_OUT";

/* Largest absolute 16-bit sample in the data chunk from a start fraction on. */
int wav_peak( const std::string &wav, double from )
{
   // Skips the RIFF header: the tag, the size and the WAVE form type, four bytes each.
   size_t pos = 12;
   while ( pos + 8 <= wav.size() ) {
      std::string id  = wav.substr( pos, 4 );
      // The length is little-endian. Bytes go through uint8_t because char may be signed, and the
      // top one through uint32_t so that shifting it by 24 cannot overflow an int.
      uint32_t    len = (uint8_t)wav[pos + 4] | ( (uint8_t)wav[pos + 5] << 8 ) |
                     ( (uint8_t)wav[pos + 6] << 16 ) | ( (uint32_t)(uint8_t)wav[pos + 7] << 24 );
      pos += 8;
      if ( id == "data" ) {
         // The stored length is capped at the bytes present, so a header that claims more cannot
         // lead the loop past the end. With 1000 samples and from = 0.7 the scan starts at sample
         // 700.
         size_t n    = std::min<size_t>( len, wav.size() - pos ) / 2;
         int    peak = 0;
         for ( size_t i = (size_t)( n * from ); i < n; i++ ) {
            int16_t s = (int16_t)( (uint8_t)wav[pos + 2 * i] | ( (uint8_t)wav[pos + 2 * i + 1] << 8 ) );
            peak      = std::max( peak, abs( s ) );
         }
         return peak;
      }
      // RIFF pads chunks to an even size: one of 5 bytes moves the position by 6.
      pos += len + ( len & 1 );
   }
   // No data chunk found. -1 is below any real peak, so the callers' comparisons fail.
   return -1;
}

/* Runs this binary's test `filter` in a child with OpenAL's driver list, the wave backend writing to out. */
int run_child( const char *filter, const char *drivers, const std::string &out )
{
   std::string conf = testutil_tmpdir() + "/alsoft.conf";
   testutil_writeFile( conf, "[general]\ndrivers=wave\nsample-type=int16\n[wave]\nfile=" + out + "\n" );
   pid_t pid = fork();
   if ( pid == 0 ) {
      setenv( "ALSOFT_CONF", conf.c_str(), 1 );
      // This variable takes precedence over the drivers line in the configuration file, which is
      // how an unknown driver can be forced. Being set after the fork, it does not touch the
      // parent.
      setenv( "ALSOFT_DRIVERS", drivers, 1 );
      setenv( WAVE_ENV, out.c_str(), 1 );
      std::string f = std::string( "--gtest_filter=" ) + filter;
      // Running the binary afresh gives the child an OpenAL library that has not yet read any
      // configuration.
      execl( "/proc/self/exe", "sound_test", f.c_str(), (char *)NULL );
      // Reached only when execl fails. _exit skips the exit handlers copied from the parent.
      _exit( 127 );
   }
   int status = 0;
   waitpid( pid, &status, 0 );
   // A child killed by a signal gives -1, so a crash cannot pass for the 0 of a clean run.
   return WIFEXITED( status ) ? WEXITSTATUS( status ) : -1;
}

TEST( SoundWave, ChildWithoutDevice )
{
   if ( getenv( WAVE_ENV ) == NULL )
      GTEST_SKIP() << "runs as a child with no usable driver";
   sndtest_mount();
   LogCapture log;
   // Both flags start at 0, so finding them set afterwards shows that the failed sound_init did
   // it.
   sound_disabled = 0;
   music_disabled = 0;
   EXPECT_EQ( sound_init(), -1 );
   EXPECT_TRUE( sound_disabled );
   EXPECT_TRUE( music_disabled );
   EXPECT_TRUE( log.contains( "Unable to open default sound device" ) );
   EXPECT_TRUE( log.contains( "Sound disabled." ) );
   EXPECT_TRUE( log.contains( "Problem setting up sound!" ) );
   EXPECT_EQ( sound_get( "hail" ), 0 );
   EXPECT_EQ( music_load( "drift" ), 0 );
   sound_exit();
}

TEST( SoundWave, NoDeviceDisablesSoundAndMusic )
{
   // The marker is set only in the child, so this keeps a child from starting children of its own.
   if ( getenv( WAVE_ENV ) != NULL )
      GTEST_SKIP();
   std::string out = testutil_tmpdir() + "/none.wav";
   EXPECT_EQ( run_child( "SoundWave.ChildWithoutDevice", "nosuchdriver", out ), 0 );
}

TEST( SoundWave, ChildPlaysEffectAndMusic )
{
   if ( getenv( WAVE_ENV ) == NULL )
      GTEST_SKIP() << "runs as the wave backend's child";
   sndtest_mount();
   ASSERT_EQ( sound_init(), 0 );
   sound_volume( 1. );
   sound_play( sound_get( "hail" ) );
   SDL_Delay( 400 );
   ASSERT_EQ( music_load( "drift" ), 0 );
   music_al_volume( 1. );
   music_command( MUSIC_CMD_PLAY );
   // Real time decides where things land in the file: the music starts after about 400 ms of 3000,
   // so the scan from 0.7, about 2100 ms, falls well inside it.
   SDL_Delay( 2600 );
   EXPECT_EQ( music_getState(), MUSIC_STATE_PLAYING );
   // Closes the device before the process ends; the parent reads the file only after waitpid has
   // returned.
   sound_exit();
}

TEST( SoundWave, EffectAndMusicReachTheDevice )
{
   if ( getenv( WAVE_ENV ) != NULL )
      GTEST_SKIP();
   std::string out = testutil_tmpdir() + "/out.wav";
   ASSERT_EQ( run_child( "SoundWave.ChildPlaysEffectAndMusic", "wave", out ), 0 );
   std::string wav = testutil_readFile( out );
   ASSERT_GT( wav.size(), 44u );
   EXPECT_GT( wav_peak( wav, 0. ), 1000 );  /* the interface sound */
   EXPECT_GT( wav_peak( wav, 0.7 ), 1000 ); /* the music after its fade-in */
}

} // namespace
