/*
 * Script module pilot: the cargo hold, credits and worth.
 */
#include "qlua_pilot_fixture.h"

#include "commodity.h"
#include "pilot_cargo.h"

// Checks how scripts load and unload a pilot's hold, pay it and ask its worth. SetUp registers two
// commodities and gives one pilot a hold with 20 free; the tests then run snippets against it and
// compare the returned text. The hold rows build on each other, while the payment rows each start
// from their own balance. The worth test makes its own hull and pilot and must take them down
// again itself.
class QluaPilotCargoTest : public QluaPilotFixture {
protected:
   Pilot *ship;
   void   SetUp() override
   {
      QluaPilotFixture::SetUp();
      commodity_newTemp( "Ore", "Rocks." );
      commodity_newTemp( "Crates", "Sealed." );
      ship             = addPilot( 2, "Ship", beta );
      // addPilot leaves the hold with no free space, so the room is set by hand.
      ship->cargo_free = 20;
   }
   void TearDown() override
   {
      // Pilots go before the commodities, since their cargo still refers to them.
      QluaPilotFixture::TearDown();
      commodity_free();
   }
};

TEST_F( QluaPilotCargoTest, HoldLimitsAndMissionCargo )
{
   /* Mission cargo takes room but is neither counted nor removed with "all". */
   pilot_cargoAddRaw( ship, commodity_get( "Crates" ), 5, 7 );
   // Order matters, as each row starts from the hold the last one left. With 5 mission crates, 15
   // of 20 are free, so adding 50 Ore stores 15. Removing 5.9 takes 5 and leaves 10; adding 2.9
   // stores 2 and makes 12. Removing "all" returns those 12 and leaves only the crates.
   const LuaCase cases[] = {
      { "return Ship:cargoFree(), Ship:cargoHas('Crates')", "15|0" },
      { "return Ship:cargoAdd('Ore', 50), Ship:cargoFree()", "15|0" },
      { "return Ship:cargoAdd('Ore', 2)", "0" },
      { "return Ship:cargoRm('Ore', 5.9), Ship:cargoHas('Ore')", "5|10" },
      { "return Ship:cargoAdd(commodity.get('Ore'), 2.9), Ship:cargoHas('Ore')", "2|12" },
      { "local l = Ship:cargoList() return #l, l[1].nameRaw, l[1].q, l[1].m, l[2].q, l[2].m",
        "2|Crates|5|true|12|false" },
      { "return Ship:cargoRm('all'), Ship:cargoHas('Ore'), #Ship:cargoList()", "12|0|1" },
      { "Ship:cargoAdd('Ore', -1)",
        "ERR: t:1: Quantity must be positive for pilot.cargoAdd (if removing, use pilot.cargoRm)" },
      { "Ship:cargoRm('Ore', -1)",
        "ERR: t:1: Quantity must be positive for pilot.cargoRm (if adding, use pilot.cargoAdd)" },
      { "Ship:cargoAdd('Nothing', 1)", "ERR: t:1: Commodity is invalid." },
      /* Not a number is no quantity: the hold stays as it was. */
      { "Ship:cargoAdd('Ore', 0/0)",
        "ERR: t:1: Quantity must be positive for pilot.cargoAdd (if removing, use pilot.cargoRm)" },
      { "Ship:cargoRm('Crates', 0/0)",
        "ERR: t:1: Quantity must be positive for pilot.cargoRm (if adding, use pilot.cargoAdd)" },
      { "return Ship:cargoFree(), #Ship:cargoList()", "15|1" },
   };
   EXPECT_LUA_CASES( env, cases );
   EXPECT_EQ( run( ro, "Ship:cargoAdd('Ore', 1)" ),
              "ERR: t:1: Cannot call pilotL_cargoAdd in read-only environment." );
   EXPECT_EQ( run( ro, "Ship:cargoRm('all')" ),
              "ERR: t:1: Cannot call pilotL_cargoRm in read-only environment." );
}

TEST_F( QluaPilotCargoTest, PaymentsRoundAndClamp )
{
   // Halves round away from zero: 0.5 pays 1 and -0.5 takes 1. The balance stays between 0 and
   // 9007199254740992 (2^53), and a NaN amount leaves it unchanged.
   const struct {
      double      start;
      const char *amount;
      const char *credits;
   } cases[] = {
      { 100., "-1e20", "0" },
      { 100., "0.5", "101" },
      { 100., "-0.5", "99" },
      { 100., "1e300", "9007199254740992" },
      { 9007199254740990., "1e300", "9007199254740992" },
      { 100., "math.huge", "9007199254740992" },
      { 100., "-math.huge", "0" },
      { 100., "0/0", "100" },
   };
   for ( const auto &c : cases ) {
      // Set anew for each row, so no payment carries over.
      ship->credits = (int64_t)c.start;
      /* pay changes state without the read-write test. */
      EXPECT_EQ( run( ro, std::string( "Ship:pay(" ) + c.amount + ") return Ship:credits()" ),
                 c.credits )
         << c.amount;
   }
}

TEST_F( QluaPilotCargoTest, WorthLeavesOutUniqueOutfits )
{
   // This hull has two utility slots for the outfits fitted below.
   Ship   *hull2 = fx_ship( 0, 2, 0 );
   Pilot  *p     = fx_pilot( hull2 );
   Outfit  plain = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY );
   Outfit  rare  = plain;
   plain.price   = 300;
   rare.price    = 5000;
   rare.flags |= OUTFIT_PROP_UNIQUE;
   p->outfit_utility[0].outfit = &plain;
   p->outfit_utility[1].outfit = &rare;
   p->id                       = 5;
   array_push_back( &pilot_stack, p );
   lua_pushpilot( qorvL, 5 );
   lua_setglobal( qorvL, "Fitted" );
   // The ordinary outfit adds its 300 to the 1000 that remains for the rest; counting the unique
   // one as well would give 6300.
   EXPECT_EQ( run( env, "return Fitted:value()" ), "1300" );
   // Taken off the stack before it is freed here, because TearDown frees every pilot still on it.
   array_erase( &pilot_stack, &pilot_stack[array_size( pilot_stack ) - 1],
                &pilot_stack[array_size( pilot_stack )] );
   fx_pilotFree( p );
   fx_shipFree( hull2 );
}
