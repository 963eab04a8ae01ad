/*
 * Script module pilot: the handle and its basic methods on a live, a dead and
 * a vanished pilot.
 */
#include "data/qlua/testenv.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "player.h"
#include "qlua_pilot.h"

class QluaPilotTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      pilot_stack = array_create( Pilot * );
      addPilot( 1, "Hero", -1 );
      addPilot( 2, "Wreck", PILOT_DEAD );
      addPilot( 3, "Shade", PILOT_HIDE );
   }
   void TearDown() override
   {
      pilots_free();
      LuaEnvTest::TearDown();
   }
   void addPilot( unsigned int id, const char *name, int flag )
   {
      Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id    = id;
      p->name  = strdup( name );
      p->solid = solid_create( 1., 0., NULL, NULL, 0 );
      if ( flag >= 0 )
         pilot_setFlag( p, flag );
      array_push_back( &pilot_stack, p );
      if ( id == 1 )
         player.p = p; /* Id 1 is always the player's pilot. */
   }
   /* Handles need the module's metatable: push them after registering it. */
   void pushHandles( void )
   {
      const char *names[] = { "Hero", "Wreck", "Shade", "Gone" };
      for ( unsigned int id = 1; id <= 4; id++ ) {
         lua_pushpilot( qorvL, id == 4 ? 9 : id );
         lua_setglobal( qorvL, names[id - 1] );
      }
   }
};

TEST_F( QluaPilotTest, Handles )
{
   qlua_env env = stdEnv( 0 );
   pushHandles();
   const LuaCase cases[] = {
      { "return Hero:name(), Hero:id(), Hero:exists()", "Hero|1|true" },
      { "return Wreck:exists(), Shade:exists(), Shade:name()", "false|false|Shade" },
      { "return Gone:exists(), Gone == Gone, Hero == Wreck", "false|true|false" },
      { "return Gone:name()", "ERR: Pilot is invalid." },
      { "return pilot.exists(1)",
        "ERR: bad argument #1 to '?' (pilot expected, got number)" },
      { "return pilot.__eq(Hero, 1)",
        "ERR: bad argument #2 to '?' (pilot expected, got number)" },
   };
   EXPECT_LUA_CASES( env, cases );
}
