/*
 * Sound effects through OpenAL.
 *
 * Sources move between three places only: the free stack (idle), a voice
 * (while it plays) or a group (reserved for good).  No source is created or
 * deleted after start-up, and voice records are recycled through a pool, so
 * playing a sound allocates nothing once the pool is warm.
 */
#include "sound.h"

#include <limits.h>
#include <math.h>
#include <physfs.h>
#include <stdlib.h>
#include <string.h>

#include <SDL2/SDL.h>

#include "array.h"
#include "camera.h"
#include "conf.h"
#include "log.h"
#include "music.h"
#include "player.h"
#include "qdata.h"
#include "qorv.h"
#include "space.h"


// Upper limit, not a promise: sound_al_init stops at the first source OpenAL refuses, and
// source_nall holds the count really made.
#define SOUND_MAX_SOURCES 128
// With the clamped inverse model and a rolloff of 1, gain is 500 divided by the distance: full up
// to 500, 0.5 at 1000, and held at 0.02 from SOUND_MAX_DISTANCE onwards.
#define SOUND_REFERENCE_DISTANCE 500.
#define SOUND_MAX_DISTANCE 25000.
// The fade in sound_update multiplies elapsed ticks by 0.01, which is one over this value, so the
// two must change together.
#define SOUND_FADEOUT_MS 100
#define SOUND_SPEED_OF_SOUND 3433.

// STOPPED and DESTROY both mark a voice for recycling in sound_update, but the record moves only
// once its source is 0.
#define VOICE_STOPPED 0
#define VOICE_PLAYING 1
#define VOICE_DESTROY 3

#define GROUP_NORMAL 1
#define GROUP_FADEOUT 2

// One loaded file. Its index in sound_list is the handle callers pass around, and the entry owns
// both the name and the OpenAL buffer until sound_exit.
typedef struct Sound_ {
   char  *name;    /* File name without its extension. */
   double length;  /* Seconds. */
   int    channels;
   ALuint buffer;
} Sound;

// Sources reserved under one id. The struct lives inside the al_groups array, which
// sound_createGroup may move, so keep the id between calls rather than a pointer.
typedef struct SoundGroup_ {
   int     id;
   ALuint *sources;
   int     nsources;
   int     state;      /* GROUP_NORMAL or GROUP_FADEOUT. */
   Uint32  fade_start; /* Ticks when the fade began. */
   int     speed;      /* Follows the game speed. */
   double  volume;
} SoundGroup;

// Node of a doubly linked list, in either voice_active or voice_pool. A source of 0 means it holds
// none. The name is the record's own copy, and pos and vel are the values sound_update sends to
// OpenAL.
typedef struct Voice_ {
   struct Voice_ *prev;
   struct Voice_ *next;
   int            id;
   char          *name;
   int            state;
   ALfloat        pos[3];
   ALfloat        vel[3];
   ALuint         source;
   ALuint         buffer;
} Voice;

/* Whole run. */
int        sound_disabled = 0;
// Can be set alone: when music_init fails, sound effects carry on.
int        music_disabled = 0;
// Guards the OpenAL calls and is shared with the music code. Where both locks are needed,
// voice_mutex is taken first and this one inside it; the reverse order could deadlock. It is also
// taken again by a thread that already holds it, which SDL mutexes allow.
SDL_mutex *sound_lock     = NULL;
// Guards the links of the active voice list while it is walked or changed.
SDL_mutex *voice_mutex    = NULL;
alInfo_t   al_info;
// The volume as set by the user, kept so it can be read back; svolume is the gain made from it by
// sound_gain.
float      svolume_lin = 1.;
float      svolume     = 1.;

// EFX is an extension, so its functions are looked up at run time by al_enableEFX. Call through
// these pointers only while al_info.efx is 1.
LPALGENAUXILIARYEFFECTSLOTS    qalGenAuxiliaryEffectSlots    = NULL;
LPALDELETEAUXILIARYEFFECTSLOTS qalDeleteAuxiliaryEffectSlots = NULL;
LPALISAUXILIARYEFFECTSLOT      qalIsAuxiliaryEffectSlot      = NULL;
LPALAUXILIARYEFFECTSLOTI       qalAuxiliaryEffectSloti       = NULL;
LPALAUXILIARYEFFECTSLOTIV      qalAuxiliaryEffectSlotiv      = NULL;
LPALAUXILIARYEFFECTSLOTF       qalAuxiliaryEffectSlotf       = NULL;
LPALAUXILIARYEFFECTSLOTFV      qalAuxiliaryEffectSlotfv      = NULL;
LPALGETAUXILIARYEFFECTSLOTI    qalGetAuxiliaryEffectSloti    = NULL;
LPALGETAUXILIARYEFFECTSLOTIV   qalGetAuxiliaryEffectSlotiv   = NULL;
LPALGETAUXILIARYEFFECTSLOTF    qalGetAuxiliaryEffectSlotf    = NULL;
LPALGETAUXILIARYEFFECTSLOTFV   qalGetAuxiliaryEffectSlotfv   = NULL;
LPALGENFILTERS                 qalGenFilters                 = NULL;
LPALDELETEFILTERS              qalDeleteFilters              = NULL;
LPALFILTERI                    qalFilteri                    = NULL;
LPALFILTERIV                   qalFilteriv                   = NULL;
LPALFILTERF                    qalFilterf                    = NULL;
LPALFILTERFV                   qalFilterfv                   = NULL;
LPALGENEFFECTS                 qalGenEffects                 = NULL;
LPALDELETEEFFECTS              qalDeleteEffects              = NULL;
LPALEFFECTI                    qalEffecti                    = NULL;
LPALEFFECTIV                   qalEffectiv                   = NULL;
LPALEFFECTF                    qalEffectf                    = NULL;
LPALEFFECTFV                   qalEffectfv                   = NULL;

/* From sound_init to sound_exit. */
static int          sound_initialized = 0;
static ALCdevice   *al_device         = NULL;
static ALCcontext  *al_context        = NULL;
// The one effect slot that ungrouped sources feed through send 0; sound_al_env decides which
// effect sits in it.
static ALuint       efx_directSlot    = 0;
static ALuint       efx_reverb        = 0;
static ALuint       efx_echo          = 0;
// Fixed after start-up, so sound_exit can delete each source whether it is idle, playing or in a
// group.
static ALuint      *source_all        = NULL; /* Every source made. */
static int          source_nall       = 0;
// Used as a stack: the next free source is at index source_nstack - 1.
static ALuint      *source_stack      = NULL; /* Free sources. */
static int          source_nstack     = 0;
// Holds idle and playing sources alike. Volume, pitch, environment and pause changes walk this
// list, so leaving it is what sets a grouped source apart.
static ALuint      *source_total      = NULL; /* Sources not in a group. */
static int          source_ntotal     = 0;
static Sound       *sound_list        = NULL;
static SoundGroup  *al_groups         = NULL;
static int          al_ngroups        = 0;
// Raised before use, so the first group gets id 1 and 0 stays free to mean that no group was made.
static int          al_groupidgen     = 0;
static Voice       *voice_active      = NULL;
static Voice       *voice_pool        = NULL;
static int          voice_genid       = 0;
// Extra gain factor from time compression: 1 at normal speed, falling to 0 as sound_setSpeed nears
// the top of its range.
static float        svolume_speed     = 1.;
// Index of the "compression" sound, or -1 when it was not found, in which case time compression
// only changes volume and pitch.
static int          snd_compression   = -1;
static int          snd_compressionG  = -1;
// Strength from the previous sound_setSpeed call. Above 0 means the loop has been started, which
// is how that function spots the moments to start and stop it.
static double       snd_compression_gain = 0.;

/*
 * Ogg Vorbis callbacks over an SDL read stream.
 */
static size_t ovpack_read( void *ptr, size_t size, size_t nmemb, void *source )
{
   return SDL_RWread( (SDL_RWops *)source, ptr, size, nmemb );
}
static int ovpack_seek( void *source, ogg_int64_t offset, int whence )
{
   // SDL returns the new offset while vorbisfile wants 0 for success, so a seek to 4096 must come
   // back as 0, not 4096.
   return ( SDL_RWseek( (SDL_RWops *)source, offset, whence ) < 0 ) ? -1 : 0;
}
static int ovpack_close( void *source )
{
   return SDL_RWclose( (SDL_RWops *)source );
}
// ov_clear calls the close callback; doing nothing here leaves the stream open for a caller that
// still owns it.
static int ovpack_closeFake( void *source )
{
   (void)source;
   return 0;
}
static long ovpack_tell( void *source )
{
   // SDL streams report their position through a seek of 0 bytes from where they stand.
   return (long)SDL_RWseek( (SDL_RWops *)source, 0, RW_SEEK_CUR );
}
// For a caller that hands its stream over: ov_clear then closes it too.
const ov_callbacks sound_al_ovcall = { ovpack_read, ovpack_seek, ovpack_close,
                                       ovpack_tell };
const ov_callbacks sound_al_ovcall_noclose = { ovpack_read, ovpack_seek,
                                               ovpack_closeFake, ovpack_tell };

// Codes without a case here, 0 included, give the unknown-error text.
const char *sound_al_vorbisError( int err )
{
   switch ( err ) {
   case OV_ENOSEEK:
      return _( "The given stream is not seekable." );
   case OV_EBADLINK:
      return _( "The given link exists in the Vorbis data stream, but is not "
                "decipherable due to garbage or corruption." );
   case OV_EVERSION:
      return _( "Vorbis version mismatch." );
   case OV_EBADHEADER:
      return _( "Invalid Vorbis bitstream header." );
   case OV_ENOTVORBIS:
      return _( "Bitstream is not Vorbis data." );
   case OV_EINVAL:
      return _( "Either an invalid argument, or incompletely initialized "
                "argument passed to libvorbisfile call" );
   case OV_EIMPL:
      return _( "Feature not implemented." );
   case OV_EFAULT:
      return _( "Internal logic fault; indicates a bug or heap/stack "
                "corruption." );
   case OV_EREAD:
      return _( "A read from media returned an error." );
   default:
      return _( "Unknown vorbisfile error." );
   }
}

double sound_gain( double x )
{
   if ( x <= 0. )
      return 0.;
   return pow( 2., 8. * ( x - 1. ) );
}

/*
 * Decodes a whole Ogg Vorbis stream.  Only the bytes actually decoded reach
 * OpenAL: a stream that stops early gives a shorter sound, never stale memory.
 */
static int sound_al_loadOgg( ALuint *buf, OggVorbis_File *vf )
{
   // Finishes the partial open begun by ov_test_callbacks in sound_al_buffer; vf must come from
   // there, and that caller clears it on success and failure alike.
   int ret = ov_test_open( vf );
   if ( ret ) {
      WARN_AS( "sound_al_loadOgg", "Failed to finish loading Ogg file: %s",
               sound_al_vorbisError( ret ) );
      return -1;
   }
   vorbis_info *info = ov_info( vf, -1 );
   ALenum format = ( info->channels == 1 ) ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
   ogg_int64_t total = ov_pcm_total( vf, -1 );
   /* The total is a hint: a damaged stream may give more or less. */
   size_t cap  = ( total > 0 ) ? (size_t)total * info->channels * 2 : 65536;
   char  *data = (char *)malloc( cap );
   size_t len  = 0;
   int    section;
   for ( ;; ) {
      if ( cap - len < 4096 ) {
         cap *= 2;
         data = (char *)realloc( data, cap );
      }
      // The arguments ask for little endian, two bytes a sample, signed, to match the 16-bit
      // formats chosen above. The call may return fewer bytes than asked for, so only r is added
      // to len.
      long r = ov_read( vf, data + len, 4096, 0, 2, 1, &section );
      if ( r <= 0 ) {
         if ( r == OV_HOLE || r == OV_EINVAL || r == OV_EBADLINK )
            WARN_AS( "sound_al_loadOgg", "Error reading from OGG file!" );
         break;
      }
      len += (size_t)r;
   }
   SDL_LockMutex( sound_lock );
   alGenBuffers( 1, buf );
   alBufferData( *buf, format, data, (ALsizei)len, (ALsizei)info->rate );
   SDL_UnlockMutex( sound_lock );
   // alBufferData has taken its own copy of the samples, so the decoded data can go at once.
   free( data );
   return 0;
}

// Lets SDL parse the file and hands the samples to OpenAL. No buffer is generated on the failing
// paths, so after -1 the caller has nothing to delete.
static int sound_al_loadWav( ALuint *buf, SDL_RWops *rw )
{
   SDL_AudioSpec wav_spec;
   Uint32        wav_length;
   Uint8        *wav_buffer;
   // The 0 tells SDL not to close the stream, which stays with the caller.
   if ( SDL_LoadWAV_RW( rw, 0, &wav_spec, &wav_buffer, &wav_length ) == NULL ) {
      WARN_AS( "sound_al_loadWav", "SDL_LoadWav_RW failed: %s", SDL_GetError() );
      return -1;
   }
   ALenum format;
   int    mono = ( wav_spec.channels == 1 );
   switch ( wav_spec.format ) {
   case AUDIO_U8:
   case AUDIO_S8:
      format = mono ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
      break;
   case AUDIO_U16LSB:
   case AUDIO_S16LSB:
      format = mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
      break;
   case AUDIO_U16MSB:
   case AUDIO_S16MSB:
      WARN_AS( "sound_al_loadWav", "Big endian WAVs unsupported!" );
      // Once loading has succeeded, each way out must release SDL's sample memory.
      SDL_FreeWAV( wav_buffer );
      return -1;
   default:
      /* Also every depth of 4 bits or fewer, which OpenAL cannot take. */
      WARN_AS( "sound_al_loadWav", "Invalid WAV format!" );
      SDL_FreeWAV( wav_buffer );
      return -1;
   }
   SDL_LockMutex( sound_lock );
   alGenBuffers( 1, buf );
   alBufferData( *buf, format, wav_buffer, (ALsizei)wav_length, wav_spec.freq );
   SDL_UnlockMutex( sound_lock );
   SDL_FreeWAV( wav_buffer );
   return 0;
}

// Picks the decoder by content, not by file extension: the stream is probed as Ogg Vorbis, then
// tried as WAV. A stream that passes the probe but fails to decode is not retried as WAV. The
// stream stays open on each path, so the caller must close it.
int sound_al_buffer( ALuint *buf, SDL_RWops *rw, const char *name )
{
   OggVorbis_File vf;
   int            ret;
   if ( ov_test_callbacks( rw, &vf, NULL, 0, sound_al_ovcall_noclose ) == 0 ) {
      ret = sound_al_loadOgg( buf, &vf );
      // Needed even when decoding failed, as the probe has already given vf its state. The
      // callbacks chosen above keep rw open through this.
      ov_clear( &vf );
   }
   else {
      // The probe has consumed bytes from the start, and the WAV header must be read from offset
      // 0.
      SDL_RWseek( rw, 0, RW_SEEK_SET );
      ret = sound_al_loadWav( buf, rw );
   }
   if ( ret ) {
      WARN_AS( "sound_al_buffer", "Failed to load sound file '%s'.", name );
      return -1;
   }
   return 0;
}


// Fills sound_list from the sound directory. A file that cannot be opened or decoded is skipped,
// so one bad file does not stop the others.
static void sound_al_load( void )
{
   char **files = PHYSFS_enumerateFiles( "snd/sounds/" );
   if ( files == NULL )
      return;
   for ( char **f = files; *f != NULL; f++ ) {
      size_t len = strlen( *f );
      // The length test comes first because len - 4 would wrap around for a shorter name. The
      // extension match is case sensitive.
      if ( len <= 3 || ( strcmp( *f + len - 4, ".wav" ) != 0 &&
                         strcmp( *f + len - 4, ".ogg" ) != 0 ) )
         continue;
      char path[PATH_MAX];
      snprintf( path, sizeof( path ), "snd/sounds/%s", *f );
      SDL_RWops *rw = PHYSFSRWOPS_openRead( path );
      if ( rw == NULL )
         continue;
      // "laser.ogg" has 9 characters, so 5 are copied and the name is "laser". The string passes
      // to the list entry, or is freed here when loading fails.
      char *name = strndup( *f, len - 4 );
      ALuint buf;
      if ( sound_al_buffer( &buf, rw, name ) ) {
         WARN_AS( "sound_al_load", "Failed to load sound file '%s'.", name );
         free( name );
         SDL_RWclose( rw );
         continue;
      }
      // The samples are in an OpenAL buffer by now, so the stream is no longer needed.
      SDL_RWclose( rw );
      ALint freq, bits, channels, size;
      SDL_LockMutex( sound_lock );
      alGetBufferi( buf, AL_FREQUENCY, &freq );
      alGetBufferi( buf, AL_BITS, &bits );
      alGetBufferi( buf, AL_CHANNELS, &channels );
      alGetBufferi( buf, AL_SIZE, &size );
      SDL_UnlockMutex( sound_lock );
      Sound snd;
      snd.name     = name;
      snd.buffer   = buf;
      snd.channels = channels;
      // These values would make the divisor below zero; bits under 8 do so through the integer
      // division by 8. Such a sound is still listed, with length 0. Otherwise 176400 bytes of
      // 16-bit stereo at 44100 Hz give 176400 / (2 * 44100 * 2) = 1 second.
      if ( freq == 0 || bits < 8 || channels == 0 ) {
         WARN_AS( "sound_al_load",
                  "Something went wrong when loading sound file '%s'.", name );
         snd.length = 0.;
      }
      else
         snd.length = (double)size / (double)( ( bits / 8 ) * freq * channels );
      // The position taken here is the sound's handle; nothing is removed before sound_exit, so it
      // stays valid until then.
      array_push_back( &sound_list, snd );
   }
   PHYSFS_freeList( files );
}

/* Fetches the EFX entry points and makes the shared slot and effects. */
static int al_enableEFX( void )
{
   const char *ver = alGetString( AL_VERSION );
   // EFX is turned off for this one OpenAL version. The reverb and echo flags are still 0 from the
   // memset in sound_init.
   if ( ver != NULL && strcmp( ver, "1.1 ALSOFT 1.19.1" ) == 0 ) {
      al_info.efx = 0;
      return -1;
   }
   alcGetIntegerv( al_device, ALC_MAX_AUXILIARY_SENDS, 1, &al_info.efx_auxSends );
   alcGetIntegerv( al_device, ALC_EFX_MAJOR_VERSION, 1, &al_info.efx_major );
   alcGetIntegerv( al_device, ALC_EFX_MINOR_VERSION, 1, &al_info.efx_minor );

// Looks up one function and folds the result into ok. Lookups go on after a miss, but a single
// missing function turns EFX off as a whole.
#define EFX_GET( var, type, name )                                             \
   var = (type)alGetProcAddress( name );                                       \
   ok  = ok && ( var != NULL )
   int ok = 1;
   EFX_GET( qalGenAuxiliaryEffectSlots, LPALGENAUXILIARYEFFECTSLOTS, "alGenAuxiliaryEffectSlots" );
   EFX_GET( qalDeleteAuxiliaryEffectSlots, LPALDELETEAUXILIARYEFFECTSLOTS, "alDeleteAuxiliaryEffectSlots" );
   EFX_GET( qalIsAuxiliaryEffectSlot, LPALISAUXILIARYEFFECTSLOT, "alIsAuxiliaryEffectSlot" );
   EFX_GET( qalAuxiliaryEffectSloti, LPALAUXILIARYEFFECTSLOTI, "alAuxiliaryEffectSloti" );
   EFX_GET( qalAuxiliaryEffectSlotiv, LPALAUXILIARYEFFECTSLOTIV, "alAuxiliaryEffectSlotiv" );
   EFX_GET( qalAuxiliaryEffectSlotf, LPALAUXILIARYEFFECTSLOTF, "alAuxiliaryEffectSlotf" );
   EFX_GET( qalAuxiliaryEffectSlotfv, LPALAUXILIARYEFFECTSLOTFV, "alAuxiliaryEffectSlotfv" );
   EFX_GET( qalGetAuxiliaryEffectSloti, LPALGETAUXILIARYEFFECTSLOTI, "alGetAuxiliaryEffectSloti" );
   EFX_GET( qalGetAuxiliaryEffectSlotiv, LPALGETAUXILIARYEFFECTSLOTIV, "alGetAuxiliaryEffectSlotiv" );
   EFX_GET( qalGetAuxiliaryEffectSlotf, LPALGETAUXILIARYEFFECTSLOTF, "alGetAuxiliaryEffectSlotf" );
   EFX_GET( qalGetAuxiliaryEffectSlotfv, LPALGETAUXILIARYEFFECTSLOTFV, "alGetAuxiliaryEffectSlotfv" );
   EFX_GET( qalGenFilters, LPALGENFILTERS, "alGenFilters" );
   EFX_GET( qalDeleteFilters, LPALDELETEFILTERS, "alDeleteFilters" );
   EFX_GET( qalFilteri, LPALFILTERI, "alFilteri" );
   EFX_GET( qalFilteriv, LPALFILTERIV, "alFilteriv" );
   EFX_GET( qalFilterf, LPALFILTERF, "alFilterf" );
   EFX_GET( qalFilterfv, LPALFILTERFV, "alFilterfv" );
   EFX_GET( qalGenEffects, LPALGENEFFECTS, "alGenEffects" );
   EFX_GET( qalDeleteEffects, LPALDELETEEFFECTS, "alDeleteEffects" );
   EFX_GET( qalEffecti, LPALEFFECTI, "alEffecti" );
   EFX_GET( qalEffectiv, LPALEFFECTIV, "alEffectiv" );
   EFX_GET( qalEffectf, LPALEFFECTF, "alEffectf" );
   EFX_GET( qalEffectfv, LPALEFFECTFV, "alEffectfv" );
#undef EFX_GET
   if ( !ok ) {
      al_info.efx = 0;
      return -1;
   }

   qalGenAuxiliaryEffectSlots( 1, &efx_directSlot );
   // Clears any earlier error, so the check below reports on the reverb set-up alone.
   alGetError();
   qalGenEffects( 1, &efx_reverb );
   qalEffecti( efx_reverb, AL_EFFECT_TYPE, AL_EFFECT_REVERB );
   if ( alGetError() != AL_NO_ERROR ) {
      // With the flag at 0, neither sound_al_env nor sound_exit touches the effect deleted here.
      al_info.efx_reverb = 0;
      qalDeleteEffects( 1, &efx_reverb );
   }
   else
      al_info.efx_reverb = 1;
   qalGenEffects( 1, &efx_echo );
   qalEffecti( efx_echo, AL_EFFECT_TYPE, AL_EFFECT_ECHO );
   if ( alGetError() != AL_NO_ERROR ) {
      al_info.efx_echo = 0;
      qalDeleteEffects( 1, &efx_echo );
   }
   else {
      al_info.efx_echo = 1;
      qalEffectf( efx_echo, AL_ECHO_DELAY, 0.207 );
   }
   // Tells EFX how many metres one game unit stands for when it works out air absorption: 500
   // units count as 2500 metres.
   alListenerf( AL_METERS_PER_UNIT, 5. );
   return 0;
}

// Sets the environment for ungrouped sources. For env 1, param is scaled by 0.001: a param of 500
// gives d = 0.5, a speed of sound of 3433 / 2 = 1716.5 and an absorption factor of 1.5. A slower
// speed of sound strengthens the Doppler shift. Other env values restore the defaults and ignore
// param.
static int sound_al_env( int env, double param )
{
   SDL_LockMutex( sound_lock );
   if ( env == 1 ) {
      float d = (float)( param * 0.001 );
      alSpeedOfSound( SOUND_SPEED_OF_SOUND / ( 1. + 2. * d ) );
      if ( al_info.efx == 1 ) {
         if ( al_info.efx_reverb ) {
            qalEffectf( efx_reverb, AL_REVERB_DECAY_TIME, 10. );
            qalEffectf( efx_reverb, AL_REVERB_DECAY_HFRATIO, 0.5 );
            // Attaching copies the effect's parameters into the slot, so they have to be set
            // before this call; later changes would need a new attach.
            qalAuxiliaryEffectSloti( efx_directSlot, AL_EFFECTSLOT_EFFECT,
                                     efx_reverb );
         }
         for ( int i = 0; i < source_ntotal; i++ )
            alSourcef( source_total[i], AL_AIR_ABSORPTION_FACTOR, 3. * d );
      }
   }
   else {
      alSpeedOfSound( SOUND_SPEED_OF_SOUND );
      if ( al_info.efx == 1 ) {
         // An empty slot outputs nothing, so the sources can go on feeding it.
         qalAuxiliaryEffectSloti( efx_directSlot, AL_EFFECTSLOT_EFFECT,
                                  AL_EFFECT_NULL );
         for ( int i = 0; i < source_ntotal; i++ )
            alSourcef( source_total[i], AL_AIR_ABSORPTION_FACTOR, 0. );
      }
   }
   SDL_UnlockMutex( sound_lock );
   return 0;
}

/* Opens the device and context and makes the sources; 0 on success. */
static int sound_al_init( void )
{
   // Held for the whole set-up, including the nested lock in sound_al_env. The failure path has to
   // release it before destroying it.
   SDL_LockMutex( sound_lock );
   al_device = alcOpenDevice( NULL );
   if ( al_device == NULL ) {
      WARN_AS( "sound_al_init", "Unable to open default sound device" );
      goto fail;
   }
   {
      // A zero-terminated list of key and value pairs. Left all zero it is an empty list; with EFX
      // it asks for 4 sends per source, and al_enableEFX reads back how many the device grants.
      ALint attribs[4] = { 0, 0, 0, 0 };
      int use_efx = conf.al_efx;
      al_info.efx = 0;
      if ( use_efx ) {
         al_info.efx = ( alcIsExtensionPresent( al_device, "ALC_EXT_EFX" ) == ALC_TRUE );
         if ( al_info.efx ) {
            attribs[0] = ALC_MAX_AUXILIARY_SENDS;
            attribs[1] = 4;
         }
      }
      al_context = alcCreateContext( al_device, attribs );
   }
   if ( al_context == NULL ) {
      WARN_AS( "sound_al_init", "Unable to create OpenAL context" );
      goto fail;
   }
   if ( alcMakeContextCurrent( al_context ) == AL_FALSE ) {
      WARN_AS( "sound_al_init", "Failure to set default context" );
      alcDestroyContext( al_context );
      // Cleared so that the shared failure path does not destroy the context a second time.
      al_context = NULL;
      goto fail;
   }
   // Must follow alcMakeContextCurrent, since the lookups and effect calls need a current context.
   // The result is ignored because al_info.efx already carries it.
   if ( al_info.efx == 1 )
      al_enableEFX();
   else {
      al_info.efx_reverb = 0;
      al_info.efx_echo   = 0;
   }

   source_stack = (ALuint *)calloc( SOUND_MAX_SOURCES, sizeof( ALuint ) );
   alGetError();
   // Sources are made one by one since a device may offer fewer than the limit; one that stops at
   // 64 leaves a pool of 64.
   while ( source_nstack < SOUND_MAX_SOURCES ) {
      ALuint s;
      alGenSources( 1, &s );
      if ( alGetError() != AL_NO_ERROR )
         break;
      alSourcef( s, AL_REFERENCE_DISTANCE, SOUND_REFERENCE_DISTANCE );
      alSourcef( s, AL_MAX_DISTANCE, SOUND_MAX_DISTANCE );
      alSourcef( s, AL_ROLLOFF_FACTOR, 1. );
      if ( al_info.efx == 1 )
         alSource3i( s, AL_AUXILIARY_SEND_FILTER, efx_directSlot, 0,
                     AL_FILTER_NULL );
      source_stack[source_nstack++] = s;
   }
   // Not treated as a failure: the function still returns 0, and later attempts to play find the
   // stack empty.
   if ( source_nstack == 0 ) {
      WARN_AS( "sound_al_init", "OpenAL failed to initialize sources" );
      free( source_stack );
      source_stack = NULL;
   }
   else {
      // At this point the three lists hold the same sources; they drift apart as voices and groups
      // take them.
      source_ntotal = source_nall = source_nstack;
      source_total = (ALuint *)malloc( source_nstack * sizeof( ALuint ) );
      source_all   = (ALuint *)malloc( source_nstack * sizeof( ALuint ) );
      memcpy( source_total, source_stack, source_nstack * sizeof( ALuint ) );
      memcpy( source_all, source_stack, source_nstack * sizeof( ALuint ) );
   }
   alDistanceModel( AL_INVERSE_DISTANCE_CLAMPED );
   alDopplerFactor( 1. );
   sound_al_env( 0, 0. );
   SDL_UnlockMutex( sound_lock );
   return 0;

// Undoes only what was opened, then drops the lock and clears the pointer so a later sound_init
// makes a new one.
fail:
   if ( al_context != NULL ) {
      alcDestroyContext( al_context );
      al_context = NULL;
   }
   if ( al_device != NULL ) {
      alcCloseDevice( al_device );
      al_device = NULL;
   }
   SDL_UnlockMutex( sound_lock );
   SDL_DestroyMutex( sound_lock );
   sound_lock = NULL;
   return -1;
}

// Returns 0 when sound is ready and also when it is switched off; -1 means that the device could
// not be set up, and both sound and music are then disabled. The order matters: loading needs the
// context from sound_al_init, and the compression lookup needs the loaded list.
int sound_init( void )
{
   int nosound = conf.nosound;
   if ( nosound ) {
      LOG( "Sound is disabled!" );
      sound_disabled = 1;
      music_disabled = 1;
      return 0;
   }
   if ( sound_disabled && music_disabled )
      return 0;

   // al_enableEFX can return early without writing the reverb and echo flags, so they have to
   // start at 0.
   memset( &al_info, 0, sizeof( al_info ) );
   /* Still there when an abandoned music thread kept it. */
   if ( sound_lock == NULL )
      sound_lock = SDL_CreateMutex();
   if ( sound_al_init() ) {
      sound_disabled = 1;
      music_disabled = 1;
      WARN_AS( "sound_init", "Sound disabled." );
      WARN_AS( "sound_init", "Problem setting up sound!" );
      return -1;
   }
   voice_mutex = SDL_CreateMutex();
   if ( voice_mutex == NULL )
      WARN_AS( "sound_init", "Unable to create voice mutex." );

   sound_list = array_create( Sound );
   sound_al_load();

   if ( !music_disabled && music_init() ) {
      music_disabled = 1;
      WARN_AS( "sound_init", "Music disabled." );
   }

   if ( conf.sound > 1. || conf.sound < 0. ) {
      WARN_AS( "sound_init", "Sound has invalid value, clamping to [0:1]." );
      conf.sound = ( conf.sound > 1. ) ? 1. : 0.;
   }
   // The two settings multiply before the curve applies: 0.5 and 0.5 give 0.25, which sound_gain
   // turns into 2^-6, about 0.016.
   sound_volume( conf.sound * conf.volume );

   sound_initialized = 1;
   snd_compression   = sound_get( "compression" );
   if ( snd_compression >= 0 ) {
      // Takes one source out of general use until sound_exit.
      snd_compressionG = sound_createGroup( 1 );
      // This loop must grow louder while svolume_speed falls, so it is kept out of the speed
      // factor and the pitch change.
      sound_speedGroup( snd_compressionG, 0 );
   }
   return 0;
}

// Tears down in dependency order: music, voice records, groups, sources, buffers, effects,
// context, device. Does nothing unless sound_init ran to its end.
void sound_exit( void )
{
   if ( sound_disabled || !sound_initialized )
      return;
   if ( !music_disabled )
      music_exit();

   if ( voice_mutex != NULL )
      SDL_LockMutex( voice_mutex );
   // A record is in exactly one of the two lists, so walking both frees each once.
   Voice *lists[2] = { voice_active, voice_pool };
   for ( Voice *list : lists ) {
      while ( list != NULL ) {
         Voice *next = list->next;
         free( list->name );
         free( list );
         list = next;
      }
   }
   voice_active = voice_pool = NULL;
   if ( voice_mutex != NULL ) {
      SDL_UnlockMutex( voice_mutex );
      SDL_DestroyMutex( voice_mutex );
      voice_mutex = NULL;
   }

   SDL_LockMutex( sound_lock );
   // Only the arrays are freed here; the grouped sources themselves are deleted through source_all
   // below.
   for ( int i = 0; i < al_ngroups; i++ )
      free( al_groups[i].sources );
   free( al_groups );
   al_groups  = NULL;
   al_ngroups = 0;
   for ( int i = 0; i < source_nall; i++ ) {
      // OpenAL refuses to delete a buffer that is still attached to a source, so sources are
      // stopped and detached before the buffers go.
      alSourceStop( source_all[i] );
      alSourcei( source_all[i], AL_BUFFER, AL_NONE );
   }
   if ( source_nall > 0 )
      alDeleteSources( source_nall, source_all );
   free( source_all );
   free( source_stack );
   free( source_total );
   source_all = source_stack = source_total = NULL;
   source_nall = source_nstack = source_ntotal = 0;
   for ( int i = 0; i < array_size( sound_list ); i++ ) {
      free( sound_list[i].name );
      alDeleteBuffers( 1, &sound_list[i].buffer );
   }
   array_free( sound_list );
   sound_list = NULL;
   // Comes after the sources are deleted, because a slot still fed by a source cannot be removed.
   if ( al_info.efx == 1 ) {
      qalDeleteAuxiliaryEffectSlots( 1, &efx_directSlot );
      if ( al_info.efx_reverb )
         qalDeleteEffects( 1, &efx_reverb );
      if ( al_info.efx_echo )
         qalDeleteEffects( 1, &efx_echo );
   }
   // Ends the run of al calls: they need a current context, and a context should not be current
   // when destroyed.
   alcMakeContextCurrent( NULL );
   alcDestroyContext( al_context );
   alcCloseDevice( al_device );
   al_context = NULL;
   al_device  = NULL;
   SDL_UnlockMutex( sound_lock );
   /* A music thread that never stopped may still take the lock: keep it. */
   if ( !music_threadAbandoned() ) {
      SDL_DestroyMutex( sound_lock );
      sound_lock = NULL;
   }
   // Back to the start values, so that sound_init can run again and ids count from 1 once more.
   sound_initialized    = 0;
   snd_compression      = -1;
   snd_compressionG     = -1;
   snd_compression_gain = 0.;
   svolume_speed        = 1.;
   al_groupidgen        = 0;
   voice_genid          = 0;
}

// Linear search by name, so look a sound up once and keep the index. An unknown name logs a
// warning and gives -1. With sound disabled the result is 0, which the play functions ignore
// because they test the same flag.
int sound_get( const char *name )
{
   if ( sound_disabled )
      return 0;
   for ( int i = 0; i < array_size( sound_list ); i++ )
      if ( strcmp( name, sound_list[i].name ) == 0 )
         return i;
   WARN_AS( "sound_get", "Sound '%s' not found in sound list", name );
   return -1;
}

double sound_getLength( int sound )
{
   if ( sound_disabled || sound < 0 || sound >= array_size( sound_list ) )
      return 0.;
   return sound_list[sound].length;
}

int sound_count( void )
{
   return array_size( sound_list );
}

int sound_sourceCount( void )
{
   return source_nall;
}

// A source whose voice has ended is not counted until sound_update has put it back on the stack.
int sound_freeSources( void )
{
   return source_nstack;
}

// Includes voices already halted but not yet recycled by sound_update.
int sound_activeVoices( void )
{
   int n = 0;
   SDL_LockMutex( voice_mutex );
   for ( Voice *v = voice_active; v != NULL; v = v->next )
      n++;
   SDL_UnlockMutex( voice_mutex );
   return n;
}

// What the device reports for mono and stereo together, which may differ from the number of
// sources made.
int sound_deviceSourceLimit( void )
{
   if ( sound_disabled || al_device == NULL )
      return 0;
   ALCint mono = 0, stereo = 0;
   SDL_LockMutex( sound_lock );
   alcGetIntegerv( al_device, ALC_MONO_SOURCES, 1, &mono );
   alcGetIntegerv( al_device, ALC_STEREO_SOURCES, 1, &stereo );
   SDL_UnlockMutex( sound_lock );
   return mono + stereo;
}

/* Gives a voice a free source and starts it; -1 when no source is free. */
static int al_playVoice( Voice *v, const char *name, ALuint buffer, int relative,
                         double px, double py, double vx, double vy )
{
   // Playing voices are not robbed of their source here; the new sound is simply dropped.
   if ( source_nstack <= 0 ) {
      v->source = 0;
      return -1;
   }
   v->source = source_stack[--source_nstack];
   v->buffer = buffer;
   // A recycled record still owns the name from its last use.
   free( v->name );
   v->name   = ( name != NULL ) ? strdup( name ) : NULL;
   v->pos[0] = px;
   v->pos[1] = py;
   v->pos[2] = 0.;
   v->vel[0] = vx;
   v->vel[1] = vy;
   v->vel[2] = 0.;
   SDL_LockMutex( sound_lock );
   alSourcei( v->source, AL_BUFFER, buffer );
   // When relative is true the position is an offset from the listener, so 0, 0 is heard at the
   // listener, wherever the camera is.
   alSourcei( v->source, AL_SOURCE_RELATIVE, relative );
   alSourcef( v->source, AL_GAIN, svolume * svolume_speed );
   alSourcefv( v->source, AL_POSITION, v->pos );
   alSourcefv( v->source, AL_VELOCITY, v->vel );
   // A voice must come to an end by itself, since sound_update takes a source back only when
   // OpenAL reports it as stopped.
   alSourcei( v->source, AL_LOOPING, AL_FALSE );
   alSourcePlay( v->source );
   SDL_UnlockMutex( sound_lock );
   return 0;
}

/* Takes a record from the pool (making one when it is empty), starts it and makes it active. */
static int voice_start( int sound, int relative, double px, double py, double vx,
                        double vy )
{
   // The record is only looked at here and stays at the head of the pool, so nothing has to be
   // undone if no source is free.
   Voice *v = voice_pool;
   if ( v == NULL ) {
      v          = (Voice *)calloc( 1, sizeof( Voice ) );
      voice_pool = v;
   }
   if ( al_playVoice( v, sound_list[sound].name, sound_list[sound].buffer,
                      relative, px, py, vx, vy ) )
      return -1;
   v->state = VOICE_PLAYING;
   // Ids start at 1, leaving 0 for sound_playPos to mean that nothing was started.
   v->id    = ++voice_genid;
   // Has to happen before v->next is overwritten for the active list.
   voice_pool = v->next;
   if ( voice_pool != NULL )
      voice_pool->prev = NULL;
   SDL_LockMutex( voice_mutex );
   v->prev = NULL;
   v->next = voice_active;
   if ( voice_active != NULL )
      voice_active->prev = v;
   voice_active = v;
   SDL_UnlockMutex( voice_mutex );
   return v->id;
}

/* Stops a voice record's source; the record returns to the pool at the next update. */
static void voice_halt( Voice *v )
{
   // The source stays with the record after the stop; sound_update detaches the buffer and returns
   // it to the stack.
   if ( v->source != 0 ) {
      SDL_LockMutex( sound_lock );
      alSourceStop( v->source );
      SDL_UnlockMutex( sound_lock );
   }
   v->state = VOICE_STOPPED;
}

// Plays a sound at the listener, restarting it if it is already heard: active voices of the same
// name, positional ones included, are halted first. Those keep their sources until the next
// sound_update, so a restart needs another free one.
void sound_play( int sound )
{
   if ( sound_disabled || sound < 0 || sound >= array_size( sound_list ) )
      return;
   if ( sound_list[sound].name != NULL ) {
      SDL_LockMutex( voice_mutex );
      for ( Voice *v = voice_active; v != NULL; v = v->next )
         if ( v->name != NULL && strcmp( v->name, sound_list[sound].name ) == 0 )
            voice_halt( v );
      SDL_UnlockMutex( voice_mutex );
   }
   voice_start( sound, AL_TRUE, 0., 0., 0., 0. );
}

/*
 * A positional sound is heard within the radar range (times the system's
 * modifier) of the pilot the camera follows; with no pilot followed, within
 * the living player ship's radar range of the camera.  Otherwise everything
 * is heard.
 */
static int sound_inHearingRange( double px, double py )
{
   // Example: a radar range of 5000 with a modifier of 0.5 reaches 2500. A sound offset by 1500
   // and 2000 is exactly 2500 away, which is out of range for a followed pilot but still in range
   // for the camera rule, as the first comparison is strict.
   double       mod    = ( cur_system != NULL ) ? cur_system->rdr_range_mod : 1.;
   unsigned int follow = cam_getTarget();
   if ( follow != 0 ) {
      Pilot *f = pilot_get( follow );
      // If the followed pilot no longer exists, the player rule below decides instead.
      if ( f != NULL )
         return hypot( px - f->solid->pos.x, py - f->solid->pos.y ) <
                f->rdr_range * mod;
   }
   Pilot *p = player.p;
   if ( p == NULL || player_isFlag( PLAYER_DESTROYED ) ||
        player_isFlag( PLAYER_CLEANUP ) || pilot_isFlag( p, PILOT_DEAD ) )
      return 1;
   double cx, cy;
   cam_getPos( &cx, &cy );
   return hypot( px - cx, py - cy ) <= p->rdr_range * mod;
}

// Returns a voice id above 0 when started, 0 when disabled or out of hearing, and -1 for a bad
// index or when no source is free.
int sound_playPos( int sound, double px, double py, double vx, double vy )
{
   if ( sound_disabled )
      return 0;
   if ( sound < 0 || sound >= array_size( sound_list ) )
      return -1;
   if ( !sound_inHearingRange( px, py ) )
      return 0;

   if ( sound_list[sound].name != NULL ) {
      ALfloat lx, ly, lz;
      // Released again before voice_mutex is taken, which keeps to the order of voice lock first.
      SDL_LockMutex( sound_lock );
      alGetListener3f( AL_POSITION, &lx, &ly, &lz );
      SDL_UnlockMutex( sound_lock );
      double dist = hypot( px - lx, py - ly );
      SDL_LockMutex( voice_mutex );
      for ( Voice *v = voice_active; v != NULL; v = v->next ) {
         if ( v->name == NULL || strcmp( v->name, sound_list[sound].name ) != 0 )
            continue;
         // Thins out copies of one sound in favour of near ones. A new sound at 3000 halts a copy
         // at 5000 but plays alongside one at 2000; a new one nearer than 1000 halts all copies.
         // Distances are flat and leave out the listener's height.
         if ( dist < 1000. || hypot( v->pos[0] - lx, v->pos[1] - ly ) > dist )
            voice_halt( v );
      }
      SDL_UnlockMutex( voice_mutex );
   }
   return voice_start( sound, AL_FALSE, px, py, vx, vy );
}

/* Active voice with that id, or null. */
static Voice *voice_get( int id )
{
   // An id belongs to one start of a sound, so once its record has been recycled, an old id finds
   // nothing.
   Voice *found = NULL;
   SDL_LockMutex( voice_mutex );
   for ( Voice *v = voice_active; v != NULL; v = v->next )
      if ( v->id == id ) {
         found = v;
         break;
      }
   SDL_UnlockMutex( voice_mutex );
   return found;
}

// Only stores the values; the next sound_update passes them to OpenAL. An id that is no longer
// active is ignored.
void sound_updatePos( int voice, double px, double py, double vx, double vy )
{
   if ( sound_disabled )
      return;
   Voice *v = voice_get( voice );
   if ( v == NULL )
      return;
   v->pos[0] = px;
   v->pos[1] = py;
   v->vel[0] = vx;
   v->vel[1] = vy;
}

void sound_stop( int voice )
{
   if ( sound_disabled || voice_active == NULL )
      return;
   Voice *v = voice_get( voice );
   if ( v != NULL )
      voice_halt( v );
}

// Halts voices only; sounds played through groups go on.
void sound_stopAll( void )
{
   if ( sound_disabled || voice_active == NULL )
      return;
   SDL_LockMutex( voice_mutex );
   for ( Voice *v = voice_active; v != NULL; v = v->next )
      voice_halt( v );
   SDL_UnlockMutex( voice_mutex );
}

// The pointer is good until the next sound_createGroup, whose realloc may move the array.
static SoundGroup *sound_al_getGroup( int group )
{
   for ( int i = 0; i < al_ngroups; i++ )
      if ( al_groups[i].id == group )
         return &al_groups[i];
   WARN_AS( "sound_al_getGroup", "Group '%d' not found.", group );
   return NULL;
}

/* Gain of a grouped source. */
static double group_gain( const SoundGroup *g )
{
   // Example: svolume 0.5, group volume 0.8 and svolume_speed 0.5 give 0.2, or 0.4 for a group
   // that does not follow the speed.
   double gain = svolume * g->volume;
   if ( g->speed )
      gain *= svolume_speed;
   return gain;
}

/* Pauses (or plays) every source of the list whose state is from. */
static void sources_setState( const ALuint *src, int n, ALint from, int pause )
{
   SDL_LockMutex( sound_lock );
   for ( int i = 0; i < n; i++ ) {
      ALint state;
      alGetSourcei( src[i], AL_SOURCE_STATE, &state );
      // Without this test a resume would restart sources already playing and set off idle ones,
      // because alSourcePlay acts on those too.
      if ( state != from )
         continue;
      if ( pause )
         alSourcePause( src[i] );
      else
         alSourcePlay( src[i] );
   }
   SDL_UnlockMutex( sound_lock );
}

void sound_pauseGroup( int group )
{
   if ( sound_disabled )
      return;
   SoundGroup *g = sound_al_getGroup( group );
   if ( g != NULL )
      sources_setState( g->sources, g->nsources, AL_PLAYING, 1 );
}

void sound_resumeGroup( int group )
{
   if ( sound_disabled )
      return;
   SoundGroup *g = sound_al_getGroup( group );
   if ( g != NULL )
      sources_setState( g->sources, g->nsources, AL_PAUSED, 0 );
}

// Reaches ungrouped sources and the compression loop. Other groups keep playing and need
// sound_pauseGroup.
void sound_pauseAll( void )
{
   if ( sound_disabled )
      return;
   sources_setState( source_total, source_ntotal, AL_PLAYING, 1 );
   if ( snd_compression >= 0 )
      sound_pauseGroup( snd_compressionG );
}

void sound_resumeAll( void )
{
   if ( sound_disabled )
      return;
   sources_setState( source_total, source_ntotal, AL_PAUSED, 0 );
   if ( snd_compression >= 0 )
      sound_resumeGroup( snd_compressionG );
}

// Needs to be called regularly: it advances group fades, sends stored voice positions to OpenAL
// and is the only place where finished voices give back their source and record.
void sound_update( void )
{
   if ( sound_disabled )
      return;

   Uint32 now = qorv_ticks();
   for ( int i = 0; i < al_ngroups; i++ ) {
      SoundGroup *g = &al_groups[i];
      if ( g->state != GROUP_FADEOUT )
         continue;
      // Unsigned subtraction stays right when the tick counter wraps.
      Uint32 e = now - g->fade_start;
      SDL_LockMutex( sound_lock );
      if ( e >= SOUND_FADEOUT_MS ) {
         for ( int j = 0; j < g->nsources; j++ ) {
            // The stop comes first because the buffer of a playing source cannot be changed. The
            // gain is then put back to its full value after the fade.
            alSourceStop( g->sources[j] );
            alSourcei( g->sources[j], AL_BUFFER, AL_NONE );
            alSourcef( g->sources[j], AL_GAIN, group_gain( g ) );
         }
         g->state = GROUP_NORMAL;
      }
      else {
         // Linear ramp: 30 ticks into the fade the gain is 0.7 of normal.
         double gain = group_gain( g ) * ( 1. - 0.01 * e );
         for ( int j = 0; j < g->nsources; j++ )
            alSourcef( g->sources[j], AL_GAIN, gain );
      }
      SDL_UnlockMutex( sound_lock );
   }

   // Placed after the fades, which must go on even when no voice is active.
   if ( voice_active == NULL )
      return;
   SDL_LockMutex( voice_mutex );
   Voice *v = voice_active;
   while ( v != NULL ) {
      // Saved first, since recycling points v->next into the pool.
      Voice *next = v->next;
      if ( v->source == 0 )
         v->state = VOICE_DESTROY;
      else {
         SDL_LockMutex( sound_lock );
         ALint state;
         alGetSourcei( v->source, AL_SOURCE_STATE, &state );
         // Reached both by sounds that ran out and by voice_halt. A paused source is not stopped,
         // so its voice stays active.
         if ( state == AL_STOPPED ) {
            alSourcei( v->source, AL_BUFFER, AL_NONE );
            // Cannot outgrow the array, as the source was popped from this same stack when the
            // voice began.
            source_stack[source_nstack++] = v->source;
            v->source = 0;
            v->state  = VOICE_STOPPED;
         }
         else {
            alSourcef( v->source, AL_GAIN, svolume * svolume_speed );
            alSourcefv( v->source, AL_POSITION, v->pos );
            alSourcefv( v->source, AL_VELOCITY, v->vel );
         }
         SDL_UnlockMutex( sound_lock );
      }
      if ( v->state == VOICE_STOPPED || v->state == VOICE_DESTROY ) {
         /* A stopped voice keeps its source until OpenAL reports it stopped. */
         if ( v->source == 0 ) {
            // A record without a predecessor is the head of the list, so the head pointer moves
            // instead.
            if ( v->prev != NULL )
               v->prev->next = v->next;
            else
               voice_active = v->next;
            if ( v->next != NULL )
               v->next->prev = v->prev;
            v->prev = NULL;
            v->next = voice_pool;
            if ( voice_pool != NULL )
               voice_pool->prev = v;
            voice_pool = v;
         }
      }
      v = next;
   }
   SDL_UnlockMutex( voice_mutex );
}

void sound_updateListener( double px, double py, double vx, double vy )
{
   if ( sound_disabled )
      return;
   SDL_LockMutex( sound_lock );
   // Sounds lie at height 0 and the listener at 100, so one directly beneath it is still 100 units
   // away, not at distance zero.
   alListener3f( AL_POSITION, px, py, 100. );
   alListener3f( AL_VELOCITY, vx, vy, 0. );
   SDL_UnlockMutex( sound_lock );
}

int sound_env( int env, double density )
{
   if ( sound_disabled )
      return 0;
   return sound_al_env( env, density );
}

/* Sets every ungrouped and grouped source's gain from the volume globals. */
static void sound_al_volumeUpdate( void )
{
   SDL_LockMutex( sound_lock );
   for ( int i = 0; i < source_ntotal; i++ )
      alSourcef( source_total[i], AL_GAIN, svolume * svolume_speed );
   for ( int i = 0; i < al_ngroups; i++ )
      for ( int j = 0; j < al_groups[i].nsources; j++ )
         alSourcef( al_groups[i].sources[j], AL_GAIN, group_gain( &al_groups[i] ) );
   SDL_UnlockMutex( sound_lock );
}

// Uses the first source of the group that is neither playing nor paused; if all are busy it takes
// over the last one in the array, cutting off what that was playing. With once at 0 the sound
// loops until the group is stopped.
static int sound_al_playGroup( int group, int sound, int once )
{
   SoundGroup *g = sound_al_getGroup( group );
   if ( g == NULL )
      return -1;
   if ( g->nsources <= 0 ) {
      WARN_AS( "sound_al_playGroup", "Group '%d' has no free sounds.", group );
      return -1;
   }
   // Cancels a fade in progress, which would otherwise stop the new sound when it ended.
   g->state = GROUP_NORMAL;
   SDL_LockMutex( sound_lock );
   ALuint src = 0;
   for ( int i = 0; i < g->nsources; i++ ) {
      ALint state;
      alGetSourcei( g->sources[i], AL_SOURCE_STATE, &state );
      if ( state != AL_PLAYING && state != AL_PAUSED ) {
         src = g->sources[i];
         break;
      }
   }
   if ( src == 0 ) {
      src = g->sources[g->nsources - 1];
      ALint state;
      alGetSourcei( src, AL_SOURCE_STATE, &state );
      // A new buffer can be attached only to a source that is not playing or paused.
      if ( state != AL_STOPPED )
         alSourceStop( src );
   }
   alSourcei( src, AL_BUFFER, sound_list[sound].buffer );
   alSourcei( src, AL_SOURCE_RELATIVE, AL_TRUE );
   alSourcei( src, AL_LOOPING, once ? AL_FALSE : AL_TRUE );
   alSourcef( src, AL_GAIN, group_gain( g ) );
   alSourcePlay( src );
   SDL_UnlockMutex( sound_lock );
   return 0;
}

// Turns game speed s into pitch, and into a crossfade between normal sounds and the compression
// loop. The base is the speed that counts as normal for the current ship and settings; at or below
// it there is no fade.
void sound_setSpeed( double s )
{
   if ( sound_disabled )
      return;
   double base = conf.dt_mod;
   if ( player.p != NULL ) {
      base *= player.p->stats.time_mod;
      if ( player.p->ship != NULL )
         base *= player.p->ship->time_mod;
   }
   // Example: base 1 and player_dt_max() 10 give a range of max(8.5, 4.5) = 8.5, so s = 5.25
   // yields g = 0.5 and s = 9.5 or more yields 1. The second term keeps the fade from being too
   // short when the maximum speed is close to the base.
   double range = fmax( 0.95 * player_dt_max() - base, 4.5 * base );
   double g     = ( range > 0. ) ? ( s - base ) / range : 0.;
   if ( g < 0. )
      g = 0.;

   if ( g > 0. ) {
      double v;
      if ( g > 1. ) {
         g = 1.;
         v = 0.;
      }
      else
         v = 1. - g;
      if ( snd_compression >= 0 ) {
         // Starts the loop only on the step up from 0; later calls just change its volume.
         if ( snd_compression_gain <= 0. )
            sound_al_playGroup( snd_compressionG, snd_compression, 0 );
         SoundGroup *grp = sound_al_getGroup( snd_compressionG );
         if ( grp != NULL )
            grp->volume = g;
      }
      // Effects sink as the loop rises: g = 0.5 leaves both at half strength.
      svolume_speed = v;
      sound_al_volumeUpdate();
   }
   else {
      // Only on the step back to 0. Repeating sound_stopGroup on each call would keep resetting
      // the start of the fade.
      if ( snd_compression_gain > 0. && snd_compression >= 0 )
         sound_stopGroup( snd_compressionG );
      svolume_speed = 1.;
      sound_al_volumeUpdate();
   }
   // Stored last, because both branches compare against the previous value.
   snd_compression_gain = g;

   SDL_LockMutex( sound_lock );
   // Pitch follows s itself, not the clamped g, so a speed of 2 sounds an octave higher.
   for ( int i = 0; i < source_ntotal; i++ )
      alSourcef( source_total[i], AL_PITCH, s );
   for ( int i = 0; i < al_ngroups; i++ ) {
      if ( !al_groups[i].speed )
         continue;
      for ( int j = 0; j < al_groups[i].nsources; j++ )
         alSourcef( al_groups[i].sources[j], AL_PITCH, s );
   }
   SDL_UnlockMutex( sound_lock );
}

void sound_volume( double vol )
{
   if ( sound_disabled )
      return;
   svolume_lin = vol;
   svolume     = sound_gain( vol );
   sound_al_volumeUpdate();
}

// Gives back the setting as passed to sound_volume; sound_getVolumeLog gives the gain after the
// curve.
double sound_getVolume( void )
{
   if ( sound_disabled )
      return 0.;
   return svolume_lin;
}

double sound_getVolumeLog( void )
{
   if ( sound_disabled )
      return 0.;
   return svolume;
}

// Reserves size idle sources for good and returns the group's id, or 0 when disabled, when size is
// not positive or when too few are free. It is all or nothing: a request is never partly met.
int sound_createGroup( int size )
{
   if ( sound_disabled )
      return 0;
   if ( size <= 0 || size > source_nstack )
      /* Taking what there is and giving it back would change nothing. */
      return 0;
   al_groups = (SoundGroup *)realloc( al_groups, sizeof( SoundGroup ) * ( al_ngroups + 1 ) );
   SoundGroup *g = &al_groups[al_ngroups++];
   g->id         = ++al_groupidgen;
   g->state      = GROUP_NORMAL;
   g->fade_start = 0;
   g->speed      = 1;
   g->volume     = 1.;
   g->sources    = (ALuint *)malloc( sizeof( ALuint ) * size );
   g->nsources   = size;
   SDL_LockMutex( sound_lock );
   for ( int i = 0; i < size; i++ ) {
      ALuint s      = source_stack[--source_nstack];
      g->sources[i] = s;
      // Cuts the sources off from the shared slot and from air absorption, so the environment set
      // by sound_al_env does not colour grouped sounds.
      if ( al_info.efx_reverb == 1 ) {
         alSourcef( s, AL_AIR_ABSORPTION_FACTOR, 0. );
         alSource3i( s, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0,
                     AL_FILTER_NULL );
      }
      for ( int j = 0; j < source_ntotal; j++ ) {
         if ( source_total[j] != s )
            continue;
         // Closes the gap: removing 8 from 7, 8, 9, 10 leaves 7, 9, 10. From then on the ungrouped
         // volume, pitch and pause loops pass this source by.
         memmove( &source_total[j], &source_total[j + 1],
                  sizeof( ALuint ) * ( source_ntotal - j - 1 ) );
         source_ntotal--;
         break;
      }
   }
   SDL_UnlockMutex( sound_lock );
   return g->id;
}

// Returns 0 when started or when sound is disabled, and -1 for a bad index or an unknown or empty
// group.
int sound_playGroup( int group, int sound, int once )
{
   if ( sound_disabled )
      return 0;
   if ( sound < 0 || sound >= array_size( sound_list ) )
      return -1;
   return sound_al_playGroup( group, sound, once );
}

// Only begins the fade; sound_update lowers the gain and stops the sources once the fade time is
// over. Playing in the group before then cancels it.
void sound_stopGroup( int group )
{
   if ( sound_disabled )
      return;
   SoundGroup *g = sound_al_getGroup( group );
   if ( g == NULL )
      return;
   g->state      = GROUP_FADEOUT;
   g->fade_start = qorv_ticks();
}

void sound_speedGroup( int group, int enable )
{
   if ( sound_disabled )
      return;
   SoundGroup *g = sound_al_getGroup( group );
   if ( g == NULL )
      return;
   // Takes effect later, when group_gain or sound_setSpeed next reads the flag.
   g->speed = enable;
}
