/*
 * Writing a large script environment to saved-game XML and reading it back.
 */
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlwriter.h>
#include <string.h>

#include "qlua.h"
#include "qxml_lua.h"

/* An environment with n marked tables of numbers, texts, binary strings and vectors. */
static qlua_env bench_env( int n )
{
   // The Lua state outlives each benchmark, so only the first call creates it; later runs add
   // their environments to the same one.
   if ( qorvL == NULL )
      lua_init();
   qlua_env env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   char code[1024];
   // The doubled backslashes reach Lua as decimal escapes, so for i = 7 the field b is the bytes 1
   // and 2 followed by the digit 7. With n = 100 the lists alone hold 2000 numbers.
   snprintf( code, sizeof( code ),
             "for i = 1, %d do\n"
             "  local t = { __save = true, n = i / 3, s = 'text ' .. i, b = '\\1\\2' .. i,\n"
             "              v = vec2.new(i, -i), list = {} }\n"
             "  for k = 1, 20 do t.list[k] = k * 1.5 end\n"
             "  _G['entry' .. i] = t\n"
             "end",
             n );
   if ( qlua_dobufenv( env, code, strlen( code ), "=bench" ) != 0 )
      fprintf( stderr, "%s\n", lua_tostring( qorvL, -1 ) );
   lua_settop( qorvL, 0 );
   return env;
}

static std::string bench_save( qlua_env env )
{
   xmlBufferPtr     buf = xmlBufferCreate();
   xmlTextWriterPtr w   = xmlNewTextWriterMemory( buf, 0 );
   qxml_saveEnv( w, env, "bench" );
   // Freeing the writer flushes what it still holds into buf, so this must come before the content
   // is read.
   xmlFreeTextWriter( w );
   std::string out( (const char *)xmlBufferContent( buf ) );
   xmlBufferFree( buf );
   return out;
}

static void BM_SaveEnv( benchmark::State &state )
{
   qlua_env env = bench_env( (int)state.range( 0 ) );
   size_t   bytes = 0;
   for ( auto _ : state ) {
      std::string xml = bench_save( env );
      // Summed over the iterations, since the total is what SetBytesProcessed expects.
      bytes += xml.size();
      benchmark::DoNotOptimize( xml );
   }
   state.SetBytesProcessed( (int64_t)bytes );
   qlua_freeEnv( env );
}
BENCHMARK( BM_SaveEnv )->Arg( 100 )->Arg( 2000 );

static void BM_LoadEnv( benchmark::State &state )
{
   qlua_env    src = bench_env( (int)state.range( 0 ) );
   std::string xml = bench_save( src );
   qlua_freeEnv( src );
   // Parsed once outside the loop, so the time covers filling an environment from the tree and not
   // parsing the text.
   xmlDocPtr doc = xmlReadMemory( xml.data(), (int)xml.size(), NULL, NULL, 0 );
   for ( auto _ : state ) {
      qlua_env env = qlua_newEnv( 1 );
      qlua_loadStandard( env );
      qxml_loadEnv( xmlDocGetRootElement( doc ), env );
      qlua_freeEnv( env );
      // Collects inside the timed loop, so garbage from one iteration does not pile up into the
      // next; its cost is part of the result.
      lua_gc( qorvL, LUA_GCCOLLECT, 0 );
   }
   state.SetBytesProcessed( (int64_t)( xml.size() * state.iterations() ) );
   xmlFreeDoc( doc );
}
BENCHMARK( BM_LoadEnv )->Arg( 100 )->Arg( 2000 );
