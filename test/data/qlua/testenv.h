/*
 * Shared by the script-module tests: a fresh Lua state per test with the data
 * pack of test/data/qlua mounted and a temporary write directory, and a
 * runner that gives a snippet's results (or its error) as one text.
 */
#pragma once

#include <gtest/gtest.h>
#include <physfs.h>
#include <string>

#include "qlua.h"
#include "testutil.h"

/* Runs code in env: its results joined by "|" (numbers with 17 digits), or "ERR: " and the message. */
inline std::string testenv_run( qlua_env env, const std::string &code )
{
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );
   if ( qlua_dobufenv( env, code.data(), code.size(), "=t" ) != 0 ) {
      std::string msg = std::string( "ERR: " ) + lua_tostring( L, -1 );
      lua_settop( L, top );
      return msg;
   }
   std::string out;
   for ( int i = top + 1; i <= lua_gettop( L ); i++ ) {
      if ( i > top + 1 )
         out += "|";
      char buf[64];
      switch ( lua_type( L, i ) ) {
      case LUA_TNUMBER:
         snprintf( buf, sizeof( buf ), "%.17g", lua_tonumber( L, i ) );
         out += buf;
         break;
      case LUA_TSTRING: {
         size_t      len;
         const char *s = lua_tolstring( L, i, &len );
         out.append( s, len );
         break;
      }
      case LUA_TBOOLEAN:
         out += lua_toboolean( L, i ) ? "true" : "false";
         break;
      default:
         out += luaL_typename( L, i );
      }
   }
   lua_settop( L, top );
   return out;
}

class LuaEnvTest : public ::testing::Test {
protected:
   std::string writedir;

   void SetUp() override
   {
      if ( !PHYSFS_isInit() )
         PHYSFS_init( NULL );
      writedir = testutil_tmpdir();
      PHYSFS_setWriteDir( writedir.c_str() );
      PHYSFS_mount( writedir.c_str(), NULL, 0 );
      PHYSFS_mount( TEST_DATA_DIR "/qlua", NULL, 1 );
      lua_init();
   }
   void TearDown() override
   {
      lua_exit();
      PHYSFS_unmount( TEST_DATA_DIR "/qlua" );
      PHYSFS_unmount( writedir.c_str() );
   }

   /* A new environment with the standard set. */
   qlua_env stdEnv( int rw )
   {
      qlua_env env = qlua_newEnv( rw );
      qlua_loadStandard( env );
      return env;
   }

   /* Runs code in env: its results joined by "|" (numbers with 17 digits), or "ERR: " and the message. */
   std::string run( qlua_env env, const std::string &code ) { return testenv_run( env, code ); }
};

/* One snippet and what it must give. */
struct LuaCase {
   const char *code;
   const char *expect;
};

/* Runs every case in env and compares, naming the snippet on failure. */
#define EXPECT_LUA_CASES( env, cases )                                         \
   for ( const LuaCase &c : cases )                                            \
   EXPECT_EQ( run( env, c.code ), c.expect ) << "snippet: " << c.code
