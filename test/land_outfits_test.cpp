/*
 * The outfitter: what may be bought and sold and why not, what a purchase
 * costs and moves, what the hooks hear, the list's contents, and its look.
 */
#include "shop_fixture.h"

#include <SDL2/SDL.h>

#include "qstring.h"

class Outfitter : public ShopTest {};

TEST_F( Outfitter, BuyChecksTable )
{
   player_addLicense( "Fighter Bay License" );
   player_addOutfit( outfit_get( "Homing Beacon" ), 1 );
   const struct {
      const char *name;
      int64_t     credits;
      int         mod;
      int         ok;
   } cases[] = {
      { "Spark Repeater", 100000, 1, 1 },
      { "Spark Repeater", 8999, 1, 0 },
      /* Ten at once need ten prices. */
      { "Spark Repeater", 89999, 10, 0 },
      { "Spark Repeater", 90000, 10, 1 },
      { "Homing Beacon", 100000, 1, 0 },       /* One already owned. */
      { "Fighter Bay License", 100000, 1, 0 }, /* Already held. */
      { "Breaker Siege Cannon", 1000000, 1, 0 }, /* Licence missing. */
   };
   for ( const auto &c : cases ) {
      player.p->credits = c.credits;
      SDL_SetModState( c.mod == 10 ? KMOD_LSHIFT : KMOD_NONE );
      EXPECT_EQ( outfit_canBuy( c.name, land_planet ), c.ok ) << c.name << " " << c.credits;
   }
   SDL_SetModState( KMOD_NONE );
}

TEST_F( Outfitter, AUniqueOutfitIsPricedAndBoughtOneAtATime )
{
   const Outfit *beacon = outfit_get( "Homing Beacon" );
   ASSERT_NE( beacon, nullptr );
   listen( "outfit_buy" );
   /* Credits for one beacon, not for ten: Shift still buys (one). */
   player.p->credits = beacon->price;
   EXPECT_EQ( outfits_quantity( beacon, 10 ), 1 );
   SDL_SetModState( KMOD_LSHIFT );
   EXPECT_EQ( outfit_canBuy( beacon->name, land_planet ), 1 );
   EXPECT_EQ( outfits_buyOutfit( beacon, 10 ), 1 );
   SDL_SetModState( KMOD_NONE );
   EXPECT_EQ( player.p->credits, 0 );
   EXPECT_EQ( player_outfitOwned( beacon ), 1 );
   ASSERT_EQ( heard.size(), 1u );
   EXPECT_EQ( heard[0], "Homing Beacon,1" );
}

TEST_F( Outfitter, SellingMoreThanOwnedSellsWhatIsThereAndSaysSo )
{
   const Outfit *gun = outfit_get( "Spark Repeater" );
   listen( "outfit_sell" );
   player_addOutfit( gun, 3 );
   player.p->credits = 0;
   EXPECT_EQ( outfits_sellOutfit( gun, 5 ), 3 );
   EXPECT_EQ( player.p->credits, 3 * gun->price );
   EXPECT_EQ( player_outfitOwned( gun ), 0 );
   ASSERT_EQ( heard.size(), 1u );
   EXPECT_EQ( heard[0], "Spark Repeater,3" );
}

TEST_F( Outfitter, SellChecksTable )
{
   player_addOutfit( outfit_get( "Homing Beacon" ), 1 );
   player_addOutfit( outfit_get( "Spark Repeater" ), 1 );
   const struct {
      const char *name;
      int         ok;
   } cases[] = {
      { "Spark Repeater", 1 },
      { "Hailstone Autocannon", 0 }, /* None owned. */
      { "Homing Beacon", 0 },
      { "Heavy Weapon License", 0 },
      { "Reach Star Chart", 0 },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( outfit_canSell( c.name ), c.ok ) << c.name;
}

TEST_F( Outfitter, TheHoverTextNamesSlotMassPriceAndUniqueness )
{
   char          buf[4096], price[ECON_CRED_STRLEN];
   const Outfit *o = outfit_get( "Homing Beacon" );
   outfit_altText( buf, sizeof( buf ), o );
   credits2str( price, 30000, 2 );
   EXPECT_EQ( std::string( buf ), std::string( "Homing Beacon\nRequires Utility slot (Small)\n1\u00a0kt\n" ) +
                                     price + "\n#oUnique#0\n\n" + o->summary );
}

/* The landing tab in a plain window: the filter tabs, the filter text and the buttons. */
TEST_F( Outfitter, TheOutfitterListsThePortsOutfitsByTabAndFilter )
{
   unsigned int wid = window_createFlags( "wdwLand", "Tessaly Prime", -1, -1, 1280, 720, 0 );
   outfits_open( wid, NULL );
   const Widget *iar = iar_getWidget( wid, "iarOutfits" );
   ASSERT_NE( iar, nullptr );
   int all = iar->dat.iar.ncells;
   EXPECT_GT( all, 20 );
   window_tabWinSetActive( wid, "tabOutfits", 1 ); /* Weapons. */
   iar = iar_getWidget( wid, "iarOutfits" );
   ASSERT_NE( iar, nullptr );
   EXPECT_LT( iar->dat.iar.ncells, all );
   for ( int i = 0; i < iar->dat.iar.ncells; i++ )
      EXPECT_STREQ( iar->dat.iar.cells[i].slot_mark, "W" ) << iar->dat.iar.cells[i].label;
   window_setInput( wid, "inpFilterOutfits", "sPARK" );
   iar = iar_getWidget( wid, "iarOutfits" );
   ASSERT_EQ( iar->dat.iar.ncells, 2 ); /* Repeater and turret. */
   /* Another tab clears the filter. */
   window_tabWinSetActive( wid, "tabOutfits", 0 );
   EXPECT_STREQ( window_getInput( wid, "inpFilterOutfits" ), "" );
   EXPECT_EQ( iar_getWidget( wid, "iarOutfits" )->dat.iar.ncells, all );
   window_destroy( wid );
}

TEST_F( Outfitter, TheOutfitterShowsTheSelectedOutfit )
{
   unsigned int wid = tabWindow( 0 );
   outfits_open( wid, NULL );
   toolkit_setImageArrayPos( wid, "iarOutfits", 3 );
   const Widget *txt = window_getwgt( wid, "txtDDesc" );
   ASSERT_NE( txt->dat.txt.text, nullptr );
   EXPECT_NE( std::string( txt->dat.txt.text ).find( "#nPrice:#0 " ), std::string::npos );
   std::vector<unsigned char> px = shoot( "outfitter.png" );
   /* The big outfit image (top right) is drawn, not the bare window. */
   int w = gl_screen.pixel_w, h = gl_screen.pixel_h, lit = 0;
   for ( int y = h - 200; y < h - 60; y += 4 )
      for ( int x = w - 200; x < w - 40; x += 4 ) {
         const unsigned char *c = &px[( (size_t)y * w + x ) * 4];
         lit += ( c[0] + c[1] + c[2] > 120 );
      }
   EXPECT_GT( lit, 100 );
}

/* Whatever was shown before, the description starts 20 pixels below the
 * summary and runs down to 60 above the bottom: texts of every length follow
 * each other without overlapping. */
TEST_F( Outfitter, TheDescriptionAlwaysSitsBelowTheSummary )
{
   unsigned int wid = tabWindow( 0 );
   outfits_open( wid, NULL );
   int W, H;
   window_dimWindow( wid, &W, &H );
   const Widget *iar = iar_getWidget( wid, "iarOutfits" );
   ASSERT_NE( iar, nullptr );
   int heights = 0, last_h = -1;
   for ( int i = 0; i < iar->dat.iar.ncells; i++ ) {
      toolkit_setImageArrayPos( wid, "iarOutfits", i );
      const Widget *sum  = window_getwgt( wid, "txtDescShort" );
      const Widget *desc = window_getwgt( wid, "txtDescription" );
      /* Widget y is the bottom edge, counted upwards. */
      EXPECT_EQ( desc->y + desc->h, sum->y - 20 ) << iar->dat.iar.cells[i].label;
      if ( desc->h > 0 )
         EXPECT_EQ( desc->y, 60 ) << iar->dat.iar.cells[i].label;
      heights += ( desc->h != last_h );
      last_h = desc->h;
   }
   EXPECT_GT( heights, 2 ); /* The outfits really differ in length. */
   window_destroy( wid );
}

/* A new player can grow at the start port: stronger guns and bigger hulls are on sale. */
TEST_F( Outfitter, TheStartPortSellsBetterWeaponsAndShips )
{
   const Outfit *start_gun = player.p->outfit_weapon[0].outfit;
   ASSERT_NE( start_gun, nullptr );
   const Outfit **outfits = (const Outfit **)tech_addGroupItem( NULL, TECH_TYPE_OUTFIT, land_planet->tech );
   const Ship   **ships   = (const Ship **)tech_addGroupItem( NULL, TECH_TYPE_SHIP, land_planet->tech );
   int better_guns = 0, better_ships = 0;
   for ( int i = 0; i < array_size( outfits ); i++ )
      if ( outfits[i]->slot.type == OUTFIT_SLOT_WEAPON && outfits[i]->price > start_gun->price &&
           outfits[i]->license == NULL && outfits[i]->price < player.p->credits )
         better_guns++;
   for ( int i = 0; i < array_size( ships ); i++ )
      if ( ships[i]->license == NULL && ships[i]->price > player.p->ship->price &&
           ships[i]->cargo > player.p->ship->cargo )
         better_ships++;
   EXPECT_GE( better_guns, 2 );
   EXPECT_GE( better_ships, 1 );
   array_free( outfits );
   array_free( ships );
}
