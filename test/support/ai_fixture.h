/*
 * A fixture for the AI tests: the "think" pack's profiles loaded, pilots
 * made by hand on the pilot stack, and Lua run inside a profile.
 */
#pragma once

#include <gtest/gtest.h>
#include <physfs.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "ai.h"
#include "array.h"
#include "pilot.h"
#include "player.h"
#include "qlua_pilot.h"
#include "ship.h"
#include "testutil.h"

class AiFixture : public ::testing::Test {
protected:
   std::string load_log; /* what loading the profiles logged */
   Ship        hull{};   /* the class every pilot made here flies */
   /* The data pack whose profiles are loaded. */
   virtual const char *pack( void ) { return TEST_DATA_DIR "/ai/think"; }
   void SetUp() override
   {
      PHYSFS_init( NULL );
      PHYSFS_mount( pack(), NULL, 1 );
      lua_init();
      LogCapture log;
      hull.name  = (char *)"Testbed";
      hull.price = 100000;
      ASSERT_EQ( ai_load(), 0 );
      load_log = log.err();
      pilot_stack = array_create( Pilot * );
   }
   void TearDown() override
   {
      pilots_free();
      player.p  = NULL;
      cur_pilot = NULL;
      ai_exit();
      lua_exit();
      PHYSFS_deinit();
   }
   /* A pilot of thrust 100, mass 10, turn 2 rad/s and top speed 200 at (x, y),
    * appended to the stack (ids must rise); flown by the profile when given. */
   Pilot *pilot( unsigned int id, double x = 0., double y = 0., const char *ai = NULL )
   {
      Pilot *p    = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id       = id;
      p->name     = strdup( ( "P" + std::to_string( id ) ).c_str() );
      Vec2 pos;
      vect_cset( &pos, x, y );
      p->solid    = solid_create( 10., 0., &pos, NULL, 0 );
      p->ship     = &hull;
      p->thrust   = 100.;
      p->turn     = 2.;
      p->speed    = 200.;
      p->target   = id;
      p->messages = LUA_NOREF;
      p->armour_max = p->shield_max = 100.;
      pilot_setFlag( p, PILOT_NO_EQUIPMENT );
      if ( id == PLAYER_ID ) {
         pilot_setFlag( p, PILOT_PLAYER );
         player.p = p;
      }
      array_push_back( &pilot_stack, p );
      /* Scripts of the tests know it as P<id>. */
      lua_pushpilot( qorvL, id );
      lua_setglobal( qorvL, ( "P" + std::to_string( id ) ).c_str() );
      if ( ai != NULL )
         ai_pinit( p, ai );
      return p;
   }
   /* Runs Lua in the pilot's profile with it current; the error text or "". */
   std::string run( Pilot *p, const std::string &code )
   {
      cur_pilot = p;
      ai_pushMemory( p->ai );
      lua_rawgeti( qorvL, -1, p->id );
      qlua_setenv( p->ai->env, "mem" );
      lua_pop( qorvL, 1 );
      std::string err;
      if ( qlua_dobufenv( p->ai->env, code.data(), code.size(), "test" ) != 0 ) {
         err = lua_tostring( qorvL, -1 );
         lua_pop( qorvL, 1 );
      }
      lua_settop( qorvL, 0 );
      return err;
   }
   /* The value of a Lua expression in the pilot's profile, as a number. */
   double num( Pilot *p, const std::string &expr )
   {
      std::string err = run( p, "__result = " + expr );
      EXPECT_EQ( err, "" ) << expr;
      qlua_getenv( p->ai->env, "__result" );
      double v = lua_tonumber( qorvL, -1 );
      lua_pop( qorvL, 1 );
      return v;
   }
};
