/*
 * Shared by the tests of the planet, system and jump script modules: a
 * small universe built in memory and handles to its places made from C.
 */
#pragma once

#include "data/qlua/testenv.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "faction.h"
#include "land.h"
#include "qlua_jump.h"
#include "qlua_planet.h"
#include "qlua_system.h"

/* Three systems: Aro (planets Dock and Ghost, the virtual one), Brel and Cay.
 * Aro -> Brel (hidden), Brel -> Aro, Aro -> Cay (exit-only). */
class PlacesTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      const char *pnames[] = { "Dock", "Ghost" };
      for ( int i = 0; i < 2; i++ ) {
         Planet *p   = planet_new();
         p->name     = strdup( pnames[i] );
         p->real     = ( i == 0 );
         vect_cset( &p->pos, 30., 40. );
         p->services = ( i == 0 ) ? ( 1 | 2 | 256 ) : 0;
      }
      systems_stack      = array_create( StarSystem );
      const char *snames[] = { "Aro", "Brel", "Cay" };
      for ( int i = 0; i < 3; i++ ) {
         StarSystem *s = &array_grow( &systems_stack );
         *s            = StarSystem{};
         s->id         = i;
         s->name       = strdup( snames[i] );
         s->jumps      = array_create( JumpPoint );
         s->planets    = array_create( Planet * );
         s->planetsid  = array_create( int );
      }
      addJump( 0, 1, JP_HIDDEN | JP_KNOWN, M_PI / 2. );
      addJump( 1, 0, 0, 0. );
      addJump( 0, 2, JP_EXITONLY, 0. );
      systems_loading = 1; /* Only the lists: no presence, no graphics. */
      for ( int i = 0; i < 2; i++ )
         system_addPlanet( &systems_stack[0], pnames[i] );
      systems_loading = 0;
      cur_system = &systems_stack[1];
   }
   void TearDown() override
   {
      for ( int i = 0; i < array_size( systems_stack ); i++ ) {
         free( systems_stack[i].name );
         array_free( systems_stack[i].jumps );
         array_free( systems_stack[i].planets );
         array_free( systems_stack[i].planetsid );
         array_free( systems_stack[i].presence );
         array_free( systems_stack[i].asteroids );
      }
      array_free( planetname_stack );
      array_free( systemname_stack );
      planetname_stack = NULL;
      systemname_stack = NULL;
      array_free( systems_stack );
      systems_stack = NULL;
      cur_system    = NULL;
      planets_free();
      land_cleanup();
      if ( factionsLoaded ) {
         factions_free();
         PHYSFS_unmount( TEST_DATA_DIR "/faction/ok" );
      }
      LuaEnvTest::TearDown();
   }
   /* The factions of the faction fixture pack; freed with the fixture. */
   void loadFactions()
   {
      PHYSFS_mount( TEST_DATA_DIR "/faction/ok", NULL, 1 );
      LogCapture quiet;
      ASSERT_EQ( factions_load(), 0 );
      factionsLoaded = true;
   }
   bool factionsLoaded = false;

   void addJump( int from, int to, unsigned int flags, double angle )
   {
      JumpPoint *jp = &array_grow( &systems_stack[from].jumps );
      *jp           = JumpPoint{};
      jp->targetid  = to;
      jp->flags     = flags;
      jp->angle     = angle;
      jp->radius    = 200.;
      jp->pos.x     = 100. * to;
   }
};

/* Every snippet starts with handles made from C: dock, ghost, aro, brel, cay,
 * ab (Aro -> Brel) and ac (Aro -> Cay). */
inline void pushHandles( void )
{
   lua_State *L = qorvL;
   lua_pushplanet( L, 0 );
   lua_setglobal( L, "dock" );
   lua_pushplanet( L, 1 );
   lua_setglobal( L, "ghost" );
   const char *s[] = { "aro", "brel", "cay" };
   for ( int i = 0; i < 3; i++ ) {
      lua_pushsystem( L, i );
      lua_setglobal( L, s[i] );
   }
   lua_pushjump( L, LuaJump{ 0, 1 } );
   lua_setglobal( L, "ab" );
   lua_pushjump( L, LuaJump{ 0, 2 } );
   lua_setglobal( L, "ac" );
}

