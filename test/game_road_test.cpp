/*
 * A new player's road, played whole through the real engine with injected
 * keys and mouse: New Game; the start port's jobs read, the first freight
 * contract taken and a lot of goods bought beside it; its destination
 * routed on the star map and flown by autonav; landed there and paid, the
 * pay told in the money and mass the screens use; a pilot for hire taken on
 * in the bar and the take-off's save; the four escort orders given in
 * flight; back to the title screen, where a second New Game holds nothing
 * of the first; and the credits left to roll to their end.  No warning may
 * reach the log but the one about the sound device a test machine lacks.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "array.h"
#include "commodity.h"
#include "escort_fixture.h"
#include "faction.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "land.h"
#include "land_missions.h"
#include "load.h"
#include "map.h"
#include "menu.h"
#include "mission.h"
#include "pilot.h"
#include "pilot_cargo.h"
#include "player.h"
#include "qorv.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const START_PORT = "Tessaly Prime";
const char *const FREIGHT    = "Freight Contract";
const char *const WINGMAN    = "Wingman for Hire";
const char *const HIRE_NPC   = "Pilot for Hire";
const char *const WING_NAME  = "Tamsin Orrel";
constexpr int64_t FEE        = 12000;
/* The one warning a machine without a sound device gives. */
const char *const NO_SOUND   = "Unable to open default sound device";

/* What a pilot must never read: the pack names money and mass as the screens do. */
const char *const OLD_UNITS[] = { "credits", "tonnes" };

struct Road {
   /* The first game. */
   int64_t     start_credits;
   int         start_known, start_ports, start_missions;
   int         visits;       /* Landings at the start port looking for work. */
   std::vector<std::string> offers; /* Title, reward and text of every job read. */
   std::string title, reward_text, planet, system;
   int64_t     reward;
   int         taken;
   int         port_known; /* The port's position is given with the job. */
   int         same_system;  /* The job stays in the start system: nothing to route. */
   int         selected, route_len, autonav_enabled;
   int         arrived, landed;
   std::string pay_dialogue;
   int64_t     credits_before_pay, paid;
   std::string messages_after_pay;
   std::string hire_text;
   int64_t     fee_paid;
   int         hired;
   std::string wing_osd; /* Her objectives, the orders' keys among them. */
   std::string bought;
   int         bought_tonnes;
   int64_t     credits_at_takeoff;
   unsigned int wing, trader;
   int         wing_beside;
   int         attacked;
   std::string orders[3];  /* After hold, return, clear. */
   int         came_back;
   std::string order_messages;
   int         saved;
   int64_t     saved_credits;
   /* The second game. */
   int         second;
   std::string leaks;
   /* The credits. */
   int         crawl_sleeps, crawl_shot, back_at_menu;
   int         taps; /* Key taps while cycling targets. */
} road;

void next( int stage )
{
   game.stage  = stage;
   game.frames = 0;
}

/* Every line of the message log, joined. */
std::string messageLog( void )
{
   std::string s;
   for ( int i = 0; mesg_stack != NULL && i < MESG_SIZE; i++ )
      if ( mesg_stack[i].str != NULL && mesg_stack[i].str[0] != '\0' )
         s += std::string( mesg_stack[i].str ) + "\n";
   return s;
}

int knownSystems( void )
{
   int n = 0;
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      n += sys_isKnown( &systems_stack[i] ) != 0;
   return n;
}

int knownPlanets( void )
{
   int n = 0;
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      for ( int k = 0; k < array_size( systems_stack[i].planets ); k++ )
         n += planet_isKnown( systems_stack[i].planets[k] ) != 0;
   return n;
}

int runningMissions( void )
{
   int n = 0;
   for ( int i = 0; i < MISSION_MAX; i++ )
      n += player_missions[i] != NULL && player_missions[i]->id != 0;
   return n;
}

/* The text of the message dialogue on top, or "". */
std::string topMessage( void )
{
   Window       *top = game_topWindow();
   const Widget *t   = ( top != NULL && strcmp( top->name, "dlgMsg" ) == 0 )
                          ? window_getwgt( top->id, "txtMsg" )
                          : NULL;
   return ( t != NULL && t->dat.txt.text != NULL ) ? t->dat.txt.text : "";
}

/* The first freight contract the computer offers, or -1. */
int firstFreight( void )
{
   for ( int i = 0; i < mission_ncomputer; i++ )
      if ( mission_computer[i].data != NULL && strcmp( mission_computer[i].data->name, FREIGHT ) == 0 &&
           array_size( mission_computer[i].markers ) > 0 )
         return i;
   return -1;
}

/* The Autonav button of the star map is live. */
int autonavLive( void )
{
   const Widget *b = window_getwgt( window_get( "wdwStarMap" ), "btnAutonav" );
   return b != NULL && !b->dat.btn.disabled;
}

/* Targets the port with its key and asks to land, which autonav flies:
 * 1 once landed.  A dialogue shown as the ship lands (the pay) is read
 * first, into *told. */
int landByKey( const char *port, int frames, std::string *told )
{
   if ( landed ) {
      std::string msg = topMessage();
      if ( !msg.empty() && onBeat( frames, 1. / 3., 0. ) ) {
         /* Read as it opens, closed once it has been on the screen. */
         if ( told != NULL && told->empty() )
            *told = msg;
         else {
            if ( told != NULL && msg == *told )
               game_screenshot( "road_pay.png" );
            game_tap( SDLK_RETURN );
         }
         return 0;
      }
      return land_loaded && onBeat( frames, 1. / 3., 0. ) && !game_dismissDialogues();
   }
   int i = game_planetIndex( port );
   if ( i < 0 || !onBeat( frames, 1., 0.5 ) || game_dismissDialogues() )
      return 0;
   if ( player.p->nav_planet != i )
      game_tap( SDLK_p );
   else if ( !player_isFlag( PLAYER_AUTONAV ) && !pilot_isFlag( player.p, PILOT_LANDING ) )
      game_tap( SDLK_l );
   return 0;
}

/* What the second game holds of the first, one item a line ("" for nothing). */
std::string leftovers( void )
{
   std::string out;
   if ( player.p->credits != road.start_credits )
      out += "credits " + std::to_string( player.p->credits ) + "\n";
   if ( runningMissions() != road.start_missions )
      out += "missions " + std::to_string( runningMissions() ) + "\n";
   for ( const char *m : { FREIGHT, WINGMAN } )
      if ( runningMission( m ) != NULL )
         out += std::string( "mission " ) + m + "\n";
   if ( array_size( player.p->escorts ) > 0 )
      out += "escorts\n";
   if ( pilotNamed( WING_NAME ) != NULL )
      out += "the wingman\n";
   if ( array_size( player.p->commodities ) > 0 )
      out += "cargo\n";
   if ( knownSystems() != road.start_known )
      out += "known systems " + std::to_string( knownSystems() ) + "\n";
   if ( knownPlanets() != road.start_ports )
      out += "known ports " + std::to_string( knownPlanets() ) + "\n";
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      if ( sys_isFlag( &systems_stack[i], SYSTEM_MARKED ) )
         out += std::string( "marker on " ) + systems_stack[i].name + "\n";
   if ( array_size( map_path ) > 0 )
      out += "route\n";
   if ( messageLog().find( road.planet ) != std::string::npos )
      out += "old messages\n";
   return out;
}

/* The credits' crawl sleeps between its frames: the first game second
 * of it is looked at, and a crawl that never ends is stopped. */
void crawlSleep( void )
{
   road.crawl_sleeps++;
   if ( road.crawl_sleeps == 400 ) {
      game_screenshot( "road_credits.png" );
      road.crawl_shot = 1;
   }
   if ( road.crawl_sleeps > 40 * 600 )
      quit = 1;
}

void script( void )
{
   const int frames = game.frames;
   if ( getenv( "ROAD_TRACE" ) != NULL && onBeat( frames, 5., 0. ) && player.p != NULL ) {
      fprintf( stderr, "stage %d landed %d sys %s nav_planet %d autonav %d landing %d pos %.0f,%.0f top %s\n",
               game.stage, landed, cur_system ? cur_system->name : "-", player.p->nav_planet,
               player_isFlag( PLAYER_AUTONAV ) != 0, pilot_isFlag( player.p, PILOT_LANDING ) != 0,
               player.p->solid->pos.x, player.p->solid->pos.y,
               game_topWindow() ? game_topWindow()->name : "-" );
      fprintf( stderr, "%s", messageLog().c_str() );
      game_screenshot( "road_trace.png" );
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Roadie" ) ) {
         road.start_credits  = player.p->credits;
         road.start_known    = knownSystems();
         road.start_ports    = knownPlanets();
         road.start_missions = runningMissions();
         next( 1 );
      }
      break;
   case 1: /* The start port's mission computer. */
      if ( openComputer( START_PORT, frames ) ) {
         road.visits++;
         next( 2 );
      }
      break;
   case 2: { /* Read the offers; take the first freight contract. */
      unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
      if ( frames == game_seconds( 0.5 ) ) {
         game_screenshot( "road_jobs.png" );
         for ( int i = 0; i < mission_ncomputer; i++ ) {
            const Mission *m = &mission_computer[i];
            road.offers.push_back( std::string( m->title ? m->title : "" ) + " | " +
                                   ( m->reward ? m->reward : "" ) + " | " + ( m->desc ? m->desc : "" ) );
         }
      }
      if ( frames < game_seconds( 0.5 ) || !onBeat( frames, 0.25, 0. ) || game_dismissDialogues() )
         break;
      int i = firstFreight();
      if ( i < 0 ) {
         if ( road.visits >= 10 ) {
            game_fail( "no freight contract in %d visits", road.visits );
            break;
         }
         game_tap( SDLK_t );
         next( 3 );
         break;
      }
      if ( toolkit_getListPos( wid, "lstMission" ) != i ) {
         game_clickRow( wid, "lstMission", i );
         break;
      }
      const Mission *m = &mission_computer[i];
      road.title       = m->title;
      road.reward_text = m->reward;
      road.reward      = rewardCredits( m->reward );
      road.planet      = m->markers[0].planet;
      road.system      = systems_stack[m->markers[0].sys].name;
      game_clickWidget( wid, "btnAcceptMission" );
      next( 4 );
      break;
   }
   case 3: /* Took off to look again. */
      if ( frames > game_seconds( 1 ) && !landed )
         next( 1 );
      break;
   case 4: /* Accepted: off to deliver. */
      if ( frames < game_seconds( 0.5 ) || !onBeat( frames, 1. / 3., 0. ) || game_dismissDialogues() )
         break;
      road.taken      = runningMission( FREIGHT ) != NULL;
      road.port_known = planet_isKnown( planet_get( road.planet.c_str() ) ) != 0;
      if ( !road.taken ) {
         game_fail( "the freight contract was not taken" );
         break;
      }
      game_clickTab( land_wid, "tabLand", "Commodity" );
      next( 12 );
      break;
   case 5: /* In space: the star map. */
      if ( landed || toolkit_open || frames < game_seconds( 1 ) )
         break;
      if ( road.system == cur_system->name ) {
         road.same_system = 1;
         next( 9 );
      } else {
         game_tap( SDLK_m );
         next( 6 );
      }
      break;
   case 6: /* Click the destination. */
      if ( window_exists( "wdwStarMap" ) && frames > game_seconds( 0.5 ) ) {
         int x, y;
         game_mapPixel( system_get( road.system.c_str() ), &x, &y );
         game_click( x, y );
         next( 7 );
      } else if ( frames > game_seconds( 5 ) )
         game_fail( "no star map" );
      break;
   case 7: /* The route, and autonav along it. */
      if ( frames == game_seconds( 0.5 ) ) {
         road.selected        = map_selected == system_get( road.system.c_str() )->id;
         road.route_len       = array_size( map_path );
         road.autonav_enabled = autonavLive();
         game_screenshot( "road_map_route.png" );
         if ( !road.autonav_enabled ) {
            game_fail( "no autonav to %s", road.system.c_str() );
            break;
         }
         game_clickWidget( window_get( "wdwStarMap" ), "btnAutonav" );
         next( 8 );
      }
      break;
   case 8: /* Autonav flies the route. */
      if ( cur_system != NULL && road.system == cur_system->name &&
           !player_isFlag( PLAYER_AUTONAV ) && !pilot_isFlag( player.p, PILOT_HYPERSPACE ) ) {
         road.arrived = 1;
         next( 9 );
      } else if ( frames > game_seconds( 2 ) && !player_isFlag( PLAYER_AUTONAV ) &&
                  !pilot_isFlag( player.p, PILOT_HYPERSPACE ) && !toolkit_open )
         game_fail( "autonav stopped in %s", cur_system->name );
      else if ( frames > game_seconds( 600 ) )
         game_fail( "autonav never arrived" );
      break;
   case 9: /* Land at the port: the pay comes with the landing. */
      if ( frames == 1 ) {
         road.credits_before_pay = player.p->credits;
         road.arrived |= road.same_system;
      }
      if ( landByKey( road.planet.c_str(), frames, &road.pay_dialogue ) ) {
         road.landed             = 1;
         road.paid               = player.p->credits - road.credits_before_pay;
         road.messages_after_pay = messageLog();
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         next( 10 );
      } else if ( frames > game_seconds( 300 ) )
         game_fail( "never landed at %s", road.planet.c_str() );
      break;
   case 10: { /* The pilot for hire. */
      if ( frames < game_seconds( 0.5 ) )
         break;
      int r = barApproach( HIRE_NPC, frames );
      if ( r == 1 ) {
         road.fee_paid = player.p->credits;
         next( 11 );
      } else if ( r < 0 && frames > game_seconds( 2 ) )
         game_fail( "no pilot for hire in the bar" );
      break;
   }
   case 11: /* "... Deal?" Yes; then the confirmation. */
      if ( frames == game_seconds( 0.5 ) )
         game_tap( SDLK_y );
      else if ( frames == game_seconds( 1 ) ) {
         road.hire_text = topMessage();
         road.hired     = runningMission( WINGMAN ) != NULL;
         const OSD *osd = road.hired ? osd_get( runningMission( WINGMAN )->osd ) : NULL;
         for ( int i = 0; osd != NULL && i < array_size( osd->items ); i++ )
            road.wing_osd += std::string( osd->items[i] ) + "\n";
         road.fee_paid -= player.p->credits;
         game_tap( SDLK_RETURN );
      } else if ( frames == game_seconds( 1.5 ) ) {
         road.credits_at_takeoff = player.p->credits;
         game_tap( SDLK_t ); /* The take-off saves. */
         next( 13 );
      }
      break;
   case 12: { /* A little trade beside the crates: a lot of the first good. */
      unsigned int wid = land_getWid( LAND_WINDOW_COMMODITY );
      if ( frames == game_seconds( 0.5 ) ) {
         if ( array_size( land_planet->commodities ) == 0 ) {
            game_fail( "nothing to trade at %s", land_planet->name );
            break;
         }
         road.bought = land_planet->commodities[0]->name;
         game_selectTrade( wid, 0 );
      } else if ( frames == game_seconds( 1 ) )
         game_tap( SDLK_b );
      else if ( frames == game_seconds( 1.5 ) ) {
         road.bought_tonnes = pilot_cargoOwned( player.p, commodity_get( road.bought.c_str() ) );
         game_screenshot( "road_trade.png" );
         game_tap( SDLK_t );
         next( 5 );
      }
      break;
   }
   case 13: /* She comes off the pad with the player. */
      if ( landed || frames < game_seconds( 1 ) )
         break;
      road.wing = escort_named( WING_NAME );
      if ( road.wing != 0 && escort_distance( road.wing ) < 250. ) {
         road.wing_beside = 1;
         game_screenshot( "road_wingman.png" );
         road.trader = escort_heldTrader( 500. );
         next( 14 );
      } else if ( frames > game_seconds( 10 ) )
         game_fail( "no wingman beside the player after take-off" );
      break;
   case 14: /* Target the trader with the targeting key. */
      if ( !onBeat( frames, 0.5, 0. ) || frames == 0 )
         break;
      if ( player.p->target == road.trader ) {
         game_tap( SDLK_END ); /* Attack. */
         next( 15 );
      } else if ( road.taps++ < 30 )
         game_tap( SDLK_t );
      else
         game_fail( "the trader could not be targeted" );
      break;
   case 15:
      if ( escort_fighting( road.wing, road.trader ) ) {
         road.attacked = 1;
         game_screenshot( "road_wingman_attacks.png" );
         game_tap( SDLK_INSERT ); /* Hold. */
         next( 16 );
      } else if ( frames > game_seconds( 5 ) )
         game_fail( "the wingman did not attack" );
      break;
   case 16: /* An order is taken when the escort next thinks. */
      if ( frames == game_seconds( 2.5 ) ) {
         road.orders[0] = escort_order( road.wing );
         game_tap( SDLK_DELETE ); /* Return. */
      } else if ( frames > game_seconds( 2.5 ) && escort_order( road.wing ) == "return" &&
                  escort_distance( road.wing ) < 150. ) {
         road.orders[1] = escort_order( road.wing );
         road.came_back = 1;
         game_tap( SDLK_HOME ); /* Clear. */
         next( 17 );
      } else if ( frames > game_seconds( 30 ) )
         game_fail( "the wingman did not return" );
      break;
   case 17:
      if ( frames == game_seconds( 2.5 ) ) {
         road.orders[2]      = escort_order( road.wing );
         road.order_messages = messageLog();
         next( 18 );
      }
      break;
   case 18: /* Back to the title screen; the take-off's save is there. */
      if ( smallMenuKey( SDLK_x, frames ) )
         next( 19 );
      else if ( frames > game_seconds( 10 ) )
         game_fail( "no small menu" );
      break;
   case 19:
      if ( menu_isOpen( MENU_MAIN ) && frames > game_seconds( 0.5 ) ) {
         load_refresh();
         /* Newest first, each save before its backup. */
         for ( int i = 0; i < array_size( load_saves ) && !road.saved; i++ )
            if ( load_saves[i].player_name != NULL && strcmp( load_saves[i].player_name, "Roadie" ) == 0 ) {
               road.saved         = 1;
               road.saved_credits = load_saves[i].credits;
            }
         naming_step = 0;
         next( 20 );
      } else if ( frames > game_seconds( 10 ) )
         game_fail( "no title screen" );
      break;
   case 20: /* A second game, from nothing, looked at as the first was. */
      if ( !road.second && newPilot( "Second", frames ) ) {
         road.second = 1;
         game.frames = 0;
      } else if ( road.second && frames == game_seconds( 0.5 ) ) {
         road.leaks = leftovers();
         next( 21 );
      } else if ( frames > game_seconds( 20 ) )
         game_fail( "no second game" );
      break;
   case 21: /* Back to the title screen, and the credits. */
      if ( frames > game_seconds( 25 ) )
         game_fail( "no way back to the title screen" );
      else if ( !menu_isOpen( MENU_MAIN ) ) {
         smallMenuKey( SDLK_x, frames );
      } else if ( onBeat( frames, 1., 0. ) ) {
         road.crawl_sleeps = 0;
         game_sleepScript  = crawlSleep;
         game_tap( SDLK_c );
         next( 22 );
      }
      break;
   case 22: /* The crawl ran its own loop and gave the menu back. */
      game_sleepScript  = nullptr;
      if ( getenv( "ROAD_TRACE" ) != NULL )
         fprintf( stderr, "road: %.0f s of game time, the crawl %d sleeps\n", game_time(),
                  road.crawl_sleeps );
      road.back_at_menu = menu_isOpen( MENU_MAIN ) && !landed;
      quit              = 1;
      break;
   default:
      quit = 1;
   }
}

/* Lines of the log that warn, but for the sound device's. */
std::string warnings( const std::string &log )
{
   std::string out;
   size_t      at = 0;
   while ( at < log.size() ) {
      size_t      end  = log.find( '\n', at );
      std::string line = log.substr( at, end == std::string::npos ? std::string::npos : end - at );
      at               = ( end == std::string::npos ) ? log.size() : end + 1;
      std::string lower = line;
      for ( char &c : lower )
         c = (char)tolower( (unsigned char)c );
      if ( ( lower.find( "warning" ) != std::string::npos || lower.find( "error" ) != std::string::npos ) &&
           line.find( NO_SOUND ) == std::string::npos )
         out += line + "\n";
   }
   return out;
}

/* The old words for money and mass, where a text uses them. */
std::string oldUnits( const std::string &text )
{
   std::string out;
   for ( const char *w : OLD_UNITS )
      if ( text.find( w ) != std::string::npos )
         out += std::string( w ) + " in: " + text + "\n";
   return out;
}

TEST( GameRoad, ANewPilotsRoadFromNewGameToTheCredits )
{
   GameFrameStep step( 3 ); /* Flights by autonav between the port visits. */
   road        = Road{};
   naming_step = 0;
   game.limit  = game_seconds( 1500 );
   LogCapture log;
   game_run( script );
   std::string all = log.out() + log.err();
   EXPECT_STREQ( game_failure(), "" ) << "stuck in stage " << game.stage;

   /* The jobs and the freight contract. */
   EXPECT_FALSE( road.offers.empty() );
   for ( const std::string &o : road.offers )
      EXPECT_EQ( oldUnits( o ), "" );
   ASSERT_TRUE( road.taken ) << "stage " << game.stage;
   EXPECT_TRUE( road.port_known ) << road.planet;
   EXPECT_NE( road.title.find( "\u00a0kt" ), std::string::npos ) << road.title;
   EXPECT_NE( road.reward_text.find( "\u00a0k\u00a2" ), std::string::npos ) << road.reward_text;
   if ( !road.same_system ) {
      EXPECT_TRUE( road.selected );
      EXPECT_GE( road.route_len, 1 );
      EXPECT_TRUE( road.autonav_enabled ) << "the route to " << road.system << " is greyed";
   }
   EXPECT_TRUE( road.arrived );

   /* Paid on landing, and told so in the screens' words. */
   ASSERT_TRUE( road.landed ) << "stage " << game.stage;
   EXPECT_EQ( road.paid, road.reward );
   EXPECT_NE( road.pay_dialogue.find( road.reward_text ), std::string::npos ) << road.pay_dialogue;
   EXPECT_NE( road.pay_dialogue.find( road.planet ), std::string::npos ) << road.pay_dialogue;
   EXPECT_EQ( oldUnits( road.pay_dialogue ), "" );
   EXPECT_NE( road.messages_after_pay.find( road.reward_text ), std::string::npos ) << road.messages_after_pay;
   EXPECT_EQ( oldUnits( road.messages_after_pay ), "" );

   /* The wingman, a little trade and the save. */
   EXPECT_TRUE( road.hired );
   EXPECT_EQ( road.fee_paid, FEE );
   EXPECT_NE( road.hire_text.find( "12\u00a0k\u00a2" ), std::string::npos ) << road.hire_text;
   /* A key's name before its order reads as an order of its own ("End attack"). */
   EXPECT_NE( road.wing_osd.find( "attack (End), hold (Insert), return (Delete), clear (Home)" ),
              std::string::npos ) << road.wing_osd;
   EXPECT_GT( road.bought_tonnes, 0 ) << road.bought;
   EXPECT_TRUE( road.wing_beside );
   EXPECT_TRUE( road.attacked ) << "attack";
   EXPECT_EQ( road.orders[0], "hold" );
   EXPECT_EQ( road.orders[1], "return" );
   EXPECT_TRUE( road.came_back );
   EXPECT_EQ( road.orders[2], "" ) << "clear";
   for ( const char *told : { "Attacking", "Holding formation", "Returning to ship", "Clearing orders" } )
      EXPECT_NE( road.order_messages.find( told ), std::string::npos ) << told;
   EXPECT_EQ( oldUnits( road.order_messages ), "" );
   EXPECT_TRUE( road.saved );
   EXPECT_EQ( road.saved_credits, road.credits_at_takeoff );

   /* The second game, and the credits. */
   EXPECT_TRUE( road.second ) << "stage " << game.stage;
   EXPECT_EQ( road.leaks, "" );
   EXPECT_TRUE( road.crawl_shot );
   EXPECT_LT( road.crawl_sleeps, 40 * 600 ) << "the credits never ended";
   EXPECT_TRUE( road.back_at_menu );

   /* Nothing went wrong on the way. */
   EXPECT_EQ( warnings( all ), "" );
}

} // namespace
