/*
 * The scripts' own directory and its quota.
 *
 * The write directory is searched before the data pack, so a script free to
 * write anywhere there could replace a pack script (an AI profile, an event)
 * or the configuration for every later run, or overwrite a saved game.  Every
 * script path is therefore taken inside SCRIPTDIR_NAME, with ".." refused.
 *
 * Nothing removes what scripts write, so the directory is also held to a
 * quota of bytes and of entries, counted once per write directory from what
 * is on the disk (earlier runs included) and then kept up to date by every
 * write that passes here.  A write is charged by how much longer it makes
 * its file, before it is made, so seeking far ahead and writing one byte
 * costs what the file's new length says.  Script writes also stop short of
 * the disk's last scriptdir_diskReserve bytes, which are the saved games'.
 *
 * A link in the directory would send a write elsewhere: a symbolic link
 * anywhere, or a hard link (another name of a file outside, a save).  A
 * file is therefore opened one directory at a time, none of them followed
 * if it is a symbolic link, and the file itself is looked at through the
 * descriptor just opened, before anything in it is cut: so nothing swapped
 * in between a look and the open can pass.
 */
#include "scriptdir.h"
#include "qfile.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <string>
#include <vector>

#include "gettext.h"

int64_t scriptdir_diskReserve = (int64_t)64 << 20;

/* A write stream open through the gate. */
struct ScriptFile_ {
   int         fd;
   std::string key; /* its write-directory path */
   int64_t     end; /* the file's length as far as this stream has charged it */
};

static std::string               sd_dir;          /* Per write directory: the one counted. */
static int64_t                   sd_bytes   = 0;  /* Per write directory: bytes charged. */
static int64_t                   sd_entries = 0;  /* Per write directory: entries counted. */
static std::vector<ScriptFile *> sd_streams;      /* Whole run: open write streams. */
static char                      sd_why[512];     /* The last refusal's message. */

static const char *sd_refuse( const char *fmt, ... ) __attribute__( ( format( printf, 1, 2 ) ) );
static const char *sd_refuse( const char *fmt, ... )
{
   va_list ap;
   va_start( ap, fmt );
   vsnprintf( sd_why, sizeof( sd_why ), fmt, ap );
   va_end( ap );
   return sd_why;
}

static const char *sd_physfsError( void )
{
   return sd_refuse( _( "PhysicsFS error: %s" ),
                     PHYSFS_getErrorByCode( PHYSFS_getLastErrorCode() ) );
}

/* The PhysicsFS error code closest to a system error. */
static PHYSFS_ErrorCode sd_errnoCode( int err )
{
   switch ( err ) {
   case ELOOP:
      return PHYSFS_ERR_SYMLINK_FORBIDDEN;
   case ENOENT:
   case ENOTDIR:
      return PHYSFS_ERR_NOT_FOUND;
   case EACCES:
   case EPERM:
      return PHYSFS_ERR_PERMISSION;
   case ENOSPC:
      return PHYSFS_ERR_NO_SPACE;
   case EROFS:
      return PHYSFS_ERR_READ_ONLY;
   case ENAMETOOLONG:
      return PHYSFS_ERR_BAD_FILENAME;
   case EISDIR:
      return PHYSFS_ERR_NOT_A_FILE;
   case EBUSY:
   case ETXTBSY:
      return PHYSFS_ERR_BUSY;
   case EIO:
      return PHYSFS_ERR_IO;
   case ENOMEM:
      return PHYSFS_ERR_OUT_OF_MEMORY;
   default:
      return PHYSFS_ERR_OS_ERROR;
   }
}

/* Told as PhysicsFS tells its own failures, which is what scripts get. */
static const char *sd_errnoError( int err )
{
   PHYSFS_setErrorCode( sd_errnoCode( err ) );
   return sd_physfsError();
}

static std::string sd_host( const std::string &key )
{
   return sd_dir + "/" + key;
}

/* Counts what the directory holds, stopping once past the entry quota (a
 * directory that earlier runs filled with hundreds of thousands of entries
 * is not walked whole).  Walked breadth first by path, so that no chain of
 * nested directories holds a file handle per level. */
static void sd_scan( void )
{
   sd_bytes   = 0;
   sd_entries = 0;
   std::vector<std::string> todo{ sd_host( SCRIPTDIR_NAME ) };
   while ( !todo.empty() && sd_entries <= SCRIPTDIR_MAX_ENTRIES ) {
      std::string dir = std::move( todo.back() );
      todo.pop_back();
      DIR *d = opendir( dir.c_str() );
      if ( d == NULL )
         continue;
      struct dirent *e;
      while ( ( e = readdir( d ) ) != NULL && sd_entries <= SCRIPTDIR_MAX_ENTRIES ) {
         if ( strcmp( e->d_name, "." ) == 0 || strcmp( e->d_name, ".." ) == 0 )
            continue;
         std::string child = dir + "/" + e->d_name;
         struct stat st;
         if ( lstat( child.c_str(), &st ) != 0 )
            continue;
         sd_entries++;
         if ( S_ISDIR( st.st_mode ) )
            todo.push_back( child );
         else
            sd_bytes += st.st_size;
      }
      closedir( d );
   }
   /* A directory cut short is past its quota: what it holds beyond the
    * entries walked is not known, so it takes no more bytes either. */
   if ( sd_entries > SCRIPTDIR_MAX_ENTRIES && sd_bytes < SCRIPTDIR_MAX_BYTES )
      sd_bytes = SCRIPTDIR_MAX_BYTES;
}

/* Brings the counts to the current write directory; -1 when there is none. */
static int sd_sync( void )
{
   const char *wd = PHYSFS_getWriteDir();
   if ( wd == NULL )
      return -1;
   if ( sd_dir != wd ) {
      sd_dir = wd;
      sd_scan();
   }
   return 0;
}

/* sd_sync, with the refusal's message when there is no write directory. */
static int sd_ready( const char **why )
{
   if ( sd_sync() == 0 )
      return 0;
   *why = sd_refuse( _( "PhysicsFS error: %s" ), PHYSFS_getErrorByCode( PHYSFS_ERR_NO_WRITE_DIR ) );
   return -1;
}

/* Free bytes of the write directory's disk; a disk that cannot be asked
 * counts as roomy, as the write itself then tells whether it fits. */
static int64_t sd_diskFree( void )
{
   struct statvfs vfs;
   if ( statvfs( sd_dir.c_str(), &vfs ) != 0 )
      return INT64_MAX;
   return (int64_t)vfs.f_bavail * (int64_t)vfs.f_frsize;
}

/* 0 when bytes more leave the disk's reserve free. */
static int sd_admitDisk( int64_t bytes, const char **why )
{
   if ( bytes > 0 && sd_diskFree() - bytes < scriptdir_diskReserve ) {
      *why = sd_refuse( _( "Script files may not take the disk's last %d MiB." ),
                        (int)( scriptdir_diskReserve >> 20 ) );
      return -1;
   }
   return 0;
}

/* 0 when bytes more fit the quota and leave the disk's reserve free. */
static int sd_admitBytes( int64_t bytes, const char **why )
{
   if ( bytes <= 0 )
      return 0;
   if ( sd_admitDisk( bytes, why ) != 0 )
      return -1;
   if ( sd_bytes + bytes > SCRIPTDIR_MAX_BYTES ) {
      *why = sd_refuse( _( "Script files may not take more than %d MiB." ),
                        (int)( SCRIPTDIR_MAX_BYTES >> 20 ) );
      return -1;
   }
   return 0;
}

static int sd_admitEntries( int64_t n, const char **why )
{
   if ( n > 0 && sd_entries + n > SCRIPTDIR_MAX_ENTRIES ) {
      *why = sd_refuse( _( "Script files may not number more than %d files and directories." ),
                        SCRIPTDIR_MAX_ENTRIES );
      return -1;
   }
   return 0;
}

int scriptdir_path( char *out, size_t size, const char *path, size_t len, const char **why )
{
   if ( memchr( path, '\0', len ) != NULL )
      return ( *why = sd_refuse( _( "path contains a NUL byte" ) ), -1 );
   /* The name is looked at once, its components never copied: a script's
    * name can be hundreds of megabytes, and the key is refused as soon as
    * it cannot fit (a ".." further on would be refused the same way). */
   size_t fit = std::min( size, (size_t)SCRIPTDIR_PATH_MAX + sizeof( SCRIPTDIR_NAME ) );
   size_t at  = strlen( SCRIPTDIR_NAME );
   int    bad = ( at >= fit );
   if ( !bad )
      memcpy( out, SCRIPTDIR_NAME, at );
   /* Empty and "." components name nothing; ".." would leave the directory. */
   for ( size_t i = 0; i < len && !bad; ) {
      const char *slash = (const char *)memchr( path + i, '/', len - i );
      size_t      n     = ( slash != NULL ) ? (size_t)( slash - path ) - i : len - i;
      const char *part  = path + i;
      i += n + 1;
      if ( n == 2 && part[0] == '.' && part[1] == '.' )
         bad = 1;
      else if ( n == 0 || ( n == 1 && part[0] == '.' ) )
         continue;
      else if ( n >= fit - at - 1 )
         bad = 1;
      else {
         out[at] = '/';
         memcpy( out + at + 1, part, n );
         at += n + 1;
      }
   }
   if ( bad )
      return ( *why = sd_refuse( _( "PhysicsFS error: %s" ),
                                 PHYSFS_getErrorByCode( PHYSFS_ERR_BAD_FILENAME ) ),
               -1 );
   out[at] = '\0';
   return 0;
}

const char *scriptdir_findRead( char *buf, size_t size, const char *path )
{
   /* No file has a longer name: the file system never searches for it. */
   if ( strnlen( path, QFILE_PATH_MAX ) >= QFILE_PATH_MAX )
      return NULL;
   const char *why;
   if ( PHYSFS_exists( path ) )
      return path;
   if ( scriptdir_path( buf, size, path, strlen( path ), &why ) == 0 && PHYSFS_exists( buf ) )
      return buf;
   return NULL;
}

static int sd_isOpen( const std::string &key )
{
   for ( const ScriptFile *s : sd_streams )
      if ( s->key == key )
         return 1;
   return 0;
}

static int sd_known( const ScriptFile *f )
{
   for ( const ScriptFile *s : sd_streams )
      if ( s == f )
         return 1;
   return 0;
}

ScriptFile *scriptdir_openWrite( const char *path, size_t len, const char **why )
{
   char key[SCRIPTDIR_PATH_MAX + sizeof( SCRIPTDIR_NAME ) + 1];
   if ( scriptdir_path( key, sizeof( key ), path, len, why ) != 0 )
      return NULL;
   if ( sd_ready( why ) != 0 )
      return NULL;
   struct stat st;
   int         existed = ( lstat( sd_host( key ).c_str(), &st ) == 0 );
   if ( !existed && sd_admitEntries( 1, why ) != 0 )
      return NULL;
   if ( !PHYSFS_mkdir( SCRIPTDIR_NAME ) ) {
      *why = sd_physfsError();
      return NULL;
   }
   /* A file with another name elsewhere (a save linked in) would have
    * the write land on that file. */
   int fd = qfile_openBelow( sd_dir.c_str(), key, O_WRONLY | O_CREAT | O_TRUNC, 0644, &st );
   if ( fd < 0 ) {
      if ( errno == EMLINK )
         *why = sd_refuse( _( "Script files may not be links to other files." ) );
      else
         *why = sd_errnoError( ( errno == EINVAL ) ? EISDIR : errno );
      return NULL;
   }
   /* The truncated length goes back to the quota, unless another stream
    * still writes the file: its writes then go on charging from where it
    * was, and nothing is handed back twice. */
   if ( !existed )
      sd_entries++;
   else if ( !sd_isOpen( key ) )
      sd_bytes = ( sd_bytes > st.st_size ) ? sd_bytes - st.st_size : 0;
   ScriptFile *f = new ScriptFile{ fd, key, 0 };
   sd_streams.push_back( f );
   return f;
}

int64_t scriptdir_write( ScriptFile *f, const void *buf, int64_t n, const char **why )
{
   if ( !sd_known( f ) || n < 0 ) {
      *why = sd_refuse( _( "PhysicsFS error: %s" ), PHYSFS_getErrorByCode( PHYSFS_ERR_INVALID_ARGUMENT ) );
      return -1;
   }
   off_t pos = lseek( f->fd, 0, SEEK_CUR );
   if ( pos < 0 ) {
      *why = sd_errnoError( errno );
      return -1;
   }
   if ( sd_sync() != 0 ) {
      *why = sd_refuse( _( "PhysicsFS error: %s" ), PHYSFS_getErrorByCode( PHYSFS_ERR_NO_WRITE_DIR ) );
      return -1;
   }
   /* A write that would end past the quota is refused however far past. */
   int64_t growth = ( pos > SCRIPTDIR_MAX_BYTES || n > SCRIPTDIR_MAX_BYTES )
                       ? SCRIPTDIR_MAX_BYTES + 1
                       : (int64_t)pos + n - f->end;
   if ( sd_admitBytes( growth, why ) != 0 )
      return -1;
   const char *p    = (const char *)buf;
   int64_t     done = 0;
   while ( done < n ) {
      ssize_t w = write( f->fd, p + done, (size_t)( n - done ) );
      if ( w < 0 && errno == EINTR )
         continue;
      if ( w <= 0 ) {
         *why = sd_errnoError( ( w < 0 ) ? errno : ENOSPC );
         break;
      }
      done += w;
   }
   if ( done > 0 && pos + done > f->end ) {
      sd_bytes += pos + done - f->end;
      f->end = pos + done;
   }
   return ( done > 0 || n == 0 ) ? done : -1;
}

int scriptdir_seek( ScriptFile *f, int64_t pos )
{
   if ( !sd_known( f ) || pos < 0 || lseek( f->fd, (off_t)pos, SEEK_SET ) < 0 )
      return -1;
   return 0;
}

static void sd_forget( ScriptFile *f )
{
   for ( size_t i = 0; i < sd_streams.size(); i++ )
      if ( sd_streams[i] == f ) {
         sd_streams.erase( sd_streams.begin() + (long)i );
         return;
      }
}

int scriptdir_close( ScriptFile *f )
{
   if ( !sd_known( f ) ) {
      PHYSFS_setErrorCode( PHYSFS_ERR_INVALID_ARGUMENT );
      return -1;
   }
   sd_forget( f );
   int ret = close( f->fd );
   if ( ret != 0 )
      PHYSFS_setErrorCode( sd_errnoCode( errno ) );
   delete f;
   return ( ret == 0 ) ? 0 : -1;
}

void scriptdir_discard( ScriptFile *f )
{
   if ( !sd_known( f ) )
      return;
   std::string key = f->key;
   sd_forget( f );
   close( f->fd );
   delete f;
   struct stat st;
   if ( sd_sync() != 0 || lstat( sd_host( key ).c_str(), &st ) != 0 || !S_ISREG( st.st_mode ) ||
        sd_isOpen( key ) || !PHYSFS_delete( key.c_str() ) )
      return;
   sd_bytes   = ( sd_bytes > st.st_size ) ? sd_bytes - st.st_size : 0;
   sd_entries = ( sd_entries > 0 ) ? sd_entries - 1 : 0;
}

/* How many of the directories along key are missing on the disk. */
static int64_t sd_missingDirs( const std::string &key )
{
   int64_t missing = 0;
   size_t  from    = sizeof( SCRIPTDIR_NAME );
   while ( from <= key.size() ) {
      size_t      slash = key.find( '/', from );
      std::string dir   = key.substr( 0, slash );
      struct stat st;
      if ( lstat( sd_host( dir ).c_str(), &st ) != 0 )
         missing++;
      if ( slash == std::string::npos )
         break;
      from = slash + 1;
   }
   return missing;
}

int scriptdir_mkdir( const char *path, size_t len, const char **why )
{
   char key[SCRIPTDIR_PATH_MAX + sizeof( SCRIPTDIR_NAME ) + 1];
   if ( scriptdir_path( key, sizeof( key ), path, len, why ) != 0 )
      return -1;
   if ( sd_ready( why ) != 0 )
      return -1;
   int64_t missing = ( strcmp( key, SCRIPTDIR_NAME ) == 0 ) ? 0 : sd_missingDirs( key );
   if ( sd_admitEntries( missing, why ) != 0 )
      return -1;
   int ok = PHYSFS_mkdir( key );
   /* What was made counts even when a later level failed. */
   if ( missing > 0 )
      sd_entries += missing - sd_missingDirs( key );
   if ( !ok ) {
      *why = sd_physfsError();
      return -1;
   }
   return 0;
}

int scriptdir_diskAdmits( int64_t bytes, const char **why )
{
   if ( sd_ready( why ) != 0 )
      return -1;
   return sd_admitDisk( bytes, why );
}

void scriptdir_usage( int64_t *bytes, int64_t *entries )
{
   sd_sync();
   *bytes   = sd_bytes;
   *entries = sd_entries;
}
