/*
 * Script module outfit: handles, lookups, common figures and their errors.
 */
#include "array.h"
#include "data/qlua/testenv.h"
#include "outfit.h"
#include "qlua_outfit.h"

class QluaOutfitTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      outfit_stack = array_create( Outfit );
      Outfit *o    = &array_grow( &outfit_stack );
      *o           = Outfit{};
      o->name      = strdup( "Rail Launcher" );
      o->type      = OUTFIT_TYPE_LAUNCHER;
      o->cpu       = -4;
      o->mass      = 6;
      o->price     = 900;
      o->slot      = { 0, 0, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_MEDIUM };
      o->flags     = OUTFIT_PROP_UNIQUE;
      o->stats     = (ShipStatList *)calloc( 1, sizeof( ShipStatList ) );
      o->stats->type = SS_TYPE_SHIELD_MOD;
      o->stats->d.d  = 0.1;
      Outfit *a    = &array_grow( &outfit_stack );
      *a           = Outfit{};
      a->name      = strdup( "Rail Slug" );
      a->type      = OUTFIT_TYPE_AMMO;
      a->slot.type = OUTFIT_SLOT_NA;
      outfit_stack[0].u.lau.ammo = &outfit_stack[1];
   }
   void TearDown() override
   {
      outfit_free();
      LuaEnvTest::TearDown();
   }
};

TEST_F( QluaOutfitTest, Methods )
{
   qlua_env      env     = stdEnv( 0 );
   const LuaCase cases[] = {
      { "local o = outfit.get('Rail Launcher') return o:name(), tostring(o), o:nameRaw()",
        "Rail Launcher|Rail Launcher|Rail Launcher" },
      { "return outfit.type('Rail Launcher'), outfit.typeBroad('Rail Launcher'), "
        "outfit.typeBroad('Rail Slug')",
        "Launcher|Launcher|Ammo" },
      { "return outfit.cpu('Rail Launcher'), outfit.mass('Rail Launcher'), "
        "outfit.price('Rail Launcher'), outfit.unique('Rail Launcher')",
        "4|6|900|true" },
      { "return outfit.slot('Rail Launcher')", "Weapon|Medium|nil|false|false" },
      { "return outfit.slot('Rail Slug')", "N/A|N/A|nil|false|false" },
      { "return outfit.ammo('Rail Launcher'):nameRaw(), outfit.ammo('Rail Slug')",
        "Rail Slug|nil" },
      { "return outfit.shipstat('Rail Launcher', 'shield_mod'), "
        "outfit.shipstat('Rail Launcher', 'shield_mod', true), "
        "outfit.shipstat('Rail Launcher').armour_mod",
        "10.000000000000009|1.1000000000000001|0" },
      { "return #outfit.getAll(), outfit.get('Rail Slug') == outfit.getAll()[2]",
        "2|true" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaOutfitTest, Errors )
{
   qlua_env      env = stdEnv( 0 );
   LogCapture    log;
   const LuaCase cases[] = {
      { "outfit.get('Nothing')", "ERR: t:1: Outfit is invalid." },
      { "outfit.mass(true)",
        "ERR: t:1: bad argument #1 to 'mass' (outfit expected, got boolean)" },
      { "return outfit.get('Rail Slug') == outfit.get('Rail Slug')", "true" },
   };
   EXPECT_LUA_CASES( env, cases );
}
