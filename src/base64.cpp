/*
 * Base64 (standard alphabet).
 */
#include "base64.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "log.h"

static const char b64_alphabet[] =
   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* Classes of input bytes other than alphabet values 0..63. */
#define B64_PAD 64   /* "=" */
#define B64_SKIP 65  /* Blanks and line breaks, as written between lines. */
#define B64_BAD 66   /* Anything else. */

static int b64_class( unsigned char c );

/* The value or class of one input byte (looked up as unsigned). */
static int b64_class( unsigned char c )
{
   if ( c >= 'A' && c <= 'Z' )
      return c - 'A';
   if ( c >= 'a' && c <= 'z' )
      return c - 'a' + 26;
   if ( c >= '0' && c <= '9' )
      return c - '0' + 52;
   if ( c == '+' )
      return 62;
   if ( c == '/' )
      return 63;
   if ( c == '=' )
      return B64_PAD;
   if ( c == ' ' || c == '\t' || c == '\n' || c == '\r' )
      return B64_SKIP;
   return B64_BAD;
}

char *base64_encode( size_t *len, const char *src, size_t sz )
{
   const unsigned char *in     = (const unsigned char *)src;
   size_t               groups = ( sz + 2 ) / 3;
   size_t               chars  = 4 * groups;
   char                *out    = (char *)malloc( chars + chars / 76 + 1 );
   size_t               n      = 0;
   for ( size_t g = 0; g < groups; g++ ) {
      size_t   i    = 3 * g;
      size_t   have = ( sz - i < 3 ) ? sz - i : 3;
      uint32_t v    = (uint32_t)in[i] << 16;
      if ( have > 1 )
         v |= (uint32_t)in[i + 1] << 8;
      if ( have > 2 )
         v |= in[i + 2];
      /* A line break after every 76 characters, but never at the end. */
      if ( g > 0 && g % 19 == 0 )
         out[n++] = '\n';
      out[n++] = b64_alphabet[( v >> 18 ) & 63];
      out[n++] = b64_alphabet[( v >> 12 ) & 63];
      out[n++] = ( have > 1 ) ? b64_alphabet[( v >> 6 ) & 63] : '=';
      out[n++] = ( have > 2 ) ? b64_alphabet[v & 63] : '=';
   }
   out[n] = '\0';
   if ( len != NULL )
      *len = n;
   return out;
}

/*
 * Blanks and line breaks are skipped; "=" may only close the text, making
 * up its last group of four; any other byte, a pad anywhere else or a
 * lone character in the last group is malformed.  A last group without
 * its pads is accepted and gives as many bytes as its characters hold.
 */
char *base64_decode( size_t *len, const char *src, size_t sz )
{
   const unsigned char *in   = (const unsigned char *)src;
   char                *out  = (char *)malloc( sz / 4 * 3 + 3 );
   size_t               n    = 0;
   uint32_t             v    = 0;
   int                  have = 0; /* Characters in the current group. */
   int                  pads = 0;
   for ( size_t i = 0; i < sz; i++ ) {
      int c = b64_class( in[i] );
      if ( c == B64_SKIP )
         continue;
      if ( c == B64_BAD || ( c != B64_PAD && pads > 0 ) )
         goto malformed;
      if ( c == B64_PAD ) {
         pads++;
         continue;
      }
      v = ( v << 6 ) | (uint32_t)c;
      if ( ++have == 4 ) {
         out[n++] = (char)( v >> 16 );
         out[n++] = (char)( v >> 8 );
         out[n++] = (char)v;
         v        = 0;
         have     = 0;
      }
   }
   if ( have == 1 || ( pads > 0 && ( have == 0 || have + pads != 4 ) ) )
      goto malformed;
   if ( have > 0 ) {
      v <<= 6 * ( 4 - have );
      out[n++] = (char)( v >> 16 );
      if ( have == 3 )
         out[n++] = (char)( v >> 8 );
   }
   out[n] = '\0';
   if ( len != NULL )
      *len = n;
   return out;

malformed:
   WARN( "Malformed base64 text." );
   free( out );
   if ( len != NULL )
      *len = 0;
   return NULL;
}

char *base64_decode_cstr( size_t *len, const char *src )
{
   if ( src == NULL ) {
      if ( len != NULL )
         *len = 0;
      return NULL;
   }
   return base64_decode( len, src, strlen( src ) );
}
