/*
 * Checks the string helpers at their limits: bounded formatting and searching, credit amounts,
 * file names, byte order and UTF-8 stepping. The tests share no state; each fills its own buffer
 * and compares both the text and the returned length or offset. Expected strings are UTF-8 bytes,
 * so a length counts bytes and not characters.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

#include "qstring.h"
#include "testutil.h"

TEST( QString, ScnprintfStopsAtTheBufferEnd )
{
   char buf[4];
   // The result is the number of characters stored, 3, where snprintf would report the 5 it wanted
   // to write. That is what makes it usable as an offset for the next append.
   EXPECT_EQ( scnprintf( buf, sizeof( buf ), "%s", "hello" ), 3 );
   EXPECT_STREQ( buf, "hel" );
   EXPECT_EQ( scnprintf( buf, 0, "%s", "hello" ), 0 );

   /* Chained appends saturate instead of overrunning. */
   char big[8];
   int  l = 0;
   // l runs 2, 4, 6, then 7 as only one more character fits beside the terminator. The fifth call
   // has a size of 1 and adds nothing.
   for ( int i = 0; i < 5; i++ )
      l += scnprintf( &big[l], sizeof( big ) - l, "ab" );
   EXPECT_EQ( l, 7 );
   EXPECT_STREQ( big, "abababa" );
}

TEST( QString, CreditsThresholds )
{
   // The unit changes before rounding could show 1000 of the smaller one. With two decimals 999499
   // is still 999.50 k, while 999500 becomes 1.00 M; with none the change already comes at 950000.
   // Negative amounts are not scaled, and -1 decimals prints the plain number.
   static const struct {
      credits_t   credits;
      int         decimals;
      const char *want;
   } cases[] = {
      { 500, -1, "500\u00a0¢" },
      { 999, 2, "999.00\u00a0¢" },
      { 1000, 2, "1.00\u00a0k¢" },
      { 999499, 2, "999.50\u00a0k¢" },
      { 999500, 2, "1.00\u00a0M¢" },
      { 1500000, 2, "1.50\u00a0M¢" },
      { 999499999, 2, "999.50\u00a0M¢" },
      { 999500000, 2, "1.00\u00a0G¢" },
      { 2000000000000LL, 2, "2.00\u00a0T¢" },
      { 3000000000000000LL, 2, "3.00\u00a0P¢" },
      { 4000000000000000000LL, 2, "4.00\u00a0E¢" },
      { -5000000, 2, "-5000000.00\u00a0¢" },
      /* With fewer decimals the next unit starts earlier: never "1000 k". */
      { 949999, 0, "950\u00a0k¢" },
      { 950000, 0, "1\u00a0M¢" },
      { 999600, 0, "1\u00a0M¢" },
      { 994999, 1, "995.0\u00a0k¢" },
      { 999950, 1, "1.0\u00a0M¢" },
      { 1234567, 2, "1.23\u00a0M¢" },
      /* A script may ask for any number of decimals: no more than the
       * largest unit's digits are shown (the formatter would build them all). */
      { 1500000, 2000000000, "1.500000000000000000\u00a0M¢" },
   };
   for ( const auto &c : cases ) {
      char buf[ECON_CRED_STRLEN];
      credits2str( buf, c.credits, c.decimals );
      EXPECT_STREQ( buf, c.want ) << c.credits;
   }
}

TEST( QString, PriceMarksWhatCannotBePaid )
{
   char buf[ECON_CRED_STRLEN];
   // The marks around the amount count towards the returned length.
   int  l = price2str( buf, 1000, 999, 2 );
   EXPECT_STREQ( buf, "#X* 1.00\u00a0k¢#0" );
   EXPECT_EQ( l, (int)strlen( buf ) );
   // Holding exactly the price is enough, so no marks are added.
   l = price2str( buf, 1000, 1000, 2 );
   EXPECT_STREQ( buf, "1.00\u00a0k¢" );
   EXPECT_EQ( l, (int)strlen( buf ) );
}

TEST( QString, FileNames )
{
   // A replaced byte becomes '!' and its hex code, so '/' turns into "!2f". The dot is replaced as
   // well, while spaces and the other punctuation listed here pass unchanged.
   static const struct {
      const char *name;
      const char *want;
   } cases[] = {
      { "Jo Doe", "Jo Doe" },
      { "a/b", "a!2fb" },
      { "x.y", "x!2ey" },
      { "#$%&'()+,-;=@[]^_`{}~", "#$%&'()+,-;=@[]^_`{}~" },
      { "?*:", "!3f!2a!3a" },
      { "\xc3\xa9", "!ffffffc3!ffffffa9" },
   };
   for ( const auto &c : cases ) {
      char buf[STRMAX];
      int  l = str2filename( buf, c.name );
      EXPECT_STREQ( buf, c.want );
      EXPECT_EQ( l, (int)strlen( c.want ) );
   }
   /* A long name is cut at the buffer's end. */
   std::string long_name( STRMAX, '/' );
   char        buf[STRMAX];
   // Fully escaped, the name would need three times STRMAX characters. The result is the length
   // stored, not the length wanted.
   EXPECT_EQ( str2filename( buf, long_name.c_str() ), STRMAX - 1 );
   EXPECT_EQ( strlen( buf ), (size_t)STRMAX - 1 );
}

TEST( QString, BoundedSearch )
{
   // The text holds a terminator in the middle, and the search goes on past it up to the given
   // length. "efg" fills bytes 5 to 7, so it is found within 8 bytes but not within 7. An empty
   // needle finds nothing, unlike with strstr.
   const char text[] = "abc\0defg";
   EXPECT_EQ( strnstr( text, "def", 7 ), &text[4] );
   EXPECT_EQ( strnstr( text, "efg", 7 ), nullptr );
   EXPECT_EQ( strnstr( text, "efg", 8 ), &text[5] );
   EXPECT_EQ( strnstr( text, "", 8 ), nullptr );
   EXPECT_EQ( strnstr( text, "abcd", 3 ), nullptr );
   EXPECT_EQ( strnstr( text, "abc", 3 ), &text[0] );
}

TEST( QString, SortByBytes )
{
   // Upper case sorts before lower case, and the lead byte 0xc3 must compare as unsigned to land
   // after the ASCII letters.
   const char *names[] = { "b", "B", "a", "\xc3\xa9", "ab" };
   qsort( names, 5, sizeof( names[0] ), strsort );
   EXPECT_STREQ( names[0], "B" );
   EXPECT_STREQ( names[1], "a" );
   EXPECT_STREQ( names[2], "ab" );
   EXPECT_STREQ( names[3], "b" );
   EXPECT_STREQ( names[4], "\xc3\xa9" );
}

TEST( QString, Utf8Stepping )
{
   // The literal is split because a 'b' straight after \xac would be read as another hex digit.
   const char *s = "a\xe2\x82\xac"
                   "b"; /* a, euro sign, b */
   // Characters start at offsets 0, 1 and 4, and the terminator is at 5.
   size_t      i = 0;
   u8_inc( s, &i );
   EXPECT_EQ( i, 1u );
   u8_inc( s, &i );
   EXPECT_EQ( i, 4u );
   u8_dec( s, &i );
   EXPECT_EQ( i, 1u );
   u8_dec( s, &i );
   EXPECT_EQ( i, 0u );

   i = 0;
   EXPECT_EQ( u8_nextchar( s, &i ), (uint32_t)'a' );
   EXPECT_EQ( u8_nextchar( s, &i ), 0x20ACu );
   EXPECT_EQ( u8_nextchar( s, &i ), (uint32_t)'b' );
   EXPECT_EQ( u8_nextchar( s, &i ), 0u );
   // Reading the terminator returned 0 without moving the offset past it.
   EXPECT_EQ( i, 5u );
   // In C++ an assignment yields the variable itself, so this resets i and passes its address in
   // one go.
   EXPECT_EQ( u8_nextchar( "\xf0\x9f\x9a\x80", &( i = 0 ) ), 0x1F680u );
}

/* Malformed input, held in exactly-sized heap blocks so that the sanitizer
 * sees any read past the terminator or before the start. */
TEST( QString, Utf8MalformedStaysInsideTheText )
{
   static const char *texts[] = {
      "\x80\x80\x80\x80\x80\x80\x80\x80\x80", /* only continuation bytes */
      "\xe2\x82",                             /* truncated sequence */
      "\xf0",                                 /* lone lead byte */
      "a\xbf\xbf\xbf\xbf\xbf\xbf",            /* long run after ASCII */
      "",
   };
   for ( const char *t : texts ) {
      size_t len  = strlen( t );
      char  *heap = (char *)malloc( len + 1 );
      memcpy( heap, t, len + 1 );

      size_t i = 0, steps = 0;
      // The bound of 64 turns a decoder that fails to advance into a test failure instead of an
      // endless loop.
      while ( u8_nextchar( heap, &i ) != 0 )
         ASSERT_LT( ++steps, 64u );
      EXPECT_EQ( i, len );
      EXPECT_EQ( u8_nextchar( heap, &i ), 0u );
      EXPECT_EQ( i, len );

      i = 0;
      // Twenty steps are more than the longest text has bytes, so the surplus ones must stay at
      // the terminator, and below at the start.
      for ( int k = 0; k < 20; k++ )
         u8_inc( heap, &i );
      EXPECT_EQ( i, len );
      for ( int k = 0; k < 20; k++ )
         u8_dec( heap, &i );
      EXPECT_EQ( i, 0u );
      free( heap );
   }
}

TEST( QString, Utf8Encoding )
{
   // 0x10FFFF is the last valid code point; the one after it produces no bytes.
   static const struct {
      uint32_t    ch;
      const char *want;
   } cases[] = {
      { 'A', "A" },
      { 0xE9, "\xc3\xa9" },
      { 0x20AC, "\xe2\x82\xac" },
      { 0x10FFFF, "\xf4\x8f\xbf\xbf" },
      { 0x110000, "" },
   };
   for ( const auto &c : cases ) {
      char buf[8] = { 0 };
      int  n      = u8_toutf8( buf, sizeof( buf ), c.ch );
      EXPECT_EQ( n, (int)strlen( c.want ) );
      EXPECT_EQ( std::string( buf, n ), c.want );
   }
   char buf[2] = { 'x', 'y' };
   // The euro sign needs three bytes. With room for two, nothing is written, rather than a broken
   // sequence.
   EXPECT_EQ( u8_toutf8( buf, 2, 0x20AC ), 0 );
   EXPECT_EQ( buf[0], 'x' );
}
