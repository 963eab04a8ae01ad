/*
 * Script module jump and the jump handle.
 */
#include "places_fixture.h"

// Runs short Lua snippets against the jump module and compares their joined results, or the "ERR:
// " text, with the expected strings. A jump can be named by its handle (ab, ac) or by two systems,
// and the cases check that both ways reach the same jump point. Reads run in an environment made
// with stdEnv( 0 ), while changes need one made with stdEnv( 1 ). pushHandles() has to run before
// any snippet that uses aro, ab or the other handles.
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

TEST_F( PlacesTest, JumpRowsAreRegistered )
{
   qlua_env          env    = stdEnv( 0 );
   const char *const rows[] = {
      "get", "__eq", "pos", "angle", "radius", "hidden", "exitonly", "system", "dest", "known",
      "setKnown", "hilightAdd", "hilightRm",
   };
   for ( const char *r : rows )
      EXPECT_EQ( run( env, std::string( "return type(jump['" ) + r + "'])" ), "function" ) << r;
}

// Both environments see the same handles, so a refusal in ro comes from the environment and not
// from a missing handle.
TEST_F( PlacesTest, JumpChanges )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   pushHandles();
   const LuaCase readOnly[] = {
      { "ab:setKnown()", "ERR: t:1: Cannot call jumpL_setKnown in read-only environment." },
      { "ab:hilightAdd()", "ERR: t:1: Cannot call jumpL_hilightAdd in read-only environment." },
      { "ab:hilightRm()", "ERR: t:1: Cannot call jumpL_hilightRm in read-only environment." },
   };
   EXPECT_LUA_CASES( ro, readOnly );

   /* The known argument follows the jump, however the jump is named. */
   const LuaCase known[] = {
      { "ac:setKnown() return ac:known()", "true" },
      { "ac:setKnown(false) return ac:known()", "false" },
      { "jump.setKnown(aro, 'Cay') return ac:known()", "true" },
      { "jump.setKnown('Aro', cay, false) return ac:known()", "false" },
      { "jump.setKnown(aro, cay, nil) return jump.known(aro, cay)", "false" },
      { "jump.setKnown(cay, aro)", "ERR: t:1: Jump is invalid" },
   };
   // The cases run in order and flip one flag. Leaving out the argument sets it to true, while an
   // explicit nil counts as false.
   EXPECT_LUA_CASES( rw, known );

   // Two adds and one removal leave 1, and the call with nil changes nothing and raises no error.
   EXPECT_EQ( run( rw, "ab:hilightAdd() jump.hilightAdd(aro, brel) ab:hilightRm() jump.hilightAdd(nil)" ), "" );
   EXPECT_EQ( systems_stack[0].jumps[0].hilights, 1 );
   LogCapture log;
   // The first removal takes the count from 1 to 0. The second finds 0, so it logs a warning and
   // the count does not go below zero.
   EXPECT_EQ( run( rw, "ab:hilightRm() ab:hilightRm()" ), "" );
   EXPECT_EQ( systems_stack[0].jumps[0].hilights, 0 );
   EXPECT_TRUE( log.contains( "Attempted to remove hilight from jump from 'Aro' to 'Brel', which "
                              "has no hilights." ) );
}
