/*
 * The scripts' share of the log: an account of its own for what scripts
 * have the logger write (their prints and warnings, and the warnings the
 * engine gives inside their calls), apart from the quota of their files.
 * A script may fill its files and still be heard; what it prints is held
 * to its own bound and never takes the disk's reserve for saves.
 */
#pragma once

#include <stdint.h>

/* Bytes of script output the log takes in one session: the pack's
 * chattiest script prints some kilobytes an hour, and every logged byte
 * reaches the disk twice (the log and its dated copy). */
#define LOGSHARE_MAX ( (int64_t)4 << 20 )

/* Takes n bytes of script output from the share, and from the disk when
 * they go to a log file (file set), where they must leave the reserve kept
 * for saves free; 1 when they are taken.  The first refusal closes the
 * share until logshare_reset and gives its reason in *why; later ones give
 * null.  Scripts run on the main thread, and so does their output. */
int logshare_take( int64_t n, int file, const char **why );
/* Opens the share afresh for a new session, with nothing taken. */
void logshare_reset( void );
/* Bytes of script output taken this session. */
int64_t logshare_bytes( void );
