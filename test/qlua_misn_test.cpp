/*
 * Script module misn: mission cargo on the player's ship and the mission's
 * objective list.
 */
#include "data/hook/campaign.h"

#include "commodity.h"
#include "font.h"
#include "osd.h"
#include "pilot_fixture.h"

/* One snippet and what it must give. */
struct MisnCase {
   const char *code;
   const char *expect;
};

/* Two running missions of the player, and a real ship to carry their cargo. */
class MisnCargo : public CampaignTest {
protected:
   Ship *hull;

   void SetUp() override
   {
      CampaignTest::SetUp();
      hull     = fx_ship( 1, 1, 1 );
      player.p = fx_pilot( hull );
      ASSERT_EQ( mission_start( "Carrier" ), 3 );
      ASSERT_EQ( mission_start( "Carrier" ), 3 );
   }
   void TearDown() override
   {
      Pilot *p = player.p;
      CampaignTest::TearDown(); /* Ends the missions while the ship is there. */
      array_free( p->commodities );
      fx_pilotFree( p );
      fx_shipFree( hull );
      commodity_free();
   }

   /* Runs code as mission slot i: its results joined by "|", or "ERR: " and the message. */
   std::string in( int i, const std::string &code )
   {
      Mission   *m    = player_missions[i];
      lua_State *L    = qorvL;
      int        top  = lua_gettop( L );
      qlua_env   prev = __QLUA_CURENV;
      misn_setEnv( m );
      __QLUA_CURENV = m->env;
      std::string out;
      if ( qlua_dobufenv( m->env, code.data(), code.size(), "=t" ) != 0 )
         out = std::string( "ERR: " ) + lua_tostring( L, -1 );
      else
         for ( int k = top + 1; k <= lua_gettop( L ); k++ )
            out += ( k > top + 1 ? "|" : "" ) +
                   std::string( lua_isboolean( L, k ) ? ( lua_toboolean( L, k ) ? "true" : "false" )
                                : lua_isstring( L, k ) ? lua_tostring( L, k )
                                                       : luaL_typename( L, k ) );
      __QLUA_CURENV = prev;
      lua_settop( L, top );
      return out;
   }

   /* Tonnes of mission cargo of that id on the player's ship. */
   int carried( unsigned int id )
   {
      for ( int i = 0; i < array_size( player.p->commodities ); i++ )
         if ( player.p->commodities[i].id == id )
            return player.p->commodities[i].quantity;
      return 0;
   }
};

TEST_F( MisnCargo, CargoBelongsToItsMission )
{
   EXPECT_EQ( in( 0, "c = misn.cargoNew('Crates', 'Boxes of things.')\n"
                     "return c == misn.cargoNew('Crates', 'Other text.'), c:nameRaw()" ),
              "true|Crates" );
   std::string ids = in( 0, "a = misn.cargoAdd(c, 30) b = misn.cargoAdd(c, 5) "
                            "d = misn.cargoAdd(c, 7) e = misn.cargoAdd(c, 2) return a, b, d, e" );
   unsigned int a = 0, b = 0, d = 0, e = 0;
   ASSERT_EQ( sscanf( ids.c_str(), "%u|%u|%u|%u", &a, &b, &d, &e ), 4 ) << ids;
   EXPECT_NE( a, b );
   EXPECT_EQ( carried( a ), 30 );
   EXPECT_EQ( carried( b ), 5 );

   /* Another mission takes it away, but is told it was not its own. */
   std::string other = "return misn.cargoRm(" + std::to_string( a ) + "), misn.cargoJet(" +
                       std::to_string( b ) + ")";
   EXPECT_EQ( in( 1, other ), "false|false" );
   EXPECT_EQ( carried( a ), 0 );
   EXPECT_EQ( carried( b ), 0 );
   EXPECT_EQ( in( 0, "return misn.cargoRm(a)" ), "false" ) << "gone already";

   EXPECT_EQ( in( 0, "return misn.cargoRm(d), misn.cargoRm(d)" ), "true|false" );
   EXPECT_EQ( carried( d ), 0 );
   EXPECT_EQ( in( 0, "return misn.cargoRm(12345)" ), "false" );

   /* The cargo a mission still holds leaves with it. */
   EXPECT_EQ( carried( e ), 2 );
   EXPECT_EQ( in( 0, "misn.finish(false)" ), "ERR: __done__" );
   mission_cleanup( player_missions[0] );
   EXPECT_EQ( carried( e ), 0 );
   EXPECT_EQ( array_size( player.p->commodities ), 0 );
}

/* The player's own cargo, of id 0, is no mission's to take. */
TEST_F( MisnCargo, ThePlayersOwnCargoStays )
{
   Commodity *crates = commodity_newTemp( "Crates", "Boxes of things." );
   pilot_cargoAddRaw( player.p, crates, 3, 0 );
   EXPECT_EQ( in( 0, "return misn.cargoRm(0), misn.cargoJet(0)" ), "false|false" );
   EXPECT_EQ( carried( 0 ), 3 );
}

TEST_F( MisnCargo, NewIdsPassThoseAlreadyCarried )
{
   /* Cargo of a saved game may carry any id, far past the last one given
    * in this run (ids count for the whole run). */
   Commodity   *loot = commodity_newTemp( "Loot", "Old." );
   unsigned int last = 0;
   ASSERT_EQ( sscanf( in( 0, "return misn.cargoAdd('Loot', 1)" ).c_str(), "%u", &last ), 1 );
   pilot_cargoAddRaw( player.p, loot, 1, last + 500 );
   EXPECT_EQ( in( 0, "return misn.cargoAdd('Loot', 2)" ), std::to_string( last + 501 ) );
   EXPECT_EQ( in( 0, "return misn.cargoAdd('Nothing', 2)" ), "ERR: Commodity is invalid." );
}

/* Objective lists need the small font to wrap their items. */
class MisnObjectives : public MisnCargo {
protected:
   static void SetUpTestSuite()
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      ASSERT_EQ( gl_fontInit( &gl_smallFont, NULL, 12, FONT_PATH_PREFIX, 0 ), 0 );
   }
   static void TearDownTestSuite()
   {
      gl_freeFont( &gl_smallFont );
      testutil_glStop();
   }
   void SetUp() override
   {
      MisnCargo::SetUp();
      osd_setup( 30, 600, 150, 300 );
   }
   void TearDown() override
   {
      MisnCargo::TearDown();
      osd_exit();
   }
};

TEST_F( MisnObjectives, ListFollowsTheMission )
{
   const MisnCase cases[] = {
      { "return misn.osdGetActive()", "" },
      { "misn.osdCreate('Delivery', {'Fly to Aro', 'Land on Dock', 3}) return misn.osdGetActive()",
        "Fly to Aro" },
      { "misn.osdActive(2) return misn.osdGetActive()", "Land on Dock" },
      { "misn.osdActive(3) return misn.osdGetActive()", "3" },
      { "misn.osdCreate('Bad', {'ok', {}})", "ERR: t:1: bad argument #2 to 'osdCreate' (table of strings expected, got table)" },
      /* The bad list changed nothing. */
      { "return misn.osdGetActive()", "3" },
      { "misn.osdCreate('Again', {'One'}) return misn.osdGetActive()", "One" },
      { "misn.osdDestroy() misn.osdDestroy() return misn.osdGetActive()", "" },
   };
   for ( const MisnCase &c : cases )
      EXPECT_EQ( in( 0, c.code ), c.expect ) << c.code;

   EXPECT_EQ( in( 1, "misn.osdCreate('Second', {'Wait'})" ), "" );
   unsigned int id = player_missions[1]->osd;
   ASSERT_NE( osd_get( id ), nullptr );
   mission_cleanup( player_missions[1] );
   LogCapture log;
   EXPECT_EQ( osd_get( id ), nullptr );
}

TEST_F( MisnObjectives, UnacceptedMissionGetsNoList )
{
   Mission *m = player_missions[0];
   m->accepted = 0;
   LogCapture log;
   EXPECT_EQ( in( 0, "misn.osdCreate('Nope', {'x'})" ), "" );
   EXPECT_EQ( m->osd, 0u );
   EXPECT_TRUE( log.contains( "Can't create an OSD on an unaccepted mission!" ) );
}
