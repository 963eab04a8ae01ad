/*
 * The whole-game harness: runs the real engine on the real data pack under
 * Xvfb with a simulated frame clock, and lets a test play it through
 * injected SDL input only.  The test gives a script that is called once per
 * frame; it presses keys, moves and clicks the mouse, reads the game's state
 * and sets `quit` when the session is over.
 */
#pragma once

#include <SDL2/SDL.h>
#include <string>

/* Simulated seconds per frame. */
constexpr double GAME_FRAME = 1. / 60.;

/* The state of a scripted session. */
struct GameSession {
   int stage;  /* Step of the script. */
   int frames; /* Frames spent in the current stage. */
   int total;  /* Frames since start-up. */
   int limit;  /* Frames after which a stuck session ends (default 20000). */
};
extern GameSession game;

/* Moves the script on to its next stage. */
void game_nextStage( void );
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
/* Reads the shown pixel at window pixel (x, y) from the top left as RGB. */
void game_pixel( int x, int y, unsigned char rgb[3] );
/* Writes the shown frame to a PNG file (for looking at it); 0 on success. */
int game_screenshot( const char *path );
