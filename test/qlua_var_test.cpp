/*
 * Script variables: the sorted store, the var module and the <vars> element.
 */
#include <libxml/parser.h>

#include "data/qlua/testenv.h"
#include "qlua_var.h"

// The store is shared by the environments rather than kept in each one, so the fixture empties it
// after every test. Scripts fill it through the var module, while saved and load reach it from the
// C side, which lets a test compare what a script sees with what the save holds.
class QluaVarTest : public LuaEnvTest {
protected:
   // Writable environment; stdEnv( 0 ) gives the read-only kind, in which push and pop raise
   // errors.
   qlua_env env;
   void     SetUp() override
   {
      LuaEnvTest::SetUp();
      env = stdEnv( 1 );
   }
   void TearDown() override
   {
      // Without this, variables pushed by one test would still be counted and saved in the next.
      var_cleanup();
      LuaEnvTest::TearDown();
   }

   /* The <vars> element as text. */
   std::string saved( void )
   {
      xmlBufferPtr     buf = xmlBufferCreate();
      xmlTextWriterPtr w   = xmlNewTextWriterMemory( buf, 0 );
      var_save( w );
      // Freeing the writer flushes its pending output into buf, so this must come before the
      // content is read. The buffer itself stays ours and is freed separately.
      xmlFreeTextWriter( w );
      std::string out( (const char *)xmlBufferContent( buf ) );
      xmlBufferFree( buf );
      return out;
   }

   /* Reads a saved root element holding the given children. */
   void load( const std::string &children )
   {
      // var_load is handed the root and finds <vars> among its children, hence the wrapping
      // element.
      std::string xml = "<save>" + children + "</save>";
      // Options of 0 leave the parser's built-in size limits on, as XML_PARSE_HUGE is not given.
      xmlDocPtr   doc = xmlReadMemory( xml.data(), xml.size(), NULL, NULL, 0 );
      // A failed ASSERT leaves only this helper; the calling test goes on with the store as it
      // was.
      ASSERT_NE( doc, nullptr );
      var_load( xmlDocGetRootElement( doc ) );
      xmlFreeDoc( doc );
   }
};

TEST_F( QluaVarTest, PushPeekPop )
{
   // The cases share one store and build on each other: 'b' goes from number to string, and 'c' is
   // popped after being read. An unknown name returns no value at all, whereas a name pushed
   // without a value returns one nil.
   const LuaCase cases[] = {
      { "var.push('b', 2); var.push('a', 'one'); var.push('c', true); "
        "return var.peek('a'), var.peek('b'), var.peek('c')",
        "one|2|true" },
      { "var.push('b', 'again'); return var.peek('b')", "again" },
      { "return select('#', var.peek('unknown'))", "0" },
      { "var.push('n'); return select('#', var.peek('n')), var.peek('n')", "1|nil" },
      { "var.push('s', '12'); return type(var.peek('s'))", "string" },
      { "var.pop('unknown'); var.pop('c'); return var.peek('c')", "" },
      { "var.push('t', {})", "ERR: t:1: Invalid parameter for varL_push." },
      { "var.push('f', print)", "ERR: t:1: Invalid parameter for varL_push." },
   };
   EXPECT_LUA_CASES( env, cases );
   // a, b, n and s remain: 'c' was popped, and the table and the function were refused.
   EXPECT_EQ( var_count(), 4 );
   // The order is by name, although 'b' was pushed before 'a', and the second push of 'b' replaced
   // its entry instead of adding another.
   EXPECT_EQ( saved(), "<vars><var name=\"a\" type=\"str\">one</var>"
                       "<var name=\"b\" type=\"str\">again</var>"
                       "<var name=\"n\" type=\"nil\"/>"
                       "<var name=\"s\" type=\"str\">12</var></vars>" );
}

TEST_F( QluaVarTest, ReadOnlyChangesNothing )
{
   qlua_env ro = stdEnv( 0 );
   run( env, "var.push('keep', 1)" );
   EXPECT_EQ( run( ro, "var.push('x', 1)" ),
              "ERR: t:1: Cannot call varL_push in read-only environment." );
   EXPECT_EQ( run( ro, "var.pop('keep')" ),
              "ERR: t:1: Cannot call varL_pop in read-only environment." );
   // 'keep' outlived the refused pop. The peek of 'x' comes last and returns nothing, so the
   // result is "1" and not "1|nil".
   EXPECT_EQ( run( ro, "return var.peek('keep'), var.peek('x')" ), "1" );
}

TEST_F( QluaVarTest, NumbersRoundTripExactly )
{
   // 2^53 + 1 has no double of its own and rounds to 2^53 before it is pushed, which is why the
   // check below compares with 2^53.
   run( env, "var.push('third', 1/3); var.push('tiny', 1e-7); var.push('big', 2^53 + 1);"
             "var.push('neg', -123.456e200); var.push('yes', true); var.push('no', false);"
             "var.push('empty', '')" );
   std::string text = saved();
   EXPECT_NE( text.find( ">1e-07<" ), std::string::npos ) << text;
   EXPECT_NE( text.find( "<var name=\"yes\" type=\"bool\">1</var>" ), std::string::npos );
   load( text );
   // Equality is exact, so the saved text must carry enough digits to give back the same double,
   // even for 1/3. The result ends in a bare '|' because the last value is the empty string.
   EXPECT_EQ( run( env, "return var.peek('third') == 1/3, var.peek('tiny') == 1e-7, "
                        "var.peek('big') == 2^53, var.peek('neg') == -123.456e200, "
                        "var.peek('yes'), var.peek('no'), var.peek('empty')" ),
              "true|true|true|true|true|false|" );
}

TEST_F( QluaVarTest, LoadReplacesAndSorts )
{
   run( env, "var.push('old', 1)" );
   // Must exist before load, or the warning would not be captured.
   LogCapture log;
   // Covers elements without text, an unknown type, and a second <vars> element, whose 'b' joins
   // the variables of the first.
   load( "<vars><var name=\"z\" type=\"num\">2.5</var><var name=\"m\" type=\"bool\"/>"
         "<var name=\"q\" type=\"weird\">x</var><var name=\"e\" type=\"str\"/>"
         "<var name=\"a\" type=\"num\"/></vars><vars><var name=\"b\" type=\"nil\"/></vars>" );
   EXPECT_TRUE( log.contains( "Warning: [var_load] Unknown var type 'weird'" ) );
   // Lua pads a call in the middle of a list to one value, so the missing 'old' and 'q' show as
   // nil. 'b' is last, where a missing variable would add nothing; its nil proves that it was
   // loaded.
   EXPECT_EQ( run( env, "return var.peek('old'), var.peek('z'), var.peek('m'), "
                        "var.peek('e'), var.peek('a'), var.peek('q'), var.peek('b')" ),
              "nil|2.5|false||0|nil|nil" );
   EXPECT_EQ( saved(), "<vars><var name=\"a\" type=\"num\">0</var>"
                       "<var name=\"b\" type=\"nil\"/>"
                       "<var name=\"e\" type=\"str\"></var>"
                       "<var name=\"m\" type=\"bool\">0</var>"
                       "<var name=\"z\" type=\"num\">2.5</var></vars>" );
   // TearDown empties the store once more, so cleaning an empty store has to work too.
   var_cleanup();
   EXPECT_EQ( var_count(), 0 );
}

/* A variable lives on only through the save: what a save cannot hold is
 * refused when pushed, and the largest honest text is kept, saved and read
 * back whole. */
TEST_F( QluaVarTest, WhatASaveCannotHoldIsRefused )
{
   // The limit applies to the escaped size: 500001 '<' become "&lt;" each, 2000004 bytes. Names
   // are measured like values. In the peek of four refused names the last returns nothing, leaving
   // three nils. The length 1000007 is 1000000 plus five single-byte characters and the two bytes
   // of 'é'.
   const LuaCase cases[] = {
      { "var.push('big', string.rep('x', 11000000))",
        "ERR: t:1: Text takes 11000000 bytes in a saved game, more than the 2000000 it may." },
      { "var.push(string.rep('n', 2000001), 1)",
        "ERR: t:1: Text takes 2000001 bytes in a saved game, more than the 2000000 it may." },
      /* Each '<' takes four bytes in the file. */
      { "var.push('lt', string.rep('<', 500001))",
        "ERR: t:1: Text takes 2000004 bytes in a saved game, more than the 2000000 it may." },
      { "var.push('ctl', 'a\\1b')",
        "ERR: t:1: Text holds a byte that a saved game cannot hold (a control character or "
        "invalid UTF-8)." },
      { "var.push('utf', 'a\\255b')",
        "ERR: t:1: Text holds a byte that a saved game cannot hold (a control character or "
        "invalid UTF-8)." },
      { "return var.peek('big'), var.peek('lt'), var.peek('ctl'), var.peek('utf')",
        "nil|nil|nil" },
      { "var.push('mb', string.rep('y', 1000000) .. '\\t\\n<&>é'); return #var.peek('mb')",
        "1000007" },
      { "var.push('edge', string.rep('z', 2000000)); return #var.peek('edge')", "2000000" },
   };
   EXPECT_LUA_CASES( env, cases );
   EXPECT_EQ( var_count(), 2 );
   std::string text = saved();
   // Emptied first, so that the values compared below can come only from the text.
   var_cleanup();
   load( text );
   EXPECT_EQ( run( env, "return var.peek('mb') == string.rep('y', 1000000) .. '\\t\\n<&>é', "
                        "var.peek('edge') == string.rep('z', 2000000)" ),
              "true|true" );
}
