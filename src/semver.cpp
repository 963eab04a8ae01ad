/*
 * Semantic versions.
 */
#include "semver.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "log.h"

// Turns version texts into SemVer records and orders them. semver_parse cuts a text into numbers,
// pre-release and metadata; semver_compare weighs two records from the major number down and hands
// equal numbers to the pre-release helpers, while metadata takes no part. version_binary is the
// shared state: semver_initBinary has to fill it before qorv_versionCompare, which parses its text
// into a temporary record and compares the program's version with that.
SemVer version_binary; /* Whole run: the program's version. */

static int semver_parseNumber( const char *s, size_t len, int *out );
static int semver_isNumeric( const char *s, size_t len );
static int semver_compareIdent( const char *a, size_t alen, const char *b,
                                size_t blen );
static int semver_comparePre( const char *a, const char *b );

/* Reads a part of only decimal digits (empty means 0); -1 on anything else. */
static int semver_parseNumber( const char *s, size_t len, int *out )
{
   if ( len > 50 )
      return -1;
   // Wider than int, so one digit too many still fits before the check: 2147483647 passes,
   // 2147483648 is refused.
   long long v = 0;
   for ( size_t i = 0; i < len; i++ ) {
      if ( s[i] < '0' || s[i] > '9' )
         return -1;
      v = v * 10 + ( s[i] - '0' );
      /* A number that does not fit would wrap into a different version. */
      if ( v > INT_MAX )
         return -1;
   }
   *out = (int)v;
   return 0;
}

// The record is cleared without freeing, so it must own no texts on entry. On failure it is left
// cleared, with nothing to free.
int semver_parse( const char *txt, SemVer *sv )
{
   static const char allowed[] = "0123456789abcdefghijklmnopqrstuvwxyz"
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ.-+";
   memset( sv, 0, sizeof( SemVer ) );
   if ( txt == NULL || strlen( txt ) > 255 ||
        txt[strspn( txt, allowed )] != '\0' )
      return -1;

   char *buf = strdup( txt );
   // The "+" is cut first because metadata may itself hold a "-": "1.2.0-rc.1+b-7" gives metadata
   // "b-7", then pre-release "rc.1", and leaves "1.2.0".
   char *p   = strchr( buf, '+' );
   if ( p != NULL ) {
      sv->metadata = strdup( p + 1 );
      *p           = '\0';
   }
   p = strchr( buf, '-' );
   if ( p != NULL ) {
      sv->prerelease = strdup( p + 1 );
      *p             = '\0';
   }

   int *fields[] = { &sv->major, &sv->minor, &sv->patch };
   int  ret      = 0;
   p             = buf;
   for ( int i = 0; i < 4; i++ ) {
      size_t len = strcspn( p, "." );
      int    v   = 0;
      if ( semver_parseNumber( p, len, &v ) != 0 ) {
         ret = -1;
         break;
      }
      if ( i < 3 )
         *fields[i] = v;
      if ( p[len] == '\0' )
         break;
      p += len + 1;
   }
   free( buf );
   if ( ret != 0 )
      semver_free( sv );
   return ret;
}

void semver_free( SemVer *sv )
{
   free( sv->prerelease );
   free( sv->metadata );
   memset( sv, 0, sizeof( SemVer ) );
}

/* An identifier is numeric when it is non-empty and all decimal digits. */
static int semver_isNumeric( const char *s, size_t len )
{
   if ( len == 0 )
      return 0;
   for ( size_t i = 0; i < len; i++ )
      if ( s[i] < '0' || s[i] > '9' )
         return 0;
   return 1;
}

/* Compares two pre-release identifiers: -1, 0 or 1. */
static int semver_compareIdent( const char *a, size_t alen, const char *b,
                                size_t blen )
{
   int an = semver_isNumeric( a, alen );
   int bn = semver_isNumeric( b, blen );
   if ( an && bn ) {
      /* By value, without converting: leading zeros do not count and a
       * longer number is larger, whatever its size. */
      while ( alen > 1 && *a == '0' ) {
         a++;
         alen--;
      }
      while ( blen > 1 && *b == '0' ) {
         b++;
         blen--;
      }
      if ( alen != blen )
         return ( alen > blen ) ? 1 : -1;
      int c = memcmp( a, b, alen );
      return ( c > 0 ) - ( c < 0 );
   }
   // A numeric identifier ranks below one that is not: "7" comes before "rc".
   if ( an != bn )
      return an ? -1 : 1;
   int c = memcmp( a, b, ( alen < blen ) ? alen : blen );
   if ( c != 0 )
      return ( c > 0 ) ? 1 : -1;
   if ( alen != blen )
      return ( alen > blen ) ? 1 : -1;
   return 0;
}

/* Compares two dotted pre-release texts identifier by identifier. */
static int semver_comparePre( const char *a, const char *b )
{
   for ( ;; ) {
      size_t alen = strcspn( a, "." );
      size_t blen = strcspn( b, "." );
      int    c    = semver_compareIdent( a, alen, b, blen );
      if ( c != 0 )
         return c;
      int amore = ( a[alen] == '.' );
      int bmore = ( b[blen] == '.' );
      // All shared identifiers are equal here, so the text that goes on is higher: "rc" against
      // "rc.1" gives 0 - 1 = -1.
      if ( !amore || !bmore )
         return amore - bmore;
      a += alen + 1;
      b += blen + 1;
   }
}

// The first number that differs decides: 0.12.0 against 0.9.5 gives 2, and the patch is not looked
// at.
int semver_compare( const SemVer *a, const SemVer *b )
{
   if ( a->major != b->major )
      return ( a->major > b->major ) ? 3 : -3;
   if ( a->minor != b->minor )
      return ( a->minor > b->minor ) ? 2 : -2;
   if ( a->patch != b->patch )
      return ( a->patch > b->patch ) ? 1 : -1;
   /* A pre-release comes before its release. */
   if ( a->prerelease == NULL && b->prerelease == NULL )
      return 0;
   if ( a->prerelease == NULL )
      return 1;
   if ( b->prerelease == NULL )
      return -1;
   return semver_comparePre( a->prerelease, b->prerelease );
}

int semver_initBinary( void )
{
   // semver_parse overwrites the text pointers, so those of an earlier call must be freed first.
   semver_free( &version_binary );
   return semver_parse( KELVARAN_VERSION, &version_binary );
}

void semver_exitBinary( void )
{
   semver_free( &version_binary );
}

int qorv_versionCompare( const char *version )
{
   SemVer sv;
   if ( semver_parse( version, &sv ) != 0 ) {
      WARN( "Failed to parse version string '%s'!",
            ( version != NULL ) ? version : "(null)" );
      // The caller cannot tell this 0 from equal versions; only the warning marks the difference.
      return 0;
   }
   int ret = semver_compare( &version_binary, &sv );
   semver_free( &sv );
   return ret;
}
