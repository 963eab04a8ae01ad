/*
 * The shipyard: purchase and trade-in checks, what buying and trading do to
 * ships and credits, the figures text and the slot row's hit tests.
 */
#include "shop_fixture.h"

// Calls the shipyard's functions against the fixture's landed player and compares their results
// with the state left in player.p, player_stack and the widgets. Each test first sets the credits,
// licences, cargo or port services that decide the outcome, because the functions read them from
// those shared globals. Purchases and trade-ins open prompts, so their replies are put in answers,
// in prompt order, before the call. Prices come from the loaded ships instead of being written
// out, which keeps the boundary cases exact when the data changes.
class Shipyard : public ShopTest {};

TEST_F( Shipyard, ShipChecksTable )
{
   // These two prices place the Kestrel rows right at the limits. With kestrel - worth credits the
   // trade-in is covered to the last credit, and one credit less refuses it.
   const int64_t worth = player_shipPrice( "Second Wind" );
   const int64_t kestrel = ship_buyPrice( ship_get( "Kestrel" ) );
   const struct {
      const char *hull;
      int64_t     credits;
      int         licensed, blackmarket;
      int         buy, trade;
   } cases[] = {
      { "Kestrel", kestrel, 0, 0, 1, 1 },
      { "Kestrel", kestrel - 1, 0, 0, 0, 1 },
      /* Trading in pays with the flown ship's worth first. */
      { "Kestrel", kestrel - worth, 0, 0, 0, 1 },
      { "Kestrel", kestrel - worth - 1, 0, 0, 0, 0 },
      { "Hammerhead", 10000000, 0, 0, 0, 0 },
      { "Hammerhead", 10000000, 1, 0, 1, 1 },
      { "Hammerhead", 10000000, 0, 1, 1, 1 },
   };
   for ( const auto &c : cases ) {
      // Every row sets its own credits and possessions. A licence left from the sixth row would
      // let the last one succeed without its black market.
      player.p->credits = c.credits;
      player_freePossessions();
      if ( c.licensed )
         player_addLicense( "Heavy Weapon License" );
      // The planet is shared by all rows, so its services are saved here and put back at the end
      // of the row.
      unsigned int services = land_planet->services;
      if ( c.blackmarket )
         land_planet->services |= PLANET_SERVICE_BLACKMARKET;
      EXPECT_EQ( shipyard_canBuy( c.hull, land_planet ), c.buy ) << c.hull << " " << c.credits;
      EXPECT_EQ( shipyard_canTrade( c.hull ), c.trade ) << c.hull << " " << c.credits;
      land_planet->services = services;
   }
}

TEST_F( Shipyard, TradingInWithTooMuchCargoIsRefused )
{
   const Ship      *small = ship_get( "Gnat" );
   const Commodity *food  = commodity_get( "Food" );
   // Licence and credits are provided so that only the cargo can refuse the trade. Three units
   // over the Gnat's hold fails, while a load that fills it exactly passes.
   player_addLicense( "Fighter Bay License" );
   player.p->credits = 10000000;
   pilot_cargoAddRaw( player.p, food, (int)small->cargo + 3, 0 );
   EXPECT_EQ( shipyard_canTrade( "Gnat" ), 0 );
   pilot_cargoRmAll( player.p, 1 );
   pilot_cargoAddRaw( player.p, food, (int)small->cargo, 0 );
   EXPECT_EQ( shipyard_canTrade( "Gnat" ), 1 );
}

TEST_F( Shipyard, BuyingStoresTheShipAndChargesAfterNaming )
{
   listen( "ship_buy" );
   const Ship *s     = ship_get( "Packrat" );
   player.p->credits = ship_buyPrice( s ) + 5;
   // Kept to show that a purchase leaves the player in the same ship; the new one goes to
   // player_stack.
   Pilot *flown      = player.p;
   answers           = { "", "Mule" }; /* "Are you sure?", then the name. */
   EXPECT_EQ( shipyard_buyShip( s ), 1 );
   EXPECT_EQ( player.p, flown );
   EXPECT_EQ( player.p->credits, 5 );
   ASSERT_EQ( array_size( player_stack ), 1 );
   EXPECT_STREQ( player_stack[0].p->name, "Mule" );
   ASSERT_EQ( heard.size(), 1u );
   // The hook receives the hull's name, not the name the player typed.
   EXPECT_EQ( heard[0], "Packrat" );
   /* A cancelled name costs nothing. */
   player.p->credits = ship_buyPrice( s );
   // The credits match the price exactly, so the purchase gets as far as the naming prompt, where
   // "-" cancels it.
   answers           = { "", "-" };
   EXPECT_EQ( shipyard_buyShip( s ), 0 );
   EXPECT_EQ( player.p->credits, ship_buyPrice( s ) );
   EXPECT_EQ( array_size( player_stack ), 1 );
}

TEST_F( Shipyard, TradeInSettlesTheDifference )
{
   const Ship *s     = ship_get( "Kestrel" );
   // Read before the trade, since the flown ship is gone afterwards: player_stack stays empty.
   int64_t     worth = player_shipPrice( "Second Wind" );
   player.p->credits = 1000000;
   answers           = { "", "Falcon" };
   EXPECT_EQ( shipyard_tradeShip( s ), 1 );
   EXPECT_STREQ( player.p->ship->name, "Kestrel" );
   EXPECT_STREQ( player.p->name, "Falcon" );
   EXPECT_EQ( player.p->credits, 1000000 + worth - ship_buyPrice( s ) );
   EXPECT_EQ( array_size( player_stack ), 0 );
   EXPECT_EQ( player.p->fuel, player.p->fuel_max );
}

TEST_F( Shipyard, TheFiguresShowPriceLicenceAndStats )
{
   char buf[STRMAX];
   // With no credits and no licence, both the price and the licence line carry the "#X* " mark.
   player.p->credits = 0;
   shipyard_describe( buf, ship_get( "Hammerhead" ) );
   std::string t = buf;
   EXPECT_NE( t.find( "#nModel:#0 Hammerhead\n" ), std::string::npos ) << t;
   EXPECT_NE( t.find( "#nLicense:#0 #X* Heavy Weapon License#0\n" ), std::string::npos ) << t;
   EXPECT_NE( t.find( "#nPrice:#0 #X* " ), std::string::npos ) << t;
   EXPECT_NE( t.find( "\n#nFuel Use:#0 " ), std::string::npos ) << t;
   // A black market lifts the licence requirement, so the same line now appears without the mark.
   land_planet->services |= PLANET_SERVICE_BLACKMARKET;
   shipyard_describe( buf, ship_get( "Hammerhead" ) );
   EXPECT_NE( std::string( buf ).find( "#nLicense:#0 Heavy Weapon License\n" ), std::string::npos );
   land_planet->services &= ~PLANET_SERVICE_BLACKMARKET;
}

TEST_F( Shipyard, TheSlotRowHitsOneSquarePerSlot )
{
   const Ship *s = ship_get( "Kestrel" );
   // The table takes the address of the second weapon slot, so the hull must have at least two.
   ASSERT_GT( array_size( s->slots_weapon ), 1 );
   const struct {
      // Weapon, utility and structure slots are probed at heights 50, 30 and 10. In the weapon row
      // x = 25 misses, 26 and 38 hit the first square and 44 the second; y = 43 and 57 fall
      // outside it.
      double          x, y;
      const ShipSlot *slot;
   } cases[] = {
      { 26., 50., &s->slots_weapon[0] }, { 38., 44., &s->slots_weapon[0] },
      { 25., 50., nullptr },             { 44., 50., &s->slots_weapon[1] },
      { 26., 43., nullptr },             { 26., 57., nullptr },
      { 26., 30., array_size( s->slots_utility ) > 0 ? &s->slots_utility[0] : nullptr },
      { 26., 10., array_size( s->slots_structure ) > 0 ? &s->slots_structure[0] : nullptr },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( shipyard_slotAt( s, c.x, c.y, 80. ), c.slot ) << c.x << "," << c.y;
}

TEST_F( Shipyard, TheShipyardShowsTheSelectedHull )
{
   unsigned int wid = tabWindow( 1 );
   shipyard_open( wid );
   toolkit_setImageArrayPos( wid, "iarShipyard", 1 );
   const Widget *txt = window_getwgt( wid, "txtDDesc" );
   // Stops the test here if the text is missing, as a std::string cannot be built from a null
   // pointer.
   ASSERT_NE( txt->dat.txt.text, nullptr );
   EXPECT_NE( std::string( txt->dat.txt.text ).find( "#nModel:#0 " ), std::string::npos );
   std::vector<unsigned char> px = shoot( "shipyard.png" );
   EXPECT_FALSE( px.empty() );
}
