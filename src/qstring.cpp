/*
 * String helpers.
 */
#include "qstring.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "log.h"

int scnprintf( char *buf, size_t size, const char *fmt, ... )
{
   if ( size == 0 )
      return 0;
   va_list ap;
   va_start( ap, fmt );
   int n = vsnprintf( buf, size, fmt, ap );
   va_end( ap );
   if ( n < 0 ) {
      buf[0] = '\0';
      return 0;
   }
   return ( (size_t)n >= size ) ? (int)( size - 1 ) : n;
}

void credits2str( char *str, credits_t credits, int decimals )
{
   /* A unit is used from the first amount that would round to 1 of it at
    * these decimals, so no amount ever prints as 1000 of the unit below. */
   static const struct {
      int         exp;
      const char *fmt;
   } units[] = {
      { 18, N_( "%.*f\u00a0E¢" ) }, { 15, N_( "%.*f\u00a0P¢" ) }, { 12, N_( "%.*f\u00a0T¢" ) },
      { 9, N_( "%.*f\u00a0G¢" ) },  { 6, N_( "%.*f\u00a0M¢" ) },  { 3, N_( "%.*f\u00a0k¢" ) },
   };
   if ( decimals < 0 ) {
      scnprintf( str, ECON_CRED_STRLEN, _( "%.*f\u00a0¢" ), 0, (double)credits );
      return;
   }
   /* No amount has more decimals than its largest unit has digits: more
    * would only have the formatter build a number that long (a script may
    * ask for a billion). */
   if ( decimals > units[0].exp )
      decimals = units[0].exp;
   for ( size_t i = 0; i < sizeof( units ) / sizeof( units[0] ); i++ ) {
      credits_t unit = 1, half = 0;
      for ( int k = 0; k < units[i].exp; k++ )
         unit *= 10;
      if ( units[i].exp - 2 - decimals >= 0 ) {
         half = 5;
         for ( int k = 0; k < units[i].exp - 2 - decimals; k++ )
            half *= 10;
      }
      if ( credits >= unit - half ) {
         scnprintf( str, ECON_CRED_STRLEN, _( units[i].fmt ), decimals,
                    (double)credits / (double)unit );
         return;
      }
   }
   scnprintf( str, ECON_CRED_STRLEN, _( "%.*f\u00a0¢" ), decimals,
              (double)credits );
}

int price2str( char *str, credits_t price, credits_t credits, int decimals )
{
   credits2str( str, price, decimals );
   if ( credits >= price )
      return strlen( str );

   char buf[ECON_CRED_STRLEN];
   memcpy( buf, str, ECON_CRED_STRLEN );
   int n = snprintf( str, ECON_CRED_STRLEN, "#X* %s#0", buf );
   if ( n < 0 ) {
      WARNR( "Error writing %f credits.", (double)price );
      str[0] = '\0';
      return 0;
   }
   if ( n >= ECON_CRED_STRLEN ) {
      WARNR( "Credits output was truncated: %s", str );
      return ECON_CRED_STRLEN - 1;
   }
   return n;
}

/* The safe form of a name; with keep_utf8, bytes of 0x80 and above stay as they are. */
static int str2filenameForm( char out[STRMAX], const char *name, int keep_utf8 )
{
   const size_t      len    = STRMAX;
   static const char safe[] = " #$%&'()+,-;=@[]^_`{}~";
   size_t            l      = 0;
   for ( const char *p = name; *p != '\0' && l + 1 < len; p++ ) {
      unsigned char c = (unsigned char)*p;
      if ( ( c >= '0' && c <= '9' ) || ( c >= 'A' && c <= 'Z' ) ||
           ( c >= 'a' && c <= 'z' ) || strchr( safe, c ) != NULL ||
           ( keep_utf8 && c >= 0x80 ) ) {
         out[l++] = c;
         out[l]   = '\0';
      } else
         /* The byte is formatted as a signed char, so bytes of 0x80 and
          * above widen to eight hex digits; saved games are named by it. */
         l += scnprintf( &out[l], len - l, "!%02x", (int)(signed char)c );
   }
   out[l] = '\0';
   return l;
}

int str2filename( char out[STRMAX], const char *name )
{
   return str2filenameForm( out, name, 0 );
}

int str2filenameUtf8( char out[STRMAX], const char *name )
{
   return str2filenameForm( out, name, 1 );
}

char *strnstr( const char *haystack, const char *needle, size_t n )
{
   size_t nlen = strlen( needle );
   if ( nlen == 0 || nlen > n )
      return NULL;
   for ( size_t i = 0; i + nlen <= n; i++ )
      if ( haystack[i] == needle[0] &&
           memcmp( &haystack[i], needle, nlen ) == 0 )
         return (char *)&haystack[i];
   return NULL;
}

int strsort( const void *p1, const void *p2 )
{
   return strcmp( *(const char *const *)p1, *(const char *const *)p2 );
}

/* A byte of the form 10xxxxxx continues a multi-byte character. */
static inline int u8_isCont( unsigned char c )
{
   return ( c & 0xC0 ) == 0x80;
}

void u8_inc( const char *s, size_t *i )
{
   if ( s[*i] == '\0' )
      return;
   ( *i )++;
   /* The terminator is not a continuation byte, so this stops at the end. */
   for ( int k = 0; k < 3 && u8_isCont( (unsigned char)s[*i] ); k++ )
      ( *i )++;
}

size_t u8_strlen( const char *s )
{
   size_t n = 0;
   for ( size_t i = 0; s[i] != '\0'; u8_inc( s, &i ) )
      n++;
   return n;
}

void u8_truncate( char *s, size_t n )
{
   size_t i = 0;
   for ( size_t k = 0; k < n && s[i] != '\0'; k++ )
      u8_inc( s, &i );
   s[i] = '\0';
}

void u8_dec( const char *s, size_t *i )
{
   if ( *i == 0 )
      return;
   ( *i )--;
   for ( int k = 0; k < 3 && *i > 0 && u8_isCont( (unsigned char)s[*i] );
         k++ )
      ( *i )--;
}

uint32_t u8_nextchar( const char *s, size_t *i )
{
   /* What the continuation markers of a sequence of n bytes add to the sum. */
   static const uint32_t offsetsFromUTF8[4] = { 0x00000000UL, 0x00003080UL,
                                                0x000E2080UL, 0x03C82080UL };
   unsigned char         c = (unsigned char)s[*i];
   if ( c == '\0' )
      return 0;
   uint32_t ch = c;
   int      sz = 1;
   ( *i )++;
   /* At most three continuation bytes: a longer run starts a new character. */
   while ( sz < 4 && u8_isCont( (unsigned char)s[*i] ) ) {
      ch = ( ch << 6 ) + (unsigned char)s[*i];
      ( *i )++;
      sz++;
   }
   return ch - offsetsFromUTF8[sz - 1];
}

int u8_toutf8( char *dest, size_t sz, uint32_t ch )
{
   int n;
   if ( ch < 0x80 )
      n = 1;
   else if ( ch < 0x800 )
      n = 2;
   else if ( ch < 0x10000 )
      n = 3;
   else if ( ch < 0x110000 )
      n = 4;
   else
      return 0;
   if ( (size_t)n > sz )
      return 0;
   static const unsigned char lead[5] = { 0, 0x00, 0xC0, 0xE0, 0xF0 };
   for ( int k = n - 1; k > 0; k-- ) {
      dest[k] = (char)( 0x80 | ( ch & 0x3F ) );
      ch >>= 6;
   }
   dest[0] = (char)( lead[n] | ch );
   return n;
}
