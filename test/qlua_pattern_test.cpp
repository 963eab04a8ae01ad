/*
 * The two pattern matchers scripts reach (the string library's and the
 * utf8 module's): every loop either makes over script data is charged to
 * the running call, and their character classes answer as the stock
 * string library does.
 */
#include <stdio.h>
#include <string>
#include <vector>

#include "data/qlua/testenv.h"
#include "qlua.h"

using QluaPattern = LuaEnvTest;

/*
 * Each place a matcher walks the subject, the pattern or a replacement,
 * fed enough to run for minutes or hours of one native call, is stopped by
 * the budget inside that call.  One case per loop; run in child processes
 * with a guard, as the failure is a call that never returns (or one
 * stopped only by the processor time backstop, whose message differs).
 * They run under a tenth of the game's budget, enough to tell a charged
 * loop from one that is not.
 */
struct MatcherDoor {
   const char *door, *code;
};

static const char *const doorSetup = "local a = string.rep( 'a', 150000 )\n"
                                     "local u = require( 'utf8' )\n"
                                     "local big = string.rep( 'b', 150000 )\n";

static void expectEveryDoorCharged( const std::vector<MatcherDoor> &doors )
{
   static const char *const stopped =
      "Script 't' was stopped in 'main chunk': it ran past its budget of 2000000 instructions.";
   for ( const MatcherDoor &c : doors ) {
      SCOPED_TRACE( c.door );
      int status = testutil_runBounded(
         [&]() {
            qlua_setBudget( QLUA_BUDGET / 10 );
            qlua_env    env = qlua_newEnv( 1 );
            qlua_loadStandard( env );
            std::string got = testenv_run( env, std::string( doorSetup ) + c.code );
            if ( got.find( stopped ) == std::string::npos ) {
               fprintf( stderr, "got: %.200s\n", got.c_str() );
               return 1;
            }
            /* The game goes on: the next call runs normally. */
            got = testenv_run( env, "return ( 'a b' ):find( '%a' ), require( 'utf8' ).find( '\xC3\xA9 b', 'b' )" );
            if ( got != "1|3|3" ) {
               fprintf( stderr, "then: %s\n", got.c_str() );
               return 2;
            }
            return 0;
         },
         60 );
      EXPECT_EQ( status, 0 ) << "-1: the search never returned";
   }
}

TEST_F( QluaPattern, EveryLoopOfTheStringMatcherIsChargedToTheBudget )
{
   expectEveryDoorCharged( {
      { "a literal run, tried at every place",
        "return string.match( a, '(' .. string.rep( 'a', 149999 ) .. 'b)' )" },
      { "a set walked for every subject byte", "return string.find( a, '[' .. big .. ']' )" },
      { "a long set stepped over at every try",
        "return string.find( a, '[a' .. big .. ']x' )" },
      { "a frontier's set", "return string.find( a, '%f[' .. big .. ']' )" },
      { "a balance", "return string.find( string.rep( '(', 150000 ), '%b()' )" },
      { "a back-reference", "return string.find( a, '(.*)%1b' )" },
      { "greedy repetitions", "return string.find( a, 'a*a*a*a*a*b' )" },
      { "lazy repetitions", "return string.find( a, '.-.-.-.-.-b' )" },
      { "a plain search", "local s = string.rep( 'a', 2^22 ) local p = string.rep( 'a', 2^21 ) .. 'b'\n"
                          "while true do s:find( p, 1, true ) end" },
      { "a long pattern looked over at each call",
        "local p = string.rep( 'x', 2^20 ) .. '.' while true do string.find( 'x', p ) end" },
      { "a long pattern looked over at each gmatch step",
        "local p = string.rep( 'x', 2^24 ) while true do for w in string.gmatch( 'x', p ) do end end" },
      { "a gsub's result", "return string.gsub( a, '', a )" },
      { "a gsub's kept text", "while true do string.gsub( a, 'b', '' ) end" },
      { "a gsub by function", "return string.gsub( a, '', function() return a end )" },
      { "captures pushed", "while true do local c = string.match( a, '^(.*)$' ) end" },
   } );
}

TEST_F( QluaPattern, EveryLoopOfTheUtf8MatcherIsChargedToTheBudget )
{
   expectEveryDoorCharged( {
      { "a literal run",
        "return u.find( string.rep( 'a', 60000 ), '(' .. string.rep( 'a', 59999 ) .. 'b)' )" },
      { "a set walked", "return u.find( a, '[' .. big .. ']' )" },
      { "a long set stepped over", "return u.find( a, '[a' .. big .. ']x' )" },
      { "class lookups in the Unicode tables",
        "return u.find( string.rep( '\\u{e9}', 150000 ), '%w+%w+%w+b' )" },
      { "a frontier's set", "return u.find( a, '%f[' .. big .. ']' )" },
      { "a balance", "return u.find( string.rep( '(', 150000 ), '%b()' )" },
      { "a back-reference", "return u.find( a, '(.*)%1b' )" },
      { "repetitions", "return u.find( a, '.-.-.-.-.-b' )" },
      { "a plain search", "local s = string.rep( 'a', 2^24 ) while true do u.find( s, 'b', 1, true ) end" },
      { "a long pattern looked over at each call",
        "local p = string.rep( 'x', 2^20 ) .. '.' while true do u.find( 'x', p ) end" },
      { "a start counted from the end",
        "local s = string.rep( 'a', 2^22 ) while true do u.find( s, '^x', -2^22 ) end" },
      { "character positions of the results",
        "local s = string.rep( 'a', 2^22 ) while true do u.find( s, 'a$', -1 ) end" },
      { "position captures", "for p in u.gmatch( a, '()' ) do end" },
      { "a run of stray continuation bytes stepped over",
        "local s = 'a' .. string.rep( '\\128', 2^24 ) while true do u.find( s, 'x?$' ) end" },
      { "a gsub's result", "return u.gsub( a, '', a )" },
      { "a gsub's kept text", "while true do u.gsub( a, 'b', '' ) end" },
      { "a gsub by function", "return u.gsub( a, '', function() return a end )" },
      { "captures pushed", "while true do local c = u.match( a, '^(.*)$' ) end" },
   } );
}

/* What each class letter, plain, in a set and in a frontier, says of every
 * byte (utf8: of every ASCII character), as one text per pattern. */
static const char classesChunk[] =
   "local find, last = ...\n"
   "local out = {}\n"
   "for cl in ( 'acdglpsuwxzACDGLPSUWXZ' ):gmatch( '.' ) do\n"
   "   for _, form in ipairs( { '%%%s', '[%%%s]', '[^%%%s]', '[_%%%s]', '%%f[%%%s]' } ) do\n"
   "      local p, bits = form:format( cl ), {}\n"
   "      for c = 0, last do\n"
   "         bits[#bits + 1] = find( string.char( c ), p ) and '1' or '0'\n"
   "      end\n"
   "      out[#out + 1] = p .. ' ' .. table.concat( bits )\n"
   "   end\n"
   "end\n"
   "return table.concat( out, '\\n' )";

/* Runs classesChunk in S with find as the named function of module mod. */
static std::string classTable( lua_State *S, const char *mod, const char *fn, int last )
{
   int top = lua_gettop( S );
   if ( luaL_loadbuffer( S, classesChunk, sizeof( classesChunk ) - 1, "=classes" ) != 0 )
      return "load error";
   lua_getglobal( S, mod );
   lua_getfield( S, -1, fn );
   lua_remove( S, -2 );
   lua_pushinteger( S, last );
   std::string out = ( lua_pcall( S, 2, 1, 0 ) == 0 ) ? lua_tostring( S, -1 ) : lua_tostring( S, -1 );
   lua_settop( S, top );
   return out;
}

/*
 * Every class, in every place a class can stand, answers for every byte
 * value as the stock string library does (the C locale's classes, the
 * printable-but-not-space %g among them).  The utf8 module's classes are
 * Unicode's, which for ASCII characters are the same.
 */
TEST_F( QluaPattern, ClassesAnswerAsTheStockLibrary )
{
   lua_State *stock = luaL_newstate();
   luaL_openlibs( stock );
   std::string theirs = classTable( stock, "string", "find", 255 );
   lua_close( stock );
   ASSERT_EQ( theirs.find( "error" ), std::string::npos ) << theirs;

   /* The game's state: require gives the utf8 module its global name. */
   ASSERT_EQ( run( stdEnv( 1 ), "return type( require( 'utf8' ) )" ), "table" );
   std::string ours  = classTable( qorvL, "string", "find", 255 );
   std::string utf8s = classTable( qorvL, "utf8", "find", 127 );

   /* Line by line, so a failure names the pattern. */
   auto lines = []( const std::string &s ) {
      std::vector<std::string> v;
      size_t                   at = 0, nl;
      while ( ( nl = s.find( '\n', at ) ) != std::string::npos ) {
         v.push_back( s.substr( at, nl - at ) );
         at = nl + 1;
      }
      v.push_back( s.substr( at ) );
      return v;
   };
   std::vector<std::string> want = lines( theirs ), got = lines( ours ), got8 = lines( utf8s );
   ASSERT_EQ( want.size(), 22u * 5u );
   ASSERT_EQ( got.size(), want.size() ) << ours;
   ASSERT_EQ( got8.size(), want.size() ) << utf8s;
   for ( size_t i = 0; i < want.size(); i++ ) {
      EXPECT_EQ( got[i], want[i] );
      /* The utf8 line covers the ASCII half of the stock one. */
      EXPECT_EQ( got8[i], want[i].substr( 0, want[i].size() - 128 ) ) << "utf8";
   }
   /* The case that was seen wrong. */
   EXPECT_EQ( run( stdEnv( 1 ), "return ( 'a b!' ):find( '%g+', 2 )" ), "3|4" );
}
