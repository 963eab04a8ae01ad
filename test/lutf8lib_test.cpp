/*
 * Checks a Lua UTF-8 module from the script side, by running short Lua chunks and comparing their
 * results as text, and checks its character tables directly from C++. Each fixture test gets a
 * fresh interpreter with the module opened and hands a list of cases to check, which passes each
 * chunk to run and compares the texts that come back. The cases of one test share that
 * interpreter, so run puts the Lua stack back to its old height after each chunk. The table test
 * needs no interpreter and reads the arrays at their compile-time size.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lutf8lib.h"
#include "lutf8lib_tables.h"

/*
 * Each case runs a Lua chunk against a state holding only the standard
 * libraries and the utf8 module, and compares everything it returns
 * (numbers, strings, booleans and nil written out) or, for a case whose
 * expectation starts with "!", the error text it raises.
 *
 * The state allocates through malloc so that the sanitizers see the exact
 * bounds of every Lua string: a read past a text's terminating zero byte is
 * caught.
 */
namespace {

// In a Lua return list the last call gives all its results and the earlier ones are cut to one. A
// chunk that returns two failing or multi-valued calls therefore has fewer texts in want than the
// calls would give alone.
struct Case {
   // Doubled backslashes leave the \xNN for Lua to decode, so even a zero byte can be written in
   // this zero-terminated text.
   const char              *code;
   // An empty list means the chunk returns nothing, which differs from { "nil" }, one nil value.
   // Single backslashes are decoded by the C++ compiler, whose hex escapes take as many hex digits
   // as follow; literals such as "\x81" "e" are split so that the e is not taken into the escape.
   std::vector<std::string> want;
};

// Follows the lua_Alloc contract: a null ptr asks for a new block, which realloc handles like
// malloc, and a null result reports failure with the old block left intact. osize is not needed,
// since malloc keeps track of block sizes itself.
void *malloc_alloc( void *ud, void *ptr, size_t osize, size_t nsize )
{
   // Lua asks for size zero to free a block and expects NULL back. What realloc does with size
   // zero depends on the implementation, so the block is freed explicitly; free accepts a null
   // ptr.
   if ( nsize == 0 ) {
      free( ptr );
      return NULL;
   }
   return realloc( ptr, nsize );
}

// GoogleTest builds a new fixture object for each test, so globals or library changes made by a
// chunk last until the end of its test and do not reach the next one.
class Utf8 : public ::testing::Test {
protected:
   lua_State *L = nullptr;

   void SetUp( void ) override
   {
      // lua_newstate is the call that takes an allocator; luaL_newstate would bring its own. It
      // sets no panic function, so an error outside a protected call ends the process, which is
      // why run goes through lua_pcall.
      L = lua_newstate( malloc_alloc, NULL );
      ASSERT_NE( L, nullptr );
      luaL_openlibs( L );
      // Called as a plain C function, so its result lands on this stack and is dropped by the pop.
      // The chunks reach the module through the global name utf8 instead.
      luaopen_utf8( L );
      lua_pop( L, 1 );
   }
   // Closing the state hands its blocks back through malloc_alloc, so memory still held afterwards
   // shows up as a leak.
   void TearDown( void ) override { lua_close( L ); }

   /* Results of the chunk as texts, or one text "!message" on error. */
   std::vector<std::string> run( const char *code )
   {
      std::vector<std::string> out;
      // Results are the slots above this height, so a chunk that returns nothing yields an empty
      // vector.
      int                      base = lua_gettop( L );
      // A failed load and a failed call both leave one message on top, so one branch serves both,
      // and the short circuit keeps lua_pcall from running when there is no compiled chunk.
      // LUA_MULTRET keeps all results instead of a fixed number. The message is read as a C
      // string, so a chunk must raise a string or a number.
      if ( luaL_loadstring( L, code ) != 0 || lua_pcall( L, 0, LUA_MULTRET, 0 ) != 0 ) {
         out.push_back( std::string( "!" ) + lua_tostring( L, -1 ) );
         lua_settop( L, base );
         return out;
      }
      for ( int i = base + 1; i <= lua_gettop( L ); i++ ) {
         // Type is lost in the text: the number 1 and the string "1" both come out as "1", and nil
         // looks like the string "nil". A case that must tell them apart has to compare inside Lua
         // and return the boolean.
         switch ( lua_type( L, i ) ) {
         case LUA_TNIL:
            out.push_back( "nil" );
            break;
         case LUA_TBOOLEAN:
            out.push_back( lua_toboolean( L, i ) ? "true" : "false" );
            break;
         case LUA_TNUMBER:
         // The braces keep len and s out of the scope of the default label, since C++ forbids
         // jumping past an initialised variable. The length is passed on because a result can hold
         // a zero byte, as the %z case does.
         case LUA_TSTRING: {
            size_t      len;
            const char *s = lua_tolstring( L, i, &len );
            out.push_back( std::string( s, len ) );
            break;
         }
         default:
            // Other values, such as tables and functions, are reduced to their type name.
            out.push_back( luaL_typename( L, i ) );
         }
      }
      // Without this the results would pile up on the stack from case to case.
      lua_settop( L, base );
      return out;
   }

   // EXPECT failures let the loop go on to the next case. The ASSERT leaves this function, so the
   // remaining cases of that list are skipped, while the test body that called it continues.
   void check( const std::vector<Case> &cases )
   {
      for ( const Case &c : cases ) {
         std::vector<std::string> got = run( c.code );
         // The size test comes first because an empty want has no first element. An empty text is
         // fine: index 0 of an empty std::string reads as a zero character, so { "" } takes the
         // comparison branch.
         if ( c.want.size() == 1 && c.want[0][0] == '!' ) {
            // Guards the indexing of got[0] below against a chunk that returned nothing.
            ASSERT_EQ( got.size(), 1u ) << c.code;
            // Tells a raised error from a chunk that merely returned a text with the same words.
            EXPECT_EQ( got[0][0], '!' ) << c.code << " returned " << got[0];
            // A substring search is used because Lua puts the chunk name and line before the
            // message. substr(1) drops the "!" marker.
            EXPECT_NE( got[0].find( c.want[0].substr( 1 ) ), std::string::npos )
               << c.code << "\n  raised " << got[0] << "\n  wanted " << c.want[0];
         } else
            EXPECT_EQ( got, c.want ) << c.code;
      }
   }
};

// The 25 counts every key of the module table, the charpattern string included, so adding or
// removing a function means changing it.
TEST_F( Utf8, ModuleTable )
{
   // The gmatch here is the one from Lua's string library. The three characters take 1, 2 and 3
   // bytes, hence "1,2,3"; this source must be kept in UTF-8 for that to hold.
   check( {
      { "local n = 0 for _ in pairs(utf8) do n = n + 1 end return n", { "25" } },
      { "return utf8 == require('utf8'), #utf8.charpattern", { "true", "16" } },
      /* charpattern cuts UTF-8 with the byte-based library. */
      { "local t = {} for c in ('aé漢'):gmatch(utf8.charpattern) do t[#t+1] = #c end "
        "return table.concat(t, ',')",
        { "1,2,3" } },
   } );
}

// len, codepoint and codes take and report byte positions. On bad text len returns nil and the
// byte where the bad sequence starts, 3 for 'ab\xE2\x82', whereas codepoint and codes raise an
// error.
TEST_F( Utf8, StrictAndLaxDecoding )
{
   // ED A0 80 carries the bits D, 20 and 00, giving 0xD800 = 55296; the lax codes loop adds the 97
   // of 'a' and gets 55393. Lax len agrees with counting the bytes that are not continuation
   // bytes: C0 80 gives 1 and 80 80 'a' gives 1, although lax codes still rejects C0 80. codepoint
   // returns each character as a separate value, so very long slices are refused: 7000 pass and
   // 9000 raise. Start position 4 in 'abc', one past the end, is valid and 5 is not.
   check( {
      /* Overlong NUL. */
      { "return utf8.len('\\xC0\\x80')", { "nil", "1" } },
      { "return utf8.len('\\xC0\\x80', 1, -1, true)", { "1" } },
      /* A surrogate passes only laxly. */
      { "return utf8.codepoint('\\xED\\xA0\\x80')", { "!invalid UTF-8 code" } },
      { "return utf8.codepoint('\\xED\\xA0\\x80', 1, 1, true)", { "55296" } },
      { "return utf8.len('\\xED\\xA0\\x80')", { "nil", "1" } },
      /* Above U+10FFFF: 4-, 5- and 6-byte forms decode laxly. */
      { "return utf8.codepoint('\\xF4\\x90\\x80\\x80', 1, 1, true)", { "1114112" } },
      { "return utf8.codepoint('\\xF4\\x90\\x80\\x80')", { "!invalid UTF-8 code" } },
      { "return utf8.codepoint('\\xFD\\xBF\\xBF\\xBF\\xBF\\xBF', 1, 1, true)", { "2147483647" } },
      { "return utf8.codepoint('\\xF8\\x88\\x80\\x80\\x80', 1, 1, true)", { "2097152" } },
      /* Overlong 5-byte form, 7-byte lead, stray continuation, cut sequence. */
      { "return utf8.codepoint('\\xF8\\x80\\x80\\x80\\x80', 1, 1, true)", { "!invalid UTF-8 code" } },
      { "return utf8.codepoint('\\xFE\\x80', 1, 1, true)", { "!invalid UTF-8 code" } },
      { "return utf8.codepoint('\\x80', 1, 1, true)", { "!invalid UTF-8 code" } },
      { "return utf8.codepoint('a\\xE2\\x82', 1, -1, true)", { "!invalid UTF-8 code" } },
      { "return utf8.len('ab\\xE2\\x82')", { "nil", "3" } },
      { "return utf8.len('a\\xE2\\x82\\xACb')", { "3" } },
      { "return utf8.codepoint('h\\xC3\\xA9', 1, -1)", { "104", "233" } },
      { "return utf8.codepoint('abc', 3, 2)", {} },
      { "return select('#', utf8.codepoint(string.rep('a', 7000), 1, -1))", { "7000" } },
      { "return utf8.codepoint(string.rep('a', 9000), 1, -1)", { "!string slice too long" } },
      { "return utf8.byte(string.rep('a', 9000), 1, -1)", { "!string slice too long" } },
      { "return utf8.codepoint('abc', 0)", { "!out of range" } },
      { "return utf8.codepoint('abc', 1, 4)", { "!out of range" } },
      { "return utf8.len('abc', 5)", { "!initial position out of string" } },
      { "return utf8.len('abc', 1, 4)", { "!final position out of string" } },
      { "return utf8.len('abc', 3, 2), utf8.len('abc', 4)", { "0", "0" } },
      { "return utf8.len('\\x80\\x80a', 1, -1, true)", { "1" } },
      /* The strict iterator rejects what the lax one passes. */
      { "local t = {} for p, c in utf8.codes('a\\xC3\\xA9b') do t[#t+1] = p .. ':' .. c end "
        "return table.concat(t, ' ')",
        { "1:97 2:233 4:98" } },
      { "for p, c in utf8.codes('a\\xED\\xA0\\x80') do end", { "!invalid UTF-8 code" } },
      { "local n = 0 for p, c in utf8.codes('a\\xED\\xA0\\x80', true) do n = n + c end return n",
        { "55393" } },
      { "for p, c in utf8.codes('a\\xC0\\x80', true) do end", { "!invalid UTF-8 code" } },
   } );
}

// Two kinds of index are at work. offset returns byte positions, and next takes and returns them;
// sub, insert, remove and byte count characters. charpos with one number counts characters, but
// with two it takes a byte position and a character step from there.
TEST_F( Utf8, PositionsAndSlices )
{
   // In 'a\xC3\xA9b' the characters start at bytes 1, 2 and 4. charpos(s, 3, 0) moves from the
   // middle of the second one back to byte 2, and charpos(s, 1, 2) goes two characters on to byte
   // 4. insert treats 0 and length + 1 as the end, so 4 appends to 'abc' while 5 raises; sub
   // clamps instead. next works as a for iterator because Lua hands it the last position: nil
   // gives 1, then 1 gives 2, 2 gives 4, and 4 gives nothing, which ends the loop.
   check( {
      { "return utf8.offset('a\\xC3\\xA9', 2)", { "2" } },
      { "return utf8.offset('a\\xC3\\xA9', 3)", { "4" } },
      { "return utf8.offset('a\\xC3\\xA9', 4)", { "nil" } },
      { "return utf8.offset('a\\xC3\\xA9', -1)", { "2" } },
      { "return utf8.offset('a\\xC3\\xA9', -3)", { "nil" } },
      { "return utf8.offset('a\\xC3\\xA9', 0, 3)", { "2" } },
      { "return utf8.offset('a\\xC3\\xA9', 1, 3)", { "!initial position is a continuation byte" } },
      { "return utf8.offset('abc', 1, 5)", { "!position out of range" } },
      { "return utf8.offset('abc', 1, -4)", { "!position out of range" } },
      { "return utf8.sub('h\\xC3\\xA9llo', 2, 3)", { "\xC3\xA9l" } },
      { "return utf8.sub('h\\xC3\\xA9llo', -3)", { "llo" } },
      { "return utf8.sub('abc', 0), utf8.sub('abc', 5), utf8.sub('abc', -9, 1)", { "abc", "", "a" } },
      { "return utf8.sub('abc', 2, 0), utf8.sub('abc', 1, -4), utf8.sub('abc', 2, 99)", { "", "", "bc" } },
      { "return utf8.sub('abc')", { "!bad argument #2" } },
      { "return utf8.insert('abc', -1, 'X'), utf8.insert('abc', 0, 'X')", { "abXc", "abcX" } },
      { "return utf8.insert('abc', 4, 'X'), utf8.insert('abc', 'X')", { "abcX", "abcX" } },
      { "return utf8.insert('abc', 1, 'X'), utf8.insert('abc', -3, 'X')", { "Xabc", "Xabc" } },
      { "return utf8.insert('abc', 5, 'X')", { "!invalid index" } },
      { "return utf8.insert('abc', -4, 'X')", { "!invalid index" } },
      { "return utf8.remove('abc'), utf8.remove('abc', 1, 2), utf8.remove('abc', 5)", { "ab", "c", "abc" } },
      { "return utf8.remove('h\\xC3\\xA9llo', 2, -2)", { "ho" } },
      { "return utf8.byte('h\\xC3\\xA9llo', 2, 3)", { "233", "108" } },
      { "return utf8.byte('h\\xC3\\xA9llo'), utf8.byte('abc', -1)", { "104", "99" } },
      { "return utf8.byte('abc', 4)", {} },
      { "return utf8.charpos('a\\xC3\\xA9b', 2)", { "2", "233" } },
      { "return utf8.charpos('a\\xC3\\xA9b', 0)", { "1", "97" } },
      { "return utf8.charpos('a\\xC3\\xA9b', -1)", { "4", "98" } },
      { "return utf8.charpos('a\\xC3\\xA9b', 3, 0)", { "2", "233" } },
      { "return utf8.charpos('a\\xC3\\xA9b', 1, 2)", { "4", "98" } },
      { "return utf8.charpos('a\\xC3\\xA9b', 5)", {} },
      { "return utf8.charpos('a\\xC3\\xA9b', -4)", {} },
      { "return utf8.next('a\\xC3\\xA9b')", { "1", "97" } },
      { "return utf8.next('a\\xC3\\xA9b', 0)", { "1", "97" } },
      { "return utf8.next('a\\xC3\\xA9b', 1)", { "2", "233" } },
      { "return utf8.next('a\\xC3\\xA9b', 4)", {} },
      { "return utf8.next('a\\xC3\\xA9b', 2, -1)", { "1", "97" } },
      { "local t = {} for p, c in utf8.next, 'a\\xC3\\xA9b' do t[#t+1] = p .. ':' .. c end "
        "return table.concat(t, ' ')",
        { "1:97 2:233 4:98" } },
      /* An invalid sequence reads as code point 0. */
      { "return utf8.next('\\xE2\\x82a')", { "1", "0" } },
   } );
}

// By default a mark such as U+0301 (CC 81) stays behind its base character. With true, code points
// are moved one by one.
TEST_F( Utf8, ReverseKeepsCombiningMarks )
{
   // The flag also relaxes checking: the stray A9 raises in the default mode, but with true it
   // travels with the sequence before it, so C3 A9 A9 moves as one piece. A mark at the very start
   // has no base and ends up last, after the 'b' that followed it.
   check( {
      { "return utf8.reverse('e\\xCC\\x81a')", { "ae\xCC\x81" } },
      { "return utf8.reverse('\\xCC\\x81bc')", { "cb\xCC\x81" } },
      { "return utf8.reverse('e\\xCC\\x81a', true)", { "a\xCC\x81" "e" } },
      { "return utf8.reverse('h\\xC3\\xA9llo'), utf8.reverse('')", { "oll\xC3\xA9h", "" } },
      { "return utf8.reverse('a\\xED\\xA0\\x80')", { "!invalid UTF-8 code" } },
      { "return utf8.reverse('a\\xC3\\xA9\\xA9')", { "!invalid UTF-8 code" } },
      { "return utf8.reverse('a\\xC3\\xA9\\xA9', true)", { "\xC3\xA9\xA9" "a" } },
   } );
}

// The mapping functions answer a number with a number and a string with a string. Code points map
// one to one, so upper leaves C3 9F as it is rather than writing two letters, and 0x10FFFF, which
// has no mapping, comes back unchanged.
TEST_F( Utf8, CaseMappingAndComparison )
{
   // 0x1C4, 0x1C5 and 0x1C6 (452, 453, 454) are the upper, title and lower forms of one letter, so
   // this trio shows title differing from upper. lower copies an encoded surrogate through but
   // raises on a cut sequence. ncasecmp yields -1, 0 or 1, and a text that is a prefix of the
   // other sorts first.
   check( {
      { "return utf8.upper(0x1C6), utf8.title(0x1C6), utf8.lower(0x1C4)", { "452", "453", "454" } },
      { "return utf8.fold(7838), utf8.fold(65), utf8.upper(0x10FFFF)", { "223", "97", "1114111" } },
      { "return utf8.upper('stra\\xC3\\x9Fe \\xC3\\xA9t\\xC3\\xA9')", { "STRA\xC3\x9F" "E \xC3\x89T\xC3\x89" } },
      { "return utf8.lower('\\xCE\\x9A\\xCE\\xB1\\xCE\\xBB\\xCE\\x97')", { "\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7" } },
      { "return utf8.lower('\\xED\\xA0\\x80') == '\\xED\\xA0\\x80'", { "true" } },
      { "return utf8.lower('a\\xC3')", { "!invalid UTF-8 code" } },
      { "return utf8.lower(true)", { "!number/string expected, got boolean" } },
      { "return utf8.ncasecmp('STRASSE', 'strasse'), utf8.ncasecmp('a', 'ab')", { "0", "-1" } },
      { "return utf8.ncasecmp('ab', 'a'), utf8.ncasecmp('b', 'A'), utf8.ncasecmp('', '')", { "1", "1", "0" } },
      { "return utf8.ncasecmp('\\xC3\\x89T\\xC3\\x89', '\\xC3\\xA9t\\xC3\\xA9')", { "0" } },
   } );
}

// char refuses values above 0x10FFFF, while escape encodes them in the long forms.
TEST_F( Utf8, CharAndEscape )
{
   // In escape, x or X means hexadecimal, and u, U or no letter means decimal: %x{48} is 'H',
   // %u{101} is 'e' and %108 is 'l'. Without braces the digits end at the first character that
   // does not fit, so '%65a' gives 'Aa'; inside braces such a character raises. A missing closing
   // brace is accepted at the end of the text. 99999999999 less 23 times 2^32 is 1215752191, whose
   // encoding has the six bytes expected here.
   check( {
      { "return utf8.char(72, 0xE9, 0x20AC, 0x1F600)", { "H\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" } },
      { "return utf8.char()", { "" } },
      { "return utf8.char('65')", { "A" } },
      { "return utf8.char(0x110000)", { "!value out of range" } },
      { "return utf8.char(-1)", { "!value out of range" } },
      { "return utf8.char('x')", { "!bad argument #1" } },
      { "return utf8.escape('%x{48}%u{101}%108%%')", { "Hel%" } },
      { "return utf8.escape('%x{4G}')", { "!invalid escape 'G'" } },
      { "return utf8.escape('%u{1\\xC3\\xA9}')", { "!invalid escape '\xC3\xA9'" } },
      { "return utf8.escape('%X41%U66%{67}z')", { "ABCz" } },
      { "return utf8.escape('%65a%x41g')", { "AaAg" } },
      { "return utf8.escape('%u'), utf8.escape('%x'), utf8.escape('%q'), utf8.escape('a%')", { "u", "x", "q", "a%" } },
      { "return utf8.escape('%{') == '\\0', utf8.escape('%x{41') == 'A'", { "true", "true" } },
      { "return utf8.escape('%x{20ac}!')", { "\xE2\x82\xAC!" } },
      /* Values past U+10FFFF take the long forms; 32-bit ones still fit. */
      { "return utf8.escape('%x{7FFFFFFF}') == '\\xFD\\xBF\\xBF\\xBF\\xBF\\xBF'", { "true" } },
      { "return utf8.escape('%x{200000}') == '\\xF8\\x88\\x80\\x80\\x80'", { "true" } },
      { "return #utf8.escape('%x{FFFFFFFF}'), #utf8.escape('%99999999999')", { "7", "6" } },
      { "local s = '\\xFD\\xBF\\xBF\\xBF\\xBF\\xBF' return utf8.lower(s) == s", { "true" } },
   } );
}

// The second argument of width makes ambiguous characters such as 0xA1 count as two columns; the
// third replaces the width of zero-width marks.
TEST_F( Utf8, DisplayWidth )
{
   // The first text is two double-width characters and 'a', so 2 + 2 + 1 = 5. widthindex returns
   // the character at a column, the column inside it and its width: column 3 is the first half of
   // character 2, hence 2, 1, 2. Past the end it returns one value, the character count plus one.
   // With a default width of 2^62, 'e' and two marks add up to 2^63 + 1, beyond a signed 64-bit
   // integer, so the sum has to stop at a limit.
   check( {
      { "return utf8.width('\\xE6\\xBC\\xA2\\xE5\\xAD\\x97a')", { "5" } },
      { "return utf8.width(0xA1), utf8.width(0xA1, true)", { "1", "2" } },
      { "return utf8.width(0x301), utf8.width(0x301, false, 1), utf8.width(0x301, true)", { "0", "1", "0" } },
      { "return utf8.width('e\\xCC\\x81'), utf8.width('e\\xCC\\x81', false, 1)", { "1", "2" } },
      { "return utf8.width(0x200B), utf8.width(0xFF21), utf8.width(0x1F600)", { "0", "2", "2" } },
      { "return utf8.width({})", { "!number/string expected, got table" } },
      /* Huge default widths saturate instead of overflowing. */
      { "return utf8.width('e\\xCC\\x81\\xCC\\x81', false, 2^62) >= 2^62", { "true" } },
      { "return utf8.width('\\xCC\\x81\\xCC\\x81\\xCC\\x81', false, -2^62) <= -2^62", { "true" } },
      { "return select('#', utf8.widthindex('\\xCC\\x81\\xCC\\x81a', 2^62, false, -2^62))",
        { "1" } },
      { "return utf8.width('a\\xFF')", { "!invalid UTF-8 code" } },
      { "return utf8.widthindex('\\xE6\\xBC\\xA2\\xE5\\xAD\\x97a', 2)", { "1", "2", "2" } },
      { "return utf8.widthindex('\\xE6\\xBC\\xA2\\xE5\\xAD\\x97a', 3)", { "2", "1", "2" } },
      { "return utf8.widthindex('\\xE6\\xBC\\xA2\\xE5\\xAD\\x97a', 5)", { "3", "1", "1" } },
      { "return utf8.widthindex('ab', 5)", { "3" } },
      { "return utf8.widthindex('ab')", { "!bad argument #2" } },
   } );
}

// Positions returned by find and by empty captures count characters: the five-letter word that
// starts with C3 A9 is 1 to 5 although it takes six bytes.
TEST_F( Utf8, FindAndMatch )
{
   // A start before the text is clamped to the front, and a start beyond length + 1 gives nil. An
   // empty match at position 6 is reported as 6, 5, its end being one less than its start. '^'
   // anchors at the front of a pattern and '$' at its end; elsewhere they match themselves, as
   // '$%d' and 'a^b' show.
   check( {
      { "return utf8.find('\\xC3\\xA9cole 42', '%a+')", { "1", "5" } },
      { "return utf8.find('\\xC3\\xA9cole 42', '%d+')", { "7", "8" } },
      { "return utf8.find('h\\xC3\\xA9llo', 'l')", { "3", "3" } },
      { "return utf8.find('h\\xC3\\xA9llo', 'l', -2)", { "4", "4" } },
      { "return utf8.find('h\\xC3\\xA9llo', 'l', -10)", { "3", "3" } },
      { "return utf8.find('h\\xC3\\xA9llo', 'l', 7)", { "nil" } },
      { "return utf8.find('h\\xC3\\xA9llo', 'l+', -10)", { "3", "4" } },
      { "return utf8.find('h\\xC3\\xA9llo', '', 6)", { "6", "5" } },
      { "return utf8.find('h\\xC3\\xA9llo', '$', 0)", { "6", "5" } },
      { "return utf8.find('a.b', '.', 1, true)", { "2", "2" } },
      { "return utf8.find('x\\xC3\\xA9\\xC3\\xA9y', '\\xC3\\xA9y')", { "3", "4" } },
      { "return utf8.find('h\\xC3\\xA9llo', '(\\xC3\\xA9)(l+)')", { "2", "4", "\xC3\xA9", "ll" } },
      { "return utf8.find('abc', '^b'), utf8.find('abc', '^a')", { "nil", "1", "1" } },
      { "return utf8.match('a\\xC3\\xA9b', '()\\xC3\\xA9()')", { "2", "3" } },
      { "return utf8.match('key = \\xC3\\xA9t\\xC3\\xA9', '(%w+)%s*=%s*(%w+)')", { "key", "\xC3\xA9t\xC3\xA9" } },
      { "return utf8.match('h\\xC3\\xA9llo', '.', -1), utf8.match('abc', 'x')", { "o", "nil" } },
      { "return utf8.match('hello', '^(h)(.-)$')", { "h", "ello" } },
      { "return utf8.match('a\\xC3\\xA9\\xC3\\xA9\\xC3\\xA9b', '\\xC3\\xA9-b'), utf8.match('xaay', 'xa?a?a?y')",
        { "\xC3\xA9\xC3\xA9\xC3\xA9" "b", "xaay" } },
      { "return utf8.match('$5', '$%d'), utf8.match('a^b', 'a^b')", { "$5", "a^b" } },
   } );
}

// Classes go by code point, so sets and ranges work on multi-byte characters: [\xC3\xA0-\xC3\xA4]
// covers U+00E0 to U+00E4 and accepts C3 A1, U+00E1.
TEST_F( Utf8, ClassesAndSets )
{
   // The %z result is built with std::string( 1, '\0' ) because a literal "\0" would convert to an
   // empty string. A ']' right after '[' and a '-' right before the closing ']' are members of the
   // set, and a class inside a set keeps its full range, so [^%d] also refuses non-ASCII digits.
   check( {
      /* Letters, digits and spaces of every script. */
      { "return utf8.match('\\xD9\\xA1\\xD9\\xA2x', '%d+')", { "\xD9\xA1\xD9\xA2" } },
      { "return utf8.match('\\xCE\\xB1\\xCE\\xB2\\xCE\\xB3!', '%l+')", { "\xCE\xB1\xCE\xB2\xCE\xB3" } },
      { "return utf8.match('ab\\xCE\\x94\\xCE\\xA3cd', '%u+')", { "\xCE\x94\xCE\xA3" } },
      { "return utf8.match('a\\xE3\\x80\\x80b', '%s')", { "\xE3\x80\x80" } },
      { "return utf8.match('\\xE6\\xBC\\xA2\\xE5\\xAD\\x97', '%a+')", { "\xE6\xBC\xA2\xE5\xAD\x97" } },
      { "return utf8.match('x\\xEF\\xBC\\xA1\\xEF\\xBC\\x91', '%x+')", { "\xEF\xBC\xA1\xEF\xBC\x91" } },
      { "return utf8.match('a\\xC2\\xBD', '%w+')", { "a\xC2\xBD" } },
      { "return utf8.match('a\\xC2\\xAB!', '%p+')", { "\xC2\xAB!" } },
      { "return utf8.match('e\\xCC\\x81', '%t')", { "\xCC\x81" } },
      { "return utf8.match('\\xEE\\x80\\x80', '%c'), utf8.match('\\xF3\\xB0\\x80\\x80', '%c')",
        { "\xEE\x80\x80", "\xF3\xB0\x80\x80" } },
      { "return utf8.match('\\xE2\\x80\\x8Bx', '%c')", { "\xE2\x80\x8B" } },
      { "return utf8.match(' \\xCC\\x81a', '%g+'), utf8.match('a\\xE3\\x80\\x80', '%g+')", { "\xCC\x81" "a", "a" } },
      { "return utf8.match('a\\0b', '%z'), utf8.match('a\\0b', '%Z+')", { std::string( 1, '\0' ), "a" } },
      /* Upper-case class letters are complements. */
      { "return utf8.match('\\xD9\\xA1a', '%D'), utf8.match('\\xC3\\xA9 x', '%S+'), utf8.match('ab1', '%A')",
        { "a", "\xC3\xA9", "1" } },
      /* Other escapes match themselves, also non-ASCII ones. */
      { "return utf8.match('a.b', '%.'), utf8.match('x\\xC3\\xA9', '%\\xC3\\xA9')", { ".", "\xC3\xA9" } },
      /* Sets: ranges of code points, negation, escapes, a leading ']'. */
      { "return utf8.match('\\xC3\\xA1', '[\\xC3\\xA0-\\xC3\\xA4]')", { "\xC3\xA1" } },
      { "return utf8.match('\\xD9\\xA1', '[^%d]')", { "nil" } },
      { "return utf8.match('x\\xD9\\xA1', '[^%d]')", { "x" } },
      { "return utf8.match('a]b', '[]]'), utf8.match('a-b', '[a-]+'), utf8.match('^x', '[%^x]+')",
        { "]", "a-", "^x" } },
      { "return utf8.match('\\xCE\\xB1\\xCE\\xB2z', '[\\xCE\\xB1-\\xCF\\x89]+')", { "\xCE\xB1\xCE\xB2" } },
      { "return utf8.match('abc', '[a')", { "!malformed pattern (missing ']')" } },
      { "return utf8.match('abc', '[a%')", { "!malformed pattern (missing ']')" } },
      { "return utf8.match('abc', 'a%')", { "!malformed pattern (ends with '%')" } },
   } );
}

// Covers the parts of the matcher that keep state or have limits: frontiers, balanced pairs, back
// references, the 32-capture limit and the nesting depth.
TEST_F( Utf8, FrontiersBalancesAndCaptures )
{
   // The end of the text counts as a zero character, so %f[%z] matches 'ab' at 3, 2. In '(a(b)c'
   // the first parenthesis is never closed, so the search moves on and finds '(b)'. A back
   // reference needs a closed capture: (a%1) raises, while a position capture simply fails to
   // match. 150 optional items pass and 250 exceed the depth limit, yet a single starred character
   // repeats 300 times, so its repetition does not add levels.
   check( {
      { "return utf8.find('THE (quick) fox', '%f[%a]%a+%f[%A]')", { "1", "3" } },
      { "return utf8.gsub('\\xC3\\xA9t\\xC3\\xA9 x', '%f[%w]%w+', '<%0>')", { "<\xC3\xA9t\xC3\xA9> <x>", "2" } },
      { "return utf8.find('ab', '%f[%z]')", { "3", "2" } },
      { "return utf8.match('abc', '%fa')", { "!missing '[' after '%f' in pattern" } },
      { "return utf8.match('x\\xC2\\xAB a \\xC2\\xAB b \\xC2\\xBB \\xC2\\xBB y', '%b\\xC2\\xAB\\xC2\\xBB')",
        { "\xC2\xAB a \xC2\xAB b \xC2\xBB \xC2\xBB" } },
      { "return utf8.match('(a(b)c', '%b()'), utf8.match('(a', '%b()')", { "(b)", "nil" } },
      { "return utf8.match('abc', '%b(')", { "!malformed pattern (missing arguments to '%b')" } },
      { "return utf8.match('abc', '%b')", { "!malformed pattern (missing arguments to '%b')" } },
      { "return utf8.match('\\xC3\\xA9x\\xC3\\xA9', '(\\xC3\\xA9)x%1')", { "\xC3\xA9" } },
      { "return utf8.match('abab', '(ab)%1'), utf8.match('abac', '^(ab)%1')", { "ab", "nil" } },
      { "return utf8.match('aa', '()a%1')", { "nil" } },
      { "return utf8.match('aa', '(a)%2')", { "!invalid capture index %2" } },
      { "return utf8.match('aa', '(a%1)')", { "!invalid capture index %1" } },
      { "return utf8.match('aa', 'a%0')", { "!invalid capture index %0" } },
      { "return utf8.match('aa', 'a)')", { "!invalid pattern capture" } },
      { "return utf8.match('aa', '(a')", { "!unfinished capture" } },
      { "return utf8.match('a', string.rep('(', 32) .. 'a' .. string.rep(')', 32)) ~= nil", { "true" } },
      { "return utf8.match('a', string.rep('(', 33) .. 'a' .. string.rep(')', 33))", { "!too many captures" } },
      /* Each optional item nests one level of the matcher. */
      { "return #utf8.match(string.rep('a', 150), string.rep('a?', 150))", { "150" } },
      { "return utf8.match(string.rep('a', 250), string.rep('a?', 250))", { "!pattern too complex" } },
      { "return utf8.find(string.rep('\\xC3\\xA9', 300) .. 'x', '\\xC3\\xA9*x')", { "1", "301" } },
   } );
}

// An empty pattern matches at each character boundary, which is one more than the number of
// characters: 6 for the five letters of 'h\xC3\xA9llo'.
TEST_F( Utf8, GmatchAndGsub )
{
   // gsub treats a leading '^' as an anchor and replaces once, whereas gmatch takes it literally,
   // so '^a' is found twice in '^a^a'. %1 stands for the whole match if the pattern has no
   // captures. A nil or false replacement keeps the original text but still counts, hence "1bc"
   // with 3; true raises. In the long text each unit is 4 characters and 6 bytes, so word 500
   // starts at 499 * 4 + 1 = 1997; counting bytes would give 2995.
   check( {
      { "local t = {} for m in utf8.gmatch('\\xC3\\xA9a', 'x*') do t[#t+1] = '[' .. m .. ']' end "
        "return table.concat(t)",
        { "[][][]" } },
      { "local t = {} for k, v in utf8.gmatch('\\xC3\\xA9=1, b=\\xC3\\xA9', '(%w+)=(%w+)') do "
        "t[#t+1] = k .. v end return table.concat(t, ';')",
        { "\xC3\xA9" "1;b\xC3\xA9" } },
      { "local t = {} for p in utf8.gmatch('a\\xC3\\xA9b', '()') do t[#t+1] = p end return table.concat(t, ',')",
        { "1,2,3,4" } },
      { "local t = {} for m in utf8.gmatch('^a^a', '^a') do t[#t+1] = m end return #t", { "2" } },
      { "return utf8.gsub('a\\xE3\\x80\\x80b', '%s', '_')", { "a_b", "1" } },
      { "return utf8.gsub('ab', '.', '%0%0')", { "aabb", "2" } },
      { "return utf8.gsub('h\\xC3\\xA9llo', '', '-')", { "-h-\xC3\xA9-l-l-o-", "6" } },
      { "return utf8.gsub('abc', '%w', '%1')", { "abc", "3" } },
      { "return utf8.gsub('abc', '(%w)', '%2')", { "!invalid capture index" } },
      { "return utf8.gsub('abc', 'b', '%x')", { "!invalid use of '%' in replacement string" } },
      { "return utf8.gsub('abc', 'b', 'x%')", { "!invalid use of '%' in replacement string" } },
      { "return utf8.gsub('abc', 'b', '100%%')", { "a100%c", "1" } },
      { "return utf8.gsub('a\\xC3\\xA9b', '()\\xC3\\xA9', '%1')", { "a2b", "1" } },
      { "return utf8.gsub('abc', '%w', 7, 2)", { "77c", "2" } },
      { "return utf8.gsub('abc', '%w', 'x', 0)", { "abc", "0" } },
      { "return utf8.gsub('aaa', '^a', 'x')", { "xaa", "1" } },
      { "return utf8.gsub('abc', '%w', { a = 1, b = true })", { "!invalid replacement value (a boolean)" } },
      { "return utf8.gsub('abc', '%w', { a = 1, b = false })", { "1bc", "3" } },
      { "return utf8.gsub('$name is $age', '%$(%w+)', setmetatable({}, { __index = "
        "function(t, k) return k:upper() end }))",
        { "NAME is AGE", "2" } },
      { "return utf8.gsub('\\xC3\\xA9 b', '(%w)', function(c) return utf8.upper(c) end)",
        { "\xC3\x89 B", "2" } },
      { "return utf8.gsub('a b', '%w', function() end)", { "a b", "2" } },
      { "return utf8.gsub('a b', '%w', function() return {} end)", { "!invalid replacement value (a table)" } },
      { "return utf8.gsub('abc', '%w', true)", { "!string/function/table expected" } },
      /* Position captures stay right along a long text. */
      { "local s = string.rep('\\xC3\\xA9t\\xC3\\xA9 ', 500) "
        "local r = utf8.gsub(s, '()%w+', '%1') return utf8.sub(r, 1, 12), utf8.sub(r, -5)",
        { "1 5 9 13 17 ", "1997 " } },
   } );
}

/*
 * Malformed text: runs of continuation bytes, sequences cut short at the
 * end, bytes that can never start a sequence. Every function must finish
 * without reading outside the string (the sanitizers watch the malloc'd
 * Lua strings) and either give a result or raise a script error.
 */
TEST_F( Utf8, MalformedInputStaysInBounds )
{
   // Eleven samples. The closing newline separates this statement from the code appended to it
   // below.
   const char *setup = "local samples = { '\\x80', '\\x80\\x80\\x80\\x80\\x80\\x80\\x80\\x80', 'a\\xC3', "
                       "'\\xE2\\x82', 'ab\\xF0\\x9F\\x98', '\\xFD\\xBF\\xBF', '\\xFF\\xFE', 'x\\xBF\\xBF\\xBF', "
                       "'\\xC3\\xA9\\x80\\x80', '\\xF8', '' }\n";
   // Each of the 22 functions gets its own pcall for each sample, so an error ends that function
   // and the loop goes on. It also skips the rest of the function, which is why the lax reverse
   // has an entry of its own besides the one after the strict call. An error value that is not a
   // string is raised again outside pcall and ends the whole chunk.
   std::string body = std::string( setup ) +
      "local calls = {\n"
      "  function(s) return utf8.len(s) end, function(s) return utf8.len(s, 1, -1, true) end,\n"
      "  function(s) return utf8.offset(s, 2) end, function(s) return utf8.offset(s, -2) end,\n"
      "  function(s) return utf8.offset(s, 0, #s) end,\n"
      "  function(s) return utf8.codepoint(s, 1, -1, true) end,\n"
      "  function(s) for p, c in utf8.codes(s, true) do end end,\n"
      "  function(s) for p, c in utf8.codes(s) do end end,\n"
      "  function(s) for p, c in utf8.next, s do end end,\n"
      "  function(s) return utf8.charpos(s, -1), utf8.charpos(s, #s, -1), utf8.charpos(s, 99, 1) end,\n"
      "  function(s) return utf8.sub(s, 2, -2), utf8.sub(s, -2) end,\n"
      "  function(s) return utf8.remove(s, 2), utf8.insert(s, -1, 'x') end,\n"
      "  function(s) return utf8.byte(s, 1, -1) end,\n"
      "  function(s) return utf8.reverse(s), utf8.reverse(s, true) end,\n"
      "  function(s) return utf8.reverse(s, true) end,\n"
      "  function(s) return utf8.lower(s), utf8.width(s), utf8.widthindex(s, 3) end,\n"
      "  function(s) return utf8.ncasecmp(s, 'a'), utf8.escape(s) end,\n"
      "  function(s) return utf8.find(s, '.+'), utf8.find(s, s, 1, true) end,\n"
      "  function(s) return utf8.match(s, '%f[%w]'), utf8.match(s, s) end,\n"
      "  function(s) return utf8.gsub(s, '', '-'), utf8.gsub('ab', 'b', s) end,\n"
      "  function(s) for m in utf8.gmatch(s, '.-') do end end,\n"
      "  function(s) return utf8.match('ab', '[' .. s .. ']'), utf8.match('ab', '%b' .. s) end,\n"
      "}\n"
      "local ok, errs = 0, 0\n"
      "for _, s in ipairs(samples) do for _, f in ipairs(calls) do\n"
      "  local good, err = pcall(f, s)\n"
      "  if good then ok = ok + 1\n"
      "  elseif type(err) == 'string' then errs = errs + 1\n"
      "  else error('not a script error') end\n"
      "end end\n"
      "return ok + errs, errs > 0, ok > 0\n";
   // body must outlive this call, since run receives a pointer into it.
   std::vector<std::string> got = run( body.c_str() );
   // 11 samples times 22 functions make 242, so adding a sample or a function changes this number.
   // The two booleans show that both outcomes occurred, without fixing which call gave which. The
   // extra parentheses stop the macro from splitting its arguments at the commas inside the
   // braces.
   EXPECT_EQ( got, ( std::vector<std::string>{ "242", "true", "true" } ) );

   /* What the stepping functions make of such text. */
   check( {
      { "return utf8.len('\\x80\\x80\\x80', 1, -1, true), utf8.len('\\x80\\x80\\x80')", { "0", "nil", "1" } },
      { "return utf8.offset('\\xC3\\xA9\\x80\\x80x', 2)", { "5" } },
      /* Stepping back over a leading run stops at the front. */
      { "return utf8.reverse('\\x80\\x80a', true) == 'a\\x80\\x80'", { "true" } },
      { "return utf8.offset('\\x80\\x80a', -1), utf8.offset('\\x80\\x80a', -2), utf8.offset('\\x80\\x80a', -3)",
        { "3", "1", "nil" } },
      { "return utf8.charpos('\\x80\\x80', -1)", { "1", "0" } },
      { "return utf8.sub('\\x80\\x80a', -1), utf8.sub('\\x80\\x80a', -2) == '\\x80\\x80a'", { "a", "true" } },
      { "return utf8.insert('\\x80\\x80a', -2, 'x') == 'x\\x80\\x80a'", { "true" } },
      { "return utf8.sub('\\xC3\\xA9\\x80\\x80x', 2)", { "x" } },
      { "return utf8.charpos('ab\\xF0\\x9F\\x98', -1)", { "3", "0" } },
      { "return utf8.reverse('ab\\xF0\\x9F\\x98', true) == '\\xF0\\x9F\\x98ba'", { "true" } },
      { "return utf8.find('ab\\xF0\\x9F\\x98', 'b', 1, true)", { "2", "2" } },
      { "return utf8.find('ab\\xF0\\x9F\\x98', '.', 3)", { "!invalid UTF-8 code" } },
      { "return utf8.match('ab', 'a\\xC3')", { "!invalid UTF-8 code" } },
   } );
}

/* Lookups bisect on the last code point of each entry and test membership
 * by step: that needs sorted, disjoint entries whose last is reached from
 * first in whole steps, and step 0 exactly for one-element entries. */
template <class T, size_t N>
static void expect_well_formed( const char *name, const T ( &t )[N] )
{
   // N is deduced from the array reference, so the loop follows the table as it grows, and a plain
   // pointer is refused by the compiler. The entry type needs just first, last and step; other
   // fields are not checked.
   for ( size_t i = 0; i < N; i++ ) {
      const T &e = t[i];
      // Must hold for the distance taken below to make sense, as last - first would wrap around in
      // unsigned arithmetic.
      EXPECT_LE( e.first, e.last ) << name << " entry " << i;
      EXPECT_LE( e.last, 0x10FFFFu ) << name << " entry " << i;
      // Ties both directions: a range with step 0 would divide by zero in a membership test, and a
      // single code point with a nonzero step breaks the convention.
      EXPECT_EQ( e.step == 0, e.first == e.last ) << name << " entry " << i;
      // Keeps the remainder from dividing by zero. For example, 0x100 to 0x12E with step 2 passes
      // because 0x2E % 2 is 0, while an end of 0x12F would leave 1.
      if ( e.step != 0 )
         EXPECT_EQ( ( e.last - e.first ) % e.step, 0u ) << name << " entry " << i;
      // Entry 0 has no predecessor. The comparison is strict and covers whole ranges, so two
      // entries with step 2 may not interleave even if they share no code point.
      if ( i > 0 )
         EXPECT_LT( t[i - 1].last, e.first ) << name << " entry " << i;
   }
}

// A plain TEST, since the arrays come from the header and need no Lua state. A new table has to be
// listed here by hand to be checked; the string names it in failure messages.
TEST( Utf8Tables, SortedDisjointAndStepped )
{
   expect_well_formed( "tolower", tolower_table );
   expect_well_formed( "toupper", toupper_table );
   expect_well_formed( "totitle", totitle_table );
   expect_well_formed( "tofold", tofold_table );
   expect_well_formed( "alpha", alpha_table );
   expect_well_formed( "lower", lower_table );
   expect_well_formed( "upper", upper_table );
   expect_well_formed( "digit", digit_table );
   expect_well_formed( "alnum_extend", alnum_extend_table );
   expect_well_formed( "xdigit", xdigit_table );
   expect_well_formed( "space", space_table );
   expect_well_formed( "punct", punct_table );
   expect_well_formed( "cntrl", cntrl_table );
   expect_well_formed( "graph", graph_table );
   expect_well_formed( "compose", compose_table );
   expect_well_formed( "unprintable", unprintable_table );
   expect_well_formed( "ambiwidth", ambiwidth_table );
   expect_well_formed( "doublewidth", doublewidth_table );
}

} // namespace
