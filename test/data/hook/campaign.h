/*
 * Shared by the campaign tests: a fresh Lua state with the missions and
 * events of test/data/hook loaded, a player with a (never looked into)
 * ship, a current system, and the trace that the pack's scripts append to
 * through the shared cache table.
 */
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <libxml/xmlwriter.h>
#include <physfs.h>
#include <string>

#include "array.h"
#include "claim.h"
#include "cond.h"
#include "event.h"
#include "hook.h"
#include "land.h"
#include "menu.h"
#include "mission.h"
#include "npc.h"
#include "player.h"
#include "qlua.h"
#include "qxml.h"
#include "space.h"
#include "testutil.h"

class CampaignTest : public ::testing::Test {
protected:
   Pilot       fakeShip = {};
   StarSystem *savedSystems;

   void SetUp() override
   {
      if ( !PHYSFS_isInit() )
         PHYSFS_init( NULL );
      PHYSFS_mount( TEST_DATA_DIR "/hook", NULL, 1 );
      lua_init();
      cond_init();
      /* Three systems; the player is in "Beta" (index 1). */
      savedSystems  = systems_stack;
      systems_stack = array_create( StarSystem );
      static const char *names[] = { "Alpha", "Beta", "Gamma" };
      for ( int i = 0; i < 3; i++ ) {
         StarSystem s = {};
         s.id         = i;
         s.name       = (char *)names[i];
         array_push_back( &systems_stack, s );
      }
      cur_system = &systems_stack[1];
      static const luaL_Reg none[] = { { 0, 0 } };
      qlua_register( qlua_newEnv( 0 ), "system", none, 1 );
      for ( int i = 0; i < 3; i++ ) {
         int32_t id = i;
         qlua_pushValue( qorvL, "system", &id, sizeof( id ) );
         lua_setglobal( qorvL, names[i] );
      }
      events_load();
      missions_load();
      player.p  = &fakeShip;
      menu_open = 0;
   }
   void TearDown() override
   {
      npc_clear();
      missions_free();
      events_cleanup();
      hook_cleanup();
      claim_clear();
      landed          = 0;
      hook_time_accum = 0;
      player.p        = NULL;
      player_rmFlag( PLAYER_DESTROYED );
      cur_system = NULL;
      array_free( systems_stack );
      systems_stack = savedSystems;
      cond_exit();
      lua_exit();
      PHYSFS_unmount( TEST_DATA_DIR "/hook" );
   }

   /* The trace the scripts wrote since the last call, then cleared. */
   std::string trace( void )
   {
      lua_State *L = qorvL;
      lua_rawgeti( L, LUA_REGISTRYINDEX, cache_table );
      if ( !lua_istable( L, -1 ) ) {
         lua_pop( L, 1 );
         return "";
      }
      lua_getfield( L, -1, "log" );
      std::string s = lua_isstring( L, -1 ) ? lua_tostring( L, -1 ) : "";
      lua_pop( L, 1 );
      lua_pushnil( L );
      lua_setfield( L, -2, "log" );
      lua_pop( L, 1 );
      return s;
   }

   /* Raises a stack with one string parameter. */
   int raise( const char *stack, const char *arg = nullptr )
   {
      HookParam p[2];
      p[0].type  = HOOK_PARAM_STRING;
      p[0].u.str = arg;
      p[1].type  = HOOK_PARAM_SENTINEL;
      return hooks_runParam( stack, arg != nullptr ? p : nullptr );
   }

   /* Runs code in a new read-write environment with the standard set: "" or the error. */
   std::string console( const std::string &code )
   {
      qlua_env env = qlua_newEnv( 1 );
      qlua_loadStandard( env );
      std::string out;
      if ( qlua_dobufenv( env, code.data(), code.size(), "=t" ) != 0 )
         out = lua_tostring( qorvL, -1 );
      lua_settop( qorvL, 0 );
      qlua_freeEnv( env );
      return out;
   }

   /* Runs code in env: its error, or "no error". */
   std::string errorIn( qlua_env env, const std::string &code )
   {
      std::string out = "no error";
      if ( qlua_dobufenv( env, code.data(), code.size(), "=t" ) != 0 )
         out = lua_tostring( qorvL, -1 );
      lua_settop( qorvL, 0 );
      return out;
   }

   /* Runs code in a new read-only environment with the standard set: its error. */
   std::string readOnly( const std::string &code )
   {
      qlua_env env = qlua_newEnv( 0 );
      qlua_loadStandard( env );
      std::string out = "no error";
      if ( qlua_dobufenv( env, code.data(), code.size(), "=t" ) != 0 )
         out = lua_tostring( qorvL, -1 );
      lua_settop( qorvL, 0 );
      qlua_freeEnv( env );
      return out;
   }

   /* The XML document the writers put into a root element "save". */
   std::string saveXml( const std::function<void( xmlTextWriterPtr )> &write )
   {
      xmlBufferPtr     buf = xmlBufferCreate();
      xmlTextWriterPtr w   = xmlNewTextWriterMemory( buf, 0 );
      xmlw_start( w );
      xmlw_startElem( w, "save" );
      write( w );
      xmlw_endElem( w );
      xmlw_done( w );
      xmlFreeTextWriter( w );
      std::string xml = (const char *)buf->content;
      xmlBufferFree( buf );
      return xml;
   }

   /* The modules of the standard and graphics sets, whatever they hold
    * today, that env lacks (space-separated). */
   std::string lacksSets( qlua_env env )
   {
      lua_State *L   = qorvL;
      qlua_env   ref = qlua_newEnv( 1 );
      qlua_loadStandard( ref );
      qlua_loadGFX( ref );
      std::string out;
      lua_rawgeti( L, LUA_REGISTRYINDEX, env );
      lua_rawgeti( L, LUA_REGISTRYINDEX, ref );
      lua_pushnil( L );
      while ( lua_next( L, -2 ) != 0 ) {
         if ( lua_istable( L, -1 ) && lua_type( L, -2 ) == LUA_TSTRING &&
              strcmp( lua_tostring( L, -2 ), "_G" ) != 0 ) {
            lua_pushvalue( L, -2 );
            lua_rawget( L, -5 );
            if ( !lua_istable( L, -1 ) )
               out += std::string( out.empty() ? "" : " " ) +
                      lua_tostring( L, -3 );
            lua_pop( L, 1 );
         }
         lua_pop( L, 1 );
      }
      lua_pop( L, 2 );
      qlua_freeEnv( ref );
      return out;
   }

   int slotsUsed( void )
   {
      int n = 0;
      for ( int i = 0; i < MISSION_MAX; i++ )
         n += ( player_missions[i]->data != NULL );
      return n;
   }
};
