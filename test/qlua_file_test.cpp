/*
 * Script module file: reading through the search path, writing into the
 * write directory, and the read-only rule on every call that writes.
 */
#include "data/qlua/testenv.h"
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
