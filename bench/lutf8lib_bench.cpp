/*
 * Times Lua pattern substitution over a generated text. Each benchmark supplies only a Lua chunk;
 * run_chunk builds a fresh state holding the text in a global, compiles the chunk once, then times
 * repeated calls and reports input bytes per second. The last benchmark gives the first one's
 * pattern to the byte-based string.gsub as a yardstick.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "lutf8lib.h"

/*
 * utf8.gsub over a long mixed-script text (Latin with accents, Greek, CJK,
 * digits and punctuation), with a string replacement using captures and
 * with a function replacement. The argument is the text length in words.
 */
static lua_State *bench_state( int words )
{
   lua_State *L = luaL_newstate();
   luaL_openlibs( L );
   luaopen_utf8( L );
   lua_pop( L, 1 );
   static const char *const vocabulary[] = {
      "école", "straße", "Ελλάδα", "漢字", "naïve", "42", "café,", "ünïcödé",
      "ἀρχή", "日本語の", "(parenthèse)", "ζ=3.5", "smörgåsbord", "Ωmega!" };
   std::string text;
   for ( int i = 0; i < words; i++ ) {
      text += vocabulary[( i * 7 ) % ( sizeof( vocabulary ) / sizeof( vocabulary[0] ) )];
      text += ( i % 11 == 10 ) ? "\n" : " ";
   }
   lua_pushlstring( L, text.data(), text.size() );
   lua_setglobal( L, "text" );
   return L;
}

static void run_chunk( benchmark::State &state, const char *code )
{
   lua_State *L = bench_state( (int)state.range( 0 ) );
   luaL_loadstring( L, code );
   // luaL_ref pops the compiled function and keeps it in the registry, so compiling stays outside
   // the timed loop.
   int    fn    = luaL_ref( L, LUA_REGISTRYINDEX );
   size_t bytes = 0;
   lua_getglobal( L, "text" );
   bytes = lua_objlen( L, -1 );
   lua_pop( L, 1 );
   for ( auto _ : state ) {
      lua_rawgeti( L, LUA_REGISTRYINDEX, fn );
      if ( lua_pcall( L, 0, 1, 0 ) != 0 ) {
         state.SkipWithError( lua_tostring( L, -1 ) );
         break;
      }
      benchmark::DoNotOptimize( lua_tointeger( L, -1 ) );
      lua_pop( L, 1 );
   }
   state.SetBytesProcessed( (int64_t)( state.iterations() * bytes ) );
   lua_close( L );
}

static void BM_gsubWordsString( benchmark::State &state )
{
   run_chunk( state, "local s, n = utf8.gsub(text, '(%w+)', '<%1>') return n" );
}
BENCHMARK( BM_gsubWordsString )->Arg( 1000 )->Arg( 20000 );

static void BM_gsubWordsFunction( benchmark::State &state )
{
   run_chunk( state, "local s, n = utf8.gsub(text, '%a+', utf8.upper) return n" );
}
BENCHMARK( BM_gsubWordsFunction )->Arg( 1000 )->Arg( 20000 );

static void BM_gsubFrontierPosition( benchmark::State &state )
{
   // The frontier matches the empty string where a word starts, and %1 inserts that position: "ab
   // cd" becomes "1ab 4cd".
   run_chunk( state, "local s, n = utf8.gsub(text, '%f[%w]()', '%1') return n" );
}
BENCHMARK( BM_gsubFrontierPosition )->Arg( 1000 )->Arg( 20000 );

static void BM_gsubNoMatch( benchmark::State &state )
{
   // No vocabulary word holds % or #, so the match fails at every position.
   run_chunk( state, "local s, n = utf8.gsub(text, '[%%#]', '') return n" );
}
BENCHMARK( BM_gsubNoMatch )->Arg( 1000 )->Arg( 20000 );
static void BM_byteGsubReference( benchmark::State &state )
{
   // In the C locale %w rejects the bytes of accented letters, so "ünïcödé" gives three matches
   // (n, c, d) and the count differs from the utf8 run.
   run_chunk( state, "local s, n = string.gsub(text, '(%w+)', '<%1>') return n" );
}
BENCHMARK( BM_byteGsubReference )->Arg( 1000 )->Arg( 20000 );
