/*
 * Checks the MD5 code against known digests. Most texts go through a helper that runs init, append
 * and finish in pieces of a chosen size, and a second helper turns the 16 raw bytes into hex, so a
 * failure prints readable strings. The last test makes the calls itself, to reach lengths the
 * helper never passes on.
 */
#include <gtest/gtest.h>

#include <string>

#include "md5.h"

static std::string md5_hex( const uint8_t digest[16] )
{
   // 32 digits and the terminator. Each snprintf ends its pair with a NUL that the next pair
   // overwrites; the last one lands in hex[32].
   char hex[33];
   for ( int i = 0; i < 16; i++ )
      snprintf( &hex[2 * i], 3, "%02x", digest[i] );
   return hex;
}

/* Digest of the text, appended in pieces of the given size. */
static std::string md5_of( const std::string &s, size_t piece )
{
   md5_state_t st;
   uint8_t     digest[16];
   md5_init( &st );
   // The last piece is cut to what is left: 80 bytes in pieces of 63 go in as 63 and 17. An empty
   // text appends nothing; the piece must not be 0, or the loop would not advance.
   for ( size_t i = 0; i < s.size(); i += piece ) {
      size_t n = std::min( piece, s.size() - i );
      md5_append( &st, (const uint8_t *)s.data() + i, (int)n );
   }
   md5_finish( &st, digest );
   return md5_hex( digest );
}

TEST( Md5, Rfc1321TestSuite )
{
   struct {
      const char *text, *digest;
   } cases[] = {
      { "", "d41d8cd98f00b204e9800998ecf8427e" },
      { "a", "0cc175b9c0f1b6a831c399e269772661" },
      { "abc", "900150983cd24fb0d6963f7d28e17f72" },
      { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
      { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
      { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
        "d174ab98d277d9f5a5611c2c9f419d9f" },
      { "1234567890123456789012345678901234567890123456789012345678901234567890"
        "1234567890",
        "57edf4a22be3c955ac49da2e2107b67a" },
   };
   /* Whole, byte by byte, and in pieces that straddle block boundaries. */
   for ( const auto &c : cases )
      for ( size_t piece : { (size_t)1000, (size_t)1, (size_t)7, (size_t)63 } )
         EXPECT_EQ( md5_of( c.text, piece ), c.digest )
            << "\"" << c.text << "\" in pieces of " << piece;
}

TEST( Md5, PaddingBoundariesAndLongInput )
{
   /* 55, 56 and 64 bytes are where the padding spills into another block. */
   EXPECT_EQ( md5_of( std::string( 55, 'a' ), 1000 ), "ef1772b6dff9a122358552954ad0df65" );
   // Padding needs a marker byte and an 8-byte length: 55 + 9 fills one 64-byte block exactly, 56
   // + 9 does not fit.
   EXPECT_EQ( md5_of( std::string( 56, 'a' ), 1000 ), "3b0c8ac703f828b04c6c197006d17218" );
   EXPECT_EQ( md5_of( std::string( 64, 'a' ), 1000 ), "014842d480b571495a4a0363793f7367" );
   EXPECT_EQ( md5_of( std::string( 1000000, 'a' ), 4096 ), "7707d6ae4e027c70eea2a935c2296f21" );
}

TEST( Md5, NonPositiveLengthDoesNothing )
{
   md5_state_t st;
   uint8_t     digest[16];
   md5_init( &st );
   md5_append( &st, (const uint8_t *)"abc", 0 );
   md5_append( &st, (const uint8_t *)"abc", -5 );
   md5_finish( &st, digest );
   EXPECT_EQ( md5_hex( digest ), "d41d8cd98f00b204e9800998ecf8427e" );
}
