/*
 * Host files: the configuration and cache directories and the few file
 * operations done outside the virtual file system.  Paths are host paths.
 */
#pragma once

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#define QFILE_PATH_MAX 4096 /* Size of a host path buffer. */

/* The configuration directory, ending in "/" (conf's datapath when set; fixed on first use). */
const char *qfile_configPath( void );
/* The cache directory, ending in "/" (conf's datapath when set; fixed on first use). */
const char *qfile_cachePath( void );
/* 0 when the directory exists or was made with its parents, else -1 with a warning. */
int qfile_dirMakeExist( const char *path );
/* Makes a directory and its missing parents; 0 or the failing call's negative result. */
int mkpath( const char *path );
/* 1 when the path exists (file or directory), else 0. */
int qfile_fileExists( const char *path );
/* Creates the file when missing; 0 or -1 with a warning. */
int qfile_touch( const char *path );
/*
 * The gate of the engine's own files.  Every file the engine creates, reads
 * or replaces in its write, configuration and cache directories (saves and
 * their backups, the configuration, logs, screenshots, cached glyphs,
 * collision maps and image marks) is opened here: no symbolic link is
 * followed anywhere below the directory, nothing but a regular file is
 * opened, an open never waits (a pipe planted under a name), a file written
 * in place may have no other name (a hard link), and a file replaced whole
 * is written under a new name of its own, created for it, and renamed over
 * the old name.
 * The game's own folders just below its write and cache directories
 * (saves, screenshots, logs; glyphs, collisions, images) are roots as
 * those directories are: the player may have made any of them a link.
 * Failures set errno: ELOOP for a link on the way, EMLINK for a file with
 * other names, EINVAL (EISDIR for a directory) for one that is not regular.
 */
/* Opens rel, a path below the host directory root, one directory at a time
 * and never following a link; flags as open's (O_TRUNC cuts the file only
 * once it passed).  st, when given, gets the file's status before any cut.
 * The descriptor in blocking mode, or -1 and errno; nothing is logged. */
int qfile_openBelow( const char *root, const char *rel, int flags, mode_t mode, struct stat *st );
/* qfile_openBelow on a host path, below whichever of the engine's
 * directories holds it (else below its own folder). */
int qfile_open( const char *path, int flags, mode_t mode );
/* Why an open of the gate failed, for a warning. */
const char *qfile_why( int err );
/* Creates a new temporary file beside path (its path into tmp, n bytes),
 * never one that exists, and holds it (a lock) until it is closed: named
 * as the file with ".tmp" added, where a file left there by a run that was
 * killed is removed first, else ".<process>-<k>.tmp".  The descriptor, or
 * -1 and errno. */
int qfile_openTemp( const char *path, char *tmp, size_t n );
/* Flushes a temporary file of qfile_openTemp still held open by fd and
 * renames it over path (the name alone is replaced, whatever stood there),
 * durably; fd is closed in any case, its lock held to the end, so no other
 * run can take the temporary file for one left behind.  0, or -1 and errno
 * with the temporary file removed (ESTALE: its name no longer was that
 * file, and is left). */
int qfile_replace( int fd, const char *tmp, const char *path );
/* Closes a temporary file held open by fd and removes it (errno kept). */
void qfile_dropTemp( int fd, const char *tmp );
/* Makes sure a folder stands at a host path (a link the player made there
 * leading to one will do), making it and its parents; 0, or -1 and errno
 * (ENOTDIR when something else stands there). */
int qfile_makeFolder( const char *host );
/* Whether p is (or a name ends in) the name the gate gives a temporary
 * file of a process's own when "<name>.tmp" is taken: ".<pid>-<k>.tmp". */
int qfile_isProcessTemp( const char *p );
/* The host path of a path of the write directory; its length, or -1 and
 * errno (ENOENT: no write directory; ENAMETOOLONG). */
int qfile_writePath( char buf[QFILE_PATH_MAX], const char *rel );
/* The status of whatever stands under a host path (a link as the link),
 * reached as qfile_open reaches it; 0, or -1 and errno. */
int qfile_lstat( const char *path, struct stat *st );
/* Removes the name of a host path (whatever stands there, nothing it may
 * lead to), reached as qfile_open reaches it; 0, or -1 and errno. */
int qfile_remove( const char *path );
/* Calls each with the name and status (links as links) of every entry of
 * a host folder, reached as qfile_open reaches a file; 0, or -1 and errno
 * when the folder cannot be opened. */
int qfile_listDir( const char *dir,
                   void ( *each )( const char *name, const struct stat *st, void *data ),
                   void *data );
/* Whole run: when set, told every path the gate is asked for (tests list
 * the engine's files by it). */
extern void ( *qfile_watch )( const char *path );

/* Reads a whole regular file into a new zero-terminated buffer; null (size 0) on failure. */
char *qfile_readFile( size_t *filesize, const char *path );
/* Writes all of len bytes to a descriptor, again when interrupted; 0, or -1 and errno. */
int qfile_writeAll( int fd, const void *data, size_t len );
/* Writes a block to a file, replacing it whole: the old file stays until the new one is on the disk; 0 or -1 with a warning. */
int qfile_writeFile( const void *data, size_t len, const char *path );
/* Copies src to dst when src exists; 0, or -1 with a warning when the copy fails. */
int qfile_copyIfExists( const char *src, const char *dst );
/* Joins path pieces (null-terminated list) into a QFILE_PATH_MAX buffer; the length, or -1 when it does not fit. */
int _qfile_concatPaths( char buf[QFILE_PATH_MAX], const char *first, ... );
#define qfile_concatPaths( buf, ... )                                          \
   _qfile_concatPaths( buf, __VA_ARGS__, (const char *)NULL )

/*
 * Folders of the engine's own just below its directories (the glyph
 * cache's "glyphs/") are roots of the gate as the directories are: the
 * player may have made one a link to a folder elsewhere, and it is
 * followed.  What lies in such a folder is then reached through its
 * descriptor alone, so a cache that opened its folder once lists, reads,
 * writes and deletes in that folder, whatever its path names later, and
 * never through a link below it.
 */
/* Makes the folder when missing and opens it, following it when it is a
 * link; its descriptor, or -1 and errno (ENOTDIR when it is no folder). */
int qfile_openRoot( const char *path );
/* qfile_openBelow for one name directly in a folder of qfile_openRoot
 * (dir is the folder's path, told to the watcher). */
int qfile_openAt( int dfd, const char *dir, const char *name, int flags, mode_t mode,
                  struct stat *st );
/* qfile_openTemp for one name in a folder of qfile_openRoot: the
 * temporary file's name (in the same folder) into tmp, n bytes. */
int qfile_openTempAt( int dfd, const char *dir, const char *name, char *tmp, size_t n );
/* qfile_replace for names in a folder of qfile_openRoot, without flushing
 * the file first (for a cache, whose files are checked when read). */
int qfile_commitAt( int dfd, const char *dir, int fd, const char *tmp, const char *name );
/* qfile_dropTemp for a temporary file of qfile_openTempAt. */
void qfile_dropTempAt( int dfd, int fd, const char *tmp );
/* Removes a temporary file a run left behind under name in a folder of
 * qfile_openRoot, as qfile_openTempAt clears one out of its way: a regular
 * file of this user with no other name that no run holds, anything else
 * being left; 1 when it was removed, else 0. */
int qfile_clearTempAt( int dfd, const char *name );
