/*
 * Program entry, start-up, the event loop, the frame, the update step,
 * pause and window resize.
 */
#pragma once

#include <stdint.h>
#include <time.h>

#include <SDL2/SDL.h>

#include "qtime.h"

#define APPNAME         "Kelvaran"
#define PLATFORM_TAG    "linux-x86_64"
/* Game-time units per second of scaled time. */
#define QORV_TIME_RATE 750000.
/* Longest sub-step of the update, in seconds. */
#define QORV_MAX_STEP ( 1. / 30. )
/* A real frame longer than this is skipped once, in seconds. */
#define QORV_SKIP_FRAME 0.25

/* The program is to end (whole run). */
extern int quit;
/* Game updates are stopped; the pause was the player's own. */
extern int paused;
extern int player_paused;
/* Game speed factor, last real frame time and its scaled length (seconds). */
extern double dt_mod;
extern double real_dt;
extern double game_dt;
/* Time compression being ramped, autonav's ramp-down request and rate. */
extern double tc_mod;
extern int    tc_rampdown;
extern double tc_down;
/* An overlong frame was already skipped once. */
extern int fps_skipped;
/* Frame-rate measurement. */
extern double fps_dt, fps_cur, fps;
/* Position of the frame-rate text. */
extern double fps_x, fps_y;
/* The fraction of a game-time unit carried and whether the clock runs
 * (the date itself, qorv_time, lives with the game time). */
extern double   qorv_remainder;
extern int      qtime_enable;

/* Clock sources of the frame; tests replace them. */
typedef struct QorvClock_ {
   int ( *monotonic )( struct timespec *ts ); /* 0 on success. */
   Uint32 ( *ticks )( void );
   void ( *sleep )( double seconds );
} QorvClock;

/* Runs the whole program; returns its exit status. */
int qorv_main( int argc, char **argv );
/* Replaces the frame's clock sources (null restores the real ones). */
void qorv_setClock( const QorvClock *clock );
/* Milliseconds and sleeping by the frame's clock sources. */
Uint32 qorv_ticks( void );
void   qorv_sleepFor( double seconds );
/* Starts the frame clock. */
void fps_init( void );
/* Measures the frame (real_dt, game_dt) and sleeps down to the frame cap,
 * unless vsync is on and the last frame was shown by a swap that waits. */
void fps_control( void );
/* Counts a frame for the frame-rate text. */
void fps_count( double dt );
/* Counts the frame and draws the frame-rate, time-compression and pause texts. */
void fps_display( double dt );
/* True when quitting is set or a quit request (the window closed, an
 * interrupt) waits in the event queue.  Cheap enough for long work to ask
 * between its items: the window system is looked at every
 * QORV_QUIT_POLL_MS at most. */
int qorv_quitRequested( void );
#define QORV_QUIT_POLL_MS 50
/* One frame; update nonzero allows time compression and game updates. */
void main_loop( int update );
/* Serves one event of the event loop; 1 when polling is to stop. */
int qorv_handleEvent( SDL_Event *event );
/* Ramps the time compression for the player's state. */
void qorv_timeCompression( void );
/* Splits a frame into update steps; the number of steps run. */
int qorv_updateSplit( double rdt, double gdt, void ( *step )( double dt ) );
/* One update step of dt seconds of scaled game time. */
void update_routine( double dt );
/* Stops game updates and the sound of the game world. */
void pause_game( void );
/* Resumes game updates and the sound of the game world. */
void unpause_game( void );
/* Brings screen-size dependent state up to date; 0 when nothing failed. */
int qorv_resize( void );
/* qorv_resize for a drawable of w x h pixels (nothing happens for an empty one). */
int qorv_resizeTo( int w, int h );
