/*
 * The scripts' own directory under the write directory: the one gate through
 * which every script function that writes, creates or removes a file goes.
 * It keeps script paths inside that directory and holds everything scripts
 * write to a quota, so that no script can replace a pack script, a save or
 * the configuration, nor fill the disk that saved games need.
 */
#pragma once

#include <physfs.h>
#include <stddef.h>
#include <stdint.h>

/* The scripts' directory, relative to the write directory. */
#define SCRIPTDIR_NAME "scriptfiles"
/* The most bytes that every file of the directory may hold together, those
 * that earlier runs left included. */
#define SCRIPTDIR_MAX_BYTES ( (int64_t)64 << 20 )
/* The most files and directories that the directory may hold. */
#define SCRIPTDIR_MAX_ENTRIES 4096
/* The longest path a script may give. */
#define SCRIPTDIR_PATH_MAX 4096

/* Whole run: free bytes of the write directory's disk that script writes
 * never take, so that a saved game always has room; tests raise it to
 * stand for a nearly full disk. */
extern int64_t scriptdir_diskReserve;

/* The write-directory path (SCRIPTDIR_NAME/...) of a script's path of len
 * bytes into out; -1 and a message when the path holds a NUL byte or a ".."
 * component, or does not fit. */
int scriptdir_path( char *out, size_t size, const char *path, size_t len, const char **why );
/* Where a script reads the file it names: the path itself when the search
 * path has it, else its file in the scripts' directory (written into buf);
 * null when neither has it. */
const char *scriptdir_findRead( char *buf, size_t size, const char *path );
/* A script's file open for writing (see scriptdir_openWrite). */
typedef struct ScriptFile_ ScriptFile;

/* Creates or truncates a script's file for writing; null and a message when
 * the path or the quota refuses it, when the file or a directory on its way
 * is a link (a symbolic link, or a file with another name elsewhere), or
 * the file system fails.  Write only through scriptdir_write and close
 * through scriptdir_close. */
ScriptFile *scriptdir_openWrite( const char *path, size_t len, const char **why );
/* Writes n bytes at the stream's position, each byte that makes the file
 * longer charged to the quota; the count written, or -1 and a message when
 * the quota or the disk reserve refuses them (nothing is written then). */
int64_t scriptdir_write( ScriptFile *f, const void *buf, int64_t n, const char **why );
/* Moves the stream's position to pos bytes from the start; 0, or -1. */
int scriptdir_seek( ScriptFile *f, int64_t pos );
/* Closes a stream of scriptdir_openWrite; 0 on success, else -1 with the
 * PhysicsFS error code set. */
int scriptdir_close( ScriptFile *f );
/* Closes a stream of scriptdir_openWrite and removes its file, handing its
 * bytes and its entry back to the quota. */
void scriptdir_discard( ScriptFile *f );
/* Makes a directory of the scripts' directory with its missing parents;
 * 0, or -1 and a message when the path or the quota refuses it or the file
 * system fails. */
int scriptdir_mkdir( const char *path, size_t len, const char **why );
/* Whether bytes that a script makes the engine write outside the scripts'
 * directory (a screenshot, bounded by its own folder; its lines in the log,
 * bounded by their share) leave the disk's reserve free; 0, or -1 and a
 * message.  Nothing is charged to the quota. */
int scriptdir_diskAdmits( int64_t bytes, const char **why );
/* Bytes and entries counted against the quota now. */
void scriptdir_usage( int64_t *bytes, int64_t *entries );
