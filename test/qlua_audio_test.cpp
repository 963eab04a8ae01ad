/*
 * Script module audio with real OpenAL sources (null backend).
 */
#include <gtest/gtest.h>

#include "data/sound/sound_fixture.h"
#include "qlua.h"
#include "qlua_audio.h"
#include "sound.h"

namespace {

// Drives the audio module from Lua snippets against a running sound system and checks settings,
// error texts and the number of sources in use. SetUp turns sound on and builds a fresh Lua state;
// TearDown undoes both. Sources and sample memory come back when Lua collects the values, so tests
// force a collection before reading the counts. The last test switches sound off and expects
// harmless fixed answers.
class AudioModule : public ::testing::Test {
protected:
   lua_State *L = nullptr;
   void       SetUp( void ) override
   {
      ASSERT_TRUE( sndtest_soundOn() );
      L = sndtest_lua( "audio", audioL_methods );
      /* A stand-in vec2 type: its values start with x and y. */
      luaL_newmetatable( L, "vec2" );
      // luaL_newmetatable leaves the table on the stack; the registry keeps it after the pop.
      lua_pop( L, 1 );
   }
   void TearDown( void ) override
   {
      // Closing the state first collects the remaining audio values while the sound system is
      // still up.
      lua_close( L );
      sound_exit();
   }
   void expectError( const std::string &code, const std::string &error )
   {
      std::string err = sndtest_run( L, code );
      // A substring search, since Lua may put a source position before the message.
      EXPECT_NE( err.find( error ), std::string::npos ) << code << ": " << err;
   }
};

TEST_F( AudioModule, NewRefusesWhatCannotSound )
{
   struct {
      const char *code;
      const char *error;
   } cases[] = {
      { "audio.new({})", "Invalid parameter for audioL_new." },
      { "audio.new('snd/sounds/nosuch.ogg')", "Unable to open 'snd/sounds/nosuch.ogg'" },
      { "audio.new('junk.txt')", "Unable to decode 'junk.txt'" },
      { "audio.new('snd/sounds/bad4.wav')", "Unable to decode 'snd/sounds/bad4.wav'" },
      { "audio.play(5)", "bad argument #1 to 'play' (audio expected" },
      { "audio.new('snd/sounds/hail.ogg'):seek(1, 'minutes')",
        "Unknown seek source 'minutes'! Should be either 'seconds' or 'samples'!" },
      { "audio.soundPlay('hail', 5)", "bad argument #2 to 'soundPlay' (vec2 expected" },
   };
   for ( const auto &c : cases )
      expectError( c.code, c.error );
   // The seek case did create a source before failing, and it goes back only once its value is
   // collected.
   lua_gc( L, LUA_GCCOLLECT, 0 );
   EXPECT_EQ( audio_sourceCount(), 0 ); /* failures keep no source */
}

/* Effects exist only where the device offers EFX (not on OpenAL Soft 1.19.1). */
TEST_F( AudioModule, EffectsNeedEfx )
{
   // Without EFX the effect calls answer true even for an unknown type or name, so scripts need
   // not check the device.
   if ( !al_info.efx ) {
      EXPECT_EQ( sndtest_run( L, R"(
         assert( audio.setEffect( "e", { type = "wobble" } ) == true )
         assert( audio.new( "snd/sounds/hail.ogg" ):setEffect( "nosuch" ) == true )
      )" ),
                 "" );
      return;
   }
   expectError( "audio.setEffect('e', { type = 'wobble' })", "Usupported audio effect type 'wobble'!" );
   // An unknown effect name on a source gives nil and a log line, unlike the unknown type above,
   // which is a script error.
   LogCapture log;
   EXPECT_EQ( sndtest_run( L, "assert(audio.new('snd/sounds/hail.ogg'):setEffect('nosuch') == nil)" ), "" );
   EXPECT_TRUE( log.contains( "Unknown audio effect 'nosuch'!" ) );
}

TEST_F( AudioModule, PlaysAndReportsItsSettings )
{
   // Volume is held to 0..1, so 2 reads back as 1 and -1 as 0, while the module-wide volume stays
   // 1. A clone is a different value under ==. The effect calls return true with or without EFX.
   EXPECT_EQ( sndtest_run( L, R"(
      local a = audio.new( "snd/sounds/hyperspace_powerup.ogg" )
      assert( a:play() == true )
      assert( not a:isStopped() )
      a:pause()
      assert( a:isPaused() )
      a:setVolume( 2 )
      assert( math.abs( a:getVolume() - 1 ) < 1e-6 )
      a:setVolume( -1 )
      assert( a:getVolume() == 0 )
      assert( audio.getVolume() == 1 )
      a:setPitch( 1.5 )
      assert( math.abs( a:getPitch() - 1.5 ) < 1e-6 )
      a:setLooping( true )
      assert( a:isLooping() )
      a:setPosition( 1, 2, 3 )
      local x, y, z = a:getPosition()
      assert( x == 1 and y == 2 and z == 3 )
      a:seek( 1 )
      assert( math.abs( a:tell() - 1 ) < 0.01 )
      local b = a:clone()
      assert( a ~= b and a == a )
      a:stop()
      assert( a:isStopped() )
      assert( audio.setEffect( "e", { type = "echo", volume = 0 } ) == true )
      assert( audio.setEffect( "e", { type = "echo", delay = 0.1 } ) == true )
      assert( a:setEffect( "e" ) == true )
      assert( a:setEffect( "e", false ) == true )
      audio.soundPlay( "hail" )
   )" ),
              "" );
   lua_gc( L, LUA_GCCOLLECT, 0 );
   EXPECT_EQ( audio_sourceCount(), 0 );
}

TEST_F( AudioModule, StaysWithinTheDeviceSourceLimit )
{
   // keep is global, so the clones survive the failed script and still occupy their sources when
   // counted.
   std::string err = sndtest_run( L, R"(
      local a = audio.new( "snd/sounds/target.wav" )
      keep = { a }
      for i = 1, 1000 do
         keep[#keep + 1] = a:clone()
      end
   )" );
   EXPECT_NE( err.find( "no free audio source" ), std::string::npos ) << err;
   int limit = sound_deviceSourceLimit();
   // Besides the sources of both counts, the limit must leave room for one more.
   EXPECT_LE( audio_sourceCount() + sound_sourceCount() + 1, limit );
   EXPECT_EQ( sndtest_run( L, "keep = nil collectgarbage()" ), "" );
   EXPECT_EQ( audio_sourceCount(), 0 );
}

/* Every value decodes its file anew: its samples count against the
 * scripts' memory until its last clone is collected.  The old code counted
 * nothing, and a script kept hundreds of decoded copies. */
TEST_F( AudioModule, SamplesCountAgainstTheScriptMemory )
{
   // Differences between snapshots are compared, so native memory already in use does not matter.
   QluaMem before, held, after;
   qlua_memStats( &before );
   EXPECT_EQ( sndtest_run( L, R"(
      keep = { audio.new( "snd/sounds/hail.ogg" ), audio.new( "snd/sounds/hail.ogg" ) }
      keep[3] = keep[1]:clone()
   )" ),
              "" );
   qlua_memStats( &held );
   /* Two decodings of a second of sound or so, the clone shares one. */
   EXPECT_GT( held.native - before.native, 2 * 1000 );
   EXPECT_LT( held.native - before.native, held.max / 64 );
   EXPECT_EQ( sndtest_run( L, "keep = nil collectgarbage()" ), "" );
   qlua_memStats( &after );
   // Exact equality also shows that dropping the clone does not give its shared samples back
   // twice.
   EXPECT_EQ( after.native, before.native );
}

TEST_F( AudioModule, DisabledSoundGivesNeutralAnswers )
{
   // The system is shut down before the flags are set, so the script meets a disabled module: the
   // file name is not looked up and tell() gives -1.
   sound_exit();
   sound_disabled = 1;
   music_disabled = 1;
   EXPECT_EQ( sndtest_run( L, R"(
      local a = audio.new( "anything" )
      assert( a:play() == true )
      assert( a:isStopped() and not a:isPaused() and a:isLooping() )
      assert( a:getPitch() == 1 and a:getVolume() == 0 and a:tell() == -1 )
      local x, y, z = a:getPosition()
      assert( x == 0 and y == 0 and z == 0 )
      assert( audio.setEffect( "e", {} ) == true )
      audio.soundPlay( "hail" )
   )" ),
              "" );
   // Argument types are still checked with sound off.
   expectError( "audio.new({})", "Invalid parameter for audioL_new." );
   // TearDown calls sound_exit() again, so sound is brought back up first.
   ASSERT_TRUE( sndtest_soundOn() );
}

} // namespace
