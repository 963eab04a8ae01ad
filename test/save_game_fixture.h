/*
 * A whole game on the real data pack for the saved-game tests: the engine
 * set up as the program does (without its main menu), a new game started
 * without dialogues and landed, and a game with something of every kind a
 * save holds.
 */
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <physfs.h>
#include <string>

#include "array.h"
#include "claim.h"
#include "commodity.h"
#include "cond.h"
#include "conf.h"
#include "economy.h"
#include "event.h"
#include "faction.h"
#include "font.h"
#include "gui.h"
#include "hook.h"
#include "land.h"
#include "load.h"
#include "map.h"
#include "mission.h"
#include "news.h"
#include "opengl.h"
#include "osd.h"
#include "outfit.h"
#include "pilot_cargo.h"
#include "pilot_outfit.h"
#include "player.h"
#include "player_save.h"
#include "qlua.h"
#include "qlua_var.h"
#include "qorv.h"
#include "render.h"
#include "rng.h"
#include "save.h"
#include "shiplog.h"
#include "space.h"
#include "start.h"
#include "testutil.h"
#include "toolkit.h"
#include "unidiff.h"

/* What populate() puts into the game, checked again after a restore. */
#define FIX_CREDITS   54321
#define FIX_CARGO     "Food"
#define FIX_OUTFIT    "Pike Rocket"
#define FIX_LICENSE   "Fighter Bay License"
#define FIX_DIFF      "Border War"
#define FIX_STORED    "Packrat"
#define FIX_FACTION   "Kelvar Concord"

class SaveGame : public ::testing::Test {
protected:
   std::string home;

   void SetUp() override
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      home = testutil_tmpdir();
      ASSERT_TRUE( PHYSFS_setWriteDir( home.c_str() ) );
      ASSERT_TRUE( PHYSFS_mount( home.c_str(), NULL, 1 ) );
      lua_init();
      render_init();
      gl_fontInit( &gl_defFont, NULL, conf.font_size_def, "fonts/", 0 );
      gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, "fonts/", 0 );
      ASSERT_EQ( start_load(), 0 );
      gui_init();
      toolkit_init();
      load_all();
      economy_initialiseCommodityPrices();
      /* Plain text, so tests can read and edit the files. */
      conf.save_compress = 0;
      /* A restore lands the player, and landing may start the pack's
       * events by chance: none starts here, so a restored game holds
       * exactly what its file held.  (An unseeded generator draws only
       * zeros, which no chance refuses.) */
      rng_seed( 1 );
      for ( int i = 0; i < array_size( event_data ); i++ )
         event_data[i].chance = 0.;
   }

   void TearDown() override
   {
      unload_all();
      cond_exit();
      toolkit_exit();
      gui_exit();
      start_cleanup();
      gl_freeFont( &gl_smallFont );
      gl_freeFont( &gl_defFont );
      render_exit();
      lua_exit();
      testutil_glStop();
   }

   /* A landable planet of the start system. */
   static Planet *startPlanet( void )
   {
      StarSystem *sys = system_get( start_system() );
      for ( int i = 0; i < array_size( sys->planets ); i++ )
         if ( sys->planets[i]->services & PLANET_SERVICE_LAND )
            return sys->planets[i];
      return NULL;
   }

   /* The start planet without its free refuelling, so that the landing of
    * a restore leaves the flown ship's fuel as the file had it. */
   static void withoutRefuel( void )
   {
      startPlanet()->services &= ~PLANET_SERVICE_REFUEL;
   }

   /* A new game as the New Game button starts it, named without a dialogue, landed. */
   void newGame( const char *name )
   {
      player_cleanup();
      player.name      = strdup( name );
      player.radar_res = 100.;
      qorv_time        = start_date();
      qorv_remainder   = 0.;
      space_init( start_system() );
      player_newShip( ship_get( start_ship() ), start_shipname(), 0, 1 );
      ASSERT_NE( player.p, nullptr );
      player.p->credits = FIX_CREDITS;
      pilot_weaponAuto( player.p );
      player.last_played = player.date_created = player.session_start = time( NULL );
      Planet *p = startPlanet();
      ASSERT_NE( p, nullptr );
      landed      = 1;
      land_planet = p;
   }

   /* Something of every kind a save holds. */
   void populate( void )
   {
      qorv_remainder = 0.375;
      pilot_cargoAddRaw( player.p, commodity_get( FIX_CARGO ), 7, 0 );
      player.p->fuel = player.p->fuel_max / 3.;
      player_addOutfit( outfit_get( FIX_OUTFIT ), 3 );
      player_addLicense( FIX_LICENSE );
      char flags[PILOT_FLAGS_MAX] = {};
      flags[PILOT_PLAYER]         = 1;
      Pilot *stored = pilot_createEmpty( ship_get( FIX_STORED ), "Mule",
                                         faction_get( "Player" ), flags );
      player_stack  = array_create( PlayerShip_t );
      array_push_back( &player_stack, PlayerShip_t{ stored } );
      faction_modPlayerRaw( faction_get( FIX_FACTION ), 12.5 );
      ASSERT_EQ( diff_apply( FIX_DIFF ), 0 );
      qlua_var v = {};
      v.name     = strdup( "met_kaya" );
      v.type     = QLUA_VAR_BOOL;
      v.d.b      = 1;
      var_add( &v, 1 );
      system_get( start_system() )->flags |= SYSTEM_KNOWN;

      /* A running mission with its texts, marker, cargo, objectives and variables. */
      Mission *m = player_missions[0];
      ASSERT_EQ( mission_init( m, mission_get( "Parcel Run" ), 1, 0 ), 0 );
      m->accepted = 1;
      m->title    = strdup( "Parcel to Dock" );
      m->desc     = strdup( "Deliver it." );
      m->reward   = strdup( "20000 credits" );
      MissionMarker mk = {};
      mk.sys           = mission_sysIndex( start_system() );
      mk.type          = 1;
      m->markers       = array_create( MissionMarker );
      array_push_back( &m->markers, mk );
      Commodity   *tmp = commodity_newTemp( "Sealed Parcel", "A parcel." );
      unsigned int cid = mission_newCargoID();
      pilot_cargoAddRaw( player.p, tmp, 1, cid );
      m->cargo = array_create( unsigned int );
      array_push_back( &m->cargo, cid );
      const char *items[2] = { "Fly to Dock", "Land" };
      m->osd               = osd_create( m, "Parcel", 2, items, 60 );
      osd_active( m->osd, 1 );
      lua_pushnumber( qorvL, 20000 );
      qlua_setenv( m->env, "reward" );
      hook_addMisn( m->id, "land", "land" );

      /* An event waiting on a date. */
      unsigned int eid = 77;
      ASSERT_EQ( event_create( event_dataID( "Welcome to the Reach" ), &eid ), 0 );
      event_get( eid )->save = 1;
      hook_addEvent( eid, "welcome", "safe" );

      news_init();
      new_article( "Border war", "Ships clash.", FIX_FACTION, qorv_time, qorv_time + 1000000 );
      shiplog_create( "trade", "Trade", 0, 0 );
      shiplog_append( "trade", "Bought food." );
   }

   /* What populate() put in, after a restore (the flown ship's fuel aside:
    * the landing may have refuelled it). */
   void checkPopulated( void )
   {
      ASSERT_NE( player.p, nullptr );
      EXPECT_STREQ( player.name, "Ada" );
      EXPECT_EQ( player.p->credits, FIX_CREDITS );
      EXPECT_DOUBLE_EQ( qorv_remainder, 0.375 );
      EXPECT_EQ( pilot_cargoOwned( player.p, commodity_get( FIX_CARGO ) ), 7 );
      EXPECT_EQ( player_outfitOwned( outfit_get( FIX_OUTFIT ) ), 3 );
      EXPECT_TRUE( player_hasLicense( FIX_LICENSE ) );
      ASSERT_EQ( array_size( player_stack ), 1 );
      EXPECT_STREQ( player_stack[0].p->name, "Mule" );
      EXPECT_TRUE( diff_isApplied( FIX_DIFF ) );
      ASSERT_NE( var_get( "met_kaya" ), nullptr );
      EXPECT_TRUE( landed );
      const Mission *m = player_missions[0];
      ASSERT_NE( m->data, nullptr );
      EXPECT_STREQ( m->title, "Parcel to Dock" );
      ASSERT_NE( m->osd, 0u );
      const OSD *osd = osd_get( m->osd );
      ASSERT_NE( osd, nullptr );
      EXPECT_EQ( array_size( osd->items ), 2 );
      EXPECT_EQ( osd->active, 1 );
      EXPECT_EQ( array_size( m->cargo ), 1 );
      EXPECT_EQ( hook_countOwner( HOOK_TYPE_MISSION, m->id ), 1 );
      ASSERT_NE( event_get( 77 ), nullptr );
      int temp = 0;
      for ( int i = 0; i < array_size( player.p->commodities ); i++ )
         temp += player.p->commodities[i].commodity->temporary;
      EXPECT_EQ( temp, 1 );
   }

   std::string readSave( const char *name )
   {
      return testutil_readFile( home + "/saves/" + name );
   }

   /* Whether a host file (plain or compressed) parses with a root element. */
   static bool parsesFile( const std::string &path )
   {
      xmlDocPtr doc = xmlReadFile( path.c_str(), NULL, XML_PARSE_NOERROR | XML_PARSE_NOWARNING );
      bool ok = ( doc != NULL && xmlDocGetRootElement( doc ) != NULL );
      xmlFreeDoc( doc );
      return ok;
   }

   static bool parses( const std::string &text )
   {
      xmlDocPtr doc = xmlReadMemory( text.data(), (int)text.size(), NULL, NULL,
                                     XML_PARSE_NOERROR | XML_PARSE_NOWARNING );
      bool ok = ( doc != NULL && xmlDocGetRootElement( doc ) != NULL );
      xmlFreeDoc( doc );
      return ok;
   }
};
