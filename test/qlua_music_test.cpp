/*
 * Script module music over the real music thread (null backend).
 */
#include <gtest/gtest.h>

#include "data/sound/sound_fixture.h"
#include "music.h"
#include "qlua_music.h"
#include "sound.h"

namespace {

// Drives the music script module from a bare Lua state while the sound system runs. SetUp starts
// the sound before it makes the state, and TearDown undoes both in reverse. Snippets check
// themselves with assert, so sndtest_run giving an empty string means success. What Lua cannot
// show, such as the hold flag, is read through the C functions.
class MusicModule : public ::testing::Test {
protected:
   lua_State *L = nullptr;
   void       SetUp( void ) override
   {
      ASSERT_TRUE( sndtest_soundOn() );
      L = sndtest_lua( "music", musicL_methods );
   }
   void TearDown( void ) override
   {
      lua_close( L );
      sound_exit();
   }
};

TEST_F( MusicModule, ArgumentsAndLoadErrors )
{
   struct {
      const char *code;
      const char *error; /* "" for success */
   } cases[] = {
      { "music.load('drift')", "" },
      { "music.load()", "bad argument #1 to 'load'" },
      { "music.delay('combat')", "bad argument #2 to 'delay'" },
      { "music.load('nosuch')", "Music 'nosuch' invalid or failed to load." },
      { "music.load('notogg')", "Music 'notogg' invalid or failed to load." },
      /* A name longer than any file's is refused without quoting it. */
      { "music.load(string.rep('n', 4096))", "Music name is too long." },
      { "local n = music.current() assert(n == 'notogg', n)", "" },
   };
   // The cases share one state and their order matters. The last one finds 'notogg' as the current
   // name: a failed load still sets the name, while the overlong one was refused before it could.
   for ( const auto &c : cases ) {
      std::string err = sndtest_run( L, c.code );
      if ( *c.error == '\0' )
         EXPECT_EQ( err, "" ) << c.code;
      else
         EXPECT_NE( err.find( c.error ), std::string::npos ) << c.code << ": " << err;
   }
}

TEST_F( MusicModule, PlaysPausesAndHolds )
{
   EXPECT_EQ( sndtest_run( L, R"(
      assert( music.current() == "none" )
      music.setRepeat( true ) -- warns, changes nothing
      music.load( "harbour" )
      music.play()
      assert( music.isPlaying() )
      music.pause()
      assert( music.isPlaying() )
      music.resume()
      music.stop( true )
      assert( music.isPlaying() ) -- fading out
      local name, t = music.current()
      assert( name == "harbour" and t >= 0 )
   )" ),
              "" );
   // stop( true ) sets the hold, the next play clears it, and a plain stop leaves it cleared.
   EXPECT_TRUE( music_getHold() );
   EXPECT_EQ( sndtest_run( L, "music.play()" ), "" );
   EXPECT_FALSE( music_getHold() );
   EXPECT_EQ( sndtest_run( L, "music.stop()" ), "" );
   EXPECT_FALSE( music_getHold() );
}

TEST_F( MusicModule, DisabledMusicStillKeepsTheHold )
{
   // SetUp has started the sound, so it is closed before the flags are set. The Lua state stays
   // open and the module is called without a running backend.
   sound_exit();
   music_disabled = 1;
   sound_disabled = 1;
   EXPECT_EQ( sndtest_run( L, R"(
      music.stop( true )
      assert( not music.isPlaying() )
      local n, t = music.current()
      assert( n == "none" and t == 0 )
      music.load( "nosuch" ) -- nothing happens while disabled
   )" ),
              "" );
   EXPECT_TRUE( music_getHold() );
   EXPECT_EQ( sndtest_run( L, "music.play()" ), "" );
   EXPECT_FALSE( music_getHold() );
   // Started again because TearDown will call sound_exit().
   ASSERT_TRUE( sndtest_soundOn() );
}

TEST_F( MusicModule, PackChooserPicksATrackForEverySituation )
{
   // Loads the chooser shipped with the game data. Running it defines choose(), which the loop
   // calls on the same state.
   std::string script = testutil_readFile( KELVARAN_SOURCE_DIR "/dat/snd/music.lua" );
   ASSERT_EQ( sndtest_run( L, script ), "" );
   const char *situations[] = { "load", "credits", "ambient", "combat", "land", "idle" };
   for ( const char *s : situations ) {
      EXPECT_EQ( sndtest_run( L, std::string( "choose('" ) + s + "')" ), "" ) << s;
      EXPECT_TRUE( music_isPlaying() ) << s;
   }
}

} // namespace
