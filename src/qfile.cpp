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

/* Whether a name is one entry of a folder, and no way out of it. */
static int qfile_isLeaf( const char *name )
{
   return name[0] != '\0' && strchr( name, '/' ) == NULL && strcmp( name, "." ) != 0 &&
          strcmp( name, ".." ) != 0;
}

/* Opens one name directly in the folder dfd as the gate opens every file
 * (see qfile_openBelow), with the file's status in st; the descriptor in
 * blocking mode, or -1 and errno. */
static int qfile_openLeaf( int dfd, const char *name, int flags, mode_t mode, struct stat *st )
{
   if ( !qfile_isLeaf( name ) ) {
      errno = EINVAL;
      return -1;
   }
   int fd = openat( dfd, name, ( flags & ~O_TRUNC ) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode );
   if ( fd < 0 )
      return -1;
   /* What was opened is what is judged, so nothing swapped in between a
    * look and the open can pass. */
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

int qfile_openBelow( const char *root, const char *rel, int flags, mode_t mode, struct stat *st )
{
   qfile_tell( root, rel );
   const char *leaf;
   int         dfd = qfile_openFolder( root, rel, &leaf );
   if ( dfd < 0 )
      return -1;
   struct stat own;
   int         fd  = qfile_openLeaf( dfd, leaf, flags, mode, ( st != NULL ) ? st : &own );
   int         err = errno;
   close( dfd );
   errno = err;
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

int qfile_openRoot( const char *path )
{
   if ( mkpath( path ) != 0 )
      return -1;
   /* O_NONBLOCK: a pipe planted where the folder should be is told as no
    * folder, never waited on. */
   return open( path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC );
}

int qfile_openAt( int dfd, const char *dir, const char *name, int flags, mode_t mode,
                  struct stat *st )
{
   qfile_tell( dir, name );
   struct stat own;
   return qfile_openLeaf( dfd, name, flags, mode, ( st != NULL ) ? st : &own );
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
 * written) is left as it is.
 */
int qfile_clearTempAt( int dfd, const char *name )
{
   struct stat st, now;
   if ( !qfile_isLeaf( name ) || fstatat( dfd, name, &st, AT_SYMLINK_NOFOLLOW ) != 0 ||
        !S_ISREG( st.st_mode ) || st.st_nlink != 1 || st.st_uid != geteuid() )
      return 0;
   int cleared = 0;
   int fd      = openat( dfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC );
   /* The name must still be that file once it is held. */
   if ( fd >= 0 && fstat( fd, &now ) == 0 && qfile_same( &now, &st ) && now.st_nlink == 1 &&
        flock( fd, LOCK_EX | LOCK_NB ) == 0 &&
        fstatat( dfd, name, &now, AT_SYMLINK_NOFOLLOW ) == 0 && qfile_same( &now, &st ) )
      cleared = ( unlinkat( dfd, name, 0 ) == 0 );
   if ( fd >= 0 )
      close( fd );
   return cleared;
}

/* Takes the lock of a temporary file just made under name in the folder
 * dfd; 0 when it is held and its name is still that file (another run may
 * have judged it left behind in the moment between), else -1 with the
 * descriptor closed.  Where the file system has no locks, no writer holds
 * one, and the file is taken as this write's own. */
static int qfile_holdTemp( int fd, int dfd, const char *name )
{
   struct stat own, named;
   int         held = flock( fd, LOCK_EX | LOCK_NB ) != 0 && errno == EWOULDBLOCK;
   if ( !held && fstat( fd, &own ) == 0 &&
        fstatat( dfd, name, &named, AT_SYMLINK_NOFOLLOW ) == 0 && qfile_same( &own, &named ) )
      return 0;
   close( fd );
   return -1;
}

int qfile_openTempAt( int dfd, const char *dir, const char *name, char *tmp, size_t n )
{
   if ( !qfile_isLeaf( name ) ) {
      errno = EINVAL;
      return -1;
   }
   /* The plain name first ("<name>.tmp").  Where it is taken by something that is not a
    * file left behind (a run writing the same file, or anything planted
    * there), a name of this process's own follows, which does not grow
    * with the file's name: a name the file system takes has room for its
    * temporary file. */
   int err = EEXIST;
   for ( int i = 0; i < 64; i++ ) {
      int len = ( i == 0 ) ? snprintf( tmp, n, "%s.tmp", name )
                           : snprintf( tmp, n, ".%ld-%d.tmp", (long)getpid(), i );
      if ( len < 0 || (size_t)len >= n ) {
         err = ENAMETOOLONG;
         continue;
      }
      /* Once more after a file left behind was cleared, or after losing
       * the name to another run in the moment after making it. */
      for ( int again = 0; again < 3; again++ ) {
         int fd = qfile_openAt( dfd, dir, tmp, O_WRONLY | O_CREAT | O_EXCL, 0644, NULL );
         err    = ( fd >= 0 ) ? EEXIST : errno;
         if ( fd >= 0 && qfile_holdTemp( fd, dfd, tmp ) == 0 )
            return fd;
         if ( fd < 0 && ( err != EEXIST || !qfile_clearTempAt( dfd, tmp ) ) )
            break;
      }
      if ( err != EEXIST && err != ENAMETOOLONG )
         break;
   }
   errno = err;
   return -1;
}

/* Renames the temporary file tmp, held open by fd, over name in the folder
 * dfd, or with name null only removes it; fd is closed in any case, the
 * lock held to the end.  The temporary file is this write's only while its
 * name is still that file: one that is not (another run took it for one
 * left behind) is neither renamed nor removed.  0, or -1 and errno with
 * tmp removed when it was this write's. */
static int qfile_finish( int dfd, int fd, const char *tmp, const char *name )
{
   struct stat own, named;
   int         ours = qfile_isLeaf( tmp ) && fstat( fd, &own ) == 0 &&
              fstatat( dfd, tmp, &named, AT_SYMLINK_NOFOLLOW ) == 0 && qfile_same( &own, &named );
   int err = 0;
   if ( !ours )
      err = ESTALE;
   else if ( name == NULL )
      err = ECANCELED;
   else if ( !qfile_isLeaf( name ) )
      err = EINVAL;
   /* A rename replaces the name alone, whatever stood there (a link, a
    * pipe, a file with other names): nothing is written through it. */
   else if ( renameat( dfd, tmp, dfd, name ) != 0 )
      err = errno;
   if ( err == 0 )
      fsync( dfd ); /* The rename itself is durable once its folder is. */
   else if ( ours )
      unlinkat( dfd, tmp, 0 );
   close( fd );
   errno = err;
   return ( err == 0 ) ? 0 : -1;
}

int qfile_commitAt( int dfd, const char *dir, int fd, const char *tmp, const char *name )
{
   qfile_tell( dir, name );
   return qfile_finish( dfd, fd, tmp, name );
}

void qfile_dropTempAt( int dfd, int fd, const char *tmp )
{
   int err = errno;
   qfile_finish( dfd, fd, tmp, NULL );
   errno = err;
}

/* Opens the folder holding path, walking from its root as qfile_open does;
 * the descriptor, the name's last part in leaf and the folder as path
 * names it in dir, or -1 and errno. */
static int qfile_openFolderOf( const char *path, const char **leaf, std::string *dir = NULL )
{
   size_t      n = qfile_rootLen( path );
   std::string root( path, n );
   int         dfd = qfile_openFolder( root.c_str(), path + n, leaf );
   if ( dfd >= 0 && dir != NULL )
      dir->assign( path, (size_t)( *leaf - path ) );
   return dfd;
}

int qfile_openTemp( const char *path, char *tmp, size_t n )
{
   const char *leaf;
   std::string dir;
   int         dfd = qfile_openFolderOf( path, &leaf, &dir );
   if ( dfd < 0 )
      return -1;
   /* The temporary file's path is its folder's as path names it. */
   int fd = -1;
   if ( dir.size() >= n )
      errno = ENAMETOOLONG;
   else {
      memcpy( tmp, dir.c_str(), dir.size() );
      fd = qfile_openTempAt( dfd, dir.c_str(), leaf, &tmp[dir.size()], n - dir.size() );
   }
   int err = errno;
   close( dfd );
   errno = err;
   return fd;
}

/* The last part of a path. */
static const char *qfile_leafOf( const char *path )
{
   const char *slash = strrchr( path, '/' );
   return ( slash != NULL ) ? slash + 1 : path;
}

int qfile_replace( int fd, const char *tmp, const char *path )
{
   /* The new file is on the disk before its name replaces the old one. */
   if ( fsync( fd ) != 0 ) {
      int err = errno;
      qfile_dropTemp( fd, tmp );
      errno = err;
      return -1;
   }
   const char *leaf;
   std::string dir;
   int         dfd = qfile_openFolderOf( path, &leaf, &dir );
   if ( dfd < 0 ) {
      int err = errno;
      close( fd );
      errno = err;
      return -1;
   }
   int ret = qfile_commitAt( dfd, dir.c_str(), fd, qfile_leafOf( tmp ), leaf );
   int err = errno;
   close( dfd );
   errno = err;
   return ret;
}

void qfile_dropTemp( int fd, const char *tmp )
{
   int         err = errno;
   const char *leaf;
   int         dfd = qfile_openFolderOf( tmp, &leaf );
   if ( dfd >= 0 ) {
      qfile_dropTempAt( dfd, fd, leaf );
      close( dfd );
   } else
      close( fd );
   errno = err;
}

int qfile_makeFolder( const char *host )
{
   struct stat st;
   if ( mkpath( host ) != 0 || stat( host, &st ) != 0 )
      return -1;
   if ( !S_ISDIR( st.st_mode ) ) {
      errno = ENOTDIR;
      return -1;
   }
   return 0;
}

int qfile_isProcessTemp( const char *p )
{
   int pid = 0, k = 0;
   if ( *p++ != '.' )
      return 0;
   for ( ; *p >= '0' && *p <= '9'; p++ )
      pid++;
   if ( *p++ != '-' )
      return 0;
   for ( ; *p >= '0' && *p <= '9'; p++ )
      k++;
   return pid > 0 && k > 0 && strcmp( p, ".tmp" ) == 0;
}

int qfile_writePath( char buf[QFILE_PATH_MAX], const char *rel )
{
   const char *wd = PHYSFS_isInit() ? PHYSFS_getWriteDir() : NULL;
   if ( wd == NULL ) {
      buf[0] = '\0';
      errno  = ENOENT;
      return -1;
   }
   int len = qfile_concatPaths( buf, wd, rel );
   if ( len < 0 )
      errno = ENAMETOOLONG;
   return len;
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

int qfile_writeAll( int fd, const void *data, size_t len )
{
   for ( size_t done = 0; done < len; ) {
      ssize_t w = write( fd, (const char *)data + done, len - done );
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
   if ( qfile_lstat( path, &st ) == 0 && S_ISREG( st.st_mode ) )
      fchmod( fd, st.st_mode & 07777 );
   if ( qfile_writeAll( fd, data, len ) != 0 ) {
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
