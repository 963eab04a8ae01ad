/*
 * Script module commodity: handles, lookups and their errors.
 */
#include "array.h"
#include "commodity.h"
#include "data/qlua/testenv.h"
#include "qlua_commodity.h"
#include "qlua_planet.h"
#include "space.h"

// Fills the commodity and planet stacks by hand, so the cases depend on these few entries and not
// on data files. Stack order matters, as getStandard is expected to return Grain before Water.
class QluaCommodityTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      commodity_stack = array_create( Commodity );
      const struct {
         const char *name;
         double      price;
         int         standard;
      } coms[] = { { "Grain", 12, 1 }, { "Ore", 40, 0 }, { "Water", 5, 1 } };
      for ( const auto &c : coms ) {
         // array_grow gets the address of the stack and may move it, so com is taken afresh in
         // each round and not kept across a growth.
         Commodity *com = &array_grow( &commodity_stack );
         *com           = Commodity{};
         // The names in coms are string literals, which must not be freed, so the entry gets a
         // heap copy of its own.
         com->name      = strdup( c.name );
         com->price     = c.price;
         com->standard  = c.standard;
      }
      commodity_newTemp( "Parcel", "Sealed." );
      planet_stack = array_create( Planet );
      // The planet gets a name and nothing else. Belonging to no system is what makes priceAt and
      // priceAtTime fail in the Errors test.
      Planet *p    = &array_grow( &planet_stack );
      *p           = Planet{};
      p->name      = strdup( "Drifter" );
   }
   void TearDown() override
   {
      // The name is a separate heap block, so it has to be freed while planet_stack[0] can still
      // be reached.
      free( planet_stack[0].name );
      array_free( planet_stack );
      // Cleared so that later code does not follow a pointer to the freed array.
      planet_stack = NULL;
      commodity_free();
      LuaEnvTest::TearDown();
   }
};

TEST_F( QluaCommodityTest, Methods )
{
   qlua_env        env     = stdEnv( 0 );
   const LuaCase   cases[] = {
      { "return commodity.get('Ore'):name(), commodity.get('Ore'):nameRaw()", "Ore|Ore" },
      { "return tostring(commodity.get('Grain')), commodity.price('Ore')", "Grain|40" },
      /* A name works wherever a handle is expected. */
      { "return commodity.name('Water') == commodity.get('Water'):name()", "true" },
      { "return commodity.get('Ore') == commodity.get('Ore'), "
        "commodity.get('Ore') == commodity.get('Grain')",
        "true|false" },
      { "local s = commodity.getStandard()\n"
        "return #s, s[1]:nameRaw(), s[2]:nameRaw()",
        "2|Grain|Water" },
      /* Mission commodities are found by name but are not standard. */
      { "return commodity.get('Parcel'):nameRaw(), kelv.commodity == commodity", "Parcel|true" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaCommodityTest, Errors )
{
   qlua_env env = stdEnv( 0 );
   // Planet 0 is Drifter, the single entry SetUp added. The scripts reach it as the global
   // drifter.
   lua_pushplanet( qorvL, 0 );
   qlua_setenv( env, "drifter" );
   LogCapture    log;
   // An unknown name gives "not found" from get but "invalid" from methods that expect a handle.
   // Comparing a handle with the string 'Ore' gives false without any lookup, because Lua does not
   // call __eq for operands of different types.
   const LuaCase cases[] = {
      { "commodity.get('Gold')", "ERR: t:1: Commodity 'Gold' not found!" },
      { "commodity.name('Gold')", "ERR: t:1: Commodity is invalid." },
      { "commodity.name({})",
        "ERR: t:1: bad argument #1 to 'name' (commodity expected, got table)" },
      { "return commodity.get('Ore') == 'Ore'", "false" },
      { "commodity.priceAt('Ore', drifter)",
        "ERR: t:1: Planet 'Drifter' does not belong to a system." },
      { "commodity.priceAtTime('Ore', drifter, 5)",
        "ERR: t:1: Planet 'Drifter' does not belong to a system." },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaCommodityTest, EveryMethodIsRegistered )
{
   static const char *const names[] = { "__tostring", "__eq",    "get",   "getStandard",
                                        "name",       "nameRaw", "price", "priceAt",
                                        "priceAtTime" };
   qlua_env env = stdEnv( 0 );
   // A name absent from the module would make type() return "nil", and the streamed n then tells
   // which one it was.
   for ( const char *n : names )
      EXPECT_EQ( run( env, std::string( "return type(commodity." ) + n + ")" ), "function" ) << n;
}
