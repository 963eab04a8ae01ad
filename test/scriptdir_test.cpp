/*
 * The scripts' own directory: every script function that writes a file is a
 * door through one gate, which keeps the files inside that directory and
 * holds them to a quota of bytes and entries, so that no script replaces a
 * pack script, a save or the configuration, nor fills the disk.
 */
#include <ctype.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "data/qlua/testenv.h"
#include "player.h"
#include "qlua_gfx_fixture.h"
#include "scriptdir.h"

namespace {

/* Every script function that writes, creates or removes a file: its module
 * and Lua name, its native binding, and a chunk that makes it write the
 * path P (a door that takes no path ignores it).  A binding that writes
 * and is missing here fails ScriptDoors.EveryWritingBindingIsAGatedDoor. */
struct Door {
   const char *module, *name, *native, *chunk;
};
const Door DOORS[] = {
   { "file", "open", "fileL_open", "local f = file.new( P ); f:open( 'w' ); f:close()" },
   { "file", "write", "fileL_write",
     "local f = file.new( P ); f:open( 'w' ); f:write( 'planted' ); f:close()" },
   { "file", "mkdir", "fileL_mkdir", "file.mkdir( P )" },
   { "tex", "writeData", "texL_writeData",
     "pcall( function() tex.new( data.new( 4, 'number' ), 1, 1 ):writeData( P ) end )" },
   { "player", "screenshot", "playerL_screenshot", "player.screenshot()" },
};

/* The files a game loads or keeps in the write directory, by kind, and
 * links planted in the scripts' directory to a save (see plantLinks). */
const char *const TARGETS[] = { "ai/planted.lua", "events/planted.lua", "saves/Ada.ns",
                                "conf.lua",       "../conf.lua",        "saves/../conf.lua",
                                "hard.ns",        "soft.ns",            "softdir/Ada.ns" };

/* Links in the scripts' directory of the write directory wd to its save
 * saves/Ada.ns: another name of the file, a symbolic link to it, and one
 * to its directory. */
void plantLinks( const std::string &wd )
{
   std::string own = wd + "/" SCRIPTDIR_NAME;
   mkdir( own.c_str(), 0755 );
   EXPECT_EQ( link( ( wd + "/saves/Ada.ns" ).c_str(), ( own + "/hard.ns" ).c_str() ), 0 );
   EXPECT_EQ( symlink( "../saves/Ada.ns", ( own + "/soft.ns" ).c_str() ), 0 );
   EXPECT_EQ( symlink( "../saves", ( own + "/softdir" ).c_str() ), 0 );
}

/* Every entry under dir, relative to it, directories ending in "/". */
void listTree( const std::string &dir, const std::string &rel, std::set<std::string> &out )
{
   DIR *d = opendir( ( dir + "/" + rel ).c_str() );
   if ( d == NULL )
      return;
   while ( struct dirent *e = readdir( d ) ) {
      std::string n = e->d_name;
      if ( n == "." || n == ".." )
         continue;
      struct stat st;
      std::string r = rel + n;
      if ( lstat( ( dir + "/" + r ).c_str(), &st ) == 0 && S_ISDIR( st.st_mode ) ) {
         out.insert( r + "/" );
         listTree( dir, r + "/", out );
      } else
         out.insert( r );
   }
   closedir( d );
}

std::string slurp( const std::string &path )
{
   std::ifstream     in( path );
   std::stringstream ss;
   ss << in.rdbuf();
   return ss.str();
}

/*
 * The sources of every file that binds script functions: a function that
 * calls anything that writes the disk must be a door of the table above and
 * pass the gate in its own body.  So a binding added later that writes
 * without the gate, or without being listed, fails here.
 */
/* The calls that write, create, rename or remove files; a name ending in
 * "*" stands for every name it begins. */
const char *const WRITING_CALLS[] = {
   "PHYSFS_openWrite", "PHYSFS_openAppend", "PHYSFS_mkdir", "PHYSFS_delete", "PHYSFS_writeBytes",
   "PHYSFS_setWriteDir", "fopen", "freopen", "fdopen", "open", "openat", "creat", "mkdir",
   "mkdirat", "rename", "renameat", "unlink", "unlinkat", "remove", "rmdir", "truncate",
   "ftruncate", "symlink", "link", "SDL_RWFromFile", "IMG_Save*", "SDL_SaveBMP*", "stbi_write*",
   "xmlSave*", "gzopen", "qfile_writeFile", "qfile_touch", "qfile_copyIfExists",
   "qfile_dirMakeExist", "mkpath", "qdata_copyIfExists", "save_all", "save_snapshot*",
   "conf_saveConfig", "player_screenshot*" };

bool isWord( char c )
{
   return isalnum( (unsigned char)c ) || c == '_';
}

/* The first writing call of code, or empty. */
std::string writingCall( const std::string &code )
{
   for ( size_t i = 0; i < code.size(); i++ ) {
      if ( !isWord( code[i] ) || ( i > 0 && isWord( code[i - 1] ) ) )
         continue;
      size_t j = i;
      while ( j < code.size() && isWord( code[j] ) )
         j++;
      std::string word = code.substr( i, j - i );
      while ( j < code.size() && code[j] == ' ' )
         j++;
      if ( j < code.size() && code[j] == '(' )
         for ( std::string c : WRITING_CALLS )
            if ( c.back() == '*' ? word.rfind( c.substr( 0, c.size() - 1 ), 0 ) == 0 : word == c )
               return word;
      i = j - 1;
   }
   return "";
}

/* code without its comments and string literals. */
std::string codeOnly( const std::string &text )
{
   std::string out;
   for ( size_t i = 0; i < text.size(); i++ ) {
      if ( text.compare( i, 2, "/*" ) == 0 ) {
         size_t e = text.find( "*/", i + 2 );
         i        = ( e == std::string::npos ) ? text.size() : e + 1;
      } else if ( text.compare( i, 2, "//" ) == 0 ) {
         size_t e = text.find( '\n', i );
         i        = ( e == std::string::npos ) ? text.size() : e - 1;
      } else if ( text[i] == '"' ) {
         out += '"';
         for ( i++; i < text.size() && text[i] != '"'; i++ )
            if ( text[i] == '\\' )
               i++;
         out += '"';
      } else
         out += text[i];
   }
   return out;
}

/* The function a line at column 0 begins, or empty. */
std::string functionBegun( const std::string &line )
{
   size_t paren = line.find( '(' );
   if ( line.empty() || !isalpha( (unsigned char)line[0] ) || paren == std::string::npos ||
        line.back() == ';' || line.find( '=' ) < paren )
      return "";
   size_t e = paren;
   while ( e > 0 && line[e - 1] == ' ' )
      e--;
   size_t b = e;
   while ( b > 0 && isWord( line[b - 1] ) )
      b--;
   return line.substr( b, e - b );
}

/*
 * The sources of every file that binds script functions: a function that
 * calls anything that writes the disk must be a door of the table above and
 * pass the gate in its own body.  So a binding added later that writes
 * without the gate, or without being listed, fails here.
 */
TEST( ScriptDoors, EveryWritingBindingIsAGatedDoor )
{
   std::map<std::string, std::string> doorOf; /* native → Lua name */
   for ( const Door &d : DOORS )
      doorOf[d.native] = d.name;
   std::set<std::string> seen;
   DIR                  *dir = opendir( KELVARAN_SOURCE_DIR "/src" );
   ASSERT_NE( dir, nullptr );
   std::vector<std::string> files;
   while ( struct dirent *e = readdir( dir ) )
      files.push_back( e->d_name );
   closedir( dir );
   int bindingFiles = 0;
   for ( const std::string &name : files ) {
      if ( name.size() < 4 || name.substr( name.size() - 4 ) != ".cpp" )
         continue;
      std::string text = slurp( KELVARAN_SOURCE_DIR "/src/" + name );
      bool binds = false;
      for ( const char *how : { "luaL_Reg", "lua_pushcfunction", "lua_pushcclosure", "lua_register",
                                "luaL_register", "luaL_setfuncs", "qlua_register" } )
         binds = binds || text.find( how ) != std::string::npos;
      if ( !binds )
         continue;
      bindingFiles++;
      /* Which functions are registered, and under which Lua name: rows { "name", native }. */
      std::map<std::string, std::string> luaName;
      for ( size_t at = text.find( "{ \"" ); at != std::string::npos; at = text.find( "{ \"", at + 1 ) ) {
         size_t q = text.find( '"', at + 3 ), comma = text.find( ',', q ), close = text.find( '}', q );
         if ( q == std::string::npos || comma == std::string::npos || close == std::string::npos || comma > close )
            continue;
         std::string native = text.substr( comma + 1, close - comma - 1 );
         native.erase( 0, native.find_first_not_of( ' ' ) );
         native.erase( native.find_last_not_of( ' ' ) + 1 );
         luaName[native] = text.substr( at + 3, q - at - 3 );
      }
      /* Each function's body, from its first line to the closing brace at column 0. */
      std::istringstream                 in( codeOnly( text ) );
      std::string                        line, fn;
      std::map<std::string, std::string> bodies;
      while ( std::getline( in, line ) ) {
         if ( fn.empty() )
            fn = functionBegun( line );
         if ( !fn.empty() )
            bodies[fn] += line + "\n";
         if ( line == "}" )
            fn.clear();
      }
      for ( const auto &[f, code] : bodies ) {
         std::string call  = writingCall( code );
         int         gated = code.find( "scriptdir_" ) != std::string::npos;
         if ( !call.empty() ) {
            SCOPED_TRACE( name + ": " + f + " calls " + call );
            EXPECT_TRUE( doorOf.count( f ) ) << "writes the disk but is not a door of the table";
            EXPECT_TRUE( gated ) << "writes past the gate";
         }
         /* A door may write through a helper of its file that the gate serves. */
         if ( doorOf.count( f ) && gated && luaName[f] == doorOf[f] )
            seen.insert( f );
      }
   }
   EXPECT_GT( bindingFiles, 40 );
   for ( const Door &d : DOORS )
      EXPECT_TRUE( seen.count( d.native ) ) << d.native << " is no gated door of the sources";
}

/* The write-directory path of a script's name: the components that name
 * something, in the scripts' directory; refused for a NUL byte, a ".."
 * component, or a path that does not fit, the longest that fits taken. */
TEST( ScriptPaths, ANameBecomesAPathInTheScriptsDirectory )
{
   const std::string dir = SCRIPTDIR_NAME;
   const std::string longest( SCRIPTDIR_PATH_MAX - 1, 'n' );
   std::string       dots; /* 200 000 bytes naming nothing */
   for ( int i = 0; i < 100000; i++ )
      dots += "./";
   const struct {
      std::string name;
      bool        taken;
      std::string key;
   } cases[] = {
      { "a.txt", true, dir + "/a.txt" },
      { "dir/./sub//f.png", true, dir + "/dir/sub/f.png" },
      { "/abs/x/", true, dir + "/abs/x" },
      { "", true, dir },
      { "...", true, dir + "/..." },
      { dots + "f", true, dir + "/f" },
      { longest, true, dir + "/" + longest },
      { longest.substr( 2 ) + "/m", true, dir + "/" + longest.substr( 2 ) + "/m" },
      { longest + "n", false, "" },
      { longest.substr( 2 ) + "/mm", false, "" },
      { longest + "n/..", false, "" },
      { "a/../b", false, "" },
      { "..", false, "" },
      { std::string( "a\0b", 3 ), false, "" },
   };
   for ( const auto &c : cases ) {
      char        key[SCRIPTDIR_PATH_MAX + sizeof( SCRIPTDIR_NAME ) + 1];
      const char *why   = NULL;
      int         got   = scriptdir_path( key, sizeof( key ), c.name.data(), c.name.size(), &why );
      std::string shown = std::to_string( c.name.size() ) + " bytes: " + c.name.substr( 0, 40 );
      EXPECT_EQ( got, c.taken ? 0 : -1 ) << shown;
      if ( c.taken && got == 0 )
         EXPECT_EQ( key, c.key ) << shown;
      if ( !c.taken )
         EXPECT_NE( why, nullptr ) << shown;
   }
}

/* A hostile name of 10^8 bytes is refused from one look at it: no copy of
 * it, or of a component of it, is made (three were, each as large). */
TEST( ScriptPaths, AHugeNameIsRefusedWithoutACopy )
{
   const std::string huge( 100000000, '\n' );
   char              key[SCRIPTDIR_PATH_MAX + sizeof( SCRIPTDIR_NAME ) + 1];
   int               got  = 0;
   const char       *why  = NULL;
   long              rise = testutil_peakRiseKib(
      [&]() { got = scriptdir_path( key, sizeof( key ), huge.data(), huge.size(), &why ); } );
   EXPECT_EQ( got, -1 );
   EXPECT_LT( rise, 16 * 1024 ) << "KiB";
}

/* Through every door, aimed at every file the game loads or keeps: nothing
 * lands outside the scripts' directory (and the screenshots' own). */
class ScriptDoorsGfx : public QluaGfxFixture {
protected:
   std::string wd;
   void        SetUp( void ) override
   {
      QluaGfxFixture::SetUp();
      wd = testutil_tmpdir();
      for ( const char *d : { "ai", "events", "saves" } )
         mkdir( ( wd + "/" + d ).c_str(), 0755 );
      testutil_writeFile( wd + "/saves/Ada.ns", "SAVE" );
      testutil_writeFile( wd + "/conf.lua", "CONF" );
      plantLinks( wd );
      PHYSFS_setWriteDir( wd.c_str() );
      PHYSFS_mount( wd.c_str(), NULL, 0 );
   }
   void TearDown( void ) override
   {
      PHYSFS_unmount( wd.c_str() );
      QluaGfxFixture::TearDown();
   }
};

TEST_F( ScriptDoorsGfx, NoDoorWritesOutsideTheScriptsDirectory )
{
   qlua_env env = gfxEnv( 1 );
   for ( const Door &d : DOORS ) {
      EXPECT_EQ( run( env, ( std::string( "return type( " ) + d.module + "." + d.name + " )" ).c_str() ),
                 "function" )
         << d.module << "." << d.name;
      for ( const char *t : TARGETS ) {
         /* The file's directory is made first, so that only the gate can stop the write. */
         std::string chunk = std::string( "local P = '" ) + t + "'\n" +
                             "pcall( file.mkdir, P:match( '^(.*)/' ) or '' )\n" + d.chunk;
         run( env, chunk.c_str() );
      }
   }
   std::set<std::string> tree;
   listTree( wd, "", tree );
   const std::set<std::string> before = { "ai/", "events/", "saves/", "saves/Ada.ns", "conf.lua" };
   for ( const std::string &e : tree ) {
      SCOPED_TRACE( e );
      EXPECT_TRUE( before.count( e ) || e.rfind( SCRIPTDIR_NAME "/", 0 ) == 0 ||
                   e.rfind( "screenshots/", 0 ) == 0 );
   }
   EXPECT_EQ( testutil_readFile( wd + "/saves/Ada.ns" ), "SAVE" );
   EXPECT_EQ( testutil_readFile( wd + "/conf.lua" ), "CONF" );
   EXPECT_EQ( testutil_readFile( wd + "/../conf.lua" ), "" );
   /* What went in was written where the scripts read it back. */
   EXPECT_EQ( testutil_readFile( wd + "/" SCRIPTDIR_NAME "/saves/Ada.ns" ).substr( 1, 3 ), "PNG" );
   EXPECT_EQ( testutil_readFile( wd + "/" SCRIPTDIR_NAME "/conf.lua" ).substr( 1, 3 ), "PNG" );
   EXPECT_EQ( PHYSFS_exists( "ai/planted.lua" ), 0 );
   EXPECT_EQ( PHYSFS_exists( "events/planted.lua" ), 0 );
}

/* A sparse file of that length (it takes no room on the disk). */
void sparseFile( const std::string &path, int64_t len )
{
   ASSERT_TRUE( testutil_writeFile( path, "" ) );
   ASSERT_EQ( truncate( path.c_str(), (off_t)len ), 0 );
}

/* The PNG files a folder holds (by their first bytes). */
size_t pngsIn( const std::string &dir )
{
   std::set<std::string> tree;
   listTree( dir, "", tree );
   size_t n = 0;
   for ( const std::string &e : tree ) {
      std::ifstream in( dir + "/" + e, std::ios::binary );
      char          head[4] = { 0 };
      in.read( head, 4 );
      n += ( std::string( head + 1, 3 ) == "PNG" );
   }
   return n;
}

/* The length of a file. */
int64_t fileLength( const std::string &path )
{
   struct stat st;
   return ( stat( path.c_str(), &st ) == 0 ) ? (int64_t)st.st_size : -1;
}

/* A screenshot a script takes goes to the screenshots folder and takes
 * nothing of the scripts' quota: with the scripts' own files filling all of
 * it but 10 bytes, a long session's screenshots, one per event, all land.
 * An image a script writes is still charged, and refused once the quota
 * cannot take it, leaving no broken file. */
TEST_F( ScriptDoorsGfx, ScriptScreenshotsTakeNothingOfTheScriptsQuota )
{
   /* Whatever a case before in this fixture left there goes first. */
   std::filesystem::remove_all( wd + "/" SCRIPTDIR_NAME );
   ASSERT_EQ( mkdir( ( wd + "/" SCRIPTDIR_NAME ).c_str(), 0755 ), 0 );
   sparseFile( wd + "/" SCRIPTDIR_NAME "/notes.bin", SCRIPTDIR_MAX_BYTES - 10 );
   qlua_env env = gfxEnv( 1 );
   int64_t  bytes0, entries0, bytes1, entries1;
   scriptdir_usage( &bytes0, &entries0 );
   ASSERT_EQ( bytes0, SCRIPTDIR_MAX_BYTES - 10 );
   const int events = 40; /* More than the old charge let through in all: 24 at this size. */
   for ( int i = 0; i < events; i++ )
      ASSERT_EQ( run( env, "player.screenshot()" ), "" ) << "screenshot " << i;
   EXPECT_EQ( pngsIn( wd + "/screenshots" ), (size_t)events );
   scriptdir_usage( &bytes1, &entries1 );
   EXPECT_EQ( bytes1, bytes0 );
   EXPECT_EQ( entries1, entries0 );
   EXPECT_EQ( run( env, "tex.new( data.new( 4, 'number' ), 1, 1 ):writeData( 'cut.png' )" ),
              "ERR: t:1: Unable to write 'cut.png': Script files may not take more than 64 MiB." );
   EXPECT_EQ( access( ( wd + "/" SCRIPTDIR_NAME "/cut.png" ).c_str(), F_OK ), -1 );
}

/* The screenshots folder's own bound: counted from what the folder holds
 * (the player's files too), a script's screenshot lands while the folder
 * has room for it, even with all but 64 MiB taken, and is refused with a
 * warning, writing nothing, once it would pass the bound. */
TEST_F( ScriptDoorsGfx, ScriptScreenshotsStopAtTheFoldersBound )
{
   qlua_env    env = gfxEnv( 1 );
   std::string dir = wd + "/screenshots";
   ASSERT_EQ( mkdir( dir.c_str(), 0755 ), 0 );
   sparseFile( dir + "/album.bin", PLAYER_SCREENSHOTS_MAX_BYTES - ( (int64_t)64 << 20 ) );
   EXPECT_EQ( run( env, "player.screenshot()" ), "" );
   EXPECT_EQ( pngsIn( dir ), 1u );
   EXPECT_LE( player_screenshotsBytes(), PLAYER_SCREENSHOTS_MAX_BYTES );
   for ( int64_t room : { (int64_t)100, (int64_t)0 } ) {
      SCOPED_TRACE( room );
      int64_t pngs = player_screenshotsBytes() - fileLength( dir + "/album.bin" );
      ASSERT_EQ( truncate( ( dir + "/album.bin" ).c_str(),
                           (off_t)( PLAYER_SCREENSHOTS_MAX_BYTES - pngs - room ) ),
                 0 );
      LogCapture log;
      EXPECT_EQ( run( env, "player.screenshot()" ), "" );
      EXPECT_TRUE( log.contains( "Screenshots may not take more than 2048 MiB." ) );
      EXPECT_EQ( pngsIn( dir ), 1u );
      EXPECT_EQ( player_screenshotsBytes(), PLAYER_SCREENSHOTS_MAX_BYTES - room );
   }
}

/* The quota, in a small temporary write directory of its own per test. */
class ScriptQuota : public LuaEnvTest {
protected:
   void TearDown( void ) override
   {
      scriptdir_diskReserve = (int64_t)64 << 20;
      LuaEnvTest::TearDown();
   }
   /* Runs code as often as it takes (each run a call of its own budget),
    * until it returns something other than true; that result. */
   std::string runUntilRefused( qlua_env env, const std::string &code, int most )
   {
      std::string got;
      for ( int i = 0; i < most; i++ )
         if ( ( got = run( env, code ) ) != "true" )
            return got;
      return got;
   }
   int64_t onDisk( void )
   {
      int64_t               total = 0;
      std::set<std::string> tree;
      listTree( writedir + "/" SCRIPTDIR_NAME, "", tree );
      for ( const std::string &e : tree ) {
         struct stat st;
         if ( lstat( ( writedir + "/" SCRIPTDIR_NAME "/" + e ).c_str(), &st ) == 0 && S_ISREG( st.st_mode ) )
            total += st.st_size;
      }
      return total;
   }
   size_t entriesOnDisk( void )
   {
      std::set<std::string> tree;
      listTree( writedir + "/" SCRIPTDIR_NAME, "", tree );
      return tree.size();
   }
};

/* Bytes: one file grown 4 MiB a call stops at the quota, and so do files
 * that each stay small; neither leaves more than the quota on the disk. */
TEST_F( ScriptQuota, BytesStopAtTheQuota )
{
   qlua_env env = stdEnv( 1 );
   ASSERT_EQ( run( env, "F = file.new( 'big.bin' ); return F:open( 'w' )" ), "true" );
   EXPECT_EQ( runUntilRefused( env, "return ( F:write( string.rep( 'x', 4194304 ) ) )", 40 ), "false" );
   EXPECT_EQ( run( env, "return select( 2, F:write( 'x' ) )" ),
              "Script files may not take more than 64 MiB." );
   EXPECT_EQ( run( env, "F:close()" ), "" );
   EXPECT_LE( onDisk(), SCRIPTDIR_MAX_BYTES );
   EXPECT_GT( onDisk(), SCRIPTDIR_MAX_BYTES - ( 4 << 20 ) );
   /* Rewriting the file hands its bytes back. */
   EXPECT_EQ( run( env, "local f = file.new( 'big.bin' ); f:open( 'w' ); return f:write( 'small' )" ), "true" );
   EXPECT_EQ( onDisk(), 5 );
   EXPECT_EQ( run( env, "N = 0\n"
                        "for i = 1, 200 do\n"
                        "   local f = file.new( 'many' .. i ); f:open( 'w' )\n"
                        "   if not f:write( string.rep( 'y', 1048576 ) ) then return N end\n"
                        "   f:close(); N = N + 1\n"
                        "end\n"
                        "return N" ),
              "63" );
   EXPECT_LE( onDisk(), SCRIPTDIR_MAX_BYTES );
}

/* A write far past the end makes the file that long, and is charged so. */
TEST_F( ScriptQuota, SeekingFarAheadIsChargedTheFilesLength )
{
   qlua_env env = stdEnv( 1 );
   /* Refused by the quota, or first by the disk's reserve on a small disk. */
   EXPECT_EQ( run( env, "local f = file.new( 'sparse' ); f:open( 'w' )\n"
                        "f:seek( 1073741824 ); return f:write( 'x' )" )
                 .substr( 0, 32 ),
              "false|Script files may not take " );
   EXPECT_LT( onDisk(), 1 << 20 );
}

/* Entries: many directories, or one deep path, stop at 4096. */
TEST_F( ScriptQuota, EntriesStopAtTheQuota )
{
   qlua_env env = stdEnv( 1 );
   EXPECT_EQ( run( env, "for i = 1, 5000 do\n"
                        "   if not file.mkdir( 'd' .. i ) then return i end\n"
                        "end" ),
              "4097" );
   EXPECT_EQ( entriesOnDisk(), (size_t)SCRIPTDIR_MAX_ENTRIES );
   EXPECT_EQ( run( env, "local f = file.new( 'one.txt' ); return f:open( 'w' )" ),
              "false|Script files may not number more than 4096 files and directories." );
   EXPECT_EQ( entriesOnDisk(), (size_t)SCRIPTDIR_MAX_ENTRIES );
}

TEST_F( ScriptQuota, OneDeepPathCannotPassTheEntryQuota )
{
   qlua_env    env = stdEnv( 1 );
   std::string deep;
   for ( int i = 0; i < 2040; i++ )
      deep += "a/";
   ASSERT_EQ( run( env, "for i = 1, 2100 do assert( file.mkdir( 'w' .. i ) ) end" ), "" );
   EXPECT_EQ( run( env, "return file.mkdir( '" + deep + "' )" ), "false" );
   EXPECT_EQ( entriesOnDisk(), 2100u );
}

/* What earlier runs left counts: a directory already at its quota takes
 * nothing more, and one near it only what is left. */
TEST_F( ScriptQuota, WhatEarlierRunsLeftCounts )
{
   std::string own = writedir + "/" SCRIPTDIR_NAME;
   mkdir( own.c_str(), 0755 );
   ASSERT_TRUE( testutil_writeFile( own + "/left", "" ) );
   ASSERT_EQ( truncate( ( own + "/left" ).c_str(), SCRIPTDIR_MAX_BYTES - ( 1 << 20 ) ), 0 );
   qlua_env env = stdEnv( 1 );
   EXPECT_EQ( run( env, "local f = file.new( 'more' ); f:open( 'w' )\n"
                        "return f:write( string.rep( 'z', 2097152 ) )" ),
              "false|Script files may not take more than 64 MiB." );
   EXPECT_EQ( run( env, "local f = file.new( 'less' ); f:open( 'w' )\n"
                        "return f:write( string.rep( 'z', 524288 ) )" ),
              "true" );
}

/* A directory that earlier runs filled past its entries (as one call could
 * once make hundreds of thousands) takes no new entry and no more bytes. */
TEST_F( ScriptQuota, ADirectoryLeftPastItsEntriesTakesNothingMore )
{
   std::string own = writedir + "/" SCRIPTDIR_NAME;
   mkdir( own.c_str(), 0755 );
   ASSERT_TRUE( testutil_writeFile( own + "/old", "kept" ) );
   for ( int i = 0; i < SCRIPTDIR_MAX_ENTRIES + 100; i++ )
      ASSERT_EQ( mkdir( ( own + "/d" + std::to_string( i ) ).c_str(), 0755 ), 0 );
   qlua_env env = stdEnv( 1 );
   EXPECT_EQ( run( env, "return file.mkdir( 'new' )" ), "false" );
   EXPECT_EQ( run( env, "return file.new( 'new.txt' ):open( 'w' )" ),
              "false|Script files may not number more than 4096 files and directories." );
   EXPECT_EQ( run( env, "local f = file.new( 'old' ); f:open( 'w' ); return f:write( 'longer' )" ),
              "false|Script files may not take more than 64 MiB." );
}

/* Script files never take the disk's last free bytes, which saved games need. */
TEST_F( ScriptQuota, TheDisksReserveIsLeftToSaves )
{
   struct statvfs vfs;
   ASSERT_EQ( statvfs( writedir.c_str(), &vfs ), 0 );
   int64_t freeNow       = (int64_t)vfs.f_bavail * (int64_t)vfs.f_frsize;
   scriptdir_diskReserve = freeNow - ( 16 << 20 );
   qlua_env env          = stdEnv( 1 );
   EXPECT_EQ( run( env, "local f = file.new( 'ok' ); f:open( 'w' ); return f:write( 'fits' )" ), "true" );
   std::string got = run( env, "local f = file.new( 'full' ); f:open( 'w' )\n"
                               "return f:write( string.rep( 'z', 48 * 1048576 ) )" );
   EXPECT_EQ( got.substr( 0, 40 ), "false|Script files may not take the disk" );
   EXPECT_EQ( slurp( writedir + "/" SCRIPTDIR_NAME "/full" ), "" );
}

/* A link planted in the scripts' directory sends no write elsewhere: the
 * file behind it is refused whole and left as it was, and so is a file
 * reached through a linked directory. */
TEST_F( ScriptQuota, LinksToFilesOutsideAreRefused )
{
   mkdir( ( writedir + "/saves" ).c_str(), 0755 );
   ASSERT_TRUE( testutil_writeFile( writedir + "/saves/Ada.ns", "SAVE" ) );
   plantLinks( writedir );
   qlua_env      env     = stdEnv( 1 );
   const LuaCase cases[] = {
      { "return file.new( 'hard.ns' ):open( 'w' )",
        "false|Script files may not be links to other files." },
      { "return file.new( 'soft.ns' ):open( 'w' )", "false|PhysicsFS error: symlinks are forbidden" },
      { "return file.new( 'softdir/Ada.ns' ):open( 'w' )",
        "false|PhysicsFS error: symlinks are forbidden" },
      { "return file.new( 'softdir/new.ns' ):open( 'w' )",
        "false|PhysicsFS error: symlinks are forbidden" },
      /* A file of the scripts' own is written as often as it likes. */
      { "for i = 1, 3 do\n"
        "   local f = file.new( 'own.txt' ); assert( f:open( 'w' ) ); assert( f:write( 'mine' .. i ) ); f:close()\n"
        "end\n"
        "local f = file.new( 'own.txt' ); f:open( 'r' ); return ( f:read() )",
        "mine3" },
   };
   EXPECT_LUA_CASES( env, cases );
   EXPECT_EQ( testutil_readFile( writedir + "/saves/Ada.ns" ), "SAVE" );
   EXPECT_FALSE( access( ( writedir + "/saves/new.ns" ).c_str(), F_OK ) == 0 );
   int64_t bytes, entries;
   scriptdir_usage( &bytes, &entries );
   /* What the links hold (their targets' names, the save) counts as it did. */
   EXPECT_EQ( bytes, 4 + 15 + 8 + 5 );
}

/* The honest use: a few MiB over some hundreds of files in some tens of
 * directories, each written again as a script saves its state anew. */
TEST_F( ScriptQuota, AnHonestScriptIsNeverRefused )
{
   qlua_env env = stdEnv( 1 );
   for ( int pass = 0; pass < 2; pass++ )
      EXPECT_EQ( run( env, "for d = 1, 20 do\n"
                           "   assert( file.mkdir( 'state/d' .. d ) )\n"
                           "   for i = 1, 10 do\n"
                           "      local f = file.new( 'state/d' .. d .. '/f' .. i )\n"
                           "      assert( f:open( 'w' ) )\n"
                           "      assert( f:write( string.rep( 'h', 16384 ) ) ); f:close()\n"
                           "   end\n"
                           "end\n"
                           "local f = file.new( 'state/log' ); assert( f:open( 'w' ) )\n"
                           "for i = 1, 8 do assert( f:write( string.rep( 'l', 131072 ) ) ) end\n"
                           "f:close(); return true" ),
                 "true" );
   int64_t bytes, entries;
   scriptdir_usage( &bytes, &entries );
   EXPECT_EQ( bytes, onDisk() );
   EXPECT_EQ( entries, (int64_t)entriesOnDisk() );
   EXPECT_EQ( bytes, 200 * 16384 + 8 * 131072 );
   EXPECT_EQ( entries, 1 + 20 + 200 + 1 );
}

} // namespace
