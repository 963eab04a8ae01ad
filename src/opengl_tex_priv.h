/*
 * What the files of the texture module share among themselves: decoding an
 * image file a piece at a time, the question that stops image work on the
 * main thread, the judge's verdicts, and the disk cache's names.  Not for
 * other modules.
 */
#pragma once

#include <SDL2/SDL.h>
#include <stddef.h>
#include <stdint.h>

/* Asked between pieces of a decoding: true when it must give up. */
typedef int ( *TexStop )( void *arg );

/* The main thread's question between pieces of its image work: whether the
 * game quits, a quit request waits (until declined), or the script call the
 * work is done for must stop. */
int tex_stopHere( void *unused );
/* Waits for a semaphore another thread posts, asking tex_stopHere's
 * question between slices (the time waited counts to the script call): 1
 * when it was posted (and taken), 0 when the wait gave up. */
int tex_waitPosted( SDL_sem *done );
/* gl_imageLoad, asking stop between pieces of the file; *stopped (when
 * given) tells whether it gave up because of it. */
SDL_Surface *tex_imageLoad( SDL_RWops *rw, int freesrc, TexStop stop, void *arg,
                            int *stopped );
/* An image file in memory decoded into the layout uploads want (8-bit RGBA
 * or RGB), or null; stop and *stopped as for tex_imageLoad. */
SDL_Surface *tex_decode( const uint8_t *data, size_t size, TexStop stop, void *arg,
                         int *stopped );
/* A surface in the layout uploads want: s itself, or a copy of it (s freed). */
SDL_Surface *tex_normalise( SDL_Surface *s );
/* Whether the pack image at path (or the stream's bytes) decodes: 1 or 0;
 * -1 when the judging, or the wait for the judge, gave up (tex_stopHere). */
int tex_judged( const char *path, SDL_RWops *rw );
/* The whole of a stream from its start, read into a new buffer (*size its
 * bytes), the stream left at its start; null when its size is unknown, it
 * does not read whole, or it is larger than limit. */
uint8_t *tex_readAll( SDL_RWops *rw, size_t *size, Sint64 limit );
/* The MD5 digest of a file's bytes in 32 lowercase hexadecimal digits. */
void tex_digest( char hex[33], const uint8_t *data, size_t size );
/* Makes sure a folder of the cache directory exists. */
void tex_makeCacheDir( const char *sub );
/* Bytes that decoding ahead holds now (see TEX_AHEAD_BYTES). */
int64_t tex_aheadHeld( void );
