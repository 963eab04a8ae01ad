/*
 * Script module audio.
 *
 * Every OpenAL call is made under sound_lock, and the lock is never held
 * while a script error can be raised: arguments are checked first.
 */
#include "qlua_audio.h"

#include <stdlib.h>
#include <string.h>

#include <SDL2/SDL.h>

#include "array.h"
#include "log.h"
#include "sound.h"

#include "qdata.h"
#include "qlua_file.h"

/* A named effect defined by a script (whole run). */
typedef struct AudioEffect_ {
   // Owned copy made with strdup; it is freed when the effect is redefined under the same name.
   char  *name;
   ALuint effect;
   // What a source is connected to. The effect object only supplies the settings loaded into this
   // slot.
   ALuint slot;
} AudioEffect;

// Stays NULL until the first effect is defined, and holds at most one entry per name because a
// redefinition overwrites its entry in place.
static AudioEffect *lua_efx       = NULL;
// Raised in audio_newSource and lowered in audio_deleteSource. Sources made or deleted by any
// other route would make the limit check in audio_newSource drift.
static int          audio_sources = 0; /* Sources held by audio values. */

// Gives code outside this module the number of sources that scripts hold now, so that it can be
// weighed against the device limit.
int audio_sourceCount( void )
{
   return audio_sources;
}

// Returns the payload at ind, raising an error for another type or for a value whose __gc has
// already run. Since it can raise, call it before taking sound_lock: the error jumps out of the
// function and would leave the mutex locked.
static LuaAudio *luaL_checkaudio( lua_State *L, int ind )
{
   LuaAudio *la = (LuaAudio *)luaL_checkudata( L, ind, "audio" );
   /* A value made with sound disabled has no source either: what tells a
    * freed one is its mark. */
   if ( la->freed )
      luaL_error( L, _( "Audio is invalid." ) );
   return la;
}

// Copies la into a new userdata without touching the buffer's reference count, so the caller must
// already hold a reference for it. Once the metatable is set, __gc owns the source and that
// reference.
static void lua_pushaudio( lua_State *L, const LuaAudio *la )
{
   LuaAudio *p = (LuaAudio *)lua_newuserdata( L, sizeof( LuaAudio ) );
   *p          = *la;
   luaL_getmetatable( L, "audio" );
   lua_setmetatable( L, -2 );
}

/* Gives a new source the buffer and the starting settings; caller holds sound_lock. */
static void audio_initSource( ALuint source, ALuint buffer )
{
   alSourcei( source, AL_BUFFER, buffer );
   // Plain svolume stands for a script volume of 1, as audioL_setVolume writes svolume times the
   // script's value.
   alSourcef( source, AL_GAIN, svolume );
   // Relative to the listener at offset zero, so a new sound is heard at the listener until a
   // script gives it a position or turns the relative mode off.
   alSourcei( source, AL_SOURCE_RELATIVE, AL_TRUE );
   alSource3f( source, AL_POSITION, 0., 0., 0. );
}

/*
 * Makes a source for a new value; 0 with a message when the device has none
 * left.  The sound engine's pool and the music take theirs first, so the
 * scripts get what the device offers beyond them.
 */
static ALuint audio_newSource( const char **err )
{
   int limit = sound_deviceSourceLimit();
   // Example: with a device limit of 32 and 24 sources in the engine's pool, used starts at 25.
   // The seventh script source is still made (used is 31), and the eighth is refused (used is 32).
   int used  = sound_sourceCount() + 1 /* music */ + audio_sources;
   // A limit of zero or less skips this check, leaving the alGenSources error test below as the
   // only one.
   if ( limit > 0 && used >= limit ) {
      *err = "no free audio source";
      return 0;
   }
   ALuint source = 0;
   SDL_LockMutex( sound_lock );
   // Clears an error left by an earlier OpenAL call; otherwise the test after alGenSources could
   // blame the new source for it and drop a good one.
   alGetError();
   alGenSources( 1, &source );
   if ( alGetError() != AL_NO_ERROR )
      source = 0;
   SDL_UnlockMutex( sound_lock );
   if ( source == 0 ) {
      *err = "unable to create audio source";
      return 0;
   }
   // Counted only after success, so the failure paths above need no correction.
   audio_sources++;
   return source;
}

// Call once per source from audio_newSource, without holding sound_lock, as the function takes it
// itself. It must come before audio_unrefBuffer, since OpenAL refuses to delete a buffer that is
// still attached to a source.
static void audio_deleteSource( ALuint source )
{
   SDL_LockMutex( sound_lock );
   alDeleteSources( 1, &source );
   SDL_UnlockMutex( sound_lock );
   audio_sources--;
}

/* Drops one reference of a shared buffer, freeing it at 0. */
static void audio_unrefBuffer( AudioBuffer *buf )
{
   // NULL is accepted for values that never had a buffer. With two clones the count goes from 2 to
   // 1 and the samples stay; the second call reaches 0 and frees them.
   if ( buf == NULL || --buf->refcount > 0 )
      return;
   SDL_LockMutex( sound_lock );
   alDeleteBuffers( 1, &buf->buffer );
   SDL_UnlockMutex( sound_lock );
   // Gives back just what was reserved for these samples. It is still 0 when loading failed before
   // the reservation was made.
   qlua_memRelease( buf->held );
   free( buf );
}

// Scripts can reach this method by name as well as through the collector, so it may run twice on
// one value. It therefore uses luaL_checkudata rather than luaL_checkaudio, which would raise on
// the second run; the cleared buf makes that run return early.
static int audioL_gc( lua_State *L )
{
   LuaAudio *la = (LuaAudio *)luaL_checkudata( L, 1, "audio" );
   la->freed    = 1;
   if ( sound_disabled || la->buf == NULL )
      return 0;
   // The source goes first, so the buffer is no longer attached when its last reference is
   // dropped.
   audio_deleteSource( la->source );
   audio_unrefBuffer( la->buf );
   la->source = 0;
   la->buf    = NULL;
   return 0;
}

// Compares identity, not sound content: a clone shares the buffer but has its own source, so it is
// unequal to its original. Two values made with sound disabled both hold 0 and NULL and compare
// equal.
static int audioL_eq( lua_State *L )
{
   LuaAudio *a = luaL_checkaudio( L, 1 );
   LuaAudio *b = luaL_checkaudio( L, 2 );
   lua_pushboolean( L, a->source == b->source && a->buf == b->buf );
   return 1;
}

/* Loads a whole sound file of the data pack into a new source. */
static int audioL_new( lua_State *L )
{
   const char *path;
   if ( lua_isstring( L, 1 ) )
      path = lua_tostring( L, 1 );
   else if ( lua_isfile( L, 1 ) )
      path = luaL_checkfile( L )->path;
   else
      return luaL_error( L, "Invalid parameter for %s.", "audioL_new" );

   // Source 0 and no buffer make a silent value: audio_live is false for it, so playback and the
   // setters leave OpenAL alone.
   LuaAudio la = { 0, NULL, 0 };
   // Returns before the file is opened, so with sound disabled even a wrong path yields a value
   // and no error.
   if ( sound_disabled ) {
      lua_pushaudio( L, &la );
      return 1;
   }
   SDL_RWops *rw = PHYSFSRWOPS_openRead( path );
   if ( rw == NULL )
      return luaL_error( L, "Unable to open '%s'", path );

   // Zeroed memory matters here: held must read 0 if audio_unrefBuffer runs before the reservation
   // succeeds.
   AudioBuffer *buf = (AudioBuffer *)calloc( 1, sizeof( AudioBuffer ) );
   if ( buf == NULL ) {
      SDL_RWclose( rw );
      return luaL_error( L, "Unable to load '%s': out of memory", path );
   }
   // This first reference belongs to the value being built; audioL_clone adds one for each further
   // value.
   buf->refcount = 1;
   int decoded   = ( sound_al_buffer( &buf->buffer, rw, path ) == 0 );
   SDL_RWclose( rw );
   if ( !decoded ) {
      /* A value that can never sound is a script error, not a silent value. */
      free( buf );
      return luaL_error( L, "Unable to decode '%s'", path );
   }
   /* Every value decodes its file anew: its samples count against the
    * scripts' memory until its last clone is collected. */
   ALint size = 0;
   SDL_LockMutex( sound_lock );
   alGetBufferi( buf->buffer, AL_SIZE, &size );
   SDL_UnlockMutex( sound_lock );
   // On refusal the buffer is dropped while held is still 0, so no memory is given back that was
   // never reserved.
   if ( qlua_memTryReserve( L, size ) != 0 ) {
      audio_unrefBuffer( buf );
      qlua_memRefuse( L, size );
   }
   // Set only after the reservation succeeded. From here audio_unrefBuffer also returns the
   // reserved bytes, including on the failure path just below.
   buf->held = size;
   const char *err;
   la.source = audio_newSource( &err );
   if ( la.source == 0 ) {
      audio_unrefBuffer( buf );
      return luaL_error( L, "Unable to load '%s': %s", path, err );
   }
   la.buf = buf;
   SDL_LockMutex( sound_lock );
   audio_initSource( la.source, buf->buffer );
   SDL_UnlockMutex( sound_lock );
   lua_pushaudio( L, &la );
   return 1;
}

// The copy shares the decoded samples but gets a fresh source with the starting settings. Volume,
// pitch, position, looping and playback offset are not carried over from the original.
static int audioL_clone( lua_State *L )
{
   LuaAudio *la  = luaL_checkaudio( L, 1 );
   LuaAudio  out = { 0, NULL, 0 };
   // The empty userdata is pushed before a source exists, because this allocation can raise a Lua
   // memory error and would otherwise strand the source. It is filled in at the end.
   lua_pushaudio( L, &out );
   if ( sound_disabled || la->buf == NULL )
      return 1;
   LuaAudio   *clone = luaL_checkaudio( L, -1 );
   const char *err;
   // If this fails, the pushed value still has no buffer, so its later __gc returns early and
   // neither the source count nor the shared buffer is touched.
   out.source = audio_newSource( &err );
   if ( out.source == 0 )
      return luaL_error( L, "Unable to clone audio: %s", err );
   out.buf = la->buf;
   // No further memory is reserved for a clone, since the samples exist once; their reservation
   // ends with the last reference.
   out.buf->refcount++;
   SDL_LockMutex( sound_lock );
   audio_initSource( out.source, out.buf->buffer );
   SDL_UnlockMutex( sound_lock );
   *clone = out;
   return 1;
}

/* True when the value has a source to act on. */
static int audio_live( const LuaAudio *la )
{
   return !sound_disabled && la->source != 0;
}

// Always gives true, even when there is no source to play. OpenAL resumes a paused source from
// where it was and restarts a playing one from the beginning.
static int audioL_play( lua_State *L )
{
   LuaAudio *la = luaL_checkaudio( L, 1 );
   if ( audio_live( la ) ) {
      SDL_LockMutex( sound_lock );
      alSourcePlay( la->source );
      SDL_UnlockMutex( sound_lock );
   }
   lua_pushboolean( L, 1 );
   return 1;
}

/* Runs one source operation under the lock. */
static int audio_sourceOp( lua_State *L, void ( *op )( ALuint ) )
{
   LuaAudio *la = luaL_checkaudio( L, 1 );
   if ( audio_live( la ) ) {
      SDL_LockMutex( sound_lock );
      op( la->source );
      SDL_UnlockMutex( sound_lock );
   }
   return 0;
}

static int audioL_pause( lua_State *L )
{
   return audio_sourceOp( L, alSourcePause );
}

static int audioL_stop( lua_State *L )
{
   return audio_sourceOp( L, alSourceStop );
}

// Rewinding puts the source in the initial state, not the stopped one, so isStopped gives false
// afterwards, whereas it gives true after stop.
static int audioL_rewind( lua_State *L )
{
   return audio_sourceOp( L, alSourceRewind );
}

/* Source state, or fallback when the value has no source. */
static ALint audio_state( const LuaAudio *la, ALint fallback )
{
   if ( !audio_live( la ) )
      return fallback;
   ALint state = fallback;
   SDL_LockMutex( sound_lock );
   alGetSourcei( la->source, AL_SOURCE_STATE, &state );
   SDL_UnlockMutex( sound_lock );
   return state;
}

static int audioL_isPaused( lua_State *L )
{
   LuaAudio *la = luaL_checkaudio( L, 1 );
   // The fallback differs from AL_PAUSED, so a value without a source is never reported as paused.
   lua_pushboolean( L, audio_state( la, AL_INITIAL ) == AL_PAUSED );
   return 1;
}

static int audioL_isStopped( lua_State *L )
{
   LuaAudio *la = luaL_checkaudio( L, 1 );
   // Here the fallback equals the tested state, so a value without a source counts as stopped. A
   // real source that has never been played is in the initial state and gives false.
   lua_pushboolean( L, audio_state( la, AL_STOPPED ) == AL_STOPPED );
   return 1;
}

/* The OpenAL offset parameter for a unit name; raises for an unknown unit. */
static ALenum audio_unit( lua_State *L, const char *unit )
{
   if ( strcmp( unit, "seconds" ) == 0 )
      return AL_SEC_OFFSET;
   if ( strcmp( unit, "samples" ) == 0 )
      return AL_SAMPLE_OFFSET;
   // Raises, so the return below it is never reached. Callers resolve the unit before they lock
   // sound_lock for this reason.
   luaL_error( L, _( "Unknown seek source '%s'! Should be either 'seconds' or 'samples'!" ),
               unit );
   return 0;
}

static int audioL_seek( lua_State *L )
{
   LuaAudio   *la     = luaL_checkaudio( L, 1 );
   double      offset = luaL_checknumber( L, 2 );
   const char *unit   = luaL_optstring( L, 3, "seconds" );
   // Leaves before the unit is looked up, so an unknown unit name raises only for a value that has
   // a source.
   if ( !audio_live( la ) )
      return 0;
   ALenum param = audio_unit( L, unit );
   SDL_LockMutex( sound_lock );
   alSourcef( la->source, param, offset );
   SDL_UnlockMutex( sound_lock );
   return 0;
}

static int audioL_tell( lua_State *L )
{
   LuaAudio   *la   = luaL_checkaudio( L, 1 );
   const char *unit = luaL_optstring( L, 2, "seconds" );
   if ( !audio_live( la ) ) {
      // Minus one tells the script that there is no position to report, which a real offset of 0
      // could not.
      lua_pushnumber( L, -1. );
      return 1;
   }
   ALenum  param = audio_unit( L, unit );
   ALfloat aloffset = -1.;
   SDL_LockMutex( sound_lock );
   alGetSourcef( la->source, param, &aloffset );
   SDL_UnlockMutex( sound_lock );
   lua_pushnumber( L, aloffset );
   return 1;
}

static int audioL_setVolume( lua_State *L )
{
   LuaAudio *la  = luaL_checkaudio( L, 1 );
   double    vol = luaL_checknumber( L, 2 );
   // Clamped to 0..1 before scaling: 1.5 becomes 1, and with svolume at 0.5 the source gain is
   // then 0.5, so a script cannot exceed the engine's volume.
   vol           = ( vol < 0. ) ? 0. : ( vol > 1. ) ? 1. : vol;
   if ( audio_live( la ) ) {
      SDL_LockMutex( sound_lock );
      alSourcef( la->source, AL_GAIN, svolume * vol );
      SDL_UnlockMutex( sound_lock );
   }
   return 0;
}

// With a value, gives that sound's volume; without arguments, the engine's own volume setting
// svolume_lin. The value is checked before the sound_disabled test, so a freed one raises either
// way.
static int audioL_getVolume( lua_State *L )
{
   double    vol = 0.;
   LuaAudio *la  = ( lua_gettop( L ) > 0 ) ? luaL_checkaudio( L, 1 ) : NULL;
   if ( sound_disabled )
      vol = 0.;
   else if ( la != NULL ) {
      if ( la->source != 0 ) {
         ALfloat gain = 0.;
         SDL_LockMutex( sound_lock );
         alGetSourcef( la->source, AL_GAIN, &gain );
         SDL_UnlockMutex( sound_lock );
         // Undoes the scaling of audioL_setVolume: with svolume at 0.5, a script volume of 0.8 is
         // stored as gain 0.4 and read back as 0.8. At svolume 0 the ratio is undefined, so 0 is
         // given.
         vol = ( svolume > 0. ) ? gain / svolume : 0.;
      }
   }
   else
      vol = svolume_lin;
   lua_pushnumber( L, vol );
   return 1;
}

static int audioL_setRelative( lua_State *L )
{
   LuaAudio *la = luaL_checkaudio( L, 1 );
   if ( audio_live( la ) ) {
      SDL_LockMutex( sound_lock );
      // lua_toboolean never raises, so it may be called under the lock. A missing argument counts
      // as false.
      alSourcei( la->source, AL_SOURCE_RELATIVE, lua_toboolean( L, 2 ) );
      SDL_UnlockMutex( sound_lock );
   }
   return 0;
}

/* Sets a three-float source parameter from optional arguments 2-4. */
static int audio_set3f( lua_State *L, ALenum param )
{
   LuaAudio *la = luaL_checkaudio( L, 1 );
   if ( sound_disabled )
      return 0;
   // luaL_optnumber raises on a value that is no number, so all three are read before the lock.
   // Omitted components become 0.
   ALfloat v[3] = { (ALfloat)luaL_optnumber( L, 2, 0. ), (ALfloat)luaL_optnumber( L, 3, 0. ),
                    (ALfloat)luaL_optnumber( L, 4, 0. ) };
   if ( la->source != 0 ) {
      SDL_LockMutex( sound_lock );
      alSourcefv( la->source, param, v );
      SDL_UnlockMutex( sound_lock );
   }
   return 0;
}

// Pushes three numbers in any case, zeros when there is no source, so a script can always unpack
// x, y and z.
static int audio_get3f( lua_State *L, ALenum param )
{
   LuaAudio *la   = luaL_checkaudio( L, 1 );
   ALfloat   v[3] = { 0., 0., 0. };
   if ( audio_live( la ) ) {
      SDL_LockMutex( sound_lock );
      alGetSourcefv( la->source, param, v );
      SDL_UnlockMutex( sound_lock );
   }
   for ( int i = 0; i < 3; i++ )
      lua_pushnumber( L, v[i] );
   return 3;
}

static int audioL_setPosition( lua_State *L )
{
   return audio_set3f( L, AL_POSITION );
}
static int audioL_getPosition( lua_State *L )
{
   return audio_get3f( L, AL_POSITION );
}
static int audioL_setVelocity( lua_State *L )
{
   return audio_set3f( L, AL_VELOCITY );
}
static int audioL_getVelocity( lua_State *L )
{
   return audio_get3f( L, AL_VELOCITY );
}

static int audioL_setLooping( lua_State *L )
{
   LuaAudio *la = luaL_checkaudio( L, 1 );
   if ( audio_live( la ) ) {
      SDL_LockMutex( sound_lock );
      alSourcei( la->source, AL_LOOPING, lua_toboolean( L, 2 ) );
      SDL_UnlockMutex( sound_lock );
   }
   return 0;
}

static int audioL_isLooping( lua_State *L )
{
   LuaAudio *la = luaL_checkaudio( L, 1 );
   // The starting value is what a value without a source reports, so isLooping gives true for it.
   ALint     b  = 1;
   if ( audio_live( la ) ) {
      SDL_LockMutex( sound_lock );
      alGetSourcei( la->source, AL_LOOPING, &b );
      SDL_UnlockMutex( sound_lock );
   }
   lua_pushboolean( L, b != 0 );
   return 1;
}

static int audioL_setPitch( lua_State *L )
{
   LuaAudio *la    = luaL_checkaudio( L, 1 );
   double    pitch = luaL_checknumber( L, 2 );
   if ( audio_live( la ) ) {
      SDL_LockMutex( sound_lock );
      alSourcef( la->source, AL_PITCH, pitch );
      SDL_UnlockMutex( sound_lock );
   }
   return 0;
}

static int audioL_getPitch( lua_State *L )
{
   LuaAudio *la    = luaL_checkaudio( L, 1 );
   // OpenAL's normal pitch, reported when there is no source to ask.
   ALfloat   pitch = 1.;
   if ( audio_live( la ) ) {
      SDL_LockMutex( sound_lock );
      alGetSourcef( la->source, AL_PITCH, &pitch );
      SDL_UnlockMutex( sound_lock );
   }
   lua_pushnumber( L, pitch );
   return 1;
}

/* Kinds of effect parameters. */
enum { EFX_NUM, EFX_INT, EFX_BOOL };

// One accepted field of an effect table: the script's key, the OpenAL parameter it sets, and the
// kind that selects the float or the integer setter.
typedef struct EfxParam_ {
   const char *key;
   ALenum      param;
   int         kind;
} EfxParam;

// Ties a script's type name to the OpenAL effect type and its parameter list. Both kinds of table
// are walked until a NULL key or name, so each needs its closing entry.
typedef struct EfxType_ {
   const char     *name;
   ALenum          type;
   const EfxParam *params;
} EfxType;

// The longest list, with 13 entries. The vals array in audio_defineEffect has room for 16, so a
// list that grows past that needs a larger array.
static const EfxParam efx_reverbParams[] = {
   { "density", AL_REVERB_DENSITY, EFX_NUM },
   { "diffusion", AL_REVERB_DIFFUSION, EFX_NUM },
   { "gain", AL_REVERB_GAIN, EFX_NUM },
   { "highgain", AL_REVERB_GAINHF, EFX_NUM },
   { "decaytime", AL_REVERB_DECAY_TIME, EFX_NUM },
   { "decayhighratio", AL_REVERB_DECAY_HFRATIO, EFX_NUM },
   { "earlygain", AL_REVERB_REFLECTIONS_GAIN, EFX_NUM },
   { "earlydelay", AL_REVERB_REFLECTIONS_DELAY, EFX_NUM },
   { "lategain", AL_REVERB_LATE_REVERB_GAIN, EFX_NUM },
   { "latedelay", AL_REVERB_LATE_REVERB_DELAY, EFX_NUM },
   { "roomrolloff", AL_REVERB_ROOM_ROLLOFF_FACTOR, EFX_NUM },
   { "airabsorption", AL_REVERB_AIR_ABSORPTION_GAINHF, EFX_NUM },
   { "highlimit", AL_REVERB_DECAY_HFLIMIT, EFX_BOOL },
   { NULL, 0, 0 } };
static const EfxParam efx_distortionParams[] = {
   { "gain", AL_DISTORTION_GAIN, EFX_NUM },
   { "edge", AL_DISTORTION_EDGE, EFX_NUM },
   { "lowcut", AL_DISTORTION_LOWPASS_CUTOFF, EFX_NUM },
   { "center", AL_DISTORTION_EQCENTER, EFX_NUM },
   { "bandwidth", AL_DISTORTION_EQBANDWIDTH, EFX_NUM },
   { NULL, 0, 0 } };
static const EfxParam efx_chorusParams[] = {
   { "waveform", AL_CHORUS_WAVEFORM, EFX_INT },
   { "phase", AL_CHORUS_PHASE, EFX_INT },
   { "rate", AL_CHORUS_RATE, EFX_NUM },
   { "depth", AL_CHORUS_DEPTH, EFX_NUM },
   { "feedback", AL_CHORUS_FEEDBACK, EFX_NUM },
   { "delay", AL_CHORUS_DELAY, EFX_NUM },
   { NULL, 0, 0 } };
static const EfxParam efx_compressorParams[] = {
   { "enable", AL_COMPRESSOR_ONOFF, EFX_BOOL }, { NULL, 0, 0 } };
static const EfxParam efx_echoParams[] = {
   { "delay", AL_ECHO_DELAY, EFX_NUM },
   { "tapdelay", AL_ECHO_LRDELAY, EFX_NUM },
   { "damping", AL_ECHO_DAMPING, EFX_NUM },
   { "feedback", AL_ECHO_FEEDBACK, EFX_NUM },
   { "spread", AL_ECHO_SPREAD, EFX_NUM },
   { NULL, 0, 0 } };
static const EfxParam efx_ringParams[] = {
   { "frequency", AL_RING_MODULATOR_FREQUENCY, EFX_NUM },
   { "highcut", AL_RING_MODULATOR_HIGHPASS_CUTOFF, EFX_NUM },
   { "waveform", AL_RING_MODULATOR_WAVEFORM, EFX_INT },
   { NULL, 0, 0 } };
static const EfxParam efx_equalizerParams[] = {
   { "lowgain", AL_EQUALIZER_LOW_GAIN, EFX_NUM },
   { "lowcut", AL_EQUALIZER_LOW_CUTOFF, EFX_NUM },
   { "lowmidgain", AL_EQUALIZER_MID1_GAIN, EFX_NUM },
   { "lowmidfrequency", AL_EQUALIZER_MID1_CENTER, EFX_NUM },
   { "lowmidbandwidth", AL_EQUALIZER_MID1_WIDTH, EFX_NUM },
   { "highmidgain", AL_EQUALIZER_MID2_GAIN, EFX_NUM },
   { "highmidfrequency", AL_EQUALIZER_MID2_CENTER, EFX_NUM },
   { "highmidbandwidth", AL_EQUALIZER_MID2_WIDTH, EFX_NUM },
   { "highgain", AL_EQUALIZER_HIGH_GAIN, EFX_NUM },
   { "highcut", AL_EQUALIZER_HIGH_CUTOFF, EFX_NUM },
   { NULL, 0, 0 } };
static const EfxParam efx_pitchParams[] = {
   { "tunecoarse", AL_PITCH_SHIFTER_COARSE_TUNE, EFX_INT },
   { "tunefine", AL_PITCH_SHIFTER_FINE_TUNE, EFX_INT },
   { NULL, 0, 0 } };
static const EfxParam efx_morpherParams[] = {
   { "phonemea", AL_VOCAL_MORPHER_PHONEMEA, EFX_INT },
   { "phonemeb", AL_VOCAL_MORPHER_PHONEMEB, EFX_INT },
   { "tunecoarsea", AL_VOCAL_MORPHER_PHONEMEA_COARSE_TUNING, EFX_INT },
   { "tunecoarseb", AL_VOCAL_MORPHER_PHONEMEB_COARSE_TUNING, EFX_INT },
   { "waveform", AL_VOCAL_MORPHER_WAVEFORM, EFX_INT },
   { "rate", AL_VOCAL_MORPHER_RATE, EFX_NUM },
   { NULL, 0, 0 } };
static const EfxParam efx_flangerParams[] = {
   { "waveform", AL_FLANGER_WAVEFORM, EFX_INT },
   { "phase", AL_FLANGER_PHASE, EFX_INT },
   { "rate", AL_FLANGER_RATE, EFX_NUM },
   { "depth", AL_FLANGER_DEPTH, EFX_NUM },
   { "feedback", AL_FLANGER_FEEDBACK, EFX_NUM },
   { "delay", AL_FLANGER_DELAY, EFX_NUM },
   { NULL, 0, 0 } };
static const EfxParam efx_shifterParams[] = {
   { "frequency", AL_FREQUENCY_SHIFTER_FREQUENCY, EFX_NUM },
   { "leftdirection", AL_FREQUENCY_SHIFTER_LEFT_DIRECTION, EFX_INT },
   { "rightdirection", AL_FREQUENCY_SHIFTER_RIGHT_DIRECTION, EFX_INT },
   { NULL, 0, 0 } };

// Searched from the top by exact, case-sensitive name when a script defines an effect.
static const EfxType efx_types[] = {
   { "reverb", AL_EFFECT_REVERB, efx_reverbParams },
   { "distortion", AL_EFFECT_DISTORTION, efx_distortionParams },
   { "chorus", AL_EFFECT_CHORUS, efx_chorusParams },
   { "compressor", AL_EFFECT_COMPRESSOR, efx_compressorParams },
   { "echo", AL_EFFECT_ECHO, efx_echoParams },
   { "ringmodulator", AL_EFFECT_RING_MODULATOR, efx_ringParams },
   { "equalizer", AL_EFFECT_EQUALIZER, efx_equalizerParams },
   { "pitchshifter", AL_EFFECT_PITCH_SHIFTER, efx_pitchParams },
   { "vocalmorpher", AL_EFFECT_VOCAL_MORPHER, efx_morpherParams },
   { "flanger", AL_EFFECT_FLANGER, efx_flangerParams },
   { "frequencyshifter", AL_EFFECT_FREQUENCY_SHIFTER, efx_shifterParams },
   { NULL, 0, NULL } };

/* Parameter value read from the table at index 2 (checked before the lock). */
typedef struct EfxValue_ {
   const EfxParam *p;
   double          num;
   int             ival;
} EfxValue;

/* Defines (or redefines) a named effect from a parameter table. */
static int audio_defineEffect( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   // All reading and checking of the table happens before the first OpenAL call, so an error
   // raised here leaves no effect or slot behind and no lock held.
   luaL_checktype( L, 2, LUA_TTABLE );
   lua_getfield( L, 2, "type" );
   const char *type = luaL_checkstring( L, -1 );
   lua_pop( L, 1 );
   lua_getfield( L, 2, "volume" );
   // Minus one marks an absent volume, in which case the new slot keeps its default gain.
   double volume = lua_isnil( L, -1 ) ? -1. : luaL_checknumber( L, -1 );
   lua_pop( L, 1 );

   const EfxType *t = NULL;
   for ( const EfxType *it = efx_types; it->name != NULL; it++ )
      if ( strcmp( it->name, type ) == 0 ) {
         t = it;
         break;
      }
   if ( t == NULL )
      return luaL_error( L, _( "Usupported audio effect type '%s'!" ), type );

   EfxValue vals[16];
   int      nvals = 0;
   for ( const EfxParam *p = t->params; p->key != NULL; p++ ) {
      lua_getfield( L, 2, p->key );
      // Absent fields are not stored, so the effect keeps OpenAL's default for them. Keys that the
      // list does not name are never looked at and raise nothing.
      if ( !lua_isnil( L, -1 ) ) {
         EfxValue v = { p, 0., 0 };
         if ( p->kind == EFX_BOOL )
            v.ival = lua_toboolean( L, -1 );
         else if ( !lua_isnumber( L, -1 ) ) {
            return luaL_error( L, "bad field '%s' (number expected, got %s)", p->key,
                               luaL_typename( L, -1 ) );
         }
         else {
            // Both forms are kept and the kind picks one later: EFX_NUM parameters use num,
            // EFX_INT ones use ival.
            v.num  = lua_tonumber( L, -1 );
            v.ival = (int)lua_tointeger( L, -1 );
         }
         vals[nvals++] = v;
      }
      lua_pop( L, 1 );
   }

   ALuint effect, slot;
   SDL_LockMutex( sound_lock );
   qalGenEffects( 1, &effect );
   // The type must be set before the parameters, because it decides which parameters the effect
   // object accepts.
   qalEffecti( effect, AL_EFFECT_TYPE, t->type );
   for ( int i = 0; i < nvals; i++ ) {
      if ( vals[i].p->kind == EFX_NUM )
         qalEffectf( effect, vals[i].p->param, vals[i].num );
      else
         qalEffecti( effect, vals[i].p->param, vals[i].ival );
   }
   qalGenAuxiliaryEffectSlots( 1, &slot );
   if ( volume > 0. )
      qalAuxiliaryEffectSlotf( slot, AL_EFFECTSLOT_GAIN, volume );
   // Comes after the parameters on purpose: attaching copies the effect's current settings into
   // the slot, and later changes to the effect object would not reach it.
   qalAuxiliaryEffectSloti( slot, AL_EFFECTSLOT_EFFECT, effect );

   for ( int i = 0; i < array_size( lua_efx ); i++ ) {
      if ( strcmp( lua_efx[i].name, name ) != 0 )
         continue;
      /* Sources that use the old slot keep it; it is released at exit. */
      free( lua_efx[i].name );
      lua_efx[i].name   = strdup( name );
      lua_efx[i].effect = effect;
      lua_efx[i].slot   = slot;
      SDL_UnlockMutex( sound_lock );
      return 0;
   }
   SDL_UnlockMutex( sound_lock );
   if ( lua_efx == NULL )
      lua_efx = array_create( AudioEffect );
   AudioEffect e = { strdup( name ), effect, slot };
   array_push_back( &lua_efx, e );
   return 0;
}

// Two calls share this name: (name, table) defines an effect, and (audio, name, enable) connects a
// source to one. The type of the first argument decides which is meant.
static int audioL_setEffect( lua_State *L )
{
   /* A freed value is refused whether or not the device has effects. */
   if ( luaL_testudata( L, 1, "audio" ) != NULL )
      luaL_checkaudio( L, 1 );
   // Gives true without effects support, so scripts need no special case. Neither the parameter
   // table nor the effect name is examined then.
   if ( al_info.efx == 0 || sound_disabled ) {
      lua_pushboolean( L, 1 );
      return 1;
   }
   if ( luaL_testudata( L, 1, "audio" ) == NULL )
      return audio_defineEffect( L );

   LuaAudio   *la   = luaL_checkaudio( L, 1 );
   const char *name = luaL_checkstring( L, 2 );
   // Only an explicit false disconnects; a missing or nil third argument connects. The name must
   // still be a string when disconnecting, but it is not looked up.
   if ( lua_gettop( L ) >= 3 && !lua_isnil( L, 3 ) && !lua_toboolean( L, 3 ) ) {
      SDL_LockMutex( sound_lock );
      alSource3i( la->source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0,
                  AL_FILTER_NULL );
      SDL_UnlockMutex( sound_lock );
      lua_pushboolean( L, 1 );
      return 1;
   }
   for ( int i = 0; i < array_size( lua_efx ); i++ ) {
      if ( strcmp( lua_efx[i].name, name ) != 0 )
         continue;
      SDL_LockMutex( sound_lock );
      // Uses auxiliary send 0, the same one the disconnect above clears, so a source has one
      // script effect at a time and a new one replaces the last.
      alSource3i( la->source, AL_AUXILIARY_SEND_FILTER, lua_efx[i].slot, 0,
                  AL_FILTER_NULL );
      SDL_UnlockMutex( sound_lock );
      lua_pushboolean( L, 1 );
      return 1;
   }
   // An unknown name is only logged. The script gets no result instead of true and goes on
   // running.
   WARN_AS( "audioL_setEffect", "Unknown audio effect '%s'!", name );
   return 0;
}

/* Reads a vec2 argument as two numbers; raises the argument-type error otherwise. */
static void audio_checkvec2( lua_State *L, int ind, double *x, double *y )
{
   /* A vec2 value holds its x and y first. */
   const double *v = (const double *)luaL_checkudata( L, ind, "vec2" );
   *x              = v[0];
   *y              = v[1];
}

// Plays a named engine sound without creating an audio value, so it does not count in
// audio_sources. The optional arguments are a position and a velocity, both vec2.
static int audioL_soundPlay( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   double      px = 0., py = 0., vx = 0., vy = 0.;
   int         pos = ( lua_gettop( L ) > 1 );
   if ( pos )
      audio_checkvec2( L, 2, &px, &py );
   if ( lua_gettop( L ) > 2 )
      audio_checkvec2( L, 3, &vx, &vy );
   // Placed after the argument checks, so a wrong argument raises the same error whether or not
   // sound is enabled.
   if ( sound_disabled )
      return 0;
   int id = sound_get( name );
   // A name that gives no valid index is passed over silently.
   if ( id < 0 || id >= sound_count() )
      return 0;
   // Without a position the sound is played unplaced. A velocity can only be given as the third
   // argument, so it never comes without a position.
   if ( pos )
      sound_playPos( id, px, py, vx, vy );
   else
      sound_play( id );
   return 0;
}

// Holds both the metamethods and the functions scripts call. The closing pair of zeros ends the
// list and must stay last.
const luaL_Reg audioL_methods[] = {
   { "__gc", audioL_gc },
   { "__eq", audioL_eq },
   { "new", audioL_new },
   { "clone", audioL_clone },
   { "play", audioL_play },
   { "pause", audioL_pause },
   { "isPaused", audioL_isPaused },
   { "stop", audioL_stop },
   { "isStopped", audioL_isStopped },
   { "rewind", audioL_rewind },
   { "seek", audioL_seek },
   { "tell", audioL_tell },
   { "setVolume", audioL_setVolume },
   { "getVolume", audioL_getVolume },
   { "setRelative", audioL_setRelative },
   { "setPosition", audioL_setPosition },
   { "getPosition", audioL_getPosition },
   { "setVelocity", audioL_setVelocity },
   { "getVelocity", audioL_getVelocity },
   { "setLooping", audioL_setLooping },
   { "isLooping", audioL_isLooping },
   { "setPitch", audioL_setPitch },
   { "getPitch", audioL_getPitch },
   { "setEffect", audioL_setEffect },
   { "soundPlay", audioL_soundPlay },
   { 0, 0 } };

// The final 1 registers audio as a value type with a metatable, which luaL_checkaudio and
// lua_pushaudio look up by the same name. It must therefore run before a script creates an audio
// value.
int qlua_loadAudio( qlua_env env )
{
   qlua_register( env, "audio", audioL_methods, 1 );
   return 0;
}
