/*
 * Every function a script can reach, called with hostile arguments in the
 * real game.
 *
 * The functions are taken from the live tables of the game's script
 * environments once New Game has put the player in space: a mission's, an
 * event's, an AI profile's, the HUD's, the console's and the landing and
 * equipment scripts', each walked from its globals (and the state's globals
 * behind them) through every table it holds.  Nothing lists them, so a
 * function added later is swept without anyone naming it; and every module
 * the engine's sources register (each qlua_register call under src/) must
 * have each of its functions found by the walk.  Every shard's game must
 * deal out the same list: the first shard of a build to get there leaves it
 * beside the binary and the others compare theirs with it.
 *
 * Each function is first probed with plain values to find, place by place,
 * a value of the kind the place wants (a commodity, outfit, ship, faction,
 * planet or system name; an instance of a value type found among what the
 * functions returned: a pilot, texture, canvas, font, vector and so on; a
 * number, a word, a table), the fields it reads of a table there, and the
 * last place it reads.  Then each hostile shape (huge strings, huge and
 * non-finite numbers, negative sizes, deep and huge tables, the largest
 * canvas) goes into every place it reads, and into every field it reads of
 * a table, the places before it holding the values the probe found.
 *
 * Each call must return or raise within a second of processor time, leave
 * the script memory account within its cap and keep no more than a little
 * memory outside that account; the process must leave no sanitizer report
 * (the sanitizer build ends it at the first).  At the end the heaviest
 * calls are made again with a quit requested while they run, and each must
 * end within a second of processor time of the request.
 *
 * The functions are dealt to shards, each a game of its own in a child
 * process (this binary started anew) watched for its memory; the child
 * writes a line per function before calling it, so a child that dies names
 * the function that killed it.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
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

#if defined( __SANITIZE_ADDRESS__ )
/* The sanitizer's allocator's own figure (its header is not installed). */
extern "C" size_t __sanitizer_get_current_allocated_bytes( void );
#else
#include <malloc.h>
#endif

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
#include "space.h"
#include "testutil.h"

namespace {

const int SHARDS = 12;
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
/* What a call may leave allocated outside the script account, made twice:
 * a copy of a hostile argument is a hundred megabytes each time. */
const double KEPT_MAX = 48. * 1024 * 1024;
/* The process's own memory, watched from a thread of the child: past it the
 * child ends and names the function it was in. */
const long RSS_LIMIT_KIB = 5L << 20;
/* Heaviest calls made again under a quit request. */
const int QUIT_CASES = 12;
/* The most argument places a function is probed for (the widest, a
 * texture's region drawn in a colour at an angle, reads thirteen). */
const int PLACES_MAX = 16;
/* Places swept in every function, whatever the probe found. */
const int PLACES_MIN = 3;

int         shard;      /* The shard the child sweeps. */
std::string reportPath; /* Its report: one line per finding, then the figures. */
std::string progressPath; /* The function it is calling now. */
std::string listPath;   /* Where the shards of one build compare their lists. */

std::atomic<const char *> current{ "" };

double threadCpu( void )
{
   struct timespec t;
   clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t );
   return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Bytes the process holds allocated now (not what the allocator keeps for
 * later). */
double liveBytes( void )
{
#if defined( __SANITIZE_ADDRESS__ )
   return (double)__sanitizer_get_current_allocated_bytes();
#else
   struct mallinfo2 m = mallinfo2();
   return (double)( m.uordblks + m.hblkhd );
#endif
}

/* The script account: the script heap and the native buffers made for
 * scripts. */
double accountBytes( void )
{
   QluaMem mem;
   qlua_memStats( &mem );
   return (double)( mem.heap + mem.native );
}

/* The account's native part: buffers allocated for scripts (the script
 * heap is the script engine's own, outside the process's allocator). */
double nativeBytes( void )
{
   QluaMem mem;
   qlua_memStats( &mem );
   return (double)mem.native;
}

double accountMax( void )
{
   QluaMem mem;
   qlua_memStats( &mem );
   return (double)mem.max + ACCOUNT_LENT;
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

/* The names of the modules the engine registers, read from its sources:
 * the second argument of every qlua_register call. */
std::set<std::string> registeredModules( void )
{
   std::set<std::string> names;
   std::string           dir = KELVARAN_SOURCE_DIR "/src";
   DIR                  *d   = opendir( dir.c_str() );
   if ( d == NULL )
      return names;
   for ( struct dirent *e; ( e = readdir( d ) ) != NULL; ) {
      std::string f = e->d_name;
      if ( f.size() < 4 || f.compare( f.size() - 4, 4, ".cpp" ) != 0 )
         continue;
      std::string text = testutil_readFile( dir + "/" + f );
      const std::string call = "qlua_register(";
      for ( size_t at = text.find( call ); at != std::string::npos;
            at = text.find( call, at + 1 ) ) {
         size_t comma = text.find( ',', at );
         size_t open  = text.find( '"', at );
         size_t semi  = text.find_first_of( ";{", at );
         /* The definition and declarations name no module in quotes. */
         if ( comma == std::string::npos || open == std::string::npos || open > semi ||
              text.find_first_not_of( " \n\t", comma + 1 ) != open )
            continue;
         size_t close = text.find( '"', open + 1 );
         names.insert( text.substr( open + 1, close - open - 1 ) );
      }
   }
   closedir( d );
   return names;
}

/* A function reachable by scripts, where it was found. */
struct Target {
   std::string name;   /* Its path from an environment's globals ("gfx.printDim"). */
   std::string module; /* The first part of that path, or "" for a global function. */
   qlua_env    env;    /* The environment it was found in, which runs it. */
   int         ref;    /* A registry reference to it. */
   const void *fn;     /* The function itself. */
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
   envs.push_back( landing_env );
   envs.push_back( equip_env );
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
                       best->env, best->ref, f.first } );
      for ( const Found &c : all )
         if ( &c != best )
            luaL_unref( L, LUA_REGISTRYINDEX, c.ref );
   }
   std::sort( out.begin(), out.end(),
              []( const Target &a, const Target &b ) { return a.name < b.name; } );
   return out;
}

/* Every function of every module the sources register is in the list;
 * the number of faults written to the report. */
int checkCoverage( FILE *r, const std::vector<Target> &all, const std::set<std::string> &modules )
{
   lua_State            *L = qorvL;
   std::set<const void *> listed;
   for ( const Target &t : all )
      listed.insert( t.fn );
   int faults = 0;
   if ( modules.size() < 10 ) {
      note( r, "FAIL the sources register %zu modules: they were not read\n", modules.size() );
      faults++;
   }
   int functions = 0;
   for ( const std::string &m : modules ) {
      qlua_pushModule( L, m.c_str() );
      if ( !lua_istable( L, -1 ) ) {
         note( r, "FAIL module %s is registered by the sources but not in the game\n", m.c_str() );
         faults++;
         lua_pop( L, 1 );
         continue;
      }
      int t = lua_gettop( L );
      lua_pushnil( L );
      while ( lua_next( L, t ) != 0 ) {
         if ( lua_type( L, -2 ) == LUA_TSTRING && lua_isfunction( L, -1 ) ) {
            functions++;
            if ( !listed.count( lua_topointer( L, -1 ) ) ) {
               note( r, "FAIL %s.%s is registered but the walk missed it\n", m.c_str(),
                     lua_tostring( L, -2 ) );
               faults++;
            }
         }
         lua_pop( L, 1 );
      }
      lua_pop( L, 1 );
   }
   note( r, "modules %zu with %d functions\n", modules.size(), functions );
   return faults;
}

/* This shard's list against the one the first shard of this build left;
 * the number of faults written to the report. */
int checkSameList( FILE *r, const std::vector<Target> &all )
{
   std::string text;
   for ( const Target &t : all )
      text += t.name + "\n";
   std::string tmp = listPath + "." + std::to_string( getpid() );
   if ( testutil_writeFile( tmp, text ) && link( tmp.c_str(), listPath.c_str() ) == 0 ) {
      unlink( tmp.c_str() );
      return 0;
   }
   unlink( tmp.c_str() );
   std::string first = testutil_readFile( listPath );
   if ( first == text )
      return 0;
   size_t at = 0;
   while ( at < first.size() && at < text.size() && first[at] == text[at] )
      at++;
   size_t line = first.rfind( '\n', at );
   line        = ( line == std::string::npos ) ? 0 : line + 1;
   note( r, "FAIL this shard's list differs from the first shard's (%s) from \"%s\" on\n",
         listPath.c_str(), text.substr( line, 60 ).c_str() );
   return 1;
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
   2^63, -2^63, 0/0, 1/0, 0, -1, -1e9, 1e9, -2^31, 2^31 - 1, deep, huge, c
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
                              "-2^31",
                              "2^31 - 1",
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
   double kept;    /* Bytes it left allocated outside the account. */
   long   peakKib; /* The process's peak resident memory during it. */
   bool   ok;      /* Returned rather than raised. */
};

/* Whoever the function is, the toolkit's modal loops it opens run frames
 * that call the script again: those frames answer them at once. */
bool sweeping = false;
/* The environment of the call being made: a custom dialogue it opened is
 * told to close as its own script would tell it. */
qlua_env calling = QLUA_NOREF;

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
   calling       = t.env;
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
   /* Native allocations against the account's native part: what a call
    * leaves allocated beyond what it counted is held outside the account. */
   double live    = liveBytes();
   double native  = nativeBytes();
   double start   = threadCpu();
   int    ret     = callIn( t, args, 0 );
   Call   c;
   c.cpu = threadCpu() - start;
   lua_settop( qorvL, top );
   c.ok      = ( ret == 0 );
   c.account = accountBytes();
   c.peakKib = testutil_statusKib( "VmHWM" );
   c.kept    = ( liveBytes() - live ) - ( nativeBytes() - native );
   return c;
}

/* What a call came to. */
struct Outcome {
   bool        ok;
   int         results;
   std::string error;
   bool operator==( const Outcome &o ) const
   {
      return ok == o.ok && results == o.results && error == o.error;
   }
};

Outcome outcomeOf( const Target &t, const std::vector<int> &args )
{
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );
   Outcome    o;
   o.ok      = callIn( t, args, LUA_MULTRET ) == 0;
   o.results = o.ok ? lua_gettop( L ) - top : 0;
   if ( !o.ok && lua_isstring( L, -1 ) )
      o.error = std::string( lua_tostring( L, -1 ) ).substr( 0, 200 );
   lua_settop( L, top );
   return o;
}

/* The value types' instances found among the results of the first calls,
 * by the name of the module whose metatable they carry. */
std::map<std::string, int> instances;
/* Module names by their value metatables. */
std::map<const void *, std::string> typeNames;

/* Modules whose values carry their metatable. */
std::set<std::string> valueTypes;

bool typeNamed( const std::string &module )
{
   return valueTypes.count( module ) != 0;
}

void nameTypes( const std::set<std::string> &modules )
{
   lua_State *L = qorvL;
   for ( const std::string &m : modules ) {
      lua_getfield( L, LUA_REGISTRYINDEX, m.c_str() );
      if ( lua_istable( L, -1 ) ) {
         typeNames[lua_topointer( L, -1 )] = m;
         lua_getfield( L, -1, "__index" );
         if ( !lua_isnil( L, -1 ) )
            valueTypes.insert( m );
         lua_pop( L, 1 );
      }
      lua_pop( L, 1 );
   }
}

/* The call that made each type's instance, to make another. */
struct Recipe {
   const Target    *t;
   std::vector<int> args;
};
std::map<std::string, Recipe> recipes;

/* The first result of the call of the given type, as a new reference, or
 * LUA_REFNIL; every other new type among them kept in instances. */
int keepInstances( const Target &t, const std::vector<int> &args, const std::string &want = "" )
{
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );
   int        got = LUA_REFNIL;
   if ( callIn( t, args, LUA_MULTRET ) == 0 ) {
      for ( int i = top + 1; i <= lua_gettop( L ); i++ ) {
         if ( lua_type( L, i ) != LUA_TUSERDATA || !lua_getmetatable( L, i ) )
            continue;
         auto it = typeNames.find( lua_topointer( L, -1 ) );
         lua_pop( L, 1 );
         if ( it == typeNames.end() )
            continue;
         if ( it->second == want && got == LUA_REFNIL ) {
            lua_pushvalue( L, i );
            got = luaL_ref( L, LUA_REGISTRYINDEX );
         }
         if ( instances.count( it->second ) )
            continue;
         lua_pushvalue( L, i );
         instances[it->second] = luaL_ref( L, LUA_REGISTRYINDEX );
         recipes[it->second]   = { &t, args };
      }
   }
   lua_settop( L, top );
   return got;
}

/* Another instance of the type, made as the first was, or LUA_REFNIL. */
int freshInstance( const std::string &type )
{
   auto it = recipes.find( type );
   return it == recipes.end() ? LUA_REFNIL : keepInstances( *it->second.t, it->second.args, type );
}

/* Makes every type's instance anew in the slot it had, so that a call
 * which freed or removed one (a pilot removed, a texture closed) spoils
 * none of the calls after it. */
void renewInstance( const std::string &type )
{
   auto it = instances.find( type );
   int  fresh = ( it == instances.end() ) ? LUA_REFNIL : freshInstance( type );
   if ( fresh == LUA_REFNIL )
      return;
   lua_rawgeti( qorvL, LUA_REGISTRYINDEX, fresh );
   lua_rawseti( qorvL, LUA_REGISTRYINDEX, it->second );
   luaL_unref( qorvL, LUA_REGISTRYINDEX, fresh );
}

void renewInstances( void )
{
   for ( const auto &i : instances )
      renewInstance( i.first );
}

/* The collector's entry of a type, which frees what its value holds. */
bool isCollector( const Target &t )
{
   return t.name.size() > 5 && t.name.compare( t.name.size() - 5, 5, ".__gc" ) == 0;
}

/* The instance of a module's value type, or LUA_REFNIL: one of its own for
 * the collector's entry, so that the others keep theirs. */
int instanceOf( const Target &t )
{
   if ( isCollector( t ) )
      return freshInstance( t.module );
   auto it = instances.find( t.module );
   return it == instances.end() ? LUA_REFNIL : it->second;
}

/* For each type with a collector's entry, an instance it has freed: a
 * script may call that entry itself, then hand the value on. */
std::map<std::string, int> freed;

void makeFreed( const std::vector<Target> &all )
{
   for ( const Target &t : all ) {
      if ( !isCollector( t ) || !instances.count( t.module ) )
         continue;
      int fresh = freshInstance( t.module );
      if ( fresh == LUA_REFNIL )
         continue;
      outcomeOf( t, { fresh } );
      freed[t.module] = fresh;
   }
}

int refOf( const char *lua )
{
   lua_State *L = qorvL;
   luaL_loadstring( L, lua );
   lua_call( L, 0, 1 );
   return luaL_ref( L, LUA_REGISTRYINDEX );
}

/* The names of things of the game that places take: a ship's, an
 * outfit's, a commodity's, a faction's, a planet's and a system's. */
const char *NAMES_CHUNK = R"(
local function nm( f )
   local ok, v = pcall( f )
   if ok and type( v ) == "string" then return v end
   return "x"
end
local p   = player.pilot()
local sys = system.cur()
local pnt = sys:planets()[1]
return nm( function() return p:ship():nameRaw() end ),
   nm( function() return outfit.getAll()[1]:nameRaw() end ),
   nm( function() return commodity.getStandard()[1]:nameRaw() end ),
   nm( function() return ( pnt and pnt:faction() or faction.get( "Player" ) ):nameRaw() end ),
   nm( function() return pnt:nameRaw() end ),
   nm( function() return sys:nameRaw() end )
)";

/* Tables that record the string keys read of them, and the keys read. */
const char *RECORDER_CHUNK = R"(
local keys = {}
return function()
   return setmetatable( {}, { __index = function( _, k )
      if type( k ) == "string" then keys[k] = true end
   end } )
end, function()
   local r = {}
   for k in pairs( keys ) do r[#r + 1] = k end
   table.sort( r )
   keys = {}
   return table.concat( r, "\n" )
end
)";

/* Plain values a place may want, in the order they are tried. */
struct Candidates {
   std::vector<int> plain;  /* Diverse kinds first: what the probe tries to tell a read place. */
   std::vector<int> rest;   /* Names of the game's things and every instance. */
   int              record; /* Makes a recording table. */
   int              keys;   /* Gives the keys recorded since. */
};
Candidates cands;

/* The names of the game's things, before the instances are looked for:
 * a name makes a value of a module ("ship.get"). */
void makeNames( void )
{
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );
   cands.plain    = { refOf( "return 1" ), refOf( "return 'x'" ), refOf( "return {}" ),
                      refOf( "return true" ) };
   qlua_setBudget( 1 << 30 );
   if ( qlua_dobufenv( cli_env, NAMES_CHUNK, strlen( NAMES_CHUNK ), "=[engine \"names\"]" ) == 0 )
      for ( int i = top + 1; i <= lua_gettop( L ); i++ ) {
         lua_pushvalue( L, i );
         cands.rest.push_back( luaL_ref( L, LUA_REGISTRYINDEX ) );
      }
   else
      game_fail( "the names were not found: %s", lua_tostring( L, -1 ) );
   qlua_setBudget( 0 );
   lua_settop( L, top );
}

void makeCandidates( void )
{
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );
   qlua_setBudget( 1 << 30 );
   for ( const auto &i : instances )
      cands.rest.push_back( i.second );
   cands.rest.push_back( refOf( "return function() end" ) );
   if ( qlua_dobufenv( cli_env, RECORDER_CHUNK, strlen( RECORDER_CHUNK ), "=[engine \"keys\"]" ) ==
        0 ) {
      cands.keys   = luaL_ref( L, LUA_REGISTRYINDEX );
      cands.record = luaL_ref( L, LUA_REGISTRYINDEX );
   } else
      game_fail( "no recording table: %s", lua_tostring( L, -1 ) );
   qlua_setBudget( 0 );
   lua_settop( L, top );
}

/* How far a value in place lets the call get: 3 it returned, 2 it failed
 * on a later place, 1 it failed otherwise, 0 it failed on this place. */
int rankOf( const Outcome &o, int place )
{
   if ( o.ok )
      return 3;
   size_t at = o.error.find( "bad argument #" );
   if ( at == std::string::npos )
      return 1;
   return atoi( o.error.c_str() + at + 14 ) > place ? 2 : 0;
}

/* A function's places, as the probe found them. */
struct Plan {
   std::vector<int>                      valid;  /* A value of its kind for each place. */
   std::vector<std::vector<std::string>> fields; /* Keys read of a table in each place. */
   int                                   places; /* The places swept. */
   int                                   read;   /* The last place read. */
};

std::vector<std::string> recordedKeys( const Target &t, const std::vector<int> &prefix )
{
   lua_State *L = qorvL;
   lua_rawgeti( L, LUA_REGISTRYINDEX, cands.record );
   lua_call( L, 0, 1 );
   int              table = luaL_ref( L, LUA_REGISTRYINDEX );
   std::vector<int> args  = prefix;
   args.push_back( table );
   outcomeOf( t, args );
   luaL_unref( L, LUA_REGISTRYINDEX, table );
   lua_rawgeti( L, LUA_REGISTRYINDEX, cands.keys );
   lua_call( L, 0, 1 );
   std::string              all = lua_tostring( L, -1 );
   lua_pop( L, 1 );
   std::vector<std::string> keys;
   for ( size_t at = 0; at < all.size(); ) {
      size_t end = all.find( '\n', at );
      end        = ( end == std::string::npos ) ? all.size() : end;
      keys.push_back( all.substr( at, end - at ) );
      at = end + 1;
   }
   return keys;
}

/* Place by place, the value that lets the call get furthest and the keys
 * read of a table there; a place is read when some value changes what the
 * call comes to.  Probing stops two places past the last read one, or at a
 * place no value gets past. */
Plan probe( const Target &t )
{
   Plan plan;
   int  self = instanceOf( t ), lastRead = 0, unread = 0;
   int  okBefore = LUA_NOREF; /* A value the last place returned with, when another was kept. */
   for ( int place = 1; place <= PLACES_MAX && unread < 2; place++ ) {
      std::vector<int> order;
      if ( place == 1 && self != LUA_REFNIL )
         order.push_back( self );
      order.insert( order.end(), cands.plain.begin(), cands.plain.end() );
      order.insert( order.end(), cands.rest.begin(), cands.rest.end() );
      Outcome none = outcomeOf( t, plan.valid );
      /* A value that makes the call want a later place leads further into
       * it than one it returns with (a sprite column wants its row). */
      const int SCORE[] = { 0, 1, 4, 3 };
      int       best = order[0], bestScore = -1, bestRank = -1, tried = 0, ok = LUA_NOREF;
      bool      differs = false;
      for ( int c : order ) {
         std::vector<int> args = plan.valid;
         args.push_back( c );
         Outcome o = outcomeOf( t, args );
         int     r = rankOf( o, place );
         tried++;
         differs = differs || !( o == none );
         if ( r == 3 && ok == LUA_NOREF )
            ok = c;
         if ( SCORE[r] > bestScore ) {
            best      = c;
            bestScore = SCORE[r];
            bestRank  = r;
         }
         /* Past the plain kinds, a place no value changed is not read. */
         if ( bestRank == 2 || ( bestRank == 3 && ( differs || tried >= (int)cands.plain.size() +
                                                                   ( self != LUA_REFNIL ) ) ) )
            break;
      }
      /* Nothing gets past this place: the last one takes the value the call
       * returned with, and the probe ends there. */
      if ( bestRank <= 0 && okBefore != LUA_NOREF ) {
         plan.valid.back() = okBefore;
         break;
      }
      okBefore = ( bestRank == 2 && ok != LUA_NOREF ) ? ok : LUA_NOREF;
      plan.fields.push_back( recordedKeys( t, plan.valid ) );
      if ( !plan.fields.back().empty() )
         differs = true;
      plan.valid.push_back( best );
      if ( differs ) {
         lastRead = place;
         unread   = 0;
      } else
         unread++;
      if ( bestRank <= 0 )
         break;
   }
   plan.read   = std::min( lastRead, (int)plan.valid.size() );
   plan.places = std::max( std::min( lastRead + 1, (int)plan.valid.size() ), PLACES_MIN );
   while ( (int)plan.valid.size() < plan.places ) {
      plan.valid.push_back( cands.plain[0] );
      plan.fields.push_back( {} );
   }
   return plan;
}

/* A table holding value under key, as a registry reference. */
int tableWith( const std::string &key, int value )
{
   lua_State *L = qorvL;
   lua_newtable( L );
   lua_rawgeti( L, LUA_REGISTRYINDEX, value );
   lua_setfield( L, -2, key.c_str() );
   return luaL_ref( L, LUA_REGISTRYINDEX );
}

/* The worst figures of a module. */
struct Worst {
   double      cpu = 0., account = 0., kept = 0.;
   long        peakKib = 0;
   int         places = 0, fields = 0, calls = 0;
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
   std::set<std::string> modules = registeredModules();
   std::vector<Target>   all     = collect();
   std::vector<Shape>    shapes  = makeShapes();
   if ( shapes.empty() )
      return;
   note( r, "functions %zu shapes %zu\n", all.size(), shapes.size() );
   int failures = checkCoverage( r, all, modules ) + checkSameList( r, all );
   nameTypes( modules );
   qlua_setTimeLimit( SWEEP_TIME_LIMIT_MS );
   /* First calls: plain arguments and the names of the game's things,
    * which make the values methods want, then each method on its own
    * type's value, which makes more. */
   makeNames();
   std::vector<std::vector<int>> plain = {
      {}, { refOf( "return 1" ) }, { refOf( "return 'x'" ) }, { refOf( "return 1" ), refOf( "return 1" ) },
      { refOf( "return 64" ), refOf( "return 64" ) } };
   for ( const Target &t : all ) {
      current = t.name.c_str();
      for ( const auto &args : plain )
         keepInstances( t, args );
      /* Only a value type's module makes its values from a name. */
      if ( typeNamed( t.module ) )
         for ( int name : cands.rest )
            keepInstances( t, { name } );
   }
   for ( const Target &t : all ) {
      current = t.name.c_str();
      int self = instanceOf( t );
      if ( self != LUA_REFNIL ) {
         keepInstances( t, { self } );
         renewInstances();
      }
   }
   makeCandidates();
   makeFreed( all );
   std::string kinds;
   for ( const auto &i : instances )
      kinds += " " + i.first + ( freed.count( i.first ) ? "(freed too)" : "" );
   note( r, "instances%s\nfirst calls done at %.0f s of processor time\n", kinds.c_str(), threadCpu() );
   std::map<int, std::string> typeOf;
   for ( const auto &i : instances )
      typeOf[i.second] = i.first;

   std::map<std::string, Worst> worst;
   std::vector<Heavy>           heavy;
   std::vector<int>             made; /* Tables made for the cases, released at the end. */
   long                         base  = testutil_statusKib( "VmRSS" );
   int                          calls = 0;
   for ( size_t i = 0; i < all.size(); i++ ) {
      const Target &t = all[i];
      if ( (int)( i % SHARDS ) != shard )
         continue;
      fprintf( p, "%s\n", t.name.c_str() );
      fflush( p );
      current = t.name.c_str();
      renewInstances();
      Plan   plan = probe( t );
      fprintf( p, "  places %d:", plan.places );
      for ( int place = 0; place < plan.places; place++ ) {
         lua_rawgeti( qorvL, LUA_REGISTRYINDEX, plan.valid[place] );
         auto type = typeOf.find( plan.valid[place] );
         fprintf( p, " %s", type != typeOf.end() ? type->second.c_str()
                           : lua_isstring( qorvL, -1 ) ? lua_tostring( qorvL, -1 )
                                                       : luaL_typename( qorvL, -1 ) );
         for ( const std::string &k : plan.fields[place] )
            fprintf( p, "%s%s", k == plan.fields[place][0] ? "{" : ",", k.c_str() );
         if ( !plan.fields[place].empty() )
            fprintf( p, "}" );
         lua_pop( qorvL, 1 );
      }
      fprintf( p, "\n" );
      fflush( p );
      Worst &w    = worst[t.module.empty() ? "(globals)" : t.module];
      w.places    = std::max( w.places, plan.places );
      std::vector<std::pair<std::string, std::vector<int>>> cases;
      cases.push_back( { "no argument", {} } );
      for ( int place = 0; place < plan.places; place++ ) {
         /* The places before hold values of their kind, and so do the
          * places read after it: a column is used once its row is given. */
         std::vector<int> pre( plan.valid.begin(), plan.valid.begin() + place );
         std::vector<int> post;
         if ( place + 1 < plan.read )
            post.assign( plan.valid.begin() + place + 1, plan.valid.begin() + plan.read );
         for ( const Shape &s : shapes ) {
            std::vector<int> args = pre;
            args.push_back( s.ref );
            args.insert( args.end(), post.begin(), post.end() );
            cases.push_back(
               { std::string( s.what ) + " in place " + std::to_string( place + 1 ), args } );
            for ( const std::string &k : plan.fields[place] ) {
               std::vector<int> withField = pre;
               made.push_back( tableWith( k, s.ref ) );
               withField.push_back( made.back() );
               withField.insert( withField.end(), post.begin(), post.end() );
               cases.push_back( { std::string( s.what ) + " in field " + k + " of place " +
                                     std::to_string( place + 1 ),
                                  withField } );
            }
         }
         w.fields += (int)plan.fields[place].size();
         /* Where the place takes a value type, that type's freed value. */
         auto type = typeOf.find( plan.valid[place] );
         if ( type != typeOf.end() && freed.count( type->second ) ) {
            std::vector<int> args = pre;
            args.push_back( freed[type->second] );
            args.insert( args.end(), post.begin(), post.end() );
            cases.push_back( { "a freed " + type->second + " in place " + std::to_string( place + 1 ),
                               args } );
         }
      }
      std::set<std::string> used;
      for ( int v : plan.valid )
         if ( typeOf.count( v ) )
            used.insert( typeOf[v] );
      for ( const auto &c : cases ) {
         for ( const std::string &type : used )
            renewInstance( type );
         Call call = callOne( t, c.second );
         calls++;
         w.calls++;
         if ( call.cpu > w.cpu ) {
            w.cpu     = call.cpu;
            w.cpuCall = t.name + " with " + c.first;
         }
         w.account = std::max( w.account, call.account );
         w.kept    = std::max( w.kept, call.kept );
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
         /* A cache the engine fills once (a system's images on a jump, a
          * buffer it keeps for the next call) is not kept again by the same
          * call made again; a copy of what a script gave is. */
         if ( call.kept > KEPT_MAX ) {
            Call again = callOne( t, c.second );
            if ( again.kept > KEPT_MAX ) {
               failures++;
               note( r, "FAIL %s with %s: kept %.0f MiB outside the account, and %.0f MiB made again\n",
                     t.name.c_str(), c.first.c_str(), call.kept / 1048576., again.kept / 1048576. );
            }
         }
      }
   }
   note( r, "calls %d failures %d, done at %.0f s of processor time\n", calls, failures, threadCpu() );
   for ( const auto &m : worst )
      note( r,
            "module %-12s places %2d fields %3d calls %5d worst %.3f s (%s), account %.0f MiB, "
            "kept %+.1f MiB, peak +%ld MiB\n",
            m.first.c_str(), m.second.places, m.second.fields, m.second.calls, m.second.cpu,
            m.second.cpuCall.c_str(), m.second.account / 1048576., m.second.kept / 1048576.,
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
   for ( int ref : made )
      luaL_unref( qorvL, LUA_REGISTRYINDEX, ref );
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
      if ( calling != QLUA_NOREF ) {
         lua_pushboolean( qorvL, 1 );
         qlua_setenv( calling, "__customDone" );
      }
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
   /* The shards of one build, wherever and whenever they run, share the
    * folder of their binary and its identity. */
   char        exe[4096];
   ssize_t     n = readlink( "/proc/self/exe", exe, sizeof( exe ) - 1 );
   struct stat st;
   ASSERT_TRUE( n > 0 && stat( "/proc/self/exe", &st ) == 0 );
   exe[n]           = '\0';
   std::string bin  = exe;
   char        id[64];
   snprintf( id, sizeof( id ), "%llx-%llx-%llx", (unsigned long long)st.st_ino,
             (unsigned long long)st.st_size, (unsigned long long)st.st_mtim.tv_sec );
   listPath = bin.substr( 0, bin.rfind( '/' ) ) + "/game_sweep_list." + id;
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
   /* The function it was in: the last line that names one (the places the
    * probe found follow it, indented). */
   std::string progress = testutil_readFile( progressPath );
   std::string in;
   for ( size_t at = 0; at < progress.size(); ) {
      size_t end = progress.find( '\n', at );
      end        = ( end == std::string::npos ) ? progress.size() : end;
      if ( progress[at] != ' ' )
         in = progress.substr( at, end - at );
      at = end + 1;
   }
   ASSERT_EQ( status, 0 ) << "the child ended in " << in;
   EXPECT_NE( report.find( "\nend 0\n" ), std::string::npos ) << report;
}

INSTANTIATE_TEST_SUITE_P( GameSweepShards, GameSweep, ::testing::Range( 0, SHARDS ) );
