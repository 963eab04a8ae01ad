/*
 * Script module audio: sound files of the data pack decoded into OpenAL
 * sources of the script's own, named EFX effects, and the sounds of the
 * sound list played by name.
 */
#pragma once

#include <AL/al.h>
#include <lua.hpp>

#include "qlua.h"

/* Decoded sound shared by an audio value and its clones. */
typedef struct AudioBuffer_ {
   ALuint  buffer;
   int     refcount;
   int64_t held; /* Bytes of its samples counted against the scripts' memory. */
} AudioBuffer;

/* Payload of an audio value. */
typedef struct LuaAudio_ {
   ALuint       source; /* 0 when made with sound disabled. */
   AudioBuffer *buf;    /* Null when made with sound disabled. */
   int          freed;  /* Its script called the collector's entry itself. */
} LuaAudio;

/* The module's functions (also the metatable of audio values). */
extern const luaL_Reg audioL_methods[];
/* Number of sources audio values hold now. */
int audio_sourceCount( void );

/* Registers the audio module (a value type) into an environment; 0. */
int qlua_loadAudio( qlua_env env );
