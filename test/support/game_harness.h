/*
 * The whole-game harness: runs the real engine on the real data pack under
 * Xvfb with a simulated frame clock, and lets a test play it through
 * injected SDL input only.  The test gives a script that is called once per
 * frame; it presses keys, moves and clicks the mouse, reads the game's state
 * and sets `quit` when the session is over.
 *
 * Game time, not wall time: every frame advances the engine's clock by
 * exactly GAME_FRAME, with no frame cap and no sleep, so a session runs as
 * fast as the machine renders and gives the same game on a loaded two-core
 * machine as on an idle one.  Everything in the game that times itself reads
 * that clock (qorv_setClock).  A script therefore waits in frames counted
 * from game seconds (game_seconds), or better for a state of the game (the
 * pilot exists, the ship has landed), and never for wall-clock time.
 * The game's random numbers are seeded as it starts and again when its
 * loop starts (to 20261215, or KELVARAN_TEST_SEED), so runs differ only
 * where the game follows the wall clock (the sound's playback).
 *
 * Benchmarks drive it the same way: a program in bench/ links the
 * kelvaran_gameharness library (no test framework needed), sets the
 * environment a test run has (MESA_GL_VERSION_OVERRIDE=3.1FC,
 * MESA_GLSL_VERSION_OVERRIDE=140, ALSOFT_DRIVERS=null,
 * SDL_AUDIODRIVER=dummy), and calls game_run with a script that plays New
 * Game (game_newGame), sets the scene up, and then times the frames it is
 * called for (game_wallTime) before setting `quit`; see bench/game_bench.cpp.
 */
#pragma once

#include <SDL2/SDL.h>
#include <string>

/* Simulated seconds per frame: the game's longest single update step, so
 * every frame runs one update and draws once. */
constexpr double GAME_FRAME = 1. / 30.;

/*
 * Fewer frames for a long road.  Drawing a frame costs a software renderer
 * far more than an update step does, so a test that spends minutes of game
 * time flying, jumping and fighting may ask for frames of several update
 * steps each: the loop's update split then runs the frame's game time in
 * steps no longer than GAME_FRAME (at full speed exactly the updates of as
 * many short frames) and draws once.  The game plays as on a machine that
 * draws fewer frames a second: it reads input, draws and calls the script
 * less often, and a ship slower than full speed may be updated in fewer,
 * longer steps (none longer than GAME_FRAME).  The choice holds while the
 * object lives (declare it in the test's body before computing any wait),
 * and game_seconds counts frames of that length.  At most 7 steps: a longer
 * frame would be dropped as a stall.
 */
struct GameFrameStep {
   explicit GameFrameStep( int updates );
   ~GameFrameStep();
   GameFrameStep( const GameFrameStep & )            = delete;
   GameFrameStep &operator=( const GameFrameStep & ) = delete;
   int saved; /* The step it replaced. */
};
/* Set by a script, the session's frames follow the wall clock from then on,
 * as in the game shipped: the loop measures how long frames really take
 * and the update split runs as many steps as that calls for (a test of how
 * the game answers a player in real time under a heavy load).  Cleared at
 * the start of every session. */
extern bool game_wallClock;
/* Called at every sleep of the game's clock while set: a modal loop (the
 * credits' crawl) runs frames of its own, which call no script, and sleeps
 * between them; this lets a script look at them and end a loop that never
 * ends by setting `quit`.  Cleared at the start of every session. */
extern void ( *game_sleepScript )( void );
/* Update steps of GAME_FRAME per frame (1 unless a GameFrameStep says otherwise). */
extern int game_updatesPerFrame;

/* Simulated seconds per frame of the current session. */
inline double game_frameSeconds( void )
{
   return GAME_FRAME * game_updatesPerFrame;
}

/* Frames in s seconds of game time at the harness's step (at least one
 * for any s > 0).  Every wait of a script is written with it. */
inline int game_seconds( double s )
{
   int n = (int)( s / game_frameSeconds() + 0.5 );
   return ( n < 1 && s > 0. ) ? 1 : n;
}

/*
 * Game time from the processor, for a test of how much processor time the
 * loop spends rather than of what the game does.  While a script keeps it
 * set, each frame lasts the processor time the whole process spent since
 * the frame before (the first such frame lasts GAME_FRAME), and a sleep
 * lasts what it asks for without taking any: a loop that sleeps where it
 * should then spends a share of game time in processor time as it would of
 * the wall clock, whatever else the machine runs.  game_run clears it.
 */
extern int game_processorClock;

/* The state of a scripted session. */
struct GameSession {
   int stage;  /* Step of the script. */
   int frames; /* Frames spent in the current stage. */
   int total;  /* Frames since start-up. */
   int limit;  /* Frames after which a stuck session ends (default game_seconds( 333 )). */
};
extern GameSession game;

/* Moves the script on to its next stage. */
void game_nextStage( void );
/* Ends the session as stuck: logs why (the state it waited for) and sets
 * `quit`; game_failure() returns the first reason given, or "". */
void        game_fail( const char *fmt, ... );
const char *game_failure( void );
/* Key press or release with the modifier state (KMOD_*) it reports, and a tap (press then release). */
void game_key( SDL_Keycode key, int down, Uint16 mod = KMOD_NONE );
void game_tap( SDL_Keycode key );
/* One step of the mouse wheel: dy > 0 away from the user, dy < 0 towards. */
void game_wheel( int dy );
/* Typed text, as a text-input event. */
void game_text( const char *text );
/* Mouse motion to window pixel (x, y) from the top left, and a click there. */
void game_mouseMove( int x, int y );
void game_click( int x, int y, int button = SDL_BUTTON_LEFT );
/* Plays New Game from the main menu as a person would (the New Game key,
 * the name typed, Return); call it from the script every frame until it
 * returns 1: the player is then in space with no window open. */
int game_newGame( const char *name );
/* Runs the engine on the pack in `dat/` with a fresh home folder, on a
 * display of its own, until the script quits; the script is called once per
 * frame.  Returns the home
 * folder used, so a second run can find the first one's saves. */
std::string game_run( void ( *script )( void ), const std::string &home = "" );
/* Seconds of simulated time since the session started (frames and the
 * sleeps of modal loops), and of the wall clock (for benchmarks). */
double game_time( void );
double game_wallTime( void );
/* Reads the shown pixel at window pixel (x, y) from the top left as RGB. */
void game_pixel( int x, int y, unsigned char rgb[3] );
/* Writes the shown frame to a PNG file (for looking at it); 0 on success. */
int game_screenshot( const char *path );
