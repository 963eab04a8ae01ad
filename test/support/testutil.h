/*
 * Shared helpers for the test suite.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

/* Makes sure an X display exists (starts a private Xvfb when DISPLAY is
 * unset, or always with own: tests that read the screen or press keys must
 * not share it with other tests' windows); false when none can be had. */
bool testutil_requireDisplay( bool own = false );
/* A fresh temporary directory, removed at the exit of the process that made it. */
std::string testutil_tmpdir( void );
/* Removes now what this process's exit would (its temporary directories,
 * its private X server): for a process that ends with _exit. */
void testutil_cleanupNow( void );
/* Reads a whole host file; empty when missing. */
std::string testutil_readFile( const std::string &path );
/* Writes a whole host file, creating parent directories. */
bool testutil_writeFile( const std::string &path, const std::string &data );
/* What an attacker can leave under a file's name: a symbolic link or a hard
 * link to a file elsewhere, or a pipe. */
enum TestutilTrap { TRAP_SYMLINK, TRAP_HARDLINK, TRAP_PIPE };
extern const char *const testutil_trapNames[3];
/* Writes a PNG of w x h pixels of one colour (0xRRGGBBAA) quickly, making
 * its folders; false on failure. */
bool testutil_writeFlatPng( const std::string &path, int w, int h, uint32_t rgba );
/* Writes a lossless WebP of side x side pixels of noise (a few bits a pixel,
 * as slow to decode as a photograph), making its folders; false on failure.
 * The file ends in the caller's tag, after the image, where the decoders
 * read nothing: files of different tags differ for every cache keyed by
 * content.  The image itself is encoded once per build (seconds, for the
 * largest) and kept in the tests' cache folder. */
bool testutil_writeNoisyWebp( const std::string &path, int side, const std::string &tag );
/* Puts a trap under path in place of what was there (a link leads to
 * target), making its folders; true when set. */
bool testutil_plantTrap( TestutilTrap kind, const std::string &path, const std::string &target );

/*
 * Guards for cases whose failure is a process that never returns (never a
 * measure of time): body runs in a child process, and the result is its
 * exit status (body's value, 128 + the signal that killed it), or -1 when
 * it had not ended after the given seconds (it is then killed).  The child
 * ends with _exit, running none of the exit handlers of the test.
 *
 * A child must never share a window, GL context or audio device with its
 * parent: both would speak on the one X connection, or drive the one
 * device, and whichever speaks second can break the other.  So
 * testutil_runBounded forks, and refuses (the test fails; -3) while this
 * process has any of them open: fork before opening them, and let body
 * open its own when it needs them.  For a case whose fixture has them open
 * before it runs, testutil_runBoundedAfresh starts this test binary anew
 * for the running case alone: the new process repeats the case with its
 * own window and devices up to this call (where earlier calls did nothing
 * and gave 0), runs body and ends with its value; 125 when it never came
 * to the call.  Both are defined in support/bounded.cpp, with the test
 * framework.
 */
int testutil_runBounded( const std::function<int( void )> &body, int seconds );
int testutil_runBoundedAfresh( const std::function<int( void )> &body, int seconds );
/* A field of this process's /proc status in KiB ("VmRSS", "VmHWM"), or -1. */
long testutil_statusKib( const char *field );
/* How far this process's peak resident memory rises above what is resident
 * when work starts, while it runs (KiB). */
long testutil_peakRiseKib( const std::function<void( void )> &work );
/* For a bounded child: a thread ends the process with the given status
 * once its resident memory passes kib, first printing so, with what() when
 * given (the work under way). */
void testutil_watchResident( long kib, int status, const char *( *what )( void ) = nullptr );
/* What this process has open that a forked child would share ("a window",
 * "a GL context", "an audio device"), or NULL. */
const char *testutil_openDevice( void );

/* Sends this process's standard output and error nowhere while alive: a
 * case that floods them (a script printing without end) keeps the test's
 * own output readable. */
class TestutilQuiet {
   int out_, err_;

public:
   TestutilQuiet( void );
   ~TestutilQuiet( void );
};

/* Captures every log message while alive. */
class LogCapture {
public:
   LogCapture( void );
   ~LogCapture( void );
   /* Everything logged to standard output / standard error so far. */
   std::string out( void ) const;
   std::string err( void ) const;
   bool        contains( const std::string &needle ) const;
   void        clear( void );
};

/* Opens a window with the bundled pack (and any extra fixture directories)
 * mounted and the default configuration, at w × h when both are given. */
bool testutil_glStart( int w = 0, int h = 0,
                       std::initializer_list<const char *> mounts = {} );
/* Saves RGBA pixels read back from GL (bottom row first) as a PNG named
 * name in the directory KELVARAN_SHOT_DIR names; nothing when it is unset. */
void testutil_saveShot( const unsigned char *px, int w, int h, const char *name );
/* Two RGBA pictures of w × h compared pixel by pixel: how many pixels of
 * the first are not black, and how many differ.  When any differ, both are
 * saved as nameA and nameB (see testutil_saveShot) for looking at. */
struct TestutilPixelDiff {
   int lit;
   int differ;
};
TestutilPixelDiff testutil_comparePixels( const std::vector<unsigned char> &a,
                                          const std::vector<unsigned char> &b, int w,
                                          int h, const char *nameA, const char *nameB );
/* Closes what testutil_glStart opened. */
void testutil_glStop( void );
/* A 1280 × 720 window on the bundled pack with what drawing the loaded pack
 * needs started: Lua, both default fonts, sound, the renderer, nebulae, the
 * HUD and the toolkit.  Leak reports are paused until testutil_worldStop,
 * since the pack's caches live that long.  The caller loads the pack
 * (load_all).  False when any of it failed. */
bool testutil_worldStart( void );
/* Unloads the pack and closes what testutil_worldStart opened. */
void testutil_worldStop( void );

/* How a whole-program run of the game ended. */
struct GameRun {
   int         status = -1; /* Exit status, 1000 + signal when killed. */
   std::string out, err;
};
/*
 * Runs the game binary with a private configuration and data home under
 * home.  Once its output shows stop_after, drive (when given) runs, then
 * the game is asked to quit; with no stop_after it runs to its own end.
 * alsoft_conf names an OpenAL configuration (e.g. the wave writer).
 */
GameRun testutil_runGame( const std::vector<std::string> &args,
                          const std::string &home, const char *stop_after,
                          const char                  *alsoft_conf = NULL,
                          const std::function<void( void )> &drive = {} );
/* Presses and releases a key (an X keysym name such as "c" or "Escape") in
 * the shown window whose title begins with title; false when there is none. */
bool testutil_sendKey( const char *title, const char *keysym );
/* The whole screen of the display as RGB rows from the top; empty on failure. */
std::vector<unsigned char> testutil_grabScreen( int *w, int *h );
/* The window's back buffer as RGBA rows from the bottom, at its drawable size. */
std::vector<unsigned char> testutil_readBack( void );
/* The level-0 RGBA bytes of a texture as stored (first uploaded row
 * first), uploading it first if it waits to be drawn. */
std::vector<unsigned char> testutil_texPixels( const struct Texture *t );
/* Writes an OpenAL configuration under home that records all output into
 * wav (16-bit); its path, or empty on failure. */
std::string testutil_waveConf( const std::string &home, const std::string &wav );
/* Counts the 16-bit samples of a WAV file (complete or still being
 * written) louder than a faint hiss; -1 without a data chunk. */
long testutil_loudSamples( const std::string &wav );
