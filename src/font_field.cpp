/*
 * The disk cache of glyph distance fields: one file per field in the
 * user's cache directory, "glyphs/" and the key's digest in hex.
 *
 * File layout (little-endian, as written by this machine):
 *    "KVGF", version 1 (u32), W and H (u32), the largest distance (double),
 *    the 16-byte key, then W x H floats of the field.
 *
 * A script that measures text at ever new sizes files a new field for every
 * glyph, so the directory is bounded: this run counts its files and bytes
 * (read from the directory when it first files one), and a field that
 * would pass the bound first removes the least recently used ones.  A
 * field is used when it is filed or read, and its file's modification time
 * says when.  Nothing is filed into the disk's last free bytes, which are
 * the saved games' (scriptdir_diskReserve).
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

/* Whole run: the files and bytes of the directory as counted, -1 files
 * before the directory was first read. */
static int64_t ff_files = -1;
static int64_t ff_bytes = 0;

/* One file of the directory, as pruning sees it. */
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

/* The file of a key; 0 when the path does not fit. */
static int font_fieldPath( char *out, size_t n, const uint8_t key[16] )
{
   char hex[33];
   for ( int i = 0; i < 16; i++ )
      snprintf( &hex[2 * i], 3, "%02x", key[i] );
   return snprintf( out, n, "%sglyphs/%s", qfile_cachePath(), hex ) < (int)n;
}

/* The directory of the fields. */
static void font_fieldDir( char *out, size_t n )
{
   snprintf( out, n, "%sglyphs/", qfile_cachePath() );
}

/* The regular files of the directory (whatever their names: a field
 * half-written by a run that was killed counts as much as a whole one). */
static std::vector<FieldFile> font_fieldList( const char *dir )
{
   std::vector<FieldFile> list;
   DIR                   *d = opendir( dir );
   if ( d == NULL )
      return list;
   int fd = dirfd( d );
   for ( struct dirent *e = readdir( d ); e != NULL; e = readdir( d ) ) {
      struct stat st;
      if ( e->d_name[0] == '.' ||
           fstatat( fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW ) != 0 || !S_ISREG( st.st_mode ) )
         continue;
      list.push_back( FieldFile{ st.st_mtim, (int64_t)st.st_size, e->d_name } );
   }
   closedir( d );
   return list;
}

/* Counts the directory and removes its least recently used files until it
 * holds at most keep_files files and keep_bytes bytes. */
static void font_fieldPrune( const char *dir, int64_t keep_files, int64_t keep_bytes )
{
   std::vector<FieldFile> list = font_fieldList( dir );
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
   std::string path;
   for ( const FieldFile &f : list ) {
      if ( ff_files <= keep_files && ff_bytes <= keep_bytes )
         break;
      path = std::string( dir ) + f.name;
      if ( unlink( path.c_str() ) != 0 )
         continue;
      ff_files--;
      ff_bytes -= f.bytes;
   }
}

/* Whether a file of bytes more fits the bound, removing old fields down to
 * three quarters of it when it does not, and leaves the disk's reserve free. */
static int font_fieldAdmits( const char *dir, int64_t bytes )
{
   if ( bytes > font_fieldMaxBytes / 4 )
      return 0;
   if ( ff_files < 0 )
      font_fieldPrune( dir, font_fieldMaxFiles, font_fieldMaxBytes );
   if ( ff_files + 1 > font_fieldMaxFiles || ff_bytes + bytes > font_fieldMaxBytes )
      font_fieldPrune( dir, (int64_t)font_fieldMaxFiles * 3 / 4 - 1,
                       font_fieldMaxBytes / 4 * 3 - bytes );
   if ( ff_files + 1 > font_fieldMaxFiles || ff_bytes + bytes > font_fieldMaxBytes )
      return 0;
   struct statvfs vfs;
   if ( statvfs( dir, &vfs ) != 0 )
      return 0;
   return (int64_t)vfs.f_bavail * (int64_t)vfs.f_frsize - bytes >= scriptdir_diskReserve;
}

float *font_fieldLoad( const uint8_t key[16], int W, int H, double *vmax )
{
   char path[4096];
   if ( W <= 0 || H <= 0 || !font_fieldPath( path, sizeof( path ), key ) )
      return NULL;
   /* Through the gate: a pipe planted under the name would hold the start. */
   int   fd = qfile_open( path, O_RDONLY, 0 );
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
   fclose( f );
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
   if ( !ok ) {
      free( field );
      return NULL;
   }
   *vmax = m;
   utimensat( AT_FDCWD, path, NULL, AT_SYMLINK_NOFOLLOW ); /* used now */
   return field;
}

void font_fieldStore( const uint8_t key[16], const float *field, int W, int H,
                      double vmax )
{
   char path[4096], tmp[4200], dir[4096];
   if ( W <= 0 || H <= 0 || !font_fieldPath( path, sizeof( path ), key ) )
      return;
   font_fieldDir( dir, sizeof( dir ) );
   const int64_t bytes = FIELD_HEADER + (int64_t)W * H * (int64_t)sizeof( float );
   if ( mkpath( dir ) != 0 || !font_fieldAdmits( dir, bytes ) )
      return;
   /* Written aside and renamed into place, so that another run never reads
    * a half-written file. */
   int fd = qfile_openTemp( path, tmp, sizeof( tmp ) );
   if ( fd < 0 )
      return;
   FILE *f = fdopen( fd, "wb" );
   if ( f == NULL ) {
      close( fd );
      remove( tmp );
      return;
   }
   uint8_t        head[FIELD_HEADER];
   const uint32_t version = FIELD_VERSION, fw = (uint32_t)W, fh = (uint32_t)H;
   memcpy( head, FIELD_MAGIC, 4 );
   memcpy( head + 4, &version, 4 );
   memcpy( head + 8, &fw, 4 );
   memcpy( head + 12, &fh, 4 );
   memcpy( head + 16, &vmax, 8 );
   memcpy( head + 24, key, 16 );
   size_t n  = (size_t)W * H;
   int    ok = fwrite( head, 1, FIELD_HEADER, f ) == FIELD_HEADER &&
             fwrite( field, sizeof( float ), n, f ) == n;
   ok &= ( fclose( f ) == 0 );
   if ( !ok ) {
      remove( tmp );
      return;
   }
   if ( qfile_commit( tmp, path ) != 0 ) {
      WARN( "Cannot replace '%s': %s", path, qfile_why( errno ) );
      return;
   }
   ff_files++;
   ff_bytes += bytes;
}
