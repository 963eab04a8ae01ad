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
 */
#include "scriptdir.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <dirent.h>
#include <string>
#include <vector>

#include "gettext.h"

int64_t scriptdir_diskReserve = (int64_t)64 << 20;

/* A write stream open through the gate. */
typedef struct ScriptStream_ {
   PHYSFS_File *f;
   std::string  key; /* its write-directory path */
   int64_t      end; /* the file's length as far as this stream has charged it */
} ScriptStream;

static std::string               sd_dir;          /* Per write directory: the one counted. */
static int64_t                   sd_bytes   = 0;  /* Per write directory: bytes charged. */
static int64_t                   sd_entries = 0;  /* Per write directory: entries counted. */
static std::vector<ScriptStream> sd_streams;      /* Whole run: open write streams. */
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
   /* Empty and "." components name nothing; ".." would leave the directory. */
   std::string key = SCRIPTDIR_NAME;
   size_t      i   = 0;
   while ( i < len ) {
      size_t j = i;
      while ( j < len && path[j] != '/' )
         j++;
      std::string part( path + i, j - i );
      if ( part == ".." )
         return ( *why = sd_refuse( _( "PhysicsFS error: %s" ),
                                    PHYSFS_getErrorByCode( PHYSFS_ERR_BAD_FILENAME ) ),
                  -1 );
      if ( !part.empty() && part != "." )
         key += "/" + part;
      i = j + 1;
   }
   if ( key.size() >= size || key.size() >= SCRIPTDIR_PATH_MAX + sizeof( SCRIPTDIR_NAME ) )
      return ( *why = sd_refuse( _( "PhysicsFS error: %s" ),
                                 PHYSFS_getErrorByCode( PHYSFS_ERR_BAD_FILENAME ) ),
               -1 );
   memcpy( out, key.c_str(), key.size() + 1 );
   return 0;
}

const char *scriptdir_findRead( char *buf, size_t size, const char *path )
{
   const char *why;
   if ( PHYSFS_exists( path ) )
      return path;
   if ( scriptdir_path( buf, size, path, strlen( path ), &why ) == 0 && PHYSFS_exists( buf ) )
      return buf;
   return NULL;
}

static ScriptStream *sd_stream( PHYSFS_File *f )
{
   for ( ScriptStream &s : sd_streams )
      if ( s.f == f )
         return &s;
   return NULL;
}

static int sd_isOpen( const std::string &key )
{
   for ( const ScriptStream &s : sd_streams )
      if ( s.key == key )
         return 1;
   return 0;
}

PHYSFS_File *scriptdir_openWrite( const char *path, size_t len, const char **why )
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
   PHYSFS_File *f = PHYSFS_mkdir( SCRIPTDIR_NAME ) ? PHYSFS_openWrite( key ) : NULL;
   if ( f == NULL ) {
      *why = sd_physfsError();
      return NULL;
   }
   /* The truncated length goes back to the quota, unless another stream
    * still writes the file: its writes then go on charging from where it
    * was, and nothing is handed back twice. */
   if ( !existed )
      sd_entries++;
   else if ( S_ISREG( st.st_mode ) && !sd_isOpen( key ) )
      sd_bytes = ( sd_bytes > st.st_size ) ? sd_bytes - st.st_size : 0;
   sd_streams.push_back( ScriptStream{ f, key, 0 } );
   return f;
}

int64_t scriptdir_write( PHYSFS_File *f, const void *buf, int64_t n, const char **why )
{
   ScriptStream *s = sd_stream( f );
   if ( s == NULL || n < 0 ) {
      *why = sd_refuse( _( "PhysicsFS error: %s" ), PHYSFS_getErrorByCode( PHYSFS_ERR_INVALID_ARGUMENT ) );
      return -1;
   }
   PHYSFS_sint64 pos = PHYSFS_tell( f );
   if ( pos < 0 || sd_sync() != 0 ) {
      *why = sd_physfsError();
      return -1;
   }
   int64_t growth = pos + n - s->end;
   if ( sd_admitBytes( growth, why ) != 0 )
      return -1;
   PHYSFS_sint64 w = PHYSFS_writeBytes( f, buf, (PHYSFS_uint64)n );
   if ( w > 0 && pos + w > s->end ) {
      sd_bytes += pos + w - s->end;
      s->end = pos + w;
   }
   if ( w < 0 )
      *why = sd_physfsError();
   return w;
}

static void sd_forget( PHYSFS_File *f )
{
   for ( size_t i = 0; i < sd_streams.size(); i++ )
      if ( sd_streams[i].f == f ) {
         sd_streams.erase( sd_streams.begin() + (long)i );
         return;
      }
}

int scriptdir_close( PHYSFS_File *f )
{
   sd_forget( f );
   return PHYSFS_close( f ) ? 0 : -1;
}

void scriptdir_discard( PHYSFS_File *f )
{
   ScriptStream *s = sd_stream( f );
   if ( s == NULL ) {
      PHYSFS_close( f );
      return;
   }
   std::string key = s->key;
   sd_forget( f );
   PHYSFS_close( f );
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
