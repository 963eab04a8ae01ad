/*
 * The data pack ("qdata"): the PhysicsFS search path, the write directory,
 * the pack's VERSION check and whole-file reads, listings and copies inside
 * the virtual file system.  Paths here are virtual paths.
 *
 * Only the main thread sets up the search path.
 */
#pragma once

#include <SDL2/SDL_rwops.h>
#include <stddef.h>

/* Sets the write directory: conf's datapath, else the PhysicsFS preference directory, else "./kelvaran/". */
void qdata_setupWriteDir( void );
/* Builds the read search path (conf's data, the default locations, the write directory in front) and checks the pack's "VERSION"; fatal without a usable pack. */
void qdata_setupReadDirs( void );
/* True when "VERSION" and "start.xml" are both on the search path. */
int qdata_found( void );
/* Reads a whole file into a new zero-terminated buffer and stores its length; null (length 0) on failure. */
char *qdata_read( const char *path, size_t *filesize );
/* The same without a word to the log, for a caller that tells its own failure
 * or runs off the main thread; null (length 0) when it cannot be read. */
char *qdata_readQuiet( const char *path, size_t *filesize );
/* New array of new strings: every regular file below path, sorted, each once. */
char **qdata_listRecursive( const char *path );
/* Frees a list made by qdata_listRecursive. */
void qdata_listFree( char **list );
/* Copies a file of the search path to dst in the write directory; 0 or -1. */
int qdata_copyIfExists( const char *src, const char *dst );
/* A read-only SDL stream over a file of the search path, or null (SDL error set). */
SDL_RWops *PHYSFSRWOPS_openRead( const char *path );
