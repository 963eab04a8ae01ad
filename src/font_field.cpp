/*
 * The disk cache of glyph distance fields: one file per field in the
 * user's cache directory, "glyphs/" and the key's digest in hex.
 *
 * File layout (little-endian, as written by this machine):
 *    "KVGF", version 1 (u32), W and H (u32), the largest distance (double),
 *    the 16-byte key, then W x H floats of the field.
 */
#include "font_field.h"

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "md5.h"
#include "qfile.h"

#define FIELD_MAGIC "KVGF"
#define FIELD_VERSION 1u
#define FIELD_HEADER ( 4 + 4 + 4 + 4 + 8 + 16 )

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

float *font_fieldLoad( const uint8_t key[16], int W, int H, double *vmax )
{
   char path[4096];
   if ( W <= 0 || H <= 0 || !font_fieldPath( path, sizeof( path ), key ) )
      return NULL;
   FILE *f = fopen( path, "rb" );
   if ( f == NULL )
      return NULL;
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
   return field;
}

void font_fieldStore( const uint8_t key[16], const float *field, int W, int H,
                      double vmax )
{
   char path[4096], tmp[4200], dir[4096];
   if ( W <= 0 || H <= 0 || !font_fieldPath( path, sizeof( path ), key ) )
      return;
   snprintf( dir, sizeof( dir ), "%sglyphs/", qfile_cachePath() );
   if ( mkpath( dir ) != 0 )
      return;
   /* Written aside and renamed into place, so that another run never reads
    * a half-written file. */
   snprintf( tmp, sizeof( tmp ), "%s.%ld.tmp", path, (long)getpid() );
   int fd = open( tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644 );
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
   if ( !ok || rename( tmp, path ) != 0 )
      remove( tmp );
}
