/*
 * Host files.
 */
#include "qfile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <physfs.h>
#include <string>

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

void ( *qfile_watch )( const char *path ) = NULL;

/* The game's own folders just below its directories.  Each may be a link
 * the player made (a saves folder moved to another disk, a cache kept
 * elsewhere), so each is a root of its own, as the directory above it is:
 * the link to it is followed, and nothing below it ever is. */
static const char *const qfile_writeFolders[] = { "saves", "screenshots", "logs", NULL };
static const char *const qfile_cacheFolders[] = { "glyphs", "collisions", "images", NULL };

/* How much of rest (what follows a root, from its "/") names one of the
 * folders of own and nothing more, up to the "/" after it; 0 when none. */
static size_t qfile_ownFolderLen( const char *rest, const char *const *own )
{
   size_t skip = 0;
   while ( rest[skip] == '/' )
      skip++;
   for ( const char *const *f = own; *f != NULL; f++ ) {
      size_t n = strlen( *f );
      if ( strncmp( &rest[skip], *f, n ) == 0 && rest[skip + n] == '/' )
         return skip + n;
   }
   return 0;
}

/* How long the prefix of path is that names the directory the gate walks
 * from: the longest of the engine's directories known so far, or of their
 * own folders, that holds it, else the path's own folder (with its "/"). */
static size_t qfile_rootLen( const char *path )
{
   const struct {
      const char        *dir;
      const char *const *own;
   } roots[] = { { qfile_config, NULL },
                 { qfile_cache, qfile_cacheFolders },
                 { PHYSFS_isInit() ? PHYSFS_getWriteDir() : NULL, qfile_writeFolders } };
   size_t best = 0;
   for ( const auto &r : roots ) {
      if ( r.dir == NULL )
         continue;
      size_t n = strlen( r.dir );
      while ( n > 1 && r.dir[n - 1] == '/' )
         n--;
      if ( n == 0 || strncmp( path, r.dir, n ) != 0 || path[n] != '/' )
         continue;
      if ( r.own != NULL )
         n += qfile_ownFolderLen( &path[n], r.own );
      if ( n > best )
         best = n;
   }
   if ( best > 0 )
      return best;
   const char *slash = strrchr( path, '/' );
   return ( slash != NULL ) ? (size_t)( slash - path ) + 1 : 0;
}

/* Opens the folder of rel's last part, walking from root one directory at
 * a time and following no link; the descriptor and the last part, or -1. */
static int qfile_openFolder( const char *root, const char *rel, const char **leaf )
{
   int         dfd = open( ( root[0] != '\0' ) ? root : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC );
   const char *p   = rel;
   while ( dfd >= 0 ) {
      while ( *p == '/' )
         p++;
      const char *slash = strchr( p, '/' );
      if ( slash == NULL ) {
         *leaf = p;
         return dfd;
      }
      std::string part( p, (size_t)( slash - p ) );
      p = slash;
      if ( part == "." )
         continue;
      int fd = -1, err = EINVAL;
      if ( part != ".." ) {
         fd  = openat( dfd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC );
         err = errno;
      }
      /* A linked directory is told as the link it is, not as a missing one. */
      struct stat st;
      if ( fd < 0 && err == ENOTDIR &&
           fstatat( dfd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW ) == 0 && S_ISLNK( st.st_mode ) )
         err = ELOOP;
      close( dfd );
      errno = err;
      dfd   = fd;
   }
   return -1;
}

/* Tells the watcher the path root + rel. */
static void qfile_tell( const char *root, const char *rel )
{
   if ( qfile_watch == NULL )
      return;
   /* Told in one form, however the caller joined it. */
   std::string joined = std::string( root ) + "/" + rel, path;
   for ( char c : joined )
      if ( c != '/' || path.empty() || path.back() != '/' )
         path += c;
   qfile_watch( path.c_str() );
}

int qfile_openBelow( const char *root, const char *rel, int flags, mode_t mode, struct stat *st )
{
   qfile_tell( root, rel );
   const char *leaf;
   int         dfd = qfile_openFolder( root, rel, &leaf );
   if ( dfd < 0 )
      return -1;
   int fd  = -1;
   int err = EINVAL;
   if ( leaf[0] != '\0' && strcmp( leaf, "." ) != 0 && strcmp( leaf, ".." ) != 0 ) {
      fd  = openat( dfd, leaf, ( flags & ~O_TRUNC ) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode );
      err = errno;
   }
   close( dfd );
   if ( fd < 0 ) {
      errno = err;
      return -1;
   }
   /* What was opened is what is judged, so nothing swapped in between a
    * look and the open can pass. */
   struct stat own;
   struct stat *s = ( st != NULL ) ? st : &own;
   err            = 0;
   if ( fstat( fd, s ) != 0 )
      err = errno;
   else if ( !S_ISREG( s->st_mode ) )
      err = S_ISDIR( s->st_mode ) ? EISDIR : EINVAL;
   else if ( ( flags & O_ACCMODE ) != O_RDONLY && s->st_nlink > 1 )
      err = EMLINK;
   else if ( ( flags & O_TRUNC ) && ( flags & O_ACCMODE ) != O_RDONLY && ftruncate( fd, 0 ) != 0 )
      err = errno;
   else {
      int fl = fcntl( fd, F_GETFL );
      if ( fl < 0 || fcntl( fd, F_SETFL, fl & ~O_NONBLOCK ) != 0 )
         err = errno;
   }
   if ( err != 0 ) {
      close( fd );
      errno = err;
      return -1;
   }
   return fd;
}

int qfile_open( const char *path, int flags, mode_t mode )
{
   size_t      n = qfile_rootLen( path );
   std::string root( path, n );
   return qfile_openBelow( root.c_str(), path + n, flags, mode, NULL );
}

const char *qfile_why( int err )
{
   switch ( err ) {
   case ELOOP:
      return _( "It is a symbolic link or lies below one" );
   case EMLINK:
      return _( "It is a hard link to another file" );
   case ESTALE:
      return _( "Its temporary file was taken away while it was written" );
   case EINVAL:
   case EISDIR:
      return _( "It is not a regular file" );
   default:
      return strerror( err );
   }
}

/* Opens the folder holding path, walking from its root as qfile_open does;
 * the descriptor and the name's last part, or -1 and errno. */
static int qfile_openFolderOf( const char *path, const char **leaf )
{
   size_t      n = qfile_rootLen( path );
   std::string root( path, n );
   return qfile_openFolder( root.c_str(), path + n, leaf );
}

/* Whether two statuses are of one file. */
static int qfile_same( const struct stat *a, const struct stat *b )
{
   return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

/*
 * Temporary files.  Whoever writes one holds a lock on it until it is
 * renamed into place, so a temporary file nobody holds is one a run left
 * behind when it was killed while writing: a regular file of this user
 * with no other name.  Such a file is removed, through its folder, so that
 * it stands in no later write's way; anything else under the name (a link,
 * a pipe, a file with other names or of another user, a file being
 * written) is left as it is.  1 when the name was cleared.
 */
static int qfile_clearStale( const char *tmp )
{
   const char *leaf;
   int         dfd = qfile_openFolderOf( tmp, &leaf );
   if ( dfd < 0 )
      return 0;
   int         cleared = 0;
   struct stat st, now;
   if ( fstatat( dfd, leaf, &st, AT_SYMLINK_NOFOLLOW ) == 0 && S_ISREG( st.st_mode ) &&
        st.st_nlink == 1 && st.st_uid == geteuid() ) {
      int fd = openat( dfd, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC );
      /* The name must still be that file once it is held. */
      if ( fd >= 0 && fstat( fd, &now ) == 0 && qfile_same( &now, &st ) && now.st_nlink == 1 &&
           flock( fd, LOCK_EX | LOCK_NB ) == 0 &&
           fstatat( dfd, leaf, &now, AT_SYMLINK_NOFOLLOW ) == 0 && qfile_same( &now, &st ) )
         cleared = ( unlinkat( dfd, leaf, 0 ) == 0 );
      if ( fd >= 0 )
         close( fd );
   }
   close( dfd );
   return cleared;
}

/* Whether another run holds a temporary file open for writing.  (Where
 * the file system has no locks, no writer holds one, and nothing is
 * judged left behind.) */
static int qfile_heldElsewhere( int fd )
{
   return flock( fd, LOCK_EX | LOCK_NB ) != 0 && errno == EWOULDBLOCK;
}

/* Takes the lock of a temporary file just created; 0 when it is held and
 * its name is still that file (another run may have judged it left behind
 * in the moment between), else -1 with the descriptor closed. */
static int qfile_holdTemp( int fd, const char *tmp )
{
   struct stat own, named;
   if ( !qfile_heldElsewhere( fd ) && fstat( fd, &own ) == 0 &&
        qfile_lstat( tmp, &named ) == 0 && qfile_same( &own, &named ) )
      return 0;
   close( fd );
   return -1;
}

int qfile_openTemp( const char *path, char *tmp, size_t n )
{
   /* The plain name first.  Where it is taken by something that is not a
    * file left behind (a run writing the same file, or anything planted
    * there), a name of this process's own follows, which does not grow
    * with the file's name: a name the file system takes has room for its
    * temporary file. */
   const char *slash  = strrchr( path, '/' );
   int         dirlen = ( slash != NULL ) ? (int)( slash - path ) + 1 : 0;
   int         err    = EEXIST;
   for ( int i = 0; i < 64; i++ ) {
      int len = ( i == 0 ) ? snprintf( tmp, n, "%s.tmp", path )
                           : snprintf( tmp, n, "%.*s.%ld-%d.tmp", dirlen, path, (long)getpid(), i );
      if ( len < 0 || (size_t)len >= n ) {
         err = ENAMETOOLONG;
         continue;
      }
      /* Once more after a file left behind was cleared, or after losing
       * the name to another run in the moment after making it. */
      for ( int again = 0; again < 3; again++ ) {
         int fd = qfile_open( tmp, O_WRONLY | O_CREAT | O_EXCL, 0644 );
         err    = ( fd >= 0 ) ? EEXIST : errno;
         if ( fd >= 0 && qfile_holdTemp( fd, tmp ) == 0 )
            return fd;
         if ( fd < 0 && ( err != EEXIST || !qfile_clearStale( tmp ) ) )
            break;
      }
      if ( err != EEXIST && err != ENAMETOOLONG )
         break;
   }
   errno = err;
   return -1;
}

/* Renames tmp over path through their folder, or with keep unset only
 * removes tmp.  fd is the temporary file held open, or -1 for one closed
 * already, which is then held again here (failing when another run holds
 * it: the name is no longer this write's).  The name must still be that
 * file.  0, or -1 and errno with tmp removed when it was ours. */
static int qfile_finish( const char *tmp, const char *path, int fd, int keep )
{
   const char *leaf, *tmpleaf = strrchr( tmp, '/' );
   tmpleaf = ( tmpleaf != NULL ) ? tmpleaf + 1 : tmp;
   int dfd = qfile_openFolderOf( path, &leaf );
   int err = errno;
   if ( dfd < 0 ) {
      errno = err;
      return -1;
   }
   int held = fd;
   if ( held < 0 ) {
      held = openat( dfd, tmpleaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC );
      if ( held >= 0 && qfile_heldElsewhere( held ) ) {
         close( held );
         held = -1;
      }
   }
   /* The temporary file is ours only while its name is still that file;
    * a name that is not ours is neither renamed nor removed. */
   struct stat own, named;
   int         ours = held >= 0 && fstat( held, &own ) == 0 &&
              fstatat( dfd, tmpleaf, &named, AT_SYMLINK_NOFOLLOW ) == 0 && qfile_same( &own, &named );
   if ( !ours )
      err = ESTALE;
   else if ( !keep )
      err = ECANCELED;
   /* A rename replaces the name alone, whatever stood there (a link, a
    * pipe, a file with other names): nothing is written through it. */
   else if ( renameat( dfd, tmpleaf, dfd, leaf ) != 0 )
      err = errno;
   else
      err = 0;
   if ( err == 0 )
      fsync( dfd ); /* The rename itself is durable once its folder is. */
   else if ( ours )
      unlinkat( dfd, tmpleaf, 0 );
   if ( held >= 0 && held != fd )
      close( held );
   close( dfd );
   errno = err;
   return ( err == 0 ) ? 0 : -1;
}

int qfile_commit( const char *tmp, const char *path )
{
   size_t      n = qfile_rootLen( path );
   std::string root( path, n );
   qfile_tell( root.c_str(), path + n );
   return qfile_finish( tmp, path, -1, 1 );
}

int qfile_replace( int fd, const char *tmp, const char *path )
{
   int ret;
   if ( fsync( fd ) != 0 ) {
      int err = errno;
      qfile_finish( tmp, path, fd, 0 );
      errno = err;
      ret   = -1;
   } else {
      size_t      n = qfile_rootLen( path );
      std::string root( path, n );
      qfile_tell( root.c_str(), path + n );
      ret = qfile_finish( tmp, path, fd, 1 );
   }
   int err = errno;
   close( fd ); /* Its lock is held until the rename is done. */
   errno = err;
   return ret;
}

void qfile_dropTemp( int fd, const char *tmp )
{
   int err = errno;
   qfile_finish( tmp, tmp, fd, 0 );
   close( fd );
   errno = err;
}

int qfile_writePath( char buf[QFILE_PATH_MAX], const char *rel )
{
   const char *wd = PHYSFS_isInit() ? PHYSFS_getWriteDir() : NULL;
   if ( wd == NULL ) {
      buf[0] = '\0';
      return -1;
   }
   return qfile_concatPaths( buf, wd, rel );
}

int qfile_lstat( const char *path, struct stat *st )
{
   const char *leaf;
   int         dfd = qfile_openFolderOf( path, &leaf );
   if ( dfd < 0 )
      return -1;
   int ret = fstatat( dfd, ( leaf[0] != '\0' ) ? leaf : ".", st, AT_SYMLINK_NOFOLLOW );
   int err = errno;
   close( dfd );
   errno = err;
   return ret;
}

int qfile_remove( const char *path )
{
   const char *leaf;
   int         dfd = qfile_openFolderOf( path, &leaf );
   if ( dfd < 0 )
      return -1;
   int ret = ( leaf[0] != '\0' ) ? unlinkat( dfd, leaf, 0 ) : -1;
   int err = ( leaf[0] != '\0' ) ? errno : EISDIR;
   close( dfd );
   errno = err;
   return ret;
}

int qfile_listDir( const char *dir,
                   void ( *each )( const char *name, const struct stat *st, void *data ),
                   void *data )
{
   /* The folder is walked to as the folder of a name inside it. */
   std::string inside = std::string( dir ) + "/.";
   const char *leaf;
   int         dfd = qfile_openFolderOf( inside.c_str(), &leaf );
   DIR        *d   = ( dfd >= 0 ) ? fdopendir( dfd ) : NULL;
   if ( d == NULL ) {
      int err = errno;
      if ( dfd >= 0 )
         close( dfd );
      errno = err;
      return -1;
   }
   for ( struct dirent *e; ( e = readdir( d ) ) != NULL; ) {
      struct stat st;
      if ( strcmp( e->d_name, "." ) == 0 || strcmp( e->d_name, ".." ) == 0 ||
           fstatat( dirfd( d ), e->d_name, &st, AT_SYMLINK_NOFOLLOW ) != 0 )
         continue;
      each( e->d_name, &st, data );
   }
   closedir( d );
   return 0;
}

int qfile_touch( const char *path )
{
   int fd = qfile_open( path, O_WRONLY | O_CREAT | O_APPEND, 0644 );
   if ( fd < 0 ) {
      WARN( "Unable to touch file '%s': %s", path, qfile_why( errno ) );
      return -1;
   }
   close( fd );
   return 0;
}

char *qfile_readFile( size_t *filesize, const char *path )
{
   *filesize = 0;
   struct stat st;
   size_t      n  = qfile_rootLen( path );
   std::string root( path, n );
   int         fd = qfile_openBelow( root.c_str(), path + n, O_RDONLY, 0, &st );
   if ( fd < 0 ) {
      WARN( "Error occurred while opening '%s': %s", path, qfile_why( errno ) );
      return NULL;
   }
   char *buf = ( st.st_size >= 0 ) ? (char *)malloc( (size_t)st.st_size + 1 ) : NULL;
   if ( buf == NULL ) {
      WARN( "Out of Memory" );
      close( fd );
      return NULL;
   }
   size_t len = (size_t)st.st_size, pos = 0;
   while ( pos < len ) {
      ssize_t got = read( fd, &buf[pos], len - pos );
      if ( got < 0 && errno == EINTR )
         continue;
      if ( got <= 0 ) {
         WARN( "Error occurred while reading '%s': %s", path,
               ( got < 0 ) ? strerror( errno ) : _( "unexpected end of file" ) );
         close( fd );
         free( buf );
         return NULL;
      }
      pos += (size_t)got;
   }
   close( fd );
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
   char tmp[QFILE_PATH_MAX + 32];
   int  fd = qfile_openTemp( path, tmp, sizeof( tmp ) );
   if ( fd < 0 ) {
      WARN( "Error occurred while opening '%s': %s", path, qfile_why( errno ) );
      return -1;
   }
   /* The new file keeps the permissions the user gave the old one. */
   struct stat st;
   if ( lstat( path, &st ) == 0 && S_ISREG( st.st_mode ) )
      fchmod( fd, st.st_mode & 07777 );
   if ( qfile_writeAll( fd, (const char *)data, len ) != 0 ) {
      int err = errno;
      WARN( "Error occurred while writing '%s': %s", path, strerror( err ) );
      qfile_dropTemp( fd, tmp );
      errno = err;
      return -1;
   }
   if ( fsync( fd ) != 0 ) {
      int err = errno;
      WARN( "Error occurred while closing '%s': %s", path, strerror( err ) );
      qfile_dropTemp( fd, tmp );
      errno = err;
      return -1;
   }
   if ( qfile_replace( fd, tmp, path ) != 0 ) {
      int err = errno;
      WARN( "Error occurred while renaming '%s' to '%s': %s", tmp, path, qfile_why( err ) );
      errno = err;
      return -1;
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

int qfile_openRoot( const char *path )
{
   if ( mkpath( path ) != 0 )
      return -1;
   /* O_NONBLOCK: a pipe planted where the folder should be is told as no
    * folder, never waited on. */
   return open( path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC );
}

/* Whether a name is one entry of a folder, and no way out of it. */
static int qfile_isLeaf( const char *name )
{
   return name[0] != '\0' && strchr( name, '/' ) == NULL && strcmp( name, "." ) != 0 &&
          strcmp( name, ".." ) != 0;
}

/* Keeps fd when it is a file the gate may hand out for flags (see
 * qfile_openBelow), with its status in st; otherwise closes it, sets errno
 * and gives -1. */
static int qfile_judgeOpened( int fd, int flags, struct stat *st )
{
   int err = 0;
   if ( fstat( fd, st ) != 0 )
      err = errno;
   else if ( !S_ISREG( st->st_mode ) )
      err = S_ISDIR( st->st_mode ) ? EISDIR : EINVAL;
   else if ( ( flags & O_ACCMODE ) != O_RDONLY && st->st_nlink > 1 )
      err = EMLINK;
   else if ( ( flags & O_TRUNC ) && ( flags & O_ACCMODE ) != O_RDONLY && ftruncate( fd, 0 ) != 0 )
      err = errno;
   else {
      int fl = fcntl( fd, F_GETFL );
      if ( fl < 0 || fcntl( fd, F_SETFL, fl & ~O_NONBLOCK ) != 0 )
         err = errno;
   }
   if ( err == 0 )
      return fd;
   close( fd );
   errno = err;
   return -1;
}

int qfile_openAt( int dfd, const char *dir, const char *name, int flags, mode_t mode,
                  struct stat *st )
{
   qfile_tell( dir, name );
   if ( !qfile_isLeaf( name ) ) {
      errno = EINVAL;
      return -1;
   }
   int fd = openat( dfd, name, ( flags & ~O_TRUNC ) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode );
   if ( fd < 0 )
      return -1;
   struct stat own;
   return qfile_judgeOpened( fd, flags, ( st != NULL ) ? st : &own );
}

int qfile_openTempAt( int dfd, const char *dir, const char *name, char *tmp, size_t n )
{
   /* Named as qfile_openTemp names them. */
   for ( int i = 0; i < 64; i++ ) {
      int len = ( i == 0 ) ? snprintf( tmp, n, "%s.tmp", name )
                           : snprintf( tmp, n, "%s.%ld-%d.tmp", name, (long)getpid(), i );
      if ( len < 0 || (size_t)len >= n ) {
         errno = ENAMETOOLONG;
         return -1;
      }
      int fd = qfile_openAt( dfd, dir, tmp, O_WRONLY | O_CREAT | O_EXCL, 0644, NULL );
      if ( fd >= 0 || errno != EEXIST )
         return fd;
   }
   errno = EEXIST;
   return -1;
}

int qfile_commitAt( int dfd, const char *dir, const char *tmp, const char *name )
{
   qfile_tell( dir, name );
   if ( !qfile_isLeaf( tmp ) || !qfile_isLeaf( name ) ) {
      errno = EINVAL;
      return -1;
   }
   /* As qfile_commit: the name alone is replaced, and made durable. */
   if ( renameat( dfd, tmp, dfd, name ) != 0 ) {
      int err = errno;
      unlinkat( dfd, tmp, 0 );
      errno = err;
      return -1;
   }
   fsync( dfd );
   return 0;
}
