/*
 * Shared helpers for the test suite.
 */
#pragma once

#include <stdio.h>
#include <initializer_list>
#include <string>
#include <vector>

/* Makes sure an X display exists (starts a private Xvfb when DISPLAY is unset); false when none can be had. */
bool testutil_requireDisplay( void );
/* A fresh temporary directory, removed at process exit. */
std::string testutil_tmpdir( void );
/* Reads a whole host file; empty when missing. */
std::string testutil_readFile( const std::string &path );
/* Writes a whole host file, creating parent directories. */
bool testutil_writeFile( const std::string &path, const std::string &data );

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
/* Closes what testutil_glStart opened. */
void testutil_glStop( void );
