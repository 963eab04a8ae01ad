/*
 * Landing on the bundled universe with the missions of test/data/land: the
 * landing window's tabs, refuelling, take-off, the commodity exchange's
 * trades, the mission computer and the bar.  Dialogues are answered by
 * scripted key presses.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <physfs.h>
#include <string>

#include "array.h"
#include "commodity.h"
#include "dialogue_fixture.h"
#include "economy.h"
#include "equipment.h"
#include "hook.h"
#include "info.h"
#include "land.h"
#include "land_outfits.h"
#include "land_missions.h"
#include "land_trade.h"
#include "load.h"
#include "map.h"
#include "mission.h"
#include "npc.h"
#include "pilot_cargo.h"
#include "player.h"
#include "qlua.h"
#include "qlua_var.h"
#include "qstring.h"
#include "qtime.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"

namespace {

class Land : public DialogueLoop {
protected:
   Planet *home = nullptr;

   void SetUp( void ) override
   {
      DialogueLoop::SetUp();
      PHYSFS_mount( TEST_DATA_DIR "/land", NULL, 0 );
      lua_init();
      map_init();
      load_all();
      space_init( "Tessaly" );
      ASSERT_NE( player_newShip( ship_get( "Skiff" ), "Tester", 0, 1 ), nullptr );
      player.p->credits = 100000;
      home              = planet_get( "Tessaly Prime" );
      ASSERT_NE( home, nullptr );
   }
   void TearDown( void ) override
   {
      land_cleanup();
      toolkit_purgeDead();
      unload_all();
      /* Hooks a test added with no owner go as they go when the program ends. */
      hook_cleanup();
      map_exit();
      lua_exit();
      PHYSFS_unmount( TEST_DATA_DIR "/land" );
      DialogueLoop::TearDown();
   }

   /* The tab labels of the landing window, joined by ";". */
   std::string tabs( void )
   {
      std::string s;
      Widget     *tab = window_getwgt( land_wid, "tabLand" );
      for ( int i = 0; tab != NULL && i < tab->dat.tab.tab_count; i++ )
         s += std::string( tab->dat.tab.tab_names[i] ) + ";";
      return s;
   }
   /* The index of an offered computer mission by title, or -1. */
   int computer( const char *title )
   {
      for ( int i = 0; i < mission_ncomputer; i++ )
         if ( mission_computer[i].title != NULL &&
              strcmp( mission_computer[i].title, title ) == 0 )
            return i;
      return -1;
   }
   /* The index of a bar character by name, or -1. */
   int patron( const char *name )
   {
      for ( int i = 0; i < array_size( npc_array ); i++ )
         if ( strcmp( npc_array[i].name, name ) == 0 )
            return i;
      return -1;
   }
   int slotsUsed( void )
   {
      int n = 0;
      for ( int i = 0; i < MISSION_MAX; i++ )
         n += ( player_missions[i]->data != NULL );
      return n;
   }
};

} // namespace

TEST_F( Land, TabsFollowTheServices )
{
   const unsigned int L = PLANET_SERVICE_LAND | PLANET_SERVICE_INHABITED;
   const struct {
      unsigned int services;
      const char  *tabs;
   } cases[] = {
      { L, "Landing Main;" },
      { L | PLANET_SERVICE_BAR | PLANET_SERVICE_COMMODITY,
        "Landing Main;Spaceport Bar;Commodity;" },
      { L | PLANET_SERVICE_SHIPYARD, "Landing Main;Shipyard;Equipment;" },
      { L | PLANET_SERVICE_OUTFITS, "Landing Main;Outfits;Equipment;" },
      { L | PLANET_SERVICE_MISSIONS | PLANET_SERVICE_REFUEL, "Landing Main;Missions;" },
      { home->services, "Landing Main;Spaceport Bar;Missions;Outfits;Shipyard;"
                        "Equipment;Commodity;" },
   };
   const unsigned int saved = home->services;
   for ( const auto &c : cases ) {
      home->services = c.services;
      land( home, 0 );
      ASSERT_TRUE( landed );
      EXPECT_TRUE( land_loaded );
      EXPECT_EQ( tabs(), c.tabs ) << c.services;
      /* Every tab the port has is built whole: no tab's mark stands for another's. */
      const struct {
         int         window;
         const char *widget;
      } built[] = { { LAND_WINDOW_BAR, "btnApproach" },
                    { LAND_WINDOW_OUTFITS, "iarOutfits" },
                    { LAND_WINDOW_SHIPYARD, "iarShipyard" },
                    { LAND_WINDOW_EQUIPMENT, "iarAvailShips" },
                    { LAND_WINDOW_COMMODITY, "btnCommodityBuy" } };
      for ( const auto &b : built )
         if ( land_getWid( b.window ) != 0 )
            EXPECT_TRUE( widget_exists( land_getWid( b.window ), b.widget ) )
               << c.services << " " << b.widget;
      /* Only the refuelling port leaves out the notice. */
      EXPECT_EQ( widget_exists( land_getWid( LAND_WINDOW_MAIN ), "txtRefuel" ),
                 !( c.services & PLANET_SERVICE_REFUEL ) )
         << c.services;
      land_cleanup();
      toolkit_purgeDead();
      EXPECT_FALSE( landed );
      EXPECT_EQ( land_wid, 0u );
   }
   home->services = saved;
}

/* Leaving a port forgets its shops: neither the equipment tab's ship nor the
 * outfitter's window outlives the landing, so nothing done before the next
 * port's tabs are built (a diff, a new game) reaches the old ones. */
TEST_F( Land, TakingOffForgetsThePortsShops )
{
   land( home, 0 );
   ASSERT_TRUE( landed );
   ASSERT_NE( land_getWid( LAND_WINDOW_EQUIPMENT ), 0u );
   ASSERT_EQ( equipment_shownShip(), player.p );
   ASSERT_NE( outfits_tabWid(), 0u );
   takeoff( 0 );
   toolkit_purgeDead();
   ASSERT_FALSE( landed );
   EXPECT_EQ( equipment_wid, 0u );
   EXPECT_EQ( equipment_shownShip(), nullptr );
   EXPECT_EQ( equipment_widget()->ship_shown, nullptr );
   EXPECT_EQ( outfits_tabWid(), 0u );
}

TEST( LandText, Population )
{
   const struct {
      uint64_t    pop;
      const char *text;
   } cases[] = {
      { 0, "0" },
      { 999, "999" },
      { 1000, "1.0×10³" },
      { 1060000, "1.1×10⁶" },
      { 20000000000ull, "2.0×10¹⁰" },
      { 25000000000ull, "2.5×10¹⁰" },
   };
   for ( const auto &c : cases ) {
      char buf[64];
      land_populationText( buf, sizeof( buf ), c.pop );
      EXPECT_STREQ( buf, c.text ) << c.pop;
   }
}

TEST( LandText, WindowSize )
{
   const struct {
      int sw, sh, w, h;
   } cases[] = {
      { 1280, 720, 1280, 720 },
      { 1920, 1080, 1600, 900 },
      { 1024, 768, -1, -1 },
      { 1600, 700, -1, -1 },
   };
   for ( const auto &c : cases ) {
      int w, h;
      land_windowSize( c.sw, c.sh, &w, &h );
      EXPECT_EQ( w, c.w ) << c.sw << "x" << c.sh;
      EXPECT_EQ( h, c.h ) << c.sw << "x" << c.sh;
   }
}

TEST_F( Land, RefuelsForFreeOnlyWhereThePortRefuels )
{
   const unsigned int saved = home->services;
   for ( int refuel = 0; refuel <= 1; refuel++ ) {
      home->services = refuel ? saved : ( saved & ~PLANET_SERVICE_REFUEL );
      player.p->fuel = 10.;
      land( home, 0 );
      EXPECT_DOUBLE_EQ( player.p->fuel, refuel ? player.p->fuel_max : 10. );
      EXPECT_EQ( player.p->credits, 100000 );
      land_cleanup();
   }
   home->services = saved;
}

TEST_F( Land, TakeOffPlacesTheShipAndRaisesItsHooks )
{
   land( home, 0 );
   ASSERT_TRUE( landed );
   player.p->armour = 1.;
   player.p->fuel   = 1.;
   GameTime before  = qorv_time;
   /* The refused save warns and the take-off goes on; a press of the
    * button while the warning is up does not take off a second time. */
   LogCapture log;
   onFrame = [] { takeoff( 1 ); };
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   takeoff( 1 );
   onFrame = nullptr;
   std::string err = log.err();
   ASSERT_NE( err.find( "[save_all]" ), std::string::npos ) << err;
   EXPECT_EQ( err.find( "[save_all]" ), err.rfind( "[save_all]" ) ) << err;
   EXPECT_FALSE( landed );
   EXPECT_EQ( land_planet, nullptr );
   EXPECT_DOUBLE_EQ( player.p->armour, player.p->armour_max );
   EXPECT_DOUBLE_EQ( player.p->fuel, player.p->fuel_max );
   EXPECT_LE( hypot( player.p->solid->pos.x - home->pos.x, player.p->solid->pos.y - home->pos.y ), home->radius );
   EXPECT_DOUBLE_EQ( player.p->solid->vel.x, 0. );
   EXPECT_TRUE( pilot_isFlag( player.p, PILOT_TAKEOFF ) );
   EXPECT_EQ( qorv_time - before,
              (GameTime)trunc( player.p->stats.land_delay * 100000. ) * 1000 );
   EXPECT_EQ( strcmp( cur_system->name, "Tessaly" ), 0 );
   /* The hooks ran after the landed state was left, "takeoff" first. */
   const qlua_var *seen = var_get( "seen" );
   ASSERT_NE( seen, nullptr );
   EXPECT_STREQ( seen->d.str, "takeoffS;enterS;" );
}

TEST_F( Land, UnfitShipStaysLanded )
{
   land( home, 0 );
   player.p->cpu = -1;
   LogCapture log;
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   takeoff( 1 );
   EXPECT_TRUE( landed );
   EXPECT_EQ( land_planet, home );
   /* The pack's rescue script was asked. */
   EXPECT_TRUE( log.contains( "Rescue: 'rescue'" ) ) << log.err();
}

TEST_F( Land, CommodityTrades )
{
   land( home, 0 );
   Commodity    *food  = commodity_get( "Food" );
   const int64_t price = economy_getPriceAtTime( food, home, qorv_time );
   const struct {
      const char *what;
      int64_t     credits;
      int         free, held, q;
      int         buy; /* 1 buy, 0 sell */
      int         moved;
      const char *reasons;
   } cases[] = {
      { "buy a batch", 100000, 50, 0, 10, 1, 10, nullptr },
      { "a big batch buys what fits", 100000, 30, 0, 100, 1, 30, nullptr },
      /* The price asked is that of the 30 t that fit, not of 100 t. */
      { "credits for what fits", 30 * price, 30, 0, 100, 1, 30, nullptr },
      { "too poor", 30 * price - 1, 30, 0, 100, 1, -1, "You need " },
      { "hold full", 100000, 0, 0, 10, 1, -1, "No cargo space available!" },
      { "poor and full", 0, 0, 0, 10, 1, -1, "No cargo space available!" },
      { "sell a batch", 0, 0, 20, 10, 0, 10, nullptr },
      { "sell what is held", 0, 0, 5, 10, 0, 5, nullptr },
      { "nothing to sell", 0, 10, 0, 10, 0, -1, "You can't sell something you don't have!" },
   };
   for ( const auto &c : cases ) {
      pilot_cargoRmAll( player.p, 1 );
      player.p->cargo_free = c.free + c.held;
      if ( c.held > 0 )
         pilot_cargoAddRaw( player.p, food, c.held, 0 );
      player.p->credits = c.credits;
      int moved = c.buy ? commodity_buyAmount( food, c.q ) : commodity_sellAmount( food, c.q );
      EXPECT_EQ( moved, c.moved ) << c.what;
      if ( c.reasons != nullptr ) {
         ASSERT_NE( land_errList(), nullptr ) << c.what;
         EXPECT_NE( std::string( land_errList() ).find( c.reasons ), std::string::npos )
            << c.what << ": " << land_errList();
         EXPECT_EQ( player.p->credits, c.credits ) << c.what;
         continue;
      }
      EXPECT_EQ( land_errList(), nullptr ) << c.what;
      EXPECT_EQ( player.p->credits, c.credits + ( c.buy ? -1 : 1 ) * price * moved ) << c.what;
      EXPECT_EQ( pilot_cargoOwned( player.p, food ), c.held + ( c.buy ? 1 : -1 ) * moved )
         << c.what;
      EXPECT_EQ( food->lastPurchasePrice,
                 ( c.buy || pilot_cargoOwned( player.p, food ) > 0 ) ? price : 0 )
         << c.what;
   }
}

TEST_F( Land, BothBuyRefusalsShowTogether )
{
   land( home, 0 );
   player.p->credits    = 0;
   player.p->cargo_free = 0;
   land_errClear();
   EXPECT_FALSE( commodity_canBuy( commodity_get( "Food" ), 10 ) );
   player.p->cargo_free = 10;
   land_errClear();
   EXPECT_FALSE( commodity_canBuy( commodity_get( "Food" ), 10 ) );
   ASSERT_NE( land_errList(), nullptr );
   player.p->cargo_free = 0;
   land_errDialogueBuild( "%s", "second" );
   EXPECT_NE( std::string( land_errList() ).find( "\nsecond" ), std::string::npos );
}

TEST_F( Land, MissionCargoIsNotForSale )
{
   land( home, 0 );
   Commodity *food      = commodity_get( "Food" );
   player.p->cargo_free = 20;
   pilot_cargoAddRaw( player.p, food, 10, mission_newCargoID() );
   EXPECT_EQ( commodity_sellAmount( food, 10 ), -1 );
   EXPECT_EQ( pilot_cargoOwned( player.p, food ), 0 );
}

/* A computer mission whose accept returns without accepting leaves the list. */
TEST_F( Land, ComputerDropsADeclinedMission )
{
   land( home, 0 );
   int taker = computer( "Taker" ), decliner = computer( "Decliner" );
   ASSERT_GE( taker, 0 );
   ASSERT_GE( decliner, 0 );
   /* The list shows every offer. */
   unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
   Widget      *lst = window_getwgt( wid, "lstMission" );
   ASSERT_NE( lst, nullptr );
   EXPECT_EQ( lst->dat.lst.nitems, mission_ncomputer );

   int n = mission_ncomputer;
   EXPECT_EQ( misn_acceptIndex( decliner ), 1 );
   EXPECT_EQ( mission_ncomputer, n - 1 );
   EXPECT_EQ( computer( "Decliner" ), -1 );
   EXPECT_EQ( slotsUsed(), 0 );
   EXPECT_EQ( misn_acceptIndex( computer( "Taker" ) ), 1 );
   EXPECT_EQ( mission_ncomputer, n - 2 );
   EXPECT_EQ( computer( "Taker" ), -1 );
   EXPECT_EQ( slotsUsed(), 1 );
}

TEST_F( Land, ComputerShowsNoMissions )
{
   land( planet_get( "Morrow's Rest" ), 0 );
   misn_freeComputer();
   unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
   ASSERT_NE( wid, 0u );
   map_mode = MAPMODE_COMMODITY;
   misn_genList( wid, 0 );
   EXPECT_STREQ( toolkit_getList( wid, "lstMission" ), "No Missions" );
   EXPECT_EQ( map_mode, MAPMODE_TRAVEL );
   Widget *btn = window_getwgt( wid, "btnAcceptMission" );
   ASSERT_NE( btn, nullptr );
   EXPECT_TRUE( btn->dat.btn.disabled );
}

TEST_F( Land, BarListsNewsThenCharacters )
{
   land( home, 0 );
   unsigned int wid = land_getWid( LAND_WINDOW_BAR );
   ASSERT_NE( wid, 0u );
   Widget *iar = window_getwgt( wid, "iarMissions" );
   ASSERT_NE( iar, nullptr );
   EXPECT_EQ( iar->dat.iar.ncells, array_size( npc_array ) + 1 );
   EXPECT_STREQ( iar->dat.iar.cells[0].label, "News" );
   int giver = patron( "Giver" );
   ASSERT_GE( giver, 0 );
   /* A mission giver comes first and carries the mark. */
   EXPECT_EQ( giver, 0 );
   EXPECT_STREQ( iar->dat.iar.cells[1].label, "Giver" );
   EXPECT_EQ( iar->dat.iar.cells[1].layer_count, 2 );

   /* Declined: the giver stays; taken: it leaves and the news is selected. */
   toolkit_setImageArrayPos( wid, "iarMissions", giver + 1 );
   bar_approach( wid, "btnApproach" );
   EXPECT_GE( patron( "Giver" ), 0 );
   EXPECT_EQ( slotsUsed(), 0 );
   toolkit_setImageArrayPos( wid, "iarMissions", patron( "Giver" ) + 1 );
   bar_approach( wid, "btnApproach" );
   EXPECT_EQ( patron( "Giver" ), -1 );
   EXPECT_EQ( slotsUsed(), 1 );
   EXPECT_EQ( toolkit_getImageArrayPos( wid, "iarMissions" ), 0 );
}

TEST_F( Land, BarGiverWithNoFreeSlot )
{
   land( home, 0 );
   unsigned int wid = land_getWid( LAND_WINDOW_BAR );
   for ( int i = 0; i < MISSION_MAX; i++ )
      player_missions[i]->data = &mission_stack[0];
   int n = array_size( npc_array );
   toolkit_setImageArrayPos( wid, "iarMissions", patron( "Giver" ) + 1 );
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   bar_approach( wid, "btnApproach" );
   EXPECT_EQ( array_size( npc_array ), n );
   for ( int i = 0; i < MISSION_MAX; i++ )
      player_missions[i]->data = NULL;
}

TEST_F( Land, MissionCargoIdsAndCleanup )
{
   Commodity *food      = commodity_get( "Food" );
   player.p->cargo_free = 50;
   /* Ids carried in from a saved game stay unique. */
   pilot_cargoAddRaw( player.p, food, 5, 500 );
   unsigned int id = mission_newCargoID();
   EXPECT_GT( id, 500u );
   pilot_cargoAddRaw( player.p, food, 5, id );
   /* Ending the mission takes its cargo off the ship. */
   Mission m = {};
   m.data    = &mission_stack[0];
   m.cargo   = array_create( unsigned int );
   array_push_back( &m.cargo, id );
   mission_cleanup( &m );
   int left = 0;
   for ( int i = 0; i < array_size( player.p->commodities ); i++ )
      left += ( player.p->commodities[i].id == id );
   EXPECT_EQ( left, 0 );
   EXPECT_EQ( m.data, nullptr );
}

TEST_F( Land, EachSwitchToATabRaisesItsHook )
{
   land( home, 0 );
   static int bars = 0, trades = 0;
   bars = trades = 0;
   /* Owned by nothing, they run in the pass of unclaimed hooks. */
   hook_addCallback( []( void *, const HookParam *, int c ) { return c > 0 ? 1 : ( ++bars, 0 ); },
                     NULL, "bar" );
   hook_addCallback( []( void *, const HookParam *, int c ) { return c > 0 ? 1 : ( ++trades, 0 ); },
                     NULL, "commodity" );
   const int order[] = { LAND_WINDOW_BAR, LAND_WINDOW_MAIN, LAND_WINDOW_BAR,
                         LAND_WINDOW_COMMODITY };
   for ( int kind : order ) {
      Widget *w = window_getwgt( land_wid, "tabLand" );
      for ( int i = 0; i < w->dat.tab.tab_count; i++ )
         if ( w->dat.tab.tab_windows[i] == land_getWid( kind ) )
            window_tabWinSetActive( land_wid, "tabLand", i );
   }
   EXPECT_EQ( bars, 2 );
   EXPECT_EQ( trades, 1 );
}

TEST_F( Land, CurrentMissionsTogglesTheShipComputerOnItsMissionsTab )
{
   land( home, 0 );
   unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
   ASSERT_NE( wid, 0u );
   ASSERT_NE( window_getwgt( wid, "btnCurrentMissions" ), nullptr );
   misn_currentList( wid, "btnCurrentMissions" );
   ASSERT_NE( info_wid, 0u );
   EXPECT_TRUE( menu_isOpen( MENU_INFO ) );
   EXPECT_EQ( window_tabWinGetActive( info_wid, "tabInfo" ), INFO_MISSIONS );
   /* The second press, with the ship computer on top, closes it. */
   misn_currentList( wid, "btnCurrentMissions" );
   EXPECT_EQ( info_wid, 0u );
   EXPECT_FALSE( menu_isOpen( MENU_INFO ) );
}

#include "gui.h"
#include "tk/widget/tabwin.h"

/* A HUD may change the game view: the landing window and an open star map
 * are built again for it, on the tab the player was looking at. */
TEST_F( Land, LoadingAHudRebuildsTheLandingWindowAndTheStarMap )
{
   land( home, 0 );
   ASSERT_TRUE( landed );
   window_tabWinSetActive( land_wid, "tabLand", 1 );
   map_open();
   unsigned int wland = land_wid, wmap = window_get( "wdwStarMap" );
   ASSERT_NE( wmap, 0u );

   PHYSFS_mount( TEST_DATA_DIR "/gui", NULL, 1 );
   EXPECT_EQ( gui_load( "good" ), 0 );
   EXPECT_NE( land_wid, wland ) << "the landing window was not rebuilt";
   EXPECT_TRUE( landed );
   EXPECT_EQ( window_tabWinGetActive( land_wid, "tabLand" ), 1 );
   unsigned int again = window_get( "wdwStarMap" );
   EXPECT_NE( again, 0u ) << "the star map did not open again";
   EXPECT_NE( again, wmap ) << "the star map was not rebuilt";
   /* Without a HUD file nothing is rebuilt: the load failed before it. */
   wland = land_wid;
   EXPECT_EQ( gui_load( "missing" ), -1 );
   EXPECT_EQ( land_wid, wland );
   gui_cleanup();
   PHYSFS_unmount( TEST_DATA_DIR "/gui" );
   map_destroy();
}

#include "tk/widget/imagearray.h"
#include "unidiff.h"

/* A universe diff that changes what a port sells shows in its open outfitter. */
TEST_F( Land, AUniverseDiffRefreshesTheOpenOutfitter )
{
   land( home, 0 );
   unsigned int wid = land_getWid( LAND_WINDOW_OUTFITS );
   ASSERT_NE( wid, 0u );
   const Widget *iar = iar_getWidget( wid, "iarOutfits" );
   ASSERT_NE( iar, nullptr );
   int before = iar->dat.iar.ncells;
   ASSERT_EQ( diff_apply( "Siege Stock" ), 0 );
   EXPECT_EQ( iar_getWidget( wid, "iarOutfits" )->dat.iar.ncells, before + 1 );
   diff_remove( "Siege Stock" );
   EXPECT_EQ( iar_getWidget( wid, "iarOutfits" )->dat.iar.ncells, before );
}

/* A route or a purchase made while the star map was open shows once it
 * closes: the landing tab and the ship computer beneath are refreshed. */
TEST_F( Land, ClosingTheStarMapRefreshesTheLandingTabAndTheShipComputer )
{
   land( home, 0 );
   ASSERT_TRUE( landed );
   menu_info( INFO_CARGO );
   ASSERT_NE( info_wid, 0u );
   unsigned int cargo = info_page( INFO_CARGO );
   ASSERT_NE( cargo, 0u );
   EXPECT_TRUE( window_getwgt( cargo, "btnJettisonCargo" )->dat.btn.disabled );
   map_open();
   ASSERT_NE( window_get( "wdwStarMap" ), 0u );

   player.p->credits = 123456;
   ASSERT_GT( pilot_cargoAddRaw( player.p, commodity_get( "Food" ), 3, 0 ), 0 );
   map_window_close( window_get( "wdwStarMap" ), "btnClose" );
   EXPECT_EQ( window_get( "wdwStarMap" ), 0u );

   char cred[ECON_CRED_STRLEN];
   credits2str( cred, 123456, 2 );
   const Widget *info = window_getwgt( land_getWid( LAND_WINDOW_MAIN ), "txtDInfo" );
   ASSERT_NE( info, nullptr );
   ASSERT_NE( info->dat.txt.text, nullptr );
   EXPECT_NE( strstr( info->dat.txt.text, cred ), nullptr )
      << "the landing tab still shows: " << info->dat.txt.text;
   EXPECT_FALSE( window_getwgt( cargo, "btnJettisonCargo" )->dat.btn.disabled )
      << "the ship computer's cargo tab was not refreshed";
   info_close();
}

/* Accepting an offer rebuilds the computer's list; the keys still move the
 * new list, without a click on it first. */
TEST_F( Land, TheComputersListKeepsTheFocusAsItIsRebuilt )
{
   land( home, 0 );
   int taker = computer( "Taker" );
   ASSERT_GE( taker, 0 );
   unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
   window_setFocus( wid, "lstMission" );
   EXPECT_EQ( misn_acceptIndex( taker ), 1 );
   misn_genList( wid, 0 ); /* As the accept button does once the offer is taken. */
   const Widget *lst = window_getwgt( wid, "lstMission" );
   ASSERT_NE( lst, nullptr );
   EXPECT_FALSE( lst->flags & WGT_FLAG_KILL );
   EXPECT_EQ( window_wget( wid )->focused, lst->id );
   EXPECT_TRUE( lst->flags & WGT_FLAG_FOCUSED );
}
