/*
 * Host files: the configuration and cache directories and the few file
 * operations done outside the virtual file system.  Paths are host paths.
 */
#pragma once

#include <stddef.h>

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
/* Reads a whole regular file into a new zero-terminated buffer; null (size 0) on failure. */
char *qfile_readFile( size_t *filesize, const char *path );
/* Writes a block to a file, replacing it whole: the old file stays until the new one is on the disk; 0 or -1 with a warning. */
int qfile_writeFile( const void *data, size_t len, const char *path );
/* Copies src to dst when src exists; 0, or -1 with a warning when the copy fails. */
int qfile_copyIfExists( const char *src, const char *dst );
/* Joins path pieces (null-terminated list) into a QFILE_PATH_MAX buffer; the length, or -1 when it does not fit. */
int _qfile_concatPaths( char buf[QFILE_PATH_MAX], const char *first, ... );
#define qfile_concatPaths( buf, ... )                                          \
   _qfile_concatPaths( buf, __VA_ARGS__, (const char *)NULL )
