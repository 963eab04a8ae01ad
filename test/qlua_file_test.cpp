/*
 * Script module file: reading through the search path, writing into the
 * write directory, and the read-only rule on every call that writes.
 */
#include <dirent.h>
#include <sys/resource.h>

#include "conf.h"
#include "data/qlua/testenv.h"
#include "log.h"
#include "qdata.h"
#include "qlua_file.h"

using QluaFileTest = LuaEnvTest;

TEST_F( QluaFileTest, ReadAndWrite )
{
   qlua_env      env     = stdEnv( 1 );
   const LuaCase cases[] = {
      { "local f = file.new('sub/file.txt')\n"
        "local ok = f:open('r')\n"
        "local s, n = f:read()\n"
        "return ok, s, n, f:getMode(), f:getSize(), f:isOpen(), f:getFilename()",
        "true|hello\n|6|r|6|true|sub/file.txt" },
      { "local f = file.new('sub/file.txt'); f:open('r'); f:seek(2)\n"
        "local a = f:read(2); local b, n = f:read(100); return a, b, n",
        "ll|o\n|2" },
      { "local f = file.new('sub/file.txt'); f:open('r'); return (f:read(-1))",
        "ERR: t:1: size argument must be positive!" },
      { "local f = file.new('sub/file.txt'); f:open('r'); f:close()\n"
        "return f:getMode(), f:isOpen(), f:close(), f:seek(0)",
        "c|false|true|false" },
      { "local f = file.new('sub/file.txt'); return (f:read())", "ERR: t:1: file not open!" },
      { "local f = file.new('sub/file.txt'); return (f:write('x'))", "ERR: t:1: file not open!" },
      { "local ok, err = file.new('missing.txt'):open('r'); return ok, err:sub(1, 17)",
        "false|PhysicsFS error: " },
      { "return file.new('a') == file.new('a'), file.new('a') == file.new('b')",
        "true|false" },
      { "return file.filetype('sub'), file.filetype('sub/file.txt'), file.filetype('nope')",
        "directory|file" },
      /* Writing lands in the write directory; a count beyond the text is cut. */
      { "assert(file.mkdir('out/deep'))\n"
        "local f = file.new('out/deep/w.txt')\n"
        "assert(f:open('w'))\n"
        "assert(f:write('abcdef', 3)); assert(f:write('XY', 1000)); f:close()\n"
        "local g = file.new('out/deep/w.txt'); g:open('r')\n"
        "return (g:read())",
        "abcXY" },
      { "local f = file.new('out/other.txt'); f:open('w'); return (f:write('x', -2))",
        "ERR: t:1: size argument must be positive!" },
      /* A write however far past the end is refused by the quota. */
      { "local f = file.new('out/far.txt'); f:open('w'); f:seek(2^40)\n"
        "local ok, err = f:write('x') return ok, err",
        "false|Script files may not take more than 64 MiB." },
      /* Reopening an open file closes the old stream first. */
      { "local f = file.new('sub/file.txt')\n"
        "for i = 1, 50 do assert(f:open('r')) end\n"
        "return (f:read())",
        "hello\n" },
      { "return (file.read('x'))",
        "ERR: t:1: bad argument #1 to 'read' (file expected, got string)" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaFileTest, ReadOnlyEnvironmentCannotWrite )
{
   qlua_env      ro      = stdEnv( 0 );
   const LuaCase cases[] = {
      { "file.new('ro.txt'):open('w')",
        "ERR: t:1: Cannot call fileL_open in read-only environment." },
      { "file.mkdir('rodir')", "ERR: t:1: Cannot call fileL_mkdir in read-only environment." },
      { "local f = file.new('sub/file.txt'); f:open('r'); f:write('x')",
        "ERR: t:1: Cannot call fileL_write in read-only environment." },
      { "local f = file.new('sub/file.txt'); f:open('r'); return (f:read())", "hello\n" },
   };
   EXPECT_LUA_CASES( ro, cases );
   EXPECT_EQ( PHYSFS_exists( "rodir" ), 0 );
   EXPECT_EQ( PHYSFS_exists( "ro.txt" ), 0 );
}

/*
 * Whatever path a script writes, the file lands in the scripts' own
 * directory under the write directory: a pack script's name or the
 * configuration's replaces nothing the game loads, and a path that would
 * leave the directory is refused.  The script reads its file back by the
 * name it gave, unless the pack has a file of that name, which comes first.
 */
TEST_F( QluaFileTest, WritesStayInTheScriptsOwnDirectory )
{
   qlua_env          env     = stdEnv( 1 );
   const std::string own     = writedir + "/" LUAFILE_DIR "/";
   const char *const paths[] = { "ai/dummy.lua",    "events/planted.lua", "gui/default.lua",
                                 "landing.lua",     "conf.lua",           "saves/Ada.qs",
                                 "/rooted.txt" };
   for ( const char *path : paths ) {
      SCOPED_TRACE( path );
      std::string p = path;
      std::string dir = p.substr( 0, p.find_last_of( '/' ) + 1 );
      EXPECT_EQ( run( env, "if '" + dir + "' ~= '' then assert( file.mkdir( '" + dir + "' ) ) end\n"
                               "local f = file.new( '" + p + "' )\n"
                               "assert( f:open( 'w' ) ); assert( f:write( 'planted' ) ); f:close()\n"
                               "local g = file.new( '" + p + "' ); assert( g:open( 'r' ) )\n"
                               "return ( g:read() ), file.filetype( '" + p + "' ), g:getFilename()" ),
                 "planted|file|" + p );
      std::string rel = ( p[0] == '/' ) ? p.substr( 1 ) : p;
      EXPECT_EQ( testutil_readFile( own + rel ), "planted" );
      EXPECT_EQ( testutil_readFile( writedir + "/" + rel ), "" );
      EXPECT_EQ( PHYSFS_exists( rel.c_str() ), 0 ) << "the game would load it";
   }
   /* A pack file of the written name is what reading finds. */
   EXPECT_EQ( run( env, "file.mkdir( 'sub' ) local f = file.new( 'sub/file.txt' ); f:open( 'w' ); f:write( 'x' ); f:close()\n"
                        "f:open( 'r' ); return ( f:read() )" ),
              "hello\n" );
   const LuaCase cases[] = {
      { "return file.new( '../escape.txt' ):open( 'w' )", "false|PhysicsFS error: " },
      { "return file.new( 'a/../../escape.txt' ):open( 'w' )", "false|PhysicsFS error: " },
      { "return file.mkdir( '../escape' )", "false" },
      /* A NUL byte would cut the path short. */
      { "file.new( 'cut\\0.lua' )", "ERR: t:1: bad argument #1 to 'new' (path contains a NUL byte)" },
      { "file.mkdir( 'cut\\0dir' )",
        "ERR: t:1: bad argument #1 to 'mkdir' (path contains a NUL byte)" },
      { "file.filetype( 'sub\\0x' )",
        "ERR: t:1: bad argument #1 to 'filetype' (path contains a NUL byte)" },
   };
   for ( const LuaCase &c : cases ) {
      std::string got = run( env, c.code );
      EXPECT_EQ( got.substr( 0, strlen( c.expect ) ), c.expect ) << "snippet: " << c.code;
   }
   for ( const char *p : { "escape.txt", "escape", "cut", "cut.lua", LUAFILE_DIR "/cut" } )
      EXPECT_EQ( testutil_readFile( writedir + "/" + p ) + testutil_readFile( writedir + "/../" + p ), "" ) << p;
   EXPECT_EQ( PHYSFS_exists( "cut" ), 0 );
}

/* Descriptors this process holds now. */
static int openDescriptors( void )
{
   int  n = 0;
   DIR *d = opendir( "/proc/self/fd" );
   if ( d == NULL )
      return -1;
   while ( struct dirent *e = readdir( d ) )
      n += ( e->d_name[0] != '.' );
   closedir( d );
   return n - 1; /* the listing's own */
}

/*
 * A script that keeps every file it opens is held to 128 open files, the
 * rest refused as a missing file is (false and a message), or stopped as a
 * runaway by the collections the refusals make it pay for; either way the
 * process keeps its descriptors.  Files no script can reach any more give
 * theirs back.
 */
TEST_F( QluaFileTest, OpenFilesStopAtTheCap )
{
   qlua_env    env    = stdEnv( 1 );
   const int   before = openDescriptors();
   std::string got    = run( env, "T = {}; R = 0\n"
                                  "for i = 1, 20000 do\n"
                                  "   local f = file.new( 'sub/file.txt' )\n"
                                  "   local ok, err = f:open( 'r' )\n"
                                  "   if ok then T[#T + 1] = f else R = R + 1; M = err end\n"
                                  "end" );
   EXPECT_TRUE( got == "" || got.find( "ran past its budget" ) != std::string::npos ) << got;
   EXPECT_EQ( run( env, "return #T, R > 0, M" ),
              "128|true|Scripts may not hold more than 128 files open." );
   EXPECT_LE( openDescriptors() - before, 128 );
   EXPECT_EQ( run( env, "return file.new( 'w.txt' ):open( 'w' )" ),
              "false|Scripts may not hold more than 128 files open." );
   /* Once the script lets them go, the collector closes them. */
   EXPECT_EQ( run( env, "T = nil; local f = file.new( 'sub/file.txt' ); return f:open( 'r' )" ), "true" );
   EXPECT_LE( openDescriptors() - before, 1 );
}

/* The honest side: files opened and closed without end, a handful kept open
 * for long, files dropped without closing, and reading and writing at once. */
TEST_F( QluaFileTest, HonestUseOfFilesIsNeverRefused )
{
   qlua_env      env     = stdEnv( 1 );
   const LuaCase cases[] = {
      { "for i = 1, 5000 do\n"
        "   local f = file.new( 'sub/file.txt' ); assert( f:open( 'r' ) ); f:close()\n"
        "end\n"
        "return true",
        "true" },
      { "K = {}\n"
        "for i = 1, 32 do K[i] = file.new( 'sub/file.txt' ); assert( K[i]:open( 'r' ) ) end\n"
        "return true",
        "true" },
      { "for i = 1, 2000 do assert( file.new( 'sub/file.txt' ):open( 'r' ) ) end\n"
        "return true",
        "true" },
      { "for i = 1, 300 do\n"
        "   local f = file.new( 'log' .. ( i % 8 ) ); assert( f:open( 'w' ) )\n"
        "   assert( f:write( 'line' ) ); f:close()\n"
        "end\n"
        "return #K, ( K[32]:read() )",
        "32|hello\n" },
   };
   EXPECT_LUA_CASES( env, cases );
}

/*
 * After a script took every file it could and printed without end, the
 * configuration is still written and the pack still read: the process has
 * descriptors left however few it may hold, and the log took no more than
 * the scripts' share of it.
 */
TEST_F( QluaFileTest, TheGameStillWritesAfterAScriptTookWhatItCould )
{
   qlua_env      env = stdEnv( 1 );
   std::string   conf = writedir + "/conf.lua";
   int           wrote, again;
   size_t        len = 0;
   char         *buf;
   struct rlimit old;
   ASSERT_EQ( getrlimit( RLIMIT_NOFILE, &old ), 0 );
   log_redirect();
   {
      /* Room for what is open now, the scripts' share and a few more. */
      TestutilQuiet quiet;
      struct rlimit low = old;
      low.rlim_cur      = (rlim_t)openDescriptors() + 128 + 24;
      ASSERT_EQ( setrlimit( RLIMIT_NOFILE, &low ), 0 );
      run( env, "T = {}\n"
                "for i = 1, 20000 do\n"
                "   local f = file.new( 'sub/file.txt' )\n"
                "   if f:open( 'r' ) then T[#T + 1] = f end\n"
                "end" );
      run( env, "local s = string.rep( 'x', 2000 )\n"
                "for i = 1, 66000 do print( s ) end" );
      wrote = conf_saveConfig( conf.c_str() );
      buf   = qdata_read( "sub/file.txt", &len );
      again = conf_saveConfig( conf.c_str() );
      setrlimit( RLIMIT_NOFILE, &old );
   }
   EXPECT_EQ( wrote, 0 );
   EXPECT_EQ( again, 0 ) << "the backup and the new file";
   EXPECT_EQ( std::string( buf != NULL ? buf : "", len ), "hello\n" );
   free( buf );
   EXPECT_NE( testutil_readFile( conf ), "" );
   log_clean();
   EXPECT_LT( testutil_readFile( writedir + "/logs/stdout.txt" ).size(), (size_t)5 << 20 );
}

/*
 * A mod may fill its 64 MiB of files, and is still heard after: its print
 * and its warn reach the log files and the terminal, and so does a warning
 * the engine gives inside its call.
 */
TEST_F( QluaFileTest, AModWithItsFilesFullIsStillHeard )
{
   qlua_env env = stdEnv( 1 );
   /* A native that warns about what the script passed it. */
   lua_pushcfunction( qorvL, []( lua_State *L ) -> int {
      WARN_AS( "pilot_get", "Pilot '%s' not found.", luaL_checkstring( L, 1 ) );
      return 0;
   } );
   qlua_setenv( env, "lookup" );
   log_redirect();
   LogCapture log;
   {
      TestutilQuiet quiet;
      ASSERT_EQ( run( env, "F = file.new( 'archive.bin' ); return F:open( 'w' )" ), "true" );
      for ( int i = 0; i < 4; i++ )
         ASSERT_EQ( run( env, "local s = string.rep( 'm', 1048576 )\n"
                              "for i = 1, 16 do assert( F:write( s ) ) end\n"
                              "return true" ),
                    "true" );
      EXPECT_EQ( run( env, "return F:write( 'x' )" ),
                 "false|Script files may not take more than 64 MiB." );
      EXPECT_EQ( run( env, "F:close()\n"
                           "print( 'archive written' ); warn( 'archive full' )\n"
                           "lookup( 'Ghost' )" ),
                 "" );
   }
   std::string out = testutil_readFile( writedir + "/logs/stdout.txt" );
   std::string err = testutil_readFile( writedir + "/logs/stderr.txt" );
   EXPECT_EQ( out, "archive written\n" );
   EXPECT_EQ( err, "Warning: [cli_warn] archive full\n"
                   "Warning: [pilot_get] Pilot 'Ghost' not found.\n" );
   EXPECT_EQ( log.out(), out );
   EXPECT_EQ( log.err(), err );
   log_clean();
}
