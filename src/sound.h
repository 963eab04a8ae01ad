/*
 * Sound effects through OpenAL: the device and context, a fixed pool of
 * sources, the sound list loaded from "snd/sounds/", positional voices,
 * interface sounds, reserved source groups and the acoustic environment.
 *
 * Every OpenAL call of the program (this module, the music thread and the
 * script audio module) is made while sound_lock is held.  voice_mutex guards
 * the list of active voices and is always taken before sound_lock.
 */
#pragma once

#include <stdint.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>
#include <SDL2/SDL_mutex.h>
#include <SDL2/SDL_rwops.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

/* Capabilities of the open device (whole run). */
typedef struct alInfo_s {
   int32_t efx;         /* 1 when EFX is in use. */
   int32_t efx_major;   /* EFX version of the device. */
   int32_t efx_minor;
   int32_t efx_auxSends; /* Auxiliary sends per source. */
   int32_t efx_reverb;  /* 1 when the reverb effect exists. */
   int32_t efx_echo;    /* 1 when the echo effect exists. */
} alInfo_t;

/* No sound output (set by "nosound" or a device failure; whole run). */
extern int sound_disabled;
/* No music (set with sound_disabled, or when the music thread fails). */
extern int music_disabled;
/* Recursive lock held around every OpenAL call (from sound_init to sound_exit). */
extern SDL_mutex *sound_lock;
/* Guards the active voice list; taken before sound_lock. */
extern SDL_mutex *voice_mutex;
/* Device capabilities. */
extern alInfo_t al_info;
/* Linear sound volume and the gain derived from it. */
extern float svolume_lin;
extern float svolume;

/* EFX entry points (null when EFX is not in use). */
extern LPALGENAUXILIARYEFFECTSLOTS    qalGenAuxiliaryEffectSlots;
extern LPALDELETEAUXILIARYEFFECTSLOTS qalDeleteAuxiliaryEffectSlots;
extern LPALISAUXILIARYEFFECTSLOT      qalIsAuxiliaryEffectSlot;
extern LPALAUXILIARYEFFECTSLOTI       qalAuxiliaryEffectSloti;
extern LPALAUXILIARYEFFECTSLOTIV      qalAuxiliaryEffectSlotiv;
extern LPALAUXILIARYEFFECTSLOTF       qalAuxiliaryEffectSlotf;
extern LPALAUXILIARYEFFECTSLOTFV      qalAuxiliaryEffectSlotfv;
extern LPALGETAUXILIARYEFFECTSLOTI    qalGetAuxiliaryEffectSloti;
extern LPALGETAUXILIARYEFFECTSLOTIV   qalGetAuxiliaryEffectSlotiv;
extern LPALGETAUXILIARYEFFECTSLOTF    qalGetAuxiliaryEffectSlotf;
extern LPALGETAUXILIARYEFFECTSLOTFV   qalGetAuxiliaryEffectSlotfv;
extern LPALGENFILTERS                 qalGenFilters;
extern LPALDELETEFILTERS              qalDeleteFilters;
extern LPALFILTERI                    qalFilteri;
extern LPALFILTERIV                   qalFilteriv;
extern LPALFILTERF                    qalFilterf;
extern LPALFILTERFV                   qalFilterfv;
extern LPALGENEFFECTS                 qalGenEffects;
extern LPALDELETEEFFECTS              qalDeleteEffects;
extern LPALEFFECTI                    qalEffecti;
extern LPALEFFECTIV                   qalEffectiv;
extern LPALEFFECTF                    qalEffectf;
extern LPALEFFECTFV                   qalEffectfv;

/* Opens the device and context, makes the sources, loads the sound list and starts the music; 0 on success. */
int sound_init( void );
/* Stops the music and releases everything sound_init made. */
void sound_exit( void );

/* Gain for a linear volume setting: 0 at or below 0, else 2^(8(x-1)). */
double sound_gain( double x );

/* Id of the first sound with exactly that name; -1 when none, 0 while disabled. */
int sound_get( const char *name );
/* Length of a sound in seconds. */
double sound_getLength( int sound );
/* Number of sounds in the sound list. */
int sound_count( void );
/* Plays an interface sound relative to the listener, stopping earlier copies of it. */
void sound_play( int sound );
/* Plays a positional sound; voice id, 0 when out of hearing range, -1 on failure. */
int sound_playPos( int sound, double px, double py, double vx, double vy );
/* Moves a voice (handed to OpenAL at the next sound_update). */
void sound_updatePos( int voice, double px, double py, double vx, double vy );
/* Stops a voice. */
void sound_stop( int voice );
/* Stops every voice. */
void sound_stopAll( void );
/* Pauses every ungrouped sound and the time-compression hum. */
void sound_pauseAll( void );
/* Resumes what sound_pauseAll paused. */
void sound_resumeAll( void );
/* Per-frame upkeep: group fades, finished voices, voice positions. */
void sound_update( void );
/* Puts the listener at the camera. */
void sound_updateListener( double px, double py, double vx, double vy );
/* Sets the acoustic environment (0 open space, 1 nebula) with the nebula density; 0. */
int sound_env( int env, double density );
/* Follows the game speed: pitch and the time-compression hum. */
void sound_setSpeed( double s );
/* Sets the linear sound volume. */
void sound_volume( double vol );
/* Linear sound volume. */
double sound_getVolume( void );
/* Sound gain. */
double sound_getVolumeLog( void );

/* Reserves a group of sources; its id, or 0 on failure. */
int sound_createGroup( int size );
/* Plays a sound on a group (looping unless once); 0, or -1 on failure. */
int sound_playGroup( int group, int sound, int once );
/* Fades a group out over 100 ms. */
void sound_stopGroup( int group );
/* Pauses a group. */
void sound_pauseGroup( int group );
/* Resumes a paused group. */
void sound_resumeGroup( int group );
/* Sets whether a group follows the game speed. */
void sound_speedGroup( int group, int enable );

/* Decodes an Ogg Vorbis or WAV stream into a new OpenAL buffer; 0, or -1 after a warning. */
int sound_al_buffer( ALuint *buf, SDL_RWops *rw, const char *name );
/* Number of sources the sound engine made (at most 128). */
int sound_sourceCount( void );
/* Number of free sources (neither playing a voice nor in a group). */
int sound_freeSources( void );
/* Number of active voices. */
int sound_activeVoices( void );
/* Sources the device can give in all (mono and stereo). */
int sound_deviceSourceLimit( void );

/* Ogg Vorbis read callbacks over an SDL stream (the stream is closed with the handle, or not). */
extern const ov_callbacks sound_al_ovcall;
extern const ov_callbacks sound_al_ovcall_noclose;
/* Text for a vorbisfile error code. */
const char *sound_al_vorbisError( int err );
