/*
 * The script meter: what ordinary script code costs while the script holds
 * most of its memory in ordinary data, against a small heap, and how soon a
 * loop of long-string instructions (which nothing charges) is stopped.
 */
#include <benchmark/benchmark.h>
#include <time.h>

#include "qlua.h"

namespace {

/* Holds mib MiB in env: strings of 4 MiB, and tables of numbers (one in
 * sixteen), a call each as a script would build them over its life. */
void hold( qlua_env env, int mib )
{
   static const char reset[] = "held, tables = {}, {}";
   static const char str[]   = "held[#held + 1] = string.rep( string.char( 65 + #held % 26 ), 2^22 - #held )";
   static const char tab[]   = "local t = {} for j = 1, 2^17 do t[j] = j end tables[#tables + 1] = t";
   qlua_dobufenv( env, reset, sizeof( reset ) - 1, "=hold" );
   for ( int i = 0; i < mib / 4 - mib / 64; i++ )
      qlua_dobufenv( env, str, sizeof( str ) - 1, "=hold" );
   for ( int i = 0; i < mib / 64 * 4; i++ )
      qlua_dobufenv( env, tab, sizeof( tab ) - 1, "=hold" );
   lua_settop( qorvL, 0 );
}

/* Ordinary code, one call: a loop of additions, then table work. */
const char work[] = "return function()\n"
                    "   local n = 0\n"
                    "   for i = 1, 1e6 do n = n + i end\n"
                    "   local t = {}\n"
                    "   for i = 1, 1e5 do t[i] = i * 2 end\n"
                    "   for i = 1, #t do n = n + t[i] end\n"
                    "   return n\n"
                    "end";

/* Arg: MiB held while the ordinary code runs. */
void BM_QluaOrdinaryCodeWhileHolding( benchmark::State &state )
{
   lua_init();
   qlua_env env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   hold( env, (int)state.range( 0 ) );
   qlua_dobufenv( env, work, sizeof( work ) - 1, "=work" );
   int fn = luaL_ref( qorvL, LUA_REGISTRYINDEX );
   QluaMem mem;
   qlua_memStats( &mem );
   for ( auto _ : state ) {
      lua_rawgeti( qorvL, LUA_REGISTRYINDEX, fn );
      if ( qlua_callEnv( env, 0, 1, "work" ) != 0 ) {
         state.SkipWithError( lua_tostring( qorvL, -1 ) );
         break;
      }
      lua_pop( qorvL, 1 );
   }
   state.counters["heap_MiB"] = (double)mem.heap / ( 1 << 20 );
   qlua_freeEnv( env );
   lua_exit();
}
BENCHMARK( BM_QluaOrdinaryCodeWhileHolding )->Arg( 0 )->Arg( 400 )->Unit( benchmark::kMillisecond );

double threadCpuMs( void )
{
   struct timespec t;
   clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t );
   return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* The hostile case beside it: comparing two strings of 120 MB in a loop
 * under a 250 ms processor-time limit; the time is the whole call's (the
 * strings' building included), the counter how far past the limit it
 * stopped. */
void BM_QluaLongCompareStopped( benchmark::State &state )
{
   static const char code[] = "local A, B = string.rep( 'a', 120e6 ), string.rep( 'a', 120e6 - 1 ) .. 'b'\n"
                              "while true do local c = A < B end";
   lua_init();
   qlua_setTimeLimit( 250 );
   qlua_setBudget( INT32_MAX );
   qlua_env env  = qlua_newEnv( 1 );
   double   past = 0.;
   for ( auto _ : state ) {
      double t0 = threadCpuMs();
      if ( qlua_dobufenv( env, code, sizeof( code ) - 1, "=hostile" ) == 0 ) {
         state.SkipWithError( "the loop was not stopped" );
         break;
      }
      past = threadCpuMs() - t0 - 250.;
      lua_settop( qorvL, 0 );
   }
   state.counters["cpu_ms_past_limit"] = past;
   qlua_setTimeLimit( 0 );
   qlua_setBudget( 0 );
   qlua_freeEnv( env );
   lua_exit();
}
BENCHMARK( BM_QluaLongCompareStopped )->Iterations( 3 )->Unit( benchmark::kMillisecond );

} // namespace
