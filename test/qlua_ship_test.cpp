/*
 * Script module ship: handles, lookups, slots, prices and their errors.
 */
#include "array.h"
#include "data/qlua/testenv.h"
#include "outfit.h"
#include "qlua_ship.h"
#include "ship.h"

// Builds one ship class and three outfits by hand on the global stacks and checks what scripts
// read of them through the ship module. SetUp fills the stacks once the base fixture is ready, and
// TearDown empties them before the base fixture closes. The tests compare snippets with the text
// they should give; Heron is the only class there is, so any other name serves as the failing
// lookup.
class QluaShipTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      // Outfits come first because the ship's slots below point into this stack.
      outfit_stack = array_create( Outfit );
      const struct {
         const char    *name;
         OutfitSlotType type;
         OutfitSlotSize size;
         int64_t        price;
      } outfits[] = { { "Plating", OUTFIT_SLOT_STRUCTURE, OUTFIT_SLOT_SIZE_SMALL, 100 },
                      { "Cannon", OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_MEDIUM, 250 },
                      { "Big Cannon", OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_LARGE, 0 } };
      // Growing the array may move it, so no outfit's address is kept until all three are in.
      for ( const auto &d : outfits ) {
         Outfit *o    = &array_grow( &outfit_stack );
         *o           = Outfit{};
         o->name      = strdup( d.name );
         o->slot.type = d.type;
         o->slot.size = d.size;
         o->price     = d.price;
      }
      ship_stack           = array_create( Ship );
      Ship *s              = &array_grow( &ship_stack );
      *s                   = Ship{};
      s->name              = strdup( "Heron" );
      s->class_            = strdup( "Courier" );
      s->price             = 1000;
      s->cpu               = 12;
      // The stats are initialised before cargo is set; the other way round the 5 could be
      // overwritten.
      ss_statsInit( &s->stat_values );
      s->stat_values.cargo = 5;
      // Only utility and weapon slots get an array. The structure slots stay null from Ship{} and
      // count as none.
      s->slots_utility    = array_create( ShipSlot );
      s->slots_weapon     = array_create( ShipSlot );
      ShipSlot util  = {};
      util.slot            = { 0, 0, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_SMALL };
      // Plating is a structure outfit placed in a utility slot on purpose or not, the slot holds
      // it: its price counts, though fitsSlot refuses it there.
      util.outfit            = &outfit_stack[0];
      array_push_back( &s->slots_utility, util );
      ShipSlot weap  = {};
      weap.slot            = { 0, 0, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_MEDIUM };
      weap.required        = 1;
      weap.outfit            = &outfit_stack[1];
      array_push_back( &s->slots_weapon, weap );
   }
   void TearDown() override
   {
      // Ships go before outfits, since their slots hold pointers into the outfit stack.
      ships_free();
      outfit_free();
      LuaEnvTest::TearDown();
   }
};

TEST_F( QluaShipTest, Methods )
{
   qlua_env      env     = stdEnv( 0 );
   // The full price is the class plus its fitted outfits, 1000 + 100 + 250 = 1350, followed by the
   // base price alone. Slot 2 is the medium weapon slot: Cannon fits, and Big Cannon fails for its
   // size. Slot 3 is one past the end, and the last row takes both ends of the 32-bit range.
   const LuaCase cases[] = {
      { "local s = ship.get('Heron') return s:name(), tostring(s), s:class(), s:baseType()",
        "Heron|Heron|Courier|nil" },
      { "return ship.name('Heron') == ship.get('Heron'):name()", "true" },
      { "return ship.slots('Heron')", "1|1|0" },
      { "return ship.price('Heron')", "1350|1000" },
      { "return ship.cpu('Heron'), ship.shipstat('Heron', 'cargo')", "12|5" },
      { "local t = ship.getSlots('Heron')\n"
        "return #t, t[1].type, t[1].size, t[1].outfit:nameRaw(), t[2].required",
        "2|utility|Small|Plating|true" },
      /* Without structure slots index 1 is the first utility slot. */
      { "return ship.fitsSlot('Heron', 1, 'Plating'), ship.fitsSlot('Heron', 2, 'Cannon'), "
        "ship.fitsSlot('Heron', 2, 'Big Cannon'), ship.fitsSlot('Heron', 3, 'Cannon')",
        "false|true|false|false" },
      /* An index no slot has fits nothing, however far out. */
      { "return ship.fitsSlot('Heron', -2^31, 'Cannon'), ship.fitsSlot('Heron', 2^31 - 1, 'Cannon')",
        "false|false" },
   };
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaShipTest, Errors )
{
   qlua_env      env = stdEnv( 0 );
   LogCapture    log;
   // Lua does not call __eq to compare a value with a number, so == gives plain false; only
   // calling __eq by hand reaches its argument check.
   const LuaCase cases[] = {
      { "ship.get('Nothing')", "ERR: t:1: Ship 'Nothing' not found!" },
      { "ship.name('Nothing')", "ERR: t:1: Ship is invalid." },
      { "return ship.get('Heron') == 3", "false" },
      { "ship.get('Heron').__eq(ship.get('Heron'), 3)",
        "ERR: t:1: bad argument #2 to '__eq' (ship expected, got number)" },
   };
   EXPECT_LUA_CASES( env, cases );
   ship_stack[0].price = -5;
   // The negative base price counts as 0, which leaves the outfits: 100 + 250 = 350.
   EXPECT_EQ( run( env, "return ship.price('Heron')" ), "350|0" );
   EXPECT_TRUE( log.contains( "Warning: [ship_basePrice] Negative ship base price!" ) );

   /* A class without graphics gives nothing and says so. */
   log.clear();
   // Counting with select tells no result at all from a returned nil, which would count as 1.
   EXPECT_EQ( run( env, "return select('#', ship.gfx('Heron')), select('#', ship.gfxTarget('Heron'))" ),
              "0|0" );
   EXPECT_TRUE( log.contains( "Unable to get ship graphic for 'Heron'." ) );
   EXPECT_TRUE( log.contains( "Unable to get ship target graphic for 'Heron'." ) );
}

// Each name is only looked up, never called; an unregistered one would read as 'nil'.
TEST_F( QluaShipTest, EveryMethodIsRegistered )
{
   static const char *const names[] = {
      "__tostring", "__eq",     "get",   "getAll", "name",        "nameRaw",
      "baseType",   "class",    "rarity", "slots", "getSlots",    "fitsSlot",
      "cpu",        "price",    "gfxTarget", "gfx", "description", "shipstat",
   };
   qlua_env env = stdEnv( 0 );
   for ( const char *n : names )
      EXPECT_EQ( run( env, std::string( "return type(ship." ) + n + ")" ), "function" ) << n;
}
