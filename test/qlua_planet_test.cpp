/*
 * Script handles of places: planet, system and jump handles, their checks and
 * the basic methods of the planet, system and jump modules.
 */
#include "data/qlua/testenv.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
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
      }
      addJump( 0, 1, JP_HIDDEN | JP_KNOWN, M_PI / 2. );
      addJump( 1, 0, 0, 0. );
      addJump( 0, 2, JP_EXITONLY, 0. );
      for ( int i = 0; i < 2; i++ )
         array_push_back( &systems_stack[0].planets, &planet_stack[i] );
      cur_system = &systems_stack[1];
   }
   void TearDown() override
   {
      for ( int i = 0; i < array_size( systems_stack ); i++ ) {
         free( systems_stack[i].name );
         array_free( systems_stack[i].jumps );
         array_free( systems_stack[i].planets );
      }
      array_free( systems_stack );
      systems_stack = NULL;
      cur_system    = NULL;
      planets_free();
      land_cleanup();
      LuaEnvTest::TearDown();
   }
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
static void pushHandles( void )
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

TEST_F( PlacesTest, PlanetModule )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   const LuaCase cases[] = {
      { "return dock:name(), tostring(dock), ghost:nameRaw()", "Dock|Dock|Ghost" },
      { "return dock == planet.getAll()[1], #planet.getAll(), dock == ghost",
        "true|1|false" },
      { "return dock:system() == aro, ghost:system():name()", "true|Aro" },
      { "local p = dock:pos() return p:get()", "30|40" },
      { "local s = dock:services() return s.inhabited, s.land, s.refuel, s.blackmarket",
        "Inhabited|Land|nil|Black Market" },
      { "return next(ghost:services()), dock:blackmarket(), ghost:blackmarket()",
        "nil|true|false" },
      { "return planet.name(5)", "ERR: Planet is invalid" },
      { "return planet.name({})",
        "ERR: bad argument #1 to '?' (planet expected, got table)" },
      { "return planet.name(aro)",
        "ERR: bad argument #1 to '?' (planet expected, got userdata)" },
      { "return planet.__eq(dock, 'Dock')",
        "ERR: bad argument #2 to '?' (planet expected, got string)" },
      { "return planet.get(dock)", "ERR: Invalid parameter for planetL_getBackend." },
      { "return planet.cur()",
        "ERR: Attempting to get landed planet when player not landed." },
   };
   EXPECT_LUA_CASES( env, cases );

   /* A handle kept across an unload names nothing. */
   EXPECT_EQ( run( env, "planet.kept = ghost" ), "" );
   planets_free();
   EXPECT_EQ( run( env, "return planet.kept:name()" ), "ERR: Planet is invalid" );
}

TEST_F( PlacesTest, LandedPlanet )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   land( &planet_stack[0], 0 );
   EXPECT_EQ( run( env, "local p, s = planet.cur() return p == dock, s == aro" ),
              "true|true" );
}

TEST_F( PlacesTest, SystemModule )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   const LuaCase cases[] = {
      { "return system.cur() == brel, system.cur():name(), tostring(cay)",
        "true|Brel|Cay" },
      { "return system.get(dock) == aro, #system.getAll(), system.getAll()[3] == cay",
        "true|3|true" },
      { "return aro == brel, aro == system.getAll()[1]", "false|true" },
      { "local a = aro:adjacentSystems() return #a", "0" },
      { "local a = aro:adjacentSystems(true) return #a, a[1] == brel", "1|true" },
      /* Routes: Aro -> Brel is hidden, Aro -> Cay exit-only, Brel is current. */
      { "return aro:jumpDist(), aro:jumpDist(nil, true), brel:jumpDist()", "nil|1|0" },
      { "return brel:jumpDist(aro), brel:jumpDist('Aro', false, true) == nil", "1|true" },
      { "return aro:jumpDist(cay, true) == nil, aro:jumpPath(cay, true) == nil", "true|true" },
      { "local p = brel:jumpPath(aro) return #p, p[1] == brel:jumps()[1]", "1|true" },
      { "return aro:jumpDist({})", "ERR: Invalid parameter for systemL_jumpdistance." },
      { "return aro:jumpPath(5)", "ERR: System is invalid" },
      { "local j = aro:jumps() return #j, j[1] == ab", "1|true" },
      { "local j = aro:jumps(true) return #j, j[2] == ac", "2|true" },
      { "local p = aro:planets() return #p, p[1] == dock, #cay:planets()", "1|true|0" },
      { "return system.get(true)", "ERR: Invalid parameter for systemL_get." },
      { "return system.name(dock)",
        "ERR: bad argument #1 to '?' (system expected, got userdata)" },
      { "return system.name('Nowhere')", "ERR: System is invalid" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( PlacesTest, JumpModule )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   const LuaCase cases[] = {
      { "return ab:system() == aro, ab:dest() == brel, ab:angle(), ab:radius()",
        "true|true|90|200" },
      { "return ab:hidden(), ab:known(), ab:exitonly(), ac:exitonly()",
        "true|true|false|true" },
      { "return jump.hidden(aro, brel), jump.exitonly(aro, cay)", "true|true" },
      { "local p = jump.pos(aro, cay) return p:get()", "200|0" },
      { "local a, b = jump.get(aro, brel) return a == ab, b:system() == brel",
        "true|true" },
      /* Cay has no way back: the second handle names no jump point. */
      { "local a, b = jump.get(aro, cay) return b:radius()", "ERR: Jump is invalid" },
      { "return jump.get(brel, cay)", "" },
      { "return jump.radius(cay, aro)", "ERR: Jump is invalid" },
      { "return jump.radius(aro)",
        "ERR: bad argument #1 to '?' (jump expected, got userdata)" },
      { "return jump.radius(aro, 7)", "ERR: Jump is invalid" },
      { "return ab == jump.get(aro, brel), ab == ac", "true|false" },
   };
   EXPECT_LUA_CASES( env, cases );
}
