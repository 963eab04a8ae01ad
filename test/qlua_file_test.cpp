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
