/*
 * Every function a script can reach, called with hostile arguments in the
 * real game.
 *
 * The functions are taken from the live tables of the game's script
 * environments once New Game has put the player in space: a mission's, an
 * event's, an AI profile's, the HUD's and the console's, each walked from
 * its globals (and the state's globals behind them) through every table it
 * holds.  Nothing lists them, so a function added later is swept without
 * anyone naming it.  Each is called with no argument, then with each hostile
 * shape (huge strings, huge and non-finite numbers, negative sizes, deep and
 * huge tables, the largest canvas) in its first three places, the first
 * place before it filled with a value of the function's own type (found
 * among what the functions returned) or a plain number, the second with a
 * plain word.
 *
 * Each call must return or raise within a second of processor time, and
 * leave the script memory account within its cap; the process must leave no
 * sanitizer report (the sanitizer build ends it at the first).  At the end
 * the heaviest calls are made again with a quit requested while they run,
 * and each must end within a second of processor time of the request.
 *
 * The functions are dealt to shards, each a game of its own in a child
 * process (this binary started anew) watched for its memory; the child writes a line per function
 * before calling it, so a child that dies names the function that killed it.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ai.h"
#include "array.h"
#include "console.h"
#include "event.h"
#include "game_harness.h"
#include "gui.h"
#include "mission.h"
#include "qlua.h"
#include "qlua_evt.h"
#include "qlua_misn.h"
#include "qorv.h"
#include "testutil.h"

namespace {

const int SHARDS = 8;
/* What one call may take, whatever its arguments: a second in the game as
 * shipped.  The sanitizer build runs the same work three times slower or
 * more (every copy and scan of a hundred-megabyte string is checked byte
 * by byte, and on a new checkout the first glyphs of a script's font are
 * made by instrumented code with no cache), and the suite runs it beside
 * seven other tests: there a second stands for ten. */
#if defined( __SANITIZE_ADDRESS__ )
const double SLOWER = 10.;
#else
const double SLOWER = 1.;
#endif
const double CALL_CPU_MAX = 1.0 * SLOWER;
/* The backstop the sweep runs under: a call stops within this of processor
 * time when every native it passes through meters its work. */
const int SWEEP_TIME_LIMIT_MS = 500;
/* What the script account may hold past its cap after a call: a block the
 * engine lent while a collection is owed (see qlua_memReserve). */
const double ACCOUNT_LENT = 128. * 1024 * 1024;
/* The process's own memory, watched from a thread of the child: past it the
 * child ends and names the function it was in. */
const long RSS_LIMIT_KIB = 5L << 20;
/* Heaviest calls made again under a quit request. */
const int QUIT_CASES = 12;

int         shard;      /* The shard the child sweeps. */
std::string reportPath; /* Its report: one line per finding, then the figures. */
std::string progressPath; /* The function it is calling now. */

std::atomic<const char *> current{ "" };

double threadCpu( void )
{
   struct timespec t;
   clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t );
   return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* The script account: the script heap and the native buffers made for
 * scripts. */
double accountBytes( void )
{
   QluaMem mem;
   qlua_memStats( &mem );
   return (double)( mem.heap + mem.native );
}

double accountMax( void )
{
   QluaMem mem;
   qlua_memStats( &mem );
   return (double)mem.max + ACCOUNT_LENT;
}

/* A function reachable by scripts, where it was found. */
struct Target {
   std::string name;   /* Its path from an environment's globals ("gfx.printDim"). */
   std::string module; /* The first part of that path, or "" for a global function. */
   qlua_env    env;    /* The environment it was found in, which runs it. */
   int         ref;    /* A registry reference to it. */
};

/* A function as one path reaches it. */
struct Found {
   std::string name;  /* The path ("tk.choice", "kelv.tk.choice"). */
   int         order; /* Which environment's walk found it. */
   qlua_env    env;
   int         ref;   /* A registry reference to it. */
};

/* Walks the table at the top of the stack for functions, down to depth;
 * path holds the tables above it, never walked again beneath themselves. */
void walk( lua_State *L, const std::string &prefix, int order, qlua_env env,
           std::vector<const void *> &path, std::map<const void *, std::vector<Found>> &found,
           int depth )
{
   int t = lua_gettop( L );
   path.push_back( lua_topointer( L, t ) );
   lua_pushnil( L );
   while ( lua_next( L, t ) != 0 ) {
      if ( lua_type( L, -2 ) != LUA_TSTRING ) {
         lua_pop( L, 1 );
         continue;
      }
      std::string key = lua_tostring( L, -2 );
      const void *p   = lua_topointer( L, -1 );
      if ( lua_isfunction( L, -1 ) ) {
         lua_pushvalue( L, -1 );
         found[p].push_back( { prefix + key, order, env, luaL_ref( L, LUA_REGISTRYINDEX ) } );
      } else if ( lua_istable( L, -1 ) && depth > 0 &&
                  std::find( path.begin(), path.end(), p ) == path.end() ) {
         lua_pushvalue( L, -1 );
         walk( L, prefix + key + ".", order, env, path, found, depth - 1 );
         lua_pop( L, 1 );
      }
      lua_pop( L, 1 );
   }
   path.pop_back();
}

/* Every function of every environment, each once under one name whichever
 * order the tables give their keys in (the shortest of its paths, then the
 * first in order, then the first environment's), sorted by that name: every
 * shard's game deals out the same list. */
std::vector<Target> collect( void )
{
   lua_State            *L = qorvL;
   std::vector<qlua_env> envs;
   std::map<const void *, std::vector<Found>> found;
   /* A mission's and an event's are made as the engine makes them, so that
    * one exists even when no mission runs yet. */
   qlua_env misn = qlua_newEnv( 1 );
   mission_loadLibs( misn );
   qlua_loadMisn( misn );
   qlua_env evt = qlua_newEnv( 1 );
   mission_loadLibs( evt );
   qlua_loadEvt( evt );
   envs.push_back( misn );
   envs.push_back( evt );
   for ( int i = 0; i < array_size( event_active ); i++ )
      envs.push_back( event_active[i].env );
   for ( int i = 0; i < array_size( profiles ); i++ )
      envs.push_back( profiles[i].env );
   envs.push_back( gui_env );
   envs.push_back( cli_env );
   for ( size_t e = 0; e < envs.size(); e++ ) {
      qlua_env env = envs[e];
      if ( env == QLUA_NOREF )
         continue;
      std::vector<const void *> path;
      lua_rawgeti( L, LUA_REGISTRYINDEX, env );
      walk( L, "", (int)e, env, path, found, 3 );
      /* The state's globals every environment falls back on. */
      if ( lua_getmetatable( L, -1 ) ) {
         lua_getfield( L, -1, "__index" );
         if ( lua_istable( L, -1 ) )
            walk( L, "", (int)e, env, path, found, 3 );
         lua_pop( L, 2 );
      }
      lua_pop( L, 1 );
   }
   std::vector<Target> out;
   for ( auto &f : found ) {
      std::vector<Found> &all  = f.second;
      const Found        *best = &all[0];
      for ( const Found &c : all )
         if ( std::make_tuple( c.name.size(), c.name, c.order ) <
              std::make_tuple( best->name.size(), best->name, best->order ) )
            best = &c;
      size_t dot = best->name.find( '.' );
      out.push_back( { best->name, dot == std::string::npos ? "" : best->name.substr( 0, dot ),
                       best->env, best->ref } );
      for ( const Found &c : all )
         if ( &c != best )
            luaL_unref( L, LUA_REGISTRYINDEX, c.ref );
   }
   std::sort( out.begin(), out.end(),
              []( const Target &a, const Target &b ) { return a.name < b.name; } );
   return out;
}

/* A hostile argument: a registry reference to the value, or none. */
struct Shape {
   const char *what;
   int         ref;
};

const char *SHAPE_CHUNK = R"(
local deep = {}
for i = 1, 200000 do deep = { deep } end
local huge = {}
for i = 1, 1000000 do huge[i] = i end
local c = nil
for _, s in ipairs{ 8192, 4096, 2048 } do
   local ok, v = pcall( canvas and canvas.new, s, s )
   if ok and v then c = v; break end
end
return string.rep( "W", 10000000 ), string.rep( "\n", 100000000 ), 1e300, -1e300,
   2^63, -2^63, 0/0, 1/0, 0, -1, -1e9, 1e9, deep, huge, c
)";

const char *SHAPE_NAMES[] = { "10^7 characters",
                              "10^8 newlines",
                              "1e300",
                              "-1e300",
                              "2^63",
                              "-2^63",
                              "NaN",
                              "infinity",
                              "0",
                              "-1",
                              "-1e9",
                              "1e9",
                              "a table 200 000 deep",
                              "a table of 10^6 entries",
                              "the largest canvas" };

std::vector<Shape> makeShapes( void )
{
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );
   std::vector<Shape> shapes;
   qlua_setBudget( 1 << 30 );
   if ( qlua_dobufenv( cli_env, SHAPE_CHUNK, strlen( SHAPE_CHUNK ), "=[engine \"sweep\"]" ) != 0 ) {
      game_fail( "the shapes were not made: %s", lua_tostring( L, -1 ) );
      qlua_setBudget( 0 );
      lua_settop( L, top );
      return shapes;
   }
   qlua_setBudget( 0 );
   int n = lua_gettop( L ) - top;
   for ( int i = n - 1; i >= 0; i-- ) {
      int ref = luaL_ref( L, LUA_REGISTRYINDEX );
      shapes.insert( shapes.begin(), { SHAPE_NAMES[i], ref } );
   }
   lua_settop( L, top );
   return shapes;
}

/* One call's figures. */
struct Call {
   double cpu;     /* Processor seconds. */
   double account; /* The account after it, in bytes. */
   long   peakKib; /* The process's peak resident memory during it. */
   bool   ok;      /* Returned rather than raised. */
};

/* Whoever the function is, the toolkit's modal loops it opens run frames
 * that call the script again: those frames answer them at once. */
bool sweeping = false;

/* Calls the target with the arguments in its environment, leaving its
 * results (at most nresults) on the stack. */
int callIn( const Target &t, const std::vector<int> &args, int nresults )
{
   lua_State *L = qorvL;
   lua_rawgeti( L, LUA_REGISTRYINDEX, t.ref );
   for ( int r : args )
      lua_rawgeti( L, LUA_REGISTRYINDEX, r );
   qlua_env was  = __QLUA_CURENV;
   __QLUA_CURENV = t.env;
   int ret       = qlua_pcall( L, (int)args.size(), nresults, "sweep" );
   __QLUA_CURENV = was;
   return ret;
}

Call callOne( const Target &t, const std::vector<int> &args )
{
   int   top = lua_gettop( qorvL );
   FILE *f   = fopen( "/proc/self/clear_refs", "w" );
   if ( f != NULL ) {
      fputs( "5", f );
      fclose( f );
   }
   double start = threadCpu();
   int    ret   = callIn( t, args, 0 );
   Call   c;
   c.cpu = threadCpu() - start;
   lua_settop( qorvL, top );
   c.ok      = ( ret == 0 );
   c.account = accountBytes();
   c.peakKib = testutil_statusKib( "VmHWM" );
   return c;
}

void note( FILE *r, const char *fmt, ... ) __attribute__( ( format( printf, 2, 3 ) ) );
void note( FILE *r, const char *fmt, ... )
{
   va_list ap;
   va_start( ap, fmt );
   vfprintf( r, fmt, ap );
   va_end( ap );
   fflush( r );
}

/* Values found among the results of the first calls, by metatable: the
 * instances of the value types that methods are called on. */
std::map<const void *, int> instances;

void keepInstances( const Target &t, const std::vector<int> &args )
{
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );
   if ( callIn( t, args, LUA_MULTRET ) == 0 ) {
      for ( int i = top + 1; i <= lua_gettop( L ); i++ ) {
         if ( lua_type( L, i ) != LUA_TUSERDATA || !lua_getmetatable( L, i ) )
            continue;
         const void *mt = lua_topointer( L, -1 );
         lua_pop( L, 1 );
         if ( instances.count( mt ) )
            continue;
         lua_pushvalue( L, i );
         instances[mt] = luaL_ref( L, LUA_REGISTRYINDEX );
      }
   }
   lua_settop( L, top );
}

/* The instance of a module's value type, or LUA_REFNIL. */
int instanceOf( const Target &t )
{
   if ( t.module.empty() )
      return LUA_REFNIL;
   lua_State *L = qorvL;
   lua_getfield( L, LUA_REGISTRYINDEX, t.module.c_str() );
   const void *mt = lua_istable( L, -1 ) ? lua_topointer( L, -1 ) : NULL;
   lua_pop( L, 1 );
   auto it = instances.find( mt );
   return it == instances.end() ? LUA_REFNIL : it->second;
}

int refOf( const char *lua )
{
   lua_State *L = qorvL;
   luaL_loadstring( L, lua );
   lua_call( L, 0, 1 );
   return luaL_ref( L, LUA_REGISTRYINDEX );
}

/* The worst figures of a module. */
struct Worst {
   double      cpu = 0., account = 0.;
   long        peakKib = 0;
   std::string cpuCall;
};

struct Heavy {
   double           cpu;
   const Target    *t;
   std::vector<int> args;
};

void sweepShard( void )
{
   FILE *r = fopen( reportPath.c_str(), "w" );
   FILE *p = fopen( progressPath.c_str(), "w" );
   if ( r == NULL || p == NULL ) {
      game_fail( "no report file" );
      return;
   }
   std::vector<Target> all    = collect();
   std::vector<Shape>  shapes = makeShapes();
   if ( shapes.empty() )
      return;
   /* Every shard's game must deal out one list: its digest says which. */
   uint64_t digest = 1469598103934665603ull;
   for ( const Target &t : all )
      for ( char c : t.name + "\n" )
         digest = ( digest ^ (unsigned char)c ) * 1099511628211ull;
   note( r, "functions %zu shapes %zu list %016llx\n", all.size(), shapes.size(),
         (unsigned long long)digest );
   qlua_setTimeLimit( SWEEP_TIME_LIMIT_MS );
   int one = refOf( "return 1" ), word = refOf( "return 'x'" );
   /* First calls: plain arguments, which make the values methods want. */
   const std::vector<std::vector<int>> plain = {
      {}, { one }, { word }, { one, one }, { refOf( "return 64" ), refOf( "return 64" ) } };
   for ( const Target &t : all )
      for ( const auto &args : plain ) {
         current = t.name.c_str();
         keepInstances( t, args );
      }

   std::map<std::string, Worst> worst;
   std::vector<Heavy>           heavy;
   long                         base = testutil_statusKib( "VmRSS" );
   int                          calls = 0, failures = 0;
   for ( size_t i = 0; i < all.size(); i++ ) {
      const Target &t = all[i];
      if ( (int)( i % SHARDS ) != shard )
         continue;
      fprintf( p, "%s\n", t.name.c_str() );
      fflush( p );
      current = t.name.c_str();
      int self = instanceOf( t );
      int                           first = ( self != LUA_REFNIL ) ? self : one;
      std::vector<std::vector<int>> prefixes[3] = { { {} }, { { first } }, { { first, word } } };
      std::vector<std::pair<std::string, std::vector<int>>> cases;
      cases.push_back( { "no argument", {} } );
      for ( int place = 0; place < 3; place++ )
         for ( const auto &pre : prefixes[place] )
            for ( const Shape &s : shapes ) {
               std::vector<int> args = pre;
               args.push_back( s.ref );
               cases.push_back( { std::string( s.what ) + " in place " + std::to_string( place + 1 ),
                                  args } );
            }
      Worst &w = worst[t.module.empty() ? "(globals)" : t.module];
      for ( const auto &c : cases ) {
         Call call = callOne( t, c.second );
         calls++;
         if ( call.cpu > w.cpu ) {
            w.cpu     = call.cpu;
            w.cpuCall = t.name + " with " + c.first;
         }
         w.account = std::max( w.account, call.account );
         w.peakKib = std::max( w.peakKib, call.peakKib - base );
         if ( call.cpu > 0.05 )
            heavy.push_back( { call.cpu, &t, c.second } );
         if ( call.cpu > CALL_CPU_MAX ) {
            failures++;
            note( r, "FAIL %s with %s: %.2f s of processor time\n", t.name.c_str(), c.first.c_str(),
                  call.cpu );
         }
         if ( call.account > accountMax() ) {
            failures++;
            note( r, "FAIL %s with %s: the account holds %.0f MiB\n", t.name.c_str(),
                  c.first.c_str(), call.account / 1048576. );
         }
      }
   }
   note( r, "calls %d failures %d\n", calls, failures );
   for ( const auto &m : worst )
      note( r, "module %-12s worst %.3f s (%s), account %.0f MiB, peak +%ld MiB\n", m.first.c_str(),
            m.second.cpu, m.second.cpuCall.c_str(), m.second.account / 1048576.,
            m.second.peakKib / 1024 );

   /* A quit asked for while the heaviest calls run. */
   std::sort( heavy.begin(), heavy.end(),
              []( const Heavy &a, const Heavy &b ) { return a.cpu > b.cpu; } );
   std::set<const Target *> done;
   int                      quits = 0;
   for ( const Heavy &h : heavy ) {
      if ( quits >= QUIT_CASES || !done.insert( h.t ).second )
         continue;
      quits++;
      fprintf( p, "quit %s\n", h.t->name.c_str() );
      fflush( p );
      qlua_setTimeLimit( 0 );
      std::atomic<bool> running{ true };
      std::atomic<double> askedAt{ -1. };
      clockid_t           cid;
      pthread_getcpuclockid( pthread_self(), &cid );
      std::thread asker( [&] {
         struct timespec ts = { 0, 20000000 };
         nanosleep( &ts, NULL );
         if ( !running )
            return;
         struct timespec c;
         clock_gettime( cid, &c );
         askedAt       = (double)c.tv_sec + (double)c.tv_nsec * 1e-9;
         SDL_Event e   = {};
         e.type        = SDL_QUIT;
         SDL_PushEvent( &e );
      } );
      callOne( *h.t, h.args );
      double end = threadCpu();
      running    = false;
      asker.join();
      SDL_FlushEvent( SDL_QUIT );
      qlua_quitDeclined();
      if ( askedAt >= 0. && end - askedAt > CALL_CPU_MAX ) {
         failures++;
         note( r, "FAIL %s: ran %.2f s of processor time past a quit request\n",
               h.t->name.c_str(), end - askedAt );
      }
   }
   note( r, "quit cases %d\nend %d\n", quits, failures );
   fclose( r );
   fclose( p );
   qlua_setTimeLimit( 0 );
}

void sweepScript( void )
{
   if ( sweeping ) {
      /* A modal loop opened by a swept function: answered at once. */
      game_tap( SDLK_ESCAPE );
      game_tap( SDLK_RETURN );
      return;
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Sweep" ) )
         game_nextStage();
      break;
   case 1:
      sweeping = true;
      sweepShard();
      sweeping = false;
      game_nextStage();
      break;
   default:
      quit = 1;
      break;
   }
}

class GameSweep : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P( GameSweep, EveryScriptFunctionTakesHostileArgumentsWithinItsLimits )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   /* The child is this binary started anew (below): it finds the folder of
    * its report in its environment. */
   const char *given = getenv( "KELVARAN_SWEEP_DIR" );
   std::string dir   = ( given != NULL ) ? given : testutil_tmpdir();
   shard             = GetParam();
   reportPath        = dir + "/report";
   progressPath      = dir + "/progress";
   /* The sanitizer's strict string checks (test.sh turns them on) measure
    * the whole of every string a str* function is handed, even where the
    * function reads one byte of it: a lookup comparing a hundred-megabyte
    * name against every outfit's name measures it at every one, seconds of
    * work that the game as built never does.  The sweep's game runs
    * without them; every other check of the sanitizer stays. */
   const char *asan = getenv( "ASAN_OPTIONS" );
   std::string was  = ( asan != NULL ) ? asan : "";
   setenv( "ASAN_OPTIONS", ( was + ":strict_string_checks=0" ).c_str(), 1 );
   setenv( "KELVARAN_SWEEP_DIR", dir.c_str(), 1 );
   int status = testutil_runBoundedAfresh(
      [&] {
         testutil_watchResident( RSS_LIMIT_KIB, 97, [] { return current.load(); } );
         game.limit = 1 << 30;
         game_run( sweepScript );
         return game_failure()[0] != '\0' ? 3 : 0;
      },
      900 );
   unsetenv( "KELVARAN_SWEEP_DIR" );
   if ( asan != NULL )
      setenv( "ASAN_OPTIONS", was.c_str(), 1 );
   else
      unsetenv( "ASAN_OPTIONS" );
   std::string report = testutil_readFile( reportPath );
   fprintf( stderr, "%s", report.c_str() );
   std::string progress = testutil_readFile( progressPath );
   size_t      last     = progress.rfind( '\n', progress.size() - 2 );
   std::string in       = progress.substr( last == std::string::npos ? 0 : last + 1 );
   ASSERT_EQ( status, 0 ) << "the child ended in " << in;
   EXPECT_NE( report.find( "\nend 0\n" ), std::string::npos ) << report;
}

INSTANTIATE_TEST_SUITE_P( GameSweepShards, GameSweep, ::testing::Range( 0, SHARDS ) );
