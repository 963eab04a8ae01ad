/*
 * Checks base64 in both directions: known pairs, malformed text that must be refused, line
 * breaking, and round trips. Two helpers wrap the C buffers in strings and free them, and decode
 * turns a refusal into "ERR" so that results can be compared as plain strings.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

#include "base64.h"
#include "testutil.h"

/* Decodes a text; "ERR" when it is refused. */
static std::string decode( const char *text )
{
   // Starts non-zero so that the check for 0 after a refusal proves the decoder wrote it.
   size_t len = 12345;
   char  *out = base64_decode_cstr( &len, text );
   if ( out == NULL ) {
      EXPECT_EQ( len, 0u );
      return "ERR";
   }
   // Built with the length because decoded data may contain zero bytes.
   std::string s( out, len );
   free( out );
   return s;
}

static std::string encode( const std::string &bytes )
{
   size_t len = 0;
   char  *out = base64_encode( &len, bytes.data(), bytes.size() );
   // Built without a length, so the size check also proves that the text is zero-terminated where
   // len says.
   std::string s( out );
   EXPECT_EQ( s.size(), len );
   free( out );
   return s;
}

TEST( Base64, Decode )
{
   struct {
      const char *text;
      std::string bytes;
   } cases[] = {
      { "QUJD", "ABC" },
      { "QQ==", "A" },
      { "QUI=", "AB" },
      { "QU JD", "ABC" },
      { "QUJD\nQUJD\r\n", "ABCABC" },
      { "QQ", "A" }, /* missing pads */
      { "QUI", "AB" },
      { "", "" },
      { "AAEC/w==", std::string( "\x00\x01\x02\xff", 4 ) },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( decode( c.text ), c.bytes ) << c.text;
}

TEST( Base64, MalformedInputIsAnError )
{
   // Pads may only complete a last group of four: "QUJD" is already full, so "QUJD=" is refused.
   const char *cases[] = {
      "====",       /* only pads: once a negative length */
      "=",          "QUJD=",   "QUJD==",   "QQ===", "Q===",
      "Q",          /* a lone character cannot hold a byte */
      "QUJDQ",      "QQ==QUJD", /* pad before the end */
      "QU*D",       /* a byte outside the alphabet */
      "QU\xc3\xa9JD", "QUJD\x01",
   };
   for ( const char *c : cases ) {
      LogCapture log;
      EXPECT_EQ( decode( c ), "ERR" ) << c;
      EXPECT_TRUE( log.contains( "Malformed base64 text." ) );
   }
   size_t len = 1;
   EXPECT_EQ( base64_decode_cstr( &len, NULL ), nullptr );
   EXPECT_EQ( len, 0u );
}

TEST( Base64, EncodeLinesAndPadding )
{
   EXPECT_EQ( encode( "" ), "" );
   EXPECT_EQ( encode( "A" ), "QQ==" );
   EXPECT_EQ( encode( "AB" ), "QUI=" );
   EXPECT_EQ( encode( "ABC" ), "QUJD" );

   // 57 bytes are 19 groups of three and give 76 characters, exactly one line. One byte more adds
   // a break and a padded group: 76 + 1 + 4 = 81.
   std::string e57 = encode( std::string( 57, 'x' ) );
   EXPECT_EQ( e57.size(), 76u );
   EXPECT_EQ( e57.find( '\n' ), std::string::npos );

   std::string e58 = encode( std::string( 58, 'x' ) );
   ASSERT_EQ( e58.size(), 81u );
   EXPECT_EQ( e58[76], '\n' );
   EXPECT_EQ( e58.substr( 79 ), "==" );

   std::string e114 = encode( std::string( 114, 'x' ) );
   EXPECT_EQ( e114.size(), 153u ); /* two full lines, one break between */
   EXPECT_NE( e114.back(), '\n' );
}

TEST( Base64, RoundTripEveryByte )
{
   std::string all;
   for ( int i = 0; i < 256; i++ )
      all += (char)i;
   // Since 37 leaves remainder 1 when divided by 3, the lengths run through all three padding
   // cases.
   for ( size_t n = 0; n <= all.size(); n += 37 ) {
      std::string part = all.substr( 0, n );
      std::string enc  = encode( part );
      EXPECT_EQ( decode( enc.c_str() ), part ) << n;
   }
}
