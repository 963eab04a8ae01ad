/*
 * MD5 message digest (RFC 1321).
 */
#include "md5.h"

#include <string.h>

// Computes an MD5 digest over input that may arrive in pieces of any size. md5_init must come
// first; md5_append then counts the bits and sends each full 64-byte block to md5_process, holding
// the remainder in buf. md5_finish pads through md5_append itself, which changes the state, so a
// new digest needs md5_init again.
static void md5_process( md5_state_t *pms, const uint8_t *data );

/* The sine-derived constants: floor(abs(sin(i + 1)) * 2^32). */
static const uint32_t md5_T[64] = {
   0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
   0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
   0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
   0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
   0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
   0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
   0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
   0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
   0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
   0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
   0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391 };

/* Rotation amounts, four per round group. */
static const int md5_S[4][4] = {
   { 7, 12, 17, 22 }, { 5, 9, 14, 20 }, { 4, 11, 16, 23 }, { 6, 10, 15, 21 } };

// n must lie between 1 and 31, since a shift by 32 is undefined; the table gives 4 to 23.
static inline uint32_t md5_rotl( uint32_t x, int n )
{
   return ( x << n ) | ( x >> ( 32 - n ) );
}

/* Runs the 64 steps over one 64-byte block. */
static void md5_process( md5_state_t *pms, const uint8_t *data )
{
   uint32_t X[16];
   // Words are assembled low byte first by shifts, so the host's byte order and the alignment of
   // data don't matter.
   for ( int i = 0; i < 16; i++ )
      X[i] = (uint32_t)data[4 * i] | ( (uint32_t)data[4 * i + 1] << 8 ) |
             ( (uint32_t)data[4 * i + 2] << 16 ) |
             ( (uint32_t)data[4 * i + 3] << 24 );

   uint32_t a = pms->abcd[0], b = pms->abcd[1], c = pms->abcd[2],
            d = pms->abcd[3];
   for ( int i = 0; i < 64; i++ ) {
      int      round = i / 16;
      uint32_t f;
      int      k;
      switch ( round ) {
      case 0:
         f = ( b & c ) | ( ~b & d );
         k = i;
         break;
      case 1:
         f = ( b & d ) | ( c & ~d );
         // Each round reads all 16 words in its own order: here i = 16 gives word 1 and i = 17
         // gives word 6.
         k = ( 5 * i + 1 ) % 16;
         break;
      case 2:
         f = b ^ c ^ d;
         k = ( 3 * i + 5 ) % 16;
         break;
      default:
         f = c ^ ( b | ~d );
         k = ( 7 * i ) % 16;
         break;
      }
      uint32_t t = d;
      d          = c;
      c          = b;
      // b still holds its old value here, and a is replaced only afterwards, so the sum uses the
      // registers from before this step.
      b          = b + md5_rotl( a + f + X[k] + md5_T[i], md5_S[round][i % 4] );
      a          = t;
   }
   pms->abcd[0] += a;
   pms->abcd[1] += b;
   pms->abcd[2] += c;
   pms->abcd[3] += d;
}

void md5_init( md5_state_t *pms )
{
   pms->count[0] = pms->count[1] = 0;
   pms->abcd[0]                  = 0x67452301;
   pms->abcd[1]                  = 0xefcdab89;
   pms->abcd[2]                  = 0x98badcfe;
   pms->abcd[3]                  = 0x10325476;
}

void md5_append( md5_state_t *pms, const uint8_t *data, int nbytes )
{
   if ( nbytes <= 0 )
      return;
   // Bytes already waiting in buf, read before the count is advanced below.
   size_t   offset = ( pms->count[0] >> 3 ) & 63;
   uint32_t nbits  = (uint32_t)nbytes << 3;

   /* The bit count is 64 bits wide in two words. */
   pms->count[1] += (uint32_t)nbytes >> 29;
   pms->count[0] += nbits;
   // An unsigned sum smaller than what was added has wrapped, so one is carried into the high
   // word.
   if ( pms->count[0] < nbits )
      pms->count[1]++;

   size_t left = (size_t)nbytes;
   if ( offset > 0 ) {
      // With 60 bytes waiting and 10 arriving, 4 complete the block and the other 6 end up at the
      // start of buf.
      size_t copy = ( offset + left > 64 ) ? 64 - offset : left;
      memcpy( pms->buf + offset, data, copy );
      if ( offset + copy < 64 )
         return;
      data += copy;
      left -= copy;
      md5_process( pms, pms->buf );
   }
   for ( ; left >= 64; data += 64, left -= 64 )
      md5_process( pms, data );
   if ( left > 0 )
      memcpy( pms->buf, data, left );
}

void md5_finish( md5_state_t *pms, uint8_t digest[16] )
{
   static const uint8_t pad[64] = { 0x80 };
   // The length is captured before padding, because md5_append counts the padding too.
   uint8_t              data[8];
   for ( int i = 0; i < 8; i++ )
      data[i] = (uint8_t)( pms->count[i >> 2] >> ( ( i & 3 ) << 3 ) );
   /* Pad to 56 bytes modulo 64, then append the length in bits. */
   md5_append( pms, pad, (int)( ( 55 - ( pms->count[0] >> 3 ) ) & 63 ) + 1 );
   // These 8 bytes fill the block exactly, so the last md5_process runs before abcd is read. A
   // 3-byte message gets 53 bytes of padding to reach 56; a 56-byte one gets 64 to reach 120.
   md5_append( pms, data, 8 );
   for ( int i = 0; i < 16; i++ )
      digest[i] = (uint8_t)( pms->abcd[i >> 2] >> ( ( i & 3 ) << 3 ) );
}
