/*
 * Escort orders in the whole game: after a New Game played through injected
 * keys, the player's ship carries a fighter bay with one Gnat out, and has
 * hired a second Gnat.  A neutral trader and a hostile raider wait nearby.
 * By key the player orders both to attack the trader (which they leave
 * alone unasked), to hold formation (they then ignore the raider the player
 * targets), to clear orders (they go for the raider again) and to return (the
 * fighter docks into its bay, the hired ship comes alongside).  Then the
 * hired escort is hailed and given its orders through the channel.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "ai.h"
#include "array.h"
#include "escort.h"
#include "escort_fixture.h"
#include "faction.h"
#include "game_harness.h"
#include "game_ui.h"
#include "outfit.h"
#include "pilot.h"
#include "pilot_outfit.h"
#include "player.h"
#include "qlua.h"
#include "qorv.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

int framesOf( double seconds )
{
   return (int)ceil( seconds / GAME_FRAME );
}

struct Seen {
   unsigned int fighter, hired, trader, raider;
   int          bay; /* Index of the hangar among the player's outfits. */
   int          unaskedAttack;   /* An escort went for the neutral trader unasked. */
   int          attacked;        /* Both fought the trader once ordered. */
   int          heldOff;         /* Holding, neither went for the raider. */
   int          held;            /* Both holding formation. */
   int          cleared;         /* Cleared, both went for the raider. */
   int          docked;          /* The fighter is back in its bay. */
   int          hiredAlongside;  /* The hired escort came back to the player. */
   std::string  commOrders[3];   /* mem.order after each order by channel. */
   std::string  failedAt;
} seen;

unsigned int spawn( const char *ship, const char *faction, double dx, double dy )
{
   Vec2 pos, vel;
   vect_cset( &pos, player.p->solid->pos.x + dx, player.p->solid->pos.y + dy );
   vect_cset( &vel, 0., 0. );
   char flags[PILOT_FLAGS_MAX] = {};
   flags[PILOT_INVINCIBLE]     = 1;
   unsigned int id = pilot_create( ship_get( ship ), NULL, faction_get( faction ), NULL, 0.,
                                   &pos, &vel, flags, 0, -1 );
   /* Scenery: under scripted control with no orders it stays where it is. */
   pilot_setFlag( pilot_get( id ), PILOT_MANUAL_CONTROL );
   return id;
}

/* Swaps the player's first weapon for a Gnat hangar and sends one fighter out of it. */
void fitHangar( void )
{
   Pilot *p = player.p;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      if ( s->sslot == NULL || s->sslot->slot.type != OUTFIT_SLOT_WEAPON )
         continue;
      if ( s->outfit != NULL )
         pilot_rmOutfitRaw( p, s );
      pilot_addOutfitRaw( p, outfit_get( "Gnat Hangar" ), s );
      pilot_calcStats( p );
      seen.bay = i;
      break;
   }
   Vec2 pos, vel;
   vect_cset( &pos, p->solid->pos.x + 150., p->solid->pos.y );
   vect_cset( &vel, 0., 0. );
   seen.fighter = escort_create( p, "Gnat", &pos, &vel, 0., ESCORT_TYPE_BAY, 1, seen.bay );
   vect_cset( &pos, p->solid->pos.x - 150., p->solid->pos.y );
   seen.hired = escort_create( p, "Gnat", &pos, &vel, 0., ESCORT_TYPE_MERCENARY, 1, -1 );
}

void fail( const char *where )
{
   seen.failedAt = where;
   quit          = 1;
}

/* Hails the hired escort and picks an order in the dialogue; the order's mem afterwards. */
int commOrder( const char *option, std::string *out )
{
   const int frames = game.frames;
   if ( frames == 10 ) {
      pilot_setTarget( player.p, seen.hired );
      game_tap( SDLK_y );
   } else if ( frames == 40 ) {
      Window *top = game_topWindow();
      if ( top == NULL || window_getwgt( top->id, option ) == NULL ) {
         fail( option );
         return 0;
      }
      game_clickWidget( top->id, option );
   } else if ( frames == 40 + framesOf( 1.5 ) ) {
      *out = escort_order( seen.hired );
      return 1;
   }
   return 0;
}

void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Lin" ) )
         game_nextStage();
      break;
   case 1: /* The scene. */
      if ( player.p != NULL && !toolkit_open && frames > 30 ) {
         space_spawn = 0;
         for ( int i = 0; i < array_size( pilot_stack ); i++ )
            if ( pilot_stack[i] != player.p )
               pilot_delete( pilot_stack[i] );
         pilot_setFlag( player.p, PILOT_INVINCIBLE );
         player.p->solid->vel.x = player.p->solid->vel.y = 0.;
         seen.trader = spawn( "Packrat", "Free Traders", 700., 0. );
         seen.raider = spawn( "Kestrel", "Drift Raiders", -700., 300. );
         pilot_setFlag( pilot_get( seen.raider ), PILOT_HOSTILE );
         fitHangar();
         if ( seen.fighter == 0 || seen.hired == 0 )
            fail( "the escorts were not made" );
         else
            game_nextStage();
      }
      break;
   case 2: /* A neutral target is left alone unasked... */
      if ( frames == 1 )
         pilot_setTarget( player.p, seen.trader );
      if ( escort_fighting( seen.fighter, seen.trader ) || escort_fighting( seen.hired, seen.trader ) )
         seen.unaskedAttack = 1;
      if ( frames >= framesOf( 1.5 ) ) {
         game_tap( SDLK_END ); /* ... until the player orders the attack. */
         game_nextStage();
      }
      break;
   case 3:
      if ( escort_fighting( seen.fighter, seen.trader ) && escort_fighting( seen.hired, seen.trader ) ) {
         seen.attacked = 1;
         pilot_setTarget( player.p, seen.raider );
         game_tap( SDLK_INSERT ); /* Hold. */
         game_nextStage();
      } else if ( frames > framesOf( 4. ) )
         fail( "attack" );
      break;
   case 4: /* Holding: after a second to take it in, nobody goes for the raider. */
      if ( frames == framesOf( 1.5 ) )
         seen.heldOff = 1;
      if ( frames > framesOf( 1.5 ) &&
           ( escort_fighting( seen.fighter, seen.raider ) || escort_fighting( seen.hired, seen.raider ) ) )
         seen.heldOff = 0;
      if ( frames == framesOf( 3. ) ) {
         seen.held = escort_order( seen.fighter ) == "hold" && escort_order( seen.hired ) == "hold" &&
                     escort_doing( seen.fighter, "escort" ) && escort_doing( seen.hired, "escort" );
         game_tap( SDLK_HOME ); /* Clear. */
         game_nextStage();
      }
      break;
   case 5: /* Cleared, they fight what their leader targets again. */
      if ( escort_fighting( seen.fighter, seen.raider ) && escort_fighting( seen.hired, seen.raider ) &&
           escort_order( seen.fighter ).empty() && escort_order( seen.hired ).empty() ) {
         seen.cleared = 1;
         pilot_setTarget( player.p, PLAYER_ID );
         game_tap( SDLK_DELETE ); /* Return. */
         game_nextStage();
      } else if ( frames > framesOf( 4. ) )
         fail( "clear" );
      break;
   case 6: { /* Return: the fighter docks, the hired ship comes alongside. */
      const PilotOutfitSlot *bay = player.p->outfits[seen.bay];
      if ( !seen.docked && pilot_get( seen.fighter ) == NULL && bay->u.ammo.deployed == 0 &&
           bay->u.ammo.quantity >= 1 && array_size( player.p->escorts ) == 1 )
         seen.docked = 1;
      Pilot *h = pilot_get( seen.hired );
      if ( seen.docked && h != NULL && escort_order( seen.hired ) == "return" &&
           hypot( h->solid->pos.x - player.p->solid->pos.x,
                  h->solid->pos.y - player.p->solid->pos.y ) < 150. ) {
         seen.hiredAlongside = 1;
         game_nextStage();
      } else if ( frames > framesOf( 25. ) )
         fail( "return" );
      break;
   }
   case 7:
      if ( commOrder( "Hold &Formation", &seen.commOrders[0] ) )
         game_nextStage();
      break;
   case 8:
      if ( commOrder( "&Return To Ship", &seen.commOrders[1] ) )
         game_nextStage();
      break;
   case 9:
      if ( commOrder( "Cl&ear Orders", &seen.commOrders[2] ) )
         quit = 1;
      break;
   }
}

} // namespace

TEST( GameEscort, EscortsAndFightersObeyOrdersByKeyAndByChannel )
{
   game.limit = framesOf( 120. );
   game_run( script );
   EXPECT_EQ( seen.failedAt, "" ) << "stuck in stage " << game.stage;
   EXPECT_FALSE( seen.unaskedAttack ) << "an escort attacked a neutral ship unasked";
   EXPECT_TRUE( seen.attacked ) << "e_attack";
   EXPECT_TRUE( seen.heldOff ) << "an escort holding formation went for the raider";
   EXPECT_TRUE( seen.held ) << "e_hold";
   EXPECT_TRUE( seen.cleared ) << "e_clear";
   EXPECT_TRUE( seen.docked ) << "the fighter did not dock";
   EXPECT_TRUE( seen.hiredAlongside ) << "the hired escort did not return";
   EXPECT_EQ( seen.commOrders[0], "hold" );
   EXPECT_EQ( seen.commOrders[1], "return" );
   EXPECT_EQ( seen.commOrders[2], "" );
}
