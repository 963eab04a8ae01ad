/*
 * Shared by the pilot script-module tests: a Lua state with the factions of
 * the "faction/ok" pack and the AI profiles of "qlua_pilot", a read-write
 * environment, a small universe (Aro with the planet Dock, a jump to Brel
 * and an exit-only jump to Cay; Dun far away; Aro is live) and hand-made
 * pilots that scripts know under their names.
 */
#pragma once

#include "data/qlua/testenv.h"

#include <stdlib.h>
#include <string.h>

#include "ai.h"
#include "array.h"
#include "faction.h"
#include "hook.h"
#include "pilot.h"
#include "pilot_fixture.h"
#include "player.h"
#include "qlua_pilot.h"
#include "space.h"

class QluaPilotFixture : public LuaEnvTest {
protected:
   qlua_env env; /* read-write, standard modules */
   qlua_env ro;  /* read-only, standard modules */
   int64_t  alpha, beta, gamma; /* Alpha and Gamma are enemies; Gamma hates the player. */
   Ship    *hull; /* What every pilot flies: armour 100, shield 50, energy 80, fuel 300. */

   void SetUp() override
   {
      LuaEnvTest::SetUp();
      PHYSFS_mount( TEST_DATA_DIR "/qlua_pilot", NULL, 1 );
      PHYSFS_mount( TEST_DATA_DIR "/faction/ok", NULL, 1 );
      LogCapture quiet;
      ASSERT_EQ( factions_load(), 0 );
      ASSERT_EQ( ai_load(), 0 );
      alpha = faction_get( "Alpha" );
      beta  = faction_get( "Beta" );
      gamma = faction_get( "Gamma" );
      faction_stack[gamma - 1]->player = -40.;
      makeUniverse();
      hull        = fx_ship( 0, 0, 0 );
      pilot_stack = array_create( Pilot * );
      env         = stdEnv( 1 );
      ro          = stdEnv( 0 );
   }
   void TearDown() override
   {
      pilots_free();
      player.p = NULL;
      player.enemies = player.enemies_disabled = 0;
      memset( player.flags, 0, sizeof( player.flags ) );
      cur_pilot = NULL;
      hook_cleanup();
      for ( int i = 0; i < array_size( systems_stack ); i++ ) {
         free( systems_stack[i].name );
         array_free( systems_stack[i].jumps );
         array_free( systems_stack[i].planets );
         array_free( systems_stack[i].presence );
      }
      array_free( systems_stack );
      systems_stack = NULL;
      cur_system    = NULL;
      planets_free();
      fx_shipFree( hull );
      ai_exit();
      factions_free();
      LuaEnvTest::TearDown();
      PHYSFS_unmount( TEST_DATA_DIR "/faction/ok" );
      PHYSFS_unmount( TEST_DATA_DIR "/qlua_pilot" );
   }

   void makeUniverse( void )
   {
      Planet *dock = planet_new();
      dock->name   = strdup( "Dock" );
      dock->real   = 1;
      dock->radius = 50.;
      vect_cset( &dock->pos, 1000., 0. );
      systems_stack        = array_create( StarSystem );
      const char *names[]  = { "Aro", "Brel", "Cay", "Dun" };
      for ( int i = 0; i < 4; i++ ) {
         StarSystem *s = &array_grow( &systems_stack );
         *s            = StarSystem{};
         s->id         = i;
         s->name       = strdup( names[i] );
         s->jumps      = array_create( JumpPoint );
         s->planets    = array_create( Planet * );
         s->presence   = array_create( SystemPresence );
         s->rdr_range_mod = 1.;
      }
      addJump( 0, 1, 0 );
      addJump( 0, 2, JP_EXITONLY );
      array_push_back( &systems_stack[0].planets, &planet_stack[0] );
      SystemPresence sp = {};
      sp.faction        = alpha;
      array_push_back( &systems_stack[0].presence, sp );
      cur_system = &systems_stack[0];
   }
   void addJump( int from, int to, unsigned int flags )
   {
      JumpPoint *jp = &array_grow( &systems_stack[from].jumps );
      *jp           = JumpPoint{};
      jp->targetid  = to;
      jp->target    = &systems_stack[to];
      jp->flags     = flags;
   }

   /* A pilot of the faction at (x, y) known to scripts as name; flown by
    * the profile when given.  Ids must rise; id 1 is the player's. */
   Pilot *addPilot( unsigned int id, const char *name, int64_t faction, double x = 0.,
                    double y = 0., const char *ai = NULL )
   {
      Pilot *p   = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id      = id;
      p->name    = strdup( name );
      p->faction = faction;
      p->ship    = hull;
      Vec2 pos;
      vect_cset( &pos, x, y );
      p->solid      = solid_create( 10., 0., &pos, NULL, 0 );
      p->rdr_range  = 1000.;
      p->heat_T     = 250.;
      p->heat_C     = 1000.;
      p->target     = id;
      p->nav_planet = -1;
      p->armour = p->armour_max = 100.;
      p->shield = p->shield_max = 50.;
      p->energy = p->energy_max = 80.;
      p->fuel_max               = 300.;
      ss_statsInit( &p->stats );
      ss_statsInit( &p->intrinsic_stats );
      lua_newtable( qorvL );
      p->messages = luaL_ref( qorvL, LUA_REGISTRYINDEX );
      pilot_setFlag( p, PILOT_NO_EQUIPMENT );
      if ( id == PLAYER_ID ) {
         pilot_setFlag( p, PILOT_PLAYER );
         player.p = p;
      }
      array_push_back( &pilot_stack, p );
      lua_pushpilot( qorvL, id );
      lua_setglobal( qorvL, name );
      if ( ai != NULL )
         ai_pinit( p, ai );
      return p;
   }
   /* A handle to an id no pilot has, known to scripts as Gone. */
   void addGone( void )
   {
      lua_pushpilot( qorvL, 999 );
      lua_setglobal( qorvL, "Gone" );
   }
};
