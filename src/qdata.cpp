/*
 * The data pack.
 */
#include "qdata.h"

#include <SDL2/SDL_error.h>
#include <physfs.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "conf.h"
#include "env.h"
#include "log.h"
#include "qfile.h"
#include "qstring.h"
#include "semver.h"

// Puts the data pack on the PhysicsFS search path, checks its version against the program, and
// reads, lists, copies and streams files by virtual path. The write directory has to be set before
// the read path is built, because qdata_setupReadDirs mounts it in front of the pack and leaves it
// out when there is none. The file functions report trouble in the log, except for the quiet read,
// while the stream functions leave it in the SDL error. Buffers and lists handed out belong to the
// caller.
#define QDATA_VERSION_MAX 4095 /* Bytes of "VERSION" that are used. */
#define QDATA_COPY_BLOCK 8192  /* Block size of qdata_copyIfExists. */

// PhysicsFS keeps the last error per thread and clears it when it is read. Call this once for a
// failure, before another PhysicsFS call can replace the code.
static const char *qdata_err( void )
{
   return PHYSFS_getErrorByCode( PHYSFS_getLastErrorCode() );
}

void qdata_setupWriteDir( void )
{
   if ( conf.datapath != NULL ) {
      // The directory is made first because PHYSFS_setWriteDir refuses one that does not exist. In
      // the other branch PHYSFS_getPrefDir creates its directory itself.
      qfile_dirMakeExist( conf.datapath );
      PHYSFS_setWriteDir( conf.datapath );
   } else {
      const char *pref = PHYSFS_getPrefDir( ".", "kelvaran" );
      if ( pref != NULL )
         PHYSFS_setWriteDir( pref );
   }
   // Asking PhysicsFS covers both branches at once, whether no path was found or the one found was
   // refused.
   if ( PHYSFS_getWriteDir() == NULL ) {
      WARN( "Cannot determine data path, using current directory." );
      qfile_dirMakeExist( "./kelvaran/" );
      PHYSFS_setWriteDir( "./kelvaran/" );
   }
}

// Both names are asked for, so a directory that holds only one of them does not pass as the pack.
int qdata_found( void )
{
   return PHYSFS_exists( "VERSION" ) && PHYSFS_exists( "start.xml" );
}

/* Appends root/"usr/share/kelvaran"/"dat" (or root/"dat") to the search path. */
static void qdata_tryDefault( const char *root, const char *sub )
{
   char buf[QFILE_PATH_MAX];
   int  ret = ( sub != NULL ) ? qfile_concatPaths( buf, root, sub, "dat" )
                              : qfile_concatPaths( buf, root, "dat" );
   if ( ret < 0 )
      return;
   LOG( "Trying default datapath: %s", buf );
   // The 1 appends the location, so files of earlier mounts win. The result is not looked at,
   // because qdata_setupReadDirs asks qdata_found again before it tries the next place.
   PHYSFS_mount( buf, NULL, 1 );
}

/* Compares the pack's "VERSION" with the program's version. */
static void qdata_testVersion( void )
{
   if ( !qdata_found() )
      ERR_AS( "qdata_testVersion",
              "Unable to find game data. You may need to install, specify a "
              "datapath, or run using qorv.sh (if developing)." );
   LOG( "Found game data successfully." );

   /* An unreadable or empty file reads as the empty version text. */
   char   version[QDATA_VERSION_MAX + 1];
   size_t size = 0;
   char  *buf  = qdata_read( "VERSION", &size );
   // Longer text is cut so that it and the closing zero fit into the array.
   if ( size > QDATA_VERSION_MAX )
      size = QDATA_VERSION_MAX;
   // Skipped when nothing was read, as buf may then be null. Otherwise the zero lands on the last
   // copied byte: "1.2.0" and a newline are 6 bytes, size becomes 5 and the text ends after
   // "1.2.0".
   if ( size > 0 ) {
      memcpy( version, buf, size );
      size--; /* The trailing newline. */
   }
   version[size] = '\0';
   free( buf );

   int diff = qorv_versionCompare( version );
   if ( diff == 0 )
      return;
   WARN_AS( "qdata_testVersion",
            "qdata version inconsistency with this version of Qorv!" );
   WARN_AS( "qdata_testVersion", "Expected qdata version %s got %s.",
            KELVARAN_VERSION, version );
   // Only the size of the difference counts, not its sign: 1 gives the two warnings above, 2 adds
   // the one about a crash, and 3 or more is fatal.
   if ( abs( diff ) == 2 )
      WARN_AS( "qdata_testVersion", "Kelvaran will probably crash now as the "
                                    "versions are probably not compatible." );
   else if ( abs( diff ) >= 3 )
      ERR_AS( "qdata_testVersion", "Please get a compatible qdata version!" );
}

// Each default location is tried only while the pack has not been found, so a usable path from the
// configuration keeps all of them off the search path.
void qdata_setupReadDirs( void )
{
   if ( conf.data != NULL ) {
      PHYSFS_mount( conf.data, NULL, 1 );
      LOG( "Added datapath from conf.lua file: %s", conf.data );
   }
   if ( !qdata_found() && env.isAppImage && env.appdir != NULL )
      qdata_tryDefault( env.appdir, "/usr/share/kelvaran" );
   if ( !qdata_found() )
      qdata_tryDefault( "/usr/share/kelvaran", NULL );
   if ( !qdata_found() && PHYSFS_getBaseDir() != NULL )
      qdata_tryDefault( PHYSFS_getBaseDir(), NULL );
   // The 0 puts the write directory in front, so a file there hides the pack's file of the same
   // name.
   if ( PHYSFS_getWriteDir() != NULL )
      PHYSFS_mount( PHYSFS_getWriteDir(), NULL, 0 );
   // Runs last, since "VERSION" is read through the finished search path.
   qdata_testVersion();
}

/* Whether a path can name a file at all: a longer one would have the file
 * system copy and search it under every mount before it fails. */
static int qdata_pathFits( const char *path )
{
   // strnlen stops at the limit, so an overlong string is not walked to its end. The longest path
   // accepted is QFILE_PATH_MAX - 1 characters, which leaves a place for the zero.
   return path != NULL && strnlen( path, QFILE_PATH_MAX ) < QFILE_PATH_MAX;
}

char *qdata_readQuiet( const char *path, size_t *filesize )
{
   *filesize      = 0;
   if ( !qdata_pathFits( path ) )
      return NULL;
   PHYSFS_File *f = PHYSFS_openRead( path );
   if ( f == NULL )
      return NULL;
   PHYSFS_sint64 len = PHYSFS_fileLength( f );
   // PhysicsFS gives -1 when it cannot tell the length, and then no buffer is made. The extra byte
   // is for the closing zero, so an empty file still yields a buffer and differs from a failure by
   // not being null.
   char         *buf = ( len >= 0 ) ? (char *)malloc( (size_t)len + 1 ) : NULL;
   // One call has to deliver the whole file; a short read counts as a failure.
   if ( buf != NULL && PHYSFS_readBytes( f, buf, (PHYSFS_uint64)len ) != len ) {
      free( buf );
      buf = NULL;
   }
   PHYSFS_close( f );
   if ( buf == NULL )
      return NULL;
   buf[len]  = '\0';
   *filesize = (size_t)len;
   return buf;
}

// The caller frees the buffer. The closing zero is not part of the stored length, so an empty file
// gives length 0 with a buffer that is not null; test the pointer, not the length, for failure.
char *qdata_read( const char *path, size_t *filesize )
{
   *filesize = 0;
   if ( !qdata_pathFits( path ) ) {
      WARN( "Error occurred while opening '%s': %s", path != NULL ? path : "",
            PHYSFS_getErrorByCode( PHYSFS_ERR_BAD_FILENAME ) );
      return NULL;
   }
   PHYSFS_Stat st;
   if ( !PHYSFS_stat( path, &st ) ) {
      WARN( "Error occurred while opening '%s': %s", path, qdata_err() );
      return NULL;
   }
   // Tested before opening so that a directory gets a message of its own.
   if ( st.filetype != PHYSFS_FILETYPE_REGULAR ) {
      WARN( "Error occurred while opening '%s': It is not a regular file",
            path );
      return NULL;
   }
   PHYSFS_File *f = PHYSFS_openRead( path );
   if ( f == NULL ) {
      WARN( "Error occurred while opening '%s': %s", path, qdata_err() );
      return NULL;
   }
   PHYSFS_sint64 len = PHYSFS_fileLength( f );
   if ( len < 0 ) {
      WARN( "Error occurred while seeking '%s': %s", path, qdata_err() );
      PHYSFS_close( f );
      return NULL;
   }
   char *buf = (char *)malloc( len + 1 );
   if ( buf == NULL ) {
      WARN( "Out of Memory" );
      PHYSFS_close( f );
      return NULL;
   }
   PHYSFS_sint64 pos = 0;
   // Goes on until all bytes have come, as one call may deliver fewer. A result of 0 before the
   // end is a failure too, or a file shorter than its stated length would keep the loop running
   // for ever.
   while ( pos < len ) {
      PHYSFS_sint64 n = PHYSFS_readBytes( f, &buf[pos], len - pos );
      if ( n <= 0 ) {
         WARN( "Error occurred while reading '%s': %s", path, qdata_err() );
         PHYSFS_close( f );
         free( buf );
         return NULL;
      }
      pos += n;
   }
   PHYSFS_close( f );
   buf[len]  = '\0';
   *filesize = len;
   return buf;
}

/* Adds the regular files below one directory entry to the list. */
static PHYSFS_EnumerateCallbackResult
qdata_enumerateCallback( void *data, const char *origdir, const char *fname )
{
   // The data is the address of the caller's list variable and not the list, because
   // array_push_back may move the array and has to update that variable.
   char ***list = (char ***)data;
   char    path[QFILE_PATH_MAX];
   size_t  dlen = strlen( origdir );
   if ( dlen == 0 )
      scnprintf( path, sizeof( path ), "%s", fname );
   else if ( origdir[dlen - 1] == '/' )
      scnprintf( path, sizeof( path ), "%s%s", origdir, fname );
   else
      scnprintf( path, sizeof( path ), "%s/%s", origdir, fname );

   PHYSFS_Stat st;
   // An entry that cannot be looked up is logged and passed over; PHYSFS_ENUM_OK lets the
   // enumeration go on with the rest.
   if ( !PHYSFS_stat( path, &st ) ) {
      WARN( "PhysicsFS: Cannot stat %s: %s", path, qdata_err() );
      return PHYSFS_ENUM_OK;
   }
   // Directories are entered with the same list, so the result is flat and holds full virtual
   // paths. Entries of other kinds are left out.
   if ( st.filetype == PHYSFS_FILETYPE_DIRECTORY )
      PHYSFS_enumerate( path, qdata_enumerateCallback, list );
   else if ( st.filetype == PHYSFS_FILETYPE_REGULAR )
      array_push_back( list, strdup( path ) );
   return PHYSFS_ENUM_OK;
}

char **qdata_listRecursive( const char *path )
{
   char **list = array_create( char * );
   PHYSFS_enumerate( path, qdata_enumerateCallback, &list );
   // Sorting brings equal paths next to each other, which the single pass below relies on.
   qsort( list, array_size( list ), sizeof( char * ), strsort );
   /* The same file may come from several search-path entries. */
   int n = 0;
   // Keeps the first of equal neighbours and moves it down to n: from "a", "a", "b" the second "a"
   // is freed, "b" moves to place 1 and n ends as 2.
   for ( int i = 0; i < array_size( list ); i++ ) {
      if ( n > 0 && strcmp( list[n - 1], list[i] ) == 0 )
         free( list[i] );
      else
         list[n++] = list[i];
   }
   // Only drops the left-over places at the end; their strings have been freed or moved down
   // already.
   array_erase( &list, &list[n], array_end( list ) );
   return list;
}

void qdata_listFree( char **list )
{
   for ( int i = 0; i < array_size( list ); i++ )
      free( list[i] );
   array_free( list );
}

int qdata_copyIfExists( const char *src, const char *dst )
{
   PHYSFS_File *in = PHYSFS_openRead( src );
   if ( in == NULL ) {
      WARN( "Failure to copy '%s' to '%s': %s", src, dst, qdata_err() );
      return -1;
   }
   PHYSFS_File *out = PHYSFS_openWrite( dst );
   if ( out == NULL ) {
      WARN( "Failure to copy '%s' to '%s': %s", src, dst, qdata_err() );
      PHYSFS_close( in );
      return -1;
   }
   char          buf[QDATA_COPY_BLOCK];
   PHYSFS_sint64 n;
   int           ret = 0;
   // A block that is not full ends the copy: 20000 bytes go as 8192, 8192 and 3616. A file of
   // exactly 8192 bytes takes a second round that copies nothing.
   do {
      n = PHYSFS_readBytes( in, buf, sizeof( buf ) );
      if ( n < 0 || PHYSFS_writeBytes( out, buf, n ) != n ) {
         ret = -1;
         break;
      }
   } while ( n == (PHYSFS_sint64)sizeof( buf ) );
   // Logged before the files are closed, since closing could replace the error that qdata_err
   // reads.
   if ( ret != 0 )
      WARN( "Failure to copy '%s' to '%s': %s", src, dst, qdata_err() );
   PHYSFS_close( in );
   // Closing writes out what PhysicsFS still buffers, so the copy has succeeded only once this
   // has. An earlier failure is not logged again.
   if ( !PHYSFS_close( out ) && ret == 0 ) {
      WARN( "Failure to copy '%s' to '%s': %s", src, dst, qdata_err() );
      ret = -1;
   }
   return ret;
}

/*
 * SDL read stream over a PhysicsFS file.
 */
static PHYSFS_File *rwops_file( SDL_RWops *rw )
{
   // PHYSFSRWOPS_openRead stores the handle here; the other stream functions fetch it through this
   // one.
   return (PHYSFS_File *)rw->hidden.unknown.data1;
}

static Sint64 SDLCALL rwops_size( SDL_RWops *rw )
{
   return PHYSFS_fileLength( rwops_file( rw ) );
}

// PhysicsFS seeks only from the start of a file, so each whence is turned into an absolute
// position: RW_SEEK_END with -10 in a file of 100 bytes gives 90.
static Sint64 SDLCALL rwops_seek( SDL_RWops *rw, Sint64 offset, int whence )
{
   PHYSFS_File *f = rwops_file( rw );
   Sint64       pos;
   if ( whence == RW_SEEK_SET )
      pos = offset;
   else if ( whence == RW_SEEK_CUR ) {
      Sint64 cur = PHYSFS_tell( f );
      if ( cur == -1 ) {
         SDL_SetError( "Can't find position in file: %s", qdata_err() );
         return -1;
      }
      // A move by 0 only asks for the position, so no seek is made.
      if ( offset == 0 )
         return cur;
      pos = cur + offset;
   } else if ( whence == RW_SEEK_END ) {
      Sint64 len = PHYSFS_fileLength( f );
      if ( len == -1 ) {
         SDL_SetError( "Can't find end of file: %s", qdata_err() );
         return -1;
      }
      pos = len + offset;
   } else {
      SDL_SetError( "Invalid 'whence' parameter." );
      return -1;
   }
   // Has to come before the cast to an unsigned type, which would turn -1 into a huge position.
   if ( pos < 0 ) {
      SDL_SetError( "Attempt to seek past start of file." );
      return -1;
   }
   if ( !PHYSFS_seek( f, (PHYSFS_uint64)pos ) ) {
      SDL_SetError( "PhysicsFS error: %s", qdata_err() );
      return -1;
   }
   return pos;
}

static size_t SDLCALL rwops_read( SDL_RWops *rw, void *ptr, size_t size,
                                  size_t maxnum )
{
   // Also keeps the division by size at the end from dividing by zero.
   if ( size == 0 || maxnum == 0 )
      return 0;
   PHYSFS_File  *f    = rwops_file( rw );
   PHYSFS_uint64 want = (PHYSFS_uint64)size * maxnum;
   PHYSFS_sint64 rc   = PHYSFS_readBytes( f, ptr, want );
   // Fewer bytes than wanted are normal at the end of the file and an error anywhere else.
   if ( rc != (PHYSFS_sint64)want && !PHYSFS_eof( f ) ) {
      SDL_SetError( "PhysicsFS error: %s", qdata_err() );
      return 0;
   }
   // SDL counts whole items: 10 items of 4 bytes wanted with 18 bytes left gives 4.
   return ( rc > 0 ) ? (size_t)rc / size : 0;
}

static size_t SDLCALL rwops_write( SDL_RWops *rw, const void *ptr, size_t size,
                                   size_t num )
{
   /* The file is open for reading, so PhysicsFS refuses and sets the error. */
   PHYSFS_sint64 rc =
      PHYSFS_writeBytes( rwops_file( rw ), ptr, (PHYSFS_uint64)size * num );
   if ( rc != (PHYSFS_sint64)( size * num ) )
      SDL_SetError( "PhysicsFS error: %s", qdata_err() );
   return ( rc > 0 && size > 0 ) ? (size_t)rc / size : 0;
}

// The stream is freed only after its file has closed; on failure it stays allocated and the caller
// still holds it.
static int SDLCALL rwops_close( SDL_RWops *rw )
{
   if ( !PHYSFS_close( rwops_file( rw ) ) ) {
      SDL_SetError( "PhysicsFS error: %s", qdata_err() );
      return -1;
   }
   SDL_FreeRW( rw );
   return 0;
}

SDL_RWops *PHYSFSRWOPS_openRead( const char *path )
{
   if ( !qdata_pathFits( path ) ) {
      SDL_SetError( "PhysicsFS error: %s", PHYSFS_getErrorByCode( PHYSFS_ERR_BAD_FILENAME ) );
      return NULL;
   }
   PHYSFS_File *f = PHYSFS_openRead( path );
   if ( f == NULL ) {
      SDL_SetError( "PhysicsFS error: %s", qdata_err() );
      return NULL;
   }
   SDL_RWops *rw = SDL_AllocRW();
   if ( rw == NULL ) {
      // No stream has taken over the handle yet, so it is closed here. SDL_AllocRW has set the SDL
      // error itself.
      PHYSFS_close( f );
      return NULL;
   }
   rw->size                 = rwops_size;
   rw->seek                 = rwops_seek;
   rw->read                 = rwops_read;
   rw->write                = rwops_write;
   rw->close                = rwops_close;
   rw->type                 = SDL_RWOPS_UNKNOWN;
   // From here on the stream owns the file, and closing the stream through SDL releases both.
   rw->hidden.unknown.data1 = f;
   return rw;
}
