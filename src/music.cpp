/*
 * Streamed music.
 *
 * The thread sleeps on music_state_cond while there is nothing to do (idle,
 * paused), wakes every few milliseconds while a fade runs and every tenth of
 * a second while a track plays on, to refill the buffers and step the fades;
 * a posted command wakes it at once.  Everything
 * both threads share (the state, the command, the volume, the hold and the
 * choice request) is read and written under its lock.
 */
#include "music.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <SDL2/SDL.h>

#include "conf.h"
#include "log.h"
#include "qdata.h"
#include "qorv.h"
#include "qlua.h"
#include "qlua_music.h"
#include "sound.h"

// At 44100 Hz in 16-bit stereo a buffer lasts 131072 / (44100 * 4), about 0.74 seconds, and a mono
// track gets twice that.
#define MUSIC_BUFSIZE 131072 /* Bytes per streaming buffer. */
// The thread multiplies the elapsed milliseconds by 0.0005 to get the fade share, and 2000 *
// 0.0005 is 1. A change here needs the matching change of that factor, and the same holds for the
// fade-out with its 0.001.
#define MUSIC_FADEIN_MS 2000
#define MUSIC_FADEOUT_MS 1000
// Longest wait of music_exit for the thread to end before it is detached.
#define MUSIC_KILL_MS 3000
#define MUSIC_TICK_MS 10 /* Wake-up period while a fade steps the gain. */
/* Wake-up period while a track plays on steadily: a buffer holds most of a
 * second of sound, so the refill is never late, and each wake-up of a
 * thread costs the process far more than the look at the source. */
#define MUSIC_STEADY_MS 100

/* The open track (guarded by music_vorbis_lock). */
typedef struct MusicVorbis_ {
   SDL_RWops     *rw; /* Null when no track is open. */
   OggVorbis_File stream;
   vorbis_info   *info;
   ALenum         format;
   // Linear factor from the track's gain tag, 1 without one.
   float          rg_scale_factor;
   // Largest factor that keeps the tagged peak within full scale, 1 without a peak tag.
   float          rg_max_scale;
} MusicVorbis;

/* From music_init to music_exit. */
static SDL_Thread *music_player       = NULL;
// Outermost of the locks: with it held, the code goes on to take music_vorbis_lock, music_lock or
// sound_lock. The vorbis lock in turn comes before sound_lock. Taking them the other way round
// could deadlock the two threads.
static SDL_mutex  *music_state_lock   = NULL;
static SDL_cond   *music_state_cond   = NULL;
static SDL_mutex  *music_vorbis_lock  = NULL;
static SDL_mutex  *music_lock         = NULL;
static MusicVorbis music_vorbis;
// Decoding space shared by both OpenAL buffers, used under music_vorbis_lock. alBufferData copies
// the samples, so it can be reused for the next fill at once.
static char       *music_buf          = NULL;
static ALuint      music_source       = 0;
// Queued on the source in turn, so that one plays while the other is refilled.
static ALuint      music_buffer[2]    = { 0, 0 };
static int         music_abandoned    = 0;
// Nonzero holds the thread at the top of its loop.
static SDL_atomic_t music_stall;

/* Guarded by music_state_lock. */
static MusicState   music_state   = MUSIC_STATE_NONE;
// A single slot. The thread sets it back to MUSIC_CMD_NONE and broadcasts once the command is
// applied, and that is what a waiting poster looks for.
static MusicCommand music_cmd     = MUSIC_CMD_NONE;
// Set while music_al_free or music_exit stops the music, so that this stop does not make
// music_requestIdle ask for a new track.
static int          music_forced  = 0;
static float        music_vol     = 1.;

/* Guarded by music_lock. */
static int    music_runchoose       = 0;
// Seconds until the delayed choice, counted down by music_update; 0 or less means that no delay is
// running.
static double music_timer           = 0.;
static char  *music_situation       = NULL;
// The hold: while set, music_update chooses nothing and the delay stands still.
static int    music_temp_disabled   = 0;
static int    music_temp_repeat     = 0;
static char  *music_temp_repeatname = NULL;

/* Main thread only. */
static char  *music_name  = NULL;
// Tick count at the last music_load, from which music_current counts.
static Uint32 music_start = 0;
// -2 stands for no environment, and music_runScript then does nothing.
static qlua_env music_env = -2;

/* The playback record of the thread (only the thread touches it). */
typedef struct MusicPlayback_ {
   int    active;    /* Next buffer to refill, -1 once the stream ended. */
   int    fadein;    /* Start the next playback silent, for a fade-in. */
   Uint32 fade_start;
} MusicPlayback;

/*
 * ReplayGain with a soft clip: a scale above the track's headroom would
 * clip, so samples beyond ±0.5 are bent with tanh towards ±1 instead.
 */
static void rg_filter( float **pcm, long channels, long samples, void *param )
{
   // Runs inside ov_read_filter on the decoded floats, before they become 16-bit samples. A factor
   // of 0 or less leaves the samples as they are.
   const MusicVorbis *mv = (const MusicVorbis *)param;
   float s = mv->rg_scale_factor;
   float m = mv->rg_max_scale;
   if ( s <= 0. )
      return;
   for ( long c = 0; c < channels; c++ ) {
      float *p = pcm[c];
      // With a factor of 2, a sample of 0.6 becomes 1.2, and then (tanh(1.4) + 1) * 0.5, about
      // 0.94. At exactly 0.5 the curve gives 0.5 with a slope of 1, so the bend joins the straight
      // part without a step. A factor within the headroom needs no bend and takes the plain
      // multiplication below.
      if ( s > m ) {
         for ( long i = 0; i < samples; i++ ) {
            float y = s * p[i];
            if ( y < -0.5 )
               y = ( tanhf( 2. * ( y + 0.5 ) ) - 1. ) * 0.5;
            else if ( y > 0.5 )
               y = ( tanhf( 2. * ( y - 0.5 ) ) + 1. ) * 0.5;
            p[i] = y;
         }
      }
      else
         for ( long i = 0; i < samples; i++ )
            p[i] *= s;
   }
}

/* Fills an OpenAL buffer from the stream: 0 full, 1 last data, -2 nothing left, -1 error. */
static int stream_loadBuffer( ALuint buffer )
{
   // The vorbis lock is held for the whole fill, so music_al_free cannot close the stream and
   // music_load cannot replace it in the middle of decoding.
   int ret;
   SDL_LockMutex( music_vorbis_lock );
   if ( music_vorbis.rw == NULL ) {
      SDL_UnlockMutex( music_vorbis_lock );
      return -1;
   }
   size_t size = 0;
   int    section;
   ret = 0;
   // One read usually yields far less than was asked for, so it is repeated until the buffer is
   // full or the stream ends. The arguments ask for little-endian, signed 16-bit samples, as the
   // AL formats chosen in music_load expect.
   while ( size < MUSIC_BUFSIZE ) {
      long r = ov_read_filter( &music_vorbis.stream, music_buf + size,
                               (int)( MUSIC_BUFSIZE - size ), 0, 2, 1, &section,
                               rg_filter, &music_vorbis );
      if ( r == 0 )
         break;
      if ( r == OV_HOLE ) {
         WARN_AS( "stream_loadBuffer", "OGG: Vorbis hole detected in music!" );
         SDL_UnlockMutex( music_vorbis_lock );
         return 0;
      }
      if ( r == OV_EBADLINK ) {
         WARN_AS( "stream_loadBuffer",
                  "OGG: Invalid stream section or corrupt link in music!" );
         SDL_UnlockMutex( music_vorbis_lock );
         return -1;
      }
      if ( r < 0 ) {
         SDL_UnlockMutex( music_vorbis_lock );
         return -1;
      }
      size += (size_t)r;
   }
   // A short fill still holds sound and must be queued, hence 1 and not -2. A stream that ends
   // exactly on a buffer boundary returns 0 here and -2 on the next call.
   if ( size == 0 )
      ret = -2;
   else {
      ret = ( size < MUSIC_BUFSIZE ) ? 1 : 0;
      SDL_LockMutex( sound_lock );
      alBufferData( buffer, music_vorbis.format, music_buf, (ALsizei)size,
                    (ALsizei)music_vorbis.info->rate );
      SDL_UnlockMutex( sound_lock );
   }
   SDL_UnlockMutex( music_vorbis_lock );
   return ret;
}

/* Asks the main thread for an "idle" choice; caller holds music_state_lock. */
static void music_requestIdle( void )
{
   // Only sets a request, because the script runs on the main thread: music_update picks it up on
   // its next call. Any running delay is dropped, and a hold suppresses the request altogether.
   if ( music_forced || music_disabled )
      return;
   SDL_LockMutex( music_lock );
   if ( !music_temp_disabled ) {
      music_timer         = 0.;
      music_runchoose     = 1;
      free( music_situation );
      music_situation = strdup( "idle" );
   }
   SDL_UnlockMutex( music_lock );
}

/* Starts the stream on the source; -1 when nothing could be read. */
static int music_startPlayback( MusicPlayback *pb, float vol )
{
   pb->active = 0;
   int ret    = stream_loadBuffer( music_buffer[0] );
   if ( ret < 0 ) {
      pb->active = -1;
      return -1;
   }
   // The first buffer is queued and started before the second is decoded, so the sound does not
   // wait for both. The gain is set before the play call, so a fade-in begins silent.
   SDL_LockMutex( sound_lock );
   alSourceQueueBuffers( music_source, 1, &music_buffer[0] );
   alSourcef( music_source, AL_GAIN, pb->fadein ? 0. : vol );
   alSourcePlay( music_source );
   SDL_UnlockMutex( sound_lock );
   // A track that fits into the first buffer, or whose second fill fails, has nothing to refill,
   // and -1 tells music_refill to let it play out. Otherwise buffer 0 finishes first and is the
   // next to refill.
   if ( ret == 1 || stream_loadBuffer( music_buffer[1] ) < 0 )
      pb->active = -1;
   else {
      SDL_LockMutex( sound_lock );
      alSourceQueueBuffers( music_source, 1, &music_buffer[1] );
      SDL_UnlockMutex( sound_lock );
      pb->active = 0;
   }
   return 0;
}

/* Stops the source and goes idle; caller holds music_state_lock. */
static void music_stopPlayback( MusicPlayback *pb )
{
   SDL_LockMutex( sound_lock );
   // Stopping turns all queued buffers into processed ones, so the loop below empties the queue
   // and the next playback starts with both buffers free.
   alSourceStop( music_source );
   ALint n;
   alGetSourcei( music_source, AL_BUFFERS_PROCESSED, &n );
   while ( n-- > 0 ) {
      ALuint b;
      alSourceUnqueueBuffers( music_source, 1, &b );
   }
   // Undoes what a fade left of the gain.
   alSourcef( music_source, AL_GAIN, music_vol );
   SDL_UnlockMutex( sound_lock );
   pb->fade_start = 0;
   music_state    = MUSIC_STATE_IDLE;
   music_requestIdle();
}

/* Refills a processed buffer, or goes idle once the stream has played out. */
static void music_refill( MusicPlayback *pb )
{
   SDL_LockMutex( sound_lock );
   ALint state, processed;
   alGetSourcei( music_source, AL_SOURCE_STATE, &state );
   alGetSourcei( music_source, AL_BUFFERS_PROCESSED, &processed );
   // The stream has ended, but queued sound may still be playing. Only when the source has stopped
   // by itself are the buffers taken off and the state set to idle.
   if ( pb->active == -1 ) {
      int done = ( state != AL_PLAYING && state != AL_PAUSED );
      if ( done )
         while ( processed-- > 0 ) {
            ALuint b;
            alSourceUnqueueBuffers( music_source, 1, &b );
         }
      SDL_UnlockMutex( sound_lock );
      // The state lock is taken only after the sound lock was released, because other paths take
      // the two in the opposite order.
      if ( done ) {
         SDL_LockMutex( music_state_lock );
         if ( music_state != MUSIC_STATE_IDLE && music_state != MUSIC_STATE_PAUSED ) {
            music_state = MUSIC_STATE_IDLE;
            music_requestIdle();
         }
         SDL_UnlockMutex( music_state_lock );
      }
      return;
   }
   if ( processed <= 0 ) {
      SDL_UnlockMutex( sound_lock );
      return;
   }
   // Buffers come off in the order they were queued, and the two alternate, so this one is
   // music_buffer[pb->active]. One buffer is refilled per call.
   ALuint b;
   alSourceUnqueueBuffers( music_source, 1, &b );
   SDL_UnlockMutex( sound_lock );
   /* The fill takes the vorbis lock and then the sound lock itself. */
   int ret = stream_loadBuffer( music_buffer[pb->active] );
   // Nothing more to queue: the other buffer may still be playing, and later calls wait for it in
   // the branch for -1 above. A last, partly filled buffer returns 1 and is queued as usual, and
   // the end is then noticed on the next refill.
   if ( ret == -1 || ret == -2 ) {
      pb->active = -1;
      return;
   }
   SDL_LockMutex( sound_lock );
   alSourceQueueBuffers( music_source, 1, &music_buffer[pb->active] );
   pb->active = 1 - pb->active;
   /* A source that ran dry before the refill has stopped: restart it. */
   alGetSourcei( music_source, AL_SOURCE_STATE, &state );
   if ( state == AL_STOPPED )
      alSourcePlay( music_source );
   SDL_UnlockMutex( sound_lock );
}

/* Applies the posted command to the state; caller holds music_state_lock. 1 on kill. */
static int music_applyCommand( MusicPlayback *pb )
{
   // The state before the command decides what happens. Except for the empty slot, each case ends
   // by clearing the slot and broadcasting, which releases the caller waiting in music_command or
   // music_al_free.
   MusicState s = music_state;
   switch ( music_cmd ) {
   case MUSIC_CMD_NONE:
      return 0;
   case MUSIC_CMD_KILL:
      if ( s != MUSIC_STATE_IDLE )
         music_stopPlayback( pb );
      // MUSIC_STATE_NONE is the thread's last word: music_exit waits for it, and music_command
      // stops waiting when it sees it.
      music_state = MUSIC_STATE_NONE;
      music_cmd   = MUSIC_CMD_NONE;
      SDL_CondBroadcast( music_state_cond );
      return 1;
   case MUSIC_CMD_STOP:
      if ( s != MUSIC_STATE_IDLE )
         music_stopPlayback( pb );
      break;
   case MUSIC_CMD_RESUME:
      /* Resume never fades: clear the flag before a playback starts, so
       * that a resume after a play does not start the track silent. */
      pb->fadein = 0;
      // The buffers are still on the source, so it goes on from where it was, at full volume;
      // resuming in a fade-out thus cancels the fade. From idle the stream is queued anew.
      if ( s == MUSIC_STATE_PAUSED || s == MUSIC_STATE_FADEOUT ) {
         SDL_LockMutex( sound_lock );
         alSourcef( music_source, AL_GAIN, music_vol );
         alSourcePlay( music_source );
         SDL_UnlockMutex( sound_lock );
      }
      else if ( s != MUSIC_STATE_FADEIN )
         music_startPlayback( pb, music_vol );
      music_state = MUSIC_STATE_PLAYING;
      break;
   case MUSIC_CMD_PAUSE:
      // A pause during a fade-out is dropped, and the fade runs on to its stop.
      if ( s == MUSIC_STATE_FADEIN || s == MUSIC_STATE_PLAYING ) {
         SDL_LockMutex( sound_lock );
         alSourcePause( music_source );
         SDL_UnlockMutex( sound_lock );
         music_state = MUSIC_STATE_PAUSED;
      }
      break;
   case MUSIC_CMD_PLAY:
      // A play while the track already plays or fades in changes nothing, so the fade does not
      // start over.
      if ( s != MUSIC_STATE_FADEIN && s != MUSIC_STATE_PLAYING ) {
         pb->fadein     = 1;
         pb->fade_start = qorv_ticks();
         if ( s == MUSIC_STATE_PAUSED || s == MUSIC_STATE_FADEOUT ) {
            /* The stream is already on the source: restart from silence. */
            SDL_LockMutex( sound_lock );
            alSourcef( music_source, AL_GAIN, 0. );
            alSourcePlay( music_source );
            SDL_UnlockMutex( sound_lock );
         }
         else
            music_startPlayback( pb, music_vol );
         music_state = MUSIC_STATE_FADEIN;
      }
      break;
   case MUSIC_CMD_FADEOUT:
      if ( s != MUSIC_STATE_IDLE ) {
         pb->fade_start = qorv_ticks();
         music_state    = MUSIC_STATE_FADEOUT;
      }
      break;
   }
   music_cmd = MUSIC_CMD_NONE;
   SDL_CondBroadcast( music_state_cond );
   return 0;
}

// Each round applies the posted command, steps a fade, refills a buffer and then waits. It returns
// only after MUSIC_CMD_KILL.
static int music_thread( void *unused )
{
   (void)unused;
   MusicPlayback pb = { 0, 0, 0 };
   for ( ;; ) {
      // The stall is waited out before the state lock is taken, so that a stalled thread does not
      // block those who only read the state.
      while ( SDL_AtomicGet( &music_stall ) )
         SDL_Delay( 5 );
      SDL_LockMutex( music_state_lock );
      // Tells music_init that the thread is running.
      if ( music_state == MUSIC_STATE_BOOT ) {
         music_state = MUSIC_STATE_IDLE;
         SDL_CondBroadcast( music_state_cond );
      }
      /* Nothing to stream: sleep until a command arrives. */
      while ( music_cmd == MUSIC_CMD_NONE && ( music_state == MUSIC_STATE_IDLE ||
                                               music_state == MUSIC_STATE_PAUSED ) )
         SDL_CondWait( music_state_cond, music_state_lock );
      // The stall may have been set during the sleep above. The command stays in its slot and is
      // applied once the stall ends.
      if ( SDL_AtomicGet( &music_stall ) ) {
         SDL_UnlockMutex( music_state_lock );
         continue;
      }
      if ( music_applyCommand( &pb ) ) {
         SDL_UnlockMutex( music_state_lock );
         return 0;
      }

      // The unsigned difference stays right when the tick counter wraps. It matters only in the
      // two fade states, both of which are entered with fade_start set.
      Uint32 e = qorv_ticks() - pb.fade_start;
      int    refill = 1;
      switch ( music_state ) {
      case MUSIC_STATE_FADEIN:
         SDL_LockMutex( sound_lock );
         if ( e >= MUSIC_FADEIN_MS ) {
            alSourcef( music_source, AL_GAIN, music_vol );
            music_state = MUSIC_STATE_PLAYING;
         }
         else
            alSourcef( music_source, AL_GAIN, e * 0.0005 * music_vol );
         SDL_UnlockMutex( sound_lock );
         break;
      case MUSIC_STATE_FADEOUT:
         if ( e >= MUSIC_FADEOUT_MS ) {
            music_stopPlayback( &pb );
            refill = 0;
         }
         else {
            SDL_LockMutex( sound_lock );
            // After 250 ms three quarters of the volume are left; at 1000 ms the branch above
            // stops the source.
            alSourcef( music_source, AL_GAIN, ( 1. - e * 0.001 ) * music_vol );
            SDL_UnlockMutex( sound_lock );
         }
         break;
      case MUSIC_STATE_PLAYING:
         break;
      default:
         refill = 0;
         break;
      }
      // Released before the refill, so that commands can be posted and the state read while a
      // buffer is decoded.
      SDL_UnlockMutex( music_state_lock );
      if ( refill )
         music_refill( &pb );

      /* Something plays: come back for the next refill or fade step; a
       * posted command wakes the thread at once. */
      SDL_LockMutex( music_state_lock );
      // A command posted during the refill sent its broadcast while nobody waited. Without this
      // test it would lie there until the timeout.
      if ( music_cmd == MUSIC_CMD_NONE )
         SDL_CondWaitTimeout( music_state_cond, music_state_lock,
                              ( music_state == MUSIC_STATE_PLAYING ) ? MUSIC_STEADY_MS
                                                                     : MUSIC_TICK_MS );
      SDL_UnlockMutex( music_state_lock );
   }
}

void music_stallThread( int stall )
{
   // Setting the stall does not wait: the thread finishes its current round first. While it is
   // stalled, music_command blocks until the stall is lifted.
   SDL_AtomicSet( &music_stall, stall );
   if ( !stall && music_state_lock != NULL ) {
      SDL_LockMutex( music_state_lock );
      SDL_CondBroadcast( music_state_cond );
      SDL_UnlockMutex( music_state_lock );
   }
}

static void music_luaFile( void )
{
   qlua_freeEnv( music_env );
   music_env = -2;
   if ( qorvL == NULL )
      return; /* No script state (sound tests): nothing chooses. */
   music_env = qlua_newEnv( 1 );
   qlua_forgetAtExit( &music_env );
   qlua_loadStandard( music_env );
   qlua_loadMusic( music_env );
   const char *file = "snd/music.lua";
   size_t      len  = 0;
   char       *buf  = qdata_read( file, &len );
   if ( buf == NULL || qlua_dobufenv( music_env, buf, len, "@snd/music.lua" ) != 0 ) {
      const char *err = ( buf == NULL ) ? "file not found" : lua_tostring( qorvL, -1 );
      ERR_AS( "music_luaFile",
              "Error loading music file: %s\n%s\nMost likely Lua file has "
              "improper syntax, please check",
              file, err );
   }
   // Empties the whole Lua stack, so this function must not be called with values pending there.
   // It comes after the message above, whose text lives on that stack.
   lua_settop( qorvL, 0 );
   free( buf );
}

/* Frees what an abandoned thread kept, once it has ended after all. */
static void music_releaseAbandoned( void )
{
   // Must run before music_init creates new locks, since it still reads the state through the old
   // ones. While the thread has not ended, everything it may use is left alone.
   SDL_LockMutex( music_state_lock );
   int ended = ( music_state == MUSIC_STATE_NONE );
   SDL_UnlockMutex( music_state_lock );
   if ( !ended )
      return;
   free( music_buf );
   SDL_DestroyMutex( music_vorbis_lock );
   SDL_DestroyMutex( music_state_lock );
   SDL_DestroyCond( music_state_cond );
   SDL_DestroyMutex( music_lock );
}

int music_init( void )
{
   if ( music_disabled )
      return 0;
   SDL_AtomicSet( &music_stall, 0 );
   if ( music_abandoned )
      music_releaseAbandoned();
   music_abandoned  = 0;
   music_situation  = strdup( "" );
   music_state_cond  = SDL_CreateCond();
   music_state_lock  = SDL_CreateMutex();
   music_vorbis_lock = SDL_CreateMutex();
   music_lock        = SDL_CreateMutex();
   memset( &music_vorbis, 0, sizeof( music_vorbis ) );
   music_buf = (char *)malloc( MUSIC_BUFSIZE );

   // Everything the thread uses is made before it is created. The source sits at the listener
   // itself, so the music stays centred wherever the listener moves.
   SDL_LockMutex( sound_lock );
   alGenSources( 1, &music_source );
   alGenBuffers( 2, music_buffer );
   alSourcef( music_source, AL_GAIN, music_vol );
   alSourcei( music_source, AL_SOURCE_RELATIVE, AL_TRUE );
   alSource3f( music_source, AL_POSITION, 0., 0., 0. );
   alSource3f( music_source, AL_VELOCITY, 0., 0., 0. );
   SDL_UnlockMutex( sound_lock );

   SDL_LockMutex( music_state_lock );
   music_state  = MUSIC_STATE_BOOT;
   music_cmd    = MUSIC_CMD_NONE;
   music_forced = 0;
   music_player = SDL_CreateThread( music_thread, "music_thread", NULL );
   if ( music_player == NULL ) {
      music_state = MUSIC_STATE_NONE;
      SDL_UnlockMutex( music_state_lock );
      return -1;
   }
   // The lock was held across the creation, so the thread cannot leave the boot state unnoticed;
   // the wait lets go of the lock meanwhile.
   while ( music_state == MUSIC_STATE_BOOT )
      SDL_CondWait( music_state_cond, music_state_lock );
   SDL_UnlockMutex( music_state_lock );

   music_luaFile();

   if ( conf.music > 1. || conf.music < 0. ) {
      WARN_AS( "music_init", "Music has invalid value, clamping to [0:1]." );
      conf.music = ( conf.music > 1. ) ? 1. : 0.;
   }
   music_al_volume( conf.music * conf.volume );
   return 0;
}

int music_threadAbandoned( void )
{
   return music_abandoned;
}

void music_exit( void )
{
   if ( music_state_lock == NULL )
      return;
   free( music_name );
   music_name  = NULL;
   music_start = 0;
   music_al_free();

   SDL_LockMutex( music_state_lock );
   int done = ( music_state == MUSIC_STATE_NONE );
   if ( !done ) {
      // Posted directly instead of through music_command, whose wait has no time limit.
      music_cmd    = MUSIC_CMD_KILL;
      music_forced = 1;
      SDL_CondBroadcast( music_state_cond );
      // A fixed deadline keeps other broadcasts from prolonging the wait. The signed difference
      // also works when the tick counter wraps.
      Uint32 deadline = SDL_GetTicks() + MUSIC_KILL_MS;
      while ( music_state != MUSIC_STATE_NONE ) {
         Sint32 left = (Sint32)( deadline - SDL_GetTicks() );
         if ( left <= 0 )
            break;
         SDL_CondWaitTimeout( music_state_cond, music_state_lock, left );
      }
      done = ( music_state == MUSIC_STATE_NONE );
   }
   SDL_UnlockMutex( music_state_lock );

   if ( !done ) {
      /* The thread may still wake up and use its source, buffers and locks:
       * leave them alive and let the thread go. */
      WARN_AS( "music_kill", "Music thread did not exit when asked, ignoring..." );
      SDL_DetachThread( music_player );
      music_player    = NULL;
      music_abandoned = 1;
   }
   else {
      // Joined before anything is deleted. The source goes before its buffers, since OpenAL
      // refuses to delete a buffer that is still attached to a source.
      SDL_WaitThread( music_player, NULL );
      music_player = NULL;
      SDL_LockMutex( sound_lock );
      alDeleteSources( 1, &music_source );
      alDeleteBuffers( 2, music_buffer );
      SDL_UnlockMutex( sound_lock );
      music_source = 0;
      free( music_buf );
      music_buf = NULL;
      SDL_DestroyMutex( music_vorbis_lock );
      SDL_DestroyMutex( music_state_lock );
      SDL_DestroyCond( music_state_cond );
      SDL_DestroyMutex( music_lock );
      // The null locks are how the other functions recognise that music is not running.
      music_vorbis_lock = music_state_lock = music_lock = NULL;
      music_state_cond = NULL;
   }
   free( music_situation );
   free( music_temp_repeatname );
   music_situation = music_temp_repeatname = NULL;
   music_runchoose = music_temp_disabled = music_temp_repeat = 0;
   music_timer = 0.;
   qlua_freeEnv( music_env );
   music_env = -2;
}

void music_al_free( void )
{
   if ( music_state_lock == NULL )
      return;
   // The source must be stopped before the track is closed. The stop is posted with music_forced
   // set, so no idle choice is requested, and the wait lasts until the thread has applied it. The
   // flag is then cleared, so that later endings ask for a choice again.
   SDL_LockMutex( music_state_lock );
   if ( music_state != MUSIC_STATE_IDLE && music_state != MUSIC_STATE_NONE ) {
      music_cmd    = MUSIC_CMD_STOP;
      music_forced = 1;
      SDL_CondBroadcast( music_state_cond );
      while ( music_cmd != MUSIC_CMD_NONE && music_state != MUSIC_STATE_NONE )
         SDL_CondWait( music_state_cond, music_state_lock );
   }
   if ( music_state == MUSIC_STATE_IDLE )
      music_forced = 0;
   SDL_UnlockMutex( music_state_lock );

   SDL_LockMutex( music_vorbis_lock );
   if ( music_vorbis.rw != NULL ) {
      ov_clear( &music_vorbis.stream );
      // Marks that no track is open; stream_loadBuffer then returns -1.
      music_vorbis.rw = NULL;
   }
   SDL_UnlockMutex( music_vorbis_lock );
}

int music_load( const char *name )
{
   if ( music_disabled )
      return 0;
   // The name is read again further down, so callers must not pass the pointer they got from
   // music_current, which is freed here. Loading only opens the track; MUSIC_CMD_PLAY starts it.
   free( music_name );
   music_name  = NULL;
   music_start = 0;
   music_al_free();

   char path[PATH_MAX];
   // A leading slash gives a full pack path: "/a/b.ogg" opens "a/b.ogg", while "theme" opens
   // "snd/music/theme.ogg".
   if ( name[0] == '/' )
      snprintf( path, sizeof( path ), "%s", name + 1 );
   else
      snprintf( path, sizeof( path ), "snd/music/%s.ogg", name );
   music_name  = strdup( name );
   music_start = qorv_ticks();

   SDL_RWops *rw = PHYSFSRWOPS_openRead( path );
   if ( rw == NULL ) {
      WARN_AS( "music_load", "Music '%s' not found.", path );
      return -1;
   }

   SDL_LockMutex( music_vorbis_lock );
   if ( ov_open_callbacks( rw, &music_vorbis.stream, NULL, 0, sound_al_ovcall ) != 0 ) {
      /* A file that is not Ogg Vorbis cannot play: say so to the caller. */
      WARN_AS( "music_al_load", "Song '%s' does not appear to be a Vorbis bitstream.",
               name );
      // A failed open leaves the file with the caller, so it is closed here.
      SDL_RWclose( rw );
      music_vorbis.rw = NULL;
      SDL_UnlockMutex( music_vorbis_lock );
      return -1;
   }
   music_vorbis.rw     = rw;
   music_vorbis.info   = ov_info( &music_vorbis.stream, -1 );
   music_vorbis.format = ( music_vorbis.info->channels == 1 ) ? AL_FORMAT_MONO16
                                                              : AL_FORMAT_STEREO16;
   vorbis_comment *vc  = ov_comment( &music_vorbis.stream, -1 );
   const char     *tag = vorbis_comment_query( vc, "replaygain_track_gain", 0 );
   // The tag is in decibels: -6 gives 10 to the power of -0.3, about 0.5. A peak of 0.8 allows a
   // factor of up to 1.25 before rg_filter starts to bend the samples.
   music_vorbis.rg_scale_factor = ( tag != NULL ) ? pow( 10., atof( tag ) * 0.05 ) : 1.;
   tag = vorbis_comment_query( vc, "replaygain_track_peak", 0 );
   double peak = ( tag != NULL ) ? atof( tag ) : 0.;
   music_vorbis.rg_max_scale = ( peak > 0. ) ? 1. / peak : 1.;
   SDL_UnlockMutex( music_vorbis_lock );
   return 0;
}

int music_al_volume( double vol )
{
   if ( music_disabled || music_state_lock == NULL )
      return 0;
   SDL_LockMutex( music_state_lock );
   // Kept while idle as well, and used when the next playback starts. During a fade the thread's
   // next step replaces the gain set below with the fade's share of the new volume.
   music_vol = sound_gain( vol );
   if ( music_state == MUSIC_STATE_FADEIN || music_state == MUSIC_STATE_FADEOUT ||
        music_state == MUSIC_STATE_PLAYING || music_state == MUSIC_STATE_PAUSED ) {
      SDL_LockMutex( sound_lock );
      alSourcef( music_source, AL_GAIN, music_vol );
      SDL_UnlockMutex( sound_lock );
   }
   SDL_UnlockMutex( music_state_lock );
   return 0;
}

double music_getVolumeLog( void )
{
   if ( music_disabled || music_state_lock == NULL )
      return 0.;
   SDL_LockMutex( music_state_lock );
   // The gain as converted by sound_gain, not the value given to music_al_volume.
   double v = music_vol;
   SDL_UnlockMutex( music_state_lock );
   return v;
}

double music_sourceGain( void )
{
   if ( music_disabled || music_source == 0 )
      return 0.;
   ALfloat gain = 0.;
   // The gain in effect at this moment, so it moves along with a fade.
   SDL_LockMutex( sound_lock );
   alGetSourcef( music_source, AL_GAIN, &gain );
   SDL_UnlockMutex( sound_lock );
   return gain;
}

void music_command( MusicCommand cmd )
{
   if ( music_disabled || music_state_lock == NULL )
      return;
   SDL_LockMutex( music_state_lock );
   /* One slot: wait for an earlier command to be taken first. */
   while ( music_cmd != MUSIC_CMD_NONE && music_state != MUSIC_STATE_NONE )
      SDL_CondWait( music_state_cond, music_state_lock );
   // In MUSIC_STATE_NONE no thread is there to take the command, so it is dropped. Otherwise the
   // call returns once the command has been applied, and the caller sees its effect in the state.
   if ( music_state != MUSIC_STATE_NONE ) {
      music_cmd = cmd;
      SDL_CondBroadcast( music_state_cond );
      while ( music_cmd != MUSIC_CMD_NONE && music_state != MUSIC_STATE_NONE )
         SDL_CondWait( music_state_cond, music_state_lock );
   }
   SDL_UnlockMutex( music_state_lock );
}

MusicState music_getState( void )
{
   if ( music_state_lock == NULL )
      return MUSIC_STATE_NONE;
   SDL_LockMutex( music_state_lock );
   MusicState s = music_state;
   SDL_UnlockMutex( music_state_lock );
   return s;
}

int music_isPlaying( void )
{
   if ( music_disabled )
      return 0;
   MusicState s = music_getState();
   // A paused track counts as playing, so music_update does not put another in its place.
   return ( s == MUSIC_STATE_FADEIN || s == MUSIC_STATE_FADEOUT ||
            s == MUSIC_STATE_PLAYING || s == MUSIC_STATE_PAUSED );
}

const char *music_current( double *seconds )
{
   if ( music_disabled ) {
      *seconds = 0.;
      return NULL;
   }
   *seconds = (Uint32)( qorv_ticks() - music_start ) * 0.001;
   // The name stays owned here and is valid until the next music_load or music_exit. The seconds
   // count from the load, pauses included.
   return music_name;
}

/* Calls the music script's choose(situation) on the main thread. */
static void music_runScript( const char *situation )
{
   if ( music_env == -2 )
      return;
   qlua_getenv( music_env, "choose" );
   if ( situation != NULL )
      lua_pushstring( qorvL, situation );
   else
      lua_pushnil( qorvL );
   int ret = qlua_callEnv( music_env, 1, 0, "choose" );
   if ( ret != 0 ) {
      WARN_AS( "music_runScript", "Error while choosing music: %s",
               lua_tostring( qorvL, -1 ) );
      lua_pop( qorvL, 1 );
   }
}

int music_choose( const char *situation )
{
   if ( music_disabled || music_lock == NULL )
      return 0;
   // An explicit choice overrides a running delay, the repeat and the hold. The lock is released
   // before the script runs, so that whatever it calls can take it.
   SDL_LockMutex( music_lock );
   music_timer         = 0.;
   music_temp_repeat   = 0;
   music_temp_disabled = 0;
   SDL_UnlockMutex( music_lock );
   music_runScript( situation );
   return 0;
}

void music_update( double dt )
{
   if ( music_disabled || music_lock == NULL )
      return;
   SDL_LockMutex( music_lock );
   if ( music_temp_disabled ) {
      SDL_UnlockMutex( music_lock );
      return;
   }
   // With a delay of 2.5 and steps of 0.5 the choice falls due on the fifth call.
   if ( music_timer > 0. ) {
      music_timer -= dt;
      if ( music_timer <= 0. )
         music_runchoose = 1;
   }
   if ( !music_runchoose ) {
      SDL_UnlockMutex( music_lock );
      return;
   }
   music_runchoose = 0;
   // Copied under the lock, because the music thread may replace the situation while the script
   // runs.
   char *situation = strdup( music_situation != NULL ? music_situation : "" );
   char *repeat    = music_temp_repeat ? strdup( music_temp_repeatname ) : NULL;
   SDL_UnlockMutex( music_lock );

   // A repeat loads the same track again without asking the script.
   if ( repeat != NULL ) {
      if ( music_load( repeat ) == 0 && !music_disabled )
         music_command( MUSIC_CMD_PLAY );
   }
   else
      music_runScript( situation );
   free( repeat );
   free( situation );
   // If neither the repeat nor the script started anything, the script is asked once more for an
   // idle track. This also ends the repeat, so a track that fails to load is not tried forever.
   if ( !music_disabled && !music_isPlaying() )
      music_choose( "idle" );
}

void music_delay( const char *situation, double seconds )
{
   if ( music_disabled || music_lock == NULL )
      return;
   SDL_LockMutex( music_lock );
   // Ends a hold and replaces any pending request. With 0 seconds or less the timer never runs, so
   // no choice follows from this call.
   music_temp_disabled = 0;
   music_runchoose     = 0;
   music_timer         = seconds;
   free( music_situation );
   music_situation = strdup( situation );
   SDL_UnlockMutex( music_lock );
}

void music_setHold( int hold )
{
   // Without the lock there is no music thread to share the flag with.
   if ( music_lock == NULL ) {
      music_temp_disabled = hold;
      return;
   }
   SDL_LockMutex( music_lock );
   music_temp_disabled = hold;
   SDL_UnlockMutex( music_lock );
}

int music_getHold( void )
{
   if ( music_lock == NULL )
      return music_temp_disabled;
   SDL_LockMutex( music_lock );
   int h = music_temp_disabled;
   SDL_UnlockMutex( music_lock );
   return h;
}

int music_setRepeat( int repeat )
{
   if ( music_disabled )
      return 0;
   if ( music_name == NULL ) {
      WARN_AS( "music_repeat", "Trying to set music on repeat when no music is loaded!" );
      return -1;
   }
   // Keeps its own copy of the name, because music_load frees music_name. The repeat takes effect
   // when the track ends and the idle request reaches music_update.
   SDL_LockMutex( music_lock );
   music_temp_repeat = repeat;
   free( music_temp_repeatname );
   music_temp_repeatname = strdup( music_name );
   SDL_UnlockMutex( music_lock );
   return 0;
}
