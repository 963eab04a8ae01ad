/*
 * Lua values in saved-game XML: environments written to <data> elements and
 * read back into fresh environments.
 */
#include <libxml/parser.h>

#include "data/qlua/testenv.h"
#include "fuzz.h"
#include "qxml_lua.h"
#include "array.h"
#include "commodity.h"
#include "outfit.h"
#include "ship.h"

// Moves Lua values through XML text: save turns an environment into a string, load parses such a
// string into a new environment, and roundTrip chains the two. What a test finds in the loaded
// environment has therefore come from the text and not from a table shared with the source.
class QxmlLuaTest : public LuaEnvTest {
protected:
   /* The <lua> element of an environment as text. */
   std::string save( qlua_env env )
   {
      // The writer is freed before the buffer is read because freeing it flushes what it still
      // holds. The text is copied into the string before the buffer goes.
      xmlBufferPtr     buf = xmlBufferCreate();
      xmlTextWriterPtr w   = xmlNewTextWriterMemory( buf, 0 );
      qxml_saveEnv( w, env, "t" );
      xmlFreeTextWriter( w );
      std::string out( (const char *)xmlBufferContent( buf ) );
      xmlBufferFree( buf );
      return out;
   }

   /* A fresh read-write environment with the standard set, filled from a saved <lua> element. */
   qlua_env load( const std::string &xml )
   {
      qlua_env  env = stdEnv( 1 );
      xmlDocPtr doc = xmlReadMemory( xml.data(), xml.size(), NULL, NULL, 0 );
      EXPECT_NE( doc, nullptr );
      if ( doc != NULL ) {
         qxml_loadEnv( xmlDocGetRootElement( doc ), env );
         xmlFreeDoc( doc );
      }
      return env;
   }

   qlua_env roundTrip( const std::string &code )
   {
      qlua_env env = stdEnv( 1 );
      // run gives an empty string when the code returns nothing and raises no error, so a mistake
      // in the Lua source shows here rather than as missing data later.
      EXPECT_EQ( run( env, code ), "" );
      return load( save( env ) );
   }
};

TEST_F( QxmlLuaTest, WhatIsWritten )
{
   qlua_env env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   // Each value tests one rule: x and s are written as they are, t because it carries __save,
   // while the unmarked table u and the function f are left out. The Lua escapes \195\169 are the
   // two UTF-8 bytes that the expected text holds as \xc3\xa9.
   run( env, "x = 5; s = 'caf\\195\\169'; t = { __save = true, 10, 20 }; u = { 1 }; "
             "f = function() end" );
   std::string xml = save( env );
   // Array items carry keynum so that the reader can restore 1 as a number and not as the string
   // '1'. __RW is written too, although the reader does not let saved data set it.
   const char *present[] = {
      "<data type=\"number\" name=\"x\">5</data>",
      "<data type=\"string\" name=\"s\">caf\xc3\xa9</data>",
      "<data type=\"table\" name=\"t\">",
      "<data type=\"number\" name=\"1\" keynum=\"1\">10</data>",
      "<data type=\"number\" name=\"2\" keynum=\"1\">20</data>",
      "<data type=\"bool\" name=\"__save\">1</data>",
      "<data type=\"bool\" name=\"__RW\">1</data>",
   };
   for ( const char *p : present )
      EXPECT_NE( xml.find( p ), std::string::npos ) << p << "\n" << xml;
   for ( const char *absent : { "name=\"u\"", "name=\"f\"", "name=\"kelv\"",
                                "name=\"_G\"", "name=\"require\"" } )
      EXPECT_EQ( xml.find( absent ), std::string::npos ) << absent << "\n" << xml;

   qlua_env back = load( xml );
   EXPECT_EQ( run( back, "return x, s, t[1], t[2], t.__save, u, f" ),
              "5|caf\xc3\xa9|10|20|true|nil|nil" );
}

TEST_F( QxmlLuaTest, ValuesRoundTrip )
{
   // Only the outer table needs __save: the nested ones are saved without a mark of their own. The
   // backslashes are doubled so that Lua, not C++, reads the escapes; text thus gets control
   // bytes, a NUL and bytes that are not UTF-8, and one key holds a control byte.
   qlua_env back = roundTrip(
      "d = { __save = true,\n"
      "  nums = { 1/3, 1e-7, -0.5, 2^60, 123456789.123456789, 1e300 },\n"
      "  [1.5] = 'half', [-2] = 'neg', [1e-7] = 'tiny',\n"
      "  flags = { yes = true, no = false },\n"
      "  text = { empty = '', ctrl = 'a\\1b', nul = 'x\\0y', bad = '\\255\\254', "
      "    tab = 'a\\tb\\nc\\r', ['k\\2ey'] = 'v', [''] = 'emptykey' },\n"
      "  deep = { { { 'bottom' } } },\n"
      "  t = time.create(1, 2, 3), v = vec2.new(1/3, 2),\n"
      "}" );
   // Numbers such as 1/3 are compared inside Lua, so that the test checks the exact double and not
   // a rounded print of it; a writer with too few digits would give false here.
   const LuaCase cases[] = {
      { "local n = d.nums\n"
        "return n[1] == 1/3, n[2] == 1e-7, n[3], n[4] == 2^60, n[5] == 123456789.123456789, n[6] == 1e300",
        "true|true|-0.5|true|true|true" },
      { "return d[1.5], d[-2], d[1e-7]", "half|neg|tiny" },
      { "return d.flags.yes, d.flags.no", "true|false" },
      { "local t = d.text\n"
        "return t.empty == '', t.ctrl == 'a\\1b', t.nul == 'x\\0y', t.bad == '\\255\\254', "
        "t.tab == 'a\\tb\\nc\\r', t['k\\2ey'], t['']",
        "true|true|true|true|true|v|emptykey" },
      { "return d.deep[1][1][1]", "bottom" },
      { "return d.t == time.create(1, 2, 3)", "true" },
      { "local x, y = d.v:get(); return x == 1/3, y, d.v:mod() == vec2.new(1/3, 2):mod()",
        "true|2|true" },
   };
   EXPECT_LUA_CASES( back, cases );
}

TEST_F( QxmlLuaTest, Base64Form )
{
   qlua_env env = stdEnv( 1 );
   // Byte 1 is a control character that XML 1.0 cannot hold, and byte 255 cannot occur in UTF-8,
   // so the value and the key both need base64.
   run( env, "t = { __save = true, long = string.rep('\\1', 100), ['\\255'] = 1 }" );
   std::string xml = save( env );
   /* 100 bytes give 136 characters: 76, a line feed, then 60. */
   EXPECT_NE( xml.find( "type=\"string_base64\" name=\"long\">" ), std::string::npos ) << xml;
   // Three bytes of value 1 encode as AQEB. The 100 bytes make 33 such groups, 132 characters, and
   // one byte left over, which encodes as AQ==, giving the 136.
   EXPECT_NE( xml.find( "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEB\n"
                        "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ==" ),
              std::string::npos )
      << xml;
   EXPECT_NE( xml.find( "name_base64=\"/w==\"" ), std::string::npos ) << xml;
}

TEST_F( QxmlLuaTest, PlainText )
{
   const struct {
      const char *bytes;
      // Given apart because a text may hold a NUL: strlen would take a\0b as one byte and miss
      // what makes it not plain.
      size_t      len;
      int         plain;
   } cases[] = {
      { "", 0, 1 },
      { "abc\t\n\r", 6, 1 },
      { "caf\xc3\xa9", 5, 1 },
      { "\xe2\x82\xac", 3, 1 },
      { "\xf0\x9f\x98\x80", 4, 1 },
      { "\xf8\x88\x80\x80\x80", 5, 1 },
      { "\xfc\x84\x80\x80\x80\x80", 6, 1 },
      { "a\0b", 3, 0 },
      { "\x1f", 1, 0 },
      { "\xc3", 1, 0 },
      { "\xc3\x28", 2, 0 },
      { "\x80", 1, 0 },
      { "\xc0\xaf", 2, 0 },
      { "\xc1\xbf", 2, 0 },
      { "\xe0\x9f\xbf", 3, 0 },
      { "\xf0\x8f\xbf\xbf", 4, 0 },
      { "\xf8\x87\xbf\xbf\xbf", 5, 0 },
      { "\xfc\x83\xbf\xbf\xbf\xbf", 6, 0 },
      { "\xfe", 1, 0 },
      { "\xff", 1, 0 },
   };
   // Sequences of up to six bytes count as plain, but only in their shortest form:
   // \xf8\x88\x80\x80\x80 is the smallest value that needs five bytes, 0x200000, while
   // \xf8\x87\xbf\xbf\xbf is one less and would fit in four. xml_isXmlText is stricter and refuses
   // the five-byte form.
   for ( const auto &c : cases )
      EXPECT_EQ( qxml_isPlainText( c.bytes, c.len ), c.plain )
         << testing::PrintToString( std::string( c.bytes, c.len ) );
}

TEST_F( QxmlLuaTest, CyclesAreCut )
{
   qlua_env env = stdEnv( 1 );
   // The back links a.self and b.child.parent lead to a table still being written and would
   // recurse without end, so they are cut. The table shared is reached twice but does not contain
   // itself, so it is written in full under both one and two.
   run( env, "a = { __save = true, name = 'a' }; a.self = a\n"
             "b = { __save = true, name = 'b', child = { } }; b.child.parent = b\n"
             "shared = { 1 }; c = { __save = true, one = shared, two = shared }" );
   LogCapture  log;
   std::string xml = save( env );
   EXPECT_TRUE( log.contains( "Warning: [qxml_persistDataNode] " ) ) << log.err();
   qlua_env back = load( xml );
   EXPECT_EQ( run( back, "return a.name, a.self, b.name, type(b.child), b.child.parent, "
                         "c.one[1], c.two[1]" ),
              "a|nil|b|table|nil|1|1" );
}

TEST_F( QxmlLuaTest, ReservedNamesAreNeverRestored )
{
   /* Saved data that tries to make a read-only environment writable or to
    * replace require and kelv changes nothing. */
   qlua_env  env = stdEnv( 0 );
   // The entry ok comes last, so reading it back shows that the refused names before it do not end
   // the load.
   const char *xml = "<lua><data type=\"bool\" name=\"__RW\">1</data>"
                     "<data type=\"string\" name=\"require\">x</data>"
                     "<data type=\"table\" name=\"kelv\"></data>"
                     "<data type=\"number\" name=\"_G\">1</data>"
                     "<data type=\"number\" name=\"ok\">1</data></lua>";
   xmlDocPtr doc = xmlReadMemory( xml, strlen( xml ), NULL, NULL, 0 );
   qxml_loadEnv( xmlDocGetRootElement( doc ), env );
   xmlFreeDoc( doc );
   // An empty table put in place of kelv would have no cache function, and a number in _G would no
   // longer equal the environment, so either would change this result if saved data got through.
   EXPECT_EQ( run( env, "return __RW, type(require), kelv == kelv.var and 'x' or type(kelv.cache), "
                        "_G == getfenv(1), ok" ),
              "false|function|function|true|1" );
   EXPECT_EQ( run( env, "var.push('x', 1)" ),
              "ERR: t:1: Cannot call varL_push in read-only environment." );
}

TEST_F( QxmlLuaTest, UnreadableEntriesAreSkipped )
{
   LogCapture log;
   // Two kinds of entry are told apart. An unknown type, a missing name or an element other than
   // data sets nothing, while a known type without text gives that type's empty value: 0, false or
   // the empty string.
   qlua_env   env = load( "<lua><data type=\"alien\" name=\"a\">1</data>"
                          "<data type=\"number\" name=\"b\"/>"
                          "<data type=\"bool\" name=\"c\"/>"
                          "<data type=\"string\" name=\"d\"/>"
                          "<data type=\"number\">5</data>"
                          "<other type=\"number\" name=\"e\">1</other></lua>" );
   EXPECT_TRUE( log.contains( "Warning: [qxml_unpersistDataNode] Unknown Lua data type: alien" ) )
      << log.err();
   EXPECT_EQ( run( env, "return a, b, c, d == '', e" ), "nil|0|false|true|nil" );
}

/* Lua refuses a NaN table index: such a key is dropped, the rest is read. */
TEST_F( QxmlLuaTest, NaNNumberKeysAreSkipped )
{
   LogCapture log;
   qlua_env   env = load( "<lua><data type=\"number\" name=\"nan\" keynum=\"1\">1</data>"
                          "<data type=\"table\" name=\"t\">"
                          "<data type=\"number\" name=\"-nan\" keynum=\"1\">2</data>"
                          "<data type=\"number\" name=\"inf\" keynum=\"1\">3</data>"
                          "<data type=\"number\" name=\"2\" keynum=\"1\">4</data></data>"
                          "<data type=\"number\" name=\"x\">nan</data></lua>" );
   EXPECT_TRUE( log.contains( "Invalid number key 'nan' in save, skipping." ) ) << log.err();
   EXPECT_TRUE( log.contains( "Invalid number key '-nan' in save, skipping." ) ) << log.err();
   // t ends with two entries, under math.huge and 2, since inf is a valid key. NaN is accepted as
   // a value, and x ~= x recognises it because NaN alone differs from itself.
   EXPECT_EQ( run( env, "local n = 0 for _ in pairs( t ) do n = n + 1 end "
                        "return n, t[math.huge], t[2], x ~= x" ),
              "2|3|4|true" );
}

TEST_F( QxmlLuaTest, GameHandles )
{
   /* The handle types' modules, as the game scripting API registers them. */
   qlua_env              env    = stdEnv( 1 );
   static const luaL_Reg none[] = { { 0, 0 } };
   for ( const char *type : { "planet", "system", "jump", "ship" } )
      qlua_register( env, type, none, 1 );
   lua_State *L        = qorvL;
   int32_t    index    = 3;
   int32_t    ids[2]   = { 0, 1 };
   // A ship handle carries a pointer, unlike the ids of the other types, so the Ship is static and
   // stays valid for as long as a Lua value may refer to it.
   static Ship llama   = {};
   llama.name          = (char *)"Llama";
   const Ship *shipptr = &llama;
   run( env, "h = { __save = true }" );
   // h stays on the stack while each value is pushed above it; lua_setfield at -2 stores the value
   // in h and pops it, so -2 is right each time. The stack is emptied before save runs.
   qlua_getenv( env, "h" );
   qlua_pushValue( L, "planet", &index, sizeof( index ) );
   lua_setfield( L, -2, "planet" );
   qlua_pushValue( L, "system", &index, sizeof( index ) );
   lua_setfield( L, -2, "system" );
   qlua_pushValue( L, "jump", ids, sizeof( ids ) );
   lua_setfield( L, -2, "jump" );
   qlua_pushValue( L, "ship", &shipptr, sizeof( shipptr ) );
   lua_setfield( L, -2, "ship" );
   lua_settop( L, 0 );

   /* No universe is loaded: planets, systems and jumps are invalid handles. */
   LogCapture  log;
   std::string xml = save( env );
   for ( const char *w : { "Failed to save invalid planet.", "Failed to save invalid system.",
                           "Failed to save invalid jump." } )
      EXPECT_TRUE( log.contains( w ) ) << w << "\n" << log.err();
   EXPECT_NE( xml.find( "<data type=\"ship\" name=\"ship\">Llama</data>" ), std::string::npos )
      << xml;

   log.clear();
   // The table h has no __save here: the mark decides what is written, and the reader does not ask
   // for it. The number n comes after the failing handles to show that the load goes on past them.
   qlua_env back = load( "<lua><data type=\"table\" name=\"h\">"
                         "<data type=\"planet\" name=\"p\">Earth</data>"
                         "<data type=\"system\" name=\"s\">Sol</data>"
                         "<data type=\"jump\" name=\"j\" dest=\"Alpha\">Sol</data>"
                         "<data type=\"number\" name=\"n\">1</data>"
                         "</data></lua>" );
   for ( const char *w : { "Failed to load nonexistent planet 'Earth'",
                           "Failed to load nonexistent system 'Sol'",
                           "Failed to load nonexistent jump from 'Sol' to 'Alpha'" } )
      EXPECT_TRUE( log.contains( w ) ) << w << "\n" << log.err();
   EXPECT_EQ( run( back, "return h.p, h.s, h.j, h.n" ), "nil|nil|nil|1" );
}

TEST_F( QxmlLuaTest, CommoditiesAndOutfitsGoByName )
{
   commodity_stack    = array_create( Commodity );
   Commodity *ore     = &array_grow( &commodity_stack );
   *ore               = Commodity{};
   ore->name          = strdup( "Ore" );
   Commodity *parcel  = commodity_newTemp( "Parcel", "Sealed." );
   outfit_stack       = array_create( Outfit );
   Outfit *laser      = &array_grow( &outfit_stack );
   *laser             = Outfit{};
   laser->name        = strdup( "Laser" );

   qlua_env env = stdEnv( 1 );
   EXPECT_EQ( run( env, "h = { __save = true, c = commodity.get('Ore'), "
                        "t = commodity.get('Parcel'), o = outfit.get('Laser') }" ),
              "" );
   std::string xml = save( env );
   // Ore is saved by name alone and has to be in the stack again when it is read. Parcel is
   // temporary, so temp marks it and its description is saved inside the element.
   for ( const char *e : { "<data type=\"commodity\" name=\"c\">Ore</data>",
                           "<data type=\"commodity\" name=\"t\" temp=\"1\">"
                           "<commodity name=\"Parcel\" description=\"Sealed.\"/></data>",
                           "<data type=\"outfit\" name=\"o\">Laser</data>" } )
      EXPECT_NE( xml.find( e ), std::string::npos ) << e << "\n" << xml;

   qlua_env back = load( xml );
   EXPECT_EQ( run( back, "return h.c == commodity.get('Ore'), h.t:nameRaw(), "
                         "h.o == outfit.get('Laser')" ),
              "true|Parcel|true" );
   (void)parcel;

   /* In a later run no hold carries the mission's cargo: the saved value
    * alone makes its temporary commodity again. */
   commodity_free();
   // The old pointer to Ore is gone with the list, so ore is set again. Only Ore is put back,
   // which leaves the XML as the sole source for Parcel.
   commodity_stack = array_create( Commodity );
   ore             = &array_grow( &commodity_stack );
   *ore            = Commodity{};
   ore->name       = strdup( "Ore" );
   {
      LogCapture quiet;
      back = load( xml );
      EXPECT_EQ( quiet.err(), "" );
   }
   EXPECT_EQ( run( back, "return h.t:nameRaw(), h.c == commodity.get('Ore')" ), "Parcel|true" );
   // An assertion, because the next lines index the list. A size of 1 also shows that loading made
   // Parcel just once.
   ASSERT_EQ( array_size( commodity_temp ), 1 );
   EXPECT_TRUE( commodity_temp[0]->temporary );
   EXPECT_STREQ( commodity_temp[0]->description, "Sealed." );

   /* A name that no longer exists leaves its key unset. */
   LogCapture log;
   back = load( "<lua><data type=\"commodity\" name=\"c\">Gold</data>"
                "<data type=\"outfit\" name=\"o\">Ion Gun</data></lua>" );
   EXPECT_EQ( run( back, "return c, o" ), "nil|nil" );
   EXPECT_TRUE( log.contains( "Commodity 'Gold' not found in stack" ) );
   EXPECT_TRUE( log.contains( "Outfit 'Ion Gun' not found in stack." ) );

   commodity_free();
   outfit_free();
}

/* Reads one document as a saved <lua> element into a fresh environment:
 * whatever it holds, the reader returns and leaves the script stack as it
 * found it. */
static void fuzzLoad( qlua_env env, const std::string &xml, const std::string &label )
{
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );
   // Broken documents are expected, so the parser is told to keep quiet and not to go to the
   // network. It may return no document or one without a root; both skip the load and must still
   // leave the stack level. xmlFreeDoc accepts null.
   xmlDocPtr  doc = xmlReadMemory( xml.data(), (int)xml.size(), NULL, NULL,
                                   XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR );
   if ( doc != NULL && xmlDocGetRootElement( doc ) != NULL )
      qxml_loadEnv( xmlDocGetRootElement( doc ), env );
   xmlFreeDoc( doc );
   EXPECT_EQ( lua_gettop( L ), top ) << label;
}

/* Mutations of a saved environment with every kind of value, and the kept
 * corpus of documents that once broke the reader. */
TEST_F( QxmlLuaTest, FuzzedDocumentsAreReadSafely )
{
   qlua_env env = stdEnv( 1 );
   ASSERT_EQ( run( env,
                   "d = { __save = true, n = { 1/3, -0.5, 2^60, [1.5] = 'h', [-2] = 'n' },\n"
                   "  s = { e = '', c = 'a\\1b', z = 'x\\0y', b = '\\255', [''] = 'k' },\n"
                   "  deep = { { { 'bottom', { true, false } } } },\n"
                   "  t = time.create(1, 2, 3), v = vec2.new(1/3, 2) }" ),
              "" );
   std::string seed = save( env );
   qlua_freeEnv( env );
   std::vector<std::string> corpus = fuzz_corpus( TEST_DATA_DIR "/qxml_lua/fuzz", ".xml" );
   // An empty corpus would let the replay below pass without reading anything, for instance if the
   // directory were wrong.
   ASSERT_FALSE( corpus.empty() );
   for ( size_t i = 0; i < corpus.size(); i++ ) {
      LogCapture quiet;
      qlua_env   e = stdEnv( 1 );
      fuzzLoad( e, corpus[i], "case" + std::to_string( i ) );
      qlua_freeEnv( e );
   }
   corpus.push_back( seed );
   FuzzRng   rng    = fuzz_rng( "qxml_lua" );
   const int rounds = fuzz_rounds( 2000 );
   for ( int i = 0; i < rounds; i++ ) {
      // Taken before the round draws anything, so a failure's label holds the state from which the
      // same document can be made again with the same corpus.
      uint64_t    state = rng.s;
      std::string m     = fuzz_mutateXml( corpus[rng.below( corpus.size() )], rng );
      // About half of the rounds mutate twice, which reaches damage that one change may not make.
      if ( rng.below( 2 ) )
         m = fuzz_mutateXml( m, rng );
      LogCapture quiet;
      qlua_env   e = stdEnv( 1 );
      fuzzLoad( e, m, "round " + std::to_string( i ) + " rng " + std::to_string( state ) );
      qlua_freeEnv( e );
      // Stopping at a failing round keeps its document from being overwritten by a later one.
      if ( ::testing::Test::HasFailure() ) {
         /* Kept for the corpus: copy it into test/data/qxml_lua/fuzz/. */
         testutil_writeFile( writedir + "/failed.xml", m );
         return;
      }
   }
}
