/*
 * Host files.
 */
#include "qfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conf.h"
#include "log.h"
#include "qstring.h"

/* Whole run: the directories, made on first use. */
static char qfile_config[QFILE_PATH_MAX];
static char qfile_cache[QFILE_PATH_MAX];

/* Fills dir once: the data path, else $xdg/kelvaran/, else $HOME/home_sub/kelvaran/, else ./kelvaran/. */
static const char *qfile_userDir( char *dir, const char *xdg,
                                  const char *home_sub, const char *func,
                                  const char *warning )
{
   if ( dir[0] != '\0' )
      return dir;
   const char *x = getenv( xdg );
   const char *h = getenv( "HOME" );
   if ( conf.datapath != NULL )
      scnprintf( dir, QFILE_PATH_MAX, "%s/", conf.datapath );
   else if ( x != NULL && x[0] != '\0' )
      scnprintf( dir, QFILE_PATH_MAX, "%s/kelvaran/", x );
   else if ( h != NULL && h[0] != '\0' )
      scnprintf( dir, QFILE_PATH_MAX, "%s%s/kelvaran/", h, home_sub );
   else {
      WARN_AS_FMT( func, "%s", warning );
      scnprintf( dir, QFILE_PATH_MAX, "./kelvaran/" );
   }
   return dir;
}

const char *qfile_configPath( void )
{
   return qfile_userDir( qfile_config, "XDG_CONFIG_HOME", "/.config", __func__,
                         _( "$XDG_CONFIG_HOME isn't set, using current "
                            "directory." ) );
}

const char *qfile_cachePath( void )
{
   return qfile_userDir( qfile_cache, "XDG_CACHE_HOME", "/.cache", __func__,
                         _( "$XDG_CACHE_HOME isn't set, using current "
                            "directory." ) );
}

static int qfile_isDir( const char *path )
{
   struct stat st;
   return stat( path, &st ) == 0 && S_ISDIR( st.st_mode );
}

/* Makes one directory unless it exists; 0 or mkdir's result. */
static int qfile_mkdirOne( const char *path )
{
   if ( qfile_isDir( path ) )
      return 0;
   int ret = mkdir( path, 0777 );
   return ( ret != 0 && errno == EEXIST ) ? 0 : ret;
}

int mkpath( const char *path )
{
   char   buf[QFILE_PATH_MAX];
   size_t len = strlen( path );
   if ( len >= sizeof( buf ) ) {
      errno = ENAMETOOLONG;
      return -1;
   }
   memcpy( buf, path, len + 1 );
   if ( len > 1 && buf[len - 1] == '/' )
      buf[--len] = '\0';
   if ( qfile_isDir( buf ) )
      return 0;

   /* Each prefix ending before a separator, then the whole path. */
   for ( char *s = strchr( buf + 1, '/' ); s != NULL; s = strchr( s + 1, '/' ) ) {
      *s      = '\0';
      int ret = qfile_mkdirOne( buf );
      *s      = '/';
      if ( ret != 0 )
         return ret;
   }
   return qfile_mkdirOne( buf );
}

int qfile_dirMakeExist( const char *path )
{
   if ( qfile_isDir( path ) )
      return 0;
   if ( mkpath( path ) != 0 ) {
      WARN( "Dir '%s' does not exist and unable to create: %s", path,
            strerror( errno ) );
      return -1;
   }
   return 0;
}

int qfile_fileExists( const char *path )
{
   struct stat st;
   return ( path != NULL && stat( path, &st ) == 0 ) ? 1 : 0;
}

int qfile_touch( const char *path )
{
   FILE *f = fopen( path, "ab" );
   if ( f == NULL ) {
      WARN( "Unable to touch file '%s': %s", path, strerror( errno ) );
      return -1;
   }
   fclose( f );
   return 0;
}

char *qfile_readFile( size_t *filesize, const char *path )
{
   *filesize = 0;
   struct stat st;
   if ( stat( path, &st ) != 0 ) {
      WARN( "Error occurred while opening '%s': %s", path, strerror( errno ) );
      return NULL;
   }
   if ( !S_ISREG( st.st_mode ) ) {
      WARN( "Error occurred while opening '%s': It is not a regular file",
            path );
      return NULL;
   }
   FILE *f = fopen( path, "rb" );
   if ( f == NULL ) {
      WARN( "Error occurred while opening '%s': %s", path, strerror( errno ) );
      return NULL;
   }
   long len = -1;
   if ( fseek( f, 0, SEEK_END ) == 0 )
      len = ftell( f );
   if ( len < 0 || fseek( f, 0, SEEK_SET ) != 0 ) {
      WARN( "Error occurred while seeking '%s': %s", path, strerror( errno ) );
      fclose( f );
      return NULL;
   }
   char *buf = (char *)malloc( len + 1 );
   if ( buf == NULL ) {
      WARN( "Out of Memory" );
      fclose( f );
      return NULL;
   }
   size_t pos = 0;
   while ( pos < (size_t)len ) {
      size_t n = fread( &buf[pos], 1, len - pos, f );
      if ( n == 0 ) {
         WARN( "Error occurred while reading '%s': %s", path,
               ferror( f ) ? strerror( errno ) : _( "unexpected end of file" ) );
         fclose( f );
         free( buf );
         return NULL;
      }
      pos += n;
   }
   fclose( f );
   buf[len]  = '\0';
   *filesize = len;
   return buf;
}

/* Writes all of len bytes to a descriptor; 0 on success. */
static int qfile_writeAll( int fd, const char *data, size_t len )
{
   for ( size_t done = 0; done < len; ) {
      ssize_t w = write( fd, data + done, len - done );
      if ( w < 0 && errno == EINTR )
         continue;
      if ( w <= 0 )
         return -1;
      done += (size_t)w;
   }
   return 0;
}

/*
 * The file is written beside its final name, flushed to the disk and then
 * renamed over the old one, so that a full disk or a crash leaves either
 * the old file or the new one whole, never a cut one.
 */
int qfile_writeFile( const void *data, size_t len, const char *path )
{
   if ( path == NULL )
      return -1;
   /* Written aside under a name of this process's own, so that two runs
    * writing one file (a cache shared by two games) never write into one
    * another's copy, and renamed into place. */
   char tmp[QFILE_PATH_MAX];
   if ( snprintf( tmp, sizeof( tmp ), "%s.%ld.tmp", path, (long)getpid() ) >=
        (int)sizeof( tmp ) ) {
      WARN( "Error occurred while opening '%s': %s", path, strerror( ENAMETOOLONG ) );
      return -1;
   }
   /* The new file keeps the permissions the user gave the old one. */
   struct stat st;
   mode_t      mode = ( stat( path, &st ) == 0 ) ? ( st.st_mode & 07777 ) : 0644;
   int         fd   = open( tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode );
   if ( fd < 0 ) {
      WARN( "Error occurred while opening '%s': %s", path, strerror( errno ) );
      return -1;
   }
   if ( qfile_writeAll( fd, (const char *)data, len ) != 0 ) {
      int err = errno;
      WARN( "Error occurred while writing '%s': %s", path, strerror( err ) );
      close( fd );
      unlink( tmp );
      errno = err;
      return -1;
   }
   if ( fsync( fd ) != 0 || close( fd ) != 0 ) {
      int err = errno;
      WARN( "Error occurred while closing '%s': %s", path, strerror( err ) );
      unlink( tmp );
      errno = err;
      return -1;
   }
   if ( rename( tmp, path ) != 0 ) {
      int err = errno;
      WARN( "Error occurred while renaming '%s' to '%s': %s", tmp, path, strerror( err ) );
      unlink( tmp );
      errno = err;
      return -1;
   }
   /* The rename itself is durable once its folder is flushed. */
   char        dir[QFILE_PATH_MAX];
   const char *slash = strrchr( path, '/' );
   if ( slash != NULL && (size_t)( slash - path ) < sizeof( dir ) ) {
      snprintf( dir, sizeof( dir ), "%.*s", (int)( slash - path ), path );
      int dfd = open( dir[0] != '\0' ? dir : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC );
      if ( dfd >= 0 ) {
         fsync( dfd );
         close( dfd );
      }
   }
   return 0;
}

int qfile_copyIfExists( const char *src, const char *dst )
{
   if ( !qfile_fileExists( src ) )
      return 0;
   size_t len;
   char  *data = qfile_readFile( &len, src );
   int    ret  = ( data != NULL ) ? qfile_writeFile( data, len, dst ) : -1;
   if ( ret != 0 ) {
      int err = errno;
      WARN( "Failure to copy '%s' to '%s': %s", src, dst, strerror( err ) );
   }
   free( data );
   return ret;
}

int _qfile_concatPaths( char buf[QFILE_PATH_MAX], const char *first, ... )
{
   va_list ap;
   size_t  len = 0;
   buf[0]      = '\0';
   va_start( ap, first );
   for ( const char *piece = first; piece != NULL;
         piece             = va_arg( ap, const char * ) ) {
      if ( len > 0 ) {
         if ( buf[len - 1] != '/' ) {
            if ( len + 1 >= QFILE_PATH_MAX ) {
               va_end( ap );
               return -1;
            }
            buf[len++] = '/';
            buf[len]   = '\0';
         }
         if ( piece[0] == '/' )
            piece++;
      }
      size_t n = strlen( piece );
      if ( len + n >= QFILE_PATH_MAX ) {
         va_end( ap );
         return -1;
      }
      memcpy( &buf[len], piece, n + 1 );
      len += n;
   }
   va_end( ap );
   return len;
}
