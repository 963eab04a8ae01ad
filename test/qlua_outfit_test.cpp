/*
 * Script module outfit: handles, lookups, common figures and their errors.
 */
#include "array.h"
#include "data/qlua/testenv.h"
#include "damagetype.h"
#include "outfit.h"
#include "qlua_outfit.h"

// Builds a small outfit table by hand and checks what the outfit script module reports about it.
// SetUp places a launcher, its ammunition, a beam and an afterburner in outfit_stack, in that
// order, plus one damage type that the weapon figures need. The tests then run read-only snippets
// and compare names, common fields and computed figures. Expected numbers follow from the values
// in SetUp, so a change there has to be carried into the case tables.
class QluaOutfitTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      outfit_stack = array_create( Outfit );
      // The new element is overwritten with an empty Outfit, so fields that are not set below read
      // as zero. The pointer is used until the next array_grow, which may move the elements.
      Outfit *o    = &array_grow( &outfit_stack );
      *o           = Outfit{};
      o->name      = strdup( "Rail Launcher" );
      o->type      = OUTFIT_TYPE_LAUNCHER;
      // Stored as a negative number because the outfit uses CPU. The script sees the use as a
      // positive 4.
      o->cpu       = -4;
      o->mass      = 6;
      o->price     = 900;
      o->slot      = { 0, 0, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_MEDIUM };
      o->flags     = OUTFIT_PROP_UNIQUE;
      // Allocated with calloc, like the names with strdup, because outfit_free() releases them.
      o->stats     = (ShipStatList *)calloc( 1, sizeof( ShipStatList ) );
      o->stats->type = SS_TYPE_SHIELD_MOD;
      // A script reads this as a percentage, (1.1 - 1) * 100, which in floating point gives
      // 10.000000000000009. With true as the third argument it gets the plain factor 1.1.
      o->stats->d.d  = 0.1;
      Outfit *a    = &array_grow( &outfit_stack );
      *a           = Outfit{};
      a->name      = strdup( "Rail Slug" );
      a->type      = OUTFIT_TYPE_AMMO;
      a->slot.type = OUTFIT_SLOT_NA;
      Outfit *b    = &array_grow( &outfit_stack );
      *b           = Outfit{};
      b->name      = strdup( "Ion Cutter" );
      b->type      = OUTFIT_TYPE_BEAM;
      b->slot.type = OUTFIT_SLOT_WEAPON;
      b->u.bem     = BeamSpec{};
      b->u.bem.delay    = 3;
      b->u.bem.duration = 1;
      b->u.bem.energy   = 10;
      b->u.bem.range    = 500;
      // At three quarters effect and one second of fire in four, 20 * 0.75 / 4 gives 3.75 damage a
      // second. The energy goes the same way: 10 / 4 = 2.5.
      b->u.bem.dmg      = { 0, 0., 20., 0. };
      Outfit *f    = &array_grow( &outfit_stack );
      *f           = Outfit{};
      f->name      = strdup( "Booster" );
      f->type      = OUTFIT_TYPE_AFTERBURNER;
      f->slot.type = OUTFIT_SLOT_UTILITY;
      f->u.afb.heat_cap  = 500;
      f->u.afb.heat_base = 300;

      // Pointers between outfits are set after the last array_grow, since growing could leave
      // l->ammo pointing at the old place of the ammunition.
      LauncherSpec *l = &outfit_stack[0].u.lau;
      l->delay        = 2;
      l->amount       = 5;
      l->lockon       = 1.5;
      l->ammo         = &outfit_stack[1];
      AmmoSpec *am    = &outfit_stack[1].u.amm;
      // The range of a launcher is worked out from its ammunition: 300 * 5 = 1500.
      am->speed       = 300;
      am->duration    = 5;
      am->ai          = AMMO_AI_SMART;
      // At one launch every 2 seconds, 40 * 0.75 / 2 gives 15 and 10 * 0.75 / 2 gives 3.75.
      am->dmg         = { 0, 0.1, 40., 10. };

      dtype_types                  = array_create( DamageType );
      array_grow( &dtype_types )   = DamageType{};
      // The figures use the mean of both factors, (1 + 0.5) / 2 = 0.75.
      dtype_types[0].sdam          = 1.;
      dtype_types[0].adam          = 0.5;
   }
   void TearDown() override
   {
      outfit_free();
      array_free( dtype_types );
      // The pointer is a global, so it must not keep the freed array for whatever runs next.
      dtype_types = NULL;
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
        "4|true" },
   };
   // Most cases pass a name where a handle could stand, so they also cover the lookup by name.
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaOutfitTest, WeaponAndKindFigures )
{
   qlua_env      env     = stdEnv( 0 );
   const LuaCase cases[] = {
      /* Half a shot a second of 40 raw damage at (1 + 0.5) / 2 of it. */
      { "return outfit.weapstats('Rail Launcher')", "15|3.75|0|1500|1.5" },
      /* On one second out of four. */
      { "return outfit.weapstats('Ion Cutter')", "3.75|0|2.5|500" },
      { "return select('#', outfit.weapstats('Booster'))", "0" },
      { "local t = outfit.specificstats('Rail Launcher') "
        "return t.amount, t.lockon, t.speed, t.seek, t.smart, t.isturret",
        "5|1.5|300|true|true|nil" },
      { "local t = outfit.specificstats('Booster') return t.heat_cap, t.heat_base", "500|300" },
      { "return next(outfit.specificstats('Rail Slug'))", "nil" },
      { "local t = outfit.specificstats('Ion Cutter') return t.duration, t.range",
        "1|500" },
   };
   // An outfit without weapon figures returns no values at all, which is why the case counts them
   // with select. The launcher's speed, seek and smart come from its ammunition, while the
   // ammunition itself gives an empty table.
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
   // An unknown name and a value of the wrong type fail with different messages. The last case is
   // no error: two lookups of one outfit give equal handles.
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaOutfitTest, EveryMethodIsRegistered )
{
   static const char *const names[] = {
      "__tostring", "__eq",   "get",    "getAll",    "name",        "nameRaw", "type",
      "typeBroad",  "cpu",    "mass",   "slot",      "limit",       "icon",    "price",
      "ammo",       "description", "rarity", "unique", "shipstat",  "weapstats",
      "specificstats",
   };
   qlua_env env = stdEnv( 0 );
   // Each name is tested on its own, so a failure tells which one is missing.
   for ( const char *n : names )
      EXPECT_EQ( run( env, std::string( "return type(outfit." ) + n + ")" ), "function" ) << n;
}
