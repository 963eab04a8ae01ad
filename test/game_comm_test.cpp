/*
 * The whole game on the channel: after a New Game played through injected
 * keys, a raider of the pack closes in on the player.  The player targets
 * and hails it, pays its toll with the window's Bribe button, and the raider
 * leaves the player alone.  Then a trader is hailed and asked for fuel; it
 * flies over, docks and the fuel arrives.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "ai.h"
#include "array.h"
#include "faction.h"
#include "game_harness.h"
#include "pilot.h"
#include "pilot_ew.h"
#include "player.h"
#include "qlua.h"
#include "qorv.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

struct Seen {
   unsigned int raider, trader;
   double       price;          /* The raider's toll. */
   double       raiderStanding; /* The player's, as a new game begins. */
   int64_t      creditsBefore, creditsAfter;
   std::string  standing;       /* What the window said of the raider. */
   std::string  offer, thanks;  /* The raider's prompt and its word once paid. */
   int          bribed;         /* The window reopened on a pacified raider. */
   int          stayedPeaceful; /* Still not hostile nor after the player later. */
   std::string  threat, greeting; /* What each said on being hailed, and what it meant to. */
   std::string  threatMeant, greetingMeant;
   std::string  fuelOffer, fuelPaid;
   int          docked;         /* The trader was seen handing fuel over. */
   double       fuelBefore, fuelAfter;
} seen;

/* mem[key] of a pilot's AI as text ("" when absent) or as a number (-1). */
std::string mem_text( const Pilot *p, const char *key )
{
   qlua_getenv( p->ai->env, "__mem" );
   lua_rawgeti( qorvL, -1, p->id );
   lua_getfield( qorvL, -1, key );
   std::string s = lua_isstring( qorvL, -1 ) ? lua_tostring( qorvL, -1 ) : "";
   lua_pop( qorvL, 3 );
   return s;
}
double mem_number( const Pilot *p, const char *key )
{
   std::string s = mem_text( p, key );
   return s.empty() ? -1. : atof( s.c_str() );
}

unsigned int spawn( const char *ship, const char *faction, double dx, double dy )
{
   Vec2 pos, vel;
   vect_cset( &pos, player.p->solid->pos.x + dx, player.p->solid->pos.y + dy );
   vect_cset( &vel, 0., 0. );
   char flags[PILOT_FLAGS_MAX] = {};
   return pilot_create( ship_get( ship ), NULL, faction_get( faction ), NULL, M_PI, &pos, &vel,
                        flags, 0, -1 );
}

/* A raider in the mood to take money: some never do, so ask again until one does. */
unsigned int spawn_bribable_raider( void )
{
   for ( int i = 0; i < 100; i++ ) {
      unsigned int id = spawn( "Kestrel", "Drift Raiders", 350., 0. );
      Pilot       *p  = pilot_get( id );
      if ( p != NULL && mem_number( p, "bribe" ) > 0. )
         return id;
      if ( p != NULL )
         pilot_delete( p );
   }
   return 0;
}

/* Text of a text widget, or "". */
std::string text_of( unsigned int wid, const char *name )
{
   Widget *w = window_getwgt( wid, name );
   return ( w != NULL && w->type == WIDGET_TEXT && w->dat.txt.text != NULL ) ? w->dat.txt.text
                                                                               : "";
}

/* Clicks the middle of a widget of a window, as the mouse would. */
void click_widget( unsigned int wid, const char *name )
{
   Window *wdw = window_wget( wid );
   Widget *w   = window_getwgt( wid, name );
   if ( wdw == NULL || w == NULL )
      return;
   game_click( wdw->x + w->x + w->w / 2, 720 - ( wdw->y + w->y + w->h / 2 ) );
}

/* The open window of that name once it has been up a few frames; 0 before. */
unsigned int shown( const char *name )
{
   unsigned int wid = window_get( name );
   return ( wid != 0 && game.frames > game_seconds( 1. / 6. ) ) ? wid : 0;
}

/* What a pilot has just said over the channel, and its line under key. */
void said( unsigned int id, const char *key, std::string *speech, std::string *line )
{
   Pilot *p = pilot_get( id );
   if ( p == NULL )
      return;
   *speech = ( p->comm_msg != NULL ) ? p->comm_msg : "";
   *line   = mem_text( p, key );
}

void fail( void )
{
   quit = 1;
}

void script( void )
{
   const int frames = game.frames;
   unsigned int wid;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Ada" ) )
         game_nextStage();
      break;
   case 1: /* The scene: the player alone, and a raider coming. */
      if ( player.p != NULL && !toolkit_open && frames > game_seconds( 0.5 ) ) {
         space_spawn = 0;
         for ( int i = 0; i < array_size( pilot_stack ); i++ )
            if ( pilot_stack[i] != player.p )
               pilot_delete( pilot_stack[i] );
         seen.raider = spawn_bribable_raider();
         if ( seen.raider == 0 ) {
            fail();
            break;
         }
         seen.price         = mem_number( pilot_get( seen.raider ), "bribe" );
         seen.raiderStanding = faction_getPlayer( faction_get( "Drift Raiders" ) );
         seen.creditsBefore = player.p->credits;
         game_nextStage();
      }
      break;
   case 2: /* Target the nearest hostile, then hail it. */
      if ( frames == game_seconds( 1. / 12. ) )
         game_tap( SDLK_r );
      if ( frames > game_seconds( 1. / 6. ) && player.p->target == seen.raider ) {
         game_tap( SDLK_y );
         game_nextStage();
      } else if ( frames > game_seconds( 2 ) )
         fail();
      break;
   case 3:
      if ( ( wid = shown( "wdwComm" ) ) != 0 ) {
         if ( !widget_exists( wid, "btnBribe" ) ) {
            fail();
            break;
         }
         seen.standing = text_of( wid, "txtStanding" );
         said( seen.raider, "comm_threat", &seen.threat, &seen.threatMeant );
         game_screenshot( "comm_raider.png" );
         click_widget( wid, "btnBribe" );
         game_nextStage();
      } else if ( frames > game_seconds( 2 ) )
         fail();
      break;
   case 4: /* "Pay ...?" */
      if ( ( wid = shown( "dlgYesNo" ) ) != 0 ) {
         seen.offer = text_of( wid, "txtYesNo" );
         game_screenshot( "comm_bribe_offer.png" );
         game_tap( SDLK_y );
         game_nextStage();
      } else if ( frames > game_seconds( 2 ) )
         fail();
      break;
   case 5:
      if ( ( wid = shown( "dlgMsg" ) ) != 0 ) {
         seen.thanks = text_of( wid, "txtMsg" );
         click_widget( wid, "btnOK" );
         game_nextStage();
      } else if ( frames > game_seconds( 2 ) )
         fail();
      break;
   case 6: /* The channel reopens on a raider that no longer wants a fight. */
      if ( ( wid = shown( "wdwComm" ) ) != 0 ) {
         Pilot *r            = pilot_get( seen.raider );
         seen.bribed         = r != NULL && !pilot_isHostile( r ) &&
                       !widget_exists( wid, "btnBribe" );
         seen.creditsAfter   = player.p->credits;
         game_screenshot( "comm_bribed.png" );
         game_tap( SDLK_c );
         game_nextStage();
      } else if ( frames > game_seconds( 2 ) )
         fail();
      break;
   case 7: { /* Some seconds later it still leaves the player be. */
      Pilot *r = pilot_get( seen.raider );
      if ( r == NULL || pilot_isHostile( r ) || r->target == PLAYER_ID ) {
         fail();
         break;
      }
      if ( frames > game_seconds( 5 ) ) {
         seen.stayedPeaceful = 1;
         /* A trader passes close by; the player has run dry. */
         seen.trader       = spawn( "Packrat", "Free Traders", -120., 0. );
         player.p->fuel    = 0.;
         seen.fuelBefore   = 0.;
         game_nextStage();
      }
      break;
   }
   case 8: /* Step the target on to the trader, and hail it. */
      if ( frames % game_seconds( 0.5 ) == game_seconds( 1. / 12. ) && player.p->target != seen.trader )
         game_tap( SDLK_t );
      if ( frames > game_seconds( 1. / 6. ) && player.p->target == seen.trader ) {
         game_tap( SDLK_y );
         game_nextStage();
      } else if ( frames > game_seconds( 5 ) )
         fail();
      break;
   case 9:
      if ( ( wid = shown( "wdwComm" ) ) != 0 ) {
         if ( !widget_exists( wid, "btnRequest" ) ) {
            fail();
            break;
         }
         game_screenshot( "comm_trader.png" );
         said( seen.trader, "comm_greet", &seen.greeting, &seen.greetingMeant );
         game_tap( SDLK_r );
         game_nextStage();
      } else if ( frames > game_seconds( 2 ) )
         fail();
      break;
   case 10: /* "Pay ... for 100 kL of fuel?" */
      if ( ( wid = shown( "dlgYesNo" ) ) != 0 ) {
         seen.fuelOffer = text_of( wid, "txtYesNo" );
         game_screenshot( "comm_fuel_offer.png" );
         click_widget( wid, "btnYes" );
         game_nextStage();
      } else if ( frames > game_seconds( 2 ) )
         fail();
      break;
   case 11:
      if ( ( wid = shown( "dlgMsg" ) ) != 0 ) {
         seen.fuelPaid = text_of( wid, "txtMsg" );
         click_widget( wid, "btnOK" );
         game_nextStage();
      } else if ( frames > game_seconds( 2 ) )
         fail();
      break;
   case 12:
      if ( ( wid = shown( "wdwComm" ) ) != 0 ) {
         game_tap( SDLK_c );
         game_nextStage();
      } else if ( frames > game_seconds( 2 ) )
         fail();
      break;
   case 13: { /* The trader comes alongside and hands the fuel over. */
      Pilot *t = pilot_get( seen.trader );
      if ( t != NULL && pilot_isFlag( t, PILOT_REFUELBOARDING ) && !seen.docked ) {
         seen.docked = 1;
         game_screenshot( "comm_refuelling.png" );
      }
      if ( player.p->fuel > seen.fuelBefore ) {
         seen.fuelAfter = player.p->fuel;
         quit           = 1;
      } else if ( frames > game_seconds( 120 ) )
         fail();
      break;
   }
   }
}

} // namespace

TEST( GameComm, BribeARaiderAndBuyFuelFromATrader )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   GameFrameStep step( 2 ); /* Flights to a raider and a trader. */
   game.limit = game_seconds( 300 );
   game_run( script );

   /* A new game starts from the pack's standings: the Drift wants the player's hide. */
   EXPECT_EQ( seen.raiderStanding, -30. );
   ASSERT_GE( game.stage, 7 ) << "stuck at stage " << game.stage;
   EXPECT_GT( seen.price, 0. );
   EXPECT_FALSE( seen.standing.empty() );
   EXPECT_NE( seen.offer.find( "Pay " ), std::string::npos ) << seen.offer;
   EXPECT_FALSE( seen.thanks.empty() );
   EXPECT_TRUE( seen.bribed );
   EXPECT_EQ( seen.creditsAfter, seen.creditsBefore - (int64_t)seen.price );
   EXPECT_TRUE( seen.stayedPeaceful );
   /* Hailed, the raider threatened and the trader greeted, each in its own words. */
   EXPECT_FALSE( seen.threatMeant.empty() );
   EXPECT_EQ( seen.threat, seen.threatMeant );
   ASSERT_EQ( game.stage, 13 ) << "stuck at stage " << game.stage;
   EXPECT_FALSE( seen.greetingMeant.empty() );
   EXPECT_EQ( seen.greeting, seen.greetingMeant );
   EXPECT_NE( seen.fuelOffer.find( "kL of fuel?" ), std::string::npos ) << seen.fuelOffer;
   EXPECT_FALSE( seen.fuelPaid.empty() );
   EXPECT_TRUE( seen.docked );
   EXPECT_EQ( seen.fuelAfter, 100. ); /* one jump of the player's Skiff */
}
