/*
 * Shared set-up of the sound, music and script audio tests: a data pack
 * made of the game's own "dat/" and a temporary pack of small made-up files.
 */
#pragma once

#include <physfs.h>
#include <stdint.h>
#include <string>

#include "conf.h"
#include "testutil.h"

/* A PCM WAV file with the given sample depth, one channel, 8000 Hz, a square wave. */
static inline std::string sndtest_wav( int bits, int nsamples )
{
   std::string d;
   auto u32 = [&]( uint32_t v ) {
      for ( int i = 0; i < 4; i++ )
         d += (char)( ( v >> ( 8 * i ) ) & 0xff );
   };
   auto u16 = [&]( uint16_t v ) {
      d += (char)( v & 0xff );
      d += (char)( v >> 8 );
   };
   int bytes = ( nsamples * bits + 7 ) / 8;
   d += "RIFF";
   u32( 36 + bytes );
   d += "WAVEfmt ";
   u32( 16 );
   u16( 1 );
   u16( 1 );
   u32( 8000 );
   u32( 8000 * bits / 8 );
   u16( ( bits + 7 ) / 8 );
   u16( bits );
   d += "data";
   u32( bytes );
   for ( int i = 0; i < bytes; i++ )
      d += (char)( ( i / 8 ) % 2 ? 0x40 : 0xc0 );
   return d;
}

/*
 * Mounts the game's pack and a temporary pack holding:
 * snd/sounds/a.wav, a.ogg (a copy of the pack's "hail"), x.WAV, abc, bad4.wav
 * (4 bits per sample), junk.ogg (not a sound), snd/music/notogg.ogg (a WAV).
 * Returns the temporary pack's directory.
 */
static inline std::string sndtest_mount( void )
{
   static std::string dir;
   if ( !dir.empty() )
      return dir;
   dir = testutil_tmpdir() + "/pack";
   std::string s = dir + "/snd/sounds/";
   std::string hail = testutil_readFile( KELVARAN_SOURCE_DIR "/dat/snd/sounds/hail.ogg" );
   testutil_writeFile( s + "a.wav", sndtest_wav( 16, 800 ) );
   testutil_writeFile( s + "a.ogg", hail );
   testutil_writeFile( s + "x.WAV", sndtest_wav( 16, 800 ) );
   testutil_writeFile( s + "abc", sndtest_wav( 16, 800 ) );
   testutil_writeFile( s + "bad4.wav", sndtest_wav( 4, 800 ) );
   testutil_writeFile( s + "junk.ogg", "this is not a sound" );
   testutil_writeFile( dir + "/snd/music/notogg.ogg", sndtest_wav( 16, 8000 ) );
   testutil_writeFile( dir + "/junk.txt", "not audio at all" );
   conf.nosound = 0;
   conf.al_efx  = 1;
   conf.volume  = 1.;
   conf.sound   = 1.;
   conf.music   = 1.;
   conf.dt_mod  = 1.;
   if ( !PHYSFS_isInit() )
      PHYSFS_init( NULL );
   PHYSFS_mount( dir.c_str(), NULL, 1 );
   PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 );
   return dir;
}

#include <lua.hpp>

#include "sound.h"

/* Mounts the packs and starts sound and music on the current backend; false on failure. */
static inline bool sndtest_soundOn( void )
{
   sndtest_mount();
   sound_disabled = 0;
   music_disabled = 0;
   return sound_init() == 0 && !sound_disabled && !music_disabled;
}

/*
 * A bare script state with a module registered the way environments get
 * it: the module table under its name in the registry (so it is also the
 * metatable of the type's values) and as a global.
 */
static inline lua_State *sndtest_lua( const char *module, const luaL_Reg *methods )
{
   lua_State *L = luaL_newstate();
   luaL_openlibs( L );
   luaL_newmetatable( L, module );
   luaL_setfuncs( L, methods, 0 );
   lua_pushvalue( L, -1 );
   lua_setfield( L, -2, "__index" );
   lua_setglobal( L, module );
   return L;
}

/* Runs a chunk; "" on success, else the error message. */
static inline std::string sndtest_run( lua_State *L, const std::string &code )
{
   if ( luaL_loadstring( L, code.c_str() ) || lua_pcall( L, 0, 0, 0 ) ) {
      std::string err = lua_tostring( L, -1 );
      lua_pop( L, 1 );
      return err;
   }
   return "";
}
