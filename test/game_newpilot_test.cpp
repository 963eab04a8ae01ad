/*
 * What a new pilot meets in the first hour, played through the real engine
 * with injected input: fast typing into the shops' filter boxes, the star
 * map's find box and the console keeps every letter; the jobs offered at
 * the start lead somewhere the star map can route to; and a pilot for hire
 * in the start port's bar flies at the player's wing, takes the four escort
 * orders by key and comes along through a jump.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "ai.h"
#include "array.h"
#include "escort_fixture.h"
#include "faction.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "land.h"
#include "land_missions.h"
#include "map.h"
#include "mission.h"
#include "npc.h"
#include "pilot.h"
#include "player.h"
#include "qlua.h"
#include "qorv.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const START_PORT = "Tessaly Prime";

void next( int stage )
{
   game.stage  = stage;
   game.frames = 0;
}

/* Types text as a quick typist does: every key's press, its character and
 * its release reach the game within one frame. */
void typeFast( const char *text )
{
   for ( const char *c = text; *c != '\0'; c++ ) {
      int           upper = isupper( (unsigned char)*c );
      SDL_Keycode   key   = ( *c == ' ' ) ? SDLK_SPACE : (SDL_Keycode)tolower( (unsigned char)*c );
      const char    s[2]  = { *c, '\0' };
      if ( upper )
         game_key( SDLK_LSHIFT, 1 );
      game_key( key, 1 );
      game_text( s );
      game_key( key, 0 );
      if ( upper )
         game_key( SDLK_LSHIFT, 0 );
   }
}

/* ---------------------------------------------------------------- typing */

/* A box a player types into, where it lives, and what was typed into it:
 * first a word typed in one frame into the box clicked a frame before,
 * then a word typed in the very frame the box is clicked again. */
struct Box {
   const char *where;
   const char *typed, *typedOnClick;
   std::string shown, shownOnClick; /* The box's text once the typing was handled. */
};

struct Typing {
   Box boxes[4] = {
      { "outfitter's filter", "Spark Repeater", "Prospector", "", "" },
      { "equipment's filter", "Prospector Scanner", "Spark", "", "" },
      { "star map's find", "Vashti Drift", "Tessaly", "", "" },
      { "console's", "local answer", "player name", "", "" },
   };
   int outfitCells; /* Outfits the outfitter lists for "Spark Repeater". */
} typing;

/* The text of an input box of a window, or "(none)". */
std::string inputText( unsigned int wid, const char *name )
{
   const char *s = ( wid != 0 ) ? window_getInput( wid, name ) : NULL;
   return ( s != NULL ) ? s : "(none)";
}

/* Empties a box as a player does, with Backspace. */
void erase( const std::string &text )
{
   for ( size_t i = 0; i < text.size(); i++ )
      game_tap( SDLK_BACKSPACE );
}

/* Plays both typings into a box and reads it back after each: 1 once done. */
int typeInto( unsigned int wid, const char *name, Box *box, int frames )
{
   if ( frames == game_seconds( 1. / 3. ) )
      game_clickWidget( wid, name );
   else if ( frames == game_seconds( 0.5 ) )
      typeFast( box->typed );
   else if ( frames == game_seconds( 1. ) ) {
      box->shown = inputText( wid, name );
      erase( box->shown );
   } else if ( frames == game_seconds( 1.5 ) ) {
      game_clickWidget( wid, name );
      typeFast( box->typedOnClick );
   } else if ( frames == game_seconds( 2. ) ) {
      box->shownOnClick = inputText( wid, name );
      erase( box->shownOnClick );
      return 1;
   }
   return 0;
}

void typingScript( void )
{
   const int    frames = game.frames;
   unsigned int owid   = land_getWid( LAND_WINDOW_OUTFITS );
   unsigned int ewid   = land_getWid( LAND_WINDOW_EQUIPMENT );
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Typist" ) )
         game_nextStage();
      break;
   case 1:
      if ( frames > game_seconds( 0.5 ) && game_landAt( START_PORT, frames ) && land_loaded &&
           frames % game_seconds( 1. / 3. ) == 0 && !game_dismissDialogues() ) {
         game_clickTab( land_wid, "tabLand", "Outfits" );
         game_nextStage();
      }
      break;
   case 2:
      if ( frames == game_seconds( 0.75 ) ) {
         /* Read before the box is emptied for the second word. */
         const Widget *iar = window_getwgt( owid, "iarOutfits" );
         typing.outfitCells = ( iar != NULL ) ? iar->dat.iar.ncells : -1;
      }
      if ( typeInto( owid, "inpFilterOutfits", &typing.boxes[0], frames ) ) {
         game_clickTab( land_wid, "tabLand", "Equipment" );
         game_nextStage();
      }
      break;
   case 3:
      if ( typeInto( ewid, "inpFilterOutfits", &typing.boxes[1], frames ) ) {
         game_clickWidget( ewid, "btnCloseEquipment" );
         game_nextStage();
      }
      break;
   case 4: /* In space: the star map, then its find window. */
      if ( frames == game_seconds( 1. ) && !landed )
         game_tap( SDLK_m );
      else if ( frames == game_seconds( 1.5 ) && window_exists( "wdwStarMap" ) ) {
         game_tap( SDLK_f );
         game_nextStage();
      }
      break;
   case 5:
      if ( typeInto( window_get( "wdwFind" ), "inpSearch", &typing.boxes[2], frames ) ) {
         game_tap( SDLK_ESCAPE ); /* The find window, */
         game_tap( SDLK_ESCAPE ); /* then the map. */
         game_nextStage();
      }
      break;
   case 6:
      if ( frames == game_seconds( 0.5 ) && !toolkit_open ) {
         game_tap( SDLK_F2 );
         game_nextStage();
      }
      break;
   case 7:
      if ( typeInto( window_get( "wdwLuaConsole" ), "inpInput", &typing.boxes[3], frames ) )
         quit = 1;
      break;
   default:
      quit = 1;
   }
}

/* A quick typist's every letter reaches each box a player types into. */
TEST( GameNewPilot, FastTypingIntoEveryBoxKeepsEveryLetter )
{
   typing = Typing{};
   game_run( typingScript );
   for ( const Box &b : typing.boxes ) {
      EXPECT_EQ( b.shown, b.typed ) << "in the " << b.where << " box";
      EXPECT_EQ( b.shownOnClick, b.typedOnClick ) << "in the " << b.where << " box, clicked and typed at once";
   }
   EXPECT_GE( typing.outfitCells, 1 ) << "the outfitter lists nothing for the gun";
}

/* ------------------------------------------------------ routable offers */

struct Offers {
   int                      rounds;
   int                      jobs;    /* Offers that name a place. */
   std::vector<std::string> unrouted; /* "title -> system" of each offer the map cannot route. */
} offers;

/* Whether the star map can route from the current system to that one. */
bool routable( int sys )
{
   if ( sys == cur_system->id )
      return true;
   StarSystem **route = map_getJumpPath( cur_system->name, systems_stack[sys].name, 0, 0, NULL );
   bool         ok    = route != NULL;
   array_free( route );
   return ok;
}

void offersScript( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Newcomer" ) )
         game_nextStage();
      break;
   case 1: /* Landed at the start port, the computer draws its offers many times. */
      if ( frames > game_seconds( 0.5 ) && game_landAt( START_PORT, frames ) && land_loaded &&
           frames % game_seconds( 1. / 3. ) == 0 && !game_dismissDialogues() ) {
         for ( offers.rounds = 0; offers.rounds < 40; offers.rounds++ ) {
            int      n    = 0;
            Mission *list = missions_genList( &n, land_planet->faction, land_planet->name,
                                              cur_system->name, MIS_AVAIL_COMPUTER );
            for ( int i = 0; i < n; i++ ) {
               offers.jobs += array_size( list[i].markers ) > 0;
               for ( int k = 0; k < array_size( list[i].markers ); k++ )
                  if ( !routable( list[i].markers[k].sys ) )
                     offers.unrouted.push_back( std::string( list[i].title ) + " -> " +
                                                systems_stack[list[i].markers[k].sys].name );
               mission_cleanup( &list[i] );
            }
            free( list );
         }
         quit = 1;
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameNewPilot, JobsOfferedAtTheStartLeadWhereTheMapCanRoute )
{
   offers = Offers{};
   game_run( offersScript );
   EXPECT_EQ( offers.rounds, 40 );
   EXPECT_GT( offers.jobs, 40 ) << "the start port offers hardly any work";
   std::string all;
   for ( const std::string &s : offers.unrouted )
      all += "\n   " + s;
   EXPECT_TRUE( offers.unrouted.empty() ) << offers.unrouted.size() << " offers:" << all;
}

/* --------------------------------------------------------- the wingman */

const char *const WINGMAN   = "Wingman for Hire";
const char *const HIRE_NPC  = "Pilot for Hire";
const char *const WING_NAME = "Tamsin Orrel";
constexpr int64_t FEE       = 12000;

struct Wing {
   int          landings;
   int64_t      credits_before, credits_after;
   int          accepted;
   std::string  confirmation; /* The dialogue after the hire. */
   unsigned int wing, trader;
   int          escorting;      /* Out in space, at the player's wing. */
   int          attacked;       /* e_attack: went for the player's target. */
   std::string  orders[3];      /* mem.order after hold, return, clear. */
   int          cameAlongside;  /* Back alongside on the return order. */
   int          joinedAfterJump;
   std::string  failedAt;
} wing;

/* The hired wingman in this system, flying as the player's escort: its id or 0. */
unsigned int wingman( void )
{
   Pilot *p = pilotNamed( WING_NAME );
   if ( p == NULL || p->parent != PLAYER_ID )
      return 0;
   for ( int i = 0; i < array_size( player.p->escorts ); i++ )
      if ( player.p->escorts[i].id == p->id )
         return p->id;
   return 0;
}

double distanceToPlayer( unsigned int id )
{
   Pilot *p = pilot_get( id );
   return ( p == NULL ) ? 1e9
                        : hypot( p->solid->pos.x - player.p->solid->pos.x,
                                 p->solid->pos.y - player.p->solid->pos.y );
}

void failAt( const char *where )
{
   wing.failedAt = where;
   quit          = 1;
}

void wingScript( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Leader" ) ) {
         game.limit = game_seconds( 200 );
         next( 1 );
      }
      break;
   case 1: /* Into the start port's bar. */
      if ( frames > game_seconds( 0.5 ) && game_landAt( START_PORT, frames ) && land_loaded &&
           frames % game_seconds( 1. / 3. ) == 0 && !game_dismissDialogues() ) {
         wing.landings++;
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         next( 2 );
      }
      break;
   case 2: {
      if ( frames < game_seconds( 1. / 3. ) )
         break;
      int r = barApproach( HIRE_NPC, frames );
      if ( r == 1 ) {
         wing.credits_before = player.p->credits;
         next( 3 );
      } else if ( r < 0 && frames > game_seconds( 1 ) )
         failAt( "no pilot for hire in the bar" );
      break;
   }
   case 3: /* "... Deal?" Yes; then the confirmation. */
      if ( frames == game_seconds( 1. / 3. ) ) {
         game_screenshot( "newpilot_hire_offer.png" );
         game_tap( SDLK_y );
      } else if ( frames == game_seconds( 5. / 6. ) ) {
         Window       *top = game_topWindow();
         const Widget *t   = ( top != NULL ) ? window_getwgt( top->id, "txtMsg" ) : NULL;
         wing.confirmation = ( t != NULL && t->dat.txt.text != NULL ) ? t->dat.txt.text : "";
         game_screenshot( "newpilot_hired.png" );
         wing.accepted      = runningMission( WINGMAN ) != NULL;
         wing.credits_after = player.p->credits;
         game_tap( SDLK_RETURN );
      } else if ( frames == game_seconds( 1.25 ) ) {
         game_tap( SDLK_t );
         next( 4 );
      }
      break;
   case 4: /* She comes off the pad with the player. */
      if ( landed || frames < game_seconds( 1 ) )
         break;
      wing.wing = wingman();
      if ( wing.wing != 0 ) {
         wing.escorting = 1;
         space_spawn    = 0;
         /* A trader to point her at, which she leaves alone unasked. */
         Vec2 pos, vel;
         vect_cset( &pos, player.p->solid->pos.x + 600., player.p->solid->pos.y );
         vect_cset( &vel, 0., 0. );
         char flags[PILOT_FLAGS_MAX] = {};
         flags[PILOT_INVINCIBLE]     = 1;
         wing.trader = pilot_create( ship_get( "Packrat" ), NULL, faction_get( "Free Traders" ),
                                     NULL, 0., &pos, &vel, flags, 0, -1 );
         pilot_setFlag( pilot_get( wing.trader ), PILOT_MANUAL_CONTROL );
         pilot_setFlag( player.p, PILOT_INVINCIBLE );
         next( 5 );
      } else if ( frames > game_seconds( 5 ) )
         failAt( "no wingman after take-off" );
      break;
   case 5: /* Attack the player's target. */
      if ( frames == 1 )
         pilot_setTarget( player.p, wing.trader );
      else if ( frames == game_seconds( 1 ) )
         game_tap( SDLK_END );
      else if ( frames > game_seconds( 1 ) && escort_fighting( wing.wing, wing.trader ) ) {
         wing.attacked = 1;
         game_screenshot( "newpilot_wingman_attacks.png" );
         game_tap( SDLK_INSERT ); /* Hold. */
         next( 6 );
      } else if ( frames > game_seconds( 5 ) )
         failAt( "attack" );
      break;
   case 6: /* An order is taken when the escort next thinks, within a second or two. */
      if ( frames == game_seconds( 2.5 ) ) {
         wing.orders[0] = escort_order( wing.wing );
         pilot_setTarget( player.p, PLAYER_ID );
         game_tap( SDLK_DELETE ); /* Return. */
      } else if ( frames > game_seconds( 2.5 ) && escort_order( wing.wing ) == "return" &&
                  distanceToPlayer( wing.wing ) < 150. ) {
         wing.orders[1]     = escort_order( wing.wing );
         wing.cameAlongside = 1;
         game_tap( SDLK_HOME ); /* Clear. */
         next( 7 );
      } else if ( frames > game_seconds( 25 ) )
         failAt( "return" );
      break;
   case 7:
      if ( frames == game_seconds( 2.5 ) ) {
         wing.orders[2] = escort_order( wing.wing );
         teleportTo( "Morrow" );
         next( 8 );
      }
      break;
   case 8: /* Through the jump, she comes along. */
      if ( frames < game_seconds( 1 ) )
         break;
      if ( cur_system != NULL && strcmp( cur_system->name, "Morrow" ) == 0 && wingman() != 0 ) {
         wing.joinedAfterJump = 1;
         quit                 = 1;
      } else if ( frames > game_seconds( 5 ) )
         failAt( "no wingman after the jump" );
      break;
   default:
      quit = 1;
   }
}

TEST( GameNewPilot, APilotForHireFliesAtTheWingAndTakesTheEscortOrders )
{
   wing = Wing{};
   game_run( wingScript );
   EXPECT_EQ( wing.failedAt, "" ) << "stuck in stage " << game.stage;
   EXPECT_TRUE( wing.accepted );
   EXPECT_EQ( wing.credits_before - wing.credits_after, FEE );
   EXPECT_NE( wing.confirmation.find( "You pay 12\u00a0k\u00a2" ), std::string::npos )
      << wing.confirmation;
   EXPECT_TRUE( wing.escorting );
   EXPECT_TRUE( wing.attacked ) << "e_attack";
   EXPECT_EQ( wing.orders[0], "hold" );
   EXPECT_EQ( wing.orders[1], "return" );
   EXPECT_TRUE( wing.cameAlongside );
   EXPECT_EQ( wing.orders[2], "" ) << "e_clear";
   EXPECT_TRUE( wing.joinedAfterJump );
}

} // namespace
