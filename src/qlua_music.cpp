/*
 * Script module music: a thin layer over the music thread's commands.
 */
#include "qlua_music.h"

#include "log.h"
#include "music.h"
#include "qfile.h"
#include "sound.h"

/* Schedules choose(situation) after some seconds. */
static int musicL_delay( lua_State *L )
{
   const char *situation = luaL_checkstring( L, 1 );
   double      delay     = luaL_checknumber( L, 2 );
   if ( !music_disabled )
      music_delay( situation, delay );
   return 0;
}

/* Loads a track without starting it. */
static int musicL_load( lua_State *L )
{
   size_t      len;
   const char *name = luaL_checklstring( L, 1, &len );
   /* No file has a longer name: refused before it is copied, or quoted. */
   if ( len >= QFILE_PATH_MAX )
      return luaL_error( L, _( "Music name is too long." ) );
   if ( music_disabled )
      return 0;
   if ( music_load( name ) != 0 )
      return luaL_error( L, _( "Music '%s' invalid or failed to load." ), name );
   music_setHold( 0 );
   return 0;
}

/* Clears the hold and starts the loaded track with a fade-in. */
static int musicL_play( lua_State *L )
{
   music_setHold( 0 );
   music_command( MUSIC_CMD_PLAY );
   return 0;
}

static int musicL_pause( lua_State *L )
{
   music_command( MUSIC_CMD_PAUSE );
   return 0;
}

static int musicL_resume( lua_State *L )
{
   music_command( MUSIC_CMD_RESUME );
   return 0;
}

/* Fades the music out, then sets the hold to the argument. */
static int musicL_stop( lua_State *L )
{
   if ( !music_disabled )
      music_command( MUSIC_CMD_FADEOUT );
   music_setHold( lua_toboolean( L, 1 ) );
   return 0;
}

static int musicL_isPlaying( lua_State *L )
{
   lua_pushboolean( L, music_isPlaying() );
   return 1;
}

/* Name of the loaded track ("none") and seconds since it was loaded. */
static int musicL_current( lua_State *L )
{
   double      secs;
   const char *name = music_current( &secs );
   lua_pushstring( L, ( name != NULL ) ? name : "none" );
   lua_pushnumber( L, secs );
   return 2;
}

static int musicL_setRepeat( lua_State *L )
{
   music_setRepeat( lua_toboolean( L, 1 ) );
   return 0;
}

const luaL_Reg musicL_methods[] = {
   { "delay", musicL_delay },         { "load", musicL_load },
   { "play", musicL_play },           { "pause", musicL_pause },
   { "resume", musicL_resume },       { "stop", musicL_stop },
   { "isPlaying", musicL_isPlaying }, { "current", musicL_current },
   { "setRepeat", musicL_setRepeat }, { 0, 0 } };

int qlua_loadMusic( qlua_env env )
{
   qlua_register( env, "music", musicL_methods, 0 );
   return 0;
}
