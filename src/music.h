/*
 * Streamed music: a thread of its own ("music_thread") streams an Ogg Vorbis
 * track of the data pack into one OpenAL source through two buffers, with a
 * 2 s fade-in, a 1 s fade-out and a ReplayGain filter.  The pack's
 * "snd/music.lua" chooses the tracks through its choose(situation) function,
 * always on the main thread.
 *
 * Commands are a rendezvous: the poster waits until the thread has taken
 * the command.  Lock order: music_state_lock before music_lock and before
 * sound_lock; the vorbis lock before sound_lock.
 */
#pragma once

#include <SDL2/SDL_stdinc.h>

/* Music states (the thread's). */
typedef enum MusicState_ {
   MUSIC_STATE_NONE     = 0, /* No thread. */
   MUSIC_STATE_BOOT     = 1,
   MUSIC_STATE_IDLE     = 2,
   MUSIC_STATE_FADEIN   = 3,
   MUSIC_STATE_FADEOUT  = 4,
   MUSIC_STATE_PLAYING  = 5,
   MUSIC_STATE_PAUSED   = 6,
} MusicState;

/* Commands posted to the thread. */
typedef enum MusicCommand_ {
   MUSIC_CMD_NONE    = 0,
   MUSIC_CMD_KILL    = 1,
   MUSIC_CMD_STOP    = 2,
   MUSIC_CMD_RESUME  = 3,
   MUSIC_CMD_PAUSE   = 4,
   MUSIC_CMD_PLAY    = 5,
   MUSIC_CMD_FADEOUT = 6,
} MusicCommand;

/* Starts the music thread and loads the music script; 0 on success (called by sound_init). */
int music_init( void );
/* Stops the thread (waiting at most 3000 ms) and releases the music (called by sound_exit). */
void music_exit( void );
/* True when the thread missed its shut-down limit and its resources were left alive. */
int music_threadAbandoned( void );

/* Stops the current track and opens snd/music/<name>.ogg (or /<path>); 0, or -1 when it cannot be played. */
int music_load( const char *name );
/* Forces a stop and closes the open track. */
void music_al_free( void );
/* Sets the linear music volume; 0. */
int music_al_volume( double vol );
/* The current music gain. */
double music_getVolumeLog( void );
/* Gain the music source has now. */
double music_sourceGain( void );
/* Posts a command and waits until the thread has taken it. */
void music_command( MusicCommand cmd );
/* The thread's state. */
MusicState music_getState( void );
/* True while a track fades in, plays, fades out or is paused. */
int music_isPlaying( void );
/* Name of the last loaded track (or null) and seconds since it was loaded. */
const char *music_current( double *seconds );

/* Clears the timer, the repeat and the hold, then runs the music script's choose(situation); 0. */
int music_choose( const char *situation );
/* Frame upkeep: counts a delayed choice down by dt seconds and runs a pending choice. */
void music_update( double dt );
/* Schedules choose(situation) after the given seconds and clears the hold. */
void music_delay( const char *situation, double seconds );
/* Sets the hold: while set no automatic choice runs. */
void music_setHold( int hold );
/* The hold. */
int music_getHold( void );
/* Marks the current track to be replayed instead of a new choice; -1 when none is loaded. */
int music_setRepeat( int repeat );

/* Test hook: while set, the music thread stalls before acting on commands. */
void music_stallThread( int stall );
