/*
 * The disk cache of glyph distance fields: one file per field in the
 * user's cache directory, "glyphs/" and the key's digest in hex.
 *
 * File layout (little-endian, as written by this machine):
 *    "KVGF", version 1 (u32), W and H (u32), the largest distance (double),
 *    the 16-byte key, then W x H floats of the field.
 *
 * The folder is opened once, following it when the player made "glyphs" a
 * link to a folder elsewhere, and everything is done through that one
 * descriptor: no link below it is followed, and only names of the cache's
 * own form are ever counted or removed, so the player's files kept in or
 * beside it are left alone.
 *
 * A script that measures text at ever new sizes files a new field for every
 * glyph, so the fields are bounded: this run counts their files and bytes
 * (read from the folder when it first files one), and a field that would
 * pass the bound first removes the least recently used ones.  A field is
 * used when it is filed or read, and its file's modification time says
 * when.  Nothing is filed into the disk's last free bytes, which are the
 * saved games' (scriptdir_diskReserve).
 */
#include "font_field.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log.h"
#include "md5.h"
#include "qfile.h"
#include "scriptdir.h"

#define FIELD_MAGIC "KVGF"
#define FIELD_VERSION 1u
#define FIELD_HEADER ( 4 + 4 + 4 + 4 + 8 + 16 )

/* The printable ASCII characters at the game's four text sizes file 376
 * fields, 10.4 MiB; the bound holds about ten times that, the characters
 * of a translation's script and a mod's sizes with them. */
int64_t font_fieldMaxBytes = (int64_t)96 << 20;
int     font_fieldMaxFiles = 4096;

/* Whole run: the folder of the fields (its path, and its descriptor: -2
 * before it is first opened, -1 when it cannot be), the count of its
 * fields and their bytes (-1 files before it was first listed), and
 * whether what the cache leaves in it was logged. */
static char    ff_path[QFILE_PATH_MAX];
static int     ff_dir    = -2;
static int64_t ff_files  = -1;
static int64_t ff_bytes  = 0;
static int     ff_toldOf = 0;

/* One field of the folder, as pruning sees it. */
typedef struct FieldFile_ {
   struct timespec used;  /* its modification time */
   int64_t         bytes; /* its size */
   std::string     name;
} FieldFile;

void font_fieldKey( uint8_t key[16], const unsigned char *buf, int width,
                    int rows, int pitch, int pad )
{
   md5_state_t md5;
   md5_init( &md5 );
   const int32_t dims[3] = { width, rows, pad };
   md5_append( &md5, (const uint8_t *)dims, (int)sizeof( dims ) );
   for ( int y = 0; y < rows; y++ )
      md5_append( &md5, buf + (ptrdiff_t)y * pitch, width );
   md5_finish( &md5, key );
}

/* A key's name in the folder: its digest in hex. */
static void font_fieldName( char out[33], const uint8_t key[16] )
{
   for ( int i = 0; i < 16; i++ )
      snprintf( &out[2 * i], 3, "%02x", key[i] );
}

/* Whether a name is one the cache makes: a key's 32 hex digits alone (a
 * field), or a temporary file of a field while it is written, as the gate
 * names them ("<key>.tmp", ".<pid>-<k>.tmp"; "<key>.<pid>-<k>.tmp" as the
 * cache named them before).  One left by a run that was killed is the
 * cache's to remove. */
static int font_fieldOwnName( const char *name )
{
   if ( name[0] == '.' )
      return qfile_isProcessTemp( name );
   for ( int i = 0; i < 32; i++ )
      if ( !( ( name[i] >= '0' && name[i] <= '9' ) || ( name[i] >= 'a' && name[i] <= 'f' ) ) )
         return 0;
   const char *rest = &name[32];
   return rest[0] == '\0' || strcmp( rest, ".tmp" ) == 0 || qfile_isProcessTemp( rest );
}

/* Whether a name of the cache's own is a temporary file's. */
static int font_fieldIsTemp( const char *name )
{
   size_t n = strlen( name );
   return n > 4 && strcmp( &name[n - 4], ".tmp" ) == 0;
}

/* The folder of the fields, opened on first use; -1 when it cannot be. */
static int font_fieldFolder( void )
{
   if ( ff_dir != -2 )
      return ff_dir;
   if ( snprintf( ff_path, sizeof( ff_path ), "%sglyphs", qfile_cachePath() ) >=
        (int)sizeof( ff_path ) ) {
      ff_dir = -1;
      errno  = ENAMETOOLONG;
   } else
      ff_dir = qfile_openRoot( ff_path );
   if ( ff_dir < 0 )
      WARN( _( "Glyph cache '%s' cannot be used, glyphs are made without it: %s" ), ff_path,
            qfile_why( errno ) );
   return ff_dir;
}

void font_fieldClose( void )
{
   if ( ff_dir >= 0 )
      close( ff_dir );
   ff_dir    = -2;
   ff_files  = -1;
   ff_bytes  = 0;
   ff_toldOf = 0;
}

/* The cache's own regular files in its folder.  Anything else there is
 * the player's (the folder may be a link to one of theirs) or planted,
 * and is never counted, touched or removed; the first listing of a run
 * logs what it leaves. */
static std::vector<FieldFile> font_fieldList( void )
{
   std::vector<FieldFile> list;
   int                    fd = openat( ff_dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC );
   DIR                   *d  = ( fd >= 0 ) ? fdopendir( fd ) : NULL;
   if ( d == NULL ) {
      if ( fd >= 0 )
         close( fd );
      WARN( _( "Glyph cache '%s' cannot be listed: %s" ), ff_path, strerror( errno ) );
      return list;
   }
   int         others = 0, odd = 0;
   std::string oddName;
   for ( struct dirent *e = readdir( d ); e != NULL; e = readdir( d ) ) {
      if ( strcmp( e->d_name, "." ) == 0 || strcmp( e->d_name, ".." ) == 0 )
         continue;
      if ( !font_fieldOwnName( e->d_name ) ) {
         others++;
         continue;
      }
      struct stat st;
      if ( fstatat( fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW ) != 0 )
         continue; /* Gone meanwhile. */
      if ( !S_ISREG( st.st_mode ) ) {
         if ( odd++ == 0 )
            oddName = e->d_name;
         continue;
      }
      list.push_back( FieldFile{ st.st_mtim, (int64_t)st.st_size, e->d_name } );
   }
   closedir( d );
   if ( others > 0 && !ff_toldOf )
      LOG( _( "Glyph cache '%s' holds %d files that are not its own; they are left alone." ),
           ff_path, others );
   if ( odd > 0 && !ff_toldOf )
      WARN( _( "Glyph cache '%s': '%s' and %d more of its names are not regular files; "
               "they are left alone." ),
            ff_path, oddName.c_str(), odd - 1 );
   ff_toldOf = 1;
   return list;
}

/* Counts the folder's fields and removes the least recently used until it
 * holds at most keep_files files and keep_bytes bytes of them. */
static void font_fieldPrune( int64_t keep_files, int64_t keep_bytes )
{
   std::vector<FieldFile> list = font_fieldList();
   ff_files                    = (int64_t)list.size();
   ff_bytes                    = 0;
   for ( const FieldFile &f : list )
      ff_bytes += f.bytes;
   if ( ff_files <= keep_files && ff_bytes <= keep_bytes )
      return;
   std::sort( list.begin(), list.end(), []( const FieldFile &a, const FieldFile &b ) {
      if ( a.used.tv_sec != b.used.tv_sec )
         return a.used.tv_sec < b.used.tv_sec;
      return a.used.tv_nsec < b.used.tv_nsec;
   } );
   int     removed = 0;
   int64_t freed   = 0;
   for ( const FieldFile &f : list ) {
      if ( ff_files <= keep_files && ff_bytes <= keep_bytes )
         break;
      /* Still a file of its own: a name turned into something else since
       * it was listed is left, and so is a temporary file another run is
       * writing. */
      const char *name = f.name.c_str();
      struct stat st;
      int         gone = font_fieldIsTemp( name )
                              ? qfile_clearTempAt( ff_dir, name )
                              : fstatat( ff_dir, name, &st, AT_SYMLINK_NOFOLLOW ) == 0 &&
                                   S_ISREG( st.st_mode ) && unlinkat( ff_dir, name, 0 ) == 0;
      if ( !gone )
         continue;
      ff_files--;
      ff_bytes -= f.bytes;
      removed++;
      freed += f.bytes;
   }
   if ( removed > 0 )
      LOG( _( "Glyph cache '%s': removed the %d fields used longest ago (%ld bytes); it keeps "
              "%ld." ),
           ff_path, removed, (long)freed, (long)ff_files );
}

/* Whether a file of bytes more fits the bound, removing old fields down to
 * three quarters of it when it does not, and leaves the disk's reserve free. */
static int font_fieldAdmits( int64_t bytes )
{
   if ( bytes > font_fieldMaxBytes / 4 )
      return 0;
   if ( ff_files < 0 )
      font_fieldPrune( font_fieldMaxFiles, font_fieldMaxBytes );
   if ( ff_files + 1 > font_fieldMaxFiles || ff_bytes + bytes > font_fieldMaxBytes )
      font_fieldPrune( (int64_t)font_fieldMaxFiles * 3 / 4 - 1, font_fieldMaxBytes / 4 * 3 - bytes );
   if ( ff_files + 1 > font_fieldMaxFiles || ff_bytes + bytes > font_fieldMaxBytes )
      return 0;
   struct statvfs vfs;
   if ( fstatvfs( ff_dir, &vfs ) != 0 )
      return 0;
   return (int64_t)vfs.f_bavail * (int64_t)vfs.f_frsize - bytes >= scriptdir_diskReserve;
}

float *font_fieldLoad( const uint8_t key[16], int W, int H, double *vmax )
{
   char name[33];
   if ( W <= 0 || H <= 0 || font_fieldFolder() < 0 )
      return NULL;
   font_fieldName( name, key );
   /* Through the gate: a pipe planted under the name would hold the start. */
   int   fd = qfile_openAt( ff_dir, ff_path, name, O_RDONLY, 0, NULL );
   FILE *f  = ( fd >= 0 ) ? fdopen( fd, "rb" ) : NULL;
   if ( f == NULL ) {
      if ( fd >= 0 )
         close( fd );
      return NULL;
   }
   size_t  n      = (size_t)W * H;
   uint8_t head[FIELD_HEADER];
   float  *field  = (float *)malloc( n * sizeof( float ) );
   int     ok     = ( field != NULL ) && fread( head, 1, FIELD_HEADER, f ) == FIELD_HEADER &&
                    fread( field, sizeof( float ), n, f ) == n && fgetc( f ) == EOF;
   uint32_t version, fw, fh;
   double   m = 0.;
   if ( ok ) {
      memcpy( &version, head + 4, 4 );
      memcpy( &fw, head + 8, 4 );
      memcpy( &fh, head + 12, 4 );
      memcpy( &m, head + 16, 8 );
      ok = memcmp( head, FIELD_MAGIC, 4 ) == 0 && version == FIELD_VERSION &&
           fw == (uint32_t)W && fh == (uint32_t)H && memcmp( head + 24, key, 16 ) == 0 &&
           isfinite( m ) && m > 0.;
   }
   /* Every texel of a field lies in [0, 1]; anything else is damage. */
   for ( size_t i = 0; ok && i < n; i++ )
      ok = ( field[i] >= 0.f ) && ( field[i] <= 1.f );
   if ( ok )
      futimens( fileno( f ), NULL ); /* used now */
   fclose( f );
   if ( !ok ) {
      free( field );
      return NULL;
   }
   *vmax = m;
   return field;
}

void font_fieldStore( const uint8_t key[16], const float *field, int W, int H,
                      double vmax )
{
   char name[33], tmp[64];
   if ( W <= 0 || H <= 0 || font_fieldFolder() < 0 )
      return;
   font_fieldName( name, key );
   const int64_t bytes = FIELD_HEADER + (int64_t)W * H * (int64_t)sizeof( float );
   if ( !font_fieldAdmits( bytes ) )
      return;
   /* Written aside and renamed into place, so that another run never reads
    * a half-written file. */
   int fd = qfile_openTempAt( ff_dir, ff_path, name, tmp, sizeof( tmp ) );
   if ( fd < 0 )
      return;
   uint8_t        head[FIELD_HEADER];
   const uint32_t version = FIELD_VERSION, fw = (uint32_t)W, fh = (uint32_t)H;
   memcpy( head, FIELD_MAGIC, 4 );
   memcpy( head + 4, &version, 4 );
   memcpy( head + 8, &fw, 4 );
   memcpy( head + 12, &fh, 4 );
   memcpy( head + 16, &vmax, 8 );
   memcpy( head + 24, key, 16 );
   if ( qfile_writeAll( fd, head, FIELD_HEADER ) != 0 ||
        qfile_writeAll( fd, field, (size_t)W * H * sizeof( float ) ) != 0 ) {
      qfile_dropTempAt( ff_dir, fd, tmp );
      return;
   }
   if ( qfile_commitAt( ff_dir, ff_path, fd, tmp, name ) != 0 ) {
      WARN( "Cannot replace '%s/%s': %s", ff_path, name, qfile_why( errno ) );
      return;
   }
   ff_files++;
   ff_bytes += bytes;
}
